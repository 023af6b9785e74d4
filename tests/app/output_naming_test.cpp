/*
 * Tests how an output file name is chosen for a source file: the base name without its last
 * extension, a "_(new)" marker, then the first free number, all inside the folder stored as
 * OutPutDir. MakeOutputName only picks a name, checking the disk and an optional set of names
 * already given to rows of the same batch. ClaimOutputName also creates the file, so a second
 * process cannot get the same name, and ReleaseOutputName removes a claim that is still empty. A
 * folder that cannot be created is replaced once by the default under the home folder, with one
 * warning and the setting rewritten. EffectiveOutputFolder and OpenOutputFolder must agree with
 * the naming on which folder is used.
 */
#include "app/output_naming.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/recording_prompt.h"
#include "app/recording_shell.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

// The default folder lies in the home folder, which each test moves into its own temporary one.
class OutputNaming : public ::testing::Test {
protected:
  // Writes the given folder into the OutPutDir key of the one settings file in the temporary
  // folder, so each call replaces the folder stored by the one before.
  IniFile Settings(const std::string& outputDir) {
    IniFile ini(dir_.File("quillonmain.ini"));
    ini.WriteString("settings", "OutPutDir", outputDir);
    return ini;
  }

  test::TempDir dir_;
  test::ScopedHome home_{dir_.File("home")};
  test::RecordingPrompt prompt_;
};

TEST_F(OutputNaming, NewMarkerAndFirstFreeNumber) {
  const std::string out = dir_.File("out");
  // A trailing slash on the stored folder must not double the separator: both spellings give out +
  // "/clip_(new).mp4".
  for (const std::string& folder : {out, out + "/"}) {
    EXPECT_EQ(MakeOutputName(Settings(folder), prompt_, "/v/clip.avi", ".mp4"), out + "/clip_(new).mp4");
  }
  dir_.Write("out/clip_(new).mp4", "x");
  EXPECT_EQ(MakeOutputName(Settings(out), prompt_, "/v/clip.avi", ".mp4"), out + "/clip_(new_1).mp4");
  dir_.Write("out/clip_(new_2).mp4", "x");
  // Numbers are tried from 1 upward and the first missing one wins: with _(new) and _(new_2) on
  // the disk the answer is still _(new_1).
  EXPECT_EQ(MakeOutputName(Settings(out), prompt_, "/v/clip.avi", ".mp4"), out + "/clip_(new_1).mp4");
  dir_.Write("out/clip_(new_1).mp4", "x");
  // Now _(new), _(new_1) and _(new_2) all exist, so the search goes on to 3.
  EXPECT_EQ(MakeOutputName(Settings(out), prompt_, "/v/clip.avi", ".mp4"), out + "/clip_(new_3).mp4");
  EXPECT_TRUE(prompt_.Warnings.empty());
}

// A link is a name in use, even one that leads nowhere: writing through it would put the
// output somewhere else.
TEST_F(OutputNaming, DanglingLinkIsATakenName) {
  const std::string out = dir_.File("out");
  ForceDirectories(out);
  // The link's target is never created, so only the link itself marks the name as used.
  std::filesystem::create_symlink(dir_.File("elsewhere.mp4"), out + "/clip_(new).mp4");
  EXPECT_EQ(MakeOutputName(Settings(out), prompt_, "/v/clip.avi", ".mp4"), out + "/clip_(new_1).mp4");
  EXPECT_EQ(ClaimOutputName(Settings(out), prompt_, "/v/clip.avi", ".mp4"), out + "/clip_(new_1).mp4");
  // Claiming must not create the file the link points at, and must leave the link where it was.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("elsewhere.mp4")));
  EXPECT_TRUE(std::filesystem::is_symlink(out + "/clip_(new).mp4"));
}

TEST_F(OutputNaming, BaseDropsOnlyTheLastExtension) {
  const std::string out = dir_.File("out");
  EXPECT_EQ(MakeOutputName(Settings(out), prompt_, "/v/my.holiday.clip.avi", ".mpg"),
            out + "/my.holiday.clip_(new).mpg");
  // The dot in the folder name "v.d" is not taken for an extension, so the whole name "noext" is
  // kept.
  EXPECT_EQ(MakeOutputName(Settings(out), prompt_, "/v.d/noext", ".avi"), out + "/noext_(new).avi");
  // The second argument is appended after the marker exactly as given, so it may carry more than
  // an extension.
  EXPECT_EQ(MakeOutputName(Settings(out), prompt_, "/v/clip.avi", "_ipod.mp4"), out + "/clip_(new)_ipod.mp4");
}

TEST_F(OutputNaming, MissingFolderIsCreatedWithItsParents) {
  const std::string out = dir_.File("a/b/out");
  EXPECT_EQ(MakeOutputName(Settings(out), prompt_, "/v/clip.avi", ".mp4"), out + "/clip_(new).mp4");
  EXPECT_TRUE(DirectoryExists(out));
}

TEST_F(OutputNaming, FolderThatCannotBeCreatedFallsBackToTheDefaultOnce) {
  dir_.Write("plainfile", "x");
  // A folder inside a plain file can never be created, which forces the fallback.
  const std::string bad = dir_.File("plainfile/out");
  const std::string fallback = dir_.File("home/quillon");
  IniFile settings = Settings(bad);

  EXPECT_EQ(MakeOutputName(settings, prompt_, "/v/clip.avi", ".mp4"), fallback + "/clip_(new).mp4");
  ASSERT_EQ(prompt_.Warnings.size(), 1u);
  EXPECT_EQ(prompt_.Warnings[0],
            "Cannot create output directory:" + bad + ".It will create default directory " + fallback + "!");
  EXPECT_TRUE(DirectoryExists(fallback));
  // The setting now holds the default, which is why the second call below finds a usable folder
  // and gives no second warning.
  EXPECT_EQ(settings.ReadString("settings", "OutPutDir", ""), fallback);

  // The next row reads the stored default and is not warned again.
  EXPECT_EQ(MakeOutputName(settings, prompt_, "/v/other.avi", ".mp4"), fallback + "/other_(new).mp4");
  EXPECT_EQ(prompt_.Warnings.size(), 1u);
}

// The naming, the folder field, the Open button and the end-of-batch action read one folder: an
// empty or missing setting (as the shipped first settings have it) means the default one.
TEST_F(OutputNaming, EveryReaderSeesTheSameOutputFolder) {
  const std::string fallback = dir_.File("home/quillon");
  std::filesystem::copy_file(SHIPPED_SETTINGS, dir_.File("shipped.ini"));
  const struct {
    std::string File;
    std::string Folder;
  } cases[] = {
      {dir_.Write("empty.ini", "[settings]\nOutPutDir=\n"), fallback},
      {dir_.File("none.ini"), fallback},
      {dir_.File("shipped.ini"), fallback},
      {dir_.Write("set.ini", "[settings]\nOutPutDir=" + dir_.File("out") + "\n"), dir_.File("out")},
  };
  // Each case checks three readers against one expected folder: the plain lookup, the folder part
  // of a new name, and the folder handed to the shell.
  for (const auto& c : cases) {
    const IniFile settings(c.File);
    EXPECT_EQ(EffectiveOutputFolder(settings), c.Folder) << c.File;
    EXPECT_EQ(MakeOutputName(settings, prompt_, "/v/clip.avi", ".mp4"), c.Folder + "/clip_(new).mp4") << c.File;
    test::RecordingShell shell;
    OpenOutputFolder(settings, shell);
    // Opening the folder must make exactly one call on the shell.
    EXPECT_EQ(shell.Calls, std::vector<std::string>{"open " + c.Folder}) << c.File;
  }
  EXPECT_TRUE(prompt_.Warnings.empty());
}

TEST_F(OutputNaming, RowsOfOneBatchNeverShareAName) {
  const std::string out = dir_.File("out");
  IniFile settings = Settings(out);
  // Names handed out in this batch are collected here, so later rows pass over them although
  // nothing has been written to the disk.
  std::set<std::string> batch;
  EXPECT_EQ(MakeOutputName(settings, prompt_, "/a/clip.avi", ".mpg", &batch), out + "/clip_(new).mpg");
  // The sources' folders and extensions differ, but the base "clip" and the target ".mpg" are the
  // same, so the next number is taken.
  EXPECT_EQ(MakeOutputName(settings, prompt_, "/b/clip.mov", ".mpg", &batch), out + "/clip_(new_1).mpg");
  EXPECT_EQ(MakeOutputName(settings, prompt_, "/c/clip.mkv", ".mpg", &batch), out + "/clip_(new_2).mpg");
  EXPECT_EQ(batch.size(), 3u);
  // Without the batch's list only the disk counts.
  EXPECT_EQ(MakeOutputName(settings, prompt_, "/a/clip.avi", ".mpg"), out + "/clip_(new).mpg");
}

// A claimed name is a file on the disk: any name present counts as taken, and a dangling link is
// never written through.
TEST_F(OutputNaming, ClaimCreatesTheFileAndPassesOverEveryTakenName) {
  const std::string out = dir_.File("out");
  IniFile settings = Settings(out);
  EXPECT_EQ(ClaimOutputName(settings, prompt_, "/v/clip.avi", ".mp4"), out + "/clip_(new).mp4");
  // A claim leaves an empty file behind as the mark of the taken name.
  EXPECT_EQ(std::filesystem::file_size(out + "/clip_(new).mp4"), 0u);
  std::filesystem::create_symlink(dir_.File("elsewhere.mp4"), out + "/clip_(new_1).mp4");
  // _(new) is held by the previous claim and _(new_1) by a dangling link, so this claim lands on
  // _(new_2).
  EXPECT_EQ(ClaimOutputName(settings, prompt_, "/v/clip.avi", ".mp4"), out + "/clip_(new_2).mp4");
  EXPECT_FALSE(std::filesystem::exists(dir_.File("elsewhere.mp4")));

  // Releasing removes the claimed file while it is still empty; once content has been written, as
  // in the next lines, the file is kept.
  ReleaseOutputName(out + "/clip_(new).mp4");
  EXPECT_FALSE(std::filesystem::exists(out + "/clip_(new).mp4"));
  dir_.Write("out/clip_(new_2).mp4", "converted");
  ReleaseOutputName(out + "/clip_(new_2).mp4");
  EXPECT_TRUE(std::filesystem::exists(out + "/clip_(new_2).mp4"));
}

// Two runs writing into one folder at once: each claim is exclusive, so no file is shared.
TEST_F(OutputNaming, TwoProcessesRacingForOneNameNeverShareIt) {
  const std::string out = dir_.File("out");
  IniFile settings = Settings(out);
  ForceDirectories(out);
  constexpr int kClaims = 150;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    // The parent forks both children before waiting for either; each child runs the claim loop on
    // its own.
    children[c] = ::fork();
    ASSERT_GE(children[c], 0);
    if (children[c] > 0) continue;
    test::RecordingPrompt prompt;
    for (int i = 0; i < kClaims; ++i) {
      // Each claim gets one letter appended, so a name given out twice, to either process, would
      // end up holding two bytes instead of one.
      std::ofstream(ClaimOutputName(settings, prompt, "/v/clip.avi", ".avi"), std::ios::app) << static_cast<char>('A' + c);
    }
    // Leaves at once without running destructors or exit handlers, so the child never goes on into
    // the parent's part of the test.
    std::_Exit(0);
  }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    ++files;
    // Every file holds exactly one byte, and the count below requires 300 of them, one per claim.
    EXPECT_EQ(std::filesystem::file_size(entry.path()), 1u) << entry.path();
  }
  EXPECT_EQ(files, 2 * kClaims);
}

TEST_F(OutputNaming, SourceNameTooLongForAFileNameIsShortened) {
  const std::string out = dir_.File("out");
  std::string name;
  for (int i = 0; i < 120; ++i) name += "\xC3\xA9";  // 240 bytes of two-byte characters
  // The source name alone is 240 bytes, more than the 200 allowed below for the whole file name.
  const std::string claimed = ClaimOutputName(Settings(out), prompt_, "/v/" + name + ".avi", ".avi");
  const std::string file = std::filesystem::path(claimed).filename().string();
  EXPECT_LE(file.size(), 200u);
  // The marker and the extension, 10 bytes together, survive the shortening.
  EXPECT_EQ(file.substr(file.size() - 10), "_(new).avi");
  // What remains before the suffix must be the start of the source name, cut short rather than
  // altered.
  EXPECT_EQ(name.rfind(file.substr(0, file.size() - 10), 0), 0u);
  EXPECT_EQ(file.size() % 2, 0u) << "no character cut in half";
  EXPECT_TRUE(std::filesystem::exists(claimed));
}

}  // namespace
}  // namespace quillon
