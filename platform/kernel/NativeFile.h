#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// One open operating-system file (a POSIX descriptor), closed by close() or the destructor.
//
// Game data were written for a file system that ignores case. A path that does not exist as
// given is looked up without regard to case (CaseBlindPath.h): a file that must exist is opened
// where the look-up finds it; a file that may be created is opened where it exists in another
// case, and otherwise created under its own name inside its folder as the look-up finds it.
class NativeFile {
 public:
  enum class Access { Read, Write, ReadWrite };
  enum class Creation {
    OpenExisting,  // the file must exist
    CreateNew,     // the file must not exist
    OpenAlways,    // opened, created when missing
    CreateAlways,  // created, emptied when it exists
  };
  enum class Origin { Begin, Current, End };

  NativeFile() = default;
  NativeFile(const NativeFile&) = delete;
  NativeFile& operator=(const NativeFile&) = delete;
  NativeFile(NativeFile&& other) noexcept;
  NativeFile& operator=(NativeFile&& other) noexcept;
  ~NativeFile();

  // Fails (false, errno kept) when this file is already open or the path cannot be opened.
  bool open(const std::string& path, Access access, Creation creation);
  bool isOpen() const { return m_fd >= 0; }
  int descriptor() const { return m_fd; }

  // Bytes transferred (fewer only at the end of the file), or -1.
  int64_t read(void* bytes, size_t n);
  int64_t write(const void* bytes, size_t n);
  // The new position from the file's start, or -1 (a position before the start fails).
  int64_t seek(int64_t distance, Origin origin);
  int64_t size() const;
  // Ends the file at the current position.
  bool truncate();
  // Writes the file's data through to the storage device.
  bool flush();
  // Takes the file's advisory lock for this open file without waiting; false when another open
  // of the same file, in this process or another, holds it. Closing releases it, and so does the
  // end of the process.
  bool tryLock();
  // False when nothing was open.
  bool close();

  // True when the look-up finds a regular file (or a link to one).
  static bool isRegularFile(const std::string& path);

 private:
  int m_fd = -1;
};

}  // namespace platform
