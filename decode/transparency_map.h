// Which working positions of the picture still hold the transparent index.
// A later layer shows only there, so the merge asks this map for them instead
// of looking at the picture: a layer costs the pixels it can still change,
// not the stretch it claims to cover.
//
// The map is a tree of bit sets over working positions (top row first, no
// padding), so it does not care how wide the picture's rows are. Bit i of
// level 0 is position i; each bit of a higher level says whether the word
// below it has any bit set; the top level is one word. Finding the next
// transparent position and clearing one each cost a step per level.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using MapWord = std::uintptr_t;  // the machine's word: 32 or 64 bits
constexpr std::uint32_t kMapWordBits = sizeof(MapWord) * 8;
constexpr std::uint32_t kMapShift = kMapWordBits == 64 ? 6 : 5;
constexpr std::uint32_t kMapMask = kMapWordBits - 1;
constexpr std::uint32_t kMapMaxLevels = 7;  // 32^7 > 2^31 positions

struct TransparencyMap {
  MapWord* level[kMapMaxLevels];
  std::uint32_t levels;    // level[levels - 1] is the single top word
  std::uint32_t capacity;  // positions covered
};

// Bytes of working buffer the map needs for capacity positions.
std::uint32_t TransparencyMapBytes(std::uint32_t capacity);

// Lays the map out in work (aligned for MapWord), every bit clear.
TransparencyMap StartTransparencyMap(unsigned char* work, std::uint32_t capacity);

inline bool MapIsEmpty(const TransparencyMap& map) { return map.level[map.levels - 1][0] == 0; }

// NextTransparent from a word boundary below end.
std::uint32_t NextTransparentBeyond(const TransparencyMap& map, std::uint32_t from,
                                    std::uint32_t end);
// Clears the bits above a level-0 word that became empty.
void WordEmptied(TransparencyMap* map, std::uint32_t index);
std::uint32_t EndOfTransparentBeyond(const TransparencyMap& map, std::uint32_t from,
                                     std::uint32_t end);

inline std::uint32_t LowestSetBit(MapWord word) {
  return static_cast<std::uint32_t>(
      kMapWordBits == 64 ? __builtin_ctzll(word) : __builtin_ctz(static_cast<unsigned>(word)));
}

// The first transparent position in [from, end), or end when there is none.
// Most stretches are answered by the word that holds from.
inline std::uint32_t NextTransparent(const TransparencyMap& map, std::uint32_t from,
                                     std::uint32_t end) {
  if (from >= end) return end;
  const MapWord word = map.level[0][from >> kMapShift] & (~MapWord{0} << (from & kMapMask));
  const std::uint32_t next_word = (from | kMapMask) + 1;
  if (word != 0) {
    const std::uint32_t at = (from & ~kMapMask) + LowestSetBit(word);
    return at < end ? at : end;
  }
  return end <= next_word ? end : NextTransparentBeyond(map, next_word, end);
}

// The first position in [from, end) that is not transparent, or end; from
// is below end.
inline std::uint32_t EndOfTransparent(const TransparencyMap& map, std::uint32_t from,
                                      std::uint32_t end) {
  const MapWord opaque = ~map.level[0][from >> kMapShift] & (~MapWord{0} << (from & kMapMask));
  const std::uint32_t next_word = (from | kMapMask) + 1;
  if (opaque != 0) {
    const std::uint32_t at = (from & ~kMapMask) + LowestSetBit(opaque);
    return at < end ? at : end;
  }
  return end <= next_word ? end : EndOfTransparentBeyond(map, next_word, end);
}

// Bit i set where bytes[i] == value, for i below count (at most one word).
inline MapWord MatchBits(const unsigned char* bytes, std::uint32_t count, unsigned char value) {
  MapWord bits = 0;
  std::uint32_t i = 0;
#if defined(__SSE2__)
  const __m128i wanted =
      _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(value * 0x01010101u)), 0);
  for (; i + 16 <= count; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const auto matches = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
    bits |= static_cast<MapWord>(matches) << i;
  }
#endif
  for (; i < count; ++i) bits |= static_cast<MapWord>(bytes[i] == value) << i;
  return bits;
}

// The first count bits (count up to a word's).
inline MapWord LowBits(std::uint32_t count) {
  return count >= kMapWordBits ? ~MapWord{0} : (MapWord{1} << count) - 1;
}

// Clears the bits of a level-0 word in place; a word that this leaves empty
// clears its bit in the level above, and so on up.
inline void ClearBits(TransparencyMap* map, std::uint32_t index, MapWord bits) {
  MapWord* word = &map->level[0][index];
  if ((*word & bits) == 0) return;
  *word &= ~bits;
  if (*word == 0) WordEmptied(map, index);
}

// Marks [from, to) opaque. Most stretches lie in one word.
void ClearTransparentWords(TransparencyMap* map, std::uint32_t from, std::uint32_t to);
inline void ClearTransparent(TransparencyMap* map, std::uint32_t from, std::uint32_t to) {
  if (((from ^ (to - 1)) >> kMapShift) != 0) return ClearTransparentWords(map, from, to);
  ClearBits(map, from >> kMapShift, LowBits(to - from) << (from & kMapMask));
}

// Marks [from, to) opaque where bytes (one for each position from from)
// differ from value; what is opaque stays so.
void KeepTransparentWords(TransparencyMap* map, std::uint32_t from, std::uint32_t to,
                          const unsigned char* bytes, unsigned char value);
inline void KeepTransparent(TransparencyMap* map, std::uint32_t from, std::uint32_t to,
                            const unsigned char* bytes, unsigned char value) {
  if (((from ^ (to - 1)) >> kMapShift) != 0)
    return KeepTransparentWords(map, from, to, bytes, value);
  const MapWord clear = LowBits(to - from) & ~MatchBits(bytes, to - from, value);
  if (clear != 0) ClearBits(map, from >> kMapShift, clear << (from & kMapMask));
}

// Writes level 0 from position 0 onwards, in order, then the levels above.
// Layer 0 covers every position once, front to back, so the map of the
// first layer is written as it is drawn.
struct MapWriter {
  TransparencyMap* map;
  std::uint32_t at;  // positions written so far
  MapWord word;      // bits of the word being filled

  // Appends count bits, all set when transparent.
  void AppendRun(std::uint32_t count, bool transparent);
  // Appends one bit for each byte: set where it equals value.
  void AppendMatches(const unsigned char* bytes, std::uint32_t count, unsigned char value);
  // Stores the last word and builds the levels above level 0.
  void Finish();

 private:
  void Append(MapWord bits, std::uint32_t count);
  void Mark(std::uint32_t index);
};
