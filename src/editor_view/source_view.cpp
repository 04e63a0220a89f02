#include "editor_view/source_view.h"

#include <algorithm>

#include "document_render/render.h"
#include "common/syntax.h"
#include "text_layout/text_tokens.h"

namespace kova::source_view {

namespace {

// A stretch of the window whose lines share a kind (code, display math or front matter).
struct SourceRegion {
  std::string_view language;
  uint64_t start = 0, end = 0;
  SourceLineKind kind = SourceLineKind::Code;
  bool fenced = false;
};

std::string_view first_word_of(std::string_view info) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  size_t a = 0;
  while (a < info.size() && blank(info[a])) ++a;
  size_t b = a;
  while (b < info.size() && !blank(info[b])) ++b;
  return info.substr(a, b - a);
}

std::vector<SourceRegion> source_regions(const parse::ParsedWindow& window, std::string_view text) {
  namespace md = markdown_parser;
  std::vector<SourceRegion> regions;
  for (const WindowEvent& e : window.events) {
    if (e.end > text.size() || e.start > e.end) continue;
    if (e.is_start(md::Tag::code_block)) {
      // The parser marks a fenced block and keeps its info string (possibly empty) in the text.
      regions.push_back({e.flag ? first_word_of(e.text) : std::string_view{}, e.start, e.end, SourceLineKind::Code,
                         e.flag});
    } else if (e.kind == md::EventKind::display_math) {
      regions.push_back({{}, e.start, e.end, SourceLineKind::DisplayMath, false});
    }
  }
  if (window.identity.window_start == 0) {
    if (auto end = syntax::front_matter_end(text)) regions.push_back({{}, 0, *end, SourceLineKind::FrontMatter, false});
  }
  std::stable_sort(regions.begin(), regions.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  return regions;
}

bool starts_with_fence(std::string_view line) { return line.starts_with("```") || line.starts_with("~~~"); }

// Plain runs for every line of [from, to) of `lines`, or the highlighted block of them.
void push_code_spans(std::string_view text, const std::vector<SourceLine>& lines, size_t from, size_t to,
                     std::string_view language, const HighlightLookup& highlights, LineSpans& out) {
  const uint64_t start = lines[from].start, end = lines[to - 1].end;
  const std::string_view code = text.substr(start, end - start);
  const auto highlighted = highlights ? highlights(code, language) : highlight::highlight_code(code, language);
  for (size_t i = from; i < to; ++i) {
    const size_t k = i - from;
    out.push_back(highlighted && k < highlighted->size() ? (*highlighted)[k] : std::vector<layout::StyledRun>{});
  }
}

}  // namespace

std::vector<SourceLine> source_lines(const parse::ParsedWindow& window) {
  const std::string_view text = window.text ? std::string_view(*window.text) : std::string_view{};
  const std::vector<SourceRegion> regions = source_regions(window, text);
  const auto pieces = markdown_render::split_source_lines(text);
  std::vector<SourceLine> lines;
  lines.reserve(pieces.size());
  size_t r = 0;
  // Where the opening fence of the current fenced region stands in its line (a container's
  // prefix such as "> " comes before it, and before its closing fence too).
  uint64_t fence_column = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const auto [start, end] = pieces[i];
    SourceLine line{{}, start, end, SourceLineKind::Markdown};
    while (r < regions.size() && start >= regions[r].end) ++r;
    if (r < regions.size()) {
      const SourceRegion& region = regions[r];
      // A code block inside a container starts after the container's prefix on its first line;
      // display math may start inside a paragraph's line, which stays Markdown.
      const bool first = start <= region.start && region.start <= end;
      if (start >= region.start || (first && region.kind == SourceLineKind::Code)) {
        if (first) fence_column = region.start - start;
        // The region's last line is the one after which no line starts inside it.
        const bool last = i + 1 == pieces.size() || pieces[i + 1].first >= region.end;
        const std::string_view body = text.substr(start, end - start);
        if (region.fenced &&
            (first || (last && starts_with_fence(body.substr(body.size() >= fence_column ? fence_column : 0))))) {
          line.kind = SourceLineKind::Fence;
        } else {
          line.kind = region.kind;
          line.language = region.language;
        }
      }
    }
    lines.push_back(line);
  }
  return lines;
}

LineSpans line_spans(const parse::ParsedWindow& window, const std::vector<SourceLine>& lines,
                     const std::optional<std::string>& language_override, const HighlightLookup& highlights) {
  const std::string_view text = window.text ? std::string_view(*window.text) : std::string_view{};
  LineSpans out;
  out.reserve(lines.size());
  if (lines.empty()) return out;
  if (language_override) {
    push_code_spans(text, lines, 0, lines.size(), *language_override, highlights, out);
    return out;
  }
  for (size_t i = 0; i < lines.size();) {
    const SourceLine& line = lines[i];
    if (line.kind != SourceLineKind::Code) {
      out.push_back(highlight::highlight_source_line(text.substr(line.start, line.end - line.start), line.kind));
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < lines.size() && lines[j].kind == SourceLineKind::Code && lines[j].language == line.language) ++j;
    push_code_spans(text, lines, i, j, line.language, highlights, out);
    i = j;
  }
  return out;
}

markdown_render::RenderTree layout_source(const parse::ParsedWindow& window, const SourceLayoutInputs& inputs,
                                          float width, markdown_render::RenderWindow& render_window,
                                          markdown_render::LayoutCacheCell* cache) {
  const std::string_view text = window.text ? std::string_view(*window.text) : std::string_view{};
  markdown_render::SourceLineStyle style;
  // Source is code: set in the monospace family (a one-line field keeps the document's).
  style.role = inputs.single_line_font ? layout::FontRole::Document : layout::FontRole::Mono;
  style.wrap = layout::WrapMode::FirstFit;
  // Every line stays inside the column: an address or other run too long for it breaks at the edge.
  style.break_overwide_runs = true;
  style.width = width;
  const std::vector<SourceLine> lines = source_lines(window);
  std::optional<LineSpans> spans;
  if (inputs.single_line_font) {
    style.font_size = *inputs.single_line_font * inputs.zoom;
    style.line_height = 1.15f * style.font_size;
    style.style.color.tag =
        layout::token_tag(inputs.body_colour ? layout::TextToken::Foreground : layout::TextToken::Danger);
    style.width = 1'000'000.0f;  // a field never wraps
  } else if (inputs.compact_source) {
    style.font_size = 13.0f * inputs.zoom;
    style.line_height = 19.5f * inputs.zoom;
  } else {
    style.font_size = inputs.font_size * inputs.zoom * 14.0f / 16.0f;
    style.line_height = std::max(inputs.line_height - 0.05f, 1.3f) * style.font_size;
    spans = line_spans(window, lines, inputs.highlight_language, inputs.highlights);
    // The colouring marks code spans, fence, math and front-matter lines for the document
    // family; in source, set in the code family, they keep the code family like the rest.
    for (auto& line : *spans)
      for (layout::StyledRun& r : line) r.style.document_font = false;
  }
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  ranges.reserve(lines.size());
  for (const SourceLine& l : lines) ranges.emplace_back(l.start, l.end);
  return markdown_render::layout_source_lines(text, ranges, spans ? &*spans : nullptr, style, cache, render_window);
}

}  // namespace kova::source_view
