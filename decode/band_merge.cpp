#include "decode/band_merge.h"

#include "decode/bytes16.h"

namespace vorn {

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

// [from, to) blended a stretch at a time, its bits brought up to date after.
void FillRange(unsigned char* band, BitTree* map, std::uint32_t from, std::uint32_t to,
               unsigned char value, unsigned char transparent) {
  ReplaceWithValue(band + from, to - from, transparent, value);
  ClearRange(map, from, to);
}

void CopyRange(unsigned char* band, BitTree* map, std::uint32_t from, std::uint32_t to,
               const unsigned char* bytes, unsigned char transparent) {
  ReplaceWithBytes(band + from, bytes, to - from, transparent);
  KeepTransparent(map, band, from, to, transparent);
}

// The whole words of a long stretch, each blended and its bits made anew in
// one step: [from, to) starts and ends on words. bytes[0] is for position
// from.
void FillWholeWords(unsigned char* band, BitTree* map, std::uint32_t from, std::uint32_t to,
                    unsigned char value, unsigned char transparent) {
  const Bytes16 want = Spread16(transparent), fill = Spread16(value);
  for (std::uint32_t w = from >> kTreeShift; w < to >> kTreeShift; ++w) {
    std::uint32_t& word = map->level[0][w];
    if (word == 0) continue;
    unsigned char* px = band + (w << kTreeShift);
    Store16(px, Replace16(Load16(px), want, fill));
    Store16(px + 16, Replace16(Load16(px + 16), want, fill));
    word = 0;
    WordEmptied(map, w);
  }
}

void CopyWholeWords(unsigned char* band, BitTree* map, std::uint32_t from, std::uint32_t to,
                    const unsigned char* bytes, unsigned char transparent) {
  const Bytes16 want = Spread16(transparent);
  for (std::uint32_t w = from >> kTreeShift; w < to >> kTreeShift; ++w) {
    std::uint32_t& word = map->level[0][w];
    if (word == 0) continue;
    unsigned char* px = band + (w << kTreeShift);
    const unsigned char* layer = bytes + ((w << kTreeShift) - from);
    const Bytes16 low = Load16(layer), high = Load16(layer + 16);
    Store16(px, Replace16(Load16(px), want, low));
    Store16(px + 16, Replace16(Load16(px + 16), want, high));
    // What was transparent stays so where the layer's byte is.
    word &= Match16(low, want) | (Match16(high, want) << 16);
    if (word == 0) WordEmptied(map, w);
  }
}

// A long stretch [from, to): its whole words one by one, the parts of words
// at its ends as stretches.
template <class Part, class Whole>
void ByWords(std::uint32_t from, std::uint32_t to, Part part, Whole whole) {
  const std::uint32_t first_whole = (from + kTreeMask) & ~kTreeMask, end_whole = to & ~kTreeMask;
  if (first_whole >= end_whole) return part(from, to);
  if (from < first_whole) part(from, first_whole);
  whole(first_whole, end_whole);
  if (end_whole < to) part(end_whole, to);
}

// Stretches up to this many positions are blended whole: the blend passes
// over their opaque bytes for less than finding where they are.
constexpr std::uint32_t kBlendWhole = 256;

}  // namespace

void KeepTransparentWhere(BitTree* map, const unsigned char* band, std::uint32_t from,
                          std::uint32_t to, unsigned char transparent) {
  KeepTransparent(map, band, from, to, transparent);
}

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
  if (to - first <= kBlendWhole) return FillRange(band, map, first, to, value, transparent);
  for (std::uint32_t p = first; p < to;) {
    // From a transparent position to the end of the words that hold one;
    // then on from the next word that holds one.
    const std::uint32_t q = EndOfOccupiedWords(*map, p, to);
    ByWords(
        p, q,
        [=](std::uint32_t a, std::uint32_t b) { FillRange(band, map, a, b, value, transparent); },
        [=](std::uint32_t a, std::uint32_t b) {
          FillWholeWords(band, map, a, b, value, transparent);
        });
    p = NextMember(*map, q, to);
  }
}

void CopyFrom(unsigned char* band, BitTree* map, std::uint32_t first, std::uint32_t to,
              const unsigned char* bytes, unsigned char transparent) {
  if (to - first <= kBlendWhole) return CopyRange(band, map, first, to, bytes, transparent);
  for (std::uint32_t p = first; p < to;) {
    const std::uint32_t q = EndOfOccupiedWords(*map, p, to);
    const unsigned char* at = bytes + (p - first);
    ByWords(
        p, q,
        [=](std::uint32_t a, std::uint32_t b) {
          CopyRange(band, map, a, b, at + (a - p), transparent);
        },
        [=](std::uint32_t a, std::uint32_t b) {
          CopyWholeWords(band, map, a, b, at + (a - p), transparent);
        });
    p = NextMember(*map, q, to);
  }
}

}  // namespace vorn
