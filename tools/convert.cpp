// vorn-convert: a host of the plug-in. Decodes VORN images through the
// plug-in's exports and writes them as PNG or BMP, or describes them.
//
//   vorn-convert [--plugin vorn.spi] IN.vrn OUT.png|OUT.bmp
//   vorn-convert [--plugin vorn.spi] --out-dir DIR [--bmp] IN.vrn...
//   vorn-convert info IN.vrn...
//
// The Windows build loads vorn.spi with LoadLibraryA (by default from its
// own folder); the Linux build calls the plug-in's code linked in.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "plugin/plugin.h"
#include "tools/picture_files.h"
#include "tools/vorn_writer.h"

namespace {

typedef std::int32_t(VORN_STDCALL* GetPictureFn)(const char*, std::int32_t, std::uint32_t, HLOCAL*,
                                                 HLOCAL*, ProgressCallback, std::int32_t);

const char* ResultInWords(std::int32_t result) {
  switch (result) {
    case ResultOk: return "success";
    case ResultAborted: return "stopped by the progress callback";
    case ResultUnknownFormat: return "not a VORN image, or one that ends too early";
    case ResultOutOfMemory: return "out of memory (the picture is too large)";
    case ResultFileReadError: return "the file could not be opened or read";
    case ResultNotImplemented: return "not provided by the plug-in";
    default: return "unknown result";
  }
}

int Fail(const std::string& file, const std::string& what) {
  std::fprintf(stderr, "vorn-convert: %s: %s\n", file.c_str(), what.c_str());
  return 1;
}

bool EndsWith(const std::string& s, const char* suffix) {
  std::size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[s.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// Decodes one file as a host does: GetPicture, lock both blocks, copy, free.
int Convert(GetPictureFn get_picture, const std::string& in, const std::string& out) {
  HLOCAL info_block = nullptr, pixel_block = nullptr;
  std::int32_t result = get_picture(in.c_str(), 0, 0, &info_block, &pixel_block, nullptr, 0);
  if (result != ResultOk) {
    return Fail(in, "result " + std::to_string(result) + ": " + ResultInWords(result));
  }
  vorn::Bitmap bitmap;
  const auto* info = static_cast<const std::uint8_t*>(LocalLock(info_block));
  bitmap.info.assign(info, info + kBitmapInfoSize);
  const auto* pixels = static_cast<const std::uint8_t*>(LocalLock(pixel_block));
  bitmap.pixels.assign(pixels, pixels + std::size_t{bitmap.stride()} * bitmap.height());
  LocalUnlock(info_block);
  LocalUnlock(pixel_block);
  LocalFree(info_block);
  LocalFree(pixel_block);

  bool bmp = EndsWith(out, ".bmp");
  if (!bmp && (bitmap.width() == 0 || bitmap.height() == 0)) {
    return Fail(in, "the picture is empty (" + std::to_string(bitmap.width()) + " x " +
                        std::to_string(bitmap.height()) + "), which PNG cannot hold");
  }
  if (!vorn::SaveBytes(out, bmp ? vorn::EncodeBmp(bitmap) : vorn::EncodePng(bitmap))) {
    return Fail(out, "cannot write the file");
  }
  std::printf("%s -> %s (%u x %u)\n", in.c_str(), out.c_str(), bitmap.width(), bitmap.height());
  return 0;
}

// Describes a file from its own bytes, layer by layer.
int Describe(const std::string& in) {
  std::vector<std::uint8_t> bytes;
  if (!vorn::LoadBytes(in, &bytes)) return Fail(in, "cannot read the file");
  if (bytes.size() < kFileHeaderSize || !CheckSignature(bytes.data())) {
    return Fail(in, "not a VORN image");
  }
  const FileHeader header = ReadFileHeader(bytes.data());
  std::printf("%s\n  width %d, height %d, %u layers, transparent index %u\n", in.c_str(),
              header.width, header.height, header.layer_count, header.transparent_index);
  const auto length = static_cast<std::uint32_t>(bytes.size());
  bool complete = length >= kLayersOffset;
  std::uint32_t record = kLayersOffset;
  for (std::uint32_t i = 0; complete && i < header.layer_count; ++i) {
    LayerBody body;
    complete = LocateLayerBody(bytes.data(), length, record, &body);
    if (complete) {
      std::printf("  layer %u: %u runs, %u literals\n", i, body.run_count, body.literal_count);
      record = body.end_offset;
    } else {
      std::printf("  layer %u: ends beyond the file\n", i);
    }
  }
  if (!complete) {
    std::printf("  incomplete: the file ends before its last layer\n");
    return 1;
  }
  std::printf("  complete (%u bytes%s)\n", length,
              record < length ? ", with bytes after the last layer" : "");
  return 0;
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (EndsWith(name, ".vrn")) name.resize(name.size() - 4);
  return name;
}

int Usage() {
  std::fprintf(stderr,
               "usage: vorn-convert [--plugin vorn.spi] IN.vrn OUT.png|OUT.bmp\n"
               "       vorn-convert [--plugin vorn.spi] --out-dir DIR [--bmp] IN.vrn...\n"
               "       vorn-convert info IN.vrn...\n");
  return 2;
}

#ifdef _WIN32
GetPictureFn LoadGetPicture(std::string plugin) {
  if (plugin.empty()) {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string dir(self, n);
    std::size_t slash = dir.find_last_of("\\/");
    plugin = (slash == std::string::npos ? std::string() : dir.substr(0, slash + 1)) + "vorn.spi";
  }
  HMODULE module = LoadLibraryA(plugin.c_str());
  if (module == nullptr) {
    Fail(plugin, "cannot load the plug-in");
    return nullptr;
  }
  auto fn = reinterpret_cast<GetPictureFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetPicture")));
  if (fn == nullptr) Fail(plugin, "does not export GetPicture");
  return fn;
}
#else
GetPictureFn LoadGetPicture(const std::string&) { return GetPicture; }
#endif

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "info") {
    if (args.size() < 2) return Usage();
    int status = 0;
    for (std::size_t i = 1; i < args.size(); ++i) status |= Describe(args[i]);
    return status;
  }
  std::string plugin, out_dir;
  bool bmp = false;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--plugin" && i + 1 < args.size()) {
      plugin = args[++i];
    } else if (args[i] == "--out-dir" && i + 1 < args.size()) {
      out_dir = args[++i];
    } else if (args[i] == "--bmp") {
      bmp = true;
    } else if (!args[i].empty() && args[i][0] == '-') {
      return Usage();
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.empty() || (out_dir.empty() && files.size() != 2)) return Usage();
  GetPictureFn get_picture = LoadGetPicture(plugin);
  if (get_picture == nullptr) return 1;
  if (out_dir.empty()) return Convert(get_picture, files[0], files[1]);
  int status = 0;
  for (const std::string& in : files) {
    status |= Convert(get_picture, in, out_dir + "/" + BaseName(in) + (bmp ? ".bmp" : ".png"));
  }
  return status;
}
