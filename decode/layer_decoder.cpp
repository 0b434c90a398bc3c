/*
 * Writes one layer's runs and literals into the working buffer in the cursor's order, cut off at
 * the capacity, then returns the byte after the layer's literals; null if TakeRunTables rejects
 * the run count.
 */
#include <cstring>

#include "decode/layer_cursor.h"
#include "decode/run_tables.h"

namespace vorn {

const unsigned char* DecodeLayer(unsigned char* work, const unsigned char* body,
                                 std::uint32_t capacity, std::uint32_t* written) {
  LayerCursor cursor = StartLayer(body);
  if (!TakeRunTables(cursor.run_count)) return nullptr;
  LayerItem item;
  while (cursor.at < capacity && PeekItem(&cursor, &item)) {
    // Whatever falls beyond the capacity is dropped.
    const std::uint32_t room = capacity - cursor.at;
    const std::uint32_t count = item.length < room ? item.length : room;
    if (item.literals != nullptr) {
      std::memcpy(work + cursor.at, item.literals, count);
    } else {
      std::memset(work + cursor.at, item.value, count);
    }
    // The cursor moves by the item's full length, not by count, so at can pass capacity, and that
    // ends the loop.
    PassItem(&cursor, item);
  }
  // For example, capacity 10 and a 12-long run at 4 leave at 16, which is reported as 10.
  if (written != nullptr)
    *written = static_cast<std::uint32_t>(cursor.at < capacity ? cursor.at : capacity);
  return EndOfLayer(cursor);
}

}  // namespace vorn
