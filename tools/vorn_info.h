// What the plug-in answers for a file, told from its header and layer
// records alone: the file is read at 64-bit offsets, never loaded whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decode/decode.h"

namespace vorn {

struct LayerCounts {
  std::uint32_t runs;
  std::uint32_t literals;
};

struct FileVerdict {
  std::uint64_t size = 0;
  bool has_header = false;
  FileHeader header{};
  std::vector<LayerCounts> layers;  // the layer records found whole
  std::uint64_t end = 0;            // the byte after the last of them
  // What GetPicture answers for the file at offset 0, and why in words.
  std::int32_t result = ResultUnknownFormat;
  std::string reason;
  std::uint64_t memory = 0;  // bytes the plug-in holds at once to decode it
};

// False (with the system's reason) only when the file cannot be read.
bool JudgeVornFile(const std::string& path, FileVerdict* verdict, std::string* error);

// A plug-in result code in words.
const char* ResultInWords(std::int32_t result);

}  // namespace vorn
