// Test entry for form tests: a QApplication on the platform CTest sets (offscreen).
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  // CTest sets the platform; listing the tests at build time runs without it, and there may be no
  // display at all.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setApplicationName("VORL Image Viewer");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
