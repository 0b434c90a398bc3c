// Flattening a picture of several layers band by band. The picture is
// composed in working order (top row first, no padding) one band of
// positions at a time, in a band buffer that stays in the cache: layer 0
// draws the band, every later layer blends into it while some of it is
// still transparent, and the band is then written into the host's rows.
// Each layer keeps its place in its runs and literals from band to band;
// its runs are read from the image, so only its place is kept, in the
// working buffer beside the band.
//
// A layer is read for the first time when the first band that is still
// transparent when its turn comes reaches it; once every band is opaque no
// later layer is read. When the working buffer cannot hold the place of
// every layer, the layers go through the bands in several passes, as many
// in each as it holds; a later pass reads each band that is still
// transparent back from the rows.
#include <cstring>

#include "decode/band_merge.h"
#include "decode/layer_cursor.h"
#include "decode/layers.h"
#include "decode/picture_rows.h"
#include "decode/run_tables.h"

namespace vorn {

namespace {

// Positions in a band. A band, its map (an eighth of it) and the stretch of
// a layer being copied stay in the first-level cache.
constexpr std::uint32_t kBandPositions = 32768;
// A picture of up to this many positions is one band; above it, the
// working buffer holds a band and still has room for the places of many
// layers.
constexpr std::uint32_t kOneBandLimit = 2 * kBandPositions;
// Words of the stack lent to a picture too small to lend its own memory.
constexpr std::uint32_t kStackWords = 64;
// Words kept for each layer of a pass: its body, run, literal, position and
// the next layer waiting for the same band; a sixth covers the tree of
// layers to visit.
constexpr std::uint32_t kWordsPerLayer = 6;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Memory lent to the merge, handed out in words.
struct Arena {
  std::uint32_t* next;
  std::uint32_t left;  // words

  std::uint32_t* Take(std::uint32_t words) {
    std::uint32_t* taken = next;
    next += words;
    left -= words;
    return taken;
  }
};

Arena ArenaOf(unsigned char* bytes, std::uint64_t count) {
  // Blocks of local memory are aligned for any word.
  return Arena{static_cast<std::uint32_t*>(static_cast<void*>(bytes)),
               static_cast<std::uint32_t>(count / 4)};
}

// Where each layer of a pass stands, a field to an array.
struct Places {
  std::uint32_t* body;     // offset of the layer's body in the image
  std::uint32_t* run;      // LayerCursor::run
  std::uint32_t* literal;  // LayerCursor::literal
  std::uint32_t* at;       // LayerCursor::at, below the picture's size while the layer has work
  std::uint32_t* next;     // the next layer waiting for the same band, or kNone
};

LayerCursor PlaceOf(const Places& places, const unsigned char* image, std::uint32_t i) {
  LayerCursor cursor = StartLayer(image + places.body[i]);
  cursor.run = places.run[i];
  cursor.literal = places.literal[i];
  cursor.at = places.at[i];
  return cursor;
}

void KeepPlace(const Places& places, std::uint32_t i, const LayerCursor& cursor) {
  places.run[i] = cursor.run;
  places.literal[i] = cursor.literal;
  places.at[i] = cursor.at;
}

// Layer 0 writes every position of the band [start, start + count): its
// own bytes, and zero beyond its end.
void DrawBand(LayerCursor* cursor, unsigned char* band, std::uint32_t start, std::uint32_t count) {
  const std::uint32_t band_end = start + count;
  std::uint32_t done = 0;
  LayerItem item;
  while (done < count && PeekItem(cursor, &item)) {
    // Layer 0's items follow each other from position 0: this one starts
    // at start + done, or began in an earlier band.
    const std::uint32_t end = EndOf(cursor->at, item.length);
    const std::uint32_t stop = (end < band_end ? end : band_end) - start;
    if (item.literals != nullptr) {
      CopyBytes(band + done, item.literals + (start + done - cursor->at), stop - done);
    } else {
      SetBytes(band + done, item.value, stop - done);
    }
    done = stop;
    if (end > band_end) return;  // the item goes on in the next band
    PassItem(cursor, item, end);
  }
  SetBytes(band + done, 0, count - done);
}

// Where a later layer merges into a stretch of the band that is transparent
// throughout, it is drawn as layer 0 draws: item after item written as it
// stands, with no look at the map, which is made anew from the band's bytes
// once they are done. Most of a layer falls there when the layers before it
// left whole words of the map transparent.
enum class Drawn {
  Stopped,   // at an item that reaches where the band is not all transparent
  BandEnd,   // at an item that goes on in the next band
  LayerEnd,  // the layer has nothing more
};

// Words of the map wholly transparent after the one holding a position
// that make drawing worth its start: a picture whose transparent areas are
// smaller merges its few items there one by one.
constexpr std::uint32_t kOpenWordsToDraw = 3;

bool OpenWordsAfter(const BitTree& map, std::uint32_t from) {
  const std::uint32_t w = from >> kTreeShift;
  if (w + kOpenWordsToDraw >= map.words[0]) return false;
  for (std::uint32_t i = 1; i <= kOpenWordsToDraw; ++i) {
    if (map.level[0][w + i] != ~std::uint32_t{0}) return false;
  }
  return true;
}

// Draws from band position from (whose word is transparent from there on)
// the items from the cursor's on; the first starts at or before from. *to
// receives the band position drawn to.
Drawn DrawOpenStretch(LayerCursor* cursor, LayerItem* item, unsigned char* band, BitTree* map,
                      std::uint32_t start, std::uint32_t count, std::uint32_t from,
                      unsigned char transparent, std::uint32_t* to) {
  const std::uint32_t band_end = start + count;
  const std::uint32_t first = from;
  // Positions [first, open) are known to be transparent.
  std::uint32_t open = (from | kTreeMask) + 1;
  Drawn drawn = Drawn::LayerEnd;
  for (;;) {
    const std::uint32_t end = EndOf(cursor->at, item->length);
    const std::uint32_t stop = (end < band_end ? end : band_end) - start;
    while (open < stop && map->level[0][open >> kTreeShift] == ~std::uint32_t{0}) {
      open += kTreeWordBits;
    }
    if (open < stop) {
      drawn = Drawn::Stopped;
      break;
    }
    if (item->literals != nullptr) {
      CopyBytes(band + from, item->literals + (start + from - cursor->at), stop - from);
    } else {
      SetBytes(band + from, item->value, stop - from);
    }
    from = stop;
    if (end > band_end) {
      drawn = Drawn::BandEnd;
      break;
    }
    PassItem(cursor, *item, end);
    if (!PeekItem(cursor, item)) break;
    // A run of the transparent index is passed at once, however far it
    // reaches, by the merge.
    if (item->literals == nullptr && item->value == transparent) {
      drawn = Drawn::Stopped;
      break;
    }
  }
  if (from > first) KeepTransparentWhere(map, band, first, from, transparent);
  *to = from;
  return drawn;
}

// A later layer over the band [start, start + count): it catches up with
// the band, blends what falls in it, and stops at the band's end or when
// the band has turned opaque. Returns the position where it next has
// something to do, kBeyondEveryPicture when it has nothing more.
std::uint32_t MergeBand(LayerCursor* cursor, unsigned char* band, BitTree* map, std::uint32_t start,
                        std::uint32_t count, unsigned char transparent) {
  const std::uint32_t band_end = start + count;
  // The first transparent position at or after the cursor: the items that
  // end before it change nothing, and are only counted. What ended before
  // the band was passed over while a band before was opaque.
  const std::uint32_t behind = cursor->at > start ? cursor->at - start : 0;
  std::uint32_t clear = start + NextMember(*map, behind < count ? behind : count, count);
  LayerItem item;
  while (PeekItem(cursor, &item)) {
    const std::uint32_t end = EndOf(cursor->at, item.length);
    // A run of the transparent index changes nothing anywhere.
    if (end <= clear || (item.literals == nullptr && item.value == transparent)) {
      PassItem(cursor, item, end);
      continue;
    }
    if (cursor->at >= band_end) return cursor->at;
    const std::uint32_t from = (cursor->at > clear ? cursor->at : clear) - start;
    // A short item where the band is transparent for a few words on: a
    // stretch of such items is drawn; a long item is merged as any other.
    if (item.length <= kFewPixels && IsTransparentFrom(*map, from) && OpenWordsAfter(*map, from)) {
      std::uint32_t drawn_to;
      const Drawn drawn =
          DrawOpenStretch(cursor, &item, band, map, start, count, from, transparent, &drawn_to);
      if (drawn == Drawn::LayerEnd) return kBeyondEveryPicture;
      if (drawn == Drawn::BandEnd || BitTreeIsEmpty(*map)) return cursor->at;
      if (drawn_to > from) {
        clear = start + NextMember(*map, drawn_to, count);
        continue;  // the item that stopped it, as any other
      }
    }
    const std::uint32_t to = (end < band_end ? end : band_end) - start;
    if (item.literals != nullptr) {
      CopyOverTransparent(band, map, from, to, item.literals + (start + from - cursor->at),
                          transparent);
    } else {
      FillTransparent(band, map, from, to, item.value, transparent);
    }
    if (end > band_end) return cursor->at;  // the item goes on in the next band
    PassItem(cursor, item, end);
    if (BitTreeIsEmpty(*map)) return cursor->at;
    clear = start + NextMember(*map, to, count);
  }
  return kBeyondEveryPicture;
}

bool IsSet(const std::uint32_t* bits, std::uint32_t i) {
  return (bits[i >> kTreeShift] >> (i & kTreeMask)) & 1;
}

void SetBit(std::uint32_t* bits, std::uint32_t i, bool on) {
  const std::uint32_t bit = std::uint32_t{1} << (i & kTreeMask);
  bits[i >> kTreeShift] = on ? bits[i >> kTreeShift] | bit : bits[i >> kTreeShift] & ~bit;
}

// What the merge keeps in the memory lent to it.
struct Workspace {
  BitTree map;                // the band's transparent positions
  std::uint32_t* open_bands;  // a bit for each band still transparent after a pass
  std::uint32_t* waiting;     // for each band, the first layer waiting for it, or kNone
  Places places;              // where each layer of a pass stands
  BitTree visit;              // the layers the band still visits
  std::uint32_t per_pass;     // layers a pass holds
};

Workspace LendWorkspace(Arena arena, std::uint32_t band_size, std::uint32_t bands,
                        std::uint32_t later_layers) {
  // Whatever is lent holds the map, a word for each band and at
  // least one layer's place. The working buffer has at least 32,768 bytes
  // past its band. A pixel block of n positions has n/4 words or more, and
  // the map of n positions takes about n/32 words. A pixel block under 256
  // bytes is swapped for 64 words of the stack, of which the map of its
  // fewer than 256 positions takes at most 9 (8 words of bits, 1 above).
  Workspace w{};
  w.map = StartBitTree(arena.Take(BitTreeWords(band_size)), band_size);
  w.open_bands = arena.Take((bands - 1) / kTreeWordBits + 1);
  w.waiting = arena.Take(bands);
  const std::uint32_t most = arena.left / kWordsPerLayer;
  w.per_pass = most < later_layers ? most : later_layers;
  w.places = Places{arena.Take(w.per_pass), arena.Take(w.per_pass), arena.Take(w.per_pass),
                    arena.Take(w.per_pass), arena.Take(w.per_pass)};
  w.visit = StartBitTree(arena.Take(BitTreeWords(w.per_pass)), w.per_pass);
  return w;
}

// The layers going through the picture together.
struct Pass {
  std::uint32_t first;   // the first of them
  std::uint32_t count;   // how many
  std::uint32_t read;    // how many have been read so far
  std::uint32_t record;  // offset of the next layer's record in the image
};

// The later layers of the pass over the band [start, start + count), in
// layer order, while the band is still transparent. A layer read for the
// first time takes its run tables; false when they cannot be had (the pass
// then ends before that layer).
bool VisitBand(const Canvas& canvas, Workspace* w, Pass* pass, unsigned char* band, std::uint32_t b,
               std::uint32_t band_size, std::uint32_t start, std::uint32_t count) {
  const Places& places = w->places;
  for (std::uint32_t i = NextMember(w->visit, 0, pass->count);
       i < pass->count && !BitTreeIsEmpty(w->map); i = NextMember(w->visit, i + 1, pass->count)) {
    if (i == pass->read) {
      // The layer's turn has come for the first time: it is read now.
      LayerCursor cursor = StartLayer(canvas.image + pass->record + kLayerHeaderSize);
      if (!TakeRunTables(cursor.run_count)) {
        for (std::uint32_t j = i; j < pass->count; ++j) RemoveMember(&w->visit, j);
        pass->count = i;
        return false;
      }
      places.body[i] = pass->record + kLayerHeaderSize;
      KeepPlace(places, i, cursor);
      pass->record = static_cast<std::uint32_t>(EndOfLayer(cursor) - canvas.image);
      ++pass->read;
    }
    LayerCursor cursor = PlaceOf(places, canvas.image, i);
    const std::uint32_t next = MergeBand(&cursor, band, &w->map, start, count, canvas.transparent);
    if (next >= canvas.size.pixel_count) {
      RemoveMember(&w->visit, i);  // nothing more to do anywhere
      continue;
    }
    KeepPlace(places, i, cursor);
    const std::uint32_t wakes = next / band_size;
    if (wakes > b + 1) {
      // Nothing to do before a later band: it waits for that band. Else it
      // stays in the visit, for the next band.
      RemoveMember(&w->visit, i);
      places.next[i] = w->waiting[wakes];
      w->waiting[wakes] = i;
    }
  }
  return true;
}

}  // namespace

void FlattenLayers(const Canvas& canvas) {
  const PictureSize& size = canvas.size;
  const std::uint32_t capacity = size.pixel_count;
  LayerCursor front = StartLayer(canvas.image + kLayersOffset + kLayerHeaderSize);
  if (!TakeRunTables(front.run_count)) {
    // No layer could be read: the picture is what no layer wrote.
    std::memset(canvas.pixels, 0, size.pixel_bytes);
    return;
  }
  if (capacity == 0) return;

  // The band buffer is the start of the working buffer, and the rest of it
  // is lent to the merge. A picture of one band lends its pixel block
  // instead (written only at the end), or the stack when that is smaller.
  const bool one_band = capacity <= kOneBandLimit;
  const std::uint32_t band_size = one_band ? capacity : kBandPositions;
  const std::uint32_t bands = (capacity - 1) / band_size + 1;
  unsigned char* band = canvas.work;
  std::uint32_t stack[kStackWords];
  Arena lent = ArenaOf(band + band_size, capacity - band_size);
  if (one_band) {
    lent = ArenaOf(canvas.pixels, size.pixel_bytes);
    if (lent.left < kStackWords) lent = Arena{stack, kStackWords};
  }
  Workspace w = LendWorkspace(lent, band_size, bands, canvas.layer_count - 1u);

  Pass pass{1, 0, 0, static_cast<std::uint32_t>(EndOfLayer(front) - canvas.image)};
  std::uint32_t end = canvas.layer_count;  // layers from here on are not composited
  for (bool front_pass = true;; front_pass = false) {
    pass.count = end - pass.first < w.per_pass ? end - pass.first : w.per_pass;
    pass.read = 0;
    StartWithFirstMembers(&w.visit, pass.count);
    for (std::uint32_t b = 0; b < bands; ++b) w.waiting[b] = kNone;
    PictureRows reader = PictureRows::Start(canvas.pixels, size);
    PictureRows writer = PictureRows::Start(canvas.pixels, size);
    for (std::uint32_t b = 0; b < bands; ++b) {
      const std::uint32_t start = b * band_size;
      const std::uint32_t count = capacity - start < band_size ? capacity - start : band_size;
      for (std::uint32_t i = w.waiting[b]; i != kNone; i = w.places.next[i]) {
        AddMember(&w.visit, i);
      }
      if (front_pass) {
        DrawBand(&front, band, start, count);
        MarkTransparent(&w.map, band, count, canvas.transparent);
      } else if (!IsSet(w.open_bands, b)) {
        continue;  // opaque since the pass before; its visitors go on to the next band
      } else if (!one_band) {
        reader.MoveTo(start);
        reader.Read(count, band);
        MarkTransparent(&w.map, band, count, canvas.transparent);
      }  // one band stays in its buffer, with its map, from pass to pass
      if (!VisitBand(canvas, &w, &pass, band, b, band_size, start, count)) {
        end = pass.first + pass.count;  // the picture is the layers before
      }
      SetBit(w.open_bands, b, !BitTreeIsEmpty(w.map));
      if (!one_band) {
        writer.MoveTo(start);
        writer.Copy(count, band);
      }
    }
    bool any_open = false;
    for (std::uint32_t b = 0; b < bands; ++b) any_open = any_open || IsSet(w.open_bands, b);
    if (!any_open || pass.first + pass.count >= end) break;
    pass.first += pass.count;
  }
  if (one_band) {
    PictureRows writer = PictureRows::Start(canvas.pixels, size);
    writer.Copy(capacity, band);
  }
}

}  // namespace vorn
