#include "decode/merge.h"

#include <cstring>

namespace {

std::uint64_t Min(std::uint64_t a, std::uint64_t b) { return a < b ? a : b; }

// How many units of 2^shift positions cover the capacity.
std::uint32_t Units(std::uint32_t capacity, std::uint32_t shift) {
  return static_cast<std::uint32_t>((std::uint64_t{capacity} + (1u << shift) - 1) >> shift);
}

// Layout in the working buffer: chunk counts (16-bit), then group and
// super-group counts (32-bit, 4-byte aligned).
std::uint32_t GroupsOffset(std::uint32_t capacity) {
  return (Units(capacity, kChunkShift) * 2 + 3) & ~3u;
}
std::uint32_t SupersOffset(std::uint32_t capacity) {
  return GroupsOffset(capacity) + 4 * Units(capacity, kGroupShift);
}

// Next boundary of a 2^shift unit after p, but not past end.
std::uint32_t NextBoundary(std::uint32_t p, std::uint32_t shift, std::uint32_t end) {
  return static_cast<std::uint32_t>(Min(end, ((std::uint64_t{p} >> shift) + 1) << shift));
}

// Calls piece(pixel pointer, count, offset into the stretch) for each piece
// of working positions [at, at + count) that lies in one picture row and one
// chunk. With skip_opaque, super-groups, groups and chunks without
// transparent pixels are passed over, and the walk ends when none is left
// anywhere. piece answers how many transparent pixels it made opaque
// (negative: how many it added).
template <class Piece>
void ForEachPiece(const PictureSize& size, unsigned char* pixels, TransparencyMap* map,
                  bool skip_opaque, std::uint32_t at, std::uint32_t count, Piece piece) {
  // Positions stay below the capacity (under 2^31), so 32 bits hold them and
  // their sums.
  const std::uint32_t end = at + count;
  std::uint32_t p = at;
  while (p < end) {
    const std::uint32_t c = p >> kChunkShift, g = p >> kGroupShift, s = p >> kSuperShift;
    if (skip_opaque) {
      if (map->left == 0) return;
      if (map->supers[s] == 0) {
        p = NextBoundary(p, kSuperShift, end);
        continue;
      }
      if (map->groups[g] == 0) {
        p = NextBoundary(p, kGroupShift, end);
        continue;
      }
    }
    const std::uint32_t chunk_end = NextBoundary(p, kChunkShift, end);
    std::uint32_t row = p / size.width;
    std::uint32_t column = p - row * size.width;
    unsigned char* line = pixels + std::size_t{size.height - 1 - row} * size.stride;
    while (p < chunk_end && !(skip_opaque && map->chunks[c] == 0)) {
      const std::uint32_t n = static_cast<std::uint32_t>(Min(chunk_end - p, size.width - column));
      const std::int64_t changed = piece(line + column, n, p - at);
      map->chunks[c] = static_cast<std::uint16_t>(map->chunks[c] - changed);
      map->groups[g] = static_cast<std::uint32_t>(map->groups[g] - changed);
      map->supers[s] = static_cast<std::uint32_t>(map->supers[s] - changed);
      map->left = static_cast<std::uint64_t>(static_cast<std::int64_t>(map->left) - changed);
      p += n;
      column += n;
      // The next picture row is the block row before; step there only if the
      // walk goes on, so the pointer never moves before the block's start.
      if (column == size.width && p < chunk_end) {
        column = 0;
        line -= size.stride;
      }
    }
    p = chunk_end;
  }
}

// Sums step(i) (0 or 1) for i below n. Byte-wide sums over blocks of at most
// 255 steps let the compiler keep 16 or more of them in one vector register.
template <class Step>
std::int64_t BlockSums(std::uint32_t n, Step step) {
  std::int64_t total = 0;
  for (std::uint32_t i = 0; i < n;) {
    const std::uint32_t stop = n - i > 255 ? i + 255 : n;
    unsigned char block = 0;
    for (; i < stop; ++i) block = static_cast<unsigned char>(block + step(i));
    total += block;
  }
  return total;
}

std::int64_t CountOf(const unsigned char* bytes, std::uint32_t n, unsigned char value) {
  return BlockSums(n, [bytes, value](std::uint32_t i) { return bytes[i] == value; });
}

// Layer 0: every byte it reaches is written as it stands.
struct DrawSink {
  unsigned char* pixels;
  const PictureSize& size;
  unsigned char transparent;
  TransparencyMap* map;

  bool Done() const { return false; }

  void Fill(std::uint32_t at, std::uint32_t count, unsigned char value) {
    const bool clear = value == transparent;
    ForEachPiece(size, pixels, map, false, at, count,
                 [value, clear](unsigned char* px, std::uint32_t n, std::uint32_t) {
                   std::memset(px, value, n);
                   return clear ? -std::int64_t{n} : 0;
                 });
  }

  void Copy(std::uint32_t at, const unsigned char* from, std::uint32_t count) {
    const unsigned char t = transparent;
    ForEachPiece(size, pixels, map, false, at, count,
                 [from, t](unsigned char* px, std::uint32_t n, std::uint32_t offset) {
                   std::memcpy(px, from + offset, n);
                   return -CountOf(from + offset, n, t);
                 });
  }
};

// A later layer: shows only through pixels that are still transparent.
struct MergeSink {
  unsigned char* pixels;
  const PictureSize& size;
  unsigned char transparent;
  TransparencyMap* map;

  bool Done() const { return map->left == 0; }

  void Fill(std::uint32_t at, std::uint32_t count, unsigned char value) {
    if (value == transparent) return;  // transparent over anything changes nothing
    const unsigned char t = transparent;
    ForEachPiece(size, pixels, map, true, at, count,
                 [value, t](unsigned char* px, std::uint32_t n, std::uint32_t) {
                   return BlockSums(n, [px, value, t](std::uint32_t i) {
                     bool take = px[i] == t;
                     px[i] = take ? value : px[i];
                     return take;
                   });
                 });
  }

  void Copy(std::uint32_t at, const unsigned char* from, std::uint32_t count) {
    const unsigned char t = transparent;
    ForEachPiece(size, pixels, map, true, at, count,
                 [from, t](unsigned char* px, std::uint32_t n, std::uint32_t offset) {
                   const unsigned char* src = from + offset;
                   return BlockSums(n, [px, src, t](std::uint32_t i) {
                     bool take = px[i] == t;
                     unsigned char v = src[i];
                     px[i] = take ? v : px[i];
                     return take & (v != t);
                   });
                 });
  }
};

}  // namespace

std::uint32_t TransparencyMapBytes(std::uint32_t capacity) {
  return SupersOffset(capacity) + 4 * Units(capacity, kSuperShift);
}

TransparencyMap StartTransparencyMap(unsigned char* work, std::uint32_t capacity) {
  std::memset(work, 0, TransparencyMapBytes(capacity));
  return TransparencyMap{reinterpret_cast<std::uint16_t*>(work),
                         reinterpret_cast<std::uint32_t*>(work + GroupsOffset(capacity)),
                         reinterpret_cast<std::uint32_t*>(work + SupersOffset(capacity)), 0};
}

void DrawFirstLayer(const RunTables& layer, const PictureSize& size, unsigned char* pixels,
                    unsigned char transparent, TransparencyMap* map) {
  DrawSink sink{pixels, size, transparent, map};
  const std::uint32_t written = WalkLayer(layer, size.pixel_count, sink);
  sink.Fill(written, size.pixel_count - written, 0);
}

void MergeLayer(const RunTables& layer, const PictureSize& size, unsigned char* pixels,
                unsigned char transparent, TransparencyMap* map) {
  MergeSink sink{pixels, size, transparent, map};
  WalkLayer(layer, size.pixel_count, sink);
}
