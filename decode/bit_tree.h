// A set of positions kept as a tree of 32-bit words, so that finding the
// next member costs a step per level however far away it is. Bit i of
// level 0 is position i; each bit of a higher level says whether the word
// below it holds any bit; the top level is a single word. The words live in
// memory the caller lends (the working buffer).
//
// The merge keeps two: the positions of a band that still hold the
// transparent index, and the layers still to visit in a band.
#pragma once

#include <cstdint>

namespace vorn {

constexpr std::uint32_t kTreeWordBits = 32;
constexpr std::uint32_t kTreeShift = 5;
constexpr std::uint32_t kTreeMask = kTreeWordBits - 1;
// 32^7 > 2^32: enough levels for any count of positions.
constexpr std::uint32_t kTreeMaxLevels = 7;

struct BitTree {
  std::uint32_t* level[kTreeMaxLevels];
  std::uint32_t words[kTreeMaxLevels];  // words in each level
  std::uint32_t levels;                 // level[levels - 1] is the single top word
  std::uint32_t size;                   // positions covered
};

// Words of memory a tree of size positions takes, all levels together.
std::uint32_t BitTreeWords(std::uint32_t size);

// Lays a tree of size positions out in memory, every bit clear.
BitTree StartBitTree(std::uint32_t* memory, std::uint32_t size);

inline bool BitTreeIsEmpty(const BitTree& tree) { return tree.level[tree.levels - 1][0] == 0; }

inline std::uint32_t LowestBit(std::uint32_t word) {
  return static_cast<std::uint32_t>(__builtin_ctz(word));
}

// The first bit of the mask at or above bit `from` of a word.
inline std::uint32_t BitsFrom(std::uint32_t from) {
  return ~std::uint32_t{0} << (from & kTreeMask);
}

// The first count bits (count from 0 to 32).
inline std::uint32_t LowBits(std::uint32_t count) {
  return count >= kTreeWordBits ? ~std::uint32_t{0} : (std::uint32_t{1} << count) - 1;
}

// The first member in [from, end), or end when there is none.
std::uint32_t NextMemberBeyond(const BitTree& tree, std::uint32_t from, std::uint32_t end);
inline std::uint32_t NextMember(const BitTree& tree, std::uint32_t from, std::uint32_t end) {
  if (from >= end) return end;
  // Most searches are answered by the word that holds from.
  const std::uint32_t word = tree.level[0][from >> kTreeShift] & BitsFrom(from);
  if (word != 0) {
    const std::uint32_t at = (from & ~kTreeMask) + LowestBit(word);
    return at < end ? at : end;
  }
  const std::uint32_t next_word = (from | kTreeMask) + 1;
  return end <= next_word ? end : NextMemberBeyond(tree, next_word, end);
}

// The start of the first level-0 word at or after from's word that holds no
// member, or end if that is sooner: [from, result) lies in words that each
// hold a member.
std::uint32_t EndOfOccupiedWordsBeyond(const BitTree& tree, std::uint32_t from, std::uint32_t end);
inline std::uint32_t EndOfOccupiedWords(const BitTree& tree, std::uint32_t from,
                                        std::uint32_t end) {
  const std::uint32_t next_word = (from | kTreeMask) + 1;
  return end <= next_word ? end : EndOfOccupiedWordsBeyond(tree, from, end);
}

void AddMember(BitTree* tree, std::uint32_t position);
void RemoveMember(BitTree* tree, std::uint32_t position);

// Clears the bits above that stood for level-0 word w, which has become
// empty.
void WordEmptied(BitTree* tree, std::uint32_t w);

// Makes the levels above `level` agree with it, after it was written whole.
void BuildAbove(BitTree* tree, std::uint32_t level);

// Makes positions 0 to count - 1 the members, and no other.
void StartWithFirstMembers(BitTree* tree, std::uint32_t count);

}  // namespace vorn
