#include "integrations/gdk-pixbuf/box_scale.h"

#include <cstdlib>

namespace {

// The first source column or row of output column or row i of out: every
// source one lies in exactly one output area when shrinking, and each output
// one covers at least one source one when growing.
std::uint64_t SourceStart(std::uint64_t i, std::uint64_t source, std::uint64_t out) {
  return i * source / out;
}
std::uint64_t SourceEnd(std::uint64_t i, std::uint64_t source, std::uint64_t out) {
  const std::uint64_t start = SourceStart(i, source, out);
  const std::uint64_t end = SourceStart(i + 1, source, out);
  return end > start ? end : start + 1;
}

struct ColumnSums {
  std::uint64_t red, green, blue, opaque;
};

std::uint8_t Rounded(std::uint64_t sum, std::uint64_t count) {
  return static_cast<std::uint8_t>((sum + count / 2) / count);
}

}  // namespace

bool ScaleToRgba(const VornPicture& picture, const std::uint8_t* indices, std::uint8_t* out,
                 int out_width, int out_height, int rowstride) {
  const std::uint64_t width = picture.width, height = picture.height;
  const auto columns = static_cast<std::uint64_t>(out_width);
  const auto rows = static_cast<std::uint64_t>(out_height);
  // Plain malloc: the Qt plugin scales with it too.
  auto* sums = static_cast<ColumnSums*>(std::malloc(columns * sizeof(ColumnSums)));
  if (sums == nullptr) return false;
  const std::uint8_t transparent = picture.transparent_index;
  for (std::uint64_t oy = 0; oy < rows; ++oy) {
    for (std::uint64_t ox = 0; ox < columns; ++ox) sums[ox] = ColumnSums{0, 0, 0, 0};
    const std::uint64_t y0 = SourceStart(oy, height, rows), y1 = SourceEnd(oy, height, rows);
    for (std::uint64_t y = y0; y < y1; ++y) {
      const std::uint8_t* row = indices + y * width;
      for (std::uint64_t ox = 0; ox < columns; ++ox) {
        ColumnSums& sum = sums[ox];
        const std::uint64_t x1 = SourceEnd(ox, width, columns);
        for (std::uint64_t x = SourceStart(ox, width, columns); x < x1; ++x) {
          const std::uint8_t index = row[x];
          if (index == transparent) continue;
          sum.red += picture.palette[index][0];
          sum.green += picture.palette[index][1];
          sum.blue += picture.palette[index][2];
          ++sum.opaque;
        }
      }
    }
    std::uint8_t* pixel = out + oy * static_cast<std::uint64_t>(rowstride);
    for (std::uint64_t ox = 0; ox < columns; ++ox, pixel += 4) {
      const ColumnSums& sum = sums[ox];
      const std::uint64_t area =
          (SourceEnd(ox, width, columns) - SourceStart(ox, width, columns)) * (y1 - y0);
      if (sum.opaque == 0) {
        // Wholly transparent: the transparent index's own colour, as unscaled.
        pixel[0] = picture.palette[transparent][0];
        pixel[1] = picture.palette[transparent][1];
        pixel[2] = picture.palette[transparent][2];
        pixel[3] = 0;
        continue;
      }
      pixel[0] = Rounded(sum.red, sum.opaque);
      pixel[1] = Rounded(sum.green, sum.opaque);
      pixel[2] = Rounded(sum.blue, sum.opaque);
      pixel[3] = Rounded(sum.opaque * 255, area);
    }
  }
  std::free(sums);
  return true;
}
