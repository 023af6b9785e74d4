/*
 * Tests ReadRunSettings, which joins the stored settings, the format catalogue and the user's
 * choices for one run into a TRunSettings. A bad stored value is reported once in Problems and its
 * default is used in its place, while a catalogue that cannot serve fills Refusal instead. Choices
 * override stored values only in the returned result, and StoreRunChoices is the separate step
 * that writes them to a file.
 */
#include "app/run_settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

class RunSettingsTest : public ::testing::Test {
protected:
  // The catalogue defines formats 9, 0 and 1, not in numeric order; format 1 is the fallback named
  // in the messages below.
  RunSettingsTest()
      : catalogue_(dir_.Write("catalogue.ini", "[formatInfo9]\nFormat=avi\nFileExt=avi\n"
                                               "[formatInfo0]\nFormat=flv\nFileExt=flv\n[formatInfo1]\nFormat=ntsc-dvd\nFileExt=mpg\n")),
        settings_(dir_.File("settings.ini")) {}

  // Each read first replaces the whole settings file, so no case sees another case's values.
  TRunSettings Read(const std::string& content, const TRunChoices& choices = {}) {
    dir_.Write("settings.ini", content);
    return ReadRunSettings(settings_, catalogue_, choices);
  }

  test::TempDir dir_;
  test::ScopedHome home_{dir_.File("home")};
  IniFile catalogue_;
  IniFile settings_;
};

// Each bad stored value is named once with its file, section, key and value, and the default is used.
TEST_F(RunSettingsTest, BadStoredValuesAreNamedOnceAndTheDefaultUsed) {
  // The upper bound for threads depends on the machine, so the expected message and the accepted
  // value are both built from it.
  const std::string max = std::to_string(MaxWorkerCount());
  const struct {
    std::string Content;
    std::string Problem;  // after the file's path; "" for none
    std::function<void(const TRunSettings&)> Check;
  } cases[] = {
      {"[settings]\nFormatCode=abc\n", " [settings] FormatCode: 'abc' is not a whole number; format 1 (DVD - NTSC "
                                       "MPEG-2 Moive (*.mpg)) is used instead",
       [](const TRunSettings& r) { EXPECT_EQ(r.FormatCode, 1); }},
      {"[settings]\nFormatCode=99999999999\n", " [settings] FormatCode: '99999999999' is not a format code",
       [](const TRunSettings& r) { EXPECT_EQ(r.FormatCode, 1); }},
      {"[settings]\nthreads=abc\n", " [settings] threads: 'abc' is not a whole number; 0 (one a core) is used instead",
       [](const TRunSettings& r) { EXPECT_EQ(r.Threads, 0); }},
      {"[settings]\nthreads=100000\n", " [settings] threads: '100000' is outside 0 to " + max + "; 0 (one a core)",
       [](const TRunSettings& r) { EXPECT_EQ(r.Threads, 0); }},
      {"[settings]\nthreads=" + max + "\n", "", [&](const TRunSettings& r) { EXPECT_EQ(r.Threads, MaxWorkerCount()); }},
      {"[settings]\npriority=-1\n", " [settings] priority: '-1' is outside 0 to 3; 1 (Normal) is used instead",
       [](const TRunSettings& r) { EXPECT_EQ(r.Priority, 1); }},
      {"[settings]\nFormatCode=9\n[formatInfo9]\nparaVolume=abc\n",
       " [formatInfo9] paraVolume: 'abc' is not a volume in 256ths (0 to 4096); 256 (100 %) is used instead",
       [](const TRunSettings& r) { EXPECT_EQ(r.Job.Volume, "256"); }},
      {"[settings]\nFormatCode=9\n[formatInfo9]\nparaFrameRate=0\n", " [formatInfo9] paraFrameRate: '0' is not a frame rate",
       [](const TRunSettings& r) { EXPECT_EQ(r.Job.FrameRate, "29.97"); }},
      {"[settings]\nFormatCode=9\n[formatInfo9]\nparaVideoBitRate=-1\n",
       " [formatInfo9] paraVideoBitRate: '-1' is not a bit rate in kbit/s (1 to 1000000, or \"as source\"); 512 is used",
       [](const TRunSettings& r) { EXPECT_EQ(r.Job.VideoBitRate, "512"); }},
      {"[settings]\nFormatCode=9\n[formatInfo9]\nparaFrameRate=as source\nparaVideoBitRate=800\n", "",
       [](const TRunSettings& r) { EXPECT_EQ(r.Job.FrameRate, "as source"); }},
      // A format section without a volume is the source's level, not silence.
      {"[settings]\nFormatCode=9\n[formatInfo9]\nparaVideoEncoder=mpeg4\n", "",
       [](const TRunSettings& r) { EXPECT_EQ(r.Job.Volume, "256"); }},
      {"FormatCode=9\n", " line 1 'FormatCode=9' is not a [section], a key=value line in a section or a comment",
       [](const TRunSettings& r) { EXPECT_EQ(r.FormatCode, 1); }},
      {"\x01\x02garbage\x1b[2J\n[settings]\nFormatCode=9\n", " line 1 '\\x01\\x02garbage\\x1b[2J' is not a [section]",
       [](const TRunSettings& r) { EXPECT_EQ(r.FormatCode, 9); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Content);
    const TRunSettings run = Read(c.Content);
    if (c.Problem.empty()) {
      // The streamed message is built only when the check fails, so Problems[0] is read only when
      // it exists.
      EXPECT_TRUE(run.Problems.empty()) << run.Problems[0];
    } else {
      ASSERT_EQ(run.Problems.size(), 1u);
      // rfind at position 0 checks that the problem begins with the settings path and then the
      // expected text; whatever follows that text is not checked.
      EXPECT_EQ(run.Problems[0].rfind(settings_.Path() + c.Problem, 0), 0u) << run.Problems[0];
    }
    // None of these bad values refuses the run.
    EXPECT_EQ(run.Refusal, "");
    c.Check(run);
  }
}

// The choices apply in memory over what is stored; the file is read once and not written.
TEST_F(RunSettingsTest, ChoicesApplyInMemoryOverOneReading) {
  const std::string stored = "[settings]\nFormatCode=9\nOutPutDir=/stored\nthreads=2\n[formatInfo0]\nparaZoom=pan\n";
  // The choices pick format 0, a chosen folder and one thread; the fourth field is left empty.
  const TRunSettings run = Read(stored, TRunChoices{0, dir_.File("chosen"), 1, {}});
  EXPECT_EQ(run.FormatCode, 0);
  EXPECT_EQ(run.FormatName, "Flash Video Format (*.flv)");
  EXPECT_EQ(run.Output.FileExt, "flv");
  // The zoom comes from the stored section of the chosen format 0, not from that of the stored
  // format 9.
  EXPECT_EQ(run.Output.Zoom, "pan");
  EXPECT_EQ(run.OutputFolder, dir_.File("chosen"));
  EXPECT_EQ(run.Threads, 1);
  // The settings file is byte for byte unchanged, so reading with choices writes nothing back.
  EXPECT_EQ(test::ReadFile(settings_.Path()), stored);

  const TRunSettings plain = Read(stored);
  // Rewriting the file after the read must not change anything the earlier read returned.
  dir_.Write("settings.ini", "[settings]\nFormatCode=0\nOutPutDir=/other\n");
  EXPECT_EQ(plain.FormatCode, 9);
  EXPECT_EQ(plain.OutputFolder, "/stored");
  EXPECT_EQ(plain.Output.FileExt, "avi");
  EXPECT_EQ(plain.Settings.ReadString("settings", "OutPutDir", ""), "/stored") << "a snapshot, not the file";
  // An empty settings file gives the default folder.
  EXPECT_EQ(Read("").OutputFolder, DefaultFolder());

  IniFile target(dir_.File("saved.ini"));
  StoreRunChoices(target, TRunChoices{0, std::string("/x"), 3, {}});
  // Storing writes the format name along with its code, then the folder and the thread count, in
  // that order.
  EXPECT_EQ(test::ReadFile(target.Path()),
            "[settings]\nFormatName=Flash Video Format (*.flv)\nFormatCode=0\nOutPutDir=/x\nthreads=3\n");
}

TEST_F(RunSettingsTest, ACatalogueThatCannotServeRefusesTheRun) {
  std::filesystem::create_directory(dir_.File("folder.ini"));
  const struct {
    std::string Catalogue;
    std::string Refusal;
  } cases[] = {
      {dir_.File("none.ini"), "The format catalogue " + dir_.File("none.ini") + " is missing"},
      {dir_.File("folder.ini"), "The format catalogue cannot be read: " + dir_.File("folder.ini") +
                                    " is a folder, not a file that can be read"},
      {dir_.Write("other.ini", "[formatInfo0]\n"), "The format catalogue " + dir_.File("other.ini") + " has no format 9"},
  };
  dir_.Write("settings.ini", "[settings]\nFormatCode=9\n");
  // No choices are passed here; each catalogue fails in its own way: missing, a folder, or lacking
  // the stored format 9.
  for (const auto& c : cases) EXPECT_EQ(ReadRunSettings(settings_, IniFile(c.Catalogue)).Refusal, c.Refusal);
}

}  // namespace
}  // namespace quillon
