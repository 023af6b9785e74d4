#include "app/file_info.h"

#include <gtest/gtest.h>

#include "app/recording_prompt.h"
#include "engine/component.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using test::MediaFixtures;

TEST(FileInfo, TextsOfTheRowsFacts) {
  TListRow row;
  row.Caption = "/media/" + std::string(39, 'v') + ".avi";  // 50 characters
  row.Facts.DurationUs = 5025000;
  row.Facts.FormatName = "avi";
  row.Facts.VideoStreamCount = 1;
  row.Facts.HasVideo = true;
  row.Facts.Width = 720;
  row.Facts.Height = 480;
  row.Facts.VideoBitRate = 2500000;
  row.Facts.FrameRateNum = 30000;
  row.Facts.FrameRateDen = 1001;
  const std::optional<TFileInfoTexts> texts = FileInfoTexts(row);
  ASSERT_TRUE(texts);
  EXPECT_EQ(texts->SourceName, row.Caption.substr(0, 40) + "...avi  ");
  EXPECT_EQ(texts->FileLength, "5.025 Second");
  EXPECT_EQ(texts->Format, "avi");
  EXPECT_EQ(texts->Resolution, "720x480");
  EXPECT_EQ(texts->BitRate, "2500000");
  EXPECT_EQ(texts->FrameRate, "30000");
  EXPECT_EQ(texts->TotalFrame, "1001");
  EXPECT_EQ(texts->AudioFormat, "");  // no audio stream: the audio fields are emptied
  EXPECT_EQ(texts->SampleRate, "");
  row.Facts.VideoStreamCount = 0;
  EXPECT_FALSE(FileInfoTexts(row));  // the window keeps what it showed
}

// The library's stream description adds a profile and a tag after the codec ("Audio: aac (LC)
// (mp4a / 0x6134706D), ..."): the window shows the codec's own name.
TEST(FileInfo, AudioFormatIsTheBareCodecName) {
  test::TempDir dir;
  test::ScopedHome home(dir.Path());
  const std::string pcm = dir.File("pcm.mkv");
  MediaFixtures::RunFfmpeg(
      "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i sine=duration=1 "
      "-c:v mpeg4 -c:a pcm_s16le " +
      test::ShellQuote(pcm));
  const struct {
    std::string File;
    const char* Codec;
  } cases[] = {
      {MediaFixtures::Get().H264Mp4(), "aac"},
      {MediaFixtures::Get().PalVideoWithAudio(), "mp3"},
      {MediaFixtures::Get().TaggedVideo(), "mp2"},
      {pcm, "pcm_s16le"},
  };
  const IniFile settings(dir.File("quillonmain.ini"));
  const IniFile catalogue(dir.File("quillonformat.ini"));
  test::RecordingPrompt prompt;
  TZAvuzuZAR engine;
  TConversionList list;
  for (const auto& c : cases)
    ASSERT_EQ(list.AddFiles({c.File}, engine, "/nonexistent", settings, catalogue, prompt), 1);
  ASSERT_TRUE(engine.Probe().LoadFile(cases[0].File));
  EXPECT_NE(engine.Probe().GetInfoText().find("Audio: aac (LC) (mp4a"), std::string::npos);
  engine.Probe().CloseFile();
  for (int i = 0; i < list.Count(); ++i) {
    const std::optional<TFileInfoTexts> texts = FileInfoTexts(list.Row(i));
    ASSERT_TRUE(texts) << cases[i].File;
    EXPECT_EQ(texts->AudioFormat, cases[i].Codec) << cases[i].File;
  }
}

}  // namespace
}  // namespace quillon
