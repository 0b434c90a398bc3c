// Damaged and hostile input through GetPicture: every truncation of a
// multi-layer picture, bit flips, and layer counts at the format's limit.
// Whatever the bytes, the answer is a result code, nothing is read past the
// input (ASan), nothing leaks, and a success is exactly the step-by-step
// decoder's picture.
#include <random>

#include "reference/reference_decoder.h"
#include "tests/test_support.h"
#include "tools/samples.h"

namespace vorn_test {
namespace {

using HostileInput = PlatformTest;

TEST_F(HostileInput, EveryTruncationOfAMultiLayerPicture) {
  const Bytes image = vorn::MakeSamples()[0].second;  // three layers
  for (std::size_t cut = 0; cut < image.size(); ++cut) {
    // An exact-size copy, so a read past the cut is a read past the buffer.
    Bytes part(image.begin(), image.begin() + static_cast<long>(cut));
    ASSERT_EQ(DecodeMemory(part).result, ResultUnknownFormat) << "cut at " << cut;
  }
  EXPECT_EQ(DecodeMemory(image).result, ResultOk);
}

// Blocks of at most this many bytes, so that a flipped size bit is a quick 4.
constexpr std::uint64_t kFlipBlockLimit = 16u << 20;

void FlipAndCompare(const Bytes& image, std::size_t bit) {
  Bytes flipped = image;
  flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
  const Decoded got = DecodeMemory(flipped);
  const vorn_reference::Picture expected = vorn_reference::Decode(flipped, kFlipBlockLimit);
  // The same answer, a refusal as much as a picture.
  ASSERT_EQ(got.result, expected.result) << "bit " << bit;
  if (got.result == ResultOk) {
    ASSERT_EQ(got.info, expected.info) << "bit " << bit;
    ASSERT_EQ(got.pixels, expected.pixels) << "bit " << bit;
  }
}

TEST_F(HostileInput, EveryBitFlipOfASmallPicture) {
  PlatformSetBlockLimit(kFlipBlockLimit);
  const Bytes image = vorn::MakeSamples()[2].second;
  for (std::size_t bit = 0; bit < image.size() * 8; ++bit) FlipAndCompare(image, bit);
  PlatformSetBlockLimit(0);
}

TEST_F(HostileInput, RandomBitFlipsOfALargerPicture) {
  PlatformSetBlockLimit(kFlipBlockLimit);
  const Bytes image = vorn::MakeSamples()[1].second;
  std::mt19937 random(99);
  for (int i = 0; i < 1500; ++i) FlipAndCompare(image, random() % (image.size() * 8));
  PlatformSetBlockLimit(0);
}

TEST_F(HostileInput, AllLayersTheFormatAllows) {
  // 65,535 layers, all transparent but the last, which shows everywhere.
  std::vector<vorn::StoredLayer> layers(65535, vorn::StoredLayer{{{0, 4, 0}}, {}});
  layers.back() = vorn::StoredLayer{{}, {1, 2, 3, 4}};
  Decoded d = DecodeMemory(vorn::Serialize(Image(2, 2, 0, layers)));
  ASSERT_EQ(d.result, ResultOk);
  EXPECT_EQ(d.pixels, (Bytes{3, 4, 0, 0, 1, 2, 0, 0}));
}

}  // namespace
}  // namespace vorn_test
