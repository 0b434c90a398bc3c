#include <csignal>
#include <string>
#include <vector>

#include "tools/files.h"
#include "tools/tool_main.h"

int main(int argc, char** argv) {
  // A full disk or a file-size limit is an error to report, not a signal to die of.
  std::signal(SIGXFSZ, SIG_IGN);
  vorn::RemoveTemporaryFilesOnInterrupt();
  const std::vector<std::string> words(argv + 1, argv + argc);
  return vorn::RunReportingMemory(vorn::kToolName, [&] { return vorn::RunTool(words); });
}
