// libvorn.a exactly as the loaders link it, over the plain platform layer:
// its memory calls behave as the kernel's, and decodes in many threads at
// once need no lock (the ThreadSanitizer build runs this too).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "vorn/vorn.h"

namespace {

using namespace vorn;  // the plain platform layer

std::vector<std::uint8_t> ReadFile(const std::string& name) {
  std::vector<std::uint8_t> bytes;
  std::FILE* file = std::fopen((std::string(VORN_SOURCE_DIR) + "/" + name).c_str(), "rb");
  EXPECT_NE(file, nullptr) << name;
  if (file == nullptr) return bytes;
  std::uint8_t chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  std::fclose(file);
  return bytes;
}

TEST(PlainPlatform, BlocksBehaveAsTheKernelsDo) {
  HLOCAL fixed = LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, 10);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(LocalLock(fixed), fixed);  // a fixed block's handle is its bytes
  EXPECT_EQ(std::memcmp(fixed, "\0\0\0\0\0\0\0\0\0\0", 10), 0);
  EXPECT_EQ(LocalFree(fixed), nullptr);

  HLOCAL movable = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, 100);
  ASSERT_NE(movable, nullptr);
  auto* bytes = static_cast<std::uint8_t*>(LocalLock(movable));
  ASSERT_NE(bytes, nullptr);
  EXPECT_NE(static_cast<void*>(bytes), movable);  // a movable handle is not its bytes
  EXPECT_EQ(bytes[0] | bytes[99], 0);
  bytes[99] = 1;  // all 100 bytes are there
  LocalUnlock(movable);
  EXPECT_EQ(LocalFree(movable), nullptr);

  // As on Windows: a zero-byte movable block is a block with nothing to lock.
  HLOCAL empty = LocalAlloc(LMEM_MOVEABLE, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(LocalLock(empty), nullptr);
  EXPECT_EQ(LocalFree(empty), nullptr);
  EXPECT_EQ(LocalAlloc(LMEM_MOVEABLE, SIZE_MAX - 4), nullptr);
}

TEST(PlainLibrary, DecodesInManyThreadsAtOnce) {
  struct File {
    std::vector<std::uint8_t> bytes;
    std::uint32_t width;
    std::vector<std::uint8_t> indices;  // decoded alone, before the threads start
  };
  std::vector<File> files;
  for (const char* name :
       {"samples/landscape.vrn", "samples/odd-width.vrn", "tests/fixtures/runs-out-of-order.vrn"}) {
    File file{ReadFile(name), 0, {}};
    VornPicture picture;
    ASSERT_EQ(vorn_read_header(file.bytes.data(), file.bytes.size(), &picture), VORN_OK);
    file.width = picture.width;
    file.indices.resize(std::size_t{picture.width} * picture.height);
    ASSERT_EQ(vorn_decode(file.bytes.data(), file.bytes.size(), &picture, file.indices.data(),
                          file.width, file.indices.size()),
              VORN_OK);
    files.push_back(file);
  }
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&files, &mismatches, t] {
      for (int i = 0; i < 20; ++i) {
        const File& file = files[std::size_t(t + i) % files.size()];
        std::vector<std::uint8_t> indices(file.indices.size());
        VornPicture picture;
        if (vorn_decode(file.bytes.data(), file.bytes.size(), &picture, indices.data(), file.width,
                        indices.size()) != VORN_OK ||
            indices != file.indices) {
          ++mismatches[std::size_t(t)];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

}  // namespace
