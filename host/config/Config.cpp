/*
 * Runs the start-up configuration of a run and the lounge pipe exchange. Config::init takes the
 * launch mode and pipe numbers from the command line, reads the game version from "ver", lets the
 * script "sys/config" fill a ConfigSettings, may run the updater, then offers the video and input
 * settings, checks the devices and sets the main window's class name. It returns 0 to go on and 1
 * to end; exitCode stays 1 except after a settings-only mode. readLoungeData and writeLoungeData
 * move 276-byte records over the pipe numbers init stored, and do nothing unless init saw
 * "--lounge".
 */
#include "host/config/Config.h"

#include "foundation/bytes/ByteWriter.h"
#include "foundation/file/File.h"
#include "foundation/omb/ombLog.h"
#include "foundation/omb/text/ombFormat.h"
#include "host/config/ConfigCommandLine.h"
#include "host/config/ConfigSettings.h"
#include "host/settings/ombInput.h"
#include "host/settings/ombMswConfig.h"
#include "host/settings/ombVideo.h"
#include "host/updater/Updater.h"
#include "host/window/ombMswWindow.h"
#include "platform/kernel/Pipe.h"
#include "script/ScriptManager.h"
#include "script/ScriptThread.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

// The display entries offered to the video settings.
constexpr ConfigDisplayEntry kNormalTable[] = {
    // clang-format off
    {0, 1280, 960, 0}, {0, 1280, 1024, 0}, {0, 1024, 768, 0}, {0, 800, 600, 1},
    {0, 640, 480, 1},  {1, 1280, 960, 0},  {1, 1280, 1024, 0}, {1, 1024, 768, 0},
    {1, 800, 600, 1},  {1, 640, 480, 1},   {2, 1280, 960, 0},  {2, 1024, 768, 0},
    {2, 800, 600, 1},  {2, 640, 480, 1},
    // clang-format on
};
// The adjuster modes offer only these four entries, the ones whose first field is 2; 1280 x 960
// heads both tables, so it is the entry the settings fall back to in either mode.
constexpr ConfigDisplayEntry kAdjusterTable[] = {
    {2, 1280, 960, 0},
    {2, 1024, 768, 0},
    {2, 800, 600, 1},
    {2, 640, 480, 1},
};

// Adapters must take textures of at least this width and height.
constexpr uint32_t kMinimumTextureSize = 1024;

void readVersion(Config& config) {
  File file;
  // A missing "ver" fails here, and a file shorter than four bytes fails in readU32, both before
  // the version line is logged; bytes 00 00 01 02 give 258.
  file.create(u"ver", OMB_FILE_MODE_READ_DISK, 0);
  // The version is the file's first four bytes; whatever follows them (a line end) is not read.
  const uint32_t version = file.readU32();
  config.gameVersion = static_cast<int32_t>(version);
  ombLogPrintf(OMB_LOG_MESSAGE, u"Message: [%s] game version is \"%u\"", "Config::init", version);
  file.close();
}

// The command line's other tokens change nothing; a misspelt switch is named, so that a person
// sees why it did nothing.
void nameIgnoredTokens(const LaunchChoice& choice) {
  const std::vector<std::u16string>& own = configProgramSwitches();
  for (const std::u16string& token : choice.ignored) {
    // Switches the program itself declares are passed over silently; only the remaining tokens
    // draw the warning.
    if (std::find(own.begin(), own.end(), token) != own.end()) continue;
    ombLogPrintf(OMB_LOG_WARNING,
                 u"Warning: [%s] \"%ls\" is no switch of this program and is ignored (--help "
                 u"lists the switches)",
                 "Config::init", token.c_str());
  }
}

// The manager is declared first, so it outlives everything built on it: the script's result goes
// out of scope at the closing brace, then the thread is reset, then the table is emptied, all
// while the manager still exists.
void runConfigScript(ConfigSettings& settings) {
  ScriptManager manager;
  ScriptObject table = manager.newTable(nullptr);
  configRegisterNatives(table);
  std::unique_ptr<ScriptThread> thread(new ScriptThread(&manager, table));
  { const ScriptObject result = thread->loadWithInit(u"sys/config", &settings, nullptr); }
  thread.reset();
  table = ScriptObject();
}

// Each mode shares its settings section with its settings-only twin, so "--adjuster" and
// "--adjusterconfig" read and store the same choices; Normal, and any other value that falls out
// of the switch, uses "Config".
const char16_t* sectionOf(LaunchMode mode) {
  switch (mode) {
    case LaunchMode::Adjuster:
    case LaunchMode::AdjusterConfig:
      return u"AdjusterConfig";
    case LaunchMode::Lounge:
    case LaunchMode::NetConfig:
      return u"NetConfig";
    case LaunchMode::Normal:
      break;
  }
  return u"Config";
}

bool settingsOnly(LaunchMode mode) {
  return mode == LaunchMode::AdjusterConfig || mode == LaunchMode::NetConfig;
}

// The settings dialog: the video and controller pages over this run's records.
int32_t confirmSettings(Config& config, const ConfigSettings& settings) {
  OMB_MSW_CONFIG dialog;
  dialog.icon = 107;
  dialog.title = config.title;
  dialog.section = sectionOf(config.mode);
  dialog.header = settings.logHeader;
  const bool adjusterTable =
      config.mode == LaunchMode::Adjuster || config.mode == LaunchMode::AdjusterConfig;
  OMB_VIDEO_TABLE table;
  table.entries = adjusterTable ? kAdjusterTable : kNormalTable;
  // The count always follows the table picked on the line above, so the video page never reads
  // past the chosen array.
  table.count = adjusterTable ? std::size(kAdjusterTable) : std::size(kNormalTable);
  table.minimumTexture = kMinimumTextureSize;
  table.multisample = true;
  ombVideoAddConfigPlugin(&config.display, &dialog, table);
  OMB_INPUT_LAYOUT layout;
  layout.types = settings.inputTypes;
  layout.typeCount = settings.activeInputTypes();
  layout.padCount = static_cast<uint32_t>(settings.padCount);
  ombInputAddConfigPlugin(&config.input, &dialog, layout);
  // Normal and the two settings-only modes pass true; Adjuster and Lounge pass false. A negative
  // result makes init end the start-up.
  const bool shown = config.mode == LaunchMode::Normal || settingsOnly(config.mode);
  return ombMswConfigRun(&dialog, shown);
}

void checkDevices(const Config& config) {
  if (!ombVideoGetDirect3D()) {
    ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] Direct3D9がインストールされていません。",
                 "Config::init");
  }
  if (!(config.display.flags & CONFIG_DISPLAY_VALID)) {
    ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] 有効なグラフィックチップが見つかりません。",
                 "Config::init");
  }
  if (!ombInputGetDirectInput()) {
    ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] DirectInput8がインストールされていません。",
                 "Config::init");
  }
}

void setWindowClassName(const ConfigSettings& settings) {
  char16_t engineName[144];
  // The engine name is a fixed prefix plus the class name the script gave, and the window class is
  // another fixed prefix, an underscore, then that engine name, so games with different names get
  // different classes.
  ombStrPrintf(engineName, 144, u"RERADI_VUVODO_%ls", settings.windowClassName);
  char16_t className[OMB_MSW_WINDOW_CLASS_CAPACITY];
  ombStrPrintf(className, OMB_MSW_WINDOW_CLASS_CAPACITY, u"%ls_%ls", u"DARURA_ZOR_IDUVAZ_ARARU",
               engineName);
  ombMswWindowSetClassName(className);
}

}  // namespace

Config::Config() = default;

int32_t Config::init() {
  const LaunchChoice choice = configParseCommandLine(configCommandLine().c_str());
  mode = choice.mode;
  loungeInput = choice.loungeInput;
  loungeOutput = choice.loungeOutput;
  // The flags are only ever set here, never cleared, so they record the mode that the last switch
  // chose.
  if (mode == LaunchMode::Adjuster) adjusterMode = true;
  if (mode == LaunchMode::Lounge) loungeMode = true;
  // Pipe numbers left over from an overridden switch end the run here, before "ver" is read, with
  // exitCode still at its default of 1.
  if (choice.stalePipes()) return 1;
  nameIgnoredTokens(choice);

  readVersion(*this);

  ConfigSettings settings(*this);
  runConfigScript(settings);

  // The updater runs only in Normal mode and only when the script set a host, a positive port and
  // a path; a false result ends the start-up.
  if (mode == LaunchMode::Normal && settings.updaterHost[0] && settings.updaterPort > 0 &&
      settings.updaterPath[0]) {
    UpdaterRecord record;
    const bool goOn =
        Updater::run(record, settings.updaterHost, settings.updaterPort, settings.updaterPath,
                     static_cast<uint32_t>(gameVersion), simpleTitle);
    // The record is released whether or not the start-up goes on.
    record.release();
    if (!goOn) return 1;
  }

  if (confirmSettings(*this, settings) < 0) return 1;
  checkDevices(*this);
  setWindowClassName(settings);
  // Settings-only modes stop after the dialog, the device checks and the class name: exitCode
  // becomes 0, yet 1 is returned so the caller ends the start-up.
  if (settingsOnly(mode)) {
    exitCode = 0;
    return 1;
  }
  return 0;
}

bool Config::readLoungeData(void* buffer) {
  if (!loungeMode) return false;
  // Pipe number 0 counts as a failed read without touching any descriptor, which is how "--lounge"
  // without numbers reaches the error below.
  const platform::PipeRead read =
      loungeInput == 0 ? platform::PipeRead::Failed
                       : platform::pipeReadWhole(loungeInput, buffer, CONFIG_LOUNGE_RECORD);
  if (read == platform::PipeRead::Failed) {
    ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] ラウンジとの通信エラー", "Config::readLoungeData");
    return false;
  }
  // A partial read returns false without the error, so the caller can poll again later.
  return read == platform::PipeRead::Whole;
}

void Config::writeLoungeData(uint32_t kind) {
  if (!loungeMode) return;
  // The record starts zeroed, and the kind goes into its first four bytes little-endian, so the
  // other 272 bytes are always zero.
  uint8_t record[CONFIG_LOUNGE_RECORD] = {};
  storeU32le(record, kind);
  // With pipe number 0 the short-circuit skips the write and logs the error directly.
  if (loungeOutput == 0 || !platform::pipeWriteWhole(loungeOutput, record, CONFIG_LOUNGE_RECORD)) {
    ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] ラウンジとの通信エラー", "Config::writeLoungeData");
  }
}
