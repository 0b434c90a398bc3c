#include <cstring>

#include "decode/decode.h"
#include "decode/merge.h"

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

  // Every block locks to a valid pointer, an empty picture's too. The
  // working buffer holds the transparency map of the merge, which is never
  // empty, so neither is the working buffer.
  const std::uint32_t map_bytes = TransparencyMapBytes(size.pixel_count);
  const std::uint32_t work_bytes = size.pixel_count > map_bytes ? size.pixel_count : map_bytes;
  HLOCAL info_block = LocalAlloc(LMEM_MOVEABLE, kBitmapInfoSize);
  *info_out = info_block;
  HLOCAL pixel_block =
      info_block ? LocalAlloc(LMEM_MOVEABLE, size.pixel_bytes ? size.pixel_bytes : 1) : nullptr;
  *pixels_out = pixel_block;
  HLOCAL work_block = pixel_block ? LocalAlloc(LMEM_MOVEABLE, work_bytes) : nullptr;
  if (work_block == nullptr) {
    FreeBlocks(pixel_block, info_block);
    // The handles were freed: leave the host nothing it could free twice.
    *info_out = nullptr;
    *pixels_out = nullptr;
    return ResultOutOfMemory;
  }

  auto* info = static_cast<unsigned char*>(LocalLock(info_block));
  auto* pixels = static_cast<unsigned char*>(LocalLock(pixel_block));
  auto* work = static_cast<unsigned char*>(LocalLock(work_block));

  WriteBitmapInfo(info, header, image + kPaletteOffset);

  const unsigned char transparent = header.transparent_index;
  const unsigned char* record = image + kLayersOffset;
  // The map of what is still transparent is kept only when a layer follows.
  const bool later_layers = header.layer_count > 1;
  TransparencyMap map{};
  if (later_layers) map = StartTransparencyMap(work, size.pixel_count);
  bool drawn = false;
  for (std::uint32_t layer = 0; layer < header.layer_count; ++layer) {
    // Each layer's 81-byte header is skipped whole.
    RunTables tables;
    if (!LoadRunTables(record + kLayerHeaderSize, &tables)) break;  // the picture is what is drawn
    // Layers go straight onto the picture, in the order the decoder would
    // write them into the working buffer. That buffer is not cleared between
    // layers, but the positions a later layer does not reach hold bytes that
    // were merged when their own layer was, and merging them again would
    // change nothing; so a later layer is merged over just what it writes.
    if (layer == 0) {
      DrawFirstLayer(tables, size, pixels, transparent, later_layers ? &map : nullptr);
      drawn = true;
    } else {
      MergeLayer(tables, size, pixels, transparent, &map);
    }
    FreeRunTables(tables);
    record = tables.literals + tables.literal_count;
    // Once nothing is transparent, no later layer can show through.
    if (!later_layers || MapIsEmpty(map)) break;
  }
  if (!drawn) std::memset(pixels, 0, size.pixel_bytes);

  LocalUnlock(info_block);
  LocalUnlock(pixel_block);
  LocalUnlock(work_block);
  LocalFree(work_block);

  if (progress != nullptr && progress(1, 1, user_value) != 0) return ResultAborted;
  return ResultOk;
}
