/*
 * Wraps one POSIX descriptor. open turns the access and creation choices into open(2) flags, looks
 * up paths that do not exist as given through the case-blind look-up, and refuses directories.
 * read and write loop over partial transfers and interruptions, while seek, size, truncate, flush
 * and tryLock act on the held descriptor. A move passes the descriptor on and leaves -1 behind, so
 * only one object ever closes it.
 */
#include "platform/kernel/NativeFile.h"

#include "platform/kernel/CaseBlindPath.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

namespace {

// lstat succeeds for a link whose target is gone, so such a path counts as existing and is opened
// as given.
bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

int openFlags(NativeFile::Access access, NativeFile::Creation creation) {
  // O_CLOEXEC keeps the descriptor out of programs this process starts.
  int flags = O_CLOEXEC;
  switch (access) {
    case NativeFile::Access::Read:
      flags |= O_RDONLY;
      break;
    case NativeFile::Access::Write:
      flags |= O_WRONLY;
      break;
    case NativeFile::Access::ReadWrite:
      flags |= O_RDWR;
      break;
  }
  switch (creation) {
    case NativeFile::Creation::OpenExisting:
      break;
    case NativeFile::Creation::CreateNew:
      flags |= O_CREAT | O_EXCL;
      break;
    case NativeFile::Creation::OpenAlways:
      flags |= O_CREAT;
      break;
    case NativeFile::Creation::CreateAlways:
      flags |= O_CREAT | O_TRUNC;
      break;
  }
  return flags;
}

}  // namespace

NativeFile::NativeFile(NativeFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

NativeFile& NativeFile::operator=(NativeFile&& other) noexcept {
  // Without this check a self-move would close the descriptor and then take back the closed
  // number.
  if (this != &other) {
    close();
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

NativeFile::~NativeFile() { close(); }

bool NativeFile::isRegularFile(const std::string& path) {
  const auto found = findExistingPath(path);
  struct stat info;
  return found && ::stat(found->c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool NativeFile::open(const std::string& path, Access access, Creation creation) {
  if (isOpen()) return false;
  const int flags = openFlags(access, creation);
  std::string target = path;
  // A file that must exist falls back to the given path when the look-up finds nothing, so open
  // fails with that path's errno.
  if (!exists(path)) {
    target = creation == Creation::OpenExisting ? findExistingPath(path).value_or(path)
                                                : pathToCreate(path);
  }
  // The mode applies only when O_CREAT makes a file, reduced by the process umask.
  const int fd = ::open(target.c_str(), flags, 0666);
  if (fd < 0) return false;
  struct stat info;
  // Opening a directory read-only succeeds, so the type is checked afterwards; errno is set after
  // close so the caller sees EISDIR.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return false;
  }
  m_fd = fd;
  return true;
}

int64_t NativeFile::read(void* bytes, size_t n) {
  if (!isOpen()) return -1;
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::read(m_fd, static_cast<char*>(bytes) + done, n - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // A zero read is the end of the file: e.g. asking 100 bytes of a 60-byte file returns 60.
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

int64_t NativeFile::write(const void* bytes, size_t n) {
  if (!isOpen()) return -1;
  size_t done = 0;
  while (done < n) {
    const ssize_t put = ::write(m_fd, static_cast<const char*>(bytes) + done, n - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<size_t>(put);
  }
  return static_cast<int64_t>(done);
}

int64_t NativeFile::seek(int64_t distance, Origin origin) {
  if (!isOpen()) return -1;
  int whence = SEEK_SET;
  if (origin == Origin::Current) whence = SEEK_CUR;
  if (origin == Origin::End) whence = SEEK_END;
  const off_t at = ::lseek(m_fd, static_cast<off_t>(distance), whence);
  return at < 0 ? -1 : static_cast<int64_t>(at);
}

int64_t NativeFile::size() const {
  struct stat info;
  if (!isOpen() || ::fstat(m_fd, &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

bool NativeFile::truncate() {
  if (!isOpen()) return false;
  // After writing 10 bytes from the start of a 100-byte file, the position is 10 and the file is
  // cut to 10 bytes.
  const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
  return at >= 0 && ::ftruncate(m_fd, at) == 0;
}

bool NativeFile::flush() { return isOpen() && ::fsync(m_fd) == 0; }

bool NativeFile::tryLock() {
  if (!isOpen()) return false;
  int result = 0;
  do {
    result = ::flock(m_fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool NativeFile::close() {
  if (!isOpen()) return false;
  ::close(std::exchange(m_fd, -1));
  return true;
}

}  // namespace platform
