// The outline's surfaces: the floating card ("outline-card", key context "Outline") with its
// title bar, bulk button, row list ("outline"), empty state and footer, and the same list drawn
// into the navigation sidebar's outline region. Both paint one frame handed over by the
// outline controller and route their hit boxes back to it.
//
//   card->set_frame(std::move(frame));   // repaints when it paints otherwise; the rows become
//                                        // hit boxes ("outline-row", i)
#pragma once

#include <QFont>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "framework/card_cache.h"
#include "framework/layer_cache.h"
#include "framework/surface.h"
#include "themes/theme.h"
#include "workspace_panels/outline_panel.h"

namespace kova::workspace_panels {

class OutlineController;

// The drop indicator of a heading drag.
struct OutlineDropIndicator {
  uint64_t target = 0;
  uint64_t source = 0;
  OutlineDropZone zone = OutlineDropZone::Before;
  bool valid = false;
  bool operator==(const OutlineDropIndicator&) const = default;
};

// Everything one frame of the outline draws.
struct OutlineFrame {
  OutlineVariant variant = OutlineVariant::Floating;
  host::OutlineSnapshot snapshot;
  OutlineHeights heights;
  Theme theme = Theme::builtin_default();
  framework::Instant now{};
  double scrolled = 0;  // pixels the list is scrolled down
  std::optional<ActiveHeadingTransition> transition;
  std::optional<OutlineReflow> reflow;
  float reflow_progress = 1;
  std::vector<std::pair<std::string, float>> fades;  // row key, hover amount
  std::optional<OutlineDropIndicator> drop;
  std::optional<uint64_t> cursor;  // the ring's row, while it shows
  float bulk_fade = 0;
  float opacity = 1;  // the card's fade
  bool reduced_motion = false;
  bool sidebar_layout = false;  // "left-tabs" or "left-split"
};

// Whether two frames paint the same pixels (the clock aside, while nothing moves with it; the
// rows' places in the text aside, which only their hit boxes carry).
bool outline_frames_paint_alike(const OutlineFrame& a, const OutlineFrame& b);

// The floating card's fill.
QColor outline_card_fill(const Theme& theme);

// The first row of the list's visible range and how many rows it holds (the reflow's capture).
struct OutlineVisibleRange {
  uint64_t first = 0;
  uint64_t count = 0;
};
OutlineVisibleRange outline_visible_range(double scrolled, float list_height, float pitch);

// The list height the floating card `card_width` wide needs for the message it shows without
// rows: one line's 24, more when the message wraps.
float outline_message_list_height(const host::OutlineSnapshot& snapshot, float card_width);

class OutlineView : public framework::Surface {
  Q_OBJECT

 public:
  OutlineView(OutlineController* controller, OutlineVariant variant, QWidget* parent);
  void set_frame(OutlineFrame frame);
  const OutlineFrame& frame() const { return frame_; }
  // The list's rectangle in the view.
  QRectF list_rect() const;
  // Where the message of a list without rows is laid out (the whole message, wrapped).
  QRectF message_rect() const;
  // Where the floating card of that size is opaque whatever lies below: all but its edge (the
  // rounded corners' squares and the outermost pixel along the sides).
  static QRegion card_inside(QSize size);
  // The card onto `p` (set up as for this view), from what is kept of it (built first when
  // need be) or painted anew; false when it was to come from what is kept but could not (a
  // fade, a pixel ratio between whole pixels) and was painted anew. Its paint events take what
  // is kept while nothing of the card changes.
  bool paint_card(QPainter& p, bool kept);
  const framework::CardCache& kept() const { return kept_; }

 protected:
  void paint(QPainter& painter, framework::HitBoxList& boxes) override;
  bool repaint_unchanged(QPainter& painter) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // The card from what is kept of it, built first when need be; false, with nothing painted,
  // when it cannot be kept.
  bool paint_kept(QPainter& p);
  // The floating card as the card cache keeps it, at a pixel ratio.
  framework::CardCache::Card card_of(qreal ratio);
  // The floating card's edge layers: its fill (0) and its border (1), as paint() paints them.
  void paint_edge_layer(QPainter& p, int index) const;
  void paint_title_bar(QPainter& p, framework::HitBoxList& boxes);
  void paint_list(QPainter& p, framework::HitBoxList& boxes);
  void paint_empty(QPainter& p);
  void paint_footer(QPainter& p, framework::HitBoxList& boxes);
  // Item i of the list at the top `y` (view coordinates), with its listeners.
  void render_outline_rows(QPainter& p, framework::HitBoxList& boxes, uint64_t i, float y);
  QPointF to_window(QPointF at) const;

  QPointer<OutlineController> controller_;
  OutlineVariant variant_;
  OutlineFrame frame_;
  // What the texts and the font were when the last frame that repaints came in.
  bool painted_once_ = false;
  std::string language_;
  QFont font_;
  // What the card shows: a new value with every change of its pixels or its hit boxes' places.
  uint64_t content_ = 1;
  uint64_t painted_content_ = 0;  // what the last paint() painted
  framework::CardCache kept_;
};

// The card's soft shadow, painted beneath it; it lets the pointer through.
class OutlineShadow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kOutset = 24;
  explicit OutlineShadow(QWidget* parent);
  // `card_opaque`: the card over it paints at full opacity with an opaque fill.
  void set_look(bool dark, float opacity, bool card_opaque);
  // Where the shadow of that size can show: all of it, or around the card's opaque inside.
  static QRegion shown_region(QSize size, bool card_opaque);
  // The shadow onto `p` (set up as for this widget), from the cached rings or filled anew.
  void paint_rings(QPainter& p, bool cached);
  const framework::LayerCache& rings() const { return rings_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static constexpr int kRings = 16;
  void paint_ring(QPainter& p, int index) const;

  bool dark_ = false;
  float opacity_ = 1;
  bool card_opaque_ = false;
  framework::LayerCache rings_;
};

}  // namespace kova::workspace_panels
