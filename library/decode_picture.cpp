// The public interface over the decoder: the same checks in the same order
// as the plug-in's GetPicture (signature, every record within the bytes,
// then the picture's size), each failure told apart, and the composer's
// bottom-up block turned into the caller's top-down rows.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/decode.h"
#include "vorn/vorn.h"

namespace vorn {
namespace {

// The signature and the header's presence. Fewer than five bytes that agree
// with the signature as far as they go may still become an image.
VornResult CheckStart(const unsigned char* image, std::size_t length) {
  static_assert(VORN_HEADER_BYTES == kFileHeaderSize, "header size");
  if (!SignatureCouldStart(image, length)) return VORN_NOT_VORN;
  return length < kFileHeaderSize ? VORN_TRUNCATED : VORN_OK;
}

// The header's sizes, checked as the composer checks them.
VornResult ReadSizes(const unsigned char* image, std::size_t length, VornPicture* picture) {
  const FileHeader header = ReadFileHeader(image);
  PictureSize size;
  const SizeCheck check = CalculatePictureSize(header.width, header.height, &size);
  if (check == SizeCheck::Negative) return VORN_NEGATIVE_SIZE;
  picture->width = static_cast<std::uint32_t>(header.width);
  picture->height = static_cast<std::uint32_t>(header.height);
  picture->layer_count = header.layer_count;
  picture->transparent_index = header.transparent_index;
  if (length >= kLayersOffset) {
    std::memcpy(picture->palette, image + kPaletteOffset, kPaletteSize);
  } else {
    std::memset(picture->palette, 0, sizeof picture->palette);
  }
  return check == SizeCheck::TooLarge ? VORN_TOO_LARGE : VORN_OK;
}

// Copies the composer's bottom-up rows (stride a multiple of 4) top-down
// into the caller's rows.
void CopyRows(const unsigned char* block, const VornPicture& picture, std::uint8_t* indices,
              std::size_t stride) {
  const std::size_t block_stride = (std::size_t{picture.width} + 3) & ~std::size_t{3};
  for (std::uint32_t row = 0; row < picture.height; ++row) {
    const unsigned char* from = block + (picture.height - 1 - row) * block_stride;
    std::memcpy(indices + row * stride, from, picture.width);
  }
}

}  // namespace
}  // namespace vorn

using namespace vorn;

extern "C" {

VornResult vorn_read_header(const void* bytes, std::size_t length, VornPicture* picture) {
  if ((bytes == nullptr && length != 0) || picture == nullptr) return VORN_INVALID_ARGUMENT;
  const auto* image = static_cast<const unsigned char*>(bytes);
  const VornResult start = CheckStart(image, length);
  if (start != VORN_OK) return start;
  return ReadSizes(image, length, picture);
}

VornResult vorn_find_end(const void* bytes, std::size_t length, VornExtent* extent) {
  if ((bytes == nullptr && length != 0) || extent == nullptr) return VORN_INVALID_ARGUMENT;
  const auto* image = static_cast<const unsigned char*>(bytes);
  const VornResult start = CheckStart(image, length);
  if (start != VORN_OK) return start;
  const FileHeader header = ReadFileHeader(image);
  // Records are located within what one block may hold; an image that
  // needs more is too large, not cut short.
  const auto usable = static_cast<std::uint32_t>(length > VORN_MAX_BYTES ? VORN_MAX_BYTES : length);
  const VornResult short_of_bytes = length > VORN_MAX_BYTES ? VORN_TOO_LARGE : VORN_TRUNCATED;
  if (extent->layers_found > header.layer_count || extent->end > usable ||
      (extent->layers_found != 0 && extent->end < kLayersOffset)) {
    return VORN_INVALID_ARGUMENT;
  }
  if (extent->end < kLayersOffset) {
    if (usable < kLayersOffset) return short_of_bytes;
    extent->end = kLayersOffset;
  }
  while (extent->layers_found < header.layer_count) {
    LayerBody body;
    if (!LocateLayerBody(image, usable, extent->end, &body)) return short_of_bytes;
    extent->end = body.end_offset;
    ++extent->layers_found;
  }
  return VORN_OK;
}

VornResult vorn_decode(const void* bytes, std::size_t length, VornPicture* picture,
                       std::uint8_t* indices, std::size_t stride, std::size_t capacity) {
  if ((bytes == nullptr && length != 0) || picture == nullptr) return VORN_INVALID_ARGUMENT;
  const auto* image = static_cast<const unsigned char*>(bytes);
  VornExtent extent{};
  const VornResult found = vorn_find_end(image, length, &extent);
  if (found != VORN_OK) return found;
  VornPicture read;
  const VornResult sized = ReadSizes(image, extent.end, &read);
  if (sized != VORN_OK) return sized;
  if (read.width != 0 && read.height != 0) {
    // The last row ends at stride * (height - 1) + width, which may not fit
    // any integer: compared by division.
    if (indices == nullptr || stride < read.width || read.width > capacity ||
        (capacity - read.width) / stride < read.height - 1u) {
      return VORN_INVALID_ARGUMENT;
    }
  }

  HLOCAL info_block = nullptr;
  HLOCAL pixel_block = nullptr;
  const std::int32_t composed =
      ComposePicture(image, extent.end, &info_block, &pixel_block, nullptr, 0);
  if (composed != ResultOk) {
    // Every record was found within the bytes and the size was checked, so
    // what is left is the composer's memory.
    return composed == ResultOutOfMemory ? VORN_OUT_OF_MEMORY : VORN_TRUNCATED;
  }
  VornResult result = VORN_OK;
  if (read.width != 0 && read.height != 0) {
    const auto* block = static_cast<const unsigned char*>(LocalLock(pixel_block));
    if (block != nullptr) {
      CopyRows(block, read, indices, stride);
      LocalUnlock(pixel_block);
    } else {
      result = VORN_OUT_OF_MEMORY;
    }
  }
  LocalFree(pixel_block);
  LocalFree(info_block);
  if (result == VORN_OK) *picture = read;
  return result;
}

}  // extern "C"
