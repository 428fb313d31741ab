/*
 * Drives the host process around one shared AppState, a function-local static reached through
 * appState(). appInit brings up the framework modules, the debug-log route, error queueing, the
 * pack and 3D layers, then the configuration, resources and System. AppMain queues the first
 * engine and runs it, and appTerm then saves the parameters and takes everything down in reverse.
 * appErrorHook turns error-level log messages into exceptions, so a failing start-up step lands in
 * AppMain's catch. The exit code comes from the configuration, or is 1 when there is none or the
 * save fails.
 */
#include "host/app/AppMain.h"

#include "foundation/dbtl/DDebug.h"
#include "foundation/dbtl/DFile.h"
#include "foundation/lerr/LExceptGame.h"
#include "foundation/lerr/lerr.h"
#include "foundation/lfm/lfmPack.h"
#include "foundation/omb/ombCore.h"
#include "foundation/omb/ombLog.h"
#include "foundation/omb/ombMsw.h"
#include "foundation/omb/ombTimer.h"
#include "host/app/AppResources.h"
#include "host/app/AppState.h"
#include "host/app/VUdEviruv.h"
#include "host/app/ZErarUdizudIzo.h"
#include "host/engine/EngineFactory.h"
#include "host/input/ombInputDevice.h"
#include "host/settings/ombInput.h"
#include "host/settings/ombVideo.h"
#include "host/window/ombMswWindow.h"
#include "image/omb/ombImage.h"
#include "net/omb/ombSocket.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/FloatControl.h"
#include "platform/kernel/ProcessPriority.h"
#include "render/device/l3dInit.h"
#include "render/sprite/ombSprite.h"
#include "render/sprite2/sprite2.h"

namespace {

constexpr const char* kTag = "appInit";

// The base library's debug log reaches the framework's log file through this file object, a
// view onto the one static route object.
dbtl::DFile& logRoute() {
  // Constructed on first call, so openDebugLogRoute and closeDebugLogRoute work on the same
  // object.
  static dbtl::DFile route;
  return route;
}

ZErarUdizudIzo& logRouteSource() {
  static ZErarUdizudIzo source;
  return source;
}

void openDebugLogRoute() {
  // Data written to the route goes to logRouteSource, whose Write converts it to UTF-16 and writes
  // it to the framework's log file under the log lock.
  logRoute().OpenOverride(nullptr, dbtl::rcptr<dbtl::DDataOverride>::Borrow(&logRouteSource()));
  dbtl::DDebug& debug = dbtl::DDebug::Global();
  // Whatever file the global debug object held is closed before the route is opened in its place.
  debug.GetFile().Close();
  debug.GetFile().OpenRange(logRoute(), 0, -1);
  debug.SetFileOpen(true);
}

void closeDebugLogRoute() {
  // The flag goes off before the route closes, so no debug write reaches a closed file.
  dbtl::DDebug::Global().SetFileOpen(false);
  logRoute().Close();
}

void registerPacks() {
  // Any pack layer left from before is taken down first, so a second start-up in one process
  // registers afresh.
  lfmTerm();
  appState().packIndex = lfmRegistPack("");
  dbtl::rcptr<VUdEviruv> override;
  override.Create(1);
  lfmRegistOverride(dbtl::rcptr<LFmOverride>(override));
}

void loadGameResources(Config& config) {
  _loadResource(u"res");
  // For example, a valid 1280-wide display loads resL. An 800-wide one tries resS and sets
  // resourceScale to 2 only if resS.dat exists; otherwise the scale keeps its value.
  if ((config.display.flags & CONFIG_DISPLAY_VALID) && config.display.width >= 1024) {
    _loadResource(u"resL");
  } else if (_loadResource(u"resS")) {
    config.resourceScale = 2;
  }
}

}  // namespace

AppState& appState() {
  static AppState state;
  return state;
}

Config* appConfig() { return appState().config.get(); }

int32_t appPackIndex() { return appState().packIndex; }

void appErrorHook(int32_t level) {
  // Only the error level throws; every other level returns to the logger.
  if (level == OMB_LOG_ERROR) lerrThrow();
}

void appInitModules(AppGameFiles gameFiles) {
  ombCoreInit();
  ombLogSetErrorHook(appErrorHook);
  if (gameFiles == AppGameFiles::Read) {
    _loadResource(u"system");
    runBaseScript();
  }
  platform::applyGameFloatControl();
  ombImageInit();
  ombMswInit();
  ombMswWindowInit();
  // The level is set before the logger's line, so that line is written.
  ombMswSetLogLevel(OMB_LOG_INFORMATION);
  ombLogPrintf(OMB_LOG_INFORMATION, u"Information: [%s] This is logger of dadevoz", kTag);
  ombVideoInit();
  ombInputInit();
  ombTimerInit();
  ombSocketInit();
  ombSpriteInit();
}

int32_t appInitLayers() {
  registerPacks();
  l3dInit(ombVideoGetDirect3D());
  sprite2Init();
  return appState().packIndex;
}

bool appInit() {
  AppState& state = appState();
  appInitModules(AppGameFiles::Read);
  platform::raiseProcessPriority();
  openDebugLogRoute();
  // Errors are queued and shown later by lerrShowQueued in the shut-down.
  lerrSetMode(LERR_MODE_QUEUE);
  lerrSetThreshold(0);
  appInitLayers();
  // Before the settings are read or saved: the leftovers of saves killed before their rename.
  System::removeSaveLeftovers();

  state.config = std::make_unique<Config>();
  // A failed init ends the start-up; AppMain still reads this config's exitCode.
  if (state.config->init() != 0) return false;
  loadGameResources(*state.config);
  // When a running instance exists, it is brought to the front and this one ends.
  if (ombMswWindowBringRunningToFront(ombMswWindowGetClassName())) return false;
  state.system = std::make_unique<System>(state.packIndex);
  state.system->init(state.config.get());
  return true;
}

int AppMain() {
  // Stays 1 when appInit threw before any configuration existed.
  int exitCode = 1;
  try {
    if (appInit()) {
      System& system = *appState().system;
      EngineStart start;
      start.directory = u"start";
      system.queueEngine(engineCreate(engineFirst(), system, start));
      system.runEngines();
      // Set only after runEngines returns without an exception.
      appState().config->exitCode = 0;
    }
  } catch (const LExceptGame&) {
    // The message was logged (and queued) where it was raised.
  } catch (...) {
    ombLogPrintf(OMB_LOG_WARNING, u"Warning: [%s] メモリが不足しています。", "AppMain");
  }
  if (const Config* config = appConfig()) exitCode = config->exitCode;
  try {
    // A game whose progress could not be saved did not end well.
    if (!appTerm()) exitCode = 1;
  } catch (...) {
    // Shut-down goes on as far as it got; nothing may leave AppMain.
  }
  return exitCode;
}

bool appTerm() {
  // Stays true when no System was created.
  bool saved = true;
  try {
    AppState& state = appState();
    lerrShowQueued();
    // The parameter file is saved by this explicit step, never by a destructor.
    if (state.system) saved = state.system->saveParameters();
    lerrShowQueued();
    // System goes before Config because it was initialised with a raw pointer to it.
    state.system.reset();
    state.config.reset();
    appTermLayers();
    lerrTerm();
    // Closed after lerrTerm, so its messages still reach the log, and before appTermModules takes
    // down the module that owns the log file.
    closeDebugLogRoute();
    appTermModules();
  } catch (...) {
  }
  return saved;
}

void appTermLayers() {
  sprite2Term();
  lerrShowQueued();
  lfmTerm();
  l3dTerm();
  lerrShowQueued();
}

void appTermModules() {
  ombTimerUninit();
  ombInputUninit();
  ombInputReleaseDirectInput();
  ombVideoUninit();
  ombMswWindowUninit();
  ombMswUninit();
  ombImageUninit();
  ombCoreUninit();
}
