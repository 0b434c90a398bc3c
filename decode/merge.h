// Laying later layers onto the picture. A later layer shows only through
// pixels that are still transparent, so the merge keeps count of them per
// chunk of the picture and skips every chunk that has none left: a layer
// costs what it can still change, not what it claims to cover.
#pragma once

#include "decode/layer_walk.h"

// Transparent-pixel counts at three sizes, so that skipping what is opaque
// never costs more than 64 steps at any level.
constexpr std::uint32_t kChunkShift = 12;  // a chunk is 4096 working positions
constexpr std::uint32_t kGroupShift = 18;  // a group is 64 chunks
constexpr std::uint32_t kSuperShift = 24;  // a super-group is 64 groups

// Kept in the working buffer: with layers drawn straight onto the picture,
// that is all the working buffer holds.
struct TransparencyMap {
  std::uint16_t* chunks;
  std::uint32_t* groups;
  std::uint32_t* supers;
  std::uint64_t left;  // transparent pixels in the whole picture
};

// Bytes of working buffer the map needs for a picture of capacity pixels.
std::uint32_t TransparencyMapBytes(std::uint32_t capacity);

// An empty map (no transparent pixel counted yet) in the working buffer.
TransparencyMap StartTransparencyMap(unsigned char* work, std::uint32_t capacity);

// Draws layer 0 onto the bottom-up picture, every pixel of it: what the layer
// does not reach is zero. Counts the transparent pixels into the map.
void DrawFirstLayer(const RunTables& layer, const PictureSize& size, unsigned char* pixels,
                    unsigned char transparent, TransparencyMap* map);

// Merges a later layer onto the bottom-up picture: a pixel takes the
// layer's value only where it is still the transparent index.
void MergeLayer(const RunTables& layer, const PictureSize& size, unsigned char* pixels,
                unsigned char transparent, TransparencyMap* map);
