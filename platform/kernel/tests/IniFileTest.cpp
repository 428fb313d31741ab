/*
 * Tests an INI reader and writer keyed by UTF-16 names. It parses text into sections whose names
 * and keys are matched case-blind after trimming, and reads strings and integers from a file on
 * disk with fallbacks. It writes single keys or whole batches, checking the resulting bytes and
 * the result codes for refused names, injected rename failures and several threads writing at
 * once. The on-disk fixture gives each test its own temporary directory, plus helpers that put raw
 * bytes, read them back and wrap the read calls.
 */
#include "platform/kernel/IniFile.h"

#include "platform/kernel/DurableReplace.h"
#include "testsupport/FileBytes.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::IniFile;

// CRLF text that covers: a key before any header, padded names and values, both quote kinds, an
// unclosed quote, a comment, a line without '=', an empty value, a repeated key, a padded header,
// and a second section whose name differs only by case.
const std::string kSample =
    "; settings\r\n"
    "orphan=before any section\r\n"
    "[Config]\r\n"
    "  videoWidth = 1280  \r\n"
    "quoted=\"  spaced  \"\r\n"
    "single='x'\r\n"
    "half=\"open\r\n"
    ";videoHeight=1\r\n"
    "no equals sign\r\n"
    "empty=\r\n"
    "videoWidth=second\r\n"
    "\r\n"
    "[ debug ]\r\n"
    "level=Debug\r\n"
    "[config]\r\n"
    "late=only in the second\r\n";

TEST(IniFile, FindsValuesByCaseBlindTrimmedNames) {
  const IniFile ini = IniFile::parse(kSample);
  struct Case {
    std::u16string section;
    std::u16string key;
    std::optional<std::u16string> value;
  };
  // std::nullopt means find yields nothing, kept apart from the empty string that `empty=` gives;
  // a key above the first header cannot be reached, even with an empty section name.
  const Case cases[] = {
      {u"Config", u"videoWidth", u"1280"},  // the first of two keys, trimmed
      {u"CONFIG", u" VIDEOWIDTH ", u"1280"},
      {u"Config", u"quoted", u"  spaced  "},  // one pair of quotes removed, the inside kept
      {u"Config", u"single", u"x"},
      {u"Config", u"half", u"\"open"},
      {u"Config", u"empty", u""},
      {u"debug", u"level", u"Debug"},
      {u"Config", u"videoHeight", std::nullopt},  // a comment
      {u"Config", u"no equals sign", std::nullopt},
      {u"Config", u"late", std::nullopt},  // only the first section of a name is read
      {u"Config", u"level", std::nullopt},
      {u"", u"orphan", std::nullopt},
      {u"missing", u"videoWidth", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ini.find(c.section, c.key), c.value);
  }
}

class IniFileOnDisk : public testing::Test {
 protected:
  std::string path(const std::string& name = "game.ini") const { return temp_.Path(name); }
  void put(const std::string& bytes) const {
    // Binary and truncating, so the exact bytes land with no newline translation and replace any
    // earlier content.
    std::ofstream(path(), std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string get() const { return readFileText(path()); }
  std::u16string string(std::u16string_view section, std::u16string_view key,
                        const char16_t* fallback, uint32_t capacity = 64) const {
    // One slot more than the capacity, all '#', so the check below sees where the call put its
    // terminator: capacity 5 on "information" gives length 4, "info", with '\0' at index 4.
    std::vector<char16_t> buffer(capacity + 1, u'#');
    const uint32_t length =
        platform::getPrivateProfileString(section, key, fallback, buffer.data(), capacity, path());
    EXPECT_EQ(buffer[length], u'\0');
    return std::u16string(buffer.data(), length);
  }
  int32_t integer(std::u16string_view key, int32_t fallback) const {
    // Every integer read uses section "s", the one the integer test writes.
    return platform::getPrivateProfileInt(u"s", key, fallback, path());
  }

  TempDir temp_{TEST_BINARY_DIR, "ini"};
  // Declared after temp_ because members initialise in declaration order and this reads temp_'s
  // path.
  std::string root_ = temp_.path().string();
};

TEST_F(IniFileOnDisk, StringsFallBackToTheTrimmedDefaultAndAreCutToTheBuffer) {
  // With no file the fallback comes back with its trailing spaces trimmed.
  EXPECT_EQ(string(u"debug", u"level", u"dflt  "), u"dflt");  // no file
  put("[debug]\nlevel=information\n");
  EXPECT_EQ(string(u"debug", u"level", u"dflt"), u"information");
  // A null fallback reads as an empty string.
  EXPECT_EQ(string(u"debug", u"file", nullptr), u"");
  EXPECT_EQ(string(u"debug", u"level", u"", 5), u"info");
  // The cut applies to the fallback too: 5 slots keep "long" and the terminator.
  EXPECT_EQ(string(u"debug", u"missing", u"long default", 5), u"long");
  char16_t untouched = u'#';
  // A zero capacity returns 0 and leaves the buffer alone, not even writing a terminator.
  EXPECT_EQ(platform::getPrivateProfileString(u"debug", u"level", u"", &untouched, 0, path()), 0u);
  EXPECT_EQ(untouched, u'#');
}

TEST_F(IniFileOnDisk, IntegersAreTheLeadingDigits) {
  put("[s]\r\nplain=42\r\nsuffix=12abc\r\nword=abc\r\nempty=\r\nnegative=-5\r\nplus=+7\r\n"
      "spaced=  9  \r\nwrap=4294967297\r\nhex=0x10\r\n");
  struct Case {
    std::u16string key;
    int32_t value;
  };
  // "wrap" is 4294967297 = 2^32 + 1, which comes back as 1; "hex" stops at the 'x' after its 0; a
  // key present with no digits gives 0, and only the missing key gives the fallback 77.
  const Case cases[] = {
      // clang-format off
      {u"plain", 42}, {u"suffix", 12},  {u"word", 0}, {u"empty", 0},   {u"negative", -5},
      {u"plus", 7},   {u"spaced", 9},   {u"wrap", 1}, {u"hex", 0},     {u"missing", 77},
      // clang-format on
  };
  for (const Case& c : cases) {
    EXPECT_EQ(integer(c.key, 77), c.value) << std::string(c.key.begin(), c.key.end());
  }
  // A file that does not exist gives the fallback.
  EXPECT_EQ(platform::getPrivateProfileInt(u"s", u"plain", 3, path("none.ini")), 3);
}

TEST_F(IniFileOnDisk, WritesCreateTheFileAndTheSection) {
  ASSERT_TRUE(platform::writePrivateProfileString(u"Config", u"videoWidth", u"1024", path()));
  ASSERT_TRUE(platform::writePrivateProfileString(u"Config", u"videoHeight", u"768", path()));
  ASSERT_TRUE(platform::writePrivateProfileString(u"debug", u"level", u"表示", path()));
  // A new file gets CRLF line ends, sections in the order first written and keys in write order,
  // and the value is stored as UTF-8.
  EXPECT_EQ(get(),
            "[Config]\r\nvideoWidth=1024\r\nvideoHeight=768\r\n[debug]\r\nlevel="
            "\xE8\xA1\xA8\xE7\xA4\xBA\r\n");
  // Read back through upper-case names, which match case-blind.
  EXPECT_EQ(string(u"DEBUG", u"LEVEL", u""), u"表示");
}

// Every line the write does not touch keeps its bytes: line ends, comments, blank lines and text
// that is not UTF-8 (here code page 932).
TEST_F(IniFileOnDisk, WritesKeepEveryOtherLineByteForByte) {
  // A byte-order mark, LF-only line ends, bytes that are not UTF-8, a blank line and a last line
  // without a newline.
  const std::string before =
      "\xEF\xBB\xBF; \x95\x5C\x8E\xA6\n[Config]\nvideoWidth=800\nname=\x82\xA0\n\n[Other]\nx=1";
  put(before);
  // The matched line is rewritten in place, spelled as the caller gave it.
  ASSERT_TRUE(platform::writePrivateProfileString(u"config", u"VIDEOWIDTH", u"1280", path()));
  // A new key goes after the section's last key, ahead of the blank line that follows it.
  ASSERT_TRUE(platform::writePrivateProfileString(u"Config", u"videoColor", u"2", path()));
  // The unterminated last line gets an LF before the new key, matching the file's own line ends.
  ASSERT_TRUE(platform::writePrivateProfileString(u"Other", u"y", u"2", path()));
  ASSERT_TRUE(platform::writePrivateProfileString(u"New", u"k", u"v", path()));
  EXPECT_EQ(get(),
            "\xEF\xBB\xBF; \x95\x5C\x8E\xA6\n[Config]\nVIDEOWIDTH=1280\nname=\x82\xA0\n"
            "videoColor=2\n\n[Other]\nx=1\ny=2\n[New]\nk=v\n");
}

// A name or value that could not be read back as written is refused and the file is unchanged.
TEST_F(IniFileOnDisk, WritesThatWouldForgeLinesAreRefused) {
  put("[s]\r\nk=v\r\n");
  struct Case {
    std::u16string section;
    std::u16string key;
    std::u16string value;
  };
  // Each case would break a line, close the header early, put '=' in a key, begin a comment, or
  // leave a key that is empty once trimmed.
  const Case cases[] = {
      {u"s", u"k", u"v\r\n[debug]\r\nlevel=debug"},
      {u"s", u"a\nb", u"v"},
      {u"s]x", u"k", u"v"},
      {u"s", u"a=b", u"v"},
      {u"s", u";k", u"v"},
      {u"s", u"  ", u"v"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(platform::writePrivateProfileString(c.section, c.key, c.value, path()));
  }
  EXPECT_EQ(get(), "[s]\r\nk=v\r\n");
  // A file in a directory that does not exist cannot be written.
  EXPECT_FALSE(platform::writePrivateProfileString(u"s", u"k", u"v", root_ + "/no/such/dir.ini"));
}

// A batch lands as the single writes would, in one replacement: a refused key or a failed
// replacement leaves the old file as it was, none of the batch's other keys in it.
TEST_F(IniFileOnDisk, ABatchIsWrittenWholeOrNotAtAll) {
  using platform::ProfileWrite;
  // In the written case, {S, K, w} matches [s] and k case-blind, so that line becomes K=w in
  // place; a=1 follows it, and [t] is added at the end.
  struct Case {
    const char* name;
    std::vector<platform::ProfileKey> keys;
    platform::ReplaceCalls calls;
    ProfileWrite result;
    std::string after;
  } cases[] = {
      {"written",
       {{u"s", u"a", u"1"}, {u"t", u"b", u"2"}, {u"S", u"K", u"w"}},
       {},
       ProfileWrite::Done,
       "[s]\r\nK=w\r\na=1\r\n[t]\r\nb=2\r\n"},
      {"a refused key after a good one",
       {{u"s", u"a", u"1"}, {u"s", u"x\ny", u"2"}},
       {},
       ProfileWrite::Refused,
       "[s]\r\nk=v\r\n"},
      {"rename refused",
       {{u"s", u"a", u"1"}, {u"s", u"k", u"w"}},
       {nullptr, nullptr, nullptr,
        [](const char*, const char*) {
          // The fourth call fails with EBUSY, and the batch reports Rename with the old file left
          // intact.
          errno = EBUSY;
          return -1;
        }},
       ProfileWrite::Rename,
       "[s]\r\nk=v\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the same file.
    put("[s]\r\nk=v\r\n");
    // setReplaceCalls hands back the calls in force, which are restored straight after the write
    // so later cases use them.
    const platform::ReplaceCalls before = platform::setReplaceCalls(c.calls);
    const ProfileWrite result = platform::writePrivateProfileStrings(c.keys, path());
    platform::setReplaceCalls(before);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(get(), c.after);
  }
  // A directory at the file's path cannot be read, so the batch stops as Unreadable.
  std::filesystem::create_directory(path("folder.ini"));
  EXPECT_EQ(platform::writePrivateProfileStrings({{u"s", u"a", u"1"}}, path("folder.ini")),
            ProfileWrite::Unreadable);
}

// Writers in several threads never lose each other's keys.
TEST_F(IniFileOnDisk, ConcurrentWritersKeepEveryKey) {
  std::vector<std::thread> threads;
  // Four threads each write ten distinct keys into one section of one file.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 10; ++i) {
        const std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
        platform::writePrivateProfileString(u"s", std::u16string(key.begin(), key.end()), u"1",
                                            path());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 10; ++i) {
      const std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
      // The default 0 tells a lost key apart from the value 1 that every key was given.
      EXPECT_EQ(integer(std::u16string(key.begin(), key.end()), 0), 1) << key;
    }
  }
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 1);
}

}  // namespace
