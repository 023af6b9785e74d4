/*
 * Tests the option-record layer. `ParseOptionText` splits text into lowercased name/value pairs.
 * The `Apply*` functions move records and text into `task_->Opt`; `ApplyOutputOptions` also opens
 * the output. Record fields take precedence over text, output-only options are refused for an
 * input, and lines given apart keep their values whole. `DateTimeToUnixSeconds` turns local day
 * counts into Unix seconds.
 */
#include "engine/option_records.h"

#include "engine_test_support.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using test::MediaFixtures;
using Lines = std::vector<std::pair<std::string, std::string>>;

TEST(OptionText, Syntax) {
  // The "<CRLF>" marker separates lines just as a real line break does.
  EXPECT_EQ(ParseOptionText("ar=22050<CRLF>ac=1"), (Lines{{"ar", "22050"}, {"ac", "1"}}));
  // Leading space, trailing space and CR are trimmed and names are lowercased, while values keep
  // their case. A line without "=" has an empty value, a blank line gives an empty pair, and only
  // the first "=" splits, so "Y=a=b " becomes y / "a=b". A final break adds no pair.
  EXPECT_EQ(ParseOptionText("  VCODEC=MPEG4\r\nflag\n\nY=a=b \r\n"),
            (Lines{{"vcodec", "MPEG4"}, {"flag", ""}, {"", ""}, {"y", "a=b"}}));
  // A lone CR also ends a line, so "\r\r" leaves one empty pair between the two options.
  EXPECT_EQ(ParseOptionText("a=1\r\rb=2"), (Lines{{"a", "1"}, {"", ""}, {"b", "2"}}));
  EXPECT_TRUE(ParseOptionText("   ").empty());
}

class RecordsTest : public test::TaskTest {
protected:
  // Encoder names of the first output's audio streams, in stream order, with "none" where no
  // encoder was chosen.
  std::vector<std::string> AudioEncoders() {
    std::vector<std::string> names;
    for (const TOutputStreamSetup& s : task_->OutputFiles.at(0)->Streams) {
      if (s.Codec->codec_type == AVMEDIA_TYPE_AUDIO) names.push_back(s.Encoder ? s.Encoder->name : "none");
    }
    return names;
  }
  test::TempDir dir_;
};

TEST_F(RecordsTest, MarkerAndLinesHaveTheSameEffect) {
  ApplyOptionText(*task_, "ar=22050<CRLF>ac=1", TOptionTarget::Input);
  EXPECT_EQ(task_->Opt.AudioSampleRate, 22050);
  EXPECT_EQ(task_->Opt.AudioChannels, 1);
}

// Each "newaudio" adds a stream with the codec set by the lines before it. With the record codec
// libmp3lame, the text adds one aac stream. Without a record codec, the first stream takes aac
// too, so acodec=aac, newaudio, mp2, newaudio gives aac, aac, mp2.
TEST_F(RecordsTest, NewAudioTakesTheCodecLinesInOrder) {
  ASSERT_TRUE(task_->OpenInput(MediaFixtures::Get().AudioOnly()));
  TOutputOptions options;
  options.AudioCodec = "libmp3lame";
  options.ExtOptions = "acodec=aac\nnewaudio";
  ASSERT_TRUE(ApplyOutputOptions(*task_, &options, dir_.File("a.mkv"))) << task_->LastErrorText;
  EXPECT_EQ(AudioEncoders(), (std::vector<std::string>{"libmp3lame", "aac"}));

  task_ = std::make_unique<TCustomFFmpeg>();
  ASSERT_TRUE(task_->OpenInput(MediaFixtures::Get().AudioOnly()));
  TOutputOptions second;
  second.ExtOptions = "acodec=aac<CRLF>newaudio<CRLF>ACODEC=mp2<CRLF>newaudio";
  ASSERT_TRUE(ApplyOutputOptions(*task_, &second, dir_.File("b.mkv"))) << task_->LastErrorText;
  EXPECT_EQ(AudioEncoders(), (std::vector<std::string>{"aac", "aac", "mp2"}));
}

// The record's fields are applied after the text. A volume of 0 therefore replaces vol=100, and
// the record's sync method 0 replaces async=1. A record left at its defaults gives volume 256.
TEST_F(RecordsTest, RecordFieldsWinOverTheText) {
  ASSERT_TRUE(task_->OpenInput(MediaFixtures::Get().PalVideoWithAudio()));
  TOutputOptions options;
  options.ExtOptions = "async=1\nvol=100";
  options.AudioVolume = 0;
  ASSERT_TRUE(ApplyOutputOptions(*task_, &options, dir_.File("a.avi"))) << task_->LastErrorText;
  EXPECT_EQ(task_->Opt.AudioSyncMethod, 0);
  EXPECT_EQ(task_->Opt.AudioVolume, 0);  // 0 mutes and is applied

  task_ = std::make_unique<TCustomFFmpeg>();
  ASSERT_TRUE(task_->OpenInput(MediaFixtures::Get().PalVideoWithAudio()));
  TOutputOptions untouched;
  untouched.AudioSyncMethod = 1;
  ASSERT_TRUE(ApplyOutputOptions(*task_, &untouched, dir_.File("b.avi")));
  EXPECT_EQ(task_->Opt.AudioSyncMethod, 1);
  EXPECT_EQ(task_->Opt.AudioVolume, 256);
}

// Target 3 on a PAL input gives the dvd muxer at 576 rows. With Timestamp 0, creation_time is
// written and the recording timestamp is within 5 s of the current time. RecordingTime becomes the
// total duration.
TEST_F(RecordsTest, RecordTargetDvdOnPalInputAndMetadata) {
  ASSERT_TRUE(task_->OpenInput(MediaFixtures::Get().PalVideoWithAudio()));
  TOutputOptions options;
  options.Target = 3;
  options.Title = "Holiday";
  options.Year = 2026;
  options.Timestamp = 0;
  options.RecordingTime = 1500000;
  ASSERT_TRUE(ApplyOutputOptions(*task_, &options, dir_.File("dvd.mpg"))) << task_->LastErrorText;
  AVFormatContext& oc = *task_->OutputFiles[0]->Context;
  EXPECT_STREQ(oc.oformat->name, "dvd");
  EXPECT_EQ(task_->OutputFiles[0]->Streams[0].Codec->height, 576);
  EXPECT_STREQ(ff.av_dict_get(oc.metadata, "title", nullptr, 0)->value, "Holiday");
  EXPECT_STREQ(ff.av_dict_get(oc.metadata, "year", nullptr, 0)->value, "2026");
  EXPECT_NE(ff.av_dict_get(oc.metadata, "creation_time", nullptr, 0), nullptr);
  EXPECT_NEAR(static_cast<double>(task_->Opt.RecordingTimestamp), static_cast<double>(std::time(nullptr)), 5);
  EXPECT_EQ(task_->TotalDuration, 1500000);
}

TEST_F(RecordsTest, NoTimestampWritesNone) {
  ASSERT_TRUE(task_->OpenInput(MediaFixtures::Get().PalVideoWithAudio()));
  TOutputOptions options;
  ASSERT_TRUE(ApplyOutputOptions(*task_, &options, dir_.File("a.avi")));
  EXPECT_EQ(ff.av_dict_get(task_->OutputFiles[0]->Context->metadata, "creation_time", nullptr, 0), nullptr);
}

// The input's codec and start time are consumed by `OpenInput`: the decoder is chosen, then both
// are cleared so they cannot reach the output.
TEST_F(RecordsTest, InputOptionsChooseDecodersAndStart) {
  TInputOptions input;
  input.ExtOptions = "vcodec=mpeg4";
  input.ForceFormat = "avi";
  input.StartTime = 1000000;
  ApplyInputOptions(*task_, input);
  EXPECT_EQ(task_->Opt.LastAskedFormat, "avi");
  EXPECT_EQ(task_->Opt.StartTime, 1000000);
  ASSERT_TRUE(task_->OpenInput(MediaFixtures::Get().PalVideoWithAudio())) << task_->LastErrorText;
  ASSERT_NE(task_->InputCodecs.at(0), nullptr);
  EXPECT_STREQ(task_->InputCodecs[0]->name, "mpeg4");
  EXPECT_FALSE(task_->Opt.VideoCodecName.has_value());
  EXPECT_EQ(task_->Opt.StartTime, 0);
}

TEST_F(RecordsTest, OutputOnlyOptionsAreRefusedForTheInput) {
  for (const char* text : {"newvideo", "vf=crop=1:1", "apre=x"}) {
    task_ = std::make_unique<TCustomFFmpeg>();
    TInputOptions input;
    input.ExtOptions = text;
    // The expected name is the first parsed pair's name, so "vf=crop=1:1" is reported as "vf".
    const std::string name = ParseOptionText(text).at(0).first;
    try {
      ApplyInputOptions(*task_, input);
      ADD_FAILURE() << text;
    } catch (const FFmpegException& e) {
      EXPECT_EQ(std::string(e.what()), "Option \"" + name + "\" belongs to an output file, not to the input");
    }
    // The refusal comes before the filter is stored.
    EXPECT_TRUE(task_->Opt.VideoFilters.empty());
  }
}

// Lines given apart from the text keep their values whole: a line break in a value starts no
// option of its own.
TEST_F(RecordsTest, OptionLinesKeepTheirValues) {
  TInputOptions input;
  input.ExtOptions = "an=0";
  // The embedded "an=" and "vn=" stay inside the metadata values and never run. Both disable flags
  // stay false, and the uppercase name is accepted too.
  input.OptionLines = {{"metadata", "title=x\nan="}, {"METADATA", "comment=a<CRLF>vn="}};
  ApplyInputOptions(*task_, input);
  EXPECT_FALSE(task_->Opt.AudioDisable);
  EXPECT_FALSE(task_->Opt.VideoDisable);
  ASSERT_EQ(task_->Opt.Metadata.size(), 2u);
  EXPECT_EQ(task_->Opt.Metadata[0].Value, "x\nan=");
  EXPECT_EQ(task_->Opt.Metadata[1].Value, "a<CRLF>vn=");
}

TEST(DateTime, LocalDaysToUnixSeconds) {
  // `tzset` makes the conversion read the zone just set. Under UTC, day count 25569.0 gives 0, and
  // half a day later gives 0.5 × 86400 = 43200.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(DateTimeToUnixSeconds(25569.0), 0);
  EXPECT_EQ(DateTimeToUnixSeconds(25569.5), 43200);
  // In this zone, local 01:00 in winter is 0 UTC. 181 days later, daylight time adds a second
  // hour, so 02:00 local is exactly 181 × 86400.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  EXPECT_EQ(DateTimeToUnixSeconds(25569.0 + 1.0 / 24), 0);        // winter: one hour ahead
  EXPECT_EQ(DateTimeToUnixSeconds(25569.0 + 181 + 2.0 / 24), 181 * 86400);  // summer: two hours
  // Removing TZ and calling `tzset` again gives later tests the default zone.
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace quillon
