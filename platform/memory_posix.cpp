// The kernel's memory calls with nothing kept beside the blocks: what the
// decoder links when other hosts use it. No global state and no locks, so
// any number of threads decode at once; the bookkeeping and fault injection
// that tests need stay in platform_posix.cpp.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace vorn {

namespace {

// A movable block is its size followed by its bytes; its handle is the
// block's address plus one. malloc's addresses are even, so the handle can
// never be mistaken for a fixed block's, whose handle is its bytes.
constexpr std::size_t kHeaderBytes = 16;

bool IsMovable(HLOCAL block) { return (reinterpret_cast<std::uintptr_t>(block) & 1u) != 0; }

unsigned char* BlockOf(HLOCAL handle) {
  return reinterpret_cast<unsigned char*>(reinterpret_cast<std::uintptr_t>(handle) - 1);
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, std::size_t bytes) {
  const bool zero = (flags & LMEM_ZEROINIT) != 0;
  if (!(flags & LMEM_MOVEABLE)) {
    // malloc(0) may answer null; a zero-byte block is still a block.
    const std::size_t size = bytes == 0 ? 1 : bytes;
    return zero ? std::calloc(1, size) : std::malloc(size);
  }
  if (bytes > SIZE_MAX - kHeaderBytes) return nullptr;
  const std::size_t size = kHeaderBytes + bytes;
  auto* block = static_cast<unsigned char*>(zero ? std::calloc(1, size) : std::malloc(size));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  return reinterpret_cast<HLOCAL>(reinterpret_cast<std::uintptr_t>(block) + 1);
}

void* LocalLock(HLOCAL block) {
  if (block == nullptr || !IsMovable(block)) return block;
  unsigned char* header = BlockOf(block);
  std::size_t bytes;
  std::memcpy(&bytes, header, sizeof bytes);
  // As on Windows, a zero-byte movable block has no bytes to lock.
  return bytes == 0 ? nullptr : header + kHeaderBytes;
}

BOOL LocalUnlock(HLOCAL) { return 0; }

HLOCAL LocalFree(HLOCAL block) {
  if (block != nullptr) std::free(IsMovable(block) ? BlockOf(block) : block);
  return nullptr;
}

}  // namespace vorn
