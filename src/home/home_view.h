// The home screen's widgets: a mirror of `Home` that its coalesced sync brings in line once
// per frame. The sidebar (favourites, folder shortcuts, recent documents) and the document
// grid are virtual lists painted on surfaces, so only what is on screen is drawn; the header
// holds the refresh and clear buttons and the home actions, the body the grid or the empty
// state.
//
//   auto* view = new HomeView(*home, page);          // "document-home"
//   home->set_event_handler([ws](const HomeEvent& e) { ws->on_home_event(e); });
//   view->set_after_paint([](bool painted) { if (painted) open_profile::mark_home_ready(); });
//
// Rows and cards are hit boxes whose index is their place in their list and whose text is
// their path (`index_of` finds one by path).
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/surface.h"
#include "home/home.h"
#include "tree_drag/path_drag.h"

class QLabel;
class QPainter;
class QAbstractButton;
class QStackedLayout;

namespace kova::home {

class SidebarList;
class GridList;

// The pointer side of a home drag: past the drag distance on a row or a card, the preview
// follows the pointer in the window, every move hovers the sidebar list and the grid, the
// release drops on the one under it and Escape puts the row back.
class HomeDragDriver : public QObject {
 public:
  HomeDragDriver(Home& home, SidebarList* sidebar, GridList* grid);
  ~HomeDragDriver() override;
  // A box's drag move: the first one starts the drag. `element` is the box in `surface`.
  void drag(QWidget* surface, const HomeRowModel& row, bool from_navigation, const QRectF& element,
            const framework::PointerEvent& event);
  bool running() const { return running_; }
  path_drag::PathDragPreview* preview() const { return preview_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void move_to(QPointF global);
  void release_at(QPointF global);
  void finish();
  Home& home_;
  QPointer<SidebarList> sidebar_;
  QPointer<GridList> grid_;
  QPointer<QWidget> surface_;
  std::optional<HomeRowModel> row_;
  QPointF grab_;
  bool from_navigation_ = false;  // a sidebar row: it floats beside the pointer
  bool running_ = false;
  bool cancelled_ = false;  // Escape ended it; the press still lasts
  QPointer<path_drag::PathDragPreview> preview_;
};

// A surface holding one scrolled column of fixed-pitch items; only the visible ones paint.
class VirtualListSurface : public framework::Surface {
  Q_OBJECT

 public:
  explicit VirtualListSurface(QWidget* parent);
  // 0 at the top, negative below; clamped to the content.
  float offset() const { return offset_; }
  void set_offset(float offset);
  void set_content_height(float height);
  float max_offset() const;
  // The item the keyboard is on (its hit box index), none before the list first takes the keys.
  std::optional<size_t> key_item() const { return key_item_; }

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  virtual void scrolled() {}
  // Scrolls the least that shows content from `top` to `bottom` (0 at the content's top).
  void show_content(float top, float bottom);
  // Where the keyboard lands when the list first takes it.
  virtual std::optional<size_t> first_key_item() const { return 0; }
  std::optional<size_t> key_item_;

 private:
  float offset_ = 0;
  float content_height_ = 0;
};

class SidebarList : public VirtualListSurface {
  Q_OBJECT

 public:
  SidebarList(Home& home, QWidget* parent);
  void set_row_width(float width) { row_width_ = width; }
  void set_drag_driver(HomeDragDriver* driver) { drag_ = driver; }

 protected:
  void paint(QPainter& painter, framework::HitBoxList& boxes) override;
  void scrolled() override { update(); }
  // Up and Down move between the rows, Enter opens, Delete does what the row's button does.
  void keyPressEvent(QKeyEvent* event) override;
  std::optional<size_t> first_key_item() const override { return key_slot(); }

 private:
  // The row the keyboard is on as a list slot (titles have none).
  std::optional<size_t> key_slot() const;
  void move_key(int step);
  // The row whose buttons show: (favourite?, index).
  std::optional<std::pair<bool, size_t>> hovered_row_;
  void set_hovered_row(std::optional<std::pair<bool, size_t>> row);
  Home& home_;
  HomeDragDriver* drag_ = nullptr;
  float row_width_ = 0;
};

class GridList : public VirtualListSurface {
  Q_OBJECT

 public:
  GridList(Home& home, QWidget* parent);
  void set_geometry_of_frame(const GridGeometry& grid, bool move_animation) {
    grid_ = grid;
    move_animation_ = move_animation;
  }
  // The folders and documents of the rows on screen, in screen order.
  std::pair<std::vector<Path>, std::vector<Path>> visible_items() const;
  void set_drag_driver(HomeDragDriver* driver) { drag_ = driver; }
  const GridGeometry& grid_geometry_of_frame() const { return grid_; }

 protected:
  void paint(QPainter& painter, framework::HitBoxList& boxes) override;
  void scrolled() override;
  // Arrows move between the cards and their rows, Enter opens, Space or F toggles the star,
  // Delete removes the entry.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  Home& home_;
  HomeDragDriver* drag_ = nullptr;
  GridGeometry grid_;
  bool move_animation_ = false;  // this frame's columns changed at the same card width
};

class HomeView : public QWidget {
  Q_OBJECT

 public:
  HomeView(Home& home, QWidget* parent);
  ~HomeView() override;

  // One render: the upkeep, then every widget in line with the model.
  void sync();
  // Called after each paint with whether the home screen drew itself.
  void set_after_paint(std::function<void(bool)> callback) { after_paint_ = std::move(callback); }
  // Tests: the surfaces' hit boxes as the next paint draws them.
  void rebuild_hit_boxes();
  // The index of the row or card with `id` that stands for `path`.
  std::optional<size_t> index_of(const std::string& id, const Path& path) const;
  SidebarList* sidebar_list() const { return sidebar_list_; }
  GridList* grid_list() const { return grid_; }
  HomeDragDriver* drag_driver() const { return drag_driver_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  void follow_rail_opacity();
  void sync_header(const HeaderState& header);
  void sync_sidebar(float extent);
  void fit_header();

  Home& home_;
  std::function<void(bool)> after_paint_;
  QWidget* sidebar_clip_ = nullptr;
  QWidget* sidebar_column_ = nullptr;
  QWidget* sidebar_region_ = nullptr;
  QWidget* drop_area_ = nullptr;
  SidebarList* sidebar_list_ = nullptr;
  QWidget* panel_ = nullptr;
  QLabel* title_ = nullptr;
  QAbstractButton* refresh_ = nullptr;
  QAbstractButton* clear_ = nullptr;
  QAbstractButton* restore_ = nullptr;
  QAbstractButton* resume_ = nullptr;
  QAbstractButton* open_folder_ = nullptr;
  QAbstractButton* open_ = nullptr;
  QAbstractButton* new_ = nullptr;
  QLabel* status_ = nullptr;
  QStackedLayout* body_pages_ = nullptr;
  QWidget* grid_sort_ = nullptr;
  GridList* grid_ = nullptr;
  QWidget* empty_ = nullptr;
  QLabel* empty_title_ = nullptr;
  QLabel* empty_text_ = nullptr;
  QAbstractButton* first_open_ = nullptr;
  HomeDragDriver* drag_driver_ = nullptr;
  std::string language_;
  bool frame_requested_ = false;
  // What the last report of the cards on screen was made for.
  struct VisibleKey {
    std::vector<Path> folders, documents;
    const void* library_state = nullptr;
    uint64_t listing_revision = 0, refresh_count = 0;
    size_t previews = 0;
    bool operator==(const VisibleKey&) const = default;
  };
  VisibleKey visible_key_;
};

// The home page's panel: its surface and its edge, rounded at the top left, over `size`.
void paint_home_panel(QPainter& p, QSize size, const QColor& surface, const QColor& border);

}  // namespace kova::home
