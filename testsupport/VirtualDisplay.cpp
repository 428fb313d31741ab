/*
 * Runs a private Xvfb: the constructor finds it on PATH, forks it with -displayfd aimed at a pipe
 * and reads the display number back, and a failure leaves name_ empty and sets why_. The
 * destructor terminates and reaps the child.
 */
#include "testsupport/VirtualDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace {

bool onPath(const char* program) {
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "";
  // at runs up to size() so the folder after the last colon is tried too.
  for (std::size_t at = 0; at <= folders.size();) {
    const std::size_t colon = std::min(folders.find(':', at), folders.size());
    const std::string file = folders.substr(at, colon - at) + "/" + program;
    if (access(file.c_str(), X_OK) == 0) return true;
    at = colon + 1;
  }
  return false;
}

}  // namespace

VirtualDisplay::VirtualDisplay(const std::string& screen, const std::vector<std::string>& more) {
  if (!onPath("Xvfb")) {
    why_ = "Xvfb is not installed (Debian package xvfb)";
    return;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    why_ = "no pipe for Xvfb";
    return;
  }
  std::vector<std::string> words{
      "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp"};
  words.insert(words.end(), more.begin(), more.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // The server gets SIGTERM when the test process dies.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  // Closing the write end lets read hit end of file if the server exits without writing.
  close(fds[1]);
  // Xvfb writes the display number once it accepts connections (nothing when it cannot run).
  std::string number;
  pollfd ready{fds[0], POLLIN, 0};
  char c = 0;
  // A failed fork leaves pid_ negative and skips the loop; each byte waits at most ten seconds.
  while (pid_ > 0 && poll(&ready, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') {
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    why_ = pid_ < 0 ? "no fork for Xvfb" : "Xvfb did not start";
    return;
  }
  name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}
