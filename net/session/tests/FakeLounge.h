#pragma once

#include "net/session/NetTypes.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/Pipe.h"
#include "testsupport/net/SessionTestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The lounge program's part in the tests: starts net-harness processes with a pair of pipes
// each, writes their descriptions and records the status records they write back. A child's
// standard input is a pipe too, which releases a harness held before a round (--hold-before).
class LoungeChild {
 public:
  LoungeChild(const std::vector<NetLoungeRecord>& description, std::vector<std::string> args) {
    int toChild[2];
    int fromChild[2];
    int output[2];
    int hold[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0 ||
        ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) {
      return;
    }
    for (const NetLoungeRecord& record : description) writeRecord(toChild[1], record);
    args.insert(args.begin(),
                {"--lounge", std::to_string(toChild[0]), std::to_string(fromChild[1])});
    std::vector<std::string> all{std::string(TEST_BIN_DIR) + "/net-harness"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and exec.
      ::fcntl(toChild[0], F_SETFD, 0);
      ::fcntl(fromChild[1], F_SETFD, 0);
      ::dup2(output[1], 1);
      ::dup2(hold[0], 0);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    ::close(output[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    input_ = toChild[1];
    statusPipe_ = fromChild[0];
    output_ = output[0];
    ::fcntl(output_, F_SETFL, O_NONBLOCK);
    if (pid_ > 0) ended_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  }
  ~LoungeChild() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {input_, statusPipe_, output_, ended_, hold_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  LoungeChild(const LoungeChild&) = delete;
  LoungeChild& operator=(const LoungeChild&) = delete;

  pid_t pid() const { return pid_; }

  void send(const NetLoungeRecord& record) { writeRecord(input_, record); }
  void send(uint32_t kind, std::initializer_list<uint32_t> words = {}) {
    send(loungeRecord(kind, words));
  }

  // Lets a harness held before a round (--hold-before) play it.
  void release() {
    if (hold_ >= 0) ::close(hold_);
    hold_ = -1;
  }

  // Closes the pipe the child reads the lounge from, as a lounge that went away does.
  void closeLounge() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  const std::vector<uint32_t>& statuses() {
    uint8_t bytes[sizeof(NetLoungeRecord)];
    for (;;) {
      if (statusPipeClosed_) break;
      const platform::PipeRead read =
          platform::pipeReadWhole(static_cast<uint64_t>(statusPipe_), bytes, sizeof bytes);
      if (read == platform::PipeRead::Failed) statusPipeClosed_ = true;
      if (read != platform::PipeRead::Whole) break;
      uint32_t kind;
      std::memcpy(&kind, bytes, 4);
      statuses_.push_back(kind);
    }
    return statuses_;
  }
  const std::string& output() {
    char buffer[4096];
    while (!outputClosed_) {
      const ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) outputClosed_ = true;
      if (n <= 0) break;
      output_text_.append(buffer, static_cast<size_t>(n));
    }
    return output_text_;
  }

  // Waits until the condition holds or the time passes; the condition's last answer. It is
  // asked again whenever the child writes its output or a status record, or ends; once the
  // child has ended and both its pipes are drained, nothing it does can change the answer.
  template <typename Condition>
  bool await(Condition condition, uint32_t milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      output();
      statuses();
      if (condition()) return true;
      pollfd watched[3];
      nfds_t count = 0;
      if (!outputClosed_) watched[count++] = {output_, POLLIN, 0};
      if (!statusPipeClosed_) watched[count++] = {statusPipe_, POLLIN, 0};
      if (!endSeen_ && ended_ >= 0) watched[count++] = {ended_, POLLIN, 0};
      if (count == 0) return false;
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (::poll(watched, count, static_cast<int>(left.count())) <= 0) continue;
      for (nfds_t i = 0; i < count; ++i) {
        if (watched[i].fd == ended_ && watched[i].revents != 0) endSeen_ = true;
      }
    }
  }
  bool awaitOutput(const std::string& text, uint32_t milliseconds) {
    return await([&] { return output().find(text) != std::string::npos; }, milliseconds);
  }
  bool awaitStatus(uint32_t kind, uint32_t milliseconds) {
    return await(
        [&] {
          for (uint32_t s : statuses()) {
            if (s == kind) return true;
          }
          return false;
        },
        milliseconds);
  }
  // The exit code, or -1 when the process did not end in time.
  int wait(uint32_t milliseconds) {
    if (exited_) return exitCode_;
    await(
        [&] {
          int status = 0;
          if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          }
          return exited_;
        },
        milliseconds);
    output();
    statuses();
    return exited_ ? exitCode_ : -1;
  }
  void kill(int signal) { ::kill(pid_, signal); }

  // Every "<prefix> ..." line's remainder, in order.
  std::vector<std::string> lines(const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream in(output());
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
  }

  // The UDP ports the process has open (from /proc), for a stranger to send to.
  std::vector<uint16_t> udpPorts() const {
    std::vector<std::string> inodes;
    const std::string fdDir = "/proc/" + std::to_string(pid_) + "/fd";
    if (DIR* dir = ::opendir(fdDir.c_str())) {
      while (dirent* entry = ::readdir(dir)) {
        char target[256] = {};
        const std::string path = fdDir + "/" + entry->d_name;
        if (::readlink(path.c_str(), target, sizeof target - 1) > 0 &&
            std::strncmp(target, "socket:[", 8) == 0) {
          inodes.emplace_back(target + 8, std::strlen(target) - 9);
        }
      }
      ::closedir(dir);
    }
    std::vector<uint16_t> ports;
    std::ifstream udp("/proc/net/udp");
    std::string line;
    std::getline(udp, line);
    while (std::getline(udp, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >>
          inode;
      for (const std::string& own : inodes) {
        if (own == inode)
          ports.push_back(
              static_cast<uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16)));
      }
    }
    return ports;
  }

 private:
  static void writeRecord(int fd, const NetLoungeRecord& record) {
    uint8_t bytes[sizeof(NetLoungeRecord)];
    std::memcpy(bytes, &record, sizeof bytes);
    platform::pipeWriteWhole(static_cast<uint64_t>(fd), bytes, sizeof bytes);
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int statusPipe_ = -1;
  int output_ = -1;
  int hold_ = -1;
  // Readable once the child has ended (a process descriptor).
  int ended_ = -1;
  bool endSeen_ = false;
  bool outputClosed_ = false;
  bool statusPipeClosed_ = false;
  bool exited_ = false;
  int exitCode_ = -1;
  std::vector<uint32_t> statuses_;
  std::string output_text_;
};
