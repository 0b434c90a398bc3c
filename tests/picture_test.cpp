// GetPicture: files at any offset and the host's memory, every failure of
// the file and memory services, and nothing left behind.
#include <cstring>

#include "reference/reference_decoder.h"
#include "tests/test_support.h"
#include "tools/samples.h"

namespace vorn_test {
namespace {

using PictureTest = PlatformTest;

// The tests below assume this sample's details: at least three layers, 320 at byte 8 of its info
// record, and 320 * 200 bytes per picture block in the peak bound.
Bytes Landscape() { return vorn::MakeSamples()[0].second; }

// Every field, including the bitmap-info block, must match the step-by-step decoder byte for byte,
// and the result must be ResultOk rather than just whatever the reference returned.
void ExpectSamePicture(const Decoded& got, const Bytes& image, const std::string& what) {
  vorn_reference::Picture expected = vorn_reference::Decode(image);
  EXPECT_EQ(got.result, ResultOk) << what;
  EXPECT_EQ(got.info, expected.info) << what;
  EXPECT_EQ(got.pixels, expected.pixels) << what;
}

// The file at offset 1000 has 1000 bytes of 'x' before the picture and 333 of 'y' after it, so a
// decode that ignored the offset or read past the last layer would differ from the memory decode.
TEST_F(PictureTest, FromFileAtAnyOffsetAndFromMemory) {
  Bytes image = Landscape();
  ExpectSamePicture(DecodeMemory(image), image, "memory");
  TempFile plain(image);
  ExpectSamePicture(DecodeFile(plain.path()), image, "file at 0");
  Bytes inside(1000, 'x');
  inside.insert(inside.end(), image.begin(), image.end());
  inside.insert(inside.end(), 333, 'y');  // bytes after the last layer are ignored
  TempFile bigger(inside);
  ExpectSamePicture(DecodeFile(bigger.path(), 1000), image, "file at 1000");
}

// The copy is taken before the decode, so any write through the host's pointer shows up as a
// mismatch.
TEST_F(PictureTest, MemoryModeNeverWritesTheHostsBytes) {
  Bytes image = Landscape();
  Bytes copy = image;
  DecodeMemory(image);
  EXPECT_EQ(image, copy);
}

TEST_F(PictureTest, MemoryShorterThanAHeaderIsNotRead) {
  HLOCAL info = nullptr, pixels = nullptr;
  // No bytes at all behind the pointer: a count below 21 must not look.
  EXPECT_EQ(GetPicture(nullptr, 20, 1, &info, &pixels, nullptr, 0), ResultUnknownFormat);
  // A count of 0 is refused like 20: both are under the 21 bytes a header takes.
  EXPECT_EQ(GetPicture(nullptr, 0, 1, &info, &pixels, nullptr, 0), ResultUnknownFormat);
  EXPECT_EQ(GetPicture(nullptr, -1, 0x10, &info, &pixels, nullptr, 0), ResultFileReadError)
      << "kind 0x10 is a file by its three lowest bits";
}

TEST_F(PictureTest, FileFailures) {
  Bytes image = Landscape();
  TempFile good(image);
  // Twenty bytes is one short of a header, while header_only has the full 21 bytes but no palette
  // behind them.
  Bytes twenty(image.begin(), image.begin() + 20);
  TempFile short_file(twenty);
  TempFile header_only(Bytes(image.begin(), image.begin() + 21));
  Bytes bad = image;
  // Changing one byte of the signature must be enough to make the file not a VORN file.
  bad[3] = 'M';
  TempFile not_vorn(bad);
  struct Case {
    const char* name;
    const char* path;
    std::int32_t offset;
    FileFault fault;
    std::uint64_t fail_allocation;
    std::int32_t result;
  };
  // With the offset at size - 20, the whole file exists but only 20 bytes remain from the offset.
  const std::int32_t size = static_cast<std::int32_t>(image.size());
  const Case cases[] = {
      {"missing file", "/nonexistent/missing.vrn", 0, FileFault::None, 0, ResultFileReadError},
      {"a directory", "/tmp", 0, FileFault::None, 0, ResultFileReadError},
      {"20 bytes", short_file.path(), 0, FileFault::None, 0, ResultUnknownFormat},
      {"20 bytes from the offset", good.path(), size - 20, FileFault::None, 0, ResultUnknownFormat},
      {"21 bytes: the palette lies beyond", header_only.path(), 0, FileFault::None, 0,
       ResultUnknownFormat},
      {"offset past the end", good.path(), size + 10, FileFault::None, 0, ResultOutOfMemory},
      {"offset far past the end", good.path(), 0x7FFFFFFF, FileFault::None, 0, ResultOutOfMemory},
      {"offset -1", good.path(), -1, FileFault::None, 0, ResultFileReadError},
      {"offset -5", good.path(), -5, FileFault::None, 0, ResultFileReadError},
      {"not VORN", not_vorn.path(), 0, FileFault::None, 0, ResultUnknownFormat},
      {"open fails", good.path(), 0, FileFault::Open, 0, ResultFileReadError},
      {"size unknown", good.path(), 0, FileFault::Size, 0, ResultOutOfMemory},
      {"seek fails", good.path(), 0, FileFault::Seek, 0, ResultFileReadError},
      {"read fails", good.path(), 0, FileFault::Read, 0, ResultFileReadError},
      {"short read", good.path(), 0, FileFault::ShortRead, 0, ResultFileReadError},
      {"no block for the file", good.path(), 0, FileFault::None, 1, ResultOutOfMemory},
  };
  for (const Case& c : cases) {
    // 0x5151 is a value no decode would return, so a failing call that writes its outputs is
    // caught.
    HLOCAL sentinel = reinterpret_cast<HLOCAL>(0x5151);
    HLOCAL info = sentinel, pixels = sentinel;
    // The faults are set for this one call and reset at once, so the checks after it and later
    // cases run without faults.
    PlatformFailFile(c.fault);
    PlatformFailAllocation(c.fail_allocation);
    EXPECT_EQ(GetPicture(c.path, c.offset, 0, &info, &pixels, nullptr, 0), c.result) << c.name;
    PlatformFailFile(FileFault::None);
    PlatformFailAllocation(0);
    // On 4 the host is left nothing it could free; otherwise nothing is written.
    HLOCAL expected = c.result == ResultOutOfMemory ? nullptr : sentinel;
    EXPECT_EQ(info, expected) << c.name;
    EXPECT_EQ(pixels, expected) << c.name;
    // blocks_ and files_ are the fixture's counts from before the test; matching them after each
    // case shows that nothing leaked on any failure path.
    EXPECT_EQ(PlatformLiveBlocks(), blocks_) << c.name;
    EXPECT_EQ(PlatformOpenFiles(), files_) << c.name;
  }
}

// A negative offset is 6 in both exports, whatever the file's size: the
// remaining length is never computed from it.
TEST_F(PictureTest, NegativeOffsetsAreReadErrors) {
  // A 10-byte file is shorter than a header, yet it must still give a read error, so the offset is
  // refused before the size or the format is looked at.
  for (std::size_t size : {std::size_t{10}, std::size_t{10000}}) {
    Bytes bytes = Landscape();
    bytes.resize(size);
    TempFile file(bytes);
    for (std::int32_t offset : {-1, -5, -21, INT32_MIN}) {
      const std::string what = std::to_string(size) + " bytes at " + std::to_string(offset);
      HLOCAL info = nullptr, pixels = nullptr;
      EXPECT_EQ(GetPicture(file.path(), offset, 0, &info, &pixels, nullptr, 0), ResultFileReadError)
          << what;
      // GetPictureInfo writes into a caller-owned record of kPictureInfoRecordSize bytes.
      unsigned char record[kPictureInfoRecordSize];
      EXPECT_EQ(GetPictureInfo(file.path(), offset, 0, record), ResultFileReadError) << what;
    }
  }
}

// A sparse file over 4 GiB: its size is taken whole, so the bytes from the
// offset are too many to read (4), never a wrapped small count.
TEST_F(PictureTest, FilesOver4GiB) {
  const Bytes image = Landscape();
  struct Case {
    const char* name;
    std::uint64_t size;
    std::int32_t offset;  // where the picture is written
    std::int32_t result;
  };
  const std::uint64_t four_gib = std::uint64_t{1} << 32;
  const Case cases[] = {
      {"picture at 1,000,000 of 4 GiB + 1,000,500", four_gib + 1000500, 1000000, ResultOutOfMemory},
      {"picture at 0 of 4 GiB + 30", four_gib + 30, 0, ResultOutOfMemory},
      {"picture at 0 of 4 GiB + image size", four_gib + image.size(), 0, ResultOutOfMemory},
      {"picture at 0 of 2 GiB", std::uint64_t{1} << 31, 0, ResultOutOfMemory},
  };
  // Cases whose sparse file could not be created are collected here instead of failing at once.
  std::string not_made;  // the cases this file system could not hold
  for (const Case& c : cases) {
    TempFile file(Bytes{}, "sparse");
    if (!MakeSparseFile(file.path(), c.size, c.offset, image)) {
      not_made += std::string("\n  ") + c.name;
      continue;
    }
    // The result here is always ResultOutOfMemory, so both outputs must be reset to nullptr from
    // the sentinel.
    HLOCAL sentinel = reinterpret_cast<HLOCAL>(0x5151);
    HLOCAL info = sentinel, pixels = sentinel;
    EXPECT_EQ(GetPicture(file.path(), c.offset, 0, &info, &pixels, nullptr, 0), c.result) << c.name;
    EXPECT_EQ(info, nullptr) << c.name;
    EXPECT_EQ(pixels, nullptr) << c.name;
    unsigned char record[kPictureInfoRecordSize];
    // GetPictureInfo still succeeds on the same file, so the size refusal applies only to
    // GetPicture.
    EXPECT_EQ(GetPictureInfo(file.path(), c.offset, 0, record), ResultOk) << c.name;
    EXPECT_EQ(ReadI32(record + 8), 320) << c.name;
  }
  if (!not_made.empty()) {
    // In CI a case that did not run is a failure; elsewhere it is said aloud.
    if (InCi()) FAIL() << "no sparse file for:" << not_made;
    GTEST_SKIP() << "this file system holds no sparse file for:" << not_made;
  }
}

// Each allocation of a decode made to fail in turn: the file block, the
// three picture blocks, then each layer's three run tables.
TEST_F(PictureTest, EveryAllocationFailsInTurn) {
  Bytes image = Landscape();
  TempFile file(image);
  // The copy keeps the header and palette, sets the u16 layer count at byte 18 to count, and
  // appends the first count layer records. Its reference decode is the picture a decode stopped
  // after count layers should produce.
  auto layers_of = [&](std::size_t count) {
    Bytes cut(image.begin(), image.begin() + kLayersOffset);
    WriteU16(cut.data() + 18, static_cast<std::uint16_t>(count));
    std::uint32_t record = kLayersOffset;
    for (std::size_t i = 0; i < count; ++i) {
      LayerBody body;
      EXPECT_TRUE(
          LocateLayerBody(image.data(), static_cast<std::uint32_t>(image.size()), record, &body));
      cut.insert(cut.end(), image.begin() + record, image.begin() + body.end_offset);
      record = body.end_offset;
    }
    return vorn_reference::Decode(cut).pixels;
  };
  for (int file_mode = 0; file_mode <= 1; ++file_mode) {
    // In file mode the file's block is allocated first, so the first run table is allocation 5
    // rather than 4.
    const std::uint64_t first_table = file_mode ? 5 : 4;
    // The first table is allocation first_table and each layer has three tables. For example, in
    // memory mode nth 7 gives (7 - 4) / 3 = 1, a failure in the second layer's tables, so the
    // picture holds layer 0 only. The last nth, first_table + 9, fails nothing and expects all
    // three layers.
    for (std::uint64_t nth = 1; nth <= first_table + 9; ++nth) {
      PlatformFailAllocation(nth);
      Decoded d = file_mode ? DecodeFile(file.path()) : DecodeMemory(image);
      PlatformFailAllocation(0);
      std::string what =
          (file_mode ? "file, allocation " : "memory, allocation ") + std::to_string(nth);
      // A failure in the file block or the picture blocks fails the whole decode, while a failure
      // in a run table ends the decode with the layers done so far.
      if (nth < first_table) {
        EXPECT_EQ(d.result, ResultOutOfMemory) << what;
      } else {
        EXPECT_EQ(d.result, ResultOk) << what;
        EXPECT_EQ(d.pixels, layers_of((nth - first_table) / 3)) << what;
      }
      EXPECT_EQ(PlatformLiveBlocks(), blocks_) << what;
      EXPECT_EQ(PlatformOpenFiles(), files_) << what;
    }
  }
}

TEST_F(PictureTest, PeakMemoryIsInputOutputWorkAndOneLayersTables) {
  Bytes image = Landscape();
  // The peak is reset and the bytes already held are subtracted, so only the decode's own
  // allocations are measured.
  PlatformResetPeak();
  std::uint64_t before = PlatformBytesHeld();
  Decoded d = DecodeMemory(image);
  ASSERT_EQ(d.result, ResultOk);
  // The bound is set by the layer with the most runs, because at most one layer's tables are held
  // at a time.
  std::uint32_t max_runs = 0, record = kLayersOffset;
  for (int i = 0; i < 3; ++i) {
    LayerBody body;
    ASSERT_TRUE(
        LocateLayerBody(image.data(), static_cast<std::uint32_t>(image.size()), record, &body));
    max_runs = std::max(max_runs, body.run_count);
    record = body.end_offset;
  }
  // The bound is the info block, two 320 * 200 blocks, and 9 bytes per run for one layer's three
  // run tables together. The peak must equal it exactly.
  const std::uint64_t bound = kBitmapInfoSize + 320 * 200 + 320 * 200 + 9ull * max_runs;
  EXPECT_EQ(PlatformPeakBytes() - before, bound);
}

}  // namespace
}  // namespace vorn_test
