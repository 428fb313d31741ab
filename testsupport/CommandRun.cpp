/*
 * Runs a shell command with its standard output and standard error redirected to two files in a
 * given folder, then reads both files back and turns the wait status into an exit code.
 */
#include "testsupport/CommandRun.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

std::string readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

CommandRun runCommand(const std::string& command, const std::filesystem::path& captureDir) {
  const std::filesystem::path out = captureDir / "stdout";
  const std::filesystem::path err = captureDir / "stderr";
  // The newline before the closing brace ends the command, so a trailing comment cannot swallow
  // the brace.
  const std::string line = "{ " + command + "\n} >" + out.string() + " 2>" + err.string();
  const int status = std::system(line.c_str());
  CommandRun r;
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readWhole(out);
  r.err = readWhole(err);
  return r;
}
