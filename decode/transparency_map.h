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

std::uint32_t NextTransparentBeyond(const TransparencyMap& map, std::uint32_t from,
                                    std::uint32_t end);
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

// The first position in [from, end) that is not transparent, or end.
inline std::uint32_t EndOfTransparent(const TransparencyMap& map, std::uint32_t from,
                                      std::uint32_t end) {
  if (from >= end) return end;
  const MapWord opaque = ~map.level[0][from >> kMapShift] & (~MapWord{0} << (from & kMapMask));
  const std::uint32_t next_word = (from | kMapMask) + 1;
  if (opaque != 0) {
    const std::uint32_t at = (from & ~kMapMask) + LowestSetBit(opaque);
    return at < end ? at : end;
  }
  return end <= next_word ? end : EndOfTransparentBeyond(map, next_word, end);
}

// Marks [from, to), all transparent before, opaque.
void ClearTransparent(TransparencyMap* map, std::uint32_t from, std::uint32_t to);

// Marks [from, to), all transparent before, opaque where bytes (one for each
// position from from) differ from value.
void KeepTransparent(TransparencyMap* map, std::uint32_t from, std::uint32_t to,
                     const unsigned char* bytes, unsigned char value);

// Bit i set where bytes[i] == value, for i below count (at most one word).
MapWord MatchBits(const unsigned char* bytes, std::uint32_t count, unsigned char value);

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
};
