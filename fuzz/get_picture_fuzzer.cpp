// GetPicture in memory mode on any bytes. Besides crashes and reads past the
// input (ASan), it traps silent faults: a success must hand over exactly the
// picture the step-by-step decoder makes, in two blocks of the right sizes,
// and any other result must leave no block alive.
#include <cstring>
#include <vector>

#include "bench/reference_decoder.h"
#include "decode/decode.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform_control.h"
#include "plugin/plugin.h"

namespace {
std::int32_t VORN_STDCALL Go(std::int32_t, std::int32_t, std::int32_t) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Pictures up to 1 MiB a block, each compared with the step-by-step
  // decoder; a larger claimed size is a quick 4.
  PlatformSetBlockLimit(1u << 20);
  const std::size_t blocks = PlatformLiveBlocks();
  // An exact-size copy, so ASan sees any read past the end.
  std::vector<std::uint8_t> image(data, data + size);
  const std::vector<std::uint8_t> untouched = image;
  HLOCAL info = nullptr, pixels = nullptr;
  std::int32_t result =
      GetPicture(reinterpret_cast<const char*>(image.data()), static_cast<std::int32_t>(size), 1,
                 &info, &pixels, size % 2 ? Go : nullptr, 7);
  FUZZ_CHECK(image == untouched);
  FUZZ_CHECK(result == ResultOk || result == ResultUnknownFormat || result == ResultOutOfMemory);
  if (result != ResultOk) {
    FUZZ_CHECK(PlatformLiveBlocks() == blocks);
    return 0;
  }
  FUZZ_CHECK(PlatformLiveBlocks() == blocks + 2);
  const auto* header = static_cast<const unsigned char*>(LocalLock(info));
  const auto* rows = static_cast<const unsigned char*>(LocalLock(pixels));
  FUZZ_CHECK(header != nullptr && rows != nullptr);
  FUZZ_CHECK(PlatformBlockSize(info) == kBitmapInfoSize);
  const std::int32_t width = ReadI32(header + 4), height = ReadI32(header + 8);
  FUZZ_CHECK(ReadU32(header) == 40 && width >= 0 && height >= 0 && ReadU16(header + 12) == 1 &&
             ReadU16(header + 14) == 8);
  const std::uint64_t bytes = ((std::uint64_t(width) + 3) & ~3ull) * std::uint64_t(height);
  FUZZ_CHECK(PlatformBlockSize(pixels) == static_cast<std::int64_t>(bytes ? bytes : 1));
  if (bytes <= (1u << 20)) {
    vorn_reference::Picture expected = vorn_reference::Decode(image);
    FUZZ_CHECK(expected.result == 0);
    FUZZ_CHECK(std::memcmp(header, expected.info.data(), kBitmapInfoSize) == 0);
    FUZZ_CHECK(bytes == 0 || std::memcmp(rows, expected.pixels.data(), bytes) == 0);
  }
  LocalUnlock(info);
  LocalUnlock(pixels);
  LocalFree(info);
  LocalFree(pixels);
  FUZZ_CHECK(PlatformLiveBlocks() == blocks);
  return 0;
}
