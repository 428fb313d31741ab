/*
 * Routes each log message through a replaceable output callback and then a hook. The output runs
 * under logLock, so lines do not interleave and a setter cannot swap the output mid-call. The hook
 * runs after the lock is released, and the default hook exits on errors, so an error line is
 * already written and flushed first. ombLogReset restores the lock and both defaults.
 */
#include "foundation/omb/ombLog.h"

#include "foundation/omb/ombSpinlock.h"
#include "foundation/omb/text/ombFormat.h"
#include "platform/text/Utf8.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

OMB_SPINLOCK logLock;
std::atomic<OMB_LOG_OUTPUT> logOutput{_ombLogDefaultOutput};
std::atomic<OMB_LOG_HOOK> logHook{_ombLogDefaultHook};

std::u16string_view terminated(const char16_t* text) {
  return text ? std::u16string_view(text) : std::u16string_view();
}

void dispatch(int32_t level, const char16_t* text) {
  {
    OmbSpinLockHold hold(logLock);
    logOutput.load()(level, text);
  }
  logHook.load()(level);
}

}  // namespace

void _ombLogDefaultOutput(int32_t, const char16_t* text) {
  // Null text becomes an empty line, not a crash.
  std::string line = platform::utf16ToUtf8(terminated(text));
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void _ombLogDefaultHook(int32_t level) {
  if (level == OMB_LOG_ERROR) {
    std::exit(1);
  }
}

void ombLogPuts(int32_t level, const char16_t* text) { dispatch(level, text ? text : u""); }

void ombLogPrintf(int32_t level, const char16_t* format, ...) {
  // One extra unit leaves room for the terminator after OMB_LOG_MAX_TEXT units.
  constexpr uint32_t capacity = OMB_LOG_MAX_TEXT + 1;
  // Freed on every path, also when the output leaves by an exception.
  std::unique_ptr<char16_t, decltype(&std::free)> text(
      static_cast<char16_t*>(std::malloc(capacity * sizeof(char16_t))), &std::free);
  if (!text) {
    // Nothing can be formatted without the buffer; report and give the message up.
    ombLogPuts(OMB_LOG_ERROR, u"Error: Out of memory.");
    return;
  }
  va_list args;
  va_start(args, format);
  ombStrVPrintf(text.get(), capacity, format, args);
  va_end(args);
  {
    OmbSpinLockHold hold(logLock);
    logOutput.load()(level, text.get());
  }
  // The buffer is freed before the hook, because the default hook calls std::exit on errors and
  // does not return here.
  text.reset();
  logHook.load()(level);
}

void ombLogSetOutput(OMB_LOG_OUTPUT output) {
  OmbSpinLockHold hold(logLock);
  // A null argument restores the default, so the stored callbacks are never null.
  logOutput = output ? output : _ombLogDefaultOutput;
}

void ombLogSetErrorHook(OMB_LOG_HOOK hook) {
  OmbSpinLockHold hold(logLock);
  logHook = hook ? hook : _ombLogDefaultHook;
}

OMB_SPINLOCK& ombLogLock() { return logLock; }

void ombLogReset() {
  logLock = OMB_SPINLOCK{};
  logOutput = _ombLogDefaultOutput;
  logHook = _ombLogDefaultHook;
}
