/*
 * Keeps a tree of bit sets over working positions in one caller-provided buffer, stored level 0
 * first and then each level above. TransparencyMapBytes sizes that buffer and StartTransparencyMap
 * lays the levels out in it, clearing all but level 0. A MapWriter then fills level 0 in position
 * order, setting the upper bits as each word is stored. After that, the searches and clears read
 * and update it. The rule every function keeps is that a bit above is set exactly when the word
 * below it is nonzero.
 */
#include "decode/transparency_map.h"

namespace {

// The 64-bit sum keeps bits near 2^32 from wrapping; with 64-bit words, 65 bits give (65 + 63) >>
// 6 = 2 words.
std::uint32_t CeilWords(std::uint32_t bits) {
  return static_cast<std::uint32_t>((std::uint64_t{bits} + kMapMask) >> kMapShift);
}

struct Layout {
  std::uint32_t words[kMapMaxLevels];
  std::uint32_t levels;
};

// Level 0 has a bit per position (one word at least); each level above has
// a bit per word below, up to a single word.
Layout MapLayout(std::uint32_t capacity) {
  Layout layout{};
  std::uint32_t count = CeilWords(capacity);
  // A capacity of 0 still gets one word, so the top level always exists for MapIsEmpty.
  if (count == 0) count = 1;
  layout.words[0] = count;
  layout.levels = 1;
  // With 64-bit words, a capacity of 5000 gives 79, then 2, then 1 word, so there are 3 levels.
  while (count > 1) {
    count = CeilWords(count);
    layout.words[layout.levels++] = count;
  }
  return layout;
}

// Sets bits [from, to) of a level.
void SetBits(MapWord* words, std::uint32_t from, std::uint32_t to) {
  while (from < to) {
    // The range is split at word boundaries: with 64-bit words, [60, 70) sets bits 60..63 of word
    // 0, then bits 0..5 of word 1.
    const std::uint32_t room = kMapWordBits - (from & kMapMask);
    const std::uint32_t n = to - from < room ? to - from : room;
    words[from >> kMapShift] |= LowBits(n) << (from & kMapMask);
    from += n;
  }
}

}  // namespace

std::uint32_t TransparencyMapBytes(std::uint32_t capacity) {
  const Layout layout = MapLayout(capacity);
  std::uint32_t words = 0;
  for (std::uint32_t i = 0; i < layout.levels; ++i) words += layout.words[i];
  // This matches the contiguous layout StartTransparencyMap walks through.
  return words * static_cast<std::uint32_t>(sizeof(MapWord));
}

TransparencyMap StartTransparencyMap(unsigned char* work, std::uint32_t capacity) {
  const Layout layout = MapLayout(capacity);
  TransparencyMap map{};
  map.levels = layout.levels;
  map.capacity = capacity;
  auto* words = reinterpret_cast<MapWord*>(work);
  for (std::uint32_t i = 0; i < layout.levels; ++i) {
    map.level[i] = words;
    // Level 0 is written whole by MapWriter; the levels above only gain bits.
    if (i > 0) {
      for (std::uint32_t w = 0; w < layout.words[i]; ++w) words[w] = 0;
    }
    words += layout.words[i];
  }
  return map;
}

std::uint32_t NextTransparentBeyond(const TransparencyMap& map, std::uint32_t from,
                                    std::uint32_t end) {
  std::uint32_t level = 0, index = from;  // a bit of the level
  for (;;) {
    const MapWord word = map.level[level][index >> kMapShift] & (~MapWord{0} << (index & kMapMask));
    if (word != 0) {
      index = (index & ~kMapMask) + LowestSetBit(word);
      break;
    }
    // Nothing from here in this word: go on from the next word, a level up.
    index = (index >> kMapShift) + 1;
    if (++level == map.levels) return end;
    // The bits a level holds stop at the positions the map covers.
    if ((std::uint64_t{index} << (kMapShift * level)) >= end) return end;
  }
  // Each set bit promises a nonzero word below, so the lowest set bit never reads an empty word on
  // the way down.
  while (level > 0) {
    --level;
    index = (index << kMapShift) + LowestSetBit(map.level[level][index]);
  }
  return index < end ? index : end;
}

std::uint32_t EndOfTransparentBeyond(const TransparencyMap& map, std::uint32_t from,
                                     std::uint32_t end) {
  // Only level 0 is scanned, because the levels above record whether any bit is set, not whether
  // all are.
  std::uint32_t index = from >> kMapShift;
  MapWord opaque = ~map.level[0][index] & (~MapWord{0} << (from & kMapMask));
  while (opaque == 0) {
    ++index;
    if ((std::uint64_t{index} << kMapShift) >= end) return end;
    opaque = ~map.level[0][index];
  }
  const std::uint32_t at = (index << kMapShift) + LowestSetBit(opaque);
  return at < end ? at : end;
}

void WordEmptied(TransparencyMap* map, std::uint32_t index) {
  for (std::uint32_t level = 1; level < map->levels; ++level) {
    const MapWord bit = MapWord{1} << (index & kMapMask);
    index >>= kMapShift;
    MapWord* word = &map->level[level][index];
    *word &= ~bit;
    // A word above that still has bits leaves every higher level correct, so the climb stops.
    if (*word != 0) return;
  }
}

void ClearTransparentWords(TransparencyMap* map, std::uint32_t from, std::uint32_t to) {
  while (from < to) {
    const std::uint32_t room = kMapWordBits - (from & kMapMask);
    const std::uint32_t n = to - from < room ? to - from : room;
    ClearBits(map, from >> kMapShift, LowBits(n) << (from & kMapMask));
    from += n;
  }
}

void KeepTransparentWords(TransparencyMap* map, std::uint32_t from, std::uint32_t to,
                          const unsigned char* bytes, unsigned char value) {
  while (from < to) {
    const std::uint32_t room = kMapWordBits - (from & kMapMask);
    const std::uint32_t n = to - from < room ? to - from : room;
    // The set bits of clear are the positions in this chunk whose byte differs from value.
    const MapWord clear = LowBits(n) & ~MatchBits(bytes, n, value);
    if (clear != 0) ClearBits(map, from >> kMapShift, clear << (from & kMapMask));
    bytes += n;
    from += n;
  }
}

void MapWriter::Mark(std::uint32_t index) {
  // A word with a transparent position marks every level above it.
  for (std::uint32_t level = 1; level < map->levels; ++level) {
    const MapWord bit = MapWord{1} << (index & kMapMask);
    index >>= kMapShift;
    // If the bit is already set, the levels above are already set too.
    if (map->level[level][index] & bit) return;
    map->level[level][index] |= bit;
  }
}

void MapWriter::Append(MapWord bits, std::uint32_t count) {
  // Callers never pass more than the room left in the current word. When the word fills, it is
  // stored and marked, and the next word starts from the carried bits.
  const std::uint32_t fill = at & kMapMask;
  word |= bits << fill;
  if (fill + count >= kMapWordBits) {
    const std::uint32_t index = at >> kMapShift;
    map->level[0][index] = word;
    if (word != 0) Mark(index);
    // A fill of 0 is handled apart because shifting by a whole word is undefined.
    word = fill == 0 ? 0 : bits >> (kMapWordBits - fill);
  }
  at += count;
}

void MapWriter::AppendRun(std::uint32_t count, bool transparent) {
  // This is the count of bits up to the next word boundary, and masking turns an aligned 64 into
  // 0.
  const std::uint32_t head = (kMapWordBits - (at & kMapMask)) & kMapMask;
  const std::uint32_t first = count < head ? count : head;
  if (first > 0) Append(transparent ? LowBits(first) : 0, first);
  count -= first;
  // Whole words at once, and their marks above as ranges of bits.
  const std::uint32_t begin = at >> kMapShift, words = count >> kMapShift;
  const MapWord fill = transparent ? ~MapWord{0} : 0;
  for (std::uint32_t i = 0; i < words; ++i) map->level[0][begin + i] = fill;
  if (transparent && words > 0) {
    std::uint32_t from = begin, to = begin + words;
    for (std::uint32_t level = 1; level < map->levels; ++level) {
      SetBits(map->level[level], from, to);
      from >>= kMapShift;
      // Words 3..129 of level 0 set bits 3..129 of level 1, then bits 0..2 of level 2, since to
      // becomes ((130 - 1) >> 6) + 1 = 3.
      to = ((to - 1) >> kMapShift) + 1;
    }
  }
  at += words << kMapShift;
  count -= words << kMapShift;
  if (count > 0) Append(transparent ? LowBits(count) : 0, count);
}

void MapWriter::AppendMatches(const unsigned char* bytes, std::uint32_t count,
                              unsigned char value) {
  while (count > 0) {
    // An aligned whole word skips the part-word carry in Append.
    if ((at & kMapMask) == 0 && count >= kMapWordBits) {
      // A whole word at once, the common case.
      const std::uint32_t index = at >> kMapShift;
      const MapWord bits = MatchBits(bytes, kMapWordBits, value);
      map->level[0][index] = bits;
      if (bits != 0) Mark(index);
      at += kMapWordBits;
      bytes += kMapWordBits;
      count -= kMapWordBits;
      continue;
    }
    const std::uint32_t room = kMapWordBits - (at & kMapMask);
    const std::uint32_t n = count < room ? count : room;
    Append(MatchBits(bytes, n, value), n);
    bytes += n;
    count -= n;
  }
}

void MapWriter::Finish() {
  // The part-filled last word, then zeros to the end of level 0.
  if ((at & kMapMask) != 0) Append(0, kMapWordBits - (at & kMapMask));
  const std::uint32_t words = MapLayout(map->capacity).words[0];
  // StartTransparencyMap leaves level 0 unwritten, so the words past at must be zeroed here.
  for (std::uint32_t index = at >> kMapShift; index < words; ++index) map->level[0][index] = 0;
}
