// What the step-by-step decoder makes of each file of the expected tables,
// and why it refuses one: the pictures and verdicts every other host's
// output is compared with, none of them taken from the plug-in's own code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "reference/reference_decoder.h"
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

struct ExpectedPicture {
  std::int32_t result = -100;  // what GetPicture answers: 0, 2 or 4
  vorn_reference::Verdict verdict = vorn_reference::Verdict::Truncated;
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

// The step-by-step decoder's picture, with blocks of up to 2^31 - 1 bytes
// as a 32-bit host has them.
ExpectedPicture DecodeStepByStep(const Bytes& image);

// A picture whose colours are easy to tell apart: palette entry i is red i,
// green 255 - i, blue (i * 7) mod 256; layers front first.
Bytes MakeColourImage(std::int32_t width, std::int32_t height, std::uint8_t transparent,
                      const std::vector<std::vector<std::uint8_t>>& layers);

// A picture of over 1 MiB of bytes, width x height of noise with holes in
// front of noise, for loaders fed in chunks larger than their first buffer.
Bytes MakeLargeNoisyImage(std::int32_t width = 1101, std::int32_t height = 1000);

}  // namespace vorn_desktop_test
