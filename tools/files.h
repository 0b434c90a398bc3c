// What the tools need of the file system, the same on Linux and Windows.
// Names are UTF-8 everywhere; on Windows they reach the system through its
// wide (UTF-16) calls, so any name a user can type works.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace vorn {

// --- names ---------------------------------------------------------------

// The extension of the last part of path, lower case, dot included
// (".png"), or "" when it has none.
std::string Extension(const std::string& path);
// path without its extension.
std::string WithoutExtension(const std::string& path);
// The last part of path.
std::string BaseName(const std::string& path);
// dir and name joined by the platform's separator.
std::string JoinPath(const std::string& dir, const std::string& name);
// Two output names that would be one file: equal, ignoring case on Windows.
bool SameName(const std::string& a, const std::string& b);

// --- the system's words for what went wrong ------------------------------

// The reason the last system call failed, in the system's words.
std::string LastSystemError();

// Writes a line (UTF-8, newline added) to standard output or error; on a
// Windows console through the wide calls, so every letter shows.
void PrintLine(bool to_error, const std::string& line);

// "TOOL: SUBJECT: WHAT" on standard error: one line for each failure.
inline void Complain(const char* tool, const std::string& subject, const std::string& what) {
  PrintLine(true, std::string(tool) + ": " + subject + ": " + what);
}

// Runs a command's work; memory that runs out anywhere in it is a line
// saying so and status 1, never an abort (outputs on the way are removed as
// the stack unwinds).
template <class Work>
int RunReportingMemory(const char* tool, Work work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    PrintLine(true, std::string(tool) + ": out of memory");
    return 1;
  }
}

// A command line refused before any work: why, where to read more, and 2.
inline int Refuse(const char* tool, const std::string& what) {
  PrintLine(true, std::string(tool) + ": " + what);
  PrintLine(true, std::string("(") + tool + " --help tells more)");
  return 2;
}

// --- reading -------------------------------------------------------------

// A file opened for reading at any 64-bit offset.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool Open(const std::string& path, std::string* error);
  std::uint64_t Size() const { return size_; }
  // Reads exactly count bytes at offset; false at the end or on an error.
  bool ReadAt(std::uint64_t offset, void* to, std::size_t count);

 private:
  std::intptr_t handle_ = -1;
  std::uint64_t size_ = 0;
};

// The whole file, or false with the reason.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error);

// True when both names exist and are the same file (the same file reached
// by two spellings, links included).
bool SameFile(const std::string& a, const std::string& b);

// True when the name exists and is a folder.
bool IsFolder(const std::string& path);

// True when the name exists and is neither a regular file nor a folder: a
// terminal, a pipe, /dev/stdout, NUL.
bool IsDevice(const std::string& path);

// --- writing -------------------------------------------------------------

// An output that never leaves a half-written file: the bytes go to a new
// temporary file in the same folder, which Commit flushes to the disk and
// renames over the name; until then an existing file of that name is as it
// was, and on any failure (or without Commit) the temporary file is
// removed. "-" is standard output, and a name that is not a regular file
// (a terminal, a pipe, /dev/null) is written directly.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Open(const std::string& path, std::string* error);
  bool Write(const void* data, std::size_t count);
  // Flushes, and renames the temporary file into place.
  bool Commit(std::string* error);
  // The reason the last Write failed.
  const std::string& error() const { return error_; }
  // Written straight to standard output or a device, not a regular file.
  bool direct() const { return direct_; }
  std::uint64_t written() const { return written_; }

 private:
  bool Flush();
  // Puts the finished temporary file on the disk and in the name's place.
  bool Replace(std::string* error);
  std::string path_, temp_, error_;
  std::intptr_t handle_ = -1;
  bool direct_ = false, owns_handle_ = false;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t written_ = 0;
};

#ifdef _WIN32
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
// The name in the ANSI code page, for calls that take only that; false when
// some letter has no place in it.
bool AnsiName(const std::string& utf8, std::string* ansi);
#endif

}  // namespace vorn
