// Every sample and fixture decoded, file mode and memory mode, against the
// checked-in table of expected results (tests/expected.csv), and every file
// of the get_picture fuzz corpus against tests/corpus_expected.csv. The
// Windows test host decodes the same files through vorn.spi against the
// same tables. Every file is also decoded by the step-by-step decoder with
// the same block limit, which must give the same result and blocks, so no
// row merely agrees with what the plug-in once wrote. With
// VORN_UPDATE_EXPECTED=1 the test rewrites the tables instead (review the
// diff); under CI that is a failure, never a pass.
#include <dirent.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "reference/reference_decoder.h"
#include "tests/test_support.h"
#include "tools/samples.h"

namespace vorn_test {
namespace {

std::vector<std::string> FilesIn(const std::vector<const char*>& folders, bool only_vrn) {
  std::vector<std::string> files;
  for (const char* folder : folders) {
    DIR* dir = opendir((SourceDir() + "/" + folder).c_str());
    if (dir == nullptr) continue;
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name[0] != '.' &&
          (!only_vrn || (name.size() > 4 && name.substr(name.size() - 4) == ".vrn"))) {
        files.push_back(std::string(folder) + "/" + name);
      }
    }
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Hex(std::uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, v);
  return text;
}

// One row: file,result,width,height,info hash,pixels hash.
std::string Row(const std::string& file, const Decoded& d) {
  std::ostringstream row;
  row << file << "," << d.result;
  if (d.result == ResultOk && d.info.size() != kBitmapInfoSize) {
    row << ",blocks that do not lock";
  } else if (d.result == ResultOk) {
    row << "," << ReadI32(d.info.data() + 4) << "," << ReadI32(d.info.data() + 8) << ","
        << Hex(Fnv1a(d.info)) << "," << Hex(Fnv1a(d.pixels));
  } else {
    row << ",-,-,-,-";
  }
  return row.str();
}

// The plug-in's answer is the step-by-step decoder's, blocks included.
void ExpectAsReference(const Decoded& got, const Bytes& image, std::uint64_t max_bytes,
                       const std::string& what) {
  const vorn_reference::Picture expected = vorn_reference::Decode(image, max_bytes);
  EXPECT_EQ(got.result, expected.result) << what;
  if (got.result == ResultOk && expected.result == ResultOk) {
    EXPECT_TRUE(got.info == expected.info) << what << ": the bitmap-info block differs";
    EXPECT_TRUE(got.pixels == expected.pixels) << what << ": the pixel block differs";
  }
}

// Rewrites the table under VORN_UPDATE_EXPECTED, else compares with it.
void CompareWithTable(const std::string& table, const std::string& heading,
                      const std::vector<std::string>& rows) {
  const std::string table_path = SourceDir() + "/" + table;
  if (std::getenv("VORN_UPDATE_EXPECTED") != nullptr) {
    // A run that rewrites what it checks proves nothing.
    ASSERT_FALSE(InCi()) << "VORN_UPDATE_EXPECTED is set under CI: " << table
                         << " was neither rewritten nor checked";
    std::ofstream out(table_path);
    out << heading << "\n";
    for (const std::string& row : rows) out << row << "\n";
    GTEST_SKIP() << "rewrote " << table_path;
  }
  std::ifstream in(table_path);
  ASSERT_TRUE(in) << "no " << table_path << "; run with VORN_UPDATE_EXPECTED=1 to make it";
  std::vector<std::string> expected;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') expected.push_back(line);
  }
  EXPECT_EQ(rows, expected) << table << " differs";
}

const char kHeading[] =
    "# file,result,width,height,info block FNV-1a 64,pixel block FNV-1a 64 (padding included)";

using ExpectedResults = PlatformTest;

TEST_F(ExpectedResults, EveryFileMatchesItsRow) {
  std::vector<std::string> rows;
  for (const std::string& file : FilesIn({"samples", "tests/fixtures"}, true)) {
    Decoded from_file = DecodeFile((SourceDir() + "/" + file).c_str());
    Bytes bytes;
    ASSERT_TRUE(vorn::LoadBytes(SourceDir() + "/" + file, &bytes));
    Decoded from_memory = DecodeMemory(bytes);
    ExpectAsReference(from_file, bytes, kPlatformMaxBlock, file);
    rows.push_back(Row(file, from_file));
    EXPECT_EQ(Row(file, from_memory), rows.back()) << "memory and file mode differ";
  }
  CompareWithTable("tests/expected.csv", kHeading, rows);
}

// The fuzz corpus holds the inputs that reached the most of the plug-in.
// Its pictures were explored with blocks of at most 1 MiB; one larger would
// be decoded or not depending on the machine's memory, so it has no row.
TEST_F(ExpectedResults, EveryCorpusFileMatchesItsRow) {
  constexpr std::uint64_t kLimit = 1u << 20;
  std::vector<std::string> rows;
  for (const std::string& file : FilesIn({"fuzz/corpus/get_picture"}, false)) {
    Bytes bytes;
    ASSERT_TRUE(vorn::LoadBytes(SourceDir() + "/" + file, &bytes));
    PlatformSetBlockLimit(kLimit);
    Decoded d = DecodeMemory(bytes);
    PlatformSetBlockLimit(0);
    ExpectAsReference(d, bytes, kLimit, file);
    PictureSize size{};
    if (d.result == ResultOutOfMemory && bytes.size() >= kFileHeaderSize &&
        CalculatePictureSize(ReadI32(bytes.data() + 10), ReadI32(bytes.data() + 14), &size) ==
            SizeCheck::Ok) {
      continue;
    }
    rows.push_back(Row(file, d));
  }
  CompareWithTable("tests/corpus_expected.csv", kHeading, rows);
}

TEST(CheckedInFiles, AreWhatTheirDescriptionsMake) {
  for (auto [folder, files] : {std::pair{"samples", vorn::MakeSamples()},
                               std::pair{"tests/fixtures", vorn::MakeFixtures()},
                               std::pair{"fuzz/seeds/decode_layer", vorn::MakeLayerSeeds()}}) {
    for (const auto& [name, made] : files) {
      Bytes stored;
      std::string path = SourceDir() + "/" + folder + "/" + name;
      ASSERT_TRUE(vorn::LoadBytes(path, &stored)) << path;
      EXPECT_TRUE(stored == made) << path << " differs from what make-samples writes";
    }
  }
}

}  // namespace
}  // namespace vorn_test
