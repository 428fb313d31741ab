#pragma once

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

// Replaces the file at `target` (a native path) with `bytes` so that a crash or a power loss
// leaves either the old file or the new one, whole: the bytes go to a new temporary file in the
// target's folder, which is synced, then renamed over the target, and the folder is synced so
// that the rename itself is on the disk. Before the rename every failure removes the temporary
// and leaves the target as it was.
ReplaceResult replaceFileDurably(const std::string& target, std::string_view bytes);

}  // namespace platform
