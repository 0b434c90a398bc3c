// vorn-write: builds a VORN image from 8-bit paletted PNG layers, front
// layer first, keeping the picture the user sees: what a PNG shows as fully
// transparent is the image's transparent index, everything else opaque.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "tools/arguments.h"
#include "tools/files.h"
#include "tools/picture_files.h"
#include "tools/png_input.h"
#include "tools/tool_main.h"
#include "tools/vorn_writer.h"

namespace {

using vorn::CalculatePictureSize;
using vorn::kLayersOffset;
using vorn::kMaxBlockBytes;
using vorn::kPaletteOffset;
using vorn::kPaletteSize;
using vorn::PictureSize;
using vorn::PrintLine;
using vorn::SizeCheck;

const char kUsage[] =
    "usage: vorn-write [-f] [--transparent INDEX] [--half-transparent opaque|transparent]\n"
    "                  OUT.vrn FRONT.png [MORE.png...]\n"
    "       vorn-write --help | --version\n";

const char kHelp[] =
    "Builds a VORN image OUT.vrn from paletted PNGs (1, 2, 4 or 8 bits an index) of one\n"
    "size, FRONT.png the front layer. Runs are chosen for repeated stretches, literals\n"
    "for the rest. A layer may be - for standard input, or a pipe: it is read into\n"
    "memory once (at most 2^31 - 1 bytes).\n"
    "\n"
    "Transparency comes from each PNG's own transparency (tRNS) chunk: a palette entry\n"
    "with alpha 0 is see-through, and so is every pixel of it; anything else is\n"
    "opaque. The image's transparent index is one that no opaque pixel uses: the\n"
    "front PNG's first fully transparent entry if it is free, else the lowest free\n"
    "index. Layers with different palettes are merged onto one palette of the colours\n"
    "their opaque pixels use (at most 255).\n"
    "\n"
    "  --transparent INDEX        use INDEX (0 to 255) as the transparent index; it must\n"
    "                             not be used by an opaque pixel\n"
    "  --half-transparent opaque|transparent\n"
    "                             how to take palette entries with alpha between 1 and\n"
    "                             254; without it they are refused\n"
    "  -f, --force                replace OUT.vrn if it exists; without it an existing\n"
    "                             OUT.vrn is refused\n"
    "\n"
    "OUT.vrn is written to a temporary file beside it and renamed into place when\n"
#ifdef _WIN32
    "complete; an interruption (Ctrl-C, closing the window) removes the temporary\n"
    "file. A device, or the file standard output is, is written directly, and the\n"
    "status line then goes to standard error.\n"
#else
    "complete; an interruption (Ctrl-C, SIGTERM, SIGHUP) removes the temporary file.\n"
    "A device or FIFO, or the file standard output is, is written directly, and the\n"
    "status line then goes to standard error.\n"
#endif
    "Refused: an output that is one of the inputs or not named .vrn, a picture the\n"
    "plug-in could not decode (a pixel block over 2^31 - 1 bytes), more than 65,535\n"
    "layers. Options may come before or after the names; -- ends them.\n"
    "\n"
    "Exit status: 0 when OUT.vrn was written, 1 when an input could not be used or the\n"
    "output not written, 2 when the command line was refused before any work, 128 + N\n"
    "when ended by signal N.\n";

constexpr const char* kTool = vorn::kToolName;

void Complain(const std::string& subject, const std::string& what) {
  vorn::Complain(kTool, subject, what);
}

int Refuse(const std::string& what) { return vorn::Refuse(kTool, what); }

enum class HalfTransparent { Refuse, Opaque, Transparent };

// What is kept of each PNG between the passes; its file is opened again
// for each, so that thousands of layers need no more than one open file.
struct Layer {
  std::string path;
  std::shared_ptr<std::vector<std::uint8_t>> bytes;  // a stream's, read once; else null
  std::uint32_t width = 0, height = 0;
  std::uint32_t palette_size = 0;
  std::uint8_t palette[768] = {};
  std::uint8_t alpha[256] = {};
  bool used[256] = {};
  std::uint8_t map[256] = {};  // PNG index -> image index
};

bool IsTransparent(const Layer& layer, int index, HalfTransparent half) {
  const std::uint8_t alpha = layer.alpha[index];
  return alpha == 0 || (alpha < 255 && half == HalfTransparent::Transparent);
}

void PutU32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One layer record: its 81-byte header (zeros), the runs, the literals.
bool WriteLayer(vorn::OutputFile* out, const vorn::StoredLayer& layer) {
  std::uint8_t head[85] = {};
  PutU32(head + 81, static_cast<std::uint32_t>(layer.runs.size()));
  if (!out->Write(head, sizeof head)) return false;
  std::vector<std::uint8_t> runs;
  for (std::size_t i = 0; i < layer.runs.size(); ++i) {
    std::uint8_t entry[9];
    PutU32(entry, layer.runs[i].position);
    PutU32(entry + 4, layer.runs[i].length);
    entry[8] = layer.runs[i].value;
    runs.insert(runs.end(), entry, entry + 9);
    if (runs.size() >= (1u << 16) || i + 1 == layer.runs.size()) {
      if (!out->Write(runs.data(), runs.size())) return false;
      runs.clear();
    }
  }
  std::uint8_t count[4];
  PutU32(count, static_cast<std::uint32_t>(layer.literals.size()));
  return out->Write(count, 4) &&
         (layer.literals.empty() || out->Write(layer.literals.data(), layer.literals.size()));
}

bool ParseIndex(const std::string& text, int* index) {
  if (text.empty() || text.size() > 3) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *index = value;
  return value <= 255;
}

// Which indices each layer's pixels use; false (said) on a broken PNG.
// row: room for the layer's width.
bool ScanLayer(Layer* layer, std::uint8_t* row) {
  vorn::PngInput png;
  std::string error;
  bool ok = png.Open(layer->path, &error, layer->bytes.get());
  for (std::uint32_t r = 0; ok && r < layer->height; ++r) {
    ok = png.ReadRow(row, &error);
    for (std::uint32_t x = 0; ok && x < layer->width; ++x) layer->used[row[x]] = true;
  }
  if (!ok) {
    Complain(layer->path, error);
    return false;
  }
  for (std::uint32_t i = layer->palette_size; i < 256; ++i) {
    if (layer->used[i]) {
      Complain(layer->path, "pixel index " + std::to_string(i) + " is beyond its palette of " +
                                std::to_string(layer->palette_size) + " colours");
      return false;
    }
  }
  return true;
}

// The layer's pixels through its map, run-length encoded.
// The layer's runs and literals are held until it is written: memory that
// runs out for them is said with the layer's name.
bool EncodeLayer(const Layer& layer, std::uint8_t* row, vorn::StoredLayer* encoded) {
  vorn::PngInput png;
  vorn::LayerEncoder encoder;
  std::string error;
  bool ok = png.Open(layer.path, &error, layer.bytes.get());
  try {
    for (std::uint32_t r = 0; ok && r < layer.height; ++r) {
      ok = png.ReadRow(row, &error);
      if (!ok) break;
      for (std::uint32_t x = 0; x < layer.width; ++x) row[x] = layer.map[row[x]];
      encoder.Add(row, layer.width);
    }
    if (ok) *encoded = encoder.Finish();
  } catch (const std::bad_alloc&) {
    error = "out of memory for its runs and literals (" + std::to_string(layer.width) + " x " +
            std::to_string(layer.height) + ")";
    ok = false;
  }
  if (!ok) Complain(layer.path, error);
  return ok;
}

// What the command line asks for, checked.
struct Request {
  std::string out_name;
  std::vector<std::string> layer_names;  // front layer first
  int transparent = -1;                  // --transparent; -1: chosen
  HalfTransparent half = HalfTransparent::Refuse;
  bool force = false;
};

// Reads and checks the command line; -1 to go on, else the exit status.
int ReadRequest(const std::vector<std::string>& words, Request* request) {
  vorn::Arguments args;
  const int status = vorn::ReadCommandLine(
      kTool, words,
      {{"transparent", 0, true}, {"half-transparent", 0, true}, {"force", 'f', false}}, kUsage,
      kHelp, &args);
  if (status >= 0) return status;
  if (args.Has("transparent") && !ParseIndex(args.Value("transparent"), &request->transparent)) {
    return Refuse("--transparent " + args.Value("transparent") +
                  ": the index is a whole number from 0 to 255");
  }
  if (args.Has("half-transparent")) {
    const std::string value = args.Value("half-transparent");
    if (value == "opaque") {
      request->half = HalfTransparent::Opaque;
    } else if (value == "transparent") {
      request->half = HalfTransparent::Transparent;
    } else {
      return Refuse("--half-transparent " + value + ": say opaque or transparent");
    }
  }
  request->force = args.Has("force");
  const std::vector<std::string>& names = args.names;
  if (names.size() < 2) {
    return Refuse("an output and at least one layer are needed: vorn-write OUT.vrn FRONT.png");
  }
  if (std::count(names.begin() + 1, names.end(), "-") > 1) {
    return Refuse("standard input (-) is named twice; it can be read only once");
  }
  const std::string& out_name = names[0];
  const std::string ext = vorn::Extension(out_name);
  if (ext == ".png") {
    return Refuse(out_name +
                  ": the output comes first and is a VORN image; writing it would "
                  "replace this PNG. Usage: vorn-write OUT.vrn FRONT.png [MORE.png...]");
  }
  if (ext != ".vrn") return Refuse(out_name + ": name the output .vrn");
  if (names.size() - 1 > 65535) return Refuse("a VORN image holds at most 65,535 layers");
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (vorn::SameName(out_name, names[i]) || vorn::SameFile(out_name, names[i])) {
      return Refuse(out_name + " is an input; refusing to write over it");
    }
  }
  if (!request->force && vorn::OutputExists(out_name)) {
    Complain(out_name, vorn::kExistsRefusal);
    return 1;
  }
  request->out_name = out_name;
  request->layer_names.assign(names.begin() + 1, names.end());
  return -1;
}

// Every header first: sizes are checked before any pixel is read. False
// (said) when a layer cannot be one.
bool ReadHeaders(const Request& request, std::vector<Layer>* layers) {
  layers->resize(request.layer_names.size());
  for (std::size_t i = 0; i < layers->size(); ++i) {
    Layer& layer = (*layers)[i];
    const Layer& front = (*layers)[0];
    layer.path = request.layer_names[i];
    std::string error;
    if (vorn::IsStream(layer.path)) {
      // A stream can be read only once, and every pass reads the layer.
      layer.bytes = std::make_shared<std::vector<std::uint8_t>>();
      if (!vorn::ReadStream(layer.path, kMaxBlockBytes, vorn::PngSignatureCouldStart,
                            layer.bytes.get(), &error)) {
        Complain(layer.path, "cannot read: " + error);
        return false;
      }
    }
    vorn::PngInput png;
    if (!png.Open(layer.path, &error, layer.bytes.get())) {
      Complain(layer.path, error);
      return false;
    }
    const std::string size = std::to_string(png.width()) + " x " + std::to_string(png.height());
    if (!png.paletted()) {
      Complain(layer.path,
               "not a paletted PNG; vorn-write takes PNGs of 1, 2, 4 or 8-bit palette indices");
      return false;
    }
    PictureSize checked{};
    if (png.width() > 0x7FFFFFFFu || png.height() > 0x7FFFFFFFu ||
        CalculatePictureSize(static_cast<std::int32_t>(png.width()),
                             static_cast<std::int32_t>(png.height()), &checked) != SizeCheck::Ok) {
      Complain(layer.path, size +
                               " is too large for the plug-in to decode: its pixel block "
                               "would be over 2^31 - 1 bytes");
      return false;
    }
    if (i > 0 && (png.width() != front.width || png.height() != front.height)) {
      Complain(layer.path, size + ", but " + front.path + " is " + std::to_string(front.width) +
                               " x " + std::to_string(front.height) +
                               "; every layer must be the same size");
      return false;
    }
    layer.width = png.width();
    layer.height = png.height();
    layer.palette_size = png.palette_size();
    std::memcpy(layer.palette, png.palette(), sizeof layer.palette);
    std::memcpy(layer.alpha, png.alpha(), sizeof layer.alpha);
  }
  return true;
}

// Half-transparent palette entries that pixels use are refused unless the
// command line says how to take them. False (said) on the first layer that
// has some.
bool CheckHalfTransparent(const std::vector<Layer>& layers, HalfTransparent half) {
  if (half != HalfTransparent::Refuse) return true;
  for (const Layer& layer : layers) {
    std::string found;
    for (int i = 0; i < 256; ++i) {
      const std::uint8_t alpha = layer.alpha[i];
      if (layer.used[i] && alpha > 0 && alpha < 255)
        found += (found.empty() ? "" : ", ") + std::to_string(i);
    }
    if (!found.empty()) {
      Complain(layer.path,
               "palette entries " + found +
                   " are half-transparent; say how to take "
                   "them with --half-transparent opaque or --half-transparent transparent");
      return false;
    }
  }
  return true;
}

// The image's palette and transparent index, and each layer's map to them.
struct ImagePalette {
  std::uint8_t colours[768] = {};
  int transparent = -1;
  std::string merged;  // for the status line: ", palettes merged into N colours"; "" if kept
};

std::uint32_t ColourAt(const Layer& layer, int i) {
  const std::uint8_t* rgb = layer.palette + 3 * i;
  return rgb[0] << 16 | rgb[1] << 8 | rgb[2];
}

// Every layer has the front layer's palette: it is kept if an index is free
// for transparency (the one asked for, else one the front layer has
// transparent, else the first no opaque pixel uses). False (said) when the
// index asked for paints opaque pixels; -1 in out->transparent when none is
// free.
bool KeepPalette(std::vector<Layer>* layers, const Request& request, ImagePalette* out) {
  bool opaque_used[256] = {};
  std::string opaque_user[256];
  for (const Layer& layer : *layers) {
    for (int i = 0; i < 256; ++i) {
      if (layer.used[i] && !IsTransparent(layer, i, request.half) && !opaque_used[i]) {
        opaque_used[i] = true;
        opaque_user[i] = layer.path;
      }
    }
  }
  int chosen = -1;
  if (request.transparent >= 0) {
    if (opaque_used[request.transparent]) {
      Complain(opaque_user[request.transparent],
               "index " + std::to_string(request.transparent) +
                   " is used by opaque pixels here; choose another --transparent, or leave it "
                   "out");
      return false;
    }
    chosen = request.transparent;
  } else {
    const Layer& front = (*layers)[0];
    for (int i = 0; i < 256 && chosen < 0; ++i) {
      if (front.alpha[i] == 0 && i < static_cast<int>(front.palette_size) && !opaque_used[i])
        chosen = i;
    }
    for (int i = 0; i < 256 && chosen < 0; ++i) {
      if (!opaque_used[i]) chosen = i;
    }
  }
  out->transparent = chosen;
  if (chosen < 0) return true;
  std::memcpy(out->colours, (*layers)[0].palette, 3 * (*layers)[0].palette_size);
  for (Layer& layer : *layers) {
    for (int i = 0; i < 256; ++i) {
      layer.map[i] = static_cast<std::uint8_t>(IsTransparent(layer, i, request.half) ? chosen : i);
    }
  }
  return true;
}

// The colours opaque pixels use, in order of first use, front layer first,
// around the transparent index. False (said) when there are over 255.
bool MergePalettes(std::vector<Layer>* layers, const Request& request, ImagePalette* out) {
  std::vector<std::uint32_t> colours;
  for (const Layer& layer : *layers) {
    for (int i = 0; i < 256; ++i) {
      if (!layer.used[i] || IsTransparent(layer, i, request.half)) continue;
      const std::uint32_t colour = ColourAt(layer, i);
      if (std::find(colours.begin(), colours.end(), colour) == colours.end()) {
        colours.push_back(colour);
      }
    }
  }
  if (colours.size() > 255) {
    Complain(request.out_name, "the layers' opaque pixels use " + std::to_string(colours.size()) +
                                   " different colours; a VORN image holds at most 255 besides "
                                   "its transparent index");
    return false;
  }
  const int chosen =
      request.transparent >= 0 ? request.transparent : static_cast<int>(colours.size());
  auto index_of = [chosen](std::size_t k) { return static_cast<int>(k) < chosen ? k : k + 1; };
  for (std::size_t k = 0; k < colours.size(); ++k) {
    out->colours[3 * index_of(k)] = static_cast<std::uint8_t>(colours[k] >> 16);
    out->colours[3 * index_of(k) + 1] = static_cast<std::uint8_t>(colours[k] >> 8);
    out->colours[3 * index_of(k) + 2] = static_cast<std::uint8_t>(colours[k]);
  }
  for (Layer& layer : *layers) {
    for (int i = 0; i < 256; ++i) {
      const std::size_t k = static_cast<std::size_t>(
          std::find(colours.begin(), colours.end(), ColourAt(layer, i)) - colours.begin());
      const bool clear =
          IsTransparent(layer, i, request.half) || !layer.used[i] || k == colours.size();
      layer.map[i] = static_cast<std::uint8_t>(clear ? chosen : static_cast<int>(index_of(k)));
    }
  }
  out->transparent = chosen;
  out->merged = ", palettes merged into " + std::to_string(colours.size()) + " colours";
  return true;
}

// One palette: kept when every layer has the same one and an index is
// free for transparency, else made of the colours opaque pixels use.
bool ChoosePalette(std::vector<Layer>* layers, const Request& request, ImagePalette* out) {
  const Layer& front = (*layers)[0];
  bool same_palettes = true;
  for (const Layer& layer : *layers) {
    same_palettes = same_palettes && layer.palette_size == front.palette_size &&
                    std::memcmp(layer.palette, front.palette, 3 * layer.palette_size) == 0;
  }
  if (same_palettes) {
    if (!KeepPalette(layers, request, out)) return false;
    if (out->transparent >= 0) return true;
  }
  return MergePalettes(layers, request, out);
}

// The header, then each layer encoded and written in turn; the output is
// committed only when whole. False (said) on any failure.
bool WriteImage(const Request& request, const std::vector<Layer>& layers,
                const ImagePalette& palette, std::uint8_t* row, vorn::OutputFile* out) {
  const std::string& out_name = request.out_name;
  std::string error;
  if (!out->Open(out_name, request.force, &error)) {
    Complain(out_name, "cannot write: " + error);
    return false;
  }
  std::uint8_t header[kLayersOffset];
  vorn::PutFileHeader(header, layers[0].width, layers[0].height,
                      static_cast<std::uint16_t>(layers.size()),
                      static_cast<std::uint8_t>(palette.transparent), palette.colours);
  bool ok = out->Write(header, sizeof header);
  for (std::size_t i = 0; ok && i < layers.size(); ++i) {
    vorn::StoredLayer encoded;
    if (!EncodeLayer(layers[i], row, &encoded)) return false;
    ok = WriteLayer(out, encoded);
    if (ok && out->written() > kMaxBlockBytes) {
      Complain(out_name, "the VORN file would be over 2 GiB, more than the plug-in reads");
      return false;
    }
  }
  if (!ok || !out->Commit(&error)) {
    Complain(out_name, "cannot write: " + (error.empty() ? out->error() : error));
    return false;
  }
  return true;
}

int RunCommand(const std::vector<std::string>& words) {
  Request request;
  const int status = ReadRequest(words, &request);
  if (status >= 0) return status;
  std::vector<Layer> layers;
  if (!ReadHeaders(request, &layers)) return 1;
  const std::uint32_t width = layers[0].width, height = layers[0].height;
  // Not cleared: its pages are the system's only once decoded rows reach
  // them, so a width the header merely claims costs little.
  const std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[width]);
  if (row == nullptr) {
    Complain(layers[0].path, "out of memory for a row of " + std::to_string(width) + " pixels");
    return 1;
  }
  for (Layer& layer : layers) {
    if (!ScanLayer(&layer, row.get())) return 1;
  }
  ImagePalette palette;
  if (!CheckHalfTransparent(layers, request.half) || !ChoosePalette(&layers, request, &palette)) {
    return 1;
  }
  vorn::OutputFile out;
  if (!WriteImage(request, layers, palette, row.get(), &out)) return 1;
  // Written directly, OUT.vrn may be standard output's own file
  // (vorn-write o.vrn f.png >o.vrn): the line goes aside, not into it.
  PrintLine(out.direct(), request.out_name + ": " + std::to_string(width) + " x " +
                              std::to_string(height) + ", " +
                              vorn::Counted(layers.size(), "layer", "layers") +
                              ", transparent index " + std::to_string(palette.transparent) + ", " +
                              std::to_string(out.written()) + " bytes" + palette.merged);
  return 0;
}

}  // namespace

const char vorn::kToolName[] = "vorn-write";

int vorn::RunTool(const std::vector<std::string>& words) { return RunCommand(words); }
