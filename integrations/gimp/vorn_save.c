/* Exporting an image from GIMP as a VORN image: one VORN layer per visible
   layer, the top one in front. Pixels with alpha below half, and the parts
   of the image a layer does not cover, take the transparent index, which is
   chosen as vorn-write chooses it: the lowest index no opaque pixel uses.
   The file is written beside its name and renamed into place when
   complete. Memory beside GIMP's own: one picture of indices and a row. */
#include <errno.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "integrations/gimp/file_vorn.h"
#include "integrations/gimp/layer_record.h"

#define kMaxBytes 0x7FFFFFFFu

typedef struct Export {
  gint32 image;
  guint32 width;
  guint32 height;
  gint32* layers; /* the visible ones, top first */
  gint layer_count;
  guint8* picture; /* one layer at a time */
  guint8* row;
} Export;

static void SetSaveError(GError** error, const gchar* filename, const gchar* why) {
  gchar* shown = g_filename_display_name(filename);
  g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "Could not export '%s': %s", shown, why);
  g_free(shown);
}

/* Calls visit for each opaque pixel of layer inside the image, with its
   position in the picture and its index. */
typedef void (*PixelVisit)(void* data, gsize position, guint8 index);

static void VisitOpaque(const Export* e, gint32 layer, PixelVisit visit, void* data) {
  gint ox = 0, oy = 0;
  gimp_drawable_offsets(layer, &ox, &oy);
  const gint lw = gimp_drawable_width(layer);
  const gint lh = gimp_drawable_height(layer);
  const gint x0 = MAX(ox, 0), y0 = MAX(oy, 0);
  const gint x1 = MIN(ox + lw, (gint)e->width), y1 = MIN(oy + lh, (gint)e->height);
  if (x0 >= x1 || y0 >= y1) return;
  GeglBuffer* buffer = gimp_drawable_get_buffer(layer);
  const Babl* format = gimp_drawable_get_format(layer);
  const gint bpp = babl_format_get_bytes_per_pixel(format);
  const gboolean alpha = gimp_drawable_has_alpha(layer);
  for (gint y = y0; y < y1; ++y) {
    gegl_buffer_get(buffer, GEGL_RECTANGLE(x0 - ox, y - oy, x1 - x0, 1), 1.0, format, e->row,
                    GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    for (gint x = x0; x < x1; ++x) {
      const guint8* pixel = e->row + (gsize)(x - x0) * bpp;
      if (!alpha || pixel[bpp - 1] > 127) visit(data, (gsize)y * e->width + x, pixel[0]);
    }
  }
  g_object_unref(buffer);
}

static void MarkUsed(void* data, gsize position, guint8 index) {
  (void)position;
  ((gboolean*)data)[index] = TRUE;
}

static void Draw(void* data, gsize position, guint8 index) { ((guint8*)data)[position] = index; }

static gboolean WriteLayers(const Export* e, FILE* out, guint8 transparent,
                            const guint8 palette[768]) {
  if (!VornWriteHeader(out, e->width, e->height, (guint16)e->layer_count, transparent, palette))
    return FALSE;
  const gsize pixels = (gsize)e->width * e->height;
  guint64 total = 21 + 768;
  for (gint k = 0; k < e->layer_count; ++k) {
    memset(e->picture, transparent, pixels);
    VisitOpaque(e, e->layers[k], Draw, e->picture);
    total += VornLayerRecordBytes(e->picture, pixels);
    if (total > kMaxBytes) {
      errno = EFBIG;
      return FALSE;
    }
    if (!VornWriteLayerRecord(out, e->picture, pixels)) return FALSE;
    gimp_progress_update((gdouble)(k + 1) / e->layer_count);
  }
  return TRUE;
}

/* Writes a temporary file beside filename and renames it into place. */
static gboolean WriteFile(const Export* e, const gchar* filename, guint8 transparent,
                          const guint8 palette[768], GError** error) {
  gchar* temp = g_strdup_printf("%s.XXXXXX", filename);
  const gint fd = g_mkstemp(temp);
  FILE* out = fd == -1 ? NULL : fdopen(fd, "wb");
  if (out == NULL) {
    SetSaveError(error, filename, g_strerror(errno));
    if (fd != -1) {
      close(fd);
      g_unlink(temp);
    }
    g_free(temp);
    return FALSE;
  }
  /* The file keeps the mode it had, a new one gets what the umask leaves. */
  GStatBuf existing;
  if (g_stat(filename, &existing) == 0) {
    fchmod(fd, existing.st_mode & 07777);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  gboolean ok = WriteLayers(e, out, transparent, palette);
  const int saved_errno = errno;
  ok = (fclose(out) == 0) && ok;
  if (ok && g_rename(temp, filename) != 0) ok = FALSE;
  if (!ok) {
    const int why = errno == 0 ? saved_errno : errno;
    SetSaveError(error, filename,
                 why == EFBIG ? "a VORN image holds at most 2147483647 bytes" : g_strerror(why));
    g_unlink(temp);
  }
  g_free(temp);
  return ok;
}

static gboolean ExportImage(Export* e, const gchar* filename, GError** error) {
  e->width = (guint32)gimp_image_width(e->image);
  e->height = (guint32)gimp_image_height(e->image);
  if ((guint64)(e->width + 3) / 4 * 4 * e->height > kMaxBytes) {
    SetSaveError(error, filename, "a VORN picture holds at most 2147483647 bytes");
    return FALSE;
  }
  gint count = 0;
  gint32* all = gimp_image_get_layers(e->image, &count);
  e->layers = g_new(gint32, MAX(count, 1));
  for (gint k = 0; k < count; ++k) {
    if (gimp_item_get_visible(all[k])) e->layers[e->layer_count++] = all[k];
  }
  g_free(all);
  if (e->layer_count == 0 || e->layer_count > 0xFFFF) {
    SetSaveError(error, filename,
                 e->layer_count == 0 ? "the image has no visible layer"
                                     : "a VORN image holds at most 65535 layers");
    return FALSE;
  }
  gint colours = 0;
  guint8 palette[768];
  memset(palette, 0, sizeof palette);
  guint8* colormap = gimp_image_get_colormap(e->image, &colours);
  if (colormap != NULL) memcpy(palette, colormap, 3 * (gsize)CLAMP(colours, 0, 256));
  g_free(colormap);

  e->picture = g_try_malloc((gsize)e->width * e->height);
  e->row = g_try_malloc((gsize)e->width * 4 + 4);
  if (e->picture == NULL || e->row == NULL) {
    SetSaveError(error, filename, "not enough memory");
    return FALSE;
  }
  gboolean used[256];
  memset(used, 0, sizeof used);
  for (gint k = 0; k < e->layer_count; ++k) VisitOpaque(e, e->layers[k], MarkUsed, used);
  gint transparent = 0;
  while (transparent < 256 && used[transparent]) ++transparent;
  if (transparent == 256) {
    SetSaveError(error, filename,
                 "opaque pixels use all 256 colours; a VORN image needs one index free for "
                 "its transparent pixels (reduce the colour map to 255 colours)");
    return FALSE;
  }
  return WriteFile(e, filename, (guint8)transparent, palette, error);
}

gboolean vorn_gimp_save(gint32 image, const gchar* filename, GError** error) {
  Export e = {image, 0, 0, NULL, 0, NULL, NULL};
  gboolean copy = FALSE;
  if (gimp_image_base_type(image) != GIMP_INDEXED) {
    /* As GIF export offers: the picture in at most 255 colours, on a copy. */
    e.image = gimp_image_duplicate(image);
    copy = TRUE;
    if (!gimp_image_convert_indexed(e.image, GIMP_CONVERT_DITHER_NONE,
                                    GIMP_CONVERT_PALETTE_GENERATE, 255, FALSE, FALSE, "")) {
      SetSaveError(error, filename, "the image could not be converted to indexed colours");
      gimp_image_delete(e.image);
      return FALSE;
    }
  }
  gchar* shown = g_filename_display_name(filename);
  gimp_progress_init_printf("Exporting '%s'", shown);
  g_free(shown);
  const gboolean ok = ExportImage(&e, filename, error);
  g_free(e.layers);
  g_free(e.picture);
  g_free(e.row);
  if (copy) gimp_image_delete(e.image);
  return ok;
}
