#include "foundation/omb/ombMsw.h"

#include "foundation/omb/file/ombDirectory.h"
#include "foundation/omb/ombCore.h"
#include "foundation/omb/ombLog.h"
#include "foundation/omb/ombMswAppData.h"
#include "foundation/omb/ombMswDebugSettings.h"
#include "foundation/omb/text/ombString.h"
#include "platform/kernel/NativeFile.h"
#include "platform/text/Utf8.h"
#include "platform/ui/MessageService.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace {

// Lines up to this many units (terminator included) are built on the stack.
constexpr std::size_t kLocalLine = 300;

bool ready = false;
// Set and read under the log lock by the output; atomic because init and uninit set them while
// other threads may log.
std::atomic<OMB_FILE*> logFile{nullptr};
std::atomic<bool> flushEveryLine{false};
std::atomic<int32_t> writtenLevel{OMB_LOG_MESSAGE};
std::atomic<void*> ownerWindow{nullptr};
// The log file's lock, held from its creation to ombMswUninit.
platform::NativeFile logClaim;

const char16_t* levelPrefix(int32_t level) {
  static constexpr const char16_t* kPrefixes[] = {u"[Err] ", u"[Warn] ", u"[Mes] ", u"[Info] ",
                                                  u"[Debug] "};
  return level >= 0 && level < static_cast<int32_t>(std::size(kPrefixes)) ? kPrefixes[level] : u"";
}

// Whether this process may create the log file anew. A second start of a running game (which
// ends once it finds the first one's window) would otherwise empty the file under the running
// game, whose next writes at its own offset leave NUL bytes where its earlier lines were. The
// process that holds the file's lock keeps it; a later start of the same program while it runs
// keeps no log, silently, as for a log that cannot be created (tools started side by side share
// their log's name too). A file that cannot be locked at all is created as before.
bool claimLogFile(const std::u16string& nativeName) {
  platform::NativeFile claim;
  if (!claim.open(platform::utf16ToUtf8(nativeName), platform::NativeFile::Access::Write,
                  platform::NativeFile::Creation::OpenAlways)) {
    return true;  // the open of the log fails the same way and leaves it absent
  }
  if (!claim.tryLock()) return errno != EWOULDBLOCK;
  logClaim = std::move(claim);
  return true;
}

}  // namespace

void ombMswInit() {
  if (ready) {
    return;
  }
  ready = true;
  if (ombFileMakeDirectory(u"//<localappdata>/") < 0 ||
      ombFileMakeDirectory(u"//<userappdata>/") < 0) {
    ombReportInitFailure();
  }
  ombLogSetOutput(ombMswLogOutput);
  const OmbMswDebugSettings settings = ombMswReadDebugSettings(ombMswIniFileName());
  writtenLevel = settings.level;
  if (settings.file && claimLogFile(ombMswAppDataNativeFileName(u"log"))) {
    const std::u16string name = ombMswAppDataFileName(u"log");
    // A log file that cannot be created is silently absent; boxes still show levels 0 and 1.
    logFile = ombFileOpen(OMB_FILE_MODE_WRITE_ALT, name.c_str(),
                          OMB_FILE_OPEN_CREATE | OMB_FILE_OPEN_TEXT);
    flushEveryLine = logFile.load() != nullptr && settings.fileFlush;
  }
  // Common controls and the timer resolution need nothing here: there are no native dialogs, and
  // sleeps are already finer than 1 ms.
  // The main window module (ombMswWindowInit) lives in the host, which runs its init right after
  // this one. The settings dialog (host/settings) keeps no state between runs and needs no init.
  ombRegisterUninit(ombMswUninit);
}

void ombMswUninit() {
  if (!ready) {
    return;
  }
  ready = false;
  // Takes the log lock, so no output is running once it returns and none starts afterwards.
  ombLogSetOutput(nullptr);
  ombFileClose(logFile.exchange(nullptr));
  logClaim.close();
  flushEveryLine = false;
  ownerWindow = nullptr;
  // The host runs ombMswWindowUninit before this; the settings dialog has nothing to release.
}

void ombMswLogOutput(int32_t level, const char16_t* text) {
  const char16_t* prefix = levelPrefix(level);
  OMB_FILE* file = logFile.load();
  if (file && level <= writtenLevel.load()) {
    const std::size_t prefixLength = ombStrLength(prefix);
    const std::size_t textLength = ombStrLength(text);
    const std::size_t length = prefixLength + textLength + 2;
    char16_t local[kLocalLine];
    std::unique_ptr<char16_t, decltype(&std::free)> heap(nullptr, &std::free);
    char16_t* line = local;
    if (length + 1 > kLocalLine) {
      heap.reset(
          ombCheckAlloc(static_cast<char16_t*>(std::malloc((length + 1) * sizeof(char16_t)))));
      line = heap.get();
    }
    if (line) {
      std::char_traits<char16_t>::copy(line, prefix, prefixLength);
      std::char_traits<char16_t>::copy(line + prefixLength, text, textLength);
      line[length - 2] = u'\r';
      line[length - 1] = u'\n';
      line[length] = 0;
      // Write errors of the log are ignored: there is nowhere to report them.
      uint32_t count = 0;
      ombFileWriteText(file, &count, line, static_cast<uint32_t>(length));
      if (flushEveryLine) {
        ombFileFlush(file);
      }
    }
  }
  if (level == OMB_LOG_ERROR || level == OMB_LOG_WARNING) {
    platform::showMessageBox(text, prefix, platform::kMessageBoxOk);
  }
}

void ombMswSetLogLevel(int32_t level) { writtenLevel = level; }

int32_t ombMswGetLogLevel() { return writtenLevel; }

OMB_FILE* ombMswGetLogFile() { return logFile; }

void ombMswSetOwnerWindow(void* window) { ownerWindow = window; }

void* ombMswGetOwnerWindow() { return ownerWindow; }
