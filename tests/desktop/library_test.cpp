// The public interface (include/vorn/vorn.h) against the plug-in's own
// GetPicture: the same pictures for every file of the expected tables, each
// failure told apart, nothing left allocated on any path.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "tests/desktop/plugin_pictures.h"
#include "vorn/vorn.h"

namespace vorn_desktop_test {
namespace {

using LibraryTest = vorn_test::PlatformTest;

// What the plug-in's result code allows the library to answer.
bool SameVerdict(std::int32_t plugin, VornResult library) {
  switch (plugin) {
    case ResultOk:
      return library == VORN_OK;
    case ResultUnknownFormat:
      return library == VORN_NOT_VORN || library == VORN_TRUNCATED || library == VORN_NEGATIVE_SIZE;
    case ResultOutOfMemory:
      return library == VORN_TOO_LARGE;
  }
  return false;
}

TEST_F(LibraryTest, EveryTableRowDecodesToThePluginsPicture) {
  for (const TableRow& row : ExpectedRows()) {
    SCOPED_TRACE(row.file);
    const Bytes bytes = ReadSourceFile(row.file);
    const PluginPicture expected = DecodeWithPlugin(bytes);
    ASSERT_EQ(expected.result, row.result) << "the plug-in no longer matches its table";

    // Rows of the caller's own stride, padding that must stay as it was.
    const std::size_t stride = expected.width + 3;
    Bytes indices(expected.Shows() ? stride * expected.height : 0, 0xA5);
    VornPicture picture;
    const VornResult result =
        vorn_decode(bytes.data(), bytes.size(), &picture,
                    indices.empty() ? nullptr : indices.data(), stride, indices.size());
    ASSERT_TRUE(SameVerdict(expected.result, result)) << vorn_result_text(result);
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
    const PluginPicture expected = DecodeWithPlugin(bytes);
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
