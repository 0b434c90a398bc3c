// The tools' files on Windows: wide names, handles, the console's Ctrl+C,
// and replacing a file only once its new bytes are all on disk.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "tools/files.h"
#include "tools/files_system.h"

namespace vorn {

// The explicit size means no terminator is converted. An empty string returns early because a
// zero-length conversion fails.
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], n, nullptr,
                      nullptr);
  return utf8;
}

// Succeeds only if the name converts to the ANSI code page with nothing lost. WC_NO_BEST_FIT_CHARS
// stops look-alike substitutes, so any character outside the code page sets lossy. An empty name
// succeeds with an empty result.
bool AnsiName(const std::string& utf8, std::string* ansi) {
  const std::wstring wide = Wide(utf8);
  if (wide.empty()) {
    ansi->clear();
    return true;
  }
  BOOL lossy = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                              static_cast<int>(wide.size()), nullptr, 0, nullptr, &lossy);
  if (n <= 0 || lossy) return false;
  ansi->assign(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      &(*ansi)[0], n, nullptr, &lossy);
  return !lossy;
}

// Trailing newlines, carriage returns, dots and spaces are stripped so the text can sit inside a
// line. A code with no system text becomes "error N", for example "error 1234".
std::string SystemErrorText(std::uint32_t code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n && text ? std::wstring(text, n) : L"error " + std::to_wstring(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L'.' || message.back() == L' ')) {
    message.pop_back();
  }
  // Some messages name their subject "%1"; the line names it already.
  for (std::size_t at; (at = message.find(L"%1")) != std::wstring::npos;) {
    message.replace(at, 2, L"the file");
  }
  return Utf8(message);
}

std::string LastSystemError() { return SystemErrorText(GetLastError()); }

// A console gets WriteConsoleW, so non-ASCII text shows whatever the console code page is. A
// redirected handle gets the UTF-8 bytes unchanged.
void PrintLine(bool to_error, const std::string& line) {
  HANDLE out = GetStdHandle(to_error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out != INVALID_HANDLE_VALUE && out != nullptr && GetConsoleMode(out, &mode)) {
    const std::wstring wide = Wide(line + "\n");
    DWORD done = 0;
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr);
    return;
  }
  std::FILE* stream = to_error ? stderr : stdout;
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

namespace {

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// The volume serial number plus the two halves of the 64-bit file index; equal values mean the
// same file.
struct Identity {
  DWORD volume, high, low;
  bool operator==(const Identity& o) const {
    return volume == o.volume && high == o.high && low == o.low;
  }
};

// folder is filled only when a pointer is given.
bool IdentityOfHandle(HANDLE h, Identity* id, bool* folder = nullptr) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  *id = Identity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  if (folder) *folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

// Opens the name to look at, not to read or write; INVALID_HANDLE_VALUE when
// there is nothing of that name.
HANDLE Look(const std::string& path) {
  // Access 0 reads only metadata. FILE_FLAG_BACKUP_SEMANTICS lets folders open too. The share
  // flags do not lock other users out.
  return CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool IdentityOf(const std::string& path, Identity* id) {
  HANDLE h = Look(path);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = IdentityOfHandle(h, id);
  CloseHandle(h);
  return ok;
}

// The temporary files of unfinished outputs, for the console handler,
// which runs on a thread of its own: the lock keeps a file and its entry
// changing together.
SRWLOCK g_temps_lock = SRWLOCK_INIT;
// An empty string marks a free slot; ClaimSlot and ReleaseSlot run only under g_temps_lock.
std::wstring g_temps[4];

class TempsHeld {
 public:
  TempsHeld() { AcquireSRWLockExclusive(&g_temps_lock); }
  ~TempsHeld() { ReleaseSRWLockExclusive(&g_temps_lock); }
  TempsHeld(const TempsHeld&) = delete;
  TempsHeld& operator=(const TempsHeld&) = delete;
};

// Returns -1 when all four slots are taken; that file then is not deleted on Ctrl+C.
int ClaimSlot(const std::string& path) {
  for (int i = 0; i < 4; ++i) {
    if (g_temps[i].empty()) {
      g_temps[i] = Wide(path);
      return i;
    }
  }
  return -1;
}

void ReleaseSlot(int slot) {
  if (slot >= 0) g_temps[slot].clear();
}

// Takes the lock and never releases it, since ExitProcess follows. Any thread that later reaches a
// TempsHeld waits instead of changing entries being deleted. The exit code is 130 for Ctrl+C or
// Ctrl+Break and 129 for the other console events.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  AcquireSRWLockExclusive(&g_temps_lock);
  // The file is open for writing, but shared for deletion: it goes when
  // the process's handles close.
  for (const std::wstring& temp : g_temps) {
    if (!temp.empty()) DeleteFileW(temp.c_str());
  }
  ExitProcess(event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 130 : 129);
}

}  // namespace

void RemoveTemporaryFilesOnInterrupt() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool SameFile(const std::string& a, const std::string& b) {
  Identity x, y;
  return IdentityOf(a, &x) && IdentityOf(b, &y) && x == y;
}

// Only disk files compare; a console or pipe on standard output gives false.
bool IsStandardOutput(const std::string& input) {
  const auto disk_file = [](HANDLE h, Identity* id) {
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK &&
           IdentityOfHandle(h, id);
  };
  Identity out, in;
  if (!disk_file(GetStdHandle(STD_OUTPUT_HANDLE), &out)) return false;
  const bool found =
      input == "-" ? disk_file(GetStdHandle(STD_INPUT_HANDLE), &in) : IdentityOf(input, &in);
  return found && in == out;
}

bool IsFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A missing name gives false; an existing console, pipe or other non-disk object gives true.
bool IsStream(const std::string& path) {
  if (path == "-") return true;
  HANDLE h = Look(path);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool stream = GetFileType(h) != FILE_TYPE_DISK;
  CloseHandle(h);
  return stream;
}

// Any existing non-disk object is a Device. A disk object is a Folder, Standard when standard
// output is the same disk file, or otherwise a File. A missing name is a File to be created.
OutputKind KindOfOutput(const std::string& path) {
  if (path == "-") return OutputKind::Standard;
  HANDLE h = Look(path);
  if (h == INVALID_HANDLE_VALUE) return OutputKind::File;
  OutputKind kind = OutputKind::Device;
  Identity id, out;
  bool folder = false;
  if (GetFileType(h) == FILE_TYPE_DISK) {
    kind = OutputKind::File;
    HANDLE standard = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!IdentityOfHandle(h, &id, &folder)) {
      kind = OutputKind::File;
    } else if (folder) {
      kind = OutputKind::Folder;
    } else if (standard != nullptr && standard != INVALID_HANDLE_VALUE &&
               GetFileType(standard) == FILE_TYPE_DISK && IdentityOfHandle(standard, &out) &&
               out == id) {
      kind = OutputKind::Standard;
    }
  }
  CloseHandle(h);
  return kind;
}

bool OutputExists(const std::string& path) {
  return KindOfOutput(path) == OutputKind::File &&
         GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

InputFile::~InputFile() {
  if (handle_ != -1) CloseHandle(AsHandle(handle_));
}

// FILE_SHARE_READ alone keeps other processes from writing the file while it is read. A folder
// cannot be opened this way, so IsFolder picks the message.
bool InputFile::Open(const std::string& path, std::string* error) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = IsFolder(path) ? "it is a folder" : LastSystemError();
    return false;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size)) {
    *error = LastSystemError();
    CloseHandle(h);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  size_ = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}

// Each read carries its own offset in the OVERLAPPED structure. Reads come in chunks of at most 1
// GiB because the count is a DWORD. A read of 0 bytes means the file ended early.
bool InputFile::ReadAt(std::uint64_t offset, void* to, std::size_t count) {
  auto* bytes = static_cast<unsigned char*>(to);
  while (count > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle_), bytes, chunk, &got, &at) || got == 0) return false;
    bytes += got;
    offset += got;
    count -= got;
  }
  return true;
}

bool OpenStream(const std::string& path, std::intptr_t* stream, bool* owned, std::string* error) {
  if (path == "-") {
    *stream = reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE));
    *owned = false;
    return true;
  }
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = IsFolder(path) ? "it is a folder" : LastSystemError();
    return false;
  }
  *stream = reinterpret_cast<std::intptr_t>(h);
  *owned = true;
  return true;
}

// ERROR_BROKEN_PIPE means the writing end of a pipe closed, which is reported as the end of input
// (0).
long ReadSome(std::intptr_t stream, std::uint8_t* to, std::size_t count) {
  DWORD got = 0;
  const DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
  if (ReadFile(AsHandle(stream), to, chunk, &got, nullptr)) return static_cast<long>(got);
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

void CloseStream(std::intptr_t stream, bool owned) {
  if (owned) CloseHandle(AsHandle(stream));
}

std::intptr_t StandardOutput() {
  return reinterpret_cast<std::intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE));
}

bool OpenDevice(const std::string& path, std::intptr_t* handle, std::string* error) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = LastSystemError();
    return false;
  }
  *handle = reinterpret_cast<std::intptr_t>(h);
  return true;
}

void CloseFile(std::intptr_t handle) { CloseHandle(AsHandle(handle)); }

void RemoveTemporary(const std::string& temp, int slot) {
  TempsHeld held;
  DeleteFileW(Wide(temp).c_str());
  ReleaseSlot(slot);
}

// Names the file from the process id and a counter. CREATE_NEW fails on an existing name, and the
// counter then moves on, for up to 100 tries. Any other error stops at once. A folder of "." is
// left off, so the name stays relative.
bool OutputFile::CreateTemporary(std::string* error) {
  static unsigned counter = 0;
  const std::string folder = FolderOf(path_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp =
        (folder == "." ? std::string() : folder) + "." + NameForTemporary(path_) + ".vorn-" +
        std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++) + ".tmp";
    TempsHeld held;
    // Shared for deletion, so that the console handler can remove it.
    HANDLE h = CreateFileW(Wide(temp).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      temp_ = temp;
      slot_ = ClaimSlot(temp);
      handle_ = reinterpret_cast<std::intptr_t>(h);
      owns_handle_ = true;
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  *error = LastSystemError();
  return false;
}

bool OutputFile::Flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    DWORD wrote = 0;
    if (!WriteFile(AsHandle(handle_), buffer_.data() + done,
                   static_cast<DWORD>(buffer_.size() - done), &wrote, nullptr) ||
        wrote == 0) {
      error_ = LastSystemError();
      return false;
    }
    done += wrote;
  }
  buffer_.clear();
  return true;
}

// FlushFileBuffers puts the bytes on disk before the move. MOVEFILE_WRITE_THROUGH makes the move
// return only once it is done on disk. Without replace_, the move fails when the target exists,
// and that failure becomes the refusal text.
bool OutputFile::Replace(std::string* error) {
  if (!FlushFileBuffers(AsHandle(handle_))) {
    *error = LastSystemError();
    return false;
  }
  CloseHandle(AsHandle(handle_));
  handle_ = -1;
  TempsHeld held;
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace_ ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!MoveFileExW(Wide(temp_).c_str(), Wide(path_).c_str(), flags)) {
    const DWORD code = GetLastError();
    *error = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
                 ? std::string("it ") + kExistsRefusal
                 : SystemErrorText(code);
    return false;
  }
  ReleaseSlot(slot_);
  slot_ = -1;
  temp_.clear();
  return true;
}

}  // namespace vorn
