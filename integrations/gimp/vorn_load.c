/* Opening a VORN image in GIMP: an indexed image with the file's palette,
   one layer per VORN layer (each layer's own picture from the library's
   walk), front layer on top, see-through where a layer holds the
   transparent index. Memory beside GIMP's own: the file's bytes, one
   picture of indices and a band of rows. */
#include <errno.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <string.h>
#include <vorn/vorn.h>

#include "integrations/gimp/file_vorn.h"

/* Rows handed to GEGL at a time. */
enum { kBandRows = 64 };

/* Owns the whole file's bytes (from g_file_get_contents, freed with g_free) and the header that
   vorn_read_header filled in. bytes stays NULL until ReadVornFile succeeds, so on a FALSE return
   the caller has nothing to free. */
typedef struct VornFile {
  guint8* bytes;
  gsize length;
  VornPicture picture;
} VornFile;

/* Turns a library result into a GError, naming the file in its display form. */
static void SetVornError(GError** error, const gchar* filename, VornResult result) {
  gchar* shown = g_filename_display_name(filename);
  g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "Could not open '%s': %s", shown,
              vorn_result_text(result));
  g_free(shown);
}

/* Reads the header first, so that a picture too large is refused before
   the rest of the file is read; then the whole file. */
static gboolean ReadVornFile(const gchar* filename, VornFile* file, GError** error) {
  /* Only the header and the 768-byte palette are read at first. This is enough to check the sizes
     without loading the rest of the file. */
  guint8 head[VORN_HEADER_BYTES + 768];
  FILE* f = g_fopen(filename, "rb");
  if (f == NULL) {
    gchar* shown = g_filename_display_name(filename);
    g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(errno),
                "Could not open '%s' for reading: %s", shown, g_strerror(errno));
    g_free(shown);
    return FALSE;
  }
  const size_t got = fread(head, 1, sizeof head, f);
  /* The prefix is read through its own handle, which is closed at once. The whole file is read
     again later, by name. */
  fclose(f);
  VornResult result = vorn_read_header(head, got, &file->picture);
  /* The header alone can parse while the palette is cut short. A file shorter than header plus
     palette is reported as truncated. */
  if (result == VORN_OK && got < sizeof head) result = VORN_TRUNCATED;
  if (result != VORN_OK) {
    SetVornError(error, filename, result);
    return FALSE;
  }
  const VornPicture* p = &file->picture;
  /* A zero side would give an image of no pixels; it is refused here with its own message. */
  if (p->width == 0 || p->height == 0) {
    gchar* shown = g_filename_display_name(filename);
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
                "Could not open '%s': the picture is empty (%u x %u)", shown, p->width, p->height);
    g_free(shown);
    return FALSE;
  }
  /* Each side is checked against GIMP's limit before any memory is taken for the file or the
     picture. */
  if (p->width > GIMP_MAX_IMAGE_SIZE || p->height > GIMP_MAX_IMAGE_SIZE) {
    gchar* shown = g_filename_display_name(filename);
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
                "Could not open '%s': %u x %u is larger than GIMP's largest image "
                "(%d x %d)",
                shown, p->width, p->height, GIMP_MAX_IMAGE_SIZE, GIMP_MAX_IMAGE_SIZE);
    g_free(shown);
    return FALSE;
  }
  gchar* contents = NULL;
  /* On failure g_file_get_contents sets the error itself, and file->bytes is still NULL. */
  if (!g_file_get_contents(filename, &contents, &file->length, error)) return FALSE;
  file->bytes = (guint8*)contents;
  /* Every layer record must lie within the file before anything is made. */
  VornExtent extent = {0, 0};
  result = vorn_find_end(file->bytes, file->length, &extent);
  if (result != VORN_OK) {
    SetVornError(error, filename, result);
    /* The buffer is freed and nulled, so a FALSE return never leaves bytes for the caller. */
    g_free(file->bytes);
    file->bytes = NULL;
    return FALSE;
  }
  return TRUE;
}

static guint8* TryPicture(const VornPicture* p, const gchar* filename, GError** error) {
  /* g_try_malloc returns NULL instead of aborting, so a huge picture becomes a GError. A 40000 x
     40000 picture asks for 1.6e9 bytes. */
  guint8* indices = g_try_malloc((gsize)p->width * p->height);
  if (indices == NULL) {
    gchar* shown = g_filename_display_name(filename);
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_NOMEM,
                "Could not open '%s': not enough memory for a %u x %u picture", shown, p->width,
                p->height);
    g_free(shown);
  }
  return indices;
}

static gint32 NewImage(const gchar* filename, const VornPicture* p) {
  const gint32 image = gimp_image_new(p->width, p->height, GIMP_INDEXED);
  gimp_image_set_filename(image, filename);
  /* The palette is read as 256 rows of three bytes (768 in all) and set as a full 256-entry colour
     map. */
  gimp_image_set_colormap(image, &p->palette[0][0], 256);
  return image;
}

/* A layer of indices (width * height, top row first) with alpha 0 where
   they hold the transparent index. */
static gboolean AddLayer(gint32 image, const gchar* name, gint position, const VornPicture* p,
                         const guint8* indices) {
  const gint32 layer = gimp_layer_new(image, name, p->width, p->height, GIMP_INDEXEDA_IMAGE, 100.0,
                                      GIMP_LAYER_MODE_NORMAL);
  /* Parent 0 places the layer at the top level. A smaller position lies higher in the stack. */
  if (layer == -1 || !gimp_image_insert_layer(image, layer, 0, position)) return FALSE;
  /* Each band packs an index byte and an alpha byte per pixel, for kBandRows rows. A width of 1000
     gives a 128000-byte band, whatever the height. */
  guint8* band = g_try_malloc((gsize)p->width * 2 * kBandRows);
  if (band == NULL) return FALSE;
  GeglBuffer* buffer = gimp_drawable_get_buffer(layer);
  const Babl* format = gimp_drawable_get_format(layer);
  for (guint32 y = 0; y < p->height; y += kBandRows) {
    /* The last band may be short: a height of 150 gives bands of 64, 64 and 22 rows. */
    const guint32 rows = MIN((guint32)kBandRows, p->height - y);
    const guint8* from = indices + (gsize)y * p->width;
    for (gsize i = 0; i < (gsize)rows * p->width; ++i) {
      band[2 * i] = from[i];
      band[2 * i + 1] = from[i] == p->transparent_index ? 0 : 255;
    }
    /* GEGL_AUTO_ROWSTRIDE takes the band's rows as packed, width * 2 bytes apart. */
    gegl_buffer_set(buffer, GEGL_RECTANGLE(0, (gint)y, (gint)p->width, (gint)rows), 0, format, band,
                    GEGL_AUTO_ROWSTRIDE);
  }
  g_object_unref(buffer);
  g_free(band);
  return TRUE;
}

static void SetNoMemory(GError** error, const gchar* filename) {
  gchar* shown = g_filename_display_name(filename);
  g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_NOMEM,
              "Could not open '%s': not enough memory for its layers", shown);
  g_free(shown);
}

/* Returns the new image's ID, or -1 with error set. The file is checked and the picture allocated
   before any GIMP image exists; after that, a failure deletes the image. */
gint32 vorn_gimp_load(const gchar* filename, GError** error) {
  VornFile file = {NULL, 0, {0}};
  if (!ReadVornFile(filename, &file, error)) return -1;
  const VornPicture* p = &file.picture;
  guint8* rows = TryPicture(p, filename, error);
  if (rows == NULL) {
    g_free(file.bytes);
    return -1;
  }
  gchar* shown = g_filename_display_name(filename);
  gimp_progress_init_printf("Opening '%s'", shown);
  g_free(shown);

  const gint32 image = NewImage(filename, p);
  gboolean ok = TRUE;
  if (p->layer_count == 0) {
    /* An image of no layer is all index 0. */
    memset(rows, 0, (gsize)p->width * p->height);
    ok = AddLayer(image, "Background", 0, p, rows);
  }
  /* Each vorn_decode_layer call decodes the next layer into the same rows buffer (row stride
     p->width) and advances walk.layer. */
  VornLayerWalk walk = {0, 0, 0};
  const gsize capacity = (gsize)p->width * p->height;
  while (ok && walk.layer < p->layer_count) {
    const VornResult result =
        vorn_decode_layer(file.bytes, file.length, &walk, rows, p->width, capacity);
    if (result != VORN_OK) {
      SetVornError(error, filename, result);
      ok = FALSE;
      break;
    }
    /* walk.layer has moved on: the layer drawn is walk.layer - 1. */
    gchar* name = g_strdup_printf("Layer %u", walk.layer);
    /* VORN layer 1 goes to position 0 and layer 2 to position 1, so each later layer lands below
       the earlier ones and the front layer ends on top. */
    ok = AddLayer(image, name, (gint)walk.layer - 1, p, rows);
    g_free(name);
    if (!ok) SetNoMemory(error, filename);
    /* Inside the loop layer_count is at least 1, so the division is defined. */
    gimp_progress_update((gdouble)walk.layer / p->layer_count);
  }
  gimp_progress_update(1.0);
  g_free(rows);
  g_free(file.bytes);
  if (!ok) {
    /* The partly built image is dropped along with any layers already added. */
    gimp_image_delete(image);
    return -1;
  }
  return image;
}

/* Decodes the whole picture in one vorn_decode call and makes a single layer. width and height are
   set only on success. */
gint32 vorn_gimp_load_thumbnail(const gchar* filename, gint* width, gint* height, GError** error) {
  VornFile file = {NULL, 0, {0}};
  if (!ReadVornFile(filename, &file, error)) return -1;
  VornPicture* p = &file.picture;
  guint8* indices = TryPicture(p, filename, error);
  if (indices == NULL) {
    g_free(file.bytes);
    return -1;
  }
  const VornResult result =
      vorn_decode(file.bytes, file.length, p, indices, p->width, (gsize)p->width * p->height);
  /* The file's bytes are freed before the image is made, so they and the GIMP image are never held
     together. */
  g_free(file.bytes);
  if (result != VORN_OK) {
    SetVornError(error, filename, result);
    g_free(indices);
    return -1;
  }
  const gint32 image = NewImage(filename, p);
  const gboolean ok = AddLayer(image, "Picture", 0, p, indices);
  g_free(indices);
  if (!ok) {
    SetNoMemory(error, filename);
    gimp_image_delete(image);
    return -1;
  }
  *width = (gint)p->width;
  *height = (gint)p->height;
  return image;
}
