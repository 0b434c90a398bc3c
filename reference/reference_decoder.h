// The VORN format as code: a straightforward decoder that follows the
// format's algorithm step by step, one byte at a time, with no shortcut
// (docs/format.md says the same in words). It is the yardstick the
// plug-in's decoder must match byte for byte in the tests and the fuzz
// targets, and the baseline the benchmarks measure.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vorn_reference {

struct Picture {
  std::int32_t result;               // 0, 2 (not VORN, does not fit, negative sizes) or 4
  std::vector<std::uint8_t> info;    // 1064 bytes on 0
  std::vector<std::uint8_t> pixels;  // stride * height bytes, bottom row first, on 0
};

// Why an image is or is not decoded, told apart where GetPicture answers 2
// or 4 for several reasons; the checks are made in this order.
enum class Verdict {
  Ok,
  NotVorn,       // the bytes there are disagree with "VORN" and a zero byte
  Truncated,     // the header, the palette or a layer record ends after the bytes
  NegativeSize,  // a negative width or height
  TooLarge,      // stride * height over max_bytes
};
Verdict Judge(const std::vector<std::uint8_t>& image, std::uint64_t max_bytes = 64u << 20);

// Decodes a whole image held in memory, as GetPicture answers for it.
// Pixels no layer writes and the row padding are zero. max_bytes is the
// largest block that can be had: a picture whose pixel block is larger
// gets 4, and a layer whose run tables are larger ends the layers (the
// picture is what was merged before it, and the result stays 0).
Picture Decode(const std::vector<std::uint8_t>& image, std::uint64_t max_bytes = 64u << 20);

// The working buffer after each layer (width * height indices, top row
// first), and how many of its positions that layer wrote: what every layer
// leaves, before it is merged into the picture. Answers as Decode does,
// checking the same; every layer is told, none ends for want of memory.
using LayerSeen = std::function<void(std::uint32_t layer, const std::vector<std::uint8_t>& work,
                                     std::uint64_t written)>;
std::int32_t ForEachLayer(const std::vector<std::uint8_t>& image, const LayerSeen& seen,
                          std::uint64_t max_bytes = 64u << 20);

}  // namespace vorn_reference
