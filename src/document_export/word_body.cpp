/*
 * Writes the blocks of an export document as WordprocessingML into w.xml: paragraphs, code,
 * tables, pictures, links and footnote references. Bookmark names and footnote numbers are
 * gathered first by the collect functions, and the writers then look them up, so collecting has to
 * come before writing unless forward anchors are on. Appends go through check_part_size, which
 * enforces the size budget and polls the deadline. A Failure holding a message stops the writing
 * and is passed up at once, leaving elements open, so w.xml is usable only when every call
 * succeeded.
 */
#include "document_export/word_body.h"
#include "document_export/export_texts.h"

#include "common/utf8_char.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "document_export/html_output.h"
#include "document_export/link_targets.h"
#include "document_export/pdf_assembly.h"
#include "document_export/run_colors.h"

namespace kova::word {

namespace m = kova::document_export::model;

namespace {

// Distinct link targets remembered per export before the memo starts again.
constexpr size_t kResolvedLinkMemo = 16384;

// Six upper-case digits without a hash sign, as Word's colour attributes expect: {37, 99, 235}
// gives "2563EB".
std::string word_hex(const de::Rgb& c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", c[0], c[1], c[2]);
  return buf;
}

// Numbers footnotes by first reference, starting at 1: references a, b, a give a = 1 and b = 2. A
// label defined neither in the document nor, in normalised form, among the defined labels gets no
// number, and word_write_run later prints it as text.
void word_collect_footnote_refs(AnchorContext& context, const std::vector<m::ExportRun>& runs) {
  for (const auto& run : runs) {
    const auto* ref = std::get_if<m::FootnoteRefContent>(&run.content);
    if (!ref) continue;
    if (!context.document.footnotes.contains(ref->label) &&
        !(context.defined_labels && context.defined_labels->contains(markdown_parser::normalize_label(ref->label))))
      continue;
    if (context.footnote_numbers.contains(ref->label)) continue;
    const uint64_t n = context.footnote_numbers.size() + 1;
    context.footnote_numbers.emplace(ref->label, n);
  }
}

// Gives each new id the next generated name; a repeated id keeps its first one. The names hold
// only "kova_" and a number, which is why they can go into attributes unescaped while the ids
// themselves cannot.
void word_collect_bookmark(AnchorContext& context, const m::Paragraph& paragraph) {
  auto collect = [&](const std::string& id) {
    if (!context.bookmarks.contains(id))
      context.bookmarks.emplace(id, "kova_" + std::to_string(context.bookmarks.size() + 1));
  };
  if (paragraph.heading_id) collect(*paragraph.heading_id);
  for (const auto& id : paragraph.anchors) collect(id);
}

// Splits text at line feeds and tabs, which Word expresses as elements: "a\tb\nc" becomes text a,
// a tab, text b, a break, text c. Empty text still writes one empty text element.
Failure word_write_text_pieces(WordWriter& w, std::string_view text) {
  size_t start = 0;
  bool first_line = true;
  while (true) {
    const size_t lf = text.find('\n', start);
    // Carriage returns at the end of a line are dropped, so CRLF text does not carry them into the
    // document.
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!first_line)
      if (auto e = check_part_size(w, "<w:br/>")) return e;
    first_line = false;
    size_t t0 = 0;
    bool first_piece = true;
    while (true) {
      const size_t tab = line.find('\t', t0);
      const std::string_view piece =
          line.substr(t0, tab == std::string_view::npos ? std::string_view::npos : tab - t0);
      if (!first_piece)
        if (auto e = check_part_size(w, "<w:tab/>")) return e;
      first_piece = false;
      // Without the preserve attribute Word would trim spaces at either end of a piece, closing
      // the gap between neighbouring runs.
      if (auto e = check_part_size(w, "<w:t xml:space=\"preserve\">")) return e;
      if (auto e = write_escaped_text(w, piece)) return e;
      if (auto e = check_part_size(w, "</w:t>")) return e;
      if (tab == std::string_view::npos) break;
      t0 = tab + 1;
    }
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return std::nullopt;
}

// Character properties in the order of the schema's CT_RPr sequence.
std::string word_run_properties(const WordWriter& w, const m::RunStyle& s, bool live_link) {
  std::string p = "<w:rPr>";
  // A font named by the run wins over the code font.
  if (s.font_family) {
    const std::string f = escape_xml_text(*s.font_family);
    p += "<w:rFonts w:ascii=\"" + f + "\" w:hAnsi=\"" + f + "\" w:eastAsia=\"" + f + "\" w:cs=\"" + f + "\"/>";
  } else if (s.code) {
    p += "<w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\" w:eastAsia=\"宋体\"/>";  // not a message: a font's name
  }
  if (s.bold) p += "<w:b/><w:bCs/>";
  if (s.italic) p += "<w:i/><w:iCs/>";
  if (s.strike) p += "<w:strike/>";
  // The run's own colour comes first, then its fixed colour, then link blue. With none of them no
  // element is written and the style's colour applies.
  if (auto c = de::run_text_rgb(s, w.request.theme)) p += "<w:color w:val=\"" + word_hex(*c) + "\"/>";
  else if (s.fixed_color) p += "<w:color w:val=\"" + word_hex(*s.fixed_color) + "\"/>";
  else if (live_link) p += "<w:color w:val=\"2563EB\"/>";
  // Sizes are in half-points: code starts from 18 (9 pt), other text from the paragraph's base
  // size. The run's font_size is a factor in thousandths, so 1500 on a base of 22 gives 33, or
  // 16.5 pt. Plain text without a factor writes nothing and inherits its size.
  if (s.font_size != 0 || s.code) {
    const double base = s.code ? 18.0 : double(w.base_size);
    const double factor = s.font_size != 0 ? s.font_size / 1000.0 : 1.0;
    const long v = std::clamp<long>(std::lround(base * factor), 2, 3276);
    p += "<w:sz w:val=\"" + std::to_string(v) + "\"/><w:szCs w:val=\"" + std::to_string(v) + "\"/>";
  }
  const auto background = de::run_background_rgb(s, w.request.theme);
  // Yellow highlighting is used only when the run names no background; a named one is written as
  // shading below. Inline code without a background gets a grey fill, which lines of a code block
  // leave out.
  if (s.highlight && std::holds_alternative<std::monostate>(s.background)) p += "<w:highlight w:val=\"yellow\"/>";
  if (s.underline || live_link) p += "<w:u w:val=\"single\"/>";
  if (background) p += "<w:shd w:val=\"clear\" w:fill=\"" + word_hex(*background) + "\"/>";
  else if (s.code && !w.in_code_block)
    p += "<w:shd w:val=\"clear\" w:fill=\"F3F4F6\"/>";
  if (s.vertical > 0) p += "<w:vertAlign w:val=\"superscript\"/>";
  else if (s.vertical < 0) p += "<w:vertAlign w:val=\"subscript\"/>";
  p += "</w:rPr>";
  return p;
}

// Writes one run, wrapped in a hyperlink element when its link leads somewhere. The hyperlink flag
// is set only once the opening tag is written, and it also decides the link styling and the
// closing tag, so the three agree.
Failure word_write_run(WordWriter& w, const m::ExportRun& run) {
  bool hyperlink = false;
  if (run.style.link) {
    // Resolved links are remembered by their text as written, including those that resolved to
    // nothing.
    auto resolved = w.resolved_links.find(*run.style.link);
    if (resolved == w.resolved_links.end()) {
      auto target = de::resolve_link_target(*run.style.link, w.document_path, w.request.output_folder);
      // A full memo is emptied before the insert, so the iterator taken from emplace stays valid.
      // The cost is only resolving some links again.
      if (w.resolved_links.size() >= kResolvedLinkMemo) w.resolved_links.clear();
      resolved = w.resolved_links.emplace(*run.style.link, std::move(target)).first;
    }
    // Without a target the run is written as ordinary text.
    if (const std::optional<std::string>& target = resolved->second) {
      if (target->starts_with('#')) {
        // Ids are stored decoded, so "#a%20b" has to be looked up as "a b".
        const std::string id = pdf::percent_decode_lossy(std::string_view(*target).substr(1));
        auto it = w.bookmarks.find(id);
        // A target the whole document lacks stays plain text rather than a jump to nowhere.
        const bool exists = !w.known_targets || w.known_targets->contains(id);
        if (it != w.bookmarks.end() && !exists) it = w.bookmarks.end();
        // With forward anchors a link may come before its target has been collected. The name is
        // reserved here under the target's id, and write_paragraph finds the same entry when it
        // reaches the target, so link and bookmark match.
        if (it == w.bookmarks.end() && w.forward_anchors && !id.empty() && exists)
          it = w.bookmarks.emplace(id, "kova_" + std::to_string(w.bookmarks.size() + 1)).first;
        if (it != w.bookmarks.end()) {
          if (auto e = check_part_size(w, "<w:hyperlink w:anchor=\"" + it->second + "\" w:history=\"1\">")) return e;
          hyperlink = true;
        }
      } else {
        if (w.links.size() >= kWordLinkLimit) return std::string(kWordLinksOverBudget);
        // Equal targets share one relationship id: the first gets link1, the next different one
        // link2. The relationships of this part must use the same numbers, or Word cannot resolve
        // the link.
        auto it = w.links.find(*target);
        if (it == w.links.end()) it = w.links.emplace(*target, w.links.size() + 1).first;
        if (auto e = check_part_size(w, "<w:hyperlink r:id=\"link" + std::to_string(it->second) + "\" w:history=\"1\">"))
          return e;
        hyperlink = true;
      }
    }
  }
  if (auto e = check_part_size(w, "<w:r>" + word_run_properties(w, run.style, hyperlink))) return e;
  Failure e;
  if (std::holds_alternative<m::LineBreakContent>(run.content)) {
    e = check_part_size(w, "<w:br/>");
  } else if (const auto* staged = std::get_if<m::StagedImageContent>(&run.content)) {
    e = write_drawing(w, staged->index);
  } else if (const auto* ref = std::get_if<m::FootnoteRefContent>(&run.content); ref && !w.in_footnotes) {
    // A reference without a number puts its label in the text and leaves a notice. Inside
    // footnotes this branch is not taken, and the label is written as plain text by the last one.
    if (auto it = w.footnote_numbers.find(ref->label); it != w.footnote_numbers.end()) {
      e = check_part_size(w, "<w:footnoteReference w:id=\"" + std::to_string(it->second) + "\"/>");
    } else {
      de::push_notice(w.notes, kWordUndefinedFootnote);
      e = word_write_text_pieces(w, ref->label);
    }
  } else {
    e = word_write_text_pieces(w, run_text(run));
  }
  if (e) return e;
  return check_part_size(w, hyperlink ? "</w:r></w:hyperlink>" : "</w:r>");
}

// A horizontal rule is an empty paragraph with a bottom border; size 4 is in eighths of a point,
// so half a point.
Failure word_write_rule(WordWriter& w) {
  if (auto e = de::check_export_deadline(w.deadline)) return e;
  return check_part_size(
      w, "<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"4\" w:color=\"D9DDE3\"/></w:pBdr></w:pPr></w:p>");
}

// Writes each code line as its own paragraph. "a\n\nb" gives three, the middle one empty, while a
// final line feed adds none, so "a\nb\n" gives two. Empty code writes nothing.
Failure word_write_code_block(WordWriter& w, const m::CodeBlock& code) {
  std::string_view rest = code.text;
  while (!rest.empty()) {
    const size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    // Only a carriage return that belongs to a line feed is removed here.
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    m::Paragraph p;
    m::ExportRun run;
    run.style.code = true;
    run.content = m::TextContent{std::string(line)};
    p.runs.push_back(std::move(run));
    // Tells word_run_properties to leave out the inline code fill. It is cleared before the result
    // is tested, so a failure does not leave it set.
    w.in_code_block = true;
    auto e = write_paragraph(w, p);
    w.in_code_block = false;
    if (e) return e;
  }
  return std::nullopt;
}

// Shares 9638 twips among the columns by weight. Missing widths and those under 48 count as 48:
// widths 100 and 20 weigh 100 and 48, giving 6512 and 3126. Each column is rounded alone, so the
// sum can differ slightly from 9638.
std::vector<uint32_t> word_column_widths(const m::Table& t) {
  std::vector<double> weights(t.columns);
  double sum = 0;
  for (uint64_t c = 0; c < t.columns; ++c) {
    weights[c] = c < t.column_widths.size() && t.column_widths[c] >= 48 ? t.column_widths[c] : 48.0;
    sum += weights[c];
  }
  std::vector<uint32_t> widths(t.columns);
  for (uint64_t c = 0; c < t.columns; ++c) {
    const double v = std::round(weights[c] / sum * 9638.0);
    widths[c] = v >= 4294967295.0 ? 4294967295u : uint32_t(v);
  }
  return widths;
}

// 3 is right and 2 is centre; other values fall back to left.
const char* word_jc(uint8_t align) { return align == 3 ? "right" : align == 2 ? "center" : "left"; }

Failure word_write_table(WordWriter& w, const m::Table& t) {
  if (t.columns == 0) return std::nullopt;
  const auto widths = word_column_widths(t);
  // One column under 400 twips (20 pt) is enough to give up the grid. Each cell then becomes a
  // label paragraph with its position, counted from 1, and a paragraph with its runs; alignment
  // and header weight are not carried over. With equal columns, 24 give 402 and stay a table,
  // while 25 give 386 and do not.
  if (std::any_of(widths.begin(), widths.end(), [](uint32_t v) { return v < 400; })) {
    de::push_notice(w.notes, kWordWideTable);
    for (const auto& cell : t.cells) {
      m::Paragraph label;
      m::ExportRun run;
      run.content =
          m::TextContent{de::export_texts::cell_label(w.request.language, cell.row + 1, cell.column + 1)};
      label.runs.push_back(std::move(run));
      if (auto e = write_paragraph(w, label)) return e;
      m::Paragraph body;
      body.runs = cell.runs;
      if (auto e = write_paragraph(w, body)) return e;
    }
    return std::nullopt;
  }
  if (auto e = de::check_export_deadline(w.deadline)) return e;
  std::string head =
      "<w:tbl><w:tblPr><w:tblW w:w=\"9638\" w:type=\"dxa\"/><w:tblBorders>";
  for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
    head += std::string("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:color=\"D9DDE3\"/>";
  head += "</w:tblBorders><w:tblLayout w:type=\"fixed\"/><w:tblCellMar>";
  for (const char* side : {"top", "left", "bottom", "right"})
    head += std::string("<w:") + side + " w:w=\"80\" w:type=\"dxa\"/>";
  head += "</w:tblCellMar></w:tblPr><w:tblGrid>";
  for (uint32_t width : widths) head += "<w:gridCol w:w=\"" + std::to_string(width) + "\"/>";
  head += "</w:tblGrid>";
  if (auto e = check_part_size(w, head)) return e;

  constexpr size_t kEmpty = SIZE_MAX;
  // Maps each grid position to the cell that starts in its column, repeated down the rows the cell
  // spans. Positions covered by a column span are not filled in, since the row loop steps over
  // them.
  std::vector<size_t> slots(t.rows * t.columns, kEmpty);
  for (size_t i = 0; i < t.cells.size(); ++i) {
    const auto& cell = t.cells[i];
    // A column past the end would land in the next row's slots.
    if (cell.column >= t.columns) continue;
    for (uint64_t r = cell.row; r < cell.row + std::max<uint64_t>(cell.row_span, 1) && r < t.rows; ++r)
      slots[r * t.columns + cell.column] = i;
  }
  // The first row repeats on each page only if its cells are all headers one row high. A header
  // with a row span of 2 switches this off, as its lower half would not be repeated with it.
  bool header_repeats = true;
  for (const auto& cell : t.cells)
    if (cell.row == 0 && (!cell.header || cell.row_span != 1)) header_repeats = false;

  for (uint64_t r = 0; r < t.rows; ++r) {
    if (auto e = check_part_size(w, r == 0 && header_repeats ? "<w:tr><w:trPr><w:tblHeader/></w:trPr>"
                                                             : "<w:tr><w:trPr></w:trPr>"))
      return e;
    for (uint64_t c = 0; c < t.columns;) {
      const size_t index = slots[r * t.columns + c];
      const m::ExportCell* cell = index == kEmpty ? nullptr : &t.cells[index];
      // A position without a cell still gets an empty one, one column wide, to keep the row
      // aligned with the grid.
      const uint64_t span = cell ? std::max<uint64_t>(cell->col_span, 1) : 1;
      uint64_t width = 0;
      // Adds up the spanned columns, stopping at the table's edge.
      for (uint64_t k = c; k < c + span && k < t.columns; ++k) width += widths[k];
      std::string tc = "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(width) + "\" w:type=\"dxa\"/>";
      if (cell && cell->col_span > 1) tc += "<w:gridSpan w:val=\"" + std::to_string(cell->col_span) + "\"/>";
      // Word repeats a vertically merged cell in every row: a cell at row 1 with a span of 3
      // writes "restart" in row 1 and a bare vMerge in rows 2 and 3.
      if (cell && cell->row_span > 1) tc += r == cell->row ? "<w:vMerge w:val=\"restart\"/>" : "<w:vMerge/>";
      if (cell && cell->header) tc += "<w:shd w:val=\"clear\" w:fill=\"EDF0F4\"/>";
      tc += "</w:tcPr>";
      if (auto e = check_part_size(w, tc)) return e;
      // The content goes only into the cell's first row. Continued and empty cells get a bare
      // paragraph, because a Word table cell must contain at least one.
      if (cell && r == cell->row) {
        m::Paragraph p;
        p.runs = cell->runs;
        p.align = cell->align;
        if (cell->header)
          for (auto& run : p.runs) run.style.bold = true;
        // Pictures are limited to the cell: twips divided by 20 are points, less 8 for the two
        // side margins of 80 twips. A width of 4819 allows 232.95 points. The old limit is put
        // back before the result is tested, so a failure cannot leave the narrow one behind.
        const float saved = w.max_image_width;
        w.max_image_width = std::max(1.0f, float(width) / 20.0f - 8.0f);
        auto e = write_paragraph(w, p);
        w.max_image_width = saved;
        if (e) return e;
      } else {
        if (auto e = check_part_size(w, "<w:p/>")) return e;
      }
      if (auto e = check_part_size(w, "</w:tc>")) return e;
      c += span;
    }
    if (auto e = check_part_size(w, "</w:tr>")) return e;
  }
  return check_part_size(w, "</w:tbl>");
}

}  // namespace

// Escapes text for XML and drops what XML 1.0 forbids: control characters other than tab, line
// feed and carriage return, and the two noncharacters below. Working by bytes is sound for UTF-8,
// as bytes of longer characters never equal the ones escaped. Apostrophes pass unchanged, so
// attributes built from the result need double quotes.
std::string escape_xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      ++i;
      continue;
    }
    // U+FFFE and U+FFFF: EF BF BE / EF BF BF
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
      i += 3;
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += char(c);
    }
    ++i;
  }
  return out;
}

// Appends a piece whole or not at all. A piece that exactly fills the budget is still accepted.
Failure check_part_size(WordWriter& w, std::string_view bytes) {
  // The cancel flag on every piece; the clock, which costs more than a small piece, on the
  // first and every 64th.
  if (w.appends++ % 64 == 0 || (w.deadline.cancelled && w.deadline.cancelled->load()))
    if (auto e = de::check_export_deadline(w.deadline)) return e;
  if (w.xml.size() + bytes.size() > kWordPartBudget) return std::string(kWordPartOverBudget);
  w.xml.append(bytes);
  return std::nullopt;
}

// Escapes 64 KiB at a time, so no second copy of a long text is built and the deadline is polled
// in between. Cutting happens before escaping, so an entity such as "&amp;" is never split.
Failure write_escaped_text(WordWriter& w, std::string_view text) {
  constexpr size_t kPiece = 65536;
  while (!text.empty()) {
    size_t n = std::min(kPiece, text.size());
    if (n < text.size()) {
      // Step back to the start of a character.
      const size_t cut = utf8::start_at_or_before(text, n);
      // When no character start is found the cut stays where it was, since a piece of zero bytes
      // would loop forever.
      if (cut > 0) n = cut;
    }
    if (auto e = check_part_size(w, escape_xml_text(text.substr(0, n)))) return e;
    text.remove_prefix(n);
  }
  return std::nullopt;
}

// The numbers follow the order of the calls, so paragraphs must be passed in document order.
void collect_anchors(AnchorContext& context, const m::Paragraph& paragraph) {
  word_collect_bookmark(context, paragraph);
  word_collect_footnote_refs(context, paragraph.runs);
}

// Gathers names and numbers for a whole document before it is written. Table cells carry runs but
// no anchors, so they add only footnote references.
void collect_document_anchors(WordWriter& w, const m::ExportDocument& document,
                              const std::set<std::string>* defined_labels) {
  AnchorContext context{w.bookmarks, w.footnote_numbers, document, defined_labels};
  for (const auto& block : document.blocks) {
    if (const auto* p = std::get_if<m::Paragraph>(&block)) collect_anchors(context, *p);
    else if (const auto* t = std::get_if<m::Table>(&block))
      for (const auto& cell : t->cells) word_collect_footnote_refs(context, cell.runs);
  }
  // Footnote bodies add bookmarks but no numbers, which fits word_write_run: it prints references
  // inside footnotes as text.
  for (const auto& [label, blocks] : document.footnotes)
    for (const auto& block : blocks)
      if (const auto* p = std::get_if<m::Paragraph>(&block)) word_collect_bookmark(context, *p);
}

// The text standing in for a run's content: the alternative text of a picture, the source of a
// formula, the label of a footnote reference. Other content, such as a staged picture, gives an
// empty string.
std::string run_text(const m::ExportRun& run) {
  if (const auto* t = std::get_if<m::TextContent>(&run.content)) return t->text;
  if (std::holds_alternative<m::LineBreakContent>(run.content)) return "\n";
  if (const auto* i = std::get_if<m::ImageContent>(&run.content)) return i->alt;
  if (const auto* x = std::get_if<m::MathContent>(&run.content)) return x->tex;
  if (const auto* f = std::get_if<m::FootnoteRefContent>(&run.content)) return f->label;
  return {};
}

// Writes the blocks in order and stops at the first failure. What is neither paragraph, code nor
// table is written as a rule.
Failure write_block(WordWriter& w, const std::vector<m::ExportBlock>& blocks) {
  for (const auto& block : blocks) {
    Failure e;
    if (const auto* p = std::get_if<m::Paragraph>(&block)) e = write_paragraph(w, *p);
    else if (const auto* c = std::get_if<m::CodeBlock>(&block)) e = word_write_code_block(w, *c);
    else if (const auto* t = std::get_if<m::Table>(&block)) e = word_write_table(w, *t);
    else e = word_write_rule(w);
    if (e) return e;
  }
  return std::nullopt;
}

// Writes one paragraph with its bookmarks, properties and runs. Its bookmarks open before the
// first run and close after the last, so a jump covers the whole paragraph.
Failure write_paragraph(WordWriter& w, const m::Paragraph& p) {
  if (auto e = de::check_export_deadline(w.deadline)) return e;
  std::vector<uint64_t> marks;
  std::string starts;
  auto mark = [&](const std::string& id) {
    // Only ids with a collected or reserved name become bookmarks. The numeric id pairs a start
    // with its end and keeps counting across paragraphs, so it stays unique within w.
    if (auto it = w.bookmarks.find(id); it != w.bookmarks.end()) {
      marks.push_back(w.next_bookmark_id++);
      starts += "<w:bookmarkStart w:id=\"" + std::to_string(marks.back()) + "\" w:name=\"" + it->second + "\"/>";
    }
  };
  auto ends = [&] {
    std::string out;
    for (uint64_t id : marks) out += "<w:bookmarkEnd w:id=\"" + std::to_string(id) + "\"/>";
    return out;
  };
  if (p.heading_id) mark(*p.heading_id);
  for (const auto& id : p.anchors) mark(id);
  // Anchors alone are bookmarks between paragraphs, adding no empty line.
  if (p.runs.empty() && p.heading_level == 0 && !p.anchors.empty()) return check_part_size(w, starts + ends());
  // The properties follow the schema's order: style, numbering, border, indent, alignment. New
  // ones have to be inserted at their place in it.
  std::string head = "<w:p><w:pPr>";
  if (p.heading_level >= 1 && p.heading_level <= 6)
    head += "<w:pStyle w:val=\"Heading" + std::to_string(p.heading_level) + "\"/>";
  if (p.marker)
    head += "<w:numPr><w:ilvl w:val=\"" + std::to_string(p.marker->depth) + "\"/><w:numId w:val=\"" +
            std::to_string(p.marker->list_id) + "\"/></w:numPr>";
  if (p.quoted) head += "<w:pBdr><w:left w:val=\"single\" w:sz=\"12\" w:space=\"6\" w:color=\"D9DDE3\"/></w:pBdr>";
  // List items leave the indent to their numbering level. Other paragraphs get 360 twips per level
  // and 240 more when quoted: a quoted one at level 2 gets 960.
  if (!p.marker && (p.indent_level != 0 || p.quoted))
    head += "<w:ind w:left=\"" + std::to_string(p.indent_level * 360 + (p.quoted ? 240 : 0)) + "\"/>";
  const char* jc = word_jc(p.align);
  // Applies only when a staged picture is the paragraph's single run; beside other runs its
  // alignment is ignored.
  if (p.runs.size() == 1)
    if (const auto* staged = std::get_if<m::StagedImageContent>(&p.runs[0].content)) {
      const std::string& align = w.media.items.at(staged->index).align;
      // The picture's own alignment wins; without one it keeps its paragraph's.
      if (align == "right") jc = "right";
      else if (align == "center") jc = "center";
      else if (!align.empty()) jc = "left";
    }
  head += std::string("<w:jc w:val=\"") + jc + "\"/></w:pPr>";
  head += starts;
  if (auto e = check_part_size(w, head)) return e;
  static constexpr uint16_t kHeadingSizes[] = {40, 32, 28, 24, 22, 22};
  // Half-points: a level 1 heading is 20 pt and body text 11 pt. It has to be set before the runs
  // are written, because word_run_properties scales from it.
  w.base_size = p.heading_level >= 1 && p.heading_level <= 6 ? kHeadingSizes[p.heading_level - 1] : 22;
  for (const auto& run : p.runs)
    if (auto e = word_write_run(w, run)) return e;
  std::string tail = ends();
  tail += "</w:p>";
  return check_part_size(w, tail);
}

// Places a picture inline, shrunk to the allowed width and to 720 points of height but never
// enlarged. At 900 by 600 points with 450 allowed, the factors are 0.5 and 1.2, so the scale is
// 0.5.
Failure write_drawing(WordWriter& w, uint64_t item_index) {
  const auto& item = w.media.items.at(item_index);
  double scale = std::min(double(w.max_image_width) / item.display_width, 720.0 / item.display_height);
  scale = std::min(scale, 1.0);
  // A point is 12700 EMU, so 450 points become 5715000. The result is at least 1, as an extent of
  // zero would show nothing.
  auto emu = [&](float points) {
    const double v = std::round(double(points) * scale * 12700.0);
    return std::to_string(uint64_t(std::max(1.0, v)));
  };
  const std::string cx = emu(item.display_width), cy = emu(item.display_height);
  // Each drawing takes a new number, even when the same picture appears twice.
  const std::string id = std::to_string(++w.next_drawing_id);
  // The embed id is the picture's number within this media set shifted by image_offset, and a
  // relationship of that name has to exist. The alternative text is the only free text in here,
  // hence the only value escaped.
  std::string x = "<w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"" + cx +
                  "\" cy=\"" + cy + "\"/><wp:docPr id=\"" + id + "\" name=\"Image " + id + "\" descr=\"" +
                  escape_xml_text(item.alt) +
                  "\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
                  "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
                  "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"" +
                  id + "\" name=\"Image " + id + "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"image" +
                  std::to_string(w.image_offset + item.image) +
                  "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
                  "<a:ext cx=\"" + cx + "\" cy=\"" + cy +
                  "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData>"
                  "</a:graphic></wp:inline></w:drawing>";
  return check_part_size(w, x);
}

// Keeps the text of footnotes that nothing refers to, each as a "[label]" paragraph followed by
// its blocks. It relies on finished numbering: run too early, it would also write out notes that
// get a number later.
Failure write_unreferenced_footnotes(WordWriter& w, const m::ExportDocument& document) {
  for (const auto& [label, blocks] : document.footnotes) {
    if (w.footnote_numbers.contains(label)) continue;
    m::Paragraph p;
    m::ExportRun run;
    run.content = m::TextContent{"[" + label + "]"};
    p.runs.push_back(std::move(run));
    if (auto e = write_paragraph(w, p)) return e;
    if (auto e = write_block(w, blocks)) return e;
  }
  return std::nullopt;
}

}  // namespace kova::word
