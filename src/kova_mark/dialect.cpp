/*
 * Parses Markdown into window events with absolute offsets, adding what the underlying parser does
 * not give: blank nested list items, details blocks and lines holding a lone br tag.
 * parse_container looks for blank items first; if there are some, it parses a copy with a
 * placeholder in each and maps the offsets back, otherwise it runs one ContainerPass. The pass
 * calls parse_container again for the body of a details block, one level deeper, and the records,
 * unresolved ranges and labels of the inner levels end up in the caller's collections. The last
 * functions read a details record back against the text.
 */
#include "kova_mark/dialect.h"

#include <memory>

#include "structure/fragments.h"
#include "structure/math_delimiters.h"
#include "common/syntax.h"

namespace kova {

namespace md = markdown_parser;

// Copies the strings, because the pass reuses its event and storage buffer for the next one. The
// shift makes offsets absolute: start 5 with shift 100 becomes 105.
WindowEvent WindowEvent::from(const md::Event& e, uint64_t shift) {
  WindowEvent w;
  w.kind = e.kind;
  w.tag = e.tag;
  w.level = e.level;
  w.flag = e.flag;
  w.alert = e.alert;
  w.link_form = e.link_form;
  w.number = e.number;
  w.text = std::string(e.text);
  w.destination = std::string(e.destination);
  w.title = std::string(e.title);
  w.id = std::string(e.id);
  w.alignments.assign(e.alignments.begin(), e.alignments.end());
  w.start = e.start + shift;
  w.end = e.end + shift;
  return w;
}

// Fields not set here keep their defaults. The offsets must already be absolute, as no shift is
// added.
WindowEvent WindowEvent::make(md::EventKind kind, uint64_t start, uint64_t end, std::string text) {
  WindowEvent w;
  w.kind = kind;
  w.start = start;
  w.end = end;
  w.text = std::move(text);
  return w;
}

WindowEvent WindowEvent::tagged(md::EventKind kind, md::Tag tag, uint64_t start, uint64_t end) {
  WindowEvent w = make(kind, start, end);
  w.tag = tag;
  return w;
}

namespace commands {

// Looks at the first newline at or after the offset, then at the last one before it. In "a\r\nb"
// at 3 nothing follows, the search back finds 2, and the \r at 1 gives "\r\n". Text without a
// newline gives "\n".
std::string_view line_ending_near(std::string_view text, uint64_t at) {
  at = std::min<uint64_t>(at, text.size());
  std::size_t lf = text.find('\n', at);
  // The test for at > 0 keeps at - 1 from wrapping around.
  if (lf == std::string_view::npos && at > 0) lf = text.rfind('\n', at - 1);
  if (lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r') return "\r\n";
  return "\n";
}

}  // namespace commands

namespace dialect {

namespace {

bool is_reference_form(md::LinkForm f) {
  return f == md::LinkForm::full_reference || f == md::LinkForm::collapsed_reference ||
         f == md::LinkForm::shortcut_reference;
}

// Offsets count from the start of the container's text, and content_start is one past the blank
// after the marker. For "  - " on a line starting at 10, marker_start is 12 and content_start 14.
// Bullets leave number and digits at 0.
struct Candidate {
  bool ordered = false;
  uint64_t number = 0;
  std::size_t line_start = 0, marker_start = 0, content_start = 0, line_end = 0;
  std::size_t digits = 0;
};

// Blank list items nested in an earlier item that the parser did not read as items.
std::vector<Candidate> blank_item_candidates(std::string_view text, bool front_matter_allowed, md::Extension options) {
  // Works in two steps: a cheap line scan gathers markers with nothing but blanks after them, then
  // one parse of the text drops those that lie in code or HTML, were already read as items, or
  // have no enclosing item.
  std::vector<Candidate> out;
  // A single line has no earlier item to be nested in.
  if (text.find('\n') == std::string_view::npos) return out;
  std::size_t f = 0;
  if (front_matter_allowed) f = syntax::front_matter_end(text).value_or(0);
  for (std::size_t ls = 0; ls < text.size();) {
    std::size_t lf = text.find('\n', ls);
    std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
    std::size_t le = lf == std::string_view::npos ? text.size() : lf;
    while (le > ls && (text[le - 1] == '\r' || text[le - 1] == '\n')) --le;
    std::string_view line = text.substr(ls, le - ls);
    std::size_t prefix = 0;
    while (prefix < line.size() && (line[prefix] == ' ' || line[prefix] == '\t' || line[prefix] == '>')) ++prefix;
    // Without a prefix the marker is not nested, and a line that is all prefix has no marker.
    if (ls >= f && prefix > 0 && prefix < line.size()) {
      Candidate c;
      std::size_t m = prefix, len = 0;
      if (line[m] == '-' || line[m] == '*' || line[m] == '+') {
        len = 1;
      } else {
        // Markdown allows at most nine digits in a list number, which also keeps std::stoull
        // within range.
        std::size_t d = m;
        while (d < line.size() && d - m < 9 && line[d] >= '0' && line[d] <= '9') ++d;
        if (d > m && d < line.size() && (line[d] == '.' || line[d] == ')')) {
          c.ordered = true;
          c.digits = d - m;
          c.number = std::stoull(std::string(line.substr(m, d - m)));
          len = d - m + 1;
        }
      }
      // A blank must follow the marker, because content_start steps over it; "  -" at the end of a
      // line is not a candidate.
      if (len > 0 && len < line.size() - prefix && (line[m + len] == ' ' || line[m + len] == '\t') &&
          line.find_first_not_of(" \t", m + len) == std::string_view::npos) {
        c.line_start = ls;
        c.marker_start = ls + m;
        c.content_start = ls + m + len + 1;
        c.line_end = le;
        out.push_back(c);
      }
    }
    ls = next;
  }
  // Most of the cost is in the parse below, so text without candidates skips it.
  if (out.empty()) return out;

  MathProjection projected = math_delimiters::project_math(text, options, {});
  md::Parser parser(projected.text.view(), options);
  std::vector<Candidate> accepted;
  std::vector<std::pair<std::size_t, std::size_t>> code_html, items;
  md::Event e;
  bool pending = false;
  // Candidates ascend, so one pass over the parser's events serves them all. An event that starts
  // beyond the current candidate stays pending for the next one.
  for (const Candidate& c : out) {
    for (;;) {
      if (!pending) {
        if (!parser.next(e)) break;
        pending = true;
      }
      if (e.start > c.content_start) break;
      pending = false;
      if (e.kind != md::EventKind::start) continue;
      if (e.tag == md::Tag::code_block || e.tag == md::Tag::html_block) code_html.push_back({e.start, e.end});
      if (e.tag == md::Tag::item) items.push_back({e.start, e.end});
    }
    auto forget = [&](auto& v) {
      // A range that ends before this marker cannot reach a later one either.
      std::erase_if(v, [&](const auto& r) { return r.second < c.marker_start; });
    };
    forget(code_html);
    forget(items);
    bool reject = false;
    for (auto [s, t] : code_html) reject = reject || (s <= c.marker_start && c.marker_start < t);
    bool enclosed = false;
    for (auto [s, t] : items) {
      // An item that starts on this line and reaches the marker shows that the parser has read it
      // already.
      if (structure_index::line_start(text, s) == c.line_start && s <= c.marker_start && c.marker_start <= t) {
        reject = true;
      }
      // The enclosing item must start on an earlier line and run past the marker.
      enclosed = enclosed || (s < c.line_start && t > c.marker_start);
    }
    if (!reject && enclosed) accepted.push_back(c);
  }
  return accepted;
}

// One parse of one container's text. It keeps references to the context and to the caller's
// collections, so it must not outlive the call. Offsets inside are relative to text_, and b_ is
// added when an event or record is stored.
class ContainerPass {
 public:
  ContainerPass(std::string_view text, uint64_t base, bool fm, md::Extension options, const ParseContext& ctx,
                std::vector<DetailsRecord>& details, std::vector<Range>& unresolved, std::set<std::string>& labels,
                int depth)
      : text_(text), b_(base), fm_(fm), options_(options), ctx_(ctx), details_(details), unresolved_(unresolved),
        labels_(labels), depth_(depth) {}

  std::vector<WindowEvent> run() {
    std::vector<WindowEvent> out;
    std::size_t f = 0;
    if (fm_) {
      if (auto end = syntax::front_matter_end(text_)) {
        // Front matter goes out as one HTML block and is cut from the parser's input, so f is
        // added back to each offset the parser reports.
        f = *end;
        out.push_back(WindowEvent::tagged(md::EventKind::start, md::Tag::html_block, b_, b_ + f));
        out.push_back(WindowEvent::make(md::EventKind::html, b_, b_ + f, std::string(text_.substr(0, f))));
        out.push_back(WindowEvent::tagged(md::EventKind::end, md::Tag::html_block, b_, b_ + f));
      }
    }
    std::string_view rest = text_.substr(f);
    // Offsets from this copy are later used to index text_, so stripping must leave byte positions
    // unchanged.
    syntax::TextCopy stripped = syntax::strip_html_comments(rest, options_);
    const ParseContext& ctx = ctx_;
    // Looks up the context without recording labels; the resolver given to the parser further down
    // does the recording.
    md::BrokenLinkResolver defined = [&ctx](const md::BrokenLink& l) -> std::optional<md::ResolvedLink> {
      auto it = ctx.definitions.find(syntax::normalize_link_label(l.reference));
      if (it == ctx.definitions.end()) return std::nullopt;
      return md::ResolvedLink{it->second.first, it->second.second};
    };
    MathProjection projected = math_delimiters::project_math(stripped.view(), options_, defined);
    // Shared, so that copies of the resolver still write into the one set read at the end.
    auto pass_labels = std::make_shared<std::set<std::string>>();
    md::BrokenLinkResolver resolver = [pass_labels, &ctx](const md::BrokenLink& l) {
      return broken_link_callback(*pass_labels, ctx, l);
    };
    md::Parser parser(projected.text.view(), options_, resolver);
    parser.assume_footnotes(ctx.footnotes);
    std::optional<Range> skip;
    std::string storage;
    md::Event raw;
    while (parser.next(raw)) {
      md::Event e = structure_index::restore_math_event(projected, raw, storage);
      const uint64_t s = e.start + f, t = e.end + f;
      e.start = s;
      e.end = t;
      // Needs offsets into text_, so it comes after f has been added.
      e = syntax::mark_html_comment(text_, e);
      // Drops the parser's events for a block that was already written out whole; an event counts
      // as inside by its start.
      if (skip && s >= skip->first && s < skip->second) continue;
      WindowEvent w = WindowEvent::from(e, b_);
      if ((w.is_start(md::Tag::link) || w.is_start(md::Tag::image)) && is_reference_form(w.link_form)) {
        std::string label = syntax::normalize_link_label(w.id);
        auto def = ctx_.definitions.find(label);
        if (ctx_.keep_unresolved_links && def == ctx_.definitions.end() && w.flag &&
            (w.link_form == md::LinkForm::full_reference || w.link_form == md::LinkForm::collapsed_reference)) {
          unresolved_.push_back({b_ + s, b_ + t});
        }
        // A definition in the context replaces the destination and title the parser found in the
        // text.
        if (def != ctx_.definitions.end()) {
          w.destination = def->second.first;
          w.title = def->second.second;
        }
        // The resolver may have added the same label; the set holds it once.
        pass_labels->insert(std::move(label));
      }
      if (w.is_start(md::Tag::html_block)) {
        // A lone br tag becomes a paragraph with inline HTML in place of an HTML block.
        if (auto br = br_line(s, t)) {
          out.push_back(WindowEvent::tagged(md::EventKind::start, md::Tag::paragraph, b_ + s, b_ + t));
          out.push_back(WindowEvent::make(md::EventKind::inline_html, b_ + s, b_ + *br,
                                          std::string(text_.substr(s, *br - s))));
          out.push_back(WindowEvent::tagged(md::EventKind::end, md::Tag::paragraph, b_ + s, b_ + t));
          skip = Range{s, t};
          continue;
        }
        // At the depth limit a details block stays the plain HTML the parser reported, which
        // bounds the recursion.
        if (depth_ < kMaxDetailsDepth) {
          if (auto end = details_block(s, f, out)) {
            skip = Range{s, *end};
            continue;
          }
        }
      }
      out.push_back(std::move(w));
    }
    labels_.insert(pass_labels->begin(), pass_labels->end());
    return out;
  }

 private:
  // A line holding only a `br` tag: the tag's end.
  std::optional<std::size_t> br_line(std::size_t s, std::size_t t) {
    // The tag must end inside the block, with only blank text after it.
    auto tag = syntax::parse_html_tag(text_, s);
    if (!tag || tag->name != "br" || tag->closing || tag->end > t) return std::nullopt;
    if (!syntax::is_blank(text_.substr(tag->end, t - tag->end))) return std::nullopt;
    return tag->end;
  }

  // Writes the opening tag, the summary part, the body's own events and the closing part, all
  // between one HTML block start and end. When there is no block it returns before touching out,
  // so the caller can fall back to the plain event.
  std::optional<std::size_t> details_block(std::size_t s, std::size_t f, std::vector<WindowEvent>& out) {
    auto block = syntax::parse_details_block(text_, s);
    if (!block) return std::nullopt;
    auto open = syntax::parse_html_tag(text_, s);
    std::size_t summary_start = open->end;
    while (summary_start < text_.size() && syntax::is_html_space(text_[summary_start])) ++summary_start;

    // Every body sees the definitions of the whole pass: gathered once, at the first block,
    // so a document of many blocks is not read again for each.
    if (!body_ctx_) {
      body_ctx_ = ctx_;
      std::string_view rest = text_.substr(f);
      syntax::TextCopy stripped = syntax::strip_html_comments(rest, options_);
      MathProjection projected = math_delimiters::project_math(stripped.view(), options_, {});
      md::Parser all(projected.text.view(), options_);
      for (const auto& d : all.reference_definitions()) {
        // emplace keeps an existing entry, so the context wins over the text and the first of two
        // equal labels wins over the second, in line with the override in run.
        body_ctx_->definitions.emplace(syntax::normalize_link_label(d.label),
                                       std::make_pair(std::string(d.destination), std::string(d.title)));
      }
    }
    const ParseContext& body_ctx = *body_ctx_;
    // Stored before the body is parsed, so an outer record comes before those nested in it. The
    // summary part ends where the body starts.
    details_.push_back({b_ + s, b_ + block->end, b_ + summary_start, b_ + block->body_start, b_ + block->body_start,
                        b_ + block->body_end, open->attributes.count("open") > 0});
    out.push_back(WindowEvent::tagged(md::EventKind::start, md::Tag::html_block, b_ + s, b_ + block->end));
    out.push_back(WindowEvent::make(md::EventKind::html, b_ + s, b_ + open->end, std::string(text_.substr(s, open->end - s))));
    out.push_back(WindowEvent::make(md::EventKind::html, b_ + summary_start, b_ + block->body_start,
                                    std::string(text_.substr(summary_start, block->body_start - summary_start))));
    // The body is a container of its own: its start is the new base, which keeps nested offsets
    // absolute, and front matter is not looked for.
    auto body = parse_container(text_.substr(block->body_start, block->body_end - block->body_start),
                                b_ + block->body_start, false, options_, body_ctx, details_, unresolved_, labels_,
                                depth_ + 1);
    for (auto& w : body) out.push_back(std::move(w));
    out.push_back(WindowEvent::make(md::EventKind::html, b_ + block->body_end, b_ + block->end,
                                    std::string(text_.substr(block->body_end, block->end - block->body_end))));
    out.push_back(WindowEvent::tagged(md::EventKind::end, md::Tag::html_block, b_ + s, b_ + block->end));
    return block->end;
  }

  std::string_view text_;
  uint64_t b_;
  bool fm_;
  md::Extension options_;
  const ParseContext& ctx_;
  std::vector<DetailsRecord>& details_;
  std::vector<Range>& unresolved_;
  std::set<std::string>& labels_;
  int depth_;
  // Empty until the first details block needs it.
  std::optional<ParseContext> body_ctx_;
};

}  // namespace

std::optional<md::ResolvedLink> broken_link_callback(std::set<std::string>& labels, const ParseContext& context,
                                                     const md::BrokenLink& link) {
  std::string label = syntax::normalize_link_label(link.reference);
  // Recorded before the lookup, so labels without a definition are reported too.
  labels.insert(label);
  auto it = context.definitions.find(label);
  if (it != context.definitions.end()) return md::ResolvedLink{it->second.first, it->second.second};
  if (context.keep_unresolved_links &&
      (link.form == md::LinkForm::full_reference || link.form == md::LinkForm::collapsed_reference)) {
    // An empty target makes the parser keep the reference as a link, so that run can list its
    // range as unresolved. Shortcut references are left as text.
    return md::ResolvedLink{};
  }
  return std::nullopt;
}

std::vector<WindowEvent> parse_container(std::string_view text, uint64_t base, bool front_matter_allowed,
                                         md::Extension options, const ParseContext& context,
                                         std::vector<DetailsRecord>& details, std::vector<Range>& unresolved,
                                         std::set<std::string>& labels, int depth) {
  auto accepted = blank_item_candidates(text, front_matter_allowed, options);
  if (accepted.empty()) {
    return ContainerPass(text, base, front_matter_allowed, options, context, details, unresolved, labels, depth).run();
  }
  std::string projected;
  // The copy grows by one byte for each accepted item.
  projected.reserve(text.size() + accepted.size());
  std::size_t copied = 0;
  for (const Candidate& c : accepted) {
    projected.append(text.substr(copied, c.marker_start - copied));
    if (c.ordered) {
      // An ordered list can interrupt a paragraph only if it starts at 1. The number is therefore
      // rewritten with the same count of digits, "37." as "01.", so no offset moves; the real
      // number is restored below.
      projected.append(c.digits - 1, '0');
      projected.push_back('1');
      projected.append(text.substr(c.marker_start + c.digits, c.content_start - c.marker_start - c.digits));
    } else {
      projected.append(text.substr(c.marker_start, c.content_start - c.marker_start));
    }
    // With some content the item is no longer blank, and an item that is not blank may interrupt a
    // paragraph.
    projected.push_back('x');
    copied = c.content_start;
  }
  projected.append(text.substr(copied));

  std::vector<DetailsRecord> inner_details;
  std::vector<Range> inner_unresolved;
  // The accepted lines now hold an x, so the nested call has fewer blank items to find and the
  // recursion ends. The depth stays the same because this is still the same container. Labels
  // carry no offsets and go straight to the caller, while details and ranges are collected apart
  // to be mapped first.
  auto events = parse_container(projected, base, front_matter_allowed, options, context, inner_details,
                                inner_unresolved, labels, depth);
  // Absolute projected offsets of the placeholders, ascending.
  std::vector<uint64_t> holes;
  // Adding k accounts for the placeholders inserted earlier: content starts 10 and 20 with base 0
  // give holes at 10 and 21.
  for (std::size_t k = 0; k < accepted.size(); ++k) holes.push_back(base + accepted[k].content_start + k);
  // Subtracts the number of holes before the offset. With holes at 10 and 21, offset 10 stays 10,
  // 11 becomes 10 and 22 becomes 20.
  auto map = [&](uint64_t o) {
    return o - static_cast<uint64_t>(std::lower_bound(holes.begin(), holes.end(), o) - holes.begin());
  };
  std::vector<WindowEvent> out;
  out.reserve(events.size());
  for (WindowEvent& w : events) {
    if (w.kind == md::EventKind::text) {
      auto it = std::lower_bound(holes.begin(), holes.end(), w.start);
      if (it != holes.end() && *it < w.end) {
        // Text covering a placeholder becomes an empty event at the end of the blank line.
        // line_end already refers to the real text, so it is not mapped.
        uint64_t at = base + accepted[static_cast<std::size_t>(it - holes.begin())].line_end;
        out.push_back(WindowEvent::make(md::EventKind::text, at, at));
        continue;
      }
    }
    w.start = map(w.start);
    w.end = map(w.end);
    // Puts back the number replaced by the placeholder's 1. The list's start is mapped by now, so
    // it can be compared with the candidate's real offsets.
    if (w.is_start(md::Tag::list) && w.flag) {
      for (const Candidate& c : accepted) {
        if (c.ordered && base + c.line_start <= w.start && w.start <= base + c.marker_start) w.number = c.number;
      }
    }
    out.push_back(std::move(w));
  }
  for (DetailsRecord d : inner_details) {
    // Each of the record's six offsets must be mapped, or it would point into the copy with
    // placeholders.
    for (uint64_t* o : {&d.start, &d.end, &d.summary_start, &d.summary_end, &d.body_start, &d.body_end}) *o = map(*o);
    details.push_back(d);
  }
  for (auto [s, t] : inner_unresolved) unresolved.push_back({map(s), map(t)});
  return out;
}

// Gives the range between the summary tags, as offsets into text, which must be the text the
// record's offsets count from. Without a summary tag the range is empty at summary_start; without
// a closing tag it is empty just after the opening one.
Range summary_text_at(const DetailsRecord& record, std::string_view text) {
  auto tag = syntax::parse_html_tag(text, record.summary_start);
  if (!tag || tag->closing || tag->name != "summary") return {record.summary_start, record.summary_start};
  // Lowercasing ASCII keeps the length, so the position found also holds in text. The min makes
  // the length 0, not a wrapped value, if the tag ends past summary_end.
  std::string lowered =
      syntax::ascii_lowercase(text.substr(tag->end, record.summary_end - std::min<uint64_t>(record.summary_end, tag->end)));
  std::size_t at = lowered.find("</summary");
  if (at == std::string::npos) return {tag->end, tag->end};
  return {tag->end, tag->end + at};
}

// Joins summary and body with a blank line in the document's own line ending: summary "A" and body
// "\nb\n" give "A\n\nb". The body loses only its outer line breaks, so the indent of its first
// line survives.
std::string compose_details_source(const DetailsRecord& record, std::string_view text) {
  std::string_view eol = commands::line_ending_near(text, record.start);
  auto [s, e] = summary_text_at(record, text);
  std::string_view summary = syntax::trim_unicode_space(text.substr(s, e - s));
  std::string_view body = text.substr(record.body_start, record.body_end - record.body_start);
  while (!body.empty() && (body.front() == '\r' || body.front() == '\n')) body.remove_prefix(1);
  while (!body.empty() && (body.back() == '\r' || body.back() == '\n')) body.remove_suffix(1);
  // Without a summary there is nothing to set apart, and the body stands alone.
  if (summary.empty()) return std::string(body);
  std::string out(summary);
  if (!body.empty()) {
    out.append(eol).append(eol).append(body);
  }
  return out;
}

// Gives a position within an empty body, or nothing when the body has content.
std::optional<uint64_t> blank_details_body_offset(const DetailsRecord& record, std::string_view text) {
  std::string_view body = text.substr(record.body_start, record.body_end - record.body_start);
  if (!syntax::is_blank(body)) return std::nullopt;
  std::size_t first = body.find('\n');
  if (first == std::string_view::npos) return record.body_start;
  std::size_t second = body.find('\n', first + 1);
  // Prefers the start of the line after the second newline: a body of "\n\n\n" gives body_start +
  // 2, and one of "\n" gives body_start + 1.
  return record.body_start + (second == std::string_view::npos ? first + 1 : second + 1);
}

}  // namespace dialect

}  // namespace kova
