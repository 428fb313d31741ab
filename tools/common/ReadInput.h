#pragma once

// Shared by the command-line tools: reads a whole input file, or says in one line why it cannot.
// Streams are not used for this: a read error inside std::istreambuf_iterator (a directory, an
// I/O error) escapes as an exception from the stream buffer and ends the program.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace tools {

// Reads the regular file at `path` into `bytes` (std::string or a vector of bytes). On failure
// the result is false and `why` holds the reason ("No such file or directory", "Is a
// directory", "not a regular file", "Input/output error", ...).
template <class Bytes>
bool readWholeFile(const std::string& path, Bytes& bytes, std::string& why) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0;
  if (!ok) {
    why = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    why = std::strerror(EISDIR);
    ok = false;
  } else if (!S_ISREG(info.st_mode)) {
    why = "not a regular file";
    ok = false;
  }
  // Read in place, into room for the size the file has (and a byte more, where the end of the
  // file shows); a file that grows meanwhile gets more room.
  std::size_t used = 0;
  if (ok) bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  while (ok) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n > 0) {
      used += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      why = std::strerror(errno);
      ok = false;
    }
  }
  ::close(fd);
  bytes.resize(ok ? used : 0);
  return ok;
}

// As readWholeFile; a failure is reported as "<tool>: cannot read <path>: <reason>" on standard
// error.
template <class Bytes>
bool readInputFile(const char* tool, const std::string& path, Bytes& bytes) {
  std::string why;
  if (readWholeFile(path, bytes, why)) return true;
  std::fprintf(stderr, "%s: cannot read %s: %s\n", tool, path.c_str(), why.c_str());
  return false;
}

}  // namespace tools
