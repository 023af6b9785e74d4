/*
 * Checks how the profile lists' display texts turn into the values a stored profile holds. Encoder
 * names match in any letter case but otherwise exactly. Channel and zoom texts must match exactly,
 * case included. Volumes are percentages converted to 256ths. Each lookup returns an empty
 * optional for text it does not know, except that a volume that is not a whole number throws
 * EConvertError.
 */
#include "formats/profile_translations.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

// One translation pair: the text a list shows, and the text the profile stores for it.
struct Row {
  std::string display;
  std::string stored;
};

TEST(VideoEncoderEngineName, TranslatesEveryDisplayNameInAnyCase) {
  const Row rows[] = {
      {"MPEG-4", "mpeg4"},
      {"XviD", "libxvid"},
      {"H264", "libx264"},
      {"3gp", "3gp"},
      {"3g2", "3g2"},
      {"mov", "mov"},
      {"WMV1", "wmv1"},
      {"wmv2", "wmv2"},
      {"wmv3", "wmv3"},
      {"flv", "flv"},
      {"swf", "swf"},
      {"msmpeg4", "msmpeg4"},
      {"msmpeg4v1", "msmpeg4v1"},
      {"MSMPEG4V2", "msmpeg4v2"},
      {"mpeg1video", "mpeg1video"},
      {"mpeg2video", "mpeg2video"},
      {"h263", "h263"},
      {"h263p", "h263p"},
      {"rawvideo", "rawvideo"},
      {"rv10", "rv10"},
      {"rv20", "rv20"},
      {"DVVideo", "dvvideo"},
      {"huffyuv", "huffyuv"},
      {"ljpeg", "ljpeg"},
      {"mjpeg", "mjpeg"},
      {"svq1", "svq1"},
      {"zlib", "zlib"},
      {"H.264", "libx264"},
      {"H.265 HEVC", "libx265"},
      {"VP9", "libvpx-vp9"},
      {"AV1", "libsvtav1"},
      {"ProRes 422", "prores_ks"},
      {"Same as source", "copy"},
  };
  for (const Row& row : rows) EXPECT_EQ(VideoEncoderEngineName(row.display), row.stored) << row.display;
  // Only the letter case is free: a trailing blank, a stored engine name such as libx264, and
  // h.265 without its HEVC suffix all give an empty optional.
  for (const char* unknown : {"", "mpeg4 ", "libx264", "wmv9", "h.265"}) {
    EXPECT_FALSE(VideoEncoderEngineName(unknown).has_value()) << unknown;
  }
  // IsH264Encoder matches the H264 entry in any case, but not its engine name and not the dotted
  // H.264 entry.
  EXPECT_TRUE(IsH264Encoder("h264"));
  EXPECT_TRUE(IsH264Encoder("H264"));
  EXPECT_FALSE(IsH264Encoder("libx264"));
  EXPECT_FALSE(IsH264Encoder("H.264")) << "the modern H.264 takes no catalogue extras";
}

TEST(AudioEncoderEngineName, TranslatesEveryDisplayNameInAnyCaseBlanksIncluded) {
  const Row rows[] = {
      {"MP3", "libmp3lame"},
      {"ogg", "vorbis"},
      {"mp2", "mp2"},
      {"AAC", "libfaac"},
      {"AC-3", "ac3"},
      {"flac", "libflac"},
      {"amr_nb", "libopencore_amrnb"},
      {"pcm_s16", "pcm_s16le"},
      {"pcm_u16", "pcm_u16le"},
      {"pcm_alaw", "pcm_alaw"},
      {"PCM_MULAW ", "pcm_mulaw"},
      {"adpcm_ms", "adpcm_ms"},
      {"adpcm_ima_wav", "adpcm_ima_wav"},
      {"wma1", "wmav1"},
      {"WMA2", "wmav2"},
  };
  for (const Row& row : rows) EXPECT_EQ(AudioEncoderEngineName(row.display), row.stored) << row.display;
  // Blanks count as part of the name: the mu-law entry matches only with its trailing blank, and a
  // leading blank before mp3 misses.
  for (const char* unknown : {"", "pcm_mulaw", " mp3", "libmp3lame", "ac3", "amr-nb"}) {
    EXPECT_FALSE(AudioEncoderEngineName(unknown).has_value()) << '"' << unknown << '"';
  }
}

TEST(ChannelValue, MatchesTheDisplayTextExactly) {
  EXPECT_EQ(ChannelValue("as source"), "as source");
  EXPECT_EQ(ChannelValue("mono 1 channel"), "1");
  EXPECT_EQ(ChannelValue("stereo 2 channels"), "2");
  // Nothing is folded here: capitals, a trailing blank, the stored value 2 and empty text all give
  // no value.
  for (const char* unknown : {"Mono 1 channel", "stereo 2 channels ", "As Source", "2", ""}) {
    EXPECT_FALSE(ChannelValue(unknown).has_value()) << unknown;
  }
}

TEST(VolumeValue, StoresTheTwelvePercentagesIn256ths) {
  // Each value is the percentage times 256 / 100; for example, 150% gives 150 x 256 / 100 = 384.
  const Row rows[] = {{"25%", "64"},   {"50%", "128"},  {"75%", "192"},  {"100%", "256"},
                      {"125%", "320"}, {"150%", "384"}, {"175%", "448"}, {"200%", "512"},
                      {"250%", "640"}, {"300%", "768"}, {"350%", "896"}, {"400%", "1024"}};
  for (const Row& row : rows) EXPECT_EQ(VolumeValue(row.display), row.stored) << row.display;
  // Any sign character goes, even one of several bytes.
  EXPECT_EQ(VolumeValue("150 "), "384");
  EXPECT_EQ(VolumeValue("50\xEF\xBC\x85"), "128");
  // "100" without a sign reads as 10 percent.
  for (const char* other : {"110%", "0%", "-100%", "1000%", "100"}) {
    EXPECT_FALSE(VolumeValue(other).has_value()) << other;
  }
}

TEST(VolumeValue, AnEntryThatIsNotAWholeNumberIsAConvertError) {
  struct Case {
    std::string entry;
    std::string message;
  };
  // The message quotes the text that is left once the sign is dropped, so both % alone and the
  // empty entry give ''.
  const Case cases[] = {
      {"abc%", "'abc' is not a valid integer value"},   {"", "'' is not a valid integer value"},
      {"%", "'' is not a valid integer value"},         {"1 00%", "'1 00' is not a valid integer value"},
      {"12.5%", "'12.5' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    try {
      VolumeValue(c.entry);
      ADD_FAILURE() << c.entry;
    } catch (const EConvertError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(Zoom, EntriesAndStoredTextsMatchBothWays) {
  const Row rows[] = {{"0", "full"}, {"1", "lbox"}, {"2", "pan"}};
  for (const Row& row : rows) {
    const int entry = std::stoi(row.display);
    EXPECT_EQ(ZoomText(entry), row.stored);
    EXPECT_EQ(ZoomEntryFromText(row.stored), entry);
  }
  // Entry 3 and kNoEntry have no text, yet center reads back as kNoEntry; matching is
  // case-sensitive, so Full and empty text give nothing.
  EXPECT_FALSE(ZoomText(kNoEntry).has_value());
  EXPECT_FALSE(ZoomText(3).has_value());
  EXPECT_EQ(ZoomEntryFromText("center"), kNoEntry);
  EXPECT_FALSE(ZoomEntryFromText("Full").has_value());
  EXPECT_FALSE(ZoomEntryFromText("").has_value());
}

}  // namespace
}  // namespace quillon
