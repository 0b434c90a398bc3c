// vorn-convert: a host of the plug-in. Decodes VORN images through the
// plug-in's GetPicture, as a viewer does, and writes them as PNG or BMP; or
// says what the plug-in makes of them (GetPictureInfo, then GetPicture).
//
// The Windows build loads vorn.spi with LoadLibrary (from its own folder
// unless --plugin says otherwise) and takes its arguments in UTF-16; the
// Linux build calls the plug-in's code linked in. Both go through the same
// two entry points the same way.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "tools/arguments.h"
#include "tools/files.h"
#include "tools/picture_files.h"
#include "tools/plugin_host.h"
#include "tools/tool_main.h"
#include "tools/vorn_info.h"

namespace {

using namespace vorn;  // the plug-in's code and the tools' helpers

// The four forms match RunCommand's branches: one input with an optional output, several inputs
// under --out-dir, the info command, and the options ReadCommandLine answers itself.
const char kUsage[] =
    "usage: vorn-convert [OPTIONS] IN.vrn [OUT.png | OUT.bmp | -]\n"
    "       vorn-convert [OPTIONS] --out-dir DIR IN.vrn...\n"
    "       vorn-convert info IN.vrn...\n"
    "       vorn-convert --help | --version\n";

// The preprocessor splices in each platform's own lines, so --plugin is listed only where
// RunCommand accepts it.
const char kHelp[] =
    "Decodes VORN images (*.vrn) through the vorn.spi plug-in's GetPicture, as a\n"
    "viewer does, and writes them as 8-bit paletted PNG (or BMP: the plug-in's own\n"
    "bitmap behind a file header).\n"
    "\n"
    "  vorn-convert IN.vrn              writes IN.png beside IN.vrn\n"
    "  vorn-convert IN.vrn OUT.png      writes OUT.png (OUT.bmp: a BMP)\n"
    "  vorn-convert IN.vrn -            writes the PNG (BMP with --bmp) to standard output\n"
    "  vorn-convert --out-dir DIR A.vrn B.vrn ...\n"
    "                                   writes DIR/A.png, DIR/B.png, ...\n"
    "  vorn-convert info A.vrn ...      the header, each layer's runs and literals, and\n"
    "                                   the plug-in's answer: GetPictureInfo, then\n"
    "                                   GetPicture decoding the picture\n"
    "\n"
    "IN may be - for standard input, or a pipe: it is read into memory (at most\n"
    "2^31 - 1 bytes) and handed to the plug-in as bytes.\n"
    "\n"
    "  -f, --force     replace outputs that already exist; without it an existing\n"
    "                  output is refused, and the other pictures still converted\n"
    "  --opaque        every index opaque in the PNG, exactly the bitmap a viewer\n"
    "                  gets; by default the image's transparent index is marked\n"
    "                  fully transparent (a tRNS chunk), so see-through stays so\n"
    "  --bmp           write BMP where a name is chosen for you (IN.bmp, DIR/A.bmp)\n"
    "  --out-dir DIR   convert several pictures into DIR\n"
#ifdef _WIN32
    "  --plugin PATH   load this vorn.spi instead of the one beside the program\n"
#endif
    "\n"
    "An output is written to a temporary file beside it and renamed into place when\n"
    "complete, so an existing file is replaced whole or not at all; an interruption\n"
#ifdef _WIN32
    "(Ctrl-C, closing the window) removes the temporary file. Standard output (-)\n"
    "and devices (NUL) are written directly.\n"
#else
    "(Ctrl-C, SIGTERM, SIGHUP) removes the temporary file. Standard output (-) and\n"
    "devices (/dev/null, a FIFO) are written directly.\n"
#endif
    "\n"
    "Refused before any work: an output that is one of the inputs, an output name\n"
    "that is not .png or .bmp, two inputs that would be written to one name.\n"
    "Status lines go to standard output, or to standard error when the picture\n"
    "does. Options may come before or after the names; -- ends them.\n"
    "\n"
    "Exit status: 0 when every output was written (info: every file decodes), 1 when\n"
    "some file failed or the plug-in cannot be loaded, 2 when the command line was\n"
    "refused before any work, 128 + N when ended by signal N.\n";

// Every complaint and refusal starts with this name, the text defined at the end as
// vorn::kToolName.
constexpr const char* kTool = vorn::kToolName;

// One line on standard error; the caller goes on, so the later pictures are still tried.
void Complain(const std::string& subject, const std::string& what) {
  vorn::Complain(kTool, subject, what);
}

// Returns 2, so RunCommand can end with return Refuse(...) before any picture is read.
int Refuse(const std::string& what) { return vorn::Refuse(kTool, what); }

enum class Format { Png, Bmp };

// RunCommand fixes every job's output name and format before any job runs, and Convert never
// judges the extension again.
struct Job {
  std::string in;
  std::string out;
  Format format;
};

// force is checked both in Convert and by OutputFile::Open; opaque makes Convert pass -1 as the
// transparent index, so the PNG gets no tRNS chunk.
struct Settings {
  bool force = false;
  bool opaque = false;
};

// A picture as the plug-in is handed it: a regular file by its name, any
// other input (standard input, a pipe) as its bytes in memory.
struct Input {
  std::string name;
  // True when bytes holds the whole picture and the plug-in gets bytes instead of a name;
  // plugin_name is then left unused.
  bool in_memory = false;
  std::vector<std::uint8_t> bytes;
  std::string plugin_name;  // the name in the form the plug-in opens
};

// False once the bytes so far cannot begin a VORN image: reading the rest
// of a stream would change nothing.
bool CouldBeVorn(const std::uint8_t* bytes, std::size_t count) {
  // Given to ReadStream as its looks_right, so a pipe whose first bytes already rule out a VORN
  // signature stops being read there.
  return SignatureCouldStart(bytes, count);
}

// False with the whole reason ("cannot open: ...").
bool OpenInput(const std::string& name, Input* in, std::string* reason) {
  in->name = name;
  std::string error;
  // A stream can be read only once, so all of it goes to memory; ReadStream refuses more than
  // kMaxBlockBytes.
  if (vorn::IsStream(name)) {
    in->in_memory = true;
    if (!vorn::ReadStream(name, kMaxBlockBytes, CouldBeVorn, &in->bytes, &error)) {
      *reason = "cannot read: " + error;
      return false;
    }
    return true;
  }
  vorn::InputFile probe;  // for the system's reason when it cannot be read
  if (!probe.Open(name, &error)) {
    *reason = "cannot open: " + error;
    return false;
  }
#ifdef _WIN32
  if (!vorn::AnsiName(name, &in->plugin_name)) {
    // The plug-in opens files by ANSI name; this one has letters outside
    // the code page, so it gets the bytes instead.
    in->in_memory = true;
    // The in-memory count reaches the plug-in as a 32-bit length, so such a file is held to the
    // same kMaxBlockBytes bound as a stream.
    if (probe.Size() > kMaxBlockBytes) {
      *reason =
          "over 2^31 - 1 bytes, and its name has letters the plug-in cannot open a file by; "
          "rename it";
      return false;
    }
    if (!vorn::ReadWholeFile(name, &in->bytes, &error)) {
      *reason = "cannot read: " + error;
      return false;
    }
  }
#else
  // Linux names reach the linked-in code unchanged, so in_memory stays false for every regular
  // file.
  in->plugin_name = name;
#endif
  return true;
}

// In memory: the bytes, their count and 1; by name: the name, 0 and 0. The two blocks come back
// through info and pixels, and freeing them is left to the caller.
std::int32_t CallGetPicture(const Plugin& plugin, const Input& in, HLOCAL* info, HLOCAL* pixels) {
  if (in.in_memory) {
    return plugin.picture(reinterpret_cast<const char*>(in.bytes.data()),
                          static_cast<std::int32_t>(in.bytes.size()), 1, info, pixels, nullptr, 0);
  }
  return plugin.picture(in.plugin_name.c_str(), 0, 0, info, pixels, nullptr, 0);
}

// The same two ways as CallGetPicture; record receives the plug-in's info record, sized by
// Describe to kPictureInfoRecordSize.
std::int32_t CallGetPictureInfo(const Plugin& plugin, const Input& in, unsigned char* record) {
  if (in.in_memory) {
    return plugin.picture_info(reinterpret_cast<const char*>(in.bytes.data()),
                               static_cast<std::int32_t>(in.bytes.size()), 1, record);
  }
  return plugin.picture_info(in.plugin_name.c_str(), 0, 0, record);
}

// The records of the input, read where the plug-in reads them.
bool Judge(const Input& in, vorn::FileVerdict* v) {
  std::string ignored;
  if (in.in_memory) {
    vorn::MemorySource source(in.bytes);
    return vorn::JudgeVorn(&source, true, v, &ignored);
  }
  vorn::InputFile file;
  return file.Open(in.name, &ignored) && vorn::JudgeVorn(&file, false, v, &ignored);
}

// The image's transparent index, from its header; -1 when it cannot be had.
int TransparentIndex(const Input& in) {
  unsigned char head[kFileHeaderSize];
  if (in.in_memory) {
    vorn::MemorySource source(in.bytes);
    if (!source.ReadAt(0, head, sizeof head)) return -1;
  } else {
    vorn::InputFile file;
    std::string ignored;
    if (!file.Open(in.name, &ignored) || !file.ReadAt(0, head, sizeof head)) return -1;
  }
  return ReadFileHeader(head).transparent_index;
}

// "982 bytes", "1,602,565,144 bytes (1,528 MiB)".
std::string ByteCount(std::uint64_t bytes) {
  std::string text = vorn::Grouped(bytes) + (bytes == 1 ? " byte" : " bytes");
  if (bytes >= 10u << 20) text += " (" + vorn::Grouped(bytes >> 20) + " MiB)";
  return text;
}

// Null handles are skipped, so either block may be passed as GetPicture left it.
void FreeBlocks(HLOCAL info, HLOCAL pixels) {
  if (info) LocalFree(info);
  if (pixels) LocalFree(pixels);
}

// Says what the plug-in makes of a file; false when it would not decode it.
bool Describe(const Plugin& plugin, const std::string& name) {
  Input in;
  std::string reason;
  if (!OpenInput(name, &in, &reason)) {
    Complain(name, reason);
    return false;
  }
  vorn::FileVerdict v;
  // A failed walk does not stop the plug-in being asked; it only decides whether the header and
  // layer lines are printed and whether a refusal gets a reason.
  const bool walked = Judge(in, &v);
  PrintLine(false, name);
  if (walked && v.has_header) {
    PrintLine(false, "  width " + std::to_string(v.header.width) + ", height " +
                         std::to_string(v.header.height) + ", " +
                         vorn::Counted(v.header.layer_count, "layer", "layers") +
                         ", transparent index " + std::to_string(v.header.transparent_index));
    for (std::size_t i = 0; i < v.layers.size(); ++i) {
      PrintLine(false, "  layer " + std::to_string(i) + ": " +
                           vorn::Counted(v.layers[i].runs, "run", "runs") + ", " +
                           vorn::Counted(v.layers[i].literals, "literal", "literals"));
    }
  }
  // Says the refusal on standard output with the result in words and also complains on standard
  // error, then returns false for Describe to return.
  const auto refused = [&](const char* export_name, std::int32_t result) {
    std::string line = std::string("  refused by ") + export_name + " (result " +
                       std::to_string(result) + ", " + vorn::ResultInWords(result) + ")";
    // The walk's reason is added only when the walk reached the same result code, so it is never
    // attached to a different failure.
    if (walked && v.result == result && !v.reason.empty()) line += ": " + v.reason;
    PrintLine(false, line);
    Complain(name, std::string("the plug-in refuses it (") + export_name + ", result " +
                       std::to_string(result) + ")");
    return false;
  };
  unsigned char record[kPictureInfoRecordSize] = {};
  const std::int32_t info_result = CallGetPictureInfo(plugin, in, record);
  // GetPicture is not tried once GetPictureInfo refuses the file.
  if (info_result != ResultOk) return refused("GetPictureInfo", info_result);

  HLOCAL info_block = nullptr, pixel_block = nullptr;
  // The mark taken just before the call makes PeakSince measure this decode alone.
  const std::uint64_t mark = MemoryMark();
  const std::int32_t result = CallGetPicture(plugin, in, &info_block, &pixel_block);
  // Only the result matters here, so on ResultOk and ResultAborted the blocks are freed at once.
  if (result == ResultOk || result == ResultAborted) FreeBlocks(info_block, pixel_block);
  if (result != ResultOk) return refused("GetPicture", result);

  // A named file was never read into in.bytes, so its size comes from the walk; v.size 1,000 with
  // v.end 982 adds "18 bytes after the last layer".
  std::string line = "  decodes (result 0): " + ByteCount(in.in_memory ? in.bytes.size() : v.size);
  if (walked && v.end < v.size) line += ", " + ByteCount(v.size - v.end) + " after the last layer";
  // When the plug-in's allocations are counted, the measured peak is reported; otherwise the
  // walk's estimate.
  if (PluginMemoryCounted()) {
    line += "; the plug-in held " + ByteCount(PeakSince(mark)) + " at most while decoding it";
  } else {
    // The sum of its blocks as the header and records give them.
    line += "; the plug-in needs about " + ByteCount(v.memory) + " while decoding it";
  }
  PrintLine(false, line);
  return true;
}

// Why GetPicture gave result, in a user's words.
std::string Explain(const Input& in, std::int32_t result) {
  std::string words = vorn::ResultInWords(result);
  vorn::FileVerdict v;
  if (Judge(in, &v)) {
    if (v.result == result && !v.reason.empty()) words += ": " + v.reason;
    if (result == ResultOutOfMemory && v.has_header && v.result == ResultOk) {
      words = "too large for this process's memory: " + std::to_string(v.header.width) + " x " +
              std::to_string(v.header.height) + " needs about " +
              std::to_string((v.memory + (1 << 20) - 1) >> 20) + " MiB";
    }
  }
  return words + " (result " + std::to_string(result) + ")";
}

// args.Value gives "" when --plugin is absent; on failure the name LoadPlugin reports becomes the
// complaint's subject.
bool LoadPluginOrSay(const std::string& path, Plugin* plugin) {
  std::string name, why;
  if (vorn::LoadPlugin(path, plugin, &name, &why)) return true;
  Complain(name, "cannot load the plug-in: " + why);
  return false;
}

// info is the plug-in's bitmap header: width at byte 4, height at byte 8, and from byte 40 a
// palette of 256 four-byte entries in blue, green, red order. Rows are padded to a multiple of
// four bytes: width 5 gives a stride of 8.
bool WritePicture(const Job& job, int transparent, const unsigned char* info,
                  const unsigned char* pixels, vorn::OutputFile* out) {
  const std::uint32_t width = ReadU32(info + 4), height = ReadU32(info + 8);
  const std::uint32_t stride = (width + 3) & ~3u;
  const std::uint64_t pixel_bytes = std::uint64_t{stride} * height;
  if (job.format == Format::Bmp) {
    // The plug-in's two blocks are a bitmap already.
    const std::vector<std::uint8_t> head =
        vorn::BmpFileHeader(static_cast<std::uint32_t>(pixel_bytes));
    // The file header, then kBitmapInfoSize bytes of the info block, then the pixel block as it
    // is.
    return out->Write(head.data(), head.size()) && out->Write(info, kBitmapInfoSize) &&
           out->Write(pixels, static_cast<std::size_t>(pixel_bytes));
  }
  // Each entry is turned from blue-green-red into the red-green-blue order a PNG palette takes.
  std::uint8_t palette[768];
  for (int i = 0; i < 256; ++i) {
    palette[3 * i] = info[40 + 4 * i + 2];
    palette[3 * i + 1] = info[40 + 4 * i + 1];
    palette[3 * i + 2] = info[40 + 4 * i];
  }
  // Every PNG byte goes through out->Write, so a failed write stops the writer and leaves its
  // reason in out->error().
  vorn::PngWriter png(
      [out](const void* data, std::size_t count) { return out->Write(data, count); });
  bool ok = png.Begin(width, height, palette, transparent);
  // Top row first: the block's last row.
  for (std::uint32_t r = 0; ok && r < height; ++r) {
    // PNG row r is block row height-1-r: with height 3, PNG rows 0, 1, 2 come from block rows 2,
    // 1, 0.
    ok = png.WriteRow(pixels + std::size_t{height - 1 - r} * stride);
  }
  ok = ok && png.Finish();
  // A failure of out is left for Convert to report from out->error(); only the writer's own
  // failures are said here, so each failure gives one line.
  if (!ok && out->error().empty()) Complain(job.out, "cannot write: " + png.error());
  return ok;
}

bool Convert(const Plugin& plugin, const Job& job, const Settings& settings, bool status_to_error) {
  // Checked before decoding so an existing output costs no decode; OutputFile::Open checks again
  // when it opens the name.
  if (!settings.force && vorn::OutputExists(job.out)) {
    Complain(job.out, vorn::kExistsRefusal);
    return false;
  }
  Input in;
  std::string reason;
  if (!OpenInput(job.in, &in, &reason)) {
    Complain(job.in, reason);
    return false;
  }
  HLOCAL info_block = nullptr, pixel_block = nullptr;
  const std::int32_t result = CallGetPicture(plugin, in, &info_block, &pixel_block);
  // Explain walks the file again to give the reason in words; here the blocks are freed only on
  // ResultAborted.
  if (result != ResultOk) {
    Complain(job.in, Explain(in, result));
    if (result == ResultAborted) FreeBlocks(info_block, pixel_block);
    return false;
  }
  // -1 when --opaque is given or the header cannot be read.
  const int transparent = settings.opaque ? -1 : TransparentIndex(in);
  const auto* info = static_cast<const unsigned char*>(LocalLock(info_block));
  const auto* pixels = static_cast<const unsigned char*>(LocalLock(pixel_block));
  const std::uint32_t width = ReadU32(info + 4), height = ReadU32(info + 8);
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  bool ok = false;
  // PNG cannot hold a zero width or height, so only PNG output is refused; a BMP of such a picture
  // is still written.
  if (job.format == Format::Png && (width == 0 || height == 0)) {
    Complain(job.in, "the picture is empty (" + size + "), which PNG cannot hold; a .bmp can");
  } else {
    vorn::OutputFile out;
    std::string error;
    if (!out.Open(job.out, settings.force, &error)) {
      Complain(job.out, "cannot write: " + error);
    } else if (!WritePicture(job, transparent, info, pixels, &out) || !out.Commit(&error)) {
      // An error still empty after a failed WritePicture means WritePicture already complained, so
      // nothing more is said.
      if (error.empty()) error = out.error();
      if (!error.empty()) Complain(job.out, "cannot write: " + error);
    } else {
      ok = true;
    }
  }
  // Reached on every path after a successful decode, so the blocks are unlocked and freed whether
  // or not the output was written.
  LocalUnlock(info_block);
  LocalUnlock(pixel_block);
  FreeBlocks(info_block, pixel_block);
  // status_to_error is true when any output is standard output or a device, so this line never
  // lands among picture bytes.
  if (ok) PrintLine(status_to_error, job.in + " -> " + job.out + " (" + size + ")");
  return ok;
}

bool WrittenDirectly(const std::string& out) {
  const vorn::OutputKind kind = vorn::KindOfOutput(out);
  return kind == vorn::OutputKind::Standard || kind == vorn::OutputKind::Device;
}

// The output name's kind, or a refusal in words.
bool FormatOfName(const std::string& out, bool bmp_asked, Format* format, std::string* refusal) {
#ifdef _WIN32
  // Under wine these reach the wine server's own outputs, not this
  // program's; on Windows they are no devices at all.
  if (out == "/dev/stdout" || out == "/dev/stderr") {
    *refusal = out + ": not standard output on Windows; - is";
    return false;
  }
#endif
  if (WrittenDirectly(out)) {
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

int RunCommand(const std::vector<std::string>& words) {
  // The Linux build knows --plugin only to refuse it with a reason instead of calling it unknown.
  const std::vector<vorn::KnownOption> known = {
      {"bmp", 0, false},   {"opaque", 0, false}, {"force", 'f', false}, {"out-dir", 0, true},
#ifdef _WIN32
      {"plugin", 0, true},
#else
      {"plugin", 0, true,
       "this vorn-convert has the plug-in built in; only vorn-convert.exe on Windows loads one"},
#endif
  };
  vorn::Arguments args;
  const int status = vorn::ReadCommandLine(kTool, words, known, kUsage, kHelp, &args);
  // 0 after --help or --version, 2 after a refused command line.
  if (status >= 0) return status;
  std::string refusal;
  std::vector<std::string> files = args.names;
  // The command word counts only before "--": "vorn-convert -- info" converts a file named info to
  // info.png.
  const bool info = args.names_before_dashes > 0 && files[0] == "info";
  if (info) files.erase(files.begin());
  if (files.empty()) return Refuse(info ? "info: no file given" : "no picture given");
  // The second of two names is the output: "-" there is standard output.
  const bool last_is_output = !info && !args.Has("out-dir") && files.size() == 2;
  // Only inputs are counted: in "vorn-convert - -" the second "-" is the output, so standard input
  // is read once.
  if (std::count(files.begin(), files.end() - (last_is_output ? 1 : 0), "-") > 1) {
    return Refuse("standard input (-) is named twice; it can be read only once");
  }
  const Settings settings{args.Has("force"), args.Has("opaque")};
  const bool bmp = args.Has("bmp"), out_dir_given = args.Has("out-dir");
  Plugin plugin;

  if (info) {
    // None of these affects info, so each is refused instead of ignored; --plugin still applies.
    for (const char* option : {"bmp", "opaque", "force", "out-dir"}) {
      if (args.Has(option)) {
        return Refuse(std::string("info writes no picture; --") + option + " does not apply");
      }
    }
    if (!LoadPluginOrSay(args.Value("plugin"), &plugin)) return 1;
    bool all = true;
    // Describe comes first in the expression so every file is described even after one fails.
    for (const std::string& name : files) all = Describe(plugin, name) && all;
    return all ? 0 : 1;
  }

  const auto refuse_unnamed = [&](const std::string& in) {
    return Refuse(in +
                  " (standard input) gives no name to make the output's from; name the output, "
                  "or - for standard output");
  };
  const std::string out_dir = args.Value("out-dir");
  std::vector<Job> jobs;
  if (out_dir_given) {
    // A name that is there but not a folder is "not a folder"; a free name is "no such folder".
    if (!vorn::IsFolder(out_dir)) {
      const bool exists =
          vorn::KindOfOutput(out_dir) != vorn::OutputKind::File || vorn::OutputExists(out_dir);
      return Refuse(out_dir + (exists ? ": not a folder" : ": no such folder"));
    }
    for (const std::string& in : files) {
      if (in == "-") return refuse_unnamed(in);
      // Only a .vrn extension is taken off: "a.vrn" gives a.png, "a.dat" gives a.dat.png.
      const std::string stem = vorn::Extension(in) == ".vrn" ? vorn::WithoutExtension(in) : in;
      jobs.push_back({in, vorn::JoinPath(out_dir, vorn::BaseName(stem) + (bmp ? ".bmp" : ".png")),
                      bmp ? Format::Bmp : Format::Png});
    }
    // Each pair is compared with SameName, so on Windows "A.vrn" and "sub/a.vrn" (DIR\A.png and
    // DIR\a.png) are refused as one name.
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
    if (in == "-") return refuse_unnamed(in);
    const std::string stem = vorn::Extension(in) == ".vrn" ? vorn::WithoutExtension(in) : in;
    // The output goes beside the input, in the input's folder.
    jobs.push_back({in, stem + (bmp ? ".bmp" : ".png"), bmp ? Format::Bmp : Format::Png});
  } else if (files.size() == 2) {
    Format format;
    if (!FormatOfName(files[1], bmp, &format, &refusal)) return Refuse(refusal);
    jobs.push_back({files[0], files[1], format});
  } else {
    // With three or more names there is no reading of which is the output, so --out-dir is
    // required.
    return Refuse(std::to_string(files.size()) +
                  " names given: to convert several pictures, name a folder with --out-dir DIR");
  }
  // Never write over an input, however it is spelled; standard output may
  // be one too (vorn-convert a.vrn - >>a.vrn).
  bool to_stdout = false;
  // Direct outputs skip the name tests, since writing to them replaces no file; standard output is
  // tested by IsStandardOutput instead.
  for (const Job& job : jobs) {
    const vorn::OutputKind kind = vorn::KindOfOutput(job.out);
    const bool direct = kind == vorn::OutputKind::Standard || kind == vorn::OutputKind::Device;
    const bool standard = kind == vorn::OutputKind::Standard;
    for (const Job& input : jobs) {
      const std::string& in = input.in;
      if (!direct && (vorn::SameName(job.out, in) || vorn::SameFile(job.out, in))) {
        return Refuse(job.out + " is an input; refusing to write over it");
      }
      if (standard && vorn::IsStandardOutput(in)) {
        return Refuse(job.out + " (standard output) is " +
                      (in == "-" ? std::string("standard input's file") : in) +
                      ", an input; refusing to write over it");
      }
    }
    // Devices count here too, so status lines go to standard error whenever any output is written
    // directly.
    to_stdout = to_stdout || direct;
  }

  // Loaded only after every refusal, so a refused command line ends with 2 without loading the
  // plug-in.
  if (!LoadPluginOrSay(args.Value("plugin"), &plugin)) return 1;
  bool all = true;
  // Convert comes first so each job runs even after one fails; any failure makes the status 1.
  for (const Job& job : jobs) all = Convert(plugin, job, settings, to_stdout) && all;
  return all ? 0 : 1;
}

}  // namespace

const char vorn::kToolName[] = "vorn-convert";

int vorn::RunTool(const std::vector<std::string>& words) { return RunCommand(words); }
