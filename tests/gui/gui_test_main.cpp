// The window tests run in one QApplication on the offscreen platform, so no display is needed.
#include <gtest/gtest.h>

#include <QApplication>

#include "gui/skins.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  quillon::ApplySkin(quillon::kDesignedSkin);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
