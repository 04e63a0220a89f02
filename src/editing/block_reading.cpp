/*
 * Reads a Markdown text into a flat list of leaves and judges an edit by comparing the lists read
 * before and after it. leaves_of walks the parser's events once, keeping a stack of container
 * names for the paths and at most one open leaf that collects text. classify compares paths and
 * texts by index, so both lists must be in source order. apply_edits needs neither of them: it
 * yields the edited text, from which a second list can be read.
 */
#include "editing/block_reading.h"

#include <algorithm>

#include "markdown_parser/markdown_parser.h"

namespace kova::block_reading {
namespace {

namespace md = markdown_parser;

// The export's reading.
constexpr md::Extension kReading = md::Extension::tables | md::Extension::footnotes | md::Extension::strikethrough |
                                   md::Extension::tasklists | md::Extension::math | md::Extension::alerts |
                                   md::Extension::superscript | md::Extension::subscript;

bool is_leaf(md::Tag t) {
  return t == md::Tag::paragraph || t == md::Tag::heading || t == md::Tag::code_block || t == md::Tag::html_block ||
         t == md::Tag::table;
}

bool is_container(md::Tag t) {
  return t == md::Tag::block_quote || t == md::Tag::list || t == md::Tag::item || t == md::Tag::footnote_definition;
}

}  // namespace

std::vector<Leaf> leaves_of(std::string_view text) {
  md::Parser parser(text, kReading);
  std::vector<Leaf> out;
  std::vector<std::string> containers;
  // Held as an index because push_back may move the leaves.
  std::optional<size_t> open;  // the leaf being read
  bool implicit = false;       // text straight in a tight item, without a paragraph
  bool only_display_math = false;
  // Set by a task marker and cleared by the next text, which loses its leading blanks: the marker
  // goes into the path, so the space after it is not content.
  bool after_task = false;
  auto path_of = [&](std::string_view kind) {
    std::string p;
    for (const auto& c : containers) p += c + "/";
    return p + std::string(kind);
  };
  auto close = [&] {
    // A paragraph of display math alone, or of nothing, stops being a text leaf, so classify will
    // not join it to a neighbour.
    if (open && out[*open].path.ends_with("paragraph") && only_display_math) out[*open].text_leaf = false;
    open.reset();
    implicit = false;
  };
  auto begin = [&](std::string kind, const md::Event& e, bool text_leaf) {
    out.push_back({path_of(kind), {}, e.start, e.end, std::nullopt, std::nullopt, text_leaf});
    open = out.size() - 1;
    only_display_math = true;
  };
  md::Event e;
  while (parser.next(e)) {
    if (e.kind == md::EventKind::start || e.kind == md::EventKind::end) {
      const bool start = e.kind == md::EventKind::start;
      if (is_container(e.tag)) {
        // An implicit paragraph has no end event of its own, so the next container edge, leaf or
        // rule must end it.
        if (implicit) close();
        if (start) {
          std::string kind(md::to_string(e.tag));
          // Callouts and numbered lists get their own names, so turning a quote into a callout
          // changes the paths classify compares.
          if (e.tag == md::Tag::block_quote && e.alert != md::AlertKind::none) kind = "callout";
          if (e.tag == md::Tag::list && e.ordered()) kind = "ordered";
          containers.push_back(kind);
        } else if (!containers.empty()) {
          containers.pop_back();
        }
        continue;
      }
      if (is_leaf(e.tag)) {
        if (start) {
          if (implicit) close();
          std::string kind(md::to_string(e.tag));
          // Level and info string belong to the path, not the text: going from heading level 2 to
          // 3 is a change of syntax.
          if (e.tag == md::Tag::heading) kind += std::to_string(e.level);
          if (e.tag == md::Tag::code_block && e.fenced()) kind += " " + std::string(e.text);
          begin(kind, e, e.tag == md::Tag::paragraph || e.tag == md::Tag::heading);
        } else {
          close();
        }
        continue;
      }
      // Cell edges become text: a row with cells a and b reads "||a|b", so moving an edge shows up
      // as a changed text.
      if (open && start && (e.tag == md::Tag::table_cell || e.tag == md::Tag::table_row)) out[*open].text += '|';
      if (open && start && (e.tag == md::Tag::link || e.tag == md::Tag::image)) out[*open].text += '[';
      if (open && !start && (e.tag == md::Tag::link || e.tag == md::Tag::image))
        out[*open].text += "](" + std::string(e.destination) + ")";
      continue;
    }
    if (e.kind == md::EventKind::rule) {
      if (implicit) close();
      out.push_back({path_of("rule"), "---", e.start, e.end, std::nullopt, std::nullopt, false});
      continue;
    }
    if (!open) {
      // Tight or loose, an item's text reads as a paragraph.
      begin("paragraph", e, true);
      implicit = true;
    }
    Leaf& l = out[*open];
    std::string piece;
    switch (e.kind) {
      case md::EventKind::code: piece = "`" + std::string(e.text) + "`"; break;
      case md::EventKind::inline_math: piece = "$" + std::string(e.text) + "$"; break;
      case md::EventKind::display_math: piece = "$$" + std::string(e.text) + "$$"; break;
      case md::EventKind::footnote_reference: piece = "[^" + std::string(e.text) + "]"; break;
      case md::EventKind::soft_break:
      case md::EventKind::hard_break: piece = "\n"; break;
      case md::EventKind::task_list_marker: l.path += e.checked() ? " [x]" : " [ ]"; break;
      default: piece = std::string(e.text); break;
    }
    if (after_task && e.kind == md::EventKind::text) {
      // In an all-blank piece the search returns npos; min turns that into the piece's size, so
      // the whole piece is erased.
      const size_t blanks = std::min(piece.find_first_not_of(' '), piece.size());
      piece.erase(0, blanks);
      after_task = false;
      if (blanks) {
        l.text += piece;
        only_display_math = false;
        if (!l.text_start || e.start + blanks < *l.text_start) l.text_start = e.start + blanks;
        if (!l.text_end || e.end > *l.text_end) l.text_end = e.end;
        continue;
      }
    }
    if (e.kind == md::EventKind::task_list_marker) after_task = true;
    l.text += piece;
    // Line breaks do not count as content here, so two formulas on separate lines still make a
    // formula-only paragraph.
    if (e.kind != md::EventKind::display_math && e.kind != md::EventKind::soft_break &&
        e.kind != md::EventKind::hard_break)
      only_display_math = false;
    if (e.kind == md::EventKind::text || e.kind == md::EventKind::code || e.kind == md::EventKind::inline_math ||
        e.kind == md::EventKind::inline_html) {
      if (!l.text_start || e.start < *l.text_start) l.text_start = e.start;
      if (!l.text_end || e.end > *l.text_end) l.text_end = e.end;
    }
    l.end = std::max<uint64_t>(l.end, e.end);
  }
  close();
  // A leaf ends with its last character, not with the line ends and blank lines after it.
  for (Leaf& l : out) {
    // Clamped first, since the loop below indexes text[l.end - 1].
    l.end = std::min<uint64_t>(l.end, text.size());
    while (l.end > l.start && (text[l.end - 1] == '\n' || text[l.end - 1] == '\r' || text[l.end - 1] == ' ')) --l.end;
  }
  for (const auto& d : parser.reference_definitions())
    out.push_back({"definition", std::string(d.label) + " " + std::string(d.destination), d.start, d.end,
                   std::nullopt, std::nullopt, false});
  // Definitions were appended last and must move to their place in the source. Leaves with the
  // same start keep their reading order.
  std::stable_sort(out.begin(), out.end(), [](const Leaf& a, const Leaf& b) { return a.start < b.start; });
  return out;
}

// Equal counts allow one changed text, fewer leaves allow a removal or a join, and more leaves are
// always broken. Leaf equality ignores offsets, because an edit shifts everything after it.
Change classify(const std::vector<Leaf>& before, const std::vector<Leaf>& after, uint64_t from, uint64_t to) {
  if (before.size() == after.size()) {
    // One block's text may change; two changed by one edit mean text moved between them.
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); ++i) {
      // text_leaf is checked apart because Leaf equality leaves it out: a paragraph reduced to a
      // display formula keeps its path but is no longer text.
      if (before[i].path != after[i].path || before[i].text_leaf != after[i].text_leaf) return Change::broken;
      // Texts "ab" and "c" becoming "a" and "bc" count two changes, so the result is broken.
      changed += before[i].text != after[i].text;
    }
    return changed <= 1 ? Change::same : Change::broken;
  }
  // Also keeps the unsigned subtraction for gone from wrapping.
  if (after.size() >= before.size()) return Change::broken;
  size_t i = 0;
  while (i < after.size() && before[i] == after[i]) ++i;
  auto rest_equal = [&](size_t from_before, size_t from_after) {
    for (size_t k = 0; from_after + k < after.size(); ++k)
      if (!(before[from_before + k] == after[from_after + k])) return false;
    return true;
  };
  // Objects, or whole blocks, deleted.
  const size_t gone = before.size() - after.size();
  bool inside = true;
  // Each missing leaf must lie wholly within the edited range; a leaf the edit only cut into was
  // not deleted as a block.
  for (size_t k = i; k < i + gone; ++k) inside = inside && from <= before[k].start && before[k].end <= to;
  if (inside && rest_equal(i + gone, i)) return Change::removal;
  if (gone != 1) return Change::broken;
  // Two texts joined into the first one's block.
  if (i + 1 < before.size() && i < after.size() && before[i].text_leaf && before[i + 1].text_leaf &&
      after[i].path == before[i].path && rest_equal(i + 2, i + 1)) {
    // The blanks that ended the first one (its text is read without them) may stay between.
    const std::string& t = after[i].text;
    const std::string &a = before[i].text, &b = before[i + 1].text;
    // Both old texts must survive whole and without overlap: "aba" and "bab" do not make "abab",
    // whose 4 bytes are fewer than 6. The size test also keeps the length below from wrapping.
    if (t.size() >= a.size() + b.size() && t.starts_with(a) && t.ends_with(b)) {
      // "one" and "two" joined as "one two" leave " ", which passes, as does an empty middle;
      // "one, two" leaves ", " and is broken.
      const std::string_view middle = std::string_view(t).substr(a.size(), t.size() - a.size() - b.size());
      if (middle == "\n" || middle.find_first_not_of(" \t") == std::string_view::npos) return Change::join;
    }
  }
  return Change::broken;
}

// Edits run from the last to the first, so offsets still to be used stay valid. With base 100 and
// "abcdef", replacing [104, 105) by "X" and deleting [101, 102) gives "abcdXf", then "acdXf". One
// bad edit rejects the whole set.
std::optional<std::string> apply_edits(std::string_view text, uint64_t base, const std::vector<host::Replacement>& edits) {
  std::vector<host::Replacement> sorted = edits;
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.start > b.start; });
  std::string out(text);
  uint64_t limit = UINT64_MAX;
  for (const auto& r : sorted) {
    // The base test comes first so the subtractions cannot wrap. limit is the start of the edit
    // applied just before: edits may touch but not overlap.
    if (r.start < base || r.end < r.start || r.end - base > out.size() || r.end > limit) return std::nullopt;
    out.replace(r.start - base, r.end - r.start, r.text);
    limit = r.start;
  }
  return out;
}

}  // namespace kova::block_reading
