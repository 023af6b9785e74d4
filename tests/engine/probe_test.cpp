/*
 * Tests TAVProbe, which opens a media file or adopts an AVFormatContext that is already open, and
 * answers stream counts, first indices, per-stream and per-file records, and a multi-line info
 * text. The fixture loads the engine's libraries before each test and collects logger messages
 * sent by this probe alone into a list guarded by a mutex, so tests can check that each error
 * message is also logged at its level. A closed probe answers -1 or empty values, and a bad index
 * clears the returned record and sets a message. The free formatting helpers are tested on their
 * own, without the fixture.
 */
#include "engine/probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <vector>

#include "engine/ffmpeg_api.h"
#include "engine/ffmpeg_exception.h"
#include "engine/loader.h"
#include "engine/logger.h"
#include "engine/utils.h"
#include "platform/text.h"
#include "support/ffprobe.h"
#include "support/media_fixtures.h"
#include "support/real_sources.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using test::MediaFixtures;

// Splits the text on '\n' with getline, so a final newline does not add an empty last element.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ProbeTest : public ::testing::Test {
protected:
  // Libraries must be loaded before any probe call. Turning off the main-thread trigger lets the
  // callback run straight from the logging call, and the mutex guards log_ because that call may
  // come from another thread. Messages from any sender other than probe_ are dropped.
  void SetUp() override {
    ASSERT_TRUE(FFmpegLoader().LoadSet(kEngineSet)) << FFmpegLoader().LastLoaderError();
    TFFLogger& logger = TFFLogger::Instance();
    logger.SetTriggerEventInMainThread(false);
    logger.SetOnLog([this](const void* sender, uint32_t, TLogLevel level, const std::string& msg) {
      if (sender != &probe_) return;
      std::lock_guard lock(mutex_);
      log_.push_back({level, msg});
    });
  }
  // The callback captures this, so it is removed before the fixture goes away.
  void TearDown() override { TFFLogger::Instance().SetOnLog(nullptr); }

  // Returns a copy taken under the lock, so callers can read it while logging goes on.
  std::vector<std::pair<TLogLevel, std::string>> Log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

  TAVProbe probe_;
  std::mutex mutex_;
  std::vector<std::pair<TLogLevel, std::string>> log_;
};

// Every query on a probe that never loaded a file falls back to -1 or empty, and "file not
// loaded." is logged as a warning, not an error.
TEST_F(ProbeTest, ClosedProbeAnswersMinusOneAndFileNotLoaded) {
  EXPECT_EQ(probe_.StreamCount(), -1);
  EXPECT_EQ(probe_.FileSize(), -1);
  EXPECT_EQ(probe_.FirstVideoStream(), -1);
  EXPECT_EQ(probe_.VideoStreamCount(), -1);
  const TFileStreamInfo info = probe_.GetFileStreamInfo();
  EXPECT_EQ(info.Duration, -1);
  EXPECT_EQ(info.BitRate, -1);
  EXPECT_EQ(info.Year, -1);
  EXPECT_TRUE(info.Title.empty());
  EXPECT_EQ(probe_.LastErrMsg(), "file not loaded.");
  EXPECT_EQ(probe_.GetInfoText(), "");
  EXPECT_FALSE(probe_.IsVideoStream(0));
  EXPECT_EQ(probe_.FileName(), "");
  ASSERT_FALSE(Log().empty());
  EXPECT_EQ(Log().back(), std::make_pair(llWarning, std::string("file not loaded.")));
}

// After loading, CurrentStream defaults to the first video stream, 0. CloseFile resets the counts,
// the first indices and the current stream to -1.
TEST_F(ProbeTest, CountsAndFirstIndicesOfATwoStreamFile) {
  const std::string path = MediaFixtures::Get().TaggedVideo();
  ASSERT_TRUE(probe_.LoadFile(path)) << probe_.LastErrMsg();
  EXPECT_EQ(probe_.StreamCount(), 2);
  EXPECT_EQ(probe_.ProgramCount(), 0);
  EXPECT_EQ(probe_.VideoStreamCount(), 1);
  EXPECT_EQ(probe_.AudioStreamCount(), 1);
  EXPECT_EQ(probe_.SubtitleStreamCount(), 0);
  EXPECT_EQ(probe_.FirstVideoStream(), 0);
  EXPECT_EQ(probe_.FirstAudioStream(), 1);
  EXPECT_EQ(probe_.FirstSubtitleStream(), -1);
  EXPECT_EQ(probe_.CurrentStream(), 0);
  EXPECT_EQ(probe_.FileSize(), static_cast<int64_t>(std::filesystem::file_size(path)));
  EXPECT_EQ(probe_.FileName(), path);
  EXPECT_EQ(probe_.FormatName(), "matroska,webm");
  EXPECT_EQ(probe_.ForcedFormat(), "");
  EXPECT_TRUE(probe_.IsVideoStream(0));
  EXPECT_FALSE(probe_.IsAudioStream(0));
  EXPECT_TRUE(probe_.IsAudioStream(1));

  probe_.CloseFile();
  EXPECT_EQ(probe_.StreamCount(), -1);
  EXPECT_EQ(probe_.FirstAudioStream(), -1);
  EXPECT_EQ(probe_.CurrentStream(), -1);
}

// The size reported is the picture as shown: a clip held upright (stored 160x96, turned a
// quarter clockwise) and one mirrored first, and an anamorphic DVD picture's shape.
TEST_F(ProbeTest, ShownSizeAndTurn) {
  // A 90-degree turn swaps the stored 160x96 into a shown 96x160 with aspect 96/160 = 0.6. A
  // 180-degree turn keeps 160x96, giving about 1.667, and mirroring does not change the size. The
  // 720x576 anamorphic picture reports 16:9, not 720/576 = 1.25.
  const struct {
    std::string File;
    int Width, Height, Rotation;
    bool Mirrored;
    double Aspect;
  } cases[] = {{test::RotatedMp4(90), 96, 160, 90, false, 0.6},
               {test::RotatedMp4(180), 160, 96, 180, false, 160.0 / 96},
               {test::RotatedMp4(90, true), 96, 160, 90, true, 0.6},
               {test::Anamorphic(true), 720, 576, 0, false, 16.0 / 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    // An empty format name lets the content decide the format, and -1 asks for the file's video
    // stream rather than a literal index.
    ASSERT_TRUE(probe_.LoadFile(c.File, "")) << probe_.LastErrMsg();
    const TVideoStreamInfo video = probe_.GetVideoStreamInfo(-1);
    EXPECT_EQ(video.Width, c.Width);
    EXPECT_EQ(video.Height, c.Height);
    EXPECT_EQ(video.Rotation, c.Rotation);
    EXPECT_EQ(video.Mirrored, c.Mirrored);
    EXPECT_NEAR(video.AspectRatio, c.Aspect, 0.01);
  }
}

// A forced format name is accepted and reported back by ForcedFormat. The video start of 11000 µs
// shows as 11 in StartTime, and the file's "artist" tag fills Author.
TEST_F(ProbeTest, StreamAndFileInformation) {
  ASSERT_TRUE(probe_.LoadFile(MediaFixtures::Get().TaggedVideo(), "matroska")) << probe_.LastErrMsg();
  EXPECT_EQ(probe_.ForcedFormat(), "matroska");

  const TVideoStreamInfo video = probe_.GetVideoStreamInfo(-1);
  EXPECT_EQ(video.Width, 320);
  EXPECT_EQ(video.Height, 240);
  EXPECT_NEAR(video.AspectRatio, 4.0 / 3.0, 0.001);  // the pictures' own ratio
  EXPECT_EQ(video.PixelFormat, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(video.FrameRateNum, 15);
  EXPECT_EQ(video.FrameRateDen, 1);
  EXPECT_EQ(video.CodecName, "mpeg4(MPEG-4 part 2)");
  EXPECT_EQ(video.Codec, "mpeg4");
  EXPECT_EQ(video.StartTimeUs, 11000);
  EXPECT_EQ(video.StartTime, 11);   // milliseconds in Matroska
  EXPECT_EQ(video.DurationUs, -1);  // Matroska keeps stream durations as tags only
  EXPECT_EQ(video.Language, "");

  const TAudioStreamInfo audio = probe_.GetAudioStreamInfo(-1);
  EXPECT_EQ(audio.Language, "eng");
  EXPECT_EQ(audio.Channels, 1);
  EXPECT_EQ(audio.SampleRate, 44100);
  EXPECT_EQ(audio.SampleFormat, AV_SAMPLE_FMT_S16P);
  EXPECT_EQ(audio.CodecName, "mp2(MP2 (MPEG audio layer 2))");
  EXPECT_EQ(audio.Codec, "mp2");

  const TFileStreamInfo file = probe_.GetFileStreamInfo();
  EXPECT_EQ(file.StartTime, 0);
  EXPECT_EQ(file.Duration, 1019000);
  EXPECT_GT(file.BitRate, 0);
  EXPECT_EQ(file.Title, "Quill Test");
  EXPECT_EQ(file.Author, "Someone");  // stored as "artist"
  EXPECT_EQ(file.Timestamp, 1577934245);
  EXPECT_EQ(file.Album, "");
}

// On an audio-only file, asking for video gives "no video stream." and a record cleared to -1 or
// empty, and CurrentStream falls back to the first audio stream. Later cases tell an out-of-range
// index apart from a stream of the wrong kind.
TEST_F(ProbeTest, IndexErrorsGiveTheirMessagesAndClearedRecords) {
  ASSERT_TRUE(probe_.LoadFile(MediaFixtures::Get().AudioOnly()));
  const TVideoStreamInfo video = probe_.GetVideoStreamInfo(-1);
  EXPECT_EQ(probe_.LastErrMsg(), "no video stream.");
  EXPECT_EQ(video.Width, -1);
  EXPECT_EQ(video.Height, -1);
  EXPECT_EQ(video.BitRate, -1);
  EXPECT_EQ(video.DurationUs, -1);
  EXPECT_EQ(video.AspectRatio, -1.0f);
  EXPECT_EQ(video.CodecName, "");
  EXPECT_EQ(probe_.CurrentStream(), 0);  // no video: the first audio stream

  ASSERT_TRUE(probe_.LoadFile(MediaFixtures::Get().PalVideoWithAudio()));
  const struct {
    std::function<void()> Call;
    const char* Message;
  } cases[] = {
      {[&] { EXPECT_EQ(probe_.GetAudioStreamInfo(5).SampleRate, -1); }, "stream index #5 is invalid."},
      {[&] { EXPECT_EQ(probe_.GetVideoStreamInfo(2).Width, -1); }, "stream index #2 is invalid."},
      {[&] { EXPECT_EQ(probe_.GetVideoStreamInfo(1).Width, -1); }, "stream #1 is not video stream."},
      {[&] { EXPECT_EQ(probe_.GetAudioStreamInfo(0).Channels, -1); }, "stream #0 is not audio stream."},
      {[&] { EXPECT_FALSE(probe_.IsAudioStream(-1)); }, "stream index #-1 is invalid."},
      {[&] { EXPECT_FALSE(probe_.IsVideoStream(2)); }, "stream index #2 is invalid."},
  };
  // Each lambda makes its own check on the cleared value, then the message and the last log entry,
  // at llError, are compared.
  for (const auto& c : cases) {
    c.Call();
    EXPECT_EQ(probe_.LastErrMsg(), c.Message);
    EXPECT_EQ(Log().back(), std::make_pair(llError, std::string(c.Message)));
  }
}

// An unknown forced format fails before the file is opened. A missing file and a non-media file
// give error texts prefixed with the path, and every failed load leaves StreamCount at -1.
TEST_F(ProbeTest, OpeningFailures) {
  EXPECT_FALSE(probe_.LoadFile(MediaFixtures::Get().AudioOnly(), "nosuchformat"));
  EXPECT_EQ(probe_.LastErrMsg(), "Unknown input format: nosuchformat");
  EXPECT_EQ(probe_.StreamCount(), -1);

  test::TempDir dir;
  const std::string missing = dir.File("missing.avi");
  EXPECT_FALSE(probe_.LoadFile(missing));
  EXPECT_EQ(probe_.LastErrMsg(), missing + ": No such file or directory");

  const std::string garbage = dir.Write("garbage.txt", "hello, this is not a media file\n");
  EXPECT_FALSE(probe_.LoadFile(garbage));
  EXPECT_EQ(probe_.LastErrMsg(), garbage + ": Invalid data found when processing input");
  EXPECT_EQ(probe_.StreamCount(), -1);

  // Through the engine's own file protocol.
  ASSERT_TRUE(probe_.LoadFile(kUnicodePrefix + MediaFixtures::Get().AudioOnly())) << probe_.LastErrMsg();
  // FileName reports the path without kUnicodePrefix.
  EXPECT_EQ(probe_.FileName(), MediaFixtures::Get().AudioOnly());
  EXPECT_EQ(probe_.AudioStreamCount(), 1);
}

// The probe reads an attached context but does not own it: after CloseFile the caller's context
// can still be read and attached again, and the caller closes it itself before the final
// CloseFile.
TEST_F(ProbeTest, AttachedContextIsNotClosedByTheProbe) {
  AVFormatContext* context = nullptr;
  ASSERT_EQ(ff.avformat_open_input(&context, MediaFixtures::Get().PalVideoWithAudio().c_str(), nullptr, nullptr), 0);
  ASSERT_GE(ff.avformat_find_stream_info(context, nullptr), 0);
  probe_.AttachContext(context);
  EXPECT_EQ(probe_.StreamCount(), 2);
  EXPECT_EQ(probe_.FormatName(), "avi");
  probe_.CloseFile();
  EXPECT_EQ(probe_.StreamCount(), -1);
  // Still ours: the sanitizer would report a second close or a read of freed memory.
  EXPECT_EQ(context->nb_streams, 2u);
  probe_.AttachContext(context);
  EXPECT_EQ(probe_.VideoStreamCount(), 1);
  ff.avformat_close_input(&context);
  probe_.CloseFile();
}

// With the scaling library unloaded, both LoadFile and AttachContext throw FFmpegException, and
// the library set is reloaded afterwards for later tests.
TEST_F(ProbeTest, MissingScalingLibraryThrows) {
  FFmpegLoader().UnloadSet({liSWScale});
  try {
    probe_.LoadFile(MediaFixtures::Get().AudioOnly());
    FAIL() << "no error";
  } catch (const FFmpegException& e) {
    EXPECT_STREQ(e.what(), "LibSwScale not loaded.");
  }
  EXPECT_THROW(probe_.AttachContext(nullptr), FFmpegException);
  ASSERT_TRUE(FFmpegLoader().LoadSet(kEngineSet));
}

// FormatFileSize moves to a larger unit only when the value is strictly above 1024 of the smaller
// one: 1024 stays "1024 Byte", and 1073741824 = 1024^3 stays "1024.00 MB", while 3221225472 =
// 3×1024^3 becomes "3.00 GB". FormatRate prints whole values without decimals, shortens whole
// thousands to "k" (90000 gives 90k, but 1001 stays as is), and gives other values two decimals.
// TagDisplayName maps tag ids with a case-sensitive match and returns unknown ids unchanged.
TEST(ProbeFormatting, SizesRatesDurationsAndTagNames) {
  EXPECT_EQ(FormatFileSize(3221225472LL), "3.00 GB");
  EXPECT_EQ(FormatFileSize(1073741824LL), "1024.00 MB");
  EXPECT_EQ(FormatFileSize(3 * 1048576LL), "3.00 MB");
  EXPECT_EQ(FormatFileSize(2048), "2.00 KB");
  EXPECT_EQ(FormatFileSize(1024), "1024 Byte");
  EXPECT_EQ(FormatFileSize(0), "0 Byte");

  // The input is in microseconds: 3723456000 µs = 3723.456 s = 1 h, 2 min and 3.456 s.
  EXPECT_EQ(FormatTime(3723456000LL), "01:02:03.456");

  EXPECT_EQ(FormatRate(30000.0 / 1001, "fps"), ", 29.97 fps");
  EXPECT_EQ(FormatRate(25, "tbr"), ", 25 tbr");
  EXPECT_EQ(FormatRate(90000, "tbn"), ", 90k tbn");
  EXPECT_EQ(FormatRate(1000, "tbn"), ", 1k tbn");
  EXPECT_EQ(FormatRate(1001, "tbn"), ", 1001 tbn");
  EXPECT_EQ(FormatRate(100000, "tbn"), ", 100k tbn");
  EXPECT_EQ(FormatRate(12.5, "fps"), ", 12.50 fps");

  EXPECT_EQ(TagDisplayName("TIT2"), "title");
  EXPECT_EQ(TagDisplayName("TP1"), "artist");
  EXPECT_EQ(TagDisplayName("TYER"), "year");
  EXPECT_EQ(TagDisplayName("tit2"), "tit2");  // exact comparison
  EXPECT_EQ(TagDisplayName("encoder"), "encoder");
}

TEST_F(ProbeTest, InfoTextOfATaggedFile) {
  // The UTC zone makes the "Time Stamp" line the same on every machine.
  setenv("TZ", "UTC", 1);
  tzset();
  const std::string path = MediaFixtures::Get().TaggedVideo();
  ASSERT_TRUE(probe_.LoadFile(path));
  const std::vector<std::string> lines = Lines(probe_.GetInfoText());
  // The size as the file system has it, in KB between 1 KB and 1 MB; the rate as ffprobe reads it.
  const auto size = std::filesystem::file_size(path);
  ASSERT_GT(size, 1024u);
  ASSERT_LE(size, 1048576u);
  // The bit rate comes from ffprobe and is printed in kb/s after integer division by 1000.
  const long long bitRate = std::stoll(test::Ffprobe(path).Format.at("bit_rate"));
  // In the metadata lines, keys are padded to a 16-character column and keep the case they have in
  // the file.
  const std::vector<std::string> expected = {
      "File Name: " + path,
      "Format Name: matroska,webm",
      "Format Long Name: Matroska / WebM",
      Format("File Size: %.2f KB", static_cast<double>(size) / 1024),
      "Duration: 00:00:01.019",
      "StartTime: 0.000000",
      Format("Bit Rate: %lld kb/s", bitRate / 1000),
      "Time Stamp: 2020-01-02 03:04:05",
      "Metadata:",
      "  title           : Quill Test",
      "  encoder         : Lavf",
      "  creation_time   : 2020-01-02T03:04:05.000000Z",
      "  ARTIST          : Someone",
      "Stream #0, 1/1000: Video: mpeg4 (Simple Profile), yuv420p, 320x240 [SAR 1:1 DAR 4:3], PAR 4:3 DAR 16:9, "
      "15 fps, 15 tbr, 1k tbn, 15 tbc, StartTime: 0.011000, Duration: N/A",
      "  Metadata:",
      "    DURATION        : 00:00:01.011000000",
      "Stream #1(eng), 1/1000: Audio: mp2, 44100 Hz, mono, s16p, 384 kb/s, StartTime: 0.000000, Duration: N/A",
      "  Metadata:",
      "    ENCODER         : Lavc mp2",
      "    DURATION        : 00:00:01.019000000",
  };
  // The sizes are compared separately and the loop runs only to the shorter length, so a missing
  // or extra line still leaves a diff for every line in common.
  EXPECT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < std::min(lines.size(), expected.size()); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i;
}

// Programs come first with their streams; a stream whose only tag is its language has no block.
TEST_F(ProbeTest, InfoTextOfATransportStream) {
  // Only the program header, the program metadata and the two stream lines at the end are checked
  // in detail, and the audio stream, with only its language tag, has no metadata block of its own.
  ASSERT_TRUE(probe_.LoadFile(MediaFixtures::Get().TransportStream()));
  const std::vector<std::string> lines = Lines(probe_.GetInfoText());
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[4], "Duration: 00:00:01.018");
  EXPECT_EQ(lines[5], "StartTime: 1.422456");
  EXPECT_EQ(lines[7], "Program 1 FFmpeg@Service01");
  EXPECT_EQ(lines[8], "  Metadata:");
  EXPECT_EQ(lines[9], "    service_name    : Service01");
  EXPECT_EQ(lines[10], "    service_provider: FFmpeg");
  EXPECT_EQ(lines[11],
            "Stream #0[0x100], 1/90000: Video: mpeg2video (Main) ([2][0][0][0] / 0x0002), yuv420p(tv, progressive), "
            "320x240 [SAR 1:1 DAR 4:3], 29.97 fps, 29.97 tbr, 90k tbn, 29.97 tbc, StartTime: 1.433367, "
            "Duration: 00:00:01.001");
  EXPECT_EQ(lines[12],
            "Stream #1[0x101](eng), 1/90000: Audio: mp2 ([3][0][0][0] / 0x0003), 44100 Hz, mono, fltp, 384 kb/s, "
            "StartTime: 1.422456, Duration: 00:00:01.018");
}

}  // namespace
}  // namespace quillon
