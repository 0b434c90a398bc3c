/*
 * Encodes 8-bit paletted PNG pictures as a stream. PngWriter passes the signature and each chunk
 * to a sink callable, and zlib compresses the rows into IDAT chunks of up to 32 KiB. The call
 * order is Begin once, WriteRow for exactly height rows, then Finish. EncodePng feeds a Bitmap to
 * a writer that collects the bytes. That Bitmap's info block holds 40 bytes followed by 256
 * four-byte palette entries, and its rows run bottom up.
 */
#include "tools/picture_files.h"

namespace vorn {

const std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Compares only the first min(count, 8) bytes. Zero bytes therefore always match, and bytes past
// the signature are not looked at.
bool PngSignatureCouldStart(const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count && i < sizeof kPngSignature; ++i) {
    if (bytes[i] != kPngSignature[i]) return false;
  }
  return true;
}
namespace {

constexpr std::size_t kIdatSize = 1 << 15;

// Little-endian, as the bitmap header stores width and height.
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

void PutBig32(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

PngWriter::~PngWriter() {
  if (zip_open_) deflateEnd(&zip_);
}

// The CRC covers the four type bytes and the data, not the length. A failing sink keeps any
// earlier error text.
bool PngWriter::Chunk(const char* type, const std::uint8_t* data, std::size_t count) {
  std::uint8_t head[8], tail[4];
  PutBig32(head, static_cast<std::uint32_t>(count));
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<std::uint8_t>(type[i]);
  uLong crc = crc32(0, head + 4, 4);
  if (count > 0) crc = crc32(crc, data, static_cast<uInt>(count));
  PutBig32(tail, static_cast<std::uint32_t>(crc));
  if (!sink_(head, 8) || (count > 0 && !sink_(data, count)) || !sink_(tail, 4)) {
    if (error_.empty()) error_ = "cannot write";
    return false;
  }
  return true;
}

bool PngWriter::Begin(std::uint32_t width, std::uint32_t height, const std::uint8_t* palette,
                      int transparent) {
  // Default compression: level 9 costs several times the time for a few
  // per cent on pictures like these.
  if (deflateInit(&zip_, Z_DEFAULT_COMPRESSION) != Z_OK) {
    error_ = "out of memory for the compressor";
    return false;
  }
  zip_open_ = true;
  width_ = width;
  rows_left_ = height;
  out_.resize(kIdatSize);
  zip_.next_out = out_.data();
  zip_.avail_out = static_cast<uInt>(out_.size());
  std::uint8_t header[13];
  PutBig32(header, width);
  PutBig32(header + 4, height);
  header[8] = 8;   // bits per index
  header[9] = 3;   // paletted
  header[10] = 0;  // deflate
  header[11] = 0;  // adaptive filtering (each row says "none")
  header[12] = 0;  // not interlaced
  if (!sink_(kPngSignature, 8)) {
    error_ = "cannot write";
    return false;
  }
  // The palette is always written whole, 256 entries of 3 bytes.
  if (!Chunk("IHDR", header, 13) || !Chunk("PLTE", palette, 768)) return false;
  // An index outside 0 to 255 writes no tRNS chunk. Index 3, for example, writes alpha 255, 255,
  // 255, 0 in a 4-byte chunk.
  if (transparent < 0 || transparent > 255) return true;
  // Alpha for the entries up to the transparent one; those after it are
  // opaque without saying so.
  std::uint8_t alpha[256];
  for (int i = 0; i < transparent; ++i) alpha[i] = 255;
  alpha[transparent] = 0;
  return Chunk("tRNS", alpha, static_cast<std::size_t>(transparent) + 1);
}

// Z_BUF_ERROR is normal when the output buffer is full and gets emptied. With room left, it means
// no progress, so it fails rather than looping forever. Without Z_FINISH, the method returns once
// all input is taken.
bool PngWriter::Deflate(const std::uint8_t* data, std::size_t count, int flush) {
  if (count == 0 && flush == Z_NO_FLUSH) return true;
  zip_.next_in = const_cast<Bytef*>(data);
  zip_.avail_in = static_cast<uInt>(count);
  for (;;) {
    const int status = deflate(&zip_, flush);
    const bool stuck = status == Z_BUF_ERROR && zip_.avail_out > 0;
    if ((status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) || stuck) {
      error_ = status == Z_MEM_ERROR ? "out of memory in the compressor" : "the compressor failed";
      return false;
    }
    // A full buffer goes out as one IDAT chunk; so does the last part.
    const bool last = status == Z_STREAM_END;
    if (zip_.avail_out == 0 || (last && zip_.avail_out < out_.size())) {
      if (!Chunk("IDAT", out_.data(), out_.size() - zip_.avail_out)) return false;
      zip_.next_out = out_.data();
      zip_.avail_out = static_cast<uInt>(out_.size());
    }
    if (last || (flush == Z_NO_FLUSH && zip_.avail_in == 0)) return true;
  }
}

bool PngWriter::WriteRow(const std::uint8_t* row) {
  if (rows_left_ == 0) {
    error_ = "more rows than the picture has";
    return false;
  }
  --rows_left_;
  static const std::uint8_t kNoFilter = 0;
  // Each row is sent as filter byte 0 followed by width palette indices.
  return Deflate(&kNoFilter, 1, Z_NO_FLUSH) && Deflate(row, width_, Z_NO_FLUSH);
}

bool PngWriter::Finish() {
  if (rows_left_ != 0) {
    error_ = "fewer rows than the picture has";
    return false;
  }
  // Z_FINISH pushes out the rest of the compressed data as a last IDAT chunk, then IEND closes the
  // file.
  return Deflate(nullptr, 0, Z_FINISH) && Chunk("IEND", nullptr, 0);
}

std::uint32_t Bitmap::width() const { return Get32(info, 4); }
std::uint32_t Bitmap::height() const { return Get32(info, 8); }

std::vector<std::uint8_t> EncodePng(const Bitmap& bitmap, int transparent) {
  std::vector<std::uint8_t> out;
  PngWriter png([&out](const void* data, std::size_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + count);
    return true;
  });
  std::uint8_t palette[768];
  for (std::size_t i = 0; i < 256; ++i) {
    const std::uint8_t* quad = bitmap.info.data() + 40 + 4 * i;
    palette[3 * i] = quad[2];
    palette[3 * i + 1] = quad[1];
    palette[3 * i + 2] = quad[0];
  }
  const std::uint32_t h = bitmap.height();
  bool ok = png.Begin(bitmap.width(), h, palette, transparent);
  for (std::uint32_t r = 0; ok && r < h; ++r) {
    // Rows are stored bottom up, so r = 0 takes the last stored row; for height 3, the rows read
    // are 2, 1, then 0.
    ok = png.WriteRow(bitmap.pixels.data() + std::size_t{h - 1 - r} * bitmap.stride());
  }
  if (!ok || !png.Finish()) out.clear();
  return out;
}

// The pixels start after the 14-byte file header and the 1064-byte info block, at offset 1078.
// Values are little-endian; with pixel_bytes = 1000, the size field is 2078 and the reserved field
// is 0.
std::vector<std::uint8_t> BmpFileHeader(std::uint32_t pixel_bytes) {
  const std::uint32_t offset = 14 + 1064;
  const std::uint32_t size = offset + pixel_bytes;
  std::vector<std::uint8_t> out = {'B', 'M'};
  for (std::uint32_t v : {size, 0u, offset}) {
    for (int shift = 0; shift < 32; shift += 8)
      out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  return out;
}

}  // namespace vorn
