// The lifted preview of a dragged path and the painter that draws list rows at their animated
// rectangles. The preview rises on a spring when the drag starts and writes where it was drawn
// into the drag's DragGeometry every frame; at a drop the list's TreeDrag turns that rectangle
// into the dropped row's landing start, and paint_row_motion flies the row into its slot.
//
//   auto* preview = new PathDragPreview(window, PreviewSpec::row(label, geometry, 220, 34, Icon::FileText));
//   preview->place_at(pointer_in_window - grab_offset);    // each move
//
//   RowLayer layer(painter, theme, reduce, list->mapTo(list->window(), QPoint()));                 // in the list's paint
//   layer.add(drag.track_row(path, line), row_rect, [&](QPainter& p, QRectF r) { paint_row(p, r); });
//   layer.finish();                                          // lifted rows above their neighbours
//   if (layer.needs_frame() || drag.is_animating()) framework::request_animation_frame(list);
#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/icons.h"
#include "components/motion.h"
#include "framework/clock.h"
#include "library/document_card.h"
#include "library/folder_card.h"
#include "themes/theme.h"
#include "tree_drag/drag_geometry.h"
#include "tree_drag/row_motion.h"
#include "tree_drag/tree_drag.h"

class QPainter;

namespace kova::path_drag {

using tree_drag::DragGeometryHandle;

// A card preview without a size is this big (its box is 3 px taller).
inline constexpr float kDefaultCardWidth = 220;
inline constexpr float kDefaultCardHeight = 34;
inline constexpr float kRowLabelHeight = 28;

// One render's lift step: the target becomes 1; reduced motion jumps there. Answers whether
// the lift still moves (another frame is wanted).
bool step_lift(components::motion::Spring& lift, float elapsed_seconds, bool reduce_motion);

// The row label at lift p (not clamped above: the spring's overshoot shows).
struct LabelLook {
  float left = 0, top = 0, width = 0, height = kRowLabelHeight;
  float radius = 4;
  float shadow_alpha = 0;  // multiplies the shadow colour's alpha
};
LabelLook label_look(float p, float row_width);

enum class PreviewMode : std::uint8_t { RowLabel, FolderCard, DocumentCard };

struct PreviewSpec {
  std::shared_ptr<const std::string> label;
  DragGeometryHandle geometry;
  bool row_mode = false;
  float row_width = 0, row_indent = 0;
  std::optional<QSizeF> card_size;   // cards only; none means 220 x 34
  bool folder_card = false;          // a folder card rather than a document card
  // What the card shows, as in the grid; without one the card shows the label alone.
  std::shared_ptr<const folder_card::FolderCardInfo> folder_info;
  std::shared_ptr<const document_card::DocumentCardModel> document_model;
  components::Icon icon = components::Icon::FileText;

  static PreviewSpec row(std::shared_ptr<const std::string> label, DragGeometryHandle geometry, float width, float indent,
                         components::Icon icon);
  PreviewMode mode() const;
  QSizeF box_size(float p) const;  // the drawn box at lift p (label or card plus 3 px)
};

// The preview under the pointer, in the window's drag preview layer; it repaints itself while
// its lift moves.
class PathDragPreview : public QWidget {
 public:
  PathDragPreview(QWidget* window, PreviewSpec spec);
  ~PathDragPreview() override;
  // The unlifted box's top-left in window coordinates (the pointer minus its grab offset).
  void place_at(QPointF window_point);
  float lift() const { return lift_.position; }
  // The drawn box in window coordinates at the current lift.
  QRectF drawn_bounds() const;
  const PreviewSpec& spec() const { return spec_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRectF local_box() const;
  void paint_card(QPainter& painter, const QRectF& box, float lift, const Theme& theme) const;
  PreviewSpec spec_;
  components::motion::Spring lift_{0.002f, 0.02f, 0, 0, 0, 520, 24};
  framework::Instant last_frame_;
  QPointF origin_;
};

// The path drag under way in this process: whether the pointer is over another top-level
// window than the drag's own, where a release is no drop of the drag's window. A drag's driver
// says when it starts and ends; the window's root listeners feed the pointer in between.
void begin_drop_window_tracking(const QWidget* window);
// The top-level window of the path drag under way; none between drags.
const QWidget* drop_tracking_window();
void track_drop_window(QPointF global_point, const QWidget* window);
bool drop_window_elsewhere();
void end_drop_window_tracking();

// The root's two pointer listeners of a window: while a path drag of this window runs, pointer
// moves and left releases (also outside the window, where the grab still delivers them) tell
// the drag whether the pointer is over another top-level window. They sit on the native
// window, so they see each event before the widget that handles the drag does.
class DropWindowListener final : public QObject {
 public:
  explicit DropWindowListener(QWidget* root) : root_(root) {}
  // Attaches to the root's native window once it has one; cheap when already attached.
  void attach();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> root_;
  QPointer<QWindow> attached_;
};

// The bounds recorder: the drawn box (window coordinates), the lift and the row flag, fresh.
void record_preview_bounds(tree_drag::DragGeometry& geometry, const QRectF& bounds, float lift, bool row);

// Where a row is drawn this frame, after its motion has been stepped.
struct RowPlacement {
  QRectF box;           // window coordinates
  float lift = 0;       // t, clamped to 0..1
  float highlight = 0;  // u, clamped to 0..1
  bool lifted = false;  // drawn above its neighbours
  bool needs_frame = false;
};

// Steps the row's motion for a row whose canvas sits at `bounds` (window coordinates) with its
// slot at (slot_x, slot_y) from the list origin.
RowPlacement step_row_motion(tree_drag::RowMotion& motion, float slot_x, float slot_y, framework::Instant frame_time,
                             const QRectF& bounds, bool reduce_motion);

using RowContent = std::function<void(QPainter&, const QRectF&)>;

// Paints one placed row: the lifted background and shadow, the content, the landing highlight.
void paint_row_box(QPainter& painter, const RowPlacement& placement, const Theme& theme, bool lift_effects,
                   const RowContent& content);

// The rows of one paint: resting rows are painted at once, lifted ones by finish().
class RowLayer {
 public:
  // `to_window` is the painted widget's top-left in its window: landing starts are window points.
  RowLayer(QPainter& painter, Theme theme, bool reduce_motion, QPointF to_window, bool lift_effects = true)
      : painter_(painter), theme_(std::move(theme)), reduce_(reduce_motion), to_window_(to_window),
        lift_effects_(lift_effects) {}
  // `bounds` in widget coordinates; the placement's box is returned in them too.
  RowPlacement add(const tree_drag::TrackedRow& row, const QRectF& bounds, RowContent content);
  void finish();
  bool needs_frame() const { return needs_frame_; }

 private:
  QPainter& painter_;
  Theme theme_;
  bool reduce_;
  QPointF to_window_;
  bool lift_effects_;
  bool needs_frame_ = false;
  std::vector<std::pair<RowPlacement, RowContent>> deferred_;
};

// The row motion painter: steps and paints one row (lifted rows included, in place); `bounds` in
// window coordinates, as the painter's.
bool paint_row_motion(QPainter& painter, const tree_drag::TrackedRow& row, const QRectF& bounds, const Theme& theme,
                      bool reduce_motion, bool lift_effects, const RowContent& content);

}  // namespace kova::path_drag
