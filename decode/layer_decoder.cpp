#include <cstring>

#include "decode/decode.h"

namespace {

// Writes count bytes at output position out, dropping what falls at or beyond
// the capacity. out is 64-bit so it never wraps, whatever the run lengths say.
struct Output {
  unsigned char* work;
  std::uint64_t capacity;
  std::uint64_t out;

  bool Full() const { return out >= capacity; }

  void Fill(unsigned char value, std::uint64_t count) {
    if (out < capacity) {
      std::uint64_t n = capacity - out < count ? capacity - out : count;
      std::memset(work + out, value, static_cast<std::size_t>(n));
    }
    out += count;
  }

  void Copy(const unsigned char* from, std::uint64_t count) {
    if (out < capacity) {
      std::uint64_t n = capacity - out < count ? capacity - out : count;
      std::memcpy(work + out, from, static_cast<std::size_t>(n));
    }
    out += count;
  }
};

}  // namespace

const unsigned char* DecodeLayer(unsigned char* work, const unsigned char* body,
                                 std::uint32_t capacity, std::uint32_t* written) {
  const std::uint32_t n = ReadU32(body);
  // The caller has proven the body fits in the input, so 9 * n and hence
  // 4 * n are below 2^32.
  HLOCAL positions_block = LocalAlloc(LMEM_MOVEABLE, std::size_t{4} * n);
  HLOCAL lengths_block = positions_block ? LocalAlloc(LMEM_MOVEABLE, std::size_t{4} * n) : nullptr;
  HLOCAL values_block = lengths_block ? LocalAlloc(LMEM_MOVEABLE, n) : nullptr;
  if (values_block == nullptr) {
    if (lengths_block) LocalFree(lengths_block);
    if (positions_block) LocalFree(positions_block);
    return nullptr;
  }
  auto* positions = static_cast<std::uint32_t*>(LocalLock(positions_block));
  auto* lengths = static_cast<std::uint32_t*>(LocalLock(lengths_block));
  auto* values = static_cast<unsigned char*>(LocalLock(values_block));

  const unsigned char* entry = body + 4;
  for (std::uint32_t j = 0; j < n; ++j, entry += kRunEntrySize) {
    positions[j] = ReadU32(entry);
    lengths[j] = ReadU32(entry + 4);
    values[j] = entry[8];
  }
  const std::uint32_t m = ReadU32(entry);
  const unsigned char* literals = entry + 4;

  // Runs are taken in stored order, each inserted before the literal its
  // position names. A run whose position is behind the literals already
  // written, or beyond the last one, is never written, and since runs are
  // taken in order it holds back every run after it.
  Output output{work, capacity, 0};
  std::uint32_t k = 0;  // literals written so far
  for (std::uint32_t j = 0; j < n && !output.Full(); ++j) {
    const std::uint32_t at = positions[j];
    if (at < k || at > m) break;
    output.Copy(literals + k, at - k);
    k = at;
    output.Fill(values[j], lengths[j]);
  }
  output.Copy(literals + k, m - k);

  LocalFree(values_block);
  LocalFree(lengths_block);
  LocalFree(positions_block);
  if (written != nullptr) {
    *written = static_cast<std::uint32_t>(output.out < capacity ? output.out : capacity);
  }
  return literals + m;
}
