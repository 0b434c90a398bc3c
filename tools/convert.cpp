// vorn-convert: a host of the plug-in. Decodes VORN images through the
// plug-in's GetPicture, as a viewer does, and writes them as PNG or BMP; or
// says what the plug-in makes of them.
//
// The Windows build loads vorn.spi with LoadLibrary (from its own folder
// unless --plugin says otherwise) and takes its arguments in UTF-16; the
// Linux build calls the plug-in's code linked in.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "plugin/plugin.h"
#include "tools/files.h"
#include "tools/picture_files.h"
#include "tools/vorn_info.h"
#include "vorn_version.h"

namespace {

using vorn::PrintLine;

const char kUsage[] =
    "usage: vorn-convert [--bmp] IN.vrn [OUT.png | OUT.bmp | -]\n"
    "       vorn-convert [--bmp] --out-dir DIR IN.vrn...\n"
    "       vorn-convert info IN.vrn...\n"
    "       vorn-convert --help | --version\n";

const char kHelp[] =
    "Decodes VORN images (*.vrn) through the vorn.spi plug-in and writes them as\n"
    "8-bit paletted PNG (or BMP, the plug-in's own bitmap with a file header).\n"
    "\n"
    "  vorn-convert IN.vrn              writes IN.png beside IN.vrn\n"
    "  vorn-convert IN.vrn OUT.png      writes OUT.png (OUT.bmp: a BMP; - or a device such\n"
    "                                   as /dev/stdout: PNG, or BMP with --bmp)\n"
    "  vorn-convert --out-dir DIR A.vrn B.vrn ...\n"
    "                                   writes DIR/A.png, DIR/B.png, ...\n"
    "  vorn-convert info A.vrn ...      the header, each layer's runs and literals, and\n"
    "                                   whether the plug-in decodes the file\n"
    "\n"
    "  --bmp           write BMP where a name is chosen for you (IN.bmp, DIR/A.bmp)\n"
    "  --out-dir DIR   convert several pictures into DIR\n"
    "  --plugin PATH   (Windows) load this vorn.spi instead of the one beside the program\n"
    "\n"
    "An output is written to a temporary file beside it and renamed into place when\n"
    "complete, so an existing file is replaced whole or not at all. Refused: an output\n"
    "that is one of the inputs, an output name that is not .png or .bmp, two inputs\n"
    "that would be written to one name. Status lines go to standard output, or to\n"
    "standard error when the picture does.\n"
    "\n"
    "Exit status: 0 when every output was written (info: every file decodes), 1 when\n"
    "some file failed, 2 when the command line was refused before any work.\n";

typedef std::int32_t(VORN_STDCALL* GetPictureFn)(const char*, std::int32_t, std::uint32_t, HLOCAL*,
                                                 HLOCAL*, ProgressCallback, std::int32_t);

constexpr char kTool[] = "vorn-convert";

void Complain(const std::string& subject, const std::string& what) {
  vorn::Complain(kTool, subject, what);
}

int Refuse(const std::string& what) { return vorn::Refuse(kTool, what); }

enum class Format { Png, Bmp };

struct Job {
  std::string in;
  std::string out;
  Format format;
};

// Says what the plug-in makes of a file; false when it would not decode it.
bool Describe(const std::string& in) {
  vorn::FileVerdict v;
  std::string error;
  if (!vorn::JudgeVornFile(in, &v, &error)) {
    Complain(in, "cannot read: " + error);
    return false;
  }
  PrintLine(false, in);
  if (v.has_header) {
    PrintLine(false, "  width " + std::to_string(v.header.width) + ", height " +
                         std::to_string(v.header.height) + ", " +
                         std::to_string(v.header.layer_count) + " layers, transparent index " +
                         std::to_string(v.header.transparent_index));
    for (std::size_t i = 0; i < v.layers.size(); ++i) {
      PrintLine(false, "  layer " + std::to_string(i) + ": " + std::to_string(v.layers[i].runs) +
                           " runs, " + std::to_string(v.layers[i].literals) + " literals");
    }
  }
  if (v.result == ResultOk) {
    std::string line = "  decodes (result 0): " + std::to_string(v.size) + " bytes";
    if (v.end < v.size) line += ", " + std::to_string(v.size - v.end) + " after the last layer";
    line += "; the plug-in holds about " + std::to_string((v.memory + (1 << 20) - 1) >> 20) +
            " MiB while decoding it";
    PrintLine(false, line);
    return true;
  }
  PrintLine(false, "  refused (result " + std::to_string(v.result) + ", " +
                       vorn::ResultInWords(v.result) + "): " + v.reason);
  Complain(in, std::string("the plug-in refuses it: ") + v.reason);
  return false;
}

// Why GetPicture gave result, in a user's words.
std::string Explain(const std::string& in, std::int32_t result) {
  std::string words = vorn::ResultInWords(result);
  vorn::FileVerdict v;
  std::string ignored;
  if (vorn::JudgeVornFile(in, &v, &ignored)) {
    if (v.result == result && !v.reason.empty()) words += ": " + v.reason;
    if (result == ResultOutOfMemory && v.has_header && v.result == ResultOk) {
      words = "too large for this process's memory: " + std::to_string(v.header.width) + " x " +
              std::to_string(v.header.height) + " needs about " +
              std::to_string((v.memory + (1 << 20) - 1) >> 20) + " MiB";
    }
  }
  return words + " (result " + std::to_string(result) + ")";
}

#ifdef _WIN32
GetPictureFn LoadGetPicture(std::string plugin) {
  if (plugin.empty()) {
    wchar_t self[32768];
    DWORD n = GetModuleFileNameW(nullptr, self, 32768);
    std::string program = vorn::Utf8(std::wstring(self, n));
    plugin = program.substr(0, program.size() - vorn::BaseName(program).size()) + "vorn.spi";
  }
  HMODULE module = LoadLibraryW(vorn::Wide(plugin).c_str());
  if (module == nullptr) {
    Complain(plugin, "cannot load the plug-in: " + vorn::LastSystemError());
    return nullptr;
  }
  auto fn =
      reinterpret_cast<GetPictureFn>(reinterpret_cast<void*>(GetProcAddress(module, "GetPicture")));
  if (fn == nullptr) Complain(plugin, "does not export GetPicture");
  return fn;
}
#else
GetPictureFn LoadGetPicture(const std::string&) { return GetPicture; }
#endif

// Asks the plug-in for the picture as a host would: by name when the name
// can be handed over, else from the file's bytes in memory.
std::int32_t Decode(GetPictureFn get_picture, const std::string& in, HLOCAL* info, HLOCAL* pixels) {
#ifdef _WIN32
  std::string ansi;
  if (!vorn::AnsiName(in, &ansi)) {
    // The plug-in opens files by ANSI name; this one has letters outside
    // the code page, so it gets the bytes instead.
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!vorn::ReadWholeFile(in, &bytes, &error)) return ResultFileReadError;
    if (bytes.size() > kMaxBlockBytes) return ResultOutOfMemory;
    return get_picture(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::int32_t>(bytes.size()), 1, info, pixels, nullptr, 0);
  }
  return get_picture(ansi.c_str(), 0, 0, info, pixels, nullptr, 0);
#else
  return get_picture(in.c_str(), 0, 0, info, pixels, nullptr, 0);
#endif
}

bool WritePicture(const Job& job, const unsigned char* info, const unsigned char* pixels,
                  vorn::OutputFile* out) {
  const std::uint32_t width = ReadU32(info + 4), height = ReadU32(info + 8);
  const std::uint32_t stride = (width + 3) & ~3u;
  const std::uint64_t pixel_bytes = std::uint64_t{stride} * height;
  if (job.format == Format::Bmp) {
    // The plug-in's two blocks are a bitmap already.
    const std::vector<std::uint8_t> head =
        vorn::BmpFileHeader(static_cast<std::uint32_t>(pixel_bytes));
    return out->Write(head.data(), head.size()) && out->Write(info, kBitmapInfoSize) &&
           out->Write(pixels, static_cast<std::size_t>(pixel_bytes));
  }
  std::uint8_t palette[768];
  for (int i = 0; i < 256; ++i) {
    palette[3 * i] = info[40 + 4 * i + 2];
    palette[3 * i + 1] = info[40 + 4 * i + 1];
    palette[3 * i + 2] = info[40 + 4 * i];
  }
  vorn::PngWriter png(
      [out](const void* data, std::size_t count) { return out->Write(data, count); });
  bool ok = png.Begin(width, height, palette);
  // Top row first: the block's last row.
  for (std::uint32_t r = 0; ok && r < height; ++r) {
    ok = png.WriteRow(pixels + std::size_t{height - 1 - r} * stride);
  }
  ok = ok && png.Finish();
  if (!ok && out->error().empty()) Complain(job.out, "cannot write: " + png.error());
  return ok;
}

bool Convert(GetPictureFn get_picture, const Job& job, bool status_to_error) {
  {
    vorn::InputFile probe;  // for the system's reason when it cannot be read
    std::string error;
    if (!probe.Open(job.in, &error)) {
      Complain(job.in, "cannot open: " + error);
      return false;
    }
  }
  HLOCAL info_block = nullptr, pixel_block = nullptr;
  const std::int32_t result = Decode(get_picture, job.in, &info_block, &pixel_block);
  if (result != ResultOk) {
    Complain(job.in, Explain(job.in, result));
    if (result == ResultAborted) {
      LocalFree(info_block);
      LocalFree(pixel_block);
    }
    return false;
  }
  const auto* info = static_cast<const unsigned char*>(LocalLock(info_block));
  const auto* pixels = static_cast<const unsigned char*>(LocalLock(pixel_block));
  const std::uint32_t width = ReadU32(info + 4), height = ReadU32(info + 8);
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  bool ok = false;
  if (job.format == Format::Png && (width == 0 || height == 0)) {
    Complain(job.in, "the picture is empty (" + size + "), which PNG cannot hold; a .bmp can");
  } else {
    vorn::OutputFile out;
    std::string error;
    if (!out.Open(job.out, &error)) {
      Complain(job.out, "cannot write: " + error);
    } else if (!WritePicture(job, info, pixels, &out) || !out.Commit(&error)) {
      if (error.empty()) error = out.error();
      if (!error.empty()) Complain(job.out, "cannot write: " + error);
    } else {
      ok = true;
    }
  }
  LocalUnlock(info_block);
  LocalUnlock(pixel_block);
  LocalFree(info_block);
  LocalFree(pixel_block);
  if (ok) PrintLine(status_to_error, job.in + " -> " + job.out + " (" + size + ")");
  return ok;
}

// The output name's kind, or a refusal in words.
bool FormatOfName(const std::string& out, bool bmp_asked, Format* format, std::string* refusal) {
  if (out == "-" || vorn::IsDevice(out)) {
    *format = bmp_asked ? Format::Bmp : Format::Png;
    return true;
  }
  const std::string ext = vorn::Extension(out);
  if (ext == ".png" && !bmp_asked) {
    *format = Format::Png;
    return true;
  }
  if (ext == ".bmp") {
    *format = Format::Bmp;
    return true;
  }
  if (ext == ".png") {
    *refusal = out + ": --bmp asks for BMP, but the name says PNG";
  } else if (ext == ".vrn") {
    *refusal = out +
               ": the output would be a PNG written over a .vrn name. "
               "To convert several pictures: vorn-convert --out-dir DIR A.vrn B.vrn ...";
  } else {
    *refusal = out + ": name the output .png or .bmp (or - for standard output)";
  }
  return false;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return Refuse(std::string("no picture given\n") + kUsage);
  if (args[0] == "info") {
    if (args.size() < 2) return Refuse("info: no file given");
    bool all = true;
    for (std::size_t i = 1; i < args.size(); ++i) all = Describe(args[i]) && all;
    return all ? 0 : 1;
  }
  std::string plugin, out_dir;
  bool out_dir_given = false, bmp = false, options = true;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && (a == "--help" || a == "-h")) {
      std::printf("%s\n%s", kUsage, kHelp);
      return 0;
    } else if (options && a == "--version") {
      std::printf("vorn-convert %s\n", VORN_VERSION);
      return 0;
    } else if (options && (a == "--plugin" || a == "--out-dir")) {
      if (i + 1 == args.size()) return Refuse(a + " needs a value");
      (a == "--plugin" ? plugin : out_dir) = args[++i];
      if (a == "--out-dir") out_dir_given = true;
    } else if (options && a == "--bmp") {
      bmp = true;
    } else if (options && a == "--") {
      options = false;
    } else if (options && a.size() > 1 && a[0] == '-') {
      return Refuse("unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) return Refuse("no picture given");

  std::vector<Job> jobs;
  if (out_dir_given) {
    if (!vorn::IsFolder(out_dir)) return Refuse(out_dir + ": no such folder");
    for (const std::string& in : files) {
      const std::string stem = vorn::Extension(in) == ".vrn" ? vorn::WithoutExtension(in) : in;
      jobs.push_back({in, vorn::JoinPath(out_dir, vorn::BaseName(stem) + (bmp ? ".bmp" : ".png")),
                      bmp ? Format::Bmp : Format::Png});
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      for (std::size_t j = i + 1; j < jobs.size(); ++j) {
        if (vorn::SameName(jobs[i].out, jobs[j].out)) {
          return Refuse(jobs[i].in + " and " + jobs[j].in + " would both be written to " +
                        jobs[i].out);
        }
      }
    }
  } else if (files.size() == 1) {
    const std::string& in = files[0];
    const std::string stem = vorn::Extension(in) == ".vrn" ? vorn::WithoutExtension(in) : in;
    jobs.push_back({in, stem + (bmp ? ".bmp" : ".png"), bmp ? Format::Bmp : Format::Png});
  } else if (files.size() == 2) {
    Format format;
    std::string refusal;
    if (!FormatOfName(files[1], bmp, &format, &refusal)) return Refuse(refusal);
    jobs.push_back({files[0], files[1], format});
  } else {
    return Refuse(std::to_string(files.size()) +
                  " names given: to convert several pictures, name a folder with --out-dir DIR");
  }
  // Never write over an input, however it is spelled.
  bool to_stdout = false;
  for (const Job& job : jobs) {
    for (const Job& input : jobs) {
      const std::string& in = input.in;
      if (job.out != "-" && (vorn::SameName(job.out, in) || vorn::SameFile(job.out, in))) {
        return Refuse(job.out + " is an input; refusing to write over it");
      }
    }
    to_stdout = to_stdout || job.out == "-" || vorn::IsDevice(job.out);
  }

  GetPictureFn get_picture = LoadGetPicture(plugin);
  if (get_picture == nullptr) return 1;
  bool all = true;
  for (const Job& job : jobs) all = Convert(get_picture, job, to_stdout) && all;
  return all ? 0 : 1;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(vorn::Utf8(argv[i]));
  return vorn::RunReportingMemory(kTool, [&] { return Run(args); });
}
#else
int main(int argc, char** argv) {
  // A full disk or a file-size limit is an error to report, not a signal to die of.
  std::signal(SIGXFSZ, SIG_IGN);
  return vorn::RunReportingMemory(
      kTool, [&] { return Run(std::vector<std::string>(argv + 1, argv + argc)); });
}
#endif
