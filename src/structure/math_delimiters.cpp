/*
 * Rewrites bracket formulas as dollar formulas and hides "=" underlines inside display math, then
 * undoes both in the math text that the parser hands back. Replacements keep the byte count, so
 * event offsets also hold in the source. They are made on a copy, which is parsed again; those
 * that did not give the expected formula are taken back, until a round confirms all that remain.
 * The substitutes are control bytes absent from the text, and they travel in the MathProjection,
 * so restoring needs the same projection that the parsed text came from.
 */
#include "structure/math_delimiters.h"

#include <cassert>
#include <vector>

#include "common/utf8_char.h"

namespace kova {

namespace md = markdown_parser;

namespace {

using Range = syntax::ByteRange;

// The first byte of 0x01..0x08 after `after` that the text does not hold and
// that is not taken already (bit c of `taken`).
std::optional<char> free_control_byte(std::string_view text, char after = 0, unsigned taken = 0) {
  // Passing an earlier pick as `after` yields a different byte. When no candidate is left, the
  // callers give up their rewrite rather than use a byte the text already holds.
  for (char c = static_cast<char>(after + 1); c <= 8; ++c) {
    if (!(taken & (1u << c)) && text.find(c) == std::string_view::npos) return c;
  }
  return std::nullopt;
}

// An empty prefix passes too, which is the case of an underline that begins its line.
bool only_indent_or_quote(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '>') return false;
  }
  return true;
}

std::size_t line_start_of(std::string_view text, std::size_t at) {
  while (at > 0 && text[at - 1] != '\n' && text[at - 1] != '\r') --at;
  return at;
}

// Some line looks like a setext underline: optional indent or quote markers, then "=".
bool has_underline_candidate(std::string_view text) {
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t e = text.find_first_of("\r\n", i);
    if (e == std::string_view::npos) e = text.size();
    std::string_view line = text.substr(i, e - i);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (!line.empty() && line.back() == '=') {
      std::size_t q = line.find_last_not_of('=');
      if (q == std::string_view::npos || only_indent_or_quote(line.substr(0, q + 1))) return true;
    }
    // A CR LF pair yields an extra empty line here, which cannot match.
    i = e + 1;
  }
  return false;
}

// Parses until every range lies inside one of the events `keep` accepts; ranges
// that fail are handed to `drop` and the parse is repeated. Returns the survivors.
template <class Confirm>
std::vector<Range> confirm_loop(std::vector<Range> ranges, Confirm confirm) {
  // `confirm` has to return a subset of its ranges and undo the dropped ones in its own copy.
  // Undoing one can change how the others parse, hence another round. Each repeat has fewer ranges
  // than the one before, so the loop ends.
  for (;;) {
    std::vector<Range> kept = confirm(ranges);
    if (kept.size() == ranges.size() || kept.empty()) return kept;
    ranges = std::move(kept);
  }
}

MathProjection unchanged(std::string_view text) { return MathProjection{syntax::TextCopy(text), {}, {}, {}}; }

// `taken`: substitutes the bracket rewrite chose, which a copy holding only
// display spans does not show; the underline substitute must differ from them
// or restoring would drop the "=" signs.
MathProjection underline_projection(std::string_view text, md::Extension options,
                                    const md::BrokenLinkResolver& resolver, unsigned taken) {
  if (!md::has(options, md::Extension::math) || text.find("$$") == std::string_view::npos) return unchanged(text);
  // This scan is cheaper than a parse and may accept too much; the headings found below decide.
  if (!has_underline_candidate(text)) return unchanged(text);
  auto substitute = free_control_byte(text, 0, taken);
  if (!substitute) return unchanged(text);

  std::vector<Range> runs;
  {
    md::Parser parser(text, options);
    md::Event e;
    while (parser.next(e)) {
      // In "$$\na\n=\nb\n$$" the "=" line makes a level 1 heading of the lines above it and splits
      // the formula. The runs to hide are therefore found through the headings they create.
      if (!e.is_start(md::Tag::heading) || e.level != 1) continue;
      std::size_t c = e.end;
      while (c > e.start && (text[c - 1] == '\r' || text[c - 1] == '\n')) --c;
      while (c > e.start && (text[c - 1] == ' ' || text[c - 1] == '\t')) --c;
      std::size_t q = c;
      while (q > e.start && text[q - 1] == '=') --q;
      if (q == c) continue;
      std::size_t ls = line_start_of(text, q);
      // A heading such as "# a =" also ends in "=", but other characters stand before the run on
      // its line, so it is left alone.
      if (only_indent_or_quote(text.substr(ls, q - ls))) runs.push_back({q, c});
    }
  }
  if (runs.empty()) return unchanged(text);

  std::string copy(text);
  for (auto [s, e] : runs) copy.replace(s, e - s, e - s, *substitute);
  runs = confirm_loop(std::move(runs), [&](const std::vector<Range>& current) {
    std::vector<Range> math;
    md::Parser parser(copy, options, resolver);
    md::Event e;
    while (parser.next(e)) {
      if (e.kind == md::EventKind::display_math) math.push_back({e.start, e.end});
    }
    std::vector<Range> kept;
    std::size_t k = 0;
    for (auto run : current) {
      while (k < math.size() && math[k].second < run.second) ++k;
      // Runs and formulas both ascend, so k never has to go back. A run is kept only when one
      // display formula contains it whole.
      if (k < math.size() && math[k].first <= run.first && run.second <= math[k].second) {
        kept.push_back(run);
      } else {
        // Outside display math the underline was a real one, so its "=" signs return before the
        // next parse.
        copy.replace(run.first, run.second - run.first, run.second - run.first, '=');
      }
    }
    return kept;
  });
  if (runs.empty()) return unchanged(text);
  assert(utf8::is_valid(copy) && "ASCII-only math projection");
  return MathProjection{syntax::TextCopy::owned(std::move(copy)), substitute, {}, {}};
}

}  // namespace

namespace syntax {

MathProjection ascii_math_projection(std::string_view text, md::Extension options,
                                     const md::BrokenLinkResolver& resolver) {
  // No bytes are reserved, because no bracket rewrite has come before.
  return underline_projection(text, options, resolver, 0);
}

}  // namespace syntax

namespace math_delimiters {

namespace {

// A bracket formula needs an opener followed somewhere by a closer of its
// kind; without such a pair no parse can make one (escaped brackets alone,
// common in prose, need no parse).
bool may_hold_bracket_math(std::string_view text) {
  auto pair = [&](std::string_view open, std::string_view close) {
    std::size_t o = text.find(open);
    return o != std::string_view::npos && text.find(close, o + 2) != std::string_view::npos;
  };
  return pair("\\(", "\\)") || pair("\\[", "\\]");
}

}  // namespace

MathProjection project_math(std::string_view text, md::Extension options, const md::BrokenLinkResolver& resolver) {
  if (!md::has(options, md::Extension::math) || !may_hold_bracket_math(text)) {
    return syntax::ascii_math_projection(text, options, resolver);
  }
  // This is the result whenever no bracket formula survives the steps below.
  MathProjection base = syntax::ascii_math_projection(text, options, resolver);

  std::vector<Range> protect, texts;
  {
    md::Parser parser(base.text.view(), options, resolver);
    md::Event e;
    while (parser.next(e)) {
      bool is_protected = false;
      switch (e.kind) {
        case md::EventKind::start:
          // In a collapsed or shortcut reference the link text is also the label, so changing
          // bytes in it could break the lookup of its definition.
          is_protected = e.tag == md::Tag::code_block || e.tag == md::Tag::html_block ||
                         ((e.tag == md::Tag::link || e.tag == md::Tag::image) &&
                          (e.link_form == md::LinkForm::collapsed_reference ||
                           e.link_form == md::LinkForm::shortcut_reference));
          break;
        case md::EventKind::code:
        case md::EventKind::inline_math:
        case md::EventKind::display_math:
        case md::EventKind::inline_html:
          is_protected = true;
          break;
        case md::EventKind::text:
          texts.push_back({e.start, e.end});
          break;
        default:
          break;
      }
      if (is_protected) protect.push_back({e.start, e.end});
    }
  }

  // Ranges come in order of their starts; a sweep keeps the furthest end of
  // those that started, which tells whether a growing position lies inside one.
  struct Sweep {
    const std::vector<Range>& ranges;
    std::size_t next = 0;
    std::size_t reach = 0;
    // `next` never moves back, so the positions passed in must not decrease from call to call.
    bool covers(std::size_t p) {
      while (next < ranges.size() && ranges[next].first <= p) reach = std::max(reach, ranges[next++].second);
      return reach > p;
    }
  };
  Sweep in_protected{protect}, in_text{texts};

  struct Span {
    std::size_t start, end;
    bool display;
  };
  std::vector<Span> spans;
  std::optional<Span> opener;
  for (std::size_t p = 0; p + 1 < text.size();) {
    if (text[p] != '\\') {
      ++p;
      continue;
    }
    char c = text[p + 1];
    // The bracket has to lie in a text event and the backslash outside the protected ranges, so
    // delimiters within code, HTML or existing math do not count.
    bool delimiter = (c == '(' || c == ')' || c == '[' || c == ']') && in_text.covers(p + 1) && !in_protected.covers(p);
    if (delimiter) {
      if (c == '(' || c == '[') {
        // A new opener replaces a pending one, so in "\( a \( b \)" the formula starts at the
        // second. Formulas therefore never nest or overlap.
        opener = Span{p, 0, c == '['};
      } else if (opener && opener->display == (c == ']')) {
        Span s{opener->start, p + 2, opener->display};
        opener.reset();
        std::string_view body = text.substr(s.start + 2, s.end - s.start - 4);
        // An inline formula must have a body and stay on one line; a display formula may be empty
        // or span lines. The opener is used up in either case.
        if (s.display || (!body.empty() && body.find_first_of("\r\n") == std::string_view::npos)) spans.push_back(s);
      }
    }
    // Skips the backslash together with the byte it escapes, so the second of two backslashes
    // cannot begin a delimiter.
    p += 2;
  }
  if (spans.empty()) return base;
  auto inline_sub = free_control_byte(text);
  // Searching on from the first pick keeps the two substitutes distinct, which restoring relies on
  // to tell a dropped byte from a "$".
  auto dollar_sub = inline_sub ? free_control_byte(text, *inline_sub) : std::nullopt;
  if (!inline_sub || !dollar_sub) return base;

  // Starts from the source text and not from `base`, since the underline step runs anew on each
  // state of this copy.
  std::string copy(text);
  for (const Span& s : spans) {
    for (std::size_t i = s.start + 2; i < s.end - 2; ++i) {
      // A "$" inside the body could otherwise close the rewritten formula early.
      if (copy[i] == '$') copy[i] = *dollar_sub;
    }
    if (s.display) {
      copy[s.start] = copy[s.start + 1] = copy[s.end - 2] = copy[s.end - 1] = '$';
    } else {
      // With 0x01 as the substitute, "\(a\)" becomes "$", 0x01, "a", 0x01, "$": five bytes before
      // and after. The substitute also keeps a space at either edge of the body from touching the
      // dollar sign.
      copy[s.start] = '$';
      copy[s.start + 1] = *inline_sub;
      copy[s.end - 2] = *inline_sub;
      copy[s.end - 1] = '$';
    }
  }

  for (;;) {
    // Has to follow the bracket rewrite, because a new "$$" pair may enclose "=" lines that were
    // not in display math before.
    MathProjection p = underline_projection(copy, options, resolver, (1u << *inline_sub) | (1u << *dollar_sub));
    std::vector<Range> math;
    std::vector<bool> display;
    {
      md::Parser parser(p.text.view(), options, resolver);
      md::Event e;
      while (parser.next(e)) {
        if (e.kind == md::EventKind::display_math || e.kind == md::EventKind::inline_math) {
          math.push_back({e.start, e.end});
          display.push_back(e.kind == md::EventKind::display_math);
        }
      }
    }
    std::vector<Span> kept;
    std::size_t k = 0;
    for (const Span& s : spans) {
      while (k < math.size() && math[k].first < s.start) ++k;
      // The formula must cover exactly the rewritten range and be of the same kind; a partial
      // overlap means that the dollars paired up differently.
      if (k < math.size() && math[k].first == s.start && math[k].second == s.end && display[k] == s.display) {
        kept.push_back(s);
      } else {
        // Puts the original bytes of this span back, so that the next round parses without it.
        copy.replace(s.start, s.end - s.start, text.substr(s.start, s.end - s.start));
      }
    }
    if (kept.empty()) return base;
    // All spans were confirmed against this very copy, so it can be returned. Otherwise fewer
    // spans go into the next round, which bounds the loop.
    if (kept.size() == spans.size()) {
      assert(utf8::is_valid(copy) && "ASCII-only math projection");
      MathProjection out;
      // When the underline step changed something, its text already contains the bracket rewrite;
      // otherwise the copy itself is handed over.
      out.text = p.text.changed() ? std::move(p.text) : syntax::TextCopy::owned(std::move(copy));
      out.equals_substitute = p.equals_substitute;
      out.inline_substitute = inline_sub;
      out.dollar_substitute = dollar_sub;
      return out;
    }
    spans = std::move(kept);
  }
}

}  // namespace math_delimiters

namespace structure_index {

std::string restore_math_text(const MathProjection& projection, std::string_view text) {
  auto holds = [&](const std::optional<char>& c) { return c && text.find(*c) != std::string_view::npos; };
  bool any = holds(projection.equals_substitute) ||
             (projection.inline_substitute && (holds(projection.inline_substitute) || holds(projection.dollar_substitute)));
  // Text without substitutes is returned as it is, which spares the loop below.
  if (!any) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (projection.equals_substitute && c == *projection.equals_substitute) {
      out.push_back('=');
    } else if (projection.inline_substitute && c == *projection.inline_substitute) {
      // Inline substitutes were put in beside the dollars and stand for no body character, so they
      // vanish. With 0x01 as inline and 0x02 as dollar substitute, the bytes 0x01 "a" 0x02 "5"
      // 0x01 become "a$5". The result can be shorter than its input, so positions in it do not map
      // directly to the source.
      continue;
    } else if (projection.inline_substitute && projection.dollar_substitute && c == *projection.dollar_substitute) {
      out.push_back('$');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

md::Event restore_math_event(const MathProjection& projection, md::Event event, std::string& storage) {
  if (event.kind != md::EventKind::inline_math && event.kind != md::EventKind::display_math) return event;
  if (!projection.equals_substitute && !projection.inline_substitute) return event;
  // The caller must keep `storage` alive and unchanged while it uses the event's text. The event's
  // start and end stay as they are, and the early returns above leave `storage` untouched.
  storage = restore_math_text(projection, event.text);
  event.text = storage;
  return event;
}

}  // namespace structure_index

}  // namespace kova
