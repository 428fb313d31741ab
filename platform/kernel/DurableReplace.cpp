/*
 * Replaces a file so that either its old or its new contents survive a crash: the bytes go to a
 * uniquely named temporary file beside the target, which is synced, renamed over the target, and
 * then the folder is synced. Each system call goes through a small wrapper that uses the pointer
 * installed in the shared ReplaceCalls table, or the real call when that member is null.
 * removeReplaceLeftovers scans the folder for temporaries of the same naming pattern whose process
 * is gone. errno is saved and restored around cleanup, so callers see the error of the step that
 * failed.
 */
#include "platform/kernel/DurableReplace.h"

#include "platform/kernel/CaseBlindPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>

namespace platform {

namespace {

// The one table of calls, read by every wrapper below and overwritten by setReplaceCalls.
ReplaceCalls& installed() {
  static ReplaceCalls calls;
  return calls;
}

int openTemporary(const char* path, int flags, mode_t mode) {
  const auto call = installed().openTemporary;
  return call ? call(path, flags, mode) : ::open(path, flags, mode);
}

ssize_t writeSome(int fd, const void* data, size_t size) {
  const auto call = installed().write;
  return call ? call(fd, data, size) : ::write(fd, data, size);
}

int syncFileOf(int fd) {
  const auto call = installed().syncFile;
  return call ? call(fd) : ::fsync(fd);
}

int renameOver(const char* from, const char* to) {
  const auto call = installed().rename;
  return call ? call(from, to) : std::rename(from, to);
}

int syncFolderOf(int fd) {
  const auto call = installed().syncFolder;
  return call ? call(fd) : ::fsync(fd);
}

// Loops because a write may take fewer bytes than asked: 10000 bytes with a first write of 4096
// leave 5904 for the next pass. A write that returns 0 sets ENOSPC, so the caller reads a
// meaningful errno rather than a stale one.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = writeSome(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put == 0) errno = ENOSPC;  // a write that makes no progress never will
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// Examples: "a/b.ini" gives "a", "/b.ini" gives "/", and "b.ini" gives ".".
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A file system that cannot sync a folder (EINVAL) has nothing to sync.
bool syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = syncFolderOf(fd) == 0 || errno == EINVAL;
  // Saved before close, so a close error cannot replace the sync's error.
  const int error = errno;
  ::close(fd);
  errno = error;
  return ok;
}

// Removes the temporary without losing the error that made it useless.
void discard(const std::string& temporary) {
  const int error = errno;
  ::unlink(temporary.c_str());
  errno = error;
}

// A decimal number as std::to_string writes one: digits only, no sign, no leading zero.
bool decimal(std::string_view text, unsigned long long* value) {
  // At most 19 digits keeps every value below 10^19, which fits unsigned long long. A leading zero
  // is refused, so "007" never matches a name that std::to_string wrote.
  if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return false;
  unsigned long long number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  *value = number;
  return true;
}

// The pid of a temporary named "<base>.tmp<pid>-<n>", or 0 when the name is not one.
pid_t temporaryPid(std::string_view name, std::string_view base) {
  const std::string_view marker = ".tmp";
  // The name must run past "<base>.tmp", so "save.ini.tmp" alone gives 0. As an example,
  // "save.ini.tmp1234-7" with base "save.ini" gives 1234.
  if (name.size() <= base.size() + marker.size() || name.substr(0, base.size()) != base ||
      name.substr(base.size(), marker.size()) != marker) {
    return 0;
  }
  name.remove_prefix(base.size() + marker.size());
  const std::size_t dash = name.find('-');
  unsigned long long pid = 0;
  unsigned long long n = 0;
  if (dash == std::string_view::npos || !decimal(name.substr(0, dash), &pid) ||
      !decimal(name.substr(dash + 1), &n) || n > UINT_MAX || pid == 0 || pid > INT_MAX) {
    return 0;
  }
  return static_cast<pid_t>(pid);
}

// Whether a process with this pid exists: one of another user answers EPERM.
bool running(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

std::size_t removeReplaceLeftovers(const std::string& path) {
  // Resolved as replaceFileDurably resolves it, so leftovers beside a target that exists in
  // another case are found. base is empty when the path ends in '/'.
  const std::string target = pathToCreate(path);
  const std::size_t slash = target.find_last_of('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.empty()) return 0;
  const int error = errno;
  DIR* folder = ::opendir(folderOf(target).c_str());
  if (!folder) {
    errno = error;
    return 0;
  }
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(folder)) {
    const pid_t pid = temporaryPid(entry->d_name, base);
    // Temporaries of this process may still be in use by another thread, and those of a live pid
    // may belong to a save in progress, so both stay.
    if (pid == 0 || pid == ::getpid() || running(pid)) continue;
    struct stat status;
    // AT_SYMLINK_NOFOLLOW makes a symbolic link with a matching name count as a non-regular file,
    // so it is skipped rather than followed.
    if (::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
      continue;
    }
    if (::unlinkat(::dirfd(folder), entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(folder);
  errno = error;
  return removed;
}

// Returns the previous table so that a test can put it back.
ReplaceCalls setReplaceCalls(const ReplaceCalls& calls) {
  const ReplaceCalls before = installed();
  installed() = calls;
  return before;
}

ReplaceResult replaceFileDurably(const std::string& path, std::string_view bytes) {
  const std::string target = pathToCreate(path);
  // A name no other writer uses at the same time, in this process or another.
  static std::atomic<unsigned> counter{0};
  std::string temporary;
  int fd = -1;
  // O_EXCL makes a name that is already taken, such as a leftover, fail with EEXIST, and the next
  // counter value is then tried, up to 16 names. Any other error stops at once with open's errno.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    fd = openTemporary(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return ReplaceResult::Create;
  }
  if (fd < 0) return ReplaceResult::Create;
  // The data is synced before the rename; otherwise a crash just after the rename could leave the
  // target empty or cut short.
  bool ok = writeAll(fd, bytes) && syncFileOf(fd) == 0;
  int error = errno;
  // close can report a delayed write error, but it counts only when the earlier steps succeeded,
  // so the first failure's errno is the one kept.
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    errno = error;
    discard(temporary);
    return ReplaceResult::Write;
  }
  // On failure the temporary is removed and the target is left as it was.
  if (renameOver(temporary.c_str(), target.c_str()) != 0) {
    discard(temporary);
    return ReplaceResult::Rename;
  }
  // The target already holds the new bytes at this point; Sync means only that the rename may not
  // yet be on the disk.
  return syncFolder(folderOf(target)) ? ReplaceResult::Done : ReplaceResult::Sync;
}

}  // namespace platform
