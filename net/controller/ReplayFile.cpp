/*
 * Writes and reads the replay header, version then seed as two u32 values, and closes the file. On
 * closing it reports how many bytes were never read.
 */
#include "net/controller/ReplayFile.h"

#include "foundation/file/File.h"

void replayCreate(File& file, const char16_t* path, const ReplayHeader& header) {
  file.create(path, OMB_FILE_MODE_WRITE, OMB_FILE_OPEN_CREATE);
  file.writeU32(header.version);
  file.writeU32(header.seed);
}

ReplayHeader replayOpen(File& file, const char16_t* path) {
  file.create(path, OMB_FILE_MODE_READ_DISK, 0);
  ReplayHeader header;
  header.version = file.readU32();
  header.seed = file.readU32();
  return header;
}

uint64_t replayClose(File& file) {
  // The remaining byte count is taken before close, while the file can still report it.
  const uint64_t unread = file.bytesLeft();
  file.close();
  return unread;
}
