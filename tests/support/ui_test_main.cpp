// Test main for widget tests: an isolated home folder and an offscreen application object.
#include "app/services/crash_handler.h"
#include "tests/support/test_env.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  velkano::test_support::isolate_environment();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  velkano::crash::ExceptionGuardedApplication<QApplication> app(argc, argv);
  return RUN_ALL_TESTS();
}
