/*
 * Checks how the catalogue's comma-separated choice lists and the user's stored selections are
 * read from INI files. A list value is either a real list, possibly empty, or no list at all when
 * the key is missing or holds "null". Selections pair an index for each choice with an optional
 * typed text.
 */
#include "formats/choice_lists.h"

#include <gtest/gtest.h>

#include "formats/profile_translations.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using Entries = std::vector<std::string>;

TEST(SplitChoiceList, CutsAtEveryCommaAndKeepsBlanksInEntries) {
  struct Case {
    std::string value;
    Entries entries;
  };
  // Entries are not trimmed, and a trailing comma adds an empty last entry. An empty value is an
  // empty list, and only lowercase "null" means no list, so "NULL" is an ordinary one-entry list.
  const Case cases[] = {
      {"320x240,640x480,", {"320x240", "640x480", ""}},
      {"a,,b", {"a", "", "b"}},
      {",", {"", ""}},
      {"mp3,pcm_mulaw , mono 1 channel", {"mp3", "pcm_mulaw ", " mono 1 channel"}},
      {"as source", {"as source"}},
      {"", {}},
      {"NULL", {"NULL"}},
  };
  for (const Case& c : cases) {
    const TChoiceList list = SplitChoiceList(c.value);
    ASSERT_TRUE(list.has_value()) << c.value;
    EXPECT_EQ(*list, c.entries) << c.value;
  }
  EXPECT_FALSE(SplitChoiceList("null").has_value());
}

TEST(ReadChoiceLists, ReadsTheFormatsOwnSectionAndTellsNullFromEmpty) {
  test::TempDir dir;
  // Section and key names match regardless of case: "[FORMATINFO7]" and "videosize" serve code 7,
  // while "[formatInfo6]" is not read.
  const IniFile catalogue(dir.Write("quillonformat.ini",
                                    "[formatInfo6]\nVideoSize=9x9\n"
                                    "[FORMATINFO7]\n"
                                    "videosize=320x240,352x288,\n"
                                    "FrameRate=25\n"
                                    "AudioEncoder=null\n"
                                    "Channel=\n"
                                    "Volume=50%,100%\n"));
  const auto lists = ReadChoiceLists(catalogue, 7);
  EXPECT_EQ(lists[TChoice::VideoSize], Entries({"320x240", "352x288", ""}));
  EXPECT_EQ(lists[TChoice::FrameRate], Entries({"25"}));
  EXPECT_EQ(lists[TChoice::Volume], Entries({"50%", "100%"}));
  // "Channel=" yields an empty list, unlike the missing VideoEncoder key and the "null"
  // AudioEncoder, which yield no list.
  EXPECT_EQ(lists[TChoice::Channel], Entries({}));
  EXPECT_FALSE(lists[TChoice::VideoEncoder].has_value()) << "a missing key is no list";
  EXPECT_FALSE(lists[TChoice::AudioEncoder].has_value());

  // A code without a section and a file that does not exist both give no list for any choice.
  for (TChoice choice : kAllChoices) EXPECT_FALSE(ReadChoiceLists(catalogue, 8)[choice].has_value());
  for (TChoice choice : kAllChoices) {
    EXPECT_FALSE(ReadChoiceLists(IniFile(dir.File("missing.ini")), 7)[choice].has_value());
  }
}

TEST(ReadDefaultSelections, TakesTheCataloguesIndicesAndZeroWhereMissingOrNotANumber) {
  test::TempDir dir;
  // Defaults come from the "i"-prefixed keys. Numbers are taken as they are, negatives included,
  // while "abc" or a missing key becomes 0.
  const IniFile catalogue(
      dir.Write("quillonformat.ini", "[formatInfo2]\niVideoSize=2\niVolume=3\niChannel=abc\niAudioEncoder=-1\n"));
  const TPerChoice<int> defaults = ReadDefaultSelections(catalogue, 2);
  EXPECT_EQ(defaults[TChoice::VideoSize], 2);
  EXPECT_EQ(defaults[TChoice::Volume], 3);
  EXPECT_EQ(defaults[TChoice::Channel], 0);
  EXPECT_EQ(defaults[TChoice::AudioEncoder], -1);
  EXPECT_EQ(defaults[TChoice::SampleRate], 0);
}

TEST(ReadUserSelections, WithoutASectionSelectsEveryFirstEntryAndFullScreen) {
  test::TempDir dir;
  // Only formatInfo1 exists, so code 3 has no section and every choice falls back to entry 0 with
  // no typed text.
  const IniFile settings(dir.Write("quillonmain.ini", "[formatInfo1]\niVideoSize=4\n"));
  const TUserSelections selections = ReadUserSelections(settings, 3);
  for (TChoice choice : kAllChoices) {
    EXPECT_EQ(selections.Index[choice], 0);
    EXPECT_FALSE(selections.Text[choice].has_value());
  }
  EXPECT_EQ(selections.ZoomEntry, 0);
}

TEST(ReadUserSelections, NegativeIndexOfATypedControlShowsTheUsersTextOrTheWindowsDefault) {
  test::TempDir dir;
  // The keys show three cases: index -1 with a stored "para" text, index -1 without one, and a
  // non-negative index whose "para" text is ignored.
  const IniFile settings(dir.Write("quillonmain.ini",
                                   "[formatInfo3]\n"
                                   "iVideoSize=-1\nparaVideoSize=400x300\n"
                                   "iVideoBitRate=-1\niFrameRate=-1\niSampleRate=-1\niAudioBitRate=-1\n"
                                   "iVideoEncoder=-1\niVolume=-2\n"
                                   "iChannel=1\nparaChannel=1\n"
                                   "PARAZOOM=center\n"));
  const TUserSelections selections = ReadUserSelections(settings, 3);
  EXPECT_EQ(selections.Text[TChoice::VideoSize], "400x300");
  // Without a stored text, a negative index on a typed control shows the window's default: 800,
  // 25, 44100 and 96 here.
  EXPECT_EQ(selections.Text[TChoice::VideoBitRate], "800");
  EXPECT_EQ(selections.Text[TChoice::FrameRate], "25");
  EXPECT_EQ(selections.Text[TChoice::SampleRate], "44100");
  EXPECT_EQ(selections.Text[TChoice::AudioBitRate], "96");
  // The list-only controls keep their (negative) index and never show a typed text.
  EXPECT_EQ(selections.Index[TChoice::VideoEncoder], -1);
  EXPECT_EQ(selections.Index[TChoice::Volume], -2);
  EXPECT_FALSE(selections.Text[TChoice::VideoEncoder].has_value());
  EXPECT_FALSE(selections.Text[TChoice::Channel].has_value());
  // Channel keeps its index 1, and its paraChannel value is not shown as text.
  EXPECT_EQ(selections.Index[TChoice::Channel], 1);
  // "PARAZOOM=center" is read despite the key's case, but center matches no zoom entry, so
  // ZoomEntry is kNoEntry.
  EXPECT_EQ(selections.ZoomEntry, kNoEntry);
}

}  // namespace
}  // namespace quillon
