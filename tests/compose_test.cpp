// Composition: the bitmap-info block, the bottom-up pixel block, layers
// flattened front to back through the transparent index, progress calls,
// allocation failures and input that does not fit.
#include <random>

#include "reference/reference_decoder.h"
#include "tests/test_support.h"

namespace vorn_test {
namespace {

using vorn::StoredLayer;

StoredLayer Literals(Bytes literals) { return StoredLayer{{}, std::move(literals)}; }

using ComposeTest = PlatformTest;

TEST_F(ComposeTest, TwoLayersThroughTheTransparentIndex) {
  // Layer 0 is 5 5 1 / 2 3 6 (top row first), layer 1 is all 9, index 5 is
  // transparent: rows come out bottom first, each padded to 4 bytes with zero.
  Bytes image =
      vorn::Serialize(Image(3, 2, 5, {Literals({5, 5, 1, 2, 3, 6}), StoredLayer{{{0, 6, 9}}, {}}}));
  Decoded d = Compose(image);
  ASSERT_EQ(d.result, ResultOk);
  EXPECT_EQ(d.pixels, (Bytes{2, 3, 6, 0, 9, 9, 1, 0}));
}

TEST_F(ComposeTest, BitmapHeaderAndColourTable) {
  vorn::StoredImage stored = Image(5, 3, 0, {});
  stored.palette[0] = 0;  // entry 0: red 0, green 1, blue 2
  stored.palette[1] = 1;
  stored.palette[2] = 2;
  stored.palette[765] = 0xFA;  // entry 255
  stored.palette[766] = 0xFB;
  stored.palette[767] = 0xFC;
  Decoded d = Compose(vorn::Serialize(stored));
  ASSERT_EQ(d.result, ResultOk);
  Bytes header(d.info.begin(), d.info.begin() + 40);
  Bytes expected(40, 0);
  WriteU32(expected.data(), 40);
  WriteU32(expected.data() + 4, 5);
  WriteU32(expected.data() + 8, 3);
  WriteU16(expected.data() + 12, 1);
  WriteU16(expected.data() + 14, 8);
  EXPECT_EQ(header, expected);
  EXPECT_EQ(Bytes(d.info.begin() + 40, d.info.begin() + 44), (Bytes{2, 1, 0, 0}));
  EXPECT_EQ(Bytes(d.info.begin() + 44, d.info.begin() + 48), (Bytes{1, 1, 1, 0}));
  EXPECT_EQ(Bytes(d.info.end() - 4, d.info.end()), (Bytes{0xFC, 0xFB, 0xFA, 0}));
  // No layers: nothing is drawn and every pixel is zero.
  EXPECT_EQ(d.pixels, Bytes(8 * 3, 0));
}

TEST_F(ComposeTest, StrideIsWidthRoundedUpToFour) {
  const std::uint32_t strides[] = {4, 4, 4, 4, 8, 8, 8, 8};
  for (std::int32_t width = 1; width <= 8; ++width) {
    Bytes pixels(static_cast<std::size_t>(width) * 2, 7);
    Decoded d = Compose(vorn::Serialize(Image(width, 2, 0, {Literals(pixels)})));
    ASSERT_EQ(d.result, ResultOk);
    std::uint32_t stride = strides[width - 1];
    ASSERT_EQ(d.pixels.size(), stride * 2) << width;
    for (std::uint32_t x = 0; x < stride; ++x) {
      std::uint8_t expected = x < static_cast<std::uint32_t>(width) ? 7 : 0;
      EXPECT_EQ(d.pixels[x], expected) << width << " column " << x;
      EXPECT_EQ(d.pixels[stride + x], expected) << width << " column " << x;
    }
  }
}

TEST_F(ComposeTest, LayersShowOnlyThroughTransparentPixels) {
  struct Case {
    const char* name;
    std::uint8_t transparent;
    std::vector<StoredLayer> layers;
    Bytes rows;  // the pixel block, bottom row first (width 4, so no padding)
  };
  const Case cases[] = {
      {"transparent in every layer stays transparent",
       3,
       {Literals({3, 1, 3, 3}), Literals({3, 3, 2, 3}), Literals({3, 3, 3, 3})},
       {3, 1, 2, 3}},
      {"the front-most opaque layer wins",
       0,
       {Literals({0, 0, 0, 4}), Literals({0, 0, 5, 5}), Literals({0, 6, 6, 6})},
       {0, 6, 5, 4}},
      {"a short first layer leaves zeros, which are transparent here",
       0,
       {Literals({8}), Literals({1, 2, 3, 4})},
       {8, 2, 3, 4}},
      {"a short later layer keeps the earlier layer's bytes beyond its end",
       9,
       {Literals({9, 9, 9, 9}), Literals({9, 9, 1, 2}), Literals({5})},
       {5, 9, 1, 2}},
      {"layers after everything is opaque change nothing",
       9,
       {Literals({1, 1, 1, 1}), Literals({2, 2, 2, 2})},
       {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    Decoded d = Compose(vorn::Serialize(Image(4, 1, c.transparent, c.layers)));
    ASSERT_EQ(d.result, ResultOk) << c.name;
    EXPECT_EQ(d.pixels, c.rows) << c.name;
  }
}

// How the format reads runs, in the first layer and in a later one. The
// step-by-step decoder makes the same reading, so comparing with it could
// not tell a wrong one: these pictures are written out by hand.
TEST_F(ComposeTest, RunsReadInTheFormatsOrder) {
  struct Case {
    const char* name;
    std::uint8_t transparent;
    std::vector<StoredLayer> layers;
    Bytes top, bottom;  // the two rows of a 4 x 2 picture
  };
  const StoredLayer out_of_order{{{2, 1, 9}, {1, 1, 8}, {3, 1, 7}}, {1, 2, 3, 4, 5}};
  const StoredLayer beyond_literals{{{0, 2, 6}, {9, 4, 8}, {3, 1, 4}}, {1, 2, 3}};
  const StoredLayer after_last_literal{{{3, 2, 8}}, {1, 2, 3}};
  const Case cases[] = {
      {"a run behind the literals holds back itself and every run after it",
       0,
       {out_of_order},
       {1, 2, 9, 3},
       {4, 5, 0, 0}},
      {"the same in a later layer",
       6,
       {StoredLayer{{{0, 8, 6}}, {}}, out_of_order},
       {1, 2, 9, 3},
       {4, 5, 6, 6}},
      {"the same in a later layer that shows through some pixels only",
       6,
       {Literals({1, 1, 1, 6, 6, 6, 6, 6}), out_of_order, StoredLayer{{{0, 8, 2}}, {}}},
       {1, 1, 1, 3},
       {4, 5, 2, 2}},
      {"a run beyond the last literal is never written, nor any run after it",
       0,
       {beyond_literals},
       {6, 6, 1, 2},
       {3, 0, 0, 0}},
      {"the same in a later layer",
       5,
       {StoredLayer{{{0, 8, 5}}, {}}, beyond_literals},
       {6, 6, 1, 2},
       {3, 5, 5, 5}},
      {"a run at the literal count follows the last literal",
       0,
       {after_last_literal},
       {1, 2, 3, 8},
       {8, 0, 0, 0}},
      {"the same in a later layer",
       5,
       {StoredLayer{{{0, 8, 5}}, {}}, after_last_literal},
       {1, 2, 3, 8},
       {8, 5, 5, 5}},
      {"runs at one position in stored order; runs of length 0 consumed",
       0,
       {StoredLayer{{{0, 0, 7}, {0, 2, 8}, {1, 0, 9}, {1, 1, 3}}, {1}}},
       {8, 8, 1, 3},
       {0, 0, 0, 0}},
      {"a run past the picture's end leaves no room for the literals after it",
       5,
       {StoredLayer{{{0, 3, 5}, {0, 100, 4}}, {1, 2}}, Literals({7, 7, 7, 7, 7, 7, 7, 7})},
       {7, 7, 7, 4},
       {4, 4, 4, 4}},
  };
  for (const Case& c : cases) {
    Decoded d = Compose(vorn::Serialize(Image(4, 2, c.transparent, c.layers)));
    ASSERT_EQ(d.result, ResultOk) << c.name;
    Bytes rows = c.bottom;  // bottom row first
    rows.insert(rows.end(), c.top.begin(), c.top.end());
    EXPECT_EQ(d.pixels, rows) << c.name;
  }
}

TEST_F(ComposeTest, EmptyPicturesStillGiveLockableBlocks) {
  for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{7, 0}}) {
    HLOCAL info = nullptr, pixels = nullptr;
    Bytes image = vorn::Serialize(Image(w, h, 0, {Literals({1, 2, 3})}));
    ASSERT_EQ(ComposePicture(image.data(), static_cast<std::uint32_t>(image.size()), &info, &pixels,
                             nullptr, 0),
              ResultOk);
    EXPECT_NE(LocalLock(info), nullptr);
    EXPECT_NE(LocalLock(pixels), nullptr);
    LocalFree(info);
    LocalFree(pixels);
  }
}

// Progress calls, recorded.
struct ProgressLog {
  std::vector<std::array<std::int32_t, 3>> calls;
  int stop_at = -1;  // index of the call that answers "stop"
};
ProgressLog* g_log = nullptr;

std::int32_t VORN_STDCALL Record(std::int32_t num, std::int32_t den, std::int32_t user) {
  g_log->calls.push_back({num, den, user});
  return static_cast<int>(g_log->calls.size()) - 1 == g_log->stop_at ? 1 : 0;
}

TEST_F(ComposeTest, ProgressCallbackGoAndStop) {
  Bytes image = vorn::Serialize(Image(2, 2, 0, {Literals({1, 2, 3, 4})}));
  const std::vector<std::array<std::int32_t, 3>> both = {{0, 1, 77}, {1, 1, 77}};
  struct Case {
    const char* name;
    int stop_at;
    std::int32_t result;
    std::size_t calls;
    bool blocks;  // the host owns both blocks afterwards
  };
  const Case cases[] = {{"go", -1, ResultOk, 2, true},
                        {"stop before", 0, ResultAborted, 1, false},
                        {"stop after", 1, ResultAborted, 2, true}};
  for (const Case& c : cases) {
    ProgressLog log;
    log.stop_at = c.stop_at;
    g_log = &log;
    HLOCAL sentinel = reinterpret_cast<HLOCAL>(0x5151);
    HLOCAL info = sentinel, pixels = sentinel;
    std::int32_t result = ComposePicture(image.data(), static_cast<std::uint32_t>(image.size()),
                                         &info, &pixels, Record, 77);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(log.calls, decltype(both)(both.begin(), both.begin() + c.calls)) << c.name;
    if (c.blocks) {
      EXPECT_EQ(PlatformLiveBlocks(), blocks_ + 2) << c.name;
      ASSERT_NE(LocalLock(pixels), nullptr);
      EXPECT_EQ(static_cast<std::uint8_t*>(LocalLock(pixels))[0], 3) << c.name;
      LocalFree(info);
      LocalFree(pixels);
    } else {
      EXPECT_EQ(info, sentinel) << c.name;
      EXPECT_EQ(pixels, sentinel) << c.name;
    }
    EXPECT_EQ(PlatformLiveBlocks(), blocks_) << c.name;
  }
  g_log = nullptr;
}

TEST_F(ComposeTest, EveryAllocationFailure) {
  // Allocations: info, pixels, work, then three run tables per layer.
  vorn::StoredImage stored = Image(3, 2, 0,
                                   {StoredLayer{{{0, 2, 0}}, {0, 1, 0, 0}},
                                    StoredLayer{{{0, 6, 2}}, {}}, StoredLayer{{{0, 6, 3}}, {}}});
  Bytes image = vorn::Serialize(stored);
  auto expect_layers = [&](std::uint16_t count) {
    vorn::StoredImage fewer = stored;
    fewer.layers.resize(count);
    return vorn_reference::Decode(vorn::Serialize(fewer)).pixels;
  };
  for (std::uint64_t nth = 1; nth <= 12; ++nth) {
    PlatformFailAllocation(nth);
    HLOCAL info = reinterpret_cast<HLOCAL>(0x5151), pixels = info;
    std::int32_t result = ComposePicture(image.data(), static_cast<std::uint32_t>(image.size()),
                                         &info, &pixels, nullptr, 0);
    PlatformFailAllocation(0);
    if (nth <= 3) {
      EXPECT_EQ(result, ResultOutOfMemory) << nth;
      EXPECT_EQ(info, nullptr) << nth;
      EXPECT_EQ(pixels, nullptr) << nth;
      EXPECT_EQ(PlatformLiveBlocks(), blocks_) << nth;
      continue;
    }
    // A run table that cannot be had ends the layers: what is composited so
    // far is the picture, and it is still a success.
    EXPECT_EQ(result, ResultOk) << nth;
    EXPECT_EQ(PlatformLiveBlocks(), blocks_ + 2) << nth;
    auto* bytes = static_cast<std::uint8_t*>(LocalLock(pixels));
    Bytes got(bytes, bytes + 8);
    auto layers = static_cast<std::uint16_t>(nth <= 9 ? (nth - 4) / 3 : 3);
    EXPECT_EQ(got, expect_layers(layers)) << nth;
    LocalFree(info);
    LocalFree(pixels);
  }
}

// A picture of one layer (drawn straight into the pixel block) whose run
// tables cannot be had is the picture of no layer: zeros, padding included,
// and still a success.
TEST_F(ComposeTest, TheOnlyLayersTablesCannotBeHad) {
  const Bytes image = vorn::Serialize(Image(3, 2, 0, {StoredLayer{{{0, 2, 4}}, {5, 6, 7, 8}}}));
  for (std::uint64_t nth = 4; nth <= 6; ++nth) {
    PlatformFailAllocation(nth);
    const Decoded d = Compose(image);
    PlatformFailAllocation(0);
    ASSERT_EQ(d.result, ResultOk) << nth;
    EXPECT_EQ(d.pixels, Bytes(8, 0)) << nth;
  }
  EXPECT_EQ(Compose(image).pixels, (Bytes{6, 7, 8, 0, 4, 4, 5, 0}));
}

// The same in a picture of several bands whose later layers are first
// reached in later bands: band 0 is opaque after layer 0, band 1 after layer
// 1, and layers 2 and 3 are read in band 2. A table that cannot be had there
// still ends the layers for the whole picture.
TEST_F(ComposeTest, EveryAllocationFailureAcrossBands) {
  const std::uint32_t pixels = 400 * 250;
  Bytes literals(pixels);
  for (std::uint32_t i = 0; i < pixels; ++i) {
    literals[i] = i % 5 == 0 ? 0 : static_cast<std::uint8_t>(10 + i % 7);
  }
  const vorn::StoredImage stored =
      Image(400, 250, 0,
            {StoredLayer{{{0, 40000, 5}, {0, 60000, 0}}, {}},
             StoredLayer{{{0, 40000, 0}, {0, 30000, 6}, {0, 30000, 0}}, {}},
             StoredLayer{{}, literals}, StoredLayer{{{0, pixels, 9}}, {}}});
  const Bytes image = vorn::Serialize(stored);
  for (std::uint64_t nth = 4; nth <= 16; ++nth) {
    PlatformFailAllocation(nth);
    const Decoded d = Compose(image);
    PlatformFailAllocation(0);
    vorn::StoredImage fewer = stored;
    fewer.layers.resize(nth <= 15 ? (nth - 4) / 3 : 4);
    ASSERT_EQ(d.result, ResultOk) << nth;
    EXPECT_TRUE(d.pixels == vorn_reference::Decode(vorn::Serialize(fewer)).pixels) << nth;
  }
}

// Once every part of the picture is opaque, no later layer is read: its
// run tables are never taken. Layer 1 covers what layer 0 left transparent,
// whichever way it does (a run, or literal stretches of one, twenty or 300
// pixels over the last transparent ones), in a picture of one band and in
// one of several.
TEST_F(ComposeTest, LayersBehindAnOpaquePictureAreNotRead) {
  for (auto [w, h] : {std::pair{64, 64}, std::pair{700, 400}}) {
    const auto pixels = static_cast<std::uint32_t>(w * h);
    for (const std::uint32_t literals : {0u, 1u, 20u, 300u}) {
      // Layer 0 leaves its last pixels transparent (half the picture when
      // a run covers them).
      const std::uint32_t open = literals == 0 ? pixels / 2 : literals;
      StoredLayer cover = literals == 0 ? StoredLayer{{{0, pixels, 7}}, {}}
                                        : StoredLayer{{{0, pixels - open, 0}}, Bytes(literals, 5)};
      const Bytes image = vorn::Serialize(
          Image(w, h, 0,
                {StoredLayer{{{0, pixels - open, 6}, {0, open, 0}}, {}}, cover,
                 StoredLayer{{{0, 5, 8}}, {}}, StoredLayer{{{0, pixels, 9}}, {1, 2}}}));
      const std::uint64_t before = PlatformAllocationCount();
      const Decoded d = Compose(image);
      // Three blocks, then the tables of layers 0 and 1.
      EXPECT_EQ(PlatformAllocationCount() - before, 3u + 2 * 3)
          << w << " x " << h << ", " << literals << " literals";
      EXPECT_EQ(d.pixels, vorn_reference::Decode(image).pixels) << w << " x " << h;
    }
  }
}

TEST_F(ComposeTest, EveryTruncationIsRefusedWithNothingAllocated) {
  Bytes image =
      vorn::Serialize(Image(4, 3, 0,
                            {StoredLayer{{{0, 3, 1}, {2, 4, 2}}, {5, 6, 7}},
                             StoredLayer{{{1, 12, 3}}, {8, 9}}, Literals({1, 2, 3, 4, 5})}));
  for (std::size_t cut = 0; cut < image.size(); ++cut) {
    Bytes part(image.begin(), image.begin() + static_cast<long>(cut));
    HLOCAL sentinel = reinterpret_cast<HLOCAL>(0x5151);
    HLOCAL info = sentinel, pixels = sentinel;
    std::uint64_t allocations = PlatformAllocationCount();
    EXPECT_EQ(
        ComposePicture(part.data(), static_cast<std::uint32_t>(cut), &info, &pixels, nullptr, 0),
        ResultUnknownFormat)
        << "cut at " << cut;
    EXPECT_EQ(PlatformAllocationCount(), allocations) << "cut at " << cut;
    EXPECT_EQ(info, sentinel);
    EXPECT_EQ(pixels, sentinel);
  }
  EXPECT_EQ(Compose(image).result, ResultOk);
}

TEST_F(ComposeTest, SizesCheckedBeforeAnyAllocation) {
  struct Case {
    std::int32_t width, height;
    std::int32_t result;
  };
  const Case cases[] = {
      {-1, 4, ResultUnknownFormat},
      {4, -1, ResultUnknownFormat},
      {INT32_MIN, INT32_MIN, ResultUnknownFormat},
      {65536, 65536, ResultOutOfMemory},   // width * height wraps 32 bits to 0
      {0x7FFFFFFE, 1, ResultOutOfMemory},  // stride 2^31 does not fit
      {46341, 46341, ResultOutOfMemory},   // just over 2^31 - 1
      {INT32_MAX, INT32_MAX, ResultOutOfMemory},
  };
  for (const Case& c : cases) {
    Bytes image = vorn::Serialize(Image(c.width, c.height, 0, {Literals({1})}));
    HLOCAL sentinel = reinterpret_cast<HLOCAL>(0x5151);
    HLOCAL info = sentinel, pixels = sentinel;
    std::uint64_t allocations = PlatformAllocationCount();
    EXPECT_EQ(ComposePicture(image.data(), static_cast<std::uint32_t>(image.size()), &info, &pixels,
                             nullptr, 0),
              c.result)
        << c.width << "x" << c.height;
    EXPECT_EQ(PlatformAllocationCount(), allocations) << c.width << "x" << c.height;
    HLOCAL expected = c.result == ResultOutOfMemory ? nullptr : sentinel;
    EXPECT_EQ(info, expected);
    EXPECT_EQ(pixels, expected);
  }
}

TEST_F(ComposeTest, CountsThatLieAreRefused) {
  // Counts near 2^32: 9 * N and the literal end must not wrap past the check.
  const std::pair<std::int64_t, std::int64_t> counts[] = {
      {0xFFFFFFFFll, 0}, {0x1C71C71Dll, 0}, {0, 0xFFFFFFFFll}, {0, 0xFFFFFFF0ll}, {1, 0}};
  for (auto [runs, literals] : counts) {
    vorn::StoredImage stored = Image(2, 2, 0, {Literals({1, 2})});
    stored.layers[0].run_count = runs;
    stored.layers[0].literal_count = literals;
    EXPECT_EQ(Compose(vorn::Serialize(stored)).result, ResultUnknownFormat)
        << runs << " runs, " << literals << " literals";
  }
  vorn::StoredImage many = Image(2, 2, 0, {Literals({1, 2})});
  many.layer_count = 65535;
  EXPECT_EQ(Compose(vorn::Serialize(many)).result, ResultUnknownFormat);
}

// Random pictures of runs and literals, some runs out of order, compared byte
// for byte with the step-by-step decoder.
TEST_F(ComposeTest, MatchesTheStepByStepDecoder) {
  std::mt19937 random(12345);
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  for (int round = 0; round < 600; ++round) {
    // Some pictures (up to 18,000 positions) span many words and two levels
    // of the band's map.
    const bool big = round % 4 == 0;
    auto w = static_cast<std::int32_t>(big ? pick(300) : pick(24));
    auto h = static_cast<std::int32_t>(big ? pick(60) : pick(12));
    std::uint8_t transparent = static_cast<std::uint8_t>(pick(4));
    std::vector<StoredLayer> layers(pick(6));
    for (StoredLayer& layer : layers) {
      std::uint32_t literals = pick(static_cast<std::uint32_t>(w * h) + 8);
      for (std::uint32_t i = 0; i < literals; ++i) layer.literals.push_back(pick(6) & 0xFF);
      std::uint32_t position = 0;
      for (std::uint32_t j = pick(big ? 40 : 6); j > 0; --j) {
        position = pick(8) == 0 ? pick(literals + 3)
                                : position + pick(big ? 200 : 3);  // sometimes out of order
        std::uint32_t length = pick(10) == 0 ? 0xFFFFFFF0u + pick(16) : pick(big ? 900 : 20);
        layer.runs.push_back({position, length, static_cast<std::uint8_t>(pick(6))});
      }
    }
    Bytes image = vorn::Serialize(Image(w, h, transparent, layers));
    vorn_reference::Picture expected = vorn_reference::Decode(image);
    Decoded got = Compose(image);
    ASSERT_EQ(got.result, expected.result) << "round " << round;
    ASSERT_EQ(got.info, expected.info) << "round " << round;
    ASSERT_EQ(got.pixels, expected.pixels) << "round " << round;
  }
}

// Pictures of over 2^25 pixels, a thousand bands, whose layers stop and
// start at multiples of 2^12, 2^18 and 2^24 positions (within a band, and at
// the bounds of bands far apart), including stretches where whole bands are
// opaque and passed over, and layers that wait for a band far down.
TEST_F(ComposeTest, LargePicturesAcrossEveryMapLevel) {
  const std::uint32_t p24 = 1u << 24, p18 = 1u << 18, p12 = 1u << 12;
  const std::vector<std::vector<StoredLayer>> cases = {
      {
          // Opaque up to 3 × 2^12, 2 × 2^18 and 2 × 2^24 positions, each followed
          // by one transparent pixel (index 0; the rest is unwritten, so 0 too).
          StoredLayer{{{0, 3 * p12, 5},
                       {0, 1, 0},
                       {0, 2 * p18 - 3 * p12 - 1, 5},
                       {0, 1, 0},
                       {0, 2 * p24 - 2 * p18 - 1, 5}},
                      {}},
          StoredLayer{{{0, 0xFFFFFFFFu, 9}}, {}},
      },
      {
          StoredLayer{{{0, p18 - 5, 0}, {0, 10, 7}, {0, p24 - p18 - 10, 0}, {0, 3, 8}}, {}},
          StoredLayer{
              {{0, 2 * p18 - 100, 0}, {0, 300, 9}, {0, p24 - 2 * p18 - 300, 0}, {0, p12 + 7, 10}},
              {}},
          // Literals with holes straddling 3 × 2^12 positions, then one run to the end.
          StoredLayer{{{0, 3 * p12 - 4, 0}, {8, 0xFFFFFFFFu, 11}}, {1, 0, 2, 0, 3, 0, 4, 0}},
      },
  };
  for (const auto& layers : cases) {
    Bytes image = vorn::Serialize(Image(6000, 5800, 0, layers));
    Decoded got = Compose(image);
    ASSERT_EQ(got.result, ResultOk);
    vorn_reference::Picture expected = vorn_reference::Decode(image);
    ASSERT_EQ(expected.result, 0);
    EXPECT_TRUE(got.pixels == expected.pixels) << layers.size() << " layers";
  }
}

}  // namespace
}  // namespace vorn_test
