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

namespace vorn_test {
namespace {

// Transparent pixels scattered among opaque ones and kept through layers,
// each layer then merged pixel by pixel where it shows; with and without a
// last layer that covers them all. Pictures of one band and of several.
TEST_F(ShapeTest, ScatteredTransparencyKeptThroughLayers) {
  struct Pattern {
    vorn::Scatter scatter;
    std::uint32_t k;
  };
  std::vector<Pattern> patterns = {{vorn::Scatter::Checkerboard, 0}, {vorn::Scatter::Random, 0}};
  for (std::uint32_t k = 2; k <= 17; ++k) patterns.push_back({vorn::Scatter::EveryKth, k});
  // 6,000 pixels at every kind of width, one row among them; 70,000 (more
  // than a band) for a few patterns at a few widths.
  for (const std::uint32_t pixels : {6000u, 70000u}) {
    for (const std::int32_t width : {1, 2, 3, 33, 4097, 0}) {
      const bool more = pixels > 6000;
      if (more && width != 1 && width != 33 && width != 4097) continue;
      const std::int32_t w = width == 0 ? static_cast<std::int32_t>(pixels) : width;
      const std::int32_t height = static_cast<std::int32_t>((pixels + w - 1) / w);
      for (const Pattern& p : patterns) {
        if (more && p.k > 3) continue;
        for (const bool closing_run : {false, true}) {
          ExpectAsReference(vorn::ScatteredLayers(w, height, p.scatter, p.k, 5, closing_run),
                            std::to_string(w) + " x " + std::to_string(height) + ", pattern " +
                                std::to_string(static_cast<int>(p.scatter)) + " k " +
                                std::to_string(p.k) + (closing_run ? ", closing run" : ""));
        }
      }
    }
  }
}

// No row at all, but rows so wide that their stride reaches 2^31: nothing
// may be computed from the stride.
TEST_F(ShapeTest, NoRowsOfTheWidestRows) {
  const std::vector<std::vector<StoredLayer>> layer_sets = {
      {},
      {StoredLayer{}},
      {StoredLayer{{{0, 0xFFFFFFFFu, 3}}, {1}}, StoredLayer{{{0, 9, 0}}, {2}}, StoredLayer{}},
  };
  for (const std::int32_t width : {0x7FFFFFFC, 0x7FFFFFFD, 0x7FFFFFFE, 0x7FFFFFFF}) {
    for (const auto& layers : layer_sets) {
      ExpectAsReference(
          vorn::Serialize(Image(width, 0, 0, layers)),
          std::to_string(width) + " x 0, " + std::to_string(layers.size()) + " layers");
    }
  }
}

// Many layers that each change a little and leave the rest transparent:
// more than the working buffer can keep the places of at once, so they go
// through the picture in several passes; and layers that wait, behind long
// transparent runs, for a band far down the picture.
TEST_F(ShapeTest, MoreLayersThanOnePassHolds) {
  struct Case {
    std::int32_t width, height;
    int layers;
  };
  // Tiny pictures keep few places (the stack's); a picture just over one
  // band keeps about 1,400 in its working buffer.
  const Case cases[] = {{3, 2, 40}, {1, 200, 60}, {29, 31, 300}, {300, 220, 1600}};
  for (const Case& c : cases) {
    const auto pixels = static_cast<std::uint32_t>(c.width * c.height);
    std::vector<StoredLayer> layers = {StoredLayer{{{0, pixels / 3, 4}}, {}}};
    for (int i = 1; i < c.layers; ++i) {
      // A transparent run up to a place of its own, a few opaque and
      // transparent literals, and the rest left as it is.
      const std::uint32_t at = static_cast<std::uint32_t>(i) * 7919u % pixels;
      layers.push_back(StoredLayer{
          {{0, at, 0}},
          {static_cast<std::uint8_t>(1 + i % 200), 0, static_cast<std::uint8_t>(2 + i % 100)}});
    }
    ExpectAsReference(vorn::Serialize(Image(c.width, c.height, 0, layers)),
                      std::to_string(c.width) + " x " + std::to_string(c.height) + ", " +
                          std::to_string(c.layers) + " layers");
  }
}

}  // namespace
}  // namespace vorn_test
