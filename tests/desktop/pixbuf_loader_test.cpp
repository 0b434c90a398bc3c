// The gdk-pixbuf loader as GNOME's programs use it: Debian's gdk-pixbuf
// chooses it by the MIME type GIO sniffs (a MIME database made from our XML)
// from a module file that gdk-pixbuf-query-loaders wrote for the built
// loader. Pixels are compared with the step-by-step decoder's, refusals
// with a table of the codes each kind of file gets.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <thread>
#include <utility>

#include "tests/desktop/plugin_pictures.h"

namespace vorn_desktop_test {
namespace {

// Sizes of the chunks a host writes; 0 means the rest at once.
using Chunks = std::function<std::size_t()>;
Chunks Whole() {
  return [] { return std::size_t{0}; };
}
Chunks OneByte() {
  return [] { return std::size_t{1}; };
}
Chunks Random(unsigned seed) {
  auto engine = std::make_shared<std::mt19937>(seed);
  return [engine] { return std::size_t{1} + (*engine)() % ((*engine)() % 2 ? 16 : 5000); };
}
// Pieces from a byte to 300 KiB, most of them past the loader's first
// buffer of 64 KiB.
Chunks RandomLarge(unsigned seed) {
  auto engine = std::make_shared<std::mt19937>(seed);
  return [engine] {
    const unsigned kind = (*engine)() % 4;
    return std::size_t{1} + (*engine)() % (kind == 0 ? 100 : kind == 1 ? 70000 : 300000);
  };
}

struct Loaded {
  bool ok = false;
  GdkPixbuf* pixbuf = nullptr;  // owned
  GError* error = nullptr;      // owned
  std::string format;
  Loaded() = default;
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
  ~Loaded() {
    if (pixbuf) g_object_unref(pixbuf);
    if (error) g_error_free(error);
  }
};

// Feeds bytes to a GdkPixbufLoader, chosen by sniffing unless a type is
// named, asking for width x height when given.
void Load(const Bytes& bytes, const Chunks& chunks, Loaded* out, const char* type = nullptr,
          int width = 0, int height = 0) {
  GdkPixbufLoader* loader =
      type ? gdk_pixbuf_loader_new_with_type(type, &out->error) : gdk_pixbuf_loader_new();
  ASSERT_NE(loader, nullptr) << (out->error ? out->error->message : "");
  if (width > 0) gdk_pixbuf_loader_set_size(loader, width, height);
  bool ok = true;
  for (std::size_t at = 0; ok && at < bytes.size();) {
    std::size_t size = chunks();
    if (size == 0 || size > bytes.size() - at) size = bytes.size() - at;
    ok = gdk_pixbuf_loader_write(loader, bytes.data() + at, size, &out->error);
    at += size;
  }
  // A write that fails has closed the loader already.
  if (ok) ok = gdk_pixbuf_loader_close(loader, &out->error);
  out->ok = ok;
  if (ok && gdk_pixbuf_loader_get_pixbuf(loader) != nullptr) {
    out->pixbuf = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
  }
  if (GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader)) {
    gchar* name = gdk_pixbuf_format_get_name(format);
    out->format = name != nullptr ? name : "";
    g_free(name);
  }
  g_object_unref(loader);
}

void ExpectPicture(const ExpectedPicture& expected, GdkPixbuf* pixbuf) {
  ASSERT_NE(pixbuf, nullptr);
  ASSERT_EQ(gdk_pixbuf_get_width(pixbuf), static_cast<int>(expected.width));
  ASSERT_EQ(gdk_pixbuf_get_height(pixbuf), static_cast<int>(expected.height));
  ASSERT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 4);
  ASSERT_EQ(gdk_pixbuf_get_bits_per_sample(pixbuf), 8);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
  for (std::uint32_t y = 0; y < expected.height; ++y) {
    for (std::uint32_t x = 0; x < expected.width; ++x) {
      const auto want = expected.Rgba(x, y);
      const guint8* got = pixels + std::size_t(y) * rowstride + 4 * x;
      ASSERT_TRUE(std::equal(want.begin(), want.end(), got)) << "at " << x << ", " << y;
    }
  }
}

// Whatever fails says why.
void ExpectFailure(const Loaded& loaded) {
  EXPECT_FALSE(loaded.ok);
  ASSERT_NE(loaded.error, nullptr) << "a failure without a GError";
  EXPECT_NE(loaded.error->message, nullptr);
}

// The code a load through the loader named outright fails with, or -1
// when it loads: read from the header as the loader reads it (a header it
// refuses is refused before the layers arrive), then the decoder's verdict.
int ExpectedError(const Bytes& bytes, const ExpectedPicture& expected) {
  using vorn_reference::Verdict;
  if (expected.verdict == Verdict::NotVorn) return GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
  if (bytes.size() < 21) return GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
  const std::int64_t width = ReadI32(bytes.data() + 10), height = ReadI32(bytes.data() + 14);
  if (width <= 0 || height <= 0) return GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
  const std::uint64_t stride = (std::uint64_t(width) + 3) / 4 * 4;
  const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
  if (stride * std::uint64_t(height) > 0x7FFFFFFFu ||
      pixels + stride * std::uint64_t(height) + pixels + 1064 > (1u << 30) ||
      4 * pixels > (1u << 30)) {
    return GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
  }
  static const struct {
    Verdict verdict;
    int code;
  } kTable[] = {{Verdict::Ok, -1},
                {Verdict::Truncated, GDK_PIXBUF_ERROR_CORRUPT_IMAGE},
                {Verdict::NegativeSize, GDK_PIXBUF_ERROR_CORRUPT_IMAGE},
                {Verdict::TooLarge, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY}};
  for (const auto& row : kTable) {
    if (row.verdict == expected.verdict) return row.code;
  }
  ADD_FAILURE() << "a verdict with no code";
  return -2;
}

// The loader that answered is the one this build made, and no other copy
// of it is in the process.
void ExpectTheBuiltLoaderAnswered() {
  std::ifstream maps("/proc/self/maps");
  bool built = false;
  for (std::string line; std::getline(maps, line);) {
    if (line.find("pixbufloader-vorn") == std::string::npos &&
        line.find("pixbufloader_vorn") == std::string::npos) {
      continue;
    }
    const std::string path = line.substr(line.find('/'));
    EXPECT_EQ(path, VORN_PIXBUF_LOADER) << "another loader answered";
    built = built || path == VORN_PIXBUF_LOADER;
  }
  EXPECT_TRUE(built) << VORN_PIXBUF_LOADER << " was not loaded";
}

TEST(PixbufLoader, IsRegisteredForTheMimeTypeAndExtension) {
  bool found = false;
  GSList* formats = gdk_pixbuf_get_formats();
  for (GSList* f = formats; f != nullptr; f = f->next) {
    auto* format = static_cast<GdkPixbufFormat*>(f->data);
    gchar* name = gdk_pixbuf_format_get_name(format);
    if (std::string(name) == "vorn") {
      found = true;
      gchar** mime = gdk_pixbuf_format_get_mime_types(format);
      gchar** extensions = gdk_pixbuf_format_get_extensions(format);
      EXPECT_STREQ(mime[0], "image/x-vorn");
      EXPECT_STREQ(extensions[0], "vrn");
      EXPECT_FALSE(gdk_pixbuf_format_is_writable(format));
      g_strfreev(mime);
      g_strfreev(extensions);
    }
    g_free(name);
  }
  g_slist_free(formats);
  EXPECT_TRUE(found) << "no vorn loader in " << std::getenv("GDK_PIXBUF_MODULE_FILE");
  gchar* type = g_content_type_guess(nullptr, reinterpret_cast<const guchar*>("VORN\0\0\0\0\0\0"),
                                     10, nullptr);
  EXPECT_STREQ(type, "image/x-vorn");
  g_free(type);
}

TEST(PixbufLoader, EveryTableRowWholeAndInRandomChunks) {
  unsigned seed = 1;
  for (const TableRow& row : ExpectedRows()) {
    SCOPED_TRACE(row.file);
    const Bytes bytes = ReadSourceFile(row.file);
    const ExpectedPicture expected = DecodeStepByStep(bytes);
    ASSERT_EQ(expected.result, row.result) << "the step-by-step decoder disagrees with the table";
    const int error = ExpectedError(bytes, expected);
    for (const Chunks& chunks : {Whole(), Random(seed++), RandomLarge(seed++)}) {
      Loaded loaded;
      Load(bytes, chunks, &loaded);
      if (error < 0) {
        ASSERT_TRUE(loaded.ok) << (loaded.error ? loaded.error->message : "");
        EXPECT_EQ(loaded.format, "vorn");
        ExpectPicture(expected, loaded.pixbuf);
      } else {
        ExpectFailure(loaded);
      }
    }
    // Through the loader named outright, each refusal has its code.
    Loaded named;
    Load(bytes, Random(seed++), &named, "vorn");
    if (error < 0) {
      ExpectPicture(expected, named.pixbuf);
    } else {
      ExpectFailure(named);
      EXPECT_EQ(named.error->code, error) << named.error->message;
    }
  }
  ExpectTheBuiltLoaderAnswered();
}

TEST(PixbufLoader, OverAMebibyteInChunksPastTheFirstBuffer) {
  const Bytes bytes = MakeLargeNoisyImage();
  ASSERT_GT(bytes.size(), std::size_t{1} << 20);
  const ExpectedPicture expected = DecodeStepByStep(bytes);
  ASSERT_TRUE(expected.Shows());
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    Loaded loaded;
    Load(bytes, RandomLarge(seed), &loaded);
    ASSERT_TRUE(loaded.ok) << (loaded.error ? loaded.error->message : "");
    ExpectPicture(expected, loaded.pixbuf);
  }
  // The first piece past 64 KiB at once, then the rest.
  Loaded two;
  bool first = true;
  Load(
      bytes, [&first] { return std::exchange(first, false) ? std::size_t{70000} : 0; }, &two);
  ASSERT_TRUE(two.ok) << (two.error ? two.error->message : "");
  ExpectPicture(expected, two.pixbuf);
}

TEST(PixbufLoader, SamplesAndFixturesOneByteAtATime) {
  for (const TableRow& row : ExpectedRows()) {
    if (row.file.rfind("fuzz/", 0) == 0) continue;
    SCOPED_TRACE(row.file);
    const Bytes bytes = ReadSourceFile(row.file);
    const ExpectedPicture expected = DecodeStepByStep(bytes);
    Loaded loaded;
    Load(bytes, OneByte(), &loaded);
    if (expected.Shows()) {
      ExpectPicture(expected, loaded.pixbuf);
    } else {
      ExpectFailure(loaded);
    }
  }
}

TEST(PixbufLoader, ScaledLoadsAverageWhatEachPixelCovers) {
  // 8 x 8 of 2 x 2 blocks, block (x, y) of index 1 + x + 4y; block (1, 1)
  // transparent, block (2, 2) transparent in its top row only.
  std::vector<std::uint8_t> layer(64);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int bx = x / 2, by = y / 2;
      bool clear = (bx == 1 && by == 1) || (bx == 2 && by == 2 && y % 2 == 0);
      layer[y * 8 + x] = static_cast<std::uint8_t>(clear ? 0 : 1 + bx + 4 * by);
    }
  }
  const Bytes bytes = MakeColourImage(8, 8, 0, {layer});
  const ExpectedPicture full = DecodeStepByStep(bytes);
  Loaded loaded;
  Load(bytes, Random(7), &loaded, nullptr, 4, 4);
  ASSERT_TRUE(loaded.ok);
  ASSERT_EQ(gdk_pixbuf_get_width(loaded.pixbuf), 4);
  ASSERT_EQ(gdk_pixbuf_get_height(loaded.pixbuf), 4);
  const guint8* pixels = gdk_pixbuf_read_pixels(loaded.pixbuf);
  const int rowstride = gdk_pixbuf_get_rowstride(loaded.pixbuf);
  for (int by = 0; by < 4; ++by) {
    for (int bx = 0; bx < 4; ++bx) {
      auto want = full.Rgba(2 * bx, 2 * by + 1);  // the block's colour
      if (bx == 1 && by == 1) want[3] = 0;
      if (bx == 2 && by == 2) want[3] = 128;  // half of it opaque
      const guint8* got = pixels + by * rowstride + 4 * bx;
      EXPECT_TRUE(std::equal(want.begin(), want.end(), got)) << bx << ", " << by;
    }
  }

  // Grown, each pixel covers one of the picture's.
  const Bytes pair = MakeColourImage(2, 1, 0, {{1, 0}});
  const ExpectedPicture small = DecodeStepByStep(pair);
  Loaded grown;
  Load(pair, Whole(), &grown, nullptr, 6, 3);
  ASSERT_TRUE(grown.ok);
  const guint8* big = gdk_pixbuf_read_pixels(grown.pixbuf);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 6; ++x) {
      const auto want = small.Rgba(x / 3, 0);
      EXPECT_TRUE(std::equal(want.begin(), want.end(),
                             big + y * gdk_pixbuf_get_rowstride(grown.pixbuf) + 4 * x));
    }
  }
}

// A name with spaces and letters outside ASCII, in a folder of its own.
std::string WriteTempFile(const Bytes& bytes, const char* name) {
  char folder[] = "/tmp/vorn-pixbuf-XXXXXX";
  EXPECT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/" + name;
  EXPECT_TRUE(vorn::SaveBytes(path, bytes));
  return path;
}

TEST(PixbufLoader, FilesByNameFullScaledAndJustTheSize) {
  const Bytes bytes = ReadSourceFile("samples/landscape.vrn");
  const ExpectedPicture expected = DecodeStepByStep(bytes);
  const std::string path = WriteTempFile(bytes, "Blick über die Küste – 1 of 2.vrn");
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  ASSERT_NE(pixbuf, nullptr) << error->message;
  ExpectPicture(expected, pixbuf);
  g_object_unref(pixbuf);

  GdkPixbuf* thumb = gdk_pixbuf_new_from_file_at_scale(path.c_str(), 128, 128, TRUE, &error);
  ASSERT_NE(thumb, nullptr) << error->message;
  EXPECT_EQ(gdk_pixbuf_get_width(thumb), 128);
  EXPECT_EQ(gdk_pixbuf_get_height(thumb), 80);
  g_object_unref(thumb);

  // gdk_pixbuf_get_file_info asks for 0 x 0 once it knows the size.
  int width = 0, height = 0;
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
  ASSERT_NE(format, nullptr);
  gchar* name = gdk_pixbuf_format_get_name(format);
  EXPECT_STREQ(name, "vorn");
  g_free(name);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 200);
  // The size of a picture too large to load is still told.
  Bytes huge = bytes;
  WriteU32(huge.data() + 10, 40000);
  WriteU32(huge.data() + 14, 30000);
  const std::string huge_path = WriteTempFile(huge, "huge.vrn");
  EXPECT_NE(gdk_pixbuf_get_file_info(huge_path.c_str(), &width, &height), nullptr);
  EXPECT_EQ(width, 40000);
  EXPECT_EQ(height, 30000);
  for (const std::string& file : {path, huge_path}) {
    std::remove(file.c_str());
    rmdir(file.substr(0, file.rfind('/')).c_str());
  }
}

TEST(PixbufLoader, BadFilesFailWithAGErrorAndNeverCrash) {
  const Bytes tiny = ReadSourceFile("samples/tiny.vrn");
  // Every cut of a picture, through the loader named outright.
  for (std::size_t length = 1; length < tiny.size(); ++length) {
    Loaded loaded;
    Load(Bytes(tiny.begin(), tiny.begin() + static_cast<long>(length)), Random(length), &loaded,
         "vorn");
    ExpectFailure(loaded);
    if (length > 5) {
      EXPECT_EQ(loaded.error->code, GDK_PIXBUF_ERROR_CORRUPT_IMAGE) << length;
    }
  }
  Bytes not_vorn = tiny;
  not_vorn[4] = 1;
  Loaded refused;
  Load(not_vorn, Whole(), &refused, "vorn");
  ExpectFailure(refused);
  EXPECT_EQ(refused.error->code, GDK_PIXBUF_ERROR_UNKNOWN_TYPE);

  // Too large: refused from the header, before the rest arrives.
  struct Case {
    const char* what;
    std::int32_t width, height;
  } cases[] = {{"1 GiB of RGBA and more", 16385, 16384},
               {"more than the plug-in can hold", 65536, 32768},
               {"a negative width", -1, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = tiny;
    WriteU32(bytes.data() + 10, static_cast<std::uint32_t>(c.width));
    WriteU32(bytes.data() + 14, static_cast<std::uint32_t>(c.height));
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("vorn", &error);
    EXPECT_FALSE(gdk_pixbuf_loader_write(loader, bytes.data(), 30, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code,
              c.width < 0 ? GDK_PIXBUF_ERROR_CORRUPT_IMAGE : GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
    g_error_free(error);
    g_object_unref(loader);
  }
}

TEST(PixbufLoader, LoadsInManyThreadsAtOnce) {
  std::vector<Bytes> files;
  std::vector<ExpectedPicture> pictures;
  for (const char* file : {"samples/landscape.vrn", "samples/odd-width.vrn", "samples/tiny.vrn"}) {
    files.push_back(ReadSourceFile(file));
    pictures.push_back(DecodeStepByStep(files.back()));
  }
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (unsigned i = 0; i < 12; ++i) {
        const std::size_t which = (t + i) % files.size();
        Loaded loaded;
        Load(files[which], Random(t * 100 + i), &loaded);
        ExpectPicture(pictures[which], loaded.pixbuf);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace vorn_desktop_test

int main(int argc, char** argv) {
  // The module file and the MIME database made for the built loader,
  // whatever the caller's environment holds: another would test another
  // loader.
  setenv("GDK_PIXBUF_MODULE_FILE", VORN_PIXBUF_MODULE_FILE, 1);
  setenv("XDG_DATA_HOME", VORN_DESKTOP_DATA_HOME, 1);
  g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
