/*
 * Exercises TBitmap24, a 24-bit picture whose rows hold blue, green and red bytes padded to four
 * bytes. Reads and writes outside it do nothing, and FillRect and CopyFrom clip at the edges.
 * Copies are deep, oversized sizes throw PictureError, and negative ones leave it empty. The
 * canvas lock is recursive within a thread and excludes other threads. ResolveColor turns scheme
 * values into plain colours.
 */
#include "platform/bitmap.h"

#include <gtest/gtest.h>

#include <thread>

namespace quillon {
namespace {

TEST(Bitmap, RowsAreBlueGreenRedWithAlignedStride) {
  TBitmap24 picture(5, 3);
  EXPECT_EQ(picture.Stride(), 16u);  // 15 bytes padded to a multiple of 4
  picture.SetPixel(4, 2, RgbColor(10, 20, 30));
  // Pixel 4 starts at byte 4 * 3 = 12 of its row, and its bytes are blue, green, red.
  const uint8_t* p = picture.Row(2) + 12;
  EXPECT_EQ(p[0], 30);
  EXPECT_EQ(p[1], 20);
  EXPECT_EQ(p[2], 10);
  // Pixel packs red in the low byte: 0x0A is 10, 0x14 is 20 and 0x1E is 30.
  EXPECT_EQ(picture.Pixel(4, 2), 0x001E140Au);
  EXPECT_EQ(picture.Pixel(5, 2), 0u);  // outside: nothing read, nothing written
  picture.SetPixel(-1, 0, RgbColor(1, 1, 1));
}

TEST(Bitmap, FillRectAndCopyFromClipAtTheEdges) {
  TBitmap24 picture(4, 4);
  // The expected pixels fit left -5, top 2, right 2, bottom 100 with the right and bottom edges
  // exclusive. Clipped to the picture, that covers x 0..1 and y 2..3.
  picture.FillRect({-5, 2, 2, 100}, RgbColor(255, 0, 0));
  EXPECT_EQ(picture.Pixel(0, 3), RgbColor(255, 0, 0));
  EXPECT_EQ(picture.Pixel(1, 2), RgbColor(255, 0, 0));
  EXPECT_EQ(picture.Pixel(2, 2), 0u);
  EXPECT_EQ(picture.Pixel(0, 1), 0u);

  TBitmap24 box(3, 3);
  box.Fill(RgbColor(1, 2, 3));
  box.CopyFrom(picture, -1, 2);  // box (1, 0) takes picture (0, 2)
  EXPECT_EQ(box.Pixel(0, 0), RgbColor(1, 2, 3));
  EXPECT_EQ(box.Pixel(1, 0), RgbColor(255, 0, 0));
  // Box (2, 1) takes picture (1, 3), which lies inside the red rectangle.
  EXPECT_EQ(box.Pixel(2, 1), RgbColor(255, 0, 0));
  EXPECT_EQ(box.Pixel(1, 2), RgbColor(1, 2, 3));  // picture row 4 does not exist
}

TEST(Bitmap, CopiesAreIndependentAndHugeSizesAreRefused) {
  TBitmap24 a(2, 2);
  a.Fill(RgbColor(9, 9, 9));
  TBitmap24 b = a;
  b.SetPixel(0, 0, 0);
  EXPECT_EQ(a.Pixel(0, 0), RgbColor(9, 9, 9));
  a.Assign(TBitmap24(7, 1));
  EXPECT_EQ(a.Width(), 7);
  // A 100000 by 100000 size is refused with an exception rather than being allocated.
  EXPECT_THROW(a.SetSize(100000, 100000), PictureError);
  a.SetSize(-3, 4);
  EXPECT_TRUE(a.Empty());
}

TEST(Bitmap, CanvasLockIsRecursiveAndExcludesOtherThreads) {
  TBitmap24 picture(1, 1);
  auto outer = picture.LockCanvas();
  auto inner = picture.LockCanvas();
  // Both earlier locks were taken by this same thread, so a third attempt still succeeds.
  EXPECT_TRUE(picture.TryLockCanvas().owns_lock());
  bool otherGotIt = true;
  // The other thread's attempt must fail while this thread holds the lock.
  std::thread([&] { otherGotIt = picture.TryLockCanvas().owns_lock(); }).join();
  EXPECT_FALSE(otherGotIt);
}

TEST(Bitmap, SchemeColorsResolveToPlainValues) {
  EXPECT_EQ(ResolveColor(RgbColor(1, 2, 3)), RgbColor(1, 2, 3));
  EXPECT_EQ(ResolveColor(0x02000080u), 0x000080u);                // the top byte is dropped
  EXPECT_EQ(ResolveColor(0xFF000005u), RgbColor(255, 255, 255));  // window background
  EXPECT_EQ(ResolveColor(0xFF0000FFu), 0u);                       // no such scheme colour
}

}  // namespace
}  // namespace quillon
