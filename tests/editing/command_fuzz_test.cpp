// The command layer's fuzz case over a fixed run of pseudo-random inputs (the sanitizers of
// the test build watch it); the libFuzzer target runs the same case unbounded.
#include <gtest/gtest.h>

#include <random>

#include "editing/command_layer_fuzz.h"

namespace {

TEST(CommandLayerFuzz, BoundedRun) {
  std::mt19937 rng(20261217);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 20000; ++i) {
    bytes.resize(8 + rng() % 56);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    const std::string broken = kova::fuzz::check_command_case(bytes.data(), bytes.size());
    ASSERT_EQ(broken, "") << "case " << i;
  }
}

}  // namespace
