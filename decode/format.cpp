#include "decode/decode.h"

namespace vorn {

bool CheckSignature(const unsigned char* bytes) {
  // Byte by byte, stopping at the first difference, so a shorter buffer whose
  // early bytes differ is never read further.
  for (unsigned char expected : kSignature) {
    if (*bytes++ != expected) return false;
  }
  return true;
}

bool SignatureCouldStart(const unsigned char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count && i < sizeof kSignature; ++i) {
    if (bytes[i] != kSignature[i]) return false;
  }
  return true;
}

FileHeader ReadFileHeader(const unsigned char* bytes) {
  FileHeader header;
  header.width = ReadI32(bytes + 10);
  header.height = ReadI32(bytes + 14);
  header.layer_count = ReadU16(bytes + 18);
  header.transparent_index = bytes[20];
  return header;
}

bool LocateLayerBody(const unsigned char* image, std::uint32_t length, std::uint32_t record_offset,
                     LayerBody* body) {
  // Every end is computed in 64 bits: counts near 2^32 must not wrap.
  std::uint64_t at = std::uint64_t{record_offset} + kLayerHeaderSize;
  if (at + 4 > length) return false;
  std::uint32_t runs = ReadU32(image + at);
  std::uint64_t runs_at = at + 4;
  std::uint64_t count_at = runs_at + std::uint64_t{runs} * kRunEntrySize;
  if (count_at + 4 > length) return false;
  std::uint32_t literals = ReadU32(image + count_at);
  std::uint64_t literals_at = count_at + 4;
  std::uint64_t end = literals_at + literals;
  if (end > length) return false;
  body->run_count = runs;
  body->runs_offset = static_cast<std::uint32_t>(runs_at);
  body->literal_count = literals;
  body->literals_offset = static_cast<std::uint32_t>(literals_at);
  body->end_offset = static_cast<std::uint32_t>(end);
  return true;
}

SizeCheck CalculatePictureSize(std::int32_t width, std::int32_t height, PictureSize* size) {
  // A negative height would mean a top-down bitmap to the host; neither sign
  // is a picture this format describes.
  if (width < 0 || height < 0) return SizeCheck::Negative;
  std::uint64_t w = static_cast<std::uint64_t>(width);
  std::uint64_t h = static_cast<std::uint64_t>(height);
  std::uint64_t stride = (w + 3) & ~std::uint64_t{3};
  std::uint64_t pixels = w * h;
  std::uint64_t bytes = stride * h;
  if (pixels > kMaxBlockBytes || bytes > kMaxBlockBytes) return SizeCheck::TooLarge;
  size->width = static_cast<std::uint32_t>(w);
  size->height = static_cast<std::uint32_t>(h);
  size->stride = static_cast<std::uint32_t>(stride);
  size->pixel_count = static_cast<std::uint32_t>(pixels);
  size->pixel_bytes = static_cast<std::uint32_t>(bytes);
  return SizeCheck::Ok;
}

}  // namespace vorn
