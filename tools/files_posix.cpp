// The tools' files on Linux and other POSIX systems: descriptors, the
// interrupting signals, and replacing a file only once its new bytes are
// all on disk, with the old file's mode.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/files.h"
#include "tools/files_system.h"

namespace vorn {

// Reads errno, so it must be called right after the failing call, before anything else can change
// errno.
std::string LastSystemError() { return std::strerror(errno); }

// Flushing after every line means each line reaches its stream before the tool goes on, even when
// the stream is fully buffered because it is redirected.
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
// The handler reads a slot only when used is non-zero, and ClaimSlot copies the path before it
// sets used, so the handler never reads a half-copied path.
struct TempSlot {
  volatile std::sig_atomic_t used;
  char path[kSlotPath];
};
TempSlot g_temps[kSlots];

// The same three signals are blocked by TempsHeld, caught by OnInterrupt and masked while that
// handler runs.
const int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// Blocks the interrupts while it lives and then restores the mask it found, rather than unblocking
// them. A TempsHeld nested inside another block therefore leaves the outer block in place.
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

// Returns -1 when the path does not fit with its terminator (8191 bytes fit, 8192 do not) or when
// all slots are taken. That temporary file is then not removed on an interrupt. The caller holds a
// TempsHeld.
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

// A slot of -1, as returned by a failed claim, is ignored.
void ReleaseSlot(int slot) {
  if (slot >= 0) g_temps[slot].used = 0;
}

// Only async-signal-safe calls: unlink the prepared names, then end as the
// signal would have.
extern "C" void OnInterrupt(int signal) {
  for (const TempSlot& slot : g_temps) {
    if (slot.used) ::unlink(slot.path);
  }
  // Restores the default action and unblocks the signal, since it is blocked while its own handler
  // runs. Raising it again then ends the process by that signal, so the parent sees the signal.
  // _exit is reached only if the raise returns; it gives, for example, 130 for SIGINT, whose
  // number is 2.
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

// Tries three ways in turn. EINVAL or ENOSYS from renameat2 mean the flag or the call is not
// supported, so the code moves on to link. Any other error, including EEXIST, is final.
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
  // Sets errno to EEXIST so that Replace reports the refusal text rather than a system message.
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from, to) == 0;
}

}  // namespace

// A signal already ignored, for example under nohup, stays ignored. Masking all three in sa_mask
// keeps a second interrupt from entering the handler while it unlinks.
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

// Compares device and inode after following links; false if either name cannot be stat'ed.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat x, y;
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

// True only when standard output is a regular file; "-" compares against standard input's
// descriptor instead of a name.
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

// Anything that exists and is neither a regular file nor a folder counts, as does "-". A missing
// path gives false.
bool IsStream(const std::string& path) {
  struct stat st;
  return path == "-" ||
         (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
}

// A missing path is File, the output to be created. The standard-output check comes before the
// type checks, so a regular file that standard output already points at is Standard.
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

// lstat also finds a symbolic link whose target is missing, which KindOfOutput reports as File
// because stat fails on it.
bool OutputExists(const std::string& path) {
  struct stat st;
  return KindOfOutput(path) == OutputKind::File && ::lstat(path.c_str(), &st) == 0;
}

InputFile::~InputFile() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
}

// The size is taken once, at open; ReadAt does not look at it again.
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

// Loops over short reads and retries on EINTR. A return of 0 means the file ended before count
// bytes and counts as failure.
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

bool OpenStream(const std::string& path, std::intptr_t* stream, bool* owned, std::string* error) {
  if (path == "-") {
    *stream = STDIN_FILENO;
    *owned = false;
    return true;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    *error = fd >= 0 && S_ISDIR(st.st_mode) ? "it is a folder" : LastSystemError();
    if (fd >= 0) ::close(fd);
    return false;
  }
  *stream = fd;
  *owned = true;
  return true;
}

// Caps each read at 1 GiB (1 << 30), so the count returned always fits in a 32-bit long.
long ReadSome(std::intptr_t stream, std::uint8_t* to, std::size_t count) {
  for (;;) {
    const ssize_t got =
        ::read(static_cast<int>(stream), to, count > (1u << 30) ? (1u << 30) : count);
    if (got < 0 && errno == EINTR) continue;
    return static_cast<long>(got);
  }
}

void CloseStream(std::intptr_t stream, bool owned) {
  if (owned) ::close(static_cast<int>(stream));
}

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

// Under TempsHeld, so the handler never sees the file gone while its slot is still used.
void RemoveTemporary(const std::string& temp, int slot) {
  TempsHeld held;
  ::unlink(temp.c_str());
  ReleaseSlot(slot);
}

bool OutputFile::CreateTemporary(std::string* error) {
  // The mode of the file it replaces, or the one a new file would get.
  struct stat st;
  mode_t mode;
  // Keeps an existing file's permission bits; otherwise uses what creation would give, for example
  // 0644 under a umask of 022. umask can be read only by setting it, hence the set and the
  // restore.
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
    // Interrupts stay blocked from mkstemp through ClaimSlot, so no signal can arrive when the
    // file exists but is not yet registered.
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

// Loops over partial writes and retries on EINTR. A write of 0 bytes is treated as failure, so the
// loop always ends. The buffer is kept on failure.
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

// handle_ is cleared first so no later close reuses the descriptor. fsync comes before the rename,
// so the final name never points at bytes not yet on disk. close can report a delayed write error.
// On failure temp_ and slot_ are kept, so RemoveTemporary can still delete the file.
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

}  // namespace vorn
