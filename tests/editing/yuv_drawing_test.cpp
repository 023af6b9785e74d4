#include "editing/yuv_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "editing/compositor.h"
#include "editing/yuv_pixel_math.h"
#include "platform/bmp_file.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

// Planes with memory of their own; strides wider than the rows, so that a step that runs past a
// row's end shows.
struct TPlanes {
  std::vector<uint8_t> Bytes[3];
  TYuvPlanes View;

  TPlanes(int width, int height, int shiftX, int shiftY, bool fullRange) {
    View.Width = width;
    View.Height = height;
    View.ChromaShiftX = shiftX;
    View.ChromaShiftY = shiftY;
    View.FullRange = fullRange;
    for (int p = 0; p < 3; ++p) {
      const int rowBytes = p == 0 ? width : View.ChromaWidth();
      const int rows = p == 0 ? height : View.ChromaHeight();
      View.Stride[p] = rowBytes + 7;
      Bytes[p].assign(static_cast<size_t>(View.Stride[p]) * rows, 0xEE);
      View.Data[p] = Bytes[p].data();
    }
  }
  TPlanes(const TPlanes& other) : TPlanes(other.View.Width, other.View.Height, other.View.ChromaShiftX,
                                          other.View.ChromaShiftY, other.View.FullRange) {
    for (int p = 0; p < 3; ++p) Bytes[p] = other.Bytes[p];
  }
  TPlanes& operator=(const TPlanes&) = delete;

  bool operator==(const TPlanes& other) const {
    return Bytes[0] == other.Bytes[0] && Bytes[1] == other.Bytes[1] && Bytes[2] == other.Bytes[2];
  }
};

// Random samples everywhere, padding included: what lies past a row must stay untouched.
TPlanes RandomPlanes(int width, int height, int shiftX, int shiftY, bool fullRange, unsigned seed) {
  TPlanes planes(width, height, shiftX, shiftY, fullRange);
  std::mt19937 random(seed);
  for (auto& plane : planes.Bytes) {
    for (uint8_t& byte : plane) byte = static_cast<uint8_t>(random());
  }
  return planes;
}

// The RGB picture of 4:4:4 planes and back, through the same arithmetic the drawing uses.
TPlanes PlanesOf(const TBitmap24& picture, bool fullRange) {
  TPlanes planes(picture.Width(), picture.Height(), 0, 0, fullRange);
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      const TColor c = picture.Pixel(x, y);
      const yuv::TRgb rgb{ColorRed(c), ColorGreen(c), ColorBlue(c)};
      const yuv::TUv uv = yuv::ChromaOf(rgb.R, rgb.G, rgb.B, 0, fullRange);
      planes.View.Row(0, y)[x] = yuv::LumaOf(rgb, fullRange);
      planes.View.Row(1, y)[x] = uv.U;
      planes.View.Row(2, y)[x] = uv.V;
    }
  }
  return planes;
}

TBitmap24 PictureOf(const TYuvPlanes& planes) {
  TBitmap24 picture(planes.Width, planes.Height);
  for (int y = 0; y < planes.Height; ++y) {
    for (int x = 0; x < planes.Width; ++x) {
      const int cx = x >> planes.ChromaShiftX, cy = y >> planes.ChromaShiftY;
      const yuv::TRgb p = yuv::ToRgb(yuv::LumaQ6(planes.Row(0, y)[x], planes.FullRange),
                                     yuv::ChromaQ6(planes.Row(1, cy)[cx], planes.Row(2, cy)[cx], planes.FullRange));
      picture.SetPixel(x, y, RgbColor(p.R, p.G, p.B));
    }
  }
  return picture;
}

// Smooth colours inside what both colour spaces can hold, the way video looks.
TBitmap24 SmoothPicture(int width, int height) {
  TBitmap24 picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      picture.SetPixel(x, y, RgbColor(static_cast<uint8_t>(20 + x * 215 / width),
                                      static_cast<uint8_t>(20 + y * 215 / height),
                                      static_cast<uint8_t>(235 - (x + y) * 215 / (width + height))));
    }
  }
  return picture;
}

int LargestDifference(const TBitmap24& a, const TBitmap24& b) {
  int largest = 0;
  for (int y = 0; y < a.Height(); ++y) {
    for (int i = 0; i < a.Width() * 3; ++i) largest = std::max(largest, std::abs(a.Row(y)[i] - b.Row(y)[i]));
  }
  return largest;
}

struct TEffects {
  int32_t Brightness, Contrast, Saturation, Exposure;
};

TColorMapping MappingOf(const TEffects& e) {
  return ColorsAndExposureMapping(e.Brightness, e.Contrast, e.Saturation, static_cast<float>(e.Exposure));
}

// Neutral saturation takes a path of its own in the vector pass; 0, 512 and one beyond the
// vector pass's range the other.
const TEffects kEffectCases[] = {{300, 20, 300, 60}, {255, 0, 255, 100},   {0, -100, 0, -255}, {512, 100, 512, 512},
                                 {256, -40, 120, 0}, {200, 30, 40000, -60}, {255, 50, 255, 0}};

TEST(YuvColorMap, EveryVectorPassGivesThePortableBytes) {
  if (BestVectorUnits() == TVectorUnits::None) GTEST_SKIP() << "no vector units for the pass here";
  // Sizes with whole runs of 32 and 64 columns, with columns and a row left over, and none at all.
  const struct {
    int Width, Height;
  } sizes[] = {{128, 4}, {200, 37}, {131, 9}, {40, 3}, {31, 5}, {64, 1}};
  unsigned seed = 1;
  for (const TVectorUnits units : {TVectorUnits::Avx2, TVectorUnits::Avx512}) {
    if (units > BestVectorUnits()) continue;
    for (const TEffects& effects : kEffectCases) {
      TYuvColorMap map(MappingOf(effects));
      map.SetVectorUnits(units);
      for (const auto& size : sizes) {
        for (const bool full : {false, true}) {
          SCOPED_TRACE(testing::Message() << "units " << static_cast<int>(units) << ", " << effects.Brightness << ","
                                          << effects.Contrast << "," << effects.Saturation << "," << effects.Exposure
                                          << " on " << size.Width << "x" << size.Height << (full ? " full range" : ""));
          const TPlanes source = RandomPlanes(size.Width, size.Height, 1, 1, full, seed++);
          TPlanes portable = source, vector = source, inPlace = source;
          map.ApplyPortable(source.View, portable.View);
          map.Apply(source.View, vector.View);
          map.Apply(inPlace.View, inPlace.View);
          EXPECT_TRUE(vector == portable);
          EXPECT_TRUE(inPlace == portable);
        }
      }
    }
  }
}

// On 4:4:4 planes nothing is shared between pixels: the map must be the RGB colour steps, up to
// the rounding of the two conversions. The cases are the colour steps' own edge cases.
TEST(YuvColorMap, FollowsTheRgbColourSteps) {
  const TBitmap24 original = SmoothPicture(48, 32);
  for (const TEffects& effects : kEffectCases) {
    for (const bool full : {false, true}) {
      SCOPED_TRACE(testing::Message() << effects.Brightness << "," << effects.Contrast << "," << effects.Saturation
                                      << "," << effects.Exposure << (full ? " full range" : ""));
      TBitmap24 rgb = PictureOf(PlanesOf(original, full).View);
      const TBitmap24 start = rgb;
      AdjustColorsAndExposure(rgb, effects.Brightness, effects.Contrast, effects.Saturation,
                              static_cast<float>(effects.Exposure));
      TPlanes planes = PlanesOf(start, full);
      TYuvColorMap(MappingOf(effects)).Apply(planes.View, planes.View);
      EXPECT_LE(LargestDifference(PictureOf(planes.View), rgb), 3);
    }
  }
}

// Luma of each pixel, chroma of each block's mean colour.
TPlanes Planes420Of(const TBitmap24& picture) {
  TPlanes planes(picture.Width(), picture.Height(), 1, 1, false);
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      const TColor c = picture.Pixel(x, y);
      planes.View.Row(0, y)[x] = yuv::LumaOf({ColorRed(c), ColorGreen(c), ColorBlue(c)}, false);
    }
  }
  for (int by = 0; by < planes.View.ChromaHeight(); ++by) {
    for (int bx = 0; bx < planes.View.ChromaWidth(); ++bx) {
      int r = 0, g = 0, b = 0;
      for (int i = 0; i < 4; ++i) {
        const TColor c = picture.Pixel(bx * 2 + i % 2, by * 2 + i / 2);
        r += ColorRed(c);
        g += ColorGreen(c);
        b += ColorBlue(c);
      }
      const yuv::TUv uv = yuv::ChromaOf(r, g, b, 2, false);
      planes.View.Row(1, by)[bx] = uv.U;
      planes.View.Row(2, by)[bx] = uv.V;
    }
  }
  return planes;
}

int LargestDifference(const TPlanes& a, const TPlanes& b) {
  int largest = 0;
  for (int p = 0; p < 3; ++p) {
    for (size_t i = 0; i < a.Bytes[p].size(); ++i) largest = std::max(largest, std::abs(a.Bytes[p][i] - b.Bytes[p][i]));
  }
  return largest;
}

// Taking a pixel to RGB with its block's chroma and back loses nothing beyond rounding.
TEST(YuvColorMap, AnIdentityMapKeepsThePicture) {
  const TPlanes original = Planes420Of(SmoothPicture(130, 66));
  TPlanes planes = original;
  TYuvColorMap(ExposureMapping(0.0f)).Apply(planes.View, planes.View);
  EXPECT_LE(LargestDifference(planes, original), 1);
}


TWmRec TextMark(const std::string& text, int left, int top, bool background, int opacity) {
  TWmRec mark;
  mark.Kind = wkText;
  mark.Text = text;
  mark.Font = {"DejaVu Sans", 14, fsBold, RgbColor(250, 240, 20)};
  const TTextExtent extent = TextExtent(text, mark.Font);
  mark.TextLeft = left;
  mark.TextTop = top;
  mark.TextWidth = extent.Width;
  mark.TextHeight = extent.Height;
  mark.HasBackColor = background;
  mark.BackColor = RgbColor(20, 60, 200);
  mark.TextOpacity = opacity;
  mark.EndTime = 10;
  return mark;
}

TWmRec PictureMark(const std::string& file, int left, int top, int opacity) {
  TWmRec mark;
  mark.Kind = wkImage;
  mark.ImageFile = file;
  mark.ImageLeft = left;
  mark.ImageTop = top;
  mark.ImageOpacity = opacity;
  mark.EndTime = 10;
  return mark;
}

// The watermarks of both kinds, text on a box and on the video, a picture cut at the frame's
// edge: on the planes they come out as the RGB drawing draws them, and nothing outside their
// boxes changes at all.
TEST(YuvOverlay, WatermarksAsTheRgbDrawingDrawsThem) {
  test::TempDir dir;
  const std::string logo = dir.File("logo.bmp");
  WriteBmpFile(logo, SmoothPicture(24, 16));
  TEffectRecord effects;
  effects.Watermarks = {TextMark("Wm", 4, 4, true, 200), TextMark("Quill", 30, 30, false, 255),
                        PictureMark(logo, 84, 52, 128), PictureMark(logo, -8, 50, 255)};
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "full range" : "studio range");
    const TPlanes original = PlanesOf(SmoothPicture(96, 64), full);
    TBitmap24 rgb = PictureOf(original.View);
    TFrameCompositor(effects).DrawFrame(rgb, 0);
    TPlanes planes = original;
    TYuvFrame frame(planes.View, planes.View);
    TFrameCompositor(effects).DrawFrame(frame, 0);
    // A level of rounding in the chroma comes out as two in blue.
    EXPECT_LE(LargestDifference(PictureOf(planes.View), rgb), 4);

    int changed = 0, outside = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 96; ++x) {
        bool inBox = false;
        for (const TWmRec& m : effects.Watermarks) {
          const TRect box = m.Kind == wkText
                                ? TRect{m.TextLeft, m.TextTop, m.TextLeft + m.TextWidth, m.TextTop + m.TextHeight}
                                : TRect{m.ImageLeft, m.ImageTop, m.ImageLeft + 24, m.ImageTop + 16};
          inBox = inBox || (x >= box.Left && x < box.Right && y >= box.Top && y < box.Bottom);
        }
        bool same = true;
        for (int p = 0; p < 3; ++p) same = same && planes.View.Row(p, y)[x] == original.View.Row(p, y)[x];
        changed += same ? 0 : 1;
        outside += !same && !inBox ? 1 : 0;
      }
    }
    EXPECT_GT(changed, 400);
    EXPECT_EQ(outside, 0);
  }
}

// A frame the hook must not draw on in place gets a target only when something is drawn.
TEST(YuvOverlay, AFrameWithNothingToDrawIsLeftAsItIs) {
  TEffectRecord effects;
  effects.Watermarks = {TextMark("Wm", 4, 4, true, 255)};
  effects.Watermarks[0].StartTime = 2;
  const TPlanes source = RandomPlanes(64, 48, 1, 1, false, 5);
  TPlanes target(64, 48, 1, 1, false);
  const TPlanes untouched = target;
  TFrameCompositor compositor(effects);
  TYuvFrame early(source.View, target.View);
  compositor.DrawFrame(early, 1000000);
  EXPECT_FALSE(early.Filled());
  EXPECT_TRUE(target == untouched);

  TYuvFrame shown(source.View, target.View);
  compositor.DrawFrame(shown, 2000000);
  EXPECT_TRUE(shown.Filled());
  // The source under everything but the box's blocks.
  EXPECT_EQ(target.View.Row(0, 40)[50], source.View.Row(0, 40)[50]);
  EXPECT_EQ(target.View.Row(1, 20)[25], source.View.Row(1, 20)[25]);
  EXPECT_NE(target.View.Row(0, 6)[6], source.View.Row(0, 6)[6]);
}

}  // namespace
}  // namespace quillon
