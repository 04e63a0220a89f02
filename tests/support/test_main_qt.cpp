#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <memory>

#include <stdlib.h>

#include "temp_dir.h"
#include "fresh_data_dir.inc"

int main(int argc, char** argv) {
  // Headless unless a test run asks for a real display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Update checks that windows start reach a closed loopback port, never the network.
  setenv("KOVA_UPDATE_SOURCE",
         R"({"api":"http://127.0.0.1:9","web":"http://127.0.0.1:9","mirror":"http://127.0.0.1:9/"})", 0);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  install_fresh_data_dir();
  return RUN_ALL_TESTS();
}
