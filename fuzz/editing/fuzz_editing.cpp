// libFuzzer target: the command layer over random windows, selections and commands.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "command_layer_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string broken = kova::fuzz::check_command_case(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "%s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
