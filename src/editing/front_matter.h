// The properties card's reader of a document's front matter: a small subset of YAML.
//
//   auto p = front_matter::parse("---\ntitle: Notes\ntags: [a, \"b c\"]\n---\n");
//   // p.title == "Notes", p.tags == {"a", "b c"}
//
// It never fails: what it cannot read sets `complex`, and the card then points the user to
// the source. Dates stay text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::front_matter {

struct FrontMatterProperties {
  std::optional<std::string> title;
  std::optional<std::string> status;
  std::optional<std::string> created;  // `created` or `date`, the later line wins
  std::optional<std::string> updated;
  std::vector<std::string> tags;       // in order, none empty
  uint64_t unknown_count = 0;          // lines with any other key
  bool complex = false;                // something could not be read
  bool operator==(const FrontMatterProperties&) const = default;
};

// The text runs from the opening "---" line to the end of the block (the caller finds it);
// a "---" or "..." line ends the reading.
FrontMatterProperties parse(std::string_view text);
// A plain, single-quoted or double-quoted (JSON escapes) scalar; nothing for anything else.
std::optional<std::string> parse_scalar(std::string_view text);

}  // namespace kova::front_matter
