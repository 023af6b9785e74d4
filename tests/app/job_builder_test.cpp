/*
 * Checks BuildJob, which turns a row's record, a job profile read from the format catalogue and
 * the user's settings, and the source's video facts into output and input options. It also checks
 * the helpers of the newer formats: frame size limits, the size-goal bit rate, refusal notes and
 * work priority. Both fixtures write the user's keys for one format code into a fresh settings
 * file before each build but keep the record, so a test's crop or brightness carries into its
 * later builds. The first fixture covers zoom, size, audio and DVD options; the second covers rate
 * control, tags, audio-only and copy formats.
 */
#include "app/job_builder.h"

#include <gtest/gtest.h>

#include "app/recording_prompt.h"
#include "platform/text.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

class JobBuilderTest : public ::testing::Test {
protected:
  // The catalogue names two formats: code 9 writes avi, and code 1 writes ntsc-dvd in mpg files.
  JobBuilderTest()
      : catalogue_(dir_.Write("quillonformat.ini", "[formatInfo9]\nFormat=avi\nFileExt=avi\n"
                                                   "[formatInfo1]\nFormat=ntsc-dvd\nFileExt=mpg\n")),
        settings_(dir_.File("quillonmain.ini")) {}

  // The profile's user keys, then the job.
  TOutputOptions Build(const std::string& userKeys, int width, int height, const std::string& zoom,
                       int code = 9, bool hasVideo = true, double sampleAspect = 1.0) {
    settings_ = IniFile(dir_.Write("quillonmain.ini", "[formatInfo" + std::to_string(code) + "]\n" + userKeys));
    record_.ZoomMode = zoom;
    TOutputOptions output;
    // Copies the record's crop into the output only when some side is positive, before BuildJob
    // sees it.
    if (record_.CropTop > 0 || record_.CropBottom > 0 || record_.CropLeft > 0 || record_.CropRight > 0) {
      output.CropTop = record_.CropTop;
      output.CropBottom = record_.CropBottom;
      output.CropLeft = record_.CropLeft;
      output.CropRight = record_.CropRight;
    }
    // Reset on each build, since BuildJob writes into it, for example the vn=1 of a profile
    // without video.
    input_ = TInputOptions{};
    BuildJob(record_, ReadJobProfile(catalogue_, settings_, code), output,
             TSourceVideo{hasVideo, width, height, 2500000, sampleAspect}, input_, prompt_);
    return output;
  }

  test::TempDir dir_;
  IniFile catalogue_;
  IniFile settings_;
  TlvFilesRecord record_;
  TInputOptions input_;
  test::RecordingPrompt prompt_;
};

const char* kVideo = "paraVideoEncoder=mpeg4\nparaAudioEncoder=mp2\n";

// Anamorphic sources are fitted by their shape as shown (16:9 DVD: 720x576 with pixels 64:45
// wide), come out with square pixels, and "as source" means the size as shown.
TEST_F(JobBuilderTest, ZoomModesOfAnamorphicSources) {
  // SAR 64/45 makes 720x576 show as 1024x576, so letterboxing into 640x480 gives 640x360 with
  // 60-row bars and setsar=1 for square pixels. Pixels of 16/15 show as 768x576, the frame's own
  // 4:3 shape, so there are no bars.
  const double pal169 = 64.0 / 45.0, ntsc169 = 32.0 / 27.0, pal43 = 16.0 / 15.0;
  const struct {
    const char* Size;
    int SW, SH;
    double Sar;
    const char* Zoom;
    const char* FrameSize;
    const char* Filters;
    int CropLeft;
  } cases[] = {
      {"640x480", 720, 576, pal169, "lbox", "640x360", "pad=640:480:0:60,setsar=1", 0},
      {"640x480", 720, 480, ntsc169, "lbox", "640x360", "pad=640:480:0:60,setsar=1", 0},
      {"640x360", 720, 576, pal169, "lbox", "640x360", "pad=640:360:0:0,setsar=1", 0},
      {"640x480", 720, 576, pal43, "lbox", "640x480", "pad=640:480:0:0,setsar=1", 0},
      {"as source", 720, 576, pal169, "lbox", "1024x576", "pad=1024:576:0:0,setsar=1", 0},
      {"as source", 720, 576, pal169, "full", "1024x576", "", -1},
      // Shown 1024 wide: (16/9 - 4/3) x 720 / 2 = 160 pixels off each side, not 0.
      {"640x480", 720, 576, pal169, "pan", "640x480", "", 160},
  };
  for (const auto& c : cases) {
    const TOutputOptions out =
        Build(std::string(kVideo) + "paraVideoSize=" + c.Size + "\n", c.SW, c.SH, c.Zoom, 9, true, c.Sar);
    const std::string label = std::string(c.Zoom) + " " + std::to_string(c.SW) + "x" + std::to_string(c.SH) + " " + c.Size;
    EXPECT_EQ(out.FrameSize, c.FrameSize) << label;
    EXPECT_EQ(out.VideoFilters, c.Filters) << label;
    // -1 marks a case whose crop is not checked.
    if (c.CropLeft >= 0) {
      EXPECT_EQ(out.CropLeft, c.CropLeft) << label;
    }
  }
}

TEST_F(JobBuilderTest, ZoomModes) {
  const struct {
    const char* Size;
    int SW, SH;
    const char* Zoom;
    const char* FrameSize;
    const char* Aspect;
    const char* Filters;
    int CropTop, CropLeft;
  } cases[] = {
      {"320x180", 640, 480, "lbox", "240x180", "240:180", "pad=320:180:40:0", 0, 0},
      {"640x480", 1280, 720, "lbox", "640x360", "640:360", "pad=640:480:0:60", 0, 0},
      {"352x288", 720, 576, "lbox", "352x280", "352:280", "pad=352:288:0:4", 0, 0},
      {"320x240", 640, 480, "lbox", "320x240", "320:240", "pad=320:240:0:0", 0, 0},
      // Bars are rounded down to even sizes: (288 - 198) div 4 x 2 = 44, not 45.
      {"352x288", 1280, 720, "lbox", "352x200", "352:200", "pad=352:288:0:44", 0, 0},
      // even(Trunc(640 / 2.4)) = 266: (352 - 266) div 4 x 2 = 42, not 43.
      {"352x200", 640, 480, "lbox", "268x200", "268:200", "pad=352:200:42:0", 0, 0},
      // A source far wider than the frame keeps a few lines: a 0-line picture has no aspect ratio.
      {"320x240", 4096, 16, "lbox", "320x4", "320:4", "pad=320:240:0:118", 0, 0},
      {"320x240", 16, 4096, "lbox", "4x240", "4:240", "pad=320:240:158:0", 0, 0},
      {"320x240", 1920, 1080, "pan", "320x240", "320:240", "", 0, 426},
      {"320x240", 720, 576, "pan", "320x240", "320:240", "", 152, 0},
      {"320x240", 640, 480, "pan", "320x240", "320:240", "", 0, 0},
      {"as source", 720, 576, "full", "720x576", "720:576", "", -1, -1},
      {"320x240", 640, 480, "center", "320x240", "320:240", "pad=640:480:0:0:black", -1, -1},
  };
  // Letterbox fits the source's shape into the frame and pads the rest. 640x480 into 320x180 gives
  // 240x180 with (320 - 240) / 2 = 40 on the left, and 720x576 into 352x288 gives 352x280 with 4
  // rows above.
  for (const auto& c : cases) {
    const TOutputOptions out = Build(std::string(kVideo) + "paraVideoSize=" + c.Size + "\n", c.SW, c.SH, c.Zoom);
    const std::string label = std::string(c.Zoom) + " " + std::to_string(c.SW) + "x" + std::to_string(c.SH);
    EXPECT_EQ(out.FrameSize, c.FrameSize) << label;
    EXPECT_EQ(out.FrameAspectRatio, c.Aspect) << label;
    EXPECT_EQ(out.VideoFilters, c.Filters) << label;
    // Pan crops equal amounts from opposite sides, so top must equal bottom and left must equal
    // right; -1 skips the check.
    if (c.CropTop >= 0) {
      EXPECT_EQ(out.CropTop, c.CropTop) << label;
      EXPECT_EQ(out.CropBottom, c.CropTop) << label;
      EXPECT_EQ(out.CropLeft, c.CropLeft) << label;
      EXPECT_EQ(out.CropRight, c.CropLeft) << label;
    }
  }
}

TEST_F(JobBuilderTest, LetterboxWithCropCutsOnceInTheFilter) {
  record_.CropLeft = 8;
  record_.CropRight = 8;
  const TOutputOptions out = Build(std::string(kVideo) + "paraVideoSize=320x240\n", 640, 480, "lbox");
  EXPECT_EQ(out.FrameAspectRatio, "320:240");
  // FrameSize stays empty because the crop, scale and pad filter makes the frame itself; the
  // crop's 624 is 640 less 8 on each side.
  EXPECT_EQ(out.FrameSize, "");
  EXPECT_EQ(out.VideoFilters, "crop=8:0:624:480,scale=320:240,pad=320:240:0:0");
  // The filter crops; the crop fields would cut the picture a second time.
  EXPECT_EQ(out.CropLeft, 0);
  EXPECT_EQ(out.CropRight, 0);
}

TEST_F(JobBuilderTest, H263TakesItsOwnSizes) {
  const struct {
    const char* Asked;
    const char* Result;
  } cases[] = {{"400x300", "704x576"}, {"352x288", "352x288"}, {"320x240", "352x288"}, {"176x144", "176x144"}};
  for (const auto& c : cases) {
    const TOutputOptions out =
        Build(std::string("paraVideoEncoder=h263\nparaVideoSize=") + c.Asked + "\n", 720, 576, "full");
    // h263 takes only some sizes, and an asked size between them becomes one of them: 400x300
    // gives 704x576 and 320x240 gives 352x288.
    EXPECT_EQ(out.FrameSize, c.Result) << c.Asked;
  }
}

TEST_F(JobBuilderTest, SizeWithoutAnXAsksTheQuestion) {
  prompt_.Answer = false;
  // With no size key the question is asked, and answering no keeps the source's 720x576.
  EXPECT_EQ(Build(kVideo, 720, 576, "full").FrameSize, "720x576");
  ASSERT_EQ(prompt_.Questions.size(), 1u);
  EXPECT_EQ(prompt_.Questions[0], "Error output Video Size.Use the default size 320x240?");
  prompt_.Answer = true;
  EXPECT_EQ(Build(std::string(kVideo) + "paraVideoSize=x240\n", 720, 576, "full").FrameSize, "320x240");
  // A part that is not a number takes the source's value silently.
  EXPECT_EQ(Build(std::string(kVideo) + "paraVideoSize=ax240\n", 720, 576, "full").FrameSize, "720x240");
  // Only the missing key and the empty width asked; ax240 did not.
  EXPECT_EQ(prompt_.Questions.size(), 2u);
}

TEST_F(JobBuilderTest, ProfileWithoutVideo) {
  // With no video encoder key, video and subtitles are off and vn=1 goes to the input. The audio
  // takes libfaac at 44100 Hz and 128000 bit/s, with the one channel the key asks for.
  const TOutputOptions out = Build("paraChannel=1\n", 720, 576, "lbox");
  EXPECT_EQ(input_.ExtOptions, "vn=1");
  EXPECT_TRUE(out.DisableVideo);
  EXPECT_TRUE(out.DisableSubtitle);
  EXPECT_EQ(out.AudioCodec, "libfaac");
  EXPECT_EQ(out.AudioChannels, 1);
  EXPECT_EQ(out.AudioSampleRate, 44100);
  EXPECT_EQ(out.AudioBitrate, 128000);
  EXPECT_EQ(out.AudioVolume, -1) << "a missing volume leaves the level as it is";
  EXPECT_TRUE(out.FrameSize.empty());
}

TEST_F(JobBuilderTest, AudioValues) {
  const struct {
    const char* Keys;
    int Bitrate;
    int Volume;
    bool Disabled;
  } cases[] = {
      {"paraAudioEncoder=mp2\nparaAudioBitRate=12.2\nparaVolume=256\n", 12200, -1, false},
      {"paraAudioEncoder=mp2\nparaAudioBitRate=as source\n", -1, -1, false},
      {"paraAudioEncoder=mp2\nparaVolume=512\n", 128000, 512, false},
      {"", 128000, -1, true},
  };
  // Audio bit rates are kbit/s with decimals, so 12.2 gives 12200, and as source gives -1. A
  // volume of 256 leaves the level at -1 while 512 is passed on, and no audio encoder turns audio
  // off.
  for (const auto& c : cases) {
    const TOutputOptions out = Build(std::string("paraVideoEncoder=mpeg4\nparaVideoSize=320x240\n") + c.Keys, 640, 480,
                                     "full");
    EXPECT_EQ(out.AudioBitrate, c.Bitrate) << c.Keys;
    EXPECT_EQ(out.AudioVolume, c.Volume) << c.Keys;
    EXPECT_EQ(out.DisableAudio, c.Disabled) << c.Keys;
  }
  // A volume that is not a number makes BuildJob throw EConvertError.
  EXPECT_THROW(Build(std::string(kVideo) + "paraVideoSize=320x240\nparaVolume=loud\n", 640, 480, "full"),
               EConvertError);
  // libamr_nb is passed on as the libopencore_amrnb encoder.
  EXPECT_EQ(Build("paraVideoEncoder=mpeg4\nparaAudioEncoder=libamr_nb\n", 640, 480, "full").AudioCodec,
            "libopencore_amrnb");
}

TEST_F(JobBuilderTest, VideoValuesAndTargets) {
  const TOutputOptions out = Build(std::string(kVideo) + "paraVideoSize=320x240\nparaFrameRate=25\nparaVideoBitRate=800\n",
                                   640, 480, "full");
  EXPECT_EQ(out.VideoCodec, "mpeg4");
  EXPECT_EQ(out.ForceFormat, "avi");
  EXPECT_EQ(out.FrameRate, "25");
  EXPECT_EQ(out.VideoBitrate, 800000);
  // As source takes the fixture's 2500000.
  EXPECT_EQ(Build(std::string(kVideo) + "paraVideoBitRate=as source\n", 640, 480, "full").VideoBitrate, 2500000);

  // Code 1 is the ntsc-dvd format. With no source video its output sets Target 3 and NormType 2,
  // letterbox gives a 16:9 aspect, and video is disabled.
  const TOutputOptions dvd = Build("paraVideoEncoder=mpeg2video\nparaVideoSize=720x480\n", 0, 0, "lbox", 1, false);
  EXPECT_EQ(dvd.Target, 3);
  EXPECT_EQ(dvd.NormType, 2);
  EXPECT_EQ(dvd.FrameAspectRatio, "16:9");
  EXPECT_TRUE(dvd.DisableVideo);

  const TOutputOptions x264 = Build("paraVideoEncoder=libx264\nparaVideoSize=320x240\n", 640, 480, "full");
  EXPECT_EQ(x264.VideoPreset, "libx264-mp4");
  // A wmv3 encoder leaves VideoCodec empty.
  EXPECT_EQ(Build("paraVideoEncoder=wmv3\nparaVideoSize=320x240\n", 640, 480, "full").VideoCodec, "");
}

TEST(ModernFrameSize, LimitsNeverEnlargeAndKeepTheShape) {
  const struct {
    const char* Choice;
    int SW, SH;
    int Width, Height;
  } cases[] = {
      {"as source", 1920, 1080, 1920, 1080}, {"1080p", 3840, 2160, 1920, 1080}, {"720p", 1920, 1080, 1280, 720},
      {"720p", 640, 360, 640, 360},          {"480p", 1920, 1080, 854, 480},    {"480p", 1440, 1080, 640, 480},
      {"2160p", 1280, 720, 1280, 720},       {"480p", 721, 577, 600, 480},      {"as source", 853, 481, 852, 480},
      {"640x360", 1920, 1080, 640, 360},     {"huge", 1920, 1080, 0, 0},         {"1080p", 0, 0, 0, 0},
  };
  // Named limits shrink to their height, keep the shape with even sides and never enlarge.
  // 1920x1080 at 480p is 853.3 wide and given as 854, 721x577 gives 600x480, and 853x481 as source
  // becomes 852x480. An unknown choice or a zero source gives 0x0.
  for (const auto& c : cases) {
    const TFrameSize size = ModernFrameSize(c.Choice, c.SW, c.SH);
    EXPECT_EQ(size.Width, c.Width) << c.Choice << " of " << c.SW << "x" << c.SH;
    EXPECT_EQ(size.Height, c.Height) << c.Choice << " of " << c.SW << "x" << c.SH;
  }
}

TEST(SizeGoal, AudioShareComesOffFirst) {
  // 10 MB over 100 s is 800 kbit/s less the container's half percent; 128 kbit/s of it sound.
  EXPECT_EQ(SizeGoalVideoBitrate(10, 100000000, 128000), 796000 - 128000);
  // A goal smaller than the sound alone leaves nothing for video, so the result is 0 rather than a
  // negative rate.
  EXPECT_EQ(SizeGoalVideoBitrate(0.01, 100000000, 128000), 0) << "a goal below the sound's own size";
  EXPECT_EQ(SizeGoalVideoBitrate(10, -1, 0), 0) << "no length, no plan";
}

class ModernJobTest : public ::testing::Test {
protected:
  // The catalogue's i-keys pick zero-based entries of their lists: iSpeed=1 gives medium and
  // iAudioBitRate=1 gives 192. Code 100 is H.264 in mp4, 101 H.265 in mp4, 102 H.265 in Matroska,
  // 200 audio-only mp3, and 300 copies the source's streams.
  ModernJobTest()
      : catalogue_(dir_.Write("quillonformat.ini",
                              "[formatInfo100]\nFormat=mp4\nFileExt=mp4\nVideoSize=as source,1080p,720p\n"
                              "VideoEncoder=H.264\nAudioEncoder=AAC\nAudioBitRate=128,192\niAudioBitRate=1\n"
                              "RateControl=Quality,Bit rate,Size\nQualityRange=0-51\nQualityDefault=23\n"
                              "Speed=fast,medium\niSpeed=1\n"
                              "[formatInfo102]\nFormat=matroska\nFileExt=mkv\nVideoEncoder=H.265 HEVC\n"
                              "AudioEncoder=Opus\nRateControl=Quality\nQualityRange=0-51\nQualityDefault=28\n"
                              "Speed=medium\n"
                              "[formatInfo101]\nFormat=mp4\nFileExt=mp4\nVideoEncoder=H.265 HEVC\nAudioEncoder=AAC\n"
                              "[formatInfo200]\nFormat=mp3\nFileExt=mp3\nVideoEncoder=null\nAudioEncoder=MP3\n"
                              "RateControl=Quality,Bit rate\nQualityRange=0-9\nQualityDefault=2\n"
                              "[formatInfo300]\nFormat=matroska\nFileExt=mkv\nVideoEncoder=Same as source\n"
                              "AudioEncoder=Same as source\n")),
        settings_(dir_.File("quillonmain.ini")) {}

  TOutputOptions Build(int code, const std::string& userKeys = "") {
    settings_ = IniFile(dir_.Write("quillonmain.ini", "[formatInfo" + std::to_string(code) + "]\n" + userKeys));
    TOutputOptions output;
    input_ = TInputOptions{};
    BuildJob(record_, ReadJobProfile(catalogue_, settings_, code), output, source_, input_, prompt_);
    return output;
  }
  static std::string Value(const TOutputOptions& output, const std::string& name) {
    std::string found = "<none>";
    for (const auto& [n, v] : output.OptionLines) {
      if (n == name) found = v;
    }
    return found;
  }

  test::TempDir dir_;
  IniFile catalogue_;
  IniFile settings_;
  TlvFilesRecord record_;
  TInputOptions input_;
  // The sixth value, 10000000, is DurationUs, the 10 s the size goal spreads over.
  TSourceVideo source_{true, 1920, 1080, 8000000, 1.0, 10000000, true, 160000, 1};
  test::RecordingPrompt prompt_;
};

TEST_F(ModernJobTest, RateControlModes) {
  // Nothing stored: the catalogue's defaults.
  const TOutputOptions quality = Build(100);
  EXPECT_EQ(quality.VideoCodec, "libx264");
  EXPECT_EQ(quality.ForceFormat, "mp4");
  // With nothing stored, crf comes from QualityDefault, b:v is 0 so the quality alone sets the
  // rate, and the frame takes the first size, as source.
  EXPECT_EQ(Value(quality, "crf"), "23");
  EXPECT_EQ(Value(quality, "b:v"), "0");
  EXPECT_EQ(Value(quality, "preset"), "medium");
  EXPECT_EQ(Value(quality, "movflags"), "+faststart");
  EXPECT_EQ(quality.VideoPreset, "") << "the old H.264 presets carry bit rates of their own";
  EXPECT_EQ(quality.FrameSize, "1920x1080");
  EXPECT_EQ(quality.AudioCodec, "libfaac");
  EXPECT_EQ(quality.AudioBitrate, 192000);
  EXPECT_FALSE(quality.TwoPass);

  const TOutputOptions bitrate = Build(100, "paraRateControl=bitrate\nparaVideoBitRate=3000\nparaVideoSize=720p\n");
  EXPECT_EQ(bitrate.VideoBitrate, 3000000);
  EXPECT_EQ(Value(bitrate, "crf"), "<none>");
  EXPECT_EQ(bitrate.FrameSize, "1280x720");

  const TOutputOptions size = Build(100, "paraRateControl=size\nparaSize=12.5\nparaSpeed=fast\n");
  // Size mode runs two passes at the rate that fits 12.5 MB over the source's 10 s, with 192
  // kbit/s of sound.
  EXPECT_TRUE(size.TwoPass);
  EXPECT_EQ(size.VideoBitrate, SizeGoalVideoBitrate(12.5, 10000000, 192000));
  EXPECT_EQ(Value(size, "preset"), "fast");

  // Values outside what the format offers convert as its defaults.
  const TOutputOptions odd = Build(100, "paraRateControl=loud\nparaQuality=99\nparaSpeed=warp\n");
  EXPECT_EQ(Value(odd, "crf"), "23");
  EXPECT_EQ(Value(odd, "preset"), "medium");
  // A trim's length is what the size goal spreads over.
  source_.DurationUs = 100000000;
  TlvFilesRecord trimmed;
  record_.TrimLength = 0;
  TOutputOptions trim;
  trim.RecordingTime = 10000000;
  settings_ = IniFile(dir_.Write("quillonmain.ini", "[formatInfo100]\nparaRateControl=size\nparaSize=10\n"));
  BuildJob(record_, ReadJobProfile(catalogue_, settings_, 100), trim, source_, input_, prompt_);
  EXPECT_EQ(trim.VideoBitrate, SizeGoalVideoBitrate(10, 10000000, 192000));
}

TEST_F(ModernJobTest, TagsAudioAloneAndCopies) {
  EXPECT_EQ(Build(101).VideoTag, "hvc1");
  EXPECT_EQ(Build(102).VideoTag, "") << "Matroska needs no tag";
  EXPECT_EQ(Value(Build(102), "movflags"), "<none>");

  const TOutputOptions mp3 = Build(200);
  EXPECT_TRUE(mp3.DisableVideo);
  EXPECT_EQ(input_.ExtOptions, "vn=1");
  // The audio-only format maps only the first sound track and passes its quality default of 2 as
  // aq.
  EXPECT_EQ(Value(mp3, "aq"), "2");
  EXPECT_EQ(Value(mp3, "map"), "0:1") << "the first sound track";

  const TOutputOptions copy = Build(300);
  EXPECT_EQ(copy.VideoCodec, "copy");
  EXPECT_EQ(copy.AudioCodec, "copy");
  EXPECT_EQ(copy.SubtitleCodec, "copy");
  // Copying the streams sets no frame size.
  EXPECT_EQ(copy.FrameSize, "");

  // A brightness change cannot be copied, yet the row is not refused. The note says the video is
  // encoded again, and the build uses libx264 at crf 18 while the sound is still copied.
  record_.Brightness = 300;
  std::string note;
  EXPECT_EQ(ModernRowRefusal(ReadJobProfile(catalogue_, settings_, 300), record_, source_, &note), "");
  EXPECT_NE(note.find("encoded again with H.264"), std::string::npos);
  const TOutputOptions edited = Build(300);
  EXPECT_EQ(edited.VideoCodec, "libx264");
  EXPECT_EQ(edited.AudioCodec, "copy");
  EXPECT_EQ(Value(edited, "crf"), "18");

  // An audio format is refused for a source with no sound.
  source_.HasAudio = false;
  EXPECT_EQ(ModernRowRefusal(ReadJobProfile(catalogue_, settings_, 200), record_, source_, nullptr),
            "The file has no sound to convert to an audio format");
}

TEST(WorkPriority, FromTheSetting) {
  // A setting of 0 gives idle and 3 gives lowest, while 7 keeps the priority passed in.
  EXPECT_EQ(PriorityFromSetting(0, tpNormal), tpIdle);
  EXPECT_EQ(PriorityFromSetting(3, tpNormal), tpLowest);
  EXPECT_EQ(PriorityFromSetting(7, tpLower), tpLower);
}

}  // namespace
}  // namespace quillon
