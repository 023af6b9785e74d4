/*
 * Checks how the engine task opens inputs and outputs: what the output's codec contexts take from
 * the input and from options, where the bytes are written, which openings are refused and with
 * which exact text, joining, target presets, and paths with the Unicode prefix. Each test works on
 * the fixture's `task_` and a fresh temporary directory. Options are dispatched, or written
 * straight into `task_->Opt`, before `OpenOutput`, and the codec contexts are read right after it.
 * A test that needs clean state replaces `task_` with a new `TCustomFFmpeg`, so options and inputs
 * from the previous step don't carry over.
 */
#include <filesystem>

#include "engine/option_records.h"
#include "engine_test_support.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using test::MediaFixtures;

class OpeningTest : public test::TaskTest {
protected:
  // Opens the input and one output; fails the test when either fails.
  TOutputFile& Convert(const std::string& input, const std::string& outputName) {
    // These use EXPECT rather than ASSERT because a gtest ASSERT can only sit in a function
    // returning void, and this one returns a reference.
    EXPECT_TRUE(task_->OpenInput(input)) << task_->LastErrorText;
    // `OpenOutput` returns the number of outputs opened (1 here, 2 when joining) or -1 on failure,
    // so `>= 1` means success.
    EXPECT_GE(task_->OpenOutput(dir_.File(outputName), false), 1) << task_->LastErrorText;
    // If opening failed, `back()` on an empty vector must not run; the exception ends the test
    // instead.
    if (task_->OutputFiles.empty()) throw std::runtime_error("no output");
    return *task_->OutputFiles.back();
  }
  // `at()` throws when the output made fewer streams than the test expects, instead of reading
  // past the end.
  static AVCodecContext& Stream(TOutputFile& output, size_t index) { return *output.Streams.at(index).Codec; }

  // A per-test directory; several tests check that it is empty to prove no stray or temporary file
  // was left.
  test::TempDir dir_;
};

TEST_F(OpeningTest, InputPropertiesCarryOverToTheOutput) {
  TOutputFile& output = Convert(MediaFixtures::Get().PalVideoWithAudio(), "out.avi");
  ASSERT_EQ(output.Streams.size(), 2u);
  AVCodecContext& video = Stream(output, 0);
  EXPECT_EQ(video.codec_id, AV_CODEC_ID_MPEG4);
  EXPECT_EQ(video.width, 720);
  EXPECT_EQ(video.height, 576);
  EXPECT_EQ(video.time_base.num, 1);
  EXPECT_EQ(video.time_base.den, 25);
  EXPECT_EQ(video.pix_fmt, AV_PIX_FMT_YUV420P);
  AVCodecContext& audio = Stream(output, 1);
  EXPECT_EQ(audio.codec_id, AV_CODEC_ID_MP3);
  EXPECT_EQ(audio.sample_rate, 44100);
  EXPECT_EQ(audio.ch_layout.nb_channels, 2);
  EXPECT_EQ(audio.sample_fmt, AV_SAMPLE_FMT_FLTP);  // the decoder's, which the encoder takes
  // The quotient truncates, so any total from 2,000,000 to 2,099,999 gives 20.
  EXPECT_EQ(task_->TotalDuration / 100000, 20);
  // Until the run finishes, the bytes go to a hidden file beside the output's name.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("out.avi")));
  // `TargetPath` keeps the name asked for, while `WritePath` is the hidden file that holds the
  // bytes until the run finishes.
  EXPECT_EQ(output.TargetPath, dir_.File("out.avi"));
  EXPECT_EQ(std::filesystem::path(output.WritePath).parent_path(), std::filesystem::path(dir_.Path()));
  // `rfind` with position 0 is a prefix test: the name must start with a dot, the target's name
  // and ".quillon-".
  EXPECT_EQ(std::filesystem::path(output.WritePath).filename().string().rfind(".out.avi.quillon-", 0), 0u);
  EXPECT_TRUE(std::filesystem::exists(output.WritePath));
  // No conversion ran, so after closing neither the hidden file nor `out.avi` may remain.
  task_->CloseAll();
  EXPECT_TRUE(std::filesystem::is_empty(dir_.Path()));
}

TEST_F(OpeningTest, CropReducesTheOutputFrame) {
  ASSERT_TRUE(task_->OpenInput(MediaFixtures::Get().PalVideoWithAudio()));
  // The crop is dispatched before `OpenOutput` because it is read when the output stream is made:
  // 576 - 16 = 560 rows, with the width left at 720.
  task_->Dispatch("croptop", "16");
  ASSERT_EQ(task_->OpenOutput(dir_.File("out.avi"), false), 1) << task_->LastErrorText;
  EXPECT_EQ(Stream(*task_->OutputFiles[0], 0).width, 720);
  EXPECT_EQ(Stream(*task_->OutputFiles[0], 0).height, 560);
  EXPECT_EQ(task_->Opt.CropTop, 16);
}

// No input is opened, so the size comes from `Opt`; a 0/0 rate gives a 1/25 time base.
TEST_F(OpeningTest, UnsetFrameRateEncodesAt25) {
  task_->Opt.FrameWidth = 320;
  task_->Opt.FrameHeight = 240;
  task_->Opt.FrameRate = {0, 0};
  ASSERT_EQ(task_->OpenOutput(dir_.File("out.avi"), false), 1) << task_->LastErrorText;
  EXPECT_EQ(Stream(*task_->OutputFiles[0], 0).time_base.den, 25);
}

TEST_F(OpeningTest, Mpeg1KeepsToItsStandardRates) {
  task_->Opt.FrameWidth = 320;
  task_->Opt.FrameHeight = 240;
  // Both options go in before `OpenOutput`; the encoder then replaces the asked 15 fps with a rate
  // it accepts.
  task_->Dispatch("r", "15");
  task_->Dispatch("vcodec", "mpeg1video");
  ASSERT_EQ(task_->OpenOutput(dir_.File("low.mpg"), false), 1) << task_->LastErrorText;
  const AVCodecContext& video = Stream(*task_->OutputFiles[0], 0);
  EXPECT_EQ(video.time_base.num, 1001);  // 15 fps is refused by the encoder; 23.976 is the nearest it takes
  EXPECT_EQ(video.time_base.den, 24000);
}

TEST_F(OpeningTest, StreamsFollowWhatTheInputsHave) {
  TOutputFile& audioOnly = Convert(MediaFixtures::Get().AudioOnly(), "a.avi");
  ASSERT_EQ(audioOnly.Streams.size(), 1u);
  EXPECT_EQ(Stream(audioOnly, 0).codec_type, AVMEDIA_TYPE_AUDIO);

  // A new task drops the audio-only input so the next step starts from one input and no options.
  task_ = std::make_unique<TCustomFFmpeg>();
  ASSERT_TRUE(task_->OpenInput(MediaFixtures::Get().PalVideoWithAudio()));
  // An empty value is enough: the option disables audio, so only the video stream is made.
  task_->Dispatch("an", "");
  ASSERT_EQ(task_->OpenOutput(dir_.File("noaudio.avi"), false), 1);
  ASSERT_EQ(task_->OutputFiles[0]->Streams.size(), 1u);
  EXPECT_EQ(Stream(*task_->OutputFiles[0], 0).codec_type, AVMEDIA_TYPE_VIDEO);

  task_ = std::make_unique<TCustomFFmpeg>();
  TOutputFile& subtitles = Convert(MediaFixtures::Get().WithSubtitles(), "s.mkv");
  ASSERT_EQ(subtitles.Streams.size(), 2u);
  EXPECT_EQ(Stream(subtitles, 1).codec_type, AVMEDIA_TYPE_SUBTITLE);
}

// Each failing output returns -1 with exact error text, registers no output file and leaves
// nothing in the directory.
TEST_F(OpeningTest, OutputFailures) {
  const std::string noExtension = dir_.File("noextension");
  const struct {
    const char* Option;
    const char* Value;
    std::string File;
    std::string Message;
  } cases[] = {
      {"", "", noExtension, "Unable to find a suitable output format for '" + noExtension + "'"},
      {"f", "ffm", dir_.File("feed.ffm"), "Requested output format 'ffm' is not a suitable output format"},
      {"acodec", "libopencore_amrnb", dir_.File("o.3gp"), "new_audio_stream fail: Unknown encoder 'libopencore_amrnb'"},
      {"acodec", "opus", dir_.File("o.mkv"),
       "new_audio_stream fail: encoder 'opus' is experimental and might produce bad results.\r\n"
       "Add '-strict experimental' if you want to use it.\r\nOr use the non experimental encoder 'libopus'."},
      {"vcodec", "mp2", dir_.File("o2.mkv"), "new_video_stream fail: Invalid encoder type 'mp2'"},
  };
  // A new task per case keeps one case's dispatched option from affecting the next.
  for (const auto& c : cases) {
    task_ = std::make_unique<TCustomFFmpeg>();
    ASSERT_TRUE(task_->OpenInput(MediaFixtures::Get().PalVideoWithAudio()));
    // An empty option name means nothing is dispatched; that case fails only because the file name
    // has no extension.
    if (*c.Option) task_->Dispatch(c.Option, c.Value);
    EXPECT_EQ(task_->OpenOutput(c.File, false), -1) << c.Value;
    EXPECT_EQ(task_->LastErrorText, c.Message);
    EXPECT_TRUE(task_->OutputFiles.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path())) << c.File;
  }
}

// A converter never writes over its source, whatever name leads to it.
TEST_F(OpeningTest, OutputThatIsTheInputIsRefused) {
  // The source is copied into the directory so that links can be made to it and its bytes compared
  // afterwards.
  const std::string input = dir_.File("source.avi");
  std::filesystem::copy_file(MediaFixtures::Get().NtscVideo(), input);
  std::filesystem::create_symlink(input, dir_.File("link.avi"));
  std::filesystem::create_hard_link(input, dir_.File("hard.avi"));
  const std::string original = test::ReadFile(input);
  // The same file is reached four ways: directly, by symbolic link, by hard link and through a
  // "/./" path. Each one is refused and names the path as given.
  for (const std::string& output : {input, dir_.File("link.avi"), dir_.File("hard.avi"), dir_.Path() + "/./source.avi"}) {
    task_ = std::make_unique<TCustomFFmpeg>();
    ASSERT_TRUE(task_->OpenInput(input));
    EXPECT_EQ(task_->OpenOutput(output, false), -1) << output;
    EXPECT_EQ(task_->LastErrorText, "The output '" + output + "' is the input file '" + input +
                                        "' itself: the output needs another name");
  }
  // Drops the last task before the source's bytes are compared.
  task_.reset();
  EXPECT_EQ(test::ReadFile(input), original);
  int files = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir_.Path())) ++files;
  // Three entries are expected: source.avi, link.avi and hard.avi.
  EXPECT_EQ(files, 3);  // no temporary file either
}

// A missing or unreadable file makes `OpenInput` return false with the library's text; a forced
// format that is unknown throws instead.
TEST_F(OpeningTest, InputFailures) {
  const std::string missing = dir_.File("missing.avi");
  EXPECT_FALSE(task_->OpenInput(missing));
  EXPECT_EQ(task_->LastErrorText, missing + ": No such file or directory");

  // A 4096-byte file of one repeated byte, so no demuxer recognises it.
  const std::string junk = dir_.Write("junk.avi", std::string(4096, '\x5a'));
  EXPECT_FALSE(task_->OpenInput(junk));
  EXPECT_EQ(task_->LastErrorText, junk + ": Invalid data found when processing input");

  // The forced format stays on the task and applies to the next `OpenInput`.
  task_->Dispatch("f", "nosuchformat");
  try {
    task_->OpenInput(MediaFixtures::Get().PalVideoWithAudio());
    FAIL();
  } catch (const FFmpegException& e) {
    EXPECT_STREQ(e.what(), "Unknown input format: \"nosuchformat\"");
  }
  // None of the three failed openings registered an input.
  EXPECT_TRUE(task_->InputFiles.empty());
}

// Joining with one input opens a single output and leaves `Join` false. With two inputs, both
// output slots point to the same file, the total is the sum of both 2 s inputs (40 tenths), and
// any further output is refused.
TEST_F(OpeningTest, JoiningOutput) {
  ASSERT_TRUE(task_->OpenInput(MediaFixtures::Get().PalVideoWithAudio()));
  EXPECT_EQ(task_->OpenOutput(dir_.File("single.avi"), true), 1);
  EXPECT_FALSE(task_->Join);

  task_ = std::make_unique<TCustomFFmpeg>();
  ASSERT_TRUE(task_->OpenInput(MediaFixtures::Get().PalVideoWithAudio()));
  ASSERT_TRUE(task_->OpenInput(MediaFixtures::Get().PalVideoWithAudio()));
  EXPECT_EQ(task_->OpenOutput(dir_.File("joined.avi"), true), 2);
  EXPECT_TRUE(task_->Join);
  EXPECT_EQ(task_->OutputFiles[0], task_->OutputFiles[1]);
  EXPECT_EQ(task_->TotalDuration / 100000, 40);
  EXPECT_EQ(task_->OpenOutput(dir_.File("more.avi"), false), -1);
  EXPECT_EQ(task_->LastErrorText, "Cannot join more than one output file.");
}

// What each target prescribes, by norm: given, detected from the input, or the fallback when
// nothing decides.
TEST_F(OpeningTest, Targets) {
  const std::string pal = MediaFixtures::Get().PalVideoWithAudio();
  const std::string ntsc = MediaFixtures::Get().NtscVideo();
  const std::string fps15 = MediaFixtures::Get().Video15Fps();
  // An empty input means no `OpenInput`. That case has no input to detect a norm from, so both
  // streams are made.
  const std::string none;
  const struct {
    const std::string& Input;
    const char* Target;  // the option's value, or "record": Target 1, NormType 0, NormDefault 1
    const char* Muxer;
    AVCodecID Video;
    int Width, Height, RateNum, RateDen, Gop;
    int64_t VideoBitrate;
    int PacketSize;
    int64_t MuxRate;  // 0: the muxer's own
    float MuxPreload;
    const char* Logged;  // "": no norm assumed
    AVCodecID Audio;     // AV_CODEC_ID_NONE: the input has no sound (without an input both streams are made)
    int SampleRate;
    int64_t AudioBitrate;
  } cases[] = {
      {pal, "pal-dvd", "dvd", AV_CODEC_ID_MPEG2VIDEO, 720, 576, 1, 25, 15, 6000000, 2048, 10080000, 0.5f, "",
       AV_CODEC_ID_AC3, 48000, 448000},
      {ntsc, "dvd", "dvd", AV_CODEC_ID_MPEG2VIDEO, 720, 480, 1001, 30000, 18, 6000000, 2048, 10080000, 0.5f,
       "Assuming NTSC for target.", AV_CODEC_ID_NONE, 0, 0},
      {none, "film-vcd", "vcd", AV_CODEC_ID_MPEG1VIDEO, 352, 240, 1001, 24000, 18, 1150000, 2324, 1411200, 0.44f, "",
       AV_CODEC_ID_MP2, 44100, 224000},
      {fps15, "record", "vcd", AV_CODEC_ID_MPEG1VIDEO, 352, 288, 1, 25, 15, 1150000, 2324, 1411200, 0.44f,
       "Assuming PAL for target.", AV_CODEC_ID_NONE, 0, 0},
      {pal, "svcd", "svcd", AV_CODEC_ID_MPEG2VIDEO, 480, 576, 1, 25, 15, 2040000, 2324, 0, 0.5f,
       "Assuming PAL for target.", AV_CODEC_ID_MP2, 44100, 224000},
  };
  // Each case starts a new task and clears the log, so `Logged` sees only this case's messages.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Target);
    task_ = std::make_unique<TCustomFFmpeg>();
    log_.clear();
    if (!c.Input.empty()) {
      ASSERT_TRUE(task_->OpenInput(c.Input)) << task_->LastErrorText;
    }
    const std::string file = dir_.File(std::string(c.Target) + ".mpg");
    // "record" goes through `ApplyOutputOptions` with the record fields instead of the "target"
    // option. The 15 fps input decides no norm, so PAL is the fallback: 352x288 at 1/25.
    if (std::string(c.Target) == "record") {
      TOutputOptions options;
      options.Target = 1;
      options.NormType = 0;
      options.NormDefault = 1;
      ASSERT_TRUE(ApplyOutputOptions(*task_, &options, file)) << task_->LastErrorText;
    } else {
      task_->Dispatch("target", c.Target);
      ASSERT_EQ(task_->OpenOutput(file, false), 1) << task_->LastErrorText;
    }
    TOutputFile& output = *task_->OutputFiles[0];
    EXPECT_STREQ(output.Context->oformat->name, c.Muxer);
    AVCodecContext& video = Stream(output, 0);
    EXPECT_EQ(video.codec_id, c.Video);
    EXPECT_EQ(video.width, c.Width);
    EXPECT_EQ(video.height, c.Height);
    EXPECT_EQ(video.time_base.num, c.RateNum);
    EXPECT_EQ(video.time_base.den, c.RateDen);
    EXPECT_EQ(video.gop_size, c.Gop);
    EXPECT_EQ(video.bit_rate, c.VideoBitrate);
    EXPECT_EQ(output.Context->packet_size, static_cast<unsigned>(c.PacketSize));
    // A zero mux rate means the muxer's own value, which is not checked. Otherwise the value is
    // read from the muxer's private options.
    if (c.MuxRate) {
      int64_t muxrate = 0;
      ff.av_opt_get_int(output.Context->priv_data, "muxrate", 0, &muxrate);
      EXPECT_EQ(muxrate, c.MuxRate);
    }
    EXPECT_FLOAT_EQ(task_->Opt.MuxPreload, c.MuxPreload);
    // Any "for target." message must appear exactly when the case expects one, so a given norm
    // (pal-dvd) must log nothing.
    EXPECT_EQ(Logged("for target."), *c.Logged != 0);
    if (*c.Logged) {
      EXPECT_TRUE(Logged(c.Logged));
    }
    // Without sound in the input only the video stream exists, and the audio checks are skipped.
    if (c.Audio == AV_CODEC_ID_NONE) {
      EXPECT_EQ(output.Streams.size(), 1u);
      continue;
    }
    ASSERT_EQ(output.Streams.size(), 2u);
    AVCodecContext& audio = Stream(output, 1);
    EXPECT_EQ(audio.codec_id, c.Audio);
    EXPECT_EQ(audio.sample_rate, c.SampleRate);
    EXPECT_EQ(audio.bit_rate, c.AudioBitrate);
  }
}

TEST_F(OpeningTest, UnicodeAddressesOpenThroughTheEnginesOwnFiles) {
  const std::string name = dir_.File("Видео ü.avi");
  std::filesystem::copy_file(MediaFixtures::Get().PalVideoWithAudio(), name);
  // With `kUnicodePrefix` the non-ASCII name opens, and both of the file's streams are found.
  ASSERT_TRUE(task_->OpenInput(std::string(kUnicodePrefix) + name)) << task_->LastErrorText;
  EXPECT_EQ(task_->InputFiles[0].Context->nb_streams, 2u);
  const std::string output = dir_.File("Ausgabe ß.mkv");
  ASSERT_EQ(task_->OpenOutput(std::string(kUnicodePrefix) + output, false), 1) << task_->LastErrorText;
  // The stored target path has the prefix removed.
  EXPECT_EQ(task_->OutputFiles[0]->TargetPath, output);
  EXPECT_TRUE(std::filesystem::exists(task_->OutputFiles[0]->WritePath));
  EXPECT_TRUE(task_->OpenInput(name)) << "plain UTF-8 names open too";
}

}  // namespace
}  // namespace quillon
