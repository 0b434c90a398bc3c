// Scaling a decoded picture to the size a gdk-pixbuf host asks for.
#pragma once

#include <cstdint>

#include "vorn/vorn.h"

// Fills out (out_height rows of out_width RGBA pixels, rowstride bytes apart)
// from the picture's indices (width a row, no padding). Each output pixel is
// the average of the source pixels its area covers: alpha from how many are
// opaque, colour from the opaque ones only, so a transparent index's colour
// never bleeds into its neighbours. False when working memory is short.
bool ScaleToRgba(const VornPicture& picture, const std::uint8_t* indices, std::uint8_t* out,
                 int out_width, int out_height, int rowstride);
