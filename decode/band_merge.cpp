#include "decode/band_merge.h"

#include "decode/bytes16.h"

namespace {

// Calls visit(w, bits) for each level-0 word w that [from, to) enters, with
// the bits that stand for positions in it; from is below to.
template <class Visit>
void ForEachWordOf(std::uint32_t from, std::uint32_t to, Visit visit) {
  const std::uint32_t last = (to - 1) >> kTreeShift;
  std::uint32_t bits = BitsFrom(from);
  for (std::uint32_t w = from >> kTreeShift;; ++w, bits = ~std::uint32_t{0}) {
    // to - (last << kTreeShift) is 1 to 32.
    if (w == last) bits &= ~std::uint32_t{0} >> (kTreeWordBits - (to - (last << kTreeShift)));
    visit(w, bits);
    if (w == last) return;
  }
}

// Clears the bits of [from, to), from below to.
void ClearRange(BitTree* map, std::uint32_t from, std::uint32_t to) {
  ForEachWordOf(from, to, [map](std::uint32_t w, std::uint32_t range) {
    std::uint32_t& word = map->level[0][w];
    if ((word & range) == 0) return;
    word &= ~range;
    if (word == 0) WordEmptied(map, w);
  });
}

// Keeps the bits of [from, to) only where the band holds transparent.
void KeepTransparent(BitTree* map, const unsigned char* band, std::uint32_t from, std::uint32_t to,
                     unsigned char transparent) {
  ForEachWordOf(from, to, [map, band, transparent](std::uint32_t w, std::uint32_t range) {
    std::uint32_t& word = map->level[0][w];
    if ((word & range) == 0) return;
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
  });
}

// Stretches up to this many positions are blended whole: the blend passes
// over their opaque bytes for less than finding where they are.
constexpr std::uint32_t kBlendWhole = 256;

}  // namespace

void MarkTransparent(BitTree* map, const unsigned char* band, std::uint32_t count,
                     unsigned char transparent) {
  std::uint32_t* words = map->level[0];
  const std::uint32_t whole = count >> kTreeShift;
  // Level 1 (a bit for each word that holds a transparent position) is
  // written beside level 0, a word of it for each 32 words. A map of one
  // word has no level 1.
  std::uint32_t single_mark;
  std::uint32_t* marks = map->levels > 1 ? map->level[1] : &single_mark;
  std::uint32_t w = 0;
  for (; w + kTreeWordBits <= whole; w += kTreeWordBits) {
    std::uint32_t mark = 0;
    for (std::uint32_t j = 0; j < kTreeWordBits; ++j) {
      const std::uint32_t bits = Match32(band + ((w + j) << kTreeShift), transparent);
      words[w + j] = bits;
      mark |= static_cast<std::uint32_t>(bits != 0) << j;
    }
    marks[w >> kTreeShift] = mark;
  }
  for (; w < map->words[0]; ++w) {
    std::uint32_t bits = 0;
    if (w < whole) {
      bits = Match32(band + (w << kTreeShift), transparent);
    } else if (w == whole) {
      for (std::uint32_t i = whole << kTreeShift; i < count; ++i) {
        bits |= static_cast<std::uint32_t>(band[i] == transparent) << (i & kTreeMask);
      }
    }  // a short last band leaves the rest of the map empty
    words[w] = bits;
    if ((w & kTreeMask) == 0) marks[w >> kTreeShift] = 0;
    marks[w >> kTreeShift] |= static_cast<std::uint32_t>(bits != 0) << (w & kTreeMask);
  }
  if (map->levels > 1) BuildAbove(map, 1);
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
