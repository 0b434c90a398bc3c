/* The VORN decoder for hosts other than the Windows plug-in: a plain C
   interface over the same decoder, with no global state, so any number of
   threads may call it at once on their own pictures.

   A VORN image is an 8-bit paletted picture of layers flattened front to
   back through one transparent index. The decoded indices are the ones the
   plug-in hands a Windows viewer, top row first and with no padding of their
   own; the caller owns every byte it is given back. */
#ifndef VORN_VORN_H
#define VORN_VORN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum VornResult {
  VORN_OK = 0,
  VORN_NOT_VORN = 1,        /* the bytes do not start with the "VORN" signature */
  VORN_TRUNCATED = 2,       /* the header, the palette or a layer ends after the bytes given */
  VORN_NEGATIVE_SIZE = 3,   /* the header gives a negative width or height */
  VORN_TOO_LARGE = 4,       /* the picture or the image is over VORN_MAX_BYTES bytes */
  VORN_OUT_OF_MEMORY = 5,   /* the decoder's working memory could not be had */
  VORN_INVALID_ARGUMENT = 6 /* a null pointer, or a buffer too small for the picture */
} VornResult;

/* The bytes in the file's header (signature, sizes, layer count, transparent
   index); the palette follows it. */
#define VORN_HEADER_BYTES 21
/* The largest picture (stride * height and width * height, the stride being
   the width rounded up to a multiple of 4) and the largest image the
   decoder takes: what a 32-bit process can hold in one block. */
#define VORN_MAX_BYTES 0x7FFFFFFFu

typedef struct VornPicture {
  uint32_t width;
  uint32_t height;
  uint32_t layer_count;
  uint8_t transparent_index; /* pixels left holding it show what is behind the picture */
  uint8_t palette[256][3];   /* red, green, blue; all zero until the palette has been read */
} VornPicture;

/* Where the image ends, found a layer record at a time. Start it zeroed and
   hand it back with more bytes each time: work already done is not redone. */
typedef struct VornExtent {
  uint32_t layers_found; /* layer records known to lie within the bytes */
  uint32_t end;          /* the byte after the last of them; the image's length when complete */
} VornExtent;

/* A sentence saying what a result means, in English, starting with a capital
   and with no full stop; never null. */
const char* vorn_result_text(VornResult result);

/* Reads the header (the palette too when length reaches it): VORN_OK,
   VORN_NOT_VORN, VORN_TRUNCATED (fewer than VORN_HEADER_BYTES),
   VORN_NEGATIVE_SIZE or VORN_TOO_LARGE. picture is written on VORN_OK and on
   VORN_TOO_LARGE, so a host can say how large. */
VornResult vorn_read_header(const void* bytes, size_t length, VornPicture* picture);

/* Walks the layer records within length bytes: VORN_OK when the whole image
   lies within them (extent->end is then its length; later bytes are not
   part of it), VORN_TRUNCATED when more bytes are needed, VORN_TOO_LARGE
   when the image would be longer than VORN_MAX_BYTES, VORN_NOT_VORN, or
   VORN_INVALID_ARGUMENT for an extent that these bytes cannot have given. */
VornResult vorn_find_end(const void* bytes, size_t length, VornExtent* extent);

/* Decodes the picture into indices: height rows, stride bytes apart, top row
   first, each starting with width indices (the rest of a row is left as it
   was). capacity is the size of indices in bytes, at least
   stride * (height - 1) + width; stride is at least width. An empty picture
   (width or height 0) writes nothing and may pass null. picture receives the
   header and the palette on VORN_OK. */
VornResult vorn_decode(const void* bytes, size_t length, VornPicture* picture, uint8_t* indices,
                       size_t stride, size_t capacity);

/* Expands count indices into count RGBA quadruples (red, green, blue, alpha)
   with the picture's palette: alpha 255, and alpha 0 for the transparent
   index, whose colour is kept. Expanding the indices 0 to 255 gives the
   colour table. indices and rgba must not overlap. */
void vorn_expand_rgba(const VornPicture* picture, const uint8_t* indices, size_t count,
                      uint8_t* rgba);

#ifdef __cplusplus
}
#endif

#endif
