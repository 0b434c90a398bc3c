/*
 * Runs a program in a forked child with standard input from a file or /dev/null, its output and
 * errors caught in unlinked temporary files, optional file-size and address-space limits, extra
 * environment settings and a callback at each stop, returning the exit status, peak resident set
 * and both outputs. Paletted PNGs are written and read through libspng, with indices under 8 bits
 * packed into bytes. WriteClaimingPng builds a PNG by hand, chunk by chunk with zlib CRCs, whose
 * header claims more pixels than its data holds.
 */
#include "tests/tool_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spng.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace vorn_test {
namespace {

// Reads from the current offset until read returns 0 or fails; a failure ends the text with what
// was read so far.
std::string Drain(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t got;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
    text.append(chunk, static_cast<std::size_t>(got));
  return text;
}

// Most significant byte first, as PNG stores lengths and CRCs: 13 gives 00 00 00 0D.
void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void Chunk(std::vector<std::uint8_t>& out, const char* type,
           const std::vector<std::uint8_t>& data) {
  PutBig32(out, static_cast<std::uint32_t>(data.size()));
  // The CRC covers the type and data but not the length, so the start is taken after the length is
  // written.
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBig32(out, static_cast<std::uint32_t>(
                    crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

}  // namespace

bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd, const RunOptions& options) {
  Outcome outcome;
  // Both outputs go to temporary files: a pipe could fill while we wait.
  char out_name[] = "/tmp/vorn-tool-out-XXXXXX", err_name[] = "/tmp/vorn-tool-err-XXXXXX";
  int out_fd = ::mkstemp(out_name), err_fd = ::mkstemp(err_name);
  // With either temporary file missing, the default outcome, status -1, is returned and nothing is
  // run.
  if (out_fd < 0 || err_fd < 0) return outcome;
  ::unlink(out_name);
  ::unlink(err_name);
  // The child's copies of out_fd and err_fd share file offsets with the parent's, which is why the
  // parent seeks back to 0 before draining them.
  pid_t child = ::fork();
  if (child == 0) {
    // Status 126 marks a folder or input that could not be opened, and 127 an execv that returned,
    // both before the program ran.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    // A command under test meets the interrupts as in a terminal, even if
    // this test was started ignoring them (nohup).
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
    // An empty input name gives /dev/null, where the program meets end of file at once.
    int in_fd = ::open(options.input.empty() ? "/dev/null" : options.input.c_str(), O_RDONLY);
    if (in_fd < 0) ::_exit(126);
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    if (options.file_bytes) {
      // Soft and hard limits are both set, so the program cannot raise them again; zero means no
      // limit is set.
      rlimit limit{options.file_bytes, options.file_bytes};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.memory_bytes) {
      rlimit limit{options.memory_bytes, options.memory_bytes};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    // putenv keeps the strings' own pointers; they live in options until execv replaces the
    // process.
    for (const std::string& setting : options.environment)
      ::putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv needs the argument array ended by a null pointer; argv[0] is the program path.
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  // WUNTRACED makes wait4 report stops as well as the end; each stop calls on_stop and then
  // continues the child, and the loop ends when it exits or is killed.
  while (::wait4(child, &status, WUNTRACED, &usage) == child && WIFSTOPPED(status)) {
    if (options.on_stop) options.on_stop(child);
    ::kill(child, SIGCONT);
  }
  // A child killed by signal 15 gives 143, as a shell reports it.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.peak_kb = usage.ru_maxrss;
  ::lseek(out_fd, 0, SEEK_SET);
  ::lseek(err_fd, 0, SEEK_SET);
  outcome.out = Drain(out_fd);
  outcome.err = Drain(err_fd);
  ::close(out_fd);
  ::close(err_fd);
  return outcome;
}

bool WritePng(const std::string& path, const PalettedPng& png) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // Each later step runs only while ok holds, so the first failure skips the rest, yet ctx and
  // file are still released at the end.
  bool ok = ctx != nullptr && file != nullptr && spng_set_png_file(ctx, file) == 0;
  spng_ihdr ihdr{};
  ihdr.width = png.width;
  ihdr.height = png.height;
  ihdr.bit_depth = static_cast<std::uint8_t>(png.bit_depth);
  ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
  ihdr.interlace_method = png.interlaced ? 1 : 0;
  spng_plte plte{};
  plte.n_entries = static_cast<std::uint32_t>(png.palette.size() / 3);
  for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
    // Palette entries are fully opaque here; transparency is carried only by the tRNS chunk.
    plte.entries[i] = {png.palette[3 * i], png.palette[3 * i + 1], png.palette[3 * i + 2], 255};
  }
  ok = ok && spng_set_ihdr(ctx, &ihdr) == 0 && spng_set_plte(ctx, &plte) == 0;
  if (ok && !png.alpha.empty()) {
    spng_trns trns{};
    trns.n_type3_entries = static_cast<std::uint32_t>(png.alpha.size());
    std::memcpy(trns.type3_alpha, png.alpha.data(), png.alpha.size());
    ok = spng_set_trns(ctx, &trns) == 0;
  }
  // Pack indices of fewer than 8 bits, leftmost in the highest bits.
  const std::size_t row_bytes = (std::size_t{png.width} * png.bit_depth + 7) / 8;
  std::vector<std::uint8_t> packed(row_bytes * png.height, 0);
  for (std::uint32_t y = 0; y < png.height; ++y) {
    for (std::uint32_t x = 0; x < png.width; ++x) {
      // For bit depth 2 and width 13, a row is (26 + 7) / 8 = 4 bytes; pixel 5 starts at bit 10,
      // so it goes into byte 1 shifted left by 8 - 2 - 2 = 4.
      const std::uint32_t bit = x * png.bit_depth;
      packed[y * row_bytes + bit / 8] |= static_cast<std::uint8_t>(
          png.pixels[std::size_t{y} * png.width + x] << (8 - png.bit_depth - bit % 8));
    }
  }
  ok = ok && spng_encode_image(ctx, packed.data(), packed.size(), SPNG_FMT_PNG,
                               SPNG_ENCODE_FINALIZE) == 0;
  if (ctx) spng_ctx_free(ctx);
  // fclose's result counts, since buffered bytes may be written only at close.
  if (file) ok = std::fclose(file) == 0 && ok;
  return ok;
}

bool ReadPng(const std::string& path, PalettedPng* png) {
  spng_ctx* ctx = spng_ctx_new(0);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  bool ok = ctx != nullptr && file != nullptr && spng_set_png_file(ctx, file) == 0;
  spng_ihdr ihdr{};
  spng_plte plte{};
  // Only 8-bit indexed images are accepted, so each decoded byte is one palette index.
  ok = ok && spng_get_ihdr(ctx, &ihdr) == 0 && ihdr.color_type == SPNG_COLOR_TYPE_INDEXED &&
       ihdr.bit_depth == 8 && spng_get_plte(ctx, &plte) == 0;
  if (ok) {
    png->width = ihdr.width;
    png->height = ihdr.height;
    png->palette.clear();
    for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
      png->palette.insert(png->palette.end(),
                          {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue});
    }
    spng_trns trns{};
    png->alpha.clear();
    // Without a tRNS chunk alpha stays empty.
    if (spng_get_trns(ctx, &trns) == 0) {
      png->alpha.assign(trns.type3_alpha, trns.type3_alpha + trns.n_type3_entries);
    }
    png->pixels.assign(std::size_t{ihdr.width} * ihdr.height, 0);
    ok = spng_decode_image(ctx, png->pixels.data(), png->pixels.size(), SPNG_FMT_PNG, 0) == 0;
  }
  if (ctx) spng_ctx_free(ctx);
  if (file) std::fclose(file);
  return ok;
}

bool WriteClaimingPng(const std::string& path, std::uint32_t width, std::uint32_t height,
                      bool interlaced) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  PutBig32(header, width);
  PutBig32(header, height);
  // Bit depth 8, colour type 3 (indexed), compression and filter 0, then the interlace flag.
  header.insert(header.end(), {8, 3, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
  Chunk(out, "IHDR", header);
  Chunk(out, "PLTE", {0, 0, 0, 255, 255, 255});
  // Two rows' worth of compressed zeros, then the end.
  std::vector<std::uint8_t> raw(
      2 * (std::size_t{width} + 1) < 4096 ? 2 * (std::size_t{width} + 1) : 4096, 0);
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packed_size);
  compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9);
  packed.resize(packed_size);
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", {});
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace vorn_test
