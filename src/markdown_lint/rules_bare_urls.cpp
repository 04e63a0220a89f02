// MD034: web and e-mail addresses written as plain text in paragraphs, headings and cells.
#include <algorithm>
#include <optional>

#include "app/patterns.h"
#include "common/ascii.h"
#include "markdown_lint/advanced_state.h"
#include "markdown_lint/text.h"

namespace kova::markdown_lint {

using markdown_parser::Event;
using markdown_parser::EventKind;
using markdown_parser::Tag;

namespace {

// These elements have no closing tag, so their opening tag must not wait on the stack for one. The
// comparison is exact and needs a lower-case name.
bool bare_url_void_element(std::string_view name) {
  for (std::string_view v : {"br", "hr", "col", "img", "wbr", "area", "base", "link", "meta", "embed", "input",
                             "param", "track", "source"})
    if (name == v) return true;
  return false;
}

// Tells the tags that break a run of inline content from inline ones such as emphasis and links,
// which stay inside it.
bool bare_url_block_tag(Tag t) {
  switch (t) {
    case Tag::paragraph:
    case Tag::heading:
    case Tag::block_quote:
    case Tag::code_block:
    case Tag::html_block:
    case Tag::list:
    case Tag::item:
    case Tag::footnote_definition:
    case Tag::table:
    case Tag::table_head:
    case Tag::table_row:
    case Tag::table_cell:
      return true;
    default:
      return false;
  }
}

// The runs of inline content directly inside a tight list item, which has no paragraph events.
std::vector<ByteRange> tight_item_runs(const AdvancedState& st, size_t index) {
  const auto& events = st.ctx.events;
  std::vector<ByteRange> out;
  std::optional<ByteRange> run;
  // An item without a matching end has 0 here, so the loop does not start and the result is empty.
  const size_t end = std::min(st.ends[index], events.size());
  for (size_t j = index + 1; j < end; ++j) {
    const Event& e = events[j];
    const bool block = (e.kind == EventKind::start || e.kind == EventKind::end) && bare_url_block_tag(e.tag);
    if (block || e.kind == EventKind::html) {
      if (run) out.push_back(*run);
      run.reset();
    } else if (run) {
      run->second = std::max<uint64_t>(run->second, e.end);
    } else {
      run = ByteRange{e.start, e.end};
    }
    // Jumps to the end of the element just seen. An inline element is already covered by its own
    // range, and a nested block is left out because its paragraphs, cells or items are searched
    // when the main loop reaches them. An unclosed start has 0 in ends, and the maximum then keeps
    // j from going back.
    if (e.kind == EventKind::start) j = std::max(j, st.ends[j]);
  }
  if (run) out.push_back(*run);
  return out;
}

bool bare_url_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool bare_url_trailing_punctuation(char c) {
  return c == '?' || c == '!' || c == '.' || c == ',' || c == ':' || c == '*' || c == '_' || c == '~';
}

}  // namespace

// Works in two passes: the first gathers the ranges where an address does not count, the second
// searches the text containers and drops matches that begin in such a range. A timer failure
// returns at once and leaves the issues already pushed.
text_document::Result<void> check_bare_urls(AdvancedState& st) {
  const LintContext& ctx = st.ctx;
  const std::string_view doc = ctx.text;
  // Where an address is written inside code, math, HTML elements, links or images.
  std::vector<ByteRange> excluded;
  // Opening tags still waiting for their closing tag, innermost last: the lower-case name and the
  // byte where the tag starts.
  std::vector<std::pair<std::string, uint64_t>> open_tags;
  for (const Event& e : ctx.events) {
    if (auto d = st.timer.check(); !d) return d.error();
    if (e.kind == EventKind::code || e.kind == EventKind::inline_math) {
      excluded.emplace_back(e.start, e.end);
    } else if (e.kind == EventKind::inline_html) {
      excluded.emplace_back(e.start, e.end);
      std::string_view t = trim_start_unicode(doc.substr(e.start, e.end - e.start));
      while (t.starts_with("<")) t.remove_prefix(1);
      const bool closing = t.starts_with("/");
      while (t.starts_with("/")) t.remove_prefix(1);
      size_t n = 0;
      while (n < t.size() && (bare_url_alnum(t[n]) || t[n] == '-')) ++n;
      // Inline HTML without a tag name, such as a comment, excludes just its own bytes.
      if (n == 0) continue;
      std::string name(t.substr(0, n));
      for (char& c : name) c = ascii::lower(c);
      if (closing) {
        // Looks for the nearest open tag of that name and excludes everything from its start to
        // the end of the closing tag. Tags opened inside it and never closed are dropped with it:
        // in "<a><b></a>" the closing tag matches at 0 and "b" goes too. A closing tag without a
        // partner changes nothing.
        for (size_t k = open_tags.size(); k-- > 0;) {
          if (open_tags[k].first == name) {
            excluded.emplace_back(open_tags[k].second, e.end);
            open_tags.resize(k);
            break;
          }
        }
      } else if (!trim_end_unicode(doc.substr(e.start, e.end - e.start)).ends_with("/>") &&
                 !bare_url_void_element(name)) {
        open_tags.emplace_back(std::move(name), e.start);
      }
    } else if (e.is_start(Tag::link) || e.is_start(Tag::image)) {
      excluded.emplace_back(e.start, e.end);
    }
  }
  // Needed because an element's range is added at its closing tag, after the ranges inside it.
  std::stable_sort(excluded.begin(), excluded.end(),
                   [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
  std::vector<ByteRange> merged;
  for (const ByteRange& r : excluded) {
    // Joins overlapping and touching ranges, so [5, 10) and [10, 12) become [5, 12). Without this
    // the lookup below, which tests a single range, could miss a long range that holds a shorter
    // one.
    if (!merged.empty() && r.first <= merged.back().second) merged.back().second = std::max(merged.back().second, r.second);
    else merged.push_back(r);
  }
  const auto is_excluded = [&](uint64_t p) {
    auto it = std::upper_bound(merged.begin(), merged.end(), p,
                               [](uint64_t o, const ByteRange& r) { return o < r.first; });
    return it != merged.begin() && p < std::prev(it)->second;
  };

  for (const Event& e : ctx.events) {
    if (auto d = st.timer.check(); !d) return d.error();
    std::vector<ByteRange> containers;
    if (e.is_start(Tag::paragraph) || e.is_start(Tag::heading) || e.is_start(Tag::table_cell))
      containers.emplace_back(e.start, e.end);
    else if (e.is_start(Tag::item))
      containers = tight_item_runs(st, static_cast<size_t>(&e - ctx.events.data()));
    for (const ByteRange& container : containers) {
    const std::string_view source = doc.substr(container.first, container.second - container.first);
    // Match offsets count from the start of the container, so its start is added before they are
    // compared with document positions.
    for (const auto& [b, end] : patterns::find_all(patterns::Id::BareUrlOrEmail, source)) {
      if (auto d = st.timer.check(); !d) return d.error();
      const uint64_t p = container.first + b;
      if (p > 0) {
        // Read from the document and not from the container, so the byte before the container's
        // start is seen too. A letter or digit here means the match begins inside a word.
        const char before = doc[p - 1];
        if (bare_url_alnum(before) || before == '<' || before == '_') continue;
      }
      if (is_excluded(p)) continue;
      std::string_view address = source.substr(b, end - b);
      while (!address.empty() && bare_url_trailing_punctuation(address.back())) address.remove_suffix(1);
      // Drops closing brackets that have no partner in the address. For the ending "a_(b))." the
      // full stop goes first, then two ")" against one "(" leave a surplus of 1, and the result
      // ends in "a_(b)".
      long surplus = static_cast<long>(std::count(address.begin(), address.end(), ')')) -
                     static_cast<long>(std::count(address.begin(), address.end(), '('));
      while (surplus > 0 && !address.empty() && address.back() == ')') {
        address.remove_suffix(1);
        --surplus;
      }
      const auto reference = patterns::find_all(patterns::Id::EntityAtEnd, address);
      // Cuts the address where the match starts; if nothing is left, it is not reported.
      if (!reference.empty()) address = address.substr(0, reference.front().first);
      if (address.empty()) continue;
      if (address.size() >= 4 && ascii::iequal(address.substr(0, 4), "www.")) {
        const std::string_view domain = address.substr(0, address.find('/'));
        if (std::count(domain.begin(), domain.end(), '.') < 2 || domain.ends_with(".")) continue;
      }
      // The range ends where the shortened address ends, so the punctuation cut off above is not
      // marked.
      push_issue_str(st.sink, 34, p, p + address.size(), "");
    }
    }
  }
  return {};
}

}  // namespace kova::markdown_lint
