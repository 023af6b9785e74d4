#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/bitmap.h"

namespace quillon {

// JPEG pictures through libjpeg. Reading takes baseline and progressive files in grey, colour or
// CMYK; a malformed or truncated file (libjpeg's warnings included) throws PictureError with a
// message that names the file.

// fileName only names the data in error messages.
TBitmap24 DecodeJpeg(const uint8_t* data, size_t size, const std::string& fileName);
TBitmap24 ReadJpegFile(const std::string& path);

constexpr int kMinJpegQuality = 1;
constexpr int kMaxJpegQuality = 100;

// quality 1 (smallest file) to 100 (best picture); values outside are taken as the nearest end.
// Throws PictureError for an empty picture.
std::string EncodeJpeg(const TBitmap24& picture, int quality);
// Replaces the file; a file that cannot be written throws FileError.
void WriteJpegFile(const std::string& path, const TBitmap24& picture, int quality);

}  // namespace quillon
