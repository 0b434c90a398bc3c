// The layer decoder: runs and literals merged in the format's order and
// clipped to the working buffer.
#include "tests/test_support.h"

namespace vorn_test {
namespace {

// The bytes of one layer body (from its run count to its last literal).
Bytes Body(std::vector<vorn::Run> runs, Bytes literals) {
  Bytes image = vorn::Serialize(Image(1, 1, 0, {{std::move(runs), std::move(literals)}}));
  return Bytes(image.begin() + kLayersOffset + kLayerHeaderSize, image.end());
}

constexpr std::uint8_t kUntouched = 0xAA;

struct DecodeCase {
  const char* name;
  std::vector<vorn::Run> runs;
  Bytes literals;
  std::uint32_t capacity;
  Bytes expected;  // the whole buffer (capacity + 4 guard bytes) afterwards
  std::uint32_t written;
};

TEST(LayerDecoder, MergesRunsAndLiteralsInStoredOrder) {
  const std::uint8_t U = kUntouched;
  const DecodeCase cases[] = {
      {"runs before, between and after literals; last byte clipped",
       {{0, 1, 7}, {0, 2, 8}, {2, 1, 9}, {3, 2, 4}},
       {1, 2, 3},
       8,
       {7, 8, 8, 1, 2, 9, 3, 4, U, U, U, U},
       8},
      {"a run behind the literals blocks itself and every later run",
       {{2, 1, 9}, {1, 1, 8}, {3, 1, 7}},
       {1, 2, 3, 4, 5},
       8,
       {1, 2, 9, 3, 4, 5, U, U, U, U, U, U},
       6},
      {"no runs: the literals alone", {}, {4, 5, 6}, 4, {4, 5, 6, U, U, U, U, U}, 3},
      {"no literals: only runs at position 0 are written",
       {{0, 2, 5}, {0, 1, 6}, {1, 3, 7}},
       {},
       8,
       {5, 5, 6, U, U, U, U, U, U, U, U, U},
       3},
      {"zero-length runs are consumed",
       {{0, 0, 7}, {0, 2, 8}, {1, 0, 9}, {1, 1, 3}},
       {1},
       6,
       {8, 8, 1, 3, U, U, U, U, U, U},
       4},
      {"a run beyond the last literal is never written, nor any after it",
       {{0, 1, 7}, {5, 1, 8}, {2, 1, 9}},
       {1, 2},
       6,
       {7, 1, 2, U, U, U, U, U, U, U},
       3},
      {"a run at position M follows the last literal",
       {{2, 2, 9}},
       {1, 2},
       6,
       {1, 2, 9, 9, U, U, U, U, U, U},
       4},
      {"capacity 0 writes nothing", {{0, 3, 9}}, {1, 2}, 0, {U, U, U, U}, 0},
      {"literals after a clipped run are dropped too",
       {{0, 5, 9}},
       {1, 2},
       3,
       {9, 9, 9, U, U, U, U},
       3},
  };
  for (const DecodeCase& c : cases) {
    Bytes body = Body(c.runs, c.literals);
    Bytes work(c.capacity + 4, kUntouched);
    std::uint32_t written = 99;
    const unsigned char* end = DecodeLayer(work.data(), body.data(), c.capacity, &written);
    EXPECT_EQ(work, c.expected) << c.name;
    EXPECT_EQ(written, c.written) << c.name;
    // The end is body + 8 + 9N + M whatever was written.
    EXPECT_EQ(end, body.data() + 8 + 9 * c.runs.size() + c.literals.size()) << c.name;
  }
}

TEST(LayerDecoder, HugeRunCostsNoMoreThanTheBuffer) {
  // A single 9-byte run claiming 4,294,967,295 pixels, twice, then a literal:
  // the output position must neither wrap nor walk the whole length.
  Bytes body = Body({{0, 0xFFFFFFFFu, 3}, {0, 0xFFFFFFFFu, 4}}, {5});
  Bytes work(1 << 20, kUntouched);
  std::uint32_t written = 0;
  DecodeLayer(work.data(), body.data(), static_cast<std::uint32_t>(work.size()), &written);
  EXPECT_EQ(written, work.size());
  EXPECT_EQ(work, Bytes(work.size(), 3));
}

class LayerDecoderAllocation : public PlatformTest {};

TEST_F(LayerDecoderAllocation, FailedRunTableLeavesBufferUntouched) {
  Bytes body = Body({{0, 2, 5}}, {1, 2});
  for (std::uint64_t nth = 1; nth <= 3; ++nth) {
    Bytes work(8, kUntouched);
    PlatformFailAllocation(nth);
    EXPECT_EQ(DecodeLayer(work.data(), body.data(), 8), nullptr) << "table " << nth;
    EXPECT_EQ(work, Bytes(8, kUntouched)) << "table " << nth;
    EXPECT_EQ(PlatformLiveBlocks(), blocks_) << "table " << nth;
  }
  PlatformFailAllocation(0);
  Bytes work(8, kUntouched);
  EXPECT_NE(DecodeLayer(work.data(), body.data(), 8), nullptr);
  EXPECT_EQ(PlatformLiveBlocks(), blocks_) << "the tables are freed before returning";
}

}  // namespace
}  // namespace vorn_test
