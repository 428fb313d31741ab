// Writes the seed replay files of the replay fuzz target into the folder given as the
// argument: the header and two streams recorded by controllers, as a match writes them.

#include "foundation/file/File.h"
#include "foundation/omb/ombCore.h"
#include "net/controller/Controller.h"
#include "net/controller/ReplayFile.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// A stream of `frames` frames of the kind: button (frame / 3) % 16 pressed, held every other
// frame, analog values that move with the frame.
void recordStream(File& file, uint32_t kind, uint32_t frames) {
  Controller controller(kind);
  for (uint32_t f = 0; f < frames; ++f) {
    controller.unpackBits(0);
    controller.pressed()[(f / 3) % 16] = 1;
    if (f % 2 == 0) controller.held()[f % 16] = 1;
    for (int i = 0; i < 16; ++i) controller.analog()[i] = float(int(f) - i) / 16.0f;
    controller.record();
  }
  controller.writeReplay(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  ombCoreInit();
  const struct {
    const char* name;
    uint32_t kinds[2];
    uint32_t frames[2];
  } seeds[] = {
      {"flags", {Controller::kRecordFlags, Controller::kRecordFlags}, {40, 12}},
      {"analog", {Controller::kRecordFlagsAnalog, Controller::kRecordFlags}, {6, 3}},
      {"empty", {Controller::kRecordFlags, Controller::kRecordFlagsAnalog}, {0, 0}},
  };
  for (const auto& seed : seeds) {
    const std::string narrow = std::string(argv[1]) + "/" + seed.name;
    const std::u16string path(narrow.begin(), narrow.end());
    File file;
    replayCreate(file, path.c_str(), ReplayHeader{3, 0x1234567u});
    if (!file.isOpen()) return 1;
    for (int slot = 0; slot < 2; ++slot) recordStream(file, seed.kinds[slot], seed.frames[slot]);
    file.close();
  }
  return 0;
}
