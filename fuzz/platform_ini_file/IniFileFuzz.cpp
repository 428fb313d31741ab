// Parses a settings file made of arbitrary bytes (the rest of the input after its first byte),
// then sets one key and reads it back. The checks hold the reader and writer to their
// promises: an unchanged file is written back byte for byte, a key that was set reads back as
// written, also after the file is written and parsed again, and setting one key leaves every
// other key's value as it was.

#include "platform/kernel/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Names the runtime's settings use, with their case and blanks varied; every one is writable.
constexpr std::u16string_view kSections[] = {
    u"Config",
    u"config",
    u" Input ",
    u"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
    u"\u8a2d\u5b9a",
    u"",
};
constexpr std::u16string_view kKeys[] = {
    u"ProxyServer", u"proxyserver", u"Width", u"Key 1", u" pad0 ", u"\u97f3\u91cf",
};
// Values that read back as they are (no surrounding blanks or matching quotes).
constexpr std::u16string_view kValues[] = {
    u"1", u"proxy.example:8080", u"", u"a=b", u"'open", u"\u3042\u3044", u"x;y [z]",
};

template <class T, size_t N>
constexpr size_t count(const T (&)[N]) {
  return N;
}

// Names compare without ASCII case, around blanks.
bool sameName(std::u16string_view a, std::u16string_view b) {
  auto trim = [](std::u16string_view t) {
    while (!t.empty() && (t.front() == u' ' || t.front() == u'\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == u' ' || t.back() == u'\t')) t.remove_suffix(1);
    return t;
  };
  auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  a = trim(a);
  b = trim(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  platform::IniFile ini = platform::IniFile::parse(text);
  require(ini.bytes() == text);

  const std::u16string_view section = kSections[pick % count(kSections)];
  const std::u16string_view key = kKeys[(pick / 8) % count(kKeys)];
  const std::u16string_view value = kValues[(pick / 64 + pick) % count(kValues)];
  // Every other name pair's value before the change.
  std::optional<std::u16string> before[count(kSections)][count(kKeys)];
  for (size_t s = 0; s < count(kSections); ++s) {
    for (size_t k = 0; k < count(kKeys); ++k) before[s][k] = ini.find(kSections[s], kKeys[k]);
  }

  ini.set(section, key, value);
  const std::optional<std::u16string> got = ini.find(section, key);
  require(got && *got == value);
  const platform::IniFile again = platform::IniFile::parse(ini.bytes());
  require(again.bytes() == ini.bytes());
  const std::optional<std::u16string> reread = again.find(section, key);
  require(reread && *reread == value);
  for (size_t s = 0; s < count(kSections); ++s) {
    for (size_t k = 0; k < count(kKeys); ++k) {
      const bool same = sameName(kSections[s], section) && sameName(kKeys[k], key);
      require(again.find(kSections[s], kKeys[k]) == (same ? got : before[s][k]));
    }
  }
  return 0;
}
