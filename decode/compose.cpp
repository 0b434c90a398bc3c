#include <cstring>

#include "decode/decode.h"
#include "decode/layers.h"

namespace vorn {

namespace {

// Checks that the palette and every layer record lie within the image, so
// that nothing after this reads past it whatever the counts say.
bool LayersFitInImage(const unsigned char* image, std::uint32_t length, std::uint16_t layers) {
  if (length < kLayersOffset) return false;
  std::uint32_t record = kLayersOffset;
  for (std::uint32_t i = 0; i < layers; ++i) {
    LayerBody body;
    if (!LocateLayerBody(image, length, record, &body)) return false;
    record = body.end_offset;
  }
  return true;
}

void WriteBitmapInfo(unsigned char* info, const FileHeader& header, const unsigned char* palette) {
  std::memset(info, 0, kBitmapHeaderSize);
  WriteU32(info + 0, kBitmapHeaderSize);
  WriteU32(info + 4, static_cast<std::uint32_t>(header.width));
  WriteU32(info + 8, static_cast<std::uint32_t>(header.height));
  WriteU16(info + 12, 1);
  WriteU16(info + 14, 8);
  unsigned char* colour = info + kBitmapHeaderSize;
  for (int i = 0; i < 256; ++i, palette += 3, colour += 4) {
    colour[0] = palette[2];
    colour[1] = palette[1];
    colour[2] = palette[0];
    colour[3] = 0;
  }
}

void FreeBlocks(HLOCAL a, HLOCAL b) {
  if (a) LocalFree(a);
  if (b) LocalFree(b);
}

}  // namespace

std::int32_t ComposePicture(const unsigned char* image, std::uint32_t length, HLOCAL* info_out,
                            HLOCAL* pixels_out, ProgressCallback progress,
                            std::int32_t user_value) {
  if (progress != nullptr && progress(0, 1, user_value) != 0) return ResultAborted;

  if (length < kFileHeaderSize) return ResultUnknownFormat;
  const FileHeader header = ReadFileHeader(image);
  if (!LayersFitInImage(image, length, header.layer_count)) return ResultUnknownFormat;
  PictureSize size;
  switch (CalculatePictureSize(header.width, header.height, &size)) {
    case SizeCheck::Negative:
      return ResultUnknownFormat;
    case SizeCheck::TooLarge:
      *info_out = nullptr;
      *pixels_out = nullptr;
      return ResultOutOfMemory;
    case SizeCheck::Ok:
      break;
  }

  // The pixel block locks to a valid pointer even for an empty picture.
  HLOCAL info_block = LocalAlloc(LMEM_MOVEABLE, kBitmapInfoSize);
  *info_out = info_block;
  HLOCAL pixel_block =
      info_block ? LocalAlloc(LMEM_MOVEABLE, size.pixel_bytes ? size.pixel_bytes : 1) : nullptr;
  *pixels_out = pixel_block;
  HLOCAL work_block = pixel_block ? LocalAlloc(LMEM_MOVEABLE, size.pixel_count) : nullptr;
  if (work_block == nullptr) {
    FreeBlocks(pixel_block, info_block);
    // The handles were freed: leave the host nothing it could free twice.
    *info_out = nullptr;
    *pixels_out = nullptr;
    return ResultOutOfMemory;
  }

  auto* info = static_cast<unsigned char*>(LocalLock(info_block));
  auto* pixels = static_cast<unsigned char*>(LocalLock(pixel_block));
  // An empty picture's working buffer has no byte, and locks to null.
  auto* work = static_cast<unsigned char*>(LocalLock(work_block));

  WriteBitmapInfo(info, header, image + kPaletteOffset);

  const Canvas canvas{image, size, header.layer_count, header.transparent_index, pixels, work};
  if (header.layer_count == 0) {
    std::memset(pixels, 0, size.pixel_bytes);  // no layer writes a pixel
  } else if (header.layer_count == 1) {
    DrawOnlyLayer(canvas);
  } else {
    FlattenLayers(canvas);
  }

  LocalUnlock(info_block);
  LocalUnlock(pixel_block);
  LocalUnlock(work_block);
  LocalFree(work_block);

  if (progress != nullptr && progress(1, 1, user_value) != 0) return ResultAborted;
  return ResultOk;
}

}  // namespace vorn
