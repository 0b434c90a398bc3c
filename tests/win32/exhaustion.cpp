// Pictures whose blocks each pass the 2^31 - 1 cap but together cannot fit
// a 32-bit address space: 4, nothing left allocated, the out variables
// null, from memory and from a file; and the next picture decodes as ever.
#include "tests/win32/host.h"

namespace {

// Private memory committed in this process, from the address space itself.
std::uint64_t CommittedBytes() {
  std::uint64_t total = 0;
  MEMORY_BASIC_INFORMATION region;
  const char* at = nullptr;
  while (VirtualQuery(at, &region, sizeof region) == sizeof region) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return total;
}

}  // namespace

void CheckExhaustion(const Plugin& p, const std::string& source, const std::string& scratch) {
  Bytes landscape;
  Check(ReadAll(source + "\\samples\\landscape.vrn", &landscape), "read landscape.vrn");
  auto decode_landscape = [&] {
    HLOCAL info = nullptr, pixels = nullptr;
    std::int32_t result =
        p.get_picture(reinterpret_cast<const char*>(landscape.data()),
                      static_cast<std::int32_t>(landscape.size()), 1, &info, &pixels, nullptr, 0);
    std::string summary = Summary(result, info, pixels);
    if (result == 0) LocalFree(info), LocalFree(pixels);
    return summary;
  };
  const std::string ordinary = decode_landscape();
  // 34000^2: one block of 1.1 GB may be had, two may not; 46000^2: two
  // blocks of 2.1 GB each, more than any 32-bit process holds.
  for (std::int32_t side : {34000, 46000}) {
    const Bytes picture = OneRunPicture(side, side);
    const std::string file = scratch + "\\exhausting.vrn";
    Check(WriteAll(file, picture), "write " + file);
    for (int from_file = 0; from_file <= 1; ++from_file) {
      const std::string what = std::to_string(side) + " x " + std::to_string(side) +
                               (from_file ? " from a file" : " from memory");
      const std::uint64_t before = CommittedBytes();
      HLOCAL sentinel = reinterpret_cast<HLOCAL>(0x77);
      HLOCAL info = sentinel, pixels = sentinel;
      std::int32_t result = from_file
                                ? p.get_picture(file.c_str(), 0, 0, &info, &pixels, nullptr, 0)
                                : p.get_picture(reinterpret_cast<const char*>(picture.data()),
                                                static_cast<std::int32_t>(picture.size()), 1, &info,
                                                &pixels, nullptr, 0);
      const std::uint64_t after = CommittedBytes();
      Check(result == 4, what + ": 4, got " + std::to_string(result));
      Check(info == nullptr && pixels == nullptr, what + ": the out variables are null");
      Check(after <= before + (1u << 20), what + ": nothing left allocated (" +
                                              std::to_string((after - before) >> 10) +
                                              " KiB more committed)");
      Check(decode_landscape() == ordinary, what + ": the next picture decodes as before");
    }
    Check(DeleteFileA(file.c_str()) != 0, "closed " + file);
  }
}
