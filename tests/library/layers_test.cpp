// Each layer's own picture (vorn_decode_layer) against the step-by-step
// decoder's working buffer after that layer, and the layers stacked front
// to back through the transparent index against the flattened picture.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>

#include "reference/reference_decoder.h"
#include "tests/desktop/plugin_pictures.h"
#include "vorn/vorn.h"

namespace vorn_desktop_test {
namespace {

using LayersTest = vorn_test::PlatformTest;

// Rows of the caller's own, wider than the picture: the padding must stay.
constexpr std::size_t kPadding = 3;
// Padding and not-yet-drawn bytes start as this value, so any write to them is detectable.
constexpr std::uint8_t kUntouched = 0xA5;

// The top-down picture out of rows stride bytes apart; false if a byte of
// the padding changed.
bool Unpad(const Bytes& rows, std::uint32_t width, std::uint32_t height, std::size_t stride,
           Bytes* picture) {
  picture->clear();
  for (std::uint32_t y = 0; y < height; ++y) {
    // Rows lie stride bytes apart; only the first width bytes of each belong to the picture.
    const std::uint8_t* row = rows.data() + y * stride;
    picture->insert(picture->end(), row, row + width);
    // Returns at the first row whose padding changed, leaving picture holding only the rows up to
    // and including that one.
    if (std::any_of(row + width, row + stride, [](std::uint8_t b) { return b != kUntouched; })) {
      return false;
    }
  }
  return true;
}

// True when the rows hold the picture (top-down, no padding) and their
// padding is as it was.
bool SameRows(const Bytes& rows, const Bytes& picture, std::uint32_t width, std::uint32_t height,
              std::size_t stride) {
  // Compares exactly kPadding bytes after each row, so this holds only for stride == width +
  // kPadding, as the callers use.
  const std::uint8_t padding[kPadding] = {kUntouched, kUntouched, kUntouched};
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = rows.data() + y * stride;
    // Widening y to std::size_t keeps y * width from wrapping in 32 bits on a tall, wide picture.
    if (std::memcmp(row, picture.data() + std::size_t{y} * width, width) != 0 ||
        std::memcmp(row + width, padding, kPadding) != 0) {
      return false;
    }
  }
  return true;
}

// What vorn_decode answers for bytes, and its picture (top-down, no
// padding). Memory for the picture is taken only for an image that can be
// decoded: a lying header may claim gigabytes.
VornResult Flattened(const Bytes& bytes, Bytes* picture) {
  // Unpadded and top-down: the stride passed to vorn_decode is the width.
  VornPicture header;
  VornExtent extent{};
  picture->clear();
  if (vorn_read_header(bytes.data(), bytes.size(), &header) != VORN_OK ||
      vorn_find_end(bytes.data(), bytes.size(), &extent) != VORN_OK) {
    VornPicture unused;
    std::uint8_t none = 0;
    // A header or extent that fails means the image cannot be decoded, so a one-byte buffer
    // suffices to learn vorn_decode's refusal code without taking memory the header claims.
    return vorn_decode(bytes.data(), bytes.size(), &unused, &none, 1, 1);
  }
  const std::size_t size = std::size_t{header.width} * header.height;
  picture->assign(size, 0);
  VornPicture decoded;
  // A zero-size picture passes no buffer at all.
  return vorn_decode(bytes.data(), bytes.size(), &decoded, size ? picture->data() : nullptr,
                     header.width, size);
}

TEST_F(LayersTest, EveryTableRowLayerByLayerAsTheStepByStepDecoderHasIt) {
  for (const TableRow& row : ExpectedRows()) {
    SCOPED_TRACE(row.file);
    const Bytes bytes = ReadSourceFile(row.file);
    Bytes flattened;
    const VornResult whole = Flattened(bytes, &flattened);
    VornPicture header{};
    // The result is ignored: on failure, the value-initialised header stays zero wide and zero
    // high, which makes the picture empty and gives rows no bytes.
    vorn_read_header(bytes.data(), bytes.size(), &header);
    const std::size_t stride = header.width + kPadding;
    // An empty picture (0 wide, or 0 high: a claim of 2^31 rows costs
    // nothing) draws into no buffer at all.
    const bool empty = header.width == 0 || header.height == 0;
    // Rows exist only for a picture vorn_decode accepts and that has pixels; otherwise every call
    // below gets a null buffer.
    Bytes rows(whole == VORN_OK && !empty ? stride * header.height : 0, kUntouched);
    Bytes stacked;
    std::size_t transparent_left = 0;
    VornLayerWalk walk{};
    // Taken before the walk, so the check after it shows that vorn_decode_layer allocated nothing
    // in any of its calls.
    const std::uint64_t allocations = PlatformAllocationCount();
    // The walk keeps step with the step-by-step decoder, layer by layer.
    const std::int32_t reference = vorn_reference::ForEachLayer(
        bytes,
        [&](std::uint32_t layer, const std::vector<std::uint8_t>& work, std::uint64_t written) {
          // Each call must advance walk.layer by exactly one, so before each reference step it
          // equals the index of the layer about to be drawn.
          ASSERT_EQ(walk.layer, layer);
          ASSERT_EQ(vorn_decode_layer(bytes.data(), bytes.size(), &walk,
                                      rows.empty() ? nullptr : rows.data(), stride, rows.size()),
                    VORN_OK);
          // drawn is the count of pixels this layer wrote, which must match the reference's
          // written count for the same layer.
          EXPECT_EQ(walk.drawn, written) << "layer " << layer;
          // The caller's rows, unpadded, must equal the reference's working buffer after this
          // layer, and the padding must be intact.
          ASSERT_TRUE(empty || SameRows(rows, work, header.width, header.height, stride))
              << "layer " << layer;
          // Stacked front to back: a position takes this layer's index only
          // while every layer before it holds the transparent index there.
          if (layer == 0) {
            stacked = work;
          } else if (transparent_left) {
            transparent_left = 0;
            for (std::size_t i = 0; i < stacked.size(); ++i) {
              if (stacked[i] == header.transparent_index) stacked[i] = work[i];
              transparent_left += stacked[i] == header.transparent_index;
            }
          }
          // Counted after layer 0 is copied, so the first merge knows whether any position is
          // still transparent.
          if (layer == 0) {
            transparent_left =
                std::size_t(std::count(stacked.begin(), stacked.end(), header.transparent_index));
          }
        },
        VORN_MAX_BYTES);
    EXPECT_EQ(PlatformAllocationCount(), allocations) << "the walk took memory";
    // A nonzero reference result means the image was refused before any layer was drawn, so the
    // walk never moved.
    if (reference != 0) {
      // Refused from the first call on, as vorn_decode refuses it.
      EXPECT_NE(whole, VORN_OK);
      EXPECT_EQ(
          vorn_decode_layer(bytes.data(), bytes.size(), &walk, rows.data(), stride, rows.size()),
          whole);
      EXPECT_EQ(walk.layer, 0u);
      continue;
    }
    ASSERT_EQ(whole, VORN_OK);
    // A full walk takes exactly one call per layer.
    EXPECT_EQ(walk.layer, header.layer_count);
    // Past the last layer there is nothing to draw; the walk stays.
    EXPECT_EQ(
        vorn_decode_layer(bytes.data(), bytes.size(), &walk, rows.data(), stride, rows.size()),
        VORN_INVALID_ARGUMENT);
    EXPECT_EQ(walk.layer, header.layer_count);
    // The layers stacked front to back are the picture; with no layer the
    // picture is all zero.
    if (header.layer_count == 0) stacked.assign(flattened.size(), 0);
    EXPECT_TRUE(stacked == flattened) << "the layers stacked are not the picture";
  }
}

// One row of hand-made layers: what each layer's picture holds.
struct Case {
  // Names the case in SCOPED_TRACE output.
  const char* what;
  std::int32_t width, height;
  std::vector<vorn::StoredLayer> layers;
  // The whole caller buffer, unpadded, after each call, not just the pixels that layer drew.
  std::vector<Bytes> pictures;  // each layer's, top-down
  // walk.drawn after each call, which can be less than width * height.
  std::vector<std::uint32_t> drawn;
  // What vorn_decode makes of the same bytes, with transparent index 5 (set below) deciding what
  // shows through.
  Bytes flattened;
};

TEST_F(LayersTest, ALayerKeepsWhatItDoesNotReachFromTheLayersBeforeIt) {
  using vorn::Run;
  const Case cases[] = {
      {"two whole layers, the transparent index 5 showing the second",
       3,
       2,
       {{{}, {5, 5, 1, 2, 3, 6}}, {{Run{0, 6, 9}}, {}}},
       {{5, 5, 1, 2, 3, 6}, {9, 9, 9, 9, 9, 9}},
       {6, 6},
       {9, 9, 1, 2, 3, 6}},
      {"a short first layer is zero past its end",
       3,
       2,
       {{{Run{0, 2, 5}}, {7}}},
       {{5, 5, 7, 0, 0, 0}},
       {3},
       {5, 5, 7, 0, 0, 0}},
      {"a short later layer keeps the rest of the layer before it",
       3,
       2,
       {{{}, {1, 5, 5, 5, 2, 5}}, {{Run{0, 2, 8}}, {}}, {{}, {4, 4, 4, 4, 4, 3, 9}}},
       {{1, 5, 5, 5, 2, 5}, {8, 8, 5, 5, 2, 5}, {4, 4, 4, 4, 4, 3}},
       {6, 2, 6},
       {1, 8, 4, 4, 2, 3}},
      {"a run out of order ends the runs, and what it would have drawn is kept",
       4,
       1,
       {{{}, {2, 2, 2, 2}}, {{Run{1, 1, 6}, Run{0, 3, 7}}, {5}}},
       {{2, 2, 2, 2}, {5, 6, 2, 2}},
       {4, 2},
       {2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vorn::StoredImage stored;
    stored.width = c.width;
    stored.height = c.height;
    stored.transparent = 5;
    stored.palette = vorn::GreyPalette();
    stored.layers = c.layers;
    const Bytes bytes = vorn::Serialize(stored);
    const std::size_t stride = std::size_t(c.width) + kPadding;
    Bytes rows(stride * std::size_t(c.height), kUntouched);
    VornLayerWalk walk{};
    // One call per layer into the same rows, so each picture shows what the walk keeps from the
    // earlier layers.
    for (std::size_t layer = 0; layer < c.layers.size(); ++layer) {
      ASSERT_EQ(
          vorn_decode_layer(bytes.data(), bytes.size(), &walk, rows.data(), stride, rows.size()),
          VORN_OK);
      Bytes picture;
      ASSERT_TRUE(Unpad(rows, std::uint32_t(c.width), std::uint32_t(c.height), stride, &picture));
      EXPECT_EQ(picture, c.pictures[layer]) << "layer " << layer;
      EXPECT_EQ(walk.drawn, c.drawn[layer]) << "layer " << layer;
    }
    Bytes flattened;
    ASSERT_EQ(Flattened(bytes, &flattened), VORN_OK);
    EXPECT_EQ(flattened, c.flattened);
  }
}

TEST_F(LayersTest, WalksAndBuffersThatCannotBeAreRefusedAndChangeNothing) {
  const Bytes landscape = ReadSourceFile("samples/landscape.vrn");  // 320 x 200, 3 layers
  VornPicture header;
  ASSERT_EQ(vorn_read_header(landscape.data(), landscape.size(), &header), VORN_OK);
  ASSERT_GE(header.layer_count, 2u);
  // Stride 320, equal to the width, so the buffer holds no padding.
  Bytes rows(320 * 200, kUntouched);
  VornLayerWalk first{};
  ASSERT_EQ(
      vorn_decode_layer(landscape.data(), landscape.size(), &first, rows.data(), 320, rows.size()),
      VORN_OK);
  // Snapshot after one accepted layer; no refusal below may change these rows.
  const Bytes after_first = rows;
  Bytes negative = landscape;
  // Offsets 10 and 14 hold width and height; 0xFFFFFFFF read as signed is -1.
  WriteU32(negative.data() + 10, 0xFFFFFFFFu);
  Bytes huge = landscape;
  // 65,536 x 32,768 = 2^31 pixels, which is refused as too large.
  WriteU32(huge.data() + 10, 65536);
  WriteU32(huge.data() + 14, 32768);
  Bytes not_vorn = landscape;
  not_vorn[3] = 'M';
  // Refused as truncated on the very first call, from layer 0, although only the last layer is
  // cut: the whole input is checked before anything is drawn.
  const Bytes cut(landscape.begin(), landscape.end() - 1);
  struct Refusal {
    const char* what;
    const Bytes* bytes;
    std::size_t length;
    VornLayerWalk walk;
    std::size_t stride, capacity;
    bool buffer;
    VornResult result;
  } refusals[] = {
      {"not VORN", &not_vorn, not_vorn.size(), {}, 320, rows.size(), true, VORN_NOT_VORN},
      {"the last layer cut short", &cut, cut.size(), {}, 320, rows.size(), true, VORN_TRUNCATED},
      {"a negative width",
       &negative,
       negative.size(),
       {},
       320,
       rows.size(),
       true,
       VORN_NEGATIVE_SIZE},
      {"2^31 pixels", &huge, huge.size(), {}, 320, rows.size(), true, VORN_TOO_LARGE},
      {"no buffer",
       &landscape,
       landscape.size(),
       {},
       320,
       rows.size(),
       false,
       VORN_INVALID_ARGUMENT},
      {"a stride below the width",
       &landscape,
       landscape.size(),
       {},
       319,
       rows.size(),
       true,
       VORN_INVALID_ARGUMENT},
      {"a buffer a byte short",
       &landscape,
       landscape.size(),
       {},
       320,
       rows.size() - 1,
       true,
       VORN_INVALID_ARGUMENT},
      {"a first walk with a record",
       &landscape,
       landscape.size(),
       {0, 900, 0},
       320,
       rows.size(),
       true,
       VORN_INVALID_ARGUMENT},
      {"a later walk with no record",
       &landscape,
       landscape.size(),
       {1, 0, 0},
       320,
       rows.size(),
       true,
       VORN_INVALID_ARGUMENT},
      {"a record past the bytes",
       &landscape,
       landscape.size(),
       {1, 900000, 0},
       320,
       rows.size(),
       true,
       VORN_INVALID_ARGUMENT},
      {"a layer past the last",
       &landscape,
       landscape.size(),
       {header.layer_count, first.record, 0},
       320,
       rows.size(),
       true,
       VORN_INVALID_ARGUMENT},
      {"the bytes end inside the next layer", &landscape, first.record + 100, first, 320,
       rows.size(), true, VORN_TRUNCATED},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    VornLayerWalk walk = r.walk;
    EXPECT_EQ(vorn_decode_layer(r.bytes->data(), r.length, &walk, r.buffer ? rows.data() : nullptr,
                                r.stride, r.capacity),
              r.result);
    // A byte-wise comparison of the whole record, so every field must stay exactly as passed in.
    EXPECT_EQ(std::memcmp(&walk, &r.walk, sizeof walk), 0) << "the walk moved";
    EXPECT_TRUE(rows == after_first) << "the rows changed";
  }
  VornLayerWalk walk = first;
  EXPECT_EQ(
      vorn_decode_layer(landscape.data(), landscape.size(), nullptr, rows.data(), 320, rows.size()),
      VORN_INVALID_ARGUMENT);
  EXPECT_EQ(vorn_decode_layer(nullptr, 5, &walk, rows.data(), 320, rows.size()),
            VORN_INVALID_ARGUMENT);
  // A record somewhere in the middle of the bytes is read within them,
  // whatever it makes of them.
  for (std::uint32_t record = 789; record < first.record; record += 97) {
    walk = VornLayerWalk{1, record, 0};
    const VornResult result =
        vorn_decode_layer(landscape.data(), landscape.size(), &walk, rows.data(), 320, rows.size());
    EXPECT_TRUE(result == VORN_OK || result == VORN_TRUNCATED) << record;
  }
  // An empty picture has layers that draw nothing, into no buffer.
  const Bytes empty = ReadSourceFile("tests/fixtures/empty-tall-layers.vrn");
  VornPicture empty_header;
  ASSERT_EQ(vorn_read_header(empty.data(), empty.size(), &empty_header), VORN_OK);
  walk = VornLayerWalk{};
  for (std::uint32_t layer = 0; layer < empty_header.layer_count; ++layer) {
    EXPECT_EQ(vorn_decode_layer(empty.data(), empty.size(), &walk, nullptr, 0, 0), VORN_OK);
    EXPECT_EQ(walk.drawn, 0u);
  }
}

TEST(PlainLayers, WalksInManyThreadsAtOnce) {
  struct File {
    Bytes bytes;
    VornPicture header;
    std::vector<Bytes> layers;  // walked alone, before the threads start
  };
  std::vector<File> files;
  for (const char* name :
       {"samples/landscape.vrn", "samples/odd-width.vrn", "tests/fixtures/runs-out-of-order.vrn"}) {
    File file{ReadSourceFile(name), {}, {}};
    ASSERT_EQ(vorn_read_header(file.bytes.data(), file.bytes.size(), &file.header), VORN_OK);
    // Zero-filled with stride equal to the width, the same start each thread's walk gets, so the
    // results can be compared byte for byte.
    Bytes rows(std::size_t{file.header.width} * file.header.height);
    VornLayerWalk walk{};
    while (walk.layer < file.header.layer_count) {
      ASSERT_EQ(vorn_decode_layer(file.bytes.data(), file.bytes.size(), &walk, rows.data(),
                                  file.header.width, rows.size()),
                VORN_OK);
      file.layers.push_back(rows);
    }
    files.push_back(file);
  }
  // One counter per thread, so no two threads write the same element; they are read only after
  // join.
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&files, &mismatches, t] {
      for (int i = 0; i < 20; ++i) {
        // Offsetting by the thread index has the threads walk different files at the same moment;
        // files is only read inside the threads.
        const File& file = files[std::size_t(t + i) % files.size()];
        Bytes rows(std::size_t{file.header.width} * file.header.height);
        VornLayerWalk walk{};
        for (const Bytes& layer : file.layers) {
          if (vorn_decode_layer(file.bytes.data(), file.bytes.size(), &walk, rows.data(),
                                file.header.width, rows.size()) != VORN_OK ||
              rows != layer) {
            ++mismatches[std::size_t(t)];
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace vorn_desktop_test
