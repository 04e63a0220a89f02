/*
 * Turns fragments of Markdown text into Block records. Classified fragments go through with_lead,
 * then one FragmentParser per fragment sets the extent and hash and fills in counts, headings,
 * footnotes and references from a single pass over parser events. A details body goes back through
 * parse_fragments one level deeper, and its results are shifted and merged into the parent block.
 * Heading titles take two further parses, one to find what must stay untouched and one to collect
 * plain text. Parsing runs on rewritten copies whose offsets must still fit the source, because
 * labels, tags and headings are cut from the source itself. Calls share just the block counter and
 * a per-thread scratch vector.
 */
#include "structure/parser.h"

#include <algorithm>
#include <atomic>

#include "tables/html_block.h"
#include "structure/math_delimiters.h"
#include "common/syntax.h"
#include "text_document/utf8_check.h"

namespace kova::structure_index {

namespace md = markdown_parser;
using records::Block;

namespace {

// Atomic because blocks may be parsed on several threads at once: fetch_add hands each caller a
// different number, though not in document order.
std::atomic<uint64_t> g_block_counter{1};

// The text runs of the last fragment parsed on this thread, kept for the next.
thread_local std::vector<std::pair<std::size_t, std::size_t>> t_fragment_text_runs;

using Range = std::pair<std::size_t, std::size_t>;

// Bytes from i to the next character start. The search begins at i + 1, so loops that add this
// length go forward and stay on character boundaries.
std::size_t char_length(std::string_view s, std::size_t i) {
  return utf8::start_at_or_after(s, i + 1) - i;
}

// Tests whole characters, since a multi-byte space cannot be told from one of its bytes.
bool has_unicode_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); i += char_length(s, i)) {
    if (syntax::is_blank(s.substr(i, char_length(s, i)))) return true;
  }
  return false;
}

// Each CR and each LF becomes its own space and inner runs are not collapsed, so "a\r\nb" gives
// two spaces between the letters; only the ends are trimmed.
std::string spaces_for_line_breaks(std::string s) {
  for (char& c : s) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return std::string(syntax::trim_unicode_space(s));
}


// Code spans, math and <code> elements of the text: copied as they stand.
std::vector<Range> protected_ranges(std::string_view s) {
  std::vector<Range> out;
  MathProjection p = math_delimiters::project_math(s, kStructureOptions, {});
  md::Parser parser(p.text.view(), kStructureOptions);
  md::Event e;
  while (parser.next(e)) {
    if (e.kind == md::EventKind::code || e.kind == md::EventKind::inline_math ||
        e.kind == md::EventKind::display_math) {
      out.push_back({e.start, e.end});
    } else if (e.kind == md::EventKind::inline_html) {
      // The event covers just the opening tag, so the range is stretched to the end of the
      // element. Events inside it are still recorded, so ranges can nest.
      if (auto code = syntax::parse_code_element(s, e.start)) out.push_back({e.start, code->end});
    }
  }
  // drop_script_marks walks the ranges with a cursor that only moves forward, which needs them
  // ordered by start.
  std::sort(out.begin(), out.end());
  return out;
}

// Single "^" or "~" spans lose their marks; what the parser would read as
// super- or subscript stays readable as plain text.
std::string drop_script_marks(std::string_view s, const std::vector<Range>& protect) {
  std::string t;
  t.reserve(s.size());
  std::size_t k = 0;  // next protected range
  // Returns the range that starts exactly at i, or null. The cursor k drops ranges that end at or
  // before i, so calls must come with i never decreasing; the inner loop looks past ranges that
  // began earlier but are still open.
  auto protected_at = [&](std::size_t i) -> const Range* {
    while (k < protect.size() && protect[k].second <= i) ++k;
    for (std::size_t j = k; j < protect.size() && protect[j].first <= i; ++j) {
      if (protect[j].first == i) return &protect[j];
    }
    return nullptr;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    if (const Range* r = protected_at(i)) {
      t.append(s.substr(r->first, r->second - r->first));
      i = r->second;
      continue;
    }
    char c = s[i];
    // An escape is copied with the whole character after it, so an escaped mark cannot open a
    // span. A backslash at the very end is copied alone.
    if (c == '\\') {
      std::size_t len = i + 1 < s.size() ? 1 + char_length(s, i + 1) : 1;
      t.append(s.substr(i, len));
      i += len;
      continue;
    }
    // The mark must stand alone on both sides, so the doubled marks of "~~old~~" are left as they
    // are.
    if ((c == '^' || c == '~') && i + 1 < s.size() && s[i + 1] != c && (i == 0 || s[i - 1] != c)) {
      std::size_t j = i + 1;
      bool closed = false;
      // The look-ahead has its own cursor: if no closing mark is found, the outer loop resumes at
      // i + 1 and still needs k where it was.
      std::size_t scan_k = k;
      while (j < s.size()) {
        while (scan_k < protect.size() && protect[scan_k].second <= j) ++scan_k;
        if (scan_k < protect.size() && protect[scan_k].first == j) {
          j = protect[scan_k].second;
          continue;
        }
        if (s[j] == '\\') {
          j += j + 1 < s.size() ? 1 + char_length(s, j + 1) : 1;
          continue;
        }
        std::size_t len = char_length(s, j);
        // An unescaped blank ends the search, so "5 ^ 6 ^ 7" keeps its marks. Escapes and
        // protected ranges were stepped over above, so blanks inside them do not count.
        if (syntax::is_blank(s.substr(j, len))) break;
        if (s[j] == c) {
          closed = true;
          break;
        }
        j += len;
      }
      // "H~2~O" becomes "H2O", while "x^2^^" keeps its marks because the closing one is doubled.
      // On failure just the opening mark is copied, and a later mark may still open a span.
      if (closed && j > i + 1 && (j + 1 >= s.size() || s[j + 1] != c)) {
        std::string_view content = s.substr(i + 1, j - i - 1);
        for (std::size_t m = 0; m < content.size(); ++m) {
          if (content[m] == '\\' && m + 1 < content.size() && (content[m + 1] == ' ' || content[m + 1] == '\t')) {
            t.push_back(content[++m]);
          } else {
            t.push_back(content[m]);
          }
        }
        i = j + 1;
        continue;
      }
      t.push_back(c);
      ++i;
      continue;
    }
    std::size_t len = char_length(s, i);
    t.append(s.substr(i, len));
    i += len;
  }
  return t;
}

// Expects the two-byte lead that heading_title puts in front. Link and emphasis marks vanish
// because only their text events are appended; kinds without a case below, display math among
// them, add nothing.
std::string collect_title_text(std::string_view t) {
  MathProjection p = math_delimiters::project_math(t, kStructureOptions, {});
  md::Parser parser(p.text.view(), kStructureOptions);
  md::Event e;
  std::string out, storage;
  std::size_t skip_until = 0;
  bool after_image = false;
  while (parser.next(e)) {
    // Events inside a <code> element are skipped because its text was appended in one go. End
    // events still pass, so that the close of an image is noted in after_image.
    if (e.start < skip_until && e.kind != md::EventKind::end) continue;
    bool image_end = e.is_end(md::Tag::image);
    switch (e.kind) {
      case md::EventKind::text: {
        std::string_view x = e.text;
        // Takes off the "x " lead; the minimum guards against a first run shorter than two bytes.
        if (e.start == 0) x.remove_prefix(std::min<std::size_t>(2, x.size()));
        // An attribute block right behind an image, as in "![a](b){width=50} tail", is dropped and
        // " tail" stays. Braces holding only blanks, or never closed, are kept as text.
        if (after_image && !x.empty() && x[0] == '{') {
          std::size_t close = x.find('}');
          if (close != std::string_view::npos && !syntax::is_blank(x.substr(1, close - 1))) x.remove_prefix(close + 1);
        }
        out.append(x);
        break;
      }
      case md::EventKind::code:
        out.append(e.text);
        break;
      case md::EventKind::inline_math:
        // The projection has turned both forms into dollar math, so only the original text tells
        // them apart. Dollar math keeps its delimiters in the title; the bracket form contributes
        // its restored formula, appended before storage is used again.
        if (e.start < t.size() && t[e.start] == '$') {
          out.append(t.substr(e.start, e.end - e.start));
        } else {
          out.append(restore_math_event(p, e, storage).text);
        }
        break;
      case md::EventKind::inline_html:
        if (auto code = syntax::parse_code_element(t, e.start)) {
          out.append(code->text);
          skip_until = code->end;
        } else if (auto tag = syntax::parse_html_tag(t, e.start)) {
          // An image tag stands for its alt text and a line break for a space. Other tags
          // disappear, while the text between them arrives through its own events.
          if (tag->name == "img" && !tag->closing) {
            auto alt = tag->attributes.find("alt");
            if (alt != tag->attributes.end()) out.append(alt->second);
          } else if (tag->name == "br") {
            out.push_back(' ');
          }
        }
        break;
      case md::EventKind::footnote_reference:
        out.append("[^").append(e.text).append("]");
        break;
      case md::EventKind::soft_break:
      case md::EventKind::hard_break:
        out.push_back(' ');
        break;
      default:
        break;
    }
    after_image = image_end;
  }
  return out;
}

// Parses one fragment, once: run moves the block out. The fragment is held by reference and must
// outlive the parser. Event offsets count from src_, while stored offsets count from text_, hence
// the f_.start added when records are made.
class FragmentParser {
 public:
  FragmentParser(std::string_view text, const StructureFragment& f, uint64_t version, uint64_t depth,
                 uint64_t from_line)
      : text_(text), f_(f), version_(version), depth_(depth) {
    std::string_view source = text.substr(f.start, f.end - f.start);
    b_.id = next_block_id();
    b_.version = b_.content_version = version;
    b_.from_byte = f.start;
    b_.to_byte = f.end;
    b_.from_line = from_line;
    b_.to_line = from_line + count_line_breaks(source);
    b_.kind = std::string(f.kind);
    b_.mode = "semantic";
    b_.source_hash = source_hash(source);
    b_.metrics_complete = b_.semantic_complete = true;
    src_ = source;
  }

  Block run() {
    // These kinds keep just their extent, kind and hash, and still count as complete.
    if (f_.kind == "front_matter" || f_.kind == "toc_block") return std::move(b_);
    if (f_.kind == "details_open" && f_.details) {
      parse_details();
    } else {
      parse_events();
    }
    b_.enhancement_objects = b_.enhancements.total();
    return std::move(b_);
  }

 private:
  void parse_details() {
    auto& e = b_.enhancements;
    e.html_details = 1;
    // Bounds the recursion through parse_fragments. The block is marked incomplete instead of
    // failing, and the merge below carries that mark up to every enclosing details block.
    if (depth_ >= kMaxDetailsDepth) {
      b_.metrics_complete = b_.semantic_complete = false;
      return;
    }
    auto [body_start, body_end] = *f_.details;
    uint64_t lines_before = b_.from_line - 1 + count_line_breaks(text_.substr(f_.start, body_start - f_.start));
    auto children = parse_fragments(text_.substr(body_start, body_end - body_start), version_, false, depth_ + 1);
    for (Block& c : children) {
      b_.layout_units += c.layout_units;
      e.inline_code += c.enhancements.inline_code;
      e.inline_math += c.enhancements.inline_math;
      e.images += c.enhancements.images;
      e.code_blocks += c.enhancements.code_blocks;
      e.diagrams += c.enhancements.diagrams;
      e.block_math += c.enhancements.block_math;
      e.html_details += c.enhancements.html_details;
      b_.metrics_complete = b_.metrics_complete && c.metrics_complete;
      b_.semantic_complete = b_.semantic_complete && c.semantic_complete;
      for (auto& h : c.headings) {
        // body_start is already an offset in text_, so f_.start must not be added as well.
        h.byte += body_start;
        h.line += lines_before;
        b_.headings.push_back(std::move(h));
      }
      for (auto& n : c.footnotes) {
        n.from_byte += body_start;
        n.to_byte += body_start;
        b_.footnotes.push_back(std::move(n));
      }
      for (auto& r : c.references) b_.references.push_back(std::move(r));
      // emplace keeps an existing entry, so the first definition of a label wins across the
      // children.
      for (auto& [label, ref] : c.definitions) b_.definitions.emplace(label, std::move(ref));
    }
  }

  void add_heading(std::size_t at, int level, std::string text, std::string title) {
    b_.headings.push_back(
        {static_cast<uint8_t>(level), std::move(text), std::move(title), f_.start + at,
         b_.from_line + count_line_breaks(src_.substr(0, at))});
    ++b_.layout_units;
  }

  void add_html_headings(std::size_t start, std::size_t end) {
    std::string_view block = src_.substr(start, end - start);
    bool heading_like = false;
    // A cheap look for "<h1" to "<h6" saves the full tag parse for blocks that cannot hold a
    // heading. Setting bit 0x20 makes "H" match too.
    for (std::size_t i = 0; i + 2 < block.size() && !heading_like; ++i) {
      heading_like = block[i] == '<' && (block[i + 1] | 0x20) == 'h' && block[i + 2] >= '1' && block[i + 2] <= '6';
    }
    if (!heading_like) return;
    // Given the whole source with bounds rather than the slice, so the positions it returns can be
    // used directly in src_.
    auto run = html_table::parse_tag_run(src_, start, end);
    if (!run) return;
    for (const html_table::HtmlBlock& b : *run) {
      if (!b.heading_level || b.items.empty()) continue;
      const html_table::SemanticCell& content = b.items.front();
      add_heading(b.start, *b.heading_level,
                  std::string(src_.substr(content.content_start, content.content_end - content.content_start)),
                  spaces_for_line_breaks(collect_node_text(content.nodes)));
    }
  }

  void add_footnote(std::string label, std::size_t start, std::size_t end, bool definition) {
    b_.footnotes.push_back({std::move(label), f_.start + start, f_.start + end, definition});
  }

  void parse_events() {
    // Comments go first, then math is rewritten. Both steps must keep the byte length, because the
    // event offsets below are used to index src_.
    syntax::TextCopy stripped = syntax::strip_html_comments(src_, kStructureOptions);
    MathProjection projected = math_delimiters::project_math(stripped.view(), kStructureOptions, {});
    // Reference labels defined elsewhere in the document, whatever inline content they hold (a
    // code span or emphasis splits the brackets over several text runs).
    std::vector<std::string> undefined;
    // Returning nullopt leaves the brackets as plain text; the call serves only to note the label.
    // The list fills up while the parser runs, so it is read after the event loop.
    md::BrokenLinkResolver collect = [&undefined](const md::BrokenLink& l) -> std::optional<md::ResolvedLink> {
      undefined.push_back(syntax::normalize_link_label(l.reference));
      return std::nullopt;
    };
    md::Parser parser(projected.text.view(), kStructureOptions, collect);
    for (const auto& d : parser.reference_definitions()) {
      // The first definition of a label is kept, as Markdown resolves duplicates.
      b_.definitions.emplace(syntax::normalize_link_label(d.label),
                             records::Reference{std::string(d.destination), std::string(d.title)});
    }
    auto& en = b_.enhancements;
    // Takes over the thread's vector for its capacity; clear drops the previous fragment's runs.
    std::vector<Range> texts = std::move(t_fragment_text_runs);
    texts.clear();
    std::size_t skip_until = 0;
    md::Event e;
    while (parser.next(e)) {
      // Leaves out whatever lies inside a <code> element, so its text, images and code spans are
      // neither counted nor scanned for brackets.
      if (e.start < skip_until) continue;
      switch (e.kind) {
        case md::EventKind::start:
          switch (e.tag) {
            case md::Tag::paragraph:
            case md::Tag::table_cell:
              ++b_.layout_units;
              break;
            case md::Tag::heading: {
              // The recorded position is the start of the line, so indentation or a quote marker
              // in front of the heading is included.
              std::size_t ls = line_start(src_, e.start);
              std::string text = heading_text(src_.substr(e.start, e.end - e.start), e.level);
              std::string title = heading_title(text);
              add_heading(ls, e.level, std::move(text), std::move(title));
              break;
            }
            case md::Tag::code_block: {
              ++b_.layout_units;
              std::string_view info = e.text;
              std::size_t w = 0;
              while (w < info.size() && !syntax::is_html_space(info[w])) ++w;
              std::string word = syntax::ascii_lowercase(info.substr(0, w));
              // The first word of the info string decides, in any letter case: a fence opened with
              // "Mermaid theme" is a diagram. Indented code never is.
              if (e.fenced() && word == "mermaid") {
                ++en.diagrams;
              } else {
                ++en.code_blocks;
              }
              break;
            }
            case md::Tag::html_block:
              ++en.html_details;
              // Raw HTML is counted as one enhancement and its layout is not measured, so the
              // metrics are incomplete while the semantics stay complete.
              b_.metrics_complete = false;
              add_html_headings(e.start, e.end);
              break;
            case md::Tag::footnote_definition:
              add_footnote(std::string(e.text), e.start, e.end, true);
              break;
            case md::Tag::link:
            case md::Tag::image:
              // Reference links whose definition is in this fragment arrive here; labels without
              // one come from the collector and scan_brackets. Inline links have no label to
              // record.
              if (e.link_form == md::LinkForm::full_reference || e.link_form == md::LinkForm::collapsed_reference ||
                  e.link_form == md::LinkForm::shortcut_reference) {
                b_.references.push_back(syntax::normalize_link_label(e.id));
              }
              if (e.tag == md::Tag::image) ++en.images;
              break;
            default:
              break;
          }
          break;
        case md::EventKind::text:
          // Touching runs are joined, because the parser may split text at brackets: 4..5, 5..8
          // and 8..9 become 4..9, and the label is seen whole.
          if (!texts.empty() && texts.back().second == e.start) {
            texts.back().second = e.end;
          } else {
            texts.push_back({e.start, e.end});
          }
          break;
        case md::EventKind::code:
          ++en.inline_code;
          break;
        case md::EventKind::inline_math:
          ++en.inline_math;
          break;
        case md::EventKind::display_math:
          ++en.block_math;
          // A fragment that is itself display math adds no layout unit here.
          if (f_.kind != "math_display") ++b_.layout_units;
          break;
        case md::EventKind::inline_html:
          if (auto code = syntax::parse_code_element(src_, e.start)) {
            ++en.inline_code;
            skip_until = code->end;
          } else if (auto tag = syntax::parse_html_tag(src_, e.start); tag && tag->name == "img") {
            ++en.images;
          }
          break;
        case md::EventKind::footnote_reference:
          add_footnote(std::string(e.text), e.start, e.end, false);
          break;
        default:
          break;
      }
    }
    for (auto [a, z] : texts) scan_brackets(a, z);
    for (auto& label : undefined)
      if (!label.empty()) b_.references.push_back(std::move(label));
    // An oversized vector is freed instead, so one huge fragment does not hold memory for the life
    // of the thread.
    if (texts.capacity() <= 4096) t_fragment_text_runs = std::move(texts);
    // The same label can come from several sources, and unique removes only neighbours, so sorting
    // comes first.
    std::sort(b_.references.begin(), b_.references.end());
    b_.references.erase(std::unique(b_.references.begin(), b_.references.end()), b_.references.end());
    // Footnotes found by scan_brackets were appended after the parser's own, so source order has
    // to be restored.
    std::stable_sort(b_.footnotes.begin(), b_.footnotes.end(),
                     [](const records::Footnote& x, const records::Footnote& y) { return x.from_byte < y.from_byte; });
  }

  // Brackets the parser left as text: labels without a definition here, or
  // footnote references.
  void scan_brackets(std::size_t a, std::size_t z) {
    // Reads the original source, not the projected copy, so labels contain no substitute bytes.
    std::string_view r = src_.substr(a, z - a);
    std::size_t open = r.find('[');
    while (open != std::string_view::npos) {
      // Pairs each "[" with the nearest "]" and does not nest: "[a [b] c]" yields the label "a
      // [b".
      std::size_t close = r.find(']', open + 1);
      if (close == std::string_view::npos) break;
      std::string_view c = r.substr(open + 1, close - open - 1);
      if (!c.empty()) {
        // "[^1]" is a footnote reference labelled "1" whose range includes both brackets. "[^]"
        // and "[^a b]" count as link labels.
        if (c[0] == '^' && c.size() > 1 && !has_unicode_space(c)) {
          add_footnote(std::string(c.substr(1)), a + open, a + close + 1, false);
        } else {
          b_.references.push_back(syntax::normalize_link_label(c));
        }
      }
      open = r.find('[', close + 1);
    }
  }

  std::string_view text_;
  std::string_view src_;
  const StructureFragment& f_;
  uint64_t version_;
  uint64_t depth_;
  Block b_;
};

// Fragments of the text covering it whole: blank lines in front of the first
// fragment belong to it, other leading bytes (link reference definitions at
// the top) make a "fragment" of their own.
std::vector<StructureFragment> with_lead(std::string_view text, std::vector<StructureFragment> fragments) {
  // Only the gap before the first fragment, or the one after leading front matter, is filled: at
  // most one change is made before the loop stops. With front matter ending at 20 and a paragraph
  // at 22 after blank lines, the paragraph then starts at 20. An empty list stays empty.
  uint64_t expected = 0;
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    if (fragments[i].start > expected) {
      if (text.substr(expected, fragments[i].start - expected).find_first_not_of(" \t\r\n") ==
          std::string_view::npos) {
        fragments[i].start = expected;
      } else {
        fragments.insert(fragments.begin() + static_cast<std::ptrdiff_t>(i),
                         StructureFragment{"fragment", expected, fragments[i].start, {}});
      }
      break;
    }
    if (fragments[i].kind != "front_matter") break;
    expected = fragments[i].end;
  }
  return fragments;
}

}  // namespace

std::string next_block_id() { return "native-block-" + std::to_string(g_block_counter.fetch_add(1)); }

// Each UTF-16 unit is mixed in whole, not byte by byte, and the product wraps at 32 bits. Empty
// text returns the starting value.
uint32_t source_hash(std::string_view text) {
  uint32_t h = 2166136261u;
  auto mix = [&](uint32_t unit) {
    h ^= unit;
    h *= 16777619u;
  };
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // An ASCII byte is its own UTF-16 unit: most text is runs of them.
    while (i < n && p[i] < 0x80) {
      h = (h ^ p[i]) * 16777619u;
      ++i;
    }
    if (i == n) break;
    char32_t c;
    std::size_t need = p[i] < 0x80 ? 1 : p[i] < 0xE0 ? 2 : p[i] < 0xF0 ? 3 : 4;
    // A sequence cut off by the end of the text is hashed byte by byte, which also keeps the
    // decoder from reading past the end.
    if (i + need > text.size()) {
      c = p[i];
      need = 1;
    } else {
      utf8::get(p + i, &c);
    }
    if (c >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 leaves 0xF600, which gives 0xD83D and 0xDE00.
      mix(0xD800 + ((c - 0x10000) >> 10));
      mix(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      mix(c);
    }
    i += need;
  }
  return h;
}

std::string heading_text(std::string_view source, int level) {
  while (!source.empty() && (source.back() == '\r' || source.back() == '\n')) source.remove_suffix(1);
  std::size_t first_end = source.find('\n');
  std::string_view first = source.substr(0, first_end);
  std::size_t lead = 0;
  while (lead < first.size() && syntax::is_html_space(first[lead])) ++lead;
  std::string_view rest = first.substr(lead);
  // With at least level hashes in front, the heading is read as ATX. A line of hashes alone also
  // passes, since npos is larger than any level.
  if (rest.size() >= static_cast<std::size_t>(level) && rest.find_first_not_of('#') >= static_cast<std::size_t>(level)) {
    std::string_view t = syntax::trim_unicode_space(rest.substr(level));
    std::size_t hashes = t.find_last_not_of('#');
    std::size_t run_start = hashes == std::string_view::npos ? 0 : hashes + 1;
    // A closing run of hashes counts only after a space or tab, or when nothing else is left: "##
    // Title ##" gives "Title", "# C#" keeps "C#", and "### ###" gives an empty text.
    if (run_start < t.size() && (run_start == 0 || t[run_start - 1] == ' ' || t[run_start - 1] == '\t')) {
      t = syntax::trim_unicode_space(t.substr(0, run_start));
    }
    return std::string(t);
  }
  // Trailing breaks are already gone, so the last break is the one before the underline. A heading
  // over several lines keeps its inner breaks; source without any break is returned whole.
  std::size_t last_break = source.rfind('\n');
  std::string_view lines = last_break == std::string_view::npos ? source : source.substr(0, last_break);
  return std::string(syntax::trim_unicode_space(lines));
}

std::string heading_title(std::string_view text) {
  // The lead keeps text such as "1. Setup" from being parsed as a list. The ranges are offsets in
  // s, so the marks must be dropped from this same string, and the shortened result is parsed
  // afresh.
  std::string s = "x ";
  s.append(text);
  std::string t = drop_script_marks(s, protected_ranges(s));
  return spaces_for_line_breaks(collect_title_text(t));
}

Block parse_page(std::string_view text, const StructureFragment& fragment, uint64_t version, uint64_t depth) {
  // Counts lines from the top of the text on every call; parse_classified avoids that by carrying
  // the count along.
  return FragmentParser(text, fragment, version, depth, 1 + count_line_breaks(text.substr(0, fragment.start))).run();
}

std::vector<Block> parse_fragments(std::string_view text, uint64_t version, bool at_document_start, uint64_t depth) {
  return parse_classified(text, classify_block(text, at_document_start), version, depth);
}

std::vector<Block> parse_classified(std::string_view text, std::vector<StructureFragment> fragments, uint64_t version,
                                    uint64_t depth) {
  std::vector<Block> out;
  out.reserve(fragments.size());
  uint64_t line = 1;
  uint64_t counted_to = 0;
  for (const StructureFragment& f : with_lead(text, std::move(fragments))) {
    // Counts only the stretch since the previous start, so the fragments must be in ascending
    // order or the unsigned difference would wrap.
    line += count_line_breaks(text.substr(counted_to, f.start - counted_to));
    counted_to = f.start;
    out.push_back(FragmentParser(text, f, version, depth, line).run());
  }
  return out;
}

std::variant<std::vector<Block>, std::string> parse_semantic_fragment(std::string_view text, uint64_t version,
                                                                        bool at_document_start) {
  // The limit is checked only at this entry, in bytes; a text of exactly 32768 bytes is still
  // parsed.
  if (text.size() > kSemanticWindow) return std::string(kFragmentTooLarge);
  return parse_fragments(text, version, at_document_start, 0);
}

}  // namespace kova::structure_index
