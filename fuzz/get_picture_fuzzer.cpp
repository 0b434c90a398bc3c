// GetPicture on any bytes, from memory or from a file at an offset, with a
// progress callback that never stops, stops at its first call or at its
// second, or none. Besides crashes and reads past the input (ASan), it
// traps silent faults: the result is the step-by-step decoder's; a success
// (or a stop after the work) hands over exactly its picture in two blocks
// that lock; the progress calls are the ones the work makes; the out
// variables are null after a 4 and untouched when nothing was allocated;
// and no block or file is left alive otherwise.
//
// Bytes 5 to 9 of a VORN header are never read by the plug-in, so they
// steer the call and a picture stays the same picture whatever they hold
// (the samples and fixtures hold zeros there: memory mode, no callback):
//   byte 5, bits 0-1: 0 no callback, 1 one that never stops, 2 one that
//                     stops at its first call, 3 one that stops at its second
//   byte 5, bit 2:    file mode, the picture written into a file after
//   bytes 6-7:        this many bytes (at most 4095) of something else.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform_control.h"
#include "plugin/plugin.h"
#include "reference/reference_decoder.h"

using namespace vorn;

namespace {

constexpr std::uint64_t kBlockLimit = 1u << 20;

struct Progress {
  int calls = 0;
  int stop_at = -1;  // the call (0 or 1) that answers "stop"; -1 never
  bool arguments_ok = true;
};
Progress g_progress;

std::int32_t VORN_STDCALL Report(std::int32_t numerator, std::int32_t denominator,
                                 std::int32_t user) {
  g_progress.arguments_ok =
      g_progress.arguments_ok && numerator == g_progress.calls && denominator == 1 && user == 7;
  return g_progress.calls++ == g_progress.stop_at ? 1 : 0;
}

// The file for file mode. Its name is chosen once; the file exists only for
// the length of one call, so a run that stops at a broken invariant leaves
// none behind.
struct ScratchFile {
  std::string path;
  ScratchFile() {
    const char* dir = std::getenv("TMPDIR");
    path = std::string(dir != nullptr ? dir : "/tmp") + "/vorn-fuzz-XXXXXX";
    const int fd = ::mkstemp(&path[0]);
    FUZZ_CHECK(fd >= 0);
    ::close(fd);
    ::unlink(path.c_str());
  }
  // Writes offset bytes of filler, then the image, and nothing after.
  void Hold(std::size_t offset, const std::vector<std::uint8_t>& image) {
    std::vector<std::uint8_t> bytes(offset);
    for (std::size_t i = 0; i < offset; ++i) bytes[i] = "VORN"[i % 5];  // a header's look
    bytes.insert(bytes.end(), image.begin(), image.end());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    FUZZ_CHECK(::close(fd) == 0);
  }
  void Release() { ::unlink(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ScratchFile scratch;
  const std::uint8_t steer = size > 5 ? data[5] : 0;
  const bool file_mode = (steer & 4) != 0;
  const std::size_t offset = file_mode && size > 7 ? (data[6] | (data[7] << 8)) & 0xFFF : 0;
  const int progress_kind = steer & 3;
  g_progress = Progress{};
  g_progress.stop_at = progress_kind == 2 ? 0 : progress_kind == 3 ? 1 : -1;

  // Pictures up to 1 MiB a block, each compared with the step-by-step
  // decoder; a larger claimed size is a quick 4.
  PlatformSetBlockLimit(kBlockLimit);
  const std::size_t blocks = PlatformLiveBlocks();
  const std::size_t files = PlatformOpenFiles();
  // An exact-size copy, so ASan sees any read past the end.
  std::vector<std::uint8_t> image(data, data + size);
  const std::vector<std::uint8_t> untouched = image;
  if (file_mode) scratch.Hold(offset, image);

  HLOCAL sentinel = reinterpret_cast<HLOCAL>(0x5151);
  HLOCAL info = sentinel, pixels = sentinel;
  const ProgressCallback progress = progress_kind != 0 ? Report : nullptr;
  const std::int32_t result =
      file_mode ? GetPicture(scratch.path.c_str(), static_cast<std::int32_t>(offset), 0, &info,
                             &pixels, progress, 7)
                : GetPicture(reinterpret_cast<const char*>(image.data()),
                             static_cast<std::int32_t>(size), 1, &info, &pixels, progress, 7);
  if (file_mode) scratch.Release();
  FUZZ_CHECK(image == untouched);
  FUZZ_CHECK(PlatformOpenFiles() == files);
  FUZZ_CHECK(g_progress.arguments_ok);

  // What the call should answer: the decoder's result, unless the callback
  // stopped it. The work starts (and the callback is first called) only for
  // at least a header's bytes that begin with the signature.
  const bool starts = size >= kFileHeaderSize && std::memcmp(image.data(), "VORN", 5) == 0;
  const bool file_fits = !file_mode || size <= kBlockLimit;
  const vorn_reference::Picture expected =
      file_fits ? vorn_reference::Decode(image, kBlockLimit) : vorn_reference::Picture{4, {}, {}};
  std::int32_t want = expected.result;
  int calls = 0;
  if (file_fits && starts) {
    calls = expected.result == ResultOk ? 2 : 1;
    if (g_progress.stop_at >= 0 && g_progress.stop_at < calls) {
      want = ResultAborted;
      calls = g_progress.stop_at + 1;
    }
  }
  FUZZ_CHECK(result == want);
  FUZZ_CHECK(progress == nullptr || g_progress.calls == calls);

  // The host owns two blocks after a success or a stop after the work.
  const bool handed_over = result == ResultOk || (result == ResultAborted && calls == 2);
  if (!handed_over) {
    FUZZ_CHECK(PlatformLiveBlocks() == blocks);
    if (result == ResultOutOfMemory) {
      FUZZ_CHECK(info == nullptr && pixels == nullptr);
    } else {
      FUZZ_CHECK(info == sentinel && pixels == sentinel);
    }
    return 0;
  }
  FUZZ_CHECK(PlatformLiveBlocks() == blocks + 2);
  const auto* header = static_cast<const unsigned char*>(LocalLock(info));
  const auto* rows = static_cast<const unsigned char*>(LocalLock(pixels));
  FUZZ_CHECK(header != nullptr && rows != nullptr);
  FUZZ_CHECK(PlatformBlockSize(info) == kBitmapInfoSize);
  const std::int32_t width = ReadI32(header + 4), height = ReadI32(header + 8);
  FUZZ_CHECK(width >= 0 && height >= 0);
  const std::uint64_t bytes = ((std::uint64_t(width) + 3) & ~3ull) * std::uint64_t(height);
  FUZZ_CHECK(bytes == 0 ? PlatformBlockSize(pixels) >= 1
                        : PlatformBlockSize(pixels) == static_cast<std::int64_t>(bytes));
  FUZZ_CHECK(expected.result == ResultOk && expected.pixels.size() == bytes);
  FUZZ_CHECK(std::memcmp(header, expected.info.data(), kBitmapInfoSize) == 0);
  FUZZ_CHECK(bytes == 0 || std::memcmp(rows, expected.pixels.data(), bytes) == 0);
  LocalUnlock(info);
  LocalUnlock(pixels);
  LocalFree(info);
  LocalFree(pixels);
  FUZZ_CHECK(PlatformLiveBlocks() == blocks);
  return 0;
}
