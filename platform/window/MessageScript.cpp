/*
 * Turns the text of a window script into entries sorted by their time. parseMessageScript cuts the
 * text into entries at semicolons and line ends, and splits each entry into words. It reads the
 * first word as the time with number() and hands the rest to parseAction. parseAction either
 * builds a Message with simple() or sets the Cursor, Quit or Fail action. One bad entry makes the
 * whole result empty, with error set.
 */
#include "platform/window/MessageScript.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <sstream>

namespace platform::window {
namespace {

struct Named {
  const char* name;
  uint32_t value;
};

constexpr Named kSysCommands[] = {
    // clang-format off
    {"move", kScMove},         {"close", kScClose},       {"restore", kScRestore},
    {"default", kScDefault},   {"minimize", kScMinimize}, {"maximize", kScMaximize},
    {"size", kScSize},         {"keymenu", kScKeyMenu},   {"screensave", kScScreenSave},
    // clang-format on
    {"monitorpower", kScMonitorPower},
};

constexpr Named kPowerEvents[] = {
    {"querysuspend", kPbtQuerySuspend},
    {"querystandby", kPbtQueryStandby},
    {"resume", kPbtResumeSuspend},
};

// The whole word must be a decimal number: from_chars has to consume every character, so "12x" and
// "+5" are refused, and so is a value outside int64_t.
std::optional<int64_t> number(std::string_view word) {
  int64_t value = 0;
  const char* end = word.data() + word.size();
  const auto [ptr, ec] = std::from_chars(word.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// A name from the table wins; any other word must be a number from 0 to UINT32_MAX, so "61440"
// gives the same value as "size" (0xF000).
std::optional<uint32_t> named(std::string_view word, const Named* table, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (word == table[i].name) return table[i].value;
  }
  const auto value = number(word);
  if (!value || *value < 0 || *value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// Splits at any run of whitespace, so "10   close" gives {"10", "close"}.
std::vector<std::string> words(std::string_view entry) {
  std::istringstream in{std::string(entry)};
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

Message simple(MessageKind kind, uint32_t param = 0) {
  Message m;
  m.kind = kind;
  m.param = param;
  return m;
}

// One entry's action and arguments (after its time); false when they are not understood.
bool parseAction(const std::vector<std::string>& w, ScriptEntry& e) {
  // The caller passes at least two words, so w[1] exists and the subtraction cannot wrap.
  const std::string& action = w[1];
  const std::size_t arguments = w.size() - 2;
  if (arguments == 0) {
    // Each of these returns true after the assignment, through the comma operator.
    if (action == "close") return e.message = simple(MessageKind::Close), true;
    if (action == "paint") return e.message = simple(MessageKind::Paint), true;
    if (action == "lbuttonup") return e.message = simple(MessageKind::LButtonUp), true;
    if (action == "cancelmode") return e.message = simple(MessageKind::CancelMode), true;
    if (action == "quit") return e.action = ScriptEntry::Action::Quit, true;
    if (action == "fail") return e.action = ScriptEntry::Action::Fail, true;
    return false;
  }
  // Only the exact words "0" and "1" are taken; "01" is refused.
  if (action == "activate" && arguments == 1 && (w[2] == "0" || w[2] == "1")) {
    e.message = simple(MessageKind::ActivateApp, w[2] == "1" ? 1 : 0);
    return true;
  }
  if (action == "syscommand" && arguments == 1) {
    const auto code = named(w[2], kSysCommands, std::size(kSysCommands));
    if (!code) return false;
    e.message = simple(MessageKind::SysCommand, *code);
    return true;
  }
  if (action == "power" && arguments == 1) {
    const auto event = named(w[2], kPowerEvents, std::size(kPowerEvents));
    if (!event) return false;
    e.message = simple(MessageKind::PowerBroadcast, *event);
    return true;
  }
  // The data is the word's bytes as they stand, with no terminator, so it can hold no whitespace
  // or semicolon: "5 copydata 3 abc" gives dataId 3 and data {'a','b','c'}.
  if (action == "copydata" && arguments == 2) {
    const auto id = number(w[2]);
    if (!id || *id < 0 || *id > UINT32_MAX) return false;
    e.message = simple(MessageKind::CopyData);
    e.message.dataId = static_cast<uint32_t>(*id);
    e.message.data.assign(w[3].begin(), w[3].end());
    return true;
  }
  if (action == "cursor" && arguments == 2) {
    const auto x = number(w[2]);
    const auto y = number(w[3]);
    if (!x || !y || *x < INT32_MIN || *x > INT32_MAX || *y < INT32_MIN || *y > INT32_MAX) {
      return false;
    }
    e.action = ScriptEntry::Action::Cursor;
    e.cursor = {static_cast<int32_t>(*x), static_cast<int32_t>(*y)};
    return true;
  }
  return false;
}

}  // namespace

std::vector<ScriptEntry> parseMessageScript(std::string_view text, std::string& error) {
  std::vector<ScriptEntry> entries;
  std::size_t start = 0;
  // Using <= also reads the text after the last separator; empty text gives one empty entry, which
  // is skipped.
  while (start <= text.size()) {
    // "\r\n" leaves an empty entry between its two characters, which is skipped below like a blank
    // line.
    std::size_t end = text.find_first_of(";\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view entry = text.substr(start, end - start);
    start = end + 1;
    const std::vector<std::string> w = words(entry);
    if (w.empty()) continue;
    ScriptEntry e;
    // An entry of one word has no action, so it fails as a bad entry.
    const auto at = w.size() >= 2 ? number(w[0]) : std::nullopt;
    if (!at || *at < 0 || *at > UINT32_MAX || !parseAction(w, e)) {
      error = "bad window script entry \"" + std::string(entry) + "\"";
      return {};
    }
    e.at = static_cast<uint32_t>(*at);
    entries.push_back(std::move(e));
  }
  // stable_sort keeps entries of equal time in script order: "5 paint; 5 close" still paints
  // first.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ScriptEntry& a, const ScriptEntry& b) { return a.at < b.at; });
  return entries;
}

}  // namespace platform::window
