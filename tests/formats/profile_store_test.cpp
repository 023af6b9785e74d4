/*
 * Checks how a format profile is saved to the user's settings file and read back. SaveUserChoices
 * writes the format section key by key (indices, then typed texts translated to engine values,
 * with H.264 extras copied from the catalogue), then the group states, then the selected format,
 * so an error partway leaves the earlier keys written and the later ones untouched. The readers
 * build the batch's output profile and a job's settings from the selected code, the user's section
 * and the catalogue, with fixed defaults where both are silent.
 */
#include "formats/profile_store.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quillon {
namespace {

constexpr const char* kFlvName = "Flash Video Format (*.flv)";

// Format 0 has H.264 extras of each kind: values that pass, an empty one, a negative one and
// zeros. Format 9 has only its container and extension.
constexpr const char* kCatalogue =
    "[formatInfo0]\n"
    "Format=flv\n"
    "FileExt=flv\n"
    "paraBitExact=True\n"
    "paraMaxBitrate=1500\n"
    "paraBufferSize=\n"
    "paraLevel=30\n"
    "paraQscale=-1\n"
    "paraGop=0\n"
    "paraCoder=0\n"
    "[formatInfo9]\n"
    "Format=avi\n"
    "FileExt=avi\n";

// What the settings window holds for an FLV profile with H.264 chosen.
TUserChoices FlvChoices() {
  TUserChoices choices;
  choices.Code = 0;
  choices.FormatName = kFlvName;
  // Items follow the order in which the save writes them: VideoSize, VideoBitRate, FrameRate,
  // VideoEncoder, SampleRate, AudioBitRate, Channel, Volume, AudioEncoder.
  choices.Index.Items = {0, -1, 1, 1, 0, 2, 1, 3, 0};
  choices.Text[TChoice::VideoSize] = "320x240";
  choices.Text[TChoice::VideoBitRate] = "700";
  choices.Text[TChoice::FrameRate] = "25";
  choices.Text[TChoice::VideoEncoder] = "H264";
  choices.Text[TChoice::SampleRate] = "44100";
  choices.Text[TChoice::AudioBitRate] = "96";
  choices.Text[TChoice::Channel] = "stereo 2 channels";
  choices.Text[TChoice::Volume] = "100%";
  choices.Text[TChoice::AudioEncoder] = "mp3";
  // Entry 1 is saved as "lbox".
  choices.ZoomEntry = 1;
  // Group 0 is open, so it is saved as "0" under lstformat.
  choices.Groups = {{0, false}};
  return choices;
}

class ProfileStoreTest : public ::testing::Test {
protected:
  test::TempDir dir_;
  // Members are initialized in declaration order, so dir_ exists before either file is set up.
  // settings_ names a file that nothing writes until a test does.
  IniFile catalogue_{dir_.Write("quillonformat.ini", kCatalogue)};
  IniFile settings_{dir_.File("quillonmain.ini")};
};

TEST_F(ProfileStoreTest, SaveWritesEveryKeyInItsOrderThenGroupsThenTheSelectedFormat) {
  SaveUserChoices(settings_, catalogue_, FlvChoices());
  // Translations: H264 becomes libx264, "stereo 2 channels" becomes 2, 100% becomes 256 and mp3
  // becomes libmp3lame. Of the extras, only BitExact, MaxBitrate, Level and Coder are copied, not
  // the empty BufferSize, the -1 Qscale or the 0 Gop.
  EXPECT_EQ(test::ReadFile(settings_.Path()),
            "[formatInfo0]\n"
            "Description=Flash Video Format (*.flv)\n"
            "iVideoSize=0\niVideoBitRate=-1\niFrameRate=1\niVideoEncoder=1\niSampleRate=0\n"
            "iAudioBitRate=2\niChannel=1\niVolume=3\niAudioEncoder=0\n"
            "paraVideoSize=320x240\nparaVideoBitRate=700\nparaFrameRate=25\n"
            "paraZoom=lbox\n"
            "paraVideoEncoder=libx264\n"
            "paraBitExact=True\nparaMaxBitrate=1500\nparaLevel=30\nparaCoder=0\n"
            "paraSampleRate=44100\nparaAudioBitRate=96\n"
            "paraChannel=2\nparaVolume=256\nparaAudioEncoder=libmp3lame\n"
            "[lstformat]\n0=0\n"
            "[settings]\n"
            "FormatName=Flash Video Format (*.flv)\nFormatCode=0\n");
}

TEST_F(ProfileStoreTest, TextsWithoutATranslationKeepWhatWasStored) {
  // These values are stored before the save, to show which ones a text without a translation
  // leaves in place.
  settings_.WriteString("formatInfo0", "paraZoom", "center");
  settings_.WriteString("formatInfo0", "paraVideoEncoder", "mpeg4");
  settings_.WriteString("formatInfo0", "paraChannel", "1");
  settings_.WriteString("formatInfo0", "paraVolume", "512");
  settings_.WriteString("formatInfo0", "paraAudioEncoder", "mp2");
  TUserChoices choices = FlvChoices();
  choices.ZoomEntry = kNoEntry;
  choices.Text[TChoice::VideoEncoder] = "";  // a format without video: nothing is selected
  // Translations match exactly, so the capitalized channel text finds none, and neither do 110%
  // and pcm_mulaw. Their stored values stay.
  choices.Text[TChoice::Channel] = "Stereo 2 Channels";
  choices.Text[TChoice::Volume] = "110%";
  choices.Text[TChoice::AudioEncoder] = "pcm_mulaw";

  SaveUserChoices(settings_, catalogue_, choices);

  EXPECT_EQ(settings_.ReadString("formatInfo0", "paraZoom", "?"), "center");
  EXPECT_EQ(settings_.ReadString("formatInfo0", "paraVideoEncoder", "?"), "mpeg4");
  EXPECT_EQ(settings_.ReadString("formatInfo0", "paraChannel", "?"), "1");
  EXPECT_EQ(settings_.ReadString("formatInfo0", "paraVolume", "?"), "512");
  EXPECT_EQ(settings_.ReadString("formatInfo0", "paraAudioEncoder", "?"), "mp2");
  // With no video encoder chosen, no H.264 extra is copied.
  EXPECT_FALSE(settings_.ValueExists("formatInfo0", "paraLevel")) << "extras only go with H.264";
  EXPECT_EQ(settings_.ReadInteger("settings", "FormatCode", -1), 0);
}

TEST_F(ProfileStoreTest, H264ExtrasThatFailTheirTestKeepAnEarlierCopy) {
  // The extras are seeded with 7, so a skipped extra still shows 7 and a copied one shows the
  // catalogue's value.
  for (const char* key : {"paraGop", "paraQscale", "paraBufferSize", "paraCoder"}) {
    settings_.WriteString("formatInfo0", key, "7");
  }
  SaveUserChoices(settings_, catalogue_, FlvChoices());
  EXPECT_EQ(settings_.ReadString("formatInfo0", "paraGop", "?"), "7") << "0 is not above 0";
  EXPECT_EQ(settings_.ReadString("formatInfo0", "paraQscale", "?"), "7");
  EXPECT_EQ(settings_.ReadString("formatInfo0", "paraBufferSize", "?"), "7") << "empty in the catalogue";
  // Coder's 0 passes its test, unlike Gop's 0.
  EXPECT_EQ(settings_.ReadString("formatInfo0", "paraCoder", "?"), "0");

  settings_.WriteString("formatInfo0", "paraBitExact", "TRUE");
  // A BitExact of "yes" fails its test, so the stored "TRUE" stays, whereas the catalogue's "True"
  // passed above.
  SaveUserChoices(settings_, IniFile(dir_.Write("other.ini", "[formatInfo0]\nparaBitExact=yes\n")), FlvChoices());
  EXPECT_EQ(settings_.ReadString("formatInfo0", "paraBitExact", "?"), "TRUE");
}

TEST_F(ProfileStoreTest, AVolumeThatIsNotANumberStopsTheSaveAfterTheChannel) {
  // These values belong to the save's later steps, so a failed save must leave group 0 closed and
  // FormatCode at 5.
  settings_.WriteString("settings", "FormatCode", "5");
  settings_.WriteString("lstformat", "0", "1");
  TUserChoices choices = FlvChoices();
  choices.Text[TChoice::Volume] = "loud!";
  try {
    SaveUserChoices(settings_, catalogue_, choices);
    FAIL() << "no error";
  } catch (const EConvertError& error) {
    // The text reported is "loud", without the trailing "!".
    EXPECT_STREQ(error.what(), "'loud' is not a valid integer value");
  }
  // Channel and the H.264 extras were written before the volume failed. Volume, audio encoder,
  // group states and the selected format were not.
  EXPECT_EQ(settings_.ReadString("formatInfo0", "paraChannel", "?"), "2");
  EXPECT_EQ(settings_.ReadString("formatInfo0", "paraLevel", "?"), "30");
  EXPECT_FALSE(settings_.ValueExists("formatInfo0", "paraVolume"));
  EXPECT_FALSE(settings_.ValueExists("formatInfo0", "paraAudioEncoder"));
  EXPECT_TRUE(ReadGroupCollapsed(settings_, 0));
  EXPECT_FALSE(settings_.ValueExists("settings", "FormatName"));
  EXPECT_EQ(settings_.ReadString("settings", "FormatCode", "?"), "5");

  // An empty volume list leaves nothing selected, and the empty text is not a number either.
  choices.Text[TChoice::Volume] = "";
  EXPECT_THROW(SaveUserChoices(settings_, catalogue_, choices), EConvertError);
}

TEST_F(ProfileStoreTest, AnH264ExtraThatIsNotANumberStopsTheSaveThere) {
  // Level "3.1" is not an integer. MaxBitrate, written before it, stays, while Gop, the audio keys
  // and the whole settings section are never reached.
  IniFile catalogue(dir_.Write("other.ini", "[formatInfo0]\nparaMaxBitrate=900\nparaLevel=3.1\nparaGop=12\n"));
  try {
    SaveUserChoices(settings_, catalogue, FlvChoices());
    FAIL() << "no error";
  } catch (const EConvertError& error) {
    EXPECT_STREQ(error.what(), "'3.1' is not a valid integer value");
  }
  EXPECT_EQ(settings_.ReadString("formatInfo0", "paraMaxBitrate", "?"), "900");
  EXPECT_FALSE(settings_.ValueExists("formatInfo0", "paraGop"));
  EXPECT_FALSE(settings_.ValueExists("formatInfo0", "paraSampleRate"));
  EXPECT_FALSE(settings_.SectionExists("settings"));
}

TEST_F(ProfileStoreTest, TheZoomTheWindowSavesIsTheOneTheBatchStartReads) {
  // Rewrites the file settings_ names, with the zoom key spelled "parazoom", and the save and
  // reads below go through settings_.
  dir_.Write("quillonmain.ini", "[settings]\nFormatCode=0\n[formatInfo0]\nparazoom=full\n");
  TUserChoices choices = FlvChoices();
  // Entry 2 is saved as "pan" and read back as entry 2.
  choices.ZoomEntry = 2;
  SaveUserChoices(settings_, catalogue_, choices);

  const TOutputProfile output = ReadOutputProfile(catalogue_, settings_);
  EXPECT_EQ(output.Zoom, "pan");
  EXPECT_EQ(ReadUserSelections(settings_, 0).ZoomEntry, 2);
  EXPECT_EQ(test::ReadFile(settings_.Path()).find("paraZoom"), std::string::npos) << "the key keeps its spelling";
}

TEST_F(ProfileStoreTest, OutputProfileFollowsTheSelectedCodeWithItsDefaults) {
  // With no settings, code 1 is selected even though the catalogue has no formatInfo1, and it gets
  // extension mp4 and zoom lbox.
  const TOutputProfile fresh = ReadOutputProfile(catalogue_, settings_);
  EXPECT_EQ(fresh.Code, 1);
  EXPECT_EQ(fresh.FileExt, "mp4");
  EXPECT_EQ(fresh.Zoom, "lbox");

  // The extension comes from the catalogue's section for code 9, and the zoom comes from the
  // user's section.
  dir_.Write("quillonmain.ini", "[settings]\nFormatCode=9\n[formatInfo9]\nparaZoom=center\n");
  const TOutputProfile avi = ReadOutputProfile(catalogue_, settings_);
  EXPECT_EQ(avi.Code, 9);
  EXPECT_EQ(avi.FileExt, "avi");
  EXPECT_EQ(avi.Zoom, "center");

  dir_.Write("quillonmain.ini", "[settings]\nFormatCode=nine\n");
  // A FormatCode that is not a number falls back to 1.
  EXPECT_EQ(ReadOutputProfile(catalogue_, settings_).Code, 1);
}

TEST_F(ProfileStoreTest, JobProfileTakesTheJobBuildersDefaults) {
  // Code 4 has an empty user section and no catalogue section, so every field takes the job
  // builder's default.
  dir_.Write("quillonmain.ini", "[formatInfo4]\n");
  const TJobProfile none = ReadJobProfile(catalogue_, settings_, 4);
  EXPECT_EQ(none.Format, "null");
  EXPECT_EQ(none.VideoSize, "null");
  EXPECT_EQ(none.VideoBitRate, "512");
  EXPECT_EQ(none.FrameRate, "29.97");
  EXPECT_EQ(none.VideoEncoder, "");
  EXPECT_EQ(none.SampleRate, "44100");
  EXPECT_EQ(none.AudioBitRate, "128");
  EXPECT_EQ(none.Channel, "2");
  EXPECT_EQ(none.Volume, "256") << "a missing volume is the source's level";
  EXPECT_EQ(none.AudioEncoder, "libfaac") << "a format without video";

  // Code 9 takes its stored texts as they are, including the non-integer 12.2.
  dir_.Write("quillonmain.ini",
             "[formatInfo9]\nparaVideoEncoder=mpeg4\nparaVideoSize=as source\nparaAudioBitRate=12.2\n"
             "[formatInfo4]\nparaVideoEncoder=  \nparaAudioEncoder=mp2\n");
  const TJobProfile avi = ReadJobProfile(catalogue_, settings_, 9);
  EXPECT_EQ(avi.Format, "avi");
  EXPECT_EQ(avi.VideoEncoder, "mpeg4");
  EXPECT_EQ(avi.VideoSize, "as source");
  EXPECT_EQ(avi.AudioBitRate, "12.2");
  EXPECT_EQ(avi.AudioEncoder, "") << "a format with video has no audio unless one is stored";
  // Code 4 has a blank paraVideoEncoder, and its stored mp2 is used.
  EXPECT_EQ(ReadJobProfile(catalogue_, settings_, 4).AudioEncoder, "mp2");
}

// A format the user never configured converts with the catalogue's default choices, video and
// audio alike, not with the defaults for missing keys (which make an audio-only job).
TEST_F(ProfileStoreTest, FormatWithoutUserSectionTakesTheCataloguesDefaults) {
  // The defaults are index 1 for most lists and 0 for AudioEncoder and Channel. VideoEncoder has
  // no index, so it falls to entry 0.
  IniFile catalogue(dir_.Write("catalogue.ini",
                               "[formatInfo9]\nFormat=avi\nFileExt=avi\n"
                               "VideoSize=320x240,640x480\niVideoSize=1\nVideoBitRate=800,1000\niVideoBitRate=1\n"
                               "FrameRate=25,as source\niFrameRate=1\nVideoEncoder=MPEG-4,XviD\n"
                               "SampleRate=22050,44100\niSampleRate=1\nAudioBitRate=96,128\niAudioBitRate=1\n"
                               "AudioEncoder=MP3,AC-3\niAudioEncoder=0\nChannel=mono 1 channel,stereo 2 channels\n"
                               "iChannel=0\nVolume=50%,100%\niVolume=1\n"));
  // None of the three settings files has a formatInfo9 section: one is empty, one holds only a
  // selected code, and one holds another format's section.
  for (const char* settings : {"", "[settings]\nFormatCode=9\n", "[formatInfo8]\nparaVideoEncoder=mpeg2video\n"}) {
    dir_.Write("quillonmain.ini", settings);
    const TJobProfile job = ReadJobProfile(catalogue, settings_, 9);
    EXPECT_EQ(job.Format, "avi");
    // Traced: iVideoSize=1 picks 640x480, the missing iVideoEncoder picks MPEG-4, which translates
    // to mpeg4, and "mono 1 channel" at index 0 becomes "1".
    EXPECT_EQ(job.VideoSize, "640x480");
    EXPECT_EQ(job.VideoBitRate, "1000");
    EXPECT_EQ(job.FrameRate, "as source");
    EXPECT_EQ(job.VideoEncoder, "mpeg4");
    EXPECT_EQ(job.SampleRate, "44100");
    EXPECT_EQ(job.AudioBitRate, "128");
    EXPECT_EQ(job.AudioEncoder, "libmp3lame");
    EXPECT_EQ(job.Channel, "1");
    EXPECT_EQ(job.Volume, "256");
  }
}

TEST_F(ProfileStoreTest, GroupsAreCollapsedUntilStoredOtherwise) {
  // A group with nothing stored is collapsed.
  EXPECT_TRUE(ReadGroupCollapsed(settings_, 0));
  WriteGroupCollapsed(settings_, 0, false);
  EXPECT_FALSE(ReadGroupCollapsed(settings_, 0));
  // Opening a group writes only "0" under [lstformat], and nothing else goes into the file.
  EXPECT_EQ(test::ReadFile(settings_.Path()), "[lstformat]\n0=0\n");
  WriteGroupCollapsed(settings_, 0, true);
  EXPECT_TRUE(ReadGroupCollapsed(settings_, 0));
}

}  // namespace
}  // namespace quillon
