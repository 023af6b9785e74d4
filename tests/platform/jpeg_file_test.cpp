/*
 * Tests the JPEG encoder and decoder. It checks that quality is clamped and how much is lost at
 * each end of the range, that results agree with the ffmpeg command in both directions, and that
 * broken data, empty pictures and unwritable paths give errors. EncodeJpeg returns the bytes in a
 * string, Decode runs DecodeJpeg over such a string under a file name, and the file functions
 * write or read the same bytes on disk.
 */
#include "platform/jpeg_file.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "picture_oracle.h"
#include "platform/bmp_file.h"
#include "platform/file_system.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using test::MaxDifference;

// Smooth colour ramps: what JPEG keeps well at a high quality.
TBitmap24 Ramps(int width, int height) {
  TBitmap24 picture(width, height);
  for (int y = 0; y < height; ++y) {
    // Red rises with x and green with y: for width 96, x = 95 gives red 95 * 255 / 96 = 252, and
    // blue stays at 128.
    for (int x = 0; x < width; ++x) picture.SetPixel(x, y, RgbColor(x * 255 / width, y * 255 / height, 128));
  }
  return picture;
}

TBitmap24 Decode(const std::string& data, const std::string& name = "test.jpg") {
  return DecodeJpeg(reinterpret_cast<const uint8_t*>(data.data()), data.size(), name);
}

TEST(Jpeg, QualityOneAndHundredRoundTrip) {
  const TBitmap24 original = Ramps(96, 64);
  const std::string best = EncodeJpeg(original, 100);
  const std::string smallest = EncodeJpeg(original, 1);
  // The lowest quality must be under a third of the highest's size, and even the highest must beat
  // the 18432 bytes of raw 96 x 64 x 3 pixels.
  EXPECT_LT(smallest.size() * 3, best.size());
  EXPECT_LT(best.size(), static_cast<size_t>(96 * 64 * 3));
  EXPECT_EQ(EncodeJpeg(original, 0), smallest);  // taken as 1
  EXPECT_EQ(EncodeJpeg(original, 250), best);    // taken as 100
  const TBitmap24 fine = Decode(best);
  const TBitmap24 coarse = Decode(smallest);
  ASSERT_EQ(fine.Width(), 96);
  ASSERT_EQ(fine.Height(), 64);
  // At quality 100 no channel may be off by more than 6. Quality 1 must be worse, but still within
  // 80.
  EXPECT_LE(MaxDifference(fine, original), 6);
  EXPECT_GT(MaxDifference(coarse, original), MaxDifference(fine, original));
  EXPECT_LE(MaxDifference(coarse, original), 80);
}

// Decoders upsample subsampled colour and round their colour conversion differently, so those
// pictures (smooth ones, where it matters least) are compared on average; pictures with full
// colour resolution or grey must agree pixel by pixel.
TEST(Jpeg, FfmpegAgreesBothWays) {
  test::TempDir dir;
  const std::string ours = dir.File("ours.jpg");
  WriteJpegFile(ours, Ramps(40, 30), 90);
  // Our own file, decoded by ffmpeg and by us, is compared on average because its colour is
  // subsampled.
  EXPECT_LE(test::MeanDifference(ReadJpegFile(ours), test::DecodeWithFfmpeg(ours, 40, 30, dir)), 3.0);

  const std::string smooth = dir.File("ramps.bmp");
  WriteBmpFile(smooth, Ramps(48, 32));
  const std::string detailed = dir.File("testsrc.png");
  // ffmpeg's detailed test pattern makes the 4:4:4 and grey cases meaningful to check pixel by
  // pixel.
  test::MediaFixtures::RunFfmpeg("-f lavfi -i testsrc=size=48x32:rate=1 -frames:v 1 " + test::ShellQuote(detailed));
  const std::pair<std::string, const char*> cases[] = {
      {smooth, "yuvj420p"}, {detailed, "yuvj444p"}, {detailed, "gray"}};
  for (const auto& [source, format] : cases) {
    SCOPED_TRACE(format);
    const std::string theirs = dir.File(std::string(format) + ".jpg");
    test::MediaFixtures::RunFfmpeg("-i " + test::ShellQuote(source) + " -pix_fmt " + format + " -q:v 3 " +
                                   test::ShellQuote(theirs));
    const TBitmap24 picture = ReadJpegFile(theirs);
    const TBitmap24 oracle = test::DecodeWithFfmpeg(theirs, 48, 32, dir);
    if (std::string(format) == "yuvj420p") {
      EXPECT_LE(test::MeanDifference(picture, oracle), 3.0);
    } else {
      EXPECT_LE(MaxDifference(picture, oracle), 3);
    }
  }
}

std::string ErrorOf(const std::string& data) {
  try {
    Decode(data, "broken.jpg");
  } catch (const PictureError& error) {
    return error.what();
  }
  return "no error";
}

TEST(Jpeg, BrokenFilesAreRefusedWithTheirName) {
  const std::string good = EncodeJpeg(Ramps(64, 48), 75);
  std::string corrupt = good;
  // Forty bytes from the middle are each replaced by 0xFF minus themselves, while the start of the
  // file stays as it was.
  for (size_t i = good.size() / 2; i < good.size() / 2 + 40; ++i) corrupt[i] = static_cast<char>(0xFF - corrupt[i]);
  const std::string cases[] = {"",
                               "not a picture at all",
                               good.substr(0, 2),
                               good.substr(0, good.size() / 3),
                               good.substr(0, good.size() - 2),
                               corrupt};
  for (const std::string& data : cases) {
    const std::string error = ErrorOf(data);
    // Every broken case, from empty data to a damaged middle, must throw a PictureError whose
    // message contains the file name.
    EXPECT_NE(error.find("broken.jpg"), std::string::npos) << data.size() << " bytes: " << error;
  }
  test::TempDir dir;
  EXPECT_THROW(ReadJpegFile(dir.File("missing.jpg")), PictureError);
}

TEST(Jpeg, WritingRefusesEmptyPicturesAndReportsFileErrors) {
  test::TempDir dir;
  EXPECT_THROW(EncodeJpeg(TBitmap24(), 50), PictureError);
  dir.Write("file", "x");
  // The path's parent is a regular file, so the write fails with FileError rather than
  // PictureError.
  EXPECT_THROW(WriteJpegFile(dir.File("file/below.jpg"), Ramps(8, 8), 50), FileError);
}

}  // namespace
}  // namespace quillon
