#pragma once

#include "platform/kernel/DurableReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

// Ways a durable file replacement fails, for tests of its callers: a step made to fail through
// platform::setReplaceCalls as the kernel would fail it, or a real failure (/dev/full behind the
// temporary file, a read-only folder).
namespace replacefailures {

inline ssize_t writeNoSpace(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}
inline int syncFails(int) {
  errno = EIO;
  return -1;
}
inline int renameRefused(const char*, const char*) {
  errno = EBUSY;
  return -1;
}
// The temporary is made as usual, but its descriptor writes to /dev/full: the kernel itself
// answers the write with ENOSPC.
inline int openOnDevFull(const char* path, int flags, mode_t mode) {
  const int fd = ::open(path, flags, mode);
  if (fd < 0) return fd;
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0 || ::dup2(full, fd) < 0) {
    ::close(fd);
    if (full >= 0) ::close(full);
    errno = EIO;
    return -1;
  }
  ::close(full);
  return fd;
}

}  // namespace replacefailures

struct ReplaceFailure {
  const char* name;
  platform::ReplaceCalls calls;  // installed for the replacement
  bool readOnlyFolder;           // the target's folder is made read-only instead
  platform::ReplaceResult result;
  int error;  // errno after the failure
  // Why the row cannot run here, or empty.
  std::string unavailable() const {
    if (readOnlyFolder && ::geteuid() == 0) {
      return "running as root, which writes into a read-only folder all the same";
    }
    if (calls.openTemporary == &replacefailures::openOnDevFull &&
        !std::filesystem::exists("/dev/full")) {
      return "no /dev/full here";
    }
    return {};
  }
};

inline std::vector<ReplaceFailure> replaceFailures() {
  using platform::ReplaceResult;
  using namespace replacefailures;
  return {
      {"full disk on write", {nullptr, &writeNoSpace}, false, ReplaceResult::Write, ENOSPC},
      {"/dev/full behind the temporary", {&openOnDevFull}, false, ReplaceResult::Write, ENOSPC},
      {"file sync fails", {nullptr, nullptr, &syncFails}, false, ReplaceResult::Write, EIO},
      {"rename refused",
       {nullptr, nullptr, nullptr, &renameRefused},
       false,
       ReplaceResult::Rename,
       EBUSY},
      {"folder sync fails",
       {nullptr, nullptr, nullptr, nullptr, &syncFails},
       false,
       ReplaceResult::Sync,
       EIO},
      {"read-only folder", {}, true, ReplaceResult::Create, EACCES},
  };
}

// Installs a failure for its lifetime: the calls, or the folder's write permission taken away.
class ScopedReplaceFailure {
 public:
  ScopedReplaceFailure(const ReplaceFailure& failure, const std::filesystem::path& folder)
      : folder_(folder), readOnly_(failure.readOnlyFolder) {
    before_ = platform::setReplaceCalls(failure.calls);
    if (readOnly_) {
      std::filesystem::permissions(folder_,
                                   std::filesystem::perms::owner_write |
                                       std::filesystem::perms::group_write |
                                       std::filesystem::perms::others_write,
                                   std::filesystem::perm_options::remove);
    }
  }
  ~ScopedReplaceFailure() {
    platform::setReplaceCalls(before_);
    if (readOnly_) {
      std::filesystem::permissions(folder_, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
    }
  }
  ScopedReplaceFailure(const ScopedReplaceFailure&) = delete;
  ScopedReplaceFailure& operator=(const ScopedReplaceFailure&) = delete;

 private:
  std::filesystem::path folder_;
  bool readOnly_;
  platform::ReplaceCalls before_;
};
