// Byte loops of the merge, 16 bytes a step. The DLL and the native build
// use SSE2 for the steps; without it (other processors) the same loops run
// on a plain 16-byte record, so every loop has one shape everywhere.
//
// Stretches are mostly short, and in the DLL every call of memset or memcpy
// crosses into the C runtime's DLL: short ones are written here, long ones
// by the library.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorn {

// Below this a fill or copy is a loop of our own, above it the library's.
constexpr std::uint32_t kLibraryCopyBytes = 256;

#if defined(__SSE2__)
using Bytes16 = __m128i;
inline Bytes16 Load16(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store16(unsigned char* p, Bytes16 v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
// Spread through a 32-bit register: a byte stored and read back as a word
// would stall the load.
inline Bytes16 Spread16(unsigned char value) {
  return _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(value * 0x01010101u)), 0);
}
// Where old holds want, fresh; elsewhere old.
inline Bytes16 Replace16(Bytes16 old, Bytes16 want, Bytes16 fresh) {
  const __m128i open = _mm_cmpeq_epi8(old, want);
  return _mm_or_si128(_mm_and_si128(open, fresh), _mm_andnot_si128(open, old));
}
// Bit i set where byte i equals want.
inline std::uint32_t Match16(Bytes16 v, Bytes16 want) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want)));
}
#else
struct Bytes16 {
  unsigned char b[16];
};
inline Bytes16 Load16(const unsigned char* p) {
  Bytes16 v;
  std::memcpy(v.b, p, 16);
  return v;
}
inline void Store16(unsigned char* p, Bytes16 v) { std::memcpy(p, v.b, 16); }
inline Bytes16 Spread16(unsigned char value) {
  Bytes16 v;
  std::memset(v.b, value, 16);
  return v;
}
inline Bytes16 Replace16(Bytes16 old, Bytes16 want, Bytes16 fresh) {
  for (int i = 0; i < 16; ++i) old.b[i] = old.b[i] == want.b[i] ? fresh.b[i] : old.b[i];
  return old;
}
inline std::uint32_t Match16(Bytes16 v, Bytes16 want) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= static_cast<std::uint32_t>(v.b[i] == want.b[i]) << i;
  return bits;
}
#endif

// The first n bytes of v (n from 0 to 16), the rest zero.
inline Bytes16 KeepFirst16(Bytes16 v, std::uint32_t n) {
  static const unsigned char kFirst[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
#if defined(__SSE2__)
  return _mm_and_si128(v, Load16(kFirst + 16 - n));
#else
  const Bytes16 mask = Load16(kFirst + 16 - n);
  for (int i = 0; i < 16; ++i) v.b[i] &= mask.b[i];
  return v;
#endif
}

inline void SetBytes(unsigned char* to, unsigned char value, std::uint32_t count) {
  if (count < 16) {
    for (std::uint32_t i = 0; i < count; ++i) to[i] = value;
  } else if (count < kLibraryCopyBytes) {
    // 16 bytes a step, the last step overlapping the one before.
    const Bytes16 fill = Spread16(value);
    for (std::uint32_t i = 0; i + 16 <= count; i += 16) Store16(to + i, fill);
    Store16(to + count - 16, fill);
  } else {
    std::memset(to, value, count);
  }
}

// to and from never overlap.
inline void CopyBytes(unsigned char* to, const unsigned char* from, std::uint32_t count) {
  if (count < 16) {
    for (std::uint32_t i = 0; i < count; ++i) to[i] = from[i];
  } else if (count < kLibraryCopyBytes) {
    for (std::uint32_t i = 0; i + 16 <= count; i += 16) Store16(to + i, Load16(from + i));
    Store16(to + count - 16, Load16(from + count - 16));
  } else {
    std::memcpy(to, from, count);
  }
}

// px[i] = px[i] == clear ? value : px[i]. A step that overlaps the one
// before changes nothing more: what it rewrites is no longer clear, or is
// clear and gets the same value again.
inline void ReplaceWithValue(unsigned char* px, std::uint32_t count, unsigned char clear,
                             unsigned char value) {
  if (count < 16) {
    for (std::uint32_t i = 0; i < count; ++i) px[i] = px[i] == clear ? value : px[i];
    return;
  }
  const Bytes16 want = Spread16(clear), fresh = Spread16(value);
  std::uint32_t i = 0;
  for (; i + 16 <= count; i += 16) Store16(px + i, Replace16(Load16(px + i), want, fresh));
  if (i < count) Store16(px + count - 16, Replace16(Load16(px + count - 16), want, fresh));
}

// px[i] = px[i] == clear ? from[i] : px[i]; from is read only within count.
inline void ReplaceWithBytes(unsigned char* px, const unsigned char* from, std::uint32_t count,
                             unsigned char clear) {
  if (count < 16) {
    for (std::uint32_t i = 0; i < count; ++i) px[i] = px[i] == clear ? from[i] : px[i];
    return;
  }
  const Bytes16 want = Spread16(clear);
  std::uint32_t i = 0;
  for (; i + 16 <= count; i += 16)
    Store16(px + i, Replace16(Load16(px + i), want, Load16(from + i)));
  if (i < count) {
    const std::uint32_t last = count - 16;
    Store16(px + last, Replace16(Load16(px + last), want, Load16(from + last)));
  }
}

// Bit i set where bytes[i] == value, for the 32 bytes from bytes.
inline std::uint32_t Match32(const unsigned char* bytes, unsigned char value) {
  const Bytes16 want = Spread16(value);
  return Match16(Load16(bytes), want) | (Match16(Load16(bytes + 16), want) << 16);
}

}  // namespace vorn
