// vorn-wic.dll in Windows' own loader, as WIC programs use it: registered
// with regsvr32, then reached through WIC's public interface alone (the
// imaging factory finds the decoder by a file's first bytes; no CLSID is
// named to decode). Every row of the expected tables decodes to the
// plug-in's pixels and colours, or fails with an error HRESULT; converted to
// 32bpp BGRA, exactly the transparent index is see-through; rectangles,
// strides, awkward streams and threads; the registry before and after
// unregistering.
//
// Usage: vorn_wic_test --dll DLL --source DIR --scratch DIR [--plugin vorn.spi]
//                      [--other-registered] [--second EXE DLL SPI]
// Every picture is compared with the tables' hashes, and with --plugin
// with the plug-in's GetPicture too (32-bit). --second runs EXE (the other
// word size's test) with DLL and --plugin SPI while this one is
// registered; --other-registered tells that run that the other decoder
// stays registered while it unregisters its own.
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <wincodec.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "integrations/wic/guids.h"
#include "tests/win32/host.h"
#include "tests/win32/wic_streams.h"

namespace {

// dll, source and scratch are required; the rest come from optional flags.
struct Options {
  std::string dll, source, scratch, plugin, second_exe, second_dll, second_plugin;
  bool other_registered = false;
};

// Converts UTF-8 to UTF-16 in two passes, first asking for the length and then converting into a
// string of exactly that size. Empty text returns at once without calling the conversion.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], n, nullptr,
                      nullptr);
  return text;
}

// Eight upper-case hex digits, as in 0x80004005 for E_FAIL.
std::string Hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

// Sixteen zero-padded lower-case hex digits, the form the expected tables store hashes in.
std::string Hash(std::uint64_t hash) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Runs a command line and answers its exit code (~0u when it cannot start).
DWORD Run(const std::wstring& command) {
  std::wstring line = command;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return ~0u;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = ~0u;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return code;
}

// --- the registry ---------------------------------------------------------

bool KeyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// The text value, or "(none)".
std::wstring TextValue(const std::wstring& path, const wchar_t* name) {
  // Values of up to 1024 wide characters, terminator included, are read. A value that is not
  // REG_SZ, or a key that does not exist, also reads as "(none)". A null name reads the key's
  // default value.
  wchar_t value[1024];
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return L"(none)";
  }
  return value;
}

// The decoder's class key, and the category key whose Instance subkeys list WIC's decoders.
const std::wstring kDecoderKey = L"Software\\Classes\\CLSID\\" VORN_WIC_DECODER_CLSID;
const std::wstring kInstanceKey =
    L"Software\\Classes\\CLSID\\{7ED96837-96F0-4812-B211-F13C24117ED3}"
    L"\\Instance\\" VORN_WIC_DECODER_CLSID;
const std::wstring kExtensionKey = L"Software\\Classes\\.vrn";
const std::wstring kAssociationsKey = L"Software\\Classes\\SystemFileAssociations\\.vrn";
// Appended to the .vrn keys to reach their ShellEx handler entry.
const std::wstring kThumbnail = L"\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";
const std::wstring kKindMap = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap";
const std::wstring kPropertyHandler =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\\.vrn";

// A registry value both word sizes' decoders write. A null name stands for the key's default
// value.
struct SharedValue {
  std::wstring key;
  const wchar_t* name;
  const wchar_t* value;
};
// Each is checked after registering, and after unregistering it must remain exactly when another
// decoder stays registered.
const SharedValue kShared[] = {
    {kExtensionKey, L"Content Type", L"image/x-vorn"},
    {kExtensionKey, L"PerceivedType", L"image"},
    {kExtensionKey + kThumbnail, nullptr, L"{C7657C4A-9F68-40fa-A4DF-96BC08EB3551}"},
    {kAssociationsKey + kThumbnail, nullptr, L"{C7657C4A-9F68-40fa-A4DF-96BC08EB3551}"},
    {kAssociationsKey + L"\\ShellEx\\ContextMenuHandlers\\ShellImagePreview", nullptr,
     L"{FFE2A43C-56B9-4bf5-9A79-CC6D4285608A}"},
    {kKindMap, L".vrn", L"picture"},
    {kPropertyHandler, nullptr, L"{a38b883c-1682-497e-97b0-0a3a9e801682}"},
};

// A value of another program's under .vrn, which unregistering must keep.
const wchar_t kForeignName[] = L"vorn-wic test: another program's value";

// Written before regsvr32 runs, so that CheckUnregistered can confirm that unregistering leaves a
// value it did not write.
void WriteForeignValue() {
  HKEY key = nullptr;
  const wchar_t value[] = L"kept";
  Check(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kExtensionKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr) == ERROR_SUCCESS &&
            RegSetValueExW(key, kForeignName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           sizeof value) == ERROR_SUCCESS,
        "another program's value under .vrn is written");
  if (key != nullptr) RegCloseKey(key);
}

// InprocServer32 must hold the DLL's full path, compared without case. The pattern must be exactly
// five bytes: VORN and a zero.
void CheckRegistered(const Options& o) {
  wchar_t full[MAX_PATH];
  GetFullPathNameW(Wide(o.dll).c_str(), MAX_PATH, full, nullptr);
  Check(lstrcmpiW(TextValue(kDecoderKey + L"\\InprocServer32", nullptr).c_str(), full) == 0,
        "InprocServer32 names the DLL: " +
            Narrow(TextValue(kDecoderKey + L"\\InprocServer32", nullptr)));
  Check(TextValue(kDecoderKey + L"\\InprocServer32", L"ThreadingModel") == L"Both",
        "ThreadingModel Both");
  Check(TextValue(kInstanceKey, L"CLSID") == VORN_WIC_DECODER_CLSID,
        "the decoder is among WIC's decoders");
  BYTE pattern[8] = {};
  DWORD size = sizeof pattern;
  Check(RegGetValueW(HKEY_LOCAL_MACHINE, (kDecoderKey + L"\\Patterns\\0").c_str(), L"Pattern",
                     RRF_RT_REG_BINARY, nullptr, pattern, &size) == ERROR_SUCCESS &&
            size == 5 && std::memcmp(pattern, "VORN\0", 5) == 0,
        "the pattern is VORN and a zero byte");
  for (const SharedValue& v : kShared) {
    Check(TextValue(v.key, v.name) == v.value,
          "registered: " + Narrow(v.key) + " " + Narrow(v.name ? v.name : L"(default)"));
  }
}

// Shared values must remain precisely when another decoder is still registered. The emptied keys
// are checked as removed only in a run where none remains. KindMap must survive because only the
// .vrn value under it belongs to the decoder.
void CheckUnregistered(const Options& o) {
  Check(!KeyExists(kDecoderKey), "unregistered: the decoder's class is gone");
  Check(!KeyExists(kInstanceKey), "unregistered: it is no longer among WIC's decoders");
  for (const SharedValue& v : kShared) {
    const bool there = TextValue(v.key, v.name) == v.value;
    Check(there == o.other_registered,
          Narrow(v.key) + " " + Narrow(v.name ? v.name : L"(default)") +
              (o.other_registered ? ": kept for the other word size's decoder" : ": removed"));
  }
  Check(TextValue(kExtensionKey, kForeignName) == L"kept",
        "unregistering keeps another program's value under .vrn");
  if (!o.other_registered) {
    Check(!KeyExists(kAssociationsKey), "the emptied SystemFileAssociations\\.vrn is removed");
    Check(!KeyExists(kPropertyHandler), "the emptied property handler key is removed");
    Check(!KeyExists(kExtensionKey + L"\\ShellEx"), "the emptied .vrn\\ShellEx is removed");
    Check(KeyExists(kKindMap), "KindMap itself stays");
  }
}

// --- decoding -------------------------------------------------------------

struct Decoded {
  // Each step runs only if the steps before it succeeded, so this keeps the earliest failure.
  HRESULT result = E_FAIL;  // the first failure on the way, or S_OK
  UINT width = 0, height = 0;
  Bytes indices;  // top row first, width bytes a row
  WICColor colours[256] = {};
  Bytes bgra;  // the frame through WICConvertBitmapSource, when asked for
};

// GetFrame failing is the only early return, since there is then no frame to release. The frame
// must be 8bpp indexed, so a stride equal to the width holds each row tightly. The palette needs a
// factory of its own, and exactly 256 colours are required. Conversion to BGRA uses a stride of
// four bytes a pixel. Every object taken is released at the end.
void DecodeFrame(IWICBitmapDecoder* decoder, bool convert, Decoded* d) {
  IWICBitmapFrameDecode* frame = nullptr;
  d->result = decoder->GetFrame(0, &frame);
  if (FAILED(d->result)) return;
  WICPixelFormatGUID format{};
  d->result = frame->GetSize(&d->width, &d->height);
  if (SUCCEEDED(d->result)) d->result = frame->GetPixelFormat(&format);
  if (SUCCEEDED(d->result) && format != GUID_WICPixelFormat8bppIndexed) d->result = E_UNEXPECTED;
  if (SUCCEEDED(d->result)) {
    d->indices.assign(std::size_t{d->width} * d->height, 0);
    d->result = frame->CopyPixels(nullptr, d->width, static_cast<UINT>(d->indices.size()),
                                  d->indices.data());
  }
  IWICImagingFactory* factory = nullptr;
  IWICPalette* palette = nullptr;
  if (SUCCEEDED(d->result)) {
    d->result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
  }
  if (SUCCEEDED(d->result)) d->result = factory->CreatePalette(&palette);
  if (SUCCEEDED(d->result)) d->result = frame->CopyPalette(palette);
  UINT count = 0;
  if (SUCCEEDED(d->result)) d->result = palette->GetColors(256, d->colours, &count);
  if (SUCCEEDED(d->result) && count != 256) d->result = E_UNEXPECTED;
  if (SUCCEEDED(d->result) && convert) {
    IWICBitmapSource* converted = nullptr;
    d->result = WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame, &converted);
    if (SUCCEEDED(d->result)) {
      d->bgra.assign(d->indices.size() * 4, 0);
      d->result = converted->CopyPixels(nullptr, d->width * 4, static_cast<UINT>(d->bgra.size()),
                                        d->bgra.data());
      converted->Release();
    }
  }
  if (palette != nullptr) palette->Release();
  if (factory != nullptr) factory->Release();
  frame->Release();
}

// WIC picks the decoder from the file's content; on failure only result is set.
Decoded FromFile(IWICImagingFactory* factory, const std::wstring& path, bool convert) {
  Decoded d;
  IWICBitmapDecoder* decoder = nullptr;
  d.result = factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                WICDecodeMetadataCacheOnDemand, &decoder);
  if (SUCCEEDED(d.result)) {
    DecodeFrame(decoder, convert, &d);
    decoder->Release();
  }
  return d;
}

Decoded FromStream(IWICImagingFactory* factory, IStream* stream) {
  Decoded d;
  IWICBitmapDecoder* decoder = nullptr;
  d.result =
      factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnLoad, &decoder);
  if (SUCCEEDED(d.result)) {
    DecodeFrame(decoder, false, &d);
    decoder->Release();
  }
  return d;
}

// A decoder as WIC creates it from its registration, to hand a stream to
// directly: then no other decoder's pattern reads the stream, and the
// HRESULT is the decoder's own.
IWICBitmapDecoder* NewDecoder(IWICImagingFactory* factory) {
  IWICComponentInfo* component = nullptr;
  IWICBitmapDecoderInfo* info = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  if (SUCCEEDED(factory->CreateComponentInfo(vorn_wic::kDecoderClsid, &component))) {
    if (SUCCEEDED(component->QueryInterface(IID_IWICBitmapDecoderInfo,
                                            reinterpret_cast<void**>(&info)))) {
      info->CreateInstance(&decoder);
      info->Release();
    }
    component->Release();
  }
  return decoder;
}

// The decoder handed a stream directly, as InitializeWith below.
Decoded FromDecoder(IWICImagingFactory* factory, const Bytes& bytes,
                    const StreamBehaviour& behaviour) {
  Decoded d;
  IWICBitmapDecoder* decoder = NewDecoder(factory);
  if (decoder == nullptr) return d;
  IStream* stream = NewTestStream(bytes, behaviour);
  d.result = decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand);
  stream->Release();
  if (SUCCEEDED(d.result)) DecodeFrame(decoder, false, &d);
  decoder->Release();
  return d;
}

// The plug-in's two blocks rebuilt from what WIC gave: the bitmap header
// with its colour table, and the bottom-up rows padded to 4 bytes.
Bytes InfoBlock(const Decoded& d) {
  Bytes info(1064, 0);
  const std::uint32_t header[3] = {40, d.width, d.height};
  std::memcpy(info.data(), header, sizeof header);
  info[12] = 1;
  info[14] = 8;
  for (int i = 0; i < 256; ++i) {
    info[40 + 4 * i] = static_cast<unsigned char>(d.colours[i]);
    info[41 + 4 * i] = static_cast<unsigned char>(d.colours[i] >> 8);
    info[42 + 4 * i] = static_cast<unsigned char>(d.colours[i] >> 16);
  }
  return info;
}

// The stride is the width rounded up to 4; a width of 157 gives 160. The top row goes to the last
// block row, and the padding bytes stay 0.
Bytes PixelBlock(const Decoded& d) {
  const std::size_t stride = (std::size_t{d.width} + 3) & ~std::size_t{3};
  Bytes block(stride * d.height, 0);
  for (UINT row = 0; row < d.height; ++row) {
    std::memcpy(block.data() + (d.height - 1 - row) * stride,
                d.indices.data() + std::size_t{row} * d.width, d.width);
  }
  return block;
}

// Splits at every comma with no quoting: "a,,b" gives "a", "" and "b", and a row without commas
// gives one field.
std::vector<std::string> Split(const std::string& row) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t comma; (comma = row.find(',', start)) != std::string::npos; start = comma + 1) {
    fields.push_back(row.substr(start, comma - start));
  }
  fields.push_back(row.substr(start));
  return fields;
}

// Every colour of the converted picture is its index's, and exactly the
// transparent index has alpha 0.
bool ConvertedMatches(const Decoded& d, unsigned char transparent) {
  for (std::size_t i = 0; i < d.indices.size(); ++i) {
    const unsigned char index = d.indices[i];
    const WICColor colour = d.colours[index];
    const unsigned char* bgra = d.bgra.data() + 4 * i;
    if (bgra[0] != (colour & 0xFF) || bgra[1] != ((colour >> 8) & 0xFF) ||
        bgra[2] != ((colour >> 16) & 0xFF) || (bgra[3] == 0) != (index == transparent) ||
        (bgra[3] != 0 && bgra[3] != 255)) {
      return false;
    }
  }
  return true;
}

// Every row of a table: from the file by name, and every stream_every'th
// from a stream that hands over three bytes a Read.
void CheckTable(IWICImagingFactory* factory, const Options& o, const Plugin* plugin,
                const std::string& name, int stream_every) {
  std::FILE* table = std::fopen((o.source + "\\tests\\" + name).c_str(), "r");
  Check(table != nullptr, "read tests/" + name);
  if (table == nullptr) return;
  char line[512];
  int rows = 0;
  while (std::fgets(line, sizeof line, table)) {
    std::string row(line);
    while (!row.empty() && (row.back() == '\n' || row.back() == '\r')) row.pop_back();
    if (row.empty() || row[0] == '#') continue;
    const std::vector<std::string> f = Split(row);
    if (f.size() != 6) {
      Check(false, "a row of six fields: " + row);
      continue;
    }
    std::string path = o.source + "\\" + f[0];
    for (char& c : path) c = c == '/' ? '\\' : c;
    Bytes bytes;
    Check(ReadAll(path, &bytes), "read " + path);
    const bool pictured = f[1] == "0" && f[2] != "0" && f[3] != "0";
    const Decoded d = FromFile(factory, Wide(path), true);
    if (!pictured) {
      Check(FAILED(d.result), f[0] + ": an error HRESULT (" + f[1] + "," + f[2] + "," + f[3] +
                                  "), got " + Hex(d.result));
    } else {
      Check(SUCCEEDED(d.result), f[0] + ": decodes, got " + Hex(d.result));
      if (FAILED(d.result)) continue;
      Check(std::to_string(d.width) == f[2] && std::to_string(d.height) == f[3],
            f[0] + ": the size");
      const Bytes info = InfoBlock(d), pixels = PixelBlock(d);
      Check(Hash(Fnv1a(info.data(), info.size())) == f[4], f[0] + ": the colours");
      Check(Hash(Fnv1a(pixels.data(), pixels.size())) == f[5], f[0] + ": the pixels");
      // Byte 20 of the file is the transparent index given to ConvertedMatches; the size test
      // keeps the read inside the file.
      Check(bytes.size() > 20 && ConvertedMatches(d, bytes[20]),
            f[0] + ": 32bpp BGRA has the palette's colours, alpha 0 at the transparent index");
    }
    if (plugin != nullptr) {
      HLOCAL info_block = nullptr, pixel_block = nullptr;
      const std::int32_t result = plugin->get_picture(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::int32_t>(bytes.size()), 1,
                                                      &info_block, &pixel_block, nullptr, 0);
      // The plug-in must succeed exactly when the table's result field is "0", whatever WIC did.
      Check((result == 0) == (f[1] == "0"), f[0] + ": the plug-in answers as the table says");
      // The locked blocks are compared over the rebuilt blocks' lengths, so WIC and the plug-in
      // must agree byte for byte.
      if (result == 0 && pictured && SUCCEEDED(d.result)) {
        const auto* info = static_cast<const unsigned char*>(LocalLock(info_block));
        const auto* block = static_cast<const unsigned char*>(LocalLock(pixel_block));
        const Bytes ours_info = InfoBlock(d), ours = PixelBlock(d);
        Check(info != nullptr && std::memcmp(info, ours_info.data(), ours_info.size()) == 0,
              f[0] + ": the plug-in's colour table");
        Check(block != nullptr && std::memcmp(block, ours.data(), ours.size()) == 0,
              f[0] + ": the plug-in's pixels, byte for byte");
        LocalUnlock(info_block);
        LocalUnlock(pixel_block);
      }
      // Freed only when GetPicture succeeded.
      if (result == 0) {
        LocalFree(info_block);
        LocalFree(pixel_block);
      }
    }
    if (rows++ % stream_every != 0) continue;
    IStream* stream = NewTestStream(bytes, StreamBehaviour{});
    const Decoded s = FromStream(factory, stream);
    stream->Release();
    // On failure both indices stay empty, so only the failures need to agree. On success every
    // index must match the file decode.
    Check(FAILED(s.result) == FAILED(d.result) && s.indices == d.indices,
          f[0] + ": the same from a stream");
    // WIC's own pattern matching wants whole reads; the decoder takes
    // whatever a Read hands over.
    StreamBehaviour trickle;
    trickle.most_a_read = 3;
    const Decoded t = FromDecoder(factory, bytes, trickle);
    Check(FAILED(t.result) == FAILED(d.result) && t.indices == d.indices,
          f[0] + ": the same from a stream of three bytes a Read");
  }
  std::fclose(table);
}

// --- rectangles and strides -----------------------------------------------

IWICBitmapFrameDecode* OpenFrame(IWICImagingFactory* factory, const std::string& path) {
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  if (SUCCEEDED(factory->CreateDecoderFromFilename(Wide(path).c_str(), nullptr, GENERIC_READ,
                                                   WICDecodeMetadataCacheOnDemand, &decoder))) {
    decoder->GetFrame(0, &frame);
    // The frame outlives its decoder.
    decoder->Release();
  }
  return frame;
}

// Each rectangle is copied at the strides width + 0, width + 3 and width + 17. size = stride ×
// (height - 1) + width because the last row needs no gap. For rectangle 1,2 5×7 at stride 8, size
// is 8 × 6 + 5 = 53, and the buffer is 61 bytes of 0xCD. The copy must match the whole decode,
// leave each gap and byte 53 unwritten.
void CheckRectangles(IWICImagingFactory* factory, const Options& o) {
  for (const char* name : {"landscape.vrn", "odd-width.vrn"}) {
    const std::string path = o.source + "\\samples\\" + name;
    const Decoded whole = FromFile(factory, Wide(path), false);
    IWICBitmapFrameDecode* frame = OpenFrame(factory, path);
    Check(frame != nullptr && SUCCEEDED(whole.result), std::string(name) + " opens");
    if (frame == nullptr || FAILED(whole.result)) continue;
    const INT w = static_cast<INT>(whole.width), h = static_cast<INT>(whole.height);
    // The whole picture, a small interior block, the bottom-right pixel, the last row, column 5,
    // and a centred half-size block.
    const WICRect rects[] = {{0, 0, w, h},     {1, 2, 5, 7}, {w - 1, h - 1, 1, 1},
                             {0, h - 1, w, 1}, {5, 0, 1, h}, {w / 3, h / 4, w / 2, h / 2}};
    for (const WICRect& r : rects) {
      for (UINT extra : {0u, 3u, 17u}) {
        const UINT stride = static_cast<UINT>(r.Width) + extra;
        const std::size_t size = std::size_t{stride} * (r.Height - 1) + r.Width;
        Bytes buffer(size + 8, 0xCD);
        const HRESULT result =
            frame->CopyPixels(&r, stride, static_cast<UINT>(size), buffer.data());
        bool same = SUCCEEDED(result);
        for (INT y = 0; same && y < r.Height; ++y) {
          same = std::memcmp(buffer.data() + std::size_t{stride} * y,
                             whole.indices.data() + std::size_t(r.Y + y) * w + r.X, r.Width) == 0;
          // The gap is checked only on rows before the last, since the last row ends at size.
          for (UINT x = r.Width; same && y + 1 < r.Height && x < stride; ++x) {
            same = buffer[std::size_t{stride} * y + x] == 0xCD;  // the gap is left alone
          }
        }
        same = same && buffer[size] == 0xCD;
        Check(same, std::string(name) + ": rectangle " + std::to_string(r.X) + "," +
                        std::to_string(r.Y) + " " + std::to_string(r.Width) + "x" +
                        std::to_string(r.Height) + " at stride " + std::to_string(stride));
      }
    }
    struct Refusal {
      const char* what;
      WICRect rect;
      UINT stride;
      UINT size;
      bool null_buffer;
    };
    const UINT uw = static_cast<UINT>(w);
    // Each case must fail: a negative coordinate or size, a rectangle one past an edge, x + width
    // passing INT's maximum (0x7FFFFFFF + 2), a stride under the width, two rows of stride w in 2w
    // - 1 bytes, a stride whose product with the rows passes 32 bits, and a null buffer.
    const Refusal refusals[] = {
        {"a negative x", {-1, 0, 1, 1}, 1, 1, false},
        {"a negative height", {0, 0, 1, -1}, 1, 1, false},
        {"one column past the right edge", {1, 0, w, 1}, uw, uw, false},
        {"one row past the bottom", {0, 1, 1, h}, 1, static_cast<UINT>(h), false},
        {"an x whose sum with the width wraps", {0x7FFFFFFF, 0, 2, 1}, 2, 2, false},
        {"a stride below the width", {0, 0, w, 2}, uw - 1, 2 * uw, false},
        {"a buffer one byte short", {0, 0, w, 2}, uw, 2 * uw - 1, false},
        {"a stride times the rows past 2^32", {0, 0, 1, h}, 0x7FFFFFFF, 0xFFFFFFFFu, false},
        {"no buffer", {0, 0, 1, 1}, 1, 1, true},
    };
    Bytes buffer(std::size_t{uw} * 2 + 16, 0);
    for (const Refusal& r : refusals) {
      const HRESULT result =
          frame->CopyPixels(&r.rect, r.stride, r.size, r.null_buffer ? nullptr : buffer.data());
      Check(FAILED(result), std::string(name) + ": " + r.what + " is refused, got " + Hex(result));
    }
    frame->Release();
  }
}

// --- streams --------------------------------------------------------------

// Initialize's answer for the bytes given out as behaviour says, and how
// far the stream was read.
HRESULT InitializeWith(IWICImagingFactory* factory, const Bytes& bytes,
                       const StreamBehaviour& behaviour, ULONGLONG* furthest = nullptr) {
  IWICBitmapDecoder* decoder = NewDecoder(factory);
  if (decoder == nullptr) return E_FAIL;
  IStream* stream = NewTestStream(bytes, behaviour);
  const HRESULT result = decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand);
  if (furthest != nullptr) *furthest = FurthestRead(stream);
  stream->Release();
  decoder->Release();
  return result;
}

void CheckStreams(IWICImagingFactory* factory, const Options& o) {
  Bytes landscape;
  Check(ReadAll(o.source + "\\samples\\landscape.vrn", &landscape), "read landscape.vrn");
  // The reference indices are later compared with a frame that outlived its decoder.
  const Decoded reference = FromFile(factory, Wide(o.source + "\\samples\\landscape.vrn"), false);

  // The image's bytes are taken, and the stream is left just after them.
  Bytes followed = landscape;
  // 200000 trailing bytes of 0x77, so any read past the image can be seen.
  followed.insert(followed.end(), 200000, 0x77);
  IStream* stream = NewTestStream(followed, StreamBehaviour{});
  IWICBitmapDecoder* decoder = NewDecoder(factory);
  Check(decoder != nullptr, "WIC creates the decoder from its registration");
  if (decoder == nullptr) return;
  HRESULT result = decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand);
  ULARGE_INTEGER at{};
  LARGE_INTEGER none{};
  // A zero move from the current position reports where Initialize left the stream.
  stream->Seek(none, STREAM_SEEK_CUR, &at);
  Check(SUCCEEDED(result) && at.QuadPart == landscape.size(),
        "a stream with bytes after the image is left just after it (at " +
            std::to_string(at.QuadPart) + ")");
  // The furthest read may pass the image by at most 65536 bytes.
  Check(FurthestRead(stream) <= landscape.size() + 65536,
        "of the bytes after the image, at most one chunk is read");
  if (SUCCEEDED(result)) {
    Check(decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand) == WINCODEC_ERR_WRONGSTATE,
          "a second Initialize is WINCODEC_ERR_WRONGSTATE");
    UINT frames = 0;
    Check(SUCCEEDED(decoder->GetFrameCount(&frames)) && frames == 1, "one frame");
    IWICBitmapFrameDecode* frame = nullptr;
    Check(FAILED(decoder->GetFrame(1, &frame)) && frame == nullptr, "no frame 1");
    IWICBitmapSource* source = nullptr;
    Check(decoder->GetThumbnail(&source) == WINCODEC_ERR_CODECNOTHUMBNAIL && source == nullptr,
          "no thumbnail of the decoder's");
    Check(decoder->GetPreview(&source) == WINCODEC_ERR_UNSUPPORTEDOPERATION && source == nullptr,
          "no preview");
    IWICMetadataQueryReader* reader = nullptr;
    Check(decoder->GetMetadataQueryReader(&reader) == WINCODEC_ERR_UNSUPPORTEDOPERATION,
          "no metadata");
    // Preset to 7 so the check sees the decoder write 0.
    UINT contexts = 7;
    Check(SUCCEEDED(decoder->GetColorContexts(0, nullptr, &contexts)) && contexts == 0,
          "no colour contexts");
    GUID container{};
    Check(SUCCEEDED(decoder->GetContainerFormat(&container)) &&
              container == vorn_wic::kContainerFormat,
          "the container format");
    IWICBitmapDecoderInfo* info = nullptr;
    wchar_t friendly[64] = {};
    UINT length = 0;
    Check(SUCCEEDED(decoder->GetDecoderInfo(&info)) &&
              SUCCEEDED(info->GetFriendlyName(64, friendly, &length)) &&
              std::wstring(friendly) == L"VORN Decoder",
          "GetDecoderInfo names the decoder");
    if (info != nullptr) info->Release();
    // Expects this function's reference to be the only one, so AddRef answers 2 and Release
    // answers 1.
    Check(decoder->AddRef() == 2 && decoder->Release() == 1, "AddRef and Release count");
    if (SUCCEEDED(decoder->GetFrame(0, &frame))) {
      double x = 0, y = 0;
      Check(SUCCEEDED(frame->GetResolution(&x, &y)) && x == 96.0 && y == 96.0, "96 dpi");
      Check(frame->GetThumbnail(&source) == WINCODEC_ERR_CODECNOTHUMBNAIL, "no frame thumbnail");
      IUnknown* unknown = nullptr;
      Check(SUCCEEDED(
                frame->QueryInterface(IID_IWICBitmapSource, reinterpret_cast<void**>(&unknown))),
            "the frame is a bitmap source");
      if (unknown != nullptr) unknown->Release();
      Check(frame->QueryInterface(IID_IWICBitmapDecoder, reinterpret_cast<void**>(&unknown)) ==
                    E_NOINTERFACE &&
                unknown == nullptr,
            "the frame is no decoder");
      // The decoder is released before CopyPixels, so the frame must keep what it needs to decode.
      decoder->Release();
      decoder = nullptr;
      Bytes pixels(reference.indices.size());
      Check(SUCCEEDED(frame->CopyPixels(nullptr, reference.width, static_cast<UINT>(pixels.size()),
                                        pixels.data())) &&
                pixels == reference.indices,
            "a frame decodes after its decoder is released");
      frame->Release();
    }
  }
  if (decoder != nullptr) decoder->Release();
  stream->Release();

  // A stream that fails, or claims more bytes than it was asked for, part
  // way: its own error, or WINCODEC_ERR_STREAMREAD.
  for (ULONGLONG from : {ULONGLONG{0}, ULONGLONG{7}, ULONGLONG{21}, ULONGLONG{500}, ULONGLONG{800},
                         ULONGLONG{20000}}) {
    StreamBehaviour failing;
    failing.fail_from = from;
    result = InitializeWith(factory, landscape, failing);
    // The decoder must pass on the stream's own STG_E_READFAULT rather than an error of its own.
    Check(result == STG_E_READFAULT,
          "a stream failing from byte " + std::to_string(from) + ": its error, got " + Hex(result));
    StreamBehaviour overstating;
    overstating.overstate_from = from;
    // Reads of at most 100 bytes make several Reads, so the first one to overstate is the one
    // starting at or after from.
    overstating.most_a_read = 100;
    result = InitializeWith(factory, landscape, overstating);
    Check(result == WINCODEC_ERR_STREAMREAD, "a stream overstating its reads from byte " +
                                                 std::to_string(from) + ": got " + Hex(result));
  }

  // A size over the limit is refused from the header, however many bytes
  // follow it; an empty picture likewise.
  StreamBehaviour endless;
  endless.endless = true;
  // 50000 × 50000 is over the size limit and 0 × 7 is empty. Both streams are endless, yet only
  // the first 21 bytes may be read before the refusal.
  for (const auto& size : {std::make_pair(50000, 50000), std::make_pair(0, 7)}) {
    ULONGLONG furthest = 0;
    result = InitializeWith(factory, OneRunPicture(size.first, size.second), endless, &furthest);
    const std::string what = std::to_string(size.first) + " x " + std::to_string(size.second);
    Check(result == WINCODEC_ERR_IMAGESIZEOUTOFRANGE, what + " is refused, got " + Hex(result));
    Check(furthest <= 21,
          what + ": having read its header alone (" + std::to_string(furthest) + " bytes)");
  }

  // Layer records reaching past the stream's end: cut short.
  Bytes cut = OneRunPicture(64, 64);
  // Losing the last 3 bytes cuts the layer records short while the header stays whole.
  cut.resize(cut.size() - 3);
  Check(InitializeWith(factory, cut, StreamBehaviour{}) == WINCODEC_ERR_BADIMAGE,
        "a layer cut short is WINCODEC_ERR_BADIMAGE");
  Check(InitializeWith(factory, Bytes(cut.begin(), cut.begin() + 10), StreamBehaviour{}) ==
            WINCODEC_ERR_BADHEADER,
        "a header cut short is WINCODEC_ERR_BADHEADER");
  Check(InitializeWith(factory, OneRunPicture(-3, 3), StreamBehaviour{}) == WINCODEC_ERR_BADHEADER,
        "a negative width is WINCODEC_ERR_BADHEADER");
  Bytes png(cut);
  // With the first byte changed, the signature no longer matches, so the decoder must say the
  // format is unknown.
  png[0] = 0x89;
  Check(InitializeWith(factory, png, StreamBehaviour{}) == WINCODEC_ERR_UNKNOWNIMAGEFORMAT,
        "not VORN is WINCODEC_ERR_UNKNOWNIMAGEFORMAT");
}

// What WIC knows of the decoder from the registry, and the decoder's own
// answers before it has an image.
void CheckDecoderInfo(IWICImagingFactory* factory, const Options& o) {
  IWICComponentInfo* component = nullptr;
  IWICBitmapDecoderInfo* info = nullptr;
  if (FAILED(factory->CreateComponentInfo(vorn_wic::kDecoderClsid, &component)) ||
      FAILED(
          component->QueryInterface(IID_IWICBitmapDecoderInfo, reinterpret_cast<void**>(&info)))) {
    Check(false, "WIC describes the registered decoder");
    if (component != nullptr) component->Release();
    return;
  }
  component->Release();
  wchar_t text[256] = {};
  UINT length = 0;
  Check(SUCCEEDED(info->GetMimeTypes(256, text, &length)) && std::wstring(text) == L"image/x-vorn",
        "the MIME type");
  Check(SUCCEEDED(info->GetFileExtensions(256, text, &length)) && std::wstring(text) == L".vrn",
        "the file extension");
  GUID guid{};
  Check(SUCCEEDED(info->GetContainerFormat(&guid)) && guid == vorn_wic::kContainerFormat,
        "the registered container format");
  Check(SUCCEEDED(info->GetVendorGUID(&guid)) && guid == vorn_wic::kVendor, "the vendor");
  GUID formats[4] = {};
  UINT count = 0;
  Check(SUCCEEDED(info->GetPixelFormats(4, formats, &count)) && count == 1 &&
            formats[0] == GUID_WICPixelFormat8bppIndexed,
        "the one pixel format, 8bpp indexed");

  Bytes tiny;
  ReadAll(o.source + "\\samples\\tiny.vrn", &tiny);
  Bytes not_vorn(tiny);
  // Changing byte 3 turns VORN into VORX, which the pattern must not match.
  not_vorn[3] = 'X';
  BOOL matches = FALSE;
  IStream* stream = NewTestStream(tiny, StreamBehaviour{});
  Check(SUCCEEDED(info->MatchesPattern(stream, &matches)) && matches, "the pattern matches");
  stream->Release();
  stream = NewTestStream(not_vorn, StreamBehaviour{});
  Check(SUCCEEDED(info->MatchesPattern(stream, &matches)) && !matches,
        "the pattern does not match VORX");
  stream->Release();

  IWICBitmapDecoder* decoder = nullptr;
  if (SUCCEEDED(info->CreateInstance(&decoder))) {
    UINT frames = 0;
    IWICBitmapFrameDecode* frame = nullptr;
    Check(FAILED(decoder->GetFrameCount(&frames)) && FAILED(decoder->GetFrame(0, &frame)) &&
              frame == nullptr,
          "no frame before Initialize");
    struct Capability {
      const char* what;
      Bytes bytes;
      DWORD expected;
    };
    // Capability must be all images for a VORN file, some images for a negative size, and 0 for
    // other data or a stream too short for a header.
    const Capability capabilities[] = {
        {"a VORN image", tiny, WICBitmapDecoderCapabilityCanDecodeAllImages},
        {"a negative size", OneRunPicture(-1, 5), WICBitmapDecoderCapabilityCanDecodeSomeImages},
        {"not VORN", not_vorn, 0},
        {"four bytes", Bytes(tiny.begin(), tiny.begin() + 4), 0},
    };
    for (const Capability& c : capabilities) {
      stream = NewTestStream(c.bytes, StreamBehaviour{});
      LARGE_INTEGER three;
      three.QuadPart = 3;
      // The stream starts at position 3 and must still be there after QueryCapability.
      stream->Seek(three, STREAM_SEEK_SET, nullptr);
      // Preset to 99 so an unwritten capability cannot pass.
      DWORD capability = 99;
      ULARGE_INTEGER at{};
      LARGE_INTEGER none{};
      const HRESULT result = decoder->QueryCapability(stream, &capability);
      stream->Seek(none, STREAM_SEEK_CUR, &at);
      Check(SUCCEEDED(result) && capability == c.expected && at.QuadPart == 3,
            std::string("QueryCapability of ") + c.what + ": " + std::to_string(capability) +
                ", the stream left where it was");
      stream->Release();
    }
    decoder->Release();
  } else {
    Check(false, "WIC creates the decoder from its description");
  }
  info->Release();
}

// --- threads --------------------------------------------------------------

struct ThreadWork {
  const Options* o;
  IWICBitmapFrameDecode* shared;
  const Decoded* reference;
  int index;
  bool ok;
};

// Each thread joins the multithreaded apartment and makes its own factory. Each round copies one
// row of the shared frame, with y = (index × 7 + round × 13) mod h; thread 2 in round 3 reads row
// 53. It then decodes odd-width.vrn on its own decoder, which must be 157 wide. The first failure
// stops the rounds.
DWORD WINAPI DecodeInThread(void* argument) {
  auto* work = static_cast<ThreadWork*>(argument);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IWICImagingFactory* factory = nullptr;
  work->ok =
      SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IWICImagingFactory, reinterpret_cast<void**>(&factory)));
  const UINT w = work->reference->width, h = work->reference->height;
  for (int round = 0; work->ok && round < 20; ++round) {
    // Rows of the one frame every thread shares; the first call decodes.
    const INT y = (work->index * 7 + round * 13) % static_cast<INT>(h);
    const WICRect rect{0, y, static_cast<INT>(w), 1};
    Bytes row(w);
    work->ok =
        SUCCEEDED(work->shared->CopyPixels(&rect, w, w, row.data())) &&
        std::memcmp(row.data(), work->reference->indices.data() + std::size_t(y) * w, w) == 0;
    // And a decoder of its own.
    const Decoded d = FromFile(factory, Wide(work->o->source + "\\samples\\odd-width.vrn"), false);
    work->ok = work->ok && SUCCEEDED(d.result) && d.width == 157;
  }
  if (factory != nullptr) factory->Release();
  CoUninitialize();
  return 0;
}

void CheckThreads(IWICImagingFactory* factory, const Options& o) {
  const std::string path = o.source + "\\samples\\landscape.vrn";
  const Decoded reference = FromFile(factory, Wide(path), false);
  IWICBitmapFrameDecode* shared = OpenFrame(factory, path);
  Check(shared != nullptr && SUCCEEDED(reference.result), "landscape.vrn opens for the threads");
  if (shared == nullptr) return;
  // work and threads live until WaitForMultipleObjects returns, so the threads' pointers stay
  // valid.
  ThreadWork work[6];
  HANDLE threads[6];
  for (int i = 0; i < 6; ++i) {
    work[i] = ThreadWork{&o, shared, &reference, i, false};
    threads[i] = CreateThread(nullptr, 0, DecodeInThread, &work[i], 0, nullptr);
  }
  WaitForMultipleObjects(6, threads, TRUE, INFINITE);
  for (int i = 0; i < 6; ++i) {
    CloseHandle(threads[i]);
    Check(work[i].ok, "thread " + std::to_string(i) + " decodes what one thread does");
  }
  shared->Release();
}

// The DLL's own answer to whether it can be unloaded, reached as COM does.
void CheckUnloading(const Options& o) {
  HMODULE module = LoadLibraryW(Wide(o.dll).c_str());
  using CanUnload = HRESULT(WINAPI*)();
  using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  const auto can_unload = reinterpret_cast<CanUnload>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "DllCanUnloadNow")));
  const auto get = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject")));
  if (can_unload == nullptr || get == nullptr) {
    Check(false, "DllCanUnloadNow and DllGetClassObject are exported");
    return;
  }
  IClassFactory* factory = nullptr;
  void* none = nullptr;
  Check(get(vorn_wic::kContainerFormat, IID_IClassFactory, &none) == CLASS_E_CLASSNOTAVAILABLE,
        "no class but the decoder's");
  if (SUCCEEDED(
          get(vorn_wic::kDecoderClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
    IWICBitmapDecoder* decoder = nullptr;
    Check(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IWICBitmapDecoder,
                                  reinterpret_cast<void**>(&decoder)) == CLASS_E_NOAGGREGATION,
          "no aggregation");
    factory->CreateInstance(nullptr, IID_IWICBitmapDecoder, reinterpret_cast<void**>(&decoder));
    factory->Release();
    Check(can_unload() == S_FALSE, "not unloadable while a decoder lives");
    if (decoder != nullptr) decoder->Release();
  }
  Check(can_unload() == S_OK, "unloadable once every object is released");
  FreeLibrary(module);
}

// A picture named in Japanese, as a user's file may be.
void CheckUnicodeName(IWICImagingFactory* factory, const Options& o) {
  Bytes tiny;
  ReadAll(o.source + "\\samples\\tiny.vrn", &tiny);
  const std::wstring name = Wide(o.scratch) + L"\\\u5199\u771F.vrn";
  HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, tiny.data(), static_cast<DWORD>(tiny.size()), &written, nullptr);
  CloseHandle(file);
  const Decoded d = FromFile(factory, name, false);
  Check(SUCCEEDED(d.result) && d.width == 3 && d.height == 2, "a file named 写真.vrn decodes");
  DeleteFileW(name.c_str());
}

// value says whether another argument follows. A flag missing its value, or any unknown word,
// makes parsing fail; "--dll" as the last word is refused. --second takes three values.
bool ParseOptions(const std::vector<std::string>& argv, Options* o) {
  const std::size_t argc = argv.size();
  for (std::size_t i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const bool value = i + 1 < argc;
    if (word == "--dll" && value) {
      o->dll = WindowsPath(argv[++i]);
    } else if (word == "--source" && value) {
      o->source = WindowsPath(argv[++i]);
    } else if (word == "--scratch" && value) {
      o->scratch = WindowsPath(argv[++i]);
    } else if (word == "--plugin" && value) {
      o->plugin = WindowsPath(argv[++i]);
    } else if (word == "--other-registered") {
      o->other_registered = true;
    } else if (word == "--second" && i + 3 < argc) {
      o->second_exe = WindowsPath(argv[++i]);
      o->second_dll = WindowsPath(argv[++i]);
      o->second_plugin = WindowsPath(argv[++i]);
    } else {
      return false;
    }
  }
  return !o->dll.empty() && !o->source.empty() && !o->scratch.empty();
}

std::wstring Quoted(const std::string& text) { return L"\"" + Wide(text) + L"\""; }

// Says what is being checked, so that a slow or stuck step shows.
void Step(const std::string& bits, const char* what) {
  static const DWORD start = GetTickCount();
  std::printf("%s: %s (%.1f s)\n", bits.c_str(), what, (GetTickCount() - start) / 1000.0);
  std::fflush(stdout);
}

}  // namespace

// The arguments in UTF-16: the DLL's folder may have any name.
int wmain(int argc, wchar_t** wide_argv) {
  std::vector<std::string> argv;
  for (int i = 0; i < argc; ++i) argv.push_back(Narrow(wide_argv[i]));
  Options o;
  if (!ParseOptions(argv, &o)) {
    std::printf(
        "usage: %s --dll DLL --source DIR --scratch DIR [--plugin vorn.spi] "
        "[--other-registered] [--second EXE DLL SPI]\n",
        argv[0].c_str());
    return 2;
  }
  const std::string bits = sizeof(void*) == 8 ? "64-bit" : "32-bit";
  std::printf("%s: %s\n", bits.c_str(), o.dll.c_str());
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IWICImagingFactory* factory = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(&factory)))) {
    std::printf("FAILED: no WIC imaging factory\n");
    return 1;
  }
  const std::wstring tiny = Wide(o.source + "\\samples\\tiny.vrn");
  // Skipped when --other-registered is given, since the first run's decoder is still registered
  // then.
  if (!o.other_registered) {
    Check(FAILED(FromFile(factory, tiny, false).result), "before registering, WIC has no decoder");
  }

  Step(bits, "registering");
  // The foreign value must exist before registering so unregistering can be seen to keep it.
  WriteForeignValue();
  Check(Run(L"regsvr32.exe /s " + Quoted(o.dll)) == 0, "regsvr32 registers " + o.dll);
  CheckRegistered(o);
  CheckDecoderInfo(factory, o);

  Plugin plugin;
  Plugin* compared = nullptr;
  if (!o.plugin.empty()) {
    std::string error;
    Check(LoadPlugin(o.plugin, &plugin, &error), error);
    // Compared with the plug-in only if it loaded and exports GetPicture.
    if (plugin.get_picture != nullptr) compared = &plugin;
  }
  Step(bits, "tests/expected.csv");
  CheckTable(factory, o, compared, "expected.csv", 1);
  Step(bits, "tests/corpus_expected.csv");
  // The corpus table streams every eighth row.
  CheckTable(factory, o, compared, "corpus_expected.csv", 8);
  Step(bits, "rectangles and strides");
  CheckRectangles(factory, o);
  Step(bits, "streams");
  CheckStreams(factory, o);
  Step(bits, "threads");
  CheckThreads(factory, o);
  CheckUnicodeName(factory, o);
  CheckUnloading(o);

  if (!o.second_exe.empty()) {
    // The child run tests its own DLL while this one stays registered. With --other-registered it
    // expects the shared values to survive its own unregistering.
    const std::wstring command = Quoted(o.second_exe) + L" --dll " + Quoted(o.second_dll) +
                                 L" --source " + Quoted(o.source) + L" --scratch " +
                                 Quoted(o.scratch) + L" --plugin " + Quoted(o.second_plugin) +
                                 L" --other-registered";
    Check(Run(command) == 0, "the other word size's test passes while this decoder is registered");
  }

  Step(bits, "unregistering");
  Check(Run(L"regsvr32.exe /u /s " + Quoted(o.dll)) == 0, "regsvr32 /u unregisters " + o.dll);
  CheckUnregistered(o);
  // Lets COM unload DLLs whose DllCanUnloadNow agrees before checking that WIC no longer finds a
  // decoder.
  CoFreeUnusedLibraries();
  Check(FAILED(FromFile(factory, tiny, false).result), "once unregistered, WIC has no decoder");
  factory->Release();
  CoUninitialize();
  std::printf("%s: %d passed, %d failed, %d skipped\n", bits.c_str(), CheckCount() - FailureCount(),
              FailureCount(), SkipCount());
  // Exits 0 only when no check failed.
  return FailureCount() == 0 ? 0 : 1;
}
