// The bitmap as Windows itself reads it: GDI draws each decoded picture
// into a 32-bit DIB section, and every pixel must be the colour that the
// .vrn file's own palette gives its index. This proves the header and the
// colour table by Windows' own reader, against the file, not against the
// plug-in's bytes.
#include "tests/win32/host.h"

void CheckDrawing(const Plugin& p, const std::string& source) {
  for (const char* name : {"samples\\landscape.vrn", "samples\\odd-width.vrn", "samples\\tiny.vrn",
                           "tests\\fixtures\\costly-width-3-split.vrn"}) {
    const std::string path = source + "\\" + name;
    Bytes file;
    if (!ReadAll(path, &file) || file.size() < 21 + 768) {
      Check(false, std::string("read the palette of ") + name);
      continue;
    }
    const unsigned char* palette = file.data() + 21;  // red, green, blue per entry
    HLOCAL info_block = nullptr, pixel_block = nullptr;
    if (p.get_picture(path.c_str(), 0, 0, &info_block, &pixel_block, nullptr, 0) != 0) {
      Check(false, std::string("decode ") + name);
      continue;
    }
    const auto* info = static_cast<const unsigned char*>(LocalLock(info_block));
    const auto* pixels = static_cast<const unsigned char*>(LocalLock(pixel_block));
    Check(info != nullptr && pixels != nullptr, std::string("both blocks lock: ") + name);
    if (info == nullptr || pixels == nullptr) {
      LocalFree(info_block);
      LocalFree(pixel_block);
      continue;
    }
    const int width = static_cast<int>(U32(info + 4)), height = static_cast<int>(U32(info + 8));
    const int stride = (width + 3) & ~3;

    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO target{};
    target.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    target.bmiHeader.biWidth = width;
    target.bmiHeader.biHeight = -height;  // top row first
    target.bmiHeader.biPlanes = 1;
    target.bmiHeader.biBitCount = 32;
    target.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &target, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, dib);
    const int lines = SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, pixels,
                                        reinterpret_cast<const BITMAPINFO*>(info), DIB_RGB_COLORS);
    GdiFlush();
    Check(dib != nullptr && lines == height, std::string("GDI draws ") + name);
    int wrong = 0;
    for (int y = 0; dib != nullptr && lines == height && y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const unsigned char index = pixels[(height - 1 - y) * stride + x];
        const unsigned char* colour = palette + 3 * index;
        // A 32-bit DIB pixel is blue, green, red, unused, from its low byte.
        const std::uint32_t got = static_cast<const std::uint32_t*>(bits)[y * width + x] & 0xFFFFFF;
        const std::uint32_t want = colour[2] | (colour[1] << 8) | (colour[0] << 16);
        wrong += got != want;
      }
    }
    Check(wrong == 0, std::string(name) + ": every pixel GDI drew has its index's colour in the " +
                          "file's palette (" + std::to_string(wrong) + " differ)");
    SelectObject(dc, old);
    DeleteObject(dib);
    DeleteDC(dc);
    LocalUnlock(info_block);
    LocalUnlock(pixel_block);
    LocalFree(info_block);
    LocalFree(pixel_block);
  }
}
