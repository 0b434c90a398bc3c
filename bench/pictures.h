// The benchmark's pictures, made with the project's writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn_bench {

struct BenchPicture {
  std::string name;
  std::int32_t width, height;
  std::size_t layers;
  std::vector<std::uint8_t> vrn;
};

// photo, flat, layered, big, small, bomb (the worst 1 MiB file we know),
// many-layers (the first bomb we knew).
const std::vector<BenchPicture>& Pictures();

}  // namespace vorn_bench
