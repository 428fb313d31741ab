#pragma once

// The versus tests' headless host: a fresh framework core with every log message recorded, the
// test archive of the match scripts on the file layer, the game's pack served from memory (models
// and sounds are looked up through it), and a System over that pack without devices: nothing is
// drawn or played.

#include "host/system/System.h"
#include "testsupport/MemoryPack.h"
#include "testsupport/script/ScriptTestSupport.h"

namespace rondtest {

struct HeadlessHost {
  scripttest::CoreUp core;
  LogCapture log;
  scripttest::FixtureArchive archive;
  PackScope pack;
  System system{pack.Number()};
};

}  // namespace rondtest
