// The gdk-pixbuf loader for VORN images (libpixbufloader-vorn.so). Bytes
// arrive in chunks of any size and are kept until the last layer record is
// in; the picture is then decoded once and handed over as RGBA, scaled to
// the size the host asks for. Everything a load needs lives in its context,
// so loads in several threads at once are safe.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <cstring>

#include "integrations/gdk-pixbuf/box_scale.h"
#include "vorn/vorn.h"

namespace {

// What this loader allocates for one load is held within two limits of 1
// GiB each, so that a viewer or a thumbnailer given a hostile file is never
// made to ask for gigabytes: the RGBA picture it hands the host (16384 x
// 16384 pixels at full size, a thumbnail far less), and the memory the
// decode takes, the picture's indices and the decoder's own two blocks.
constexpr guint64 kMaxRgbaBytes = guint64{1} << 30;
constexpr guint64 kMaxDecodeBytes = guint64{1} << 30;

// The memory a decode of a width x height picture takes: the indices, and
// what vorn_decode takes of its own (its header says how much).
guint64 DecodeBytes(guint64 width, guint64 height) {
  const guint64 stride = (width + 3) & ~guint64{3};
  return width * height + stride * height + width * height + 1064;
}

// A size in MiB, rounded up: a figure over a limit never reads as the limit.
guint64 MiB(guint64 bytes) { return (bytes + (guint64{1} << 20) - 1) >> 20; }

struct LoadContext {
  GdkPixbufModuleSizeFunc size_func;
  GdkPixbufModulePreparedFunc prepared_func;
  GdkPixbufModuleUpdatedFunc updated_func;
  gpointer user_data;
  guchar* bytes;  // what has arrived, until the image is complete
  gsize length;
  gsize capacity;
  VornExtent extent;
  bool header_read;
  int out_width;  // the size the host asked for
  int out_height;
  bool declined;  // the host asked for 0 x 0: it wanted the size alone
  bool finished;
  GError* failure;  // the first failure, told again at the end
};

// A failure already told is told again to whoever asks next.
gboolean Repeat(const LoadContext* context, GError** error) {
  g_set_error_literal(error, context->failure->domain, context->failure->code,
                      context->failure->message);
  return FALSE;
}

gboolean Fail(LoadContext* context, GError** error, GdkPixbufError code, const char* format, ...)
    G_GNUC_PRINTF(4, 5);

gboolean Fail(LoadContext* context, GError** error, GdkPixbufError code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  gchar* message = g_strdup_vprintf(format, args);
  va_end(args);
  if (context->failure == nullptr) {
    context->failure = g_error_new_literal(GDK_PIXBUF_ERROR, code, message);
  }
  g_free(message);
  return Repeat(context, error);
}

gboolean FailWith(LoadContext* context, GError** error, VornResult result) {
  GdkPixbufError code = GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
  if (result == VORN_NOT_VORN) code = GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
  if (result == VORN_TOO_LARGE || result == VORN_OUT_OF_MEMORY) {
    code = GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
  }
  return Fail(context, error, code, "%s", vorn_result_text(result));
}

void ReleaseBytes(LoadContext* context) {
  g_free(context->bytes);
  context->bytes = nullptr;
  context->length = context->capacity = 0;
}

// Keeps the chunk; false when memory is short. Never more than the largest
// image the decoder takes, plus one byte to tell that it is larger.
bool Append(LoadContext* context, const guchar* chunk, gsize size) {
  if (size > context->capacity - context->length) {
    const gsize most = gsize{VORN_MAX_BYTES} + 1;
    gsize wanted = context->capacity ? context->capacity : 65536;
    while (wanted - context->length < size && wanted < most) wanted *= 2;
    if (wanted > most) wanted = most;
    void* grown = g_try_realloc(context->bytes, wanted);
    if (grown == nullptr) return false;
    context->bytes = static_cast<guchar*>(grown);
    context->capacity = wanted;
  }
  std::memcpy(context->bytes + context->length, chunk, size);
  context->length += size;
  return true;
}

// Once the header is in: tells the host the size, which may be all it
// wants, and refuses what cannot be shown.
gboolean ReadHeader(LoadContext* context, GError** error) {
  VornPicture picture;
  const VornResult result = vorn_read_header(context->bytes, context->length, &picture);
  if (result != VORN_OK && result != VORN_TOO_LARGE) return FailWith(context, error, result);
  if (picture.width == 0 || picture.height == 0) {
    return Fail(context, error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                "VORN picture of %u x %u pixels is empty: there is nothing to show", picture.width,
                picture.height);
  }
  context->header_read = true;
  int width = static_cast<int>(picture.width);
  int height = static_cast<int>(picture.height);
  if (context->size_func != nullptr) context->size_func(&width, &height, context->user_data);
  if (width <= 0 || height <= 0) {
    context->declined = true;
    ReleaseBytes(context);
    return TRUE;
  }
  // The whole picture is decoded whatever size is asked for; the RGBA made
  // is of the size asked for.
  const guint64 decode_bytes = DecodeBytes(picture.width, picture.height);
  if (result == VORN_TOO_LARGE || decode_bytes > kMaxDecodeBytes) {
    return Fail(
        context, error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
        "VORN picture of %u x %u pixels is too large to load: decoding it takes %" G_GUINT64_FORMAT
        " MiB, and this loader takes at most %" G_GUINT64_FORMAT " MiB",
        picture.width, picture.height, MiB(decode_bytes), kMaxDecodeBytes >> 20);
  }
  const guint64 rgba_bytes = guint64(width) * guint64(height) * 4;
  if (rgba_bytes > kMaxRgbaBytes) {
    return Fail(context, error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                "VORN picture asked for at %d x %d pixels is too large: that is %" G_GUINT64_FORMAT
                " MiB of RGBA, and this loader makes at most %" G_GUINT64_FORMAT " MiB",
                width, height, MiB(rgba_bytes), kMaxRgbaBytes >> 20);
  }
  context->out_width = width;
  context->out_height = height;
  return TRUE;
}

// Fills the pixbuf from the decoded indices, at the asked size.
bool Paint(const VornPicture& picture, const guint8* indices, GdkPixbuf* pixbuf) {
  guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  if (guint32(width) != picture.width || guint32(height) != picture.height) {
    return ScaleToRgba(picture, indices, pixels, width, height, rowstride);
  }
  for (guint32 row = 0; row < picture.height; ++row) {
    vorn_expand_rgba(&picture, indices + gsize{row} * picture.width, picture.width,
                     pixels + gsize{row} * static_cast<gsize>(rowstride));
  }
  return true;
}

// The whole image is in: decode it and hand the picture to the host.
gboolean Finish(LoadContext* context, GError** error) {
  context->finished = true;
  VornPicture picture;
  VornResult result = vorn_read_header(context->bytes, context->length, &picture);
  if (result != VORN_OK) return FailWith(context, error, result);
  const gsize pixel_count = gsize{picture.width} * picture.height;
  auto* indices = static_cast<guint8*>(g_try_malloc(pixel_count));
  if (indices == nullptr) return FailWith(context, error, VORN_OUT_OF_MEMORY);
  result = vorn_decode(context->bytes, context->extent.end, &picture, indices, picture.width,
                       pixel_count);
  ReleaseBytes(context);
  if (result != VORN_OK) {
    g_free(indices);
    return FailWith(context, error, result);
  }
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, context->out_width, context->out_height);
  const bool painted = pixbuf != nullptr && Paint(picture, indices, pixbuf);
  g_free(indices);
  if (!painted) {
    if (pixbuf != nullptr) g_object_unref(pixbuf);
    return FailWith(context, error, VORN_OUT_OF_MEMORY);
  }
  if (context->prepared_func != nullptr) {
    context->prepared_func(pixbuf, nullptr, context->user_data);
  }
  if (context->updated_func != nullptr) {
    context->updated_func(pixbuf, 0, 0, context->out_width, context->out_height,
                          context->user_data);
  }
  g_object_unref(pixbuf);
  return TRUE;
}

gpointer BeginLoad(GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                   GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError** error) {
  auto* context = g_try_new0(LoadContext, 1);
  if (context == nullptr) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        "Not enough memory to start loading a VORN image");
    return nullptr;
  }
  context->size_func = size_func;
  context->prepared_func = prepared_func;
  context->updated_func = updated_func;
  context->user_data = user_data;
  return context;
}

gboolean LoadIncrement(gpointer data, const guchar* chunk, guint size, GError** error) {
  auto* context = static_cast<LoadContext*>(data);
  if (context->failure != nullptr) return Repeat(context, error);
  // Bytes after the image, or after the host asked for the size alone, are
  // not looked at.
  if (context->declined || context->finished) return TRUE;
  if (size > gsize{VORN_MAX_BYTES} + 1 - context->length) {
    return FailWith(context, error, VORN_TOO_LARGE);
  }
  if (!Append(context, chunk, size)) return FailWith(context, error, VORN_OUT_OF_MEMORY);
  if (!context->header_read && context->length >= VORN_HEADER_BYTES) {
    if (!ReadHeader(context, error)) return FALSE;
    if (context->declined) return TRUE;
  }
  const VornResult found = vorn_find_end(context->bytes, context->length, &context->extent);
  if (found == VORN_TRUNCATED) return TRUE;  // more to come
  if (found != VORN_OK) return FailWith(context, error, found);
  return Finish(context, error);
}

gboolean StopLoad(gpointer data, GError** error) {
  auto* context = static_cast<LoadContext*>(data);
  gboolean ok = TRUE;
  if (context->failure != nullptr) {
    ok = Repeat(context, error);
  } else if (!context->declined && !context->finished) {
    // The bytes ended before the image did.
    VornExtent extent{};
    const VornResult found = vorn_find_end(context->bytes, context->length, &extent);
    ok = FailWith(context, error, found == VORN_OK ? VORN_TRUNCATED : found);
  }
  ReleaseBytes(context);
  if (context->failure != nullptr) g_error_free(context->failure);
  g_free(context);
  return ok;
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
  module->begin_load = BeginLoad;
  module->stop_load = StopLoad;
  module->load_increment = LoadIncrement;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
  // "VORN" and a zero byte: 'z' asks for a zero where the prefix has a space.
  static const GdkPixbufModulePattern kSignature[] = {
      {const_cast<gchar*>("VORN "), const_cast<gchar*>("    z"), 100}, {nullptr, nullptr, 0}};
  static const gchar* const kMimeTypes[] = {"image/x-vorn", nullptr};
  static const gchar* const kExtensions[] = {"vrn", nullptr};
  info->name = const_cast<gchar*>("vorn");
  info->signature = const_cast<GdkPixbufModulePattern*>(kSignature);
  info->description = const_cast<gchar*>("VORN image");
  info->mime_types = const_cast<gchar**>(kMimeTypes);
  info->extensions = const_cast<gchar**>(kExtensions);
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = const_cast<gchar*>("MIT");
}

}  // extern "C"
