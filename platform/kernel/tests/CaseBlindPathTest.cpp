#include "platform/kernel/CaseBlindPath.h"

#include "platform/kernel/DurableReplace.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/FolderRoots.h"
#include "platform/kernel/NativeFile.h"
#include "testsupport/FileBytes.h"
#include "testsupport/TempDir.h"
#include "testsupport/XdgHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::NativeFile;
using Access = NativeFile::Access;
using Creation = NativeFile::Creation;

// A game's folder as a game's makers left it, with names in any case.
class CaseBlindPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (
        const char* file : {
            "Game/Data/Sys/Font.TTF",
            "Game/exact.txt",
            "Game/EXACT.txt",
            "Game/twin.TXT",
            "Game/Twin.txt",
            "Game/\xC3\x84rger.txt",  // "Ärger": no letter the framework folds
            "Game/\xFF\xFE"
            "A.bin",                                             // bytes that are no UTF-8
            "\xEF\xBC\xA4\xEF\xBD\x81\xEF\xBD\x94\xEF\xBD\x81/"  // full-width "Ｄａｔａ/"
            "\xEF\xBC\xB0\xEF\xBD\x92\xEF\xBD\x8F\xEF\xBD\x82\xEF\xBD\x85.bin",  // "Ｐｒｏｂｅ.bin"
            "Both/Dir/x.bin",  // "Both/DIR" comes first in byte order but lacks it
            "Users/Home Alice/.config/Game/Settings.INI",
        }) {
      fs::create_directories(fs::path(Path(file)).parent_path());
      std::ofstream(Path(file), std::ios::binary) << file;
    }
    fs::create_directories(Path("Both/DIR"));
  }

  std::string Path(const std::string& relative) const { return m_dir.Path(relative); }

  // The names in a folder, to see that nothing was made beside what exists in another case.
  std::set<std::string> Names(const std::string& folder) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Path(folder))) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  TempDir m_dir{{}, "case-blind"};
};

// Full-width letters in UTF-8, for the rows below.
#define FW_DATA_UPPER "\xEF\xBC\xA4\xEF\xBD\x81\xEF\xBD\x94\xEF\xBD\x81"  // Ｄａｔａ
#define FW_DATA_LOWER "\xEF\xBD\x84\xEF\xBD\x81\xEF\xBD\x94\xEF\xBD\x81"  // ｄａｔａ
#define FW_DATA_CAPS "\xEF\xBC\xA4\xEF\xBC\xA1\xEF\xBC\xB4\xEF\xBC\xA1"   // ＤＡＴＡ
#define FW_PROBE_UPPER "\xEF\xBC\xB0\xEF\xBD\x92\xEF\xBD\x8F\xEF\xBD\x82\xEF\xBD\x85"  // Ｐｒｏｂｅ
#define FW_PROBE_LOWER "\xEF\xBD\x90\xEF\xBD\x92\xEF\xBD\x8F\xEF\xBD\x82\xEF\xBD\x85"  // ｐｒｏｂｅ
#define FW_NEW "\xEF\xBC\xAE\xEF\xBD\x85\xEF\xBD\x97"                                  // Ｎｅｗ

TEST_F(CaseBlindPathTest, ExistingPathsAreFoundWithTheFrameworksFolding) {
  struct Case {
    const char* asked;
    const char* found;  // nullptr: not found
  };
  const Case cases[] = {
      {"game/data/sys/font.ttf", "Game/Data/Sys/Font.TTF"},
      {"GAME/DATA/SYS/FONT.TTF", "Game/Data/Sys/Font.TTF"},
      // An exact match comes first; among other names, the first in byte order.
      {"Game/exact.txt", "Game/exact.txt"},
      {"Game/EXACT.txt", "Game/EXACT.txt"},
      {"game/Exact.TXT", "Game/EXACT.txt"},
      {"game/TWIN.txt", "Game/Twin.txt"},
      // The first name in byte order under which the rest of the path exists.
      {"both/dir/x.bin", "Both/Dir/x.bin"},
      {"both/dir", "Both/DIR"},
      // Full-width letters fold as the framework's lowering folds them, ASCII letters stay apart
      // from them, and letters the framework does not fold stay apart from each other.
      {FW_DATA_LOWER "/" FW_PROBE_LOWER ".bin", FW_DATA_UPPER "/" FW_PROBE_UPPER ".bin"},
      {FW_DATA_CAPS "/" FW_PROBE_LOWER ".BIN", FW_DATA_UPPER "/" FW_PROBE_UPPER ".bin"},
      {"data/probe.bin", nullptr},
      {"game/\xC3\xA4rger.txt", nullptr},
      {"game/\xC3\x84RGER.TXT", "Game/\xC3\x84rger.txt"},
      {"game/\xFF\xFE"
       "a.bin",
       "Game/\xFF\xFE"
       "A.bin"},
      // A user's folders with capitals, named in another case.
      {"users/home alice/.CONFIG/game/settings.ini", "Users/Home Alice/.config/Game/Settings.INI"},
      {"game/./data/../exact.txt", "Game/./Data/../exact.txt"},
      {"game/data/", "Game/Data/"},
      {"game/exact.txt/", nullptr},
      {"game/data/missing.txt", nullptr},
      {"game/missing/sys/font.ttf", nullptr},  // a missing middle folder
      {"game/data/sys/font.ttf/deeper", nullptr},
  };
  for (const Case& c : cases) {
    const auto found = platform::findExistingPath(Path(c.asked));
    if (c.found == nullptr) {
      EXPECT_FALSE(found) << c.asked << " found " << found.value_or("");
    } else {
      EXPECT_EQ(found.value_or("none"), Path(c.found)) << c.asked;
    }
  }
  EXPECT_FALSE(platform::findExistingPath(""));
}

// Folders whose last change lies a while back are looked up again after a change to them: a name
// added, removed, renamed to another case, or one earlier in byte order made beside it.
TEST_F(CaseBlindPathTest, FoldersChangedAfterALookUpAreLookedUpAsTheyAreNow) {
  struct Case {
    const char* made;
    const char* askedBefore;
    const char* foundBefore;
    void (*change)(const std::string& folder);
    const char* askedAfter;
    const char* foundAfter;  // nullptr: not found
  };
  const Case cases[] = {
      {"CaseA/Old.TXT", "casea/old.txt", "CaseA/Old.TXT",
       [](const std::string& f) { std::ofstream(f + "/New.TXT") << "new"; }, "casea/new.txt",
       "CaseA/New.TXT"},
      {"CaseB/Old.TXT", "caseb/old.txt", "CaseB/Old.TXT",
       [](const std::string& f) { fs::remove(f + "/Old.TXT"); }, "caseb/old.txt", nullptr},
      {"CaseC/Name.TXT", "casec/name.txt", "CaseC/Name.TXT",
       [](const std::string& f) { fs::rename(f + "/Name.TXT", f + "/NAME.txt"); }, "casec/name.txt",
       "CaseC/NAME.txt"},
      {"CaseD/Twin.txt", "cased/twin.TXT", "CaseD/Twin.txt",
       [](const std::string& f) { std::ofstream(f + "/TWIN.txt") << "earlier"; }, "cased/twin.TXT",
       "CaseD/TWIN.txt"},
  };
  std::vector<std::string> folders{Path("")};
  for (const Case& c : cases) {
    fs::create_directories(fs::path(Path(c.made)).parent_path());
    std::ofstream(Path(c.made)) << c.made;
    folders.push_back(fs::path(Path(c.made)).parent_path().string());
  }
  // Until every folder's last change lies a few seconds behind the clock, as a game's folders
  // do: those are the folders whose listings are kept.
  const auto settled = [&] {
    timespec clock{};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    for (const std::string& folder : folders) {
      struct stat info;
      if (::stat(folder.c_str(), &info) != 0) return false;
      if (info.st_ctim.tv_sec >= clock.tv_sec - 4 || info.st_mtim.tv_sec >= clock.tv_sec - 4)
        return false;
    }
    return true;
  };
  while (!settled()) std::this_thread::sleep_for(std::chrono::milliseconds(50));

  for (const Case& c : cases) {
    EXPECT_EQ(platform::findExistingPath(Path(c.askedBefore)).value_or("none"),
              Path(c.foundBefore));
  }
  for (const Case& c : cases) c.change(fs::path(Path(c.made)).parent_path().string());
  for (const Case& c : cases) {
    const auto found = platform::findExistingPath(Path(c.askedAfter));
    if (c.foundAfter == nullptr) {
      EXPECT_FALSE(found) << c.askedAfter << " found " << found.value_or("");
    } else {
      EXPECT_EQ(found.value_or("none"), Path(c.foundAfter)) << c.askedAfter;
    }
  }
}

TEST_F(CaseBlindPathTest, NewNamesKeepTheirCaseInsideFoldersFoundInAnother) {
  struct Case {
    const char* asked;
    const char* created;
  };
  const Case cases[] = {
      {"game/data/New.bin", "Game/Data/New.bin"},
      {"game/data/NewFolder/", "Game/Data/NewFolder/"},
      {FW_DATA_LOWER "/" FW_NEW ".bin", FW_DATA_UPPER "/" FW_NEW ".bin"},
      {"USERS/HOME ALICE/.config/game/Save.dat", "Users/Home Alice/.config/Game/Save.dat"},
      // What exists in another case is what a creation opens.
      {"game/data/sys/FONT.ttf", "Game/Data/Sys/Font.TTF"},
      // Without the folder the path stays as given, and creating there fails.
      {"game/missing/new.bin", "game/missing/new.bin"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::pathToCreate(Path(c.asked)), Path(c.created)) << c.asked;
  }
}

TEST_F(CaseBlindPathTest, FilesAreOpenedAndCreatedWhereTheLookUpPutsThem) {
  NativeFile file;
  ASSERT_TRUE(file.open(Path(FW_DATA_LOWER "/" FW_PROBE_LOWER ".bin"), Access::Read,
                        Creation::OpenExisting));
  EXPECT_EQ(file.size(), int64_t(sizeof(FW_DATA_UPPER "/" FW_PROBE_UPPER ".bin") - 1));
  file.close();

  // Created in the folder that exists in another case, under the name given.
  ASSERT_TRUE(file.open(Path("game/data/Match.rep"), Access::Write, Creation::CreateAlways));
  file.close();
  EXPECT_TRUE(fs::is_regular_file(Path("Game/Data/Match.rep")));
  EXPECT_EQ(Names("."), (std::set<std::string>{"Game", FW_DATA_UPPER, "Both", "Users"}));

  // A file that exists in another case is the one opened, emptied or refused.
  ASSERT_TRUE(file.open(Path("game/twin.txt"), Access::Write, Creation::OpenAlways));
  EXPECT_EQ(file.size(), int64_t(sizeof("Game/Twin.txt") - 1));
  file.close();
  ASSERT_TRUE(file.open(Path("game/TWIN.txt"), Access::Write, Creation::CreateAlways));
  file.close();
  EXPECT_EQ(fs::file_size(Path("Game/Twin.txt")), 0u);
  EXPECT_EQ(fs::file_size(Path("Game/twin.TXT")), sizeof("Game/twin.TXT") - 1);
  EXPECT_FALSE(file.open(Path("GAME/EXACT.TXT"), Access::Write, Creation::CreateNew));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(file.open(Path("game/missing/new.bin"), Access::Write, Creation::CreateAlways));
  EXPECT_EQ(errno, ENOENT);

  EXPECT_TRUE(NativeFile::isRegularFile(Path(FW_DATA_CAPS "/" FW_PROBE_UPPER ".BIN")));
  EXPECT_FALSE(NativeFile::isRegularFile(Path("GAME/DATA")));
  EXPECT_EQ(Names("Game"), (std::set<std::string>{"Data", "exact.txt", "EXACT.txt", "twin.TXT",
                                                  "Twin.txt", "\xC3\x84rger.txt",
                                                  "\xFF\xFE"
                                                  "A.bin"}));
}

TEST_F(CaseBlindPathTest, FoldersAndReplacedFilesFollowTheLookUp) {
  using platform::PathKind;
  EXPECT_EQ(platform::pathKind(Path("GAME/data")), PathKind::Directory);
  EXPECT_EQ(platform::pathKind(Path("game/exact.TXT")), PathKind::Other);
  EXPECT_EQ(platform::pathKind(Path("game/none")), PathKind::Missing);

  EXPECT_TRUE(platform::makeDirectory(Path("game/DATA")));  // exists as "Game/Data"
  EXPECT_TRUE(platform::makeDirectory(Path("game/data/Saves")));
  EXPECT_TRUE(platform::makeDirectory(Path("GAME/DATA/SAVES/Replays")));
  EXPECT_FALSE(platform::makeDirectory(Path("game/exact.TXT")));
  EXPECT_EQ(Names("Game/Data"), (std::set<std::string>{"Sys", "Saves"}));
  EXPECT_EQ(Names("Game/Data/Saves"), (std::set<std::string>{"Replays"}));

  // A settings file in a user's folder, named in another case, is replaced where it is.
  const std::string settings = "Users/Home Alice/.config/Game/Settings.INI";
  EXPECT_EQ(platform::replaceFileDurably(Path("users/home alice/.config/game/settings.ini"), "new"),
            platform::ReplaceResult::Done);
  EXPECT_EQ(readFileText(Path(settings)), "new");
  EXPECT_EQ(Names("Users/Home Alice/.config/Game"), (std::set<std::string>{"Settings.INI"}));
}

// The application-data folders under a home folder with capitals: named in another case, the
// folders that exist are used and no second one is made beside them.
TEST(CaseBlindFolderRoots, UserFoldersInAnotherCaseAreTheOnesUsed) {
  XdgHome home;
  fs::create_directories(home.root / "Home Alice/.config/Game");
  fs::create_directories(home.root / "Data Home");
  home.set("HOME", home.root / "home alice");
  home.set("XDG_CONFIG_HOME", "relative");  // not absolute: the one under $HOME
  home.set("XDG_DATA_HOME", home.root / "DATA HOME");
  using platform::FolderRoot;
  const std::string config = platform::folderRoot(FolderRoot::RoamingAppData);
  const std::string data = platform::folderRoot(FolderRoot::LocalAppData);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(home.root)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names.count("home alice") + names.count("DATA HOME"), 0u);
  EXPECT_EQ(platform::pathKind(config + "/game"), platform::PathKind::Directory);

  NativeFile file;
  ASSERT_TRUE(file.open(config + "/game/game.ini", Access::Write, Creation::CreateAlways));
  file.close();
  ASSERT_TRUE(file.open(data + "/game.log", Access::Write, Creation::CreateAlways));
  file.close();
  EXPECT_TRUE(fs::is_regular_file(home.root / "Home Alice/.config/Game/game.ini"));
  EXPECT_TRUE(fs::is_regular_file(home.root / "Data Home/game.log"));
}

}  // namespace
