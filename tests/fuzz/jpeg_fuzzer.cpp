// Any bytes either decode to a picture that survives a JPEG write and read with its size, or are
// refused with PictureError; nothing is read outside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/jpeg_file.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TBitmap24 picture;
  try {
    picture = DecodeJpeg(data, size, "fuzz.jpg");
  } catch (const PictureError&) {
    return 0;
  }
  if (picture.Empty()) std::abort();
  const std::string written = EncodeJpeg(picture, 75);
  const TBitmap24 again = DecodeJpeg(reinterpret_cast<const uint8_t*>(written.data()), written.size(), "again.jpg");
  if (again.Width() != picture.Width() || again.Height() != picture.Height()) std::abort();
  return 0;
}
