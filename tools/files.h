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

// A command line refused before any work: why, where to read more, and 2;
// one line, as every error is.
inline int Refuse(const char* tool, const std::string& what) {
  PrintLine(true, std::string(tool) + ": " + what + " (" + tool + " --help tells more)");
  return 2;
}

// --- reading -------------------------------------------------------------

// Bytes to read at any 64-bit offset: a file, or bytes held in memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Reads exactly count bytes at offset; false at the end or on an error.
  virtual bool ReadAt(std::uint64_t offset, void* to, std::size_t count) = 0;
};

// A file opened for reading.
class InputFile : public ByteSource {
 public:
  InputFile() = default;
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool Open(const std::string& path, std::string* error);
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, void* to, std::size_t count) override;

 private:
  std::intptr_t handle_ = -1;
  std::uint64_t size_ = 0;
};

// Bytes already in memory, read as a file would be.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(std::uint64_t offset, void* to, std::size_t count) override;

 private:
  const std::vector<std::uint8_t>& bytes_;
};

// The whole file, or false with the reason.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error);

// True for "-" (standard input) and for a name that exists and is neither
// a regular file nor a folder (links followed): a pipe, a FIFO, a terminal,
// a device. A stream is read once, from its start to its end.
bool IsStream(const std::string& path);

// Reads a stream ("-" is standard input) into memory as its bytes arrive,
// the buffer growing with them. More than limit bytes is refused without
// reading further. looks_right, given what has arrived so far, may end the
// reading early (false: the rest is of no use, as when the first bytes
// are already not what the caller takes).
bool ReadStream(const std::string& path, std::uint64_t limit,
                bool (*looks_right)(const std::uint8_t* so_far, std::size_t count),
                std::vector<std::uint8_t>* bytes, std::string* error);

// True when both names exist and are the same file (the same file reached
// by two spellings, links included).
bool SameFile(const std::string& a, const std::string& b);

// True when standard output is a regular file (a disk file on Windows) and
// the input is that very file: a name for it, or "-" when standard input
// is it too (vorn-convert a.vrn - >>a.vrn, vorn-convert - - <a.vrn >>a.vrn).
bool IsStandardOutput(const std::string& input);

// True when the name exists and is a folder.
bool IsFolder(const std::string& path);

// --- writing -------------------------------------------------------------

// What writing to a name means, decided by what the name is, never by
// where it lives.
enum class OutputKind {
  File,      // a regular file, or no file yet: written through a temporary file
  Standard,  // "-", or the very file standard output already is
  Device,    // an existing character device (a terminal), FIFO or socket: written directly
  Folder,    // refused
  Other,     // something else that is not a file to write (a block device)
};
OutputKind KindOfOutput(const std::string& path);

// True when writing to the name would replace a file that exists (a link
// included); never for standard output or a device.
bool OutputExists(const std::string& path);

// The tail of the line that refuses an existing output.
extern const char kExistsRefusal[];

// An output that never leaves a half-written file: the bytes of a File go
// to a new temporary file in the same folder, which Commit flushes to the
// disk and renames to the name; until then an existing file of that name is
// as it was, and on any failure, on SIGINT, SIGTERM or SIGHUP (Ctrl-C and
// closing the console on Windows, once RemoveTemporaryFilesOnInterrupt is
// called) or without Commit the temporary file is removed. Standard output
// and devices are written directly.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // replace: an existing file of that name may be replaced; without it the
  // name must still be free when Commit puts the file there.
  bool Open(const std::string& path, bool replace, std::string* error);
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
  // A new temporary file beside path_, known to the interrupt handler.
  bool CreateTemporary(std::string* error);
  // Puts the finished temporary file on the disk and in the name's place.
  bool Replace(std::string* error);
  void Discard();
  std::string path_, temp_, error_;
  std::intptr_t handle_ = -1;
  bool direct_ = false, owns_handle_ = false, replace_ = false;
  int slot_ = -1;  // where the interrupt handler finds temp_
  std::vector<std::uint8_t> buffer_;
  std::uint64_t written_ = 0;
};

// Called once at the start of a command: an interrupt (see OutputFile)
// removes the temporary files of unfinished outputs, then ends the command
// as the signal would (status 128 + the signal's number; on Windows 130 for
// Ctrl-C or Ctrl-Break and 129 for a closed console, logoff or shutdown).
// A signal the command was started ignoring stays ignored.
void RemoveTemporaryFilesOnInterrupt();

#ifdef _WIN32
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
// A system error code in the system's words.
std::string SystemErrorText(std::uint32_t code);
// The name in the ANSI code page, for calls that take only that; false when
// some letter has no place in it.
bool AnsiName(const std::string& utf8, std::string* ansi);
#endif

}  // namespace vorn
