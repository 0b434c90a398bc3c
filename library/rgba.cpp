/*
 * Expands count palette indices into four-byte RGBA pixels: colour from the palette, alpha 0 for
 * the transparent index and 255 for all others.
 */
#include <cstddef>
#include <cstdint>

#include "vorn/vorn.h"

extern "C" void vorn_expand_rgba(const VornPicture* picture, const std::uint8_t* indices,
                                 std::size_t count, std::uint8_t* rgba) {
  for (std::size_t i = 0; i < count; ++i, rgba += 4) {
    const std::uint8_t index = indices[i];
    rgba[0] = picture->palette[index][0];
    rgba[1] = picture->palette[index][1];
    rgba[2] = picture->palette[index][2];
    rgba[3] = index == picture->transparent_index ? 0 : 255;
  }
}
