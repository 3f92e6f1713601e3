// Test entry for form tests: a QApplication on the platform CTest sets (offscreen).
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("VORL Image Viewer");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
