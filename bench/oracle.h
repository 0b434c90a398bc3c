// The floor a merge of layers can reach on this machine: a decoder that
// knows in advance which spans of each later layer change the picture.
// Planned once per picture (outside any timing), it then goes through the
// picture in bands of positions that stay in the cache, as a merge would:
// in each band it draws layer 0 into the host's rows, walks the run
// entries of every later layer up to the last one that changes anything,
// and copies or fills exactly the changed spans, nothing else: no map, no
// test of a pixel.
#pragma once

#include <cstdint>
#include <vector>

namespace vorn_bench {

// A stretch of the picture in working order (top row first) within one
// band, written from the image's literals or filled with one value; where
// it crosses the end of a row it goes on at the start of the row above in
// the pixel block (bottom row first, rows stride bytes apart).
struct OraclePiece {
  std::uint32_t at;          // working position of its first byte
  std::uint32_t to;          // offset of its first byte in the pixel block
  std::uint32_t column;      // of its first byte
  std::uint32_t length;      // positions
  const std::uint8_t* from;  // null: fill with value
  std::uint8_t value;
};

// An item of a later layer that changes the picture, by its place in the
// layer's walk: 2 r for the literals before run entry r, 2 r + 1 for run r,
// 2 N for the literals after the last run.
struct OracleChange {
  std::uint32_t item;
  std::uint32_t first_piece;  // its pieces run to the next change's first
};

struct OracleLayer {
  const std::uint8_t* body;    // the run count, in the image
  std::uint32_t first_change;  // its changes run to the next layer's first
};

struct OraclePlan {
  std::uint32_t pixel_bytes = 0;
  std::uint32_t capacity = 0;  // width * height
  std::uint32_t width = 0, height = 0, stride = 0;
  bool no_layer = false;                     // every byte zero
  std::vector<OraclePiece> front;            // layer 0 and zero beyond it, cut at band ends
  std::vector<std::uint32_t> front_of_band;  // first front piece of each band, and the end
  std::vector<OracleLayer> layers;           // the later layers walked, in order, and an end
  std::vector<OracleChange> changes;         // and an end
  std::vector<OraclePiece> pieces;           // of the changes, cut at band ends
  // What the plan found: the layers a merge must read (those reached while
  // some pixel is still transparent, layer 0 included) and their run
  // counts, the items of the layers walked, and the spans and pixels that
  // change after layer 0.
  std::uint32_t layers_read = 0;
  std::vector<std::uint32_t> run_counts;
  std::uint64_t items_walked = 0, spans = 0, pixels_changed = 0;
};

// Plans the picture whose image (checked: every layer record lies within
// it, width and height not negative, the block below 2^31 bytes) is given;
// image must outlive the plan, whose pieces point into it.
OraclePlan PlanOracle(const std::vector<std::uint8_t>& image);

// Writes the picture into pixels (plan.pixel_bytes bytes).
void RunOracle(const OraclePlan& plan, std::uint8_t* pixels);

}  // namespace vorn_bench
