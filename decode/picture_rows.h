// Working positions (top row first, no padding) on the host's pixel block
// (bottom row first, rows padded to the stride). A cursor moves forward
// through the positions and writes stretches of them row by row; every row
// it finishes gets zero padding. Narrow pictures have a row per few pixels,
// so whole rows of one value are written as one periodic fill of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decode/decode.h"

// Runs and literal stretches are mostly short, and in the DLL every call of
// memset or memcpy crosses into the C runtime's DLL: short ones are written
// here, 16 bytes a step with an overlapping last step, long ones by the
// library.
constexpr std::uint32_t kShortBytes = 256;

inline void SetBytes(unsigned char* to, unsigned char value, std::uint32_t count) {
#if defined(__SSE2__)
  if (count >= 16 && count < kShortBytes) {
    // Spread through a 32-bit register: a byte stored and read back as a
    // word would stall the load.
    const __m128i fill =
        _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(value * 0x01010101u)), 0);
    for (std::uint32_t i = 0; i + 16 <= count; i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), fill);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + count - 16), fill);
    return;
  }
#endif
  if (count < 16) {
    for (std::uint32_t i = 0; i < count; ++i) to[i] = value;
  } else {
    std::memset(to, value, count);
  }
}

// to and from never overlap: one is the host's picture, the other the input.
inline void CopyBytes(unsigned char* to, const unsigned char* from, std::uint32_t count) {
#if defined(__SSE2__)
  if (count >= 16 && count < kShortBytes) {
    for (std::uint32_t i = 0; i + 16 <= count; i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + count - 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + count - 16)));
    return;
  }
#endif
  if (count < 16) {
    for (std::uint32_t i = 0; i < count; ++i) to[i] = from[i];
  } else {
    std::memcpy(to, from, count);
  }
}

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
    return PictureRows{
        pixels,
        size.width,
        size.stride,
        0,
        0,
        (static_cast<std::ptrdiff_t>(size.height) - 1) * static_cast<std::ptrdiff_t>(size.stride)};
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
    while (count > 0) {
      const std::uint32_t n = count < width - column ? count : width - column;
      CopyBytes(pixels + line + column, from, n);
      Advance(n);
      from += n;
      count -= n;
    }
  }

 private:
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
    if (width >= 256) {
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
    const std::size_t block = std::size_t{stride} * (65536 / stride);
    while (done < total) {
      std::size_t n = done < block ? done : block;
      if (n > total - done) n = total - done;
      std::memcpy(lowest + done, lowest, n);
      done += n;
    }
  }
};
