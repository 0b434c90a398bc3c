// Pictures of odd shapes, decoded exactly as the step-by-step decoder does:
// no bytes at all over billions of rows, one pixel a row, one row, widths
// around the stride and around 4096, with layers that make the merge look
// at the whole picture again and again.
#include <functional>
#include <random>

#include "reference/reference_decoder.h"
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
// through the picture in several passes; layers that wait, behind long
// transparent runs, for a band further down; more layers than a word of the
// set of layers a band visits.
TEST_F(ShapeTest, MoreLayersThanOnePassHolds) {
  constexpr std::uint32_t kAll = 0xFFFFFFFFu;
  const StoredLayer clear{{{0, kAll, 0}}, {}};
  struct Case {
    const char* name;
    std::int32_t width, height;
    std::function<std::vector<StoredLayer>(std::uint32_t pixels)> layers;
  };
  // A transparent run up to a place of its own, a few opaque and
  // transparent literals, and the rest left as it is.
  auto scattered = [](int count, std::uint32_t pixels) {
    std::vector<StoredLayer> layers = {StoredLayer{{{0, pixels / 3, 4}}, {}}};
    for (int i = 1; i < count; ++i) {
      const std::uint32_t at = static_cast<std::uint32_t>(i) * 7919u % pixels;
      layers.push_back(StoredLayer{
          {{0, at, 0}},
          {static_cast<std::uint8_t>(1 + i % 200), 0, static_cast<std::uint8_t>(2 + i % 100)}});
    }
    return layers;
  };
  const Case cases[] = {
      // Tiny pictures keep few places (the stack's); a picture just over
      // one band keeps about 1,400 in its working buffer.
      {"tiny", 3, 2, [&](std::uint32_t n) { return scattered(40, n); }},
      {"one column", 1, 200, [&](std::uint32_t n) { return scattered(60, n); }},
      {"small", 29, 31, [&](std::uint32_t n) { return scattered(300, n); }},
      {"just over a band", 300, 220, [&](std::uint32_t n) { return scattered(1600, n); }},
      // Band 0 opaque, the rest transparent until the last layer: each
      // later pass reads the bands back and writes them again.
      {"passes over bands still transparent", 1024, 96,
       [&](std::uint32_t) {
         std::vector<StoredLayer> layers = {StoredLayer{{{0, 32768, 4}, {0, kAll, 0}}, {}}};
         for (std::uint32_t i = 1; i < 3000; ++i) {
           layers.push_back(StoredLayer{{{0, 40000 + i, 0}}, {0}});
         }
         layers.push_back(StoredLayer{{{0, kAll, 8}}, {}});
         return layers;
       }},
      // One row a band, a transparent pixel at the end of band 0: every
      // layer waits for band 1 in every pass.
      {"layers waiting a band in every pass", 32768, 3,
       [&](std::uint32_t) {
         std::vector<StoredLayer> layers = {
             StoredLayer{{{0, 32767, 4}, {0, 1, 0}, {0, 32768, 4}, {0, kAll, 0}}, {}}};
         for (int i = 1; i < 3000; ++i) {
           layers.push_back(StoredLayer{{{0, 32767, 0}, {1, 32768, 0}}, {0, 0}});
         }
         layers.push_back(StoredLayer{{{0, kAll, 8}}, {}});
         return layers;
       }},
      // 64 layers wait for band 2; a 65th covers what they leave.
      {"more layers than a word of the visit", 1024, 96,
       [&](std::uint32_t) {
         std::vector<StoredLayer> layers = {clear};
         for (int i = 1; i <= 64; ++i) layers.push_back(StoredLayer{{{0, 70000, 0}}, {9}});
         layers.push_back(StoredLayer{{{0, kAll, 5}}, {}});
         return layers;
       }},
      // Layers 65 to 70 wait for band 2 behind 64 that change nothing.
      {"waiting layers past a word of the visit", 1024, 96,
       [&](std::uint32_t) {
         std::vector<StoredLayer> layers(65, clear);
         for (int i = 65; i <= 70; ++i) {
           layers.push_back(StoredLayer{{{0, 70000, 0}}, {static_cast<std::uint8_t>(i)}});
         }
         return layers;
       }},
  };
  for (const Case& c : cases) {
    const auto pixels = static_cast<std::uint32_t>(c.width * c.height);
    ExpectAsReference(vorn::Serialize(Image(c.width, c.height, 0, c.layers(pixels))), c.name);
  }
}

// Random pictures of more layers than one pass holds: bands left opaque,
// transparent or with a hole by layer 0, then thousands of layers of a
// transparent run to somewhere and a few literals, some opaque runs.
TEST_F(ShapeTest, RandomPicturesOfManyPasses) {
  std::mt19937 random(2024);
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  const std::int32_t widths[] = {1, 7, 32768};
  for (const std::int32_t width : widths) {
    const std::uint32_t wanted = 65537 + pick(60000);
    const auto height = static_cast<std::int32_t>((wanted + width - 1) / width);
    const auto pixels = static_cast<std::uint32_t>(width * height);
    StoredLayer front;
    for (std::uint32_t band = 0; band * 32768 < pixels; ++band) {
      switch (pick(3)) {
        case 0:
          front.runs.push_back({0, 32768, 4});
          break;
        case 1:
          front.runs.push_back({0, 32768, 0});
          break;
        default: {
          const std::uint32_t hole = pick(32767);
          front.runs.push_back({0, hole, 4});
          front.runs.push_back({0, 1, 0});
          front.runs.push_back({0, 32767 - hole, 4});
        }
      }
    }
    std::vector<StoredLayer> layers = {front};
    const std::uint32_t count = 1000 + pick(1500);
    for (std::uint32_t i = 0; i < count; ++i) {
      StoredLayer layer;
      std::uint32_t at = 0;
      for (std::uint32_t k = 1 + pick(3); k > 0 && at < pixels; --k) {
        const std::uint32_t skip = pick(2) ? pick(pixels - at) : pick(300);
        layer.runs.push_back({static_cast<std::uint32_t>(layer.literals.size()), skip, 0});
        at += skip;
        for (std::uint32_t n = 1 + pick(20); n > 0; --n, ++at) {
          layer.literals.push_back(pick(3) == 0 ? 0 : static_cast<std::uint8_t>(1 + pick(200)));
        }
        if (pick(400) == 0) {
          layer.runs.push_back({static_cast<std::uint32_t>(layer.literals.size()), pick(65536),
                                static_cast<std::uint8_t>(1 + pick(200))});
        }
      }
      layers.push_back(layer);
    }
    if (pick(2)) layers.push_back(StoredLayer{{{0, 0xFFFFFFFFu, 9}}, {}});
    ExpectAsReference(vorn::Serialize(Image(width, height, 0, layers)),
                      std::to_string(width) + " x " + std::to_string(height) + ", " +
                          std::to_string(layers.size()) + " layers");
  }
}

// Items of one to a few pixels where the layers before left the band
// transparent for words on end: such a stretch of items is drawn, and the
// map made anew after it. Stretches that end mid-word, at a band's end, at
// a transparent run and at pixels still opaque; one band and several.
TEST_F(ShapeTest, SmallItemsOverTransparentStretches) {
  for (const std::int32_t width : {1, 5, 1024}) {
    for (const std::uint32_t wanted : {5000u, 70000u}) {
      const std::int32_t height = static_cast<std::int32_t>(wanted / width + 1);
      const auto pixels = static_cast<std::uint32_t>(width * height);
      // Layer 0: transparent but for opaque blocks of 7 every 301 pixels.
      StoredLayer front;
      for (std::uint32_t p = 0; p < pixels; ++p) front.literals.push_back(p % 301 < 7 ? 3 : 0);
      // Layer 1: runs of one and two pixels, a transparent literal now and
      // then, a transparent run of 50 every 997 pixels.
      StoredLayer small;
      for (std::uint32_t p = 0; p < pixels;) {
        const auto at = static_cast<std::uint32_t>(small.literals.size());
        if (p % 997 < 2) {
          small.runs.push_back({at, 50, 0});
          p += 50;
        } else if (p % 13 == 0) {
          small.literals.push_back(0);
          ++p;
        } else {
          small.runs.push_back({at, 1 + p % 2, static_cast<std::uint8_t>(1 + p % 7)});
          p += 1 + p % 2;
        }
      }
      // Layer 2: single literals over what is left, then a closing run.
      StoredLayer literals;
      for (std::uint32_t p = 0; p < pixels; ++p) literals.literals.push_back(p % 3 ? 0 : 9);
      ExpectAsReference(
          vorn::Serialize(
              Image(width, height, 0, {front, small, literals, StoredLayer{{{0, pixels, 8}}, {}}})),
          std::to_string(width) + " x " + std::to_string(height));
    }
  }
}

// A single run over many rows of a narrow picture, written as a periodic
// fill of whole rows: every width's rows must stay whole rows.
TEST_F(ShapeTest, LongRunsOverNarrowRows) {
  for (const std::int32_t width : {1, 2, 3, 5, 9, 100, 250, 255}) {
    const std::int32_t height = 3 * 65536 / width + 7;
    const auto pixels = static_cast<std::uint32_t>(width * height);
    ExpectAsReference(
        vorn::Serialize(Image(width, height, 0, {StoredLayer{{{0, 5, 1}, {0, pixels, 7}}, {2}}})),
        "width " + std::to_string(width));
  }
}

}  // namespace
}  // namespace vorn_test
