#include "decode/merge.h"

#include "decode/picture_rows.h"

namespace {

// Layer 0: every byte it reaches is written as it stands. Writing rows
// zeroes their padding; later layers rewrite padding only with zeros.
struct DrawSink {
  PictureRows rows;
  unsigned char transparent;
  MapWriter* map;  // null when no layer follows

  std::uint64_t Next(std::uint64_t from) const { return from; }

  void Fill(std::uint32_t, std::uint32_t count, unsigned char value) {
    rows.Fill(count, value);
    if (map != nullptr) map->AppendRun(count, value == transparent);
  }

  void Copy(std::uint32_t, const unsigned char* from, std::uint32_t count) {
    rows.Copy(count, from);
    if (map != nullptr) map->AppendMatches(from, count, transparent);
  }
};

// A later layer: visits only the transparent positions of each stretch, in
// runs of them, and marks opaque what it covers with an opaque value.
struct MergeSink {
  PictureRows rows;
  unsigned char transparent;
  TransparencyMap* map;

  // Stretches that hold no transparent position are passed over unseen.
  std::uint64_t Next(std::uint64_t from) const {
    return from >= map->capacity
               ? map->capacity
               : NextTransparent(*map, static_cast<std::uint32_t>(from), map->capacity);
  }

  void Fill(std::uint32_t at, std::uint32_t count, unsigned char value) {
    if (value == transparent) return;  // transparent over anything changes nothing
    const std::uint32_t end = at + count;
    for (std::uint32_t p = NextTransparent(*map, at, end); p < end;) {
      const std::uint32_t q = EndOfTransparent(*map, p, end);
      rows.MoveTo(p);
      rows.Fill(q - p, value);
      ClearTransparent(map, p, q);
      p = NextTransparent(*map, q, end);
    }
  }

  void Copy(std::uint32_t at, const unsigned char* from, std::uint32_t count) {
    const std::uint32_t end = at + count;
    for (std::uint32_t p = NextTransparent(*map, at, end); p < end;) {
      const std::uint32_t q = EndOfTransparent(*map, p, end);
      const unsigned char* src = from + (p - at);
      rows.MoveTo(p);
      rows.Copy(q - p, src);
      // What was transparent stays so where the layer's byte is transparent.
      KeepTransparent(map, p, q, src, transparent);
      p = NextTransparent(*map, q, end);
    }
  }
};

}  // namespace

void DrawFirstLayer(const RunTables& layer, const PictureSize& size, unsigned char* pixels,
                    unsigned char transparent, TransparencyMap* map) {
  // The map is read off the drawn rows in one pass, which costs less than
  // following every run and literal stretch; but a narrow picture has a row
  // for every few positions, so there it is written with the stretches.
  const bool from_rows = map != nullptr && size.width >= kMapWordBits;
  MapWriter writer{map, 0, 0};
  DrawSink sink{PictureRows::Start(pixels, size), transparent,
                map != nullptr && !from_rows ? &writer : nullptr};
  const std::uint32_t written = WalkLayer(layer, size.pixel_count, sink);
  sink.Fill(written, size.pixel_count - written, 0);
  if (from_rows) {
    for (std::uint32_t row = size.height; row-- > 0;) {
      writer.AppendMatches(pixels + std::size_t{row} * size.stride, size.width, transparent);
    }
  }
  if (map != nullptr) writer.Finish();
}

void MergeLayer(const RunTables& layer, const PictureSize& size, unsigned char* pixels,
                unsigned char transparent, TransparencyMap* map) {
  MergeSink sink{PictureRows::Start(pixels, size), transparent, map};
  WalkLayer(layer, size.pixel_count, sink);
}
