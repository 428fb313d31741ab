// Every command-line tool that reads input files, run as a process on input it cannot use: a
// missing path, a directory, a file whose read fails, an empty file, a cut file and garbage. Each
// must end with a non-zero exit code and one line that names the file and says what is wrong,
// and must leave no output file behind.
//
// Kinds that are valid input for a tool have no row: any bytes (empty included) are an entry for
// dmfpack and a file to scramble for scramble, an empty file is an empty script for sq, and an
// empty entry list makes an empty archive.
//
// The tests run as root, for whom permission bits never make a file unreadable. /proc/self/mem
// stands in: it opens as a regular file, and reading it from offset 0 fails with EIO, because a
// process never maps its address 0.

#include "testsupport/CommandRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Selects which captured stream of a run must hold the single message line.
enum class Stream { Err, Out };

// Reads the whole file as raw bytes. A file that cannot be opened reads as empty.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the bytes exactly as given, NULs included, and replaces any earlier contents.
void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// An MPEG-1 layer II frame, 48 kHz, 32 kbit/s, mono, no CRC: 96 bytes. With every allocation
// zero it is a frame of silence.
std::string silentLayer2Frame() {
  // The frame length follows from 144 × bitrate / rate: 144 × 32000 / 48000 = 96 bytes. The header
  // takes four bytes and the rest stays zero.
  std::string frame(96, '\0');
  frame[0] = '\xFF';
  frame[1] = '\xFD';
  frame[2] = '\x14';
  frame[3] = '\xC0';
  return frame;
}

// Each test gets its own directory named after the test, under the build tree. Every fixture and
// output path of that test lives in it.
class ToolBadInput : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(TEST_BINARY_DIR) / "bad_input" /
           testing::UnitTest::GetInstance()->current_test_info()->name();
    // The directory is emptied first so that files from an earlier run cannot satisfy or spoil the
    // checks that no output file is left behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  // Gives the absolute path of a file inside the test's directory; the expected messages below
  // name files by these paths.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs a tool of bin/ with the arguments (paths without spaces or quotes), in the working
  // directory `in` when one is given.
  CommandRun run(const std::string& toolAndArguments, const fs::path& in = {}) const {
    // The command goes through a shell, so the "cd" applies only to this one tool run.
    return runCommand((in.empty() ? "" : "cd " + in.string() + " && ") + std::string(TEST_BIN_DIR) +
                          "/" + toolAndArguments,
                      dir_);
  }

  // Set in SetUp before any test body runs.
  fs::path dir_;
};

TEST_F(ToolBadInput, EveryToolRefusesWithOneLineNamingTheFile) {
  const std::string d = dir_.string();
  // Stands in for an unreadable file: it opens, but reading it from the start fails.
  const std::string mem = "/proc/self/mem";
  // The explicit length keeps the NUL byte and the bytes after it. Built from a plain C string,
  // the text would end at the NUL. The "garbage list" row relies on that NUL.
  const std::string garbage("\x7F\x01 no tool reads this \x02\xC3\x28\xFE\xFF\x00\x13 #!", 30);

  writeBytes(dir_ / "empty.in", "");
  writeBytes(dir_ / "garbage.in", garbage);
  fs::create_directories(dir_ / "folder");
  // The directory holds a file so that it is not empty; as an input path it must still be refused
  // for being a directory.
  writeBytes(dir_ / "folder" / "a.bin", "abc");
  writeBytes(dir_ / "a.bin", "abc");
  fs::create_directories(dir_ / "emptydir");
  fs::create_directories(dir_ / "baddir");
  // A directory whose only entry is a link to the unreadable file. Archiving it must fail while
  // reading that entry, and the message must name the link's path.
  fs::create_symlink(mem, dir_ / "baddir" / "mem");
  writeBytes(dir_ / "cut.lst", "a.bin\nfolder/a.b");

  // Good fixtures first, so that a cut one fails for being cut.
  const std::string frame = silentLayer2Frame();
  // Three whole frames make a valid stream; the decoded run below proves it before the cut copies
  // are used.
  writeBytes(dir_ / "good.mp2", frame + frame + frame);
  // Sixty bytes stop inside the first 96-byte frame, at byte 0.
  writeBytes(dir_ / "first_cut.mp2", frame.substr(0, 60));
  // Two whole frames end at byte 2 × 96 = 192, so the cut is reported inside the frame that starts
  // there.
  writeBytes(dir_ / "third_cut.mp2", frame + frame + frame.substr(0, 40));
  const CommandRun decoded = run("mp3wav " + path("good.mp2") + " " + path("good.wav"));
  ASSERT_EQ(decoded.exit, 0) << decoded.err;
  EXPECT_EQ(decoded.out, "3 frames, 48000 Hz, 1 channel(s), 0 bytes skipped\n");

  writeBytes(dir_ / "good.nut", "function work() { return 1; }\nprint(\"loaded\");\n");
  // A compiled script is needed for the cut copies and the script directories below; without it
  // every row that uses them would test nothing.
  ASSERT_EQ(run("sq -c -o " + path("good.cnut") + " " + path("good.nut")).exit, 0);
  const std::string compiled = readText(dir_ / "good.cnut");
  // A file longer than 40 bytes keeps at least 20 bytes when halved, so the cut copy is neither
  // empty nor the same case as the empty file.
  ASSERT_GT(compiled.size(), 40u);
  writeBytes(dir_ / "short.cnut", compiled.substr(0, compiled.size() / 2));
  // One directory per kind of main script. s_none stays without one, s_dir gets a directory in its
  // place, and "missing" is never created.
  for (const char* script : {"s_good", "s_empty", "s_garbage", "s_cut", "s_none"}) {
    fs::create_directories(dir_ / script);
  }
  writeBytes(dir_ / "s_good" / "main.cnut", compiled);
  writeBytes(dir_ / "s_empty" / "main.cnut", "");
  writeBytes(dir_ / "s_garbage" / "main.cnut", garbage);
  writeBytes(dir_ / "s_cut" / "main.cnut", compiled.substr(0, compiled.size() / 2));
  fs::create_directories(dir_ / "s_dir" / "main.cnut");
  // The good directory must run, so a failure of the other directories comes from their main
  // script alone.
  const CommandRun script = run("scriptrun " + d + "/s_good");
  ASSERT_EQ(script.exit, 0) << script.err;
  EXPECT_EQ(script.out, "[] loaded\nframe 1: 1\n");

  ASSERT_EQ(run("archive " + path("good.dat") + " --dir " + path("s_good")).exit, 0);
  const std::string archive = readText(dir_ / "good.dat");
  // The last 10 bytes are dropped, so the archive is cut short and no longer readable.
  writeBytes(dir_ / "short.dat", archive.substr(0, archive.size() - 10));
  // The whole archive works with the same script directory, so the cut archive's failure comes
  // only from the cut.
  EXPECT_EQ(run("scriptrun --archive " + path("good.dat") + " " + d + "/s_good").exit, 0);

  // Only the duplicate-name row uses this source: both names point to it, so the names are all
  // that clash.
  writeBytes(dir_ / "good.vsh", "vs_1_1\ndcl_position v0\nmov oPos, v0\n");
  // The source ends in the middle of an instruction on its second line.
  writeBytes(dir_ / "cut.vsh", "vs_1_1\nmov oPos,");
  writeBytes(dir_ / "cut.txt", "u32 7\nhex 4");
  writeBytes(dir_ / "cut.map", "grid 0 0 4 4 0 2\nroom 0 0 4");
  writeBytes(dir_ / "cut.mdl", "square 0 0 1");
  // The third line's effect names a part, core, that no line defines.
  writeBytes(dir_ / "event.mdl", "square 0 0 1 1 0\nanim normal 10\neffect normal 0 0 core\n");
  // A BMP header of a 2 x 2 picture of 24 bits without its pixels; a WAVE file whose data chunk
  // claims more than it holds.
  std::string bmp = "BM" + std::string(8, '\0') +
                    std::string("\x36\0\0\0\x28\0\0\0\x02\0\0\0\x02\0\0\0\x01\0\x18\0", 20);
  // Zeros fill the header out to its full 54 bytes, so the file ends exactly where the pixels
  // would begin.
  bmp += std::string(54 - bmp.size(), '\0');
  writeBytes(dir_ / "cut.bmp", bmp);
  std::string wav = "RIFF" + std::string("\x40\0\0\0", 4) + "WAVEfmt " +
                    std::string("\x10\0\0\0", 4) +
                    std::string("\x01\0\x01\0\x22\x56\0\0\x44\xAC\0\0\x02\0\x10\0", 16) + "data" +
                    std::string("\x00\x10\0\0", 4) + std::string(6, '\0');
  // Six data bytes follow a data chunk that claims more, so a reader runs out partway through.
  writeBytes(dir_ / "cut.wav", wav);

  // One refusal case: the command, the exit code it must give and the single line it must write.
  struct Row {
    const char* what;
    std::string arguments;  // the tool and its arguments
    int exit;
    Stream stream;                  // where the one line goes
    std::vector<std::string> says;  // what the line holds: the file, and the reason
    // The file that must not exist after the run. An empty string skips that check for tools that
    // write no file.
    std::string output;             // what must not be written ("" when the tool writes nothing)
  };
  // Every row that writes a file uses this one path, so a file left behind by one row would make a
  // later row fail as well.
  const std::string out = path("out.bin");
  const Row rows[] = {
      {"archive: missing list",
       "archive " + out + " --list " + path("missing.lst"),
       1,
       Stream::Err,
       {path("missing.lst"), "No such file"},
       out},
      {"archive: list is a directory",
       "archive " + out + " --list " + path("folder"),
       1,
       Stream::Err,
       {path("folder"), "Is a directory"},
       out},
      {"archive: unreadable list",
       "archive " + out + " --list " + mem,
       1,
       Stream::Err,
       {mem, "Input/output error"},
       out},
      {"archive: garbage list",
       "archive " + out + " --list " + path("garbage.in"),
       1,
       Stream::Err,
       {path("garbage.in") + ":1: a NUL byte"},
       out},
      {"archive: cut list",
       "archive " + out + " --list " + path("cut.lst"),
       1,
       Stream::Err,
       {path("cut.lst") + ":2: cannot read " + d + "/folder/a.b:"},
       out},
      {"archive: missing directory",
       "archive " + out + " --dir " + path("missing"),
       1,
       Stream::Err,
       {path("missing"), "No such file"},
       out},
      {"archive: directory is a file",
       "archive " + out + " --dir " + path("empty.in"),
       1,
       Stream::Err,
       {path("empty.in"), "Not a directory"},
       out},
      {"archive: empty directory",
       "archive " + out + " --dir " + path("emptydir"),
       1,
       Stream::Err,
       {path("emptydir"), "no files"},
       out},
      {"archive: unreadable file",
       "archive " + out + " --dir " + path("baddir"),
       1,
       Stream::Err,
       {path("baddir/mem"), "Input/output error"},
       out},

      {"dmfpack: missing file",
       "dmfpack " + out + " " + path("missing.in"),
       1,
       Stream::Err,
       {path("missing.in"), "No such file"},
       out},
      {"dmfpack: directory",
       "dmfpack " + out + " " + path("folder"),
       1,
       Stream::Err,
       {path("folder"), "Is a directory"},
       out},
      {"dmfpack: unreadable file",
       "dmfpack " + out + " x=" + mem,
       1,
       Stream::Err,
       {mem, "Input/output error"},
       out},

      {"mp3wav: missing file",
       "mp3wav " + path("missing.mp2") + " " + out,
       1,
       Stream::Err,
       {path("missing.mp2"), "No such file"},
       out},
      {"mp3wav: directory",
       "mp3wav " + path("folder") + " " + out,
       1,
       Stream::Err,
       {path("folder"), "Is a directory"},
       out},
      {"mp3wav: unreadable file",
       "mp3wav " + mem + " " + out,
       1,
       Stream::Err,
       {mem, "Input/output error"},
       out},
      {"mp3wav: empty file",
       "mp3wav " + path("empty.in") + " " + out,
       1,
       Stream::Err,
       {path("empty.in"), "no MPEG audio frame"},
       out},
      {"mp3wav: garbage",
       "mp3wav " + path("garbage.in") + " " + out,
       1,
       Stream::Err,
       {path("garbage.in")},
       out},
      {"mp3wav: cut in the first frame",
       "mp3wav " + path("first_cut.mp2") + " " + out,
       1,
       Stream::Err,
       {path("first_cut.mp2"), "cut inside the frame at byte 0"},
       out},
      {"mp3wav: cut in the third frame",
       "mp3wav " + path("third_cut.mp2") + " " + out,
       1,
       Stream::Err,
       {path("third_cut.mp2"), "cut inside the frame at byte 192"},
       out},

      {"scramble: missing file",
       "scramble " + path("missing.in") + " " + out,
       1,
       Stream::Err,
       {path("missing.in"), "No such file"},
       out},
      {"scramble: directory",
       "scramble -d " + path("folder") + " " + out,
       1,
       Stream::Err,
       {path("folder"), "Is a directory"},
       out},
      {"scramble: unreadable file",
       "scramble " + mem + " " + out,
       1,
       Stream::Err,
       {mem, "Input/output error"},
       out},
      {"scramble: garbage description",
       "scramble -d " + path("garbage.in") + " " + out,
       2,
       Stream::Err,
       {path("garbage.in") + ":1: cannot read"},
       out},
      {"scramble: cut description",
       "scramble -d " + path("cut.txt") + " " + out,
       2,
       Stream::Err,
       {path("cut.txt") + ":2: cannot read"},
       out},

      {"mapwrite: missing file",
       "mapwrite " + path("missing.in") + " " + out,
       1,
       Stream::Err,
       {path("missing.in"), "No such file"},
       out},
      {"mapwrite: directory",
       "mapwrite " + path("folder") + " " + out,
       1,
       Stream::Err,
       {path("folder"), "Is a directory"},
       out},
      {"mapwrite: unreadable file",
       "mapwrite " + mem + " " + out,
       1,
       Stream::Err,
       {mem, "Input/output error"},
       out},
      {"mapwrite: empty description",
       "mapwrite " + path("empty.in") + " " + out,
       2,
       Stream::Err,
       {path("empty.in"), "empty description"},
       out},
      {"mapwrite: garbage description",
       "mapwrite " + path("garbage.in") + " " + out,
       2,
       Stream::Err,
       {path("garbage.in"), "line 1: unknown item"},
       out},
      {"mapwrite: cut description",
       "mapwrite " + path("cut.map") + " " + out,
       2,
       Stream::Err,
       {path("cut.map"), "line 2: \"room\" takes 6 values"},
       out},

      {"modelwrite: missing file",
       "modelwrite " + path("missing.in") + " " + out,
       1,
       Stream::Err,
       {path("missing.in"), "No such file"},
       out},
      {"modelwrite: directory",
       "modelwrite " + path("folder") + " " + out,
       1,
       Stream::Err,
       {path("folder"), "Is a directory"},
       out},
      {"modelwrite: unreadable file",
       "modelwrite " + mem + " " + out,
       1,
       Stream::Err,
       {mem, "Input/output error"},
       out},
      {"modelwrite: empty description",
       "modelwrite " + path("empty.in") + " " + out,
       2,
       Stream::Err,
       {path("empty.in"), "no faces"},
       out},
      {"modelwrite: garbage description",
       "modelwrite " + path("garbage.in") + " " + out,
       2,
       Stream::Err,
       {path("garbage.in") + ":1: unknown item"},
       out},
      {"modelwrite: cut description",
       "modelwrite " + path("cut.mdl") + " " + out,
       2,
       Stream::Err,
       {path("cut.mdl") + ":1: a number is missing"},
       out},

      {"eventwrite: missing file",
       "eventwrite " + path("missing.in") + " " + out,
       1,
       Stream::Err,
       {path("missing.in"), "No such file"},
       out},
      {"eventwrite: directory",
       "eventwrite " + path("folder") + " " + out,
       1,
       Stream::Err,
       {path("folder"), "Is a directory"},
       out},
      {"eventwrite: empty description",
       "eventwrite " + path("empty.in") + " " + out,
       2,
       Stream::Err,
       {path("empty.in"), "no faces"},
       out},
      {"eventwrite: garbage description",
       "eventwrite " + path("garbage.in") + " " + out,
       2,
       Stream::Err,
       {path("garbage.in") + ":1: unknown item"},
       out},
      {"eventwrite: event on a missing part",
       "eventwrite " + path("event.mdl") + " " + out,
       2,
       Stream::Err,
       {path("event.mdl") + ":3: no part core"},
       out},

      {"scriptrun: missing directory",
       "scriptrun " + d + "/missing",
       2,
       Stream::Err,
       {d + "/missing/main.cnut", "no script"},
       ""},
      {"scriptrun: directory without main",
       "scriptrun " + d + "/s_none",
       2,
       Stream::Err,
       {d + "/s_none/main.cnut", "no script"},
       ""},
      {"scriptrun: main is a directory",
       "scriptrun " + d + "/s_dir",
       2,
       Stream::Err,
       {d + "/s_dir/main.cnut", "no script"},
       ""},
      {"scriptrun: empty main",
       "scriptrun " + d + "/s_empty",
       1,
       Stream::Err,
       {d + "/s_empty/main.cnut", "level-0"},
       ""},
      {"scriptrun: garbage main",
       "scriptrun " + d + "/s_garbage",
       1,
       Stream::Err,
       {d + "/s_garbage/main.cnut", "level-0"},
       ""},
      {"scriptrun: cut main",
       "scriptrun " + d + "/s_cut",
       1,
       Stream::Err,
       {d + "/s_cut/main.cnut", "level-0"},
       ""},
      {"scriptrun: missing archive",
       "scriptrun --archive " + path("missing.dat") + " " + d,
       2,
       Stream::Err,
       {path("missing.dat"), "No such file"},
       ""},
      {"scriptrun: archive is a directory",
       "scriptrun --archive " + path("folder") + " " + d,
       2,
       Stream::Err,
       {path("folder"), "Is a directory"},
       ""},
      {"scriptrun: unreadable archive",
       "scriptrun --archive " + mem + " " + d,
       2,
       Stream::Err,
       {mem},
       ""},
      {"scriptrun: empty archive",
       "scriptrun --archive " + path("empty.in") + " " + d,
       2,
       Stream::Err,
       {path("empty.in"), "not a readable archive"},
       ""},
      {"scriptrun: garbage archive",
       "scriptrun --archive " + path("garbage.in") + " " + d,
       2,
       Stream::Err,
       {path("garbage.in"), "not a readable archive"},
       ""},
      {"scriptrun: cut archive",
       "scriptrun --archive " + path("short.dat") + " " + d,
       2,
       Stream::Err,
       {path("short.dat"), "not a readable archive"},
       ""},

      {"sq: missing file",
       "sq " + path("missing.nut"),
       3,
       Stream::Err,
       {path("missing.nut"), "No such file"},
       ""},
      {"sq: directory",
       "sq " + path("folder"),
       3,
       Stream::Err,
       {path("folder"), "Is a directory"},
       ""},
      {"sq: unreadable file",
       "sq -c -o " + out + " " + mem,
       3,
       Stream::Err,
       {mem, "Input/output error"},
       out},
      {"sq: garbage run",
       "sq " + path("garbage.in"),
       3,
       Stream::Out,
       {"COMPILE ERROR: ", "(garbage.in line 1"},
       ""},
      {"sq: garbage compiled",
       "sq -c -o " + out + " " + path("garbage.in"),
       3,
       Stream::Err,
       {"COMPILE ERROR: ", "(garbage.in line 1"},
       out},
      {"sq: cut compiled file",
       "sq " + path("short.cnut"),
       3,
       Stream::Err,
       {path("short.cnut"), "io error"},
       ""},

      {"showcase-check: missing picture",
       "showcase-check notflat " + path("missing.bmp"),
       2,
       Stream::Err,
       {path("missing.bmp"), "cannot read"},
       ""},
      {"showcase-check: empty picture",
       "showcase-check notflat " + path("empty.in"),
       2,
       Stream::Err,
       {path("empty.in"), "not a BMP file"},
       ""},
      {"showcase-check: garbage picture",
       "showcase-check notflat " + path("garbage.in"),
       2,
       Stream::Err,
       {path("garbage.in"), "not a BMP file"},
       ""},
      {"showcase-check: cut picture",
       "showcase-check notflat " + path("cut.bmp"),
       2,
       Stream::Err,
       {path("cut.bmp"), "pixels are cut short"},
       ""},
      {"showcase-check: missing sound",
       "showcase-check peak " + path("missing.wav") + " 0 1",
       2,
       Stream::Err,
       {path("missing.wav"), "cannot read"},
       ""},
      {"showcase-check: garbage sound",
       "showcase-check peak " + path("garbage.in") + " 0 1",
       2,
       Stream::Err,
       {path("garbage.in"), "not a RIFF WAVE file"},
       ""},
      {"showcase-check: cut sound",
       "showcase-check peak " + path("cut.wav") + " 0 1",
       2,
       Stream::Err,
       {path("cut.wav"), "cut short"},
       ""},
      {"showcase-check: garbage parameters",
       "showcase-check notes " + path("garbage.in"),
       2,
       Stream::Err,
       {path("garbage.in"), "cut short"},
       ""},

      {"vsasm: missing source",
       "vsasm " + path("missing.vsh") + " " + out,
       1,
       Stream::Err,
       {path("missing.vsh"), "No such file"},
       out},
      {"vsasm: directory",
       "vsasm --archive " + out + " a=" + path("folder"),
       1,
       Stream::Err,
       {path("folder"), "Is a directory"},
       out},
      {"vsasm: unreadable source",
       "vsasm " + mem + " " + out,
       1,
       Stream::Err,
       {mem, "Input/output error"},
       out},
      {"vsasm: empty source",
       "vsasm " + path("empty.in") + " " + out,
       1,
       Stream::Err,
       {path("empty.in") + ":"},
       out},
      {"vsasm: garbage source",
       "vsasm " + path("garbage.in") + " " + out,
       1,
       Stream::Err,
       {path("garbage.in") + ":line 1"},
       out},
      {"vsasm: cut source",
       "vsasm " + path("cut.vsh") + " " + out,
       1,
       Stream::Err,
       {path("cut.vsh") + ":line 2"},
       out},
      {"vsasm: names equal but for case",
       "vsasm --archive " + out + " Main=" + path("good.vsh") + " mAIN=" + path("good.vsh"),
       2,
       Stream::Err,
       {"mAIN", "duplicate"},
       out},
  };
  // Each row runs on its own, and every expectation is a non-fatal check. One failing row still
  // lets the rest run and report.
  for (const Row& row : rows) {
    const CommandRun r = run(row.arguments);
    EXPECT_EQ(r.exit, row.exit) << row.what << "\n" << r.err << r.out;
    const std::string& line = row.stream == Stream::Err ? r.err : r.out;
    // Exactly one newline together with the check that the text ends in one means the stream holds
    // one whole line.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << row.what << ": " << line;
    EXPECT_TRUE(!line.empty() && line.back() == '\n') << row.what;
    for (const std::string& text : row.says) {
      EXPECT_NE(line.find(text), std::string::npos)
          << row.what << ": \"" << text << "\" not in " << line;
    }
    // When the message goes to standard output, the error stream must stay silent, so the one line
    // is the only report.
    if (row.stream == Stream::Out) {
      EXPECT_EQ(r.err, "") << row.what;
    }
    if (!row.output.empty()) {
      EXPECT_FALSE(fs::exists(row.output)) << row.what;
      // A temporary file beside the output counts as output too: neither may remain after a
      // refused run.
      EXPECT_FALSE(fs::exists(row.output + ".tmp")) << row.what;
    }
  }
}

// An archive named by a relative path is the one in the working directory (not one beside the
// program), and an archive that is not there is named by the whole path that was tried.
TEST_F(ToolBadInput, ScriptrunFindsARelativeArchiveInTheWorkingDirectory) {
  writeBytes(dir_ / "good.nut", "function work() { return 1; }\nprint(\"loaded\");\n");
  ASSERT_EQ(run("sq -c -o " + path("good.cnut") + " " + path("good.nut")).exit, 0);
  // The script lives only in the archive, as "game/main.cnut".
  fs::create_directories(dir_ / "packed" / "game");
  // The copy makes the archive's only entry game/main.cnut, with no loose copy in the working
  // directory.
  fs::copy_file(dir_ / "good.cnut", dir_ / "packed" / "game" / "main.cnut");
  fs::create_directories(dir_ / "work");
  // The archive goes into work/, the directory the next runs use as their working directory.
  ASSERT_EQ(run("archive " + path("work/game.dat") + " --dir " + path("packed")).exit, 0);

  // A relative archive name and a relative script name are both resolved from the working
  // directory.
  const CommandRun found = run("scriptrun --archive game.dat game", dir_ / "work");
  EXPECT_EQ(found.exit, 0) << found.err;
  EXPECT_EQ(found.out, "[] loaded\nframe 1: 1\n");

  const CommandRun missing = run("scriptrun --archive lost.dat game", dir_ / "work");
  EXPECT_EQ(missing.exit, 2);
  // The expected path is built from the resolved working directory, because the message must name
  // the whole path that was tried, character for character.
  const std::string tried = (fs::canonical(dir_ / "work") / "lost.dat").string();
  EXPECT_EQ(missing.err,
            "scriptrun: cannot register the archive " + tried + ": No such file or directory\n");
}

}  // namespace
