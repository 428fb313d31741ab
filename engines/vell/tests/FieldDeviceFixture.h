#pragma once

// The field engine on a System as the game brings it up for drawing: a main window, a device
// whose software rasteriser draws into its back buffer, sound and a renderer, over a fixture
// game's archive (which holds the renderer's and the post effect's shaders) and files of the
// test's own served from memory ahead of it.

#include "engines/vell/Engine.h"
#include "engines/vell/tests/FieldHost.h"
#include "foundation/dbtl/DFile.h"
#include "foundation/startup/Dmath.h"
#include "host/system/System.h"
#include "platform/d3d9/Profile.h"
#include "script/ScriptManager.h"
#include "script/ScriptValueSerial.h"
#include "testsupport/DMemorySource.h"
#include "testsupport/FileBytes.h"
#include "testsupport/LogCapture.h"
#include "testsupport/MemoryPack.h"
#include "testsupport/Text.h"
#include "testsupport/host/HostUp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fieldtest {

inline uint32_t fixedSeed() { return 7; }

class FieldDeviceTest : public ::testing::Test {
 protected:
  static constexpr int32_t kWidth = 160;
  static constexpr int32_t kHeight = 120;

  FieldDeviceTest() { pack.Create(1); }

  // The host over the archive of a fixture game, which holds the host's files; `pack` serves
  // the test's own files ahead of it. Drawing: a window, a device and a renderer, with sound.
  // Full: the System brought up by its own set-up from the configured screen.
  void bringUp(const std::string& archive, HostWindow window = HostWindow::Drawing) {
    DmathEnsureTables();
    engineSetSeedSource(&fixedSeed);
    HostOptions options;
    options.archives = {archive};
    options.width = kWidth;
    options.height = kHeight;
    options.files = pack;
    options.profile = d3d9::profileBySpec("default");
    options.window = window;
    options.sound = true;
    host.emplace(options);
    system = &host->system();
    // The window layer routes the log to its own output: the capture comes after it.
    log.emplace();
  }

  // The valley game: its scripts, models and textures from its archive.
  void bringUpValley(HostWindow window = HostWindow::Drawing) {
    bringUp(TEST_VALLEY_ARCHIVE, window);
  }

  void TearDown() override {
    engine.reset();
    log.reset();
    system = nullptr;
    host.reset();
  }

  // The engine of the game in `directory`, with {scenario = ...} as its arguments when one is
  // named, set up as the host does before the first frame.
  void start(const char16_t* directory, const char16_t* scenario = u"") {
    EngineStart s;
    s.directory = directory;
    if (scenario[0] != 0) {
      ScriptManager caller;
      const ScriptObject args = ScriptObject::newTable(caller.vm.vm);
      args.setSlot(u"scenario", ScriptObject::newString(scenario, caller.vm.vm).getObject());
      s.args = serializeScriptValue(caller.vm, args);
    }
    engine.reset(dynamic_cast<vell::Engine*>(vell::createEngine(*system, s)));
    ASSERT_NE(engine, nullptr);
    engine->setupResources();
  }

  std::vector<uint8_t> capture() {
    dbtl::rcptr<DMemorySource> out;
    out.Create(1);
    dbtl::DFile file;
    file.OpenOverride("frame.bmp", out);
    EXPECT_TRUE(system->device().CaptureBackBuffer(file));
    file.Close();
    return out->data;
  }

  static std::vector<std::string> printed() { return printedLines(); }
  static std::vector<std::string> errors() { return errorLines(); }

  dbtl::rcptr<MemoryPack> pack;
  std::optional<HostUp> host;
  std::optional<LogCapture> log;
  System* system = nullptr;
  std::unique_ptr<vell::Engine> engine;
};

}  // namespace fieldtest
