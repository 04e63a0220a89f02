// Any text renders to a well-formed outcome without a crash, within a step budget.
#include <chrono>
#include <cstdint>
#include <string>

#include "mermaid/mermaid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* head : {"", "flowchart TD\n", "pie\n"}) {
    auto r = kova::mermaid::render(head + text, "", nullptr, "f",
                                   kova::mermaid::Deadline{std::chrono::steady_clock::now() + std::chrono::seconds(2), {}});
    if (r.outcome == kova::mermaid::Outcome::Svg && r.svg.rfind("<svg ", 0) != 0) __builtin_trap();
    if (r.outcome == kova::mermaid::Outcome::Error && r.error.empty()) __builtin_trap();
  }
  return 0;
}
