/*
 * Keeps a set of positions as a multi-level bitmap of 32-bit words. Level 0 has one bit per
 * position, and each higher level has one bit per non-empty word below it. StartBitTree lays the
 * levels bottom-up in borrowed memory sized by BitTreeWords. AddMember, RemoveMember and
 * WordEmptied update the upper levels bit by bit, while BuildAbove rebuilds them after a level is
 * written whole. NextMemberBeyond climbs while words are empty, then descends by lowest set bit.
 */
#include "decode/bit_tree.h"

namespace vorn {

namespace {

std::uint32_t CeilWords(std::uint32_t bits) {
  // Widened to 64 bits so counts near 2^32 do not wrap; e.g. 33 bits round up to 2 words.
  return static_cast<std::uint32_t>((std::uint64_t{bits} + kTreeMask) >> kTreeShift);
}

}  // namespace

std::uint32_t BitTreeWords(std::uint32_t size) {
  // Level 0 has a bit per position (one word at least); each level above
  // a bit per word below, up to a single word.
  std::uint32_t count = CeilWords(size);
  // Zero positions still get one word, so there is always a top word for BitTreeIsEmpty to read;
  // e.g. size 100 takes 4 words plus 1 above, total 5.
  if (count == 0) count = 1;
  std::uint32_t total = count;
  while (count > 1) {
    count = CeilWords(count);
    total += count;
  }
  return total;
}

BitTree StartBitTree(std::uint32_t* memory, std::uint32_t size) {
  BitTree tree{};
  tree.size = size;
  std::uint32_t count = CeilWords(size);
  if (count == 0) count = 1;
  for (;;) {
    // memory must hold BitTreeWords(size) words.
    tree.level[tree.levels] = memory;
    tree.words[tree.levels] = count;
    for (std::uint32_t i = 0; i < count; ++i) memory[i] = 0;
    memory += count;
    ++tree.levels;
    if (count == 1) break;
    count = CeilWords(count);
  }
  return tree;
}

std::uint32_t NextMemberBeyond(const BitTree& tree, std::uint32_t from, std::uint32_t end) {
  std::uint32_t level = 0, index = from;  // a bit of the level
  for (;;) {
    // BitsFrom masks off the bits below index within its word.
    const std::uint32_t word = tree.level[level][index >> kTreeShift] & BitsFrom(index);
    if (word != 0) {
      index = (index & ~kTreeMask) + LowestBit(word);
      break;
    }
    // Nothing from here in this word: go on from the next word, a level up.
    index = (index >> kTreeShift) + 1;
    if (++level == tree.levels) return end;
    // The bits a level holds stop at the positions the tree covers.
    if ((std::uint64_t{index} << (kTreeShift * level)) >= end) return end;
  }
  // Each bit met going down is set only because its word below is non-empty, so LowestBit never
  // sees zero.
  while (level > 0) {
    --level;
    index = (index << kTreeShift) + LowestBit(tree.level[level][index]);
  }
  // A member found past end but within the covered size is reported as end.
  return index < end ? index : end;
}

std::uint32_t EndOfOccupiedWordsBeyond(const BitTree& tree, std::uint32_t from, std::uint32_t end) {
  // from's own word is skipped unread and counted as occupied.
  std::uint32_t index = (from >> kTreeShift) + 1;
  const std::uint32_t last =
      static_cast<std::uint32_t>((std::uint64_t{end} + kTreeMask) >> kTreeShift);
  while (index < last && tree.level[0][index] != 0) ++index;
  const std::uint64_t at = std::uint64_t{index} << kTreeShift;
  return at < end ? static_cast<std::uint32_t>(at) : end;
}

void AddMember(BitTree* tree, std::uint32_t position) {
  for (std::uint32_t level = 0; level < tree->levels; ++level) {
    std::uint32_t& word = tree->level[level][position >> kTreeShift];
    const std::uint32_t bit = std::uint32_t{1} << (position & kTreeMask);
    const bool was_empty = word == 0;
    word |= bit;
    if (!was_empty) return;  // the levels above already know of this word
    // The word index is the bit position one level up.
    position >>= kTreeShift;
  }
}

void RemoveMember(BitTree* tree, std::uint32_t position) {
  std::uint32_t& word = tree->level[0][position >> kTreeShift];
  word &= ~(std::uint32_t{1} << (position & kTreeMask));
  if (word == 0) WordEmptied(tree, position >> kTreeShift);
}

void WordEmptied(BitTree* tree, std::uint32_t w) {
  for (std::uint32_t level = 1; level < tree->levels; ++level) {
    std::uint32_t& word = tree->level[level][w >> kTreeShift];
    word &= ~(std::uint32_t{1} << (w & kTreeMask));
    // A word that still holds bits keeps its own bit in the level above, so clearing stops here.
    if (word != 0) return;
    w >>= kTreeShift;
  }
}

void BuildAbove(BitTree* tree, std::uint32_t level) {
  for (++level; level < tree->levels; ++level) {
    const std::uint32_t* below = tree->level[level - 1];
    std::uint32_t* here = tree->level[level];
    for (std::uint32_t w = 0; w < tree->words[level]; ++w) here[w] = 0;
    for (std::uint32_t i = 0; i < tree->words[level - 1]; ++i) {
      if (below[i] != 0) here[i >> kTreeShift] |= std::uint32_t{1} << (i & kTreeMask);
    }
  }
}

void StartWithFirstMembers(BitTree* tree, std::uint32_t count) {
  for (std::uint32_t w = 0; w < tree->words[0]; ++w) {
    const std::uint32_t start = w << kTreeShift;
    // e.g. count 40 gives word 0 all 32 bits, word 1 the bits 0xFF, and later words zero.
    tree->level[0][w] = count > start ? LowBits(count - start) : 0;
  }
  BuildAbove(tree, 0);
}

}  // namespace vorn
