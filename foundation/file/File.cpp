/*
 * Wraps one framework file handle in a movable owner that closes it on destruction, on
 * move-assignment and on each create. Every typed read and write goes through checked, which logs
 * a tagged I/O error when no file is open or the framework call returns a negative result. Most
 * methods return no status, so the log is where a failure shows. readString2 builds on readU32 for
 * its length prefix, so a failed length read is reported under File::readU32.
 */
#include "foundation/file/File.h"

#include "foundation/omb/file/ombFileModule.h"
#include "foundation/omb/ombLog.h"

#include <cstring>
#include <utility>

namespace {

void ioError(const char* tag) {
  ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] ファイル操作でエラーが発生しました。", tag);
}

// Runs a framework call on the file; a failure, or no open file, is the I/O error of the tag.
template <class Call>
bool checked(OMB_FILE* file, const char* tag, Call call) {
  // When no file is open the lambda is skipped entirely, so the output is left untouched and the
  // error is still logged.
  if (file && call(file) >= 0) {
    return true;
  }
  ioError(tag);
  return false;
}

uint32_t readWord(OMB_FILE* file, const char* tag) {
  uint32_t value = 0;
  checked(file, tag, [&value](OMB_FILE* f) { return ombFileReadU32(&value, f); });
  return value;
}

}  // namespace

// The result of this close is not logged, so a flush that fails at scope end goes unreported; call
// close() first to see it.
File::~File() { ombFileClose(std::exchange(file_, nullptr)); }

File::File(File&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The inner exchange empties other, and the outer one installs its handle here and passes the
    // previously held one to ombFileClose. Self-move is skipped so that a handle is never closed
    // while it is still held.
    ombFileClose(std::exchange(file_, std::exchange(other.file_, nullptr)));
  }
  return *this;
}

void File::create(const char16_t* path, uint32_t mode, uint32_t flags) {
  // Closing first means a failed open still releases the previous file and leaves the object
  // closed.
  close();
  file_ = ombFileOpen(mode, path, flags);
  if (!file_) {
    ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] \"%ls\"を開けません。", "File::create", path);
  }
}

void File::close() {
  // file_ is emptied before the close, so the object counts as closed even when the close itself
  // fails, for example when buffered data cannot be flushed.
  if (file_ && ombFileClose(std::exchange(file_, nullptr)) < 0) {
    ioError("File::close");
  }
}

void File::read(void* buffer, uint32_t size) {
  checked(file_, "File::read", [buffer, size](OMB_FILE* f) {
    // The raw _ombFileRead call runs while the recursive mutex from ombFileLock is held; the hold
    // ends with the lambda.
    platform::RecursiveMutexHold hold(ombFileLock());
    uint32_t count = 0;
    const int32_t result = _ombFileRead(size, f, &count, buffer);
    // A short count is mapped to OMB_ERR_IO, so asking for 10 bytes of a 6-byte file fails instead
    // of returning 6.
    return result >= 0 && count == size ? result : OMB_ERR_IO;
  });
}

uint32_t File::getSize() {
  uint64_t size = 0;
  // Returns 0 both on error and for an empty file, and the 64-bit size is narrowed to uint32_t.
  if (!file_ || ombFileGetSize(&size, file_) < 0) {
    ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] ファイルサイズを取得できません。", "File::getSize");
    return 0;
  }
  return static_cast<uint32_t>(size);
}

uint64_t File::bytesLeft() {
  uint64_t size = 0;
  uint64_t position = 0;
  // Unlike the readers, this method logs nothing on failure and just gives 0.
  if (!file_ || ombFileGetSize(&size, file_) < 0 || ombFileTell(&position, file_) < 0) {
    return 0;
  }
  // A position past the end gives 0 instead of a wrapped unsigned difference.
  return position < size ? size - position : 0;
}

uint32_t File::readU32() { return readWord(file_, "File::readU32"); }

int32_t File::readI32() { return static_cast<int32_t>(readWord(file_, "File::readI32")); }

uint64_t File::readU64() {
  uint64_t value = 0;
  checked(file_, "File::readU64", [&value](OMB_FILE* f) { return ombFileReadU64(&value, f); });
  return value;
}

float File::readF32() {
  const uint32_t bits = readWord(file_, "File::readF32");
  float value = 0;
  // memcpy carries the bit pattern over unchanged instead of converting the integer's value.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

int32_t File::readFix() { return static_cast<int32_t>(readWord(file_, "File::readFix")); }

void File::readString(char16_t* buffer, uint32_t count) {
  checked(file_, "File::readString",
          [buffer, count](OMB_FILE* f) { return ombFileReadU16Array(f, buffer, count); });
}

uint32_t File::readString2(char16_t* buffer, uint32_t capacity) {
  const uint32_t count = readU32();
  // count must leave one unit for the terminator: with capacity 16, at most 15 units are accepted.
  // With capacity 0, even a zero count is refused.
  if (count >= capacity) {
    ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] 文字列が長すぎます。", "File::readString2");
    // Under a returning hook the buffer still holds a terminated string when it has room.
    if (capacity > 0) {
      buffer[0] = 0;
    }
    return 0;
  }
  // A zero count reads nothing and still stores a terminator; a failed read of the units is logged
  // under this method's own tag.
  if (count > 0 && !checked(file_, "File::readString2", [buffer, count](OMB_FILE* f) {
        return ombFileReadU16Array(f, buffer, count);
      })) {
    buffer[0] = 0;
    return 0;
  }
  buffer[count] = 0;
  return count;
}

void File::writeU32(uint32_t value) {
  checked(file_, "File::writeU32", [value](OMB_FILE* f) { return ombFileWriteU32(f, value); });
}

void File::writeI32(int32_t value) {
  checked(file_, "File::writeI32",
          [value](OMB_FILE* f) { return ombFileWriteU32(f, static_cast<uint32_t>(value)); });
}

void File::writeU64(uint64_t value) {
  checked(file_, "File::writeU64", [value](OMB_FILE* f) { return ombFileWriteU64(f, value); });
}

void File::writeF32(float value) {
  checked(file_, "File::writeF32", [value](OMB_FILE* f) { return ombFileWriteF32(f, value); });
}

void File::writeString(const char16_t* text, uint32_t count) {
  checked(file_, "File::writeString",
          [text, count](OMB_FILE* f) { return ombFileWriteU16Array(f, text, count); });
}
