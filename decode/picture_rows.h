// Working positions (top row first, no padding) on the host's pixel block
// (bottom row first, rows padded to the stride). A cursor moves forward
// through the positions and writes stretches of them row by row; every row
// it finishes gets zero padding. Narrow pictures have a row per few pixels,
// so whole rows of one value are written as one periodic fill of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/bytes16.h"
#include "decode/decode.h"

namespace vorn {

// Rows up to this wide (stride 4) are written a word at a time.
constexpr std::uint32_t kWordRow = 4;
// Rows up to this wide (stride 16 at most) are written a 16-byte step at a
// time.
constexpr std::uint32_t kShortRow = 16;
// Up to this many rows of a word each are stored one by one; more are
// copied from the first as a periodic fill.
constexpr std::uint32_t kRowsWordByWord = 64;
// Rows this wide are filled one by one with the library's memset; narrower
// ones as a periodic fill.
constexpr std::uint32_t kRowsOneByOne = 256;
// The periodic fill doubles what is written up to a block of whole rows of
// about this many bytes, which stays in the cache, then copies that block.
constexpr std::uint32_t kPeriodicBlock = 65536;

struct PictureRows {
  unsigned char* pixels;
  std::uint32_t width;
  std::uint32_t stride;
  std::uint32_t at;      // the cursor's position
  std::uint32_t column;  // its column
  // Offset in the pixel block of its row's first byte. An integer, not a
  // pointer: past the last row it is below the block.
  std::ptrdiff_t line;

  static PictureRows Start(unsigned char* pixels, const PictureSize& size) {
    // A picture of no rows has no last row, and its stride may be 2^31.
    const std::ptrdiff_t last_row =
        size.height == 0 ? 0
                         : static_cast<std::ptrdiff_t>(std::size_t{size.height - 1} * size.stride);
    return PictureRows{pixels, size.width, size.stride, 0, 0, last_row};
  }

  // Moves the cursor forward to position to; a division only when it leaves
  // its row.
  void MoveTo(std::uint32_t to) {
    column += to - at;
    at = to;
    if (column >= width) {
      const std::uint32_t rows = column / width;
      column -= rows * width;
      line -= static_cast<std::ptrdiff_t>(rows) * static_cast<std::ptrdiff_t>(stride);
    }
  }

  // Writes value over the count positions from the cursor.
  void Fill(std::uint32_t count, unsigned char value) {
    if (count == 0) return;  // nothing, and an empty picture has no row to divide by
    if (column != 0) {
      const std::uint32_t n = count < width - column ? count : width - column;
      SetBytes(pixels + line + column, value, n);
      Advance(n);
      count -= n;
    }
    const std::uint32_t rows = count / width;
    if (rows > 0) {
      // Whole rows lie back to back in memory, the last one lowest.
      unsigned char* lowest = pixels + line - static_cast<std::ptrdiff_t>(rows - 1) * stride;
      FillRows(lowest, rows, value);
      line -= static_cast<std::ptrdiff_t>(rows) * static_cast<std::ptrdiff_t>(stride);
      at += rows * width;
      count -= rows * width;
    }
    if (count > 0) {
      SetBytes(pixels + line, value, count);
      Advance(count);
    }
  }

  // Writes the count bytes from over the count positions from the cursor.
  void Copy(std::uint32_t count, const unsigned char* from) {
    if (width <= kShortRow && count >= width) {
      // Rows of up to 16 pixels: the rest of the row the cursor is in, then
      // whole rows a word or a 16-byte step each.
      if (column != 0) {
        const std::uint32_t n = width - column;
        CopyBytes(pixels + line + column, from, n);
        Advance(n);
        from += n;
        count -= n;
      }
      const std::uint32_t whole = count / width;
      const std::uint32_t rows =
          width <= kWordRow ? CopyNarrowRows(whole, from) : CopyShortRows(whole, from);
      from += rows * width;
      count -= rows * width;
    }
    while (count > 0) {
      const std::uint32_t n = count < width - column ? count : width - column;
      CopyBytes(pixels + line + column, from, n);
      Advance(n);
      from += n;
      count -= n;
    }
  }

  // Writes count positions from the cursor: the literals given, or value
  // where there are none. An item within the cursor's row, the most common,
  // needs none of the bookkeeping of rows but the padding after a row it
  // ends (in a narrow picture, nearly every item).
  void Draw(std::uint32_t count, const unsigned char* literals, unsigned char value) {
    if (column + count <= width) {
      unsigned char* to = pixels + line + column;
      if (literals != nullptr) {
        CopyBytes(to, literals, count);
      } else {
        SetBytes(to, value, count);
      }
      Advance(count);
    } else if (literals != nullptr) {
      Copy(count, literals);
    } else {
      Fill(count, value);
    }
  }

  // Reads the count positions from the cursor into to, and moves past them.
  void Read(std::uint32_t count, unsigned char* to) {
    while (count > 0) {
      const std::uint32_t n = count < width - column ? count : width - column;
      CopyBytes(to, pixels + line + column, n);
      to += n;
      count -= n;
      at += n;
      column += n;
      if (column == width) {
        column = 0;
        line -= static_cast<std::ptrdiff_t>(stride);
      }
    }
  }

 private:
  // Writes rows whole rows of width 1 to 4 from the cursor (at a row's
  // start), each as a word: its pixels, then zeros. Returns rows.
  std::uint32_t CopyNarrowRows(std::uint32_t rows, const unsigned char* from) {
    std::uint32_t r = 0;
#if defined(__SSE2__)
    // Sixteen bytes of the picture a step: the rows they hold, lowest row
    // (the last) first in memory.
    const __m128i zero = _mm_setzero_si128();
    const std::uint32_t per_step = 16 / width;
    if (width != 3) {  // three bytes a row do not divide sixteen
      for (; r + per_step <= rows; r += per_step) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + r * width));
        unsigned char* lowest = pixels + line - static_cast<std::ptrdiff_t>(per_step - 1) * 4;
        if (width == 1) {
          const __m128i low = _mm_unpacklo_epi8(v, zero), high = _mm_unpackhi_epi8(v, zero);
          const __m128i words[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                    _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
          for (int k = 0; k < 4; ++k) {
            Store16(lowest + 16 * k, _mm_shuffle_epi32(words[3 - k], 0x1B));
          }
        } else if (width == 4) {
          Store16(lowest, _mm_shuffle_epi32(v, 0x1B));
        } else {
          Store16(lowest, _mm_shuffle_epi32(_mm_unpackhi_epi16(v, zero), 0x1B));
          Store16(lowest + 16, _mm_shuffle_epi32(_mm_unpacklo_epi16(v, zero), 0x1B));
        }
        line -= static_cast<std::ptrdiff_t>(per_step) * 4;
      }
    }
#endif
    // A word read at a row takes the next rows' first bytes too, then
    // cleared; the last rows, whose word would reach past from's rows, are
    // read byte by byte.
    const std::uint32_t mask = 0xFFFFFFFFu >> (8 * (kWordRow - width));
    const std::uint32_t by_word = rows * width >= 4 ? (rows * width - 4) / width + 1 : 0;
    for (; r < by_word; ++r) {
      WriteU32(pixels + line, ReadU32(from + r * width) & mask);
      line -= 4;
    }
    for (; r < rows; ++r) {
      const unsigned char* row = from + r * width;
      std::uint32_t word = 0;
      for (std::uint32_t i = 0; i < width; ++i) word |= std::uint32_t{row[i]} << (8 * i);
      WriteU32(pixels + line, word);
      line -= 4;
    }
    at += rows * width;
    return rows;
  }

  // Writes rows whole rows of width 5 to 16 from the cursor (at a row's
  // start). Each is one 16-byte step of its pixels and zeros, stored from
  // the last row, the lowest in memory, up: a step that reaches into the
  // rows above is written over when they are. The first rows, whose step
  // would reach above the first, and the last few, whose step would read
  // past from's count bytes, are copied as they stand. Returns rows.
  std::uint32_t CopyShortRows(std::uint32_t rows, const unsigned char* from) {
    unsigned char* const first_line = pixels + line;
    auto exact = [&](std::uint32_t r) {
      unsigned char* to = first_line - static_cast<std::ptrdiff_t>(r) * stride;
      CopyBytes(to, from + r * width, width);
      SetBytes(to + width, 0, stride - width);
    };
    // Rows from r on read past the count bytes with a 16-byte step.
    const std::uint32_t stepped = rows * width >= 16 ? (rows * width - 16) / width + 1 : 0;
    std::uint32_t r = rows;
    while (r > stepped && r > 0) exact(--r);
    // Row k's step ends within row 0 from k = ceil(16 / stride) - 1 on.
    // Locals: the stores through bytes could otherwise be taken to change
    // the record's fields.
    const std::uint32_t w = width, step = stride;
    const std::uint32_t above = (16 + step - 1) / step - 1;
    if (r > above) {
      unsigned char* to = first_line - static_cast<std::ptrdiff_t>(r - 1) * step;
      const unsigned char* row = from + (r - 1) * w;
      for (; r > above; --r, to += step, row -= w) Store16(to, KeepFirst16(Load16(row), w));
    }
    while (r > 0) exact(--r);
    line -= static_cast<std::ptrdiff_t>(rows) * stride;
    at += rows * width;
    return rows;
  }

  void Advance(std::uint32_t n) {
    at += n;
    column += n;
    if (column == width) {
      SetBytes(pixels + line + width, 0, stride - width);
      column = 0;
      line -= static_cast<std::ptrdiff_t>(stride);
    }
  }

  // rows whole rows from lowest up: value, then zero padding, in each.
  void FillRows(unsigned char* lowest, std::uint32_t rows, unsigned char value) {
    if (width <= kWordRow && rows <= kRowsWordByWord) {
      // A few rows of a word each: no call into the library.
      const std::uint32_t word = (value * 0x01010101u) & (0xFFFFFFFFu >> (8 * (4 - width)));
      for (std::uint32_t r = 0; r < rows; ++r) WriteU32(lowest + 4 * r, word);
      return;
    }
    if (width >= kRowsOneByOne) {
      for (std::uint32_t r = 0; r < rows; ++r, lowest += stride) {
        std::memset(lowest, value, width);
        SetBytes(lowest + width, 0, stride - width);
      }
      return;
    }
    // One row, then copies of what is written so far, doubling up to a
    // block that stays in the cache, then that block over and over.
    const std::size_t total = std::size_t{rows} * stride;
    std::memset(lowest, value, width);
    SetBytes(lowest + width, 0, stride - width);
    std::size_t done = stride;
    const std::size_t block = std::size_t{stride} * (kPeriodicBlock / stride);
    while (done < total) {
      std::size_t n = done < block ? done : block;
      if (n > total - done) n = total - done;
      std::memcpy(lowest + done, lowest, n);
      done += n;
    }
  }
};

}  // namespace vorn
