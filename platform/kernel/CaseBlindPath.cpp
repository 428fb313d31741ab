#include "platform/kernel/CaseBlindPath.h"

#include "platform/text/CaseFold.h"
#include "platform/text/Utf8.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The name with every UTF-16 unit its UTF-8 holds folded by foldCase. Two- and three-byte
// sequences hold one unit each; four-byte sequences (two units, never folded) and bytes that form
// no sequence stay as they are, so names that are no UTF-8 still compare by their bytes.
std::string foldedName(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    char32_t unit = 0;
    std::size_t width = 1;
    if (byte < 0x80) {
      unit = byte;
    } else if ((byte & 0xE0) == 0xC0 && i + 1 < name.size() &&
               isContinuation(static_cast<unsigned char>(name[i + 1]))) {
      unit = (char32_t(byte & 0x1F) << 6) | (static_cast<unsigned char>(name[i + 1]) & 0x3F);
      width = unit >= 0x80 ? 2 : 0;
    } else if ((byte & 0xF0) == 0xE0 && i + 2 < name.size() &&
               isContinuation(static_cast<unsigned char>(name[i + 1])) &&
               isContinuation(static_cast<unsigned char>(name[i + 2]))) {
      unit = (char32_t(byte & 0x0F) << 12) |
             (char32_t(static_cast<unsigned char>(name[i + 1]) & 0x3F) << 6) |
             (static_cast<unsigned char>(name[i + 2]) & 0x3F);
      width = unit >= 0x800 && (unit < 0xD800 || unit > 0xDFFF) ? 3 : 0;
    } else {
      width = 0;
    }
    if (width == 0) {  // no well-formed sequence of one unit: the byte as it is
      folded += name[i++];
      continue;
    }
    char bytes[4];
    folded.append(bytes, encodeUtf8(foldCase(static_cast<char16_t>(unit)), bytes));
    i += width;
  }
  return folded;
}

// A folder's entries by their folded names, each name list in byte order, with what identified
// the folder when it was read.
struct Listing {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  std::unordered_map<std::string, std::vector<std::string>> byFolded;
};

// How much older than the clock a folder's last change must be for its listing to be kept: a
// folder's times come from a clock of coarse steps (up to two seconds on some file systems), so a
// change made just after a folder was read may leave its times as they were. Once the folder's
// change time lies this far behind the clock read before the folder was, any later change moves
// it, and the listing is read again.
constexpr time_t kSettledSeconds = 3;

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool settled(const timespec& changed, const timespec& clock) {
  return changed.tv_sec < clock.tv_sec - kSettledSeconds;
}

bool readListing(const std::string& folder, Listing& listing) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    listing.byFolded[foldedName(name)].emplace_back(name);
  }
  ::closedir(dir);
  for (auto& [folded, names] : listing.byFolded) std::sort(names.begin(), names.end());
  return true;
}

// Listings of folders looked into, kept while each folder's identity and times stay as they were
// when it was read: a game looks for files of its archives beside the program many times a
// second, and each look would read and fold the whole folder again.
std::mutex gListingsLock;
std::unordered_map<std::string, Listing> gListings;

// The entries of the folder (the current folder for the empty prefix) other than `name` itself
// whose folded names equal `folded`, in byte order.
std::vector<std::string> otherCases(const std::string& prefix, const std::string& name,
                                    const std::string& folded) {
  const std::string folder = prefix.empty() ? "." : prefix;
  timespec clock{};
  ::clock_gettime(CLOCK_REALTIME, &clock);
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) return {};
  const auto others = [&](const Listing& listing) {
    std::vector<std::string> found;
    const auto at = listing.byFolded.find(folded);
    if (at == listing.byFolded.end()) return found;
    for (const std::string& other : at->second) {
      if (other != name) found.push_back(other);
    }
    return found;
  };
  {
    std::lock_guard<std::mutex> lock(gListingsLock);
    const auto at = gListings.find(folder);
    if (at != gListings.end()) {
      const Listing& kept = at->second;
      if (kept.device == info.st_dev && kept.inode == info.st_ino &&
          sameTime(kept.modified, info.st_mtim) && sameTime(kept.changed, info.st_ctim)) {
        return others(kept);
      }
      gListings.erase(at);
    }
  }
  Listing listing;
  listing.device = info.st_dev;
  listing.inode = info.st_ino;
  listing.modified = info.st_mtim;
  listing.changed = info.st_ctim;
  if (!readListing(folder, listing)) return {};
  std::vector<std::string> found = others(listing);
  if (settled(info.st_ctim, clock) && settled(info.st_mtim, clock)) {
    std::lock_guard<std::mutex> lock(gListingsLock);
    gListings.insert_or_assign(folder, std::move(listing));
  }
  return found;
}

// Resolves parts[i..] under the resolved prefix (which is empty or ends in '/').
std::optional<std::string> resolveFrom(const std::string& prefix,
                                       const std::vector<std::string>& parts, std::size_t i) {
  if (i == parts.size()) return exists(prefix) ? std::optional<std::string>(prefix) : std::nullopt;
  const std::string& part = parts[i];
  const bool last = i + 1 == parts.size();
  const auto under = [&](const std::string& name) -> std::optional<std::string> {
    std::string path = prefix + name;
    if (last) return exists(path) ? std::optional<std::string>(path) : std::nullopt;
    return resolveFrom(path + '/', parts, i + 1);
  };
  if (part == "." || part == "..") return under(part);
  if (exists(prefix + part)) {
    if (auto found = under(part)) return found;
  }
  for (const std::string& name : otherCases(prefix, part, foldedName(part))) {
    if (auto found = under(name)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> findExistingPath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  if (exists(path)) return path;
  std::vector<std::string> parts;
  for (std::size_t start = 0; start < path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  auto found = resolveFrom(path[0] == '/' ? "/" : "", parts, 0);
  if (found && path.back() == '/' && found->back() != '/') {
    *found += '/';
    if (!exists(*found)) return std::nullopt;  // a file named as a folder
  }
  return found;
}

std::string pathToCreate(const std::string& path) {
  if (path.empty() || exists(path)) return path;
  if (auto found = findExistingPath(path)) return *found;
  const std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path;
  const std::size_t slash = path.rfind('/', end);
  if (slash == std::string::npos) return path;  // a name in the current folder as given
  const auto folder = findExistingPath(path.substr(0, slash + 1));
  return folder ? *folder + path.substr(slash + 1) : path;
}

}  // namespace platform
