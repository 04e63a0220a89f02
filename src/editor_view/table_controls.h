// The table controls over the table that holds the caret: a toolbar of ten buttons above its top
// left corner, a delete badge beside every row and below every column, an insert badge on every
// inner boundary, and the size picker. They are planned from the last layout as plain records,
// which the view paints as hit boxes of its own surface (a 512-row table costs no widgets); only
// the picker's grid is a widget, on a floating surface anchored at the table's corner.
//
//   auto plan = table_controls::plan_controls(inputs);   // none: no controls this render
//   for (const auto& b : plan->toolbar.items) ...         // "table-util-0" .. "table-util-9"
//   for (const auto& b : plan->deletes) ...               // "table-row-delete-1", "table-col-delete-0"
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/motion.h"
#include "document_render/render_tree.h"
#include "framework/clock.h"
#include "framework/element.h"
#include "framework/element_state.h"
#include "framework/surface.h"
#include "kova_mark/parse.h"
#include "kova_mark/table_model.h"
#include "objects/window_identity.h"
#include "themes/color.h"

class QPainter;

namespace kova::editor_view::table_controls {

// What a control does: kinds 0..7 are the table actions with the same codes (run unchanged),
// 8 opens or closes the size picker, 9 deletes the table.
struct TableControlAction {
  uint8_t kind = 0;
  uint8_t flag = 0;     // alignment 0 left, 1 centre, 2 right; the header toggle's flag
  uint64_t index = 0;   // row or column; the row count of a resize
  uint64_t second = 0;  // the column count of a resize
  bool operator==(const TableControlAction&) const = default;
};
inline constexpr uint8_t kToggleSizePicker = 8;
inline constexpr uint8_t kDeleteTable = 9;
inline TableAction as_table_action(const TableControlAction& a) { return {a.kind, a.flag, a.index, a.second}; }

// The table under the caret, in either form.
struct Facts {
  uint64_t start = 0, end = 0;  // window offsets of the table's source
  uint64_t rows = 0, columns = 0;
  uint8_t header_flag = 0;  // a semantic table with a data cell in its first row: 1
  bool semantic = false;
  bool operator==(const Facts&) const = default;
};
// The first semantic table with start <= caret < end, else the pipe table at the caret.
std::optional<Facts> table_facts(const parse::ParsedWindow& window, uint64_t caret);

// What the visibility reads of the view, tested in this order.
struct Gate {
  bool read_only = false;      // the window is read-only
  bool active = true;          // the view is the active rendered surface
  bool editable = true;        // the plain editable state: not waiting for the host, not reset
  bool composing = false;
  bool dragging = false;
  bool draft_or_editor = false;  // an object draft or object editor is open
  bool open() const { return !read_only && active && editable && !composing && !dragging && !draft_or_editor; }
};

// One clickable control: its element id, tooltip, glyph (toolbar items only) and hit area in
// view coordinates.
struct Button {
  std::string id;
  QString label;
  std::optional<uint8_t> glyph;
  TableControlAction action;
  QRectF rect;
  // Where an edge button takes the pointer: its badge, less any document text the badge would
  // cover (the text keeps its presses). Empty: the button takes none.
  QRectF hit;
  // An edge button's tooltip opens toward the table's middle, over the table rather than the
  // text above or below it: above from the lower half, below from the upper one.
  bool tooltip_above = false;
  bool destructive() const { return action.kind == 2 || action.kind == 4; }
};

struct Toolbar {
  QRectF box;  // the toolbar's box at rest (before the enter motion), view coordinates
  std::vector<Button> items;
  QRectF separator;
  float content_width = 0;  // the items' row with its padding; more than the box's width scrolls
};

struct Picker {
  QPointF at;  // the table's top left corner, view coordinates
  // The toolbar and the table, which the picker opens below or above rather than over.
  QRectF keep_clear;
  uint64_t shown_rows = 5, shown_columns = 6;
  uint64_t preview_rows = 0, preview_columns = 0;
  float width = 0;  // px, not scaled
  QString header;
};

struct Plan {
  Facts facts;
  QRectF outline;  // view coordinates
  Toolbar toolbar;
  std::vector<Button> inserts;  // rows, then columns
  std::vector<Button> deletes;  // rows, then columns
  std::optional<Picker> picker;
};

struct Inputs {
  Gate gate;
  std::optional<std::pair<uint64_t, uint64_t>> caret_cell;  // the view's table_block_at
  std::optional<Facts> facts;
  const std::vector<markdown_render::CellBox>* boxes = nullptr;  // tree coordinates; null: no tree
  float ox = 0, oy = 0;  // the tree's origin in the view
  float zoom = 1;
  std::optional<float> view_width;  // once the view's bounds are known
  // The part of the view on screen (view coordinates): edge buttons are built only for rows and
  // columns whose boxes meet it. None: all of them.
  std::optional<QRectF> visible;
  // The bottom of the scroll region a table wider than the column scrolls in (its bar lies below
  // the cells): the column delete buttons go below it, so that a press on the bar never deletes.
  std::optional<float> scroll_bottom;
  // The view's text boxes (view coordinates): no edge button takes a press on them.
  std::vector<QRectF> text;
  bool picker_open = false;
  std::optional<std::pair<uint64_t, uint64_t>> hover;
  std::string_view language = "zh-CN";
};

// None unless every visibility test holds (the gate, a caret cell, the facts, a cell box).
std::optional<Plan> plan_controls(const Inputs& in);

// A row's or column's box: the one holding it with the smallest span, the earlier on a tie.
// Indexed in one pass over the boxes; `count` entries, -1 where no box holds the row or column.
std::vector<int64_t> boxes_by_row(const std::vector<markdown_render::CellBox>& boxes, uint64_t count);
std::vector<int64_t> boxes_by_column(const std::vector<markdown_render::CellBox>& boxes, uint64_t count);

// The badge an edge button in `slot` draws: 24 z by 22 z for a delete, 20 z square for an insert,
// centred in the slot.
QRectF edge_badge(const QRectF& slot, float zoom, bool destructive);
// What is left of `area` once every rect of `text` it meets is cut away, keeping the largest
// part on each cut; empty when less than 6 z of it is left either way.
QRectF clear_of_text(QRectF area, const std::vector<QRectF>& text, float zoom);

// The picker's grid: rows and columns shown, and the picker's width in px.
std::pair<uint64_t, uint64_t> picker_grid(uint64_t rows, uint64_t columns);
float picker_width(uint64_t columns);
inline uint64_t size_cell_number(uint64_t r, uint64_t c) { return r * 33 + c; }
// The toolbar's width: 383 z, or what is left of the view right of the table once known.
float toolbar_width(float zoom, float table_left, std::optional<float> view_width);

// The toolbar's entrance `elapsed_ms` after the controls appeared: its opacity and how far below
// its place it stands (150 ms rising 4 z; under reduced motion 90 ms, faded only).
struct Entrance {
  float opacity = 1, drop = 0;
  bool running = false;
};
Entrance toolbar_entrance(double elapsed_ms, bool reduce_motion, float zoom);

// The colours the controls are drawn in.
struct Colors {
  QColor surface, foreground, muted, accent, accent_strong, danger, border, selection, table_border;
  // The tokens an insert badge blends between as it fades in.
  color::Hsla muted_hsla, accent_strong_hsla, accent_hsla, table_border_hsla;
};

// The glyph of toolbar item `position` (0..9) centred in `item`, in the hover colours while
// `hovered`; lengths in multiples of `z`.
void paint_glyph(QPainter& p, uint8_t position, const QRectF& item, float z, const Colors& c, bool hovered);

// The badge of an edge button: an invisible hit area that shows "+" (insert) or "−" (delete)
// while the pointer is over it, fading over 150 ms (90 ms under reduced motion). Its hover state
// is kept under `key` + "-hover" in `fades`, so that it survives from frame to frame.
class TableEdgeButton {
 public:
  using Fades = framework::ElementStates<components::motion::Fade>;
  // `element` holds the button's slot; `hit`, when given, is where it takes the pointer.
  TableEdgeButton(framework::HitBox element, std::string key, QString font_family, float scale, bool destructive,
                  std::optional<QRectF> hit = std::nullopt)
      : element_(std::move(element)), key_(std::move(key)), family_(std::move(font_family)), scale_(scale),
        destructive_(destructive), hit_(hit) {}
  // The badge's size, corner radius and glyph size at this scale.
  QRectF badge() const;
  float corner_radius() const { return (destructive_ ? 5.0f : 10.0f) * scale_; }
  float glyph_px() const { return (destructive_ ? 11.0f : 13.0f) * scale_; }
  // Paints the badge at its current fade value and returns the element with the hover listener
  // that moves the fade; `running` is set while a fade still needs frames. Until the badge shows
  // at least half faded in, the element is a hover area only: a press there goes to the text
  // beneath, never to a button the user could not see.
  framework::HitBox render(QPainter& p, Fades& fades, const Colors& c, bool reduce_motion, framework::Instant now,
                           bool& running, std::function<void()> refresh);
  // The fade value a badge under `key` shows at `now` (0 for one never hovered).
  static float value(const Fades& fades, const std::string& key, framework::Instant now);

 private:
  framework::HitBox element_;
  std::string key_;
  QString family_;
  float scale_ = 1;
  bool destructive_ = false;
  std::optional<QRectF> hit_;
};

// The size picker: a header with the previewed size above a grid of cells that scrolls both
// ways. The grid is a surface of its own; its cells are hit boxes ("table-size-cell", r × 33 + c).
class SizePickerGrid final : public framework::Surface {
 public:
  struct Hooks {
    std::function<std::optional<std::pair<uint64_t, uint64_t>>()> preview;  // (R, C)
    std::function<void(uint64_t, uint64_t)> hover;
    std::function<void(uint64_t, uint64_t)> choose;
  };
  SizePickerGrid(uint64_t rows, uint64_t columns, QString language, Colors colors, Hooks hooks,
                 QWidget* parent = nullptr);
  // The grid's full size and what it shows of it (at most 260 px tall).
  QSizeF content_size() const;
  QPointF scroll() const { return scroll_; }

 protected:
  void paint(QPainter& p, framework::HitBoxList& boxes) override;

 private:
  uint64_t rows_, columns_;
  QString language_;
  Colors colors_;
  Hooks hooks_;
  QPointF scroll_;
};

class SizePicker final : public QWidget {
 public:
  SizePicker(const Picker& plan, uint64_t table_rows, uint64_t table_columns, QString language, Colors colors,
             SizePickerGrid::Hooks hooks, QWidget* parent = nullptr);
  SizePickerGrid* grid() const { return grid_; }
  // The header's text: the label, four spaces and the previewed size.
  QString header_text() const;
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SizePickerGrid* grid_ = nullptr;
  QString language_;
  Colors colors_;
  SizePickerGrid::Hooks hooks_;
  uint64_t rows_, columns_;
};

// What every button of one render shares: the window and table it was drawn for, z, the colours
// and the family the edge badges' signs are set in.
struct ControlContext {
  WindowIdentity identity;
  std::pair<uint64_t, uint64_t> table_range;  // window offsets
  float zoom = 1;
  Colors colors;
  QString font_family;
};

// What the surface that shows the buttons lends them for one render.
struct ButtonHost {
  // A click, with the identity, range and action the button was drawn with.
  std::function<void(const WindowIdentity&, std::pair<uint64_t, uint64_t>, const TableControlAction&)> click;
  std::function<void()> refresh;  // the pointer moved onto or off a button
  TableEdgeButton::Fades* fades = nullptr;
  std::string_view hovered;       // the id of the box under the pointer
  framework::Instant now{};
  bool reduce_motion = false;
  bool running = false;           // set while a badge still fades
};

// One control, painted, as the hit box that takes its press (so the editor underneath never
// moves its caret) and runs its click: with a glyph a toolbar item (32 z or 34 z by 30 z, lit on
// hover), without one an edge button's invisible hit area (36 z by 34 z for a delete, 36 z square
// for an insert) wrapped in a TableEdgeButton.
framework::HitBox utility_button(QPainter& p, const ControlContext& context, std::string id, QString label,
                                 std::optional<uint8_t> glyph, TableControlAction action, const QRectF& rect,
                                 ButtonHost& host, std::optional<QRectF> hit = std::nullopt);

// The label of `key` in the interface language, placeholders replaced.
QString label(std::string_view language, std::string_view key,
              std::initializer_list<std::pair<const char*, uint64_t>> values = {});

}  // namespace kova::editor_view::table_controls
