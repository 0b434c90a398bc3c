/* libvorn: the VORN image decoder for programs other than the Windows
   plug-in, a plain C interface over the same decoder.

   A VORN image (*.vrn) is an 8-bit paletted picture made of layers that
   share one 256-colour palette and one transparent index; the picture is
   the layers flattened front to back through that index
   (docs/format.md describes the file). The decoded indices are the ones the
   plug-in hands a Windows viewer, top row first and with no padding of
   their own.

   Link with -lvorn (pkg-config vorn; CMake: find_package(vorn), target
   vorn::vorn). The functions and what they need are described below, each
   with every result it can give. */
#ifndef VORN_VORN_H
#define VORN_VORN_H

#include <stddef.h>
#include <stdint.h>

/* The library's version, as the header states it; vorn_version() answers
   the version of the library a program runs with. */
#define VORN_VERSION_MAJOR 1
#define VORN_VERSION_MINOR 0
#define VORN_VERSION_PATCH 0
/* The version as one number, as vorn_version() gives it: 1.0.0 is 1000000. */
#define VORN_VERSION_NUMBER \
  (VORN_VERSION_MAJOR * 1000000 + VORN_VERSION_MINOR * 1000 + VORN_VERSION_PATCH)

/* VORN_API marks the library's functions: the shared library exports them
   and nothing else. On Windows a program that links the static library
   defines VORN_STATIC before it includes this header. */
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(VORN_STATIC)
#define VORN_API
#elif defined(VORN_BUILDING_LIBRARY)
#define VORN_API __declspec(dllexport)
#else
#define VORN_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && __GNUC__ >= 4
#define VORN_API __attribute__((visibility("default")))
#else
#define VORN_API
#endif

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
  VORN_INVALID_ARGUMENT = 6 /* a null pointer, a buffer too small for the picture, or a
                               VornExtent or VornLayerWalk these bytes cannot have given */
} VornResult;

/* The bytes in the file's header (signature, sizes, layer count, transparent
   index); the palette follows it, and the layers follow the palette at byte
   VORN_HEADER_BYTES + 768. */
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

/* Where a walk through the layers stands (vorn_decode_layer). Start it
   zeroed and hand it back as the last call left it. */
typedef struct VornLayerWalk {
  uint32_t layer;  /* the layer the next call draws: 0 first, layer_count once all are drawn */
  uint32_t record; /* where that layer's record starts in the bytes; 0 before the first call */
  uint32_t drawn;  /* positions the layer last drawn wrote itself, from the top left in
                      reading order; the rest of its picture is what the layers before it left */
} VornLayerWalk;

/* How to use it.

   Order of calls: none is required; each function checks its own
   arguments and reads the image from the bytes it is given, and none keeps
   anything between calls. The usual ways:
   - a whole image in memory: vorn_read_header for the size, allocate
     stride * height bytes, vorn_decode, and vorn_expand_rgba row by row
     where RGBA is wanted;
   - bytes that arrive in pieces (a loader fed by its host): vorn_find_end
     with each piece until it answers VORN_OK, then as above;
   - each layer on its own (an editor): vorn_read_header, then
     vorn_decode_layer layer_count times into the same rows.

   Memory: the caller owns every byte it hands over or gets back. No
   function keeps a pointer after it returns, and the image's bytes are
   only read. vorn_decode takes memory of its own while it runs (said
   there) and frees it before it returns; the other functions take none.

   Threads: there is no global state and no lock. Any number of threads may
   call any of the functions at once, on the same image's bytes too; each
   call writes only its own arguments (a VornPicture, a VornExtent, a
   VornLayerWalk, the rows), which two calls at once must not share. */

/* The version of the library the program runs with, as VORN_VERSION_NUMBER
   gives it: a program built with one header can see which library it got. */
VORN_API uint32_t vorn_version(void);

/* A sentence saying what a result means, in English, starting with a
   capital and with no full stop; never null. The text lives as long as the
   program; an unknown value gets "Unknown VORN result". */
VORN_API const char* vorn_result_text(VornResult result);

/* Reads the header: the sizes, the layer count, the transparent index, and
   the palette when length reaches it. Reads at most the first
   VORN_HEADER_BYTES + 768 bytes; nothing of the layers.
   - VORN_OK: picture holds the header (its palette all zero when length
     does not reach the palette's end).
   - VORN_TOO_LARGE: the picture is over VORN_MAX_BYTES; picture is still
     written, so a host can say how large.
   - VORN_NOT_VORN: the first bytes are not "VORN" and a zero byte (or
     disagree with them as far as they go).
   - VORN_TRUNCATED: fewer than VORN_HEADER_BYTES bytes that could still
     begin a VORN image.
   - VORN_NEGATIVE_SIZE: the width or the height is negative.
   - VORN_INVALID_ARGUMENT: picture is null, or bytes is null with a
     length above 0.
   picture is left as it was on every other result. */
VORN_API VornResult vorn_read_header(const void* bytes, size_t length, VornPicture* picture);

/* Finds where the image ends by walking its layer records within length
   bytes, resuming from extent: a host handing over more bytes with the
   same extent walks only the records not yet found. Reads the header and
   the records' counts, never the pixels.
   - VORN_OK: the whole image lies within the bytes; extent->end is its
     length (bytes after it are not part of it).
   - VORN_TRUNCATED: more bytes are needed; extent says how far the walk got.
   - VORN_TOO_LARGE: the image would be longer than VORN_MAX_BYTES.
   - VORN_NOT_VORN: as for vorn_read_header.
   - VORN_INVALID_ARGUMENT: extent is null, bytes is null with a length
     above 0, or extent is one these bytes cannot have given (more layers
     than the header has, or an end past the bytes). */
VORN_API VornResult vorn_find_end(const void* bytes, size_t length, VornExtent* extent);

/* Decodes the picture, every layer flattened front to back through the
   transparent index, into indices: height rows, stride bytes apart, top row
   first, each starting with width indices (the rest of a row is left as it
   was). capacity is the size of indices in bytes, at least
   stride * (height - 1) + width; stride is at least width. An empty picture
   (width or height 0) writes nothing and may pass null. picture receives
   the header and the palette on VORN_OK and is left as it was otherwise.
   Positions that no layer reaches, and every position of an image with no
   layer, are 0. Bytes after the image's end are not read.
   - VORN_OK: the picture is in indices.
   - VORN_NOT_VORN, VORN_TRUNCATED (the header, the palette or any layer
     ends after length), VORN_NEGATIVE_SIZE, VORN_TOO_LARGE: as for
     vorn_read_header and vorn_find_end; nothing is written.
   - VORN_OUT_OF_MEMORY: its own memory (below) could not be had; nothing
     is written.
   - VORN_INVALID_ARGUMENT: picture is null, bytes is null with a length
     above 0, or indices, stride and capacity cannot hold the picture.
   Memory of its own, taken while it runs and freed before it returns: two
   blocks the size of the picture, stride4 * height and width * height
   bytes (stride4 being the width rounded up to a multiple of 4), and 1064
   bytes; and, while each layer is drawn, 9 bytes for each run of that
   layer. If the last could not be had, the picture is that of the layers
   before that layer, as the Windows plug-in gives it, and the result is
   VORN_OK. Time: the image's bytes plus the picture's, whatever its
   shape. */
VORN_API VornResult vorn_decode(const void* bytes, size_t length, VornPicture* picture,
                                uint8_t* indices, size_t stride, size_t capacity);

/* Draws one layer's own picture into indices (rows as for vorn_decode) and
   moves walk on to the next layer. A layer's picture is what the decoder's
   working buffer holds after that layer: the positions the layer writes
   (walk->drawn of them, from the top left in reading order) hold its runs
   and literals, and every other position keeps what the layers before it
   left there, 0 for the first layer. Stacked front to back, each layer
   showing where all before it hold the transparent index, the layers give
   exactly the picture vorn_decode gives.
   The rows are the walk's working memory: between calls they must hold
   what the last call left there, so a caller that wants to keep or change
   a layer copies it first. Call it with walk zeroed for the first layer
   and then layer_count - 1 times more; each call draws walk->layer.
   - VORN_OK: the layer is in indices; walk->layer, walk->record and
     walk->drawn are updated.
   - First call (walk->layer 0): VORN_NOT_VORN, VORN_TRUNCATED,
     VORN_NEGATIVE_SIZE, VORN_TOO_LARGE as vorn_decode answers them: the
     whole image is checked then, and a walk goes only through an image
     that decodes. Later calls check only their own layer's record, which
     is VORN_TRUNCATED when the bytes handed over end inside it.
   - VORN_INVALID_ARGUMENT: walk is null, bytes is null with a length above
     0, the rows cannot hold the picture, there is no layer left to draw
     (an image of no layer has none; its picture is all 0), or walk is not
     one the last call left (a first walk with a record, a later one whose
     record lies before the layers or past the bytes).
   walk and indices are left as they were on every result but VORN_OK.
   Memory of its own: none; it takes no memory at all. Time: the layer's
   bytes and the positions it writes, and for the first layer the picture's
   size (checking the whole image walks every layer record once). */
VORN_API VornResult vorn_decode_layer(const void* bytes, size_t length, VornLayerWalk* walk,
                                      uint8_t* indices, size_t stride, size_t capacity);

/* Expands count indices into count RGBA quadruples (red, green, blue, alpha)
   with the picture's palette: alpha 255, and alpha 0 for the transparent
   index, whose colour is kept. Expanding the indices 0 to 255 gives the
   colour table. indices and rgba must not overlap; count may be 0. Takes no
   memory; rgba needs 4 * count bytes. */
VORN_API void vorn_expand_rgba(const VornPicture* picture, const uint8_t* indices, size_t count,
                               uint8_t* rgba);

#ifdef __cplusplus
}
#endif

#endif
