/*
 * Checks FileInfoTexts, which turns a conversion-list row's probed media facts into the eleven
 * texts of the file information window. It runs first on facts built by hand, then on real files
 * added through TConversionList::AddFiles. The real-file test also probes one file directly to
 * show what the raw stream description holds. It counts frames with ffprobe to check the total the
 * window shows.
 */
#include "app/file_info.h"

#include <gtest/gtest.h>

#include "app/recording_prompt.h"
#include "engine/component.h"
#include "support/media_fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using test::MediaFixtures;

// Builds a row from just the caption, which becomes the source name, and the probed facts.
TListRow RowOf(const std::string& caption, const TMediaFacts& facts) {
  TListRow row;
  row.Caption = caption;
  row.Facts = facts;
  return row;
}

TEST(FileInfo, TextsOfTheRowsFacts) {
  const std::string path45 = "/home/user/videos/holiday/2023/summer/cut.avi";
  const std::string path46 = "/home/user/videos/holiday/2023/summer/cut1.avi";
  // 5.025 s at 30000 / 1001 frames per second is about 150.6 frames, which the window shows as
  // 151, with the rate as 29.97.
  TMediaFacts ntsc;
  ntsc.DurationUs = 5025000;
  ntsc.FormatName = "avi";
  ntsc.VideoStreamCount = 1;
  ntsc.HasVideo = true;
  ntsc.Width = 720;
  ntsc.Height = 480;
  ntsc.VideoBitRate = 2500000;
  ntsc.FrameRateNum = 30000;
  ntsc.FrameRateDen = 1001;
  TMediaFacts audioOnly;
  // A length of -1 becomes N/A in FileLength.
  audioOnly.DurationUs = -1;
  audioOnly.FormatName = "mp3";
  audioOnly.HasAudio = true;
  audioOnly.AudioCodec = "mp3";
  audioOnly.AudioBitRate = 128000;
  audioOnly.SampleRate = 44100;
  audioOnly.Channels = 2;
  const struct {
    TListRow Row;
    TFileInfoTexts Shown;
  } cases[] = {
      // 45 characters whole, 46 cut to 40, "..", the extension and two blanks; no audio stream
      // empties the audio fields.
      {RowOf(path45, ntsc), {path45, "5.025 Second", "avi", "720x480", "2500000", "29.97", "151", "", "", "", ""}},
      {RowOf(path46, ntsc),
       {path46.substr(0, 40) + "...avi  ", "5.025 Second", "avi", "720x480", "2500000", "29.97", "151", "", "", "",
        ""}},
      // No video: the audio facts, empty video fields; a length the file does not tell.
      {RowOf("/a/tone.mp3", audioOnly), {"/a/tone.mp3", "N/A", "mp3", "", "", "", "", "mp3", "128000", "44100", "2"}},
  };
  for (const auto& c : cases) {
    const TFileInfoTexts texts = FileInfoTexts(c.Row);
    // All eleven texts are compared as one vector, so a failure prints every field of the case
    // together.
    const auto fields = [](const TFileInfoTexts& t) {
      return std::vector<std::string>{t.SourceName, t.FileLength,  t.Format,       t.Resolution, t.BitRate, t.FrameRate,
                                      t.TotalFrame, t.AudioFormat, t.AudioBitRate, t.SampleRate, t.Channel};
    };
    EXPECT_EQ(fields(texts), fields(c.Shown)) << c.Row.Caption;
  }
  // Microseconds are cut to milliseconds, so 999 is still 0.000, and a length past the 32-bit
  // range prints whole.
  EXPECT_EQ(FileLengthText(999), "0.000 Second");
  EXPECT_EQ(FileLengthText(3723456000), "3723.456 Second");
}

// Real files through the list's one probe. The library's stream description adds a profile and a
// tag after the codec ("Audio: aac (LC) (mp4a / 0x6134706D), ..."): the window shows the codec's
// own name.
TEST(FileInfo, FactsOfRealFiles) {
  // The temporary folder holds the generated clip and the two ini files the list reads.
  test::TempDir dir;
  test::ScopedHome home(dir.Path());
  const std::string pcm = dir.File("pcm.mkv");
  // Makes a one-second 160x120 clip at 25 frames per second, with MPEG-4 video and 16-bit PCM
  // audio, in Matroska.
  MediaFixtures::RunFfmpeg(
      "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i sine=duration=1 "
      "-c:v mpeg4 -c:a pcm_s16le " +
      test::ShellQuote(pcm));
  const struct {
    std::string File;
    const char* Resolution;
    const char* FrameRate;
    const char* Codec;
    const char* SampleRate;
  } cases[] = {
      {MediaFixtures::Get().PalVideoWithAudio(), "720x576", "25", "mp3", "44100"},
      {MediaFixtures::Get().NtscVideo(), "320x240", "29.97", "", ""},
      {MediaFixtures::Get().AudioOnly(), "", "", "mp3", "44100"},
      {MediaFixtures::Get().H264Mp4(), "320x240", "25", "aac", "44100"},
      {MediaFixtures::Get().TaggedVideo(), "320x240", "15", "mp2", "44100"},
      {pcm, "160x120", "25", "pcm_s16le", "44100"},
  };
  const IniFile settings(dir.File("quillonmain.ini"));
  const IniFile catalogue(dir.File("quillonformat.ini"));
  test::RecordingPrompt prompt;
  TZAvuzuZAR engine;
  TConversionList list;
  // Each file must add exactly one row. The loop below pairs row i with cases[i], so it relies on
  // rows following the order of cases.
  for (const auto& c : cases)
    ASSERT_EQ(list.AddFiles({c.File}, engine, "/nonexistent", settings, catalogue, prompt), 1) << c.File;
  // Shows that the raw description really carries the profile and tag, so the aac case below
  // checks that only the codec's name reaches AudioFormat.
  ASSERT_TRUE(engine.Probe().LoadFile(MediaFixtures::Get().H264Mp4()));
  EXPECT_NE(engine.Probe().GetInfoText().find("Audio: aac (LC) (mp4a"), std::string::npos);
  engine.Probe().CloseFile();
  for (int i = 0; i < list.Count(); ++i) {
    const auto& c = cases[i];
    const TFileInfoTexts texts = FileInfoTexts(list.Row(i));
    EXPECT_TRUE(texts.FileLength.ends_with(" Second")) << c.File << ": " << texts.FileLength;
    EXPECT_EQ(texts.Resolution, c.Resolution) << c.File;
    EXPECT_EQ(texts.FrameRate, c.FrameRate) << c.File;
    // The frames the file holds, as a decoder counts them (one either way for the last one's length).
    if (!texts.FrameRate.empty()) {
      // ffprobe decodes the first video stream and prints the number of frames it read; the
      // window's total may differ from it by one.
      const test::ProcessResult counted = test::RunProcess(
          "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " +
          test::ShellQuote(c.File));
      EXPECT_NEAR(std::stoll(texts.TotalFrame), std::stoll(counted.Output), 1) << c.File;
    } else {
      // Without a frame rate, as for the audio-only file, no total is shown.
      EXPECT_EQ(texts.TotalFrame, "") << c.File;
    }
    EXPECT_EQ(texts.AudioFormat, c.Codec) << c.File;
    EXPECT_EQ(texts.SampleRate, c.SampleRate) << c.File;
  }
}

}  // namespace
}  // namespace quillon
