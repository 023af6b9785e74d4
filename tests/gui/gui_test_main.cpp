// The window tests run in one application object on the offscreen platform, so no display is needed.
#include <gtest/gtest.h>

#include "gui/application.h"
#include "gui/skins.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Played sound goes nowhere.
  if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
  // The program's own application object: events from other threads and the error handler.
  quillon::TQuillonApplication app(argc, argv);
  quillon::ApplySkin(quillon::kDesignedSkin);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
