#include "decode/merge.h"

namespace {

std::uint64_t Min(std::uint64_t a, std::uint64_t b) { return a < b ? a : b; }

std::uint32_t ChunkCount(std::uint32_t capacity) {
  return static_cast<std::uint32_t>((std::uint64_t{capacity} + (1u << kChunkShift) - 1) >>
                                    kChunkShift);
}

std::uint32_t SuperCount(std::uint32_t chunks) {
  return (chunks + (1u << kSuperShift) - 1) >> kSuperShift;
}

std::uint32_t SupersOffset(std::uint32_t chunks) { return (chunks * 2 + 3) & ~3u; }

struct MergeSink {
  unsigned char* pixels;
  const PictureSize& size;
  unsigned char transparent;
  TransparencyMap* map;

  bool Done() const { return map->left == 0; }

  void Fill(std::uint32_t at, std::uint32_t count, unsigned char value) {
    if (value == transparent) return;  // transparent over anything changes nothing
    const unsigned char t = transparent;
    Visit(at, count, [value, t](unsigned char* px, std::uint32_t n, std::uint32_t) {
      std::uint32_t taken = 0;
      for (std::uint32_t i = 0; i < n; ++i) {
        bool take = px[i] == t;
        taken += take;
        px[i] = take ? value : px[i];
      }
      return taken;
    });
  }

  void Copy(std::uint32_t at, const unsigned char* from, std::uint32_t count) {
    const unsigned char t = transparent;
    Visit(at, count, [from, t](unsigned char* px, std::uint32_t n, std::uint32_t offset) {
      const unsigned char* src = from + offset;
      std::uint32_t filled = 0;
      for (std::uint32_t i = 0; i < n; ++i) {
        bool take = px[i] == t;
        unsigned char v = src[i];
        filled += take & (v != t);
        px[i] = take ? v : px[i];
      }
      return filled;
    });
  }

  // Calls merge(pixel pointer, count, offset into the stretch) for each piece
  // of [at, at + count) that lies in one picture row and in a chunk that still
  // has transparent pixels; merge answers how many it made opaque.
  template <class Merge>
  void Visit(std::uint32_t at, std::uint32_t count, Merge merge) {
    const std::uint64_t end = std::uint64_t{at} + count;
    std::uint64_t p = at;
    while (p < end && map->left != 0) {
      const std::uint64_t c = p >> kChunkShift;
      const std::uint64_t s = c >> kSuperShift;
      if (map->supers[s] == 0) {
        p = Min(end, (s + 1) << (kChunkShift + kSuperShift));
        continue;
      }
      const std::uint64_t chunk_end = Min(end, (c + 1) << kChunkShift);
      while (p < chunk_end && map->chunks[c] != 0) {
        const std::uint64_t row = p / size.width;
        const std::uint64_t column = p - row * size.width;
        const std::uint64_t piece_end = Min(chunk_end, (row + 1) * size.width);
        unsigned char* px = pixels + (size.height - 1 - row) * size.stride + column;
        const std::uint32_t n = static_cast<std::uint32_t>(piece_end - p);
        const std::uint32_t changed = merge(px, n, static_cast<std::uint32_t>(p - at));
        map->chunks[c] = static_cast<std::uint16_t>(map->chunks[c] - changed);
        map->supers[s] -= changed;
        map->left -= changed;
        p = piece_end;
      }
      p = chunk_end;
    }
  }
};

}  // namespace

std::uint32_t TransparencyMapBytes(std::uint32_t capacity) {
  const std::uint32_t chunks = ChunkCount(capacity);
  return SupersOffset(chunks) + 4 * SuperCount(chunks);
}

TransparencyMap BuildTransparencyMap(unsigned char* work, std::uint32_t capacity,
                                     unsigned char transparent) {
  const std::uint32_t chunks = ChunkCount(capacity);
  TransparencyMap map;
  map.chunks = reinterpret_cast<std::uint16_t*>(work);
  map.supers = reinterpret_cast<std::uint32_t*>(work + SupersOffset(chunks));
  map.left = 0;
  // Chunk c's count lands at bytes 2c and 2c + 1, which lie before chunk
  // c + 1 and so are never read after being written.
  for (std::uint32_t c = 0; c < chunks; ++c) {
    const std::uint64_t begin = std::uint64_t{c} << kChunkShift;
    const std::uint64_t end = Min(capacity, begin + (1u << kChunkShift));
    std::uint32_t count = 0;
    for (std::uint64_t p = begin; p < end; ++p) count += work[p] == transparent;
    map.chunks[c] = static_cast<std::uint16_t>(count);
  }
  for (std::uint32_t s = 0; s < SuperCount(chunks); ++s) {
    std::uint32_t total = 0;
    const std::uint32_t last = static_cast<std::uint32_t>(
        Min(chunks, (std::uint64_t{s} + 1) << kSuperShift));
    for (std::uint32_t c = s << kSuperShift; c < last; ++c) total += map.chunks[c];
    map.supers[s] = total;
    map.left += total;
  }
  return map;
}

void MergeLayer(const RunTables& layer, const PictureSize& size, unsigned char* pixels,
                unsigned char transparent, TransparencyMap* map) {
  MergeSink sink{pixels, size, transparent, map};
  WalkLayer(layer, size.pixel_count, sink);
}
