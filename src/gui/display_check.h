#pragma once

#include <string>

namespace quillon {

// Why the windows have nowhere to go, checked before the toolkit starts (which would abort): no
// platform chosen (QT_QPA_PLATFORM), no Wayland display and no X display, or an X display that
// cannot be reached. Empty when there is a display to try.
std::string DisplayProblem();

}  // namespace quillon
