#include <string>
#include <vector>

#include "tools/files.h"
#include "tools/tool_main.h"

// The arguments in UTF-16, so that names in any script reach the files.
int wmain(int argc, wchar_t** argv) {
  vorn::RemoveTemporaryFilesOnInterrupt();
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.push_back(vorn::Utf8(argv[i]));
  return vorn::RunReportingMemory(vorn::kToolName, [&] { return vorn::RunTool(words); });
}
