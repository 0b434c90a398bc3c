// Plug-in information, format recognition and picture information.
#include <cstring>

#include "tests/test_support.h"

namespace vorn_test {
namespace {

// Serializes a picture with no layers and cuts it to kFileHeaderSize bytes, which the cases below
// treat as the shortest input GetPictureInfo accepts: dropping one more byte gives
// ResultUnknownFormat.
Bytes Header(std::int32_t width, std::int32_t height) {
  vorn::StoredImage image = Image(width, height, 0, {});
  Bytes bytes = vorn::Serialize(image);
  bytes.resize(kFileHeaderSize);
  return bytes;
}

using InfoTest = PlatformTest;

// The return value is the count of characters written, not counting the terminator, and the
// capacity includes the terminator: capacity 3 fits "00" plus the terminator and returns 2, and
// capacity 1 fits only the terminator.
TEST_F(InfoTest, PluginInfoStrings) {
  struct Case {
    std::int32_t index, capacity;
    const char* text;  // null: nothing written
    std::int32_t result;
  };
  const Case cases[] = {
      {0, 64, "00IN", 4},
      {0, 3, "00", 2},
      {0, 1, "", 0},
      {1, 256, "VORN Decode Plug-in Ver.1.00 Copyright (C) 2026 the VORN plug-in authors", 72},
      {2, 64, "*.vrn", 5},
      {3, 64, "VORN file (*.VRN)", 17},
      {4, 64, nullptr, 0},
      {-1, 64, nullptr, 0},
      {0, 0, nullptr, 0},   // no room even for the terminator
      {0, -5, nullptr, 0},  // a negative capacity is not a huge one
  };
  for (const Case& c : cases) {
    char buffer[300];
    // Filling with 'x' makes any byte the call does not write recognisable, both for the cases
    // that must write nothing and for the byte after the terminator.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetPluginInfo(c.index, buffer, c.capacity), c.result) << c.index << "/" << c.capacity;
    if (c.text == nullptr) {
      EXPECT_EQ(buffer[0], 'x') << c.index << "/" << c.capacity;
    } else {
      EXPECT_STREQ(buffer, c.text);
      EXPECT_EQ(buffer[std::strlen(c.text) + 1], 'x') << "wrote past the terminator";
    }
  }
  // A null buffer with a positive capacity must also return 0.
  EXPECT_EQ(GetPluginInfo(0, nullptr, 64), 0) << "no buffer: nothing written";
}

// Only the first five bytes count: "VORN" followed by a zero byte. The trailing \1\1 is accepted,
// while lower case, a changed letter or a nonzero fifth byte is refused.
TEST_F(InfoTest, SignatureIsFiveExactBytes) {
  struct Case {
    const char* bytes;
    bool ok;
  };
  const Case cases[] = {
      {"VORN\0\1\1", true},  {"VORN\1\0\0", false}, {"vorn\0\0\0", false},
      {"VORX\0\0\0", false}, {"XORN\0\0\0", false}, {"\0\0\0\0\0\0\0", false},
  };
  for (const Case& c : cases) {
    // Streaming c.bytes as a C string stops at its first zero byte, so a failure message shows
    // only the letters before it.
    EXPECT_EQ(CheckSignature(reinterpret_cast<const unsigned char*>(c.bytes)), c.ok) << c.bytes;
  }
}

// Passes because the comparison gives up at the first differing byte; 'X' already differs from
// 'V'.
TEST_F(InfoTest, SignatureStopsAtFirstDifference) {
  // Only one byte exists; reading a second would be caught by ASan.
  Bytes one = {'X'};
  EXPECT_FALSE(CheckSignature(one.data()));
}

TEST_F(InfoTest, IsSupportedFromAddress) {
  Bytes good = Header(1, 1);
  Bytes bad = good;
  // Byte 4 is the fifth signature byte, which must be zero.
  bad[4] = 1;
  // With an address, the file name plays no part: a ".txt" name and a null name both give the
  // answer from the bytes alone.
  EXPECT_EQ(IsSupported("ignored.txt", reinterpret_cast<std::uintptr_t>(good.data())), 1);
  EXPECT_EQ(IsSupported(nullptr, reinterpret_cast<std::uintptr_t>(bad.data())), 0);
  // Five bytes are all that is read from an address.
  Bytes five(good.begin(), good.begin() + 5);
  EXPECT_EQ(IsSupported(nullptr, reinterpret_cast<std::uintptr_t>(five.data())), 1);
}

TEST_F(InfoTest, IsSupportedFromHandleReadsFromCurrentPosition) {
  Bytes file = {'j', 'u', 'n', 'k'};
  Bytes header = Header(3, 3);
  file.insert(file.end(), header.begin(), header.end());
  TempFile temp(file);
  HANDLE h =
      CreateFileA(temp.path(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  auto source = reinterpret_cast<std::uintptr_t>(h);
  // IsSupported treats values below 65536 as handles, so the test can only proceed if the handle
  // value falls in that range.
  ASSERT_LT(source, 65536u);
  EXPECT_EQ(IsSupported(nullptr, source), 0);  // at the start: "junk"
  // Skipping the four junk bytes shows that the header is looked for at the handle's current
  // position, not at the start of the file.
  ASSERT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
  EXPECT_EQ(IsSupported(nullptr, source), 1);
  // The position is set again so that the injected read fault, not where the file pointer was
  // left, is the only reason for the 0.
  ASSERT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
  PlatformFailFile(FileFault::Read);
  EXPECT_EQ(IsSupported(nullptr, source), 0);
  PlatformFailFile(FileFault::None);
  CloseHandle(h);
}

TEST_F(InfoTest, IsSupportedShortFileSeesClearedBuffer) {
  // "VORN" and end of file: the fifth byte is the cleared buffer's zero.
  // Recognising it is harmless: every later step checks the length.
  TempFile four(Bytes{'V', 'O', 'R', 'N'});
  // "VOR" plus the cleared zero byte differs from "VORN" at the fourth byte, so this file gives 0.
  TempFile three(Bytes{'V', 'O', 'R'});
  for (auto [path, expected] : {std::pair{four.path(), 1}, std::pair{three.path(), 0}}) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(IsSupported(nullptr, reinterpret_cast<std::uintptr_t>(h)), expected) << path;
    CloseHandle(h);
  }
}

TEST_F(InfoTest, IsSupportedValueBelow65536IsAHandle) {
  // Not an open handle: the read fails, so 0, and no memory at 0xFFFF is read.
  EXPECT_EQ(IsSupported(nullptr, 0xFFFF), 0);
  // Zero falls in the handle range too, so it is read as a handle and not as a null address.
  EXPECT_EQ(IsSupported(nullptr, 0), 0);
}

// The expected record bytes for a picture of the given size.
Bytes Record(std::int32_t width, std::int32_t height) {
  // Width at offset 8, height at 12 and the value 8 at byte 20; every other byte of the record is
  // zero.
  Bytes r(kPictureInfoRecordSize, 0);
  WriteU32(r.data() + 8, static_cast<std::uint32_t>(width));
  WriteU32(r.data() + 12, static_cast<std::uint32_t>(height));
  r[20] = 8;
  return r;
}

TEST_F(InfoTest, PictureInfoFromMemoryAndFile) {
  struct Case {
    const char* name;
    Bytes image;
    // In memory mode, the count passed is the image size minus this delta, so a delta of 1 makes
    // the input one byte short.
    std::uint32_t count_delta;  // memory mode: bytes dropped from the count
    // Kinds 1, 7 and 0xFFFFFF01 all read from memory here, while the file cases below pass 0 and
    // 8.
    std::uint32_t kind;
    std::int32_t result;
    Bytes record;  // empty: untouched
  };
  Bytes big = Header(640, 480);
  big.resize(5000, 0xEE);  // whatever follows byte 20 does not matter
  Bytes bad = Header(640, 480);
  bad[4] = 'X';
  const Case cases[] = {
      {"640x480 memory", big, 0, 1, ResultOk, Record(640, 480)},
      {"exactly 21", Header(7, 9), 0, 1, ResultOk, Record(7, 9)},
      {"20 bytes", Header(7, 9), 1, 1, ResultUnknownFormat, {}},
      {"stored as is", Header(-3, 0), 0, 1, ResultOk, Record(-3, 0)},
      {"kind 7 is memory", Header(2, 2), 0, 7, ResultOk, Record(2, 2)},
      {"upper bits ignored", Header(2, 2), 0, 0xFFFFFF01u, ResultOk, Record(2, 2)},
      {"bad signature", bad, 0, 1, ResultUnknownFormat, {}},
  };
  for (const Case& c : cases) {
    // Four 0xCC guard bytes past the record catch a write beyond kPictureInfoRecordSize; on
    // failure, the record itself must stay 0xCC too.
    Bytes record(kPictureInfoRecordSize + 4, 0xCC);
    std::int32_t result = GetPictureInfo(reinterpret_cast<const char*>(c.image.data()),
                                         static_cast<std::int32_t>(c.image.size() - c.count_delta),
                                         c.kind, record.data());
    EXPECT_EQ(result, c.result) << c.name;
    Bytes expected = c.record.empty() ? Bytes(kPictureInfoRecordSize, 0xCC) : c.record;
    expected.resize(kPictureInfoRecordSize + 4, 0xCC);
    EXPECT_EQ(record, expected) << c.name;
  }
}

TEST_F(InfoTest, PictureInfoFileCases) {
  Bytes file(100, 'z');
  Bytes header = Header(33, 44);
  file.insert(file.end(), header.begin(), header.end());
  TempFile at100(file);
  // Twenty bytes of header, one short of what GetPictureInfo needs.
  TempFile short_file(Bytes(header.begin(), header.begin() + 20));
  Bytes bad = header;
  bad[0] = 'v';
  TempFile not_vorn(bad);
  struct Case {
    const char* name;
    const char* path;
    std::int32_t offset;
    std::uint32_t kind;
    FileFault fault;
    std::int32_t result;
  };
  const Case cases[] = {
      {"at offset 100", at100.path(), 100, 0, FileFault::None, ResultOk},
      {"kind 8 is a file", at100.path(), 100, 8, FileFault::None, ResultOk},
      {"offset 0 is junk", at100.path(), 0, 0, FileFault::None, ResultUnknownFormat},
      {"offset -1", at100.path(), -1, 0, FileFault::None, ResultFileReadError},
      {"offset -5", at100.path(), -5, 0, FileFault::None, ResultFileReadError},
      {"offset past the end", at100.path(), 5000, 0, FileFault::None, ResultUnknownFormat},
      {"20-byte file", short_file.path(), 0, 0, FileFault::None, ResultUnknownFormat},
      {"not VORN", not_vorn.path(), 0, 0, FileFault::None, ResultUnknownFormat},
      {"missing file", "/nonexistent/x.vrn", 0, 0, FileFault::None, ResultFileReadError},
      {"a directory", "/tmp", 0, 0, FileFault::None, ResultFileReadError},
      {"open fails", at100.path(), 100, 0, FileFault::Open, ResultFileReadError},
      {"seek fails", at100.path(), 100, 0, FileFault::Seek, ResultFileReadError},
      {"read fails", at100.path(), 100, 0, FileFault::Read, ResultFileReadError},
      {"short read", at100.path(), 100, 0, FileFault::ShortRead, ResultUnknownFormat},
  };
  for (const Case& c : cases) {
    Bytes record(kPictureInfoRecordSize, 0xCC);
    PlatformFailFile(c.fault);
    EXPECT_EQ(GetPictureInfo(c.path, c.offset, c.kind, record.data()), c.result) << c.name;
    PlatformFailFile(FileFault::None);
    EXPECT_EQ(record, c.result == ResultOk ? Record(33, 44) : Bytes(kPictureInfoRecordSize, 0xCC))
        << c.name;
    // Every path, including each injected fault, must close what it opened, so the count of open
    // files returns to the fixture's files_.
    EXPECT_EQ(PlatformOpenFiles(), files_) << c.name;
  }
}

TEST_F(InfoTest, PreviewIsNotProvided) {
  // Refused as not implemented even when every argument is null or zero.
  EXPECT_EQ(GetPreview(nullptr, 0, 0, nullptr, nullptr, nullptr, 0), ResultNotImplemented);
}

}  // namespace
}  // namespace vorn_test
