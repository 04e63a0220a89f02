// Helpers shared by the parser tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "markdown_parser/markdown_parser.h"

namespace kova::markdown_parser::testing {

// Decoded texts live in the parser, so the parsers are kept for the whole
// test run (the texts themselves must outlive the events, as in real use).
inline std::vector<Event> events_of(std::string_view text, Extension ext = Extension::none,
                                    BrokenLinkResolver resolver = {}) {
  static std::vector<std::unique_ptr<Parser>> keep;
  keep.push_back(std::make_unique<Parser>(text, ext, std::move(resolver)));
  return parse_all(*keep.back());
}

// Every range inside the text; start/end pairs matched by tag and range and
// properly nested; every event inside its enclosing element. Returns an
// empty string when all hold, else a description of the first violation.
inline std::string check_structure(std::string_view text, const std::vector<Event>& events) {
  std::vector<const Event*> stack;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    std::string where = "event " + std::to_string(i) + " (" + std::string(to_string(e.kind)) + " " +
                        std::string(to_string(e.tag)) + " " + std::to_string(e.start) + ".." +
                        std::to_string(e.end) + ")";
    if (e.start > e.end || e.end > text.size()) return where + ": range outside the text";
    if (!stack.empty()) {
      const Event& parent = *stack.back();
      if (e.start < parent.start || e.end > parent.end) {
        return where + ": outside its parent " + std::string(to_string(parent.tag)) + " " +
               std::to_string(parent.start) + ".." + std::to_string(parent.end);
      }
    }
    if (e.kind == EventKind::start) {
      stack.push_back(&e);
    } else if (e.kind == EventKind::end) {
      if (stack.empty()) return where + ": end without start";
      const Event& s = *stack.back();
      if (s.tag != e.tag || s.start != e.start || s.end != e.end) return where + ": does not match its start";
      stack.pop_back();
    }
  }
  if (!stack.empty()) return "unclosed " + std::string(to_string(stack.back()->tag));
  return {};
}

inline bool is_view_into(std::string_view text, std::string_view part) {
  return part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size();
}

}  // namespace kova::markdown_parser::testing
