#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bitmap.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace quillon::test {

// The picture as the ffmpeg command decodes it, for comparison with our own readers.
inline TBitmap24 DecodeWithFfmpeg(const std::string& path, int width, int height, const TempDir& dir) {
  const std::string raw = dir.File("oracle.raw");
  MediaFixtures::RunFfmpeg("-i " + ShellQuote(path) + " -f rawvideo -pix_fmt bgr24 " + ShellQuote(raw));
  const std::string bytes = ReadFile(raw);
  TBitmap24 picture(width, height);
  if (bytes.size() != static_cast<size_t>(width) * height * 3) return TBitmap24();
  for (int y = 0; y < height; ++y) {
    std::memcpy(picture.Row(y), bytes.data() + static_cast<size_t>(y) * width * 3, static_cast<size_t>(width) * 3);
  }
  return picture;
}

// The largest difference of any channel of any pixel; 256 when the sizes differ.
inline int MaxDifference(const TBitmap24& a, const TBitmap24& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return 256;
  int worst = 0;
  for (int y = 0; y < a.Height(); ++y) {
    for (int i = 0; i < a.Width() * 3; ++i) worst = std::max(worst, std::abs(a.Row(y)[i] - b.Row(y)[i]));
  }
  return worst;
}

// The mean difference of all channels of all pixels; 256 when the sizes differ.
inline double MeanDifference(const TBitmap24& a, const TBitmap24& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.Empty()) return 256;
  double total = 0;
  for (int y = 0; y < a.Height(); ++y) {
    for (int i = 0; i < a.Width() * 3; ++i) total += std::abs(a.Row(y)[i] - b.Row(y)[i]);
  }
  return total / (a.Width() * a.Height() * 3.0);
}

inline bool SamePixels(const TBitmap24& a, const TBitmap24& b) { return MaxDifference(a, b) == 0; }

}  // namespace quillon::test
