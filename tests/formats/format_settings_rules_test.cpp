/*
 * Checks the settings window's rules: the checks run on leaving a typed field, the keys each field
 * accepts, and how the catalogue and stored settings combine into each control's entries,
 * selection and enabled state. A leave check returns whether the text is valid and a message to
 * show. For a frame size that only needs evening out, it also returns a corrected value.
 */
#include "formats/format_settings_rules.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quillon {
namespace {

TEST(FormatSettingsRules, LeaveChecks) {
  // An odd width or height is rounded down to even, except that 0 rises to 2 (321x241 gives
  // 320x240, 0x0 gives 2x2). A missing or third part, a sign, or a number too large is invalid
  // with no correction. Video bit rate and sample rate take whole numbers only, an empty video bit
  // rate fails, and the audio bit rate allows one decimal point.
  const struct {
    TLeaveCheck (*Check)(std::string_view);
    const char* Text;
    const char* Message;  // "" when valid
    const char* Corrected;
  } cases[] = {
      {CheckFrameSize, "320x240", "", nullptr},
      {CheckFrameSize, "As Source (keep)", "", nullptr},
      {CheckFrameSize, "321x241", "Frame Size must be a multiple of 2.\nThe correct value:320x240", "320x240"},
      {CheckFrameSize, "0x0", "Frame Size must be a multiple of 2.\nThe correct value:2x2", "2x2"},
      {CheckFrameSize, "640x1", "Frame Size must be a multiple of 2.\nThe correct value:640x2", "640x2"},
      {CheckFrameSize, "640", "Frame Size is not a valid value!", nullptr},
      {CheckFrameSize, "640x", "Frame Size is not a valid value!", nullptr},
      {CheckFrameSize, "6x4x2", "Frame Size is not a valid value!", nullptr},
      {CheckFrameSize, "-320x240", "Frame Size is not a valid value!", nullptr},
      {CheckFrameSize, "99999999999x2", "Frame Size is not a valid value!", nullptr},
      {CheckVideoBitRate, "800", "", nullptr},
      {CheckVideoBitRate, "as source", "", nullptr},
      {CheckVideoBitRate, "8.5", "Video BitRate is not a valid value!", nullptr},
      {CheckVideoBitRate, "", "Video BitRate is not a valid value!", nullptr},
      {CheckAudioBitRate, "12.2", "", nullptr},
      {CheckAudioBitRate, "12.2.2", "Audio BitRate is not a valid value!", nullptr},
      {CheckSampleRate, "44100", "", nullptr},
      {CheckSampleRate, "44.1", "Audio SampleRate is not a valid value!", nullptr},
  };
  // An empty expected message means the text is valid, and an absent Corrected is compared as "".
  for (const auto& c : cases) {
    const TLeaveCheck check = c.Check(c.Text);
    EXPECT_EQ(check.Valid, *c.Message == '\0') << c.Text;
    EXPECT_EQ(check.Message, c.Message) << c.Text;
    EXPECT_EQ(check.Corrected.value_or(""), c.Corrected ? c.Corrected : "") << c.Text;
  }
}

TEST(FormatSettingsRules, TypedKeys) {
  // A second 'x', an uppercase 'X' and '-' are refused, while a digit after the 'x' is accepted.
  EXPECT_TRUE(FrameSizeKeyAccepted("320", U'x'));
  EXPECT_FALSE(FrameSizeKeyAccepted("320x", U'x'));
  EXPECT_TRUE(FrameSizeKeyAccepted("320x", U'2'));
  EXPECT_FALSE(FrameSizeKeyAccepted("320", U'X'));
  EXPECT_FALSE(FrameSizeKeyAccepted("320", U'-'));
  EXPECT_TRUE(FrameSizeKeyAccepted("", U'a')) << "an empty field takes anything; leaving it checks";
  EXPECT_TRUE(NumericKeyAccepted(U'7'));
  // Only ASCII digits are accepted, so neither a point nor a digit of another script passes.
  EXPECT_FALSE(NumericKeyAccepted(U'.'));
  EXPECT_FALSE(NumericKeyAccepted(U'\u0663'));  // a digit of another script
}

TEST(FormatSettingsRules, ListsSelectionsAndWhatIsEnabled) {
  test::TempDir dir;
  // Format 3 mixes empty, "null" and filled lists, so each kind's effect on a control can be
  // checked.
  const IniFile catalogue(dir.Write("quillonformat.ini",
                                    "[formatInfo3]\nVideoSize=\nVideoBitRate=null\nFrameRate=25,30\n"
                                    "VideoEncoder=mpeg-4\nSampleRate=\nAudioEncoder=mp2\nChannel=null\nVolume=100%\n"
                                    "AudioBitRate=64,128\n"
                                    "[formatInfo4]\nVideoSize=320x240\nAudioEncoder=\n"));
  const IniFile settings(dir.Write("quillonmain.ini",
                                   "[formatInfo3]\niFrameRate=-1\nparaFrameRate=30\niAudioBitRate=5\n"
                                   "iVideoSize=-1\nparaZoom=center\n"));
  TFormatSettingsView view = LoadFormatSettings(catalogue, settings, 3);
  EXPECT_TRUE(view.VideoEnabled);
  EXPECT_TRUE(view.AudioEnabled);
  EXPECT_TRUE(view.Controls[TChoice::VideoSize].Enabled) << "an empty frame size list stays open to typing";
  // VideoSize has index -1 but no stored text, so it shows the window default 320x240.
  EXPECT_EQ(view.Controls[TChoice::VideoSize].Text.value_or(""), "320x240");
  EXPECT_FALSE(view.Controls[TChoice::VideoBitRate].Enabled);
  // Unlike the frame size, an empty sample rate list disables its control, and "null" lists
  // disable theirs too.
  EXPECT_FALSE(view.Controls[TChoice::SampleRate].Enabled) << "an empty sample rate list";
  EXPECT_FALSE(view.Controls[TChoice::Channel].Enabled);
  // paraFrameRate=30 is found in the list "25,30" at entry 1.
  EXPECT_EQ(view.Controls[TChoice::FrameRate].Selected, 1) << "the stored text finds its entry";
  // iAudioBitRate=5 points past the two entries, so nothing is selected.
  EXPECT_EQ(view.Controls[TChoice::AudioBitRate].Selected, kNoEntry) << "an index beyond the list";
  // With no stored index, the encoder selects entry 0.
  EXPECT_EQ(view.Controls[TChoice::VideoEncoder].Selected, 0);
  EXPECT_EQ(view.ZoomEntry, std::optional<int>(kNoEntry));

  // Never configured: what the batch would use, the catalogue's defaults, letterboxed.
  const IniFile catalogue5(dir.Write("quillonformat5.ini", "[formatInfo5]\nFrameRate=25,30\niFrameRate=1\n"));
  view = LoadFormatSettings(catalogue5, settings, 5);
  EXPECT_EQ(view.Controls[TChoice::FrameRate].Selected, 1);
  EXPECT_EQ(view.ZoomEntry, std::optional<int>(1));

  // Format 4's lists are still loaded, but every control and both the video and audio parts are
  // disabled.
  view = LoadFormatSettings(catalogue, settings, 4);
  EXPECT_FALSE(view.VideoEnabled);
  EXPECT_FALSE(view.AudioEnabled);
  for (TChoice choice : kAllChoices) EXPECT_FALSE(view.Controls[choice].Enabled);
  EXPECT_EQ(view.Controls[TChoice::VideoSize].Entries, std::vector<std::string>{"320x240"});

  // The given index wins when its entry equals the text. Otherwise the first match is taken, and
  // no match gives kNoEntry.
  EXPECT_EQ(EntryForText({"a", "b", "a"}, 2, "a"), 2);
  EXPECT_EQ(EntryForText({"a", "b", "a"}, 1, "a"), 0);
  EXPECT_EQ(EntryForText({"a", "b"}, 1, "c"), kNoEntry);
}

}  // namespace
}  // namespace quillon
