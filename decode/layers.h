// Laying the layers onto the host's picture.
#pragma once

#include <cstdint>

#include "decode/decode.h"

namespace vorn {

// What the composer hands over: the checked image, the picture's sizes and
// the three blocks, locked.
struct Canvas {
  const unsigned char* image;  // every layer record lies within it
  PictureSize size;
  std::uint16_t layer_count;
  unsigned char transparent;
  unsigned char* pixels;  // size.pixel_bytes bytes, bottom row first
  unsigned char* work;    // size.pixel_count bytes
};

// A picture of one layer: the layer is drawn straight into the pixel block.
void DrawOnlyLayer(const Canvas& canvas);

// A picture of two layers or more, flattened front to back through the
// transparent index.
void FlattenLayers(const Canvas& canvas);

}  // namespace vorn
