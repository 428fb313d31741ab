/*
 * Registers the game's resource archives and runs the base script that sets the application-data
 * folder. _loadResource registers "<base>.dat", then the numbered "<base>0.dat", "<base>1.dat" and
 * on until the first one missing.
 */
#include "host/app/AppResources.h"

#include "foundation/omb/file/ombFile.h"
#include "foundation/omb/file/ombPathState.h"
#include "foundation/omb/ombLog.h"
#include "foundation/omb/text/ombFormat.h"
#include "script/ScriptManager.h"
#include "script/ScriptNative.h"
#include "script/ScriptThread.h"

#include <memory>

namespace {

constexpr uint32_t kNameCapacity = 128;

bool exists(const char16_t* name) { return ombFileIsExist(OMB_FILE_MODE_READ, name) == OMB_OK; }

void registerArchive(const char16_t* name) {
  ombLogPrintf(OMB_LOG_MESSAGE, u"Message: [%s] load resource \"%ls\"", "_loadResource", name);
  if (ombFileRegistPack(name) != OMB_OK) {
    ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] リソースファイル\"%ls\"を開けませんでした。",
                 "_loadResource", name);
  }
}

void setAppDir(HSQUIRRELVM, const char16_t* name) { ombFileSetAppDir(name); }

}  // namespace

bool _loadResource(const char16_t* baseName) {
  char16_t name[kNameCapacity];
  // The name is bounded by kNameCapacity.
  ombStrPrintf(name, kNameCapacity, u"%ls.dat", baseName);
  if (!exists(name)) {
    ombLogPrintf(OMB_LOG_MESSAGE, u"Message: [%s] resource \"%ls\" is not exist.", "_loadResource",
                 name);
    return false;
  }
  registerArchive(name);
  // For example, with res.dat, res0.dat and res1.dat present and res2.dat missing, three archives
  // are registered. A gap ends the scan.
  for (uint32_t n = 0;; ++n) {
    ombStrPrintf(name, kNameCapacity, u"%ls%u.dat", baseName, n);
    if (!exists(name)) break;
    registerArchive(name);
  }
  return true;
}

void runBaseScript() {
  ScriptManager manager;
  ScriptObject table = manager.newTable(nullptr);
  const ScriptNativeEntry natives[] = {scriptNative(u"setAppDir", &setAppDir)};
  registerNatives(table, natives);
  std::unique_ptr<ScriptThread> thread(new ScriptThread(&manager, table));
  { const ScriptObject result = thread->loadWithInit(u"sys/base", nullptr, nullptr); }
  // Thread and table are released explicitly while the manager still exists.
  thread.reset();
  table = ScriptObject();
}
