// The gdk-pixbuf loader's incremental path on any bytes, cut into chunks
// of random sizes, with the host asking for the picture's own size, for
// none (0 x 0), or for another. Besides crashes and reads past the input
// (ASan), it traps silent faults: every failure carries a GError, a success
// hands over a pixbuf of the asked size, and at the picture's own size its
// pixels are exactly what the library decodes from the whole input at once.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "vorn/vorn.h"

extern "C" void fill_vtable(GdkPixbufModule* module);

namespace {

// Pictures of up to 1 Mi pixels are loaded, as the plug-in's fuzz target
// decodes blocks of up to 1 MiB; a larger claimed size that the loader would
// take, whole or scaled (its decode takes 3 bytes a pixel, at most 1 GiB),
// is skipped, and one of more than 2^29 pixels, which it refuses, is tried.
constexpr std::uint64_t kMostPixels = 1u << 20;

struct Host {
  int ask;                    // 0: the picture's size, 1: 0 x 0, 2: smaller, 3: larger
  int width = 0, height = 0;  // what the loader offered
  int asked_width = 0, asked_height = 0;
  GdkPixbuf* pixbuf = nullptr;
  int updates = 0;
};

void SizeFunc(int* width, int* height, gpointer data) {
  auto* host = static_cast<Host*>(data);
  FUZZ_CHECK(host->width == 0 && *width > 0 && *height > 0);
  host->width = *width;
  host->height = *height;
  if (host->ask == 1) *width = *height = 0;
  if (host->ask == 2) *width = int(*width / 3 + 1), *height = int(*height / 2 + 1);
  if (host->ask == 3 && std::uint64_t(*width) * *height * 6 <= kMostPixels) {
    *width = *width * 2 + 1, *height = *height * 3;
  }
  host->asked_width = *width;
  host->asked_height = *height;
}

void PreparedFunc(GdkPixbuf* pixbuf, GdkPixbufAnimation*, gpointer data) {
  auto* host = static_cast<Host*>(data);
  FUZZ_CHECK(host->pixbuf == nullptr);
  host->pixbuf = GDK_PIXBUF(g_object_ref(pixbuf));
}

void UpdatedFunc(GdkPixbuf* pixbuf, int x, int y, int width, int height, gpointer data) {
  auto* host = static_cast<Host*>(data);
  FUZZ_CHECK(pixbuf == host->pixbuf && x >= 0 && y >= 0 &&
             x + width <= gdk_pixbuf_get_width(pixbuf) &&
             y + height <= gdk_pixbuf_get_height(pixbuf));
  ++host->updates;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  VornPicture header;
  if (vorn_read_header(data, size, &header) == VORN_OK &&
      std::uint64_t(header.width) * header.height > kMostPixels &&
      std::uint64_t(header.width) * header.height <= (std::uint64_t{1} << 29)) {
    return 0;
  }
  // The chunking and the host's wish follow from the bytes themselves, so
  // the checked-in pictures seed this target as they are.
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  std::minstd_rand chunks(hash);
  Host host{static_cast<int>(hash >> 30)};

  GdkPixbufModule module{};
  fill_vtable(&module);
  GError* error = nullptr;
  gpointer context = module.begin_load(SizeFunc, PreparedFunc, UpdatedFunc, &host, &error);
  FUZZ_CHECK(context != nullptr && error == nullptr);
  // An exact-size copy of each chunk, so ASan sees any read past it.
  bool ok = true;
  for (std::size_t at = 0; ok && at < size;) {
    const std::size_t most = chunks() % 3 == 0 ? 8 : 4096;
    const std::size_t length = std::min<std::size_t>(1 + chunks() % most, size - at);
    const std::vector<guchar> chunk(data + at, data + at + length);
    ok = module.load_increment(context, chunk.data(), guint(length), &error);
    FUZZ_CHECK(ok == (error == nullptr));
    at += length;
  }
  GError* stop_error = nullptr;
  const bool stopped = module.stop_load(context, &stop_error);
  FUZZ_CHECK(stopped == (stop_error == nullptr));
  ok = ok && stopped;
  if (error) g_error_free(error);
  if (stop_error) g_error_free(stop_error);

  // What the loader must have done, from the library's view of the whole.
  VornPicture picture;
  const VornResult read = vorn_read_header(data, size, &picture);
  const std::uint64_t pixels = std::uint64_t{picture.width} * picture.height;
  const bool sized = (read == VORN_OK || read == VORN_TOO_LARGE) && pixels != 0;
  VornExtent extent{};
  const bool loadable = read == VORN_OK && sized && pixels * 4 <= (std::uint64_t{1} << 30) &&
                        vorn_find_end(data, size, &extent) == VORN_OK;
  if (sized && host.ask == 1) {
    FUZZ_CHECK(ok && host.pixbuf == nullptr);  // the size was all the host wanted
  } else if (!loadable) {
    FUZZ_CHECK(!ok && host.pixbuf == nullptr);
  } else {
    FUZZ_CHECK(ok && host.pixbuf != nullptr && host.updates == 1);
    FUZZ_CHECK(gdk_pixbuf_get_width(host.pixbuf) == host.asked_width &&
               gdk_pixbuf_get_height(host.pixbuf) == host.asked_height);
    if (host.asked_width == host.width && host.asked_height == host.height) {
      // The picture decoded at once from the whole input, expanded.
      std::vector<std::uint8_t> indices(pixels);
      FUZZ_CHECK(vorn_decode(data, size, &picture, indices.data(), picture.width, indices.size()) ==
                 VORN_OK);
      std::vector<std::uint8_t> rgba(4 * std::size_t{picture.width});
      const guint8* got = gdk_pixbuf_read_pixels(host.pixbuf);
      const int rowstride = gdk_pixbuf_get_rowstride(host.pixbuf);
      for (std::uint32_t y = 0; y < picture.height; ++y) {
        vorn_expand_rgba(&picture, indices.data() + std::size_t{y} * picture.width, picture.width,
                         rgba.data());
        FUZZ_CHECK(std::memcmp(got + std::size_t{y} * rowstride, rgba.data(), rgba.size()) == 0);
      }
    }
  }
  if (host.pixbuf) g_object_unref(host.pixbuf);
  return 0;
}
