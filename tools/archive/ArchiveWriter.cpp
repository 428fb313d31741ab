/*
 * Packs files into one resource archive. entriesFromDirectory or entriesFromList collects each
 * entry as a UTF-16 name and its bytes. buildArchive lays out a header, an index of names and
 * sizes, and then the data, and passes the whole buffer through ombFileScramble.
 * writeFileAtomically puts the result at its path by way of a temporary file and a rename. Every
 * failure is thrown as std::runtime_error, with a message that names the path and the reason.
 */
#include "tools/archive/ArchiveWriter.h"

#include "foundation/bytes/ByteWriter.h"
#include "foundation/omb/file/ombFileArchiveIndex.h"
#include "foundation/omb/file/ombFileScramble.h"
#include "platform/text/Utf8.h"

#include "../common/ReadInput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Throws instead of returning false, so entriesFromDirectory can read each file inside the
// expression that builds its entry.
std::vector<uint8_t> readFile(const fs::path& path) {
  std::vector<uint8_t> data;
  std::string why;
  if (!tools::readWholeFile(path.string(), data, why)) {
    throw std::runtime_error("cannot read " + path.string() + ": " + why);
  }
  return data;
}

}  // namespace

std::vector<uint8_t> buildArchive(const std::vector<ArchiveEntry>& entries) {
  ByteWriter w;
  // The header is the magic, a zero 32-bit word, a zero 64-bit word and the entry count, all
  // big-endian.
  w.u32be(OMB_ARCHIVE_MAGIC).u32be(0).u64be(0).u32be(static_cast<uint32_t>(entries.size()));
  for (const ArchiveEntry& entry : entries) {
    // The name length counts UTF-16 units, not bytes. For example, "a.bin" writes 5, then ten
    // bytes of units, then an 8-byte size: a 22-byte index record.
    w.u32be(static_cast<uint32_t>(entry.name.size()));
    for (const char16_t unit : entry.name) w.u16be(unit);
    w.u64be(entry.data.size());
  }
  // No offsets are written; an entry's position follows from the index size and the sizes of the
  // entries before it.
  for (const ArchiveEntry& entry : entries) w.bytes(entry.data);
  std::vector<uint8_t> out = w.release();
  // Runs over the finished buffer, header and index included, with 0 as the last argument.
  ombFileScramble(out.data(), out.size(), 0);
  return out;
}

std::vector<ArchiveEntry> entriesFromDirectory(const std::string& directory) {
  std::error_code error;
  const fs::file_status status = fs::status(directory, error);
  // A missing path is tested before `error`, so its message always carries the ENOENT text,
  // whatever `error` holds.
  if (status.type() == fs::file_type::not_found) {
    throw std::runtime_error("cannot read " + directory + ": " + std::strerror(ENOENT));
  }
  if (error) throw std::runtime_error("cannot read " + directory + ": " + error.message());
  if (!fs::is_directory(status)) {
    throw std::runtime_error("cannot read " + directory + ": " + std::strerror(ENOTDIR));
  }
  std::vector<std::pair<std::string, fs::path>> files;
  // The loop ends at the first error; that error is thrown after the loop.
  for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file()) {
      // The name is relative to the directory and uses '/' separators. For example,
      // "dir/sub/x.bin" under "dir" becomes "sub/x.bin".
      files.emplace_back(fs::relative(it->path(), directory).generic_string(), it->path());
    }
  }
  if (error) throw std::runtime_error("cannot read " + directory + ": " + error.message());
  // An empty directory is refused, unlike an empty list.
  if (files.empty()) throw std::runtime_error(directory + " holds no files");
  // Pairs compare by name first, so the archive order is the byte order of the UTF-8 names, not
  // the iteration order.
  std::sort(files.begin(), files.end());
  std::vector<ArchiveEntry> entries;
  for (const auto& [name, path] : files) {
    entries.push_back({platform::utf8ToUtf16(name), readFile(path)});
  }
  return entries;
}

std::vector<ArchiveEntry> entriesFromList(const std::string& listPath) {
  std::string text;
  std::string why;
  if (!tools::readWholeFile(listPath, text, why)) {
    throw std::runtime_error("cannot read " + listPath + ": " + why);
  }
  const fs::path folder = fs::path(listPath).parent_path();
  std::vector<ArchiveEntry> entries;
  std::istringstream list(text);
  std::string line;
  // Blank and comment lines are counted too, so the number in a message is the line's number in
  // the file.
  for (int number = 1; std::getline(list, line); ++number) {
    // Drops the CR that a CRLF list leaves at each line's end.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.empty() || line[0] == '#') {
      continue;
    }
    // Without a tab the name is also the source. For example, "img/a.png<TAB>build/a.png" gives
    // the name "img/a.png" and the source "build/a.png".
    const std::size_t tab = line.find('\t');
    const std::string name = line.substr(0, tab);
    const fs::path source =
        tab == std::string::npos ? fs::path(name) : fs::path(line.substr(tab + 1));
    const std::string where = listPath + ":" + std::to_string(number) + ": ";
    if (line.find('\0') != std::string::npos) {
      throw std::runtime_error(where + "a NUL byte in the line");
    }
    // "NAME<TAB>" gives an empty source, and "<TAB>SOURCE" gives an empty name.
    if (name.empty() || source.empty()) {
      throw std::runtime_error(where + "expected NAME or NAME<TAB>SOURCE");
    }
    std::vector<uint8_t> data;
    // Sources are relative to the list's folder. An absolute source replaces the folder under
    // std::filesystem's operator/.
    if (!tools::readWholeFile((folder / source).string(), data, why)) {
      throw std::runtime_error(where + "cannot read " + (folder / source).string() + ": " + why);
    }
    entries.push_back({platform::utf8ToUtf16(name), std::move(data)});
  }
  // A list with no entries makes an empty archive, which the reader accepts (tests use one).
  return entries;
}

// The bytes go to "<path>.tmp" first, so the path changes only through the rename.
void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // An open that failed also leaves the stream failed, so this one check covers both the open
    // and the write.
    if (!out.flush()) {
      throw std::runtime_error("cannot write " + temporary);
    }
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) {
    fs::remove(temporary, error);
    throw std::runtime_error("cannot write " + path);
  }
}
