/*
 * Lays out a styled paragraph: styles become font runs, the text is shaped as one long line, glyph
 * positions are adjusted in place, and the result is cut at line feeds and broken into lines. The
 * adjusting passes (cell grid, run scaling and padding, inline boxes) each measure what the pass
 * before left, and carry their running shift into later glyphs and shaped_width, so their order
 * matters. Byte offsets tie runs, glyphs and lines together: glyphs are kept sorted by offset, and
 * a binary search turns a byte into a glyph or an x position. The font helpers choose the family,
 * the fallbacks and the face preferred for curly quotes.
 */
#include "text_layout/layout.h"

#include <unicode/uscript.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/utf8_char.h"
#include "text_layout/bidi.h"
#include "text_layout/segmentation.h"
#include "text_layout/text_fonts.h"
#include "text_layout/utf8_steps.h"

namespace kova::layout {

namespace {

// The resolved runs: the input runs clamped in order, gaps filled with the default style.
std::vector<StyledRun> resolve_runs(const ParagraphInput& input) {
  std::vector<StyledRun> out;
  const uint64_t n = input.text.size();
  uint64_t c = 0;
  for (const StyledRun& run : input.runs) {
    // The earlier of two overlapping runs keeps the shared bytes. In a text of 10 bytes, runs 2 to
    // 5 and 4 to 8 give 0 to 2 default, 2 to 5, 5 to 8, and 8 to 10 default.
    const uint64_t s = std::clamp(run.start, c, n);
    const uint64_t e = std::clamp(run.end, s, n);
    if (c < s) out.push_back({c, s, input.style});
    if (s < e) {
      out.push_back({s, e, run.style});
      c = e;
    }
  }
  if (c < n) out.push_back({c, n, input.style});
  return out;
}


bool is_east_asian_cluster(std::string_view cluster) {
  for (size_t i = 0; i < cluster.size();) {
    size_t len = 1;
    // The range is open at the top, so characters above U+FFFF, emoji among them, count as well.
    if (utf8::decode(cluster, i, &len) >= 0x2E80) return true;
    i += len;
  }
  return false;
}

bool has_grid_char(std::string_view cluster) {
  for (size_t i = 0; i < cluster.size();) {
    size_t len = 1;
    const char32_t c = utf8::decode(cluster, i, &len);
    // The second range, block elements, lets characters of a single column onto the grid too.
    if ((c >= 0x2E80 && c <= 0xFFFF) || (c >= 0x2580 && c <= 0x259F)) return true;
    i += len;
  }
  return false;
}

// The pictures of glyphs [g0, g1) of one cluster that take room of their own; x1 is where
// the cluster ends.
size_t separate_emoji_glyphs(const std::vector<PlacedGlyph>& glyphs, size_t g0, size_t g1, float x1) {
  size_t count = 0;
  for (size_t g = g0; g < g1; ++g) {
    const float next = g + 1 < g1 ? glyphs[g + 1].x : x1;
    // A glyph with no advance, where the next one starts at the same x, is not counted.
    if (glyphs[g].emoji && next > glyphs[g].x) ++count;
  }
  return count;
}

bool is_curly_quote(char32_t c) { return c == 0x2018 || c == 0x2019 || c == 0x201C || c == 0x201D; }

// The face a letter's script asks for; none for characters of no script (spaces, digits,
// punctuation, marks), which the search passes over.
std::optional<FacePreference> script_face(char32_t c) {
  UErrorCode error = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &error);
  if (U_FAILURE(error)) return FacePreference::List;
  switch (script) {
    case USCRIPT_COMMON:
    case USCRIPT_INHERITED:
    case USCRIPT_UNKNOWN:
      return std::nullopt;
    case USCRIPT_LATIN:
    case USCRIPT_GREEK:
    case USCRIPT_CYRILLIC:
      return FacePreference::Latin;
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_HANGUL:
    case USCRIPT_BOPOMOFO:
      return FacePreference::Cjk;
    default:
      return FacePreference::List;
  }
}

// Font runs take one segment class per cluster: 0 other text, 1 East Asian, then a curly
// quote that prefers the Latin (2) or the CJK (3) face of its list.
int segment_class(std::string_view text, uint64_t start, uint64_t end) {
  const std::string_view cluster = text.substr(start, end - start);
  // The four marks are E2 80 98, 99, 9C and 9D in UTF-8.
  if (cluster.size() >= 3 && static_cast<unsigned char>(cluster[0]) == 0xE2) {
    // List falls through to the ordinary test, where a lone curly quote ends up in class 0.
    switch (quote_face_preference(text, start, end)) {
      case FacePreference::Latin:
        return 2;
      case FacePreference::Cjk:
        return 3;
      case FacePreference::List:
        break;
    }
  }
  return is_east_asian_cluster(cluster) ? 1 : 0;
}

std::vector<FontRun> font_runs(const ParagraphInput& input, const std::vector<StyledRun>& runs,
                               const std::vector<size_t>& clusters) {
  std::vector<FontRun> out;
  auto push = [&](uint64_t length, fonts::Font font, FacePreference prefer) {
    if (length == 0) return;
    // Equal neighbours merge, so the shaper sees one run where styles differ only in things the
    // font does not show, such as colour.
    if (!out.empty() && out.back().font == font && out.back().prefer == prefer) out.back().length += length;
    else out.push_back({length, std::move(font), false, prefer});
  };
  for (const StyledRun& run : runs) {
    const FontRole r = run.style.document_font ? FontRole::Document : input.font_role;
    // The interface role and a named family use one font for the whole run and need no segments.
    if (r == FontRole::Ui || run.style.family_name()) {
      push(run.end - run.start, font_for_style(run.style, r), FacePreference::List);
      continue;
    }
    auto push_segment = [&](uint64_t length, int cls) {
      const FacePreference prefer =
          cls == 2 ? FacePreference::Latin : cls == 3 ? FacePreference::Cjk : FacePreference::List;
      // In a Mono run, "ab漢字" becomes 2 bytes in the Mono font and 6 bytes in the interface font,
      // since class 1 takes the Ui role.
      push(length, font_for_style(run.style, cls == 1 ? FontRole::Ui : r), prefer);
    };
    // The first boundary after the run's start; a run may begin or end inside a cluster, so pieces
    // are also cut at its end.
    auto it = std::upper_bound(clusters.begin(), clusters.end(), run.start);
    uint64_t seg_start = run.start;
    int seg_class = -1;
    uint64_t prev = run.start;
    for (; prev < run.end; ++it) {
      const uint64_t next = it == clusters.end() ? run.end : std::min<uint64_t>(*it, run.end);
      const int cls = segment_class(input.text, prev, next);
      if (seg_class >= 0 && cls != seg_class) {
        push_segment(prev - seg_start, seg_class);
        seg_start = prev;
      }
      seg_class = cls;
      prev = next;
      if (it == clusters.end()) break;
    }
    if (seg_class >= 0) push_segment(run.end - seg_start, seg_class);
  }
  return out;
}

// The font runs cut where the embedding level changes, so each shapes in one direction.
std::vector<FontRun> split_font_runs_at_levels(const std::vector<FontRun>& runs,
                                               const std::vector<LevelRun>& levels) {
  std::vector<FontRun> out;
  out.reserve(runs.size() + levels.size());
  // Both lists are in text order, so k only moves forward across all the runs.
  size_t k = 0;
  uint64_t start = 0;
  for (const FontRun& run : runs) {
    const uint64_t end = start + run.length;
    for (uint64_t a = start; a < end;) {
      while (k + 1 < levels.size() && levels[k].end <= a) ++k;
      const LevelRun* level = k < levels.size() ? &levels[k] : nullptr;
      // A font run of 10 bytes over levels ending at 4 and 10 gives pieces of 4 and 6 bytes. Past
      // the last level the rest stays whole.
      const uint64_t b = level && level->end > a ? std::min(end, level->end) : end;
      // Odd embedding levels read right to left.
      out.push_back({b - a, run.font, level && (level->level & 1) != 0, run.prefer});
      a = b;
    }
    start = end;
  }
  return out;
}

void append_literal_wrap(ParagraphLayout& p, const std::vector<size_t>& clusters, uint64_t s, uint64_t e, float width) {
  const float w = width > 1.0f ? width : 1.0f;
  uint64_t a = s, prev = s;
  // A boundary counts only where a glyph starts, so a line never ends inside a ligature; the end
  // of the hard line always counts.
  auto counted = [&](uint64_t b) {
    if (b == e) return true;
    const size_t g = p.glyph_at_or_after(b);
    return g < p.glyphs.size() && p.glyphs[g].offset == b;
  };
  auto it = std::upper_bound(clusters.begin(), clusters.end(), s);
  for (;; ++it) {
    const uint64_t b = (it == clusters.end() || *it >= e) ? e : *it;
    if (counted(b)) {
      // The line ends at prev, the last boundary before the overflow. With clusters 10 wide and a
      // width of 25, the third reaches 30 and the line closes after two. Requiring a < prev keeps
      // a cluster wider than the line from producing empty lines.
      if (a < prev && p.x_at(b) - p.x_at(a) > w) {
        p.lines.push_back({{}, std::nullopt, a, prev, p.x_at(a), 0, 0});
        a = prev;
      }
      prev = b;
    }
    if (b == e) break;
  }
  // Also gives an empty hard line its one line.
  p.lines.push_back({{}, std::nullopt, a, e, p.x_at(a), 0, 0});
}

}  // namespace

bool TextStyle::operator==(const TextStyle& o) const {
  const std::string* a = family_name();
  const std::string* b = o.family_name();
  // Families compare by content, and two styles without a family are equal.
  const bool same_family = (!a && !b) || (a && b && *a == *b);
  return background_tag == o.background_tag && background == o.background && same_family && color == o.color &&
         size_permille == o.size_permille && bold == o.bold && heavy == o.heavy && italic == o.italic &&
         document_font == o.document_font && strikethrough == o.strikethrough && underline == o.underline &&
         code == o.code && key == o.key && highlight == o.highlight && script == o.script;
}

fonts::Font font_for_style(const TextStyle& style, FontRole role) {
  fonts::Font font;
  switch (role) {
    case FontRole::Ui: {
      // The interface family, falling back to the document families for what it lacks.
      fonts::Font doc = fonts::resolve_font(fonts::FontRole::Document, style.bold, style.italic);
      font = doc;
      font.family = fonts::ui_font_family();
      // The document family goes ahead of its own fallbacks, so the order is interface family,
      // document family, then the rest.
      font.fallbacks.insert(font.fallbacks.begin(), doc.family);
      break;
    }
    case FontRole::Document:
      font = fonts::resolve_font(fonts::FontRole::Document, style.bold, style.italic);
      break;
    case FontRole::Mono:
      font = fonts::resolve_font(fonts::FontRole::Code, style.bold, style.italic);
      // Code shows the characters the file holds: no arrows drawn for "->" or "!=".
      font.features = {"-calt", "-liga"};
      break;
  }
  // Comes after the role is resolved, so a named family replaces the first family and keeps the
  // role's fallbacks and features.
  if (const std::string* family = style.family_name()) font.family = *family;
  // Overrides whatever weight bold has set.
  if (style.heavy) font.weight = 800.0f;
  return font;
}

void match_text_fonts() {
  for (FontRole role : {FontRole::Document, FontRole::Ui, FontRole::Mono}) {
    // Plain, bold and italic for each role, nine requests in all; bold italic is not among them.
    for (int variant = 0; variant < 3; ++variant) {
      TextStyle style;
      style.bold = variant == 1;
      style.italic = variant == 2;
      (void)fonts::match_font(font_for_style(style, role));
    }
  }
}

FacePreference quote_face_preference(std::string_view text, uint64_t start, uint64_t end) {
  end = std::min<uint64_t>(end, text.size());
  if (start >= end) return FacePreference::List;
  size_t len = 1;
  const char32_t mark = utf8::decode(text, start, &len);
  // Only a cluster that is exactly one curly quote has a preference; a quote with a combining mark
  // gets List.
  if (!is_curly_quote(mark) || start + len != end) return FacePreference::List;
  // A few letters' worth each way is plenty: a quotation mark stands next to its word.
  constexpr int kReach = 16;
  auto after = [&]() -> std::optional<FacePreference> {
    size_t i = end;
    // Stops at a line feed, so letters of a neighbouring hard line have no say.
    for (int k = 0; k < kReach && i < text.size() && text[i] != '\n'; ++k) {
      size_t n = 1;
      const char32_t c = utf8::decode(text, i, &n);
      if (auto face = script_face(c)) return face;
      i += n;
    }
    return std::nullopt;
  };
  auto before = [&]() -> std::optional<FacePreference> {
    size_t i = start;
    for (int k = 0; k < kReach && i > 0 && text[i - 1] != '\n'; ++k) {
      i = utf8::previous(text, i);
      if (auto face = script_face(utf8::decode(text, i))) return face;
    }
    return std::nullopt;
  };
  // An opening mark looks at the text after it first, a closing mark at the text before it. U+2019
  // counts as closing, so an apostrophe follows the letter it stands behind.
  const bool opening = mark == 0x2018 || mark == 0x201C;
  std::optional<FacePreference> face = opening ? after() : before();
  if (!face) face = opening ? before() : after();
  return face.value_or(FacePreference::List);
}

const StyledRun* run_at(const std::vector<StyledRun>& runs, uint64_t byte) {
  // Finds the first run that ends after the byte, which needs runs in order; the result is null
  // when the byte lies in a gap or past the last run.
  auto it = std::upper_bound(runs.begin(), runs.end(), byte, [](uint64_t b, const StyledRun& r) { return b < r.end; });
  return it != runs.end() && it->start <= byte ? &*it : nullptr;
}

size_t ParagraphLayout::glyph_at_or_after(uint64_t p) const {
  // Relies on glyphs sorted by offset. A byte inside a ligature gives the glyph after it, and a
  // byte past the last glyph gives glyphs.size().
  return static_cast<size_t>(std::lower_bound(glyphs.begin(), glyphs.end(), p,
                                              [](const PlacedGlyph& g, uint64_t o) { return g.offset < o; }) -
                             glyphs.begin());
}

float ParagraphLayout::x_at(uint64_t p) const {
  const size_t g = glyph_at_or_after(p);
  // Bytes past the last glyph map to shaped_width, which is why each pass that moves glyphs must
  // update it as well.
  return g < glyphs.size() ? glyphs[g].x : shaped_width;
}

ParagraphLayout layout_paragraph(const ParagraphInput& input, float width, TextSystem& ts) {
  ParagraphLayout p;
  const std::string_view text = input.text;
  const uint64_t n = text.size();
  p.runs = resolve_runs(input);
  p.font_size = input.font_size;
  const float f = input.font_size;
  const std::vector<size_t> clusters = boundaries(text, Segments::Graphemes);

  // Shaping: the whole paragraph as one line, in text order; runs that read right to left
  // are shaped so and keep their clusters in text order.
  const BidiText bidi(text);
  std::vector<FontRun> runs_to_shape = font_runs(input, p.runs, clusters);
  if (bidi.active()) runs_to_shape = split_font_runs_at_levels(runs_to_shape, bidi.level_runs());
  ShapedLine shaped = ts.shape_line(text, f, runs_to_shape);
  // Right-to-left runs can arrive in visual order, while the binary searches need offsets that
  // ascend. The sort is stable so that glyphs of one cluster, such as a base and its marks, keep
  // the shaper's order.
  std::stable_sort(shaped.glyphs.begin(), shaped.glyphs.end(),
                   [](const ShapedGlyph& a, const ShapedGlyph& b) { return a.index < b.index; });
  p.glyphs.reserve(shaped.glyphs.size());
  for (const ShapedGlyph& g : shaped.glyphs)
    p.glyphs.push_back({g.index, g.font_id, g.x, g.lead, f, g.glyph_id, g.emoji, false});
  p.shaped_width = shaped.width;

  // Monospace grid for East Asian text.
  const bool any_document_run =
      std::any_of(p.runs.begin(), p.runs.end(), [](const StyledRun& r) { return r.style.document_font; });
  const bool non_ascii = std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (non_ascii && (input.font_role != FontRole::Ui || any_document_run)) {
    const FontRole zero_role = input.font_role == FontRole::Mono ? FontRole::Mono : FontRole::Document;
    // The cell width is the advance of "0" in the plain style, so it is the same for bold and
    // italic runs.
    const float z = ts.shape_line("0", f, {{1, font_for_style(TextStyle{}, zero_role)}}).width;
    float shift = 0;
    for (size_t k = 0; k + 1 < clusters.size(); ++k) {
      const uint64_t cs = clusters[k], ce = clusters[k + 1];
      const size_t g0 = p.glyph_at_or_after(cs), g1 = p.glyph_at_or_after(ce);
      // A cluster swallowed by a ligature has no glyph of its own and takes no cells.
      if (g0 == g1) continue;
      const std::string_view cluster = text.substr(cs, ce - cs);
      const StyledRun* run = run_at(p.runs, cs);
      const int w = display_width(cluster);
      // Runs with a named family keep their natural advances, as do clusters of no width and
      // single-column ones outside the grid ranges.
      const bool gridded = run && !run->style.family_name() && w != 0 &&
                           (run->style.document_font || input.font_role != FontRole::Ui) &&
                           (w >= 2 || has_grid_char(cluster));
      const float x1 = g1 < p.glyphs.size() ? p.glyphs[g1].x : p.shaped_width;
      if (gridded && w >= 2 && separate_emoji_glyphs(p.glyphs, g0, g1, x1) > 1) {
        // A joined sequence the emoji face draws as several pictures: each takes cells of its
        // own, as it would without the joiner, or the pictures spill over the neighbours. The
        // joiners take no cells of their own.
        const auto end_of = [&](size_t g) { return g + 1 < g1 ? p.glyphs[g + 1].x : x1; };
        std::vector<size_t> starts{g0};
        bool seen_picture = false;
        for (size_t g = g0; g < g1; ++g) {
          // A glyph without advance starts no piece and stays with the picture before it.
          if (!(end_of(g) > p.glyphs[g].x)) continue;
          if (seen_picture) starts.push_back(g);
          seen_picture = true;
        }
        starts.push_back(g1);
        float d = 0;
        for (size_t i = 0; i + 1 < starts.size(); ++i) {
          const float end = starts[i + 1] < g1 ? p.glyphs[starts[i + 1]].x : x1;
          // Each picture gets two cells: with z = 8 and a picture 14 wide, piece is 2 and half of
          // it goes in front.
          const float piece = 2.0f * z - (end - p.glyphs[starts[i]].x);
          for (size_t k = starts[i]; k < starts[i + 1]; ++k) {
            p.glyphs[k].x += shift;
            // x takes only the shift of earlier clusters; the room added by earlier pictures of
            // this cluster goes into lead.
            p.glyphs[k].lead += d + piece / 2.0f;
          }
          d += piece;
        }
        shift += d;
        continue;
      }
      // A cluster of two columns with z = 8 and an advance of 14 gets d = 2: 1 before the glyph,
      // and 2 added to everything after it. A cluster wider than its cells makes d negative and
      // pulls later glyphs back.
      const float d = gridded ? static_cast<float>(w) * z - (x1 - p.glyphs[g0].x) : 0.0f;
      for (size_t g = g0; g < g1; ++g) {
        p.glyphs[g].x += shift;
        p.glyphs[g].lead += d / 2.0f;
      }
      shift += d;
    }
    p.shaped_width += shift;
  }

  // Run boxes: scaling and padding of code, key caps and scripts.
  struct RunBox {
    size_t g0, g1;
    float x0, x1, scale, pad_before, pad_after;
  };
  // All runs are measured before any glyph moves, because x_at reads the positions the second loop
  // overwrites.
  std::vector<RunBox> boxes;
  boxes.reserve(p.runs.size());
  for (size_t i = 0; i < p.runs.size(); ++i) {
    const TextStyle& st = p.runs[i].style;
    RunBox b{};
    b.g0 = p.glyph_at_or_after(p.runs[i].start);
    b.g1 = p.glyph_at_or_after(p.runs[i].end);
    b.x0 = p.x_at(p.runs[i].start);
    b.x1 = p.x_at(p.runs[i].end);
    // Zero permille means no size was set. The factors multiply, so a code run at 1200 in a script
    // position ends at 1.2 * 0.75 * 0.92 = 0.828.
    b.scale = st.size_permille == 0 ? 1.0f : static_cast<float>(st.size_permille) / 1000.0f;
    if (st.script != 0) b.scale *= 0.75f;
    if (st.code) b.scale *= 0.92f;
    if (st.code || st.key) {
      const float pad = st.code ? 0.375f * f : 0.18f * f;
      const auto padded = [&](size_t j) { return p.runs[j].style.code || p.runs[j].style.key; };
      // Where two code or key runs touch, neither pads the shared edge, so they read as one box.
      b.pad_before = i > 0 && padded(i - 1) ? 0.0f : pad;
      b.pad_after = i + 1 < p.runs.size() && padded(i + 1) ? 0.0f : pad;
    }
    boxes.push_back(b);
  }
  float shift = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const RunBox& b = boxes[i];
    for (size_t g = b.g0; g < b.g1; ++g) {
      PlacedGlyph& gl = p.glyphs[g];
      // Scales the distance from the run's own start, then adds what earlier runs gained or lost.
      gl.x = shift + b.x0 + b.scale * (gl.x - b.x0);
      gl.lead = b.scale * gl.lead;
      // Glyphs at the run's first byte take the padding as lead, so their x stays at the outer
      // edge of the box; the others move in x.
      if (gl.offset == p.runs[i].start) gl.lead += b.pad_before;
      else gl.x += b.pad_before;
      gl.font_size = b.scale * f;
    }
    // A run 100 wide at scale 0.92 with padding of 6 on both sides adds -8 + 12 = 4.
    shift += (b.x1 - b.x0) * (b.scale - 1.0f) + b.pad_before + b.pad_after;
  }
  p.shaped_width += shift;

  // Inline boxes: the placeholder's advance becomes the box width.
  if (!input.boxes.empty()) {
    std::vector<float> extras;
    extras.reserve(input.boxes.size());
    // The placeholder spans three bytes, so the two x values give its shaped advance. All boxes
    // are measured before the glyphs move, and an extra is negative when the box is narrower.
    for (const InlineBox& box : input.boxes) extras.push_back(box.width - (p.x_at(box.offset + 3) - p.x_at(box.offset)));
    std::vector<std::pair<uint64_t, float>> by_offset;
    for (size_t i = 0; i < input.boxes.size(); ++i) by_offset.emplace_back(input.boxes[i].offset, extras[i]);
    std::sort(by_offset.begin(), by_offset.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t k = 0;
    float sum = 0;
    for (PlacedGlyph& g : p.glyphs) {
      while (k < by_offset.size() && by_offset[k].first < g.offset) sum += by_offset[k++].second;
      // Looks ahead without consuming: the placeholder's own glyphs are hidden but not moved by
      // their own extra, which reaches only glyphs at later offsets.
      for (size_t j = k; j < by_offset.size() && by_offset[j].first == g.offset; ++j) g.hidden = true;
      g.x += sum;
    }
    float total = 0;
    for (float e : extras) total += e;
    p.shaped_width += total;
  }

  // Metrics.
  float m = 1.0f;
  for (const StyledRun& r : p.runs) {
    // Sizes below 1000 do not shrink the line, since m starts at 1.
    const float s = r.style.size_permille == 0 ? 1.0f : static_cast<float>(r.style.size_permille) / 1000.0f;
    if (s > m) m = s;
  }
  float ascent = m * shaped.ascent, descent = m * shaped.descent;
  for (const InlineBox& box : input.boxes) {
    ascent = std::max(ascent, box.ascent);
    descent = std::max(descent, box.descent);
  }
  p.line_height = input.line_height;
  // The requested line height is a minimum and grows when a large run or tall box needs more.
  if (ascent + descent > input.line_height) p.line_height = ascent + descent;
  // Spare height is split evenly: ascent 12, descent 4 and line height 20 put the baseline at 12 +
  // 2 = 14.
  p.baseline = ascent + std::max(0.0f, (p.line_height - ascent - descent) / 2.0f);

  p.key = cache_key(input, width);
  p.text = input.text;
  p.boxes = input.boxes;

  // Hard lines.
  BreakContext ctx{p, input.font_role, input.wrap_mode, ts, input.break_overwide_runs};
  uint64_t s = 0;
  // Runs once per hard line, so empty text still gets one pass and a final line feed is followed
  // by one for the empty line after it.
  while (true) {
    const size_t lf = text.find('\n', s);
    const uint64_t hard_end = lf == std::string_view::npos ? n : lf;
    uint64_t e = hard_end;
    // Drops one carriage return before the line feed or the end of the text; the e > s test keeps
    // the look back inside this hard line.
    if (e > s && text[e - 1] == '\r') --e;
    switch (input.wrap_mode) {
      case WrapMode::Literal:
        p.lines.push_back({{}, std::nullopt, s, e, p.x_at(s), 0, 0});
        break;
      case WrapMode::LiteralWrap:
        append_literal_wrap(p, clusters, s, e, width);
        break;
      default:
        break_hard_line(ctx, s, e, width);
        break;
    }
    if (lf == std::string_view::npos) break;
    s = lf + 1;
  }

  // Lines that hold right-to-left text are read in visual order.
  place_visual_runs(p, bidi);

  // Widths.
  for (size_t i = 0; i < p.lines.size(); ++i) {
    const float end_x = p.line_width(i);
    // The content width leaves out punctuation that hangs past the edge, while the outer width
    // includes it.
    p.content_width = std::max(p.content_width, end_x - p.lines[i].end_hang);
    p.outer_width = std::max(p.outer_width, end_x);
  }
  return p;
}

}  // namespace kova::layout
