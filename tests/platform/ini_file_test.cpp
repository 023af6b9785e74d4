/*
 * Tests IniFile, which reads and writes a settings file made of bracketed sections and name=value
 * lines. Reads match section and key names without regard to case. They fall back to the caller's
 * default when the file, section or key is missing or the value does not parse. Writes change only
 * the affected line, add new keys to their section and new sections at the end, and keep the
 * file's line endings and byte-order mark. Folders, pipes, devices, dangling links and oversized
 * files are reported by Problem() and are never read or replaced, and a Snapshot reads the file
 * only once.
 */
#include "platform/ini_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using test::ReadFile;
using test::TempDir;

TEST(IniFileRead, MatchesNamesWithoutCaseAndFallsBackToDefaults) {
  TempDir dir;
  // The space after the path value is dropped on read, and the comment line before the first
  // section is ignored.
  IniFile ini(dir.Write("a.ini",
                        "; settings of the windows\n"
                        "[Settings]\n"
                        "snapoutputdir = /home/u/snaps \n"
                        "volume=12\n"
                        "[formatInfo9]\n"
                        "paraZoom=pan\n"));
  EXPECT_EQ(ini.ReadString("settings", "SnapOutPutDir", "x"), "/home/u/snaps");
  EXPECT_EQ(ini.ReadString("SETTINGS", "SNAPOUTPUTDIR", "x"), "/home/u/snaps");
  EXPECT_EQ(ini.ReadString("formatinfo9", "parazoom", "lbox"), "pan");
  EXPECT_EQ(ini.ReadInteger("settings", "Volume", 0), 12);
  EXPECT_EQ(ini.ReadString("settings", "missing", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("nosection", "volume", "dflt"), "dflt");
  // A file that does not exist reads as empty, so every lookup gives its default, here 7.
  EXPECT_EQ(IniFile(dir.File("absent.ini")).ReadInteger("settings", "volume", 7), 7);
  EXPECT_TRUE(ini.SectionExists("FORMATINFO9"));
  EXPECT_FALSE(ini.SectionExists("formatInfo1"));
}

TEST(IniFileRead, IntegersAndBooleans) {
  TempDir dir;
  IniFile ini(dir.Write("a.ini",
                        "[s]\n"
                        "whole=-42\nfraction=1.5\nword=abc\nempty=\nhex=0x1F\nhuge=99999999999\n"
                        "one=1\nzero=0\nfive=5\n"));
  // Only whole numbers that fit an int are taken. -42 and the hex form 0x1F (31) parse, while 1.5,
  // letters, an empty value and 99999999999, which is beyond the int range, all give the default
  // 3.
  EXPECT_EQ(ini.ReadInteger("s", "whole", 3), -42);
  EXPECT_EQ(ini.ReadInteger("s", "fraction", 3), 3);
  EXPECT_EQ(ini.ReadInteger("s", "word", 3), 3);
  EXPECT_EQ(ini.ReadInteger("s", "empty", 3), 3);
  EXPECT_EQ(ini.ReadInteger("s", "hex", 3), 31);
  EXPECT_EQ(ini.ReadInteger("s", "huge", 3), 3);
  // A boolean is read as an integer, so 1 and 5 are true and 0 is false. Text that is no integer
  // gives the default back, as the two reads of word show.
  EXPECT_TRUE(ini.ReadBool("s", "one", false));
  EXPECT_FALSE(ini.ReadBool("s", "zero", true));
  EXPECT_TRUE(ini.ReadBool("s", "five", false));
  EXPECT_TRUE(ini.ReadBool("s", "word", true));
  EXPECT_FALSE(ini.ReadBool("s", "word", false));
}

TEST(IniFileRead, CrlfFile) {
  TempDir dir;
  // CRLF endings must leave no carriage return on either the value or the key.
  IniFile ini(dir.Write("a.ini", "[settings]\r\nOutPutDir=/data/out\r\nmute=1\r\n"));
  EXPECT_EQ(ini.ReadString("settings", "OutPutDir", ""), "/data/out");
  EXPECT_TRUE(ini.ReadBool("settings", "mute", false));
}

TEST(IniFileWrite, KeepsEveryOtherLineAsItWas) {
  TempDir dir;
  const std::string original =
      "; kept comment\n"
      "[Settings]\n"
      "OutPutDir=/old\n"
      "this line does not parse\n"
      "Volume=10\n"
      "\n"
      "[Unknown]\n"
      "x=1\n";
  IniFile ini(dir.Write("a.ini", original));

  // The write finds [Settings] and OutPutDir without regard to case and changes only the value, so
  // the file keeps its own spelling of both names.
  ini.WriteString("SETTINGS", "outputdir", "/new");
  // A key new to an existing section goes after the section's last name=value line, so it lands
  // before the blank line that ends the section.
  ini.WriteInteger("settings", "skinIndex", 3);
  // A section the file lacks is appended at the end together with its key, and booleans are stored
  // as 0 or 1.
  ini.WriteBool("lstformat", "0", false);

  // Every other line comes back byte for byte: the comment, the line that does not parse, the
  // blank line and [Unknown].
  EXPECT_EQ(ReadFile(ini.Path()),
            "; kept comment\n"
            "[Settings]\n"
            "OutPutDir=/new\n"
            "this line does not parse\n"
            "Volume=10\n"
            "skinIndex=3\n"
            "\n"
            "[Unknown]\n"
            "x=1\n"
            "[lstformat]\n"
            "0=0\n");
  // The added key is read back through the same object under a different case of its name.
  EXPECT_EQ(ini.ReadInteger("settings", "SKININDEX", 0), 3);
}

TEST(IniFileWrite, CreatesFileAndFolderAndKeepsCrlf) {
  TempDir dir;
  // Neither the file nor its folders exist yet, and the first write makes both. A new file gets
  // plain newlines.
  IniFile fresh(dir.File("sub/folder/new.ini"));
  fresh.WriteString("settings", "FormatName", "AVI Video (*.avi)");
  EXPECT_EQ(ReadFile(fresh.Path()), "[settings]\nFormatName=AVI Video (*.avi)\n");

  // The file has CRLF endings and no final line break. The writes keep CRLF on changed and added
  // lines and end the last line with one.
  IniFile crlf(dir.Write("crlf.ini", "[settings]\r\nmute=0"));
  crlf.WriteBool("settings", "mute", true);
  crlf.WriteInteger("settings", "volume", 5);
  EXPECT_EQ(ReadFile(crlf.Path()), "[settings]\r\nmute=1\r\nvolume=5\r\n");
}

TEST(IniFileWrite, ValueWithLineBreakStaysOnOneLine) {
  TempDir dir;
  IniFile ini(dir.File("a.ini"));
  // A line break inside the value would start a line that parses as a section, so each break is
  // stored as a space.
  ini.WriteString("settings", "OutPutDir", "/a\n[evil]\nx=1");
  EXPECT_FALSE(ini.SectionExists("evil"));
  EXPECT_EQ(ini.ReadString("settings", "OutPutDir", ""), "/a [evil] x=1");
}

// A file-size limit makes every write of more bytes fail, as a full disk does.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    // The old limit and the old SIGXFSZ handler are saved so that the destructor can put both back
    // when the scope ends.
    getrlimit(RLIMIT_FSIZE, &saved_);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit changes and the hard limit stays, so the destructor can raise the soft
    // limit again.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, oldHandler_);
  }

private:
  rlimit saved_{};
  sighandler_t oldHandler_;
};

TEST(IniFileWrite, FailedWriteLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string original = "[settings]\nOutPutDir=/old\n";
  IniFile ini(dir.Write("a.ini", original));
  {
    // The original is 26 bytes, so a limit of 30 lets it stay but refuses the new content with its
    // 200-character value.
    FileSizeLimit limit(original.size() + 4);
    EXPECT_THROW(ini.WriteString("settings", "OutPutDir", std::string(200, 'x')), FileError);
  }
  // The write failed before anything replaced the file, so its content is unchanged.
  EXPECT_EQ(ReadFile(ini.Path()), original);
  // No temporary file is left behind.
  int files = 0;
  // Only a.ini may remain; a leftover temporary copy would make the count 2.
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir.Path())) ++files;
  EXPECT_EQ(files, 1);
}

// A byte-order mark before the first section is no part of its name, and a write keeps it.
TEST(IniFileWrite, ByteOrderMark) {
  TempDir dir;
  // The reads must skip the byte-order mark to find [settings] and its key.
  IniFile ini(dir.Write("bom.ini", "\xEF\xBB\xBF[settings]\nFormatCode=9\n"));
  EXPECT_EQ(ini.ReadInteger("settings", "FormatCode", 1), 9);
  EXPECT_TRUE(ini.SectionExists("settings"));
  ini.WriteInteger("settings", "FormatCode", 7);
  // The rewrite puts the mark back at the start of the file.
  EXPECT_EQ(ReadFile(ini.Path()), "\xEF\xBB\xBF[settings]\nFormatCode=7\n");
}

// The user's read-only file is not replaced behind their back (root could rename over it); the
// value lives on in memory for every reader of the file, and a later write that succeeds stores it.
TEST(IniFileWrite, ReadOnlyFileIsNotReplaced) {
  TempDir dir;
  const std::string original = "[settings]\nFormatCode=1\n";
  const std::string path = dir.Write("ro.ini", original);
  std::filesystem::permissions(path, std::filesystem::perms(0444));
  IniFile ini(path);
  try {
    // The write throws IniWriteError with a message naming the path and the cause, and the file
    // keeps its bytes.
    ini.WriteInteger("settings", "FormatCode", 9);
    ADD_FAILURE() << "the write went through";
  } catch (const IniWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write " + path + ": the file is read-only");
  }
  EXPECT_EQ(ReadFile(path), original);
  // A fresh IniFile on the same path sees the refused value 9 under any case of the names, so the
  // value is held per file, not per object.
  EXPECT_EQ(IniFile(path).ReadInteger("SETTINGS", "formatcode", 1), 9);
  EXPECT_TRUE(IniFile(path).SectionExists("settings"));

  std::filesystem::permissions(path, std::filesystem::perms(0644));
  // Once the file is writable, the next write stores the held FormatCode=9 together with the new
  // key.
  ini.WriteString("settings", "OutPutDir", "/out");
  EXPECT_EQ(ReadFile(path), "[settings]\nFormatCode=9\nOutPutDir=/out\n");
}

TEST(IniFileWrite, KeepsPermissionsAndWritesThroughLinks) {
  TempDir dir;
  const std::string target = dir.Write("real.ini", "[settings]\nmute=0\n");
  std::filesystem::permissions(target, std::filesystem::perms(0600));
  std::filesystem::create_symlink(target, dir.File("link.ini"));

  // The write goes through the link to real.ini: the link stays a link and the target keeps mode
  // 0600.
  IniFile(dir.File("link.ini")).WriteBool("settings", "mute", true);

  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.ini")));
  EXPECT_EQ(ReadFile(target), "[settings]\nmute=1\n");
  EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0600));
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// Whatever stands under a settings file's name, reading ends at once with a bounded memory and a
// reason naming the file; a write never replaces it.
TEST(IniFileBounds, OnlyRegularFilesUpToTheLimitAreRead) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.File("folder.ini"));
  ASSERT_EQ(::mkfifo(dir.File("fifo.ini").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.File("zero.ini"));
  std::filesystem::create_symlink("/dev/urandom", dir.File("urandom.ini"));
  std::filesystem::create_symlink("/dev/full", dir.File("full.ini"));
  std::filesystem::create_symlink(dir.File("gone/x.ini"), dir.File("dangling.ini"));
  // The file is an 11-byte header followed by one limit's worth of semicolons, so it is 11 bytes
  // over the limit.
  dir.Write("huge.ini", "[settings]\n" + std::string(kTextFileLimitBytes, ';'));
  const struct {
    const char* Name;
    std::string Problem;  // after the path
  } cases[] = {
      {"folder.ini", " is a folder, not a file that can be read"},
      {"fifo.ini", " is a pipe (FIFO), not a file that can be read"},
      {"zero.ini", " is a character device, not a file that can be read"},
      {"urandom.ini", " is a character device, not a file that can be read"},
      {"full.ini", " is a character device, not a file that can be read"},
      {"dangling.ini", " is a symbolic link to " + dir.File("gone/x.ini") + ", which does not exist"},
      {"huge.ini", " is larger than 1024 KiB, too large to be a file of this program"},
  };
  // Each kind of file must give its own problem text, the default on read, the same problem in a
  // snapshot and an IniWriteError on write.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    IniFile ini(dir.File(c.Name));
    EXPECT_EQ(ini.Problem(), dir.File(c.Name) + c.Problem);
    EXPECT_EQ(ini.ReadString("settings", "x", "dflt"), "dflt");
    EXPECT_EQ(ini.Snapshot().Problem(), ini.Problem());
    EXPECT_THROW(ini.WriteString("settings", "x", "1"), IniWriteError);
  }
  // A write must not create the missing folder that a dangling link points into.
  EXPECT_FALSE(std::filesystem::exists(dir.File("gone"))) << "no folder made for a dangling link's target";
  // The oversized file is left as it was, at the limit plus its 11 header bytes.
  EXPECT_EQ(std::filesystem::file_size(dir.File("huge.ini")), kTextFileLimitBytes + 11);
  // A missing file is no problem: it simply reads as empty.
  EXPECT_EQ(IniFile(dir.File("absent.ini")).Problem(), "");
}

TEST(IniFileWrite, HardLinkedFileKeepsItsLinks) {
  test::TempDir dir;
  const std::string file = dir.Write("a.ini", "[settings]\nx=1\n");
  std::filesystem::create_hard_link(file, dir.File("b.ini"));
  IniFile(file).WriteString("settings", "x", "2");
  // Both names still share one file after the write, and the other name sees the new value.
  EXPECT_EQ(std::filesystem::hard_link_count(file), 2u);
  EXPECT_EQ(ReadFile(dir.File("b.ini")), "[settings]\nx=2\n");
}

// A snapshot reads the file once: later writers do not reach it; its own writes reach both.
TEST(IniFileSnapshot, ReadsOnce) {
  test::TempDir dir;
  const std::string file = dir.Write("a.ini", "[settings]\nx=1\n");
  // The snapshot is taken from a temporary IniFile and must stay usable after that object is gone.
  IniFile snapshot = IniFile(file).Snapshot();
  dir.Write("a.ini", "[settings]\nx=2\n");
  EXPECT_EQ(snapshot.ReadInteger("settings", "x", 0), 1);
  EXPECT_TRUE(snapshot.SectionExists("settings"));
  // The snapshot's write is merged into the current file, so the other writer's x=2 stays and y=3
  // is added. The snapshot itself still reads its own x=1.
  snapshot.WriteString("settings", "y", "3");
  EXPECT_EQ(snapshot.ReadInteger("settings", "y", 0), 3);
  EXPECT_EQ(ReadFile(file), "[settings]\nx=2\ny=3\n");
  EXPECT_EQ(snapshot.ReadInteger("settings", "x", 0), 1);
}

}  // namespace
}  // namespace quillon
