// replay: prints a replay file (header, then each player slot's stream entry by entry) and
// checks it by reading it the way a match plays it back, through the engine's own reader: one
// stream per player (two unless --players 1 says the match had one). A match reads nothing after
// its streams; bytes that follow them are counted on the last line ("unread N bytes") and
// change nothing.
//   replay [--players N] FILE
// Exit codes: 0 for a file a match plays; 1 when reading it fails (the game's message is printed
// on standard error, naming the file); 2 for bad arguments.

#include "foundation/file/File.h"
#include "foundation/lerr/LExceptGame.h"
#include "foundation/omb/ombCore.h"
#include "foundation/omb/ombLog.h"
#include "net/controller/ControllerReplay.h"
#include "net/controller/ReplayFile.h"
#include "platform/text/Utf8.h"

#include "../common/Usage.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr char kUsage[] = "usage: replay [--players 1|2] FILE\n";

std::string g_file;

void printError(int32_t level, const char16_t* text) {
  if (level == OMB_LOG_ERROR) {
    std::fprintf(stderr, "replay: %s: %s\n", g_file.c_str(),
                 platform::utf16ToUtf8(text ? text : u"").c_str());
  }
}

void throwOnError(int32_t level) {
  if (level == OMB_LOG_ERROR) {
    throw LExceptGame();
  }
}

void printStream(int slot, const ControllerReplay& stream) {
  uint64_t frames = 0;
  for (const ControllerLogEntry& entry : stream.entries()) {
    frames += uint64_t{entry.repeat} + 1;
  }
  std::printf("stream %d: kind %" PRIu32 ", %" PRIu32 " entries, %" PRIu64 " frames\n", slot,
              stream.kind(), stream.entryCount(), frames);
  for (uint32_t i = 0; i < stream.entryCount(); ++i) {
    const ControllerLogEntry& entry = stream.entries()[i];
    std::printf("  %" PRIu32 ": repeat %" PRIu32 " pressed %04x held %04x third %04x", i,
                entry.repeat, static_cast<unsigned>(entry.bits & 0xFFFF),
                static_cast<unsigned>((entry.bits >> 16) & 0xFFFF),
                static_cast<unsigned>((entry.bits >> 32) & 0xFFFF));
    if (stream.kind() == Controller::kRecordFlagsAnalog) {
      std::printf(" analog");
      for (float value : entry.analog) {
        std::printf(" %.9g", static_cast<double>(value));
      }
    }
    std::printf("\n");
  }
}

int check(const std::u16string& path, int players) {
  File file;
  const ReplayHeader header = replayOpen(file, path.c_str());
  std::printf("version %" PRIu32 "\nseed %" PRIu32 "\n", header.version, header.seed);
  for (int slot = 0; slot < players; ++slot) {
    const ControllerReplay stream(file);
    printStream(slot, stream);
  }
  const uint64_t unread = replayClose(file);
  if (unread > 0) std::printf("unread %" PRIu64 " bytes\n", unread);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (tools::helpAsked(argc, argv, kUsage)) return 0;
  int players = 2;
  int at = 1;
  if (argc == 4 && std::string(argv[1]) == "--players" &&
      (std::string(argv[2]) == "1" || std::string(argv[2]) == "2")) {
    players = argv[2][0] - '0';
    at = 3;
  }
  if (argc != at + 1 || argv[at][0] == '-') return tools::usageError(kUsage);
  g_file = argv[at];
  std::error_code error;
  if (std::filesystem::is_directory(g_file, error)) {
    std::fprintf(stderr, "replay: %s: is a directory\n", g_file.c_str());
    return 1;
  }
  ombCoreInit();
  ombLogSetOutput(printError);
  ombLogSetErrorHook(throwOnError);
  const std::string absolute = std::filesystem::absolute(g_file, error).string();
  try {
    return check(platform::utf8ToUtf16(absolute), players);
  } catch (const LExceptGame&) {
    return 1;
  }
}
