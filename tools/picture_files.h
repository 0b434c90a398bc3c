// Writing a decoded picture (the plug-in's two blocks) as PNG or BMP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

// The plug-in's output as plain bytes: the 1064-byte bitmap-info block and
// the bottom-up pixel rows, stride = width rounded up to 4.
struct Bitmap {
  std::vector<std::uint8_t> info;
  std::vector<std::uint8_t> pixels;
  std::uint32_t width() const;
  std::uint32_t height() const;
  std::uint32_t stride() const { return (width() + 3) & ~3u; }
};

// An 8-bit paletted PNG, top row first, compressed with zlib.
std::vector<std::uint8_t> EncodePng(const Bitmap& bitmap);
// A BMP file: a 14-byte file header before the plug-in's own blocks.
std::vector<std::uint8_t> EncodeBmp(const Bitmap& bitmap);

}  // namespace vorn
