/*
 * Reads one VORN image from a ByteStream into a growing heap buffer, then turns it into indices,
 * rectangles and colours for WIC. ReadImage reads only the header first, through ReadUpTo, and
 * lets HeaderResult refuse it before any memory grows. ReadRecords then pulls chunks through
 * Reserve until vorn_find_end finds the last layer record whole, and the buffer is trimmed to that
 * end. DecodeIndices needs a StreamImage from a successful ReadImage, and CopyRect reads the
 * indices DecodeIndices returns. Each buffer is freed with std::free, through ReleaseImage or
 * FreeIndices.
 */
#include "integrations/wic/stream_image.h"

#include <cstdlib>
#include <cstring>

namespace vorn_wic {

namespace {

// Each read asks for at most 64 KiB, so memory grows with the bytes that actually arrive rather
// than with a size the image claims.
constexpr std::uint32_t kChunkBytes = 1u << 16;
// One byte past the library's limit tells it that the image is longer.
constexpr std::uint32_t kMostBytes = VORN_MAX_BYTES + 1u;

// Reads until count bytes have come or the stream ends; *got says how many.
Result ReadUpTo(const ByteStream& stream, unsigned char* to, std::uint32_t count,
                std::uint32_t* got) {
  *got = 0;
  while (*got < count) {
    std::uint32_t now = 0;
    const Result result = stream.read(stream.context, to + *got, count - *got, &now);
    if (Failed(result)) return result;
    // A stream that claims more than it was asked for cannot be trusted
    // with the buffer.
    if (now > count - *got) return kStreamRead;
    // A read of zero bytes ends the loop with a short *got, and the caller judges what came, so an
    // ended stream is not a failure here.
    if (now == 0) break;
    *got += now;
  }
  return kOk;
}

Result HeaderResult(VornResult header, const VornPicture& picture, std::uint32_t count) {
  switch (header) {
    case VORN_OK:
      // A header that parses but has a zero width or height is refused as out of range, since it
      // has no pixels to hand over.
      return picture.width == 0 || picture.height == 0 ? kImageSizeOutOfRange : kOk;
    case VORN_TRUNCATED:
      // Fewer than five bytes are no signature at all.
      return count < 5 ? kUnknownImageFormat : kBadHeader;
    case VORN_NEGATIVE_SIZE:
      return kBadHeader;
    case VORN_TOO_LARGE:
      return kImageSizeOutOfRange;
    default:
      return kUnknownImageFormat;
  }
}

// Room for at least `needed` bytes, doubling so that the copies add up to
// no more than the bytes read.
Result Reserve(unsigned char** bytes, std::uint32_t* capacity, std::uint32_t needed) {
  if (needed <= *capacity) return kOk;
  std::uint64_t grown = std::uint64_t{*capacity} * 2;
  if (grown < needed) grown = needed;
  // ReadRecords never asks for more than kMostBytes, so the cap also keeps grown within a
  // uint32_t.
  if (grown > kMostBytes) grown = kMostBytes;
  void* moved = std::realloc(*bytes, static_cast<std::size_t>(grown));
  if (moved == nullptr) return kOutOfMemory;
  *bytes = static_cast<unsigned char*>(moved);
  *capacity = static_cast<std::uint32_t>(grown);
  return kOk;
}

Result ReadRecords(const ByteStream& stream, unsigned char** bytes, std::uint32_t* capacity,
                   std::uint32_t* length) {
  VornExtent extent{};
  for (;;) {
    // Each pass asks vorn_find_end again over everything read so far. TRUNCATED asks for another
    // chunk; on success extent.end marks where the last record ends.
    const VornResult found = vorn_find_end(*bytes, *length, &extent);
    if (found == VORN_OK) break;
    if (found == VORN_TOO_LARGE) return kImageSizeOutOfRange;
    if (found != VORN_TRUNCATED) return kBadImage;
    const std::uint32_t left = kMostBytes - *length;
    // want is the smaller of a chunk and the room left below kMostBytes; with length at kMostBytes
    // - 100, want is 100.
    const std::uint32_t want = left < kChunkBytes ? left : kChunkBytes;
    Result result = Reserve(bytes, capacity, *length + want);
    if (Failed(result)) return result;
    std::uint32_t got = 0;
    result = stream.read(stream.context, *bytes + *length, want, &got);
    if (Failed(result)) return result;
    if (got > want) return kStreamRead;
    if (got == 0) return kBadImage;  // the stream ended inside a layer record
    *length += got;
  }
  *length = extent.end;
  return kOk;
}

}  // namespace

Result ReadImage(const ByteStream& stream, StreamImage* image) {
  *image = StreamImage{};
  unsigned char header[VORN_HEADER_BYTES];
  std::uint32_t count = 0;
  Result result = ReadUpTo(stream, header, sizeof header, &count);
  if (Failed(result)) return result;
  VornPicture picture;
  result = HeaderResult(vorn_read_header(header, count, &picture), picture, count);
  if (Failed(result)) return result;

  std::uint32_t capacity = 0;
  unsigned char* bytes = nullptr;
  result = Reserve(&bytes, &capacity, kChunkBytes);
  if (!Failed(result)) {
    std::memcpy(bytes, header, sizeof header);
    std::uint32_t length = sizeof header;
    result = ReadRecords(stream, &bytes, &capacity, &length);
    if (!Failed(result)) {
      // What was read past the image's end is let go.
      if (length < capacity) {
        // If the shrinking realloc fails, the larger block is still valid and is kept.
        void* fitted = std::realloc(bytes, length);
        if (fitted != nullptr) bytes = static_cast<unsigned char*>(fitted);
      }
      // Its result is not checked, since the same leading bytes already passed HeaderResult.
      vorn_read_header(bytes, length, &picture);  // now with the palette
      image->bytes = bytes;
      image->length = length;
      image->picture = picture;
      return kOk;
    }
  }
  // Every failure after the header ends here, and image stays as it was reset at the top.
  std::free(bytes);
  return result;
}

void ReleaseImage(StreamImage* image) {
  std::free(image->bytes);
  *image = StreamImage{};
}

bool IsDecodableHeader(const unsigned char* bytes, std::uint32_t count) {
  VornPicture picture;
  return !Failed(HeaderResult(vorn_read_header(bytes, count, &picture), picture, count));
}

Result DecodeIndices(const StreamImage& image, unsigned char** indices) {
  *indices = nullptr;
  // The header was checked: width * height is at most VORN_MAX_BYTES.
  const std::size_t size = std::size_t{image.picture.width} * image.picture.height;
  auto* out = static_cast<unsigned char*>(std::malloc(size));
  if (out == nullptr) return kOutOfMemory;
  VornPicture picture;
  const VornResult decoded =
      vorn_decode(image.bytes, image.length, &picture, out, image.picture.width, size);
  if (decoded != VORN_OK) {
    std::free(out);
    return decoded == VORN_OUT_OF_MEMORY ? kOutOfMemory : kBadImage;
  }
  *indices = out;
  return kOk;
}

void FreeIndices(unsigned char* indices) { std::free(indices); }

Result CopyRect(const unsigned char* indices, std::uint32_t width, std::uint32_t height,
                const Rect* rect, std::uint32_t stride, std::uint32_t buffer_size,
                unsigned char* buffer) {
  const Rect whole{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
  const Rect& r = rect != nullptr ? *rect : whole;
  // Each sum is taken in 64 bits after the sign checks, so x + width cannot wrap. On a 100-wide
  // picture, x 10 with width 0x7FFFFFFF is refused.
  if (buffer == nullptr || r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0 ||
      std::uint64_t{static_cast<std::uint32_t>(r.x)} + static_cast<std::uint32_t>(r.width) >
          width ||
      std::uint64_t{static_cast<std::uint32_t>(r.y)} + static_cast<std::uint32_t>(r.height) >
          height) {
    return kInvalidArgument;
  }
  if (r.width == 0 || r.height == 0) return kOk;
  const auto row_bytes = static_cast<std::uint32_t>(r.width);
  const auto rows = static_cast<std::uint32_t>(r.height);
  if (stride < row_bytes) return kInvalidArgument;
  // The last row needs only row_bytes, not a whole stride: 3 rows of 4 bytes at stride 8 need 8 *
  // 2 + 4 = 20 bytes. rows is at least 1 here, so rows - 1 cannot wrap.
  if (std::uint64_t{stride} * (rows - 1) + row_bytes > buffer_size) return kInsufficientBuffer;
  for (std::uint32_t row = 0; row < rows; ++row) {
    const std::size_t from = (std::size_t{static_cast<std::uint32_t>(r.y)} + row) * width +
                             static_cast<std::uint32_t>(r.x);
    std::memcpy(buffer + std::size_t{row} * stride, indices + from, row_bytes);
  }
  return kOk;
}

void PaletteColours(const VornPicture& picture, std::uint32_t colours[256]) {
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t rgb = std::uint32_t{picture.palette[i][0]} << 16 |
                              std::uint32_t{picture.palette[i][1]} << 8 | picture.palette[i][2];
    // The palette entry (255, 0, 0) becomes 0xFFFF0000 when opaque and 0x00FF0000 at
    // transparent_index.
    colours[i] = i == picture.transparent_index ? rgb : 0xFF000000u | rgb;
  }
}

}  // namespace vorn_wic
