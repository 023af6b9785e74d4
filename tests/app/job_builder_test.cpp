#include "app/job_builder.h"

#include <gtest/gtest.h>

#include "app/recording_prompt.h"
#include "platform/text.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

class JobBuilderTest : public ::testing::Test {
protected:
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
    if (record_.CropTop > 0 || record_.CropBottom > 0 || record_.CropLeft > 0 || record_.CropRight > 0) {
      output.CropTop = record_.CropTop;
      output.CropBottom = record_.CropBottom;
      output.CropLeft = record_.CropLeft;
      output.CropRight = record_.CropRight;
    }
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
  for (const auto& c : cases) {
    const TOutputOptions out = Build(std::string(kVideo) + "paraVideoSize=" + c.Size + "\n", c.SW, c.SH, c.Zoom);
    const std::string label = std::string(c.Zoom) + " " + std::to_string(c.SW) + "x" + std::to_string(c.SH);
    EXPECT_EQ(out.FrameSize, c.FrameSize) << label;
    EXPECT_EQ(out.FrameAspectRatio, c.Aspect) << label;
    EXPECT_EQ(out.VideoFilters, c.Filters) << label;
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
    EXPECT_EQ(out.FrameSize, c.Result) << c.Asked;
  }
}

TEST_F(JobBuilderTest, SizeWithoutAnXAsksTheQuestion) {
  prompt_.Answer = false;
  EXPECT_EQ(Build(kVideo, 720, 576, "full").FrameSize, "720x576");
  ASSERT_EQ(prompt_.Questions.size(), 1u);
  EXPECT_EQ(prompt_.Questions[0], "Error output Video Size.Use the default size 320x240?");
  prompt_.Answer = true;
  EXPECT_EQ(Build(std::string(kVideo) + "paraVideoSize=x240\n", 720, 576, "full").FrameSize, "320x240");
  // A part that is not a number takes the source's value silently.
  EXPECT_EQ(Build(std::string(kVideo) + "paraVideoSize=ax240\n", 720, 576, "full").FrameSize, "720x240");
  EXPECT_EQ(prompt_.Questions.size(), 2u);
}

TEST_F(JobBuilderTest, ProfileWithoutVideo) {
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
  for (const auto& c : cases) {
    const TOutputOptions out = Build(std::string("paraVideoEncoder=mpeg4\nparaVideoSize=320x240\n") + c.Keys, 640, 480,
                                     "full");
    EXPECT_EQ(out.AudioBitrate, c.Bitrate) << c.Keys;
    EXPECT_EQ(out.AudioVolume, c.Volume) << c.Keys;
    EXPECT_EQ(out.DisableAudio, c.Disabled) << c.Keys;
  }
  EXPECT_THROW(Build(std::string(kVideo) + "paraVideoSize=320x240\nparaVolume=loud\n", 640, 480, "full"),
               EConvertError);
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
  EXPECT_EQ(Build(std::string(kVideo) + "paraVideoBitRate=as source\n", 640, 480, "full").VideoBitrate, 2500000);

  const TOutputOptions dvd = Build("paraVideoEncoder=mpeg2video\nparaVideoSize=720x480\n", 0, 0, "lbox", 1, false);
  EXPECT_EQ(dvd.Target, 3);
  EXPECT_EQ(dvd.NormType, 2);
  EXPECT_EQ(dvd.FrameAspectRatio, "16:9");
  EXPECT_TRUE(dvd.DisableVideo);

  const TOutputOptions x264 = Build("paraVideoEncoder=libx264\nparaVideoSize=320x240\n", 640, 480, "full");
  EXPECT_EQ(x264.VideoPreset, "libx264-mp4");
  EXPECT_EQ(Build("paraVideoEncoder=wmv3\nparaVideoSize=320x240\n", 640, 480, "full").VideoCodec, "");
}

TEST(WorkPriority, FromTheSetting) {
  EXPECT_EQ(PriorityFromSetting(0, tpNormal), tpIdle);
  EXPECT_EQ(PriorityFromSetting(3, tpNormal), tpLowest);
  EXPECT_EQ(PriorityFromSetting(7, tpLower), tpLower);
}

}  // namespace
}  // namespace quillon
