#pragma once

#include <string>

namespace quillon {

class TfrmMain;

// For the documentation's pictures (QUILLON_SCREENSHOTS=FOLDER): once the main window shows,
// walks through the windows with the list as it stands, saving a PNG of the screen for each
// into the folder, and then closes the program.
void StartScreenshotTour(TfrmMain& window, const std::string& folder);

}  // namespace quillon
