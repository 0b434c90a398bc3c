// The public interface (include/vorn/vorn.h) against the step-by-step
// decoder: the same pictures for every file of the expected tables, each
// failure told apart as the decoder's verdict says, nothing left allocated
// on any path.
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "tests/desktop/plugin_pictures.h"
#include "vorn/vorn.h"

namespace vorn_desktop_test {
namespace {

using LibraryTest = vorn_test::PlatformTest;

// The library's answer for each of the step-by-step decoder's verdicts.
VornResult ResultFor(vorn_reference::Verdict verdict) {
  using vorn_reference::Verdict;
  static const struct {
    Verdict verdict;
    VornResult result;
  } kTable[] = {
      {Verdict::Ok, VORN_OK},
      {Verdict::NotVorn, VORN_NOT_VORN},
      {Verdict::Truncated, VORN_TRUNCATED},
      {Verdict::NegativeSize, VORN_NEGATIVE_SIZE},
      {Verdict::TooLarge, VORN_TOO_LARGE},
  };
  for (const auto& row : kTable) {
    if (row.verdict == verdict) return row.result;
  }
  ADD_FAILURE() << "a verdict with no result";
  return VORN_INVALID_ARGUMENT;
}

TEST_F(LibraryTest, EveryTableRowDecodesToTheStepByStepPicture) {
  for (const TableRow& row : ExpectedRows()) {
    SCOPED_TRACE(row.file);
    const Bytes bytes = ReadSourceFile(row.file);
    const ExpectedPicture expected = DecodeStepByStep(bytes);
    ASSERT_EQ(expected.result, row.result) << "the step-by-step decoder disagrees with the table";

    // Rows of the caller's own stride, padding that must stay as it was.
    const std::size_t stride = expected.width + 3;
    Bytes indices(expected.Shows() ? stride * expected.height : 0, 0xA5);
    VornPicture picture;
    const VornResult result =
        vorn_decode(bytes.data(), bytes.size(), &picture,
                    indices.empty() ? nullptr : indices.data(), stride, indices.size());
    ASSERT_EQ(result, ResultFor(expected.verdict)) << vorn_result_text(result);
    if (result != VORN_OK) continue;
    EXPECT_EQ(picture.width, expected.width);
    EXPECT_EQ(picture.height, expected.height);
    EXPECT_EQ(picture.transparent_index, expected.transparent);
    EXPECT_EQ(std::memcmp(picture.palette, expected.palette.data(), 768), 0);
    for (std::uint32_t y = 0; expected.Shows() && y < expected.height; ++y) {
      const std::uint8_t* got = indices.data() + y * stride;
      ASSERT_TRUE(std::equal(expected.rows[y].begin(), expected.rows[y].end(), got)) << "row " << y;
      ASSERT_EQ(std::string(got + expected.width, got + stride), "\xA5\xA5\xA5") << "row " << y;
    }
    // The RGBA helper: the palette's colour, see-through exactly where the
    // transparent index is left.
    if (expected.Shows()) {
      Bytes rgba(4 * std::size_t{expected.width});
      const std::uint32_t y = expected.height / 2;
      vorn_expand_rgba(&picture, indices.data() + y * stride, expected.width, rgba.data());
      for (std::uint32_t x = 0; x < expected.width; ++x) {
        const auto want = expected.Rgba(x, y);
        ASSERT_TRUE(std::equal(want.begin(), want.end(), rgba.begin() + 4 * x)) << x;
      }
    }
  }
}

TEST_F(LibraryTest, HeaderAndEndAgreeWithTheDecode) {
  for (const char* file : {"samples/landscape.vrn", "samples/odd-width.vrn", "samples/tiny.vrn",
                           "tests/fixtures/no-layers.vrn", "tests/fixtures/huge-runs.vrn"}) {
    SCOPED_TRACE(file);
    Bytes bytes = ReadSourceFile(file);
    const ExpectedPicture expected = DecodeStepByStep(bytes);
    VornPicture header;
    ASSERT_EQ(vorn_read_header(bytes.data(), bytes.size(), &header), VORN_OK);
    EXPECT_EQ(header.width, expected.width);
    EXPECT_EQ(header.height, expected.height);
    EXPECT_EQ(header.layer_count, ReadU16(bytes.data() + 18));

    // Fed a byte more each time, with the same extent: cut short until the
    // last byte of the last layer, complete from then on.
    VornExtent extent{};
    for (std::size_t length = 0; length < bytes.size(); ++length) {
      ASSERT_EQ(vorn_find_end(bytes.data(), length, &extent), VORN_TRUNCATED) << length;
    }
    ASSERT_EQ(vorn_find_end(bytes.data(), bytes.size(), &extent), VORN_OK);
    EXPECT_EQ(extent.end, bytes.size());
    EXPECT_EQ(extent.layers_found, header.layer_count);
    // A complete extent handed back again is still complete.
    const VornExtent complete = extent;
    ASSERT_EQ(vorn_find_end(bytes.data(), bytes.size(), &extent), VORN_OK);
    EXPECT_EQ(extent.end, complete.end);
    EXPECT_EQ(extent.layers_found, complete.layers_found);
    // What follows the image is not part of it, and does not change it.
    const std::size_t length = bytes.size();
    bytes.insert(bytes.end(), 100, 7);
    VornExtent fresh{};
    EXPECT_EQ(vorn_find_end(bytes.data(), bytes.size(), &fresh), VORN_OK);
    EXPECT_EQ(fresh.end, length);
    Bytes indices(std::size_t{expected.width} * expected.height + 1);
    VornPicture picture;
    ASSERT_EQ(vorn_decode(bytes.data(), bytes.size(), &picture, indices.data(), expected.width,
                          indices.size()),
              VORN_OK);
  }
}

TEST_F(LibraryTest, EachFailureIsToldApart) {
  const Bytes tiny = ReadSourceFile("samples/tiny.vrn");
  auto with_size = [&](std::int32_t width, std::int32_t height) {
    Bytes bytes = tiny;
    WriteU32(bytes.data() + 10, static_cast<std::uint32_t>(width));
    WriteU32(bytes.data() + 14, static_cast<std::uint32_t>(height));
    return bytes;
  };
  Bytes not_vorn = tiny;
  not_vorn[4] = '!';
  struct Case {
    const char* what;
    Bytes bytes;
    VornResult header;  // from vorn_read_header
    VornResult decode;  // from vorn_decode
  } cases[] = {
      {"nothing", {}, VORN_TRUNCATED, VORN_TRUNCATED},
      {"the signature's start", {'V', 'O', 'R'}, VORN_TRUNCATED, VORN_TRUNCATED},
      {"another signature, short", {'V', 'O', 'X'}, VORN_NOT_VORN, VORN_NOT_VORN},
      {"another signature", not_vorn, VORN_NOT_VORN, VORN_NOT_VORN},
      {"the header alone", Bytes(tiny.begin(), tiny.begin() + 21), VORN_OK, VORN_TRUNCATED},
      {"a layer cut short", Bytes(tiny.begin(), tiny.end() - 1), VORN_OK, VORN_TRUNCATED},
      {"a negative width", with_size(-3, 2), VORN_NEGATIVE_SIZE, VORN_NEGATIVE_SIZE},
      {"a negative height", with_size(3, -2), VORN_NEGATIVE_SIZE, VORN_NEGATIVE_SIZE},
      {"2^31 pixels", with_size(65536, 32768), VORN_TOO_LARGE, VORN_TOO_LARGE},
      {"a stride over 2^31 - 1", with_size(0x7FFFFFFD, 1), VORN_TOO_LARGE, VORN_TOO_LARGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VornPicture picture;
    EXPECT_EQ(vorn_read_header(c.bytes.data(), c.bytes.size(), &picture), c.header);
    Bytes indices(6);
    EXPECT_EQ(vorn_decode(c.bytes.data(), c.bytes.size(), &picture, indices.data(), 3, 6),
              c.decode);
  }
  // Each result has words of its own for a host to show.
  std::set<std::string> texts;
  for (int r = VORN_OK; r <= VORN_INVALID_ARGUMENT; ++r) {
    texts.insert(vorn_result_text(static_cast<VornResult>(r)));
  }
  EXPECT_EQ(texts.size(), static_cast<std::size_t>(VORN_INVALID_ARGUMENT) + 1);
  // ... and they are the words for that result.
  const struct {
    VornResult result;
    const char* says;
  } kWords[] = {{VORN_OK, "Success"},
                {VORN_NOT_VORN, "Not a VORN image"},
                {VORN_TRUNCATED, "cut short"},
                {VORN_NEGATIVE_SIZE, "negative width or height"},
                {VORN_TOO_LARGE, "too large"},
                {VORN_OUT_OF_MEMORY, "Not enough memory"},
                {VORN_INVALID_ARGUMENT, "Invalid argument"}};
  for (const auto& words : kWords) {
    EXPECT_NE(std::string(vorn_result_text(words.result)).find(words.says), std::string::npos)
        << vorn_result_text(words.result);
  }
  EXPECT_STREQ(vorn_result_text(static_cast<VornResult>(VORN_INVALID_ARGUMENT + 1)),
               "Unknown VORN result");
  // A host is told how large a picture it refused is.
  VornPicture large;
  ASSERT_EQ(vorn_read_header(cases[8].bytes.data(), cases[8].bytes.size(), &large), VORN_TOO_LARGE);
  EXPECT_EQ(large.width, 65536u);
  EXPECT_EQ(large.height, 32768u);
}

TEST_F(LibraryTest, ArgumentsThatCannotHoldThePictureAreRefused) {
  const Bytes tiny = ReadSourceFile("samples/tiny.vrn");  // 3 x 2
  Bytes indices(16);
  VornPicture picture;
  struct Case {
    const char* what;
    std::uint8_t* indices;
    std::size_t stride;
    std::size_t capacity;
  } cases[] = {
      {"no buffer", nullptr, 3, 6},
      {"a stride below the width", indices.data(), 2, 16},
      {"a buffer a byte short", indices.data(), 4, 6},
      // stride * (height - 1) + width wraps around to 1.
      {"a stride too large to reach the last row", indices.data(), SIZE_MAX - 1, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vorn_decode(tiny.data(), tiny.size(), &picture, c.indices, c.stride, c.capacity),
              VORN_INVALID_ARGUMENT)
        << c.what;
  }
  EXPECT_EQ(vorn_decode(tiny.data(), tiny.size(), &picture, indices.data(), 4, 7), VORN_OK);
  EXPECT_EQ(vorn_decode(tiny.data(), tiny.size(), nullptr, indices.data(), 4, 7),
            VORN_INVALID_ARGUMENT);
  // An extent that these bytes cannot have given.
  VornExtent extent{5, 100};
  EXPECT_EQ(vorn_find_end(tiny.data(), tiny.size(), &extent), VORN_INVALID_ARGUMENT);
  extent = VornExtent{0, 5000};
  EXPECT_EQ(vorn_find_end(tiny.data(), tiny.size(), &extent), VORN_INVALID_ARGUMENT);
}

// An image of the given number of layers, each a run and a few literals,
// so that the records are many and short.
Bytes ManyLayers(std::uint32_t layers) {
  vorn::StoredImage stored = vorn_test::Image(8, 8, 0, {});
  for (std::uint32_t i = 0; i < layers; ++i) {
    stored.layers.push_back({{vorn::Run{0, 3, std::uint8_t(i)}}, {1, 2, 3}});
  }
  return vorn::Serialize(stored);
}

// Seconds for one call of vorn_find_end for each length up to the image's,
// each handed the extent the one before left: fed a byte at a time.
double SecondsForEveryLength(const Bytes& image) {
  const bool layers = ReadU16(image.data() + 18) != 0;
  const auto start = std::chrono::steady_clock::now();
  VornExtent extent{};
  for (std::size_t length = 0; length < image.size(); ++length) {
    const VornResult found = vorn_find_end(image.data(), length, &extent);
    if (found != (layers || length < kLayersOffset ? VORN_TRUNCATED : VORN_OK)) {
      ADD_FAILURE() << "result " << found << " at " << length;
      return 0;
    }
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

TEST_F(LibraryTest, FindingTheEndByteByByteTakesTimeInProportionToTheBytes) {
  // Fed a byte at a time, each call walks at most the one record that the
  // new byte may complete: about as long as the same calls on the same
  // bytes with a layer count of 0, which walk none. A walk that started
  // again from the first record each call would take some hundreds of
  // times as long for 2,000 layers. The best of a few tries of each, taken
  // in turn, so that a loaded machine slows both alike.
  const Bytes image = ManyLayers(2000);
  Bytes no_layers = image;
  WriteU16(no_layers.data() + 18, 0);
  double fed = 1e9, yardstick = 1e9;
  for (int attempt = 0; attempt < 5; ++attempt) {
    fed = std::min(fed, SecondsForEveryLength(image));
    yardstick = std::min(yardstick, SecondsForEveryLength(no_layers));
    if (fed > 2) break;  // already far too slow; no need to try again
  }
  EXPECT_LT(fed, 20 * yardstick + 0.001)
      << image.size() << " bytes fed a byte at a time took " << fed << " s; the same calls "
      << "with no layer to walk took " << yardstick << " s";
}

TEST_F(LibraryTest, RecordsAlreadyFoundAreNotWalkedAgain) {
  // A host hands the same extent back with more bytes; the records it
  // covers are not read again, so changing them afterwards changes nothing.
  Bytes image = ManyLayers(40);
  VornExtent expected{};
  ASSERT_EQ(vorn_find_end(image.data(), image.size(), &expected), VORN_OK);
  VornExtent extent{};
  const std::size_t half = image.size() / 2;
  ASSERT_EQ(vorn_find_end(image.data(), half, &extent), VORN_TRUNCATED);
  ASSERT_GT(extent.layers_found, 2u);
  // The first record's run count, now claiming more than the image holds.
  WriteU32(image.data() + kLayersOffset + kLayerHeaderSize, 0x10000000u);
  ASSERT_EQ(vorn_find_end(image.data(), image.size(), &extent), VORN_OK);
  EXPECT_EQ(extent.end, expected.end);
  EXPECT_EQ(extent.layers_found, 40u);
}

// Bytes of the given length whose pages cost nothing until written: the
// image's records are written where the test wants them, the rest reads
// as zero.
class SparseBytes {
 public:
  explicit SparseBytes(std::uint64_t length) : length_(length) {
    if (length > SIZE_MAX) return;
    void* at = mmap(nullptr, std::size_t(length), PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at != MAP_FAILED) bytes_ = static_cast<std::uint8_t*>(at);
  }
  ~SparseBytes() {
    if (bytes_ != nullptr) munmap(bytes_, std::size_t(length_));
  }
  SparseBytes(const SparseBytes&) = delete;
  SparseBytes& operator=(const SparseBytes&) = delete;
  std::uint8_t* data() const { return bytes_; }
  std::size_t size() const { return std::size_t(length_); }

 private:
  std::uint64_t length_;
  std::uint8_t* bytes_ = nullptr;
};

TEST_F(LibraryTest, ImagesLongerThan2GiBAreTooLargeNotCutShort) {
  const std::uint64_t length = (std::uint64_t{1} << 31) + 4096;
  SparseBytes bytes(length);
  if (bytes.data() == nullptr) {
    if (sizeof(void*) == 8) FAIL() << "no 2 GiB of address space for sparse bytes";
    GTEST_SKIP() << "this 32-bit process has no 2 GiB of address space left for sparse bytes";
  }
  const Bytes tiny = ReadSourceFile("samples/tiny.vrn");
  std::memcpy(bytes.data(), tiny.data(), kLayersOffset);
  WriteU16(bytes.data() + 18, 2);
  // Layer 0: no runs, and literals that end 2^31 + 100 bytes into the image.
  std::uint8_t* body = bytes.data() + kLayersOffset + kLayerHeaderSize;
  WriteU32(body, 0);
  const std::uint64_t first_end = (std::uint64_t{1} << 31) + 100;
  const std::uint64_t literals = first_end - (kLayersOffset + kLayerHeaderSize + 8);
  WriteU32(body + 4, std::uint32_t(literals));
  struct Case {
    const char* what;
    std::size_t length;
    VornResult result;
  } cases[] = {
      {"the bytes end before 2^31 - 1", std::size_t(0x7FFFFFF0u), VORN_TRUNCATED},
      {"the bytes reach past 2^31 - 1, the layer with them", std::size_t(length), VORN_TOO_LARGE},
      {"the bytes reach past 2^31 - 1, the layer beyond them", std::size_t(first_end - 1),
       VORN_TOO_LARGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VornExtent fresh{};
    EXPECT_EQ(vorn_find_end(bytes.data(), c.length, &fresh), c.result);
  }
  // Resumed: the walk that was cut short says too large once the bytes
  // pass the limit.
  VornExtent extent{};
  ASSERT_EQ(vorn_find_end(bytes.data(), 100000, &extent), VORN_TRUNCATED);
  EXPECT_EQ(vorn_find_end(bytes.data(), bytes.size(), &extent), VORN_TOO_LARGE);
  VornPicture picture;
  std::uint8_t indices[6];
  EXPECT_EQ(vorn_decode(bytes.data(), bytes.size(), &picture, indices, 3, 6), VORN_TOO_LARGE);

  // A short image followed by more than 2 GiB of other bytes is whole.
  WriteU16(bytes.data() + 18, 0);
  VornExtent whole{};
  EXPECT_EQ(vorn_find_end(bytes.data(), bytes.size(), &whole), VORN_OK);
  EXPECT_EQ(whole.end, kLayersOffset);
}

TEST_F(LibraryTest, MemoryThatRunsOutIsToldAndNothingIsLeft) {
  const Bytes bytes = ReadSourceFile("samples/landscape.vrn");
  Bytes indices(320 * 200);
  VornPicture picture;
  // The composer's three blocks: the bitmap-info, the pixels, the working
  // buffer. (A layer's run tables that cannot be had end the layers, as in
  // the plug-in.)
  for (int nth = 1; nth <= 3; ++nth) {
    PlatformFailAllocation(nth);
    EXPECT_EQ(
        vorn_decode(bytes.data(), bytes.size(), &picture, indices.data(), 320, indices.size()),
        VORN_OUT_OF_MEMORY)
        << nth;
    PlatformFailAllocation(0);
  }
}

}  // namespace
}  // namespace vorn_desktop_test
