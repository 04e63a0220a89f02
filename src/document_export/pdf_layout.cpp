/*
 * Turns export blocks into pages of positioned text, image and fill items. Text runs are joined,
 * given bidi levels, cut into words, matched to fonts and shaped; the pieces gather into lines,
 * which are then placed at the cursor and pushed onto the last page. Everything works on one
 * PdfLayout, whose cursor, page list and byte and glyph counts are shared by all block kinds. Room
 * must be asked for before anything is placed, since asking may start a new page and move the
 * cursor. Functions return an error message on failure and nothing (or the lines) on success, and
 * the first failure ends the layout.
 */
#include "document_export/pdf_layout.h"
#include "document_export/export_texts.h"

#include <unicode/ubidi.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/utf8_char.h"
#include "document_render/column_widths.h"
#include "document_render/paint.h"
#include "markdown/highlight.h"
#include "text_layout/kp.h"
#include "text_layout/segmentation.h"
#include "themes/color.h"

namespace kova::pdf {

namespace m = de::model;

namespace {

// Stands in the joined text for a run that has no text of its own. It is three bytes long, and
// layout_stretch steps over a staged image by that same size.
constexpr std::string_view kPdfObjectReplacement = "\xEF\xBF\xBC";  // U+FFFC

// Maps 0 to 1 onto 0 to 255, so 0.5 becomes 127.5 and rounds to 128. The clamp comes before the
// cast because converting an out-of-range float to an integer type is undefined.
uint8_t pdf_rgb_channel(float c) { return static_cast<uint8_t>(std::clamp(std::round(c * 255.0f), 0.0f, 255.0f)); }

// The embedding level of every byte (UAX #9, each line feed ending a bidi paragraph whose
// direction its first strong character gives).
std::vector<uint8_t> pdf_byte_levels(std::string_view text) {
  // Level 0 everywhere is also the result when ICU fails below: the text is then laid left to
  // right instead of failing the export.
  std::vector<uint8_t> levels(text.size(), 0);
  if (text.empty()) return levels;
  // ICU takes UTF-16 and answers with one level per unit, so `unit_byte` is kept beside the units
  // to carry each level back to the UTF-8 bytes.
  std::u16string units;
  std::vector<size_t> unit_byte;  // first byte of each unit's character
  units.reserve(text.size());
  unit_byte.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t len = std::min(utf8::sequence_length(static_cast<unsigned char>(text[at])), text.size() - at);
    char32_t c = 0xFFFD;
    // A lone byte of 0x80 or more is not decoded and stays U+FFFD, so malformed input still yields
    // one unit for the bytes it takes.
    if (len > 1 || static_cast<unsigned char>(text[at]) < 0x80)
      utf8::get(reinterpret_cast<const unsigned char*>(text.data() + at), &c);
    // Two units for one character: U+1F600 less 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
    // Both record the same first byte.
    if (c >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      unit_byte.push_back(at);
      unit_byte.push_back(at);
    } else {
      units.push_back(static_cast<char16_t>(c));
      unit_byte.push_back(at);
    }
    at += len;
  }
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(units.size()), 0, &status);
  // UBIDI_DEFAULT_LTR falls back to left to right for a paragraph with no strong character, such
  // as one of digits and punctuation alone.
  if (U_SUCCESS(status))
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()),
                  UBIDI_DEFAULT_LTR, nullptr, &status);
  const UBiDiLevel* unit_levels = U_SUCCESS(status) ? ubidi_getLevels(bidi, &status) : nullptr;
  if (U_SUCCESS(status) && unit_levels) {
    for (size_t i = 0; i < units.size(); ++i) {
      // A unit covers the bytes up to the next unit's character. For the first half of a surrogate
      // pair that range is empty, so it is widened to one byte; the second half then fills the
      // whole character.
      const size_t end = i + 1 < units.size() ? unit_byte[i + 1] : text.size();
      for (size_t b = unit_byte[i]; b < std::max(end, unit_byte[i] + 1) && b < text.size(); ++b)
        levels[b] = unit_levels[i];
    }
  }
  // The level array belongs to the UBiDi object, so it is copied out before this call frees it.
  if (bidi) ubidi_close(bidi);
  return levels;
}

// The last kind is fetched with std::get, which throws for any other: a new item kind needs its
// own test here and in pdf_item_height.
float pdf_item_width(const PdfItem& item) {
  if (const auto* t = std::get_if<TextItem>(&item)) return t->width;
  if (const auto* i = std::get_if<ImageItem>(&item)) return i->width;
  return std::get<FillItem>(item).width;
}
float pdf_item_height(const PdfItem& item) {
  if (const auto* t = std::get_if<TextItem>(&item)) return t->height;
  if (const auto* i = std::get_if<ImageItem>(&item)) return i->height;
  return std::get<FillItem>(item).height;
}
uint8_t pdf_item_level(const PdfItem& item) {
  if (const auto* t = std::get_if<TextItem>(&item)) return t->level;
  if (const auto* i = std::get_if<ImageItem>(&item)) return i->level;
  return 0;
}
bool pdf_item_whitespace(const PdfItem& item) {
  const auto* t = std::get_if<TextItem>(&item);
  return t && t->whitespace;
}

// The text a run adds to the string the bidi levels are computed over. layout_stretch advances its
// byte position by the length of this result, so a change here must be matched there or later runs
// read the wrong levels.
std::string pdf_run_text(const m::ExportRun& run) {
  if (const auto* t = std::get_if<m::TextContent>(&run.content)) return t->text;
  if (const auto* x = std::get_if<m::MathContent>(&run.content)) return x->tex;
  if (const auto* f = std::get_if<m::FootnoteRefContent>(&run.content)) return f->label;
  if (const auto* i = std::get_if<m::ImageContent>(&run.content)) return i->alt;
  if (std::holds_alternative<m::LineBreakContent>(run.content)) return "\n";
  return std::string(kPdfObjectReplacement);
}

float pdf_heading_factor(uint8_t level) {
  // Indexed by level less one: level 3 gives 1.35, so a body of 12 points makes a heading of 16.2.
  // The clamp keeps level 0 or anything above 6 inside the table.
  static constexpr float kFactors[] = {2.0f, 1.6f, 1.35f, 1.15f, 1.0f, 1.0f};
  return kFactors[std::clamp<int>(level, 1, 6) - 1];
}

// The sum of `count` values from `first`, values past the end counting as nothing.
float pdf_span_sum(const std::vector<float>& values, uint64_t first, uint64_t count) {
  float sum = 0;
  for (uint64_t i = first; i < first + count && i < values.size(); ++i) sum += values[i];
  return sum;
}

m::Paragraph pdf_plain_paragraph(std::vector<m::ExportRun> runs) {
  m::Paragraph p;
  p.runs = std::move(runs);
  return p;
}

}  // namespace

// Only the three colour channels are carried over, so a translucent theme colour comes out opaque.
Rgb theme_rgb(const color::Hsla& c) {
  const color::Rgba rgba = color::rgba_from_hsla(c);
  return {pdf_rgb_channel(rgba.r), pdf_rgb_channel(rgba.g), pdf_rgb_channel(rgba.b)};
}

PdfLayout::PdfLayout(const de::ExportRequest& request, de::ExportDeadline deadline, de::ExportNotes& notes,
                     std::vector<de::media::MediaItem> staged_media, size_t staged_images)
    : PdfLayout(request, deadline, notes, std::make_unique<pdf_fonts::PdfFonts>(request, &notes),
                std::move(staged_media), staged_images) {}

// Starts with one empty page, so that `pages.back()` exists before the first item is pushed. A
// requested font size of 16 gives a body of 12 points, kept within 8 to 30, and the line factor is
// kept within 1 to 2.5.
PdfLayout::PdfLayout(const de::ExportRequest& request, de::ExportDeadline deadline, de::ExportNotes& notes,
                     std::unique_ptr<pdf_fonts::PdfFonts> fonts, std::vector<de::media::MediaItem> staged_media,
                     size_t staged_images)
    : fonts(std::move(fonts)),
      pages(1),
      image_uses(staged_images, 0),
      staged_media(std::move(staged_media)),
      request(request),
      deadline(deadline),
      notes(notes),
      body_size(std::clamp(request.font_size * 0.75f, 8.0f, 30.0f)),
      line_factor(std::clamp(request.line_height, 1.0f, 2.5f)) {
  // `this->` is needed: the parameter of the same name was moved from above and is empty by now. A
  // font set that already has its own notes keeps them.
  if (this->fonts && !this->fonts->notes) this->fonts->notes = &notes;
}

std::optional<std::string> layout_blocks(PdfLayout& layout, const std::vector<m::ExportBlock>& blocks) {
  for (const auto& block : blocks)
    if (auto e = layout_block(layout, block)) return e;
  return std::nullopt;
}

std::optional<std::string> layout_block(PdfLayout& layout, const m::ExportBlock& block) {
  if (auto e = de::check_export_deadline(layout.deadline)) return e;
  if (const auto* p = std::get_if<m::Paragraph>(&block)) return layout_paragraph(layout, *p);
  if (const auto* c = std::get_if<m::CodeBlock>(&block)) return layout_code_block(layout, *c);
  if (const auto* t = std::get_if<m::Table>(&block)) return layout_table(layout, *t);
  // A block that is none of the three kinds above is drawn as a rule: a bar 0.7 points high, 6
  // points down in a band of 18.
  if (auto e = ensure_room(layout, 18)) return e;
  auto e = push_item(layout, FillItem{kLeft, layout.cursor_y + 6, kContentWidth, 0.7f,
                                      theme_rgb(layout.request.theme.border)});
  layout.cursor_y += 18;
  return e;
}

// Lays out all lines first and only then asks for room, because the page break, the anchors and
// the outline entry depend on the height of the first line.
std::optional<std::string> layout_paragraph(PdfLayout& layout, const m::Paragraph& paragraph) {
  auto anchor_here = [&](const std::string& id) {
    // Page numbers count from zero over the whole document: with 10 pages already forgotten and 2
    // held, the current page is 11.
    const uint64_t page = layout.page_base + layout.pages.size() - 1;
    // A repeated id moves the map entry to its latest place, while `fresh_anchors` keeps one entry
    // for each time it was met.
    layout.anchors.insert_or_assign(id, Anchor{page, layout.cursor_y});
    layout.fresh_anchors.emplace_back(id, Anchor{page, layout.cursor_y});
  };
  // Anchors alone mark where the text goes on, taking no room.
  if (paragraph.runs.empty() && paragraph.heading_level == 0 && !paragraph.anchors.empty()) {
    for (const auto& id : paragraph.anchors) anchor_here(id);
    return std::nullopt;
  }
  const bool heading = paragraph.heading_level > 0;
  const float size = heading ? layout.body_size * pdf_heading_factor(paragraph.heading_level) : layout.body_size;
  // Level 2 inside a quote gives 36 + 12 = 48 points.
  const float indent = static_cast<float>(paragraph.indent_level) * 18.0f + (paragraph.quoted ? 12.0f : 0.0f);
  // Copied because a heading forces bold and the theme colour on its runs; the outline text is
  // still taken from the unchanged paragraph.
  std::vector<m::ExportRun> runs;
  runs.reserve(paragraph.runs.size());
  for (const auto& run : paragraph.runs) {
    runs.push_back(run);
    if (heading) {
      runs.back().style.bold = true;
      runs.back().style.fixed_color = theme_rgb(layout.request.theme.heading);
    }
  }
  // A list item's marker hangs: its text, wrapped lines included, starts after the marker.
  PdfLine marker_line;
  if (paragraph.marker) {
    m::ExportRun marker;
    marker.content = m::TextContent{paragraph.marker->ordered ? std::to_string(paragraph.marker->number) + ". "
                                                              : std::string("\xE2\x80\xA2 ")};
    // With no width limit the marker stays on one line. The space at its end counts in the line's
    // width, which is what sets the gap before the text.
    auto marker_lines = layout_runs(layout, {marker}, std::numeric_limits<float>::max(), size);
    if (!marker_lines) return marker_lines.message();
    if (!marker_lines->empty()) marker_line = std::move(marker_lines->front());
  }
  // Capped at half the column, so that a very long marker still leaves the text a usable width.
  const float hang = std::min(marker_line.width, (kContentWidth - indent) * 0.5f);
  auto lines = layout_runs(layout, runs, kContentWidth - indent - hang, size);
  if (!lines) return lines.message();
  // The marker becomes the first items of the first line, so that both are placed together and
  // share one height. Its width is added too, since alignment is worked out from the line's width.
  if (!marker_line.items.empty()) {
    if (lines->empty()) lines->push_back(PdfLine{{}, 0, marker_line.height});
    PdfLine& first_line = lines->front();
    first_line.items.insert(first_line.items.begin(), marker_line.items.begin(), marker_line.items.end());
    first_line.width += marker_line.width;
    first_line.height = std::max(first_line.height, marker_line.height);
  }
  const float first = lines->empty() ? 0.0f : lines->front().height;
  // A heading asks for two body sizes beyond its first line, 24 points for a body of 12, so that
  // it does not stay alone at the foot of a page.
  if (auto e = ensure_room(layout, first + (heading ? 2.0f * layout.body_size : 0.0f))) return e;
  // Read only after ensure_room, which may have started a page; taken earlier, the anchors and
  // outline could point to the page before.
  const uint64_t page = layout.page_base + layout.pages.size() - 1;
  if (paragraph.heading_id) anchor_here(*paragraph.heading_id);
  for (const auto& id : paragraph.anchors) anchor_here(id);
  if (heading)
    layout.outline_entries.push_back(
        PdfOutlineEntry{de::runs_plain_text(paragraph.runs), page, paragraph.heading_level, layout.cursor_y});
  uint8_t align = paragraph.align;
  // A paragraph that is just one staged image follows the alignment stored with the image, in the
  // codes place_line reads: 3 is right, 2 is centred. Any other value there leaves the paragraph's
  // own alignment.
  if (paragraph.runs.size() == 1) {
    if (const auto* staged = std::get_if<m::StagedImageContent>(&paragraph.runs.front().content);
        staged && staged->index < layout.staged_media.size()) {
      const std::string& a = layout.staged_media[staged->index].align;
      if (a == "right") align = 3;
      else if (a == "center") align = 2;
    }
  }
  for (const auto& line : *lines) {
    // Room is asked for line by line, so a long paragraph breaks between any two lines. The quote
    // bar is drawn in pieces of one line each for the same reason, and so goes on over a page
    // break.
    if (auto e = ensure_room(layout, line.height)) return e;
    if (paragraph.quoted) {
      if (auto e = push_item(layout, FillItem{kLeft, layout.cursor_y, 2.0f, line.height,
                                              theme_rgb(layout.request.theme.border)}))
        return e;
    }
    // The first line already holds the marker and starts at the indent; later lines start after
    // the hang and lose the same amount of width. The test compares addresses, so the loop must go
    // by reference.
    const float start = &line == &lines->front() ? 0.0f : hang;
    if (auto e = place_line(layout, line, kLeft + indent + start, layout.cursor_y, kContentWidth - indent - start, align))
      return e;
    layout.cursor_y += line.height;
  }
  // This gap may carry the cursor past the bottom margin; the next call to ensure_room then starts
  // the page.
  layout.cursor_y += layout.body_size * (heading ? 0.65f : 0.4f);
  return std::nullopt;
}

// No line starts with punctuation that closes what comes before it: it stays on the line
// it ends, standing past the margin by its own width.
bool pdf_closes_text(const PdfItem& item) {
  // Only the start of the text is compared, so a piece that goes on after the mark counts as well.
  // Images and fills never match.
  const auto* t = std::get_if<TextItem>(&item);
  if (!t || t->text.empty()) return false;
  static constexpr std::string_view kClosing[] = {")",      "]",      "}",      ",",      ".",      ";",
                                                  ":",      "!",      "?",      "%",      "\u201D", "\u2019",
                                                  "\u3001", "\u3002", "\uFF0C", "\uFF1B", "\uFF1A", "\uFF01",
                                                  "\uFF1F", "\uFF09", "\u300D", "\u300F", "\u3011", "\u300B"};
  return std::any_of(std::begin(kClosing), std::end(kClosing),
                     [&](std::string_view p) { return std::string_view(t->text).starts_with(p); });
}

void append_to_line(PdfItem item, PdfLine& line, std::vector<PdfLine>& lines, float max_width) {
  const float width = pdf_item_width(item);
  if (!line.items.empty() && line.width + width > max_width && !pdf_closes_text(item)) {
    lines.push_back(std::move(line));
    line = PdfLine{};
  }
  // Drops the space at which a line was broken, which would otherwise indent the next one. Spaces
  // in code are not marked as whitespace, so code keeps its indentation.
  if (line.items.empty() && pdf_item_whitespace(item)) return;
  line.width += width;
  line.height = std::max(line.height, pdf_item_height(item));
  line.items.push_back(std::move(item));
}

// An ideograph, kana or fullwidth form: CJK text runs on with no space between its characters.
bool pdf_cjk_char(char32_t c) {
  // Curly quotes are left out because Latin text uses them too, and a line end beside them there
  // has to become a space.
  return kp::is_cjk_char(c) && c != 0x201C && c != 0x201D && c != 0x2018 && c != 0x2019 && c != 0xFFFC;
}

// The first or last character of a text run, 0 for any other run.
char32_t pdf_run_edge_char(const m::ExportRun& run, bool last) {
  const auto* t = std::get_if<m::TextContent>(&run.content);
  // The validity check comes first because the step back to the last character and the decoding
  // below both rely on well-formed UTF-8.
  if (!t || t->text.empty() || !utf8::is_valid(t->text)) return 0;
  size_t at = 0;
  if (last) {
    at = utf8::start_at_or_before(t->text, t->text.size() - 1);
  }
  char32_t c = 0;
  utf8::get(reinterpret_cast<const unsigned char*>(t->text.data()) + at, &c);
  return c;
}

// Soft line ends of the source become spaces, so a hard-wrapped paragraph sets as one flow;
// between two CJK characters a line end is nothing.
const std::vector<m::ExportRun>& soft_breaks_as_spaces(const std::vector<m::ExportRun>& runs,
                                                       std::vector<m::ExportRun>& storage) {
  auto soft = [](const m::ExportRun& run) {
    const auto* b = std::get_if<m::LineBreakContent>(&run.content);
    return b && b->soft;
  };
  // Without soft breaks the caller's own runs come back uncopied; otherwise the result refers to
  // `storage`. The caller must keep both alive while it uses the reference.
  if (std::none_of(runs.begin(), runs.end(), soft)) return runs;
  storage = runs;
  for (size_t i = 0; i < storage.size(); ++i) {
    if (!soft(storage[i])) continue;
    // Both neighbours must be text: a break at either end of the list, or beside an image or a
    // formula, becomes a space.
    const bool between_cjk = i > 0 && i + 1 < storage.size() && pdf_cjk_char(pdf_run_edge_char(storage[i - 1], true)) &&
                             pdf_cjk_char(pdf_run_edge_char(storage[i + 1], false));
    // Only the content is replaced, so the space keeps the style and link of the break it stands
    // for.
    storage[i].content = m::TextContent{between_cjk ? "" : " "};
  }
  return storage;
}

namespace {

Expected<std::vector<PdfLine>> layout_stretch(PdfLayout& layout, const std::vector<m::ExportRun>& given,
                                              float max_width, float size);

// Counts text runs only; formulas, labels and image descriptions add nothing to this size, though
// they do count against the paragraph limit in layout_stretch.
size_t runs_text_bytes(const std::vector<m::ExportRun>& runs) {
  size_t total = 0;
  for (const auto& run : runs)
    if (const auto* t = std::get_if<m::TextContent>(&run.content)) total += t->text.size();
  return total;
}

// A text longer than this is laid a stretch at a time; as a table cell it is taller than a page
// at any width and size a table is set in.
constexpr size_t kLongRunsBytes = 2 * de::kTreeStretchBytes;

// The runs cut into stretches of about a tree stretch of text: after a run that ends in a space,
// or past twice the stretch anywhere. The builder cuts long texts into runs no longer than that.
std::vector<std::vector<m::ExportRun>> run_stretches(const std::vector<m::ExportRun>& runs) {
  // Begins with one empty group, so empty input still gives one group and a caller such as
  // layout_cells_as_paragraphs sets one empty paragraph for an empty cell.
  std::vector<std::vector<m::ExportRun>> out(1);
  size_t bytes = 0;
  for (const auto& run : runs) {
    out.back().push_back(run);
    const auto* t = std::get_if<m::TextContent>(&run.content);
    if (t) bytes += t->text.size();
    const bool after_space = t && (t->text.ends_with(' ') || t->text.ends_with('\t'));
    // Tested after the run is added, so a run is never split and a group may exceed the limit by
    // part of its last run.
    if (bytes >= de::kTreeStretchBytes && (after_space || bytes >= kLongRunsBytes)) {
      out.emplace_back();
      bytes = 0;
    }
  }
  // The last run may have ended a group exactly, which leaves an empty one that would add a blank
  // line.
  if (out.size() > 1 && out.back().empty()) out.pop_back();
  return out;
}

}  // namespace

Expected<std::vector<PdfLine>> layout_runs(PdfLayout& layout, const std::vector<m::ExportRun>& given, float max_width,
                                           float size) {
  using R = Expected<std::vector<PdfLine>>;
  // The builder keeps paragraphs within a stretch; a table cell's runs of any length are laid
  // a stretch at a time, each under the paragraph budgets, their lines one after another.
  if (runs_text_bytes(given) <= kLongRunsBytes) return layout_stretch(layout, given, max_width, size);
  std::vector<PdfLine> lines;
  // Each group starts on a new line wherever the one before it ended, and its bidi levels are
  // computed from its own text alone.
  for (const auto& group : run_stretches(given)) {
    auto part = layout_stretch(layout, group, max_width, size);
    if (!part) return R::fail(part.message());
    lines.insert(lines.end(), std::make_move_iterator(part->begin()), std::make_move_iterator(part->end()));
  }
  return lines;
}

namespace {

// Sets one stretch of runs as lines. The levels are computed over the joined text, since direction
// carries across runs, and are then looked up by byte position while each run is cut into words,
// matched to faces, shaped and appended. The result holds at least one line.
Expected<std::vector<PdfLine>> layout_stretch(PdfLayout& layout, const std::vector<m::ExportRun>& given,
                                              float max_width, float size) {
  using R = Expected<std::vector<PdfLine>>;
  // Must outlive `runs`, which refers to it when soft breaks were replaced.
  std::vector<m::ExportRun> spaced;
  const std::vector<m::ExportRun>& runs = soft_breaks_as_spaces(given, spaced);
  std::string text;
  for (const auto& run : runs) {
    text += pdf_run_text(run);
    if (text.size() > kParagraphBytes) return R::fail(kParagraphTooLong);
  }
  const std::vector<uint8_t> levels = pdf_byte_levels(text);
  auto level_at = [&](size_t at) -> uint8_t { return at < levels.size() ? levels[at] : 0; };

  std::vector<PdfLine> lines;
  PdfLine line;
  // Gives the first line its least height. Later lines take theirs from their items, or start at
  // one and a half times the size after a hard break, so that blank lines keep some height.
  line.height = layout.line_factor * size;
  auto finish_line = [&](bool after_break) {
    lines.push_back(std::move(line));
    line = PdfLine{};
    if (after_break) line.height = 1.5f * size;
  };
  // The byte offset of the current run in `text`. Every branch below must advance it by exactly
  // the length pdf_run_text gave for that run, even when nothing is drawn.
  size_t position = 0;
  uint64_t pieces = 0;

  for (const auto& source : runs) {
    if (auto e = de::check_export_deadline(layout.deadline)) return R::fail(*e);
    if (std::holds_alternative<m::LineBreakContent>(source.content)) {
      finish_line(true);
      position += 1;
      continue;
    }
    if (const auto* staged = std::get_if<m::StagedImageContent>(&source.content)) {
      if (staged->index < layout.staged_media.size()) {
        const de::media::MediaItem& media = layout.staged_media[staged->index];
        // Images are only ever made smaller, both sides alike: 800 by 400 in a width of 400 gets
        // the scale 0.5 and becomes 400 by 200. The height limit may then reduce the scale
        // further.
        float scale = 1.0f;
        if (media.display_width > 0) scale = std::min(scale, max_width / media.display_width);
        if (media.display_height > 0) scale = std::min(scale, kLargestImageHeight / media.display_height);
        // A block image stands on a line of its own, so the line in progress is closed before it
        // and its own line after it.
        if (media.block && !line.items.empty()) finish_line(false);
        append_to_line(ImageItem{media.image, media.display_width * scale, media.display_height * scale,
                                 source.style.link, level_at(position)},
                       line, lines, max_width);
        if (media.block) finish_line(false);
      }
      position += kPdfObjectReplacement.size();
      continue;
    }
    m::RunStyle style = source.style;
    // A footnote reference is linked to an internal target made from its label and set small like
    // other raised or lowered text.
    if (const auto* f = std::get_if<m::FootnoteRefContent>(&source.content)) {
      style.link = "#kova-footnote-" + f->label;
      style.vertical = 1;
    }
    const std::string run_text = pdf_run_text(source);
    // The run's own size is in thousandths of the paragraph's: 1200 at 12 points gives 14.4. Zero
    // means it has none.
    const float run_size = style.font_size != 0 ? size * static_cast<float>(style.font_size) / 1000.0f : size;
    // Only the glyphs shrink to three quarters, 9 points for 12. The item's height below still
    // comes from `run_size`, so small text does not pull its line together.
    const float shaping_size = style.vertical != 0 ? run_size * 0.75f : run_size;
    const std::vector<size_t> bounds = layout::boundaries(run_text, layout::Segments::Words);
    for (size_t b = 0; b + 1 < bounds.size(); ++b) {
      const std::string_view segment = std::string_view(run_text).substr(bounds[b], bounds[b + 1] - bounds[b]);
      const size_t segment_at = position + bounds[b];
      // Each line feed ends a line and a carriage return alone does nothing, so the pair makes one
      // break.
      if (segment.find_first_of("\n\r") != std::string_view::npos) {
        for (char c : segment)
          if (c == '\n') finish_line(true);
        continue;
      }
      // Tabs become four spaces; `origin` maps each expanded byte back to the segment.
      std::string expanded;
      std::vector<size_t> origin;
      const bool has_tab = segment.find('\t') != std::string_view::npos;
      if (has_tab) {
        for (size_t i = 0; i < segment.size(); ++i) {
          if (segment[i] == '\t') {
            expanded += "    ";
            origin.insert(origin.end(), 4, i);
          } else {
            expanded += segment[i];
            origin.push_back(i);
          }
        }
      } else {
        expanded.assign(segment);
      }
      auto font_runs = pdf_fonts::load_fonts(*layout.fonts, expanded, style, layout.deadline);
      if (!font_runs) return R::fail(font_runs.message());
      size_t run_at = 0;
      for (const auto& font_run : *font_runs) {
        // `run_at` walks the expanded text, which relies on the font runs giving that text back in
        // order and without gaps. For a tab followed by x, the four spaces map to byte 0 and the
        // x, at 4, maps to byte 1; unmapped, the level would be read too far along.
        const size_t source_at = segment_at + (has_tab ? origin[run_at] : run_at);
        run_at += font_run.text.size();
        // The level of its first byte stands for the whole font run; an odd level means right to
        // left.
        const uint8_t level = level_at(source_at);
        const bool rtl = level & 1;
        auto shaped = pdf_fonts::shape_run(*layout.fonts, font_run.face, font_run.text, shaping_size, rtl);
        if (!shaped) return R::fail(shaped.message());
        std::vector<std::pair<std::string, pdf_fonts::ShapedRun>> parts;
        // A hundredth of a point spares a word the rounding of the widths it was measured for.
        if (shaped->width > max_width + 0.01f) {
          // A word wider than the line is shaped again one grapheme cluster at a time, so that it
          // can break between any two. Joining and kerning across clusters are lost in that case,
          // which is why words that fit are kept whole.
          const std::vector<size_t> clusters = layout::boundaries(font_run.text, layout::Segments::Graphemes);
          for (size_t k = 0; k + 1 < clusters.size(); ++k) {
            std::string cluster = font_run.text.substr(clusters[k], clusters[k + 1] - clusters[k]);
            auto one = pdf_fonts::shape_run(*layout.fonts, font_run.face, cluster, shaping_size, rtl);
            if (!one) return R::fail(one.message());
            parts.emplace_back(std::move(cluster), std::move(*one));
          }
        } else {
          parts.emplace_back(font_run.text, std::move(*shaped));
        }
        for (auto& [piece_text, piece] : parts) {
          if (++pieces > kPiecesPerParagraph) return R::fail(kTooManyPieces);
          // An estimate of the memory held until the page is drawn: a word of 5 glyphs and 5 bytes
          // counts 240 + 5 + 256 = 501. forget_pages brings the sum down again.
          layout.pending_bytes += 48 * piece.glyphs.size() + piece_text.size() + 256;
          if (layout.pending_bytes > kPendingBytes) return R::fail(kPendingOverBudget);
          TextItem item;
          // Must be tested before the text is moved into the item on the next line.
          item.whitespace = !style.code && layout::white_space_only(piece_text);
          item.text = std::move(piece_text);
          item.glyphs = std::move(piece.glyphs);
          item.style = style;
          item.face = font_run.face;
          item.size = shaping_size;
          item.width = piece.width;
          item.height = run_size * layout.line_factor;
          item.level = level;
          append_to_line(std::move(item), line, lines, max_width);
        }
      }
    }
    position += run_text.size();
  }
  // Text that ends in a hard break gets no extra blank line after it, while input that gave no
  // line at all still gets an empty one, so callers can count on a first line.
  if (!line.items.empty() || lines.empty()) {
    line.height = std::max(line.height, 1.4f * size);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

// Places the items of one line from left to right in visual order. The caller must already have
// made room; nothing here breaks the page or moves the cursor.
std::optional<std::string> place_line(PdfLayout& layout, const PdfLine& line, float x, float y, float available_width,
                                      uint8_t align) {
  float offset = 0;
  // Any code other than 2 and 3 is set at the left. A line longer than the width has no slack to
  // share, and the clamp makes it start at `x` rather than further left.
  if (align == 3) offset = std::max(available_width - line.width, 0.0f);
  else if (align == 2) offset = std::max((available_width - line.width) * 0.5f, 0.0f);
  // Rule L2: from the highest level down to the lowest odd one, reverse every maximal run of
  // items at or above that level.
  std::vector<size_t> order(line.items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // 255 means that no item has an odd level, and the logical order is then already the visual one.
  uint8_t highest = 0, lowest_odd = 255;
  for (const auto& item : line.items) {
    const uint8_t level = pdf_item_level(item);
    highest = std::max(highest, level);
    if (level & 1) lowest_odd = std::min(lowest_odd, level);
  }
  if (lowest_odd != 255) {
    // For levels 1 2 2 1 the order 0 1 2 3 becomes 0 2 1 3 at level 2 and 3 1 2 0 at level 1: the
    // right-to-left items are swapped, and the number between them reads forwards again. Glyphs
    // within an item are already in visual order and are left alone.
    for (int level = highest; level >= lowest_odd; --level) {
      for (size_t i = 0; i < order.size();) {
        if (pdf_item_level(line.items[order[i]]) < level) {
          ++i;
          continue;
        }
        size_t j = i;
        while (j < order.size() && pdf_item_level(line.items[order[j]]) >= level) ++j;
        std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
      }
    }
  }
  float pen = x + offset;
  for (size_t index : order) {
    PdfItem item = line.items[index];
    // Spare height is split so that text of different sizes sits near a common baseline: an item
    // of 14 in a line of 24 goes down by 7.8. Images take all of it and stand on the bottom of the
    // line.
    const float room = std::max(line.height - pdf_item_height(item), 0.0f);
    if (auto* t = std::get_if<TextItem>(&item)) {
      t->x = pen;
      t->y = y + room * 0.78f;
    } else if (auto* i = std::get_if<ImageItem>(&item)) {
      i->x = pen;
      i->y = y + room;
    }
    pen += pdf_item_width(item);
    if (auto e = push_item(layout, std::move(item))) return e;
  }
  return std::nullopt;
}

std::optional<std::string> ensure_room(PdfLayout& layout, float height) {
  if (auto e = de::check_export_deadline(layout.deadline)) return e;
  // Nothing breaks while the cursor is at the top, so a piece taller than a page is set there and
  // runs over instead of leaving an empty page before it.
  if (layout.cursor_y > kTop && layout.cursor_y + height > kBottom) {
    if (layout.pages.size() >= kPageLimit) return std::string(kTooManyPages);
    layout.pages.emplace_back();
    layout.cursor_y = kTop;
  }
  return std::nullopt;
}

namespace {
// What an item counts against the layout's budgets.
void charge_item(PdfLayout& layout, const PdfItem& item) {
  layout.byte_count += 128;
  if (const auto* t = std::get_if<TextItem>(&item)) {
    layout.glyph_count += t->glyphs.size();
    layout.byte_count += 48 * t->glyphs.size() + t->text.size() + (t->style.link ? t->style.link->size() : 0);
  }
}
}  // namespace

// Drops pages from the front and recounts the budgets from those left, so the limits bound what is
// held at one time and not the whole document. `page_base` grows by the same count, which keeps
// page numbers steady. push_item writes to the last page, so one must remain if layout goes on.
void forget_pages(PdfLayout& layout, size_t count) {
  count = std::min(count, layout.pages.size());
  layout.pages.erase(layout.pages.begin(), layout.pages.begin() + static_cast<std::ptrdiff_t>(count));
  layout.page_base += count;
  layout.glyph_count = 0;
  layout.byte_count = 0;
  layout.pending_bytes = 0;  // drawn glyphs no longer wait for their page
  for (const auto& page : layout.pages)
    for (const auto& item : page) {
      charge_item(layout, item);
      // Must use the same sum as layout_stretch. Lines laid but not yet placed drop out of the
      // count here.
      if (const auto* t = std::get_if<TextItem>(&item)) layout.pending_bytes += 48 * t->glyphs.size() + t->text.size() + 256;
    }
}

// Every item reaches its page through here, which keeps the counts true. The charge is made before
// the limit is tested, so the item that passes it is counted but not stored.
std::optional<std::string> push_item(PdfLayout& layout, PdfItem item) {
  if (auto e = de::check_export_deadline(layout.deadline)) return e;
  charge_item(layout, item);
  if (std::get_if<TextItem>(&item)) {
  } else if (const auto* i = std::get_if<ImageItem>(&item)) {
    // Counts each placing of an image; an index outside the staged images is ignored here.
    if (i->image < layout.image_uses.size()) ++layout.image_uses[i->image];
  }
  if (layout.glyph_count > kGlyphBudget || layout.byte_count > kItemBytes) return std::string(kItemsOverBudget);
  layout.pages.back().push_back(std::move(item));
  return std::nullopt;
}

std::optional<std::string> layout_code_block(PdfLayout& layout, const m::CodeBlock& code) {
  const float size = std::clamp(layout.request.font_size * 0.7f, 7.0f, 24.0f);
  constexpr float kCodeWidth = kContentWidth - 12.0f;
  constexpr float kCodeLeft = kLeft + 6.0f;
  highlight::HighlightedLines spans;
  // Code over the highlighter's limit leaves `spans` empty, and all its lines are then set in the
  // plain style.
  if (code.text.size() <= highlight::CodeLimits::max_code_bytes)
    spans = highlight::highlight_lines(code.text, highlight::resolve_language(code.language));
  const layout::ThemeColors token_colors = paint::Palette::from_theme(layout.request.theme).text;

  // The pieces between line feeds; the empty piece after a final line feed is no line of the code.
  std::vector<std::string_view> source_lines;
  const std::string_view text = code.text;
  // "a\nb\n" gives a, b and an empty piece, which is dropped below. Empty code keeps its single
  // empty piece and so still takes up one line. The pieces are views into `code.text`.
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      source_lines.push_back(text.substr(start));
      break;
    }
    source_lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (source_lines.size() > 1 && source_lines.back().empty()) source_lines.pop_back();

  m::RunStyle plain;
  plain.code = true;
  for (size_t n = 0; n < source_lines.size(); ++n) {
    if (auto e = de::check_export_deadline(layout.deadline)) return e;
    const std::string_view line = source_lines[n];
    std::vector<m::ExportRun> runs;
    if (layout.request.code_block_line_numbers && !code.source_shown) {
      std::string number = std::to_string(n + 1);
      if (number.size() < 4) number.insert(0, 4 - number.size(), ' ');
      runs.push_back(m::ExportRun{plain, m::TextContent{number + "  "}});
    }
    // Marks where the code itself begins after any number, so that an empty line can be told apart
    // below and still gets a run.
    const size_t first_text_run = runs.size();
    uint64_t position = 0;
    if (n < spans.size()) {
      for (const auto& span : spans[n]) {
        // Spans the highlighter never makes (backwards, past the line, overlapping) keep no colour.
        if (span.start < position || span.end < span.start || span.end > line.size()) continue;
        // Text between two spans keeps the plain style. In "int x" with one span from 0 to 3,
        // "int" is coloured and the rest is added after the loop.
        if (span.start > position)
          runs.push_back(m::ExportRun{plain, m::TextContent{std::string(line.substr(position, span.start - position))}});
        if (span.end > span.start) {
          m::RunStyle style = plain;
          const layout::Color c = layout::resolve_text_color(span.style.color, token_colors);
          style.fixed_color = Rgb{pdf_rgb_channel(c.r), pdf_rgb_channel(c.g), pdf_rgb_channel(c.b)};
          style.bold = span.style.bold;
          style.italic = span.style.italic;
          runs.push_back(m::ExportRun{style, m::TextContent{std::string(line.substr(span.start, span.end - span.start))}});
        }
        position = span.end;
      }
    }
    if (position < line.size() || runs.size() == first_text_run)
      runs.push_back(m::ExportRun{plain, m::TextContent{std::string(line.substr(position))}});
    auto lines = layout_runs(layout, runs, kCodeWidth, size);
    if (!lines) return lines.message();
    // Marked after layout, because layout_runs sees only the code style, which does not tell a
    // block from code within a sentence.
    for (auto& placed : *lines)
      for (auto& item : placed.items)
        if (auto* t = std::get_if<TextItem>(&item)) t->in_code_block = true;
    for (const auto& placed : *lines) {
      if (auto e = ensure_room(layout, placed.height)) return e;
      if (auto e = place_line(layout, placed, kCodeLeft, layout.cursor_y, kCodeWidth, 0)) return e;
      layout.cursor_y += placed.height;
    }
  }
  layout.cursor_y += 8;
  return std::nullopt;
}

// The fallback for tables that cannot be drawn as a grid: each cell becomes a label followed by
// its text. Rows and columns are stored from zero and named from one, so the cell at 0, 2 is
// labelled as row 1, column 3.
std::optional<std::string> layout_cells_as_paragraphs(PdfLayout& layout, const std::vector<m::ExportCell>& cells) {
  for (const auto& cell : cells) {
    if (auto e = de::check_export_deadline(layout.deadline)) return e;
    m::ExportRun label;
    label.content =
        m::TextContent{de::export_texts::cell_label(layout.request.language, cell.row + 1, cell.column + 1)};
    if (auto e = layout_paragraph(layout, pdf_plain_paragraph({std::move(label)}))) return e;
    // A long cell is set a stretch a paragraph, its filled pages drawn between them.
    for (auto& group : run_stretches(cell.runs)) {
      if (auto e = layout_paragraph(layout, pdf_plain_paragraph(std::move(group)))) return e;
      // Called between paragraphs, when no laid line is still waiting for its place. The callback
      // is optional; without it the pages simply stay held.
      if (layout.draw_filled_pages)
        if (auto e = layout.draw_filled_pages()) return e;
    }
  }
  return std::nullopt;
}

// Draws the cells that start in rows `first_row` up to but not including `end_row`, with the
// cursor as the top of the first. There is no page break in here, so the caller must have made
// room for the whole range. `cell_lines` runs parallel to `cells` by index.
std::optional<std::string> draw_table_rows(PdfLayout& layout, const std::vector<m::ExportCell>& cells,
                                           const std::vector<float>& widths, const std::vector<float>& heights,
                                           const std::vector<std::vector<PdfLine>>& cell_lines, uint64_t first_row,
                                           uint64_t end_row) {
  const Rgb surface = theme_rgb(layout.request.theme.surface);
  const Rgb border = theme_rgb(layout.request.theme.border);
  for (size_t i = 0; i < cells.size(); ++i) {
    const m::ExportCell& cell = cells[i];
    if (cell.row < first_row || cell.row >= end_row) continue;
    // Places are sums of what comes before: with widths 100, 150 and 250, column 2 starts 250
    // points in.
    const float x = kLeft + pdf_span_sum(widths, 0, cell.column);
    const float y = layout.cursor_y + pdf_span_sum(heights, first_row, cell.row - first_row);
    const float width = pdf_span_sum(widths, cell.column, cell.col_span);
    const float height = pdf_span_sum(heights, cell.row, cell.row_span);
    // The header background goes in ahead of the borders and the text, which it would cover if it
    // were drawn after them.
    if (cell.header)
      if (auto e = push_item(layout, FillItem{x, y, width, height, surface})) return e;
    const FillItem edges[] = {{x, y, width, 0.5f, border},
                              {x, y + height - 0.5f, width, 0.5f, border},
                              {x, y, 0.5f, height, border},
                              {x + width - 0.5f, y, 0.5f, height, border}};
    for (const auto& edge : edges)
      if (auto e = push_item(layout, edge)) return e;
    // Four points of padding on each side. The 8 points in the column measuring, the inner width
    // and the row height in layout_table count the same padding and must change with it.
    float line_y = y + 4;
    if (i < cell_lines.size()) {
      for (const auto& line : cell_lines[i]) {
        if (auto e = place_line(layout, line, x + 4, line_y, std::max(width - 8, 1.0f), cell.align)) return e;
        line_y += line.height;
      }
    }
  }
  // The cursor moves once, after all cells, since each of them is placed from the same top.
  layout.cursor_y += pdf_span_sum(heights, first_row, end_row > first_row ? end_row - first_row : 0);
  return std::nullopt;
}

// A cell's runs as the table draws them: header cells bold.
std::vector<m::ExportRun> table_cell_runs(const m::ExportCell& cell) {
  std::vector<m::ExportRun> runs = cell.runs;
  if (cell.header)
    for (auto& run : runs) run.style.bold = true;
  return runs;
}

// Narrower than this, a table is set as labelled cell paragraphs.
constexpr float kLeastColumn = 20.0f;

// Widths from the cells' content, as the editor lays out a table: each column between its
// widest word and its longest line, declared widths kept, fitted to the text column.
Expected<std::vector<float>> table_column_widths(PdfLayout& layout, const m::Table& table, float size) {
  using R = Expected<std::vector<float>>;
  std::vector<table_layout::CellMeasure> measures;
  measures.reserve(table.cells.size());
  // Measuring lays the text out once more: it is not text waiting for its page.
  const uint64_t pending = layout.pending_bytes;
  for (const auto& cell : table.cells) {
    if (auto e = de::check_export_deadline(layout.deadline)) return R::fail(*e);
    table_layout::CellMeasure m;
    m.column = cell.column;
    m.column_span = std::max<uint64_t>(cell.col_span, 1);
    m.inset = 8.0f;
    // A stretch at a time, so a long cell's lines are never all held at once.
    for (const auto& group : run_stretches(table_cell_runs(cell))) {
      // Without a width limit a line ends only at a hard break or a block image, so its width is
      // the most the cell can use, and its widest item that is not a space is the least it needs.
      auto lines = layout_stretch(layout, group, std::numeric_limits<float>::max(), size);
      // Restored before the error check and after each group, so measuring a large table cannot
      // use up the budget for waiting text.
      layout.pending_bytes = pending;
      if (!lines) return R::fail(lines.message());
      for (const auto& line : *lines) {
        m.max_content = std::max(m.max_content, line.width);
        for (const auto& item : line.items)
          if (!pdf_item_whitespace(item)) m.min_content = std::max(m.min_content, pdf_item_width(item));
      }
    }
    // One entry for each column the cell spans; 0 stands for a column with no declared width.
    for (uint64_t c = 0; c < m.column_span; ++c) {
      const uint64_t at = cell.column + c;
      m.fixed_widths.push_back(at < table.column_widths.size() ? table.column_widths[at] : 0.0f);
    }
    measures.push_back(std::move(m));
  }
  auto limits = table_layout::column_widths(table.columns, measures, 1.0f);
  // Captures `limits` by reference, so the second call below sums the narrower limits assigned in
  // between.
  auto least = [&] {
    float sum = 0;
    for (const auto& l : limits) sum += l.min;
    return sum;
  };
  // Declared widths keep their proportions, however narrow they make a column.
  const bool declared = std::any_of(table.column_widths.begin(), table.column_widths.end(), [](float w) { return w > 0; });
  if (declared || least() <= kContentWidth) return table_layout::fit_column_widths(limits, kContentWidth);
  // Too wide for the page at the editor's least column width: each column is as narrow as its
  // widest word (down to the table's least column), and only where even that does not fit do
  // the widest columns give way, alike, so a word is broken only in a column that cannot hold it.
  limits = table_layout::column_widths(table.columns, measures, kLeastColumn / 32.0f);
  if (least() <= kContentWidth) return table_layout::fit_column_widths(limits, kContentWidth);
  std::vector<float> mins;
  for (const auto& l : limits) mins.push_back(l.min);
  std::sort(mins.begin(), mins.end());
  // The level L at which the columns' minima, each capped at L, fill the text column.
  float below = 0, level = 0;
  // With 500 points for minima of 100, 300 and 400: three times 100 is too little, so 100 is set
  // aside; 100 + 2 × 300 is enough, and the level is (500 - 100) / 2 = 200. The widths become 100,
  // 200 and 200. The minima together exceed the width at this point, so a level is found by the
  // last step.
  for (size_t i = 0; i < mins.size(); ++i) {
    const float rest = static_cast<float>(mins.size() - i);
    if (below + mins[i] * rest >= kContentWidth) {
      level = (kContentWidth - below) / rest;
      break;
    }
    below += mins[i];
  }
  std::vector<float> widths;
  for (const auto& l : limits) widths.push_back(std::min(l.min, level));
  return widths;
}

// Fits the columns, lays every cell to find the row heights, then places the rows in groups that
// no row span crosses. A table with a column that is too narrow is set as paragraphs as a whole,
// and a group that is too tall is set so on its own.
std::optional<std::string> layout_table(PdfLayout& layout, const m::Table& table) {
  if (table.columns == 0) return std::nullopt;
  const float size = std::clamp(layout.request.font_size * 0.7f, 7.0f, 20.0f);
  auto fitted = table_column_widths(layout, table, size);
  if (!fitted) return fitted.message();
  std::vector<float> widths = std::move(*fitted);
  widths.resize(table.columns, 0.0f);
  // The table takes the text column's width, as on the HTML page: spare room goes to the
  // columns by their share, and too little narrows them alike.
  float total = 0;
  for (float w : widths) total += w;
  // Widths of 100 and 150 in a text column of 500 become 200 and 300. If all are zero they stay
  // so, and the check below turns the table into paragraphs.
  if (total > 0)
    for (float& w : widths) w *= kContentWidth / total;
  if (std::any_of(widths.begin(), widths.end(), [](float w) { return w < kLeastColumn; })) {
    de::push_notice(layout.notes, kWideTableNote);
    return layout_cells_as_paragraphs(layout, table.cells);
  }

  std::vector<float> heights(table.rows, 20.0f);
  std::vector<std::vector<PdfLine>> cell_lines;
  cell_lines.reserve(table.cells.size());
  for (const auto& cell : table.cells) {
    if (auto e = de::check_export_deadline(layout.deadline)) return e;
    const float inner = std::max(pdf_span_sum(widths, cell.column, cell.col_span) - 8.0f, 1.0f);
    const uint64_t last_row = cell.row + std::max<uint64_t>(cell.row_span, 1) - 1;
    // A cell that long is taller than a page: its row is set as paragraphs, never from lines
    // laid here.
    if (runs_text_bytes(cell.runs) > kLongRunsBytes) {
      // A whole page of extra height makes the group holding this row fail the height test below,
      // which sends it to paragraphs. The empty entry keeps `cell_lines` in step with the cells.
      if (last_row < heights.size()) heights[last_row] += kUsableHeight;
      cell_lines.emplace_back();
      continue;
    }
    auto lines = layout_runs(layout, table_cell_runs(cell), inner, size);
    if (!lines) return lines.message();
    float needed = 8;
    for (const auto& line : *lines) needed += line.height;
    const float have = pdf_span_sum(heights, cell.row, cell.row_span);
    const uint64_t last = cell.row + std::max<uint64_t>(cell.row_span, 1) - 1;
    // What a spanning cell lacks is added to the last of its rows: over two rows of 20, a cell
    // that needs 50 makes the second 30. Later cells see the new height.
    if (needed > have && last < heights.size()) heights[last] += needed - have;
    cell_lines.push_back(std::move(*lines));
  }
  // The first row is repeated only if all its cells are headers and none reaches into the second
  // row, since a span cut off there could not be drawn alone.
  const bool header_repeats = std::all_of(table.cells.begin(), table.cells.end(), [](const m::ExportCell& c) {
    return c.row != 0 || (c.header && c.row_span == 1);
  });

  for (uint64_t o = 0; o < table.rows;) {
    uint64_t e = o + 1;
    // Grows the group until no span crosses its end. A cell in row 0 spanning 2 rows and one in
    // row 1 spanning 3 take `e` from 1 to 2 to 4. Spans past the table's end are cut to it, so the
    // loop ends.
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& cell : table.cells) {
        if (cell.row < o || cell.row >= e || cell.row + cell.row_span <= e) continue;
        const uint64_t reach = std::min<uint64_t>(cell.row + cell.row_span, table.rows);
        if (reach > e) {
          e = reach;
          grew = true;
        }
      }
    }
    const float group = pdf_span_sum(heights, o, e - o);
    // Height kept free for the repeated header, since a group after the first may land on a new
    // page below it.
    const float header = o > 0 && header_repeats && !heights.empty() ? heights[0] : 0.0f;
    if (group > kUsableHeight - header) {
      de::push_notice(layout.notes, kTallRowsNote);
      std::vector<m::ExportCell> group_cells;
      for (const auto& cell : table.cells)
        if (cell.row >= o && cell.row < e) group_cells.push_back(cell);
      if (auto err = layout_cells_as_paragraphs(layout, group_cells)) return err;
    } else {
      // Compared after ensure_room to learn whether it started a page, which is when the header
      // has to be repeated.
      const size_t pages = layout.pages.size();
      // A header row never stands alone at a page's foot: it needs the first body row with it.
      float keep = group;
      if (o == 0 && header_repeats && table.rows > 1 && group + heights[1] <= kUsableHeight)
        keep += heights[1];
      if (auto err = ensure_room(layout, keep)) return err;
      // The header goes first because drawing it moves the cursor to where the group begins.
      // ensure_room was asked for the group alone, so the sum is checked here against a full page.
      if (o > 0 && layout.pages.size() > pages && header_repeats && group + heights[0] <= kUsableHeight)
        if (auto err = draw_table_rows(layout, table.cells, widths, heights, cell_lines, 0, 1)) return err;
      if (auto err = draw_table_rows(layout, table.cells, widths, heights, cell_lines, o, e)) return err;
    }
    o = e;
  }
  layout.cursor_y += 8;
  return std::nullopt;
}

}  // namespace kova::pdf
