// Each layer's own picture: the layer drawn over what the layers before it
// left, in the caller's rows, which hold the walk's picture between calls.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/decode.h"
#include "vorn/vorn.h"

namespace vorn {
namespace {

// The rows reach the last one's end, stride * (height - 1) + width, which
// may not fit any integer: compared by division.
bool RowsHold(const PictureSize& size, const std::uint8_t* indices, std::size_t stride,
              std::size_t capacity) {
  if (size.width == 0 || size.height == 0) return true;
  return indices != nullptr && stride >= size.width && size.width <= capacity &&
         (capacity - size.width) / stride >= size.height - 1u;
}

}  // namespace
}  // namespace vorn

using namespace vorn;

extern "C" VornResult vorn_decode_layer(const void* bytes, std::size_t length, VornLayerWalk* walk,
                                        std::uint8_t* indices, std::size_t stride,
                                        std::size_t capacity) {
  if ((bytes == nullptr && length != 0) || walk == nullptr) return VORN_INVALID_ARGUMENT;
  const auto* image = static_cast<const unsigned char*>(bytes);
  const bool first = walk->layer == 0;
  if (first) {
    // The whole image is checked once, as vorn_decode checks it: a walk
    // gives layers only of an image that decodes.
    if (walk->record != 0) return VORN_INVALID_ARGUMENT;
    VornExtent extent{};
    const VornResult found = vorn_find_end(image, length, &extent);
    if (found != VORN_OK) return found;
    VornPicture picture;
    const VornResult read = vorn_read_header(image, extent.end, &picture);
    if (read != VORN_OK) return read;
  } else if (length < kFileHeaderSize || !CheckSignature(image)) {
    return VORN_INVALID_ARGUMENT;
  }
  const FileHeader header = ReadFileHeader(image);
  PictureSize size;
  if (CalculatePictureSize(header.width, header.height, &size) != SizeCheck::Ok ||
      walk->layer >= header.layer_count) {
    return VORN_INVALID_ARGUMENT;
  }
  if (!RowsHold(size, indices, stride, capacity)) return VORN_INVALID_ARGUMENT;

  // A record a later call is handed lies after the palette and within the
  // bytes, wherever the caller's walk says.
  const std::uint32_t usable =
      static_cast<std::uint32_t>(length > VORN_MAX_BYTES ? VORN_MAX_BYTES : length);
  const std::uint32_t record = first ? kLayersOffset : walk->record;
  if (record < kLayersOffset) return VORN_INVALID_ARGUMENT;
  LayerBody body;
  if (!LocateLayerBody(image, usable, record, &body)) {
    return record >= usable ? VORN_INVALID_ARGUMENT : VORN_TRUNCATED;
  }

  std::uint32_t drawn = 0;
  if (size.pixel_count != 0) {
    drawn = DrawLayerRows(image + record + kLayerHeaderSize, size, indices, stride);
    if (first) {
      // What the first layer does not reach is zero, as in the picture.
      for (std::uint32_t at = drawn; at < size.pixel_count;) {
        const std::uint32_t row = at / size.width;
        const std::uint32_t column = at % size.width;
        std::memset(indices + row * stride + column, 0, size.width - column);
        at += size.width - column;
      }
    }
  }
  walk->layer += 1;
  walk->record = body.end_offset;
  walk->drawn = drawn;
  return VORN_OK;
}
