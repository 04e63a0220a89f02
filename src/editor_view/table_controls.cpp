/*
 * Plans, paints and wires the controls drawn around the table at the caret. table_facts reads the
 * table's size and range, plan_controls turns those and the laid-out cell boxes into Button
 * records in view coordinates, and utility_button paints a record and returns the hit box that
 * reports its click. Planning touches no painter or widget. A toolbar item's position from 0 to 9
 * ties its label, action, glyph and element id together. Hover fades live outside the buttons, in
 * a store keyed by element id, because the button objects last for a single render. The size
 * picker is the one part made of widgets, and it reads its preview through hooks each time it
 * paints.
 */
#include "editor_view/table_controls.h"

#include <QFont>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "components/icons.h"
#include "editor_view/view_tables.h"
#include "framework/element_curves.h"
#include "i18n/interface_texts.h"
#include "themes/color.h"

namespace kova::editor_view::table_controls {

using markdown_render::CellBox;

namespace {

struct TableToolbarItem {
  const char* key;
  uint8_t kind;
};
// The index here is the position that table_item_action switches on and paint_glyph draws, so a
// reordered entry has to move in all three places. The separator in plan_controls also assumes
// that the first four entries are the inserts.
constexpr TableToolbarItem kToolbarItems[10] = {
    {"insertRowBeforeFirst", 1}, {"insertColumnBeforeFirst", 3}, {"insertRowAfterLast", 0},
    {"insertColumnAfterLast", 3}, {"alignLeft", 5}, {"alignCenterTable", 5},
    {"alignRight", 5}, {"toggleHeaderRow", 7}, {"resizeTable", kToggleSizePicker},
    {"deleteTable", kDeleteTable},
};

// Turns a toolbar position into an action for the current table. With 4 rows and 3 columns,
// position 2 gives kind 0 at index 3, the last row, while position 3 gives kind 3 at index 3, one
// past the last column. Positions 4 to 6 become alignment flags 0 to 2 for the caret's column, and
// position 7 passes on the header flag found by table_facts.
TableControlAction table_item_action(uint8_t position, const Facts& f, uint64_t caret_column) {
  switch (position) {
    case 0: return {1, 0, 0, 0};
    case 1: return {3, 0, 0, 0};
    case 2: return {0, 0, f.rows - 1, 0};
    case 3: return {3, 0, f.columns, 0};
    case 4: case 5: case 6: return {5, static_cast<uint8_t>(position - 4), caret_column, 0};
    case 7: return {7, f.header_flag, 0, 0};
    case 8: return {kToggleSizePicker, 0, 0, 0};
    default: return {kDeleteTable, 0, 0, 0};
  }
}

// Each box offers itself to every index it spans, so the work grows with the spans rather than
// with boxes times count. If box 0 covers rows 0 and 1 and box 1 covers row 0 alone, row 0 gets
// box 1 and row 1 gets box 0.
template <class Span>
std::vector<int64_t> index_cell_boxes(const std::vector<CellBox>& boxes, uint64_t count, Span span) {
  std::vector<int64_t> best(count, -1);
  for (size_t i = 0; i < boxes.size(); ++i) {
    const auto [first, length] = span(boxes[i]);
    // Dropping zero spans here is what lets plan_controls divide a box's height or width by its
    // span.
    if (length == 0 || first >= count) continue;
    // A span that reaches past the table is cut at count, which keeps the writes to best in range.
    const uint64_t last = std::min<uint64_t>(count, first + length);
    for (uint64_t k = first; k < last; ++k) {
      int64_t& b = best[k];
      // The smallest span wins; an equal one keeps the earlier box.
      if (b < 0 || span(boxes[static_cast<size_t>(b)]).second > length) b = static_cast<int64_t>(i);
    }
  }
  return best;
}

}  // namespace

// Replaces every occurrence of each {name} with its decimal number. A placeholder with no matching
// value stays in the text as it is.
QString label(std::string_view language, std::string_view key,
              std::initializer_list<std::pair<const char*, uint64_t>> values) {
  std::string text(i18n::toolbar_text(language, key));
  for (const auto& [name, value] : values) {
    const std::string needle = std::string("{") + name + "}";
    const std::string with = std::to_string(value);
    // The search resumes after the inserted digits, so replaced text is not scanned again for the
    // same name.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + with.size()))
      text.replace(at, needle.size(), with);
  }
  return QString::fromStdString(text);
}

// Rows and columns come from the lookup in the same way for both table forms, while the source
// range comes from whichever form was found. A pipe table keeps header_flag at 0.
std::optional<Facts> table_facts(const parse::ParsedWindow& window, uint64_t caret) {
  const auto around = view_tables::table_around(window, caret);
  if (!around) return std::nullopt;
  Facts f;
  f.rows = around.rows();
  f.columns = around.columns();
  if (around.semantic) {
    f.semantic = true;
    f.start = around.semantic->start;
    f.end = around.semantic->end;
    // One data cell in row 0 is enough to set the flag, even when the rest of that row are header
    // cells.
    for (const auto& cell : around.semantic->cells)
      if (cell.row == 0 && !cell.header) {
        f.header_flag = 1;
        break;
      }
  } else {
    f.start = around.pipe->start;
    f.end = around.pipe->end;
  }
  return f;
}

// Judges boxes by their row span alone, so a cell that is wide but one row tall is as good a
// measure of its row as a narrow one.
std::vector<int64_t> boxes_by_row(const std::vector<CellBox>& boxes, uint64_t count) {
  return index_cell_boxes(boxes, count, [](const CellBox& b) { return std::pair{b.row, b.row_span}; });
}

std::vector<int64_t> boxes_by_column(const std::vector<CellBox>& boxes, uint64_t count) {
  return index_cell_boxes(boxes, count, [](const CellBox& b) { return std::pair{b.column, b.column_span}; });
}

// A 36 by 36 insert slot at the origin gives, at zoom 1, a badge at (8, 8) of 20 by 20; a 36 by 34
// delete slot gives one at (6, 6) of 24 by 22.
QRectF edge_badge(const QRectF& slot, float zoom, bool destructive) {
  const QSizeF size = destructive ? QSizeF(24 * zoom, 22 * zoom) : QSizeF(20 * zoom, 20 * zoom);
  return QRectF(slot.center().x() - size.width() / 2, slot.center().y() - size.height() / 2, size.width(),
                size.height());
}

// The area only shrinks, so a later cut can't bring back a strip that an earlier text rect took.
// For a 20 by 20 area at the origin and text covering x from 12 to 40 over its full height, the
// part left of the text, 12 by 20, is kept.
QRectF clear_of_text(QRectF area, const std::vector<QRectF>& text, float zoom) {
  for (const QRectF& t : text) {
    if (area.isEmpty()) break;
    if (!area.intersects(t)) continue;
    // The four candidates are the full-width strips above and below the text and the full-height
    // strips left and right of it. One is kept so that the result stays a rectangle; on equal
    // areas the earlier in this order wins.
    const QRectF parts[4] = {
        QRectF(area.left(), area.top(), area.width(), std::max(0.0, t.top() - area.top())),
        QRectF(area.left(), t.bottom(), area.width(), std::max(0.0, area.bottom() - t.bottom())),
        QRectF(area.left(), area.top(), std::max(0.0, t.left() - area.left()), area.height()),
        QRectF(t.right(), area.top(), std::max(0.0, area.right() - t.right()), area.height()),
    };
    // Stays empty when the text covers the whole area, which ends the loop on the next pass.
    QRectF best;
    for (const QRectF& part : parts)
      if (part.width() * part.height() > best.width() * best.height()) best = part;
    area = best;
  }
  if (area.width() < 6 * zoom || area.height() < 6 * zoom) return QRectF();
  return area;
}

// A 3 by 10 table shows 5 by 10 cells, a 40 by 2 table 32 by 6. The cap of 32 columns stays below
// the factor 33 in size_cell_number, so no two cells share a number.
std::pair<uint64_t, uint64_t> picker_grid(uint64_t rows, uint64_t columns) {
  return {std::min<uint64_t>(std::max<uint64_t>(rows, 5), 32), std::min<uint64_t>(std::max<uint64_t>(columns, 6), 32)};
}

// Each counted column takes 31 px, equal to the grid's cell plus its gap, and 16 px equals the
// padding on both sides. Three columns give 6 × 31 + 16 = 202 px; from 14 columns on the 540 px
// limit applies, and past 17 the grid has to scroll sideways.
float picker_width(uint64_t columns) {
  const uint64_t n = std::min<uint64_t>(std::max<uint64_t>(columns + 3, 6), 32);
  return std::min(static_cast<float>(n) * 31.0f + 16.0f, 540.0f);
}

// The result drops to 0 when the table starts at or beyond the view's right edge. In a 600 px view
// at zoom 1, a table at 300 leaves 300 px, so the bar is narrower than its items.
float toolbar_width(float zoom, float table_left, std::optional<float> view_width) {
  const float full = 383.0f * zoom;
  if (!view_width) return full;
  return std::min(full, std::max(0.0f, *view_width - table_left));
}

// Works out the table's outline first, then the toolbar, the row and column buttons, their pointer
// areas and at last the picker, since each later step measures from the earlier ones.
std::optional<Plan> plan_controls(const Inputs& in) {
  // The emptiness test also guards the read of boxes[0] that seeds the outline below.
  if (!in.gate.open() || !in.caret_cell || !in.facts || !in.boxes || in.boxes->empty()) return std::nullopt;
  const float z = in.zoom;
  const auto& boxes = *in.boxes;
  Plan plan;
  plan.facts = *in.facts;
  const Facts& f = plan.facts;
  float left = boxes[0].x, top = boxes[0].y, right = boxes[0].x + boxes[0].width, bottom = boxes[0].y + boxes[0].height;
  for (const CellBox& b : boxes) {
    left = std::min(left, b.x);
    top = std::min(top, b.y);
    right = std::max(right, b.x + b.width);
    bottom = std::max(bottom, b.y + b.height);
  }
  // From here the outline is in view coordinates, but the boxes themselves remain in tree
  // coordinates; the loops below must add ox and oy again for each box they read.
  left += in.ox, right += in.ox, top += in.oy, bottom += in.oy;
  plan.outline = QRectF(QPointF(left, top), QPointF(right, bottom));

  // The toolbar: 1 z border, 4 z padding left, items 3 z apart, one separator after item 3.
  Toolbar& bar = plan.toolbar;
  // With no room on screen above the table (a document that starts with one, scrolled to its
  // top) the bar keeps to the top of the shown part, over the table, not off screen above it.
  float bar_top = top - 42 * z;
  // The bar is held only while part of the table is still below the top edge. Once the table has
  // scrolled past, the bar keeps its place above it and leaves the screen with it.
  if (in.visible && bar_top < in.visible->top() && bottom > in.visible->top()) bar_top = in.visible->top();
  bar.box = QRectF(left, bar_top, toolbar_width(z, left, in.view_width), 38 * z);
  float x = left + (1 + 4) * z;
  const float item_top = bar.box.top() + (1 + 3) * z;
  for (uint8_t i = 0; i < 10; ++i) {
    if (i == 4) {
      // At zoom 1 the first four items start at 5, 40, 75 and 110 from the left. The separator
      // then stands at 150, and the fifth item starts at 159.
      bar.separator = QRectF(x + 5 * z, bar.box.top() + 11 * z, 1 * z, 16 * z);
      x += (5 + 1 + 5 + 3) * z;
    }
    const float w = (i < 4 ? 32 : 34) * z;
    Button b;
    b.id = "table-util-" + std::to_string(i);
    b.label = label(in.language, kToolbarItems[i].key);
    // A set glyph is what makes utility_button treat the button as a toolbar item rather than an
    // edge button.
    b.glyph = i;
    b.action = table_item_action(i, f, in.caret_cell->second);
    b.rect = QRectF(x, item_top, w, 30 * z);
    bar.items.push_back(std::move(b));
    x += w + 3 * z;
  }
  // Takes off the gap after the last item and adds the right padding and border: 381 - 3 + 5 = 383
  // at zoom 1, the full width in toolbar_width. Changing an item's width or a gap means changing
  // that number too.
  bar.content_width = x - 3 * z + (4 + 1) * z - left;

  // Ranges that merely touch the visible edge count as meeting it.
  const auto meets = [&](float lo, float hi, bool vertical) {
    if (!in.visible) return true;
    return vertical ? hi >= in.visible->top() && lo <= in.visible->bottom()
                    : hi >= in.visible->left() && lo <= in.visible->right();
  };
  // Rows and columns are gathered apart so that the joined lists keep rows first.
  std::vector<Button> row_inserts, row_deletes, column_inserts, column_deletes;
  // A table with one row gets no row buttons, so its only row can't be deleted from the edge; the
  // toolbar still offers inserts and the deletion of the table.
  if (f.rows > 1) {
    const auto by_row = boxes_by_row(boxes, f.rows);
    for (uint64_t r = 0; r < f.rows; ++r) {
      if (by_row[r] < 0) continue;
      const CellBox& b = boxes[static_cast<size_t>(by_row[r])];
      // When every box holding this row is merged, its height is shared evenly. A 60 px box
      // covering rows 2 and 3 gives h = 30, which puts row 3 at 30 px below the box's top.
      const float h = b.height / static_cast<float>(b.row_span);
      const float y = in.oy + b.y + static_cast<float>(r - b.row) * h;
      // The 18 z margin covers the upper half of the insert slot, which straddles the boundary at
      // y and can be on screen before the row itself is.
      if (!meets(y - 18 * z, y + h, true)) continue;
      Button del;
      del.id = "table-row-delete-" + std::to_string(r);
      del.label = label(in.language, "deleteTableRow", {{"index", r + 1}});
      // Actions count rows from 0, while labels and their placeholders count from 1.
      del.action = {2, 0, r, 0};
      del.rect = QRectF(left - 38 * z, y + h / 2 - 17 * z, 36 * z, 34 * z);
      row_deletes.push_back(std::move(del));
      // Row 0 has a delete button but no boundary with a row above it; inserting before it belongs
      // to the toolbar.
      if (r == 0) continue;
      // The same insert is offered at both ends of the boundary. The side is part of the id
      // because the id keys the hover fade, and a shared one would light both badges together.
      for (int side = 0; side < 2; ++side) {
        Button add;
        add.id = "table-row-add-" + std::to_string(r) + "-" + std::to_string(side);
        add.label = label(in.language, "insertRowBetween", {{"from", r}, {"to", r + 1}});
        add.action = {1, 0, r, 0};
        add.rect = QRectF((side == 0 ? left : right) - 18 * z, y - 18 * z, 36 * z, 36 * z);
        row_inserts.push_back(std::move(add));
      }
    }
  }
  if (f.columns > 1) {
    const auto by_column = boxes_by_column(boxes, f.columns);
    for (uint64_t c = 0; c < f.columns; ++c) {
      if (by_column[c] < 0) continue;
      const CellBox& b = boxes[static_cast<size_t>(by_column[c])];
      // Widths are shared over a merged box just as heights are for rows. Columns differ in
      // placing their deletes under the table and their inserts at its top and bottom edges.
      const float w = b.width / static_cast<float>(b.column_span);
      const float cx = in.ox + b.x + static_cast<float>(c - b.column) * w;
      if (!meets(cx - 18 * z, cx + w, false)) continue;
      Button del;
      del.id = "table-col-delete-" + std::to_string(c);
      del.label = label(in.language, "deleteTableColumn", {{"index", c + 1}});
      del.action = {4, 0, c, 0};
      const float below = in.scroll_bottom ? std::max(bottom, *in.scroll_bottom) : bottom;
      del.rect = QRectF(cx + w / 2 - 18 * z, below + 2 * z, 36 * z, 34 * z);
      column_deletes.push_back(std::move(del));
      if (c == 0) continue;
      for (int side = 0; side < 2; ++side) {
        Button add;
        add.id = "table-col-add-" + std::to_string(c) + "-" + std::to_string(side);
        add.label = label(in.language, "insertColumnBetween", {{"from", c}, {"to", c + 1}});
        add.action = {3, 0, c, 0};
        add.rect = QRectF(cx - 18 * z, (side == 0 ? top : bottom) - 18 * z, 36 * z, 36 * z);
        column_inserts.push_back(std::move(add));
      }
    }
  }
  plan.inserts = std::move(row_inserts);
  plan.inserts.insert(plan.inserts.end(), column_inserts.begin(), column_inserts.end());
  plan.deletes = std::move(row_deletes);
  plan.deletes.insert(plan.deletes.end(), column_deletes.begin(), column_deletes.end());
  for (auto* list : {&plan.inserts, &plan.deletes})
    for (Button& b : *list) {
      // The hit area is cut from the badge, not from the larger slot, and rect stays whole so that
      // the badge is still drawn in the slot's centre.
      b.hit = clear_of_text(edge_badge(b.rect, z, b.destructive()), in.text, z);
      b.tooltip_above = b.rect.center().y() > (top + bottom) / 2;
    }

  if (in.picker_open) {
    Picker p;
    p.at = QPointF(left, top);
    p.keep_clear = QRectF(QPointF(left, bar.box.top()), QPointF(std::max<qreal>(right, bar.box.right()), bottom));
    // The grid can be larger than the table, but the preview falls back to the table's real size:
    // a 3 by 4 table with nothing hovered shows a 5 by 6 grid and the header "3 × 4".
    std::tie(p.shown_rows, p.shown_columns) = picker_grid(f.rows, f.columns);
    const auto preview = in.hover ? *in.hover : std::pair{f.rows, f.columns};
    p.preview_rows = preview.first;
    p.preview_columns = preview.second;
    p.width = picker_width(f.columns);
    p.header = label(in.language, "resizeTable") + QStringLiteral("    %1 × %2").arg(p.preview_rows).arg(p.preview_columns);
    plan.picker = std::move(p);
  }
  return plan;
}

// Time is clamped to the duration, so a negative elapsed time gives the first frame and a late one
// the resting state. The caller can stop asking for frames once running is false.
Entrance toolbar_entrance(double elapsed_ms, bool reduce_motion, float zoom) {
  const double duration = reduce_motion ? 90.0 : 150.0;
  const float t = static_cast<float>(std::clamp(elapsed_ms / duration, 0.0, 1.0));
  Entrance e;
  const auto style = framework::curves::table_controls(components::motion::solve_easing_curve(t), zoom, reduce_motion);
  e.opacity = static_cast<float>(style.opacity.value_or(1));
  e.drop = static_cast<float>(style.offset.value_or(0));
  e.running = t < 1;
  return e;
}

// ---- Glyphs ----

void paint_glyph(QPainter& p, uint8_t position, const QRectF& item, float z, const Colors& c, bool hovered) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF sq(item.center().x() - 9 * z, item.center().y() - 9 * z, 18 * z, 18 * z);
  const auto fill = [&](const QRectF& r, const QColor& col, float radius = 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(col);
    if (radius > 0) p.drawRoundedRect(r, radius, radius);
    else p.drawRect(r);
  };
  // A pen is centred on its path, so the rect is drawn in by half the line width to keep the
  // stroke inside r.
  const auto frame = [&](const QRectF& r, float width, const QColor& col, float radius) {
    p.setPen(QPen(col, width));
    p.setBrush(Qt::NoBrush);
    const float h = width / 2;
    p.drawRoundedRect(r.adjusted(h, h, -h, -h), radius, radius);
  };
  const QColor lit = hovered ? c.accent_strong : c.muted;
  if (position <= 3) {
    // A table frame with the edge the row or column goes to, and a plus badge.
    const QRectF f(sq.left() + 1 * z, sq.top() + 2 * z, 13 * z, 13 * z);
    frame(f, 1 * z, color::with_alpha_factor(c.accent, 0.56f), 2 * z);
    fill(QRectF(f.left() + 5 * z, f.top(), 1 * z, f.height()), color::with_alpha_factor(c.accent, 0.28f));
    fill(QRectF(f.left(), f.top() + 5 * z, f.width(), 1 * z), color::with_alpha_factor(c.accent, 0.28f));
    QRectF edge;
    switch (position) {
      case 0: edge = QRectF(f.left(), f.top(), f.width(), 2 * z); break;
      case 1: edge = QRectF(f.left(), f.top(), 2 * z, f.height()); break;
      case 2: edge = QRectF(f.left(), f.bottom() - 2 * z, f.width(), 2 * z); break;
      default: edge = QRectF(f.right() - 2 * z, f.top(), 2 * z, f.height()); break;
    }
    fill(edge, c.accent_strong);
    const QRectF badge(sq.right() - 7 * z, sq.top(), 7 * z, 7 * z);
    // The badge overlaps the frame's top right corner, so it is filled with the surface colour
    // before the plus is drawn over it.
    fill(badge, c.surface);
    fill(QRectF(badge.left() + 3 * z, badge.top(), 1 * z, badge.height()), c.accent_strong);
    fill(QRectF(badge.left(), badge.top() + 3 * z, badge.width(), 1 * z), c.accent_strong);
  } else if (position <= 6) {
    // Four bars, long and short, the short ones set left, centred or right.
    const float margin = (position - 4) * 3 * z;
    // Four bars of 2 z and three gaps of 3 z make 17 z, which matches the 5 z step below. Short
    // bars of 10 z beside long ones of 16 z leave 6 z free, so margins of 0, 3 z and 6 z set them
    // left, centred and right.
    const float total = 4 * 2 * z + 3 * 3 * z;
    const float col_left = item.center().x() - 9 * z;
    float y = item.center().y() - total / 2;
    for (int i = 0; i < 4; ++i) {
      const bool longer = i % 2 == 0;
      fill(QRectF(col_left + (longer ? 0 : margin), y, (longer ? 16 : 10) * z, 2 * z), lit, 1 * z);
      y += 5 * z;
    }
  } else if (position == 7) {
    fill(QRectF(sq.left() + 1 * z, sq.top() + 1 * z, sq.width() - 2 * z, 2 * z), color::with_alpha_factor(lit, 0.62f));
    QFont font = p.font();
    // Qt needs a pixel size above zero, hence the floor of 1 at very small zooms.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(14 * z))));
    font.setWeight(QFont::ExtraBold);
    p.setFont(font);
    p.setPen(lit);
    p.drawText(sq, Qt::AlignCenter, QStringLiteral("H"));
  } else if (position == 8) {
    const QRectF f(sq.left() + 1 * z, sq.top() + 1 * z, 15 * z, 15 * z);
    frame(f, 1.5f * z, lit, 2 * z);
    fill(QRectF(f.left() + 6 * z, f.top(), 1 * z, f.height()), lit);
    fill(QRectF(f.left(), f.top() + 6 * z, f.width(), 1 * z), lit);
    const QRectF mark(sq.right() - 7 * z, sq.bottom() - 7 * z, 7 * z, 7 * z);
    fill(QRectF(mark.right() - 2 * z, mark.top(), 2 * z, mark.height()), lit);
    fill(QRectF(mark.left(), mark.bottom() - 2 * z, mark.width(), 2 * z), lit);
  } else {
    const float s = 16 * z;
    components::paint_icon_path(p, "icons/trash-2.svg",
                                QRectF(item.center().x() - s / 2, item.center().y() - s / 2, s, s),
                                hovered ? c.danger : c.muted);
  }
  p.restore();
}

// ---- Edge buttons ----

QRectF TableEdgeButton::badge() const { return edge_badge(element_.rect, scale_, destructive_); }

// A read-only lookup: asking for a badge that was never hovered adds no state. The suffix must
// match the one render uses.
float TableEdgeButton::value(const Fades& fades, const std::string& key, framework::Instant now) {
  const auto* fade = fades.find(key + "-hover");
  return fade ? fade->value(now) : 0.0f;
}

// Good for one call per object, since the element is moved out at the end. The fade is read once,
// so what is painted and whether the box takes presses follow from the same value.
framework::HitBox TableEdgeButton::render(QPainter& p, Fades& fades, const Colors& c, bool reduce_motion,
                                          framework::Instant now, bool& running, std::function<void()> refresh) {
  const std::string state = key_ + "-hover";
  auto& fade = fades.get(state);
  // A reduced-motion change while it runs shortens what is left of it.
  fade.set_target(fade.target > 0.5f, reduce_motion, framework::Millis(150), now);
  const float v = fade.value(now);
  if (fade.is_running(now)) running = true;
  const float s = scale_;
  if (v > 0) {
    // A delete sign has its full danger colour from the start and fades through opacity alone; an
    // insert also blends from the muted to the accent colours as v rises.
    const QColor glyph =
        destructive_ ? c.danger : color::to_qcolor(color::mix_hsla(c.muted_hsla, c.accent_strong_hsla, v));
    const QColor border =
        destructive_ ? c.danger
                     : color::to_qcolor(color::mix_hsla(color::with_alpha_factor(c.table_border_hsla, 0.86f), c.accent_hsla, v));
    const QRectF b = badge();
    const float radius = corner_radius();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(v);
    // The shadow: #0F172A at 20/255, 1 s down, blurred 3 s (drawn as a few widening rings).
    p.setPen(Qt::NoPen);
    // The widest ring goes first. Integer division gives alphas of 5, 6 and 10 from the outside
    // in, and the rings overlap, so the shadow darkens toward the badge.
    for (int i = 3; i >= 1; --i) {
      const float grow = static_cast<float>(i) * s;
      p.setBrush(QColor(15, 23, 42, 20 / (i + 1)));
      p.drawRoundedRect(b.translated(0, s).adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
    }
    p.setBrush(c.surface);
    p.setPen(QPen(border, s));
    p.drawRoundedRect(b.adjusted(s / 2, s / 2, -s / 2, -s / 2), radius, radius);
    QFont font(family_);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(glyph_px()))));
    font.setWeight(QFont::Bold);
    p.setFont(font);
    p.setPen(glyph);
    p.drawText(b, Qt::AlignCenter, destructive_ ? QString(QChar(0x2212)) : QStringLiteral("+"));
    p.restore();
  }
  // badge() reads element_, so the painting above has to be finished before this move.
  framework::HitBox box = std::move(element_);
  if (hit_) box.rect = *hit_;
  box.hover_only = v < 0.5f;
  // This listener outlives the button object, which is why the state key is copied into it. The
  // fades are held by reference and must outlive the returned box.
  box.on_hover = [&fades, state, reduce_motion, refresh = std::move(refresh)](bool over) {
    fades.get(state).set_target(over, reduce_motion, framework::Millis(150));
    if (refresh) refresh();
  };
  return box;
}

// ---- Buttons ----

framework::HitBox utility_button(QPainter& p, const ControlContext& context, std::string id, QString label,
                                 std::optional<uint8_t> glyph, TableControlAction action, const QRectF& rect,
                                 ButtonHost& host, std::optional<QRectF> hit) {
  const float z = context.zoom;
  framework::HitBox box{rect, id, Qt::PointingHandCursor, std::move(label)};
  box.on_press = [](const framework::PointerEvent&) {};
  // Identity, range and action are copied into the click, so it reports the table the button was
  // drawn for even if the caret or the document has moved on since.
  box.on_click = [click = host.click, identity = context.identity, range = context.table_range, action] {
    if (click) click(identity, range, action);
  };
  // The edge path needs host.fades to be set, as it is dereferenced here; toolbar items don't use
  // it.
  if (!glyph) {
    const bool destructive = action.kind == 2 || action.kind == 4;
    TableEdgeButton button(std::move(box), std::move(id), context.font_family, z, destructive, hit);
    return button.render(p, *host.fades, context.colors, host.reduce_motion, host.now, host.running, host.refresh);
  }
  // A toolbar item: the whole item is the hover group its glyph lights up with.
  const Colors& c = context.colors;
  // A toolbar item doesn't fade: its look follows the hovered id directly, and the refresh in
  // on_hover is what gets it redrawn.
  const bool hovered = host.hovered == id;
  const bool last = *glyph == 9;
  if (hovered) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color::with_alpha_factor(last ? c.danger : c.accent, 0.1f));
    p.setPen(last ? QPen(c.danger, z) : QPen(Qt::NoPen));
    p.drawRoundedRect(rect.adjusted(z / 2, z / 2, -z / 2, -z / 2), 5 * z, 5 * z);
    p.restore();
  }
  // The four insert glyphs keep their colours under the pointer; for them only the background
  // changes.
  paint_glyph(p, *glyph, rect, z, c, hovered && *glyph >= 4);
  box.on_hover = [refresh = host.refresh](bool) {
    if (refresh) refresh();
  };
  return box;
}

// ---- Size picker ----

namespace {
constexpr float kPickerCell = 28, kPickerGap = 3, kPickerPadding = 8, kPickerHeader = 16, kPickerGridMaxHeight = 260;
}

SizePickerGrid::SizePickerGrid(uint64_t rows, uint64_t columns, QString language, Colors colors, Hooks hooks,
                               QWidget* parent)
    : Surface(parent), rows_(rows), columns_(columns), language_(std::move(language)), colors_(std::move(colors)),
      hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("table-size-grid"));
  // Qt sends move events with no button held only to widgets that track the mouse, and the size
  // preview follows such moves.
  setMouseTracking(true);
}

// There is one gap fewer than cells: 5 rows by 6 columns come to 183 by 152 px.
QSizeF SizePickerGrid::content_size() const {
  return QSizeF(columns_ * kPickerCell + (columns_ - 1) * kPickerGap, rows_ * kPickerCell + (rows_ - 1) * kPickerGap);
}

// Paints the cells in view and registers their hit boxes in the same pass, so both follow the
// current scroll offset. With no preview, pr and pc are 0 and no cell is filled, as rows and
// columns start at 1.
void SizePickerGrid::paint(QPainter& p, framework::HitBoxList& boxes) {
  const auto preview = hooks_.preview ? hooks_.preview() : std::nullopt;
  const uint64_t pr = preview ? preview->first : 0, pc = preview ? preview->second : 0;
  const std::string language = language_.toStdString();
  framework::HitBox area{QRectF(rect()), "table-size-area"};
  area.hover_only = false;
  area.on_press = [](const framework::PointerEvent&) {};
  area.on_wheel = [this](const framework::WheelEvent& e) {
    QPointF d = e.pixels(20.0);
    // Shift turns a vertical wheel into a sideways scroll, unless the event already carries a
    // horizontal part.
    if ((e.modifiers & Qt::ShiftModifier) && d.x() == 0) d = QPointF(d.y(), 0);
    const QSizeF full = content_size();
    const QPointF before = scroll_;
    // The upper limit is how far the content exceeds the widget: 10 rows are 307 px tall, so with
    // 260 px shown the offset stops at 47. Content that fits has a limit of 0 and stays put.
    scroll_.setX(std::clamp(scroll_.x() - d.x(), 0.0, std::max(0.0, full.width() - width())));
    scroll_.setY(std::clamp(scroll_.y() - d.y(), 0.0, std::max(0.0, full.height() - height())));
    // False tells the caller that the wheel moved nothing, as at the end of the range.
    if (scroll_ == before) return false;
    update();
    return true;
  };
  boxes.add(std::move(area));
  p.setRenderHint(QPainter::Antialiasing);
  for (uint64_t r = 1; r <= rows_; ++r) {
    for (uint64_t c = 1; c <= columns_; ++c) {
      const QRectF cell((c - 1) * (kPickerCell + kPickerGap) - scroll_.x(), (r - 1) * (kPickerCell + kPickerGap) - scroll_.y(), kPickerCell, kPickerCell);
      // Cells scrolled out of sight get neither paint nor a hit box.
      if (!cell.intersects(QRectF(rect()))) continue;
      p.setPen(QPen(colors_.border, 1));
      p.setBrush(r <= pr && c <= pc ? QBrush(colors_.selection) : QBrush(Qt::NoBrush));
      p.drawRect(cell.adjusted(0.5, 0.5, -0.5, -0.5));
      framework::HitBox box{cell, "table-size-cell", Qt::PointingHandCursor,
                            label(language, "resizeTableSize", {{"rows", r}, {"columns", c}})};
      // The cell for 3 rows and 4 columns has the number 3 × 33 + 4 = 103.
      box.index = size_cell_number(r, c);
      box.on_press = [](const framework::PointerEvent&) {};
      // Leaving a cell does nothing, so the last preview stands while the pointer crosses the gaps
      // between cells.
      box.on_hover = [this, r, c](bool over) {
        if (over && hooks_.hover) hooks_.hover(r, c);
      };
      box.on_click = [this, r, c] {
        if (hooks_.choose) hooks_.choose(r, c);
      };
      boxes.add(std::move(box));
    }
  }
}

SizePicker::SizePicker(const Picker& plan, uint64_t table_rows, uint64_t table_columns, QString language,
                       Colors colors, SizePickerGrid::Hooks hooks, QWidget* parent)
    : QWidget(parent), language_(language), colors_(colors), hooks_(hooks), rows_(table_rows), columns_(table_columns) {
  (void)rows_, (void)columns_;
  setObjectName(QStringLiteral("table-size-picker"));
  // The grid takes the arguments by move; the members above were copied from them first, because
  // the header needs the language, colours and preview hook as well.
  grid_ = new SizePickerGrid(plan.shown_rows, plan.shown_columns, std::move(language), std::move(colors),
                             std::move(hooks), this);
  const float inner = plan.width - 2 * kPickerPadding;
  // Eight rows are 245 px tall and fit, while nine need 276 and scroll. A grid of 5 rows makes the
  // whole picker 8 + 16 + 6 + 152 + 8 = 190 px tall.
  const float grid_height = std::min<float>(grid_->content_size().height(), kPickerGridMaxHeight);
  grid_->setGeometry(QRect(static_cast<int>(kPickerPadding), static_cast<int>(kPickerPadding + kPickerHeader + 6),
                           static_cast<int>(std::floor(inner)), static_cast<int>(std::ceil(grid_height))));
  setFixedSize(static_cast<int>(std::ceil(plan.width)),
               static_cast<int>(std::ceil(kPickerPadding + kPickerHeader + 6 + grid_height + kPickerPadding)));
  setProperty("text", header_text());
}

// Reads the preview hook on each call, and shows "0 × 0" when the hook is unset or has no preview.
QString SizePicker::header_text() const {
  const auto preview = hooks_.preview ? hooks_.preview() : std::nullopt;
  return label(language_.toStdString(), "resizeTable") +
         QStringLiteral("    %1 × %2").arg(preview ? preview->first : 0).arg(preview ? preview->second : 0);
}

// To be called when the preview changes: the text property is a stored copy that would otherwise
// go stale, and the grid is a separate widget that needs its own update.
void SizePicker::refresh() {
  setProperty("text", header_text());
  update();
  grid_->update();
}

void SizePicker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colors_.border, 1));
  p.setBrush(colors_.surface);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  // Built afresh from the hook rather than from the text property, so the painted header shows the
  // preview as it is at paint time.
  const QString text = header_text();
  QFont font = p.font();
  font.setPixelSize(12);
  p.setFont(font);
  p.setPen(colors_.foreground);
  p.drawText(QRectF(kPickerPadding, kPickerPadding, width() - 2 * kPickerPadding, kPickerHeader), Qt::AlignLeft | Qt::AlignVCenter, text);
}

}  // namespace kova::editor_view::table_controls
