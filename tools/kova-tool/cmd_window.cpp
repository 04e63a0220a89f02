// kova-tool window FILE START END: the editor's parse of the window
// [START, END) of a document (byte offsets), as one JSON document: the
// containers open where the window begins (the text in front is its lead), events,
// inline marks, nodes, details blocks, semantic HTML tables, HTML blocks,
// empty lines, labels and the heap estimate.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "kova_mark/parse.h"
#include "records/history.h"
#include "tool.h"

namespace md = kova::markdown_parser;
using Json = nlohmann::ordered_json;

namespace {

// Optional keys are left out, not written as null, so a reader of the JSON must test for them: tag
// appears on start and end events only, and text only when it is not empty.
Json event_json(const kova::WindowEvent& e) {
  Json j;
  j["kind"] = md::to_string(e.kind);
  if (e.kind == md::EventKind::start || e.kind == md::EventKind::end) {
    j["tag"] = md::to_string(e.tag);
    if (e.tag == md::Tag::heading) j["level"] = e.level;
    // Without the flag a list event gets no start_number at all, so a number left at its default
    // is never shown as a real one.
    if (e.tag == md::Tag::list && e.flag) j["start_number"] = e.number;
    if (e.tag == md::Tag::link || e.tag == md::Tag::image) {
      j["form"] = md::to_string(e.link_form);
      j["destination"] = e.destination;
      j["title"] = e.title;
    }
  }
  if (!e.text.empty()) j["text"] = e.text;
  j["start"] = e.start;
  j["end"] = e.end;
  return j;
}

// Shared by both table forms: run_window adds row, column and spans to the result for a grid cell,
// and uses it as it stands for an html_tables item.
Json cell_json(const kova::html_table::SemanticCell& c) {
  // The inner pair of numbers becomes a two-element array; nlohmann makes an object only of pairs
  // that begin with a string.
  Json j{{"start", c.element_start}, {"end", c.element_end}, {"content", {c.content_start, c.content_end}},
         {"text", kova::collect_node_text(c.nodes)}};
  if (c.align) j["align"] = *c.align;
  return j;
}

// Digits only, checked before stoull, which would itself accept "-1", "+5" or leading blanks. On
// false, out keeps its old value.
bool parse_offset(const std::string& s, uint64_t& out) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stoull(s);
  return true;
}

// Returns 2 for wrong arguments or offsets, 1 for an unreadable file and 0 once the JSON is
// written. Messages go to stderr, so stdout carries nothing but the document.
int run_window(const std::vector<std::string>& args) {
  uint64_t start = 0, end = 0;
  if (args.size() != 3 || !parse_offset(args[1], start) || !parse_offset(args[2], end)) {
    std::cerr << "usage: kova-tool window FILE START END\n";
    return 2;
  }
  // Binary, so that offsets count the file's bytes as stored, with no line-end translation.
  std::ifstream in(args[0], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << args[0] << "\n";
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A UTF-8 continuation byte has the form 10xxxxxx. With "é" (C3 A9) at offset 0, offset 1 gives
  // A9 & C0 = 80 and is refused, while 0 and 2 pass. A cut inside a character would leave strings
  // that are not UTF-8, on which dump throws. The end of the text counts as a boundary and is not
  // read.
  auto boundary = [&](uint64_t at) {
    return at == text.size() || (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
  };
  // START equal to END passes: an empty window is allowed.
  if (start > end || end > text.size() || !boundary(start) || !boundary(end)) {
    std::cerr << "START and END must be character boundaries with START <= END <= " << text.size() << "\n";
    return 2;
  }
  // The parse receives only the window's own bytes, so the identity carries where they sit in the
  // file.
  kova::WindowIdentity identity;
  identity.window_start = start;
  identity.window_end = end;
  // The document in front of the window is its lead: a window begun inside a quote or a list
  // item gets those containers as its prefix.
  auto w = kova::parse::parse_window(identity, std::make_shared<const std::string>(text.substr(start, end - start)),
                                     kova::ParseContext{}, std::string_view(text).substr(0, start));
  Json out;
  // Set to an array before the loop, here and for the lists below, so that an empty one prints as
  // [] and not null.
  out["container_prefix"] = Json::array();
  for (const auto& c : w.container_prefix) {
    using Kind = kova::parse::WindowContainer::Kind;
    Json j{{"kind", c.kind == Kind::Quote ? "quote" : c.kind == Kind::ListItem ? "item" : "indent"}};
    if (c.kind == Kind::ListItem) {
      j["ordered"] = c.ordered;
      if (c.ordered) j["number"] = c.number;
    }
    out["container_prefix"].push_back(std::move(j));
  }
  out["events"] = Json::array();
  for (const auto& e : w.events) out["events"].push_back(event_json(e));
  out["marks"] = Json::array();
  for (const auto& m : w.marks) {
    out["marks"].push_back({{"format", kova::records::inline_format_name(m.format)},
                            {"open", {m.open_start, m.open_end}},
                            {"close", {m.close_start, m.close_end}}});
  }
  out["nodes"] = Json::array();
  for (const auto& n : w.nodes) {
    Json j{{"kind", n.kind}, {"start", n.start}, {"end", n.end}};
    // Tests whether a parent is present, not its value: a parent of 0 prints as 0, and only a node
    // without one gets null.
    j["parent"] = n.parent ? Json(*n.parent) : Json(nullptr);
    out["nodes"].push_back(j);
  }
  out["details"] = Json::array();
  for (const auto& d : w.details) {
    out["details"].push_back({{"start", d.start}, {"end", d.end}, {"summary_start", d.summary_start},
                              {"body_start", d.body_start}, {"body_end", d.body_end}, {"open", d.open}});
  }
  out["html_grids"] = Json::array();
  for (const auto& t : w.html_grids) {
    Json cells = Json::array();
    for (const auto& c : t.cells) {
      Json j = cell_json(c);
      j["row"] = c.row;
      j["column"] = c.column;
      j["row_span"] = c.row_span;
      j["column_span"] = c.column_span;
      j["header"] = c.header;
      if (!c.column_widths.empty()) j["widths"] = c.column_widths;
      cells.push_back(std::move(j));
    }
    out["html_grids"].push_back(
        {{"start", t.start}, {"end", t.end}, {"rows", t.rows}, {"columns", t.columns}, {"cells", std::move(cells)}});
  }
  out["html_tables"] = Json::array();
  for (const auto& b : w.html_tables) {
    Json items = Json::array();
    for (const auto& c : b.items) items.push_back(cell_json(c));
    Json j{{"label", b.label}, {"start", b.start}, {"end", b.end}, {"container", b.container}};
    if (b.heading_level) j["heading_level"] = *b.heading_level;
    j["items"] = std::move(items);
    out["html_tables"].push_back(std::move(j));
  }
  out["empty_lines"] = w.empty_lines;
  out["labels"] = w.context.labels;
  // Measured on the whole model: the loops above only read w and move nothing out of it.
  out["heap_bytes"] = kova::parse::model_heap_bytes(w);
  std::string s = out.dump(2) + "\n";
  std::fwrite(s.data(), 1, s.size(), stdout);
  return 0;
}

// Constructed before main looks the command up by name. usage() prints the name itself, so this
// text starts with the arguments.
const kova::tool::Registration window_reg{"window", "FILE START END  the editor's parse of a byte window as JSON", run_window};

}  // namespace
