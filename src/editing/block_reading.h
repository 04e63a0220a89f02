// The blocks of a text as saving, reopening and export read them, as leaves (paragraphs,
// headings, code, HTML, tables, rules, formulas, link definitions) under their containers, and
// whether an edit keeps every block's syntax: deleting across a block's edge may join two texts,
// never make one block's markers, fences, pipes or tags the other's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document_host/records.h"

namespace kova::block_reading {

struct Leaf {
  std::string path;  // containers and the leaf's kind, "quote/item/paragraph"
  std::string text;  // the text read, inline objects in their own brackets
  uint64_t start = 0, end = 0;
  std::optional<uint64_t> text_start, text_end;  // the first and last text read
  bool text_leaf = false;                         // a paragraph or heading of text
  bool operator==(const Leaf& o) const { return path == o.path && text == o.text; }
};

std::vector<Leaf> leaves_of(std::string_view text);

enum class Change { same, join, removal, broken };

// `before` and `after` read from the text before and after an edit of [from, to) (local).
Change classify(const std::vector<Leaf>& before, const std::vector<Leaf>& after, uint64_t from, uint64_t to);

// The text with `edits` (document offsets, `base` the text's first) applied.
std::optional<std::string> apply_edits(std::string_view text, uint64_t base, const std::vector<host::Replacement>& edits);

}  // namespace kova::block_reading
