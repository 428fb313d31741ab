// The runtime executable's command line and the outputs it chooses: the usage, arguments it does
// not know, a window it cannot have, and the sound output its log names.

#include "host/app/tests/GameFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using hosttest::contains;
using hosttest::GameFolder;
using hosttest::GameRun;

namespace {

TEST(RuntimeLaunch, HelpPrintsTheUsageAndStartsNothing) {
  // A settings-only switch beside it starts nothing either.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"--netconfig", "--help"}}) {
    GameFolder folder("normal");
    const GameRun run = folder.run(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    for (const char* named :
         {"Usage: game ",      "--window=headless",    "--window=sdl",        "--adjuster IN OUT",
          "--adjusterconfig",  "--lounge IN OUT",      "--netconfig",         "--help",
          "GAME_WINDOW=",      "GAME_INPUT=",          "GAME_INPUT_SCRIPT=",  "GAME_SOUND_OUTPUT=",
          "GAME_SOUND_CLOCK=", "GAME_DIALOG=",         "GAME_DIALOG_SCRIPT=", "GAME_WINDOW_SCRIPT=",
          "GAME_DRAW_SAVE=",   "GAME_DRAW_SAVE_SPAN=", "GAME_RANDOM_SEED=",   "GAME_NET_PORT=",
          "XDG_DATA_HOME"}) {
      EXPECT_TRUE(contains(run.output, named)) << named << "\n" << run.output;
    }
    // No log, no settings: the game's folder was never made.
    EXPECT_FALSE(std::filesystem::exists(folder.appData("fixture")));
  }
}

TEST(RuntimeLaunch, ArgumentsItDoesNotKnowAreNamedAndTheGameGoesOn) {
  GameFolder folder("normal");
  const GameRun run = folder.run({"--windw=sdl", "--window=headless", "extra"});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  const std::string log = folder.log();
  for (const char* token : {"--windw", "extra"}) {
    const std::string line = std::string("[Warn] Warning: [Config::init] \"") + token +
                             "\" is no switch of this program and is ignored (--help lists the "
                             "switches)\r\n";
    EXPECT_TRUE(contains(log, line)) << log;
    EXPECT_TRUE(contains(run.errors, std::string("\"") + token + "\"")) << run.errors;
  }
  // The program's own switch is not named; the game ran to its end.
  EXPECT_FALSE(contains(log, "\"--window\"")) << log;
  EXPECT_TRUE(contains(log, "[Mes] Message: [System::~System] save parameter file\r\n")) << log;
}

TEST(RuntimeLaunch, AWindowThatCannotBeHadEndsBeforeTheGame) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> env;
    const char* said;
  };
  // The folder strips every display from the environment.
  const Case cases[] = {
      {{"--window=sdl"}, {}, "the sdl window needs a display"},
      {{}, {"GAME_WINDOW=sdl"}, "the sdl window needs a display"},
      {{"--window=headless", "--window=sdl"}, {}, "the sdl window needs a display"},
      {{"--window=sld"}, {}, "there is no window \"sld\" (headless or sdl)"},
      {{"--window"}, {}, "--window needs its value"},
  };
  for (const Case& c : cases) {
    GameFolder folder("normal");
    const GameRun run = folder.run(c.arguments, c.env);
    EXPECT_EQ(run.exitCode, 2) << c.said;
    EXPECT_TRUE(contains(run.errors, c.said)) << run.errors;
    EXPECT_TRUE(contains(run.errors, "nothing started")) << run.errors;
    EXPECT_FALSE(std::filesystem::exists(folder.appData("fixture"))) << c.said;
  }
}

TEST(RuntimeLaunch, TheLogNamesTheSoundOutputInUse) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> env;
    const char* output;
  };
  const TempDir files({}, "sound-output");
  const std::string wav = (files.path() / "mix.wav").string();
  const std::string disk = (files.path() / "disk.raw").string();
  const Case cases[] = {
      {{}, {}, "null output"},
      {{}, {"GAME_SOUND_OUTPUT=wav:" + wav}, "WAVE file output"},
      // A window's game plays through SDL's audio device (here its disk driver) by default.
      {{"--window=sdl"},
       {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + disk},
       "SDL2 audio device output, driver disk"},
      // A device that cannot be opened leaves the null output.
      {{}, {"GAME_SOUND_OUTPUT=sdl", "SDL_AUDIODRIVER=no-such-driver"}, "null output"},
  };
  for (const Case& c : cases) {
    GameFolder folder("normal");
    const GameRun run = folder.run(c.arguments, c.env);
    EXPECT_EQ(run.exitCode, 0) << c.output << "\n" << run.errors;
    const std::string line = std::string("[Dsnd] device \"Software mixer (") + c.output + ")\"";
    EXPECT_TRUE(contains(folder.log(), line)) << line << "\n" << folder.log();
  }
}

// The outputs the message offers are those the runtime registers.
TEST(RuntimeLaunch, AnUnknownSoundOutputIsNamedWithTheOutputsThereAre) {
  GameFolder folder("normal");
  const GameRun run = folder.run({}, {"GAME_SOUND_OUTPUT=pulse"});
  EXPECT_TRUE(contains(run.errors,
                       "[dsound] GAME_SOUND_OUTPUT: no sound output \"pulse\" in this "
                       "program (null, wav:<path> or sdl)\n"))
      << run.errors;
}

}  // namespace
