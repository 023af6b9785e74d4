// Whole conversions with every effect: drawn on the frames' own planes and drawn on RGB pictures
// converted from and back into them, the two compared with ffmpeg's psnr filter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "editing/compositor.h"
#include "engine/component.h"
#include "platform/bmp_file.h"
#include "support/media_fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using test::MediaFixtures;
using test::ShellQuote;

// Without loss, so that the outputs differ only by the drawing.
void Convert(const std::string& source, const std::string& output, const TEffectRecord& effects, bool onPlanes) {
  TZAvuzuZAR engine;
  engine.TriggerEventInMainThread = false;
  // HookPlanes chooses whether the hook receives the frame's own planes or an RGB bitmap; the two
  // flags check that only the chosen kind arrived.
  engine.HookPlanes = onPlanes;
  ASSERT_TRUE(engine.LoadLibraries("/nonexistent/LibAV")) << engine.LastError();
  const int task = engine.AddTask(source);
  ASSERT_GE(task, 0) << engine.LastError();
  TOutputOptions options;
  // ffv1 keeps every pixel and audio is dropped, so the two outputs can differ only where the
  // drawing differs.
  options.VideoCodec = "ffv1";
  options.DisableAudio = true;
  options.Hook = true;
  ASSERT_TRUE(engine.SetOutputFile(task, output, &options)) << engine.LastError();
  TFrameCompositor compositor(effects);
  bool sawPlanes = false, sawBitmaps = false;
  // Both branches draw with the same compositor and presentation time, so any difference comes
  // from drawing on planes rather than on RGB.
  engine.OnCustomHook = [&](TZAvuzuZAR*, PHookInfo info) {
    if (info->Planes) {
      sawPlanes = true;
      return compositor.DrawFrame(*info->Planes, info->PTS);
    }
    sawBitmaps = true;
    compositor.DrawFrame(*info->Bitmap, info->PTS);
  };
  TTerminateInfo result;
  engine.OnTerminate = [&](TZAvuzuZAR*, const TTerminateInfo& info) {
    // Results with a negative task index are ignored.
    if (info.TaskIndex >= 0) result = info;
  };
  engine.StartTask(0);
  // It is read right after StartTask, so the conversion must have finished by the time that call
  // returns.
  ASSERT_TRUE(result.Finished) << result.ExceptionMsg;
  EXPECT_EQ(sawPlanes, onPlanes);
  EXPECT_EQ(sawBitmaps, !onPlanes);
}

// The "average" figure of ffmpeg's psnr filter over every frame.
double Psnr(const std::string& a, const std::string& b) {
  const test::ProcessResult result = test::RunProcess("ffmpeg -nostdin -i " + ShellQuote(a) + " -i " + ShellQuote(b) +
                                                      " -lavfi '[0:v][1:v]psnr' -f null - 2>&1");
  // The figure after the last "average:" runs to the next space, so "average:47.1 min:..." yields
  // 47.1. "inf", which identical inputs give, becomes 1e9, and a missing figure gives -1, which
  // fails the GT check.
  const size_t at = result.Output.rfind("average:");
  if (at == std::string::npos) return -1;
  const std::string value = result.Output.substr(at + 8, result.Output.find(' ', at) - at - 8);
  return value == "inf" ? 1e9 : std::atof(value.c_str());
}

TEST(EffectsOnPlanes, LookAsTheRgbDrawingOfEveryEffect) {
  test::TempDir dir;
  const std::string logo = dir.File("logo.bmp");
  TBitmap24 picture(120, 70);
  for (int y = 0; y < 70; ++y) {
    for (int x = 0; x < 120; ++x) picture.SetPixel(x, y, RgbColor(x * 2, 255 - y * 3, (x + y) % 256));
  }
  WriteBmpFile(logo, picture);
  TEffectRecord effects;
  effects.Brightness = 300;
  effects.Contrast = 20;
  effects.Saturation = 300;
  effects.Exposure = 60;
  TWmRec boxed;
  boxed.Kind = wkText;
  boxed.Text = "Quillon 2.0";
  boxed.Font = {"DejaVu Sans", 28, fsBold, RgbColor(255, 255, 0)};
  boxed.TextLeft = 40;
  boxed.TextTop = 460;
  boxed.TextWidth = 260;
  boxed.TextHeight = 44;
  boxed.TextOpacity = 160;
  boxed.EndTime = 100;
  TWmRec bare = boxed;
  bare.HasBackColor = false;
  bare.TextTop = 60;
  bare.TextOpacity = 255;
  TWmRec image;
  image.Kind = wkImage;
  image.ImageFile = logo;
  image.ImageLeft = 560;
  image.ImageTop = 40;
  image.ImageOpacity = 128;
  image.EndTime = 100;
  // Three watermarks: a boxed text at opacity 160, the same text without background higher up, and
  // the gradient picture at half opacity.
  effects.Watermarks = {boxed, bare, image};

  const std::string source = MediaFixtures::Get().PalVideoWithAudio();
  const std::string planes = dir.File("planes.mkv"), rgb = dir.File("rgb.mkv");
  Convert(source, planes, effects, true);
  Convert(source, rgb, effects, false);
  // Above 45 dB the two drawings count as alike; below 30 dB against the source the frames differ
  // clearly from it.
  EXPECT_GT(Psnr(planes, rgb), 45.0);
  EXPECT_LT(Psnr(planes, source), 30.0) << "the effects were drawn";
}

}  // namespace
}  // namespace quillon
