// Merging layers onto the picture, where it is most likely to go wrong:
// - pictures that span one, two and three levels of a band's map of
//   32-bit words, and many bands (more than 1,024, 4,096, 32,768 and 262,144
//   positions), with pixel counts that are and are not multiples of 32 and
//   64;
// - a first layer that is transparent everywhere or leaves positions
//   unwritten, and later layers that turn prefixes and scattered stretches
//   opaque;
// - large pictures, up to several MiB, whose runs and literal stretches
//   cross many rows and row ends, at narrow widths too, with checkerboards
//   of transparency.
// Random pictures are compared byte for byte with the step-by-step decoder;
// the simplest shapes also have their pictures written out by hand.
#include <algorithm>
#include <random>
#include <sstream>

#include "reference/reference_decoder.h"
#include "tests/test_support.h"

namespace vorn_test {
namespace {

using vorn::StoredLayer;

using MergeTest = PlatformTest;

// Layer 0 leaves a 1 x count picture transparent (by a run, or unwritten),
// a run turns a prefix opaque, and a run over everything shows through the
// rest. Each count is a whole number of the map's words (32 positions) or
// of 64 positions, but leaves a word of a level above, or a band, part-filled.
TEST_F(MergeTest, PrefixTurnedOpaqueAtEveryMapLevel) {
  struct Case {
    std::uint32_t count, prefix;
  };
  const Case cases[] = {{1600, 1024},     {6400, 4096},     {6400, 64},
                        {49152, 32768},   {49152, 32},      {393216, 262144},
                        {393216, 262143}, {100032, 100000}, {4160, 4096}};
  for (const Case& c : cases) {
    for (bool unwritten : {false, true}) {
      // Unwritten positions are zero, which is the transparent index here.
      const StoredLayer first = unwritten ? StoredLayer{} : StoredLayer{{{0, c.count, 0}}, {}};
      const Bytes image = vorn::Serialize(
          Image(1, static_cast<std::int32_t>(c.count), 0,
                {first, StoredLayer{{{0, c.prefix, 5}}, {}}, StoredLayer{{{0, c.count, 7}}, {}}}));
      const Decoded got = DecodeMemory(image);
      ASSERT_EQ(got.result, ResultOk);
      // Width 1: one pixel and three bytes of padding a row, bottom row first.
      Bytes want(std::size_t{4} * c.count, 0);
      for (std::uint32_t row = 0; row < c.count; ++row) {
        want[std::size_t{4} * (c.count - 1 - row)] = row < c.prefix ? 5 : 7;
      }
      EXPECT_TRUE(got.pixels == want) << "1 x " << c.count << ", prefix " << c.prefix
                                      << (unwritten ? ", first layer empty" : "");
    }
  }
}

// Builds a layer stretch by stretch: a run is inserted before the literal
// that comes next, so stretches appear in the order they are added.
struct LayerBuilder {
  StoredLayer layer;
  std::uint64_t reach = 0;  // output positions covered so far

  void Run(std::uint32_t length, std::uint8_t value) {
    layer.runs.push_back({static_cast<std::uint32_t>(layer.literals.size()), length, value});
    reach += length;
  }
  void Literal(std::uint8_t value) {
    layer.literals.push_back(value);
    ++reach;
  }
};

class PictureMaker {
 public:
  explicit PictureMaker(std::uint32_t seed) : random_(seed) {}

  std::uint32_t Pick(std::uint32_t n) {
    return n == 0 ? 0 : static_cast<std::uint32_t>(random_() % n);
  }
  bool OneIn(std::uint32_t n) { return Pick(n) == 0; }

  // A count near a boundary of the map's words or levels, or anywhere.
  std::uint32_t NearBoundary(std::uint32_t limit) {
    static const std::uint32_t kUnits[] = {32, 64, 1024, 4096, 32768, 262144};
    static const std::int32_t kNudges[] = {-65, -64, -33, -32, -1, 0, 0, 0, 1, 31, 32, 63, 64};
    const std::uint32_t unit = kUnits[Pick(6)];
    if (unit > limit || OneIn(4)) return Pick(limit + 1);
    const std::int64_t at = std::int64_t{unit} * (1 + Pick(limit / unit)) + kNudges[Pick(13)];
    return static_cast<std::uint32_t>(at < 0 ? 0 : at > limit ? limit : at);
  }

  // A stretch's length: a few positions, a row or so, whole words of the
  // map, or (unless short) a good part of the picture, across bands of rows.
  std::uint32_t Length(std::uint32_t count, bool short_only) {
    switch (Pick(short_only ? 4 : 6)) {
      case 0:
        return 1 + Pick(4);
      case 1:
        return 5 + Pick(60);
      case 2:
        return 60 + Pick(500);
      case 3:
        return 32 * (1 + Pick(8));
      case 4:
        return NearBoundary(count / 4 + 1);
      default:
        return 1 + Pick(count / 16 + 1);
    }
  }

  std::uint8_t Opaque(std::uint8_t transparent) {
    const std::uint8_t value = static_cast<std::uint8_t>(1 + Pick(9));
    return value == transparent ? static_cast<std::uint8_t>(value + 100) : value;
  }

  // Runs and literal stretches, each transparent with one chance in
  // `clear`, up to the picture's end or short of it or past it; now and then
  // a run out of order, which holds back every run after it. Dense layers
  // have short stretches only, thousands of them across the picture.
  StoredLayer Scattered(std::uint32_t count, std::uint8_t transparent, bool dense) {
    LayerBuilder b;
    const std::uint32_t clear = 1 + Pick(4);
    const std::uint64_t end = OneIn(5) ? Pick(count + 1) : count + (OneIn(4) ? Pick(100) : 0);
    while (b.reach < end) {
      const std::uint32_t length =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(Length(count, dense), end - b.reach));
      if (OneIn(2)) {
        b.Run(length, OneIn(clear) ? transparent : Opaque(transparent));
      } else {
        // Long stretches are left to runs, which keeps the files small.
        const std::uint32_t n = std::min<std::uint32_t>(length, 4096);
        for (std::uint32_t i = 0; i < n; ++i)
          b.Literal(OneIn(clear) ? transparent : Opaque(transparent));
      }
      if (OneIn(200) && !b.layer.literals.empty()) {
        b.layer.runs.push_back({Pick(static_cast<std::uint32_t>(b.layer.literals.size())), 9, 1});
      }
    }
    return b.layer;
  }

  // Literals over [from, to) of a picture of the given width: a checkerboard
  // of transparent and opaque pixels, or stripes of one, two or three.
  StoredLayer Checkerboard(std::uint32_t width, std::uint32_t from, std::uint32_t to,
                           std::uint8_t transparent) {
    LayerBuilder b;
    if (from > 0) b.Run(from, OneIn(2) ? transparent : Opaque(transparent));
    const std::uint32_t stripe = Pick(4);
    const std::uint8_t value = Opaque(transparent);
    for (std::uint32_t p = from; p < to; ++p) {
      const bool open = stripe == 0 ? ((p % width) + (p / width)) % 2 == 0 : (p / stripe) % 2 == 0;
      b.Literal(open ? transparent : value);
    }
    return b.layer;
  }

  enum class Kind { Transparent, Unwritten, OpaqueStretch, Checkerboard, Scattered, Dense, Opaque };

  StoredLayer Layer(std::uint32_t width, std::uint32_t count, std::uint8_t transparent,
                    bool first) {
    // The first layer mostly leaves much transparent, so that later layers
    // have work to do; later layers mostly turn stretches opaque.
    static const Kind kFirst[] = {Kind::Transparent,  Kind::Transparent, Kind::Transparent,
                                  Kind::Unwritten,    Kind::Unwritten,   Kind::OpaqueStretch,
                                  Kind::Checkerboard, Kind::Scattered,   Kind::Dense};
    static const Kind kLater[] = {Kind::OpaqueStretch, Kind::OpaqueStretch, Kind::OpaqueStretch,
                                  Kind::Scattered,     Kind::Dense,         Kind::Checkerboard,
                                  Kind::Transparent,   Kind::Unwritten,     Kind::Opaque};
    const Kind kind = first ? kFirst[Pick(9)] : kLater[Pick(9)];
    switch (kind) {
      case Kind::Transparent:  // by a run that fits, or claims more than there is
        return StoredLayer{{{0, OneIn(2) ? 0xFFFFFFFFu : count, transparent}}, {}};
      case Kind::Unwritten:
        return StoredLayer{};
      case Kind::OpaqueStretch: {
        // A prefix, or a stretch after transparent ones; then transparent
        // to the end, or nothing more.
        StoredLayer layer;
        if (OneIn(2)) layer.runs.push_back({0, NearBoundary(count), transparent});
        layer.runs.push_back(
            {0, OneIn(4) ? 0xFFFFFFFFu : NearBoundary(count), Opaque(transparent)});
        if (OneIn(2)) layer.runs.push_back({0, 0xFFFFFFFFu, transparent});
        return layer;
      }
      case Kind::Checkerboard: {  // over part or all of the picture
        const std::uint32_t from = OneIn(2) ? 0 : Pick(count);
        const std::uint32_t to = OneIn(2) ? count : from + Pick(count - from + 1);
        return Checkerboard(width, from, to, transparent);
      }
      case Kind::Scattered:
      case Kind::Dense:
        return Scattered(count, transparent, kind == Kind::Dense);
      case Kind::Opaque:  // a later layer then has nothing to show through
        return StoredLayer{{{0, count, Opaque(transparent)}}, {}};
    }
    return StoredLayer{};
  }

  vorn::StoredImage Picture(std::int32_t width, std::int32_t height, std::uint32_t layers) {
    // Mostly 0, which unwritten positions hold.
    const std::uint8_t transparent = Pick(3) ? 0 : static_cast<std::uint8_t>(OneIn(2) ? 5 : 255);
    const auto count = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height);
    std::vector<StoredLayer> stored;
    for (std::uint32_t i = 0; i < layers; ++i) {
      if (i == 1 && OneIn(2)) {
        // An opaque prefix straight after the first layer: the map's first
        // words, and those above them, empty while the rest is transparent.
        stored.push_back(StoredLayer{{{0, NearBoundary(count), Opaque(transparent)}}, {}});
        continue;
      }
      stored.push_back(Layer(static_cast<std::uint32_t>(width), count, transparent, i == 0));
    }
    return Image(width, height, transparent, std::move(stored));
  }

 private:
  std::mt19937 random_;
};

std::string Describe(const vorn::StoredImage& image) {
  std::ostringstream text;
  text << image.width << " x " << image.height << ", transparent " << int{image.transparent};
  // The first few layers say what the picture is like; thousands say no more.
  const std::size_t told = std::min<std::size_t>(image.layers.size(), 8);
  for (std::size_t i = 0; i < told; ++i) {
    const StoredLayer& layer = image.layers[i];
    text << "; layer of " << layer.runs.size() << " runs, " << layer.literals.size() << " literals";
  }
  if (told < image.layers.size()) text << "; and " << image.layers.size() - told << " layers more";
  return text.str();
}

// True when the plug-in's picture is the step-by-step decoder's; else says
// where they first differ.
::testing::AssertionResult AsReference(const vorn::StoredImage& stored) {
  const Bytes image = vorn::Serialize(stored);
  const vorn_reference::Picture expected = vorn_reference::Decode(image);
  const Decoded got = DecodeMemory(image);
  if (got.result != expected.result) {
    return ::testing::AssertionFailure()
           << Describe(stored) << ": result " << got.result << ", not " << expected.result;
  }
  if (got.info != expected.info) {
    return ::testing::AssertionFailure() << Describe(stored) << ": the bitmap-info block differs";
  }
  if (got.pixels.size() != expected.pixels.size()) {
    return ::testing::AssertionFailure()
           << Describe(stored) << ": pixel block of " << got.pixels.size() << " bytes, not "
           << expected.pixels.size();
  }
  const std::size_t stride = (static_cast<std::size_t>(stored.width) + 3) & ~std::size_t{3};
  for (std::size_t i = 0; i < got.pixels.size(); ++i) {
    if (got.pixels[i] != expected.pixels[i]) {
      std::size_t differ = 0;
      for (std::size_t j = i; j < got.pixels.size(); ++j)
        differ += got.pixels[j] != expected.pixels[j];
      return ::testing::AssertionFailure()
             << Describe(stored) << ": " << differ << " bytes differ, the first in block row "
             << i / stride << " column " << i % stride << " (" << int{got.pixels[i]} << ", not "
             << int{expected.pixels[i]} << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(MergeTest, RandomPicturesAcrossMapLevels) {
  PictureMaker maker(20260519);
  static const std::uint32_t kSpans[] = {1024, 4096, 32768, 262144};
  // Mostly narrow: a row for every few positions of the map.
  static const std::int32_t kWidths[] = {1,  1,  2,  3,   3,   5,   7,   16,  31,   32,  33,
                                         63, 64, 65, 100, 127, 128, 129, 257, 1000, 2049};
  int differ = 0;
  for (int round = 0; round < 400; ++round) {
    // Past a boundary of the map's levels by up to as much again, or just
    // short of it.
    const std::uint32_t span = kSpans[round % 16 == 15 ? 3 : maker.Pick(3)];
    const std::uint32_t count =
        maker.OneIn(6) ? span - maker.Pick(64) : span + maker.NearBoundary(span);
    const std::int32_t width = kWidths[maker.Pick(21)];
    std::int32_t height = std::max<std::int32_t>(1, static_cast<std::int32_t>(count) / width);
    // Pixel counts that are whole words of the map, 32-bit or 64-bit, and
    // counts that end inside a word.
    const std::uint32_t align = maker.OneIn(4) ? 1 : maker.OneIn(2) ? 32 : 64;
    while ((static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height)) % align != 0)
      ++height;
    const ::testing::AssertionResult same =
        AsReference(maker.Picture(width, height, 1 + maker.Pick(6)));
    if (!same && ++differ <= 3) ADD_FAILURE() << "round " << round << ": " << same.message();
  }
  EXPECT_EQ(differ, 0) << "pictures unlike the step-by-step decoder's";
}

TEST_F(MergeTest, LargePicturesAcrossBandsOfRows) {
  PictureMaker maker(77);
  struct Shape {
    std::int32_t width, height;
  };
  // Over 256 KiB each, the first few several MiB: narrow ones have a row
  // for every few bytes; wide ones have rows of whole words of the map, or not.
  const Shape shapes[] = {{1, 1000000}, {3, 600000}, {2048, 2048}, {4099, 700},
                          {2, 200003},  {640, 480},  {1000, 301},  {63, 9001},
                          {65, 6000},   {1, 300000}, {333, 999},   {4096, 100}};
  for (const Shape& shape : shapes) {
    const vorn::StoredImage picture = maker.Picture(shape.width, shape.height, 3 + maker.Pick(6));
    EXPECT_TRUE(AsReference(picture));
  }
}

// More layers than the working buffer holds the places of go through the
// picture in passes, and a later pass reads each band back from the rows:
// at widths that are not a multiple of 4, whose rows end before their
// stride. Layer i paints the positions p with p % layers == i and leaves
// the rest transparent, so every band stays transparent until its last
// layer.
TEST_F(MergeTest, SeveralPassesAtOddWidths) {
  struct Shape {
    std::int32_t width, height, layers;
  };
  const Shape shapes[] = {{7, 10000, 2001}, {5, 14001, 2500}, {13, 5003, 1500}, {1, 70001, 2001}};
  for (const Shape& shape : shapes) {
    const std::size_t count = std::size_t(shape.width) * std::size_t(shape.height);
    vorn::StoredImage stored = Image(shape.width, shape.height, 0, {});
    std::vector<std::uint8_t> pixels(count);
    for (std::int32_t i = 0; i < shape.layers; ++i) {
      for (std::size_t p = 0; p < count; ++p) {
        pixels[p] = p % std::size_t(shape.layers) == std::size_t(i)
                        ? static_cast<std::uint8_t>(1 + i % 251)
                        : 0;
      }
      stored.layers.push_back(vorn::EncodeLayer(pixels));
    }
    EXPECT_TRUE(AsReference(stored));
  }
}

}  // namespace
}  // namespace vorn_test
