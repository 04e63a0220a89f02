/*
 * Plans the clickable layer over a rendered document as plain data, and answers related caret and
 * scrolling questions. The planner checks the gate, then passes the inputs and the growing layer
 * to helpers that walk the render tree, match boxes to parsed nodes by source offset and append
 * controls. Boxes are shifted by the layout origin into view coordinates, while menu items are
 * placed from the menu's own corner. Nothing is kept between calls: caret, open menu and armed
 * state arrive with the inputs. Tree, parsed window and text must describe the same content,
 * because offsets from one index the others.
 */
#include "editor_view/node_controls.h"

#include <QFontMetricsF>
#include <algorithm>

#include "app/motion.h"
#include "editing/code_blocks.h"
#include "editor_view/ui_text.h"
#include "framework/app.h"
#include "framework/overlay.h"
#include "kova_mark/dialect.h"

namespace kova::editor_view::node_controls {

using markdown_render::CalloutIcon;
using markdown_render::LinkArea;
using markdown_render::Region;
using markdown_render::TextBox;

// The position in this table matters: it is the row in the menu, and it is compared with the icon
// number of the drawn callout to highlight the current type. The key doubles as the item's id and
// as the text written into the source.
const CalloutType kCalloutTypes[5] = {
    {"NOTE", "editor.callout.note", "icons/info.svg"},
    {"TIP", "editor.callout.tip", "icons/callout-tip.svg"},
    {"IMPORTANT", "editor.callout.important", "icons/callout-important.svg"},
    {"WARNING", "editor.callout.warning", "icons/alert-triangle.svg"},
    {"CAUTION", "editor.callout.caution", "icons/callout-caution.svg"},
};

// Items already start one padding down, so only the bottom padding is added to the lowest item's
// edge. The details menu has three rows of 28.2 from 5 to 89.6, which gives a height of 94.6. With
// no items the height is just the padding.
QRectF Menu::box() const {
  float h = 0;
  for (const Control& c : items) h = std::max(h, static_cast<float>(c.rect.bottom()));
  return QRectF(0, 0, width, h + padding);
}

namespace {

// Matches the exact start offset, not containment, and gives null when nothing fits. The pointer
// refers into the window's own node list, so it must not outlive that list or a change to it.
const WindowNode* node_named_at(const parse::ParsedWindow& w, std::string_view kind, uint64_t start) {
  for (const WindowNode& n : w.nodes)
    if (n.kind == kind && n.start == start) return &n;
  return nullptr;
}

// Every link control carries the same id, so the source offset in the index is what tells two
// links apart.
void add_links(const Inputs& in, Layer& layer) {
  for (const auto& node : in.tree->nodes) {
    const auto* link = std::get_if<LinkArea>(&node);
    if (!link) continue;
    Control c;
    c.id = "node-link";
    c.index = link->offset;
    c.rect = QRectF(in.ox + link->box.x, in.oy + link->box.y, link->box.width, link->box.height);
    c.radius = 4;
    c.action = Action::FollowLink;
    c.target = link->target;
    layer.controls.push_back(std::move(c));
  }
}

// The consent buttons along the bottom of a remote picture's notice, where its box leaves room.
void add_remote_consent(const Inputs& in, Layer& layer) {
  const float z = in.zoom, row = markdown_render::kRemoteConsentRow * z, pad = 12.0f * z, gap = 8.0f * z;
  QFont font;
  // Qt accepts only pixel sizes above zero, so a very small zoom is held at 1.
  font.setPixelSize(std::max(1, static_cast<int>(12.0f * z)));
  const QFontMetricsF metrics(font);
  for (const auto& node : in.tree->nodes) {
    const auto* img = std::get_if<markdown_render::ImageBox>(&node);
    if (!img || !img->remote_blocked) continue;
    float x = in.ox + img->box.x + pad;
    // The row is measured up from the bottom edge of the box, one padding above it.
    const float y = in.oy + img->box.y + img->box.height - pad - row;
    const float right = in.ox + img->box.x + img->box.width - pad;
    for (const auto& [action, key] : {std::pair{Action::LoadRemoteImages, "editor.loadRemoteImages"},
                                      std::pair{Action::AlwaysLoadRemoteImages, "editor.alwaysLoadRemoteImages"}}) {
      Control c;
      c.id = action == Action::LoadRemoteImages ? "load-remote-images" : "always-load-remote-images";
      c.index = img->range_start;
      c.text = i18n::ui_qtext(key);
      c.font_size = 12.0f * z;
      const float w = static_cast<float>(metrics.horizontalAdvance(c.text)) + 20.0f * z;
      // Stops at the first button that does not fit, so the second can be missing while the first
      // is shown, but not the other way round. At zoom 1 in a box 200 wide, buttons may span 12 to
      // 188: a first one 120 wide ends at 132, a second would start at 140 and end at 260, so it
      // is dropped.
      if (x + w > right) break;
      c.rect = QRectF(x, y, w, row);
      c.radius = 4.0f * z;
      c.action = action;
      c.start = img->range_start;
      c.end = img->range_end;
      layer.controls.push_back(std::move(c));
      x += w + gap;
    }
  }
}

void add_diagram_toolbar(const Inputs& in, const Region& region, Layer& layer) {
  const WindowNode* block = nullptr;
  // The controls act on the whole code block, so the region's start is traced back to the code
  // node that contains it. The end is exclusive, so a region starting exactly there belongs to
  // what follows. Without such a node no toolbar is planned.
  for (const WindowNode& n : in.parsed->nodes)
    if (n.kind == "code" && n.start <= region.range_start && region.range_start < n.end) {
      block = &n;
      break;
    }
  if (!block) return;
  const float z = in.zoom;
  Control strip;
  strip.id = "diagram-toolbar";
  strip.index = block->start;
  strip.rect = QRectF(in.ox + region.box.x, in.oy + region.box.y, region.box.width, 32 * z);
  strip.action = Action::DiagramStrip;
  strip.start = block->start;
  strip.end = block->end;
  Control full;
  full.id = "diagram-fullscreen";
  full.index = block->start;
  full.rect = QRectF(strip.rect.right() - 32 * z, strip.rect.top(), 32 * z, 32 * z);
  full.radius = 3 * z;
  full.tooltip = i18n::ui_qtext("editor.viewLarger");
  full.icon = "icons/maximize.svg";
  full.icon_size = 16 * z;
  full.action = Action::DiagramFullWindow;
  full.start = block->start;
  full.end = block->end;
  // The button covers the last 32 zoomed units of the strip, so it overlaps it. The strip is added
  // first, and code walking the list in order meets the button after it.
  layer.controls.push_back(std::move(strip));
  layer.controls.push_back(std::move(full));
}

void add_region_buttons(const Inputs& in, const Region& region, Layer& layer) {
  const std::string_view name = region.name;
  // The 62 covers two buttons of 24, the gap of 4 between them and 10 left free at the right edge.
  const float x = in.ox + region.box.x + region.box.width - 62, y = in.oy + region.box.y + 8;
  // Only comment regions fade, and only while the caret is outside them; a caret exactly at the
  // end counts as outside.
  const bool dim = name == "comment" && (in.caret < region.range_start || in.caret >= region.range_end);
  float at = x;
  for (uint8_t kind = 0; kind < 2; ++kind) {
    // The table of contents has no edit button. Skipping it does not advance the position, so its
    // delete button takes the left slot.
    if (kind == 0 && name == "toc") continue;
    Control c;
    // Name, kind and start together keep the ids apart: the delete button of front matter at
    // offset 0 becomes "block-front-matter-1-0".
    c.id = "block-" + std::string(name) + "-" + std::to_string(kind) + "-" + std::to_string(region.range_start);
    c.rect = QRectF(at, y, 24, 24);
    c.radius = 4;
    c.icon = kind == 0 ? "icons/square-pen.svg" : "icons/trash-2.svg";
    c.icon_size = 14;
    c.opacity = dim ? 0.45f : 1.0f;
    c.action = kind == 0 ? Action::RegionEdit : Action::RegionDelete;
    c.start = region.range_start;
    c.end = region.range_end;
    c.region = std::string(name);
    c.confirm = kind == 1 && name == "front-matter";
    // The armed input affects only the button that needs confirming, so other delete buttons keep
    // their normal tooltip while the front matter is armed.
    c.armed = c.confirm && in.front_matter_armed;
    c.tooltip = i18n::ui_qtext(c.armed ? "editor.confirmDeleteFrontMatter" : kind == 0 ? "editor.edit" : "editor.delete");
    layer.controls.push_back(std::move(c));
    at += 24 + 4;
  }
}

// The type text of a callout's first line: after the first "[!", up to the "]" after it.
std::optional<std::pair<uint64_t, uint64_t>> callout_type_range(std::string_view text, uint64_t start) {
  // The search stays on the first line, so a "[!" further down the quote is not taken for its
  // type. For "> [!NOTE] Title" starting at 10, the bracket is at 2 and its close at 8, giving the
  // range 14 to 18, exactly the word NOTE. The start must lie within the text, because substr
  // throws beyond its end.
  size_t line_end = text.find('\n', start);
  if (line_end == std::string_view::npos) line_end = text.size();
  const std::string_view line = text.substr(start, line_end - start);
  const size_t open = line.find("[!");
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = line.find(']', open + 2);
  if (close == std::string_view::npos) return std::nullopt;
  return std::pair<uint64_t, uint64_t>{start + open + 2, start + close};
}

void add_callouts(const Inputs& in, Layer& layer) {
  for (const auto& node : in.tree->nodes) {
    const auto* icon = std::get_if<CalloutIcon>(&node);
    if (!icon) continue;
    // The icon knows only its offset; the quote node starting there supplies the end of the block.
    // An icon without such a quote gets no button.
    const WindowNode* quote = node_named_at(*in.parsed, "quote", icon->offset);
    if (!quote) continue;
    const uint64_t qs = quote->start, qe = quote->end;
    // Both ends are inclusive, so a caret resting just after the last character still counts as
    // inside the callout.
    const bool inside = qs <= in.caret && in.caret <= qe;
    const bool open = in.menu_open && inside;
    uint64_t target = qs;
    bool found = false;
    // Finds where the caret should land when it enters from outside: the first text span, in tree
    // order, that starts after the quote's own start and no later than its end. If there is none,
    // the quote's start remains the target.
    for (const auto& n : in.tree->nodes) {
      const auto* box = std::get_if<TextBox>(&n);
      if (!box) continue;
      for (const auto& span : box->spans)
        if (span.source_start > qs && span.source_start <= qe) {
          target = span.source_start;
          found = true;
          break;
        }
      // The inner break leaves only the span loop; this one ends the search through the boxes.
      if (found) break;
    }
    // Everything in this control and its menu scales with the drawn icon, where a size of 16 means
    // a scale of 1.
    const float s = icon->size / 16.0f;
    Control c;
    c.id = "callout-type";
    c.index = qs;
    c.rect = QRectF(in.ox + icon->x + icon->title_extent, in.oy + icon->y - 4 * s, 24 * s, 24 * s);
    c.radius = 4 * s;
    c.font_size = 12 * s;
    c.text = QStringLiteral("▾");
    c.color_role = static_cast<uint8_t>(icon->icon_color & 0xFF);
    c.opacity = open ? 1.0f : 0.6f;
    c.highlighted = open;
    c.action = Action::CalloutButton;
    c.start = qs;
    c.end = qe;
    c.target_offset = target;
    c.open = open;
    layer.controls.push_back(std::move(c));
    // A layer holds one callout menu. With nested callouts the caret can be inside several, and
    // the first in tree order with a readable type gets it; the others still get their buttons.
    if (!open || layer.callout_menu) continue;
    const auto type = callout_type_range(in.text, qs);
    if (!type) continue;
    Menu menu;
    menu.surface_id = "callout-types-open";
    menu.menu_id = "callout-types";
    menu.at = QPointF(in.ox + icon->x + 22 * s, in.oy + icon->y + 26 * s);
    menu.width = 156 * s;
    menu.padding = 4 * s;
    menu.radius = 8 * s;
    menu.font_size = 13 * s;
    menu.block = qs;
    // A row is as tall as the larger of icon and text line, plus 12 for spacing: at scale 1 that
    // is max(16, 18.2) + 12 = 30.2.
    const float row = std::max(16 * s, 13 * s * 1.4f) + 12 * s;
    for (uint8_t t = 0; t < 5; ++t) {
      Control item;
      item.id = kCalloutTypes[t].key;
      item.rect = QRectF(menu.padding, menu.padding + t * row, menu.width - 2 * menu.padding, row);
      item.radius = 4 * s;
      item.icon = kCalloutTypes[t].icon;
      item.icon_size = 16 * s;
      item.font_size = 13 * s;
      item.text = i18n::ui_qtext(kCalloutTypes[t].label);
      item.highlighted = t == icon->icon;
      item.action = Action::CalloutType;
      // The range covers just the type word, so choosing another type leaves the brackets and any
      // title after them untouched.
      item.start = type->first;
      item.end = type->second;
      item.replacement = kCalloutTypes[t].key;
      menu.items.push_back(std::move(item));
    }
    layer.callout_menu = std::move(menu);
  }
}

void add_details(const Inputs& in, Layer& layer) {
  const dialect::DetailsRecord* d = nullptr;
  for (const auto& r : in.parsed->details) {
    if (!(r.start <= in.caret && in.caret < r.end)) continue;
    // Picks the innermost block by taking the shortest one around the caret, and the earlier start
    // on a tie. With blocks 10 to 100 and 30 to 60 and the caret at 40, the second wins with
    // length 30 against 90.
    if (!d || r.end - r.start < d->end - d->start || (r.end - r.start == d->end - d->start && r.start < d->start))
      d = &r;
  }
  if (!d) return;
  const auto summary = dialect::summary_text_at(*d, in.text);
  const auto p = in.tree->caret_rect(summary.first, false);
  // The button is placed beside the summary's caret position, so a summary the layout cannot
  // locate gets neither button nor menu.
  if (!p) return;
  const float z = in.zoom;
  const float px = in.ox + p->x, py = in.oy + p->y;
  // With a known content width the button sits 28 zoomed units in from the right edge, but not
  // left of the summary. Without one, this fallback makes it land exactly at the summary's x.
  const float right = in.content_width ? in.ox + *in.content_width : px + 28 * z;
  Control button;
  button.id = "details-menu-button";
  button.rect = QRectF(std::max(right - 28 * z, px), py, 22 * z, 22 * z);
  button.font_size = 14 * z;
  button.text = QStringLiteral("⋯");
  button.tooltip = i18n::ui_qtext("editor.detailsOptions");
  button.action = Action::DetailsButton;
  button.start = d->start;
  button.end = d->end;
  button.open = in.menu_open;
  layer.controls.push_back(std::move(button));
  if (!in.menu_open) return;
  Menu menu;
  menu.surface_id = "details-menu-open";
  menu.menu_id = "details-menu";
  menu.at = QPointF(px, py + 20);
  menu.width = 170;
  menu.padding = 5;
  menu.radius = 5;
  menu.font_size = 13;
  menu.block = d->start;
  const size_t tag_end = in.text.find('>', d->start);
  // One past the ">" of the opening tag: for a plain "<details>" at 40 the ">" is at 48, so the
  // range is 40 to 49. If no ">" lies inside the block, the range collapses to its start and
  // covers no text.
  const uint64_t open_end = tag_end == std::string_view::npos || tag_end >= d->end ? d->start : tag_end + 1;
  const float row = 13 * 1.4f + 10;
  struct Option {
    const char* label;  // an application key
    uint64_t start, end;
    std::string text;
  };
  // The first option rewrites just the opening tag; the other two span the whole block. The label
  // and the replacement both depend on the current open state, so they have to be chosen together.
  const Option options[3] = {
      {d->open ? "editor.detailsCollapse" : "editor.detailsExpand", d->start, open_end,
       d->open ? "<details>" : "<details open>"},
      {"editor.detailsUnwrap", d->start, d->end, dialect::compose_details_source(*d, in.text)},
      {"editor.detailsDelete", d->start, d->end, ""},
  };
  for (uint64_t i = 0; i < 3; ++i) {
    Control item;
    item.id = "details-option";
    item.index = i;
    item.rect = QRectF(menu.padding, menu.padding + static_cast<float>(i) * row, menu.width - 2 * menu.padding, row);
    item.font_size = 13;
    item.text = i18n::ui_qtext(options[i].label);
    item.action = Action::DetailsOption;
    item.start = options[i].start;
    item.end = options[i].end;
    item.replacement = options[i].text;
    menu.items.push_back(std::move(item));
  }
  layer.details_menu = std::move(menu);
}

}  // namespace

Layer plan_layer(const Gate& gate, const Inputs& in) {
  Layer layer;
  // Without a layout to read, or with the gate closed, the result is an empty layer with footnote
  // areas off as well.
  if (!gate.shown() || !in.tree || !in.parsed) return layer;
  layer.footnotes = true;
  add_links(in, layer);
  add_remote_consent(in, layer);
  // Links and consent buttons are already in the layer here, so they stay available during
  // composing, dragging or a pending draft, while the controls that act on blocks disappear.
  if (!gate.block_controls()) return layer;
  for (const auto& node : in.tree->nodes) {
    const auto* region = std::get_if<Region>(&node);
    if (!region) continue;
    const std::string_view name = region->name;
    // A region named "rule" gets no controls; any name other than these two falls through to the
    // edit and delete buttons.
    if (name == "diagram-toolbar") add_diagram_toolbar(in, *region, layer);
    else if (name != "rule") add_region_buttons(in, *region, layer);
  }
  add_callouts(in, layer);
  add_details(in, layer);
  return layer;
}

std::optional<uint64_t> caret_code_block(const parse::ParsedWindow& window, uint64_t caret) {
  // Both content ends are inclusive here, so a caret at the very end of the code still counts. A
  // caret outside the content does not end the search; the node scan below gets its turn.
  if (auto fence = code_blocks::fence_info_at(window, caret))
    if (fence->content_start <= caret && caret <= fence->content_end) return fence->block_start;
  const std::string_view text = window.text ? std::string_view(*window.text) : std::string_view();
  for (const WindowNode& n : window.nodes) {
    if (n.kind != "code" || !(n.start <= caret && caret < n.end)) continue;
    // Counts the caret as inside only once a newline lies between the block's start and the caret,
    // which rules out the opening line. For "```cpp" at 100 with its newline at 106, caret 103 is
    // rejected and 107 accepted. The size check comes first because substr would throw for a start
    // beyond the text.
    if (caret <= text.size() && text.substr(n.start, caret - n.start).find('\n') != std::string_view::npos)
      return n.start;
  }
  return std::nullopt;
}

RegionView region_view(const ScrollMetrics& m, float viewport_width, float viewport_height) {
  const float w = viewport_width - m.inset;
  // Each bar takes room from the other axis, so one pass is not enough. Take a viewport of 100 by
  // 100, bars of 10, no inset and content of 95 by 200: the width fits at first, the vertical bar
  // then leaves 90, so a horizontal bar is needed too and the visible area is 90 by 90. The floor
  // of 1 keeps sizes positive in tiny viewports.
  const float first_h = m.content_width > std::max(w, 1.0f) ? m.bar : 0;
  const float first_v = m.content_height > std::max(viewport_height - first_h, 1.0f) ? m.bar : 0;
  RegionView v;
  v.horizontal_bar = m.content_width > std::max(w - first_v, 1.0f) ? m.bar : 0;
  v.height = std::max(viewport_height - v.horizontal_bar, 1.0f);
  v.vertical_bar = m.content_height > v.height ? m.bar : 0;
  v.width = std::max(w - v.vertical_bar, 1.0f);
  return v;
}

std::pair<float, float> clamp_scroll_offset(const ScrollMetrics& m, float viewport_width, float viewport_height,
                                            float x, float y) {
  const RegionView v = region_view(m, viewport_width, viewport_height);
  // Content that fits leaves a largest offset of 0, which pins that axis to its start. In a
  // visible area of 90 by 90 with content of 95 by 200, the limits are 5 and 110, so a wanted (20,
  // -5) becomes (5, 0).
  const float largest_x = std::max(m.content_width - v.width, 0.0f);
  const float largest_y = std::max(m.content_height - v.height, 0.0f);
  return {std::min(largest_x, std::max(x, 0.0f)), std::min(largest_y, std::max(y, 0.0f))};
}

framework::Popover* control_surface(const std::string& id, QWidget* anchor, QPointF at, QWidget* content,
                                    uint8_t placement, int layer) {
  // The surface is anchored to a rectangle 1 wide and 0 high, so it is placed against the given
  // point instead of the anchor widget's whole area.
  auto* pop = new framework::Popover(anchor, anchor, QRectF(at.x(), at.y(), 1, 0));
  pop->setObjectName(QString::fromStdString(id));
  pop->setAutoFillBackground(false);
  // The number is cast unchecked, so callers must pass the value of an existing placement.
  pop->set_placement(static_cast<framework::Placement>(placement));
  pop->set_layer(framework::deferred_layer(layer));
  const auto* motion = framework::App::get().try_global<MotionPreference>();
  pop->set_entrance(motion && motion->reduce_motion);
  pop->set_content(content);
  return pop;
}

}  // namespace kova::editor_view::node_controls
