// The command line of both tools, read the same way: options may come
// before or after the names and the command word, "--" ends them, "-" is a
// name (standard input or output), a value follows its option as the next
// word or after "=".
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vorn {

struct KnownOption {
  const char* name;               // "out-dir": given as --out-dir
  char letter;                    // 'f': also given as -f; 0 for none
  bool takes_value;               // --out-dir DIR, --out-dir=DIR
  const char* refusal = nullptr;  // set: the option is known but refused, for this reason
};

struct Arguments {
  std::map<std::string, std::string> options;  // by name; "" for an option without a value
  std::vector<std::string> names;              // every other word, in order
  std::size_t names_before_dashes = 0;         // how many of them came before "--"
  bool Has(const char* name) const { return options.count(name) != 0; }
  std::string Value(const char* name) const {
    auto it = options.find(name);
    return it == options.end() ? std::string() : it->second;
  }
};

// False with the refusal in words: an unknown option, a value missing or
// given to an option that takes none, an option with a value given twice.
bool ParseArguments(const std::vector<std::string>& words, const std::vector<KnownOption>& known,
                    Arguments* parsed, std::string* refusal);

// The command line of a tool: ParseArguments with the known options and --help (-h)
// and --version besides, which it answers itself. Returns -1 to go on with
// args, or the status to end with: 0 after the help or the version, 2
// after a refusal (said, one line).
int ReadCommandLine(const char* tool, const std::vector<std::string>& words,
                    std::vector<KnownOption> known, const char* usage, const char* help,
                    Arguments* args);

// "1 layer", "2 layers".
std::string Counted(std::uint64_t count, const char* singular, const char* plural);

// 1234567 -> "1,234,567".
std::string Grouped(std::uint64_t value);

}  // namespace vorn
