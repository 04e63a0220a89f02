// A CommonMark 0.31.2 pull parser over UTF-8 text. Every event carries the
// byte range it was parsed from; start and end events of an element both
// carry the range of the whole element. Text is handed out as views into the
// input wherever no escape or character reference had to be decoded.
//
// Self-contained: no dependency on the rest of Kova or on Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kova::markdown_parser {

// Extensions, each switched on by its own bit. No bit set: plain CommonMark.
enum class Extension : uint32_t {
  none = 0,
  tables = 1u << 0,
  footnotes = 1u << 1,
  // Older footnote syntax: a footnote reference is recognised whatever the
  // definitions are, and footnote definitions may nest. Implies footnotes.
  old_footnotes = 1u << 2,
  strikethrough = 1u << 3,
  tasklists = 1u << 4,
  math = 1u << 5,
  alerts = 1u << 6,
  superscript = 1u << 7,
  subscript = 1u << 8,
  wikilinks = 1u << 9,
};

constexpr Extension operator|(Extension a, Extension b) {
  return static_cast<Extension>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr Extension operator&(Extension a, Extension b) {
  return static_cast<Extension>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}
constexpr bool has(Extension set, Extension bit) { return (set & bit) != Extension::none; }

// Parses a comma-separated list of extension names ("tables,math", "gfm",
// "all", "none"); nullopt names the first unknown word through `bad`.
std::optional<Extension> parse_extension_list(std::string_view list, std::string* bad = nullptr);

enum class EventKind : uint8_t {
  start,
  end,
  text,
  code,          // inline code span; text = content
  inline_math,   // text = formula
  display_math,  // text = formula
  html,          // a line of an HTML block
  inline_html,
  footnote_reference,  // text = label
  soft_break,
  hard_break,
  rule,
  task_list_marker,  // checked
};

enum class Tag : uint8_t {
  paragraph,
  heading,      // level
  block_quote,  // alert
  code_block,   // fenced, text = info string
  html_block,
  list,                 // ordered (has_number), number = start
  item,
  footnote_definition,  // text = label
  table,                // alignments
  table_head,
  table_row,
  table_cell,
  emphasis,
  strong,
  strikethrough,
  superscript,
  subscript,
  link,   // link_form, destination, title, id
  image,  // as link
};

enum class Alignment : uint8_t { none, left, center, right };

enum class AlertKind : uint8_t { none, note, tip, important, warning, caution };

enum class LinkForm : uint8_t {
  inline_link,
  full_reference,       // [text][label]
  collapsed_reference,  // [label][]
  shortcut_reference,   // [label]
  autolink,             // <scheme:...>
  email,                // <user@host>
  wiki,                 // [[target|text]]
};

struct Event {
  EventKind kind = EventKind::text;
  Tag tag = Tag::paragraph;  // start and end events
  uint8_t level = 0;         // heading level 1..6
  // fenced code block; ordered list; checked task marker;
  // reference link whose definition came from the resolver.
  bool flag = false;
  AlertKind alert = AlertKind::none;
  LinkForm link_form = LinkForm::inline_link;
  std::size_t start = 0;  // byte range in the input, half open
  std::size_t end = 0;
  uint64_t number = 0;     // ordered list start number
  std::string_view text;   // see EventKind / Tag
  std::string_view destination;
  std::string_view title;
  std::string_view id;  // reference label as written, wiki target
  std::span<const Alignment> alignments;

  bool is_start(Tag t) const { return kind == EventKind::start && tag == t; }
  bool is_end(Tag t) const { return kind == EventKind::end && tag == t; }
  bool fenced() const { return flag; }
  bool ordered() const { return flag; }
  bool checked() const { return flag; }
  bool resolved_by_callback() const { return flag; }
};

std::string_view to_string(EventKind kind);
std::string_view to_string(Tag tag);
std::string_view to_string(Alignment a);
std::string_view to_string(AlertKind a);
std::string_view to_string(LinkForm f);

struct ReferenceDefinition {
  std::string_view label;  // as written, without brackets
  std::string normalized;  // normalize_label(label)
  std::string_view destination;
  std::string_view title;
  bool has_title = false;
  std::size_t start = 0;  // range of the whole definition
  std::size_t end = 0;
};

// A reference-form link whose label the text does not define.
struct BrokenLink {
  std::string_view reference;  // the label as written
  std::size_t start = 0;       // range of the would-be link
  std::size_t end = 0;
  LinkForm form = LinkForm::shortcut_reference;
};

struct ResolvedLink {
  std::string destination;
  std::string title;
};

using BrokenLinkResolver = std::function<std::optional<ResolvedLink>(const BrokenLink&)>;

// CommonMark label normalisation: trim, collapse inner whitespace runs to one
// space, Unicode case fold.
std::string normalize_label(std::string_view label);

// The text must outlive the parser; the block structure and the reference
// definitions are read in the constructor, inline content as events are
// pulled. One parser serves one thread at a time; parsers share no state.
class Parser {
 public:
  explicit Parser(std::string_view text, Extension extensions = Extension::none,
                  BrokenLinkResolver resolver = {});
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Next event in document order; false at the end. Views in the event stay
  // valid while the parser lives.
  bool next(Event& event);

  // From now on leaf blocks come without their inline content: paragraphs,
  // headings and table cells as their start and end events alone, with the
  // same source ranges; block events are unchanged. For callers that read
  // only the block structure.
  void skip_inline_content();

  // Footnotes defined outside the text (the text is a window of a longer
  // document): references to these labels are recognised as if the text
  // defined them. Takes effect for inline content not yet read.
  void assume_footnotes(std::span<const std::string> labels);

  // Link reference definitions, in document order (a label defined twice
  // appears twice; links use the first). Complete after construction.
  const std::vector<ReferenceDefinition>& reference_definitions() const;

  std::string_view text() const;

  struct Impl;  // opaque

 private:
  // Both read events in place.
  friend void render_html(Parser& parser, std::string& out);
  friend void render_html(Parser& parser, const std::function<void(std::string_view)>& write);

  std::unique_ptr<Impl> impl_;
};

// Parses the whole text at once.
std::vector<Event> parse_all(Parser& parser);

// The UTF-8 text of the HTML named character reference `name` (without "&" and ";"); empty when
// the HTML standard names no such reference. The text is a literal: its data ends in a NUL.
std::string_view named_character_reference(std::string_view name);

// Renders events as HTML in the CommonMark reference form. Like the
// reference renderer it passes raw HTML and every link destination through;
// callers that show untrusted documents sanitise the result.
void render_html(Parser& parser, std::string& out);
// The same HTML handed to `write` in pieces of about 64 KiB, for output that
// need not be held whole (a large document's HTML is larger than its text).
void render_html(Parser& parser, const std::function<void(std::string_view)>& write);
std::string render_html(std::string_view markdown, Extension extensions = Extension::none,
                        BrokenLinkResolver resolver = {});

}  // namespace kova::markdown_parser
