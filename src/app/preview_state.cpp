#include "app/preview_state.h"

#include <cmath>

#include "platform/text.h"

namespace quillon {

std::string PreviewTimeText(int64_t timeUs) {
  // nearbyint rounds halves to the even whole number in the default rounding mode.
  const auto seconds = static_cast<long long>(std::nearbyint(static_cast<double>(timeUs) / 1e6));
  const long long s = seconds < 0 ? 0 : seconds;
  return Format("%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
}

}  // namespace quillon
