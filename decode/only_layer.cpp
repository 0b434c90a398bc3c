#include <cstring>

#include "decode/layer_cursor.h"
#include "decode/layers.h"
#include "decode/picture_rows.h"

void DrawOnlyLayer(const Canvas& canvas) {
  const std::uint32_t capacity = canvas.size.pixel_count;
  LayerCursor cursor = StartLayer(canvas.image + kLayersOffset + kLayerHeaderSize);
  if (!TakeRunTables(cursor.run_count)) {
    // No layer could be read: the picture is what no layer wrote.
    std::memset(canvas.pixels, 0, canvas.size.pixel_bytes);
    return;
  }
  // Every byte of the picture is written once, in the order the layer
  // gives it; what the layer does not reach is zero, and so is the padding.
  PictureRows rows = PictureRows::Start(canvas.pixels, canvas.size);
  LayerItem item;
  while (cursor.at < capacity && PeekItem(&cursor, &item)) {
    const std::uint32_t room = capacity - cursor.at;
    const std::uint32_t count = item.length < room ? item.length : room;
    if (rows.column + count < rows.width) {
      // Within the cursor's row, short of its end: the most common item
      // needs none of the rows' bookkeeping.
      unsigned char* to = rows.pixels + rows.line + rows.column;
      if (item.literals != nullptr) {
        CopyBytes(to, item.literals, count);
      } else {
        SetBytes(to, item.value, count);
      }
      rows.column += count;
      rows.at += count;
    } else if (item.literals != nullptr) {
      rows.Copy(count, item.literals);
    } else {
      rows.Fill(count, item.value);
    }
    PassItem(&cursor, item);
  }
  rows.Fill(capacity - rows.at, 0);
}
