// The front matter card.
#include "document_render/front_matter_card.h"

#include <algorithm>

#include "document_render/render.h"
#include "document_render/table_cells.h"
#include "i18n/interface_texts.h"

namespace kova::markdown_render {

namespace {

// Treats an empty property like a missing one. The pointer refers into the optional itself, so it
// is good only while the parsed properties live.
const std::string* present(const std::optional<std::string>& v) { return v && !v->empty() ? &*v : nullptr; }

}  // namespace

// Builds the line from whatever is set, and add puts the separator in front of every item but the
// first. An absent date leaves no gap, and with no dates and no unknown keys the result is empty,
// which makes the card skip the row. One unknown key takes the singular text, two or more the
// counted one.
std::string front_matter_meta_line(const front_matter::FrontMatterProperties& p, std::string_view language) {
  auto text = [&](std::string_view key, std::string_view name, const std::string& value) {
    return i18n::fill_placeholders(i18n::app_text(language, key), {{name, value}});
  };
  std::string line;
  auto add = [&](const std::string& item) {
    if (!line.empty()) line += "  ·  ";
    line += item;
  };
  if (const std::string* c = present(p.created)) add(text("render.frontMatterCreated", "date", *c));
  if (const std::string* u = present(p.updated)) add(text("render.frontMatterUpdated", "date", *u));
  if (p.unknown_count > 0)
    add(text(p.unknown_count == 1 ? "render.frontMatterMoreOne" : "render.frontMatterMore", "count",
             std::to_string(p.unknown_count)));
  return line;
}

void push_front_matter_card(BlockBuilder& b, std::string_view text) {
  // e leaves out trailing line feeds; it bounds both what is parsed and the region pushed at the
  // end.
  size_t e = text.size();
  while (e > 0 && text[e - 1] == '\n') --e;
  const front_matter::FrontMatterProperties summary = front_matter::parse(text.substr(0, e));
  const std::string meta = front_matter_meta_line(summary, b.options.language);

  b.flush_text();
  b.settle_margin();
  const float z = b.zoom(), pad = 14.0f * z, w = b.right - b.left;
  const float top = b.y;
  // The height is unknown until the last row is placed, so the background goes in first, to lie
  // under the text, with height 0. It is remembered by index because later pushes may move the
  // nodes in memory.
  const size_t card = b.nodes.size();
  b.nodes.emplace_back(StyledRect{{b.left, top, w, 0}, 8.0f * z, ColorRef::role(0), ColorRef::role(2)});

  SharedLayout badge;
  float badge_extent = 0;
  if (const std::string* status = present(summary.status)) {
    badge = layout_label(b.options, b.window, *status, 20, std::max(0.25f * w, 20.0f));
    badge_extent = badge->outer_width + pad;
  }
  RunStyle heading = RunStyle::with_token(1);
  heading.bold = 1;
  const std::string* title = present(summary.title);
  // The title gets what the badge and a strip of 64 z at the right leave. With z = 1, w = 600 and
  // a badge_extent of 60 that is 600 - 28 - 60 - 64 = 448, so it ends at left + 462, just where
  // the pill starts.
  SharedLayout header = b.layout_run("▤  " + (title ? *title : page_text(b.options, "render.frontMatter")), heading, b.font_size,
                                     b.line_height, std::max(w - 2.0f * pad - badge_extent - 64.0f * z, 32.0f));
  const float header_height = table_cells::height_of(*header);
  b.nodes.emplace_back(TextBox{b.left + pad, top + pad, std::move(header), {}});
  float badge_height = 0;
  if (badge) {
    badge_height = table_cells::height_of(*badge);
    const float pill_x = b.left + w - pad - 64.0f * z - badge_extent;
    b.nodes.emplace_back(
        StyledRect{{pill_x, top + pad, badge_extent, badge_height}, 4.0f * z, ColorRef{}, ColorRef::role(8)});
    b.nodes.emplace_back(TextBox{pill_x + pad / 2.0f, top + pad, std::move(badge), {}});
  }
  b.y = top + pad + std::max(header_height, badge_height);

  if (!meta.empty()) {
    SharedLayout line = layout_label(b.options, b.window, meta, 2, std::max(w - 2.0f * pad, 32.0f));
    const float h = table_cells::height_of(*line);
    b.nodes.emplace_back(TextBox{b.left + pad, b.y + pad / 2.0f, std::move(line), {}});
    b.y += pad / 2.0f + h;
  }

  if (!summary.tags.empty()) {
    b.y += pad / 2.0f;
    // x is where the next chip goes; row is the tallest chip of the current row.
    float x = b.left + pad, row = 0;
    for (const std::string& tag : summary.tags) {
      SharedLayout t = layout_label(b.options, b.window, tag, 2, std::max(w - 3.0f * pad, 20.0f));
      const float chip_w = t->outer_width + pad, chip_h = table_cells::height_of(*t) + 4.0f * z;
      // A chip that is first in its row never wraps, so one too wide for the card can't leave an
      // empty row above it.
      if (x > b.left + pad && x + chip_w > b.right - pad) {
        b.y += row + 6.0f * z;
        row = 0;
        x = b.left + pad;
      }
      b.nodes.emplace_back(StyledRect{{x, b.y, chip_w, chip_h}, 4.0f * z, ColorRef{}, ColorRef::role(8)});
      b.nodes.emplace_back(TextBox{x + pad / 2.0f, b.y + 2.0f * z, std::move(t), {}});
      row = std::max(row, chip_h);
      x += chip_w + 6.0f * z;
    }
    // Inside the loop y moves only on a wrap, so the last row's height is added here.
    b.y += row;
  }

  if (summary.complex) {
    SharedLayout notice =
        layout_label(b.options, b.window, page_text(b.options, "render.frontMatterComplex"), 25, std::max(w - 2.0f * pad, 32.0f));
    const float h = table_cells::height_of(*notice);
    b.nodes.emplace_back(TextBox{b.left + pad, b.y + 6.0f * z, std::move(notice), {}});
    b.y += 6.0f * z + h;
  }

  b.y += pad;
  const float card_height = b.y - top;
  // Now that y stands below the last row and its padding, the background gets its real height.
  std::get<StyledRect>(b.nodes[card]).box.height = card_height;
  b.nodes.emplace_back(Region{{b.left, top, w, card_height}, 0, e, "front-matter"});
  b.request_margin(b.em());
}

}  // namespace kova::markdown_render
