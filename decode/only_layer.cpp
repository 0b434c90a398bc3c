#include <cstring>

#include "decode/layer_cursor.h"
#include "decode/layers.h"
#include "decode/picture_rows.h"
#include "decode/run_tables.h"

namespace vorn {

void DrawOnlyLayer(const Canvas& canvas) {
  const std::uint32_t capacity = canvas.size.pixel_count;
  const LayerCursor layer = StartLayer(canvas.image + kLayersOffset + kLayerHeaderSize);
  if (!TakeRunTables(layer.run_count)) {
    // No layer could be read: the picture is what no layer wrote.
    std::memset(canvas.pixels, 0, canvas.size.pixel_bytes);
    return;
  }
  // Every byte of the picture is written once, in the order the layer
  // gives it; what the layer does not reach is zero, and so is the padding.
  // The layer is read in the cursor's order (runs in stored order, each
  // after the literals before its position, a run out of order ending the
  // runs) but a run and the literals before it a step, with no item record
  // between: here the walk of the items is the whole cost.
  PictureRows rows = PictureRows::Start(canvas.pixels, canvas.size);
  const unsigned char* literals = LiteralsOf(layer);
  std::uint32_t literal = 0;  // literals drawn
  const unsigned char* entry = layer.body + 4;
  for (std::uint32_t run = 0; run < layer.run_count && rows.at < capacity;
       ++run, entry += kRunEntrySize) {
    const std::uint32_t position = ReadU32(entry);
    if (position < literal || position > layer.literal_count) break;
    if (position > literal) {
      const std::uint32_t room = capacity - rows.at;
      const std::uint32_t count = position - literal < room ? position - literal : room;
      rows.Draw(count, literals + literal, 0);
      literal = position;
      if (rows.at == capacity) break;
    }
    const std::uint32_t room = capacity - rows.at;
    const std::uint32_t length = ReadU32(entry + 4);
    rows.Draw(length < room ? length : room, nullptr, entry[8]);
  }
  if (rows.at < capacity && literal < layer.literal_count) {
    const std::uint32_t room = capacity - rows.at;
    const std::uint32_t rest = layer.literal_count - literal;
    rows.Draw(rest < room ? rest : room, literals + literal, 0);
  }
  rows.Fill(capacity - rows.at, 0);
}

}  // namespace vorn
