/*
 * Parses GoogleTest's flags, calls install_fresh_data_dir, then runs the tests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <stdlib.h>

#include "temp_dir.h"
#include "fresh_data_dir.inc"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  install_fresh_data_dir();
  return RUN_ALL_TESTS();
}
