#pragma once

#include <filesystem>
#include <string>

// What a command line run by a test printed, and how it ended.
struct CommandRun {
  int exit = -1;  // the exit code; -1 when the command did not end by itself
  std::string out;
  std::string err;
};

// Runs `command` through the shell, its standard output and standard error written to the files
// "stdout" and "stderr" in `captureDir` (which must exist) and read back from there.
CommandRun runCommand(const std::string& command, const std::filesystem::path& captureDir);
