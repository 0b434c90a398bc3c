// The gdk-pixbuf loader's limits apply to what it allocates: the RGBA of
// the size asked for, and the decode's own memory. A thumbnail of a picture
// too large to load whole is made, and a refusal's figures are over the
// limit they quote.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/desktop/plugin_pictures.h"

namespace vorn_desktop_test {
namespace {

// A width x height picture, its left half index 3 and its right half 9.
Bytes Halves(std::uint32_t width, std::uint32_t height) {
  vorn::StoredLayer layer;
  for (std::uint32_t y = 0; y < height; ++y) {
    layer.runs.push_back(vorn::Run{0, width / 2, 3});
    layer.runs.push_back(vorn::Run{0, width - width / 2, 9});
  }
  vorn::StoredImage stored;
  stored.width = std::int32_t(width);
  stored.height = std::int32_t(height);
  stored.transparent = 0;
  stored.palette = vorn::GreyPalette();
  stored.layers = {layer};
  return vorn::Serialize(stored);
}

// The message a load of the header alone gets, asked for width x height
// (0: the picture's own size).
std::string Refusal(std::int32_t picture_width, std::int32_t picture_height, int width = 0,
                    int height = 0) {
  Bytes bytes = ReadSourceFile("samples/tiny.vrn");
  WriteU32(bytes.data() + 10, std::uint32_t(picture_width));
  WriteU32(bytes.data() + 14, std::uint32_t(picture_height));
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("vorn", &error);
  if (width > 0) gdk_pixbuf_loader_set_size(loader, width, height);
  const bool written = gdk_pixbuf_loader_write(loader, bytes.data(), 30, &error);
  std::string message = written || error == nullptr ? "" : error->message;
  EXPECT_FALSE(written);
  if (error != nullptr) {
    EXPECT_EQ(error->code, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
    g_error_free(error);
  }
  // A write that fails has closed the loader already.
  g_object_unref(loader);
  return message;
}

TEST(PixbufLimits, RefusalsQuoteFiguresOverTheirLimit) {
  // 16385 x 16384 at full size is 1 GiB of RGBA and 64 KiB more.
  const std::string full = Refusal(16385, 16384);
  EXPECT_NE(full.find("1025 MiB of RGBA"), std::string::npos) << full;
  EXPECT_NE(full.find("at most 1024 MiB"), std::string::npos) << full;
  // 20000 x 20000 takes 3 bytes a pixel to decode, 1145 MiB, thumbnail or
  // not.
  const std::string decode = Refusal(20000, 20000, 128, 128);
  EXPECT_NE(decode.find("takes 1145 MiB"), std::string::npos) << decode;
  EXPECT_NE(decode.find("at most 1024 MiB"), std::string::npos) << decode;
}

// What the loader makes of the header alone, asked for width x height
// (0: the picture's own size): -1 when it waits for the layers, else the
// code it refused the picture with. Nothing of the picture is allocated
// either way.
int HeaderVerdict(std::int32_t picture_width, std::int32_t picture_height, int width = 0,
                  int height = 0) {
  Bytes bytes = ReadSourceFile("samples/tiny.vrn");
  WriteU32(bytes.data() + 10, std::uint32_t(picture_width));
  WriteU32(bytes.data() + 14, std::uint32_t(picture_height));
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("vorn", &error);
  if (width > 0) gdk_pixbuf_loader_set_size(loader, width, height);
  int code = -1;
  if (!gdk_pixbuf_loader_write(loader, bytes.data(), 30, &error)) {
    code = error != nullptr ? error->code : -2;
  } else {
    // The layers never come: cut short, which is not a refusal of the size.
    EXPECT_FALSE(gdk_pixbuf_loader_close(loader, &error));
    EXPECT_NE(error, nullptr);
    if (error != nullptr) {
      EXPECT_EQ(error->code, GDK_PIXBUF_ERROR_CORRUPT_IMAGE) << error->message;
    }
  }
  if (error != nullptr) g_error_free(error);
  g_object_unref(loader);
  return code;
}

TEST(PixbufLimits, AtBelowAndAboveEachLimit) {
  constexpr int kRefused = GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
  const struct Case {
    const char* what;
    std::int32_t picture_width, picture_height;
    int width, height;  // asked for; 0: the picture's own size
    int code;
  } cases[] = {
      {"exactly 1 GiB of RGBA", 16384, 16384, 0, 0, -1},
      {"a row less", 16384, 16383, 0, 0, -1},
      {"a column more", 16385, 16384, 0, 0, kRefused},
      {"a row more", 16384, 16385, 0, 0, kRefused},
      {"a small picture asked for at exactly 1 GiB", 3, 2, 16384, 16384, -1},
      {"a small picture asked for at a column more", 3, 2, 16385, 16384, kRefused},
      {"a small picture asked for at a row more", 3, 2, 16384, 16385, kRefused},
      {"a large picture asked for small", 16385, 16384, 128, 128, -1},
      // 3 bytes a pixel and 1064 to decode: 2^30 - 3032 bytes, then 12288 more.
      {"a decode of just under 1 GiB", 4096, 87381, 128, 128, -1},
      {"a decode a row over 1 GiB", 4096, 87382, 128, 128, kRefused},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeaderVerdict(c.picture_width, c.picture_height, c.width, c.height), c.code)
        << c.what;
  }
}

TEST(PixbufLimits, AThumbnailOfAPictureOverTheRgbaLimit) {
  char folder[] = "/tmp/vorn-limits-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/large.vrn";
  ASSERT_TRUE(vorn::SaveBytes(path, Halves(16385, 16384)));
  GError* error = nullptr;
  GdkPixbuf* thumb = gdk_pixbuf_new_from_file_at_scale(path.c_str(), 128, 128, TRUE, &error);
  ASSERT_NE(thumb, nullptr) << error->message;
  EXPECT_EQ(gdk_pixbuf_get_width(thumb), 128);
  EXPECT_GE(gdk_pixbuf_get_height(thumb), 127);  // the picture's shape, rounded
  EXPECT_LE(gdk_pixbuf_get_height(thumb), 128);
  const guint8* pixels = gdk_pixbuf_read_pixels(thumb);
  const int rowstride = gdk_pixbuf_get_rowstride(thumb);
  const guint8* left = pixels + 60 * rowstride + 4 * 10;
  const guint8* right = pixels + 60 * rowstride + 4 * 120;
  EXPECT_EQ(left[0], 3);
  EXPECT_EQ(left[3], 255);
  EXPECT_EQ(right[0], 9);
  EXPECT_EQ(right[3], 255);
  g_object_unref(thumb);
  std::remove(path.c_str());
  rmdir(folder);
}

}  // namespace
}  // namespace vorn_desktop_test

int main(int argc, char** argv) {
  // The built loader's module file, whatever the caller's environment holds.
  setenv("GDK_PIXBUF_MODULE_FILE", VORN_PIXBUF_MODULE_FILE, 1);
  setenv("XDG_DATA_HOME", VORN_DESKTOP_DATA_HOME, 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
