// HTML pieces: details, summaries, comments, aligned paragraphs, image tags, literals.
#include "document_render/html_fragments.h"

#include <algorithm>
#include <cctype>

#include "document_render/front_matter_card.h"
#include "document_render/html_block_render.h"
#include "editing/comments.h"
#include "editing/editing_rules.h"
#include "editing/html_tags.h"
#include "objects/image_properties.h"
#include "common/syntax.h"

namespace kova::markdown_render {

namespace {

// The result still points into the caller's text, which lets push_html_fragment work out offsets
// from it. The cast matters: std::isspace is undefined for negative values, which bytes of
// non-ASCII text can be as plain char.
std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }

// Pushes one entry on each of two stacks: the frame's node index and top, for its height later,
// and the block start, which is the fold key. With z = 1 and an em of 16 the left edge moves in by
// 18 + 12.8 = 30.8; the 18 is the gutter where the summary's toggle goes.
void open_details(BlockBuilder& b, uint64_t block_start) {
  const float z = b.zoom(), t = b.em();
  b.settle_margin();
  b.details_frames.push_back({b.nodes.size(), b.y});
  b.nodes.emplace_back(StyledRect{{b.left, b.y, b.right - b.left, 0}, 6.0f * z, ColorRef::role(1), ColorRef::role(8)});
  b.details_starts.push_back(block_start);
  b.left += 18.0f * z + 0.8f * t;
  b.right -= 0.8f * t;
  b.y += 0.5f * t;
}

// Undoes open_details with the same amounts, so zoom and em must not have changed in between. A
// closing tag with no open details does nothing, which keeps the edges from drifting outwards.
void close_details(BlockBuilder& b) {
  if (b.details_starts.empty()) return;
  const float z = b.zoom(), t = b.em();
  b.details_starts.pop_back();
  b.left -= 18.0f * z + 0.8f * t;
  b.right += 0.8f * t;
  b.y += 0.5f * t;
  if (!b.details_frames.empty()) {
    const auto [index, top] = b.details_frames.back();
    b.details_frames.pop_back();
    if (index < b.nodes.size())
      if (auto* frame = std::get_if<StyledRect>(&b.nodes[index])) frame->box.height = b.y - top;
  }
  b.request_margin(t);
}

// Places the toggle first, then the text, then moves the toggle to fit the text. The toggle
// belongs to the innermost open details and carries its block start as key; a summary outside any
// details gets none.
void push_summary(BlockBuilder& b, std::string_view piece, uint64_t block_start, const html_table::HtmlBlock* entry) {
  b.flush_text();
  // Taken after the flush, so earlier text can't be mistaken for the summary's nodes.
  const size_t first = b.nodes.size();
  RunStyle style = RunStyle::with_token(1);
  style.bold = 1;
  b.settle_margin();
  const float z = b.zoom();
  if (!b.details_starts.empty()) {
    const uint64_t k = b.details_starts.back();
    b.nodes.emplace_back(FoldToggle{static_cast<uint8_t>(b.closed_details.count(k) ? 0 : 1), b.left - 18.0f * z, b.y,
                                    16.0f * z, k});
  }
  if (entry) {
    // push_parsed_block overwrites the builder's style, so it is put back for what follows.
    const RunStyle previous = b.style;
    push_parsed_block(b, *entry, {}, {}, style);
    b.style = previous;
  } else {
    b.push_html_block(piece, block_start, style);
    // An empty summary gets a caret stop right after its opening tag. The tag's end counts from
    // the start of the piece, which is also where block_start points.
    if (b.inline_text.empty())
      if (const auto tag = syntax::parse_html_tag(piece, 0)) b.push_caret_stop(block_start + tag->end);
  }
  // The text must be a node by now, or the search below finds no line to align with.
  b.flush_text();
  // The toggle sits in the middle of the summary's first line.
  if (first < b.nodes.size()) {
    if (auto* toggle = std::get_if<FoldToggle>(&b.nodes[first])) {
      for (size_t i = first + 1; i < b.nodes.size(); ++i) {
        if (const auto* box = std::get_if<TextBox>(&b.nodes[i])) {
          // With z = 1 and a line height of 24 the 16 high toggle moves down by (24 - 16) / 2 = 4.
          toggle->y = box->y + (box->layout->line_height - 16.0f * z) / 2.0f;
          break;
        }
      }
    }
  }
  b.request_margin(0.5f * b.em());
}

// Earlier text is flushed before the alignment changes, and this text before it is reset. If the
// closing tag is not in this piece the alignment stays on for the pieces that follow, until one
// that is just the closing tag resets it.
void push_aligned_paragraph(BlockBuilder& b, std::string_view s, std::string_view piece, uint64_t block_start,
                            bool closes) {
  b.flush_text();
  b.align = html_tags::align_attribute(s);
  RunStyle style = RunStyle::with_token(0);
  if (const ContainerFrame* q = b.innermost_quote()) style = RunStyle::with_token(q->color == 255 ? 5 : q->color);
  b.push_html_block(piece, block_start, style);
  b.flush_text();
  if (closes) b.align.reset();
}

}  // namespace

// The first matching case wins, so their order matters: front matter before anything read as HTML,
// the two contents markers before comments in general, aligned paragraphs and summaries before the
// search for an image tag.
void push_html_fragment(BlockBuilder& b, std::string_view text, uint64_t block_start, uint64_t block_end,
                        const html_table::HtmlBlock* entry) {
  size_t e = text.size();
  while (e > 0 && text[e - 1] == '\n') --e;
  // Cut only at the end, so offsets in the piece are offsets in the text. The trimmed s serves for
  // content and positions, the lowercase copy l only for comparing tag names.
  const std::string_view piece = text.substr(0, e);
  const std::string_view s = trim_ascii(piece);
  const std::string l = syntax::ascii_lowercase(s);

  // Both starts must be 0: in a window further down, a block at offset 0 is not the document's
  // start.
  if (block_start == 0 && b.options.window_start == 0 && syntax::front_matter_end(text)) {
    push_front_matter_card(b, text);
    return;
  }
  if (l == "<details>" || (l.size() >= 9 && starts_with(l, "<details ")) || l == "</details>") {
    b.flush_text();
    if (starts_with(l, "</")) close_details(b);
    else open_details(b, block_start);
    return;
  }
  // The markers around a table of contents push nothing.
  if (l == "<!-- toc -->" || l == "<!-- /toc -->") return;
  if (s.size() >= 4 && starts_with(s, "<!--") && ends_with(s, "-->")) {
    if (s.find('\n') == std::string_view::npos) {
      if (const std::optional<std::string> comment = comments::parse_comment_block(s)) {
        // s may start after some indent. With block_start 100 and two leading spaces the chip
        // begins at 102.
        const uint64_t cs = block_start + static_cast<uint64_t>(s.data() - text.data());
        b.inline_text.push_comment_chip(*comment, cs, cs + s.size(), b.font_size, b.options, b.window);
        return;
      }
    }
    std::string_view body = s;
    while (starts_with(body, "<!--")) body.remove_prefix(4);
    while (ends_with(body, "-->")) body.remove_suffix(3);
    b.push_comment(std::string(trim_ascii(body)), block_start, block_start + e);
    return;
  }
  // A paragraph that holds an image is passed on to the image case below, which reads the
  // alignment itself.
  if (starts_with(l, "<p") && l.find("align=") != std::string::npos && l.find("<img") == std::string::npos) {
    push_aligned_paragraph(b, s, piece, block_start, l.find("</p>") != std::string::npos);
    return;
  }
  if (l == "</p>") {
    b.align.reset();
    return;
  }
  if (l.size() >= 8 && starts_with(l, "<summary")) {
    push_summary(b, piece, block_start, entry);
    return;
  }
  if (const std::optional<editing_rules::ImgTag> img = editing_rules::find_img_tag(b.source, block_start, block_end)) {
    b.flush_text();
    auto attribute = [&](const char* name) {
      const auto it = img->attributes.find(name);
      return it == img->attributes.end() ? std::string() : it->second;
    };
    const auto width_it = img->attributes.find("width");
    const kova::WidthSpec width = width_it == img->attributes.end() ? kova::WidthSpec{} : kova::image_width_spec(width_it->second);
    // The alignment found in this piece wins over one left open by an earlier paragraph.
    std::optional<std::string> align = html_tags::align_attribute(s);
    if (!align) align = b.align;
    b.push_image(attribute("src"), attribute("alt"), width, align, img->start, img->end);
    return;
  }
  // A piece of nothing but line feeds pushes nothing.
  if (e > 0) b.push_literal_source(piece, block_start);
}

}  // namespace kova::markdown_render
