// One layer drawn into a caller's rows at the caller's stride, with no
// working buffer: the layer's items in the cursor's order, each cut where
// rows end.
#include <cstring>

#include "decode/layer_cursor.h"

namespace vorn {

std::uint32_t DrawLayerRows(const unsigned char* body, const PictureSize& size, unsigned char* rows,
                            std::size_t stride) {
  const std::uint32_t capacity = size.pixel_count;
  LayerCursor cursor = StartLayer(body);
  LayerItem item;
  // Where the cursor stands, as a row and a column.
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  while (cursor.at < capacity && PeekItem(&cursor, &item)) {
    const std::uint32_t room = capacity - cursor.at;
    std::uint32_t left = item.length < room ? item.length : room;
    const unsigned char* from = item.literals;
    while (left > 0) {
      const std::uint32_t span = size.width - column < left ? size.width - column : left;
      unsigned char* to = rows + row * stride + column;
      if (from != nullptr) {
        std::memcpy(to, from, span);
        from += span;
      } else {
        std::memset(to, item.value, span);
      }
      left -= span;
      column += span;
      if (column == size.width) {
        column = 0;
        ++row;
      }
    }
    PassItem(&cursor, item);
  }
  return cursor.at < capacity ? cursor.at : capacity;
}

}  // namespace vorn
