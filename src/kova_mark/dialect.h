// The editor's Markdown dialect over the event parser: front matter, `details`
// blocks with Markdown bodies, a lone `<br>` line as a paragraph, HTML
// comments, bracket math, reference links defined elsewhere in the document
// and blank nested list items.
//
//   std::vector<dialect::DetailsRecord> details;
//   std::vector<dialect::Range> unresolved;
//   std::set<std::string> labels;
//   auto events = dialect::parse_container(text, 0, true, dialect::kEditorOptions, context,
//                                          details, unresolved, labels);
//
// Every projection keeps byte lengths (or maps offsets back exactly), so every
// range reported is an exact range of the given text plus the base offset.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "markdown_parser/markdown_parser.h"
#include "records/history.h"

namespace kova {

// One parser event in owned form with its byte range.
struct WindowEvent {
  markdown_parser::EventKind kind = markdown_parser::EventKind::text;
  markdown_parser::Tag tag = markdown_parser::Tag::paragraph;
  uint8_t level = 0;
  bool flag = false;  // fenced, ordered, checked, resolved by the callback (as in the parser's event)
  markdown_parser::AlertKind alert = markdown_parser::AlertKind::none;
  markdown_parser::LinkForm link_form = markdown_parser::LinkForm::inline_link;
  uint64_t number = 0;
  std::string text;
  std::string destination;
  std::string title;
  std::string id;
  std::vector<markdown_parser::Alignment> alignments;
  uint64_t start = 0;
  uint64_t end = 0;

  static WindowEvent from(const markdown_parser::Event& e, uint64_t shift);
  static WindowEvent make(markdown_parser::EventKind kind, uint64_t start, uint64_t end, std::string text = {});
  static WindowEvent tagged(markdown_parser::EventKind kind, markdown_parser::Tag tag, uint64_t start, uint64_t end);
  bool is_start(markdown_parser::Tag t) const { return kind == markdown_parser::EventKind::start && tag == t; }
  bool is_end(markdown_parser::Tag t) const { return kind == markdown_parser::EventKind::end && tag == t; }
};

// What the caller of a window parse supplies and gets back.
struct ParseContext {
  using Entry = std::variant<std::monostate, std::string_view, std::pair<std::string, uint64_t>>;
  std::vector<std::string> labels;                             // out
  std::vector<std::pair<uint64_t, uint64_t>> unresolved_links;  // out
  std::vector<Entry> entries;                                   // kept for the caller
  std::vector<records::InlineTemplate> templates;               // in, document offsets
  std::map<std::string, std::pair<std::string, std::string>> definitions;  // normalized label -> (destination, title)
  std::vector<std::string> footnotes;  // in: labels of footnotes the document defines outside the window
  bool flag = false;                                            // kept for the caller
  bool skip_parse = false;
  bool trailing_separator = false;
  bool keep_unresolved_links = false;
};

namespace dialect {

using Range = std::pair<uint64_t, uint64_t>;

inline constexpr markdown_parser::Extension kEditorOptions =
    markdown_parser::Extension::tables | markdown_parser::Extension::footnotes |
    markdown_parser::Extension::strikethrough | markdown_parser::Extension::tasklists |
    markdown_parser::Extension::math | markdown_parser::Extension::alerts |
    markdown_parser::Extension::superscript | markdown_parser::Extension::subscript;

// Nested `details` bodies deeper than this are left to the parser as HTML,
// the same limit as the structure parser's.
inline constexpr int kMaxDetailsDepth = 100;

struct DetailsRecord {
  uint64_t start = 0;          // "<" of the opening tag
  uint64_t end = 0;            // just past "</details>"
  uint64_t summary_start = 0;  // "<" of the summary tag
  uint64_t summary_end = 0;    // just past "</summary>"
  uint64_t body_start = 0;     // = summary_end
  uint64_t body_end = 0;       // "<" of "</details>"
  bool open = false;
  bool operator==(const DetailsRecord&) const = default;
};

std::vector<WindowEvent> parse_container(std::string_view text, uint64_t base, bool front_matter_allowed,
                                         markdown_parser::Extension options, const ParseContext& context,
                                         std::vector<DetailsRecord>& details, std::vector<Range>& unresolved,
                                         std::set<std::string>& labels, int depth = 0);

// The resolver: a reference the text does not define.
std::optional<markdown_parser::ResolvedLink> broken_link_callback(std::set<std::string>& labels,
                                                                  const ParseContext& context,
                                                                  const markdown_parser::BrokenLink& link);

Range summary_text_at(const DetailsRecord& record, std::string_view text);
std::string compose_details_source(const DetailsRecord& record, std::string_view text);
std::optional<uint64_t> blank_details_body_offset(const DetailsRecord& record, std::string_view text);

}  // namespace dialect

namespace commands {
// "\r\n" when the nearest line break (the first after `at`, else the last before) is CR LF.
std::string_view line_ending_near(std::string_view text, uint64_t at);
}  // namespace commands

}  // namespace kova
