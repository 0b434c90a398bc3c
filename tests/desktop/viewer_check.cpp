// The picture a real viewer shows: writes the sample, checks a thumbnail
// that gdk-pixbuf-thumbnailer made of it, and finds Eye of GNOME's window on
// the X display, takes a screenshot of it and checks the picture's colours
// at known points.
//   viewer_check sample OUT.vrn
//   viewer_check thumbnail THUMB.png
//   viewer_check window SCREENSHOT.png [SECONDS]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/vorn_writer.h"

namespace {

// 480 x 320, two layers. Front: red left half, blue right half, a hole of
// the transparent index (magenta in the palette) in the middle, and the
// bottom 64 rows transparent. Back: green, its bottom 64 rows transparent
// too. So: red, blue, green showing through the hole, and a band that is
// see-through in every layer, where no magenta may show.
constexpr int kWidth = 480, kHeight = 320, kBand = 256;
struct Rgb {
  int r, g, b;
};
constexpr Rgb kRed{230, 20, 20}, kBlue{20, 40, 230}, kGreen{20, 200, 60}, kMagenta{255, 0, 255};
enum Index : std::uint8_t { kRedIndex = 1, kBlueIndex = 2, kGreenIndex = 3, kClear = 9 };

bool InHole(int x, int y) { return x >= 180 && x < 300 && y >= 88 && y < 168; }

bool WriteSample(const char* path) {
  vorn::Palette palette{};
  for (auto [index, colour] : {std::pair{kRedIndex, kRed}, std::pair{kBlueIndex, kBlue},
                               std::pair{kGreenIndex, kGreen}, std::pair{kClear, kMagenta}}) {
    palette[3 * index] = std::uint8_t(colour.r);
    palette[3 * index + 1] = std::uint8_t(colour.g);
    palette[3 * index + 2] = std::uint8_t(colour.b);
  }
  std::vector<std::uint8_t> front(kWidth * kHeight), back(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool band = y >= kBand;
      front[y * kWidth + x] = band || InHole(x, y) ? kClear
                              : x < kWidth / 2     ? kRedIndex
                                                   : kBlueIndex;
      back[y * kWidth + x] = band ? kClear : kGreenIndex;
    }
  }
  return vorn::SaveBytes(
      path, vorn::Serialize(vorn::MakeImage(kWidth, kHeight, kClear, palette, {front, back})));
}

// An RGB image read off a screen or a file.
struct Shot {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb At(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

bool Same(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // x1, y1 inclusive
  long count = 0;
};

Box Find(const Shot& shot, Rgb colour) {
  Box box;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (!Same(shot.At(x, y), colour)) continue;
      box.x0 = std::min(box.x0, x);
      box.y0 = std::min(box.y0, y);
      box.x1 = std::max(box.x1, x);
      box.y1 = std::max(box.y1, y);
      ++box.count;
    }
  }
  return box;
}

// Where the picture lies in the shot, from its red and blue halves; empty
// and a reason when the shot does not show the picture as it should.
std::string CheckPicture(const Shot& shot) {
  const Box red = Find(shot, kRed), blue = Find(shot, kBlue), green = Find(shot, kGreen);
  if (red.count < 100 || blue.count < 100 || green.count < 100) {
    return "red, blue or green not shown (" + std::to_string(red.count) + ", " +
           std::to_string(blue.count) + ", " + std::to_string(green.count) + " pixels)";
  }
  if (Find(shot, kMagenta).count != 0) return "the transparent index's colour is shown";
  // The picture's scale on screen, from the red and blue halves' extent.
  const double scale = double(blue.x1 + 1 - red.x0) / kWidth;
  auto at = [&](double px, double py) {
    return shot.At(red.x0 + int(px * scale), red.y0 + int(py * scale));
  };
  struct Point {
    const char* what;
    double x, y;
    Rgb colour;
  } points[] = {{"red", 60, 40, kRed},       {"red", 150, 220, kRed},
                {"blue", 420, 40, kBlue},    {"blue", 330, 220, kBlue},
                {"green", 240, 128, kGreen}, {"green", 190, 100, kGreen}};
  for (const Point& p : points) {
    if (!Same(at(p.x, p.y), p.colour)) {
      return std::string("no ") + p.what + " at (" + std::to_string(int(p.x)) + ", " +
             std::to_string(int(p.y)) + ") of the picture";
    }
  }
  // The band see-through in every layer shows the viewer's background.
  for (double x : {40.0, 240.0, 440.0}) {
    const Rgb c = at(x, 290);
    for (Rgb picture : {kRed, kBlue, kGreen, kMagenta}) {
      if (Same(c, picture)) return "the see-through band shows a colour of the picture";
    }
  }
  return "";
}

bool SavePng(const Shot& shot, const char* path) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, shot.width, shot.height);
  if (pixbuf == nullptr) return false;
  guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      guint8* p = pixels + std::size_t(y) * rowstride + 3 * x;
      const Rgb c = shot.At(x, y);
      p[0] = guint8(c.r);
      p[1] = guint8(c.g);
      p[2] = guint8(c.b);
    }
  }
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, path, "png", &error, nullptr);
  if (!saved) {
    std::fprintf(stderr, "cannot write %s: %s\n", path, error->message);
    g_error_free(error);
  }
  g_object_unref(pixbuf);
  return saved;
}

int CheckThumbnail(const char* path) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path, &error);
  if (pixbuf == nullptr) {
    std::fprintf(stderr, "cannot read the thumbnail %s: %s\n", path, error->message);
    return 1;
  }
  Shot shot;
  shot.width = gdk_pixbuf_get_width(pixbuf);
  shot.height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const guint8* p = pixels + std::size_t(y) * gdk_pixbuf_get_rowstride(pixbuf) + channels * x;
      // A see-through pixel shows no colour, whatever its bytes hold.
      const bool clear = channels == 4 && p[3] == 0;
      shot.pixels.push_back(clear ? Rgb{-1, -1, -1} : Rgb{p[0], p[1], p[2]});
    }
  }
  // Every pixel of the band is see-through in the thumbnail itself, and
  // every pixel above it opaque; the rows where they meet may average both.
  const int band_top = kBand * 85 / kHeight;  // 68
  std::string alpha_wrong;
  for (int y = 0; channels == 4 && y < shot.height && alpha_wrong.empty(); ++y) {
    if (y >= band_top - 1 && y <= band_top) continue;
    const guint8* row =
        gdk_pixbuf_read_pixels(pixbuf) + std::size_t(y) * gdk_pixbuf_get_rowstride(pixbuf);
    for (int x = 0; x < shot.width; ++x) {
      const int want = y > band_top ? 0 : 255;
      if (row[4 * x + 3] != want) {
        alpha_wrong = "alpha " + std::to_string(row[4 * x + 3]) + " at (" + std::to_string(x) +
                      ", " + std::to_string(y) + "), not " + std::to_string(want);
        break;
      }
    }
  }
  if (channels != 4) alpha_wrong = "no alpha channel";
  g_object_unref(pixbuf);
  if (shot.width != 128 || shot.height != 85) {
    std::fprintf(stderr, "thumbnail is %d x %d, not 128 x 85\n", shot.width, shot.height);
    return 1;
  }
  const std::string wrong = CheckPicture(shot);
  if (!wrong.empty()) {
    std::fprintf(stderr, "thumbnail: %s\n", wrong.c_str());
    return 1;
  }
  if (!alpha_wrong.empty()) {
    std::fprintf(stderr, "thumbnail: %s\n", alpha_wrong.c_str());
    return 1;
  }
  std::printf("thumbnail %s: 128 x 85, the picture's colours, the band transparent\n", path);
  return 0;
}

// The first mapped top-level window whose class is Eog.
Window FindViewer(Display* display) {
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    XClassHint hint{};
    XWindowAttributes attributes;
    if (XGetClassHint(display, children[i], &hint)) {
      if (hint.res_class != nullptr && std::strcmp(hint.res_class, "Eog") == 0 &&
          XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable) {
        found = children[i];
      }
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
  }
  XFree(children);
  return found;
}

bool Grab(Display* display, Window window, Shot* shot) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  XImage* image =
      XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  shot->width = attributes.width;
  shot->height = attributes.height;
  shot->pixels.clear();
  for (int y = 0; y < shot->height; ++y) {
    for (int x = 0; x < shot->width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      shot->pixels.push_back({int((p & image->red_mask) >> 16), int((p & image->green_mask) >> 8),
                              int(p & image->blue_mask)});
    }
  }
  XDestroyImage(image);
  return true;
}

int CheckWindow(const char* out, int seconds) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open the display %s\n", std::getenv("DISPLAY"));
    return 1;
  }
  // The viewer takes a moment to map its window and draw the picture.
  std::string wrong = "no Eog window appeared";
  Shot shot;
  for (int tries = 0; tries < seconds * 4 && !wrong.empty(); ++tries) {
    usleep(250000);
    const Window window = FindViewer(display);
    if (window != 0 && Grab(display, window, &shot)) wrong = CheckPicture(shot);
  }
  XCloseDisplay(display);
  if (!shot.pixels.empty()) SavePng(shot, out);
  if (!wrong.empty()) {
    std::fprintf(stderr, "eog's window: %s (screenshot: %s)\n", wrong.c_str(), out);
    return 1;
  }
  std::printf("eog's window shows the picture's colours at known points: %s (%d x %d)\n", out,
              shot.width, shot.height);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "sample") return WriteSample(argv[2]) ? 0 : 1;
  if (mode == "thumbnail") return CheckThumbnail(argv[2]);
  if (mode == "window") return CheckWindow(argv[2], argc > 3 ? std::atoi(argv[3]) : 30);
  std::fprintf(stderr,
               "usage: %s sample OUT.vrn | thumbnail THUMB.png | window SHOT.png [SECONDS]\n",
               argv[0]);
  return 2;
}
