/*
 * Runs the advanced lint rules over one parsed document as a fixed chain of stages that share one
 * AdvancedState. The first stage walks the events once, keeping nesting depths and a stack of open
 * elements, setting per-line flags, and handing lists, quotes, tables, labels and anchors to their
 * checks. Definition, per-line, quote, emphasis, address and fragment checks then follow. The
 * first stage to return an error, such as a spent deadline, ends the pass and the later ones don't
 * run. The small text helpers here measure and fold text.
 */
#include "markdown_lint/advanced.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "common/utf8_char.h"
#include "markdown_lint/advanced_state.h"
#include "markdown_lint/text.h"
#include "common/syntax.h"

namespace kova::markdown_lint {

using markdown_parser::Event;
using markdown_parser::EventKind;
using markdown_parser::Tag;
using text_document::Result;

// The context, end table, sink and timer are held by reference, so they must outlive the state.
// Each flag vector gets one zeroed byte per line.
AdvancedState::AdvancedState(const LintContext& c, const std::vector<size_t>& e, IssueSink& s,
                             const LintTimer& t)
    : ctx(c), ends(e), sink(s), timer(t) {
  const size_t n = ctx.lines.size();
  heading_lines.assign(n, 0);
  link_lines.assign(n, 0);
  prose_lines.assign(n, 0);
  definition_lines.assign(n, 0);
  content_lines.assign(n, 0);
  // "#top" is a known fragment from the start, whatever headings the document has.
  fragments.emplace("#top", 0);
}

// The index isn't checked, so it must be below the line count. The view excludes the line break.
std::string_view AdvancedState::line_text(size_t line) const {
  const ByteRange& r = ctx.lines[line];
  return ctx.text.substr(r.first, r.second - r.first);
}

void AdvancedState::mark(std::vector<uint8_t>& flags, uint64_t start, uint64_t end) const {
  if (ctx.lines.size() == 0) return;
  const size_t last = last_line(start, end);
  for (size_t l = first_line(start); l <= last && l < flags.size(); ++l) flags[l] = 1;
}

uint64_t utf16_length(std::string_view s) {
  uint64_t n = 0;
  for (char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    // A lead byte of 0xF0 or more begins a code point above U+FFFF, which takes a surrogate pair.
    // An "a" followed by a four-byte emoji thus counts 1 + 2 = 3.
    if (!utf8::is_continuation(b)) n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}

// Counts bytes, not columns: a space and a tab give 2, whatever the tab width.
size_t count_spaces_tabs(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && (s[n] == ' ' || s[n] == '\t')) ++n;
  return n;
}

bool is_blank_text(std::string_view s) { return syntax::trim_unicode_space(s).empty(); }

std::string lower_full(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // The root locale keeps the result independent of the user's language, such as Turkish with its
  // dotless i.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string normalize_label(std::string_view label) {
  std::string joined;
  for (std::string_view word : split_unicode_space(label)) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(word);
  }
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(joined.data(), static_cast<int32_t>(joined.size())));
  // Lower-casing first makes more spellings meet: capital sharp s becomes ß and then "SS", while
  // upper-casing alone would leave it unchanged.
  u.toLower(icu::Locale::getRoot());
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

namespace {

// Stage 1: one walk collecting the state later stages read and running the checks that belong
// to a Start or End event.
Result<void> advanced_first_walk(AdvancedState& st) {
  const auto& events = st.ctx.events;
  for (size_t i = 0; i < events.size(); ++i) {
    if (auto d = st.timer.check(); !d) return d.error();
    const Event& e = events[i];
    if (e.kind == EventKind::start) {
      switch (e.tag) {
        case Tag::paragraph:
          ++st.paragraph_depth;
          break;
        case Tag::code_block:
          ++st.code_depth;
          break;
        case Tag::footnote_definition:
          ++st.footnote_depth;
          break;
        case Tag::heading:
          st.mark(st.heading_lines, e.start, e.end);
          heading_fragments(st, i);
          break;
        case Tag::block_quote:
          // Raised before the call, so the handler sees a depth that already includes this quote.
          ++st.quote_depth;
          quote_started(st, i);
          break;
        case Tag::list:
          list_started(st, i);
          break;
        case Tag::item:
          item_started(st, i);
          break;
        case Tag::table:
          if (auto r = check_table_style(st, i); !r) return r.error();
          break;
        case Tag::link:
        case Tag::image:
          ++st.link_depth;
          st.mark(st.link_lines, e.start, e.end);
          record_used_label(st, i);
          // A lone "#" names no fragment and is skipped. Links are only collected here, since
          // their heading may come later in the document.
          if (e.tag == Tag::link && e.link_form == markdown_parser::LinkForm::inline_link &&
              e.destination.size() >= 2 && e.destination[0] == '#')
            st.fragment_links.emplace_back(std::string(e.destination), ByteRange{e.start, e.end});
          break;
        default:
          break;
      }
      // Pushed after the switch, so the handlers above still find the parent on top of the stack.
      st.open_elements.push_back(i);
    } else if (e.kind == EventKind::end) {
      if (!st.open_elements.empty()) st.open_elements.pop_back();
      const auto lower = [](size_t& depth) {
        // An unmatched end event leaves the unsigned depth at 0 instead of wrapping it.
        if (depth > 0) --depth;
      };
      switch (e.tag) {
        case Tag::paragraph:
          lower(st.paragraph_depth);
          break;
        case Tag::code_block:
          lower(st.code_depth);
          break;
        case Tag::block_quote:
          lower(st.quote_depth);
          break;
        case Tag::footnote_definition:
          lower(st.footnote_depth);
          break;
        case Tag::link:
        case Tag::image:
          lower(st.link_depth);
          break;
        case Tag::list:
          list_ended(st);
          break;
        default:
          break;
      }
    } else if (e.kind == EventKind::text) {
      // The items of a tight list hold their text without a paragraph; it is paragraph text all
      // the same.
      const bool tight_item_text =
          !st.open_elements.empty() && events[st.open_elements.back()].is_start(Tag::item);
      // Link text, code block text and blank text set no flag, so a line holding just a link isn't
      // marked as prose.
      if (st.link_depth == 0 && st.code_depth == 0 && (st.paragraph_depth >= 1 || tight_item_text) &&
          !is_blank_text(st.ctx.text.substr(e.start, e.end - e.start)))
        st.mark(st.prose_lines, e.start, e.end);
    } else if (e.kind == EventKind::html || e.kind == EventKind::inline_html) {
      html_anchors(st, i);
    }
  }
  return {};
}

}  // namespace

// The stages run in a fixed order: later ones read the flags and tables earlier ones made.
text_document::Result<void> check_advanced_rules(const LintContext& ctx,
                                                 const std::vector<size_t>& matching_end, IssueSink& sink,
                                                 const LintTimer& timer) {
  AdvancedState st(ctx, matching_end, sink, timer);
  if (auto r = advanced_first_walk(st); !r) return r.error();
  // Needs the finished walk, because a label may be used after its definition.
  if (auto r = check_definitions(st); !r) return r.error();
  mark_content_lines(st);
  for (size_t line = ctx.first_examined_line; line < ctx.lines.size(); ++line) {
    if (auto d = timer.check(); !d) return d.error();
    check_duplicate_definition(st, line);
    check_line_length(st, line);
  }
  if (auto r = check_quote_spacing(st); !r) return r.error();
  if (auto r = check_emphasis_spacing(st); !r) return r.error();
  if (auto r = check_bare_urls(st); !r) return r.error();
  return check_fragment_links(st);
}

}  // namespace kova::markdown_lint
