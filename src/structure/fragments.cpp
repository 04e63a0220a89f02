/*
 * Splits Markdown text into runs of top-level blocks and finds the offsets at which a page can be
 * cut. The text goes through comment stripping and math projection into the parser, and the event
 * offsets are then applied to the original text, so both steps have to keep bytes in place. Starts
 * at depth 0 become candidates, which a second pass merges or renames into units such as details
 * or contents blocks. The cut logic combines these fragments with the ranges of link reference
 * definitions and moves the cut back where later text could still change the reading.
 */
#include "structure/fragments.h"

#include <algorithm>
#include <cstring>

#include "structure/math_delimiters.h"
#include "common/syntax.h"

namespace kova::structure_index {

namespace md = markdown_parser;

// `at` must not exceed the text's size, because text[at - 1] is read unchecked. An offset between
// a CR and its LF is returned as it is, since either byte ends the walk.
std::size_t line_start(std::string_view text, std::size_t at) {
  while (at > 0 && text[at - 1] != '\n' && text[at - 1] != '\r') --at;
  return at;
}

namespace {

// Bytes equal to `ch`, eight at a time.
uint64_t count_byte(std::string_view text, unsigned char ch) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  // The multiplication copies ch into all eight bytes, so the XOR below leaves a zero byte exactly
  // where the text matches.
  const uint64_t pattern = kOnes * ch;
  const char* p = text.data();
  std::size_t left = text.size();
  uint64_t n = 0;
  while (left >= 8) {
    // Per byte, one in bit 0 where it equals ch: summed bytewise for at most 255 words.
    uint64_t sums = 0;
    // Each byte of `sums` grows by at most 1 per word, so a 256th word could overflow into its
    // neighbour.
    for (std::size_t k = std::min<std::size_t>(left / 8, 255); k > 0; --k, p += 8, left -= 8) {
      uint64_t w;
      // Going through memcpy lets p have any alignment.
      std::memcpy(&w, p, 8);
      const uint64_t x = w ^ pattern;
      // Adding 0x7F to the low seven bits sets bit 7 unless they are all zero, and the OR with x
      // covers a byte whose only set bit is bit 7. Bit 7 is thus clear just for a zero byte, which
      // the inversion and shift turn into a 1. The sum is at most 0x7F + 0x7F = 0xFE, so nothing
      // carries into the next byte.
      sums += (~(((x & kLow7) + kLow7) | x) >> 7) & kOnes;
    }
    // Neighbouring byte sums are paired into four 16-bit lanes of at most 510 each. The
    // multiplication then gathers the lanes in the top one, where the total of at most 8 * 255 =
    // 2040 fits.
    sums = (sums & 0x00FF00FF00FF00FFull) + ((sums >> 8) & 0x00FF00FF00FF00FFull);
    n += (sums * 0x0001000100010001ull) >> 48;
  }
  for (; left > 0; --left, ++p) n += static_cast<unsigned char>(*p) == ch;
  return n;
}

}  // namespace

uint64_t count_line_breaks(std::string_view text) {
  // An empty view may hold a null pointer, which must not reach memchr.
  if (text.empty()) return 0;
  if (std::memchr(text.data(), '\r', text.size()) == nullptr) return count_byte(text, '\n');
  uint64_t n = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    const char* lf = hit ? static_cast<const char*>(hit) : end;
    // Lone CRs between p and lf, and the LF unless a CR precedes it.
    for (const char* q = p; q < lf; ++q) n += *q == '\r';
    if (lf == end) break;
    // The CR of a CR LF pair was counted by the loop above, so its LF adds nothing: "a\r\nb\n"
    // gives 1 for the pair and 1 for the last LF.
    if (!(lf > text.data() && lf[-1] == '\r')) ++n;
    p = lf + 1;
  }
  return n;
}

namespace {

using Span = std::pair<uint64_t, uint64_t>;

// The results are string literals, so a fragment can keep the view without owning it.
std::string_view kind_of(const md::Event& e) {
  switch (e.tag) {
    case md::Tag::paragraph: return "paragraph_open";
    case md::Tag::heading: return "heading_open";
    case md::Tag::block_quote: return "blockquote_open";
    case md::Tag::code_block: return e.fenced() ? "fence" : "code_block";
    case md::Tag::html_block: return "html_block";
    case md::Tag::list: return e.ordered() ? "ordered_list_open" : "bullet_list_open";
    case md::Tag::footnote_definition: return "footnote_def_open";
    case md::Tag::table: return "table_open";
    default: return "fragment";
  }
}

// End of the line that holds `at`, past its line break.
std::size_t next_line_start(std::string_view text, std::size_t at) {
  std::size_t e = text.find_first_of("\r\n", at);
  if (e == std::string_view::npos) return text.size();
  // A CR LF pair is stepped over as one break: from 0 in "a\r\nb" the result is 3.
  return e + ((text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n') ? 2 : 1);
}

std::string_view line_at(std::string_view text, std::size_t at) {
  std::size_t e = text.find_first_of("\r\n", at);
  if (e == std::string_view::npos) e = text.size();
  return text.substr(at, e - at);
}

// Where the "<!-- /toc -->" line that ends a table of contents starting at
// `from` ends, skipping fenced code; npos when there is none.
std::size_t toc_end(std::string_view text, std::size_t from) {
  char fence = 0;
  std::size_t fence_run = 0;
  // The search begins on the line after `from`, so the opening marker itself is not examined.
  for (std::size_t p = next_line_start(text, from); p < text.size(); p = next_line_start(text, p)) {
    std::string_view t = syntax::trim_unicode_space(line_at(text, p));
    if (fence) {
      std::size_t run = 0;
      while (run < t.size() && t[run] == fence) ++run;
      // A fence closes with a run of its own character that is at least as long as the opening one
      // and has only blanks after it, so "```" inside a "````" block is content. A fence left open
      // hides an end marker behind it.
      if (run >= fence_run && syntax::is_blank(t.substr(run))) fence = 0;
      continue;
    }
    if (t.substr(0, 3) == "```" || t.substr(0, 3) == "~~~") {
      fence = t[0];
      fence_run = 0;
      while (fence_run < t.size() && t[fence_run] == fence) ++fence_run;
      continue;
    }
    if (t == "<!-- /toc -->") return next_line_start(text, p);
  }
  return std::string_view::npos;
}

// One ">" and the space after it are removed, then the marker is compared as a prefix in exact
// case: "> [!NOTE] Title" matches, "> [!note]" does not.
bool is_callout(std::string_view line) {
  std::string_view t = syntax::trim_unicode_space(line);
  if (t.empty() || t[0] != '>') return false;
  t.remove_prefix(1);
  while (!t.empty() && syntax::is_html_space(t[0])) t.remove_prefix(1);
  for (std::string_view marker : {"[!NOTE]", "[!TIP]", "[!IMPORTANT]", "[!WARNING]", "[!CAUTION]"}) {
    if (t.substr(0, marker.size()) == marker) return true;
  }
  return false;
}

// Parses the paragraph again with its inline content, which classify_plain skips. The result needs
// at least one display formula and no text event that is not blank, so "$$x$$ and more" fails on
// the trailing words.
bool is_display_math_alone(std::string_view paragraph) {
  auto projected = math_delimiters::project_math(paragraph, kStructureOptions, {});
  md::Parser parser(projected.text.view(), kStructureOptions);
  md::Event e;
  bool math = false;
  while (parser.next(e)) {
    if (e.kind == md::EventKind::display_math) math = true;
    if (e.kind == md::EventKind::text && !syntax::is_blank(e.text)) return false;
  }
  return math;
}

// `definitions`, when given, receives the range of each link reference
// definition of the text.
std::vector<StructureFragment> classify_plain(std::string_view text, std::vector<Span>* definitions) {
  std::vector<StructureFragment> candidates;
  {
    syntax::TextCopy stripped = syntax::strip_html_comments(text, kStructureOptions);
    MathProjection projected = math_delimiters::project_math(stripped.view(), kStructureOptions, {});
    md::Parser parser(projected.text.view(), kStructureOptions);
    parser.skip_inline_content();  // fragments are top-level blocks
    if (definitions) {
      for (const auto& d : parser.reference_definitions()) definitions->push_back({d.start, d.end});
    }
    md::Event e;
    int depth = 0;
    while (parser.next(e)) {
      if (e.kind == md::EventKind::start) {
        // `depth` counts the blocks now open, so items and paragraphs inside a list make no
        // candidates. Moving the start back to the beginning of the line gives the indentation to
        // the fragment.
        if (depth == 0) candidates.push_back({kind_of(e), line_start(text, e.start), 0, {}});
        ++depth;
      } else if (e.kind == md::EventKind::end) {
        if (depth > 0) --depth;
      } else if (e.kind == md::EventKind::rule && depth == 0) {
        candidates.push_back({"hr", e.start, 0, {}});
      }
    }
  }
  // Text without block events, such as a few blank lines, still becomes one fragment that covers
  // it; empty text gives none.
  if (candidates.empty()) {
    if (text.empty()) return {};
    return {{"fragment", 0, text.size(), {}}};
  }
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // Whatever lies between two blocks, blank lines for instance, goes to the earlier fragment.
    candidates[i].end = i + 1 < candidates.size() ? candidates[i + 1].start : text.size();
  }
  // First candidate starting at or after `at`, or the text's end.
  auto candidate_from = [&](std::size_t from_index, uint64_t at) {
    for (std::size_t k = from_index; k < candidates.size(); ++k) {
      if (candidates[k].start >= at) return candidates[k].start;
    }
    return static_cast<uint64_t>(text.size());
  };

  std::vector<StructureFragment> out;
  uint64_t merged_to = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    StructureFragment f = candidates[i];
    // Drops the candidates that an earlier details or contents block has taken in.
    if (f.start < merged_to) continue;
    std::size_t spaces = 0;
    while (f.start + spaces < text.size() && text[f.start + spaces] == ' ') ++spaces;
    if (f.kind == "html_block" && spaces <= 3) {
      if (auto d = syntax::parse_details_block(text, f.start + spaces)) {
        std::size_t after = next_line_start(text, d->end);
        std::string_view rest = text.substr(d->end, after - d->end);
        // An element with more text after it on its closing line stays an ordinary html_block.
        if (syntax::is_blank(rest)) {
          f.kind = "details_open";
          f.details = {{d->body_start, d->body_end}};
          // A blank line ends an HTML block for a Markdown parser, so the body of the element may
          // have made candidates of its own. Ending at the first candidate past the closing line
          // takes them all in and leaves no gap.
          f.end = merged_to = candidate_from(i + 1, after);
        }
      } else if (syntax::trim_unicode_space(line_at(text, f.start)) == "<!-- toc -->") {
        std::size_t e = toc_end(text, f.start);
        // Without an end marker the kind stays html_block, by which safe_cut_point recognizes an
        // unfinished contents block.
        if (e != std::string_view::npos) {
          f.kind = "toc_block";
          f.end = merged_to = candidate_from(i + 1, e);
        }
      }
    } else if (f.kind == "blockquote_open") {
      if (is_callout(line_at(text, f.start))) f.kind = "callout_open";
    } else if (f.kind == "paragraph_open") {
      std::string_view body = text.substr(f.start, f.end - f.start);
      std::size_t lead = 0;
      while (lead < body.size() && syntax::is_html_space(body[lead])) ++lead;
      std::string_view t = body.substr(lead);
      // The prefix test spares other paragraphs the second parse.
      if ((t.substr(0, 2) == "$$" || t.substr(0, 2) == "\\[") && is_display_math_alone(body)) f.kind = "math_display";
    }
    out.push_back(f);
  }
  return out;
}

std::vector<StructureFragment> classify(std::string_view text, bool front_matter_allowed,
                                        std::vector<Span>* definitions) {
  if (front_matter_allowed) {
    if (auto e = syntax::front_matter_end(text)) {
      std::vector<StructureFragment> out{{"front_matter", 0, *e, {}}};
      // classify_plain sees only what follows the front matter, so its offsets, those of details
      // bodies and definitions included, must be shifted by *e.
      for (StructureFragment f : classify_plain(text.substr(*e), definitions)) {
        f.start += *e;
        f.end += *e;
        if (f.details) f.details = {{f.details->first + *e, f.details->second + *e}};
        out.push_back(f);
      }
      if (definitions) {
        // Shifts whatever the vector holds, so it must be empty when classify is called.
        for (auto& d : *definitions) d = {d.first + *e, d.second + *e};
      }
      return out;
    }
  }
  return classify_plain(text, definitions);
}

// A fragment that starts on a link reference definition or on the line right
// after one may be read differently once the text before it is gone (a
// setext underline, a lazy continuation line): such a start is no place to cut.
bool follows_definition(std::string_view text, uint64_t start, const std::vector<Span>& definitions) {
  for (auto [from, to] : definitions) {
    if (from > start) continue;
    if (start <= to) return true;
    std::string_view gap = text.substr(to, start - to);
    // A gap with one line break puts the fragment on the next line. A blank line between them
    // makes two breaks, and "\n\n" therefore no longer counts as following.
    if (gap.find_first_not_of(" \t\r\n") == std::string_view::npos && count_line_breaks(gap) <= 1) return true;
  }
  return false;
}

}  // namespace

std::vector<StructureFragment> classify_block(std::string_view text, bool front_matter_allowed) {
  return classify(text, front_matter_allowed, nullptr);
}

uint64_t safe_cut_point(std::string_view page, bool at_document_start) {
  std::vector<StructureFragment> unused;
  return safe_cut_point(page, at_document_start, unused);
}

uint64_t safe_cut_point(std::string_view page, bool at_document_start, std::vector<StructureFragment>& before_cut) {
  before_cut.clear();
  // Front matter that is opened but not closed allows no cut, because the whole page may still
  // belong to it.
  if (at_document_start && (page.substr(0, 4) == "---\n" || page.substr(0, 5) == "---\r\n") &&
      !syntax::front_matter_end(page)) {
    return 0;
  }
  std::vector<Span> definitions;
  auto fragments = classify(page, at_document_start, &definitions);
  std::size_t last = fragments.size();
  while (last > 0 && follows_definition(page, fragments[last - 1].start, definitions)) --last;
  // The cut leaves the last fragment out, as more text could extend it. A page with a single
  // fragment at 0 gives 0, as does one where each start follows a definition.
  uint64_t cut = last == 0 ? 0 : fragments[last - 1].start;
  for (const auto& f : fragments) {
    if (f.kind != "html_block") continue;
    std::size_t p = f.start;
    while (p < page.size() && (page[p] == ' ' || page[p] == '\t')) ++p;
    std::string_view rest = page.substr(p, 8);
    // Compares eight bytes with "<details", ignoring ASCII case; fewer remaining bytes cannot
    // match.
    bool open_details = rest.size() == 8;
    for (std::size_t k = 0; open_details && k < 8; ++k) {
      char c = rest[k] >= 'A' && rest[k] <= 'Z' ? static_cast<char>(rest[k] + 32) : rest[k];
      open_details = c == "<details"[k];
    }
    // Only a `details` block of the dialect (with its summary) holds the cut
    // back; any other `details` element is an ordinary HTML block.
    if (open_details && syntax::details_body_start(page, p) && !syntax::parse_details_block(page, p)) {
      cut = std::min<uint64_t>(cut, f.start);
    }
    // classify_plain renames a contents block once it finds the end marker, so one that is still
    // an html_block has none. Taking the minimum lets the earliest unfinished block decide.
    if (syntax::trim_unicode_space(line_at(page, p)) == "<!-- toc -->") cut = std::min<uint64_t>(cut, f.start);
  }
  for (const auto& f : fragments) {
    // The cut is 0 or the start of a fragment, so a fragment that starts before it also ends no
    // later than it.
    if (f.start < cut) before_cut.push_back(f);
  }
  return cut;
}

uint64_t last_list_item_start(std::string_view page) {
  auto fragments = classify_block(page, false);
  if (fragments.empty() || fragments.front().start != 0 || fragments.front().kind != "bullet_list_open") return 0;
  syntax::TextCopy stripped = syntax::strip_html_comments(page, kStructureOptions);
  // Prepares the text as classify_plain does, so that this parse sees the same list.
  MathProjection projected = math_delimiters::project_math(stripped.view(), kStructureOptions, {});
  md::Parser parser(projected.text.view(), kStructureOptions);
  parser.skip_inline_content();
  md::Event e;
  int level = 0;
  uint64_t last = 0;
  while (parser.next(e)) {
    if (e.kind == md::EventKind::start) {
      // At level 1 only the first list is open, so items of nested lists are passed over. The
      // first item gives 0, which makes a list of one item look the same as no list.
      if (level == 1 && e.tag == md::Tag::item) last = line_start(page, e.start);
      ++level;
    } else if (e.kind == md::EventKind::end) {
      // An end at level 1 closes the list itself, and later blocks must not be looked at.
      if (level < 2) break;
      --level;
    }
  }
  return last;
}

}  // namespace kova::structure_index
