/*
 * Stands in for native message boxes. Each box is written as one UTF-8 line to stderr, answered at
 * once with its default button, and appended to every MessageBoxCapture alive at that moment. One
 * process-wide mutex guards the capture list and each capture's records, and it also keeps the
 * stderr lines from interleaving.
 */
#include "platform/ui/MessageService.h"

#include "platform/text/Cp932.h"
#include "platform/text/Utf8.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace platform {

namespace {

std::mutex& serviceMutex() {
  static std::mutex mutex;
  return mutex;
}

// Holds raw pointers; each capture adds itself on construction and removes itself on destruction.
std::vector<MessageBoxCapture*>& captures() {
  static std::vector<MessageBoxCapture*> list;
  return list;
}

// The low four bits of type pick the button set and bits 8-11 the default button; an unknown set
// or a default past the third yields kAnswerOk. Set 4 with default bits 0x100 gives
// kButtons[4][1], kAnswerNo.
int defaultAnswer(unsigned type) {
  // Rows with fewer than three buttons repeat one, so every default index from 0 to 2 yields an
  // answer.
  static constexpr int kButtons[][3] = {
      {kAnswerOk, kAnswerOk, kAnswerOk},           {kAnswerOk, kAnswerCancel, kAnswerCancel},
      {kAnswerAbort, kAnswerRetry, kAnswerIgnore}, {kAnswerYes, kAnswerNo, kAnswerCancel},
      {kAnswerYes, kAnswerNo, kAnswerNo},          {kAnswerRetry, kAnswerCancel, kAnswerCancel},
  };
  const unsigned set = type & 0xF;
  const unsigned button = (type >> 8) & 0xF;
  if (set >= std::size(kButtons) || button > 2) {
    return kAnswerOk;
  }
  return kButtons[set][button];
}

// Line breaks inside the text are written as the two characters "\n" so that one box is one line.
std::string oneLine(std::u16string_view text) {
  std::string line = utf16ToUtf8(text);
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\r' || line[i] == '\n') {
      // A CR LF pair produces a single "\n" marker, and a lone CR or LF produces one too.
      if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') {
        ++i;
      }
      out += "\\n";
    } else {
      out += line[i];
    }
  }
  return out;
}

// Never fails, unlike cp932ToUtf16: a byte that starts no valid character becomes U+FFFD and only
// that byte is skipped, so "\x95\x5C\x80" gives 表 followed by U+FFFD.
std::u16string decodeLossy(std::string_view bytes) {
  std::u16string text;
  while (!bytes.empty()) {
    char16_t unit = 0xFFFD;
    const std::size_t taken = cp932DecodeChar(bytes, unit);
    text.push_back(taken == 0 ? char16_t{0xFFFD} : unit);
    bytes.remove_prefix(taken == 0 ? 1 : taken);
  }
  return text;
}

}  // namespace

int showMessageBox(std::u16string_view text, std::u16string_view caption, unsigned type) {
  const int answer = defaultAnswer(type);
  // The line is built before the lock is taken, so the text conversion runs outside it.
  const std::string line = "[message box] " + oneLine(caption) + ": " + oneLine(text) + "\n";
  std::lock_guard<std::mutex> hold(serviceMutex());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  for (MessageBoxCapture* capture : captures()) {
    // Every live capture gets its own copy of the record, including the answer given.
    capture->records_.push_back({std::u16string(caption), std::u16string(text), type, answer});
  }
  return answer;
}

int showMessageBoxCp932(std::string_view text, std::string_view caption, unsigned type) {
  return showMessageBox(decodeLossy(text), decodeLossy(caption), type);
}

MessageBoxCapture::MessageBoxCapture() {
  std::lock_guard<std::mutex> hold(serviceMutex());
  captures().push_back(this);
}

// Removal under the mutex ensures that a box shown later never writes into a destroyed capture.
MessageBoxCapture::~MessageBoxCapture() {
  std::lock_guard<std::mutex> hold(serviceMutex());
  auto& list = captures();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

std::vector<MessageBoxRecord> MessageBoxCapture::records() const {
  std::lock_guard<std::mutex> hold(serviceMutex());
  // A copy is taken under the lock, so the caller can read it while other threads keep showing
  // boxes.
  return records_;
}

}  // namespace platform
