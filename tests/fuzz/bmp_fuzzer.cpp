// Any bytes either decode to a picture that survives a write and a read unchanged, or are
// refused with PictureError; nothing is read outside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/bmp_file.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TBitmap24 picture;
  try {
    picture = DecodeBmp(data, size, "fuzz.bmp");
  } catch (const PictureError&) {
    return 0;
  }
  if (picture.Empty()) std::abort();
  const std::string written = EncodeBmp(picture);
  const TBitmap24 again = DecodeBmp(reinterpret_cast<const uint8_t*>(written.data()), written.size(), "again.bmp");
  if (again.Width() != picture.Width() || again.Height() != picture.Height()) std::abort();
  for (int y = 0; y < picture.Height(); ++y) {
    if (std::memcmp(again.Row(y), picture.Row(y), static_cast<size_t>(picture.Width()) * 3) != 0) std::abort();
  }
  return 0;
}
