/*
 * Answers whether a path is missing, a directory or something else, and creates single
 * directories, trying the exact path before the case-blind look-up.
 */
#include "platform/kernel/FileSystem.h"

#include "platform/kernel/CaseBlindPath.h"

#include <sys/stat.h>

namespace platform {

PathKind pathKind(const std::string& path) {
  struct stat status;
  if (path.empty()) return PathKind::Missing;
  // The exact stat comes first, so an exact match costs one call.
  if (stat(path.c_str(), &status) != 0) {
    const auto found = findExistingPath(path);
    if (!found || stat(found->c_str(), &status) != 0) return PathKind::Missing;
  }
  return S_ISDIR(status.st_mode) ? PathKind::Directory : PathKind::Other;
}

bool makeDirectory(const std::string& path) {
  if (path.empty()) return false;
  const std::string target = pathToCreate(path);
  // A failed mkdir still succeeds when a directory is there afterwards.
  return mkdir(target.c_str(), 0777) == 0 || pathKind(target) == PathKind::Directory;
}

}  // namespace platform
