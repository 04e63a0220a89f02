// The outline's card and sidebar region: painting from one frame, hit boxes to the controller.
#include "workspace_panels/outline_view.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "app/settings.h"
#include "components/icons.h"
#include "framework/dispatch.h"
#include "framework/element.h"
#include "framework/phrases.h"
#include "i18n/interface_texts.h"
#include "i18n/ui_qtext.h"
#include "themes/color.h"
#include "workspace_panels/outline_controller.h"

namespace kova::workspace_panels {

namespace {

// Height of the floating card's title bar, which is also where list_rect() starts the list. A 28
// px button centred in it begins at (54 - 28) / 2 = 13.
constexpr float kTitleBar = 54;
constexpr float kChevronColumn = 16;
// Upper limit for the width given to a section number. A longer number is elided by draw_text(),
// so it cannot push the title further right.
constexpr float kNumberColumn = 55;

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// The size is rounded and held at 1 or more because QFont::setPixelSize() rejects zero and
// negative sizes.
QFont font_of(float px, int weight) {
  QFont f = QApplication::font();
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

// A text as shown in a width: eliding lays it out, and the card paints the same rows on every
// frame while the text under it moves (UI thread only; dropped whole when it grows large).
const QString& elided(const QString& text, const QFont& font, qreal width) {
  // The width is compared exactly, so a card that changes its width adds new entries instead of
  // reusing old ones. The font goes in through its key() string, which keeps two sizes or weights
  // of the same text apart.
  struct Key {
    QString text, font;
    qreal width;
    bool operator==(const Key& o) const { return width == o.width && text == o.text && font == o.font; }
  };
  struct Hash {
    size_t operator()(const Key& k) const { return qHashMulti(0, k.text, k.font, k.width); }
  };
  static std::unordered_map<Key, QString, Hash> shown;
  Key key{text, font.key(), width};
  // The returned reference points into the map. It survives later insertions, but the clear()
  // below ends it, so a caller has to use it before asking for another elided text, as draw_text()
  // does.
  if (auto it = shown.find(key); it != shown.end()) return it->second;
  if (shown.size() >= 1024) shown.clear();
  QString fitted = QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
  return shown.emplace(std::move(key), std::move(fitted)).first->second;
}

// The empty list's message: one line centred in a list one line high, further lines below it.
constexpr float kMessageLine = 24;
constexpr int kMessageFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

// The first matching state wins: an error hides the loading message, and loading counts only while
// the projection is not complete. A snapshot that is loading with a complete projection therefore
// shows "incomplete" or "empty".
QString empty_message(const host::OutlineSnapshot& s) {
  return i18n::ui_qtext(s.error                               ? "outline.unavailable"
                        : s.loading && !s.projection_complete ? "outline.loading"
                        : s.incomplete                        ? "outline.incomplete"
                                                              : "outline.empty");
}

// Lays the message out in a box far taller than needed, then keeps the laid-out height and the
// full list width. The box starts where a single line would be centred in 24 px: a font 16 px high
// starts (24 - 16) / 2 = 4 px below the list's top, and wrapped lines continue down from there.
QRectF empty_message_rect(const host::OutlineSnapshot& s, const QRectF& list) {
  const QFontMetricsF metrics(font_of(13, 400));
  const QRectF box(list.left(), list.top() + (kMessageLine - metrics.height()) / 2, list.width(), 100000);
  const QRectF laid = framework::wrapped_text_rect(metrics, box, kMessageFlags, empty_message(s));
  return QRectF(box.left(), box.top(), box.width(), laid.height());
}

void draw_text(QPainter& p, const QRectF& box, const QString& text, const QFont& font, const QColor& color,
               Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
  // Callers subtract indents and buttons from the width, so a narrow card can leave nothing to
  // draw in.
  if (box.width() <= 0) return;
  p.setFont(font);
  p.setPen(color);
  const QString& shown = elided(text, font, box.width());
  p.drawText(box, static_cast<int>(align) | Qt::TextSingleLine, shown);
}

// A row without a running fade counts as not hovered. The linear search is enough for the few
// fades the panel keeps.
float fade_of(const OutlineFrame& f, const std::string& key) {
  for (const auto& [k, v] : f.fades) {
    if (k == key) return v;
  }
  return 0;
}

// The result points into the reflow's shared rows and stays valid as long as they do. `rows` must
// be set, since it is dereferenced without a test. Null means the row was not captured, which the
// caller treats as a row that has just appeared.
const CapturedOutlineRow* captured(const OutlineReflow& reflow, const std::string& key) {
  for (const auto& r : *reflow.rows) {
    if (r.key == key) return &r;
  }
  return nullptr;
}

// The chevron's angle: -90 collapsed, 0 expanded; a captured row turns from its old angle.
float chevron_angle(const OutlineFrame& f, const CapturedOutlineRow* was, bool collapsed) {
  const float now_angle = collapsed ? -90.0f : 0.0f;
  if (!was || !f.reflow) return now_angle;
  const float old_angle = was->collapsed ? -90.0f : 0.0f;
  // The turn has its own length: 90 ms for a reflow of at most 90 ms, otherwise 150 ms. With a
  // reflow of 180 ms the chevron stops 30 ms before the rows do. Halfway through an expansion, at
  // p = 0.5, the angle is -90 + 90 * 0.5 = -45.
  const framework::Millis turn{f.reflow->duration <= framework::Millis(90) ? 90 : 150};
  const float p = outline::eased(f.reflow->start, turn, f.now);
  return old_angle + (now_angle - old_angle) * p;
}

// The origin moves to the column's centre before the rotation, so the icon turns about its own
// middle. At -90 degrees the downward chevron points right.
void paint_chevron(QPainter& p, const QRectF& column, float size, const QColor& color, float angle) {
  const QPointF c = column.center();
  p.save();
  p.translate(c);
  p.rotate(angle);
  components::paint_icon(p, components::Icon::ChevronDown, QRectF(-size / 2, -size / 2, size, size), color);
  p.restore();
}

}  // namespace

// Starts one row above the first visible one and adds three to the rows that fit, so partly shown
// rows at both ends are covered. Scrolled 70 px with a list of 100 px and a pitch of 32, the first
// visible row is 2 and four rows fit, which gives {1, 7}. The count stops at 64 and is not limited
// to the rows that exist, so the caller has to do that, as paint_list() does.
OutlineVisibleRange outline_visible_range(double scrolled, float list_height, float pitch) {
  const auto first_visible = static_cast<uint64_t>(std::max(0.0, std::floor(scrolled / pitch)));
  const double visible = std::ceil(list_height / pitch);
  const uint64_t count = std::min<uint64_t>(64, static_cast<uint64_t>(std::max(0.0, visible)) + 3);
  return {first_visible > 0 ? first_visible - 1 : 0, count};
}

// The variant is fixed for the view's life and selects its metrics and element id. It is copied
// into frame_ as well, so the default frame agrees with it before set_frame() first runs.
// ClickFocus leaves the card out of the Tab order.
OutlineView::OutlineView(OutlineController* controller, OutlineVariant variant, QWidget* parent)
    : Surface(parent), controller_(controller), variant_(variant) {
  framework::set_element_id(this, variant == OutlineVariant::Floating ? "outline-card" : "outline-region");
  setAccessibleName(QStringLiteral("Outline"));
  framework::set_key_context(this, "Outline");
  setFocusPolicy(Qt::ClickFocus);
  setAttribute(Qt::WA_TranslucentBackground);
  frame_.variant = variant;
}

namespace {

// Pages that share the same row vector are equal at once, and only different vectors are compared
// row by row. A page without rows equals only another page without rows at the same index.
bool same_pages(const std::vector<host::OutlinePageEntry>& a, const std::vector<host::OutlinePageEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].from_index != b[i].from_index) return false;
    if (a[i].rows == b[i].rows) continue;
    if (!a[i].rows || !b[i].rows || *a[i].rows != *b[i].rows) return false;
  }
  return true;
}

// The rows as drawn: where a heading stands in the text (its bytes, its line) only goes to the
// hit boxes, and of the active heading's byte only which row it marks.
bool rows_drawn_alike(const host::OutlineSnapshot& a, const host::OutlineSnapshot& b) {
  if (a.pages.size() != b.pages.size() || a.current_heading_byte.has_value() != b.current_heading_byte.has_value())
    return false;
  for (size_t i = 0; i < a.pages.size(); ++i) {
    const auto &pa = a.pages[i], &pb = b.pages[i];
    // Negating both pointers compares only whether the rows are loaded: a page that gains or loses
    // its rows swaps titles for loading texts and has to repaint.
    if (pa.from_index != pb.from_index || !pa.rows != !pb.rows) return false;
    if (!pa.rows || pa.rows == pb.rows) continue;
    if (pa.rows->size() != pb.rows->size()) return false;
    for (size_t r = 0; r < pa.rows->size(); ++r) {
      const OutlineHeading &x = (*pa.rows)[r], &y = (*pb.rows)[r];
      // The last test compares whether each row is the current one, not the byte itself. If the
      // current heading moves from byte 100 to 105 because five bytes were typed above it, both
      // sides are true and the rows still look alike.
      if (x.position != y.position || x.block_id != y.block_id || x.block_heading_index != y.block_heading_index ||
          x.level != y.level || x.title != y.title || x.collapsed != y.collapsed || x.has_children != y.has_children ||
          (x.byte == a.current_heading_byte) != (y.byte == b.current_heading_byte))
        return false;
    }
  }
  return true;
}

bool snapshots_drawn_alike(const host::OutlineSnapshot& a, const host::OutlineSnapshot& b) {
  // Loading and completeness show as texts only while there are no rows (with rows, the list's
  // item count, among the heights, holds the loading row): a query running after an edit that
  // brings back the same rows repaints nothing.
  const bool empty_alike = a.visible_count > 0 ||
                           (a.projection_complete == b.projection_complete && a.loading == b.loading);
  // Testing a.visible_count alone for the empty case is enough, because the counts must also be
  // equal here for the result to be true.
  return a.error == b.error && a.visible_count == b.visible_count && empty_alike && a.incomplete == b.incomplete &&
         a.has_collapsed == b.has_collapsed && a.has_expandable == b.has_expandable && rows_drawn_alike(a, b);
}

}  // namespace

// One source for the card's colour: the first edge layer, the fill of the inside and the cache key
// in card_of() take it from here, so the straight inner fill meets the rounded edge without a
// visible seam.
QColor outline_card_fill(const Theme& theme) {
  return color::to_qcolor(color::mix_hsla(theme.surface, theme.background, 0.04f));
}

// A field that painting reads must be compared here, or set_frame() will skip the repaint when
// only that field changes. `now` and the reflow progress can be left out because they matter only
// during the motions refused above. Since both frames are tested for a motion, the first frame
// after it ends also repaints.
bool outline_frames_paint_alike(const OutlineFrame& a, const OutlineFrame& b) {
  // A transition or a reflow moves with the clock: every frame of it paints anew.
  if (a.transition || b.transition || a.reflow || b.reflow) return false;
  return a.variant == b.variant && a.heights == b.heights && a.scrolled == b.scrolled && a.fades == b.fades &&
         a.drop == b.drop && a.cursor == b.cursor &&
         a.bulk_fade == b.bulk_fade && a.opacity == b.opacity && a.reduced_motion == b.reduced_motion &&
         a.sidebar_layout == b.sidebar_layout && a.theme == b.theme && snapshots_drawn_alike(a.snapshot, b.snapshot);
}

void OutlineView::set_frame(OutlineFrame frame) {
  // The workspace hands a frame over on every render; only a frame that paints otherwise (or
  // new texts or a new font) repaints the card, so the card costs nothing while the text under
  // it does not move.
  std::string language(i18n::interface_language());
  const QFont font = QApplication::font();
  // Both comparisons need the old frame, so they have to come before frame_ is overwritten.
  // painted_once_ makes the first frame count as changed even if it equals the default one.
  const bool alike = painted_once_ && language == language_ && font == font_ && outline_frames_paint_alike(frame_, frame);
  // Typing above a heading moves its bytes and its line: the rows look the same, but their hit
  // boxes (a click goes to the heading, the tooltip names its line) take the new places.
  const bool same_places = alike && same_pages(frame_.snapshot.pages, frame.snapshot.pages);
  // The frame is stored even when it looks the same, because the rebuilt hit boxes and later
  // paints read the new byte positions from it.
  frame_ = std::move(frame);
  if (alike) {
    if (!same_places) rebuild_hit_boxes();
    return;
  }
  painted_once_ = true;
  language_ = std::move(language);
  font_ = font;
  // A new content number makes the kept pixels out of date and tells repaint_unchanged() that the
  // card has to be painted anew first.
  ++content_;
  update();
}

void OutlineView::resizeEvent(QResizeEvent* event) {
  ++content_;  // the hit boxes and the kept pixels are those of the old size
  Surface::resizeEvent(event);
}

QRegion OutlineView::card_inside(QSize size) {
  // The card's edge runs half a pixel in with an 8 px radius at the corners: from the second
  // pixel in along the straight sides its fill covers every pixel wholly.
  const QRect card(QPoint(0, 0), size);
  // The two overlapping rectangles form a cross. For a card of 220 x 100 they cover x 1..218 with
  // y 9..90, and x 9..210 with y 1..98. What remains is a one-pixel frame and a 9 x 9 square at
  // each corner, the part the edge layers have to supply.
  QRegion inside(card.adjusted(1, 9, -1, -9));
  inside += card.adjusted(9, 1, -9, -1);
  return inside;
}

namespace {

// The half-pixel inset puts the centre line of the one-pixel border on pixel centres, so a
// straight side fills one pixel row instead of spreading over two.
QPainterPath card_path(QSize size) {
  QPainterPath card;
  card.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  return card;
}

QPen card_border(const Theme& t) { return QPen(color::to_qcolor(t.border, 0.82f), 1); }

}  // namespace

// Layer 0 is the fill and layer 1 the border, and the border has to come second to lie on top. The
// direct path in paint() and the card cache both use this method, so the two ways of painting give
// the same edge.
void OutlineView::paint_edge_layer(QPainter& p, int index) const {
  p.setRenderHint(QPainter::Antialiasing);
  const QPainterPath card = card_path(size());
  if (index == 0) {
    p.fillPath(card, outline_card_fill(frame_.theme));
  } else {
    p.setPen(card_border(frame_.theme));
    p.drawPath(card);
  }
}

// Describes the card for the cache: its size, its pixel ratio, and what its pixels depend on.
// `content` stands for the whole picture and `edge` for the rounded rim alone, so the rim can be
// reused while rows change. The callbacks hold `this`, so the description must not outlive the
// view.
framework::CardCache::Card OutlineView::card_of(qreal ratio) {
  const QColor fill = outline_card_fill(frame_.theme), border = card_border(frame_.theme).color();
  framework::CardCache::Card card;
  card.size = size();
  card.ratio = ratio;
  card.inside = card_inside(size());
  card.content = content_;
  // Fill and border colour share one key, the fill in the upper 32 bits and the border in the
  // lower 32. A fill of 0xFFFAFAFA with a border of 0xD1E0E0E0 gives 0xFFFAFAFAD1E0E0E0, so a
  // change to either colour changes the key.
  card.edge = (uint64_t(fill.rgba()) << 32) | border.rgba();
  card.edge_layers = 2;
  card.paint_edge_layer = [this](QPainter& q, int i) { paint_edge_layer(q, i); };
  // A border one device pixel wide is drawn segment by segment, and where they meet, in the
  // rounded corners, a pixel may take it twice: the corners' squares are painted anew.
  if (card.ratio < 2) {
    const QRect all(QPoint(0, 0), size());
    // QRect's right and bottom are the last pixel inside, so stepping back 8 gives a 9 px square
    // flush with the side. In a card 220 wide topRight() is at x = 219 and the square spans
    // 211..219, the same corner that card_inside() leaves out.
    for (const QRect& corner : {QRect(all.topLeft(), QSize(9, 9)), QRect(all.topRight() - QPoint(8, 0), QSize(9, 9)),
                                QRect(all.bottomLeft() - QPoint(0, 8), QSize(9, 9)),
                                QRect(all.bottomRight() - QPoint(8, 8), QSize(9, 9))})
      card.edge_direct += corner;
  }
  // Painting into the cache produces hit boxes too, but they are dropped: the ones in use come
  // from the paint() call that is given the real list.
  card.paint = [this](QPainter& q) {
    framework::HitBoxList unused;
    paint(q, unused);
  };
  return card;
}

bool OutlineView::paint_kept(QPainter& p) {
  // The cache holds a card at full opacity, so a fading card is painted directly, and the sidebar
  // region is not kept at all. The painter's horizontal scale serves as the pixel ratio.
  if (variant_ != OutlineVariant::Floating || frame_.opacity != 1) return false;
  return kept_.paint_kept(card_of(p.deviceTransform().m11()), p);
}

// The result says whether the card was painted in the way asked for. It is false when kept pixels
// were wanted but could not be used; the card has then been painted directly all the same.
bool OutlineView::paint_card(QPainter& p, bool kept) {
  if (kept && paint_kept(p)) return true;
  framework::HitBoxList unused;
  paint(p, unused);
  return !kept;
}

bool OutlineView::repaint_unchanged(QPainter& p) {
  // The first paint of a change paints anew (a card that changes every frame, as in a fade or
  // a scroll of its list, keeps nothing); a paint of the same card again, because what lies
  // below it changed, comes from what is kept.
  return painted_content_ == content_ && paint_kept(p);
}

// Painting, hit boxes and the message layout share this rectangle, so they stay aligned. Its
// height comes from the frame and not from the widget. A card 220 wide with a side padding of 14
// has a list 192 wide starting at x = 14.
QRectF OutlineView::list_rect() const {
  const OutlineRowMetrics m = outline_row_metrics(variant_);
  const float top = variant_ == OutlineVariant::Floating ? kTitleBar : frame_.heights.top_inset;
  return QRectF(m.side_padding, top, std::max(0.0, width() - 2.0 * m.side_padding), frame_.heights.list);
}

// mapTo() is called with whole pixels here, so the rounding remainder is added back afterwards. A
// pointer at (10.6, 5.2) is mapped as (11, 5) and then corrected by (-0.4, 0.2), which keeps drags
// exact to a fraction of a pixel.
QPointF OutlineView::to_window(QPointF at) const { return window() ? QPointF(mapTo(window(), at.toPoint())) + (at - at.toPoint()) : at; }

// Paints from frame_ alone and collects the hit boxes in the same pass, so what can be clicked
// matches what was drawn. A container's box is added before the boxes inside it: the card, then
// the title bar or the list, then rows and buttons. Keep that order when adding one.
void OutlineView::paint(QPainter& p, framework::HitBoxList& boxes) {
  painted_content_ = content_;
  const Theme& t = frame_.theme;
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(frame_.opacity);
  const QRectF all = QRectF(rect());
  // The card itself: a right button outside the rows opens the menu without a heading.
  framework::HitBox base{all, variant_ == OutlineVariant::Floating ? "outline-card" : "outline-region"};
  // The callbacks can run after the controller is gone, so they hold a QPointer and test it. They
  // also capture the view itself for to_window(), so the boxes must not outlive the view.
  QPointer<OutlineController> ws = controller_;
  base.on_context_click = [this, ws](const framework::PointerEvent& e) {
    if (ws) ws->open_outline_menu(std::nullopt, to_window(e.position));
  };
  boxes.add(std::move(base));
  if (variant_ == OutlineVariant::Floating) {
    // Its edge layers, as paint_edge_layer() paints them for the kept card: from the kept
    // layers where they can be (the same pixels, without rasterising the rounded path anew on
    // every change of the rows), the inside then one opaque fill.
    if (frame_.opacity == 1 && kept_.paint_edge_of(card_of(p.deviceTransform().m11()), p)) {
      const QColor fill = outline_card_fill(t);
      for (const QRect& r : card_inside(size())) p.fillRect(r, fill);
    } else {
      paint_edge_layer(p, 0);
      paint_edge_layer(p, 1);
    }
    paint_title_bar(p, boxes);
  } else {
    p.fillRect(all, color::to_qcolor(t.rail));
  }
  // The row count decides, not the error state: a snapshot that has both rows and an error keeps
  // its list and reports the error in the footer.
  if (frame_.snapshot.visible_count > 0) {
    paint_list(p, boxes);
  } else {
    paint_empty(p);
  }
  paint_footer(p, boxes);
}

void OutlineView::paint_title_bar(QPainter& p, framework::HitBoxList& boxes) {
  const Theme& t = frame_.theme;
  QPointer<OutlineController> ws = controller_;
  const bool bulk = frame_.snapshot.has_expandable.value_or(false);
  // The title gives way to the button when there is one. At a width of 220, `right` is 206 and the
  // button starts at 178, which leaves the title 178 - 4 - 14 = 160 px. Without the button it gets
  // 206 - 14 = 192.
  const float right = static_cast<float>(width()) - 14;
  const QRectF bulk_box(right - 28, (kTitleBar - 28) / 2, 28, 28);
  const QRectF title(14, 0, std::max(0.0f, (bulk ? static_cast<float>(bulk_box.left()) - 4 : right) - 14), kTitleBar);
  draw_text(p, title, i18n::ui_qtext("outline.title"), font_of(14, 800), color::to_qcolor(t.heading));
  framework::HitBox bar{QRectF(0, 0, width(), kTitleBar), "outline-document-title"};
  bar.text = i18n::ui_qtext("outline.title");
  bar.on_press = [this, ws](const framework::PointerEvent& e) {
    if (ws && e.button == Qt::LeftButton) ws->start_outline_panel_drag(to_window(e.position));
  };
  // Moves and releases over the title bar go to the same heading-drag calls as those over a row,
  // while a left press here starts a drag of the whole panel.
  bar.on_move = [this, ws](const framework::PointerEvent& e) {
    if (ws) ws->drag_outline_heading(to_window(e.position), e.buttons);
  };
  bar.on_release = [this, ws](const framework::PointerEvent& e) {
    if (ws) ws->on_outline_drop(to_window(e.position));
  };
  boxes.add(std::move(bar));
  // The button appears only when the snapshot says that something can be expanded; an unknown
  // value counts as no.
  if (!bulk) return;
  const bool collapsed = frame_.snapshot.has_collapsed.value_or(false);
  const float f = frame_.bulk_fade;
  QPainterPath path;
  path.addRoundedRect(bulk_box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  // The hover fade runs from 0 to 1 and drives the fill, the border and the icon together. At 0
  // the fill has no opacity, and at 0.5 it has 0.04.
  p.fillPath(path, color::to_qcolor(t.accent, 0.08f * f));
  p.setPen(QPen(color::to_qcolor(color::mix_hsla(t.border, color::mix_hsla(t.border, t.accent, 0.38f), f)), 1));
  p.drawPath(path);
  components::paint_icon(p, collapsed ? components::Icon::ChevronsUpDown : components::Icon::ChevronsDownUp,
                         QRectF(bulk_box.center() - QPointF(7.5, 7.5), QSizeF(15, 15)),
                         color::to_qcolor(color::mix_hsla(t.muted_foreground, t.accent_strong, f)));
  framework::HitBox button{bulk_box, collapsed ? "outline-bulk-expand" : "outline-bulk-default",
                           Qt::PointingHandCursor,
                           i18n::ui_qtext(collapsed ? "outline.expandAll" : "outline.defaultLevel")};
  button.on_hover = [ws](bool over) {
    if (ws) ws->on_outline_bulk_hover(over);
  };
  button.on_press = [ws](const framework::PointerEvent&) {
    if (ws) ws->panel().cursor_visible = false;
  };
  button.on_click = [ws, collapsed] {
    if (!ws) return;
    const Settings* s = installed_settings();
    // Level 6 is the deepest heading level, so it opens the whole outline. Otherwise the
    // configured level applies, or 2 when no settings are installed. `collapsed` is captured at
    // painting time, so a click does what the button showed.
    ws->set_outline_level(collapsed ? 6 : (s ? s->outline_expand_level : 2));
  };
  boxes.add(std::move(button));
}

void OutlineView::paint_list(QPainter& p, framework::HitBoxList& boxes) {
  const OutlineRowMetrics m = outline_row_metrics(variant_);
  const QRectF list = list_rect();
  QPointer<OutlineController> ws = controller_;
  framework::HitBox area{list, "outline"};
  area.on_wheel = [ws](const framework::WheelEvent& e) {
    if (!ws) return false;
    // The wheel delta is negated to turn it into a scroll distance. The result passes on whether
    // the controller took the event.
    return ws->scroll_outline_list(-e.pixels(32).y());
  };
  area.on_context_click = [this, ws](const framework::PointerEvent& e) {
    if (ws) ws->open_outline_menu(std::nullopt, to_window(e.position));
  };
  boxes.add(std::move(area));
  p.save();
  // Rows partly above or below the list are painted whole, and this clip cuts them off at its
  // edges.
  p.setClipRect(list);
  const float pad = m.sidebar ? 4 : 0;
  const uint64_t items = frame_.heights.items;
  // In the sidebar the rows start 4 px down, so an unscrolled list gives floor(-4 / pitch) = -1,
  // which is raised to 0 before the unsigned conversion.
  const auto first = static_cast<uint64_t>(std::max(0.0, std::floor((frame_.scrolled - pad) / m.pitch)));
  // Two extra rows cover the partly shown ones at both ends. With a list of 100 px, a pitch of 32
  // and a scroll of 70, rows 2 to 7 are drawn if there are that many.
  const auto last = std::min<uint64_t>(items, first + static_cast<uint64_t>(std::ceil(list.height() / m.pitch)) + 2);
  for (uint64_t i = first; i < last; ++i) {
    // The sum is done in double and narrowed at the end, so rows far down a long outline keep
    // their exact place. For row 2 in the card at a scroll of 70 it is 54 + 2 * 32 - 70 = 48,
    // which is 6 px above the list and partly clipped.
    const float y = static_cast<float>(list.top() + pad + static_cast<double>(i) * m.pitch - frame_.scrolled);
    render_outline_rows(p, boxes, i, y);
  }
  // Rows that left the visible range during a reflow, drawn from their captured places.
  if (frame_.reflow) {
    const auto range = outline_visible_range(frame_.scrolled, frame_.heights.list, m.pitch);
    bool loaded = true;
    std::vector<std::string> present;
    for (uint64_t i = range.first; i < std::min<uint64_t>(range.first + range.count, frame_.snapshot.visible_count);
         ++i) {
      const OutlineHeading* row = outline::find_row(frame_.snapshot, i);
      if (!row) {
        // While a row in the range is missing, an old row that seems gone may simply not be loaded
        // yet. Departing rows are then left out altogether, so that no heading is shown leaving
        // and then reappears.
        loaded = false;
        break;
      }
      present.push_back(host::heading_key(*row));
    }
    const float pr = frame_.reflow_progress;
    const Theme& t = frame_.theme;
    if (loaded) {
      for (const auto& was : *frame_.reflow->rows) {
        // Rows still in the range are already drawn, with their movement, by
        // render_outline_rows(). Drawing them here too would show them twice.
        if (std::find(present.begin(), present.end(), was.key) != present.end()) continue;
        const float top = outline::departing_row_top(was.position, m, frame_.reflow->scroll_at_start, pr);
        if (!outline::row_built(top, m.pitch, frame_.heights.list)) continue;
        p.save();
        p.setOpacity(1 - pr);
        const QRectF row(list.left(), list.top() + top, list.width(), m.row_height);
        QColor color = m.sidebar ? color::to_qcolor(t.foreground) : (was.active ? color::to_qcolor(t.accent_strong) : color::to_qcolor(t.muted_foreground));
        if (!m.sidebar && was.active) {
          QPainterPath bg;
          bg.addRoundedRect(row, 4, 4);
          p.fillPath(bg, color::to_qcolor(t.accent, 0.07f));
        }
        // The same indents as in render_outline_rows(), so a departing row does not jump sideways.
        // A level 3 row is indented 36 px in the sidebar and 32 px in the card.
        const float left = m.sidebar ? 12.0f * was.level : 16.0f * (was.level - 1);
        if (was.has_children && !(m.sidebar && was.level < 2)) {
          paint_chevron(p, QRectF(row.left() + left, row.top(), kChevronColumn, row.height()), m.sidebar ? 12 : 13,
                        m.sidebar ? color::to_qcolor(t.muted_foreground) : color, was.collapsed ? -90 : 0);
        }
        p.restore();
      }
    }
  }
  p.restore();
}

// Paints the row at list index `i` and then adds its hit boxes. `y` is the top of the row's whole
// pitch, not of the visible row inside it. An index without a loaded row gets the loading text and
// no hit box of its own.
void OutlineView::render_outline_rows(QPainter& p, framework::HitBoxList& boxes, uint64_t i, float y) {
  const OutlineRowMetrics m = outline_row_metrics(variant_);
  const Theme& t = frame_.theme;
  const QRectF list = list_rect();
  const OutlineHeading* found = outline::find_row(frame_.snapshot, i);
  // 1. A row not loaded yet.
  if (!found) {
    draw_text(p, QRectF(list.left(), y, list.width(), m.pitch), i18n::ui_qtext("outline.loadingRow"),
              font_of(13, 400), color::to_qcolor(t.muted_foreground));
    return;
  }
  // A copy, which the callbacks below copy in turn: a click acts on the heading as it was painted,
  // even if the snapshot has been replaced since.
  const OutlineHeading row = *found;
  const bool floating = !m.sidebar;
  // 3.-4.
  float active = frame_.snapshot.current_heading_byte == row.byte ? 1.0f : 0.0f;
  if (floating && frame_.transition) active = outline::active_highlight(*frame_.transition, row.byte, frame_.now);
  if (!floating) active = 0;
  // Hover fades and captured rows are found by this key and not by index, because a fold changes
  // the index of the rows below it.
  const std::string key = host::heading_key(row);
  // 5. Reflow.
  float offset = 0, opacity = 1;
  const CapturedOutlineRow* was = frame_.reflow ? captured(*frame_.reflow, key) : nullptr;
  if (frame_.reflow) {
    const float pr = frame_.reflow_progress;
    const float lh = frame_.heights.list;
    if (was) {
      // The distance from the row's new place back to its old one; scroll_at_start is an offset of
      // 0 or less, while `scrolled` is positive. A row going from position 5 to 3 with a pitch of
      // 32, a start offset of -40 and a scroll of 20 gives 64 - 40 + 20 = 44. At progress 0.25 it
      // is drawn 33 px below its final place.
      const float d = (static_cast<float>(was->position) - static_cast<float>(i)) * m.pitch +
                      frame_.reflow->scroll_at_start + static_cast<float>(frame_.scrolled);
      // Limited to one list height in both directions, so a row that comes from far away still
      // slides in visibly instead of crossing the list in a flash.
      offset = std::clamp(d, -lh, lh) * (1 - pr);
    } else {
      // A row that was not captured is new: it fades in and settles downwards over its last 3 px.
      opacity = pr;
      offset = -3 * (1 - pr);
    }
  }
  // 6.-7.
  const float hover = floating ? fade_of(frame_, key) : 0;
  QColor color = floating ? color::to_qcolor(color::mix_hsla(color::mix_hsla(t.muted_foreground, t.accent_strong, hover),
                                               t.accent_strong, active))
                          : color::to_qcolor(t.foreground);
  // 10. The container.
  const float centring = m.sidebar ? (m.pitch - m.row_height) / 2 : 0;
  const QRectF box(list.left(), y + centring + offset, list.width(), m.row_height);
  const bool dragged = frame_.drop && frame_.drop->source == row.position;
  p.save();
  p.setOpacity(opacity * (dragged ? 0.38 : 1.0));
  QPainterPath shape;
  shape.addRoundedRect(box, 4, 4);
  if (floating && active > 0) p.fillPath(shape, color::to_qcolor(t.accent, 0.07f * active));
  // 13. State styling.
  if (frame_.cursor == row.position && floating) {
    p.setPen(QPen(color::to_qcolor(t.accent), 1));
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  }
  if (frame_.drop && frame_.drop->target == row.position) {
    const auto& d = *frame_.drop;
    // An invalid target takes the caution colours whatever its zone, so the indicator does not
    // suggest a place where the drop would be refused.
    if (!d.valid) {
      p.fillPath(shape, color::to_qcolor(t.callout_caution_border, 0.12f));
      p.setPen(QPen(color::to_qcolor(t.callout_caution_border), 1));
      p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    } else if (d.zone == OutlineDropZone::Inside) {
      p.fillPath(shape, color::to_qcolor(t.accent, 0.15f));
      p.setPen(QPen(color::to_qcolor(t.accent), 1));
      p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    } else {
      // In the card the line lies in the gap between two rows. With a pitch of 32 and a row height
      // of 24, "after" one row is at 24 + 3 = 27 and "before" the next at 32 - 5 = 27, so both
      // zones mark the same line for the same gap. In the sidebar the line hugs the top or bottom
      // of the pitch.
      float line_y = 0;
      if (m.sidebar) line_y = d.zone == OutlineDropZone::Before ? y : y + m.pitch - 2;
      else line_y = d.zone == OutlineDropZone::Before ? box.top() - 5 : box.top() + m.row_height + 3;
      QPainterPath line;
      line.addRoundedRect(QRectF(box.left() + 3, line_y, box.width() - 6, 2), 1, 1);
      p.fillPath(line, color::to_qcolor(t.accent));
    }
  }
  float x = static_cast<float>(box.left());
  float gap = 7;
  // The weight cannot be blended like the colour, so it switches once the active amount reaches
  // one half.
  QFont font = font_of(14, floating && active >= 0.5f ? 600 : 400);
  if (m.sidebar) {
    gap = 6;
    x += 12.0f * row.level;
    if (row.level == 1) font = font_of(15, 600);
  } else {
    x += 16.0f * (row.level - 1);
  }
  const float right = static_cast<float>(box.right()) - (m.sidebar ? 4 : 0);
  QPointer<OutlineController> ws = controller_;
  // 9. The chevron column.
  const bool column = !(m.sidebar && row.level == 1);
  std::optional<QRectF> chevron_box;
  if (column) {
    const QRectF col(x, m.sidebar ? y : box.top(), kChevronColumn, m.sidebar ? m.pitch : m.row_height);
    // The whole column is kept as the target for folding, which makes it larger than the icon
    // drawn in it.
    chevron_box = col;
    if (row.has_children) {
      paint_chevron(p, col, m.sidebar ? 12 : 13, m.sidebar ? color::to_qcolor(t.muted_foreground) : color,
                    chevron_angle(frame_, was, row.collapsed));
    }
    // The column takes its space even without children, so titles of one level line up. A level 3
    // title in the card starts at 32 + 16 + 7 = 55 from the row's left edge.
    x += kChevronColumn + gap;
  }
  // 11. The level icon.
  if (m.sidebar && row.level >= 2) {
    components::paint_icon(p, components::Icon::FileText, QRectF(x, box.center().y() - 6.5, 13, 13),
                           color::to_qcolor(t.muted_foreground));
    // In the sidebar a level 2 row has its icon at 24 + 16 + 6 = 46 and its title at 46 + 13 + 6 =
    // 65 from the row's left edge.
    x += 13 + gap;
  }
  // 8., 12. The title, with its section number split off in the floating card.
  const std::string title = row.title.empty() ? std::string(i18n::ui_text("outline.emptyHeading")) : row.title;
  // Both views point into `title`, so that string has to live until the last text is drawn. In the
  // sidebar `number` stays empty and the whole title is drawn as one piece.
  std::string_view number, rest = title;
  if (floating) std::tie(number, rest) = outline::split_section_number(title);
  // Taken before x moves past the number, so the label's hit box covers the number as well as the
  // title.
  const QRectF title_box_all(x, box.top(), std::max(0.0f, right - x), box.height());
  if (!number.empty()) {
    const float w = std::min<float>(kNumberColumn, static_cast<float>(QFontMetricsF(font).horizontalAdvance(qs(number))));
    p.save();
    // QPainter::setOpacity() replaces the current value, so the row's own opacity is multiplied
    // in. In a dragged row at 0.38 the number is drawn at 0.38 * 0.45 = 0.171.
    p.setOpacity(p.opacity() * 0.45);
    draw_text(p, QRectF(x, box.top(), w, box.height()), qs(number), font, color);
    p.restore();
    x += w + gap;
  }
  const QRectF title_box(x, box.top(), std::max(0.0f, right - x), box.height());
  draw_text(p, title_box, qs(rest), font, color);
  p.restore();

  // 14. Listeners.
  const QString tooltip = qs(outline::heading_tooltip(row));
  framework::HitBox item{box, "outline-row", Qt::ArrowCursor, tooltip};
  item.index = i;
  item.text = qs(title);
  if (floating) {
    // The row and its title label report hovering under the same key, so both feed one fade for
    // the heading.
    item.on_hover = [ws, key](bool over) {
      if (ws) ws->set_outline_row_hover(key, over);
    };
  }
  item.on_press = [this, ws, row](const framework::PointerEvent& e) {
    if (ws && e.button == Qt::LeftButton) ws->on_outline_row_press(row, to_window(e.position));
  };
  item.on_move = [this, ws](const framework::PointerEvent& e) {
    if (ws) ws->drag_outline_heading(to_window(e.position), e.buttons);
  };
  item.on_release = [this, ws](const framework::PointerEvent& e) {
    if (ws) ws->on_outline_drop(to_window(e.position));
  };
  item.on_click = [ws, row] {
    if (ws) ws->on_outline_row_click(row);
  };
  item.on_context_click = [this, ws, row](const framework::PointerEvent& e) {
    if (ws) ws->open_outline_menu(row, to_window(e.position));
  };
  boxes.add(std::move(item));
  framework::HitBox label{title_box_all, "outline-title", Qt::ArrowCursor, tooltip};
  label.index = i;
  // The label carries the tooltip and the hover but no press or click callbacks; those belong to
  // the row's box.
  label.hover_only = true;
  label.text = qs(title);
  if (floating) {
    label.on_hover = [ws, key](bool over) {
      if (ws) ws->set_outline_row_hover(key, over);
    };
  }
  boxes.add(std::move(label));
  // Added after the row's box, which it overlaps. It exists only for headings with children, and
  // not for level 1 in the sidebar, which has no chevron column.
  if (chevron_box && row.has_children) {
    framework::HitBox fold{*chevron_box, row.collapsed ? "outline-fold-collapsed" : "outline-fold-expanded",
                           Qt::PointingHandCursor,
                           i18n::ui_qtext(row.collapsed ? "outline.expandHeading" : "outline.collapseHeading")};
    fold.index = i;
    fold.on_press = [ws](const framework::PointerEvent&) {
      if (ws) ws->panel().cursor_visible = false;
    };
    fold.on_click = [ws, row] {
      if (ws) ws->toggle_outline_heading(row);
    };
    boxes.add(std::move(fold));
  }
}

void OutlineView::paint_empty(QPainter& p) {
  const Theme& t = frame_.theme;
  const QRectF list = list_rect();
  const QFont font = font_of(13, 400);
  const QString message = empty_message(frame_.snapshot);
  p.setFont(font);
  p.setPen(color::to_qcolor(t.muted_foreground));
  // A message that fits is centred in the list. A longer one is wrapped from message_rect(), whose
  // height can exceed one line; outline_message_list_height() tells how tall the list has to be
  // for it.
  if (QFontMetricsF(font).horizontalAdvance(message) <= list.width()) {
    p.drawText(list, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, message);
  } else {
    framework::draw_wrapped_text(p, message_rect(), kMessageFlags, message);
  }
}

QRectF OutlineView::message_rect() const { return empty_message_rect(frame_.snapshot, list_rect()); }

float outline_message_list_height(const host::OutlineSnapshot& snapshot, float card_width) {
  const float side = outline_row_metrics(OutlineVariant::Floating).side_padding;
  const QRectF list(0, 0, std::max(0.0f, card_width - 2 * side), kMessageLine);
  // The lines below the first add their height to the one line's box.
  return static_cast<float>(empty_message_rect(snapshot, list).height() + kMessageLine -
                            QFontMetricsF(font_of(13, 400)).height());
}

void OutlineView::paint_footer(QPainter& p, framework::HitBoxList& boxes) {
  // The frame's heights decide whether there is a footer. If there is one, an error shows its text
  // and the retry button; without an error the footer says that the outline is partial.
  if (frame_.heights.footer <= 0) return;
  const Theme& t = frame_.theme;
  const QRectF list = list_rect();
  const QRectF footer(14, list.bottom() + frame_.heights.spacing, width() - 28.0, 40 - 6);
  const QFont font = font_of(11, 400);
  if (frame_.snapshot.error) {
    const QString retry = i18n::ui_qtext("outline.retry");
    // The button is measured first and the error text gets the rest, elided. At a width of 220 the
    // footer is 192 wide; a retry text of 40 px makes a button of 48 and leaves the error 192 - 48
    // - 4 = 140.
    const double rw = QFontMetricsF(font).horizontalAdvance(retry) + 8;
    const QRectF button(footer.right() - rw, footer.top(), rw, footer.height());
    draw_text(p, QRectF(footer.left(), footer.top(), footer.width() - rw - 4, footer.height()),
              qs(*frame_.snapshot.error), font, color::to_qcolor(t.callout_caution_border));
    draw_text(p, button, retry, font, color::to_qcolor(t.accent_strong), Qt::AlignCenter);
    QPointer<OutlineController> ws = controller_;
    framework::HitBox box{button, "outline-retry", Qt::PointingHandCursor};
    box.text = retry;
    box.on_click = [ws] {
      if (ws) ws->retry_outline();
    };
    boxes.add(std::move(box));
  } else {
    draw_text(p, footer, i18n::ui_qtext("outline.partial"), font, color::to_qcolor(t.muted_foreground));
  }
}

void OutlineView::keyPressEvent(QKeyEvent* event) {
  std::string name;
  switch (event->key()) {
    case Qt::Key_Escape: name = "escape"; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: name = "enter"; break;
    case Qt::Key_Down: name = "down"; break;
    case Qt::Key_Up: name = "up"; break;
    case Qt::Key_Left: name = "left"; break;
    case Qt::Key_Right: name = "right"; break;
    case Qt::Key_Space: name = "space"; break;
    default: break;
  }
  // Keypad and Shift are masked out here, so digits from the keypad and capital letters can still
  // reach the editor below. The outline's own keys ask for Shift separately: Shift with an arrow
  // is not an outline command and goes on to the base class.
  const auto mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
  if (!name.empty() && mods == Qt::NoModifier && !(event->modifiers() & Qt::ShiftModifier) && controller_ &&
      controller_->on_outline_key(name)) {
    event->accept();
    return;
  }
  // Text typed on the card (after a row click moved the caret to its heading) is the
  // document's: the editor takes the keyboard and the key.
  const QString text = event->text();
  // Named keys stay out of this branch even when the controller declines them, so a Space it does
  // not handle is not typed into the document.
  if (name.empty() && mods == Qt::NoModifier && controller_ && !text.isEmpty() && text.at(0).isPrint()) {
    controller_->focus_editor();
    QWidget* editor = QApplication::focusWidget();
    // The focus has to have left this view before the key is sent on. Sending it while the view
    // still has the focus would bring it straight back into this handler, without end.
    if (editor && editor != this) {
      QKeyEvent copy(QEvent::KeyPress, event->key(), event->modifiers(), event->nativeScanCode(),
                     event->nativeVirtualKey(), event->nativeModifiers(), text, event->isAutoRepeat(),
                     static_cast<ushort>(event->count()));
      QApplication::sendEvent(editor, &copy);
      event->accept();
      return;
    }
  }
  Surface::keyPressEvent(event);
}

void OutlineView::focusInEvent(QFocusEvent* event) {
  Surface::focusInEvent(event);
  if (controller_) controller_->changed();
}

void OutlineView::focusOutEvent(QFocusEvent* event) {
  Surface::focusOutEvent(event);
  if (controller_) controller_->changed();
}

// ---- the shadow ----

OutlineShadow::OutlineShadow(QWidget* parent) : QWidget(parent) {
  // The shadow extends beyond the card, and pointer events in that margin have to reach what lies
  // below it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  framework::set_element_id(this, "outline-card-shadow");
}

void OutlineShadow::set_look(bool dark, float opacity, bool card_opaque) {
  if (dark == dark_ && opacity == opacity_ && card_opaque == card_opaque_) return;
  // The cached rings depend on the theme's darkness and on the region left open by the card.
  // Opacity does not drop them, because the cache is used only at full opacity and a fade paints
  // around it.
  if (dark != dark_ || card_opaque != card_opaque_) rings_.clear();
  dark_ = dark;
  opacity_ = opacity;
  card_opaque_ = card_opaque;
  update();
}

QRegion OutlineShadow::shown_region(QSize size, bool card_opaque) {
  const QRect all(QPoint(0, 0), size);
  if (!card_opaque) return all;
  // The card paints over its inside opaquely: the shadow there is never seen.
  const QRegion covered =
      OutlineView::card_inside(all.adjusted(kOutset, kOutset, -kOutset, -kOutset).size()).translated(kOutset, kOutset);
  // `size` is that of the shadow widget, which is kOutset larger than the card on each side. Only
  // the card's fully covered inside is cut out, so the shadow still lies under the smoothed rim
  // and the rounded corners.
  return QRegion(all) - covered;
}

// Two soft layers: (0, 0) blurred 24 px and (0, 6) blurred 16 px, approximated by rings, eight
// each, the widest first.
void OutlineShadow::paint_ring(QPainter& p, int index) const {
  constexpr int kSteps = kRings / 2;
  const bool first = index < kSteps;
  // Counts down within each half, so both layers go from their widest ring to their narrowest.
  const int s = kSteps - index % kSteps;
  const QPointF offset = first ? QPointF(0, 0) : QPointF(0, 6);
  const float blur = first ? 24 : 16;
  const float alpha = (first ? (dark_ ? 51 : 15) : (dark_ ? 41 : 13)) / 255.0f;
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity_);
  const QRectF card = QRectF(rect()).adjusted(kOutset, kOutset, -kOutset, -kOutset);
  const QColor base = dark_ ? QColor(0, 0, 0) : QColor(22, 32, 44);
  // With eight steps the first layer grows the card by 24 * 8 / 8 / 2 = 12 px at its widest and
  // 1.5 px at its narrowest, the second by 8 px down to 1. The corner radius grows by the same
  // amount, which keeps the rings evenly spaced around the corners.
  const float grow = blur * static_cast<float>(s) / kSteps / 2;
  QColor c = base;
  // Each ring takes a share of the layer's strength, and the overlaps add up towards the card. In
  // the dark theme the first layer has 51 / 255 = 0.2, so a ring gets 0.2 / 8 * 1.6 = 0.04, and
  // where its eight rings overlap they reach about 0.28.
  c.setAlphaF(std::clamp(alpha / kSteps * 1.6f, 0.0f, 1.0f));
  QPainterPath path;
  path.addRoundedRect(card.translated(offset).adjusted(-grow, -grow, grow, grow), 8 + grow, 8 + grow);
  p.fillPath(path, c);
}

void OutlineShadow::paint_rings(QPainter& p, bool cached) {
  // At rest the rings come from the cache, which blends the very pixels the fills give; a fade
  // changes them every frame and fills them directly.
  if (cached && opacity_ == 1) {
    const qreal ratio = p.deviceTransform().m11();
    // The cache is built on first use and again after a change of size or pixel ratio, or after
    // set_look() has cleared it.
    if (!rings_.fits(size(), ratio))
      rings_.build(size(), ratio, shown_region(size(), card_opaque_), kRings,
                   [this](QPainter& q, int i) { paint_ring(q, i); });
    // At a whole-number ratio the cache holds the shown region's pixels and no others, so it
    // needs no clip to it (which would make each blend many times slower).
    if (ratio == std::floor(ratio) && rings_.paint(p)) return;
    // At a fractional ratio the cached pixels can reach past the shown region, so this blend is
    // clipped to it. If the cache cannot paint, the rings are filled directly below.
    p.save();
    p.setClipRegion(shown_region(size(), card_opaque_), Qt::IntersectClip);
    const bool painted = rings_.paint(p);
    p.restore();
    if (painted) return;
  }
  p.setClipRegion(shown_region(size(), card_opaque_), Qt::IntersectClip);
  for (int i = 0; i < kRings; ++i) paint_ring(p, i);
}

void OutlineShadow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint_rings(p, true);
}

}  // namespace kova::workspace_panels
