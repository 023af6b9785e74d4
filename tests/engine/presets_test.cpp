/*
 * Tests that video presets, whether built-in names given through "vpre" or files given through
 * "fpre" or "vpre", land in the codec settings held by the task's option contexts. Each test
 * selects the codec first and then dispatches the preset, and reads the result back from public
 * AVCodecContext fields or from the encoder's private options through the two helpers. The last
 * two tests build a real output, through ApplyOutputOptions or OpenOutput, and then open the
 * encoder to show that libx264 accepts the translated settings.
 */
#include "engine/presets.h"

#include "engine/option_records.h"
#include "engine_test_support.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using PresetTest = test::TaskTest;

// Reads an integer private option of the encoder. The return code of av_opt_get_int is ignored, so
// if the option cannot be read, the -1000 start value is what the test sees.
int64_t PrivateInt(AVCodecContext& context, const char* name) {
  int64_t value = -1000;
  ff.av_opt_get_int(context.priv_data, name, 0, &value);
  return value;
}

// Returns a private option as text, or an empty string when the lookup fails or gives null.
// av_opt_get hands back an allocated string, so it is copied into the result before av_free
// releases it.
std::string PrivateText(AVCodecContext& context, const char* name) {
  uint8_t* text = nullptr;
  if (ff.av_opt_get(context.priv_data, name, 0, &text) < 0 || !text) return {};
  std::string result(reinterpret_cast<char*>(text));
  ff.av_free(text);
  return result;
}

// The exact count of 40 makes any added or removed built-in preset fail here until the test is
// updated. An empty DispatchError means the preset was accepted, and the preset's name is streamed
// so a failure says which one.
TEST_F(PresetTest, EveryBuiltInPresetAppliesToLibx264) {
  ASSERT_EQ(BuiltInPresets().size(), 40u);
  for (const TBuiltInPreset& preset : BuiltInPresets()) {
    // Each preset gets a new task so that settings from the previous preset cannot hide a failure.
    task_ = std::make_unique<TCustomFFmpeg>();
    task_->Dispatch("vcodec", "libx264");
    EXPECT_EQ(DispatchError("vpre", preset.Name), "") << preset.Name;
  }
}

// Both spellings must reach the same libx264 preset, which is checked through two fields it sets:
// me_subpel_quality 6 and refs 2.
TEST_F(PresetTest, ShortNameIsLookedUpWithTheCodecInFrontInAnyCase) {
  for (const char* name : {"fast", "FAST"}) {
    task_ = std::make_unique<TCustomFFmpeg>();
    task_->Dispatch("vcodec", "libx264");
    task_->Dispatch("vpre", name);
    AVCodecContext* video = task_->Opt.OptionContexts->Codec(miVideo);
    EXPECT_EQ(video->me_subpel_quality, 6) << name;
    EXPECT_EQ(video->refs, 2) << name;
  }
}

// Lines are applied in order, and blank or whitespace-only lines, including one holding just "\r",
// are skipped. A line with no name before "=" stops processing with an error prefixed by the file
// path, so g=5 is set while bf=2 is never reached.
TEST_F(PresetTest, PresetFileSyntax) {
  test::TempDir dir;
  const std::string bad = dir.Write("bad.ffpreset", "g=5\n\n  \r\n=5\nbf=2\n");
  EXPECT_EQ(DispatchError("fpre", bad), bad + ": Invalid syntax: \"=5\"");
  EXPECT_EQ(task_->Opt.OptionContexts->Codec(miVideo)->gop_size, 5);  // applied before the error
  EXPECT_EQ(task_->Opt.OptionContexts->Codec(miVideo)->max_b_frames, 0);

  // The error for an unknown option quotes the raw line and also how it was split into a name and
  // a value.
  const std::string unknown = dir.Write("unknown.ffpreset", "nosuchoption=1\n");
  EXPECT_EQ(DispatchError("fpre", unknown),
            unknown + ": Invalid option or argument: \"nosuchoption=1\", parsed as \"nosuchoption\" = \"1\"");

  // CRLF line endings are accepted, and a "vcodec" line inside a preset changes the task's chosen
  // codec name.
  const std::string good = dir.Write("good.ffpreset", "vcodec=mpeg4\r\nqmax=20\r\n");
  task_->Dispatch("vpre", good);  // not built in: read as a file
  EXPECT_EQ(task_->Opt.VideoCodecName, "mpeg4");
  EXPECT_EQ(task_->Opt.OptionContexts->Codec(miVideo)->qmax, 20);
}

// Opens the output's first stream's encoder the way the pipeline will.
int OpenVideoEncoder(TOutputStreamSetup& setup) {
  // The result is avcodec_open2's return value, 0 on success, so a setting the encoder rejects
  // shows up as a negative code.
  std::lock_guard lock(CodecLock());
  return ff.avcodec_open2(setup.Codec.get(), setup.Encoder, nullptr);
}

// The mp4 preset is applied to a real output built from the PAL fixture, and the test checks each
// translated private option, the bit rate of 1250000 and the GOP of 250, before opening the
// encoder.
TEST_F(PresetTest, Libx264OpensWithTheTranslatedMp4Preset) {
  test::TempDir dir;
  ASSERT_TRUE(task_->OpenInput(test::MediaFixtures::Get().PalVideoWithAudio())) << task_->LastErrorText;
  TOutputOptions options;
  options.VideoCodec = "libx264";
  options.VideoPreset = "libx264-mp4";
  options.AudioCodec = "libfaac";
  ASSERT_TRUE(ApplyOutputOptions(*task_, &options, dir.File("out.mp4"))) << task_->LastErrorText;

  TOutputStreamSetup& video = task_->OutputFiles[0]->Streams[0];
  ASSERT_STREQ(video.Encoder->name, "libx264");
  EXPECT_EQ(PrivateText(*video.Codec, "partitions"), "i4x4,i8x8,p8x8,b8x8");
  EXPECT_EQ(PrivateInt(*video.Codec, "direct-pred"), 1);
  EXPECT_EQ(PrivateInt(*video.Codec, "me_method"), 2);  // umh
  EXPECT_EQ(PrivateInt(*video.Codec, "coder"), 1);
  EXPECT_EQ(PrivateText(*video.Codec, "x264-params"), "ratetol=0.2048");
  EXPECT_EQ(video.Codec->bit_rate, 1250000);
  EXPECT_EQ(video.Codec->gop_size, 250);
  // "flags=+loop" adds its bit to the encoder's own flags; libx264's closed GOP stays.
  EXPECT_TRUE(video.Codec->flags & AV_CODEC_FLAG_LOOP_FILTER);
  EXPECT_TRUE(video.Codec->flags & AV_CODEC_FLAG_CLOSED_GOP);
  EXPECT_EQ(OpenVideoEncoder(video), 0);
  EXPECT_STREQ(task_->OutputFiles[0]->Streams[1].Encoder->name, "aac");  // libfaac's successor
}

// With "an" disabling audio, Streams[0] is the video stream, and OpenOutput reports success as 1.
// Each libx264 boolean is expected to hold an explicit 0 or 1 taken from the ultrafast preset.
TEST_F(PresetTest, OldFlagConstantsSetEachLibx264BooleanExplicitly) {
  test::TempDir dir;
  ASSERT_TRUE(task_->OpenInput(test::MediaFixtures::Get().PalVideoWithAudio()));
  task_->Dispatch("vcodec", "libx264");
  task_->Dispatch("vpre", "ultrafast");
  task_->Dispatch("an", "1");
  ASSERT_EQ(task_->OpenOutput(dir.File("out.mkv"), false), 1) << task_->LastErrorText;
  AVCodecContext& c = *task_->OutputFiles[0]->Streams[0].Codec;
  EXPECT_EQ(PrivateInt(c, "b-pyramid"), 0);
  EXPECT_EQ(PrivateInt(c, "mixed-refs"), 0);
  EXPECT_EQ(PrivateInt(c, "weightb"), 0);
  EXPECT_EQ(PrivateInt(c, "8x8dct"), 0);
  EXPECT_EQ(PrivateInt(c, "fast-pskip"), 1);
  EXPECT_EQ(PrivateInt(c, "mbtree"), 0);
  EXPECT_EQ(PrivateText(c, "partitions"), "none");
  EXPECT_EQ(PrivateText(c, "x264-params"), "no-deblock=1");
  EXPECT_EQ(OpenVideoEncoder(task_->OutputFiles[0]->Streams[0]), 0);
}

}  // namespace
}  // namespace quillon
