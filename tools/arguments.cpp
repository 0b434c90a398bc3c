#include "tools/arguments.h"

#include <cstdio>

#include "tools/files.h"
#include "vorn_version.h"

namespace vorn {

namespace {

const OptionSpec* FindLong(const std::vector<OptionSpec>& specs, const std::string& name) {
  for (const OptionSpec& spec : specs) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

const OptionSpec* FindLetter(const std::vector<OptionSpec>& specs, char letter) {
  for (const OptionSpec& spec : specs) {
    if (spec.letter != 0 && spec.letter == letter) return &spec;
  }
  return nullptr;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& words, const std::vector<OptionSpec>& specs,
                    Arguments* parsed, std::string* refusal) {
  bool options = true;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (!options || word == "-" || word.empty() || word[0] != '-') {
      parsed->names.push_back(word);
      if (options) parsed->names_before_dashes = parsed->names.size();
      continue;
    }
    if (word == "--") {
      options = false;
      continue;
    }
    const OptionSpec* spec = nullptr;
    std::string given = word, value;
    bool has_value = false;
    if (word.rfind("--", 0) == 0) {
      const std::size_t equals = word.find('=');
      if (equals != std::string::npos) {
        given = word.substr(0, equals);
        value = word.substr(equals + 1);
        has_value = true;
      }
      spec = FindLong(specs, given.substr(2));
    } else if (word.size() == 2) {
      spec = FindLetter(specs, word[1]);
    }
    if (spec == nullptr) {
      *refusal = "unknown option " + given;
      return false;
    }
    if (spec->refusal != nullptr) {
      *refusal = given + ": " + spec->refusal;
      return false;
    }
    if (!spec->takes_value && has_value) {
      *refusal = given + " takes no value";
      return false;
    }
    if (spec->takes_value && !has_value) {
      if (i + 1 == words.size()) {
        *refusal = given + " needs a value";
        return false;
      }
      value = words[++i];
    }
    if (spec->takes_value && parsed->options.count(spec->name) != 0) {
      *refusal = "--" + std::string(spec->name) + " is given twice (" +
                 parsed->options[spec->name] + ", " + value + "); give it once";
      return false;
    }
    parsed->options[spec->name] = value;
  }
  return true;
}

int ReadCommandLine(const char* tool, const std::vector<std::string>& words,
                    std::vector<OptionSpec> specs, const char* usage, const char* help,
                    Arguments* args) {
  specs.push_back({"help", 'h', false});
  specs.push_back({"version", 0, false});
  std::string refusal;
  if (!ParseArguments(words, specs, args, &refusal)) return Refuse(tool, refusal);
  if (args->Has("help")) {
    std::printf("%s\n%s", usage, help);
    return 0;
  }
  if (args->Has("version")) {
    if (words.size() != 1) return Refuse(tool, "--version takes nothing else");
    std::printf("%s %s\n", tool, VORN_VERSION);
    return 0;
  }
  return -1;
}

std::string Counted(std::uint64_t count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

std::string Grouped(std::uint64_t value) {
  std::string digits = std::to_string(value), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace vorn
