// What the plug-in's own GetPicture makes of each file of the expected
// tables: the pictures every other host's output is compared with.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace vorn_desktop_test {

using namespace vorn;

using vorn_test::Bytes;

struct TableRow {
  std::string file;  // relative to the source folder
  std::int32_t result;
};

// Every row of tests/expected.csv and tests/corpus_expected.csv.
std::vector<TableRow> ExpectedRows();

Bytes ReadSourceFile(const std::string& file);

struct PluginPicture {
  std::int32_t result = -100;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t transparent = 0;
  std::array<std::array<std::uint8_t, 3>, 256>
      palette{};            // red, green, blue, from the colour table
  std::vector<Bytes> rows;  // top row first
  bool Shows() const { return result == ResultOk && width != 0 && height != 0; }
  // The RGBA a see-through-aware host shows at (x, y).
  std::array<std::uint8_t, 4> Rgba(std::uint32_t x, std::uint32_t y) const;
};

// GetPicture in memory mode, as a Windows viewer calls it.
PluginPicture DecodeWithPlugin(const Bytes& image);

// A picture whose colours are easy to tell apart: palette entry i is red i,
// green 255 - i, blue (i * 7) mod 256; layers front first.
Bytes MakeColourImage(std::int32_t width, std::int32_t height, std::uint8_t transparent,
                      const std::vector<std::vector<std::uint8_t>>& layers);

}  // namespace vorn_desktop_test
