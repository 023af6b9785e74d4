/*
 * Builds bitmap files byte by byte for every supported depth, header size and row order, together
 * with the picture each should decode to. It checks DecodeBmp against them pixel by pixel. Writing
 * is checked by a round trip and by reading the file back with ffmpeg, and files written by ffmpeg
 * are read and compared with ffmpeg's own decoding. Malformed files are made by overwriting single
 * header fields of a good file or by cutting it short at every length. The decoder must throw
 * PictureError, and for the single-field corruptions the message must name the file and the
 * reason.
 */
#include "platform/bmp_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture_oracle.h"
#include "platform/file_system.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using test::MaxDifference;
using test::SamePixels;

// Values of the compression field at offset 30 of the info header. kRle8 is used only to check
// that compressed files are refused.
constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kBitFields = 3;

// Writes the low `bytes` bytes of value at `at`, least significant first. For example, 0x0102 in
// two bytes gives 0x02 then 0x01. The string must already be long enough, since operator[] does no
// bounds check.
void PutLe(std::string& out, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A bitmap file made byte by byte, with the picture it should decode to.
struct TBuiltBmp {
  std::string File;
  TBitmap24 Expected;
};

struct TBmpShape {
  int Bits;
  uint32_t Compression;
  uint32_t HeaderSize;  // 12 (core), 40 (info) or 124 (version 5)
  // Only honoured for 40- and 124-byte headers, where it makes the height negative. The core
  // header always carries a positive height.
  bool TopDown;
};

// Colour masks for 16 and 32 bits with bit fields: red, green, blue. 32 bits use an unusual
// order, so a reader that ignores the masks gets the colours wrong.
uint32_t Mask(const TBmpShape& shape, int channel) {
  static const uint32_t k565[3] = {0xF800, 0x07E0, 0x001F};
  static const uint32_t k555[3] = {0x7C00, 0x03E0, 0x001F};
  static const uint32_t kRgbx[3] = {0x000000FF, 0x0000FF00, 0x00FF0000};
  static const uint32_t kXrgb[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  // Plain 16 bits uses the 5-5-5 masks and bit fields use 5-6-5. Plain 32 bits keeps red in the
  // third byte, while the bit-field masks put red in the low byte.
  if (shape.Bits == 16) return (shape.Compression == kBitFields ? k565 : k555)[channel];
  return (shape.Compression == kBitFields ? kRgbx : kXrgb)[channel];
}

// Scales a channel from 0..max to 0..255, rounded to nearest. For example, 15 of max 31 gives
// (3825 + 15) / 31 = 123.
uint8_t Widen(uint32_t value, uint32_t max) { return static_cast<uint8_t>((value * 255 + max / 2) / max); }

TBuiltBmp BuildBmp(const TBmpShape& shape, int width, int height) {
  TBuiltBmp built{std::string(), TBitmap24(width, height)};
  const bool core = shape.HeaderSize == 12;
  // Only depths of 8 bits or fewer have a palette, with 2^bits entries, such as 256 at 8 bits.
  const int colors = shape.Bits <= 8 ? 1 << shape.Bits : 0;
  // Core palette entries are blue, green, red in three bytes. Larger headers add a fourth byte,
  // which stays zero.
  const int entrySize = core ? 3 : 4;
  std::vector<TColor> palette;
  for (int i = 0; i < colors; ++i)
    palette.push_back(RgbColor((i * 37 + 5) & 0xFF, (i * 91) & 0xFF, (255 - i * 13) & 0xFF));
  // A 40-byte header is followed by the three 4-byte masks. In the 124-byte header they sit inside
  // the header at the same offset 54, so no extra room is added.
  const bool masksAfterHeader = shape.Compression == kBitFields && shape.HeaderSize == 40;
  // For example, 8 bits with a 40-byte header gives 14 + 40 + 256 * 4 = 1078.
  const size_t pixelOffset = 14 + shape.HeaderSize + (masksAfterHeader ? 12 : 0) + colors * entrySize;
  // Rows are rounded up to whole 32-bit words. With 13 pixels at 24 bits that is 312 bits, or 10
  // words of 40 bytes, with one byte of padding. At 1 bit it is 4 bytes.
  const size_t rowBytes = ((static_cast<size_t>(width) * shape.Bits + 31) / 32) * 4;
  std::string& file = built.File;
  // The zero fill leaves padding, reserved bytes, palette fourth bytes and the core header's
  // unwritten fields at zero.
  file.assign(pixelOffset + rowBytes * height, '\0');
  file[0] = 'B';
  file[1] = 'M';
  PutLe(file, 2, static_cast<uint32_t>(file.size()), 4);
  PutLe(file, 10, static_cast<uint32_t>(pixelOffset), 4);
  PutLe(file, 14, shape.HeaderSize, 4);
  if (core) {
    // The core header stores width, height, planes and bits as 16-bit fields.
    PutLe(file, 18, width, 2);
    PutLe(file, 20, height, 2);
    PutLe(file, 22, 1, 2);
    PutLe(file, 24, shape.Bits, 2);
  } else {
    PutLe(file, 18, width, 4);
    // A negative height marks a file whose first row is the top of the picture.
    PutLe(file, 22, static_cast<uint32_t>(shape.TopDown ? -height : height), 4);
    PutLe(file, 26, 1, 2);
    PutLe(file, 28, shape.Bits, 2);
    PutLe(file, 30, shape.Compression, 4);
  }
  if (shape.Compression == kBitFields) {
    // The masks are always written at offset 54, right after a 40-byte info header or inside a
    // larger one.
    for (int c = 0; c < 3; ++c) PutLe(file, 54 + 4 * c, Mask(shape, c), 4);
  }
  const size_t paletteOffset = 14 + shape.HeaderSize + (masksAfterHeader ? 12 : 0);
  for (int i = 0; i < colors; ++i) {
    const size_t at = paletteOffset + i * entrySize;
    file[at] = static_cast<char>(ColorBlue(palette[i]));
    file[at + 1] = static_cast<char>(ColorGreen(palette[i]));
    file[at + 2] = static_cast<char>(ColorRed(palette[i]));
  }
  for (int row = 0; row < height; ++row) {
    // The file's rows run top to bottom when top-down and bottom to top otherwise, so row 0 is
    // picture row height - 1 in a bottom-up file.
    const int y = shape.TopDown ? row : height - 1 - row;
    const size_t rowAt = pixelOffset + row * rowBytes;
    for (int x = 0; x < width; ++x) {
      if (shape.Bits <= 8) {
        // The index varies along both x and y and is reduced modulo the palette size, so every
        // palette depth is exercised.
        const int index = (x + 2 * y) % colors;
        const size_t bit = static_cast<size_t>(x) * shape.Bits;
        // Pixels are packed from the most significant bit. At 4 bits, x = 0 is shifted left by 4
        // into the high nibble and x = 1 by 0 into the low nibble.
        file[rowAt + bit / 8] = static_cast<char>(file[rowAt + bit / 8] | (index << (8 - shape.Bits - bit % 8)));
        built.Expected.SetPixel(x, y, palette[index]);
        continue;
      }
      const uint32_t r = (x * 20 + y) & 0xFF, g = (y * 40 + x) & 0xFF, b = (x * y * 7) & 0xFF;
      if (shape.Bits == 24) {
        file[rowAt + x * 3] = static_cast<char>(b);
        file[rowAt + x * 3 + 1] = static_cast<char>(g);
        file[rowAt + x * 3 + 2] = static_cast<char>(r);
        built.Expected.SetPixel(x, y, RgbColor(r, g, b));
        continue;
      }
      // 16 and 32 bits: each channel scaled into its mask.
      uint32_t value = shape.Bits == 32 ? 0x77000000u : 0;  // the unused byte must not matter
      uint8_t out[3];
      const uint32_t channels[3] = {r, g, b};
      for (int c = 0; c < 3; ++c) {
        const uint32_t mask = Mask(shape, c);
        // The shift is the mask's lowest set bit and max is the mask moved down. For green in
        // 5-6-5 (0x07E0), shift is 5 and max is 63. A green of 200 stores 200 * 63 / 255 = 49, and
        // the expected value is Widen(49, 63) = 198, so the decoder must widen the same way.
        const int shift = __builtin_ctz(mask);
        const uint32_t max = mask >> shift;
        const uint32_t v = channels[c] * max / 255;
        value |= v << shift;
        out[c] = Widen(v, max);
      }
      // The packed value goes into 2 or 4 little-endian bytes, including the 0x77 filler byte at
      // 32 bits.
      PutLe(file, rowAt + x * (shape.Bits / 8), value, shape.Bits / 8);
      built.Expected.SetPixel(x, y, RgbColor(out[0], out[1], out[2]));
    }
  }
  return built;
}

TBitmap24 Decode(const std::string& file, const std::string& name = "test.bmp") {
  return DecodeBmp(reinterpret_cast<const uint8_t*>(file.data()), file.size(), name);
}

// Covers 1, 4, 8, 16, 24 and 32 bits, bottom-up and top-down. It also covers core headers at 8 and
// 24 bits, bit fields at 16 and 32 bits, and a 124-byte header.
TEST(BmpRead, EveryDepthInBothRowOrders) {
  const TBmpShape shapes[] = {
      {1, kRgb, 40, false},         {1, kRgb, 40, true},         {4, kRgb, 40, false},  {4, kRgb, 40, true},
      {8, kRgb, 40, false},         {8, kRgb, 40, true},         {8, kRgb, 12, false},  {16, kRgb, 40, false},
      {16, kRgb, 40, true},         {16, kBitFields, 40, false}, {24, kRgb, 40, false}, {24, kRgb, 40, true},
      {24, kRgb, 12, false},        {32, kRgb, 40, false},       {32, kRgb, 40, true},  {32, kBitFields, 40, true},
      {32, kBitFields, 124, false},
  };
  for (const TBmpShape& shape : shapes) {
    SCOPED_TRACE(testing::Message() << shape.Bits << " bits, compression " << shape.Compression << ", header "
                                    << shape.HeaderSize << (shape.TopDown ? ", top-down" : ", bottom-up"));
    // 13 pixels wide: every depth needs row padding.
    const TBuiltBmp built = BuildBmp(shape, 13, 5);
    const TBitmap24 picture = Decode(built.File);
    // On a mismatch the largest channel difference is printed, to show how far off the decode is.
    EXPECT_TRUE(SamePixels(picture, built.Expected)) << "largest difference " << MaxDifference(picture, built.Expected);
  }
}

TEST(BmpRead, LastRowWithoutItsPaddingIsAccepted) {
  const TBuiltBmp built = BuildBmp({24, kRgb, 40, false}, 13, 2);
  // Cutting one byte removes only the padding of the last stored row, since 13 * 3 = 39 bytes sit
  // in a 40-byte row. The decoder must still accept the file.
  const TBitmap24 picture = Decode(built.File.substr(0, built.File.size() - 1));
  EXPECT_TRUE(SamePixels(picture, built.Expected));
}

TBitmap24 Pattern(int width, int height) {
  TBitmap24 picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.SetPixel(x, y, RgbColor(x * 19 + y, 255 - y * 31, (x * y * 5) & 0xFF));
  }
  return picture;
}

TEST(BmpWrite, RoundTripsAndReadsBackInFfmpeg) {
  test::TempDir dir;
  const TBitmap24 original = Pattern(13, 7);
  EXPECT_TRUE(SamePixels(Decode(EncodeBmp(original)), original));
  const std::string path = dir.File("out.bmp");
  WriteBmpFile(path, original);
  // 54 bytes are the 14-byte file header plus the 40-byte info header. Each of the 7 rows has 13 *
  // 3 = 39 bytes padded to 40, so the file is 334 bytes.
  EXPECT_EQ(FileSize(path), 54 + 40 * 7);
  // ffmpeg serves as an independent reader of the written file.
  EXPECT_TRUE(SamePixels(test::DecodeWithFfmpeg(path, 13, 7, dir), original));
  // A bitmap with no pixels cannot be encoded.
  EXPECT_THROW(EncodeBmp(TBitmap24()), PictureError);
}

TEST(BmpRead, FilesThatFfmpegWrites) {
  test::TempDir dir;
  const std::string source = dir.File("source.png");
  // Renders one 19 by 11 frame of ffmpeg's test source as a PNG, which is then converted to each
  // bitmap pixel format below.
  test::MediaFixtures::RunFfmpeg("-f lavfi -i testsrc=size=19x11:rate=1 -frames:v 1 " + test::ShellQuote(source));
  // 16-bit channels are widened by rounding here and by bit replication in ffmpeg.
  const std::pair<const char*, int> formats[] = {{"bgr24", 0}, {"bgra", 0},  {"pal8", 0},   {"rgb8", 0},
                                                 {"gray", 0},  {"monow", 0}, {"rgb565", 1}, {"rgb555", 1}};
  for (const auto& [format, tolerance] : formats) {
    SCOPED_TRACE(format);
    const std::string path = dir.File(std::string(format) + ".bmp");
    test::MediaFixtures::RunFfmpeg("-i " + test::ShellQuote(source) + " -pix_fmt " + format + " " +
                                   test::ShellQuote(path));
    const TBitmap24 ours = ReadBmpFile(path);
    // Our decode and ffmpeg's decode of the same file may differ by at most that format's
    // tolerance.
    EXPECT_LE(MaxDifference(ours, test::DecodeWithFfmpeg(path, 19, 11, dir)), tolerance);
  }
}

// Returns the PictureError message, or "no error" if decoding succeeded. Other exception types are
// not caught.
std::string ErrorOf(const std::string& file) {
  try {
    Decode(file, "broken.bmp");
  } catch (const PictureError& error) {
    return error.what();
  }
  return "no error";
}

TEST(BmpRead, MalformedFilesAreRefusedWithTheirName) {
  // A valid 8-bit 4 by 3 file, from which every corruption starts afresh.
  const std::string good = BuildBmp({8, kRgb, 40, false}, 4, 3).File;
  ASSERT_NO_THROW(Decode(good));
  struct TCorruption {
    const char* Name;
    size_t At;
    uint32_t Value;
    int Bytes;
    const char* Reason;
  };
  // Each entry writes Value into Bytes bytes at offset At. Reason is the text expected in the
  // error message.
  const TCorruption corruptions[] = {
      {"signature", 0, 'X', 1, "\"BM\""},
      {"header size 8", 14, 8, 4, "header size"},
      {"header size beyond the file", 14, 0xFFFFFFF0u, 4, "header is truncated"},
      {"width 0", 18, 0, 4, "no pixels"},
      {"negative width", 18, static_cast<uint32_t>(-4), 4, "no pixels"},
      {"height 0", 22, 0, 4, "no pixels"},
      {"smallest height", 22, 0x80000000u, 4, "too large"},
      {"huge picture", 18, 70000, 4, "too large"},
      {"7 bits", 28, 7, 2, "bits per pixel"},
      {"run-length coding", 30, kRle8, 4, "compressed"},
      {"pixels past the end", 10, 5000, 4, "truncated"},
      {"pixels inside the header", 10, 20, 4, "offset"},
  };
  for (const TCorruption& corruption : corruptions) {
    std::string file = good;
    PutLe(file, corruption.At, corruption.Value, corruption.Bytes);
    // A huge picture needs both dimensions at 70000, so the height at offset 22 is set here as
    // well.
    if (std::string(corruption.Name) == "huge picture") PutLe(file, 22, 70000, 4);
    const std::string error = ErrorOf(file);
    // Every message must contain the name given to DecodeBmp, not just the reason.
    EXPECT_NE(error.find("broken.bmp"), std::string::npos) << corruption.Name << ": " << error;
    EXPECT_NE(error.find(corruption.Reason), std::string::npos) << corruption.Name << ": " << error;
  }
  // 24 bits with bit fields has no meaning.
  std::string fields = BuildBmp({24, kRgb, 40, false}, 4, 2).File;
  // The 24-bit file has no masks, so bit fields must be refused as compressed.
  PutLe(fields, 30, kBitFields, 4);
  EXPECT_NE(ErrorOf(fields).find("compressed"), std::string::npos);
}

TEST(BmpRead, EveryTruncationIsRefused) {
  // Rows of 4 pixels (8 at 4 bits) need no padding, so every byte of the file is needed. With
  // bit fields the colour masks follow the 40-byte header.
  const TBmpShape shapes[] = {
      {24, kRgb, 40, false}, {4, kRgb, 40, true}, {16, kBitFields, 40, false}, {32, kBitFields, 40, true}};
  for (const TBmpShape& shape : shapes) {
    // Rows then take 4 bytes at 4 bits, 12 at 24, 8 at 16 and 16 at 32, none padded. Each prefix
    // from 0 bytes up to one byte short must throw.
    const std::string file = BuildBmp(shape, shape.Bits == 4 ? 8 : 4, 3).File;
    for (size_t size = 0; size < file.size(); ++size) {
      // Exactly as long as the truncated file, so that a read past its end is caught.
      const std::vector<uint8_t> bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
      EXPECT_THROW(DecodeBmp(bytes.data(), bytes.size(), "cut.bmp"), PictureError)
          << shape.Bits << " bits, compression " << shape.Compression << ", " << size << " bytes";
    }
  }
}

TEST(BmpRead, UnreadableFileNamesTheFile) {
  test::TempDir dir;
  try {
    ReadBmpFile(dir.File("missing.bmp"));
    FAIL() << "no error";
  } catch (const PictureError& error) {
    EXPECT_NE(std::string(error.what()).find("missing.bmp"), std::string::npos);
  }
  // A path that is a folder, and an empty file, are both refused with PictureError.
  EXPECT_THROW(ReadBmpFile(dir.Path()), PictureError);
  EXPECT_THROW(ReadBmpFile(dir.Write("empty.bmp", "")), PictureError);
}

}  // namespace
}  // namespace quillon
