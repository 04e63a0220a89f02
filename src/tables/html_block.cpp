/*
 * Turns HTML block elements in a text into blocks made of aligned inline items and tables. The two
 * parse functions bound a source range and hand each parsed element to read_html_block_element,
 * which accepts or rejects the tag and has read_block_content walk the children. That walk
 * recurses through nested blocks, and every level appends to the same two vectors, so items come
 * out in source order. An unsupported piece fails the whole block, and the partly filled vectors
 * are dropped with it.
 */
#include "tables/html_block.h"

#include <algorithm>

#include "common/ascii.h"

namespace kova::html_table {

namespace {

// True for an empty view too. Only ASCII blanks count, so a non-breaking space is content, whether
// written as a character or as an entity.
bool is_ascii_blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; });
}

bool is_block_child(const HtmlElement& c) {
  return c.name == "p" || c.name == "div" || c.name == "table" || c.name == "section";
}

// An attribute that is present but empty still gives a value, which stops an outer alignment from
// being inherited.
std::optional<std::string> align_of(const HtmlElement& el) {
  const std::string* a = el.attribute("align");
  return a ? std::optional(*a) : std::nullopt;
}

// One paragraph item aligned as its container says.
void append_item(const HtmlElement& container, uint64_t element_start, uint64_t element_end, uint64_t content_start,
                 uint64_t content_end, std::vector<InlineNode> nodes, std::vector<FormatSpan> spans,
                 std::vector<SemanticCell>& items) {
  SemanticCell item;
  item.nodes = std::move(nodes);
  item.spans = std::move(spans);
  item.align = align_of(container);
  item.element_start = element_start;
  item.element_end = element_end;
  item.content_start = content_start;
  item.content_end = content_end;
  // Taken before the push, so row equals the item's own index, counted across all nesting levels.
  item.row = items.size();
  items.push_back(std::move(item));
}

bool read_inline_children(std::string_view text, const std::vector<const HtmlElement*>& children,
                          std::vector<InlineNode>& nodes, std::vector<FormatSpan>& spans) {
  for (const HtmlElement* c : children) {
    if (!read_inline_html(text, *c, {}, std::nullopt, nodes, spans)) return false;
  }
  // Has to wait until all children are read, since whether an image stands alone depends on the
  // whole list.
  collapse_lone_image(text, nodes);
  return true;
}

}  // namespace

// Drops the blanks around a single image: newline, image, newline becomes just the image. Any
// other object, a second image, or text that is marked, linked or not blank leaves the list
// untouched.
void collapse_lone_image(std::string_view text, std::vector<InlineNode>& nodes) {
  std::size_t images = 0;
  for (const InlineNode& n : nodes) {
    if (!n.object) {
      // Comparing with the source slice keeps blanks that were written another way, for instance
      // as a character reference.
      if (!n.marks.empty() || n.link || n.text != text.substr(n.source_start, n.source_end - n.source_start) ||
          !is_ascii_blank(n.text)) {
        return;
      }
    } else if (kind_of(*n.object) == InlineObjectKind::Image) {
      ++images;
    } else {
      return;
    }
  }
  if (images != 1) return;
  std::erase_if(nodes, [](const InlineNode& n) { return !n.object; });
}

// Turns the collected inline siblings into one item and empties the run. An empty run returns
// false, which callers would take for failure, so they test for it first. A blank run succeeds
// without adding an item.
bool flush_inline_run(std::string_view text, const HtmlElement& container, std::vector<const HtmlElement*>& run,
                      std::vector<SemanticCell>& items) {
  if (run.empty()) return false;
  const uint64_t from = run.front()->start, to = run.back()->end;
  if (!is_ascii_blank(text.substr(from, to - from))) {
    std::vector<InlineNode> nodes;
    std::vector<FormatSpan> spans;
    if (!read_inline_children(text, run, nodes, spans)) return false;
    // No element of its own wraps the run, so the element and content ranges are the same.
    append_item(container, from, to, from, to, std::move(nodes), std::move(spans), items);
  }
  run.clear();
  return true;
}

bool read_block_content(std::string_view text, const HtmlElement& element, std::vector<SemanticCell>& items,
                        std::vector<SemanticTable>& tables) {
  if (!attributes_within(element, {"id", "class", "align", "title"})) return false;
  const std::string& name = element.name;
  const bool may_hold_blocks = name == "p" || name == "div" || name == "section" || name == "summary";
  if (may_hold_blocks && std::any_of(element.children.begin(), element.children.end(), is_block_child)) {
    if ((name == "p" || name == "summary") &&
        std::any_of(element.children.begin(), element.children.end(),
                    [](const HtmlElement& c) { return c.name == "table"; })) {
      return false;
    }
    // Points into element.children, which must not change while the run is in use.
    std::vector<const HtmlElement*> run;
    for (const HtmlElement& c : element.children) {
      if (!is_block_child(c)) {
        run.push_back(&c);
        continue;
      }
      // Inline content before a block is written out first to keep source order.
      if (!run.empty() && !flush_inline_run(text, element, run, items)) return false;
      if (c.name == "table") {
        auto table = read_semantic_table(text, c.start, c.end);
        if (!table) return false;
        tables.push_back(std::move(*table));
        continue;
      }
      // Marks where the child's items begin, so that alignment is passed down to those alone.
      const std::size_t first = items.size();
      if (!read_block_content(text, c, items, tables)) return false;
      if (auto align = align_of(element)) {
        for (std::size_t k = first; k < items.size(); ++k) {
          // Inner levels have already filled theirs, so the nearest alignment wins: in a centred
          // div, a right-aligned paragraph stays right and a plain one becomes centred.
          if (!items[k].align) items[k].align = align;
        }
      }
    }
    return run.empty() || flush_inline_run(text, element, run, items);
  }
  // Without block children the element becomes exactly one item, even when it has no content.
  std::vector<const HtmlElement*> children;
  for (const HtmlElement& c : element.children) children.push_back(&c);
  std::vector<InlineNode> nodes;
  std::vector<FormatSpan> spans;
  if (!read_inline_children(text, children, nodes, spans)) return false;
  append_item(element, element.start, element.end, element.content_start, element.content_end, std::move(nodes),
              std::move(spans), items);
  return true;
}

std::optional<HtmlBlock> read_html_block_element(std::string_view text, HtmlElement element) {
  const std::string& name = element.name;
  HtmlBlock block;
  if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
    block.heading_level = static_cast<uint8_t>(name[1] - '0');
    if (auto it = element.attributes.find("align"); it != element.attributes.end()) {
      // Changed in place before read_block_content runs, because the items copy their alignment
      // from this attribute.
      for (char& c : it->second) c = ascii::lower(c);
    }
  } else if (name != "p" && name != "div" && name != "section" && name != "summary") {
    return std::nullopt;
  }
  if (!read_block_content(text, element, block.items, block.tables)) return std::nullopt;
  // A div with class note and id top is labelled with its tag, then .note, then #top.
  block.label = "<" + name + ">";
  if (const std::string* cls = element.attribute("class"); cls && !cls->empty()) block.label += " ." + *cls;
  if (const std::string* id = element.attribute("id"); id && !id->empty()) block.label += " #" + *id;
  block.start = element.start;
  block.end = element.end;
  block.container = name == "div" || name == "section";
  return block;
}

std::optional<HtmlBlock> parse_html_block(std::string_view text, uint64_t end) {
  if (end > text.size() || !is_char_boundary(text, end)) return std::nullopt;
  text = text.substr(0, end);  // what lies past the end cannot be part of the block
  uint64_t at = skip_white_space(text, 0, end);
  auto element = parse_element(text, at);
  if (!element || element->end > end || !is_white_space_only(text.substr(element->end, end - element->end))) {
    return std::nullopt;
  }
  return read_html_block_element(text, std::move(*element));
}

// Keeps only the items, so a div holding nothing but a table gives an empty list, not nullopt.
std::optional<std::vector<SemanticCell>> read_html_items(std::string_view text) {
  auto block = parse_html_block(text, text.size());
  if (!block) return std::nullopt;
  return std::move(block->items);
}

std::optional<std::vector<HtmlBlock>> parse_tag_run(std::string_view text, uint64_t start, uint64_t end) {
  if (start > end || end > text.size()) return std::nullopt;
  // Elements must end within the range: reading no further keeps a run of
  // short ranges linear.
  text = text.substr(0, end);
  std::vector<HtmlBlock> out;
  uint64_t at = skip_white_space(text, start, end);
  while (at < end) {
    auto element = parse_element(text, at);
    if (!element || element->end > end) return std::nullopt;
    auto block = read_html_block_element(text, std::move(*element));
    if (!block) return std::nullopt;
    out.push_back(std::move(*block));
    // Progress depends on parse_element having moved at past the element it read.
    at = skip_white_space(text, at, end);
  }
  // An empty or blank range counts as no run at all.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace kova::html_table

namespace kova {

std::string collect_node_text(const std::vector<html_table::InlineNode>& nodes) {
  std::string out;
  for (const html_table::InlineNode& n : nodes) out += n.text;
  return out;
}

}  // namespace kova
