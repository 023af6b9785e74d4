/*
 * Checks the catalogue and settings files that ship beside the executable against the format list
 * and the translation functions. The fixture reads both files once per test and lists every format
 * code from the groups. DefaultChoices rebuilds what the settings window holds after Default. The
 * tests then require that each catalogue section has valid lists and defaults, that the selected
 * format exists, and that each user section equals what saving those defaults writes.
 */
#include <gtest/gtest.h>

#include "formats/format_list.h"
#include "formats/profile_store.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

// The catalogue and first settings file that the build copies beside the executables.
namespace quillon {
namespace {

class ShippedProfilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Stops each test at once if either shipped file is missing from the executable's folder.
    ASSERT_TRUE(FileExists(catalogue_.Path())) << catalogue_.Path();
    ASSERT_TRUE(FileExists(settings_.Path())) << settings_.Path();
  }

  // Every format code of every group, in list order.
  std::vector<int> Codes() const {
    std::vector<int> codes;
    for (const TFormatGroup& group : FormatGroups()) {
      for (const TFormatEntry& entry : group.Formats) codes.push_back(entry.Code);
    }
    return codes;
  }

  // What the settings window would hold after its Default button, with the shipped zoom.
  TUserChoices DefaultChoices(int code) const {
    const auto lists = ReadChoiceLists(catalogue_, code);
    TUserChoices choices;
    choices.Code = code;
    choices.FormatName = FindFormatByCode(code)->DisplayName;
    choices.Index = ReadDefaultSelections(catalogue_, code);
    for (TChoice choice : kAllChoices) {
      const int index = choices.Index[choice];
      // A text is filled in only when the choice has a list and the default index falls inside it;
      // otherwise the choice has no text.
      if (lists[choice] && index >= 0 && index < static_cast<int>(lists[choice]->size())) {
        choices.Text[choice] = (*lists[choice])[static_cast<std::size_t>(index)];
      }
    }
    // The zoom is not a catalogue default. It comes from the shipped user section, or is kNoEntry
    // when that section stores none.
    choices.ZoomEntry = ReadUserSelections(settings_, code).ZoomEntry.value_or(kNoEntry);
    return choices;
  }

  IniFile catalogue_{ExecutableFolder() + kCatalogueFileName};
  IniFile settings_{ExecutableFolder() + kSettingsFileName};
};

TEST_F(ShippedProfilesTest, EveryFormatHasACatalogueSectionWhoseChoicesTranslate) {
  for (int code : Codes()) {
    SCOPED_TRACE("code " + std::to_string(code));
    const std::string section = FormatSectionName(code);
    ASSERT_TRUE(catalogue_.SectionExists(section));
    // null is a sentinel default, so a missing Format key fails while any stored value passes.
    EXPECT_NE(catalogue_.ReadString(section, "Format", "null"), "null");
    EXPECT_FALSE(catalogue_.ReadString(section, "FileExt", "").empty());

    const auto lists = ReadChoiceLists(catalogue_, code);
    const auto defaults = ReadDefaultSelections(catalogue_, code);
    // The audio formats have no picture; every other format has both.
    ASSERT_TRUE(lists[TChoice::AudioEncoder]);
    // Only codes from 200 to 299, the audio formats, lack a video encoder list.
    ASSERT_EQ(lists[TChoice::VideoEncoder].has_value(), code / 100 != 2);
    for (TChoice choice : kAllChoices) {
      SCOPED_TRACE(ChoiceListKey(choice));
      // A choice without a list must still default to index 0.
      if (!lists[choice]) {
        EXPECT_EQ(defaults[choice], 0);
        continue;
      }
      ASSERT_FALSE(lists[choice]->empty());
      EXPECT_GE(defaults[choice], 0);
      EXPECT_LT(defaults[choice], static_cast<int>(lists[choice]->size()));
      for (const std::string& entry : *lists[choice]) EXPECT_FALSE(entry.empty());
    }
    if (lists[TChoice::VideoEncoder]) {
      for (const std::string& entry : *lists[TChoice::VideoEncoder]) EXPECT_TRUE(VideoEncoderEngineName(entry)) << entry;
    }
    for (const std::string& entry : *lists[TChoice::AudioEncoder]) EXPECT_TRUE(AudioEncoderEngineName(entry)) << entry;
    if (code / 100 == 3) continue;  // the copy formats choose nothing else
    for (const std::string& entry : *lists[TChoice::Channel]) EXPECT_TRUE(ChannelValue(entry)) << entry;
    for (const std::string& entry : *lists[TChoice::Volume]) EXPECT_TRUE(VolumeValue(entry)) << entry;
    const TRateControlCatalogue rate = ReadRateControlCatalogue(catalogue_, code);
    // Every rate-control mode must translate to a non-empty value. When there are modes, the
    // quality range must be non-empty and must contain its default.
    for (const std::string& mode : rate.Modes) EXPECT_FALSE(RateControlValue(mode).empty()) << mode;
    if (!rate.Modes.empty()) {
      EXPECT_LT(rate.QualityMin, rate.QualityMax);
      EXPECT_GE(rate.QualityDefault, rate.QualityMin);
      EXPECT_LE(rate.QualityDefault, rate.QualityMax);
    }
  }
}

TEST_F(ShippedProfilesTest, SelectedFormatIsAnEntryOfTheList) {
  // The fallbacks -1 and the empty name make a missing key fail. The stored name must find the
  // same entry as the stored code.
  const TFormatEntry* selected = FindFormatByCode(settings_.ReadInteger(kSelectedFormatSection, kFormatCodeKey, -1));
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(FindFormatByName(settings_.ReadString(kSelectedFormatSection, kFormatNameKey, "")), selected);
}

// The user sections hold exactly what the settings window writes for the catalogue's defaults, so
// the first batch converts with the same values the window then shows.
TEST_F(ShippedProfilesTest, UserSectionsAreTheSavedCatalogueDefaults) {
  test::TempDir dir;
  // The defaults are saved into a scratch file, so the shipped settings file itself is only read.
  IniFile saved(dir.File("saved.ini"));
  for (int code : Codes()) {
    SCOPED_TRACE("code " + std::to_string(code));
    const std::string section = FormatSectionName(code);
    ASSERT_TRUE(settings_.SectionExists(section));
    SaveUserChoices(saved, catalogue_, DefaultChoices(code));
    for (const char* key : {"Description",    "iVideoSize",       "iVideoBitRate", "iFrameRate", "iVideoEncoder",
                            "iSampleRate",    "iAudioBitRate",    "iChannel",      "iVolume",    "iAudioEncoder",
                            "paraVideoSize",  "paraVideoBitRate", "paraFrameRate", "paraZoom",   "paraVideoEncoder",
                            "paraSampleRate", "paraAudioBitRate", "paraChannel",   "paraVolume", "paraAudioEncoder"}) {
      // Using <missing> on both sides lets a key absent from both files match, while a key present
      // in only one of them differs.
      EXPECT_EQ(settings_.ReadString(section, key, "<missing>"), saved.ReadString(section, key, "<missing>")) << key;
    }
    const TJobProfile job = ReadJobProfile(catalogue_, settings_, code);
    // 256 is 100% in 256ths.
    EXPECT_EQ(job.Volume, "256");
    EXPECT_EQ(job.VideoEncoder.empty(), code / 100 == 2);
    EXPECT_FALSE(job.AudioEncoder.empty());
    const TRateControlChoice rate = ReadRateControlChoice(catalogue_, saved, code);
    for (const char* key : {"paraRateControl", "paraQuality", "paraSize", "paraSpeed"}) {
      EXPECT_EQ(settings_.ReadString(section, key, "<missing>"), saved.ReadString(section, key, "<missing>")) << key;
    }
    // The job's rate control must equal the mode read back from the freshly saved section.
    EXPECT_EQ(job.RateControl, rate.Mode);
    // Every shipped user section stores the zoom text lbox, which is entry 1.
    EXPECT_EQ(settings_.ReadString(section, "paraZoom", ""), "lbox");
  }
}

}  // namespace
}  // namespace quillon
