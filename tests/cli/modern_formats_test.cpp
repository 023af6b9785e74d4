#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>

#include "support/ffprobe.h"
#include "support/media_fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

// The format groups of today's files: MP4, MKV, WebM and MOV video, audio alone, and copies,
// through quillon-batch with the shipped catalogue and first settings.
namespace quillon {
namespace {

using test::Ffprobe;
using test::MediaFixtures;
using test::ShellQuote;
using Result = test::ProcessResult;

Result RunBatch(const std::string& arguments) { return test::RunProcess(std::string(QUILLON_BATCH) + " " + arguments); }
Result RunQtranscode(const std::string& arguments) {
  return test::RunProcess(std::string(QTRANSCODE) + " " + arguments);
}

// Sources made once for the whole suite: a 1080p H.264/AAC clip, a PAL DV clip and a FLAC file.
class ModernFormatsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    sources_ = new test::TempDir;
    const auto make = [](const std::string& name, const std::string& args) {
      const std::string path = sources_->File(name);
      MediaFixtures::RunFfmpeg(args + " " + ShellQuote(path));
      return path;
    };
    // 10 pictures a second keep the encoders quick; the size is what matters.
    hd_ = make("hd.mp4",
               "-f lavfi -i testsrc2=size=1920x1080:rate=10:duration=2 -f lavfi -i sine=frequency=440:duration=2 "
               "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 10 -c:a aac -ac 2");
    dv_ = make("dv.dv",
               "-f lavfi -i testsrc2=size=720x576:rate=25:duration=2 -f lavfi -i sine=sample_rate=48000:duration=2 "
               "-target pal-dv -ac 2");
    flac_ = make("sound.flac", "-f lavfi -i sine=frequency=300:sample_rate=44100:duration=2 -c:a flac");
  }
  static void TearDownTestSuite() {
    delete sources_;
    sources_ = nullptr;
  }

  // Converts with the shipped files (copied: the options are stored in them) and returns the run.
  Result Convert(int code, const std::string& options, const std::string& files) {
    const std::string settings = dir_.File("settings.ini");
    if (!std::filesystem::exists(settings)) std::filesystem::copy_file(SHIPPED_SETTINGS, settings);
    return RunBatch("--settings " + ShellQuote(settings) + " --catalogue " + ShellQuote(SHIPPED_CATALOGUE) +
                    " --format " + std::to_string(code) + " --output " + ShellQuote(Folder(code)) + " " + options +
                    " " + files);
  }
  std::string Folder(int code) { return dir_.File("out" + std::to_string(code)); }

  static test::TempDir* sources_;
  static std::string hd_, dv_, flac_;
  test::TempDir dir_;
};

test::TempDir* ModernFormatsTest::sources_ = nullptr;
std::string ModernFormatsTest::hd_, ModernFormatsTest::dv_, ModernFormatsTest::flac_;

// The top-level boxes of an MP4 or MOV file, in order.
std::vector<std::string> TopLevelBoxes(const std::string& path) {
  const std::string bytes = test::ReadFile(path);
  std::vector<std::string> boxes;
  size_t at = 0;
  while (at + 8 <= bytes.size()) {
    uint64_t size = 0;
    for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    boxes.push_back(bytes.substr(at + 4, 4));
    if (size == 1 && at + 16 <= bytes.size()) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    }
    if (size < 8) break;
    at += size;
  }
  return boxes;
}

// The checksums of a stream's packets as they are stored, without their times.
std::vector<std::string> PacketChecksums(const std::string& path, const std::string& stream) {
  const Result result = test::RunProcess("ffmpeg -v error -i " + ShellQuote(path) + " -map 0:" + stream +
                                         " -c copy -f framemd5 -");
  std::vector<std::string> sums;
  std::istringstream lines(result.Output);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    // stream, dts, pts, duration, size, payload checksum[, side data]: the payload alone.
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i < 6 && std::getline(fields, field, ','); ++i) {
    }
    sums.push_back(field);
  }
  return sums;
}

// Every new format takes each of the three sources; ffprobe reads the container, the codecs, the
// picture size and the length. The fastest speeds keep the encoders quick.
TEST_F(ModernFormatsTest, EveryFormatConvertsEachSource) {
  const struct {
    int Code;
    const char* Speed;
    const char* Extension;
    const char* Container;
    const char* Video;  // "" where the format has no picture
    const char* Audio;
  } formats[] = {
      {100, "ultrafast", "mp4", "mov,mp4", "h264", "aac"},  {101, "ultrafast", "mp4", "mov,mp4", "hevc", "aac"},
      {102, "ultrafast", "mkv", "matroska", "hevc", "opus"}, {103, "8", "webm", "matroska", "vp9", "opus"},
      {104, "13", "webm", "matroska", "av1", "opus"},        {105, "", "mov", "mov,mp4", "prores", "pcm_s16le"},
      {200, "", "mp3", "mp3", "", "mp3"},                    {201, "", "m4a", "mov,mp4", "", "aac"},
      {202, "", "flac", "flac", "", "flac"},                 {203, "", "opus", "ogg", "", "opus"},
      {204, "", "ogg", "ogg", "", "vorbis"},                 {205, "", "wav", "wav", "", "pcm_s16le"},
  };
  const struct {
    std::string* Path;
    const char* Stem;
    int Width, Height;  // as shown: DV's 4:3 pictures come out with square pixels
  } sources[] = {{&hd_, "hd", 1920, 1080}, {&dv_, "dv", 768, 576}, {&flac_, "sound", 0, 0}};
  for (const auto& f : formats) {
    SCOPED_TRACE("format " + std::to_string(f.Code));
    const std::string speed = *f.Speed ? std::string("--speed ") + f.Speed : "";
    const Result result = Convert(f.Code, speed, ShellQuote(hd_) + " " + ShellQuote(dv_) + " " + ShellQuote(flac_));
    ASSERT_EQ(result.Status, 0) << result.Output;
    for (const auto& s : sources) {
      SCOPED_TRACE(s.Stem);
      const auto probed = Ffprobe(Folder(f.Code) + "/" + s.Stem + "_(new)." + f.Extension, test::ProbeDepth::Packets);
      EXPECT_EQ(probed.Format.at("format_name").rfind(f.Container, 0), 0U) << probed.Format.at("format_name");
      const bool picture = *f.Video && s.Width > 0;
      ASSERT_EQ(probed.Count("video"), picture ? 1 : 0);
      if (picture) {
        const auto video = probed.First("video");
        EXPECT_EQ(video.at("codec_name"), f.Video);
        EXPECT_EQ(video.at("width"), std::to_string(s.Width));
        EXPECT_EQ(video.at("height"), std::to_string(s.Height));
      }
      ASSERT_EQ(probed.Count("audio"), 1);
      EXPECT_EQ(probed.First("audio").at("codec_name"), f.Audio);
      EXPECT_NEAR(probed.Duration(), 2.0, 0.1);
    }
  }
}

// What a browser needs of an MP4: the index before the media, and the avc1 and mp4a tags (hvc1
// for H.265, which Apple's players ask for).
TEST_F(ModernFormatsTest, Mp4PlaysWhileDownloading) {
  for (int code : {100, 101}) {
    ASSERT_EQ(Convert(code, "--speed ultrafast", ShellQuote(hd_)).Status, 0);
    const std::string output = Folder(code) + "/hd_(new).mp4";
    const std::vector<std::string> boxes = TopLevelBoxes(output);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(moov, boxes.end());
    EXPECT_LT(moov, mdat) << "code " << code;
    const auto probed = Ffprobe(output, test::ProbeDepth::Packets);
    EXPECT_EQ(probed.First("video").at("codec_tag_string"), code == 100 ? "avc1" : "hvc1");
    EXPECT_EQ(probed.First("audio").at("codec_tag_string"), "mp4a");
  }
}

// A size goal lands within 5 % of the asked size over 30 seconds, through two passes whose logs
// leave nothing behind in the output folder.
TEST_F(ModernFormatsTest, SizeGoalIsMet) {
  const std::string source = dir_.File("thirty.mp4");
  MediaFixtures::RunFfmpeg(
      "-f lavfi -i testsrc2=size=480x270:rate=25:duration=30 -f lavfi -i anoisesrc=duration=30:amplitude=0.2 "
      "-c:v libx264 -preset ultrafast -crf 10 -c:a aac -ac 2 " +
      ShellQuote(source));
  const struct {
    int Code;
    const char* Speed;
    const char* Extension;
  } cases[] = {{100, "veryfast", "mp4"}, {101, "ultrafast", "mp4"}, {103, "8", "webm"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.Code));
    const Result result = Convert(c.Code, std::string("--size 2 --speed ") + c.Speed, ShellQuote(source));
    ASSERT_EQ(result.Status, 0) << result.Output;
    const std::string output = Folder(c.Code) + "/thirty_(new)." + c.Extension;
    EXPECT_NEAR(static_cast<double>(std::filesystem::file_size(output)), 2e6, 2e6 * 0.05);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(Folder(c.Code))) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"thirty_(new)." + std::string(c.Extension)});
  }
}

// The copy formats keep every packet of the source; a container that cannot hold a stream says
// which; a row with edits has its picture made again with H.264 and its sound copied.
TEST_F(ModernFormatsTest, CopyKeepsPackets) {
  ASSERT_EQ(Convert(300, "", ShellQuote(hd_) + " " + ShellQuote(dv_) + " " + ShellQuote(flac_)).Status, 0);
  ASSERT_EQ(Convert(301, "", ShellQuote(hd_)).Status, 0);
  for (const std::string& output : {Folder(300) + "/hd_(new).mkv", Folder(301) + "/hd_(new).mp4"}) {
    SCOPED_TRACE(output);
    EXPECT_EQ(PacketChecksums(output, "v"), PacketChecksums(hd_, "v"));
    EXPECT_EQ(PacketChecksums(output, "a"), PacketChecksums(hd_, "a"));
  }
  EXPECT_EQ(PacketChecksums(Folder(300) + "/dv_(new).mkv", "v"), PacketChecksums(dv_, "v"));
  EXPECT_EQ(PacketChecksums(Folder(300) + "/sound_(new).mkv", "a"), PacketChecksums(flac_, "a"));

  for (const auto& [file, message] :
       {std::pair{dv_, "The mp4 container cannot carry stream #0.0 (Video, dvvideo)"},
        std::pair{flac_, "The mp4 container cannot carry stream #0.0 (Audio, flac)"}}) {
    const Result refused = Convert(301, "", ShellQuote(file));
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Output.find(message), std::string::npos) << refused.Output;
  }

  const Result edited = Convert(300, "--brightness 300", ShellQuote(dv_));
  ASSERT_EQ(edited.Status, 0) << edited.Output;
  EXPECT_NE(edited.Output.find("encoded again with H.264"), std::string::npos) << edited.Output;
  const std::string output = Folder(300) + "/dv_(new_1).mkv";
  const auto probed = Ffprobe(output, test::ProbeDepth::Packets);
  EXPECT_EQ(probed.First("video").at("codec_name"), "h264");
  EXPECT_EQ(PacketChecksums(output, "a"), PacketChecksums(dv_, "a"));
}

// A copy cannot begin between key frames: a trim's start moves back to the key frame before it,
// the row says so, and its end stays where it was.
TEST_F(ModernFormatsTest, CopiedTrimStartsOnAKeyFrame) {
  const std::string source = dir_.File("keys.mp4");
  MediaFixtures::RunFfmpeg("-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -f lavfi -i sine=duration=4 "
                           "-c:v libx264 -g 25 -keyint_min 25 -sc_threshold 0 -c:a aac " +
                           ShellQuote(source));
  const Result result = Convert(300, "--trim 1.5-3.5", ShellQuote(source));
  ASSERT_EQ(result.Status, 0) << result.Output;
  EXPECT_NE(result.Output.find("Copied from the key frame at 1.00 s, 0.50 s before the trim's start"),
            std::string::npos)
      << result.Output;
  const auto probed = Ffprobe(Folder(300) + "/keys_(new).mkv", test::ProbeDepth::Packets);
  EXPECT_NEAR(probed.Duration(), 2.6, 0.15);
  EXPECT_NEAR(std::stod(probed.First("video").at("nb_read_packets")), 63, 2) << "1.0 s to 3.5 s at 25 a second";
}

// An audio format takes the first sound track and refuses a file without one, saying why.
TEST_F(ModernFormatsTest, AudioFormatsNeedSound) {
  const std::string silent = dir_.File("silent.mp4");
  MediaFixtures::RunFfmpeg("-f lavfi -i testsrc2=size=160x120:rate=10:duration=1 -c:v libx264 " +
                           ShellQuote(silent));
  const std::string twoTracks = dir_.File("two.mkv");
  MediaFixtures::RunFfmpeg("-f lavfi -i sine=frequency=300:duration=1 -f lavfi -i sine=frequency=900:duration=3 "
                           "-map 0 -map 1 -c:a flac " +
                           ShellQuote(twoTracks));
  const Result result = Convert(202, "", ShellQuote(silent) + " " + ShellQuote(twoTracks));
  EXPECT_EQ(result.Status, 1);
  EXPECT_NE(result.Output.find("silent.mp4: The file has no sound to convert to an audio format"), std::string::npos)
      << result.Output;
  EXPECT_NEAR(Ffprobe(Folder(202) + "/two_(new).flac").Duration(), 1.0, 0.1) << "the first track, not the longest";
  EXPECT_FALSE(std::filesystem::exists(Folder(202) + "/silent_(new).flac"));
}

TEST_F(ModernFormatsTest, RateControlOptionsAreChecked) {
  const struct {
    int Code;
    const char* Options;
    const char* Message;
  } cases[] = {
      {100, "--quality 52", "--quality takes 0 to 51 for MP4 - H.264 Video (*.mp4)"},
      {103, "--quality 64", "--quality takes 0 to 63 for WebM - VP9 Video (*.webm)"},
      {100, "--quality 20 --size 5", "--quality, --bitrate and --size exclude each other"},
      {100, "--speed warp", "--speed takes one of ultrafast, superfast"},
      {100, "--bitrate 0", "--bitrate takes 1 to 1000000 kbit/s"},
      {100, "--size -3", "--size takes megabytes"},
      {200, "--size 3", "MP3 - MPEG Layer-3 Audio (*.mp3) offers no size goal"},
      {9, "--quality 20", "AVI Video (*.avi) has no rate control"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    const Result result = Convert(c.Code, c.Options, ShellQuote(flac_));
    EXPECT_EQ(result.Status, 2);
    EXPECT_NE(result.Output.find(c.Message), std::string::npos) << result.Output;
  }
  // With --save what is asked is stored in the format's section, as the settings window would.
  ASSERT_EQ(Convert(200, "--quality 6 --save", ShellQuote(flac_)).Status, 0);
  const std::string settings = test::ReadFile(dir_.File("settings.ini"));
  EXPECT_NE(settings.find("[formatInfo200]"), std::string::npos);
  EXPECT_NE(settings.find("paraQuality=6"), std::string::npos);
}

// The engine's own vocabulary: what an encoder or container cannot take is refused by name.
TEST_F(ModernFormatsTest, EngineRefusesWhatTheEncoderCannotDo) {
  const struct {
    const char* Options;
    const char* Output;
    const char* Message;
  } cases[] = {
      {"-vcodec mpeg4 -crf 20", "x.avi", "The encoder mpeg4 has no option \"crf\""},
      {"-vcodec libsvtav1 -preset 20", "x.webm", "The encoder libsvtav1 does not take \"20\" for option \"preset\""},
      {"-vcodec mpeg4 -movflags +faststart", "x.avi", "The avi container has no option \"movflags\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    const Result result = RunQtranscode("-i " + ShellQuote(hd_) + " " + c.Options + " " + ShellQuote(dir_.File(c.Output)));
    EXPECT_NE(result.Status, 0);
    EXPECT_NE(result.Output.find(c.Message), std::string::npos) << result.Output;
  }
  const std::string output = dir_.File("crf.webm");
  const Result fine = RunQtranscode("-i " + ShellQuote(hd_) + " -c:v libvpx-vp9 -crf 40 -b:v 0 -cpu-used 8 -s 320x180 " +
                                    "-c:a libopus " + ShellQuote(output));
  ASSERT_EQ(fine.Status, 0) << fine.Output;
  EXPECT_EQ(Ffprobe(output, test::ProbeDepth::Packets).First("video").at("codec_name"), "vp9");
}

}  // namespace
}  // namespace quillon
