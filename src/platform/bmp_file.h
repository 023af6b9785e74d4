#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/bitmap.h"

namespace quillon {

// Windows bitmap files. Reading takes uncompressed pictures of 1, 4, 8, 16, 24 and 32 bits per
// pixel (palettes, bit-field masks, bottom-up and top-down rows) and converts them to 24 bits;
// anything malformed, truncated or of another kind throws PictureError with a message that names
// the file. Writing makes a 24-bit bottom-up file.

// fileName only names the data in error messages.
TBitmap24 DecodeBmp(const uint8_t* data, size_t size, const std::string& fileName);
TBitmap24 ReadBmpFile(const std::string& path);

// Throws PictureError for an empty picture.
std::string EncodeBmp(const TBitmap24& picture);
// Replaces the file; a file that cannot be written throws FileError.
void WriteBmpFile(const std::string& path, const TBitmap24& picture);

}  // namespace quillon
