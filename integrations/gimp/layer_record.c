/*
 * Lays out VORN files byte by byte: a 21-byte file header followed by a 768-byte palette, and
 * layer records in which every stretch of ten or more equal indices becomes a 9-byte run and every
 * shorter stretch is kept as literal bytes. Count, the size estimate and the writer all cut the
 * indices into stretches in the same way through Stretch, so VornLayerRecordBytes gives exactly
 * the number of bytes VornWriteLayerRecord writes. All multi-byte fields are little-endian.
 */
#include "integrations/gimp/layer_record.h"

#include <string.h>

/* A stretch shorter than kMinRun costs fewer bytes as literals than as a 9-byte run; the 81-byte
   layer header is written as zeros. */
enum { kMinRun = 10, kLayerHeaderBytes = 81 };

/* The length of the stretch of equal indices starting at i. */
static size_t Stretch(const uint8_t* indices, size_t count, size_t i) {
  /* Requires i < count, so the result is always at least 1; the cap at 0xFFFFFFFF keeps a run's
     length within its 32-bit field. */
  size_t end = i + 1;
  while (end < count && indices[end] == indices[i] && end - i < 0xFFFFFFFFu) ++end;
  return end - i;
}

static void PutU32(uint8_t* at, uint32_t v) {
  at[0] = (uint8_t)v;
  at[1] = (uint8_t)(v >> 8);
  at[2] = (uint8_t)(v >> 16);
  at[3] = (uint8_t)(v >> 24);
}

static void Count(const uint8_t* indices, size_t count, uint64_t* runs, uint64_t* literals) {
  *runs = 0;
  *literals = 0;
  for (size_t i = 0; i < count;) {
    const size_t n = Stretch(indices, count, i);
    if (n >= kMinRun) {
      ++*runs;
    } else {
      *literals += n;
    }
    i += n;
  }
}

uint64_t VornLayerRecordBytes(const uint8_t* indices, size_t count) {
  uint64_t runs, literals;
  Count(indices, count, &runs, &literals);
  /* For example, 12 equal indices followed by 3 different ones give 1 run and 3 literals: 81 + 4 +
     9 + 4 + 3 = 101 bytes. */
  return kLayerHeaderBytes + 4 + 9 * runs + 4 + literals;
}

int VornWriteLayerRecord(FILE* out, const uint8_t* indices, size_t count) {
  uint64_t runs, literals;
  Count(indices, count, &runs, &literals);
  uint8_t header[kLayerHeaderBytes + 4];
  memset(header, 0, sizeof header);
  /* The run count sits straight after the zeroed header, before the runs themselves. */
  PutU32(header + kLayerHeaderBytes, (uint32_t)runs);
  if (fwrite(header, 1, sizeof header, out) != sizeof header) return 0;
  /* The runs, each at the number of literals before it. */
  uint32_t before = 0;
  for (size_t i = 0; i < count;) {
    const size_t n = Stretch(indices, count, i);
    if (n >= kMinRun) {
      uint8_t run[9];
      /* Each run records how many literal bytes come before it; with 3 literals and then a run,
         that run stores 3. */
      PutU32(run, before);
      PutU32(run + 4, (uint32_t)n);
      run[8] = indices[i];
      if (fwrite(run, 1, sizeof run, out) != sizeof run) return 0;
    } else {
      before += (uint32_t)n;
    }
    i += n;
  }
  uint8_t literal_count[4];
  PutU32(literal_count, (uint32_t)literals);
  if (fwrite(literal_count, 1, 4, out) != 4) return 0;
  for (size_t i = 0; i < count;) {
    const size_t n = Stretch(indices, count, i);
    /* A third walk writes the literal bytes in order, skipping the stretches already written as
       runs. */
    if (n < kMinRun && fwrite(indices + i, 1, n, out) != n) return 0;
    i += n;
  }
  return 1;
}

int VornWriteHeader(FILE* out, uint32_t width, uint32_t height, uint16_t layer_count,
                    uint8_t transparent, const uint8_t palette[768]) {
  /* Bytes 5 to 9 stay zero; the width and height follow at offsets 10 and 14. */
  uint8_t header[21] = {'V', 'O', 'R', 'N', 0};
  PutU32(header + 10, width);
  PutU32(header + 14, height);
  header[18] = (uint8_t)layer_count;
  header[19] = (uint8_t)(layer_count >> 8);
  header[20] = transparent;
  /* Gives 1 only when both the header and the full palette are written. */
  return fwrite(header, 1, sizeof header, out) == sizeof header &&
         fwrite(palette, 1, 768, out) == 768;
}
