/*
 * Copies a frame's source planes into its target on demand; an in-place frame starts filled,
 * because target and source share memory.
 */
#include "platform/yuv_frame.h"

#include <cstring>

namespace quillon {

TYuvFrame::TYuvFrame(const TYuvPlanes& source, const TYuvPlanes& target)
    : source_(source), target_(target), filled_(source.Data[0] == target.Data[0]) {}

void TYuvFrame::FillTarget() {
  if (filled_) return;
  for (int plane = 0; plane < 3; ++plane) {
    const int width = plane == 0 ? source_.Width : source_.ChromaWidth();
    const int height = plane == 0 ? source_.Height : source_.ChromaHeight();
    for (int y = 0; y < height; ++y) {
      // Copies width bytes per row, so each plane's stride may differ between source and target.
      std::memcpy(target_.Row(plane, y), source_.Row(plane, y), static_cast<size_t>(width));
    }
  }
  filled_ = true;
}

}  // namespace quillon
