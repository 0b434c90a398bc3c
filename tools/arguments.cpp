/*
 * Turns a tool's command-line words into options and positional names, and refuses unknown,
 * misused or repeated options with a message. ReadCommandLine adds help and version to the
 * caller's option list and runs ParseArguments. It handles those two options itself, and a return
 * of -1 tells the caller to go on with the parsed Arguments. Counted and Grouped are separate
 * helpers that turn numbers into text.
 */
#include "tools/arguments.h"

#include <cstdio>

#include "tools/files.h"
#include "vorn_version.h"

namespace vorn {

namespace {

const KnownOption* FindLong(const std::vector<KnownOption>& known, const std::string& name) {
  for (const KnownOption& option : known) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// A letter of 0 marks an option with no short form, so such an option is skipped here.
const KnownOption* FindLetter(const std::vector<KnownOption>& known, char letter) {
  for (const KnownOption& option : known) {
    if (option.letter != 0 && option.letter == letter) return &option;
  }
  return nullptr;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& words, const std::vector<KnownOption>& known,
                    Arguments* parsed, std::string* refusal) {
  bool options = true;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Plain words, a lone dash, empty words and every word after -- become names;
    // names_before_dashes counts only the names seen before --.
    if (!options || word == "-" || word.empty() || word[0] != '-') {
      parsed->names.push_back(word);
      if (options) parsed->names_before_dashes = parsed->names.size();
      continue;
    }
    if (word == "--") {
      options = false;
      continue;
    }
    const KnownOption* option = nullptr;
    std::string given = word, value;
    bool has_value = false;
    // The long form splits at the first '=', so --out=a=b gives the value a=b. The short form must
    // be exactly two characters, so bundled -ab is refused as unknown and a short option can never
    // carry an attached value.
    if (word.rfind("--", 0) == 0) {
      const std::size_t equals = word.find('=');
      if (equals != std::string::npos) {
        given = word.substr(0, equals);
        value = word.substr(equals + 1);
        has_value = true;
      }
      option = FindLong(known, given.substr(2));
    } else if (word.size() == 2) {
      option = FindLetter(known, word[1]);
    }
    if (option == nullptr) {
      *refusal = "unknown option " + given;
      return false;
    }
    if (option->refusal != nullptr) {
      *refusal = given + ": " + option->refusal;
      return false;
    }
    if (!option->takes_value && has_value) {
      *refusal = given + " takes no value";
      return false;
    }
    // With no attached value, the option takes the next word as its value, even a word that starts
    // with a dash.
    if (option->takes_value && !has_value) {
      if (i + 1 == words.size()) {
        *refusal = given + " needs a value";
        return false;
      }
      value = words[++i];
    }
    // Flags may repeat and just overwrite their empty value, but an option given a value twice is
    // refused with both values quoted.
    if (option->takes_value && parsed->options.count(option->name) != 0) {
      *refusal = "--" + std::string(option->name) + " is given twice (" +
                 parsed->options[option->name] + ", " + value + "); give it once";
      return false;
    }
    parsed->options[option->name] = value;
  }
  return true;
}

int ReadCommandLine(const char* tool, const std::vector<std::string>& words,
                    std::vector<KnownOption> known, const char* usage, const char* help,
                    Arguments* args) {
  known.push_back({"help", 'h', false});
  known.push_back({"version", 0, false});
  std::string refusal;
  if (!ParseArguments(words, known, args, &refusal)) return Refuse(tool, refusal);
  // Help is checked first, so it wins over version and over any other options given.
  if (args->Has("help")) {
    std::printf("%s\n%s", usage, help);
    return 0;
  }
  if (args->Has("version")) {
    if (words.size() != 1) return Refuse(tool, "--version takes nothing else");
    std::printf("%s %s\n", tool, VORN_VERSION);
    return 0;
  }
  // -1 means neither help nor version was asked for, so the caller should proceed.
  return -1;
}

// A count of 1 takes the singular form; 0 and every other count take the plural.
std::string Counted(std::uint64_t count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

// For 1234567, the seven digits get commas before indices 1 and 4, giving 1,234,567.
std::string Grouped(std::uint64_t value) {
  std::string digits = std::to_string(value), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace vorn
