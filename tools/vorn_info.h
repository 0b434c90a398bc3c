// What a VORN file holds, told from its header and layer records alone (a
// file is read at 64-bit offsets, never loaded whole), and the answer the
// plug-in's GetPicture should give for it, with the reason in words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "tools/files.h"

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
  // What GetPicture should answer for the bytes (a file from offset 0, or
  // the same bytes in memory), and why in words; the plug-in's own answer
  // is the verdict, this explains it when the two agree.
  std::int32_t result = ResultUnknownFormat;
  std::string reason;
  std::uint64_t memory = 0;  // bytes the plug-in should hold at once to decode it
};

// False (with the reason) only when the bytes cannot be read. in_memory:
// the plug-in is to be handed the bytes, not the file's name.
bool JudgeVorn(ByteSource* source, bool in_memory, FileVerdict* verdict, std::string* error);

// A plug-in result code in words.
const char* ResultInWords(std::int32_t result);

}  // namespace vorn
