// DecodeLayer on a random body and capacity, against a byte-at-a-time
// model: same bytes, nothing written past the capacity or past what the
// layer reached, the right end address, and the run tables freed.
#include <vector>

#include "decode/decode.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform_control.h"

using namespace vorn;

namespace {

// The merge as the format describes it, one byte at a time.
void Model(const std::uint8_t* body, std::uint32_t capacity, std::vector<std::uint8_t>& work) {
  std::uint32_t n = ReadU32(body);
  const std::uint8_t* literals = body + 8 + 9ull * n;
  std::uint32_t m = ReadU32(literals - 4);
  std::uint64_t out = 0, j = 0;
  for (std::uint64_t k = 0; k <= m && out < capacity; ++k) {
    while (j < n && ReadU32(body + 4 + 9 * j) == k) {
      std::uint64_t length = ReadU32(body + 4 + 9 * j + 4);
      for (std::uint64_t x = 0; x < length && out < capacity; ++x)
        work[out++] = body[4 + 9 * j + 8];
      ++j;
    }
    if (k < m && out < capacity) work[out++] = literals[k];
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 10) return 0;
  const std::uint32_t capacity = ReadU16(data);
  std::vector<std::uint8_t> body(data + 2, data + size);
  // The composer proves the body fits before calling; so does this target.
  const std::uint64_t n = ReadU32(body.data());
  if (8 + 9 * n > body.size()) return 0;
  const std::uint64_t m = ReadU32(body.data() + 4 + 9 * n);
  if (8 + 9 * n + m > body.size()) return 0;

  const std::size_t blocks = PlatformLiveBlocks();
  std::vector<std::uint8_t> work(capacity + 16, 0xA5), expected = work;
  std::uint32_t written = 0;
  const unsigned char* end = DecodeLayer(work.data(), body.data(), capacity, &written);
  FUZZ_CHECK(PlatformLiveBlocks() == blocks);
  FUZZ_CHECK(end == body.data() + 8 + 9 * n + m);
  FUZZ_CHECK(written <= capacity);
  Model(body.data(), capacity, expected);
  FUZZ_CHECK(work == expected);
  for (std::size_t i = written; i < work.size(); ++i) FUZZ_CHECK(work[i] == 0xA5);
  return 0;
}
