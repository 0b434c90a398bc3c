/*
 * Helpers the tests share: they write bytes to uniquely named temporary files, build sparse files,
 * call the plug-in's GetPicture and ComposePicture exports and copy the two returned memory blocks
 * into plain vectors before freeing them as a host would. DecodeMemory, DecodeFile and Compose all
 * end in Collect, which reads the width and height from the info block to know how many pixel
 * bytes to copy. Image builds a stored image with the grey palette, and TopDownRows turns the
 * bottom-up pixel block into top-first rows using 4-byte-aligned strides.
 */
#include "tests/test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vorn_test {

TempFile::TempFile(const Bytes& bytes, const std::string& tag) {
  // The atomic counter gives each TempFile made in this process, on any thread, its own name; the
  // process id keeps test processes running at once apart.
  static std::atomic<int> counter{0};
  const char* dir = std::getenv("TMPDIR");
  path_ = std::string(dir ? dir : "/tmp") + "/vorn-test-" + std::to_string(::getpid()) + "-" +
          std::to_string(counter++) + "-" + tag + ".vrn";
  // A failed write fails the test, but the object is still built, so the destructor still removes
  // whatever was left.
  EXPECT_TRUE(vorn::SaveBytes(path_, bytes));
}

TempFile::~TempFile() { std::remove(path_.c_str()); }

bool MakeSparseFile(const char* path, std::uint64_t size, std::uint64_t offset,
                    const Bytes& bytes) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // ftruncate sets the full size as holes first, then pwrite puts the bytes at offset; close is
  // still attempted when either step fails.
  bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
            ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && ok;
}

namespace {

Decoded Collect(std::int32_t result, HLOCAL info_block, HLOCAL pixel_block) {
  Decoded decoded;
  decoded.result = result;
  // Only Ok and Aborted hand back blocks; any other result returns with empty info and pixels.
  if (result != ResultOk && result != ResultAborted) return decoded;
  if (info_block == nullptr || pixel_block == nullptr) {
    ADD_FAILURE() << "result " << result << " without both blocks";
    return decoded;
  }
  // A host locks both blocks to read them; a block that locks to null (a
  // zero-byte one, on Windows) is of no use to it, whatever the picture.
  const auto* info = static_cast<const unsigned char*>(LocalLock(info_block));
  const auto* pixels = static_cast<const unsigned char*>(LocalLock(pixel_block));
  if (info == nullptr || pixels == nullptr) {
    ADD_FAILURE() << "result " << result << " with a block that locks to null";
  } else {
    decoded.info.assign(info, info + kBitmapInfoSize);
    PictureSize size{};
    // The pixel count comes from the width and height stored at offsets 4 and 8 of the info block.
    EXPECT_EQ(CalculatePictureSize(ReadI32(info + 4), ReadI32(info + 8), &size), SizeCheck::Ok);
    decoded.pixels.assign(pixels, pixels + size.pixel_bytes);
  }
  // Both blocks are unlocked and freed even when one locked to null, so PlatformTest's live-block
  // count returns to where it began.
  LocalUnlock(info_block);
  LocalUnlock(pixel_block);
  LocalFree(info_block);
  LocalFree(pixel_block);
  return decoded;
}

}  // namespace

Decoded DecodeMemory(const Bytes& image, ProgressCallback progress, std::int32_t user) {
  HLOCAL info = nullptr, pixels = nullptr;
  // With 1 the first argument is the image bytes and the second their size; DecodeFile passes 0, a
  // path and an offset instead.
  std::int32_t result =
      GetPicture(reinterpret_cast<const char*>(image.data()),
                 static_cast<std::int32_t>(image.size()), 1, &info, &pixels, progress, user);
  return Collect(result, info, pixels);
}

Decoded DecodeFile(const char* path, std::int32_t offset) {
  HLOCAL info = nullptr, pixels = nullptr;
  std::int32_t result = GetPicture(path, offset, 0, &info, &pixels, nullptr, 0);
  return Collect(result, info, pixels);
}

Decoded Compose(const Bytes& image, ProgressCallback progress, std::int32_t user) {
  HLOCAL info = nullptr, pixels = nullptr;
  std::int32_t result = ComposePicture(image.data(), static_cast<std::uint32_t>(image.size()),
                                       &info, &pixels, progress, user);
  return Collect(result, info, pixels);
}

vorn::StoredImage Image(std::int32_t width, std::int32_t height, std::uint8_t transparent,
                        std::vector<vorn::StoredLayer> layers) {
  vorn::StoredImage image;
  image.width = width;
  image.height = height;
  image.transparent = transparent;
  image.palette = vorn::GreyPalette();
  image.layers = std::move(layers);
  return image;
}

std::vector<Bytes> TopDownRows(const Decoded& decoded, std::uint32_t width, std::uint32_t height) {
  std::vector<Bytes> rows;
  // Rows are padded to a multiple of 4 bytes: width 5 gives stride 8, width 4 stays 4.
  std::uint32_t stride = (width + 3) & ~3u;
  for (std::uint32_t r = 0; r < height; ++r) {
    // The block is bottom-up, so top row r sits at block row height - 1 - r: with height 3, row 0
    // starts at 2 * stride.
    auto begin = decoded.pixels.begin() + static_cast<long>((height - 1 - r) * stride);
    rows.emplace_back(begin, begin + width);
  }
  return rows;
}

std::uint64_t Fnv1a(const Bytes& bytes) {
  // The 64-bit FNV-1a offset basis and prime.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string SourceDir() { return VORN_SOURCE_DIR; }

bool InCi() {
  const char* ci = std::getenv("CI");
  // Unset, empty, "false" and "0" count as not CI; any other value, such as "true" or "1", does.
  return ci != nullptr && *ci != '\0' && std::strcmp(ci, "false") != 0 && std::strcmp(ci, "0") != 0;
}

}  // namespace vorn_test
