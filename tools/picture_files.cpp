#include "tools/picture_files.h"

#include <zlib.h>

namespace vorn {
namespace {

std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void PutLittle32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void Chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  PutBig32(out, static_cast<std::uint32_t>(data.size()));
  std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  PutBig32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::uint32_t Bitmap::width() const { return Get32(info, 4); }
std::uint32_t Bitmap::height() const { return Get32(info, 8); }

std::vector<std::uint8_t> EncodePng(const Bitmap& bitmap) {
  const std::uint32_t w = bitmap.width(), h = bitmap.height(), stride = bitmap.stride();
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  PutBig32(header, w);
  PutBig32(header, h);
  header.insert(header.end(), {8, 3, 0, 0, 0});  // 8-bit, paletted
  Chunk(out, "IHDR", header);
  std::vector<std::uint8_t> palette;
  for (std::size_t i = 0; i < 256; ++i) {
    const std::uint8_t* quad = bitmap.info.data() + 40 + 4 * i;
    palette.insert(palette.end(), {quad[2], quad[1], quad[0]});
  }
  Chunk(out, "PLTE", palette);
  std::vector<std::uint8_t> raw;
  raw.reserve((std::size_t{w} + 1) * h);
  for (std::uint32_t r = 0; r < h; ++r) {
    raw.push_back(0);  // no filter
    const std::uint8_t* row = bitmap.pixels.data() + std::size_t{h - 1 - r} * stride;
    raw.insert(raw.end(), row, row + w);
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packed_size);
  compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9);
  packed.resize(packed_size);
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", {});
  return out;
}

std::vector<std::uint8_t> EncodeBmp(const Bitmap& bitmap) {
  const std::uint32_t offset = 14 + static_cast<std::uint32_t>(bitmap.info.size());
  std::vector<std::uint8_t> out = {'B', 'M'};
  PutLittle32(out, offset + static_cast<std::uint32_t>(bitmap.pixels.size()));
  PutLittle32(out, 0);
  PutLittle32(out, offset);
  out.insert(out.end(), bitmap.info.begin(), bitmap.info.end());
  out.insert(out.end(), bitmap.pixels.begin(), bitmap.pixels.end());
  return out;
}

}  // namespace vorn
