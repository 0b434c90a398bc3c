// The entry of both commands, written once per system (main_posix.cpp,
// main_win32.cpp): the arguments as UTF-8 words, interruptions that remove
// unfinished outputs, and memory that runs out said in a line. Each command
// gives its name and its work.
#pragma once

#include <string>
#include <vector>

namespace vorn {

extern const char kToolName[];

// The command's work on its arguments (without the program's name); the
// exit status.
int RunTool(const std::vector<std::string>& words);

}  // namespace vorn
