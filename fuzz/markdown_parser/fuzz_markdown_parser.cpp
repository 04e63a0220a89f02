// libFuzzer target: the first byte picks the extensions, the rest is the
// document. Checks what the parser promises besides not crashing: ranges
// inside the text, start/end events matched and nested.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "markdown_parser/markdown_parser.h"

namespace md = kova::markdown_parser;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint32_t bits = data[0] | (size > 1 ? uint32_t(data[1]) << 8 : 0u);
  std::string text(reinterpret_cast<const char*>(data) + (size > 1 ? 2 : 1), size - (size > 1 ? 2 : 1));
  auto ext = static_cast<md::Extension>(bits & 0x3FF);
  md::BrokenLinkResolver resolver;
  if (bits & 0x400) {
    resolver = [](const md::BrokenLink& b) -> std::optional<md::ResolvedLink> {
      if (b.reference.size() % 2) return std::nullopt;
      return md::ResolvedLink{"/r", "t"};
    };
  }
  md::Parser parser(text, ext, resolver);
  std::vector<md::Event> stack;
  md::Event e;
  while (parser.next(e)) {
    if (e.start > e.end || e.end > text.size()) std::abort();
    if (!stack.empty() && (e.start < stack.back().start || e.end > stack.back().end)) std::abort();
    if (e.kind == md::EventKind::start) {
      stack.push_back(e);
    } else if (e.kind == md::EventKind::end) {
      if (stack.empty() || stack.back().tag != e.tag || stack.back().start != e.start ||
          stack.back().end != e.end)
        std::abort();
      stack.pop_back();
    }
    // touch every view so the sanitizer sees a dangling one
    volatile char sink = 0;
    for (char c : e.text) sink = sink ^ c;
    for (char c : e.destination) sink = sink ^ c;
    for (char c : e.title) sink = sink ^ c;
  }
  if (!stack.empty()) std::abort();
  for (const auto& d : parser.reference_definitions()) {
    if (d.start > d.end || d.end > text.size()) std::abort();
  }
  std::string html = md::render_html(text, ext, resolver);
  return 0;
}
