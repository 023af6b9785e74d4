#include "platform/ini_file.h"

#include <signal.h>
#include <sys/resource.h>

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
  EXPECT_EQ(ini.ReadInteger("s", "whole", 3), -42);
  EXPECT_EQ(ini.ReadInteger("s", "fraction", 3), 3);
  EXPECT_EQ(ini.ReadInteger("s", "word", 3), 3);
  EXPECT_EQ(ini.ReadInteger("s", "empty", 3), 3);
  EXPECT_EQ(ini.ReadInteger("s", "hex", 3), 31);
  EXPECT_EQ(ini.ReadInteger("s", "huge", 3), 3);
  EXPECT_TRUE(ini.ReadBool("s", "one", false));
  EXPECT_FALSE(ini.ReadBool("s", "zero", true));
  EXPECT_TRUE(ini.ReadBool("s", "five", false));
  EXPECT_TRUE(ini.ReadBool("s", "word", true));
  EXPECT_FALSE(ini.ReadBool("s", "word", false));
}

TEST(IniFileRead, CrlfFile) {
  TempDir dir;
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

  ini.WriteString("SETTINGS", "outputdir", "/new");
  ini.WriteInteger("settings", "skinIndex", 3);
  ini.WriteBool("lstformat", "0", false);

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
  EXPECT_EQ(ini.ReadInteger("settings", "SKININDEX", 0), 3);
}

TEST(IniFileWrite, CreatesFileAndFolderAndKeepsCrlf) {
  TempDir dir;
  IniFile fresh(dir.File("sub/folder/new.ini"));
  fresh.WriteString("settings", "FormatName", "AVI Video (*.avi)");
  EXPECT_EQ(ReadFile(fresh.Path()), "[settings]\nFormatName=AVI Video (*.avi)\n");

  IniFile crlf(dir.Write("crlf.ini", "[settings]\r\nmute=0"));
  crlf.WriteBool("settings", "mute", true);
  crlf.WriteInteger("settings", "volume", 5);
  EXPECT_EQ(ReadFile(crlf.Path()), "[settings]\r\nmute=1\r\nvolume=5\r\n");
}

TEST(IniFileWrite, ValueWithLineBreakStaysOnOneLine) {
  TempDir dir;
  IniFile ini(dir.File("a.ini"));
  ini.WriteString("settings", "OutPutDir", "/a\n[evil]\nx=1");
  EXPECT_FALSE(ini.SectionExists("evil"));
  EXPECT_EQ(ini.ReadString("settings", "OutPutDir", ""), "/a [evil] x=1");
}

// A file-size limit makes every write of more bytes fail, as a full disk does.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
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
    FileSizeLimit limit(original.size() + 4);
    EXPECT_THROW(ini.WriteString("settings", "OutPutDir", std::string(200, 'x')), FileError);
  }
  EXPECT_EQ(ReadFile(ini.Path()), original);
  // No temporary file is left behind.
  int files = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir.Path())) ++files;
  EXPECT_EQ(files, 1);
}

// A byte-order mark before the first section is no part of its name, and a write keeps it.
TEST(IniFileWrite, ByteOrderMark) {
  TempDir dir;
  IniFile ini(dir.Write("bom.ini", "\xEF\xBB\xBF[settings]\nFormatCode=9\n"));
  EXPECT_EQ(ini.ReadInteger("settings", "FormatCode", 1), 9);
  EXPECT_TRUE(ini.SectionExists("settings"));
  ini.WriteInteger("settings", "FormatCode", 7);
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
    ini.WriteInteger("settings", "FormatCode", 9);
    ADD_FAILURE() << "the write went through";
  } catch (const IniWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write " + path + ": the file is read-only");
  }
  EXPECT_EQ(ReadFile(path), original);
  EXPECT_EQ(IniFile(path).ReadInteger("SETTINGS", "formatcode", 1), 9);
  EXPECT_TRUE(IniFile(path).SectionExists("settings"));

  std::filesystem::permissions(path, std::filesystem::perms(0644));
  ini.WriteString("settings", "OutPutDir", "/out");
  EXPECT_EQ(ReadFile(path), "[settings]\nFormatCode=9\nOutPutDir=/out\n");
}

TEST(IniFileWrite, KeepsPermissionsAndWritesThroughLinks) {
  TempDir dir;
  const std::string target = dir.Write("real.ini", "[settings]\nmute=0\n");
  std::filesystem::permissions(target, std::filesystem::perms(0600));
  std::filesystem::create_symlink(target, dir.File("link.ini"));

  IniFile(dir.File("link.ini")).WriteBool("settings", "mute", true);

  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.ini")));
  EXPECT_EQ(ReadFile(target), "[settings]\nmute=1\n");
  EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0600));
}

}  // namespace
}  // namespace quillon
