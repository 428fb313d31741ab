// Reads a replay file made of the input as the versus engine does: the header, then one
// controller stream per player slot, each played back frame by frame. The file lives in memory
// (an anonymous memory file reached through its /proc/self/fd path), so no run leaves anything
// on disk, however it ends. Level-0 reports return here (as under a hook that does not end the
// game); the checks hold the reader to its promises: a stream allocates no more entries than
// the bytes left can hold, a broken stream reports exactly one error, a whole one none, and
// play-back past the last frame reports instead of reading past the entries.

#include "foundation/file/File.h"
#include "foundation/omb/ombCore.h"
#include "foundation/omb/ombLog.h"
#include "net/controller/ControllerReplay.h"
#include "net/controller/ReplayFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

uint32_t errors = 0;
void discard(int32_t, const char16_t*) {}
void countError(int32_t) { ++errors; }

constexpr uint32_t kFramesPerStream = 300;

struct Workplace {
  Workplace() {
    ombCoreInit();
    ombLogSetOutput(&discard);
    ombLogSetErrorHook(&countError);
    fd = ::memfd_create("replay-fuzz", MFD_CLOEXEC);
    require(fd >= 0);
    const std::string narrow = "/proc/self/fd/" + std::to_string(fd);
    path.assign(narrow.begin(), narrow.end());
  }
  int fd = -1;
  std::u16string path;
};

const Workplace& workplace() {
  static const Workplace instance;
  return instance;
}

void writeInput(int fd, const uint8_t* data, size_t size) {
  require(::ftruncate(fd, 0) == 0);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(done));
    require(n > 0);
    done += size_t(n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Workplace& w = workplace();
  writeInput(w.fd, data, size);
  errors = 0;
  File file;
  replayOpen(file, w.path.c_str());
  require(file.isOpen());
  require(errors == (size < 4 ? 2u : size < 8 ? 1u : 0u));
  for (int slot = 0; slot < 2; ++slot) {
    const uint64_t left = file.bytesLeft();
    errors = 0;
    ControllerReplay stream(file);
    const uint64_t entryBytes = stream.kind() == Controller::kRecordFlagsAnalog ? 76 : 12;
    require(stream.entryCount() * entryBytes <= left);
    require(errors <= 1);
    if (errors == 0) {
      require(stream.kind() == Controller::kRecordFlags ||
              stream.kind() == Controller::kRecordFlagsAnalog);
      require(left >= 8 + stream.entryCount() * entryBytes);
    }
    // Play-back: every frame's bits are the entry's, with bits 48 to 63 dropped.
    errors = 0;
    uint32_t frames = 0;
    for (const ControllerLogEntry& entry : stream.entries()) {
      frames += entry.repeat > kFramesPerStream ? kFramesPerStream : entry.repeat + 1;
      if (frames >= kFramesPerStream) break;
    }
    // `frames` is exact below the cap.
    const uint32_t played = frames + 2 < kFramesPerStream ? frames + 2 : kFramesPerStream;
    for (uint32_t f = 0; f < played; ++f) {
      stream.refresh();
      for (uint8_t flag : stream.flags()) require(flag <= 1);
    }
    require(errors == (played > frames ? played - frames : 0u));
  }
  return 0;
}
