#include "tools/files.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace vorn {

namespace {

constexpr std::size_t kBufferSize = 1 << 17;

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\' || c == ':';
#else
  return c == '/';
#endif
}

std::size_t NameStart(const std::string& path) {
  std::size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1])) --i;
  return i;
}

// The folder holding path ("." when it names none), for the temporary file.
std::string FolderOf(const std::string& path) {
  const std::size_t start = NameStart(path);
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
  if (dot == std::string::npos || dot <= start) return "";  // ".hidden" has none
  return Lower(path.substr(dot));
}

std::string WithoutExtension(const std::string& path) {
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
  return Lower(a) == Lower(b);
#else
  return a == b;
#endif
}

#ifdef _WIN32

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

struct Identity {
  DWORD volume, high, low;
  bool operator==(const Identity& o) const {
    return volume == o.volume && high == o.high && low == o.low;
  }
};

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
std::wstring g_temps[4];

class TempsHeld {
 public:
  TempsHeld() { AcquireSRWLockExclusive(&g_temps_lock); }
  ~TempsHeld() { ReleaseSRWLockExclusive(&g_temps_lock); }
  TempsHeld(const TempsHeld&) = delete;
  TempsHeld& operator=(const TempsHeld&) = delete;
};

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

bool IsStream(const std::string& path) {
  if (path == "-") return true;
  HANDLE h = Look(path);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool stream = GetFileType(h) != FILE_TYPE_DISK;
  CloseHandle(h);
  return stream;
}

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

namespace {

using StreamHandle = HANDLE;

// A handle to read a stream from; false with the reason.
bool OpenStream(const std::string& path, HANDLE* h, bool* owned, std::string* error) {
  if (path == "-") {
    *h = GetStdHandle(STD_INPUT_HANDLE);
    *owned = false;
    return true;
  }
  *h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                   OPEN_EXISTING, 0, nullptr);
  if (*h == INVALID_HANDLE_VALUE) {
    *error = IsFolder(path) ? "it is a folder" : LastSystemError();
    return false;
  }
  *owned = true;
  return true;
}

// Reads up to count bytes; 0 at the end, -1 on an error.
long ReadSome(HANDLE h, std::uint8_t* to, std::size_t count) {
  DWORD got = 0;
  const DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
  if (ReadFile(h, to, chunk, &got, nullptr)) return static_cast<long>(got);
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

void CloseStream(HANDLE h, bool owned) {
  if (owned) CloseHandle(h);
}

}  // namespace

namespace {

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

void RemoveFile(const std::string& path) { DeleteFileW(Wide(path).c_str()); }

}  // namespace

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

#else  // POSIX

std::string LastSystemError() { return std::strerror(errno); }

void PrintLine(bool to_error, const std::string& line) {
  std::FILE* stream = to_error ? stderr : stdout;
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

namespace {

// The temporary files of unfinished outputs, where the signal handler
// finds them: fixed arrays, as it may not allocate, and a slot is changed
// only with the interrupts held back.
constexpr int kSlots = 4;
constexpr std::size_t kSlotPath = 8192;
struct TempSlot {
  volatile std::sig_atomic_t used;
  char path[kSlotPath];
};
TempSlot g_temps[kSlots];

const int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

class TempsHeld {
 public:
  TempsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kInterrupts) sigaddset(&set, signal);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~TempsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  TempsHeld(const TempsHeld&) = delete;
  TempsHeld& operator=(const TempsHeld&) = delete;

 private:
  sigset_t old_;
};

int ClaimSlot(const std::string& path) {
  if (path.size() >= kSlotPath) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (!g_temps[i].used) {
      std::memcpy(g_temps[i].path, path.c_str(), path.size() + 1);
      g_temps[i].used = 1;
      return i;
    }
  }
  return -1;
}

void ReleaseSlot(int slot) {
  if (slot >= 0) g_temps[slot].used = 0;
}

// Only async-signal-safe calls: unlink the prepared names, then end as the
// signal would have.
extern "C" void OnInterrupt(int signal) {
  for (const TempSlot& slot : g_temps) {
    if (slot.used) ::unlink(slot.path);
  }
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal, &plain, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

bool RenameWithoutReplacing(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without it: a new link does not replace either.
  if (::link(from, to) == 0) {
    ::unlink(from);
    return true;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS) return false;
  // Nor links: the name is looked at, then taken.
  struct stat st;
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from, to) == 0;
}

}  // namespace

void RemoveTemporaryFilesOnInterrupt() {
  for (int signal : kInterrupts) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction act {};
    act.sa_handler = OnInterrupt;
    sigemptyset(&act.sa_mask);
    for (int other : kInterrupts) sigaddset(&act.sa_mask, other);
    sigaction(signal, &act, nullptr);
  }
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat x, y;
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

bool IsStandardOutput(const std::string& input) {
  struct stat in, out;
  if (::fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode)) return false;
  const int found = input == "-" ? ::fstat(STDIN_FILENO, &in) : ::stat(input.c_str(), &in);
  return found == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsStream(const std::string& path) {
  struct stat st;
  return path == "-" ||
         (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
}

OutputKind KindOfOutput(const std::string& path) {
  if (path == "-") return OutputKind::Standard;
  struct stat st, out;
  if (::stat(path.c_str(), &st) != 0) return OutputKind::File;
  if (::fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino) {
    return OutputKind::Standard;
  }
  if (S_ISREG(st.st_mode)) return OutputKind::File;
  if (S_ISDIR(st.st_mode)) return OutputKind::Folder;
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    return OutputKind::Device;
  }
  return OutputKind::Other;
}

bool OutputExists(const std::string& path) {
  struct stat st;
  return KindOfOutput(path) == OutputKind::File && ::lstat(path.c_str(), &st) == 0;
}

InputFile::~InputFile() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
}

bool InputFile::Open(const std::string& path, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = LastSystemError();
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    *error = S_ISDIR(st.st_mode) ? "it is a folder" : LastSystemError();
    ::close(fd);
    return false;
  }
  handle_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool InputFile::ReadAt(std::uint64_t offset, void* to, std::size_t count) {
  auto* bytes = static_cast<unsigned char*>(to);
  while (count > 0) {
    ssize_t got = ::pread(static_cast<int>(handle_), bytes, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    offset += static_cast<std::uint64_t>(got);
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

namespace {

using StreamHandle = int;

bool OpenStream(const std::string& path, int* fd, bool* owned, std::string* error) {
  if (path == "-") {
    *fd = STDIN_FILENO;
    *owned = false;
    return true;
  }
  *fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (*fd < 0 || ::fstat(*fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    *error = *fd >= 0 && S_ISDIR(st.st_mode) ? "it is a folder" : LastSystemError();
    if (*fd >= 0) ::close(*fd);
    return false;
  }
  *owned = true;
  return true;
}

long ReadSome(int fd, std::uint8_t* to, std::size_t count) {
  for (;;) {
    const ssize_t got = ::read(fd, to, count > (1u << 30) ? (1u << 30) : count);
    if (got < 0 && errno == EINTR) continue;
    return static_cast<long>(got);
  }
}

void CloseStream(int fd, bool owned) {
  if (owned) ::close(fd);
}

}  // namespace

namespace {

std::intptr_t StandardOutput() { return STDOUT_FILENO; }

bool OpenDevice(const std::string& path, std::intptr_t* handle, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = LastSystemError();
    return false;
  }
  *handle = fd;
  return true;
}

void CloseFile(std::intptr_t handle) { ::close(static_cast<int>(handle)); }

void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace

bool OutputFile::CreateTemporary(std::string* error) {
  // The mode of the file it replaces, or the one a new file would get.
  struct stat st;
  mode_t mode;
  if (::stat(path_.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  std::string pattern = JoinPath(FolderOf(path_), "." + NameForTemporary(path_) + ".vorn-XXXXXX");
  int fd;
  {
    TempsHeld held;
    fd = ::mkstemp(&pattern[0]);
    if (fd >= 0) {
      temp_ = pattern;
      slot_ = ClaimSlot(temp_);
    }
  }
  if (fd < 0) {
    *error = LastSystemError();
    return false;
  }
  handle_ = fd;
  owns_handle_ = true;
  ::fchmod(fd, mode);
  return true;
}

bool OutputFile::Flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t wrote =
        ::write(static_cast<int>(handle_), buffer_.data() + done, buffer_.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error_ = wrote < 0 ? LastSystemError() : "nothing could be written";
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  buffer_.clear();
  return true;
}

bool OutputFile::Replace(std::string* error) {
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  if (::fsync(fd) != 0) {
    *error = LastSystemError();
    ::close(fd);
    return false;
  }
  if (::close(fd) != 0) {
    *error = LastSystemError();
    return false;
  }
  TempsHeld held;
  const bool placed = replace_ ? ::rename(temp_.c_str(), path_.c_str()) == 0
                               : RenameWithoutReplacing(temp_.c_str(), path_.c_str());
  if (!placed) {
    *error = errno == EEXIST ? std::string("it ") + kExistsRefusal : LastSystemError();
    return false;
  }
  ReleaseSlot(slot_);
  slot_ = -1;
  temp_.clear();
  return true;
}

#endif

const char kExistsRefusal[] = "already exists; -f or --force replaces it";

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (handle_ != -1 && owns_handle_) CloseFile(handle_);
  handle_ = -1;
  if (!temp_.empty()) {
    TempsHeld held;
    RemoveFile(temp_);
    ReleaseSlot(slot_);
    temp_.clear();
    slot_ = -1;
  }
}

bool OutputFile::Open(const std::string& path, bool replace, std::string* error) {
  path_ = path;
  replace_ = replace;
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
  return direct_ || Replace(error);
}

bool OutputFile::Write(const void* data, std::size_t count) {
  if (!error_.empty()) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  written_ += count;
  while (count > 0) {
    const std::size_t room = kBufferSize - buffer_.size();
    const std::size_t n = count < room ? count : room;
    buffer_.insert(buffer_.end(), bytes, bytes + n);
    bytes += n;
    count -= n;
    if (buffer_.size() == kBufferSize && !Flush()) return false;
  }
  return true;
}

bool MemorySource::ReadAt(std::uint64_t offset, void* to, std::size_t count) {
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
  StreamHandle stream;
  bool owned = false;
  if (!OpenStream(path, &stream, &owned, error)) return false;
  // One byte past the limit tells that there is more than it.
  const std::uint64_t most = limit + 1 < SIZE_MAX ? limit + 1 : SIZE_MAX;
  std::vector<std::uint8_t>& buffer = *bytes;
  std::size_t used = 0;
  bool ok = true;
  while (used < most) {
    if (used == buffer.size()) {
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
