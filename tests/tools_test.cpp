// vorn-convert and vorn-write as a user meets them, run as programs: the
// everyday mistakes (a forgotten output name, an output that is an input, a
// full disk, a PNG that claims a huge size) cost no file and no crash, and
// what is written shows the picture the user sees.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/platform_control.h"
#include "reference/reference_decoder.h"
#include "tests/test_support.h"
#include "tests/tool_runner.h"
#include "tools/arguments.h"
#include "tools/files.h"
#include "vorn_version.h"

namespace vorn_test {
namespace {

const std::string kConvert = std::string(VORN_TOOLS_DIR) + "/vorn-convert";
const std::string kWrite = std::string(VORN_TOOLS_DIR) + "/vorn-write";

class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vorn-tools-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, const Bytes& bytes) const {
    ASSERT_TRUE(vorn::SaveBytes(Path(name), bytes)) << name;
  }
  Bytes Get(const std::string& name) const {
    Bytes bytes;
    vorn::LoadBytes(Path(name), &bytes);
    return bytes;
  }
  void Sample(const std::string& name, const std::string& as = "") const {
    Bytes bytes;
    ASSERT_TRUE(vorn::LoadBytes(SourceDir() + "/samples/" + name, &bytes));
    Put(as.empty() ? name : as, bytes);
  }
  // Every name in the folder (and its subfolders), sorted.
  std::vector<std::string> Files(const std::string& sub = "") const {
    std::vector<std::string> names;
    DIR* d = ::opendir(Path(sub).c_str());
    while (dirent* e = d ? ::readdir(d) : nullptr) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      names.push_back(sub.empty() ? n : sub + "/" + n);
    }
    if (d) ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  Outcome Convert(const std::vector<std::string>& args, const RunOptions& options = {}) const {
    return RunProgram(kConvert, args, dir_, options);
  }
  Outcome Write(const std::vector<std::string>& args, const RunOptions& options = {}) const {
    return RunProgram(kWrite, args, dir_, options);
  }
  // The picture the plug-in decodes from a .vrn here, top row first.
  std::vector<Bytes> Decoded(const std::string& name, std::uint32_t width, std::uint32_t height,
                             Bytes* colour_table = nullptr) const {
    const vorn_test::Decoded d = DecodeFile(Path(name).c_str());
    EXPECT_EQ(d.result, ResultOk) << name;
    if (d.result != ResultOk) return {};
    if (colour_table) colour_table->assign(d.info.begin() + 40, d.info.end());
    return TopDownRows(d, width, height);
  }

  std::string dir_;
};

// Reads a FIFO on a thread of its own, as whoever the command writes to.
class FifoReader {
 public:
  explicit FifoReader(std::string path) : path_(std::move(path)) {
    thread_ = std::thread([this] {
      const int fd = ::open(path_.c_str(), O_RDONLY);
      char chunk[4096];
      ssize_t got;
      while (fd >= 0 && (got = ::read(fd, chunk, sizeof chunk)) > 0)
        bytes_.insert(bytes_.end(), chunk, chunk + got);
      if (fd >= 0) ::close(fd);
    });
  }
  // What came through; a writer that never came is stood in for.
  Bytes Finish() {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    thread_.join();
    return bytes_;
  }

 private:
  std::string path_;
  Bytes bytes_;
  std::thread thread_;
};

std::string Describe(const Outcome& o) {
  return "status " + std::to_string(o.status) + "\nstdout: " + o.out + "\nstderr: " + o.err;
}

PalettedPng Png(std::uint32_t width, std::uint32_t height, Bytes pixels, std::size_t colours,
                Bytes alpha = {}) {
  PalettedPng png;
  png.width = width;
  png.height = height;
  png.pixels = std::move(pixels);
  for (std::size_t i = 0; i < colours; ++i) {
    png.palette.insert(png.palette.end(),
                       {static_cast<std::uint8_t>(10 * i), static_cast<std::uint8_t>(20 + i),
                        static_cast<std::uint8_t>(30 + i)});
  }
  png.alpha = std::move(alpha);
  return png;
}

TEST_F(ToolsTest, ConvertsAsAViewerDecodes) {
  Sample("landscape.vrn");
  Sample("odd-width.vrn");
  Outcome o = Convert({"landscape.vrn"});
  ASSERT_EQ(o.status, 0) << Describe(o);
  EXPECT_NE(o.out.find("landscape.vrn -> landscape.png (320 x 200)"), std::string::npos);
  // The PNG holds exactly the plug-in's picture and colours.
  PalettedPng png;
  ASSERT_TRUE(ReadPng(Path("landscape.png"), &png));
  Bytes table;
  std::vector<Bytes> rows = Decoded("landscape.vrn", 320, 200, &table);
  ASSERT_EQ(png.width, 320u);
  for (std::uint32_t y = 0; y < 200; ++y) {
    ASSERT_TRUE(std::equal(rows[y].begin(), rows[y].end(), png.pixels.begin() + y * 320)) << y;
  }
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(png.palette[3 * i], table[4 * i + 2]);
    EXPECT_EQ(png.palette[3 * i + 2], table[4 * i]);
  }
  // BMP: the plug-in's blocks behind a 14-byte file header.
  o = Convert({"odd-width.vrn", "b.bmp"});
  ASSERT_EQ(o.status, 0) << Describe(o);
  EXPECT_EQ(Get("b.bmp").size(), 14u + 1064 + 160 * 93);
  // A PNG made into a VORN image and back is the same PNG.
  o = Write({"again.vrn", "landscape.png"});
  ASSERT_EQ(o.status, 0) << Describe(o);
  EXPECT_NE(o.out.find("320 x 200, 1 layer, transparent index"), std::string::npos) << o.out;
  ASSERT_EQ(Convert({"again.vrn", "again.png"}).status, 0);
  PalettedPng again;
  ASSERT_TRUE(ReadPng(Path("again.png"), &again));
  EXPECT_EQ(again.pixels, png.pixels);
  EXPECT_EQ(Files(), (std::vector<std::string>{"again.png", "again.vrn", "b.bmp", "landscape.png",
                                               "landscape.vrn", "odd-width.vrn"}));
}

TEST_F(ToolsTest, DefaultNamesAndNamesWithSpacesAndAccents) {
  Sample("tiny.vrn", "été photo.vrn");
  Sample("tiny.vrn", "noext");
  ASSERT_EQ(::mkdir(Path("写真").c_str(), 0755), 0);
  Sample("tiny.vrn", "写真/猫.VRN");
  EXPECT_EQ(Convert({"été photo.vrn"}).status, 0);
  EXPECT_EQ(Convert({"--bmp", "noext"}).status, 0);
  Outcome o = Convert({"写真/猫.VRN"});
  EXPECT_EQ(o.status, 0) << Describe(o);
  EXPECT_NE(o.out.find("写真/猫.VRN -> 写真/猫.png"), std::string::npos) << o.out;
  EXPECT_EQ(Files(), (std::vector<std::string>{"noext", "noext.bmp", "été photo.png",
                                               "été photo.vrn", "写真"}));
  EXPECT_EQ(Files("写真"), (std::vector<std::string>{"写真/猫.VRN", "写真/猫.png"}));
}

// A name as long as a folder entry may be is written: its temporary
// file's name is cut to fit beside it (at a letter's start, for a name in
// any script), and nothing is left behind.
TEST_F(ToolsTest, NamesAsLongAsTheSystemAllows) {
  const std::string latin(251, 'a');  // with ".png", the 255 bytes a name may have
  std::string japanese;
  for (int i = 0; i < 83; ++i) japanese += "\xe5\x86\x99";  // 写: 249 bytes
  Sample("tiny.vrn");
  Sample("tiny.vrn", japanese + ".vrn");
  ASSERT_TRUE(WritePng(Path("layer.png"), Png(2, 1, {0, 1}, 2)));
  struct Case {
    const char* name;
    bool write;
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {"a PNG of 255 bytes' name", false, {"tiny.vrn", latin + ".png"}, latin + ".png"},
      {"a BMP", false, {"-f", "tiny.vrn", latin + ".bmp"}, latin + ".bmp"},
      {"the name made from a Japanese one", false, {japanese + ".vrn"}, japanese + ".png"},
      {"a VORN image", true, {latin + ".vrn", "layer.png"}, latin + ".vrn"},
  };
  for (const Case& c : cases) {
    const std::size_t before = Files().size();
    const Outcome o = c.write ? Write(c.args) : Convert(c.args);
    EXPECT_EQ(o.status, 0) << c.name << "\n" << Describe(o);
    EXPECT_FALSE(Get(c.out).empty()) << c.name;
    EXPECT_EQ(Files().size(), before + 1) << c.name << ": the output, and nothing else";
  }
}

// Each mistake is refused before any work, and every file is as it was.
TEST_F(ToolsTest, OutputNameMistakesCostNoFile) {
  Sample("tiny.vrn", "a.vrn");
  Sample("tiny.vrn", "b.vrn");
  Sample("odd-width.vrn", "c.vrn");
  ASSERT_EQ(Convert({"a.vrn", "a.png"}).status, 0);
  ASSERT_EQ(Convert({"a.vrn", "front.png"}).status, 0);
  ASSERT_EQ(::symlink("a.vrn", Path("link.png").c_str()), 0);
  ASSERT_EQ(::link(Path("a.png").c_str(), Path("same.vrn").c_str()), 0);
  ASSERT_EQ(::mkdir(Path("d1").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Path("d2").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Path("out").c_str(), 0755), 0);
  Sample("tiny.vrn", "d1/pic.vrn");
  Sample("odd-width.vrn", "d2/pic.vrn");
  struct Case {
    const char* name;
    bool write;  // vorn-write, else vorn-convert
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {"a forgotten output name", false, {"a.vrn", "b.vrn"}, "b.vrn: the output would be a PNG"},
      {"*.vrn", false, {"a.vrn", "b.vrn", "c.vrn"}, "--out-dir"},
      {"the input as output", false, {"a.vrn", "a.vrn"}, "a.vrn: the output would be a PNG"},
      {"the input through a link", false, {"a.vrn", "link.png"}, "link.png is an input"},
      {"an unknown extension", false, {"a.vrn", "a.jpg"}, "name the output .png or .bmp"},
      {"no extension", false, {"a.vrn", "out"}, "name the output .png or .bmp"},
      {"--bmp with a .png name", false, {"--bmp", "a.vrn", "a.png"}, "--bmp asks for BMP"},
      {"two inputs, one name",
       false,
       {"--out-dir", "out", "d1/pic.vrn", "d2/pic.vrn"},
       "d1/pic.vrn and d2/pic.vrn would both be written to out/pic.png"},
      {"no such folder", false, {"--out-dir", "nowhere", "a.vrn"}, "nowhere: no such folder"},
      {"a file as the folder", false, {"--out-dir", "a.png", "b.vrn"}, "a.png: not a folder"},
      {"an unknown option", false, {"--png", "a.vrn"}, "unknown option --png"},
      {"nothing to do", false, {}, "no picture given"},
      {"layers in the output's place", true, {"front.png", "a.png"}, "the output comes first"},
      {"the input as output", true, {"a.png", "a.png"}, "the output comes first"},
      {"the input through a link", true, {"same.vrn", "a.png"}, "same.vrn is an input"},
      {"not a .vrn name", true, {"out.bin", "a.png"}, "name the output .vrn"},
      {"a transparent index out of range",
       true,
       {"o.vrn", "a.png", "--transparent", "300"},
       "--transparent 300: the index is a whole number from 0 to 255"},
      {"a transparent index that is no number",
       true,
       {"--transparent=x1", "o.vrn", "a.png"},
       "--transparent x1"},
      {"a half-transparency that is neither",
       true,
       {"--half-transparent", "half", "o.vrn", "a.png"},
       "say opaque or transparent"},
      {"only an output", true, {"o.vrn"}, "an output and at least one layer"},
      {"a value given twice",
       true,
       {"--transparent", "3", "o.vrn", "a.png", "--transparent=5"},
       "--transparent is given twice (3, 5)"},
      {"a folder given twice",
       false,
       {"--out-dir", "d1", "--out-dir", "d2", "a.vrn"},
       "--out-dir is given twice"},
      {"words after --version", false, {"--version", "a.vrn"}, "--version takes nothing else"},
      {"words after --version", true, {"--version", "o.vrn"}, "--version takes nothing else"},
      {"--bmp before info", false, {"--bmp", "info", "a.vrn"}, "--bmp does not apply"},
      {"--bmp after info", false, {"info", "--bmp", "a.vrn"}, "--bmp does not apply"},
      {"--out-dir with info", false, {"info", "a.vrn", "--out-dir=out"}, "--out-dir does not"},
      {"a plug-in to load, where it is built in",
       false,
       {"--plugin", "vorn.spi", "info", "a.vrn"},
       "--plugin: this vorn-convert has the plug-in built in"},
      {"a value for an option that takes none", false, {"--force=yes", "a.vrn"}, "takes no value"},
      {"standard input twice", false, {"--out-dir", "out", "-", "-"}, "named twice"},
      {"standard input twice", true, {"o.vrn", "-", "-"}, "named twice"},
      {"standard input without an output name", false, {"-"}, "name the output"},
      {"standard input into a folder", false, {"--out-dir", "out", "-"}, "name the output"},
  };
  const std::vector<std::string> files = Files();
  std::vector<Bytes> before;
  for (const std::string& f : files) before.push_back(Get(f));
  for (const Case& c : cases) {
    const Outcome o = c.write ? Write(c.args) : Convert(c.args);
    EXPECT_EQ(o.status, 2) << c.name << "\n" << Describe(o);
    EXPECT_NE(o.err.find(c.says), std::string::npos) << c.name << "\n" << Describe(o);
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.name << ": one line\n" << o.err;
    EXPECT_EQ(Files(), files) << c.name;
    for (std::size_t i = 0; i < files.size(); ++i)
      EXPECT_TRUE(Get(files[i]) == before[i]) << c.name << ": " << files[i];
  }
  EXPECT_TRUE(Files("out").empty());
}

TEST_F(ToolsTest, StandardOutputGetsOnlyThePicture) {
  Sample("tiny.vrn");
  ASSERT_EQ(Convert({"tiny.vrn", "tiny.png"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string input;  // standard input
    const char* says;
  };
  const Case cases[] = {
      {{"tiny.vrn", "-"}, "", "tiny.vrn -> -"},
      {{"tiny.vrn", "/dev/stdout"}, "", "tiny.vrn -> /dev/stdout"},
      // A filter: the second - is the output.
      {{"-", "-"}, Path("tiny.vrn"), "- -> -"},
  };
  for (const Case& c : cases) {
    Outcome o = Convert(c.args, RunOptions{0, 0, {}, c.input});
    ASSERT_EQ(o.status, 0) << c.says << "\n" << Describe(o);
    EXPECT_TRUE(Bytes(o.out.begin(), o.out.end()) == Get("tiny.png")) << c.says;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
  }
  // vorn-write into the file standard output is: the status line goes
  // aside, not into the VORN image.
  ASSERT_TRUE(WritePng(Path("layer.png"), Png(2, 1, {0, 1}, 2)));
  ASSERT_EQ(Write({"file.vrn", "layer.png"}).status, 0);
  Outcome o = RunProgram("/bin/bash", {"-c", "\"$0\" out.vrn layer.png >out.vrn", kWrite}, dir_);
  EXPECT_EQ(o.status, 0) << Describe(o);
  EXPECT_NE(o.err.find("out.vrn: 2 x 1, 1 layer"), std::string::npos) << o.err;
  EXPECT_TRUE(Get("out.vrn") == Get("file.vrn")) << "the VORN image, and nothing else";
  o = Convert({"--bmp", "tiny.vrn", "-"});
  EXPECT_EQ(o.out.size(), 14u + 1064 + 8) << Describe(o);
  EXPECT_EQ(Convert({"tiny.vrn", "/dev/null"}).status, 0);
}

// Standard output that is the very file of an input, opened by the shell
// to append or to write in place, is refused like any output that is an
// input: the picture is never written into the file it is decoded from.
TEST_F(ToolsTest, StandardOutputThatIsAnInputIsRefused) {
  Sample("tiny.vrn");
  struct Case {
    const char* command;  // run by bash in the folder; $0 is vorn-convert
    const char* says;
  };
  const Case cases[] = {
      {"\"$0\" tiny.vrn - >>tiny.vrn", "- (standard output) is tiny.vrn, an input"},
      {"\"$0\" tiny.vrn - 1<>tiny.vrn", "- (standard output) is tiny.vrn, an input"},
      {"\"$0\" tiny.vrn /dev/stdout >>tiny.vrn", "/dev/stdout (standard output) is tiny.vrn"},
      {"\"$0\" - - <tiny.vrn >>tiny.vrn", "is standard input's file, an input"},
  };
  const Bytes before = Get("tiny.vrn");
  for (const Case& c : cases) {
    const Outcome o = RunProgram("/bin/bash", {"-c", c.command, kConvert}, dir_);
    EXPECT_EQ(o.status, 2) << c.command << "\n" << Describe(o);
    EXPECT_NE(o.err.find(c.says), std::string::npos) << c.command << "\n" << o.err;
    EXPECT_TRUE(Get("tiny.vrn") == before) << c.command;
  }
  // Standard output elsewhere is no input.
  EXPECT_EQ(RunProgram("/bin/bash", {"-c", "\"$0\" - - <tiny.vrn >t.png", kConvert}, dir_).status,
            0);
}

// A write that fails halfway (ulimit -f) leaves the old output as it was
// and no temporary file behind.
TEST_F(ToolsTest, AFailedWriteKeepsTheOldOutput) {
  Sample("landscape.vrn");
  Put("landscape.png", Bytes{'o', 'l', 'd'});
  Put("keep.vrn", Bytes{'o', 'l', 'd'});
  ASSERT_EQ(Convert({"landscape.vrn", "big.png"}).status, 0);  // for vorn-write to read
  const std::vector<std::string> files = Files();
  const RunOptions small{4096, 0};
  Outcome o = Convert({"-f", "landscape.vrn"}, small);
  EXPECT_EQ(o.status, 1) << Describe(o);
  EXPECT_NE(o.err.find("landscape.png: cannot write: File too large"), std::string::npos) << o.err;
  EXPECT_EQ(Get("landscape.png"), (Bytes{'o', 'l', 'd'}));
  o = Convert({"--bmp", "landscape.vrn", "landscape.bmp"}, small);
  EXPECT_EQ(o.status, 1) << Describe(o);
  o = Write({"--force", "keep.vrn", "big.png"}, small);
  EXPECT_EQ(o.status, 1) << Describe(o);
  EXPECT_NE(o.err.find("keep.vrn: cannot write: File too large"), std::string::npos) << o.err;
  EXPECT_EQ(Get("keep.vrn"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(Files(), files) << "a temporary file was left, or a partial output";
  // An unwritable place says why.
  o = Convert({"landscape.vrn", "no/such/dir.png"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("no/such/dir.png: cannot write: No such file or directory"),
            std::string::npos)
      << o.err;
}

// zlib's result is checked: a compressor that cannot have its memory gives
// an error and no file, not a PNG with an empty picture.
TEST_F(ToolsTest, ACompressorWithoutMemoryWritesNothing) {
  if (UnderAddressSanitizer()) GTEST_SKIP() << "ASan's malloc comes first";
  Sample("tiny.vrn");
  // 65,536 bytes: each of zlib's four buffers at the default settings.
  const RunOptions failing{
      0, 0, {std::string("LD_PRELOAD=") + VORN_FAIL_MALLOC, "VORN_FAIL_SIZE=65536"}};
  Outcome o = Convert({"tiny.vrn"}, failing);
  EXPECT_EQ(o.status, 1) << Describe(o);
  EXPECT_NE(o.err.find("tiny.png: cannot write: out of memory for the compressor"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(Files(), (std::vector<std::string>{"tiny.vrn"}));
}

TEST_F(ToolsTest, HugeClaimsAreRefusedBeforeMemoryIsAskedFor) {
  ASSERT_TRUE(WriteClaimingPng(Path("wide.png"), 100000, 100000));
  ASSERT_TRUE(WriteClaimingPng(Path("wider.png"), 1000000, 1000000));
  ASSERT_TRUE(WriteClaimingPng(Path("46341.png"), 46341, 46341));
  // Within what the plug-in decodes, but the file holds two rows of it;
  // interlaced, the picture comes in passes, and memory follows them.
  ASSERT_TRUE(WriteClaimingPng(Path("40000.png"), 40000, 40000));
  ASSERT_TRUE(WriteClaimingPng(Path("40000-interlaced.png"), 40000, 40000, true));
  ASSERT_TRUE(WriteClaimingPng(Path("46000-interlaced.png"), 46000, 46000, true));
  const RunOptions tight{0, UnderAddressSanitizer() ? 0 : 64u << 20};
  for (const char* name : {"wide.png", "wider.png", "46341.png"}) {
    Outcome o = Write({"out.vrn", name}, tight);
    EXPECT_EQ(o.status, 1) << name << "\n" << Describe(o);
    EXPECT_NE(o.err.find(std::string(name) + ": "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("too large for the plug-in to decode"), std::string::npos) << o.err;
  }
  for (const char* name : {"40000.png", "40000-interlaced.png", "46000-interlaced.png"}) {
    Outcome o = Write({"out.vrn", name}, tight);
    EXPECT_EQ(o.status, 1) << name << "\n" << Describe(o);
    EXPECT_NE(o.err.find(std::string(name) + ": cannot read"), std::string::npos) << o.err;
  }
  // One row of 2,147,483,000 pixels, which the plug-in could decode: the
  // row is asked for, but memory in use follows the rows the file holds
  // (no limit on the address space here; the resident set is measured).
  ASSERT_TRUE(WriteClaimingPng(Path("wide-row.png"), 2147483000, 1));
  ASSERT_TRUE(WriteClaimingPng(Path("wide-row-interlaced.png"), 2147483000, 1, true));
  for (const char* name : {"wide-row.png", "wide-row-interlaced.png"}) {
    Outcome o = Write({"out.vrn", name});
    EXPECT_EQ(o.status, 1) << name << "\n" << Describe(o);
    EXPECT_NE(o.err.find(std::string(name) + ": cannot read"), std::string::npos) << o.err;
    if (!UnderAddressSanitizer()) {
      EXPECT_LT(o.peak_kb, 64 << 10) << name << ": KiB in use";
    }
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{
                         "40000-interlaced.png", "40000.png", "46000-interlaced.png", "46341.png",
                         "wide-row-interlaced.png", "wide-row.png", "wide.png", "wider.png"}));
}

// The converter needs the plug-in's blocks and little more: a 196-megapixel
// picture converts in an address space of its blocks plus 200 MiB.
TEST_F(ToolsTest, LargePicturesConvertInBoundedMemory) {
  if (UnderAddressSanitizer()) GTEST_SKIP() << "no address-space limit under ASan";
  vorn::StoredImage image;
  image.width = image.height = 14000;
  image.palette = vorn::GreyPalette();
  image.layers = {vorn::StoredLayer{{{0, 0xFFFFFFFFu, 9}}, {}}};
  Put("large.vrn", vorn::Serialize(image));
  const RunOptions limits{0, 2ull * 14000 * 14000 + (200u << 20)};
  Outcome o = Convert({"large.vrn"}, limits);
  EXPECT_EQ(o.status, 0) << Describe(o);
  o = Convert({"--bmp", "large.vrn"}, limits);
  EXPECT_EQ(o.status, 0) << Describe(o);
  EXPECT_EQ(Get("large.bmp").size(), 14u + 1064 + 14000u * 14000);
}

// Memory that runs out is one line naming the file it ran out for, status
// 1, and nothing left behind: the plug-in's blocks for a picture, the runs
// and literals vorn-write holds for a layer until it is written.
TEST_F(ToolsTest, MemoryThatRunsOutIsSaidWithTheFile) {
  if (UnderAddressSanitizer()) GTEST_SKIP() << "no address-space limit under ASan";
  vorn::StoredImage image;
  image.width = image.height = 6000;
  image.palette = vorn::GreyPalette();
  image.layers = {vorn::StoredLayer{{{0, 0xFFFFFFFFu, 9}}, {}}};
  Put("large.vrn", vorn::Serialize(image));
  // 36 million literals: no stretch of ten repeats.
  PalettedPng literals = Png(6000, 6000, Bytes(6000u * 6000), 200);
  for (std::size_t i = 0; i < literals.pixels.size(); ++i)
    literals.pixels[i] = static_cast<std::uint8_t>(i % 200);
  ASSERT_TRUE(WritePng(Path("literals.png"), literals));
  struct Case {
    bool write;
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {false, {"large.vrn"}, "vorn-convert: large.vrn: too large for this process's memory"},
      {true,
       {"out.vrn", "literals.png"},
       "vorn-write: literals.png: out of memory for its runs and literals (6000 x 6000)"},
  };
  const std::vector<std::string> files = Files();
  for (const Case& c : cases) {
    const RunOptions tight{0, 24u << 20};
    const Outcome o = c.write ? Write(c.args, tight) : Convert(c.args, tight);
    EXPECT_EQ(o.status, 1) << c.says << "\n" << Describe(o);
    EXPECT_EQ(o.err.rfind(c.says, 0), 0u) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(Files(), files) << c.says;
  }
}

struct Transparency {
  const char* name;
  std::vector<PalettedPng> layers;
  std::vector<std::string> options;
  Bytes expected;  // decoded, 4 x 1
  int status;
  const char* says;
};

// What a viewer shows of the layers is what the plug-in decodes.
TEST_F(ToolsTest, TheWriterKeepsThePictureTheUserSees) {
  const Transparency cases[] = {
      {"without a transparency chunk every index is opaque, 0 included",
       {Png(4, 1, {0, 1, 0, 4}, 5), Png(4, 1, {2, 2, 2, 2}, 5)},
       {},
       {0, 1, 0, 4},
       0,
       ""},
      {"every fully transparent entry is see-through",
       {Png(4, 1, {1, 2, 3, 0}, 5, {255, 0, 0}), Png(4, 1, {4, 4, 4, 4}, 5, {255, 0, 0})},
       {},
       {4, 4, 3, 0},
       0,
       ""},
      {"half-transparent entries in use are refused",
       {Png(4, 1, {1, 2, 3, 0}, 5, {255, 0, 128}), Png(4, 1, {4, 4, 4, 4}, 5, {255, 0, 128})},
       {},
       {},
       1,
       "palette entries 2 are half-transparent"},
      {"... or taken as opaque",
       {Png(4, 1, {1, 2, 3, 0}, 5, {255, 0, 128}), Png(4, 1, {4, 4, 4, 4}, 5, {255, 0, 128})},
       {"--half-transparent", "opaque"},
       {4, 2, 3, 0},
       0,
       ""},
      {"... or as transparent",
       {Png(4, 1, {1, 2, 3, 0}, 5, {255, 0, 128}), Png(4, 1, {4, 4, 4, 4}, 5, {255, 0, 128})},
       {"--half-transparent=transparent"},
       {4, 4, 3, 0},
       0,
       ""},
      {"a transparent index that opaque pixels use is refused",
       {Png(4, 1, {1, 2, 3, 0}, 5), Png(4, 1, {4, 4, 4, 4}, 5)},
       {"--transparent", "3"},
       {},
       1,
       "index 3 is used by opaque pixels"},
      {"a free transparent index is taken",
       {Png(4, 1, {1, 2, 3, 0}, 5, {255, 0}), Png(4, 1, {4, 4, 4, 4}, 5, {255, 0})},
       {"--transparent", "7"},
       {4, 2, 3, 0},
       0,
       ""},
  };
  for (const Transparency& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back("out.vrn");
    for (std::size_t i = 0; i < c.layers.size(); ++i) {
      const std::string name = "layer" + std::to_string(i) + ".png";
      ASSERT_TRUE(WritePng(Path(name), c.layers[i]));
      args.push_back(name);
    }
    ::unlink(Path("out.vrn").c_str());
    Outcome o = Write(args);
    EXPECT_EQ(o.status, c.status) << c.name << "\n" << Describe(o);
    if (c.status != 0) {
      EXPECT_NE(o.err.find(c.says), std::string::npos) << c.name << "\n" << o.err;
      continue;
    }
    std::vector<Bytes> rows = Decoded("out.vrn", 4, 1);
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0], c.expected) << c.name;
  }
}

// The RGBA a viewer shows of PNG layers stacked front first: a pixel is
// the first layer's that shows there (alpha 255), else see-through.
std::vector<std::uint32_t> ShownByPngs(const std::vector<PalettedPng>& layers) {
  std::vector<std::uint32_t> shown(layers[0].pixels.size(), 0);
  for (std::size_t p = 0; p < shown.size(); ++p) {
    for (const PalettedPng& layer : layers) {
      const std::uint8_t i = layer.pixels[p];
      if (i < layer.alpha.size() && layer.alpha[i] == 0) continue;
      shown[p] = std::uint32_t(layer.palette[3 * i]) << 24 | layer.palette[3 * i + 1] << 16 |
                 layer.palette[3 * i + 2] << 8 | 255;
      break;
    }
  }
  return shown;
}

// The same for a VORN image, through the step-by-step decoder.
std::vector<std::uint32_t> ShownByVorn(const Bytes& image) {
  const vorn_reference::Picture picture = vorn_reference::Decode(image);
  EXPECT_EQ(picture.result, 0);
  if (picture.result != 0) return {};
  const std::uint32_t width = ReadU32(picture.info.data() + 4);
  const std::uint32_t height = ReadU32(picture.info.data() + 8);
  const std::uint32_t stride = (width + 3) / 4 * 4;
  std::vector<std::uint32_t> shown;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t i = picture.pixels[(height - 1 - y) * stride + x];
      const std::uint8_t* bgr = picture.info.data() + 40 + 4 * i;
      shown.push_back(
          i == image[20] ? 0 : std::uint32_t(bgr[2]) << 24 | bgr[1] << 16 | bgr[0] << 8 | 255);
    }
  }
  return shown;
}

// A palette entry that the front layer makes see-through and the back layer
// paints opaque is not the one chosen as transparent: the back's pixels of
// that colour stay in sight.
TEST_F(ToolsTest, AnEntrySeeThroughInFrontAndOpaqueBehindStaysInSight) {
  const std::vector<PalettedPng> layers = {Png(4, 1, {1, 2, 1, 0}, 5, {255, 0}),
                                           Png(4, 1, {1, 1, 1, 3}, 5)};
  ASSERT_TRUE(WritePng(Path("front.png"), layers[0]));
  ASSERT_TRUE(WritePng(Path("back.png"), layers[1]));
  const Outcome o = Write({"out.vrn", "front.png", "back.png"});
  ASSERT_EQ(o.status, 0) << Describe(o);
  EXPECT_EQ(ShownByVorn(Get("out.vrn")), ShownByPngs(layers));
}

// The layer count takes two bytes: 257 layers and the most, 65,535, each
// with the only opaque pixels in its last layer, are written and seen whole.
TEST_F(ToolsTest, EveryLayerCountsUpToTheMost) {
  const PalettedPng clear = Png(2, 1, {1, 1}, 3, {255, 0});
  const PalettedPng last = Png(2, 1, {2, 0}, 3, {255, 0});
  ASSERT_TRUE(WritePng(Path("c.png"), clear));
  ASSERT_TRUE(WritePng(Path("o.png"), last));
  for (const std::size_t count : {std::size_t{257}, std::size_t{65535}}) {
    SCOPED_TRACE(count);
    std::vector<std::string> args = {"-f", "out.vrn"};
    args.insert(args.end(), count - 1, "c.png");
    args.push_back("o.png");
    const Outcome o = Write(args);
    ASSERT_EQ(o.status, 0) << Describe(o);
    EXPECT_NE(o.out.find(std::to_string(count) + " layers"), std::string::npos) << o.out;
    const Bytes image = Get("out.vrn");
    ASSERT_GT(image.size(), 20u);
    EXPECT_EQ(ReadU16(image.data() + 18), count);
    std::vector<PalettedPng> layers(count - 1, clear);
    layers.push_back(last);
    EXPECT_EQ(ShownByVorn(image), ShownByPngs(layers));
  }
  // One more is refused before anything is written.
  std::vector<std::string> args = {"over.vrn"};
  args.insert(args.end(), 65536, "c.png");
  const Outcome o = Write(args);
  EXPECT_EQ(o.status, 2) << Describe(o);
  EXPECT_NE(o.err.find("at most 65,535 layers"), std::string::npos) << o.err;
  EXPECT_TRUE(Get("over.vrn").empty());
}

// Outputs get the mode a new file gets under the user's umask, and a file
// replaced keeps its own; a file written directly keeps its mode too.
TEST_F(ToolsTest, OutputsGetTheModesFilesShouldHave) {
  Sample("tiny.vrn");
  const mode_t old_mask = ::umask(022);
  auto mode_of = [&](const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::stat(Path(name).c_str(), &st), 0) << name;
    return st.st_mode & 07777;
  };
  EXPECT_EQ(Convert({"tiny.vrn", "new.png"}).status, 0);
  EXPECT_EQ(mode_of("new.png"), 0644u);
  EXPECT_EQ(Write({"new.vrn", "new.png"}).status, 0);
  EXPECT_EQ(mode_of("new.vrn"), 0644u);
  for (const mode_t asked : {mode_t{0600}, mode_t{0640}, mode_t{0755}, mode_t{02750}}) {
    SCOPED_TRACE(asked);
    ASSERT_EQ(::chmod(Path("new.png").c_str(), asked), 0);
    ASSERT_EQ(::chmod(Path("new.vrn").c_str(), asked), 0);
    // What the system kept of it (it may drop a set-group-ID bit).
    const mode_t kept = mode_of("new.png");
    EXPECT_EQ(Convert({"-f", "tiny.vrn", "new.png"}).status, 0);
    EXPECT_EQ(mode_of("new.png"), kept);
    EXPECT_EQ(Write({"--force", "new.vrn", "new.png"}).status, 0);
    EXPECT_EQ(mode_of("new.vrn"), kept);
  }
  // Another umask, another mode for a new file.
  ::umask(027);
  EXPECT_EQ(Convert({"tiny.vrn", "other.png"}).status, 0);
  EXPECT_EQ(mode_of("other.png"), 0640u);
  ::umask(old_mask);
}

// A BMP is a file header, then the step-by-step decoder's two blocks: the
// header's size and offset are what a viewer reads the pixels by.
TEST_F(ToolsTest, ABmpIsItsHeaderAndTheDecodersBlocks) {
  for (const char* sample : {"odd-width.vrn", "tiny.vrn"}) {
    SCOPED_TRACE(sample);
    Sample(sample);
    const Outcome o = Convert({"-f", sample, "out.bmp"});
    ASSERT_EQ(o.status, 0) << Describe(o);
    const Bytes bmp = Get("out.bmp");
    Bytes image;
    ASSERT_TRUE(vorn::LoadBytes(SourceDir() + "/samples/" + sample, &image));
    const vorn_reference::Picture expected = vorn_reference::Decode(image);
    ASSERT_EQ(expected.result, 0);
    ASSERT_EQ(bmp.size(), 14 + expected.info.size() + expected.pixels.size());
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(ReadU32(bmp.data() + 2), bmp.size());
    EXPECT_EQ(ReadU32(bmp.data() + 6), 0u);
    EXPECT_EQ(ReadU32(bmp.data() + 10), 14u + 1064u);
    EXPECT_TRUE(std::equal(expected.info.begin(), expected.info.end(), bmp.begin() + 14));
    EXPECT_TRUE(std::equal(expected.pixels.begin(), expected.pixels.end(), bmp.begin() + 1078));
  }
}

// Layers with their own palettes are merged onto one, colour for colour.
TEST_F(ToolsTest, LayersWithDifferentPalettesKeepTheirColours) {
  PalettedPng front = Png(4, 1, {0, 1, 2, 2}, 3, {255, 255, 0});
  front.palette = {255, 0, 0, 0, 255, 0, 0, 0, 0};  // red, green, (see-through)
  PalettedPng back = Png(4, 1, {1, 1, 0, 1}, 2);
  back.palette = {0, 0, 255, 255, 0, 0};  // blue, red
  ASSERT_TRUE(WritePng(Path("front.png"), front));
  ASSERT_TRUE(WritePng(Path("back.png"), back));
  Outcome o = Write({"out.vrn", "front.png", "back.png"});
  ASSERT_EQ(o.status, 0) << Describe(o);
  EXPECT_NE(o.out.find("palettes merged into 3 colours"), std::string::npos) << o.out;
  Bytes table;
  std::vector<Bytes> rows = Decoded("out.vrn", 4, 1, &table);
  ASSERT_EQ(rows.size(), 1u);
  auto rgb = [&](std::uint8_t index) {
    return Bytes{table[4 * index + 2], table[4 * index + 1], table[4 * index]};
  };
  EXPECT_EQ(rgb(rows[0][0]), (Bytes{255, 0, 0}));
  EXPECT_EQ(rgb(rows[0][1]), (Bytes{0, 255, 0}));
  EXPECT_EQ(rgb(rows[0][2]), (Bytes{0, 0, 255}));  // the back layer's blue shows through
  EXPECT_EQ(rgb(rows[0][3]), (Bytes{255, 0, 0}));
  // 256 different opaque colours leave no index for transparency.
  PalettedPng all = Png(256, 1, {}, 256);
  for (int i = 0; i < 256; ++i) all.pixels.push_back(static_cast<std::uint8_t>(i));
  all.palette.assign(768, 0);
  for (int i = 0; i < 256; ++i) all.palette[3 * i] = static_cast<std::uint8_t>(i);
  ASSERT_TRUE(WritePng(Path("all.png"), all));
  o = Write({"all.vrn", "all.png"});
  EXPECT_EQ(o.status, 1) << Describe(o);
  EXPECT_NE(o.err.find("256 different colours"), std::string::npos) << o.err;
  // 256 indices in use, but only 200 colours: they are merged.
  for (int i = 0; i < 256; ++i) all.palette[3 * i] = static_cast<std::uint8_t>(i % 200);
  ASSERT_TRUE(WritePng(Path("all.png"), all));
  o = Write({"all.vrn", "all.png"});
  EXPECT_EQ(o.status, 0) << Describe(o);
  EXPECT_NE(o.out.find("transparent index 200"), std::string::npos) << o.out;
}

// Packed indices and interlacing read as plain 8-bit rows; the sizes leave
// some interlacing passes empty and cut others short.
TEST_F(ToolsTest, PngsOfEveryPaletteDepth) {
  const std::uint32_t sizes[][2] = {{1, 1}, {2, 3}, {13, 7}, {17, 33}};
  for (int depth : {1, 2, 4, 8}) {
    for (bool interlaced : {false, true}) {
      for (const auto& size : sizes) {
        const std::uint32_t w = size[0], h = size[1];
        PalettedPng png = Png(w, h, {}, std::size_t{1} << depth);
        for (std::uint32_t i = 0; i < w * h; ++i)
          png.pixels.push_back(
              static_cast<std::uint8_t>((i * 7 + i / w) % std::min(1u << depth, 200u)));
        png.bit_depth = depth;
        png.interlaced = interlaced;
        ASSERT_TRUE(WritePng(Path("in.png"), png));
        Outcome o = Write({"-f", "out.vrn", "in.png"});
        ASSERT_EQ(o.status, 0) << depth << "\n" << Describe(o);
        std::vector<Bytes> rows = Decoded("out.vrn", w, h);
        for (std::uint32_t y = 0; y < rows.size(); ++y) {
          EXPECT_TRUE(std::equal(rows[y].begin(), rows[y].end(), png.pixels.begin() + y * w))
              << w << " x " << h << ", depth " << depth << (interlaced ? ", interlaced" : "")
              << ", row " << y;
        }
      }
    }
  }
}

TEST_F(ToolsTest, BadInputsSayWhatIsWrong) {
  Sample("tiny.vrn");
  ASSERT_EQ(::mkdir(Path("folder.vrn").c_str(), 0755), 0);
  Put("not-vorn.vrn",
      Bytes{'n', 'o', 'p', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  PalettedPng small = Png(2, 2, {0, 1, 1, 0}, 2);
  ASSERT_TRUE(WritePng(Path("small.png"), small));
  PalettedPng other = Png(3, 2, {0, 1, 1, 0, 0, 0}, 2);
  ASSERT_TRUE(WritePng(Path("other.png"), other));
  struct Case {
    const char* name;
    bool write;
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const std::string fixtures = SourceDir() + "/tests/fixtures/";
  const Case cases[] = {
      {"missing",
       false,
       {"missing.vrn", "x.png"},
       1,
       "missing.vrn: cannot open: No such file or directory"},
      {"a folder", false, {"folder.vrn", "x.png"}, 1, "folder.vrn: cannot open: it is a folder"},
      {"not VORN",
       false,
       {"not-vorn.vrn", "x.png"},
       1,
       "not-vorn.vrn: not a VORN image, or one that ends too early: no VORN signature (result 2)"},
      {"truncated",
       false,
       {fixtures + "truncated-landscape.vrn", "x.png"},
       1,
       "the file ends inside layer 2 (result 2)"},
      {"too large",
       false,
       {fixtures + "pixels-overflow-32-bits.vrn", "x.png"},
       1,
       "too large to decode in the plug-in's memory: its pixel block would be over 2^31 - 1 bytes"},
      {"empty as PNG",
       false,
       {fixtures + "empty-0x0.vrn", "x.png"},
       1,
       "the picture is empty (0 x 0), which PNG cannot hold"},
      {"a VORN image as a layer", true, {"x.vrn", "tiny.vrn"}, 1, "tiny.vrn: not a readable PNG"},
      {"a folder as a layer", true, {"x.vrn", "."}, 1, ".: cannot open: it is a folder"},
      {"a missing layer",
       true,
       {"x.vrn", "missing.png"},
       1,
       "missing.png: cannot open: No such file or directory"},
      {"layers of two sizes",
       true,
       {"x.vrn", "small.png", "other.png"},
       1,
       "other.png: 3 x 2, but small.png is 2 x 2"},
      {"some failed, some written",
       false,
       {"--out-dir", ".", "tiny.vrn", "not-vorn.vrn"},
       1,
       "not-vorn.vrn: not a VORN image"},
  };
  for (const Case& c : cases) {
    const Outcome o = c.write ? Write(c.args) : Convert(c.args);
    EXPECT_EQ(o.status, c.status) << c.name << "\n" << Describe(o);
    EXPECT_NE(o.err.find(c.says), std::string::npos) << c.name << "\n" << Describe(o);
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.name << ": one line\n" << o.err;
  }
  EXPECT_EQ(Get("tiny.png").size() > 0, true) << "the good file of the batch was written";
}

// info gives the plug-in's verdict on every checked-in file, exits 0 only
// for what it decodes, and reads no file whole.
TEST_F(ToolsTest, InfoAgreesWithThePlugIn) {
  std::ifstream table(SourceDir() + "/tests/expected.csv");
  int rows = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string file, result;
    std::getline(fields, file, ',');
    std::getline(fields, result, ',');
    const Outcome o = Convert({"info", SourceDir() + "/" + file});
    EXPECT_EQ(o.status, result == "0" ? 0 : 1) << file << "\n" << Describe(o);
    EXPECT_NE(o.out.find("(result " + result), std::string::npos) << file << "\n" << o.out;
    ++rows;
  }
  EXPECT_GT(rows, 20);
  Outcome o = Convert({"info", SourceDir() + "/samples/landscape.vrn"});
  EXPECT_NE(o.out.find("layer 2: 630 runs, 18332 literals"), std::string::npos) << o.out;
  // A valid picture padded past 4 GiB: refused, as GetPicture refuses it, in
  // little memory.
  Bytes landscape;
  ASSERT_TRUE(vorn::LoadBytes(SourceDir() + "/samples/landscape.vrn", &landscape));
  if (!MakeSparseFile(Path("padded.vrn").c_str(), (1ull << 32) + 1000, 0, landscape)) {
    // A continuous-integration run must not pass without the case.
    if (InCi()) FAIL() << "this machine cannot make a sparse file of 4 GiB";
    GTEST_SKIP() << "this machine cannot make a sparse file of 4 GiB, so the case of a "
                    "picture padded past 4 GiB is not run";
  }
  o = Convert({"info", "padded.vrn"}, RunOptions{0, UnderAddressSanitizer() ? 0 : 64u << 20});
  EXPECT_EQ(o.status, 1) << Describe(o);
  EXPECT_NE(o.out.find("refused by GetPicture (result 4"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("over 2 GiB"), std::string::npos) << o.out;
}

// An output that exists is refused unless -f or --force says to replace it,
// with one line naming it; the command's other pictures are still made.
TEST_F(ToolsTest, ExistingOutputsAreKeptUnlessForced) {
  Sample("landscape.vrn");
  Sample("tiny.vrn");
  ASSERT_EQ(Convert({"tiny.vrn", "layer.png"}).status, 0);  // for vorn-write
  Put("mountains.png", Bytes{'p', 'h', 'o', 't', 'o'});
  Put("tiny.png", Bytes{'o', 'l', 'd'});
  Put("o.vrn", Bytes{'o', 'l', 'd'});
  ASSERT_EQ(::mkdir(Path("out").c_str(), 0755), 0);
  Put("out/tiny.png", Bytes{'o', 'l', 'd'});
  ASSERT_EQ(::symlink("nowhere", Path("dangling.png").c_str()), 0);
  struct Case {
    const char* name;
    bool write;
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {"the name made from the input", false, {"tiny.vrn"}, "tiny.png: already exists"},
      {"vorn-convert * beside a photo", false, {"landscape.vrn", "mountains.png"}, "mountains.png"},
      {"one of several", false, {"--out-dir", "out", "landscape.vrn", "tiny.vrn"}, "out/tiny.png"},
      {"a link to nothing", false, {"tiny.vrn", "dangling.png"}, "dangling.png"},
      {"the VORN image", true, {"o.vrn", "layer.png"}, "o.vrn: already exists"},
  };
  for (const Case& c : cases) {
    const Outcome o = c.write ? Write(c.args) : Convert(c.args);
    EXPECT_EQ(o.status, 1) << c.name << "\n" << Describe(o);
    EXPECT_NE(o.err.find(std::string(c.says)), std::string::npos) << c.name << "\n" << o.err;
    EXPECT_NE(o.err.find("already exists; -f or --force replaces it"), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.name << ": one line\n" << o.err;
  }
  EXPECT_EQ(Get("mountains.png"), (Bytes{'p', 'h', 'o', 't', 'o'}));
  EXPECT_EQ(Get("tiny.png"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(Get("o.vrn"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(Get("out/tiny.png"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(Files("out"), (std::vector<std::string>{"out/landscape.png", "out/tiny.png"}))
      << "the picture beside the refused one is written";
  // Forced, anywhere on the line.
  EXPECT_EQ(Convert({"tiny.vrn", "-f"}).status, 0);
  EXPECT_EQ(Convert({"--force", "tiny.vrn", "dangling.png"}).status, 0);
  EXPECT_EQ(Write({"o.vrn", "layer.png", "--force"}).status, 0);
  PalettedPng png;
  EXPECT_TRUE(ReadPng(Path("tiny.png"), &png));
  EXPECT_TRUE(ReadPng(Path("dangling.png"), &png));
  EXPECT_EQ(DecodeFile(Path("o.vrn").c_str()).result, ResultOk);
  // A file that appears while the command works is not replaced either.
  RunOptions appearing{0, 0, {std::string("LD_PRELOAD=") + VORN_STOP_AT_FSYNC}};
  appearing.on_stop = [this](pid_t) { Put("late.png", Bytes{'n', 'e', 'w'}); };
  const Outcome o = Convert({"tiny.vrn", "late.png"}, appearing);
  EXPECT_EQ(o.status, 1) << Describe(o);
  EXPECT_NE(o.err.find("late.png: cannot write: it already exists"), std::string::npos) << o.err;
  EXPECT_EQ(Get("late.png"), (Bytes{'n', 'e', 'w'}));
  EXPECT_EQ(Files().size(), 9u) << "no temporary file is left";
}

// What is written directly is decided by what the name is, not where it
// lives: a regular file in /dev/shm goes through a temporary file like any
// other, while a FIFO or /dev/null is written as it is, and never counts
// as an existing file.
TEST_F(ToolsTest, ANameIsWrittenAsWhatItIs) {
  Sample("landscape.vrn");
  Sample("tiny.vrn");
  ASSERT_EQ(Convert({"tiny.vrn"}).status, 0);
  char shm_name[] = "/dev/shm/vorn-tools-XXXXXX";
  ASSERT_NE(::mkdtemp(shm_name), nullptr) << "Linux keeps shared memory in /dev/shm";
  const std::string shm = shm_name;
  Outcome o = Convert({"tiny.vrn", shm + "/tiny.png"});
  EXPECT_EQ(o.status, 0) << Describe(o);
  Bytes bytes;
  EXPECT_TRUE(vorn::LoadBytes(shm + "/tiny.png", &bytes) && bytes == Get("tiny.png"));
  o = Convert({"--out-dir", shm, "landscape.vrn"});
  EXPECT_EQ(o.status, 0) << Describe(o);
  // ulimit -f: the file there is kept whole.
  ASSERT_TRUE(vorn::SaveBytes(shm + "/tiny.png", Bytes{'o', 'l', 'd'}));
  o = Convert({"-f", "landscape.vrn", shm + "/tiny.png"}, RunOptions{4096});
  EXPECT_EQ(o.status, 1) << Describe(o);
  EXPECT_NE(o.err.find("cannot write: File too large"), std::string::npos) << o.err;
  EXPECT_TRUE(vorn::LoadBytes(shm + "/tiny.png", &bytes) && bytes == (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(std::system(("test $(ls -A '" + shm + "' | wc -l) = 2").c_str()), 0)
      << "a temporary file was left in " << shm;
  EXPECT_EQ(std::system(("rm -rf '" + shm + "'").c_str()), 0);
  // A FIFO gets the picture as it is, with nothing beside it.
  ASSERT_EQ(::mkfifo(Path("pipe.png").c_str(), 0644), 0);
  FifoReader reader(Path("pipe.png"));
  o = Convert({"tiny.vrn", "pipe.png"});
  EXPECT_TRUE(reader.Finish() == Get("tiny.png"));
  EXPECT_EQ(o.status, 0) << Describe(o);
  EXPECT_NE(o.err.find("tiny.vrn -> pipe.png"), std::string::npos) << "status lines go aside";
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"landscape.vrn", "pipe.png", "tiny.png", "tiny.vrn"}));
  o = Convert({"tiny.vrn", "/dev/null"});
  EXPECT_EQ(o.status, 0) << Describe(o);
}

// The PNG marks the image's transparent index fully transparent, so a
// picture made into a VORN image and back keeps what was see-through;
// --opaque gives exactly the bitmap a viewer gets; a BMP is that bitmap.
TEST_F(ToolsTest, ThePngKeepsTheTransparentIndex) {
  ASSERT_TRUE(WritePng(Path("front.png"), Png(4, 2, {0, 2, 2, 1, 2, 2, 0, 2}, 3, {255, 255, 0})));
  ASSERT_TRUE(WritePng(Path("back.png"), Png(4, 2, {1, 1, 2, 2, 2, 2, 2, 2}, 3, {255, 255, 0})));
  Outcome o = Write({"pic.vrn", "front.png", "back.png"});
  ASSERT_EQ(o.status, 0) << Describe(o);
  ASSERT_NE(o.out.find("transparent index 2"), std::string::npos) << o.out;
  const Bytes picture = {0, 1, 2, 1, 2, 2, 0, 2};  // 2 where both layers are see-through
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;  // standard input
    Bytes alpha;        // the PNG's transparency chunk
  };
  const Case cases[] = {
      {"by default", {"pic.vrn", "a.png"}, "", {255, 255, 0}},
      {"from standard input", {"-", "b.png"}, Path("pic.vrn"), {255, 255, 0}},
      {"--opaque", {"--opaque", "pic.vrn", "c.png"}, "", {}},
  };
  for (const Case& c : cases) {
    o = Convert(c.args, RunOptions{0, 0, {}, c.input});
    ASSERT_EQ(o.status, 0) << c.name << "\n" << Describe(o);
    PalettedPng png;
    ASSERT_TRUE(ReadPng(Path(c.args.back()), &png)) << c.name;
    EXPECT_EQ(png.pixels, picture) << c.name;
    EXPECT_EQ(png.alpha, c.alpha) << c.name;
  }
  EXPECT_TRUE(Get("a.png") == Get("b.png")) << "a stream gives the file's bytes";
  // The sample's index 0, and an index the chunk has to reach far for.
  Sample("landscape.vrn");
  ASSERT_TRUE(WritePng(Path("four.png"), Png(4, 1, {0, 1, 2, 3}, 4)));
  ASSERT_EQ(Write({"--transparent", "200", "wide.vrn", "four.png"}).status, 0);
  for (const char* name : {"landscape", "wide"}) {
    ASSERT_EQ(Convert({std::string(name) + ".vrn"}).status, 0);
    PalettedPng png;
    ASSERT_TRUE(ReadPng(Path(std::string(name) + ".png"), &png));
    const std::size_t index = name[0] == 'l' ? 0 : 200;
    ASSERT_EQ(png.alpha.size(), index + 1) << name;
    EXPECT_EQ(png.alpha[index], 0) << name;
    EXPECT_EQ(std::count(png.alpha.begin(), png.alpha.end(), 255), static_cast<long>(index));
  }
  // BMP: the plug-in's two blocks, as they are.
  ASSERT_EQ(Convert({"pic.vrn", "pic.bmp"}).status, 0);
  const vorn_test::Decoded d = DecodeFile(Path("pic.vrn").c_str());
  Bytes bmp = Get("pic.bmp");
  EXPECT_TRUE(Bytes(bmp.begin() + 14, bmp.begin() + 14 + 1064) == d.info);
  EXPECT_TRUE(Bytes(bmp.begin() + 14 + 1064, bmp.end()) == d.pixels);
}

// SIGINT, SIGTERM and SIGHUP remove an unfinished output's temporary file
// and end the command as the signal does; a file it would have replaced is
// as it was. Each command is stopped where its output is whole but not yet
// in place, and interrupted there.
TEST_F(ToolsTest, AnInterruptLeavesNoTemporaryFile) {
  Sample("landscape.vrn");
  ASSERT_EQ(Convert({"landscape.vrn", "layer.png"}).status, 0);
  Put("old.png", Bytes{'o', 'l', 'd'});
  Put("old.vrn", Bytes{'o', 'l', 'd'});
  const std::vector<std::string> files = Files();
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    RunOptions interrupted{0, 0, {std::string("LD_PRELOAD=") + VORN_STOP_AT_FSYNC}};
    int stops = 0;
    interrupted.on_stop = [&](pid_t child) {
      ++stops;
      ::kill(child, signal);
    };
    const Outcome outcomes[] = {
        Convert({"-f", "landscape.vrn", "old.png"}, interrupted),
        Convert({"landscape.vrn", "new.png"}, interrupted),
        Write({"-f", "old.vrn", "layer.png"}, interrupted),
    };
    EXPECT_EQ(stops, 3) << "signal " << signal;
    for (const Outcome& o : outcomes) EXPECT_EQ(o.status, 128 + signal) << Describe(o);
    EXPECT_EQ(Files(), files) << "signal " << signal;
    EXPECT_EQ(Get("old.png"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(Get("old.vrn"), (Bytes{'o', 'l', 'd'}));
  }
}

// Standard input, a pipe and a FIFO are read into memory and handed to the
// plug-in as bytes: the same picture as from the file, for both commands.
TEST_F(ToolsTest, StreamsAreReadIntoMemory) {
  Sample("landscape.vrn");
  ASSERT_EQ(Convert({"landscape.vrn", "file.png"}).status, 0);
  const RunOptions from_stdin{0, 0, {}, Path("landscape.vrn")};
  Outcome o = Convert({"-", "stdin.png"}, from_stdin);
  EXPECT_EQ(o.status, 0) << Describe(o);
  EXPECT_NE(o.out.find("- -> stdin.png (320 x 200)"), std::string::npos) << o.out;
  o = RunProgram("/bin/bash", {"-c", "\"$0\" <(cat landscape.vrn) pipe.png", kConvert}, dir_);
  EXPECT_EQ(o.status, 0) << Describe(o);
  ASSERT_EQ(::mkfifo(Path("fifo.vrn").c_str(), 0644), 0);
  std::thread writer([this] {
    Bytes bytes = Get("landscape.vrn");
    const int fd = ::open(Path("fifo.vrn").c_str(), O_WRONLY);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  });
  o = Convert({"fifo.vrn"});
  // A command that never opened the FIFO would leave the writer waiting:
  // a reader of our own lets it through (the picture fits the pipe).
  const int release = ::open(Path("fifo.vrn").c_str(), O_RDONLY | O_NONBLOCK);
  writer.join();
  if (release >= 0) ::close(release);
  EXPECT_EQ(o.status, 0) << Describe(o);
  for (const char* name : {"stdin.png", "pipe.png", "fifo.png"}) {
    EXPECT_TRUE(Get(name) == Get("file.png")) << name;
  }
  o = Convert({"info", "-"}, from_stdin);
  EXPECT_EQ(o.status, 0) << Describe(o);
  EXPECT_NE(o.out.find("decodes (result 0): 37,132 bytes"), std::string::npos) << o.out;
  // A stream that cannot be a VORN image is not read to its end.
  o = Convert({"/dev/zero", "zero.png"});
  EXPECT_EQ(o.status, 1) << Describe(o);
  EXPECT_NE(o.err.find("/dev/zero: not a VORN image"), std::string::npos) << o.err;
  // A layer from standard input.
  ASSERT_EQ(Write({"file.vrn", "file.png"}).status, 0);
  o = Write({"stdin.vrn", "-"}, RunOptions{0, 0, {}, Path("file.png")});
  EXPECT_EQ(o.status, 0) << Describe(o);
  EXPECT_TRUE(Get("stdin.vrn") == Get("file.vrn"));
}

// A stream is read only until its bytes cannot begin the picture wanted, so
// how many arrive before the reader stops depends on the pipe; what the
// command says must not: the same bytes in one write and in several give the
// same status and the same words, for both commands and for both formats'
// signatures, cut short and whole.
TEST_F(ToolsTest, AStreamsReasonIsDecidedByItsBytes) {
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
  gif.resize(100000, 0);
  Put("gif", gif);
  struct Case {
    std::string command;  // run with the stream as standard input
    std::string words;    // what it must say
  };
  const Case cases[] = {
      {"\"$0\" - out.png", "no VORN signature"},
      {"\"$0\" info -", "no VORN signature"},
      {"\"$1\" out.vrn -", "not a readable PNG"},
  };
  for (const Case& c : cases) {
    // Whole: every byte is there before the first read.
    const Outcome whole =
        RunProgram("/bin/bash", {"-c", c.command + " < gif", kConvert, kWrite}, dir_);
    // In pieces: six bytes, a pause long enough for the command to have
    // started and read them, then the rest.
    const Outcome pieces = RunProgram(
        "/bin/bash",
        {"-c", "{ head -c 6 gif; sleep 1; tail -c +7 gif; } | " + c.command, kConvert, kWrite},
        dir_);
    EXPECT_EQ(whole.status, 1) << c.command << "\n" << Describe(whole);
    EXPECT_NE((whole.out + whole.err).find(c.words), std::string::npos) << c.command << "\n"
                                                                        << Describe(whole);
    EXPECT_EQ(pieces.status, whole.status) << c.command << "\n" << Describe(pieces);
    EXPECT_EQ(pieces.err, whole.err) << c.command;
    EXPECT_EQ(pieces.out, whole.out) << c.command;
  }
}

// A stream longer than the limit is refused having read one byte past it,
// and no more; the rest is left where it was.
TEST(StreamReading, StopsOneBytePastTheLimit) {
  struct Case {
    std::size_t sent;
    bool ok;
    std::size_t kept;
  };
  const Case cases[] = {{5000, false, 1001}, {1001, false, 1001}, {1000, true, 1000}, {0, true, 0}};
  for (const Case& c : cases) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const Bytes sent(c.sent, 'x');  // within a pipe's buffer: written before any read
    ASSERT_EQ(::write(ends[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    ::close(ends[1]);
    Bytes got;
    std::string error;
    const bool ok =
        vorn::ReadStream("/dev/fd/" + std::to_string(ends[0]), 1000, nullptr, &got, &error);
    EXPECT_EQ(ok, c.ok) << c.sent << ": " << error;
    EXPECT_EQ(got.size(), c.kept) << c.sent;
    if (!c.ok) {
      EXPECT_EQ(error, "more than 1000 bytes; the rest was not read");
    }
    char rest[8192];
    const ssize_t left = ::read(ends[0], rest, sizeof rest);
    EXPECT_EQ(static_cast<std::size_t>(left), c.sent - c.kept) << c.sent;
    ::close(ends[0]);
  }
}

// info asks the plug-in (GetPictureInfo, then GetPicture decoding the
// picture) and gives the memory that decode held; words in the singular
// where there is one.
TEST_F(ToolsTest, InfoGivesWhatTheDecodeHeld) {
  Sample("tiny.vrn");
  PlatformResetPeak();
  const std::uint64_t before = PlatformBytesHeld();
  ASSERT_EQ(DecodeFile(Path("tiny.vrn").c_str()).result, ResultOk);
  const std::uint64_t held = PlatformPeakBytes() - before;
  Outcome o = Convert({"info", "tiny.vrn"});
  EXPECT_EQ(o.status, 0) << Describe(o);
  EXPECT_NE(o.out.find("2 layers"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("layer 1: 1 run, 0 literals"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("decodes (result 0): 982 bytes; the plug-in held " + vorn::Grouped(held) +
                       " bytes at most while decoding it"),
            std::string::npos)
      << o.out;
  ASSERT_TRUE(WritePng(Path("one.png"), Png(1, 1, {0}, 1)));
  ASSERT_EQ(Write({"one.vrn", "one.png"}).status, 0);
  o = Convert({"info", "one.vrn"});
  EXPECT_NE(o.out.find("1 layer, "), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("layer 0: 0 runs, 1 literal\n"), std::string::npos) << o.out;
}

// Options and -- mean the same before and after the command word and the
// names.
TEST_F(ToolsTest, OptionsReadTheSameAnywhere) {
  Sample("tiny.vrn");
  Sample("tiny.vrn", "-dash.vrn");
  Outcome o = Convert({"info", "--", "-dash.vrn"});
  EXPECT_EQ(o.status, 0) << Describe(o);
  EXPECT_EQ(o.out.rfind("-dash.vrn\n", 0), 0u) << o.out;
  o = Convert({"info", "--help"});
  EXPECT_EQ(o.status, 0) << Describe(o);
  EXPECT_NE(o.out.find("usage: "), std::string::npos) << o.out;
  o = Convert({"tiny.vrn", "--opaque", "t.png", "--bmp=no"});
  EXPECT_EQ(o.status, 2) << Describe(o);
  o = Convert({"tiny.vrn", "t.png", "--opaque"});
  EXPECT_EQ(o.status, 0) << Describe(o);
  PalettedPng png;
  ASSERT_TRUE(ReadPng(Path("t.png"), &png));
  EXPECT_TRUE(png.alpha.empty());
  o = Convert({"--", "-dash.vrn"});
  EXPECT_EQ(o.status, 0) << Describe(o);
  EXPECT_NE(Get("-dash.png").size(), 0u);
  ASSERT_TRUE(WritePng(Path("layer.png"), Png(2, 1, {0, 1}, 2)));
  o = Write({"o.vrn", "layer.png", "--transparent=7"});
  EXPECT_EQ(o.status, 0) << Describe(o);
  EXPECT_NE(o.out.find("transparent index 7"), std::string::npos) << o.out;
}

TEST_F(ToolsTest, HelpAndVersion) {
  const Outcome help = RunProgram(kConvert, {"--help"}, dir_);
  EXPECT_NE(help.out.find("--opaque"), std::string::npos) << help.out;
  for (const std::string& tool : {kConvert, kWrite}) {
    Outcome o = RunProgram(tool, {"--help"}, dir_);
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("usage: "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Exit status"), std::string::npos) << o.out;
    for (const char* option : {"-f, --force", "standard input"}) {
      EXPECT_NE(o.out.find(option), std::string::npos) << option << "\n" << o.out;
    }
    o = RunProgram(tool, {"--version"}, dir_);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, tool.substr(tool.rfind('/') + 1) + " " + VORN_VERSION + "\n");
  }
}

}  // namespace
}  // namespace vorn_test
