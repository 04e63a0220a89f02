// The explorer side panel: the open-folder button without a folder; else the virtualised tree
// list of 30 px items (root row, then the visible rows) painted with hit boxes, the fading
// scrollbar, the speed-search field and the context menu. It reads its `Explorer`'s state each
// frame and reports the user's actions to it; the window (the side bar's files tab) places it.
#pragma once

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <string>

#include "folder_explorer/folder_tree.h"
#include "framework/surface.h"
#include "themes/theme.h"
#include "tree_drag/list_drag.h"

namespace kova::framework {
class Popover;
}
namespace kova::components::text_field {
class TextFieldView;
}
namespace kova::path_drag {
class RowLayer;
}

namespace kova::explorer_panel {

class Explorer;

class ExplorerPanel : public framework::Surface {
  Q_OBJECT

 public:
  ExplorerPanel(Explorer& explorer, QWidget* parent);
  ~ExplorerPanel() override;
  // Brings the panel in line with its explorer for this frame.
  void sync(float width);
  // The move of the dropped row failed: the drag ends and the rows stay as they are.
  void abandon_drop();
  // The rows as they stand settle the drop first; one still waiting then ends.
  void finish_drop();
  // The list's visible height (below the 4 px top padding).
  float viewport_height() const;

 protected:
  void paint(QPainter& painter, framework::HitBoxList& boxes) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void sync_menu();
  void scroll_to_item(size_t item);
  void sync_search_field(float width);
  // The inline name editor's field over its row, or hidden while its row is not listed.
  void sync_inline_field(float width);
  std::optional<QRectF> inline_field_rect(float width) const;
  std::optional<QPointF> drag_content_point(QPointF at) const;
  // The rows' content origin in the widget: the first row under the root row, scrolled.
  float rows_origin_y() const;
  // The paint's regions, top to bottom; each reads and adds to the frame's shared record.
  struct PaintFrame;
  // What a listed row's deferred draw needs of its row, fixed when the row is laid out.
  struct RowLook {
    QRectF r;
    float y = 0, d = 0, cy = 0;
    bool folder = false, expandable = false, selected = false, preview = false, show_controls = false,
         drop_target = false;
    QString label;
    std::string key;
  };
  void paint_open_folder(PaintFrame& f);
  void paint_tree_space(PaintFrame& f);
  void read_row_context(PaintFrame& f);
  void paint_spinner(PaintFrame& f, const QRectF& slot, const QColor& colour);
  void paint_row_controls(PaintFrame& f, const std::filesystem::path& path, bool is_root, float right, float cy);
  void paint_root_row(PaintFrame& f);
  void paint_rows(PaintFrame& f);
  void paint_row(PaintFrame& f, path_drag::RowLayer& layer, size_t line, size_t index, float y);
  void draw_row(PaintFrame& f, const folder_tree::TreeRow& row, const RowLook& look,
                const std::optional<QRectF>& chevron, const QRectF& at);
  void paint_create_row(PaintFrame& f);
  void paint_scrollbar(PaintFrame& f);
  void paint_speed_search(PaintFrame& f);
  framework::PointerHandler context_menu_handler(QPointer<Explorer> weak, std::filesystem::path path, bool folder,
                                                 bool is_root);
  // What a paint of the panel reads; a frame whose view equals the last painted one repaints nothing.
  struct View {
    QSize size;
    QPoint in_window;
    Theme theme;
    std::string language;
    QFont font;
    std::string hovered_id;
    size_t hovered_index = 0;
    bool reduce_motion = false, host_reduced_motion = false;
    bool has_tree = false;
    folder_tree::Rows rows;  // held, so a new list never reuses the address of the one painted
    std::string root_label;
    bool root_loading = false;
    float scroll_offset = 0;
    std::optional<std::filesystem::path> hover, cursor, active, preview, inline_target;
    bool cursor_shown = false;
    bool keyboard = false;  // the panel holds the keyboard: its ring shows
    size_t search_index = 0;
    std::vector<size_t> matches;
    int reveal = 0;
    std::filesystem::path reveal_target;
    std::string search_query, search_text;
    bool search_engaged = false;
    float scrollbar_opacity = 0;
    int inline_kind = -1;
    std::optional<size_t> create_row;
    bool operator==(const View&) const = default;
  };
  View view();
  bool drag_running();
  QPointer<Explorer> explorer_;
  std::optional<View> painted_;  // as the last paint on screen left it
  bool animating_ = false;       // the last paint asked for another frame
  components::text_field::TextFieldView* search_field_ = nullptr;
  QPointer<framework::Popover> menu_;
  QWidget* menu_content_ = nullptr;
  QPointer<QWidget> menu_focus_before_;  // where the keyboard was when the menu opened
  std::optional<framework::Instant> spinner_since_;
  std::unique_ptr<tree_drag::ListDrag> list_drag_;
  const void* drag_snapshot_ = nullptr;  // the rows the drag last saw
};


}  // namespace kova::explorer_panel
