/*
 * Turns BMP file bytes into a TBitmap24 and writes a TBitmap24 back out as a BMP. DecodeBmp runs a
 * BmpDecoder over borrowed bytes through fixed stages: header, validation, the palette for 8 bits
 * or fewer, channel masks for 16 and 32 bits, then the pixels. Each stage relies on header fields
 * the earlier stages filled in, and every failure throws PictureError naming the file. Indexed,
 * 16-, 24- and 32-bit pictures are read when stored uncompressed or with bit fields. EncodeBmp
 * always writes a 40-byte info header and 24-bit rows, bottom row first.
 */
#include "platform/bmp_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "platform/file_system.h"
#include "platform/text.h"

namespace quillon {

namespace {

constexpr size_t kFileHeaderSize = 14;
// A 12-byte header holds 16-bit sizes and is read by ReadHeader's short branch; EncodeBmp always
// writes the 40-byte one.
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
// Compression codes the decoder accepts: 0 for plain pixels, 3 and 6 for bit fields (16- and
// 32-bit only).
constexpr uint32_t kRgb = 0;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kAlphaBitFields = 6;

// One colour channel packed in a 16- or 32-bit pixel, widened to 8 bits.
struct TChannelMask {
  uint32_t Mask = 0;
  int Shift = 0;
  uint32_t Max = 0;

  // The shift is the number of trailing zero bits and Max is the mask shifted down. 0x7C00 gives
  // Shift 10 and Max 31. A zero mask keeps Max 0, so Extract returns 0.
  explicit TChannelMask(uint32_t mask) : Mask(mask) {
    if (mask == 0) return;
    Shift = std::countr_zero(mask);
    Max = mask >> Shift;
  }
  uint8_t Extract(uint32_t pixel) const {
    if (Max == 0) return 0;
    const uint64_t value = (pixel & Mask) >> Shift;  // never above Max: its bits are a subset
    // Scales to 0..255 with rounding. For a 5-bit value of 16: (4080 + 15) / 31 = 132. For 31:
    // 7920 / 31 = 255. The product is 64-bit because Max can be close to 2^32.
    return static_cast<uint8_t>((value * 255 + Max / 2) / Max);
  }
};

struct TBmpHeader {
  int64_t Width = 0;
  int64_t Height = 0;  // negative for top-down rows
  uint32_t BitCount = 0;
  uint32_t Compression = kRgb;
  uint32_t ColorsUsed = 0;
  uint32_t HeaderSize = 0;
  uint32_t PixelOffset = 0;
};

class BmpDecoder {
public:
  BmpDecoder(const uint8_t* data, size_t size, const std::string& fileName)
      : data_(data), size_(size), fileName_(fileName) {}

  TBitmap24 Decode() {
    ReadHeader();
    ValidateHeader();
    if (header_.BitCount <= 8) ReadPalette();
    if (header_.BitCount == 16 || header_.BitCount == 32) ReadMasks();
    return DecodePixels();
  }

private:
  [[noreturn]] void Fail(const char* reason) const {
    throw PictureError(Format("\"%s\" is not a valid bitmap file: %s", fileName_.c_str(), reason));
  }
  // Compares bytes with the space left after offset instead of adding them, so a huge field value
  // cannot wrap the sum.
  bool Has(size_t offset, size_t bytes) const { return offset <= size_ && bytes <= size_ - offset; }
  uint16_t U16(size_t offset) const { return static_cast<uint16_t>(data_[offset] | (data_[offset + 1] << 8)); }
  uint32_t U32(size_t offset) const {
    return static_cast<uint32_t>(data_[offset]) | (static_cast<uint32_t>(data_[offset + 1]) << 8) |
           (static_cast<uint32_t>(data_[offset + 2]) << 16) | (static_cast<uint32_t>(data_[offset + 3]) << 24);
  }
  // A field of the info header, or 0 when a short header leaves it out.
  uint32_t InfoField(size_t offsetInHeader) const {
    // Offsets count from the start of the info header. A 16-byte header lacks compression (bytes
    // 16 to 19), so it reads 0, which is kRgb.
    return offsetInHeader + 4 <= header_.HeaderSize ? U32(kFileHeaderSize + offsetInHeader) : 0;
  }

  void ReadHeader() {
    // 18 bytes are the 14-byte file header plus the header-size field.
    if (!Has(0, kFileHeaderSize + 4)) Fail("the file is too short");
    if (data_[0] != 'B' || data_[1] != 'M') Fail("it does not begin with \"BM\"");
    header_.PixelOffset = U32(10);
    header_.HeaderSize = U32(kFileHeaderSize);
    // Apart from 12, at least 16 bytes are needed to reach width, height and the bit count (up to
    // header byte 15).
    if (header_.HeaderSize < kCoreHeaderSize || (header_.HeaderSize > kCoreHeaderSize && header_.HeaderSize < 16)) {
      Fail("unknown header size");
    }
    if (!Has(kFileHeaderSize, header_.HeaderSize)) Fail("the header is truncated");
    if (header_.HeaderSize == kCoreHeaderSize) {
      // Short-header sizes are unsigned 16-bit, so the height is never negative and the rows are
      // always bottom-up.
      header_.Width = U16(18);
      header_.Height = U16(20);
      header_.BitCount = U16(24);
      return;
    }
    // Signed 32-bit values: a negative height means top-down rows, and a negative width is refused
    // in validation.
    header_.Width = static_cast<int32_t>(U32(18));
    header_.Height = static_cast<int32_t>(U32(22));
    header_.BitCount = U16(28);
    header_.Compression = InfoField(16);
    header_.ColorsUsed = InfoField(32);
  }

  void ValidateHeader() const {
    if (header_.Width <= 0 || header_.Height == 0) Fail("the picture has no pixels");
    const int64_t height = std::abs(header_.Height);
    // The limits keep the later int casts in range. A height of -2147483648 has absolute value
    // 2^31, which is refused, and width times height must stay within 2^27.
    if (header_.Width > 0x7FFFFFFF / 4 || height > 0x7FFFFFFF || header_.Width * height > kMaxPicturePixels) {
      Fail("the picture is too large");
    }
    switch (header_.BitCount) {
      case 1:
      case 4:
      case 8:
      case 24:
        if (header_.Compression != kRgb) Fail("compressed pictures are not supported");
        break;
      case 16:
      case 32:
        if (header_.Compression != kRgb && header_.Compression != kBitFields &&
            header_.Compression != kAlphaBitFields) {
          Fail("compressed pictures are not supported");
        }
        break;
      default:
        Fail("unsupported number of bits per pixel");
    }
  }

  void ReadPalette() {
    const size_t entrySize = header_.HeaderSize == kCoreHeaderSize ? 3 : 4;
    const size_t offset = kFileHeaderSize + header_.HeaderSize;
    const size_t maxCount = size_t{1} << header_.BitCount;
    // A ColorsUsed above 2^bits is cut to 2^bits, so at most 256 entries are read.
    size_t count = header_.ColorsUsed == 0 ? maxCount : std::min<size_t>(header_.ColorsUsed, maxCount);
    if (header_.HeaderSize != kCoreHeaderSize && header_.ColorsUsed == 0 && header_.PixelOffset >= offset) {
      // Writers that leave the count at 0 may still store a shorter palette before the pixels.
      count = std::min(count, (header_.PixelOffset - offset) / entrySize);
    }
    if (!Has(offset, count * entrySize)) Fail("the palette is truncated");
    // Entries past the stored count stay black, so any pixel index reads a defined colour.
    palette_.fill({0, 0, 0});
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* entry = data_ + offset + i * entrySize;
      palette_[i] = {entry[0], entry[1], entry[2]};
    }
  }

  void ReadMasks() {
    // Without bit fields, 16-bit pixels are taken as 5-5-5 and 32-bit pixels as 8-8-8, with blue
    // in the low bits.
    if (header_.Compression == kRgb) {
      const bool is16 = header_.BitCount == 16;
      masks_ = {TChannelMask(is16 ? 0x7C00 : 0xFF0000), TChannelMask(is16 ? 0x03E0 : 0xFF00),
                TChannelMask(is16 ? 0x001F : 0xFF)};
      return;
    }
    // Right after a 40-byte header, or inside a longer one: the same place in the file.
    const size_t offset = kFileHeaderSize + kInfoHeaderSize;
    if (!Has(offset, 12)) Fail("the colour masks are truncated");
    // Only the red, green and blue masks are read; any alpha mask is ignored.
    masks_ = {TChannelMask(U32(offset)), TChannelMask(U32(offset + 4)), TChannelMask(U32(offset + 8))};
  }

  TBitmap24 DecodePixels() const {
    const int width = static_cast<int>(header_.Width);
    const int height = static_cast<int>(std::abs(header_.Height));
    // Rows are padded to 32 bits. Width 5 at 4 bits is 20 bits, so rowBytes is 4 and usedBytes is
    // 3.
    const size_t rowBytes = ((static_cast<size_t>(width) * header_.BitCount + 31) / 32) * 4;
    const size_t usedBytes = (static_cast<size_t>(width) * header_.BitCount + 7) / 8;
    // The last row may lack its padding.
    if (header_.PixelOffset < kFileHeaderSize + header_.HeaderSize) Fail("bad offset of the pixels");
    // Height is at least 1 here. For width 3 at 24 bits and 2 rows: 12 * 1 + 9 = 21 bytes must
    // follow PixelOffset.
    if (!Has(header_.PixelOffset, rowBytes * static_cast<size_t>(height - 1) + usedBytes)) {
      Fail("the pixel data is truncated");
    }
    TBitmap24 picture(width, height);
    for (int row = 0; row < height; ++row) {
      const uint8_t* source = data_ + header_.PixelOffset + static_cast<size_t>(row) * rowBytes;
      // In bottom-up files the first stored row becomes the last row of the picture.
      const int y = header_.Height < 0 ? row : height - 1 - row;
      DecodeRow(source, picture.Row(y), width);
    }
    return picture;
  }

  void DecodeRow(const uint8_t* source, uint8_t* target, int width) const {
    switch (header_.BitCount) {
      case 1:
      case 4:
      case 8:
        return DecodeIndexedRow(source, target, width);
      case 16:
        for (int x = 0; x < width; ++x) PutMasked(target + x * 3, U16At(source + x * 2));
        return;
      case 24:
        // File order blue, green, red matches TBitmap24, so a row is copied as it is.
        std::memcpy(target, source, static_cast<size_t>(width) * 3);
        return;
      case 32:
        if (header_.Compression == kRgb) {
          // Keeps the first three bytes of each pixel (blue, green, red) and drops the fourth.
          for (int x = 0; x < width; ++x) std::memcpy(target + x * 3, source + x * 4, 3);
          return;
        }
        for (int x = 0; x < width; ++x) PutMasked(target + x * 3, U32At(source + x * 4));
        return;
      default:
        return;
    }
  }

  void DecodeIndexedRow(const uint8_t* source, uint8_t* target, int width) const {
    const uint32_t bits = header_.BitCount;
    const uint32_t perByte = 8 / bits;
    const uint32_t indexMask = (1u << bits) - 1;
    for (int x = 0; x < width; ++x) {
      const uint32_t byte = source[static_cast<uint32_t>(x) / perByte];
      // The leftmost pixel sits in the high bits. At 4 bits, x = 0 shifts by 4 and x = 1 by 0.
      const uint32_t shift = 8 - bits * (static_cast<uint32_t>(x) % perByte + 1);
      const auto& entry = palette_[(byte >> shift) & indexMask];
      std::memcpy(target + x * 3, entry.data(), 3);
    }
  }

  void PutMasked(uint8_t* target, uint32_t pixel) const {
    // The target takes blue, green, red, while masks_ holds red, green, blue, so the indexes run
    // backwards.
    target[0] = masks_[2].Extract(pixel);
    target[1] = masks_[1].Extract(pixel);
    target[2] = masks_[0].Extract(pixel);
  }
  static uint32_t U16At(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
  static uint32_t U32At(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
  }

  const uint8_t* data_;
  size_t size_;
  const std::string& fileName_;
  TBmpHeader header_;
  std::array<std::array<uint8_t, 3>, 256> palette_{};  // blue, green, red; unused entries black
  std::array<TChannelMask, 3> masks_{TChannelMask(0), TChannelMask(0), TChannelMask(0)};  // red, green, blue
};

// Little-endian, low byte first. Offsets are not checked against the string's size.
void PutU16(std::string& out, size_t offset, uint32_t value) {
  out[offset] = static_cast<char>(value & 0xFF);
  out[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void PutU32(std::string& out, size_t offset, uint32_t value) {
  PutU16(out, offset, value & 0xFFFF);
  PutU16(out, offset + 2, value >> 16);
}

}  // namespace

// The decoder holds data and fileName only for this call, so both must stay alive until it
// returns.
TBitmap24 DecodeBmp(const uint8_t* data, size_t size, const std::string& fileName) {
  return BmpDecoder(data, size, fileName).Decode();
}

TBitmap24 ReadBmpFile(const std::string& path) {
  const std::string content = ReadPictureFileBytes(path);
  return DecodeBmp(reinterpret_cast<const uint8_t*>(content.data()), content.size(), path);
}

std::string EncodeBmp(const TBitmap24& picture) {
  if (picture.Empty()) throw PictureError("An empty picture cannot be written as a bitmap file");
  // The stride is already a multiple of 4, as BMP rows require, so the padded buffer is written
  // whole.
  const size_t rowBytes = picture.Stride();  // already padded to 4 bytes, as the format wants
  const size_t pixelBytes = rowBytes * static_cast<size_t>(picture.Height());
  const size_t offset = kFileHeaderSize + kInfoHeaderSize;
  std::string out(offset + pixelBytes, '\0');
  out[0] = 'B';
  out[1] = 'M';
  PutU32(out, 2, static_cast<uint32_t>(out.size()));
  PutU32(out, 10, static_cast<uint32_t>(offset));
  PutU32(out, 14, kInfoHeaderSize);
  PutU32(out, 18, static_cast<uint32_t>(picture.Width()));
  // A positive height marks bottom-up rows. Compression is left as 0 by the zero-filled string.
  PutU32(out, 22, static_cast<uint32_t>(picture.Height()));
  PutU16(out, 26, 1);
  PutU16(out, 28, 24);
  PutU32(out, 34, static_cast<uint32_t>(pixelBytes));
  for (int y = 0; y < picture.Height(); ++y) {
    // Row y goes to slot Height - 1 - y. The padding in out stays zero whatever the picture's own
    // padding holds.
    const size_t at = offset + static_cast<size_t>(picture.Height() - 1 - y) * rowBytes;
    std::memcpy(out.data() + at, picture.Row(y), static_cast<size_t>(picture.Width()) * 3);
  }
  return out;
}

// The whole file is encoded before writing, so an empty picture throws before the path is touched.
void WriteBmpFile(const std::string& path, const TBitmap24& picture) { WriteFileAtomically(path, EncodeBmp(picture)); }

}  // namespace quillon
