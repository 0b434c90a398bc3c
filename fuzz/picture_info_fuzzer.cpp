// GetPictureInfo in memory mode and IsSupported on an address: they read no
// more than the count allows (or five bytes), and answer exactly as the
// header says, writing the host's record only on success.
#include <cstring>
#include <vector>

#include "decode/decode.h"
#include "fuzz/fuzz_support.h"
#include "plugin/plugin.h"

using namespace vorn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  const bool signature = size >= 5 && std::memcmp(data, "VORN\0", 5) == 0;

  unsigned char record[kPictureInfoRecordSize + 4];
  std::memset(record, 0xCC, sizeof record);
  std::int32_t result = GetPictureInfo(reinterpret_cast<const char*>(bytes.data()),
                                       static_cast<std::int32_t>(size), 1 | (size & ~7u), record);
  if (size >= kFileHeaderSize && signature) {
    FUZZ_CHECK(result == ResultOk);
    FUZZ_CHECK(ReadI32(record + 8) == ReadI32(data + 10) &&
               ReadI32(record + 12) == ReadI32(data + 14));
    FUZZ_CHECK(ReadU32(record) == 0 && ReadU32(record + 4) == 0 && ReadU16(record + 20) == 8 &&
               ReadU32(record + 22) == 0 && record[26] == 0xCC);
  } else {
    FUZZ_CHECK(result == ResultUnknownFormat);
    for (unsigned char b : record) FUZZ_CHECK(b == 0xCC);
  }

  // The host hands IsSupported at least the first bytes of a file; an
  // address is any value of 65536 or more.
  if (size >= 5 && reinterpret_cast<std::uintptr_t>(bytes.data()) >= 65536) {
    FUZZ_CHECK(IsSupported(nullptr, reinterpret_cast<std::uintptr_t>(bytes.data())) ==
               (signature ? 1 : 0));
  }
  return 0;
}
