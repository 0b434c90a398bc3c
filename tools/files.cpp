/*
 * Holds the name handling and the platform-neutral half of the file helpers; the system calls
 * beneath them (opening devices and streams, reading, closing, removing temporary files) come from
 * tools/files_system.h. NameStart splits a path at the platform's separators, and Extension,
 * BaseName and FolderOf build on it. An OutputFile is opened according to what its name is:
 * standard output and devices are written directly, a regular file through a temporary file. Write
 * gathers bytes in a 128 KiB buffer, Commit flushes it and puts a temporary file in place, and the
 * destructor's Discard removes any temporary file still recorded.
 */
#include "tools/files.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "tools/files_system.h"

namespace vorn {

namespace {

constexpr std::size_t kBufferSize = 1 << 17;

bool IsSeparator(char c) {
#ifdef _WIN32
  // On Windows ":" also ends a folder part, so "C:a.vrn" has the name "a.vrn".
  return c == '/' || c == '\\' || c == ':';
#else
  return c == '/';
#endif
}

// The index just past the last separator: 4 for "dir/a.vrn", 0 when there is none.
std::size_t NameStart(const std::string& path) {
  std::size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1])) --i;
  return i;
}

}  // namespace

// The folder holding path ("." when it names none), for the temporary file.
std::string FolderOf(const std::string& path) {
  const std::size_t start = NameStart(path);
  // The folder keeps its trailing separator: "dir/a.png" gives "dir/".
  if (start == 0) return ".";
  return path.substr(0, start);
}

// The output's name as its temporary file's name carries it, cut (at a
// letter's start) to at most 200 bytes: with what is added around it, the
// temporary name stays within the 255 a folder entry may have, so that a
// name as long as the system allows can still be written.
std::string NameForTemporary(const std::string& path) {
  constexpr std::size_t kMost = 200;
  const std::string name = BaseName(path);
  if (name.size() <= kMost) return name;
  std::size_t end = kMost;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

namespace {

// Only ASCII letters are lowered; every other byte, UTF-8 included, is kept.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::string Extension(const std::string& path) {
  const std::size_t start = NameStart(path);
  const std::size_t dot = path.find_last_of('.');
  // A dot in a folder part does not count: "d.x/a" has none, and "a.tar.VRN" gives ".vrn".
  if (dot == std::string::npos || dot <= start) return "";  // ".hidden" has none
  return Lower(path.substr(dot));
}

std::string WithoutExtension(const std::string& path) {
  // Cuts by the extension's length, so the rest keeps its case: "A.VRN" gives "A".
  return path.substr(0, path.size() - Extension(path).size());
}

std::string BaseName(const std::string& path) { return path.substr(NameStart(path)); }

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || IsSeparator(dir.back())) return dir + name;
#ifdef _WIN32
  return dir + "\\" + name;
#else
  return dir + "/" + name;
#endif
}

bool SameName(const std::string& a, const std::string& b) {
#ifdef _WIN32
  // Case is folded for ASCII letters only.
  return Lower(a) == Lower(b);
#else
  return a == b;
#endif
}

const char kExistsRefusal[] = "already exists; -f or --force replaces it";

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  // owns_handle_ stays false for standard output, so it is never closed here.
  if (handle_ != -1 && owns_handle_) CloseFile(handle_);
  handle_ = -1;
  if (!temp_.empty()) {
    RemoveTemporary(temp_, slot_);
    temp_.clear();
    slot_ = -1;
  }
}

bool OutputFile::Open(const std::string& path, bool replace, std::string* error) {
  path_ = path;
  replace_ = replace;
  // Reserved once so the inserts in Write never reallocate the buffer.
  buffer_.reserve(kBufferSize);
  switch (KindOfOutput(path)) {
    case OutputKind::Standard:
      handle_ = StandardOutput();
      direct_ = true;
      return true;
    case OutputKind::Device:
      if (!OpenDevice(path, &handle_, error)) return false;
      direct_ = owns_handle_ = true;
      return true;
    case OutputKind::Folder:
      *error = "it is a folder";
      return false;
    case OutputKind::Other:
      *error = "it is not a file to write into";
      return false;
    case OutputKind::File:
      break;
  }
  if (!replace && OutputExists(path)) {
    *error = std::string("it ") + kExistsRefusal;
    return false;
  }
  return CreateTemporary(error);
}

bool OutputFile::Commit(std::string* error) {
  if (!Flush()) {
    *error = error_;
    return false;
  }
  // A direct output has nothing to rename; only a temporary file goes through Replace.
  return direct_ || Replace(error);
}

bool OutputFile::Write(const void* data, std::size_t count) {
  // After a failed flush every later Write fails at once, keeping the first reason in error_.
  if (!error_.empty()) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  written_ += count;
  while (count > 0) {
    const std::size_t room = kBufferSize - buffer_.size();
    const std::size_t n = count < room ? count : room;
    buffer_.insert(buffer_.end(), bytes, bytes + n);
    bytes += n;
    count -= n;
    // A full buffer is flushed before more is taken: a 200,000-byte write flushes 131,072 bytes
    // and keeps 68,928.
    if (buffer_.size() == kBufferSize && !Flush()) return false;
  }
  return true;
}

bool MemorySource::ReadAt(std::uint64_t offset, void* to, std::size_t count) {
  // offset is tested first so bytes_.size() - offset cannot wrap; reading 0 bytes at the very end
  // succeeds.
  if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
  if (count > 0) std::memcpy(to, bytes_.data() + offset, count);
  return true;
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error) {
  InputFile file;
  if (!file.Open(path, error)) return false;
  if (file.Size() > SIZE_MAX / 2) {
    *error = "too large to read into memory";
    return false;
  }
  try {
    bytes->resize(static_cast<std::size_t>(file.Size()));
  } catch (const std::bad_alloc&) {
    *error = "too large to read into memory";
    return false;
  }
  if (!bytes->empty() && !file.ReadAt(0, bytes->data(), bytes->size())) {
    *error = "it could not be read to its end";
    return false;
  }
  return true;
}

bool ReadStream(const std::string& path, std::uint64_t limit,
                bool (*looks_right)(const std::uint8_t* so_far, std::size_t count),
                std::vector<std::uint8_t>* bytes, std::string* error) {
  std::intptr_t stream;
  bool owned = false;
  if (!OpenStream(path, &stream, &owned, error)) return false;
  // One byte past the limit tells that there is more than it.
  const std::uint64_t most = limit + 1 < SIZE_MAX ? limit + 1 : SIZE_MAX;
  std::vector<std::uint8_t>& buffer = *bytes;
  std::size_t used = 0;
  bool ok = true;
  while (used < most) {
    if (used == buffer.size()) {
      // The buffer starts at 64 KiB and doubles (128 KiB, 256 KiB, ...), never past most.
      const std::uint64_t wanted = used < (1u << 16) ? (1u << 16) : std::uint64_t{used} * 2;
      try {
        buffer.resize(static_cast<std::size_t>(wanted < most ? wanted : most));
      } catch (const std::bad_alloc&) {
        *error = "out of memory after reading " + std::to_string(used) + " bytes";
        ok = false;
        break;
      }
    }
    const long got = ReadSome(stream, buffer.data() + used, buffer.size() - used);
    if (got < 0) {
      *error = LastSystemError();
      ok = false;
      break;
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
    // An early stop still returns true with the bytes so far, for the caller to judge.
    if (looks_right != nullptr && !looks_right(buffer.data(), used)) break;
  }
  CloseStream(stream, owned);
  buffer.resize(used);
  if (ok && used > limit) {
    *error = "more than " + std::to_string(limit) + " bytes; the rest was not read";
    ok = false;
  }
  return ok;
}

}  // namespace vorn
