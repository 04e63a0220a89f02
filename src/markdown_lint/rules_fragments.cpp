// MD051: fragment links checked against heading slugs, custom heading anchors and HTML anchors.
#include <re2/re2.h>

#include "app/patterns.h"
#include "common/ascii.h"
#include "markdown_lint/advanced_state.h"
#include "markdown_lint/text.h"

namespace kova::markdown_lint {

using markdown_parser::Event;
using markdown_parser::EventKind;
using markdown_parser::Tag;

namespace {

// Repeated slugs number from 1: the second "#a" is "#a-1".
void add_slug_fragment(AdvancedState& st, const std::string& fragment) {
  // The value is the number for the next repeat. A third "#a" finds 2, stores "#a-2" and raises
  // the count to 3. Suffixed names and HTML anchors are stored with 0: they are valid targets, but
  // a heading that yields such a name starts its count at 1.
  auto it = st.fragments.find(fragment);
  if (it != st.fragments.end() && it->second > 0) {
    const uint64_t n = it->second;
    st.fragments[fragment + "-" + std::to_string(n)] = 0;
    st.fragments[fragment] = n + 1;
  } else {
    st.fragments[fragment] = 1;
  }
}

}  // namespace

// Builds the slug from the events' text rather than the source, so emphasis and link markup drop
// out. Text within images is skipped by depth, and line breaks become spaces.
void heading_fragments(AdvancedState& st, size_t index) {
  const auto& events = st.ctx.events;
  const size_t end = std::min(st.ends[index], events.size());
  std::string text;
  size_t image_depth = 0;
  for (size_t i = index + 1; i < end; ++i) {
    const Event& e = events[i];
    if (e.is_start(Tag::image)) ++image_depth;
    else if (e.is_end(Tag::image) && image_depth > 0) --image_depth;
    if (image_depth != 0) continue;
    if (e.kind == EventKind::text || e.kind == EventKind::code || e.kind == EventKind::inline_math)
      text.append(e.text);
    else if (e.kind == EventKind::soft_break || e.kind == EventKind::hard_break)
      text.push_back(' ');
  }
  const std::string lowered = lower_full(text);
  std::string slug;
  size_t kept = 0;
  // Copies the gaps between the matches; kept is the end of the last match, and the append after
  // the loop adds the tail.
  for (const auto& [b, e] : patterns::find_all(patterns::Id::NotSlugCharacter, lowered)) {
    slug.append(lowered, kept, b - kept);
    kept = e;
  }
  slug.append(lowered, kept, std::string::npos);
  if (slug.empty()) return;
  // Spaces are replaced one for one, so two in a row give two hyphens.
  for (char& c : slug)
    if (c == ' ') c = '-';
  add_slug_fragment(st, "#" + slug);
  const Event& h = events[index];
  const std::string_view source = st.ctx.text.substr(h.start, h.end - h.start);
  // Drops the first and last byte of each match: "{#intro}" at 10 to 18 gives the six bytes from
  // 11, "#intro". An entry that already exists keeps its count.
  for (const auto& [b, e] : patterns::find_all(patterns::Id::HeadingIdAttribute, source))
    st.fragments.emplace(std::string(source.substr(b + 1, e - b - 2)), 1);
}

void html_anchors(AdvancedState& st, size_t index) {
  const Event& e = st.ctx.events[index];
  const std::string_view s = st.ctx.text.substr(e.start, e.end - e.start);
  if (trim_start_unicode(s).starts_with("<!--")) return;
  const re2::RE2& tag = patterns::compiled_re2(patterns::Id::ElementOpenTag);
  const re2::RE2& attribute = patterns::compiled_re2(patterns::Id::IdOrNameAttribute);
  const re2::StringPiece input(s.data(), s.size());
  re2::StringPiece groups[2];
  size_t pos = 0;
  while (pos < s.size() && tag.Match(input, pos, s.size(), re2::RE2::UNANCHORED, groups, 2)) {
    const size_t b = static_cast<size_t>(groups[0].data() - s.data());
    // Moves on by at least one byte, so an empty match can't loop forever.
    pos = b + std::max<size_t>(groups[0].size(), 1);
    if (st.ctx.config.in_comment_range(e.start + b)) continue;
    const std::string_view name(groups[1].data(), groups[1].size());
    const std::string_view tag_text(groups[0].data(), groups[0].size());
    const re2::StringPiece tag_input(tag_text.data(), tag_text.size());
    re2::StringPiece attr[5];
    // Holds the name of an "a" element until the whole tag is read, since an id takes precedence.
    // With name="x" followed by id="y" only "#y" is stored.
    std::optional<std::string> remembered;
    bool had_id = false;
    size_t at = 0;
    while (at < tag_text.size() &&
           attribute.Match(tag_input, at, tag_text.size(), re2::RE2::UNANCHORED, attr, 5)) {
      at = static_cast<size_t>(attr[0].data() - tag_text.data()) + std::max<size_t>(attr[0].size(), 1);
      std::string_view value;
      // The value is in the first of these three groups that took part in the match; RE2 leaves
      // the data pointer of the others null.
      for (int g = 2; g <= 4; ++g) {
        if (attr[g].data() != nullptr) {
          value = std::string_view(attr[g].data(), attr[g].size());
          break;
        }
      }
      const std::string_view attr_name(attr[1].data(), attr[1].size());
      if (ascii::iequal(attr_name, "id")) {
        st.fragments["#" + std::string(value)] = 0;
        had_id = true;
        break;
      }
      if (ascii::iequal(name, "a")) remembered = std::string(value);
    }
    if (!had_id && remembered) st.fragments["#" + *remembered] = 0;
  }
}

// Runs after the headings, HTML anchors and definitions have been gathered, because a target added
// later would not be found.
text_document::Result<void> check_fragment_links(AdvancedState& st) {
  const bool ignore_case = st.ctx.config.bool_param(51, "ignore_case", false);
  // Filled once up front when case is ignored, so each link then costs a single lookup.
  std::unordered_set<std::string> lowered;
  if (ignore_case)
    for (const auto& [key, count] : st.fragments) lowered.insert(lower_full(key));
  for (const auto& [text, range] : st.fragment_links) {
    if (auto r = st.timer.check(); !r) return r.error();
    const bool known = ignore_case ? lowered.count(lower_full(text)) != 0 : st.fragments.count(text) != 0;
    // Text that matches the LineFragment pattern is accepted without a target in the document.
    if (known || patterns::search(patterns::Id::LineFragment, text)) continue;
    push_issue(st.sink, 51, range.first, range.second, "Fragment: " + text);
  }
  return {};
}

}  // namespace kova::markdown_lint
