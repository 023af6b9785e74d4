/*
 * Checks how source names are shortened for the information window, the length text, and
 * TFileInformationReader, which fills one TFileInformation from the first streams of a file. The
 * same info object is reused across reads, and the tests show a later read clearing what an
 * earlier one set.
 */
#include "app/file_information.h"

#include <gtest/gtest.h>

#include "app/text_shortening.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

TEST(FileInformation, SourceNameAndLengthTexts) {
  const std::string path45 = "/home/user/videos/holiday/2023/summer/cut.avi";  // 45 characters
  ASSERT_EQ(path45.size(), 45u);
  // Up to 45 characters stay whole. Longer names keep their first 40 characters, then three dots,
  // the extension and two blanks.
  EXPECT_EQ(ShortenedSourceName(path45), path45);
  const std::string path46 = "/home/user/videos/holiday/2023/summer/cut1.avi";
  EXPECT_EQ(ShortenedSourceName(path46), "/home/user/videos/holiday/2023/summer/cu...avi  ");
  // Counted in characters: 45 of them in more than 45 bytes stay whole, and a cut never splits one.
  const std::string wide45 = "/home/ünïcødé/vidéos/été/ñ/ça/tükçe/ab/x1.mkv";
  // CharacterCount counts UTF-8 characters, so each multi-byte letter here counts once.
  ASSERT_EQ(CharacterCount(wide45), 45u);
  EXPECT_EQ(ShortenedSourceName(wide45), wide45);
  const auto repeat = [](const char* text, int count) {
    std::string result;
    for (int i = 0; i < count; ++i) result += text;
    return result;
  };
  // A slash, 41 é and /film.mp4 make 51 characters. The cut keeps the slash and 39 é, 40
  // characters in all, without splitting a two-byte letter.
  EXPECT_EQ(ShortenedSourceName("/" + repeat("é", 41) + "/film.mp4"), "/" + repeat("é", 39) + "...mp4  ");
  EXPECT_EQ(ShortenPath("/a/bcdefgh", 5, 3), "/a/..");

  EXPECT_EQ(FileLengthText(5025000), "5.025 Second");
  EXPECT_EQ(FileLengthText(999), "0.000 Second");
  EXPECT_EQ(FileLengthText(3723456000), "3723.456 Second");
  // -1, an unknown length, gives N/A.
  EXPECT_EQ(FileLengthText(-1), "N/A");
}

TEST(FileInformation, ReadsTheFirstStreamsOfAFile) {
  TFileInformationReader reader("/nonexistent/LibAV");
  TFileInformation info;
  const std::string pal = test::MediaFixtures::Get().PalVideoWithAudio();
  ASSERT_TRUE(reader.Read(pal, info)) << reader.LastError();
  EXPECT_EQ(info.SourceName, ShortenedSourceName(pal));
  EXPECT_TRUE(info.FileLength.starts_with("2.0") && info.FileLength.ends_with(" Second")) << info.FileLength;
  EXPECT_EQ(info.Format, "avi");
  EXPECT_EQ(info.Resolution, "720x576");
  // In this reader FrameRate and TotalFrame carry the frame rate's two numbers: 25 and 1 here, and
  // 30000 and 1001 for the NTSC file below.
  EXPECT_EQ(info.FrameRate, "25");
  EXPECT_EQ(info.TotalFrame, "1");
  // The codec's own name, not the decoder's or the container's tag.
  EXPECT_EQ(info.AudioFormat, "mp3");
  EXPECT_EQ(info.SampleRate, "44100");
  EXPECT_EQ(info.Channel, "2");

  ASSERT_TRUE(reader.Read(test::MediaFixtures::Get().NtscVideo(), info));
  EXPECT_EQ(info.FrameRate, "30000");
  EXPECT_EQ(info.TotalFrame, "1001");
  EXPECT_EQ(info.AudioFormat, "");
  EXPECT_EQ(info.Channel, "");

  // No video: the audio facts all the same, and nothing left from the last file.
  ASSERT_TRUE(reader.Read(test::MediaFixtures::Get().AudioOnly(), info));
  EXPECT_TRUE(info.FileLength.starts_with("2.0")) << info.FileLength;
  EXPECT_EQ(info.Resolution, "");
  EXPECT_EQ(info.FrameRate, "");
  EXPECT_EQ(info.AudioFormat, "mp3");

  test::TempDir dir;
  const std::string broken = dir.Write("broken.avi", "not a video");
  // A file that is not media still reads as true: the full name stays and the probed fields are
  // left empty.
  ASSERT_TRUE(reader.Read(broken, info));
  EXPECT_EQ(info.SourceName, broken);
  EXPECT_EQ(info.FileLength, "");
  EXPECT_EQ(info.AudioFormat, "");
  reader.Close();
}

}  // namespace
}  // namespace quillon
