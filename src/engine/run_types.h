#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace quillon {

class TBitmap24;

// The scheduling of a task's worker thread.
enum TThreadPriority { tpIdle, tpNormal, tpLower, tpLowest };

// Shows a task's encoded frames in a window of its own; the windows provide it.
class TPreviewer {
public:
  virtual ~TPreviewer() = default;
  // False once the user has closed the window.
  virtual bool Show(const TBitmap24& picture, int frameNumber, int64_t ptsUs) = 0;
};
using TPreviewerFactory = std::function<std::unique_ptr<TPreviewer>()>;

}  // namespace quillon
