// Laying a later layer onto a band of the picture, which the merge holds in
// working order (top row first, no padding) beside a map of the positions
// that still hold the transparent index. A pixel takes a later layer's value
// only where it is still transparent, so a layer costs what it can change:
// whole words of the map that hold no transparent position are passed over,
// and the rest is blended 16 bytes a step.
#pragma once

#include <cstdint>

#include "decode/bit_tree.h"

namespace vorn {

// True when the map's word holding position from is transparent from it to
// the word's end.
inline bool IsTransparentFrom(const BitTree& map, std::uint32_t from) {
  return (map.level[0][from >> kTreeShift] | LowBits(from & kTreeMask)) == ~std::uint32_t{0};
}

// Keeps the bits of [from, to) only where the band holds transparent: after
// the band's bytes there were written over transparent positions.
void KeepTransparentWhere(BitTree* map, const unsigned char* band, std::uint32_t from,
                          std::uint32_t to, unsigned char transparent);

// Sets the map's bits where the band's first size bytes hold transparent.
void MarkTransparent(BitTree* map, const unsigned char* band, std::uint32_t size,
                     unsigned char transparent);

// Stretches of up to this many positions that lie in one word of the map
// are merged pixel by pixel where it says they are transparent: in sparse
// transparency that is a pixel or two, and no blend of their whole span.
constexpr std::uint32_t kFewPixels = 16;

// The work of FillTransparent and CopyOverTransparent below once first, the
// first transparent position of their stretch, is known: [first, to), and
// bytes[0] is the layer's byte for first.
void FillFrom(unsigned char* band, BitTree* map, std::uint32_t first, std::uint32_t to,
              unsigned char value, unsigned char transparent);
void CopyFrom(unsigned char* band, BitTree* map, std::uint32_t first, std::uint32_t to,
              const unsigned char* bytes, unsigned char transparent);

// Writes value, which is not the transparent index, over the transparent
// positions of [from, to); they become opaque. Most stretches fall where
// the band is already opaque, which the first word of the map tells.
inline void FillTransparent(unsigned char* band, BitTree* map, std::uint32_t from, std::uint32_t to,
                            unsigned char value, unsigned char transparent) {
  const std::uint32_t shift = from & kTreeMask;
  if (to - from <= kFewPixels && to - from <= kTreeWordBits - shift) {
    std::uint32_t& word = map->level[0][from >> kTreeShift];
    const std::uint32_t hit = word & (LowBits(to - from) << shift);
    if (hit == 0) return;
    for (std::uint32_t bits = hit; bits != 0; bits &= bits - 1) {
      band[(from & ~kTreeMask) + LowestBit(bits)] = value;
    }
    word &= ~hit;
    if (word == 0) WordEmptied(map, from >> kTreeShift);
    return;
  }
  const std::uint32_t first = NextMember(*map, from, to);
  if (first < to) FillFrom(band, map, first, to, value, transparent);
}

// Writes bytes (bytes[0] for position from) over the transparent positions
// of [from, to); each stays transparent where its byte is.
inline void CopyOverTransparent(unsigned char* band, BitTree* map, std::uint32_t from,
                                std::uint32_t to, const unsigned char* bytes,
                                unsigned char transparent) {
  const std::uint32_t shift = from & kTreeMask;
  if (to - from <= kFewPixels && to - from <= kTreeWordBits - shift) {
    std::uint32_t& word = map->level[0][from >> kTreeShift];
    std::uint32_t opaque = 0;
    for (std::uint32_t bits = word & (LowBits(to - from) << shift); bits != 0; bits &= bits - 1) {
      const std::uint32_t bit = LowestBit(bits);
      const unsigned char byte = bytes[bit - shift];
      band[(from & ~kTreeMask) + bit] = byte;
      if (byte != transparent) opaque |= std::uint32_t{1} << bit;
    }
    if (opaque == 0) return;
    word &= ~opaque;
    if (word == 0) WordEmptied(map, from >> kTreeShift);
    return;
  }
  const std::uint32_t first = NextMember(*map, from, to);
  if (first < to) CopyFrom(band, map, first, to, bytes + (first - from), transparent);
}

}  // namespace vorn
