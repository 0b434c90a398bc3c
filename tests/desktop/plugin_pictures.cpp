/*
 * Builds the pictures and verdicts that the host tests compare against. It reads the two CSV
 * tables of file names and expected results, and decodes a file with the reference decoder into
 * rows, palette and transparent index. It also builds synthetic images through the writer. Every
 * path is taken relative to the source directory.
 */
#include "tests/desktop/plugin_pictures.h"

#include <fstream>
#include <sstream>

namespace vorn_desktop_test {

std::vector<TableRow> ExpectedRows() {
  std::vector<TableRow> rows;
  for (const char* table : {"tests/expected.csv", "tests/corpus_expected.csv"}) {
    std::ifstream in(vorn_test::SourceDir() + "/" + table);
    EXPECT_TRUE(in) << table;
    for (std::string line; std::getline(in, line);) {
      // Blank lines and lines starting with '#' are skipped; only the first two comma-separated
      // fields are read, and any others are ignored.
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      TableRow row;
      std::string result;
      std::getline(fields, row.file, ',');
      std::getline(fields, result, ',');
      row.result = std::stoi(result);
      rows.push_back(row);
    }
  }
  // Flags a table that did not open or was cut short, since together they hold more than 300 rows.
  EXPECT_GT(rows.size(), 300u);
  return rows;
}

Bytes ReadSourceFile(const std::string& file) {
  Bytes bytes;
  EXPECT_TRUE(vorn::LoadBytes(vorn_test::SourceDir() + "/" + file, &bytes)) << file;
  return bytes;
}

// The alpha is 0 only for the transparent index; every other index is fully opaque.
std::array<std::uint8_t, 4> ExpectedPicture::Rgba(std::uint32_t x, std::uint32_t y) const {
  const std::uint8_t index = rows[y][x];
  const auto& colour = palette[index];
  return {colour[0], colour[1], colour[2],
          static_cast<std::uint8_t>(index == transparent ? 0 : 255)};
}

ExpectedPicture DecodeStepByStep(const Bytes& image) {
  ExpectedPicture picture;
  picture.verdict = vorn_reference::Judge(image, kPlatformMaxBlock);
  const vorn_reference::Picture decoded = vorn_reference::Decode(image, kPlatformMaxBlock);
  picture.result = decoded.result;
  if (decoded.result != ResultOk) return picture;
  picture.width = ReadU32(decoded.info.data() + 4);
  picture.height = ReadU32(decoded.info.data() + 8);
  // The bitmap does not carry it; the file's header does.
  picture.transparent = image[20];
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t* entry = decoded.info.data() + kBitmapHeaderSize + 4 * i;
    // Colour table entries are stored blue, green, red, so they are reversed into red, green,
    // blue.
    picture.palette[i] = {entry[2], entry[1], entry[0]};
  }
  // Bitmap rows are padded to a multiple of 4 bytes, so a width of 157 gives a stride of 160.
  const std::size_t stride = (std::size_t{picture.width} + 3) & ~std::size_t{3};
  for (std::uint32_t y = 0; picture.width != 0 && y < picture.height; ++y) {
    // Bitmap rows run bottom-up, so top row y is stored row height - 1 - y.
    const std::uint8_t* row = decoded.pixels.data() + (picture.height - 1 - y) * stride;
    picture.rows.emplace_back(row, row + picture.width);
  }
  return picture;
}

Bytes MakeColourImage(std::int32_t width, std::int32_t height, std::uint8_t transparent,
                      const std::vector<std::vector<std::uint8_t>>& layers) {
  vorn::Palette palette{};
  for (int i = 0; i < 256; ++i) {
    palette[3 * i] = static_cast<std::uint8_t>(i);
    palette[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
    palette[3 * i + 2] = static_cast<std::uint8_t>(i * 7);
  }
  return vorn::Serialize(vorn::MakeImage(width, height, transparent, palette, layers));
}

Bytes MakeLargeNoisyImage(std::int32_t width, std::int32_t height) {
  const std::size_t count = std::size_t(width) * std::size_t(height);
  std::vector<std::uint8_t> front(count), back(count);
  std::uint32_t state = 7;
  for (std::size_t p = 0; p < count; ++p) {
    // A fixed seed of 7 gives the same picture on every run.
    state = state * 1103515245u + 12345u;
    const std::uint8_t noise = static_cast<std::uint8_t>(state >> 24);
    // Index 0 is the transparent index passed below, so these pixels show the back layer.
    front[p] = noise % 5 == 0 ? 0 : noise;  // a fifth see-through
    back[p] = static_cast<std::uint8_t>(state >> 16);
  }
  return MakeColourImage(width, height, 0, {front, back});
}

}  // namespace vorn_desktop_test
