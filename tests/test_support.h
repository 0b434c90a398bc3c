// Shared helpers of the native tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "platform/platform_control.h"
#include "plugin/plugin.h"
#include "tools/vorn_writer.h"

namespace vorn_test {

// The plug-in's code and its platform layer live in the project's namespace.
using namespace vorn;

using Bytes = std::vector<std::uint8_t>;

// Checks that a test leaves no block or file of the plug-in's alive, and
// that no injected fault outlives it.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    blocks_ = PlatformLiveBlocks();
    files_ = PlatformOpenFiles();
  }
  void TearDown() override {
    PlatformFailAllocation(0);
    PlatformFailFile(FileFault::None);
    EXPECT_EQ(PlatformLiveBlocks(), blocks_) << "a memory block was left alive";
    EXPECT_EQ(PlatformOpenFiles(), files_) << "a file was left open";
  }
  std::size_t blocks_ = 0;
  std::size_t files_ = 0;
};

// A file in the test's temporary folder, removed when the test ends.
class TempFile {
 public:
  explicit TempFile(const Bytes& bytes, const std::string& tag = "image");
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// Makes path a file of size bytes, holes but for bytes at offset; false
// when the file system cannot.
bool MakeSparseFile(const char* path, std::uint64_t size, std::uint64_t offset, const Bytes& bytes);

// The picture the plug-in handed over, copied out of its two blocks.
struct Decoded {
  std::int32_t result = -100;
  Bytes info;    // 1064 bytes on success
  Bytes pixels;  // stride * height bytes on success
};

// Calls GetPicture on memory (or on a file when path is given) and frees the
// blocks as a host does.
Decoded DecodeMemory(const Bytes& image, ProgressCallback progress = nullptr,
                     std::int32_t user = 0);
Decoded DecodeFile(const char* path, std::int32_t offset = 0);
Decoded Compose(const Bytes& image, ProgressCallback progress = nullptr, std::int32_t user = 0);

// A one-line readable image: header fields, grey palette, explicit layers.
vorn::StoredImage Image(std::int32_t width, std::int32_t height, std::uint8_t transparent,
                        std::vector<vorn::StoredLayer> layers);

// The picture rows (top first, width bytes each) out of a bottom-up block.
std::vector<Bytes> TopDownRows(const Decoded& decoded, std::uint32_t width, std::uint32_t height);

std::uint64_t Fnv1a(const Bytes& bytes);
std::string SourceDir();

// True when the environment says this is a CI run (CI set, and not to
// "false" or "0"): there a test that cannot do its work fails instead of
// skipping, and nothing rewrites a checked-in file.
bool InCi();

}  // namespace vorn_test
