#pragma once

#include <optional>
#include <string>

namespace platform {

// Native paths looked up without regard to case. Game data were written for a file system that
// ignores case, and the runtime lowers many of the names it builds, so a name reaches the disk in
// any case. Where the exact path does not exist, a path is resolved component by component: a
// component that exists as given is taken as it is; otherwise the folder's entries whose names
// are equal to it once every character is folded by foldCase (platform/text/CaseFold.h: A-Z and
// the full-width letters, through the UTF-8 of the names) are tried in the byte order of their
// names, and the first under which the rest of the path resolves wins. "." and ".." are taken as
// they are. A folder that cannot be listed offers no other names, but the names it holds are
// still found as given, so a user's own folders (home, XDG folders) need no listing of their
// parents. A folder's listing is kept and used again while the folder's identity and times stay
// as they were, once its last change lies a few seconds behind the clock; a folder changed since
// is read again.

// The existing path (file, folder or link) the look-up finds for the path, or nothing.
std::optional<std::string> findExistingPath(const std::string& path);

// The path a file or folder of this name is created at, or opened at when it exists in another
// case: the existing path when there is one; otherwise the last component as given inside its
// parent folder as the look-up finds it; otherwise the path unchanged (its parent is missing, and
// the creation fails as it would have).
std::string pathToCreate(const std::string& path);

}  // namespace platform
