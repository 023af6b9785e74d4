#include "engine/pipeline.h"

#include <filesystem>

#include "engine/option_records.h"
#include "engine_test_support.h"
#include "platform/bitmap.h"
#include "support/awkward_media.h"
#include "support/ffprobe.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using test::Ffprobe;
using test::MediaFixtures;

class PipelineTest : public test::TaskTest {
protected:
  // Opens the input and one output the way the component does, and runs the task on this thread.
  void Convert(const std::string& input, const std::string& output, TOutputOptions options = {},
               const std::string& inputOptions = "") {
    TInputOptions in;
    in.ExtOptions = inputOptions;
    ApplyInputOptions(*task_, in);
    ASSERT_TRUE(task_->OpenInput(input)) << task_->LastErrorText;
    ASSERT_TRUE(ApplyOutputOptions(*task_, &options, output)) << task_->LastErrorText;
    task_->Start(false);
    ASSERT_TRUE(task_->Terminated);
  }
  void ExpectFinished() {
    EXPECT_FALSE(task_->Exception) << task_->ExceptionMsg;
    EXPECT_TRUE(task_->Finished);
  }

  test::TempDir dir_;
};

// Each kind of output a profile asks for, checked with ffprobe: what the options and the
// source's 2 s at 25 frames per second and 44.1 kHz make of it.
TEST_F(PipelineTest, ProfilesOfOutput) {
  const std::string pal = MediaFixtures::Get().PalVideoWithAudio();
  const std::string h264 = MediaFixtures::Get().H264Mp4();
  const struct {
    const char* Output;
    const std::string& Source;
    void (*Set)(TOutputOptions& options);
    const char* Format;
    const char* Video;  // "": no video stream
    const char* Width;
    const char* Height;
    const char* Rate;
    const char* Frames;
    const char* Audio;
    const char* SampleRate;
  } cases[] = {
      {"mpeg4.avi", pal,
       [](TOutputOptions& o) {
         o.VideoCodec = "mpeg4";
         o.AudioCodec = "libmp3lame";
       },
       "avi", "mpeg4", "720", "576", "25/1", "50", "mp3", "44100"},
      {"copy.mkv", h264,
       [](TOutputOptions& o) {
         o.VideoCodec = "copy";
         o.AudioCodec = "copy";
       },
       "matroska,webm", "h264", "320", "240", "25/1", "50", "aac", "44100"},
      {"copy.ts", h264,
       [](TOutputOptions& o) {
         o.VideoCodec = "copy";
         o.AudioCodec = "copy";
       },
       "mpegts", "h264", "320", "240", "25/1", "50", "aac", "44100"},
      {"dvd.mpg", pal,
       [](TOutputOptions& o) {
         o.Target = 3;
         o.NormType = 1;
       },
       "mpeg", "mpeg2video", "720", "576", "25/1", "50", "ac3", "48000"},
      {"x264.mp4", pal,
       [](TOutputOptions& o) {
         o.VideoCodec = "libx264";
         o.VideoPreset = "libx264-mp4";
         o.AudioCodec = "libfaac";
       },
       "mov,mp4,m4a,3gp,3g2,mj2", "h264", "720", "576", "25/1", "50", "aac", "44100"},
      {"pal.dv", pal, [](TOutputOptions& o) { o.ExtOptions = "target=pal-dv"; }, "dv", "dvvideo", "720", "576", "25/1",
       "51", "pcm_s16le", "48000"},  // the last picture repeated while the sound goes on
      {"sound.mp3", pal, [](TOutputOptions&) {}, "mp3", "", "", "", "", "", "mp3", "44100"},
      {"sound.wav", pal, [](TOutputOptions&) {}, "wav", "", "", "", "", "", "pcm_s16le", "44100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Output);
    task_ = std::make_unique<TCustomFFmpeg>();
    TOutputOptions options;
    c.Set(options);
    Convert(c.Source, dir_.File(c.Output), options);
    ExpectFinished();
    const auto probed = Ffprobe(dir_.File(c.Output));
    EXPECT_EQ(probed.Format.at("format_name"), c.Format);
    if (*c.Video) {
      auto video = probed.First("video");
      EXPECT_EQ(video["codec_name"], c.Video);
      EXPECT_EQ(video["width"], c.Width);
      EXPECT_EQ(video["height"], c.Height);
      EXPECT_EQ(video["r_frame_rate"], c.Rate);
      EXPECT_EQ(video["nb_read_frames"], c.Frames);
    } else {
      EXPECT_EQ(probed.Count("video"), 0);
    }
    EXPECT_EQ(probed.Count("audio"), 1);
    EXPECT_EQ(probed.First("audio")["codec_name"], c.Audio);
    EXPECT_EQ(probed.First("audio")["sample_rate"], c.SampleRate);
    EXPECT_NEAR(probed.Duration(), 2.0, 0.15);
  }
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// The first frame of a file as packed RGB.
std::string FirstFrameRgb(const std::string& file, const test::TempDir& dir, int index = 0) {
  const std::string raw = dir.File("frame.rgb");
  MediaFixtures::RunFfmpeg("-i " + test::ShellQuote(file) + " -vf " +
                           test::ShellQuote("select=eq(n\\," + std::to_string(index) + ")") +
                           " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + test::ShellQuote(raw));
  return test::ReadFile(raw);
}

TEST_F(PipelineTest, SubtitlesCarriedOver) {
  Convert(MediaFixtures::Get().WithSubtitles(), dir_.File("subs.mkv"));
  ExpectFinished();
  const auto probed = Ffprobe(dir_.File("subs.mkv"));
  EXPECT_EQ(probed.First("subtitle")["codec_name"], "ass");
  EXPECT_EQ(probed.First("subtitle")["nb_read_frames"], "2");
}

TEST_F(PipelineTest, FrameRateUpWithDuplicates) {
  TOutputOptions options;
  options.FrameRate = "30";
  options.VideoSyncMethod = 1;
  options.DisableAudio = true;
  Convert(MediaFixtures::Get().PalVideoWithAudio(), dir_.File("30.avi"), options);
  ExpectFinished();
  EXPECT_GE(task_->DupFrames, 8);
  const int frames = std::stoi(Ffprobe(dir_.File("30.avi")).First("video")["nb_read_frames"]);
  EXPECT_NEAR(frames, 60, 2);
}

TEST_F(PipelineTest, FrameLimitIsExact) {
  TOutputOptions options;
  options.ExtOptions = "vframes=100\nr=60";
  options.VideoSyncMethod = 1;
  Convert(MediaFixtures::Get().PalVideoWithAudio(), dir_.File("100.avi"), options);
  ExpectFinished();
  EXPECT_EQ(Ffprobe(dir_.File("100.avi")).First("video")["nb_read_frames"], "100");
}

TEST_F(PipelineTest, ShortestEndsWithTheShorterInput) {
  TInputOptions in;
  ASSERT_TRUE(task_->OpenInput(MediaFixtures::Get().PalVideoWithAudio()));
  ASSERT_TRUE(task_->OpenInput(MediaFixtures::Get().LongAudio()));
  task_->Dispatch("map", "0:0");
  task_->Dispatch("map", "1:0");
  task_->Dispatch("shortest", "1");
  ASSERT_EQ(task_->OpenOutput(dir_.File("short.avi"), false), 1) << task_->LastErrorText;
  task_->Start(false);
  ExpectFinished();
  EXPECT_LT(Ffprobe(dir_.File("short.avi")).Duration(), 2.6);
}

TEST_F(PipelineTest, JoinedInputsFollowEachOther) {
  ASSERT_TRUE(task_->OpenInput(MediaFixtures::Get().TenSeconds()));
  ASSERT_TRUE(task_->OpenInput(MediaFixtures::Get().TenSeconds()));
  ASSERT_EQ(task_->OpenOutput(dir_.File("joined.avi"), true), 2) << task_->LastErrorText;
  task_->Start(false);
  ExpectFinished();
  const auto probed = Ffprobe(dir_.File("joined.avi"));
  EXPECT_NEAR(probed.Duration(), 20.0, 0.5);
  EXPECT_NEAR(std::stoi(probed.First("video")["nb_read_frames"]), 500, 3);
}

TEST_F(PipelineTest, StreamCopySkipsLeadingNonKeyFrames) {
  int frames[2] = {};
  for (int keep = 0; keep < 2; ++keep) {
    task_ = std::make_unique<TCustomFFmpeg>();
    TOutputOptions options;
    options.VideoCodec = "copy";
    options.ExtOptions = keep ? "copyinkf=1" : "";
    const std::string out = dir_.File(keep ? "kept.mkv" : "skipped.mkv");
    Convert(MediaFixtures::Get().TsStartingMidGop(), out, options);
    ExpectFinished();
    const std::string count = Ffprobe(out).First("video")["nb_read_packets"];
    frames[keep] = count.empty() ? 0 : std::stoi(count);
  }
  // The skipped start is the rest of the first group of pictures.
  EXPECT_GT(frames[1], frames[0]);
  EXPECT_EQ(frames[0], 50);
}

TEST_F(PipelineTest, TwoPassStatisticsFiles) {
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_.Path());
  for (int pass = 1; pass <= 2; ++pass) {
    task_ = std::make_unique<TCustomFFmpeg>();
    TOutputOptions options;
    options.VideoCodec = "mpeg4";
    options.DisableAudio = true;
    options.VideoBitrate = 2000000;  // the library's pass-2 rate control fails (badly) below what the picture needs
    options.ExtOptions = "pass=" + std::to_string(pass);
    Convert(MediaFixtures::Get().PalVideoWithAudio(), dir_.File("pass" + std::to_string(pass) + ".avi"), options);
    ExpectFinished();
    if (pass == 1) {
      EXPECT_GT(std::filesystem::file_size(dir_.File("ffmpeg2pass-0.log")), 0u);
    }
  }
  task_ = std::make_unique<TCustomFFmpeg>();
  TOutputOptions prefixed;
  prefixed.ExtOptions = "pass=1\npasslogfile=" + dir_.File("stats");
  Convert(MediaFixtures::Get().PalVideoWithAudio(), dir_.File("prefixed.avi"), prefixed);
  EXPECT_TRUE(std::filesystem::exists(dir_.File("stats-0.log")));
  std::filesystem::current_path(cwd);
}

TEST_F(PipelineTest, HookThatRaisesKeepsTheFrameAndStaysHooked) {
  int calls = 0;
  task_->OnCustomHook = [&](TCustomFFmpeg&, TBitmap24& bitmap, int, int64_t, bool&, bool&) {
    ++calls;
    bitmap.Fill(RgbColor(255, 0, 0));
    if (calls == 1) throw std::runtime_error("drawing failed");
  };
  TOutputOptions options;
  options.ExtOptions = "qscale=1";
  options.DisableAudio = true;
  options.Hook = true;
  Convert(MediaFixtures::Get().PalVideoWithAudio(), dir_.File("hook.avi"), options);
  ExpectFinished();
  EXPECT_EQ(calls, 50);
  EXPECT_TRUE(Logged("Error occurs OnCustomHook: drawing failed"));
  // Frame 1 kept the source picture; the others came out red.
  const auto red = [](const std::string& rgb) {
    size_t pixels = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
      pixels += static_cast<unsigned char>(rgb[i]) > 200 && static_cast<unsigned char>(rgb[i + 1]) < 50 &&
                static_cast<unsigned char>(rgb[i + 2]) < 50;
    }
    return !rgb.empty() && pixels * 3 == rgb.size();
  };
  const std::string first = FirstFrameRgb(dir_.File("hook.avi"), dir_);
  const std::string source = FirstFrameRgb(MediaFixtures::Get().PalVideoWithAudio(), dir_);
  ASSERT_EQ(first.size(), source.size());
  int far = 0;
  for (size_t i = 0; i < first.size(); ++i) {
    far += std::abs(static_cast<unsigned char>(first[i]) - static_cast<unsigned char>(source[i])) > 40;
  }
  EXPECT_LT(far, static_cast<int>(first.size() / 100)) << "the first frame is not the source's";
  for (const int later : {1, 2, 25, 49}) EXPECT_TRUE(red(FirstFrameRgb(dir_.File("hook.avi"), dir_, later))) << later;
}

TEST_F(PipelineTest, HookThatStopsIsNotCalledAgain) {
  int calls = 0;
  task_->OnCustomHook = [&](TCustomFFmpeg&, TBitmap24& bitmap, int frameNumber, int64_t, bool&, bool& stop) {
    ++calls;
    EXPECT_EQ(frameNumber, 1);
    EXPECT_EQ(bitmap.Width(), 720);
    bitmap.Fill(RgbColor(0, 0, 255));
    stop = true;
  };
  TOutputOptions options;
  options.ExtOptions = "qscale=1";
  options.DisableAudio = true;
  options.Hook = true;
  Convert(MediaFixtures::Get().PalVideoWithAudio(), dir_.File("stop.avi"), options);
  ExpectFinished();
  EXPECT_EQ(calls, 1);
  const std::string first = FirstFrameRgb(dir_.File("stop.avi"), dir_);
  ASSERT_GE(first.size(), 3u);
  EXPECT_LT(static_cast<unsigned char>(first[0]), 40);
  EXPECT_GT(static_cast<unsigned char>(first[2]), 200);  // the drawing of the hooked frame stayed
  // The next frame is predicted from the first: the decoder's own picture must not have been drawn on.
  auto bluePixels = [](const std::string& rgb) {
    int count = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
      count += static_cast<unsigned char>(rgb[i]) < 40 && static_cast<unsigned char>(rgb[i + 2]) > 200;
    }
    return count;
  };
  const std::string source = FirstFrameRgb(MediaFixtures::Get().PalVideoWithAudio(), dir_, 1);
  const std::string second = FirstFrameRgb(dir_.File("stop.avi"), dir_, 1);
  ASSERT_EQ(second.size(), source.size());
  EXPECT_LT(bluePixels(second), bluePixels(source) + 720 * 576 / 100);
}

// Codec threads change nothing the codec does not itself define: the same frames and the same
// streams, whatever the number of threads.
TEST_F(PipelineTest, ThreadsGiveTheSameLengthAndLayout) {
  const struct {
    const char* Codec;
    const char* Extension;
  } cases[] = {{"mpeg4", ".avi"}, {"libx264", ".mkv"}};
  for (const auto& c : cases) {
    std::vector<test::ProbedFile> probed;
    for (const int threads : {0, 1}) {
      task_ = std::make_unique<TCustomFFmpeg>();
      TOutputOptions out;
      out.VideoCodec = c.Codec;
      out.AudioCodec = "mp2";
      const std::string file = dir_.File("threads" + std::to_string(threads) + c.Extension);
      Convert(MediaFixtures::Get().H264Mp4(), file, out, "threads=" + std::to_string(threads));
      ExpectFinished();
      probed.push_back(Ffprobe(file));
    }
    SCOPED_TRACE(c.Codec);
    ASSERT_EQ(probed[0].Streams.size(), probed[1].Streams.size());
    for (size_t i = 0; i < probed[0].Streams.size(); ++i) {
      for (const char* key : {"codec_type", "codec_name", "width", "height", "pix_fmt", "sample_rate", "channels",
                              "nb_read_frames", "r_frame_rate"}) {
        EXPECT_EQ(probed[0].Streams[i][key], probed[1].Streams[i][key]) << "stream " << i << " " << key;
      }
    }
    EXPECT_NEAR(probed[0].Duration(), probed[1].Duration(), 0.001);
    EXPECT_EQ(probed[0].First("video")["nb_read_frames"], "50");
  }
}

TEST_F(PipelineTest, AudioRateAndChannels) {
  TOutputOptions options;
  options.AudioSampleRate = 44100;
  options.AudioChannels = 2;
  options.AudioCodec = "mp2";
  Convert(MediaFixtures::Get().Mono48kWav(), dir_.File("a.mp2"), options);
  ExpectFinished();
  auto audio = Ffprobe(dir_.File("a.mp2")).First("audio");
  EXPECT_EQ(audio["sample_rate"], "44100");
  EXPECT_EQ(audio["channels"], "2");
  EXPECT_NEAR(Ffprobe(dir_.File("a.mp2")).Duration(), 2.0, 0.1);
}

TEST_F(PipelineTest, LateAudioGetsSilenceWithSyncMethod1) {
  task_->Opt.Verbose = 3;
  TOutputOptions options;
  options.AudioSyncMethod = 1;
  options.AudioCodec = "pcm_s16le";
  options.VideoCodec = "mpeg4";
  Convert(MediaFixtures::Get().LateAudio(), dir_.File("late.avi"), options);
  ExpectFinished();
  // The encoder's delay puts the first sound at 0.475 s: that much silence comes first.
  EXPECT_TRUE(Logged("adding 20947 audio samples of silence"));
  // 2 s of 16-bit mono at 44.1 kHz in all.
  EXPECT_NEAR(static_cast<double>(task_->AudioSize), 176400.0, 176400.0 * 0.03);
}

TEST_F(PipelineTest, ProgressReports) {
  struct Report {
    int File, Frame;
    int64_t Size, Duration, Total;
  };
  std::vector<Report> reports;
  task_->ProgressIntervalUs = 500000;
  task_->OnProgress = [&](TCustomFFmpeg&, int file, int frame, int, float, float, int64_t size, int64_t duration,
                          int64_t total) {
    reports.push_back({file, frame, size, duration, total});
  };
  Convert(MediaFixtures::Get().PalVideoWithAudio(), dir_.File("p.avi"));
  ExpectFinished();
  ASSERT_FALSE(reports.empty());
  EXPECT_LE(reports.size(), 3u);  // a fast conversion: at most a report per half second, then the final one
  const Report& last = reports.back();
  EXPECT_EQ(last.File, -1);
  EXPECT_EQ(last.Frame, 50);
  EXPECT_EQ(last.Size, static_cast<int64_t>(std::filesystem::file_size(dir_.File("p.avi"))));
  EXPECT_NEAR(static_cast<double>(last.Duration), 2000000.0, 100000.0);
  EXPECT_NEAR(static_cast<double>(last.Total), 2000000.0, 100000.0);
  EXPECT_TRUE(Logged("video:"));
  EXPECT_TRUE(Logged("muxing overhead"));
}

// The video starts a second after the sound: while only sound is converted, reports wait for
// the first picture.
TEST_F(PipelineTest, NoReportWithoutAnEncodedFrame) {
  std::vector<int> frames;
  task_->ProgressIntervalUs = 0;  // a report after every packet
  task_->OnProgress = [&](TCustomFFmpeg&, int, int frame, int, float, float, int64_t, int64_t, int64_t) {
    frames.push_back(frame);
  };
  Convert(test::AwkwardFile("late_video.mkv"), dir_.File("late.avi"));
  ExpectFinished();
  ASSERT_GT(frames.size(), 10u);
  EXPECT_GE(*std::min_element(frames.begin(), frames.end()), 1);
  EXPECT_EQ(frames.back(), std::stoi(Ffprobe(dir_.File("late.avi")).First("video")["nb_read_frames"]));
}

TEST_F(PipelineTest, StartWithoutOutputEndsAtOnce) {
  ASSERT_TRUE(task_->OpenInput(MediaFixtures::Get().PalVideoWithAudio()));
  int terminated = 0;
  task_->OnTerminate = [&](TCustomFFmpeg&) { ++terminated; };
  EXPECT_FALSE(task_->Start(true));
  EXPECT_TRUE(task_->Terminated);
  EXPECT_TRUE(task_->Exception);
  EXPECT_EQ(task_->ExceptionMsg, "At least one output file must be specified");
  EXPECT_EQ(terminated, 1);
  EXPECT_FALSE(task_->Start(true));  // a task runs once
}

TEST_F(PipelineTest, UnreadableInputs) {
  const std::string junk = dir_.Write("junk.mp4", std::string(20000, '\x13'));
  EXPECT_FALSE(task_->OpenInput(junk));
  EXPECT_EQ(task_->LastErrorText, junk + ": Invalid data found when processing input");

  const std::string whole = test::ReadFile(MediaFixtures::Get().H264Mp4());
  const std::string truncated = dir_.Write("truncated.mp4", whole.substr(0, whole.size() * 6 / 10));
  EXPECT_FALSE(task_->OpenInput(truncated));
  EXPECT_EQ(task_->LastErrorText, truncated + ": Invalid data found when processing input");

  // An AVI cut short converts what it holds.
  const std::string avi = test::ReadFile(MediaFixtures::Get().PalVideoWithAudio());
  const std::string cut = dir_.Write("cut.avi", avi.substr(0, avi.size() / 2));
  Convert(cut, dir_.File("cut_out.avi"));
  ExpectFinished();
  EXPECT_LT(Ffprobe(dir_.File("cut_out.avi")).Duration(), 1.9);
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// An input's own rate that MPEG-4 cannot count in 16 bits becomes the nearest one it can; the
// nominal rate of a variable-rate file, a timing artefact of 90000/1, gives way to its mean.
TEST_F(PipelineTest, Mpeg4TakesTheNearestRateItCanCount) {
  const struct {
    const char* Input;
    double Low, High;
  } cases[] = {{"variable_rate.mp4", 29, 31},
               {"rate_90000_2999.mp4", 62991.0 / 2099, 62991.0 / 2099},
               {"rate_1000000_66667.mp4", 15, 15}};
  for (const auto& c : cases) {
    task_ = std::make_unique<TCustomFFmpeg>();
    TOutputOptions options;
    options.VideoCodec = "mpeg4";
    Convert(test::AwkwardFile(c.Input), dir_.File("rate.avi"), options);
    ExpectFinished();
    // AVI keeps the encoder's time base as the stream's rate.
    const std::string rate = Ffprobe(dir_.File("rate.avi")).First("video")["avg_frame_rate"];
    const double num = std::stod(rate.substr(0, rate.find('/'))), den = std::stod(rate.substr(rate.find('/') + 1));
    EXPECT_LE(num, 65535) << c.Input;
    EXPECT_GE(num / den, c.Low - 1e-9) << c.Input << " " << rate;
    EXPECT_LE(num / den, c.High + 1e-9) << c.Input << " " << rate;
  }
}

// A file joined from pieces plays its pieces one after another, also where packets are copied;
// a clock that slips back less than a piece is moved on at the muxer, with one warning a stream.
TEST_F(PipelineTest, JoinedPiecesFollowEachOther) {
  TOutputOptions copy;
  copy.VideoCodec = "copy";
  copy.AudioCodec = "copy";
  Convert(test::AwkwardFile("joined.mkv"), dir_.File("joined.mkv"), copy);
  ExpectFinished();
  EXPECT_NEAR(Ffprobe(dir_.File("joined.mkv")).Duration(), 4.0, 0.1);
  EXPECT_TRUE(Logged("go back from 00:00:01.9"));

  const std::string slips = MediaFixtures::Get().MakeOnce("slips_back.mkv", [](const std::string& path) {
    const std::string piece =
        "-f lavfi -i testsrc2=size=160x120:rate=25:duration=0.2 -f lavfi -i sine=duration=0.2 -c:v mpeg4 -c:a mp2";
    test::WriteJoinedPieces({piece, piece}, ".mkv", path);
  });
  task_ = std::make_unique<TCustomFFmpeg>();
  log_.clear();
  Convert(slips, dir_.File("slips.mkv"), copy);
  ExpectFinished();
  Ffprobe(dir_.File("slips.mkv"));
  int warnings = 0;
  for (const auto& line : log_) warnings += line.second.find("its time is moved forward") != std::string::npos;
  EXPECT_EQ(warnings, 2);  // video and audio
}

// Packets that do not decode are skipped and reported once a burst; silence takes their place,
// so that the sound keeps its length where only the count of samples tells time (AVI).
TEST_F(PipelineTest, DamagedSoundKeepsItsLength) {
  TOutputOptions options;
  options.AudioCodec = "pcm_s16le";
  Convert(test::AwkwardFile("damaged_sound.mkv"), dir_.File("damaged.avi"), options);
  ExpectFinished();
  int bursts = 0, skipped = 0;
  const std::string head = "Error while decoding stream #0.1 (Audio): ";
  for (const auto& line : log_) {
    if (line.second.rfind(head, 0) != 0) continue;
    ++bursts;
    skipped += std::stoi(line.second.substr(head.size()));
  }
  EXPECT_GE(bursts, 1);
  EXPECT_GT(skipped, bursts);  // one of the bursts spans several packets
  // 2 s of 16-bit mono; without the silence a twentieth would be missing.
  EXPECT_NEAR(static_cast<double>(task_->AudioSize), 2 * 44100 * 2, 2 * 44100 * 2 * 0.015);
}

// A video track without frames is left out and the sound converts; one mapped by hand fails
// the task with the same words instead of reaching the scaler.
TEST_F(PipelineTest, VideoTrackWithoutFrames) {
  Convert(test::AwkwardFile("no_video_frames.mkv"), dir_.File("sound.avi"));
  ExpectFinished();
  EXPECT_TRUE(Logged("no video frames in stream #0.0"));
  EXPECT_EQ(Ffprobe(dir_.File("sound.avi")).Count("video"), 0);

  task_ = std::make_unique<TCustomFFmpeg>();
  ASSERT_TRUE(task_->OpenInput(test::AwkwardFile("no_video_frames.mkv")));
  TOutputOptions options;
  options.ExtOptions = "map=0.1\nmap=0.0";
  ASSERT_TRUE(ApplyOutputOptions(*task_, &options, dir_.File("mapped.avi"))) << task_->LastErrorText;
  task_->Dispatch("newvideo", "");
  task_->Start(false);
  EXPECT_TRUE(task_->Exception);
  EXPECT_EQ(task_->ExceptionMsg, "no video frames in stream #0.0");
}

// Encoders that take fewer channels get the nearest layout they take, most channels first.
TEST_F(PipelineTest, SurroundSoundIntoEncodersWithFewerChannels) {
  const struct {
    const char* Codec;
    const char* Channels;
  } cases[] = {{"mp2", "2"}, {"ac3", "6"}};
  for (const auto& c : cases) {
    task_ = std::make_unique<TCustomFFmpeg>();
    TOutputOptions options;
    options.AudioCodec = c.Codec;
    Convert(test::AwkwardFile("surround_7_1.mkv"), dir_.File("sound.mkv"), options);
    ExpectFinished();
    EXPECT_EQ(Ffprobe(dir_.File("sound.mkv")).First("audio")["channels"], c.Channels) << c.Codec;
    EXPECT_TRUE(
        Logged(std::string("Requested channel count unsupported using closest supported (") + c.Channels + ")"));
  }
}

// Timing that would make repeated frames or silence without end is refused; a still picture
// looped for a given time converts.
TEST_F(PipelineTest, TimingWithoutBound) {
  TOutputOptions withSilence;
  withSilence.AudioSyncMethod = 1;
  Convert(test::AwkwardFile("mono_8k.wav"), dir_.File("late.wav"), withSilence, "itsoffset=99999");
  EXPECT_TRUE(task_->Exception);
  EXPECT_NE(task_->ExceptionMsg.find("leaves a gap of 27:46:39.000"), std::string::npos) << task_->ExceptionMsg;

  const std::string still = MediaFixtures::Get().MakeOnce("still.png", [](const std::string& path) {
    MediaFixtures::RunFfmpeg("-f lavfi -i testsrc2=size=160x120 -frames:v 1 " + test::ShellQuote(path));
  });
  task_ = std::make_unique<TCustomFFmpeg>();
  TOutputOptions second;
  second.ExtOptions = "t=1";
  Convert(still, dir_.File("still.avi"), second, "loop_input");
  ExpectFinished();
  EXPECT_NEAR(Ffprobe(dir_.File("still.avi")).Duration(), 1.0, 0.1);
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// The 16-bit samples of a WAV file's data chunk.
std::vector<int16_t> WavSamples(const std::string& path) {
  const std::string bytes = test::ReadFile(path);
  std::vector<int16_t> samples;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = static_cast<uint8_t>(bytes[at + 4]) | static_cast<uint8_t>(bytes[at + 5]) << 8 |
                          static_cast<uint8_t>(bytes[at + 6]) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 7])) << 24;
    if (bytes.compare(at, 4, "data") == 0) {
      for (size_t i = at + 8; i + 1 < bytes.size() && i + 1 < at + 8 + size; i += 2) {
        samples.push_back(
            static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
      }
      break;
    }
    at += 8 + size + (size & 1);
  }
  return samples;
}

// Every sample is scaled by the volume in 256ths, rounded, and clipped where it would leave the
// 16-bit range: never wrapped round to the other sign.
TEST_F(PipelineTest, VolumeScalesAndClipsEverySample) {
  const std::string loud = MediaFixtures::Get().MakeOnce("loud_sine.wav", [](const std::string& path) {
    MediaFixtures::RunFfmpeg("-f lavfi -i " + test::ShellQuote("aevalsrc=0.9*sin(2*PI*441*t):s=44100:d=0.5") +
                             " -c:a pcm_s16le " + test::ShellQuote(path));
  });
  const std::vector<int16_t> source = WavSamples(loud);
  ASSERT_EQ(source.size(), 22050u);
  ASSERT_GT(*std::max_element(source.begin(), source.end()), 29000);
  for (const int volume : {128, 512, 0}) {
    SCOPED_TRACE(testing::Message() << "volume " << volume);
    task_ = std::make_unique<TCustomFFmpeg>();
    TOutputOptions options;
    options.AudioCodec = "pcm_s16le";
    options.AudioVolume = volume;
    const std::string out = dir_.File("volume" + std::to_string(volume) + ".wav");
    Convert(loud, out, options);
    ExpectFinished();
    const std::vector<int16_t> scaled = WavSamples(out);
    ASSERT_EQ(scaled.size(), source.size());
    int wrong = 0, clipped = 0;
    for (size_t i = 0; i < source.size(); ++i) {
      const int expected = std::clamp((source[i] * volume + 128) >> 8, -32768, 32767);
      wrong += scaled[i] != expected;
      clipped += expected == 32767 || expected == -32768;
    }
    EXPECT_EQ(wrong, 0);
    if (volume == 512) {
      EXPECT_GT(clipped, 5000);
    }
  }
}

// Decoding starts at the key frame before the start position; the frames up to the position are
// decoded but not kept. Frame n of the source has the grey level 4n.
TEST_F(PipelineTest, StartBetweenKeyFramesKeepsNothingBeforeIt) {
  const std::string ramp = MediaFixtures::Get().MakeOnce("grey_ramp.avi", [](const std::string& path) {
    MediaFixtures::RunFfmpeg(
        "-f lavfi -i " + test::ShellQuote("color=c=black:s=64x48:r=25:d=2,format=gray,geq=lum='4*N'") +
        " -pix_fmt yuv420p -c:v mpeg4 -q:v 2 -g 25 -sc_threshold 1000000000 " + test::ShellQuote(path));
  });
  TInputOptions in;
  in.StartTime = 1400000;  // frame 35; the key frame before it is frame 25
  ApplyInputOptions(*task_, in);
  ASSERT_TRUE(task_->OpenInput(ramp)) << task_->LastErrorText;
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.ExtOptions = "qscale=2";
  ASSERT_TRUE(ApplyOutputOptions(*task_, &options, dir_.File("started.avi"))) << task_->LastErrorText;
  task_->Start(false);
  ExpectFinished();
  EXPECT_EQ(Ffprobe(dir_.File("started.avi")).First("video")["nb_read_frames"], "15");
  const std::string grey = dir_.File("first.gray");
  MediaFixtures::RunFfmpeg("-i " + test::ShellQuote(dir_.File("started.avi")) +
                           " -frames:v 1 -f rawvideo -pix_fmt gray " + test::ShellQuote(grey));
  const std::string first = test::ReadFile(grey);
  ASSERT_EQ(first.size(), 64u * 48u);
  EXPECT_NEAR(static_cast<unsigned char>(first[64 * 24 + 32]), 4 * 35, 2);  // frame 34 would be 136
}

}  // namespace
}  // namespace quillon
