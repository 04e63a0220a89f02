/*
 * Turns Markdown and an appearance request into a complete HTML page. write_html_page writes the
 * head with the style sheet, scans the whole body for link and footnote definitions, then hands
 * the body to html::write_blocks one piece at a time and ends with the notes gathered on the way.
 * The scan has to come first, because each piece is parsed alone and may refer to a definition in
 * another. HtmlWriter carries the state between pieces: some fields are set anew for each piece,
 * while others last for the page. The first error ends the work and is returned as a message.
 */
#include "document_export/html_page.h"

#include "document_export/body_reader.h"
#include "document_export/chunks.h"
#include "document_export/highlight_prefetch.h"
#include "document_export/export_texts.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/syntax.h"
#include "themes/color.h"

namespace kova::document_export {

std::string css_color(const color::Hsla& c) {
  const color::Rgba rgb = color::rgba_from_hsla(c);
  auto channel = [](float v) {
    // Rounds to the nearest step before clamping, so 0.5 becomes 127.5 and then 128, and a value
    // slightly outside 0 to 1 still gives a valid channel.
    const double scaled = std::round(static_cast<double>(v) * 255.0);
    return static_cast<int>(std::clamp(scaled, 0.0, 255.0));
  };
  char buf[64];
  std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%.3f)", channel(rgb.r), channel(rgb.g), channel(rgb.b),
                std::round(static_cast<double>(c.a) * 1000.0) / 1000.0);
  return buf;
}

std::string css_number(float value) {
  char buf[64];
  // to_chars ignores the locale, so the separator is a point, as CSS requires. The buffer has room
  // for any finite float in fixed notation.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

namespace {

struct CssRule {
  std::string selector;
  std::vector<std::pair<std::string, std::string>> declarations;
};

// Writes selectors and values as they are, so they must already be valid CSS. Semicolons go only
// between declarations: two of them give "p{a:1;b:2}".
void append_rules(std::string& out, const std::vector<CssRule>& rules) {
  for (const auto& rule : rules) {
    out += rule.selector;
    out += '{';
    for (size_t i = 0; i < rule.declarations.size(); ++i) {
      if (i) out += ';';
      out += rule.declarations[i].first;
      out += ':';
      out += rule.declarations[i].second;
    }
    out += '}';
  }
}

}  // namespace

std::string style_sheet(const ExportRequest& request) {
  const Theme& t = request.theme;
  // Font names come from the request and end up inside a style element. Quoting turns punctuation
  // into escapes, so a name can close neither the CSS string nor the element.
  const std::string text_family = quote_css_string(request.text_font_family);
  const std::string code_family = quote_css_string(request.code_font_family);
  const float font_size = std::clamp(request.font_size, 10.0f, 40.0f);
  const float line_height = std::clamp(request.line_height, 1.2f, 2.4f);
  // The width is a share of 1440 px, kept between 480 and 1440: 0.5 gives 720px, while 0.2 would
  // give 288 and is raised to 480px.
  const float width = std::clamp(request.content_width * 1440.0f, 480.0f, 1440.0f);
  const auto c = [](const color::Hsla& h) { return css_color(h); };
  const std::string inline_code_background =
      c(color::mix_hsla(t.document_background, t.accent, t.dark ? 0.12f : 0.08f));
  // Where selectors overlap, the more specific one wins: "pre code" undoes the background, colour
  // and padding that "code" sets, so code in a block takes on the look of its container. The
  // callout rules set only a border colour and need another rule to draw the border.
  const std::vector<CssRule> rules = {
      {"html",
       {{"color-scheme", t.dark ? "dark" : "light"},
        {"background", c(t.document_background)},
        {"color", c(t.foreground)},
        {"font-family", text_family + ",sans-serif"},
        {"font-size", css_number(font_size) + "px"},
        {"line-height", css_number(line_height)}}},
      {"body", {{"margin", "0"}}},
      {".kova-document",
       {{"box-sizing", "border-box"},
        {"max-width", css_number(width) + "px"},
        {"margin", "auto"},
        {"padding", "48px 32px"},
        {"overflow-wrap", "anywhere"},
        {"text-align", request.typography_enabled ? "justify" : "start"}}},
      {"h1,h2,h3,h4,h5,h6", {{"color", c(t.heading)}, {"line-height", "1.35"}, {"margin", "1.5em 0 .65em"}}},
      {"h1", {{"font-size", "2em"}}},
      {"h2", {{"font-size", "1.5em"}}},
      {"h3", {{"font-size", "1.25em"}}},
      {"p", {{"margin", ".75em 0"}}},
      {"a", {{"color", c(t.link)}}},
      {"img", {{"max-width", "100%"}, {"height", "auto"}}},
      {"code,pre", {{"font-family", code_family + ",monospace"}}},
      {"code",
       {{"background", inline_code_background},
        {"color", c(t.accent_strong)},
        {"border-radius", "4px"},
        {"padding", ".15em .3em"}}},
      {"pre",
       {{"white-space", "pre"},
        {"overflow", "auto"},
        {"text-align", "left"},
        {"padding", "16px"},
        {"margin", "0"},
        {"font-size", ".875em"},
        {"line-height", "1.65"}}},
      {"pre code", {{"background", "none"}, {"color", "inherit"}, {"padding", "0"}}},
      {".code-block",
       {{"border", "1px solid " + c(t.code_border)},
        {"background", c(t.code_background)},
        {"color", c(t.syntax_plain)},
        {"border-radius", "8px"},
        {"margin", "1em 0"},
        {"overflow", "hidden"}}},
      {".code-language",
       {{"padding", "6px 16px"},
        {"border-bottom", "1px solid " + c(t.code_border)},
        {"font", "12px " + code_family},
        {"opacity", ".75"},
        {"text-align", "left"}}},
      {".line-number",
       {{"display", "inline-block"},
        {"min-width", "3em"},
        {"margin-right", "1em"},
        {"opacity", ".4"},
        {"text-align", "right"},
        {"user-select", "none"}}},
      {"blockquote",
       {{"border-left", "4px solid " + c(t.blockquote_border)},
        {"color", c(t.blockquote_foreground)},
        {"padding", ".2em 1em"},
        {"margin", "1em 0"}}},
      {".comment",
       {{"display", "inline-block"},
        {"color", c(t.success)},
        {"background", "rgba(22,163,74,.08)"},
        {"padding", ".1em .4em"},
        {"border-radius", "4px"},
        {"white-space", "pre-wrap"},
        {"font-size", ".85em"}}},
      {".callout-title", {{"display", "block"}}},
      {".callout-note", {{"border-color", c(t.callout_note_border)}}},
      {".callout-tip", {{"border-color", c(t.callout_tip_border)}}},
      {".callout-important", {{"border-color", c(t.callout_important_border)}}},
      {".callout-warning", {{"border-color", c(t.callout_warning_border)}}},
      {".callout-caution", {{"border-color", c(t.callout_caution_border)}}},
      {".table-scroll", {{"overflow", "auto"}}},
      {"table", {{"border-collapse", "collapse"}, {"width", "100%"}, {"margin", "1em 0"}, {"text-align", "left"}}},
      {"th,td", {{"border", "1px solid " + c(t.table_border)}, {"padding", "8px 12px"}}},
      {"th", {{"background", c(t.table_header_background)}, {"font-weight", "800"}}},
      {"mark", {{"background", c(t.yellow_wash)}, {"color", "inherit"}}},
      {"hr", {{"border", "0"}, {"border-top", "1px solid " + c(t.border)}, {"margin", "1.5em 0"}}},
      {"details",
       {{"border", "1px solid " + c(t.border)}, {"border-radius", "8px"}, {"padding", "12px 16px"}, {"margin", "1em 0"}}},
      {"summary", {{"cursor", "pointer"}, {"font-weight", "600"}}},
      {".math-block,.mermaid",
       {{"display", "block"}, {"text-align", "center"}, {"overflow", "auto"}, {"margin", "1em 0"}}},
      {".math-inline", {{"vertical-align", "middle"}, {"display", "inline-block"}}},
      {".math-inline img", {{"max-width", "none"}}},
      {".footnote",
       {{"font-size", ".85em"},
        {"color", c(t.muted_foreground)},
        {"border-top", "1px solid " + c(t.border)},
        {"margin-top", "1em"}}},
      {".resource-missing",
       {{"display", "inline-block"},
        {"border", "1px dashed " + c(t.border)},
        {"padding", ".3em .6em"},
        {"color", c(t.muted_foreground)}}},
      {"[data-align=left]", {{"text-align", "left"}}},
      {"[data-align=center]", {{"text-align", "center"}}},
      {"[data-align=right]", {{"text-align", "right"}}},
  };
  std::string out;
  out.reserve(6000);
  append_rules(out, rules);
  // The media blocks repeat selectors used above with equal specificity, so they take effect only
  // because they come later. Moved before the main rules, the narrow padding and the print layout
  // would be overridden.
  out += "@media(max-width:600px){";
  append_rules(out, {{".kova-document", {{"padding", "24px 16px"}}}});
  // The leading brace closes the narrow-screen block. On paper nothing can scroll, so code lines
  // wrap and wide tables are left visible.
  out += "}@media print{";
  append_rules(out, {{"html", {{"background", "white"}}},
                     {".kova-document", {{"max-width", "none"}, {"padding", "0"}}},
                     {"pre", {{"white-space", "pre-wrap"}}},
                     {".table-scroll", {{"overflow", "visible"}}}});
  out += '}';
  return out;
}

Expected<BodyDefinitions> collect_body_definitions(std::string_view body) {
  StringTextSource source(body);
  // Offset 0 means the text starts with the body itself, so a caller must cut off any front matter
  // first, as write_html_page does.
  return collect_body_definitions(source, 0);
}

Expected<BodyDefinitions> collect_body_definitions(TextSource& source, uint64_t start) {
  using R = Expected<BodyDefinitions>;
  auto map = std::make_shared<LinkDefinitions>();
  std::set<std::string> seen;  // the parser's own keys: its first definition of a label wins
  std::set<std::string> footnotes;
  uint64_t total = 0;
  // Piece by piece, so a long body is never parsed whole; definitions are blocks, which no cut
  // splits.
  PieceReader pieces(source, start, kChunkBytes);
  for (;;) {
    auto more = pieces.next();
    if (!more) return R::fail(more.message());
    if (!*more) break;
    const syntax::TextCopy prepared = syntax::strip_html_comments(pieces.piece(), kExportParserOptions);
    markdown_parser::Parser parser(prepared.view(), kExportParserOptions);
    for (const auto& def : parser.reference_definitions()) {
      // A repeated label is skipped before the budgets are touched, so duplicates cost neither an
      // entry nor bytes.
      if (!seen.insert(def.normalized).second) continue;
      // Tested before the insertion: the map can reach 16384 entries, and a further new label
      // fails the whole scan instead of being dropped.
      if (map->size() >= kLinkDefinitionLimit) return R::fail(kLinkDefinitionsOverBudget);
      total += def.label.size() + def.destination.size() + (def.has_title ? def.title.size() : 0);
      if (total > kLinkDefinitionBytes) return R::fail(kLinkDefinitionsOverBudget);
      (*map)[syntax::normalize_link_label(def.label)] =
          LinkDefinition{std::string(def.destination), def.has_title ? std::string(def.title) : std::string()};
    }
    // Link definitions are already taken at this point. A footnote definition needs "[^", so a
    // piece without it can skip the slower walk through the events.
    if (prepared.view().find("[^") == std::string_view::npos) continue;
    // Only the starts of footnote blocks matter in this walk, so inline content is switched off
    // before the first event is read.
    parser.skip_inline_content();
    markdown_parser::Event ev;
    while (parser.next(ev)) {
      // Past the footnote budget a label gets no stub: its references in other pieces stay text.
      if (ev.kind == markdown_parser::EventKind::start && ev.tag == markdown_parser::Tag::footnote_definition &&
          footnotes.size() < kFootnoteLimit)
        footnotes.insert(markdown_parser::normalize_label(ev.text));
    }
  }
  // The map becomes const here, so its holders can share it without one changing it under another.
  return BodyDefinitions{std::shared_ptr<const LinkDefinitions>(std::move(map)), std::move(footnotes)};
}

// Runs the full scan, footnotes included, and keeps only the links, so its budgets and errors are
// the same.
Expected<std::shared_ptr<const LinkDefinitions>> collect_link_definitions(std::string_view body) {
  auto all = collect_body_definitions(body);
  if (!all) return Expected<std::shared_ptr<const LinkDefinitions>>::fail(all.message());
  return std::move(all->links);
}

std::optional<std::string> write_html_page(HtmlWriter& writer, std::string_view markdown, std::string_view title) {
  HtmlOutput& out = writer.output;
  // With default-src 'none' the browser loads only what the policy names: images from data, https
  // and http, and inline styles. Scripts stay blocked, and a new kind of resource in the page,
  // such as a font, would need its own entry here.
  static constexpr std::string_view kHead =
      "<!doctype html>\n<html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
      "content=\"width=device-width,initial-scale=1\"><meta http-equiv=\"Content-Security-Policy\" "
      "content=\"default-src 'none'; img-src data: https: http:; style-src 'unsafe-inline'; base-uri 'none'; "
      "form-action 'none'\"><title>";
  if (auto e = check_html_size(out, kHead)) return e;
  // An untitled document's name is the one of the reader's language.
  if (auto e = escape_html_into(
          out, title == "未命名" ? export_texts::text(writer.request.language, "export.untitled") : title,
          EscapeMode::Text))
    return e;
  if (auto e = check_html_size(out, "</title><style>")) return e;
  // Written without HTML escaping, because browsers do not decode character references inside a
  // style element. Request text must therefore be made harmless to the markup while the sheet is
  // built.
  if (auto e = check_html_size(out, style_sheet(writer.request))) return e;
  if (auto e = check_html_size(out, "</style></head><body><main class=\"kova-document\">")) return e;

  std::string_view body = markdown;
  if (auto end = syntax::front_matter_end(markdown)) body = markdown.substr(*end);
  auto definitions = collect_body_definitions(body);
  if (!definitions) return definitions.message();
  writer.link_definitions = std::move(definitions->links);
  writer.footnote_labels = std::move(definitions->footnotes);
  // A view into the caller's markdown, not a copy, so that text must outlive the use of this
  // field. The piece offsets below count from the same start.
  writer.page_text = body;
  // The page is written piece by piece; the structure budget holds per piece, as the parse does.
  HighlightPrefetch prefetch(HighlightPrefetch::default_workers());
  writer.prefetch = &prefetch;
  // Declared after prefetch and therefore destroyed before it, so the writer's pointer is cleared
  // on each return path while the object still exists.
  struct Detach {
    HtmlWriter& w;
    ~Detach() { w.prefetch = nullptr; }
  } detach{writer};
  // Lives outside the loop because piece_text may view it while a piece is written. Its memory is
  // also reused from piece to piece.
  std::string with_stubs;
  // An empty body skips the loop and still gives a complete page. Progress is reported before a
  // piece is written, so it starts at 0 and stays below the full size here.
  for (size_t at = 0; at < body.size();) {
    report_export_progress(out.deadline, at, body.size());
    const size_t end = next_chunk_end(body, at, kChunkBytes);
    const std::string_view piece = body.substr(at, end - at);
    at = end;
    std::string_view text = piece;
    if (std::string stubs = footnote_stubs(piece, writer.footnote_labels); !stubs.empty()) {
      // Stubs go after the piece, so offsets within the piece itself do not shift.
      with_stubs.assign(piece);
      with_stubs += stubs;
      text = with_stubs;
    }
    writer.piece_text = text;
    // Measured from piece, not text: text may point into with_stubs, and subtracting pointers is
    // valid only within one buffer.
    writer.piece_offset = static_cast<size_t>(piece.data() - body.data());
    // Marks where the document's own text ends. A piece of 1000 bytes with 40 bytes of stubs has
    // 1040 bytes of text and a piece_end of 1000.
    writer.piece_end = piece.size();
    // Only the counters of the piece start again. used_ids, footnote_numbers and heading_count are
    // left as they are and carry over to the next piece.
    writer.event_count = 0;
    writer.piece_headings = 0;
    // Must get the same text that write_blocks parses, stubs included, and starts first so that
    // highlighting can run ahead of the writing.
    prefetch.start(text);
    if (auto e = html::write_blocks(writer, text, 0)) return e;
  }
  // piece_text may still view with_stubs, which ends with this function, so the piece fields
  // return to their initial values.
  writer.piece_text = {};
  writer.piece_offset = 0;
  writer.piece_end = std::string_view::npos;

  // Read only after the body, since writing blocks can add notes. The list belongs to the caller,
  // so notes already in it at entry are shown too.
  if (!writer.notes.empty()) {
    const std::string& language = writer.request.language;
    if (auto e = check_html_size(out, "<aside class=\"footnote\"><strong>")) return e;
    if (auto e = escape_html_into(out, export_texts::text(language, "export.notesTitle"), EscapeMode::Text))
      return e;
    if (auto e = check_html_size(out, "</strong><ul>")) return e;
    for (const char* note : writer.notes) {
      if (auto e = check_html_size(out, "<li>")) return e;
      // The list holds catalogue keys, which become text in the request's language only here. That
      // text is escaped like any other.
      if (auto e = escape_html_into(out, export_texts::text(language, note), EscapeMode::Text)) return e;
      if (auto e = check_html_size(out, "</li>")) return e;
    }
    if (auto e = check_html_size(out, "</ul></aside>")) return e;
  }
  return check_html_size(out, "</main></body></html>\n");
}

}  // namespace kova::document_export
