#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Where replaceFileDurably stopped.
enum class ReplaceResult {
  Done,
  Create,  // no temporary file could be made beside the target (a missing or read-only folder)
  Write,   // writing or syncing the temporary file failed (a full disk)
  Rename,  // the temporary could not take the target's place (the target is a directory)
  Sync,    // the target was replaced, but its folder could not be synced
};

// Replaces the file at `target` (a native path, where pathToCreate of CaseBlindPath.h puts it:
// the file that exists in another case is the one replaced) with `bytes` so that a crash or a power
// loss leaves either the old file or the new one, whole: the bytes go to a new temporary file in
// the target's folder, which is synced, then renamed over the target, and the folder is synced so
// that the rename itself is on the disk. Before the rename every failure removes the temporary
// and leaves the target as it was. After a failure errno holds the failed call's error.
ReplaceResult replaceFileDurably(const std::string& target, std::string_view bytes);

// Removes what replacements of `target` left behind when their process was killed before the
// rename: the files beside it named "<target's name>.tmp<pid>-<n>" (decimal numbers, as
// replaceFileDurably names its temporaries) whose pid names no running process. A temporary of
// a process that still runs (another instance saving the same file at this moment, or this
// process itself) stays, and so does every other name: only regular files of exactly that
// pattern go. Answers how many were removed.
std::size_t removeReplaceLeftovers(const std::string& target);

// The system calls replaceFileDurably makes, each with the POSIX call's contract (a result below
// 0 and errno on failure), so that a test can make one step fail as the kernel would: a full
// disk, a refused rename, a sync error. A null member is the real call. Install them only while
// no replacement runs.
struct ReplaceCalls {
  int (*openTemporary)(const char* path, int flags, mode_t mode) = nullptr;
  ssize_t (*write)(int fd, const void* data, size_t size) = nullptr;
  int (*syncFile)(int fd) = nullptr;
  int (*rename)(const char* from, const char* to) = nullptr;
  int (*syncFolder)(int fd) = nullptr;
};

// Installs the calls for the replacements that follow and returns the ones before.
ReplaceCalls setReplaceCalls(const ReplaceCalls& calls);

}  // namespace platform
