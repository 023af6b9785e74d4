/*
 * Tests the per-frame compositor, which runs an effect record's colour and exposure steps on a
 * frame and then draws its text and picture watermarks in list order. Each watermark is shown only
 * within its whole-second time range. Helpers build opaque boxes and compute the expected blend,
 * so the checks compare exact pixels. The cases cover trimming, drawing order, when the colour
 * steps run, clipping, picture files, logging, threads, the NeedsCompositor rule and the preview
 * drawing built on the same steps.
 */
#include "editing/compositor.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editing/color_ops.h"
#include "platform/bmp_file.h"
#include "platform/jpeg_file.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

constexpr TColor kGrey = RgbColor(100, 100, 100);
constexpr TColor kRed = RgbColor(255, 0, 0);
constexpr TColor kBlue = RgbColor(0, 0, 255);
// Presentation times are in microseconds.
constexpr int64_t kSecond = 1000000;

TBitmap24 Frame(int width = 64, int height = 48, TColor color = kGrey) {
  TBitmap24 frame(width, height);
  frame.Fill(color);
  return frame;
}

// A text watermark that is all background: an empty-looking text (one space) on an opaque box.
TWmRec Box(int left, int top, int width, int height, TColor back, int opacity = 255) {
  TWmRec watermark;
  watermark.Kind = wkText;
  watermark.Text = " ";
  watermark.TextLeft = left;
  watermark.TextTop = top;
  watermark.TextWidth = width;
  watermark.TextHeight = height;
  watermark.BackColor = back;
  watermark.HasBackColor = true;
  watermark.TextOpacity = opacity;
  watermark.StartTime = 0;
  // Seconds 0 to 1000 cover every frame these tests draw.
  watermark.EndTime = 1000;
  return watermark;
}

// What an opaque box of colour s makes of a frame pixel d at full opacity.
TColor Over(TColor d, TColor s) {
  // Blend at opacity 255, where the frame keeps 1/256 of its weight: grey 100 under red gives (100
  // + 255 * 255) >> 8 = 254 red and 100 >> 8 = 0 in the other channels.
  auto mix = [](int dc, int sc) { return (dc + 255 * sc) >> 8; };
  return RgbColor(mix(ColorRed(d), ColorRed(s)), mix(ColorGreen(d), ColorGreen(s)), mix(ColorBlue(d), ColorBlue(s)));
}

// A fresh compositor for each call; the frame is taken by value, so the caller's picture stays as
// it was.
TBitmap24 Draw(const TEffectRecord& effects, int64_t ptsUs, TBitmap24 frame = Frame()) {
  TFrameCompositor compositor(effects);
  compositor.DrawFrame(frame, ptsUs);
  return frame;
}

TEST(Compositor, TimeRangesAreWholeSecondsInclusiveAtBothEnds) {
  TEffectRecord effects;
  effects.Watermarks.push_back(Box(0, 0, 4, 4, kRed));
  effects.Watermarks[0].StartTime = 5;
  effects.Watermarks[0].EndTime = 5;
  // Start 5 and end 5 show frames from 5 s up to, but not including, 6 s.
  const std::pair<int64_t, bool> frames[] = {
      {5 * kSecond, true}, {6 * kSecond - 1, true}, {5 * kSecond - 1, false}, {6 * kSecond, false}};
  for (const auto& [pts, shown] : frames) {
    EXPECT_EQ(Draw(effects, pts).Pixel(1, 1) != kGrey, shown) << pts;
  }
  // Just before a trimmed start the time is negative: -0.5 s still counts as second 0.
  effects.Watermarks[0].StartTime = 0;
  effects.Watermarks[0].EndTime = 0;
  EXPECT_NE(Draw(effects, -kSecond / 2).Pixel(1, 1), kGrey);
  // -1.2 s truncates to second -1, which lies before the range.
  EXPECT_EQ(Draw(effects, -kSecond * 12 / 10).Pixel(1, 1), kGrey);
}

// Watermark times are set on the source's time line; a trimmed conversion's frames count from
// the trim start.
TEST(Compositor, WatermarkTimesCountFromTheStartOfTheSource) {
  TEffectRecord effects;
  effects.Watermarks.push_back(Box(0, 0, 4, 4, kRed));
  effects.Watermarks[0].StartTime = 3;
  effects.Watermarks[0].EndTime = 3;
  const struct {
    int64_t TrimStartUs, FrameUs;
    bool Shown;
  } cases[] = {
      {2 * kSecond, kSecond, true},      {2 * kSecond, 2 * kSecond - 1, true}, {2 * kSecond, kSecond - 1, false},
      {2 * kSecond, 2 * kSecond, false}, {2 * kSecond, 3 * kSecond, false},    {0, 3 * kSecond, true},
      {2500000, kSecond / 2, true},      {-kSecond, 3 * kSecond, true},  // a negative start is no trim
  };
  // Frame time plus trim start gives the source time: 2 s + 1 s = 3 s is shown, 2 s + 2 s = 4 s is
  // past the end, and 2.5 s + 0.5 s = 3 s is shown.
  for (const auto& c : cases) {
    TFrameCompositor compositor(effects, c.TrimStartUs);
    TBitmap24 frame = Frame();
    compositor.DrawFrame(frame, c.FrameUs);
    EXPECT_EQ(frame.Pixel(1, 1) != kGrey, c.Shown) << c.TrimStartUs << " " << c.FrameUs;
  }
}

TEST(Compositor, LaterWatermarksAreDrawnOverEarlierOnesAfterTheColourSteps) {
  TEffectRecord effects;
  effects.Brightness = 0;  // every channel of the video becomes 1
  // The red box at (0, 0) and the blue box at (5, 5), both 10 by 10, overlap on columns and rows 5
  // to 9.
  effects.Watermarks = {Box(0, 0, 10, 10, kRed), Box(5, 5, 10, 10, kBlue)};
  const TBitmap24 frame = Draw(effects, 0);
  const TColor video = RgbColor(1, 1, 1);
  EXPECT_EQ(frame.Pixel(30, 30), video);
  EXPECT_EQ(frame.Pixel(2, 2), Over(video, kRed));
  EXPECT_EQ(frame.Pixel(12, 12), Over(video, kBlue));
  EXPECT_EQ(frame.Pixel(7, 7), Over(Over(video, kRed), kBlue));

  // Swapping the list swaps which colour ends on top where the boxes overlap.
  std::swap(effects.Watermarks[0], effects.Watermarks[1]);
  EXPECT_EQ(Draw(effects, 0).Pixel(7, 7), Over(Over(video, kBlue), kRed));
}

TEST(Compositor, ColourStepsOnlyWhenNotNeutral) {
  TEffectRecord neutral;
  // A default record changes nothing, so the grey frame passes through.
  EXPECT_EQ(Draw(neutral, 0).Pixel(0, 0), kGrey);
  // Level 100 through each step, worked out from the curves.
  const struct {
    int Contrast, Exposure;
    int Level;
  } cases[] = {
      // Brightness 255 applies as stored: 100 becomes 99 first; (99 - 170) / cos(pi / 20) + 170 = 98.1.
      {10, 0, 98},
      // 100 + ((round((1 - exp(-100 / 128 * 4)) * 256) * 155) >> 8) = 100 + (245 * 155 >> 8).
      {0, 512, 248},
      // Neutral colours are left out, so 100 keeps its level before the curve: 100 + (15 * 155 >> 8).
      {0, 10, 109},
  };
  for (const auto& c : cases) {
    TEffectRecord effects;
    effects.Contrast = c.Contrast;
    effects.Exposure = c.Exposure;
    // Each case sets only contrast or only exposure, leaving the rest of the record at its
    // defaults.
    EXPECT_EQ(Draw(effects, 0).Pixel(0, 0), RgbColor(c.Level, c.Level, c.Level)) << c.Contrast << " " << c.Exposure;
  }
}

TWmRec Text(int left, int top, bool background, int opacity) {
  // A 60 by 30 box with a green background; each test sets whether the background shows and at
  // what opacity.
  TWmRec watermark = Box(left, top, 60, 30, RgbColor(0, 128, 0), opacity);
  watermark.Text = "Wm";
  watermark.Font = {"DejaVu Sans", 16, 0, RgbColor(255, 255, 0)};
  watermark.HasBackColor = background;
  return watermark;
}

// Counts the pixels that differ; b is read at a's size, so both must be at least that large.
int Changed(const TBitmap24& a, const TBitmap24& b) {
  int changed = 0;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) changed += a.Pixel(x, y) != b.Pixel(x, y);
  }
  return changed;
}

TEST(Compositor, TextWatermarks) {
  const TBitmap24 plain = Frame(100, 60);
  TEffectRecord effects;
  // Transparent: only glyph pixels change, whatever the opacity; opacity 0 changes nothing.
  effects.Watermarks = {Text(10, 10, false, 255)};
  const TBitmap24 glyphs = Draw(effects, 0, plain);
  // Some ink, but less than half the box, shows the background was not filled.
  EXPECT_GT(Changed(glyphs, plain), 20);
  EXPECT_LT(Changed(glyphs, plain), 60 * 30 / 2);
  // Drawing the same text again gives identical pixels.
  EXPECT_EQ(Changed(Draw(effects, 0, plain), glyphs), 0);
  effects.Watermarks = {Text(10, 10, true, 0)};
  // Opacity 0 hides even the opaque box.
  EXPECT_EQ(Changed(Draw(effects, 0, plain), plain), 0);

  // Opaque at 255: the whole box, at 255/256 strength, and nothing outside it.
  effects.Watermarks = {Text(10, 10, true, 255)};
  const TBitmap24 boxed = Draw(effects, 0, plain);
  // The box covers columns 10 to 69 and rows 10 to 39; its last pixel is blended and the next one
  // is not.
  EXPECT_EQ(boxed.Pixel(69, 39), Over(kGrey, RgbColor(0, 128, 0)));
  EXPECT_EQ(boxed.Pixel(70, 40), kGrey);
  EXPECT_EQ(boxed.Pixel(9, 9), kGrey);
  // Exactly 60 * 30 pixels change, so no ink spills past the box.
  EXPECT_EQ(Changed(boxed, plain), 60 * 30);

  // Left of the frame: the box's first 10 columns are cut off.
  effects.Watermarks = {Text(0, 0, true, 255)};
  const TBitmap24 atZero = Draw(effects, 0, plain);
  effects.Watermarks = {Text(-10, 0, true, 255)};
  const TBitmap24 shifted = Draw(effects, 0, plain);
  // Column x of the shifted box matches column x + 10 of the unshifted one; the box ends at column
  // 49, so column 50 stays grey.
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 50; ++x) ASSERT_EQ(shifted.Pixel(x, y), atZero.Pixel(x + 10, y)) << x << ", " << y;
  }
  EXPECT_EQ(shifted.Pixel(50, 0), kGrey);
}

TEST(Compositor, WatermarksThatDrawNothing) {
  const TBitmap24 plain = Frame();
  TEffectRecord effects;
  TWmRec emptyText = Box(0, 0, 10, 10, kRed);
  emptyText.Text = "";
  TWmRec otherKind = Box(0, 0, 10, 10, kRed);
  otherKind.Kind = static_cast<TWmKind>(7);
  // Zero width gives an empty box.
  TWmRec emptyBox = Box(0, 0, 0, 10, kRed);
  // Starts exactly at the frame's right and bottom edges, so nothing overlaps.
  TWmRec beyond = Box(64, 48, 10, 10, kRed);
  TWmRec hugeBox = Box(-2000000000, -2000000000, 2000000000, 2000000000, kRed);  // ends just before the frame
  // An image watermark with no file set.
  TWmRec noFile;
  noFile.Kind = wkImage;
  noFile.EndTime = 1000;
  effects.Watermarks = {emptyText, otherKind, emptyBox, beyond, hugeBox, noFile};
  EXPECT_EQ(Changed(Draw(effects, 0, plain), plain), 0);
}

class CompositorPictures : public ::testing::Test {
protected:
  TFrameCompositor::TLogLine Log() {
    // The lambda captures this, so it must not outlive the fixture; each call appends under
    // mutex_.
    return [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      log_.push_back(line);
    };
  }

  TWmRec Picture(const std::string& path, int left, int top, int opacity = 255) {
    TWmRec watermark;
    watermark.Kind = wkImage;
    watermark.ImageFile = path;
    watermark.ImageLeft = left;
    watermark.ImageTop = top;
    watermark.ImageWidth = 1;  // the editor's box; the file's own size counts
    watermark.ImageHeight = 1;
    watermark.ImageOpacity = opacity;
    watermark.EndTime = 1000;
    return watermark;
  }

  test::TempDir dir_;
  std::mutex mutex_;
  std::vector<std::string> log_;
};

TEST_F(CompositorPictures, PicturesAreBlendedAtTheirOwnSizeAndClipped) {
  TBitmap24 red(8, 6);
  red.Fill(kRed);
  const std::string bmp = dir_.File("red.bmp");
  WriteBmpFile(bmp, red);
  TBitmap24 big(100, 100);
  big.Fill(kBlue);
  const std::string jpeg = dir_.File("big.jpg");
  WriteJpegFile(jpeg, big, 100);

  TEffectRecord effects;
  effects.Watermarks = {Picture(bmp, -3, 40)};
  const TBitmap24 corner = Draw(effects, 0);
  // The 8 by 6 file at (-3, 40) covers columns -3 to 4 and rows 40 to 45 whatever the 1 by 1 box
  // says, so (4, 45) is its last visible pixel.
  EXPECT_EQ(corner.Pixel(0, 40), Over(kGrey, kRed));
  EXPECT_EQ(corner.Pixel(4, 45), Over(kGrey, kRed));
  EXPECT_EQ(corner.Pixel(5, 45), kGrey);
  EXPECT_EQ(corner.Pixel(0, 39), kGrey);

  effects.Watermarks = {Picture(jpeg, 0, 0)};  // larger than the frame
  const TBitmap24 covered = Draw(effects, 0);
  // JPEG loses detail even at quality 100, hence the tolerance; blue over grey is (100 + 255 *
  // 255) >> 8 = 254.
  EXPECT_NEAR(ColorBlue(covered.Pixel(63, 47)), 254, 2);
  EXPECT_NEAR(ColorRed(covered.Pixel(63, 47)), 0, 2);

  // Placed exactly at the right and bottom edges of the 64 by 48 frame, the pictures touch no
  // pixel and log nothing.
  effects.Watermarks = {Picture(bmp, 64, 0), Picture(bmp, 0, 48)};
  EXPECT_EQ(Changed(Draw(effects, 0), Frame()), 0);
  EXPECT_TRUE(log_.empty());
}

TEST_F(CompositorPictures, UnreadablePictureIsLoggedOnceAndLeftOut) {
  const std::string missing = dir_.File("missing.bmp");
  const std::string broken = dir_.Write("broken.bmp", "BM this is no bitmap");
  TEffectRecord effects;
  effects.Watermarks = {Picture(missing, 0, 0), Picture(broken, 0, 0), Box(0, 0, 2, 2, kRed)};
  TFrameCompositor compositor(effects, 0, Log());
  // Five frames 40 ms apart, all in second 0; each failing file must be reported once, not once
  // per frame.
  for (int frame = 0; frame < 5; ++frame) {
    TBitmap24 picture = Frame();
    compositor.DrawFrame(picture, frame * 40000);
    EXPECT_EQ(picture.Pixel(1, 1), Over(kGrey, kRed));  // the rest of the frame is still drawn
  }
  // Two lines in list order, each naming its file, with the first starting with the fixed prefix.
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_EQ(log_[0].rfind("Error occurs OnCustomHook: ", 0), 0u) << log_[0];
  EXPECT_NE(log_[0].find("missing.bmp"), std::string::npos) << log_[0];
  EXPECT_NE(log_[1].find("broken.bmp"), std::string::npos) << log_[1];
}

TEST(Compositor, RowRecordCanChangeWhileTheConversionRuns) {
  TEffectRecord effects;
  effects.Watermarks = {Box(0, 0, 4, 4, kRed)};
  TFrameCompositor compositor(effects);
  // Clearing the record after construction does not change the drawing, since the compositor draws
  // what the record held when it was built.
  effects.Watermarks.clear();
  TBitmap24 frame = Frame();
  compositor.DrawFrame(frame, 0);
  EXPECT_EQ(frame.Pixel(0, 0), Over(kGrey, kRed));
}

TEST(Compositor, ConversionsOnSeveralThreadsDrawTheSame) {
  TEffectRecord effects;
  effects.Contrast = 20;
  effects.Watermarks = {Text(5, 5, false, 200), Text(20, 30, true, 100)};
  effects.Watermarks[1].Font.Style = fsBold | fsUnderline;
  const TBitmap24 expected = Draw(effects, 0, Frame(100, 60));
  std::vector<std::thread> threads;
  // Starts at -1, so a thread that never stores its count fails the check.
  std::vector<int> differences(3, -1);
  for (size_t t = 0; t < differences.size(); ++t) {
    threads.emplace_back([&, t] {
      // One compositor per thread; frames up to 360 ms stay in second 0, so every frame must equal
      // the single-threaded result.
      TFrameCompositor compositor(effects);
      int changed = 0;
      for (int frame = 0; frame < 10; ++frame) {
        TBitmap24 picture = Frame(100, 60);
        compositor.DrawFrame(picture, frame * 40000);
        changed += Changed(picture, expected);
      }
      differences[t] = changed;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int changed : differences) EXPECT_EQ(changed, 0);
}

TEST(CompositorRule, WhenTheRowNeedsTheCompositor) {
  TEffectRecord effects;
  // A default record needs no compositor.
  EXPECT_FALSE(NeedsCompositor(effects));
  effects.Contrast = 10;
  EXPECT_TRUE(NeedsCompositor(effects));
  effects.Contrast = 0;
  effects.Exposure = -1;
  EXPECT_TRUE(NeedsCompositor(effects));
  effects.Exposure = 0;
  TWmRec emptyText;
  emptyText.Text = "";
  // A watermark with empty text draws nothing, so on its own it does not call for the compositor.
  effects.Watermarks = {emptyText};
  EXPECT_FALSE(NeedsCompositor(effects));
  TWmRec picture;
  picture.Kind = wkImage;
  picture.ImageFile = "/pictures/logo.bmp";
  effects.Watermarks.push_back(picture);
  EXPECT_TRUE(NeedsCompositor(effects));  // an emptied text in front does not hide the picture
}

TEST(PreviewDrawing, CropOutlineAndSliderEffects) {
  TBitmap24 frame = Frame(20, 10);
  // The first four values set the outline's inset; with brightness 255, contrast 0, saturation 255
  // and exposure 0 the video stays grey, and only the green outline at the frame edges changes.
  DrawPreviewFrame(frame, 0, 0, 0, 0, 255, 0, 255, 0);
  const TColor green = RgbColor(0, 128, 0);
  EXPECT_EQ(frame.Pixel(0, 0), green);
  EXPECT_EQ(frame.Pixel(19, 9), green);
  EXPECT_EQ(frame.Pixel(18, 5), green);
  EXPECT_EQ(frame.Pixel(1, 5), kGrey);  // a 2-pixel pen centred on the edge: one column shows
  EXPECT_EQ(frame.Pixel(10, 5), kGrey);

  // The steps the conversion takes for the same values: exposure alone here, as a row with
  // neutral colours and an exposure is converted.
  frame = Frame(20, 10);
  // The outline is inset to column 5, the colours are neutral and the exposure is 10.
  DrawPreviewFrame(frame, 5, 2, 5, 2, 255, 0, 255, 10);
  TBitmap24 expected = Frame(1, 1);
  AdjustExposure(expected, 10);
  EXPECT_EQ(frame.Pixel(0, 0), expected.Pixel(0, 0));
  EXPECT_EQ(frame.Pixel(10, 5), expected.Pixel(0, 0));
  EXPECT_NE(frame.Pixel(5, 5), frame.Pixel(10, 5));  // the outline, colour-adjusted with the video
  frame = Frame(20, 10);
  // With every step active, the preview must equal the outline drawn first and the compositor's
  // steps run over it.
  DrawPreviewFrame(frame, 0, 0, 0, 0, 300, 20, 100, -40);
  expected = Frame(20, 10);
  OutlineRect(expected, {0, 0, 20, 10}, green);
  TEffectRecord effects;
  effects.Brightness = 300;
  effects.Contrast = 20;
  effects.Saturation = 100;
  effects.Exposure = -40;
  TFrameCompositor(effects).DrawFrame(expected, 0);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(frame.Pixel(x, 5), expected.Pixel(x, 5)) << x;

  TBitmap24 copy;
  // An empty frame leaves the copy empty.
  KeepPreviewCopy(&copy, TBitmap24());
  EXPECT_TRUE(copy.Empty());
  KeepPreviewCopy(&copy, frame);
  EXPECT_EQ(copy.Pixel(10, 5), frame.Pixel(10, 5));
  // A null destination is accepted.
  KeepPreviewCopy(nullptr, frame);
}

}  // namespace
}  // namespace quillon
