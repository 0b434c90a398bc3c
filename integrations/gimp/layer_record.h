/* Writing VORN layer records as vorn-write encodes layers: a run for each
   stretch of ten or more equal indices (a run takes nine bytes), literals
   for the rest. */
#ifndef VORN_GIMP_LAYER_RECORD_H
#define VORN_GIMP_LAYER_RECORD_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* The bytes a layer record of these count indices takes. */
uint64_t VornLayerRecordBytes(const uint8_t* indices, size_t count);

/* Writes the record; 0 when a write fails. */
int VornWriteLayerRecord(FILE* out, const uint8_t* indices, size_t count);

/* The file header (signature, sizes, layer count, transparent index) and
   the palette: 21 + 768 bytes. */
int VornWriteHeader(FILE* out, uint32_t width, uint32_t height, uint16_t layer_count,
                    uint8_t transparent, const uint8_t palette[768]);

#endif
