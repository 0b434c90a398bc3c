// A straightforward decoder that follows the format's algorithm step by step,
// one byte at a time, with no shortcut: the yardstick the plug-in's decoder
// must match byte for byte (and the baseline the benchmark measures).
#pragma once

#include <cstdint>
#include <vector>

namespace vorn_reference {

struct Picture {
  std::int32_t result;               // 0, or 2 for input that does not fit / negative sizes
  std::vector<std::uint8_t> info;    // 1064 bytes
  std::vector<std::uint8_t> pixels;  // stride * height bytes, bottom row first
};

// Decodes a whole image (signature already checked). Pixels no layer writes
// and the row padding are zero. Refuses pictures over max_bytes (result 4).
Picture Decode(const std::vector<std::uint8_t>& image, std::uint64_t max_bytes = 64u << 20);

}  // namespace vorn_reference
