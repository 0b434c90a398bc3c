#include <cstring>

#include "decode/layer_walk.h"

bool LoadRunTables(const unsigned char* body, RunTables* tables) {
  const std::uint32_t n = ReadU32(body);
  // The body fits in the input, so 9 * n, and hence 4 * n, is below 2^32.
  HLOCAL positions_block = LocalAlloc(LMEM_MOVEABLE, std::size_t{4} * n);
  HLOCAL lengths_block = positions_block ? LocalAlloc(LMEM_MOVEABLE, std::size_t{4} * n) : nullptr;
  HLOCAL values_block = lengths_block ? LocalAlloc(LMEM_MOVEABLE, n) : nullptr;
  if (values_block == nullptr) {
    if (lengths_block) LocalFree(lengths_block);
    if (positions_block) LocalFree(positions_block);
    return false;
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
  *tables = RunTables{positions_block, lengths_block, values_block, positions, lengths, values, n,
                      ReadU32(entry),  entry + 4};
  return true;
}

void FreeRunTables(const RunTables& tables) {
  LocalFree(tables.values_block);
  LocalFree(tables.lengths_block);
  LocalFree(tables.positions_block);
}

namespace {

struct WorkingBufferSink {
  unsigned char* work;
  std::uint64_t Next(std::uint64_t from) const { return from; }
  void Fill(std::uint32_t at, std::uint32_t count, unsigned char value) {
    std::memset(work + at, value, count);
  }
  void Copy(std::uint32_t at, const unsigned char* from, std::uint32_t count) {
    std::memcpy(work + at, from, count);
  }
};

}  // namespace

const unsigned char* DecodeLayer(unsigned char* work, const unsigned char* body,
                                 std::uint32_t capacity, std::uint32_t* written) {
  RunTables tables;
  if (!LoadRunTables(body, &tables)) return nullptr;
  WorkingBufferSink sink{work};
  std::uint32_t reached = WalkLayer(tables, capacity, sink);
  FreeRunTables(tables);
  if (written != nullptr) *written = reached;
  return tables.literals + tables.literal_count;
}
