// The benchmark's pictures, made with the project's writer when first asked
// for, so that a 32-bit process holds one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorn_bench {

struct BenchPicture {
  std::string name;
  // "" for the pictures of the summary table; otherwise the sweep it belongs
  // to: "pixels", "layers", "stretch" (average run and literal stretch
  // length), "width" (the costly layout at one width), "scattered"
  // (scattered transparency at one width) or "items" (shapes of the
  // smallest items, x their width), with x its value.
  std::string family;
  double x;
  std::int32_t width, height;
  std::function<std::vector<std::uint8_t>()> make;  // the .vrn bytes
};

// The summary's pictures: photo, flat, layered, big, huge, small, bomb,
// many-layers, empty-tall, the costly ones; then the sweeps.
const std::vector<BenchPicture>& Pictures();

inline std::size_t LayerCount(const std::vector<std::uint8_t>& vrn) {
  return vrn.size() < 20 ? 0 : vrn[18] | (vrn[19] << 8);
}

}  // namespace vorn_bench
