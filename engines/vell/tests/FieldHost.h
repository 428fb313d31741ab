#pragma once

// The field tests' headless host: a fresh framework core with every log message recorded, the
// field fixture game's archive on a fresh file layer, files of the test's own served from memory
// (ahead of the archive) and a System over that pack without devices: nothing is drawn or played.
// One definition for every fixture, which a test program may include together.

#include "foundation/omb/file/ombFile.h"
#include "foundation/omb/file/ombFileModule.h"
#include "foundation/omb/ombCore.h"
#include "foundation/omb/ombLog.h"
#include "host/system/System.h"
#include "testsupport/LogCapture.h"
#include "testsupport/MemoryPack.h"
#include "testsupport/Text.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace fieldtest {

// The framework core comes up before the log capture replaces the log output.
struct CoreUp {
  CoreUp() { ombCoreInit(); }
};

// The fixture game's archive registered on a fresh file layer for the life of the object
// (archives stay registered until the layer shuts down).
class FieldArchive {
 public:
  FieldArchive() {
    ombFileUninit();
    ombFileInit();
    EXPECT_EQ(ombFileRegistPack(testsupport::u16(TEST_FIELD_ARCHIVE).c_str()), OMB_OK);
  }
  ~FieldArchive() {
    ombFileUninit();
    ombFileInit();
  }
  FieldArchive(const FieldArchive&) = delete;
  FieldArchive& operator=(const FieldArchive&) = delete;
};

struct FieldHost {
  CoreUp core;
  LogCapture log;
  FieldArchive archive;
  PackScope pack;
  System system{pack.Number()};
};

// What the scripts printed, in order, without the script system's empty name that starts each,
// and without the lines that start with one of `without` (other scripts' than the test's).
inline std::vector<std::string> printedLines(std::initializer_list<const char*> without = {}) {
  std::vector<std::string> lines;
  for (const LogCapture::Message& m : LogCapture::messages()) {
    if (m.level != OMB_LOG_DEBUG) continue;
    std::string text = testsupport::u8(m.text);
    if (text.rfind("[] ", 0) == 0) text.erase(0, 3);
    bool other = false;
    for (const char* prefix : without) other = other || text.rfind(prefix, 0) == 0;
    if (!other) lines.push_back(text);
  }
  return lines;
}

// The level-0 messages, in order.
inline std::vector<std::string> errorLines() {
  std::vector<std::string> lines;
  for (const std::u16string& text : LogCapture::errors()) lines.push_back(testsupport::u8(text));
  return lines;
}

}  // namespace fieldtest
