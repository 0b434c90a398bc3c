// Pictures of odd shapes, decoded exactly as the step-by-step decoder does:
// no bytes at all over billions of rows, one pixel a row, one row, widths
// around the stride and around 4096, with layers that make the merge look
// at the whole picture again and again.
#include "bench/reference_decoder.h"
#include "tests/test_support.h"
#include "tools/samples.h"

namespace vorn_test {
namespace {

using vorn::StoredLayer;

using ShapeTest = PlatformTest;

void ExpectAsReference(const Bytes& image, const std::string& what) {
  const vorn_reference::Picture expected = vorn_reference::Decode(image);
  ASSERT_EQ(expected.result, 0) << what;
  const Decoded got = DecodeMemory(image);
  ASSERT_EQ(got.result, ResultOk) << what;
  EXPECT_EQ(got.info, expected.info) << what;
  EXPECT_TRUE(got.pixels == expected.pixels) << what;
}

TEST_F(ShapeTest, EmptyPicturesOfManyRows) {
  const std::int32_t heights[] = {1, 4096, (1 << 20) + 1, 0x7FFFFFFF};
  const std::vector<std::vector<StoredLayer>> layer_sets = {
      {},
      {StoredLayer{}},
      {StoredLayer{{{0, 0xFFFFFFFFu, 3}}, {1, 2, 3}}},
      {StoredLayer{{{0, 7, 0}}, {0}}, StoredLayer{{{1, 0xFFFFFFFFu, 5}}, {0, 9}}, StoredLayer{}},
  };
  for (std::int32_t height : heights) {
    for (const auto& layers : layer_sets) {
      ExpectAsReference(
          vorn::Serialize(Image(0, height, 0, layers)),
          "0 x " + std::to_string(height) + ", " + std::to_string(layers.size()) + " layers");
    }
  }
}

TEST_F(ShapeTest, NarrowAndWidePicturesOfCostlyLayers) {
  struct Case {
    std::int32_t width, height;
  };
  // About 50,000 pixels each, most not a whole number of the map's words;
  // one row; one column.
  const Case cases[] = {{1, 50001}, {2, 25003}, {3, 16669}, {4, 12500},  {5, 10007},
                        {4095, 13}, {4096, 12}, {4097, 11}, {100003, 1}, {1, 4096}};
  for (const Case& c : cases) {
    for (bool split : {false, true}) {
      ExpectAsReference(vorn::CostlyLayers(c.width, c.height, split, 16384),
                        std::to_string(c.width) + " x " + std::to_string(c.height) +
                            (split ? ", split runs" : ""));
    }
  }
}

TEST_F(ShapeTest, NarrowPicturesOfLiteralsAndRunsAcrossRows) {
  // Layer 0 has holes of every length across row ends; later layers fill
  // them with literals (some transparent) and runs.
  for (std::int32_t width : {1, 2, 3, 5, 7, 63, 64, 65, 255, 256, 257}) {
    const std::int32_t height = 3000 / width + 3;
    const std::uint32_t pixels = static_cast<std::uint32_t>(width * height);
    StoredLayer holes, literals, runs;
    for (std::uint32_t p = 0; p < pixels; ++p) {
      holes.literals.push_back(
          static_cast<std::uint8_t>((p / 3) % 5 == 0 || p % 11 == 0 ? 0 : 1 + p % 7));
      literals.literals.push_back(static_cast<std::uint8_t>(p % 4 == 0 ? 0 : 20 + p % 9));
    }
    runs.runs = {{0, pixels / 3, 0}, {0, pixels, 40}};
    ExpectAsReference(vorn::Serialize(Image(width, height, 0, {holes, literals, runs})),
                      "width " + std::to_string(width));
  }
}

}  // namespace
}  // namespace vorn_test
