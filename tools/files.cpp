#include "tools/files.h"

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

std::string LastSystemError() {
  const DWORD code = GetLastError();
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
  return Utf8(message);
}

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
};

bool IdentityOf(const std::string& path, Identity* id) {
  HANDLE h =
      CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (ok) *id = Identity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return ok;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  Identity x, y;
  return IdentityOf(a, &x) && IdentityOf(b, &y) && x.volume == y.volume && x.high == y.high &&
         x.low == y.low;
}

bool IsFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsDevice(const std::string& path) {
  HANDLE h = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool device = GetFileType(h) != FILE_TYPE_DISK;
  CloseHandle(h);
  return device;
}

InputFile::~InputFile() {
  if (handle_ != -1) CloseHandle(AsHandle(handle_));
}

bool InputFile::Open(const std::string& path, std::string* error) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = LastSystemError();
    return false;
  }
  LARGE_INTEGER size;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      !GetFileSizeEx(h, &size)) {
    *error =
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "it is a folder" : LastSystemError();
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

OutputFile::~OutputFile() {
  if (handle_ != -1 && owns_handle_) CloseHandle(AsHandle(handle_));
  if (!temp_.empty()) DeleteFileW(Wide(temp_).c_str());
}

bool OutputFile::Open(const std::string& path, std::string* error) {
  path_ = path;
  buffer_.reserve(kBufferSize);
  if (path == "-") {
    handle_ = reinterpret_cast<std::intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE));
    direct_ = true;
    return true;
  }
  const std::wstring wide = Wide(path);
  // A device or pipe is written directly; only a regular file is replaced.
  HANDLE existing = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    if (GetFileType(existing) != FILE_TYPE_DISK) {
      handle_ = reinterpret_cast<std::intptr_t>(existing);
      direct_ = owns_handle_ = true;
      return true;
    }
    CloseHandle(existing);
  }
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string folder = FolderOf(path);
    temp_ = (folder == "." ? std::string() : folder) + "." + BaseName(path) + ".vorn-" +
            std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++) + ".tmp";
    HANDLE h = CreateFileW(Wide(temp_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<std::intptr_t>(h);
      owns_handle_ = true;
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  *error = LastSystemError();
  temp_.clear();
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
  if (!MoveFileExW(Wide(temp_).c_str(), Wide(path_).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *error = LastSystemError();
    return false;
  }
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

bool SameFile(const std::string& a, const std::string& b) {
  struct stat x, y;
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsDevice(const std::string& path) {
  // /dev/stdout may lead to a regular file, but is never one to replace.
  if (path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0) return true;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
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

OutputFile::~OutputFile() {
  if (handle_ != -1 && owns_handle_) ::close(static_cast<int>(handle_));
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool OutputFile::Open(const std::string& path, std::string* error) {
  path_ = path;
  buffer_.reserve(kBufferSize);
  if (path == "-" || path == "/dev/stdout") {
    handle_ = STDOUT_FILENO;
    direct_ = true;
    return true;
  }
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    *error = "it is a folder";
    return false;
  }
  // A device or pipe is written directly; only a regular file is replaced.
  if (IsDevice(path)) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      *error = LastSystemError();
      return false;
    }
    handle_ = fd;
    direct_ = owns_handle_ = true;
    return true;
  }
  std::string pattern = JoinPath(FolderOf(path), "." + BaseName(path) + ".vorn-XXXXXX");
  int fd = ::mkstemp(&pattern[0]);
  if (fd < 0) {
    *error = LastSystemError();
    return false;
  }
  temp_ = pattern;
  handle_ = fd;
  owns_handle_ = true;
  // The mode a new file would get, or the one of the file it replaces.
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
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
  if (::fsync(static_cast<int>(handle_)) != 0 || ::close(static_cast<int>(handle_)) != 0) {
    *error = LastSystemError();
    handle_ = -1;
    return false;
  }
  handle_ = -1;
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    *error = LastSystemError();
    return false;
  }
  temp_.clear();
  return true;
}

#endif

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

}  // namespace vorn
