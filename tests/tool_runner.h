// Running the command-line tools as a user does, in a child process, with
// the limits a user's shell can set (ulimit -f, ulimit -v), and reading
// the PNGs they take and make.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorn_test {

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
  long peak_kb = 0;  // the most memory the program had in use (its resident set), in KiB
};

struct RunOptions {
  std::uint64_t file_bytes = 0;               // RLIMIT_FSIZE; 0: none
  std::uint64_t memory_bytes = 0;             // RLIMIT_AS; 0: none
  std::vector<std::string> environment = {};  // NAME=VALUE, added to the child's
  std::string input = {};                     // a file for standard input; "": empty
  // Called when the child stops itself (SIGSTOP, from VORN_STOP_AT_FSYNC),
  // with its process id; the child is then continued.
  std::function<void(pid_t)> on_stop = {};
};

// Runs the program with the arguments, in folder cwd.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd, const RunOptions& options = {});

// True when this build runs under AddressSanitizer, which cannot live with
// a limit on the address space.
bool UnderAddressSanitizer();

struct PalettedPng {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;   // width * height indices, top row first
  std::vector<std::uint8_t> palette;  // red, green, blue per entry
  std::vector<std::uint8_t> alpha;    // the transparency chunk, as stored; empty: none
  int bit_depth = 8;
  bool interlaced = false;
};

// Writes the PNG with libspng; false on any error.
bool WritePng(const std::string& path, const PalettedPng& png);
// Reads an 8-bit paletted PNG back with libspng; false on any error.
bool ReadPng(const std::string& path, PalettedPng* png);

// A PNG whose header claims width x height over a few bytes of data.
bool WriteClaimingPng(const std::string& path, std::uint32_t width, std::uint32_t height,
                      bool interlaced = false);

}  // namespace vorn_test
