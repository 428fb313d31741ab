// sq: runs and compiles scripts the way the conformance runner does.
//   sq [-d] FILE                    runs FILE, compiled (.cnut) or source (.nut)
//   sq -c [-d] -o OUT.cnut IN.nut   compiles IN without running it
//   sq each < JOBS                  runs the jobs of standard input, one a line: a file for the
//                                   job's standard output, one for its standard error and the
//                                   arguments of one of the two forms above, separated by tabs;
//                                   each runs on a machine of its own as a run of sq with those
//                                   arguments would, and its exit code follows on standard
//                                   output as a line "== exit N" (one process for a whole suite
//                                   of scripts: a process start costs more than most scripts)
// -d compiles with debug information (LINE instructions). Exit codes: 0, 1 after an uncaught
// run-time error (or a failed write of OUT), 2 for bad arguments, 3 when the input cannot be
// read, compiled or loaded. `each` ends with 0 once it has read every job, or 2 when a line does
// not name both files or a file cannot be created.

#include "platform/kernel/HeapRetention.h"

#include "../common/TabFields.h"
#include "../common/Usage.h"
#include "Runner.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr char kUsage[] =
    "usage: sq [-d] FILE\n       sq -c [-d] -o OUT.cnut IN.nut\n       sq each < JOBS\n";

int usage(std::FILE* err) {
  std::fputs(kUsage, err);
  return static_cast<int>(sqtool::RunResult::Usage);
}

// One run of sq with the arguments after the program name; script output to `out`, the tool's
// own messages to `err`.
int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  bool compileOnly = false;
  auto debug = sqtool::DebugInfo::Off;
  std::string output;
  std::string input;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-c") {
      compileOnly = true;
    } else if (arg == "-d") {
      debug = sqtool::DebugInfo::On;
    } else if (arg == "-o" && i + 1 < args.size()) {
      output = args[++i];
    } else if (input.empty() && !arg.empty() && arg[0] != '-') {
      input = arg;
    } else {
      return usage(err);
    }
  }
  if (input.empty() || compileOnly != !output.empty()) return usage(err);
  const sqtool::RunResult result = compileOnly ? sqtool::compileFile(input, output, debug, err)
                                               : sqtool::runFile(input, debug, out, err);
  return static_cast<int>(result);
}

// The jobs of standard input (the usage above says how they read).
int each() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::vector<std::string> words = tools::tabFields(line);
    if (words.size() < 2 || words[0].empty() || words[1].empty()) {
      std::fprintf(stderr, "sq each: a job names no output and error files: %s\n", line.c_str());
      return usage(stderr);
    }
    std::FILE* out = std::fopen(words[0].c_str(), "wb");
    std::FILE* err = out ? std::fopen(words[1].c_str(), "wb") : nullptr;
    if (!err) {
      std::fprintf(stderr, "sq each: cannot create %s\n", (out ? words[1] : words[0]).c_str());
      if (out) std::fclose(out);
      return static_cast<int>(sqtool::RunResult::Usage);
    }
    const int code = run({words.begin() + 2, words.end()}, out, err);
    std::fclose(out);
    std::fclose(err);
    std::printf("== exit %d\n", code);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Scripts allocate and free many small objects: keep the freed memory for reuse.
  platform::keepFreedMemory();
  if (tools::helpAsked(argc, argv, kUsage)) return 0;
  if (argc == 2 && std::string(argv[1]) == "each") return each();
  return run({argv + 1, argv + argc}, stdout, stderr);
}
