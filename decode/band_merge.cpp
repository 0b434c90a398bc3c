#include "decode/band_merge.h"

#include "decode/bytes16.h"

namespace {

// The bits of word w that stand for positions in [from, to).
std::uint32_t RangeBits(std::uint32_t w, std::uint32_t from, std::uint32_t to) {
  const std::uint32_t start = w << kTreeShift;
  const std::uint32_t lo = from > start ? from - start : 0;
  const std::uint32_t hi = to - start < kTreeWordBits ? to - start : kTreeWordBits;
  return LowBits(hi) & ~LowBits(lo);
}

// Clears the bits of [from, to), from below to.
void ClearRange(BitTree* map, std::uint32_t from, std::uint32_t to) {
  const std::uint32_t first = from >> kTreeShift, last = (to - 1) >> kTreeShift;
  for (std::uint32_t w = first; w <= last; ++w) {
    std::uint32_t& word = map->level[0][w];
    if (word == 0) continue;
    word &= ~RangeBits(w, from, to);
    if (word == 0) WordEmptied(map, w);
  }
}

// Keeps the bits of [from, to) only where the band holds transparent.
void KeepTransparent(BitTree* map, const unsigned char* band, std::uint32_t from, std::uint32_t to,
                     unsigned char transparent) {
  const std::uint32_t first = from >> kTreeShift, last = (to - 1) >> kTreeShift;
  for (std::uint32_t w = first; w <= last; ++w) {
    std::uint32_t& word = map->level[0][w];
    const std::uint32_t range = RangeBits(w, from, to);
    if ((word & range) == 0) continue;
    const std::uint32_t start = w << kTreeShift;
    std::uint32_t opaque = 0;
    if (start + kTreeWordBits <= map->size) {
      opaque = ~Match32(band + start, transparent);
    } else {
      // The band's last word: its bytes past the band are not read.
      for (std::uint32_t bits = word & range; bits != 0; bits &= bits - 1) {
        const std::uint32_t bit = LowestBit(bits);
        if (band[start + bit] != transparent) opaque |= std::uint32_t{1} << bit;
      }
    }
    word &= ~(opaque & range);
    if (word == 0) WordEmptied(map, w);
  }
}

// Stretches up to this many positions are blended whole: the blend passes
// over their opaque bytes for less than finding where they are.
constexpr std::uint32_t kBlendWhole = 256;

}  // namespace

void MarkTransparent(BitTree* map, const unsigned char* band, std::uint32_t count,
                     unsigned char transparent) {
  std::uint32_t* words = map->level[0];
  const std::uint32_t whole = count >> kTreeShift;
  for (std::uint32_t w = 0; w < whole; ++w)
    words[w] = Match32(band + (w << kTreeShift), transparent);
  std::uint32_t w = whole;
  if ((count & kTreeMask) != 0) {
    std::uint32_t bits = 0;
    for (std::uint32_t i = whole << kTreeShift; i < count; ++i) {
      bits |= static_cast<std::uint32_t>(band[i] == transparent) << (i & kTreeMask);
    }
    words[w++] = bits;
  }
  // A short last band leaves the rest of the map empty.
  for (; w < map->words[0]; ++w) words[w] = 0;
  if (map->levels == 1) return;
  // Level 1, a bit for each word that holds a transparent position.
  for (std::uint32_t i = 0; i < map->words[1]; ++i) {
    std::uint32_t bits = 0;
    const std::uint32_t n = map->words[0] - (i << kTreeShift) < kTreeWordBits
                                ? map->words[0] - (i << kTreeShift)
                                : kTreeWordBits;
    for (std::uint32_t j = 0; j < n; ++j) {
      bits |= static_cast<std::uint32_t>(words[(i << kTreeShift) + j] != 0) << j;
    }
    map->level[1][i] = bits;
  }
  BuildAbove(map, 1);
}

void FillFrom(unsigned char* band, BitTree* map, std::uint32_t first, std::uint32_t to,
              unsigned char value, unsigned char transparent) {
  if (to - first <= kBlendWhole) {
    ReplaceWithValue(band + first, to - first, transparent, value);
    ClearRange(map, first, to);
    return;
  }
  for (std::uint32_t p = first; p < to;) {
    // From a transparent position to the end of the words that hold one: a
    // blend over the opaque bytes between changes nothing.
    const std::uint32_t q = EndOfOccupiedWords(*map, p, to);
    ReplaceWithValue(band + p, q - p, transparent, value);
    ClearRange(map, p, q);
    p = NextMember(*map, q, to);
  }
}

void CopyFrom(unsigned char* band, BitTree* map, std::uint32_t first, std::uint32_t to,
              const unsigned char* bytes, unsigned char transparent) {
  if (to - first <= kBlendWhole) {
    ReplaceWithBytes(band + first, bytes, to - first, transparent);
    KeepTransparent(map, band, first, to, transparent);
    return;
  }
  for (std::uint32_t p = first; p < to;) {
    const std::uint32_t q = EndOfOccupiedWords(*map, p, to);
    ReplaceWithBytes(band + p, bytes + (p - first), q - p, transparent);
    KeepTransparent(map, band, p, q, transparent);
    p = NextMember(*map, q, to);
  }
}
