#pragma once

// Shared by the command-line tools: one usage text per tool, shown two ways. Asked for with
// "--help" it goes to standard output and the tool ends with exit code 0 before it reads, writes
// or runs anything; after arguments the tool cannot use it goes to standard error with exit
// code 2. The check comes first in main, so that no tool takes "--help" for a file name, an
// output to write or an argument to pass on.

#include <cstdio>
#include <cstring>

namespace tools {

// Exit code of a tool given arguments it cannot use.
inline constexpr int kUsageExit = 2;

// True when an argument is "--help"; the usage text has then been printed on standard output.
inline bool helpAsked(int argc, char** argv, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(usage, stdout);
      std::fflush(stdout);
      return true;
    }
  }
  return false;
}

// Prints the usage text on standard error; returns kUsageExit.
inline int usageError(const char* usage) {
  std::fputs(usage, stderr);
  return kUsageExit;
}

}  // namespace tools
