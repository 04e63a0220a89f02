// Labels are plain text: "<br>" forms break lines, "#quot;"-style codes decode,
// "<b>"/"<strong>" and "<i>"/"<em>" style what they enclose, and a quoted Markdown
// string ("`...`") gives bold and italic runs. Nothing else is markup: any other
// tag or a link in a label is shown as its text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kova::mermaid {

struct Run {
  std::string text;
  bool bold = false;
  bool italic = false;
  bool operator==(const Run&) const = default;
};

struct Label {
  std::vector<std::vector<Run>> lines;
  bool operator==(const Label&) const = default;
  bool empty() const;
  // The lines' text joined by "\n", runs concatenated.
  std::string plain() const;
};

// `markdown` for the contents of a "`...`" string.
Label parse_label(std::string_view text, bool markdown);
// Decodes "#quot;", "#35;" and "#x23;"; an unknown code stays as it was.
std::string decode_entities(std::string_view text);

}  // namespace kova::mermaid
