// A layer's output, item by item, in the order the format's decoder writes
// it, read straight from the layer's body in the image: runs in stored
// order, each before the literal its position names; a run whose position
// is behind the literals already passed, or beyond the last one, is never
// written and holds back every run after it.
#pragma once

#include <cstdint>

#include "decode/decode.h"

namespace vorn {

// Output positions past this are beyond every picture (2^31 - 1 at most),
// so a position that would pass it stops there.
constexpr std::uint32_t kBeyondEveryPicture = 0xFFFFFFFFu;

// start + length, or kBeyondEveryPicture if that is further.
inline std::uint32_t EndOf(std::uint32_t start, std::uint32_t length) {
  return length > kBeyondEveryPicture - start ? kBeyondEveryPicture : start + length;
}

// One stretch of output: a run of one value, or literals copied as stored.
struct LayerItem {
  std::uint32_t length;
  const unsigned char* literals;  // null for a run
  unsigned char value;            // a run's value
};

// Where a layer's walk stands. It is plain numbers, so that the merge can
// keep it in the working buffer between bands.
struct LayerCursor {
  const unsigned char* body;  // the run count
  std::uint32_t run_count;
  std::uint32_t literal_count;
  std::uint32_t run;      // the next run to write; run_count once none is left
  std::uint32_t literal;  // literals passed
  std::uint32_t at;       // output position where the next item starts
};

// A cursor at the start of the layer whose body (run count) is given; the
// caller has checked that the whole body lies in its input.
inline LayerCursor StartLayer(const unsigned char* body) {
  const std::uint32_t runs = ReadU32(body);
  return LayerCursor{body, runs, ReadU32(body + 4 + std::size_t{kRunEntrySize} * runs), 0, 0, 0};
}

inline const unsigned char* LiteralsOf(const LayerCursor& cursor) {
  return cursor.body + 8 + std::size_t{kRunEntrySize} * cursor.run_count;
}

// The byte after the layer's last literal.
inline const unsigned char* EndOfLayer(const LayerCursor& cursor) {
  return LiteralsOf(cursor) + cursor.literal_count;
}

// Fills item with what comes at the cursor; false when the layer writes
// nothing more. Runs of no pixel that come next are passed at once, and a
// run found out of order is marked as ending the runs.
inline bool PeekItem(LayerCursor* cursor, LayerItem* item) {
  for (; cursor->run < cursor->run_count; ++cursor->run) {
    const unsigned char* entry = cursor->body + 4 + std::size_t{kRunEntrySize} * cursor->run;
    const std::uint32_t position = ReadU32(entry);
    if (position < cursor->literal || position > cursor->literal_count) {
      cursor->run = cursor->run_count;
      break;
    }
    if (position > cursor->literal) {
      *item = LayerItem{position - cursor->literal, LiteralsOf(*cursor) + cursor->literal, 0};
      return true;
    }
    const std::uint32_t length = ReadU32(entry + 4);
    if (length != 0) {
      *item = LayerItem{length, nullptr, entry[8]};
      return true;
    }
  }
  if (cursor->literal == cursor->literal_count) return false;
  *item =
      LayerItem{cursor->literal_count - cursor->literal, LiteralsOf(*cursor) + cursor->literal, 0};
  return true;
}

// Moves the cursor past the item PeekItem gave, which ends at end.
inline void PassItem(LayerCursor* cursor, const LayerItem& item, std::uint32_t end) {
  cursor->at = end;
  if (item.literals != nullptr) {
    cursor->literal += item.length;
  } else {
    ++cursor->run;
  }
}
inline void PassItem(LayerCursor* cursor, const LayerItem& item) {
  PassItem(cursor, item, EndOf(cursor->at, item.length));
}

}  // namespace vorn
