// Test main for core tests: an isolated home folder and a core application object whose event
// dispatch reports escaping exceptions like the program's own.
#include "app/services/crash_handler.h"
#include "tests/support/test_env.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  velkano::test_support::isolate_environment();
  ::testing::InitGoogleTest(&argc, argv);
  velkano::crash::ExceptionGuardedApplication<QCoreApplication> app(argc, argv);
  return RUN_ALL_TESTS();
}
