#include "decode/merge.h"

#include "decode/picture_rows.h"

namespace {

// A stretch this short that lies in one row is blended whole: comparing its
// bytes costs less than finding the transparent ones in the map.
constexpr std::uint32_t kBlendBytes = 256;

#if defined(__SSE2__)
__m128i Spread(unsigned char value) {
  return _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(value * 0x01010101u)), 0);
}

// px[i] = px[i] == transparent ? source(i) : px[i], 16 bytes a step; the
// last step may overlap the one before, which changes nothing.
template <class Source>
void Blend(unsigned char* px, std::uint32_t count, unsigned char transparent, Source source) {
  const __m128i clear = Spread(transparent);
  auto step = [&](std::uint32_t i) {
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i));
    const __m128i open = _mm_cmpeq_epi8(old, clear);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px + i),
                     _mm_or_si128(_mm_and_si128(open, source(i)), _mm_andnot_si128(open, old)));
  };
  std::uint32_t i = 0;
  for (; i + 16 <= count; i += 16) step(i);
  if (i < count) step(count - 16);
}
#endif

void BlendFill(unsigned char* px, std::uint32_t count, unsigned char value,
               unsigned char transparent) {
#if defined(__SSE2__)
  if (count >= 16) {
    const __m128i fill = Spread(value);
    return Blend(px, count, transparent, [fill](std::uint32_t) { return fill; });
  }
#endif
  for (std::uint32_t i = 0; i < count; ++i) px[i] = px[i] == transparent ? value : px[i];
}

void BlendCopy(unsigned char* px, const unsigned char* from, std::uint32_t count,
               unsigned char transparent) {
#if defined(__SSE2__)
  if (count >= 16) {
    return Blend(px, count, transparent, [from](std::uint32_t i) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    });
  }
#endif
  for (std::uint32_t i = 0; i < count; ++i) px[i] = px[i] == transparent ? from[i] : px[i];
}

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

  // Where a short stretch lies in one row: the row's bytes, else null.
  unsigned char* ShortInOneRow(std::uint32_t at, std::uint32_t count) {
    if (count > kBlendBytes) return nullptr;
    rows.MoveTo(at);
    return rows.column + count <= rows.width ? rows.pixels + rows.line + rows.column : nullptr;
  }

  void Fill(std::uint32_t at, std::uint32_t count, unsigned char value) {
    if (value == transparent) return;  // transparent over anything changes nothing
    const std::uint32_t end = at + count;
    if (unsigned char* px = ShortInOneRow(at, count)) {
      BlendFill(px, count, value, transparent);
      ClearTransparent(map, at, end);  // bits already clear stay so
      return;
    }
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
    if (unsigned char* px = ShortInOneRow(at, count)) {
      BlendCopy(px, from, count, transparent);
      // A pixel stays transparent where it was and the layer's byte is.
      KeepTransparent(map, at, end, from, transparent);
      return;
    }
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
