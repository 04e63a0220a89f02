/*
 * Flattens an export tree into text through a chain of stateless functions: json_lines walks the
 * blocks, json_block picks a shape by variant, and paragraphs and table cells pass their runs down
 * to json_run. The ordered JSON type prints keys in the order they are first assigned, so moving
 * an assignment changes the output. Unset styles are left out, while fields such as indent_level
 * and quoted are printed even at zero or false.
 */
#include "document_export/model_json.h"

#include <nlohmann/json.hpp>

namespace kova::document_export::model {

namespace {

using Json = nlohmann::ordered_json;

// The colour stays a plain decimal number: 0xFF0000FF prints as 4278190335. json_run tests for
// monostate first, so an unset colour leaves no key there rather than a null.
Json json_color(const html_style::InlineColor& c) {
  if (const auto* p = std::get_if<html_style::PaletteIndex>(&c)) return Json{{"palette", p->index}};
  if (const auto* rgba = std::get_if<uint32_t>(&c)) return Json{{"rgba", *rgba}};
  return nullptr;
}

// Style keys come first and one content key last: a bold "x" gives {"bold":true,"text":"x"}.
Json json_run(const ExportRun& run) {
  Json j = Json::object();
  const RunStyle& s = run.style;
  if (s.link) j["link"] = *s.link;
  if (s.font_family) j["font_family"] = *s.font_family;
  if (!std::holds_alternative<std::monostate>(s.color)) j["color"] = json_color(s.color);
  if (!std::holds_alternative<std::monostate>(s.background)) j["background"] = json_color(s.background);
  if (s.fixed_color) j["fixed_color"] = {(*s.fixed_color)[0], (*s.fixed_color)[1], (*s.fixed_color)[2]};
  if (s.font_size) j["font_size"] = s.font_size;
  for (auto [name, on] : {std::pair{"bold", s.bold}, std::pair{"italic", s.italic}, std::pair{"code", s.code},
                          std::pair{"strike", s.strike}, std::pair{"underline", s.underline},
                          std::pair{"highlight", s.highlight}})
    if (on) j[name] = true;
  // Negative values count as set too, so shifts in both directions are printed.
  if (s.vertical) j["vertical"] = s.vertical;
  // Soft and hard line breaks both print as line_break, so the output does not tell them apart.
  if (const auto* t = std::get_if<TextContent>(&run.content)) j["text"] = t->text;
  else if (std::holds_alternative<LineBreakContent>(run.content)) j["line_break"] = true;
  else if (const auto* i = std::get_if<ImageContent>(&run.content))
    j["image"] = {{"src", i->src}, {"alt", i->alt}, {"title", i->title}, {"width", i->width}, {"align", i->align}};
  else if (const auto* m = std::get_if<MathContent>(&run.content)) j["math"] = {{"tex", m->tex}, {"display", m->display}};
  else if (const auto* f = std::get_if<FootnoteRefContent>(&run.content)) j["footnote_ref"] = f->label;
  else if (const auto* st = std::get_if<StagedImageContent>(&run.content)) j["staged_image"] = st->index;
  return j;
}

Json json_runs(const std::vector<ExportRun>& runs) {
  // Starting from an array makes an empty run list print as [] instead of null.
  Json a = Json::array();
  for (const auto& r : runs) a.push_back(json_run(r));
  return a;
}

Json json_block(const ExportBlock& block) {
  Json j;
  if (const auto* p = std::get_if<Paragraph>(&block)) {
    j["kind"] = "Paragraph";
    if (p->heading_level) {
      j["heading_level"] = p->heading_level;
      j["heading_id"] = p->heading_id.value_or("");
    }
    if (p->marker)
      j["marker"] = {{"ordered", p->marker->ordered}, {"number", p->marker->number}, {"list_id", p->marker->list_id},
                     {"depth", p->marker->depth}};
    j["indent_level"] = p->indent_level;
    j["quoted"] = p->quoted;
    if (p->align) j["align"] = p->align;
    j["runs"] = json_runs(p->runs);
    j["plain"] = runs_plain_text(p->runs);
  } else if (const auto* c = std::get_if<CodeBlock>(&block)) {
    j["kind"] = "CodeBlock";
    j["language"] = c->language;
    j["text"] = c->text;
  } else if (const auto* t = std::get_if<Table>(&block)) {
    j["kind"] = "Table";
    j["rows"] = t->rows;
    j["columns"] = t->columns;
    // Floats are widened to double, so a width of 0.1f prints as 0.10000000149011612.
    if (!t->column_widths.empty()) j["column_widths"] = t->column_widths;
    Json cells = Json::array();
    for (const auto& cell : t->cells)
      cells.push_back({{"row", cell.row},
                       {"column", cell.column},
                       {"row_span", cell.row_span},
                       {"col_span", cell.col_span},
                       {"header", cell.header},
                       {"align", cell.align},
                       {"runs", json_runs(cell.runs)},
                       {"plain", runs_plain_text(cell.runs)}});
    j["cells"] = std::move(cells);
  } else {
    j["kind"] = "Rule";
  }
  return j;
}

}  // namespace

std::vector<std::string> json_lines(const ExportDocument& document) {
  std::vector<std::string> lines;
  // dump() without an indent escapes line feeds inside strings, which keeps a block on one line;
  // it throws on invalid UTF-8.
  for (const auto& b : document.blocks) lines.push_back(json_block(b).dump());
  // The map sorts labels as strings, so "10" comes before "2"; a label without blocks gives no
  // line.
  for (const auto& [label, blocks] : document.footnotes)
    for (const auto& b : blocks) {
      // Set before the merge so that the label leads the line.
      Json j = {{"footnote", label}};
      j.update(json_block(b));
      lines.push_back(j.dump());
    }
  return lines;
}

}  // namespace kova::document_export::model
