#pragma once

#include <QImage>

#include "platform/bitmap.h"

namespace quillon {

// The picture's pixels as a QImage, without copying: valid while the picture keeps its size.
inline QImage WrapBitmap(const TBitmap24& picture) {
  if (picture.Empty()) return {};
  return QImage(picture.Bits(), picture.Width(), picture.Height(), static_cast<qsizetype>(picture.Stride()),
                QImage::Format_BGR888);
}

}  // namespace quillon
