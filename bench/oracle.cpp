/*
 * Plans, then replays, a picture that knows in advance which spans of each later layer fill a
 * still-transparent pixel. PlanOracle decodes layer 0 into pieces, walks each later layer against
 * a working copy of the picture and records only the items and spans that change it. It then drops
 * the trailing layers that change nothing and closes the layer and change lists with end entries.
 * RunOracle goes through the picture band by band: it writes the front pieces, advances each kept
 * layer's walk to the band's end and writes the pieces that walk made due. The plan's pieces point
 * into the image, which must outlive the plan.
 */
#include "bench/oracle.h"

#include <cstring>

namespace vorn_bench {
namespace {

// Little-endian: bytes 01 02 00 00 read as 0x201.
std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// PlanOracle takes the first layer record to start here, and skips kLayerHeaderSize bytes before
// each layer's body.
constexpr std::uint32_t kLayersOffset = 789;
constexpr std::uint32_t kLayerHeaderSize = 81;
// Marks "no further change" in RunOracle and in the closing change of the plan.
constexpr std::uint32_t kNoItem = 0xFFFFFFFFu;
// Positions of a band: the plug-in's band, which stays in the cache.
constexpr std::uint32_t kBand = 32768;

// A body is a run count, 9 bytes per run entry (position, length, value), a literal count and the
// literals. With 2 runs and 5 literals the end is body + 4 + 18 + 4 + 5 = body + 31.
const std::uint8_t* EndOfBody(const std::uint8_t* body) {
  const std::uint32_t runs = ReadU32(body);
  const std::uint8_t* literal_count = body + 4 + std::size_t{9} * runs;
  return literal_count + 4 + ReadU32(literal_count);
}

// Where the walk of a layer's items stands, in the order the format writes
// them (runs in stored order, each before the literal its position names,
// a run out of order ending the runs); it stops at the capacity.
struct Walk {
  const std::uint8_t* body;
  const std::uint8_t* literals;
  std::uint32_t runs, literal_count;
  std::uint32_t run = 0;      // the next run entry
  std::uint32_t literal = 0;  // literals passed
  std::uint64_t out = 0;      // output position
  bool at_run = false;        // the literals before run entry `run` are passed
  bool done = false;

  // literals is declared before literal_count, so it is set first and literal_count can be read
  // from the 4 bytes just before it.
  explicit Walk(const std::uint8_t* layer_body)
      : body(layer_body),
        literals(layer_body + 8 + std::size_t{9} * ReadU32(layer_body)),
        runs(ReadU32(layer_body)),
        literal_count(ReadU32(literals - 4)) {}

  // Passes the items that start before until: item(number, at, length,
  // literals or null, value), the length not clipped.
  template <class Item>
  void To(std::uint64_t until, std::uint32_t capacity, Item item) {
    // The walk can stop between a run's leading literals and the run itself; at_run keeps that
    // state for the next call.
    while (!done && out < until) {
      // Lengths are not clipped, so out can pass the capacity; the walk then ends at the next
      // check, even if the entries go on.
      if (out >= capacity) {
        done = true;
      } else if (run < runs) {
        const std::uint8_t* entry = body + 4 + std::size_t{9} * run;
        if (!at_run) {
          const std::uint32_t position = ReadU32(entry);
          // The position must lie at or past the literals already passed and within the literal
          // count; otherwise the remaining entries are ignored and only the trailing literals are
          // left to pass.
          if (position < literal || position > literal_count) {
            run = runs;  // the runs end here
            continue;
          }
          at_run = true;
          // The loop starts again here so that until is checked before the run itself is passed.
          if (position > literal) {
            item(2 * run, out, position - literal, literals + literal, 0);
            out += position - literal;
            literal = position;
            continue;
          }
        }
        // Reached either directly, when position equals literal, or on a later pass once at_run is
        // set.
        const std::uint32_t length = ReadU32(entry + 4);
        item(2 * run + 1, out, length, nullptr, entry[8]);
        out += length;
        ++run;
        at_run = false;
      } else {
        // The literals after the last valid run, as item 2 * runs; the layer is then done.
        if (literal < literal_count) {
          item(2 * runs, out, literal_count - literal, literals + literal, 0);
          out += literal_count - literal;
          literal = literal_count;
        }
        done = true;
      }
    }
  }
};

void Write(std::uint8_t* to, const std::uint8_t* from, std::uint8_t value, std::uint32_t n) {
  if (n <= 8) {  // narrow rows and single pixels: no call
    for (std::uint32_t i = 0; i < n; ++i) to[i] = from != nullptr ? from[i] : value;
  } else if (from != nullptr) {
    std::memcpy(to, from, n);
  } else {
    std::memset(to, value, n);
  }
}

// Writes a piece into the rows; with pad, zero padding after each row it
// ends.
void Apply(const OraclePlan& plan, const OraclePiece& piece, std::uint8_t* pixels, bool pad) {
  // The padding is written only by pieces whose rows end; RunOracle asks for it only for the front
  // pieces, which cover every position.
  const std::uint32_t padding = pad ? plan.stride - plan.width : 0;
  std::uint32_t n = piece.length;
  // k is the part that fits in the piece's first row. Width 5, column 3, length 9 gives k = 2,
  // leaving 7.
  std::uint32_t k = n < plan.width - piece.column ? n : plan.width - piece.column;
  Write(pixels + piece.to, piece.from, piece.value, k);
  n -= k;
  if (padding > 0 && piece.column + k == plan.width)
    Write(pixels + piece.to + k, nullptr, 0, padding);
  if (n == 0) return;
  // On from the start of each row above, in the block.
  const std::uint8_t* from = piece.from != nullptr ? piece.from + k : nullptr;
  // row is the start of the piece's first row in the block. The next working row lies stride bytes
  // below it, because the block holds the bottom row first.
  std::uint8_t* row = pixels + (piece.to - piece.column);
  // A stride of 4 means a width of 1 to 4. After this loop n is below the width, so the general
  // loop below does not run.
  if (plan.stride == 4) {
    // Rows of up to 4 pixels: each whole row a word, its padding zero
    // (which it already is where pad is not asked).
    const std::uint32_t mask = 0xFFFFFFFFu >> (8 * (4 - plan.width));
    // Multiplication binds before &, so the value is spread over all 4 bytes and then masked. For
    // width 3, value 7: 0x07070707 & 0x00FFFFFF.
    const std::uint32_t fill = piece.value * 0x01010101u & mask;
    for (; n >= plan.width; n -= plan.width) {
      row -= 4;
      std::uint32_t word = fill;
      if (from != nullptr) {
        word = 0;
        for (std::uint32_t i = 0; i < plan.width; ++i) word |= std::uint32_t{from[i]} << (8 * i);
        from += plan.width;
      }
      std::memcpy(row, &word, 4);
    }
  }
  for (; n >= plan.width; n -= plan.width) {
    row -= plan.stride;
    Write(row, from, piece.value, plan.width);
    if (padding > 0) Write(row + plan.width, nullptr, 0, padding);
    if (from != nullptr) from += plan.width;
  }
  // The last part row starts at the beginning of the next row up. In the example above, 7 left
  // makes one whole row of 5 and then 2 pixels.
  if (n > 0) Write(row - plan.stride, from, piece.value, n);
}

}  // namespace

OraclePlan PlanOracle(const std::vector<std::uint8_t>& image) {
  OraclePlan plan;
  // Header fields: width at 10, height at 14, a 16-bit layer count at 18 and the transparent index
  // at 20.
  const auto width = ReadU32(image.data() + 10);
  const auto height = ReadU32(image.data() + 14);
  const std::uint32_t layer_count = image[18] | (image[19] << 8);
  const std::uint8_t transparent = image[20];
  // Rows are padded to a multiple of 4 bytes: width 1917 gives stride 1920.
  const std::uint32_t stride = (width + 3) & ~3u;
  const std::uint32_t capacity = width * height;
  plan.pixel_bytes = stride * height;
  plan.width = width;
  plan.height = height;
  plan.stride = stride;
  plan.capacity = capacity;
  plan.no_layer = layer_count == 0;
  const std::uint8_t* body = image.data() + kLayersOffset + kLayerHeaderSize;
  if (layer_count > 0) {
    plan.layers_read = 1;
    plan.run_counts.push_back(ReadU32(body));
  }
  // Rounds up: a capacity of 32769 makes 2 bands, and 0 makes none.
  const std::uint32_t bands = capacity == 0 ? 0 : (capacity - 1) / kBand + 1;

  // A stretch of working positions as pieces, cut at band ends.
  const auto emit = [&](std::vector<OraclePiece>* out, std::uint64_t at, std::uint64_t n,
                        const std::uint8_t* from, std::uint8_t value) {
    while (n > 0) {
      const auto start = static_cast<std::uint32_t>(at);
      const std::uint32_t room = kBand - start % kBand;
      const auto k = static_cast<std::uint32_t>(n < room ? n : room);
      // to flips the rows. Width 5, height 3, stride 8, start 7 gives row 1, column 2 and to = (3
      // - 1 - 1) * 8 + 2 = 10.
      const std::uint32_t row = start / width, column = start % width;
      out->push_back(
          OraclePiece{start, (height - 1 - row) * stride + column, column, k, from, value});
      at += k;
      n -= k;
      if (from != nullptr) from += k;
    }
  };
  const auto clip = [&](std::uint64_t at, std::uint64_t n) {
    // Clips a length to the picture: 0 from the capacity on, otherwise at most capacity - at.
    return at >= capacity ? 0 : n < capacity - at ? n : capacity - at;
  };

  // Holds the picture merged so far. It stays zero past layer 0's items, matching the zero pieces
  // emitted after them.
  std::vector<std::uint8_t> picture(capacity);  // working order, top row first
  if (layer_count > 0 && capacity > 0) {
    Walk front(body);
    front.To(capacity, capacity,
             [&](std::uint32_t, std::uint64_t at, std::uint64_t length, const std::uint8_t* from,
                 std::uint8_t value) {
               const std::uint64_t n = clip(at, length);
               emit(&plan.front, at, n, from, value);
               if (from != nullptr) {
                 std::memcpy(picture.data() + at, from, n);
               } else {
                 std::memset(picture.data() + at, value, n);
               }
             });
    // Positions layer 0 does not reach become zero, cut into band pieces like the rest.
    if (front.out < capacity) emit(&plan.front, front.out, capacity - front.out, nullptr, 0);
  }
  // Gives bands + 1 entries. The last is front.size(), since every piece lies before bands *
  // kBand; RunOracle takes the band count from this.
  for (std::uint32_t b = 0, p = 0; b <= bands; ++b) {
    while (p < plan.front.size() && plan.front[p].at < std::uint64_t{b} * kBand) ++p;
    plan.front_of_band.push_back(p);
  }
  std::uint64_t open = 0;  // transparent positions
  for (std::uint8_t byte : picture) open += byte == transparent;

  std::vector<std::uint64_t> items;  // of each later layer
  std::size_t walked = 0;            // layers up to the last that changes anything
  // Stops as soon as no transparent position is left, so no later layer can change anything;
  // layers_read counts only the layers reached.
  for (std::uint32_t i = 1; i < layer_count && open > 0; ++i) {
    body = EndOfBody(body) + kLayerHeaderSize;
    ++plan.layers_read;
    plan.run_counts.push_back(ReadU32(body));
    plan.layers.push_back(OracleLayer{body, static_cast<std::uint32_t>(plan.changes.size())});
    std::uint64_t count = 0;
    bool changed = false;
    Walk layer(body);
    layer.To(capacity, capacity,
             [&](std::uint32_t item, std::uint64_t at64, std::uint64_t length,
                 const std::uint8_t* from, std::uint8_t value) {
               ++count;
               const auto n = static_cast<std::uint32_t>(clip(at64, length));
               const auto at = static_cast<std::uint32_t>(at64);
               // A transparent fill can open no pixel. It still counts as an item walked.
               if (from == nullptr && value == transparent) return;
               const auto opens = [&](std::uint32_t j) {
                 return picture[at + j] == transparent &&
                        (from != nullptr ? from[j] : value) != transparent;
               };
               // An item gets one change entry at its first span; its later spans only add pieces,
               // so each change's pieces run to the next change's first.
               bool first = true;
               for (std::uint32_t k = 0; k < n;) {
                 if (!opens(k)) {
                   ++k;
                   continue;
                 }
                 std::uint32_t e = k + 1;
                 while (e < n && opens(e)) ++e;
                 if (first) {
                   plan.changes.push_back(
                       OracleChange{item, static_cast<std::uint32_t>(plan.pieces.size())});
                   first = false;
                 }
                 // A span is the maximal run of positions that are transparent and receive an
                 // opaque byte; since these are no longer transparent, no later layer writes them
                 // again.
                 emit(&plan.pieces, at + k, e - k, from != nullptr ? from + k : nullptr, value);
                 for (std::uint32_t j = k; j < e; ++j)
                   picture[at + j] = from != nullptr ? from[j] : value;
                 ++plan.spans;
                 plan.pixels_changed += e - k;
                 open -= e - k;
                 k = e;
               }
               changed = changed || !first;
             });
    items.push_back(count);
    if (changed) walked = plan.layers.size();
  }
  // Drops the trailing layers that change nothing; they add no changes, so the change list needs
  // no trimming.
  plan.layers.resize(walked);
  for (std::size_t i = 0; i < walked; ++i) plan.items_walked += items[i];
  const auto total = static_cast<std::uint32_t>(plan.changes.size());
  // The end entries let RunOracle read change[1].first_piece and the next layer's first_change for
  // the last real entry.
  plan.changes.push_back(OracleChange{kNoItem, static_cast<std::uint32_t>(plan.pieces.size())});
  plan.layers.push_back(OracleLayer{nullptr, total});
  return plan;
}

void RunOracle(const OraclePlan& plan, std::uint8_t* pixels) {
  // With no layer, every byte is zero, padding included.
  if (plan.no_layer) {
    std::memset(pixels, 0, plan.pixel_bytes);
    return;
  }
  // Where each later layer stands: its walk, its next change, and its
  // pieces made due by the items walked and not yet written.
  struct Layer {
    Walk walk;
    const OracleChange* change;
    const OracleChange* end;
    std::uint32_t piece, due;
  };
  std::vector<Layer> layers;
  // The last entry of plan.layers is the end entry and gets no walk.
  for (std::size_t i = 0; i + 1 < plan.layers.size(); ++i) {
    const OracleChange* change = &plan.changes[plan.layers[i].first_change];
    layers.push_back(Layer{Walk(plan.layers[i].body), change,
                           &plan.changes[plan.layers[i + 1].first_change], change->first_piece,
                           change->first_piece});
  }
  const std::uint32_t bands = static_cast<std::uint32_t>(plan.front_of_band.size()) - 1;
  for (std::uint32_t b = 0; b < bands; ++b) {
    // The front goes first in each band. The later pieces only cover positions the front left
    // transparent, so this order keeps them on top.
    for (std::uint32_t p = plan.front_of_band[b]; p < plan.front_of_band[b + 1]; ++p)
      Apply(plan, plan.front[p], pixels, true);
    const std::uint64_t band_end = std::uint64_t{b + 1} * kBand;
    for (Layer& l : layers) {
      // Item numbers grow along a walk, and the changes were recorded in walk order, so matching
      // against the next change alone is enough.
      std::uint32_t next = l.change < l.end ? l.change->item : kNoItem;
      l.walk.To(
          band_end, plan.capacity,
          [&](std::uint32_t item, std::uint64_t, std::uint64_t, const std::uint8_t*, std::uint8_t) {
            if (item != next) return;
            l.due = l.change[1].first_piece;
            ++l.change;
            next = l.change < l.end ? l.change->item : kNoItem;
          });
      // A change's pieces become due together, but only those in this band are written now. The
      // rest wait for the band they start in, because pieces never cross a band's end.
      for (; l.piece < l.due && plan.pieces[l.piece].at < band_end; ++l.piece)
        Apply(plan, plan.pieces[l.piece], pixels, false);
    }
  }
}

}  // namespace vorn_bench
