/*
 * Checks the engine's small text helpers: microsecond times shown as clock text, FFmpeg error
 * codes turned into messages prefixed with a file name, media type and codec names, and the
 * library-name conversions for paths. Only the codec test needs the FFmpeg libraries loaded.
 */
#include "engine/utils.h"

#include <gtest/gtest.h>

#include "engine/ffmpeg_api.h"
#include "engine/loader.h"

namespace quillon {
namespace {

TEST(FormatTime, HoursAreNotWrapped) {
  // 3723004000 µs is 3723 s plus 4 ms, that is 1 h 2 min 3 s and .004.
  EXPECT_EQ(FormatTime(3723004000), "01:02:03.004");
  // 90000 s is 25 hours, so the hour field counts past 24 instead of wrapping.
  EXPECT_EQ(FormatTime(90000LL * 1000000), "25:00:00.000");
  EXPECT_EQ(FormatTime(0), "00:00:00.000");
  // 999 µs is less than a millisecond and is cut off, not rounded.
  EXPECT_EQ(FormatTime(999), "00:00:00.000");
  EXPECT_EQ(FormatTime(kNoTime), "N/A");
}

TEST(ErrorText, EachMeaningHasItsText) {
  const struct {
    int Code;
    const char* Text;
  } cases[] = {{AVERROR_PATCHWELCOME, "Not yet implemented in FFmpeg"},
               {AVERROR_PROTOCOL_NOT_FOUND, "Unsupported network protocol"},
               {AVERROR_DEMUXER_NOT_FOUND, "Unknown format"},
               {AVERROR_MUXER_NOT_FOUND, "Unknown format"},
               {AVERROR(EDOM), "Number syntax expected in filename"},
               {AVERROR_EOF, "End of file"},
               {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
               {AVERROR(ENOMEM), "Not enough memory"},
               {AVERROR(EIO), "I/O error"},
               {AVERROR(ENOENT), "No such file or directory"},
               {AVERROR(EACCES), "Permission denied"},
               {AVERROR(EISDIR), "Is a directory"},
               {AVERROR(EBUSY), "Device or resource busy"},
               {AVERROR(ENOSPC), "No space left on device"},
               {AVERROR(ENAMETOOLONG), "File name too long"},
               {AVERROR(EINVAL), "Invalid argument"},
               {-1234, "Error number -1234 occurred"}};
  // Every text starts with the file name and ": ", and a code not in the table, such as -1234,
  // falls back to "Error number ... occurred".
  for (const auto& c : cases) EXPECT_EQ(ErrorText("in.avi", c.Code), std::string("in.avi: ") + c.Text);
}

TEST(MediaTypeName, AllTypes) {
  EXPECT_EQ(MediaTypeName(AVMEDIA_TYPE_VIDEO), "Video");
  EXPECT_EQ(MediaTypeName(AVMEDIA_TYPE_AUDIO), "Audio");
  EXPECT_EQ(MediaTypeName(AVMEDIA_TYPE_DATA), "Data");
  EXPECT_EQ(MediaTypeName(AVMEDIA_TYPE_SUBTITLE), "Subtitle");
  EXPECT_EQ(MediaTypeName(AVMEDIA_TYPE_ATTACHMENT), "Attachment");
  EXPECT_EQ(MediaTypeName(AVMEDIA_TYPE_UNKNOWN), "Unknown");
  // A value outside the enum is named Unknown.
  EXPECT_EQ(MediaTypeName(17), "Unknown");
}

TEST(CodecDisplayName, KnownPseudoAndTaggedCodecs) {
  // The engine's library set is loaded first, because the codec names come from the loaded FFmpeg.
  ASSERT_TRUE(FFmpegLoader().LoadSet(kEngineSet)) << FFmpegLoader().LastLoaderError();
  AVCodecContext context{};
  context.codec_id = AV_CODEC_ID_MPEG4;
  // A codec with an encoder for its id shows the encoder's name with its long name in parentheses.
  EXPECT_EQ(CodecDisplayName(context, TCodecRole::Encoder), "mpeg4(MPEG-4 part 2)");
  context.codec_id = AV_CODEC_ID_MPEG2TS;
  EXPECT_EQ(CodecDisplayName(context, TCodecRole::Decoder), "mpeg2ts");
  context.codec_id = AV_CODEC_ID_WMV3;  // decodable, but no encoder here: named by its descriptor
  // Without an encoder, the descriptor's short name is used alone.
  EXPECT_EQ(CodecDisplayName(context, TCodecRole::Encoder), "wmv3");
  context.codec_id = AV_CODEC_ID_NONE;
  context.codec_tag = MKTAG('a', 'b', 'c', 'd');
  // With no codec id, the tag is shown as its four characters and its hex value, while a tag of
  // non-printable bytes such as 0x01 is shown as hex only.
  EXPECT_EQ(CodecDisplayName(context, TCodecRole::Decoder), "abcd / 0x64636261");
  context.codec_tag = 0x01;
  EXPECT_EQ(CodecDisplayName(context, TCodecRole::Decoder), "0x0001");
}

TEST(LibraryNames, UnicodeMarkerIsDroppedAndNamesPassAsUtf8) {
  // Only the "unicode:utf8:" marker is removed; other names, and names going the other way, URLs
  // included, pass unchanged.
  EXPECT_EQ(FromLibraryName("unicode:utf8:/home/u/Видео.avi"), "/home/u/Видео.avi");
  EXPECT_EQ(FromLibraryName("/home/u/clip.avi"), "/home/u/clip.avi");
  EXPECT_EQ(ToLibraryName("/home/u/Видео.avi"), "/home/u/Видео.avi");
  EXPECT_EQ(ToLibraryName("http://host/a.flv"), "http://host/a.flv");
}

}  // namespace
}  // namespace quillon
