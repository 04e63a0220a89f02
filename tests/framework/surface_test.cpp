// Surfaces, overlays, the animator and focus-within, driven through the mouse path.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>
#include <QWheelEvent>

#include "drivers.h"
#include "framework/focus.h"
#include "framework/overlay.h"
#include "framework/surface.h"
#include "framework/window.h"
#include "widget_grab.h"

using namespace kova::framework;
namespace test = kova::test;

namespace {

// Two boxes side by side; every handler logs what it saw.
class Strip : public Surface {
 public:
  using Surface::Surface;
  std::vector<std::string> log;

 protected:
  void paint(QPainter& p, HitBoxList& boxes) override {
    for (auto [id, x] : {std::pair{"tab-a", 0}, std::pair{"tab-b", 100}}) {
      const QRectF r(x, 0, 90, 30);
      p.fillRect(r, Qt::gray);
      const std::string name = id;
      HitBox box;
      box.rect = r;
      box.id = name;
      box.cursor = Qt::PointingHandCursor;
      box.tooltip = QString::fromStdString(name);
      box.on_click = [this, name] { log.push_back("click " + name); };
      box.on_press = [this, name](const PointerEvent&) { log.push_back("press " + name); };
      box.on_drag = [this, name](const PointerEvent& e) {
        log.push_back("drag " + name + " " + std::to_string(int(e.position.x() - e.press_position.x())));
      };
      box.on_double_click = [this, name](const PointerEvent&) { log.push_back("double " + name); };
      box.on_context_click = [this, name](const PointerEvent&) { log.push_back("context " + name); };
      box.on_hover = [this, name](bool in) { log.push_back((in ? "enter " : "leave ") + name); };
      boxes.add(std::move(box));
    }
  }
};

class Surfaces : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<Window>(WindowOptions{});
    strip = new Strip;
    strip->setObjectName("tab-strip");
    strip->setFixedSize(200, 30);
    window->set_root_view(strip);
    window->show();
    test::process_events();
    strip->rebuild_hit_boxes();
  }
  test::TestApp app;
  std::unique_ptr<Window> window;
  Strip* strip = nullptr;
};

TEST_F(Surfaces, ClicksDragsHoversAndDoubleClicksReachBoxesById) {
  ASSERT_TRUE(test::find_element(window.get(), "tab-b").hit_box);
  EXPECT_EQ(test::find_element(window.get(), "tab-strip").object, strip);

  ASSERT_TRUE(test::click_element(window.get(), "tab-b"));
  EXPECT_EQ(strip->log, (std::vector<std::string>{"press tab-b", "click tab-b"}));

  strip->log.clear();
  ASSERT_TRUE(test::drag_element(window.get(), "tab-a", QPoint(40, 0)));
  EXPECT_EQ(strip->log, (std::vector<std::string>{"press tab-a", "drag tab-a 10", "drag tab-a 20",
                                                  "drag tab-a 30", "drag tab-a 40"}));  // no click after a drag

  strip->log.clear();
  ASSERT_TRUE(test::hover_element(window.get(), "tab-a"));
  EXPECT_EQ(strip->hovered_id(), "tab-a");
  EXPECT_EQ(strip->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(strip->toolTip(), "tab-a");
  ASSERT_TRUE(test::hover_element(window.get(), "tab-b"));
  test::leave(strip);
  EXPECT_EQ(strip->log, (std::vector<std::string>{"enter tab-a", "leave tab-a", "enter tab-b", "leave tab-b"}));

  strip->log.clear();
  ASSERT_TRUE(test::double_click_element(window.get(), "tab-a"));
  EXPECT_EQ(strip->log, (std::vector<std::string>{"press tab-a", "click tab-a", "double tab-a"}));

  strip->log.clear();
  ASSERT_TRUE(test::click_element(window.get(), "tab-a", Qt::RightButton));
  EXPECT_EQ(strip->log, (std::vector<std::string>{"context tab-a"}));
  EXPECT_FALSE(test::click_element(window.get(), "no-such-box"));
}

// A paint of one box's part keeps the other box where it was drawn: the pointer still hovers,
// leaves and clicks it, and a leave reaches the box it left.
TEST_F(Surfaces, APartialPaintKeepsTheBoxesOutsideIt) {
  strip->repaint(QRect(0, 0, 90, 30));
  ASSERT_TRUE(test::find_element(window.get(), "tab-b").hit_box);
  strip->log.clear();
  ASSERT_TRUE(test::hover_element(window.get(), "tab-b"));
  strip->repaint(QRect(0, 0, 90, 30));
  ASSERT_TRUE(test::hover_element(window.get(), "tab-a"));
  ASSERT_TRUE(test::click_element(window.get(), "tab-b"));
  test::leave(strip);
  EXPECT_EQ(strip->log, (std::vector<std::string>{"enter tab-b", "leave tab-b", "enter tab-a", "press tab-b",
                                                  "click tab-b", "leave tab-a"}));
}

// A column of rows that, like the home grid, draws and records only the rows its paint covers.
class Rows : public Surface {
 public:
  using Surface::Surface;
  std::vector<std::string> log;
  static QRectF row(std::size_t i) { return QRectF(0, i * 50.0, 200, 40); }

 protected:
  void paint(QPainter& p, HitBoxList& boxes) override {
    for (std::size_t i = 0; i < 4; ++i) {
      if (!row(i).intersects(paint_rect())) continue;
      p.fillRect(row(i), Qt::gray);
      HitBox box;
      box.rect = row(i);
      box.id = "row";
      box.index = i;
      box.tooltip = QString("Row %1").arg(i);
      box.on_hover = [this, i](bool in) { log.push_back((in ? "enter " : "leave ") + std::to_string(i)); };
      boxes.add(std::move(box));
    }
  }
};

void move_pointer(QWidget* widget, QPointF at) {
  QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

struct RowsWindow {
  RowsWindow() {
    window.resize(200, 200);
    rows = new Rows(&window);
    rows->setGeometry(0, 0, 200, 200);
    window.show();
    test::process_events();
    rows->rebuild_hit_boxes();
  }
  Window window{WindowOptions{}};
  Rows* rows = nullptr;
};

// Whatever part a paint covers, every row stays where the pointer can reach it; only a paint
// that leaves nothing out starts the list afresh.
TEST(SurfacePartialPaint, EveryRowStaysReachableWhateverPartIsPainted) {
  test::TestApp app;
  RowsWindow shown;
  Rows* rows = shown.rows;
  struct Case {
    const char* name;
    QRegion region;
  };
  const Case cases[] = {
      {"a strip inside one row", QRegion(20, 110, 44, 20)},
      {"two strips in two rows", QRegion(0, 60, 50, 10) + QRegion(100, 160, 50, 10)},
      {"a strip across two rows", QRegion(0, 30, 200, 30)},
      {"all of it in two halves", QRegion(0, 0, 200, 100) + QRegion(0, 100, 200, 100)},
  };
  for (const Case& c : cases) {
    rows->repaint(c.region);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_TRUE(test::find_element(&shown.window, "row", i).hit_box) << c.name << " row " << i;
      move_pointer(rows, Rows::row(i).center());
      EXPECT_EQ(rows->hovered_id(), "row") << c.name << " row " << i;
      EXPECT_EQ(rows->hovered_index(), i) << c.name << " row " << i;
    }
    test::leave(rows);
  }
}

// A handler that counts the copies made of it: a tall view's list holds thousands of boxes, and
// a partial paint that copied them all would cost every keystroke's frame a pass over each.
struct CountedClick {
  int* copies;
  CountedClick(int* c) : copies(c) {}
  CountedClick(const CountedClick& o) : copies(o.copies) { ++*copies; }
  CountedClick(CountedClick&& o) noexcept : copies(o.copies) {}
  CountedClick& operator=(const CountedClick& o) { copies = o.copies; ++*copies; return *this; }
  CountedClick& operator=(CountedClick&&) noexcept = default;
  void operator()() const {}
};

class CountedRows : public Surface {
 public:
  using Surface::Surface;
  int copies = 0;

 protected:
  void paint(QPainter& p, HitBoxList& boxes) override {
    for (std::size_t i = 0; i < 4; ++i) {
      if (!Rows::row(i).intersects(paint_rect())) continue;
      p.fillRect(Rows::row(i), Qt::gray);
      HitBox box;
      box.rect = Rows::row(i);
      box.id = "row";
      box.index = i;
      box.on_click = CountedClick(&copies);
      boxes.add(std::move(box));
    }
  }
};

// A partial paint keeps the boxes outside it and takes the new ones in without copying any,
// and the list stays in painted order: kept boxes first, then the paint's own.
TEST(SurfacePartialPaint, KeptAndRepaintedBoxesAreMovedNotCopied) {
  test::TestApp app;
  Window window{WindowOptions{}};
  window.resize(200, 200);
  auto* rows = new CountedRows(&window);
  rows->setGeometry(0, 0, 200, 200);
  window.show();
  test::process_events();
  rows->rebuild_hit_boxes();
  struct Case {
    const char* name;
    QRegion region;
    std::vector<std::size_t> order;
  };
  const Case cases[] = {
      {"one row", QRegion(20, 110, 44, 20), {0, 1, 3, 2}},
      {"two rows", QRegion(0, 30, 200, 30), {3, 2, 0, 1}},
      {"the first row again", QRegion(0, 0, 10, 10), {3, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    rows->copies = 0;
    rows->repaint(c.region);
    EXPECT_EQ(rows->copies, 0) << c.name;
    std::vector<std::size_t> order;
    for (const HitBox& b : rows->hit_boxes().boxes()) order.push_back(b.index);
    EXPECT_EQ(order, c.order) << c.name;
  }
}

// A surface that, like the editor's text, records hover areas over every row whatever its paint
// covers, numbered among all the paint's boxes, so their indices shift when a paint holds more
// boxes before them.
class ShiftingRows : public Surface {
 public:
  using Surface::Surface;
  std::size_t leading = 0;

 protected:
  void paint(QPainter&, HitBoxList& boxes) override {
    for (std::size_t k = 0; k < leading; ++k) {
      HitBox lead;
      lead.rect = QRectF(0, 150, 10, 10);
      lead.id = "lead";
      lead.index = k;
      boxes.add(std::move(lead));
    }
    for (std::size_t i = 0; i < 4; ++i) {
      HitBox area;
      area.rect = Rows::row(i);
      area.id = "area";
      area.index = boxes.boxes().size();
      area.hover_only = true;
      boxes.add(std::move(area));
    }
  }
};

// Partial paints whose boxes shift their indices leave one box at each place, the latest: the
// list does not grow with every paint, and the pointer still finds the newest box there.
TEST(SurfacePartialPaint, BoxesRecordedAgainAtTheirPlaceDoNotPileUp) {
  test::TestApp app;
  Window window{WindowOptions{}};
  window.resize(200, 200);
  auto* rows = new ShiftingRows(&window);
  rows->setGeometry(0, 0, 200, 200);
  window.show();
  test::process_events();
  rows->rebuild_hit_boxes();
  for (std::size_t n = 1; n <= 6; ++n) {
    rows->leading = n;
    rows->repaint(QRect(0, 150, 200, 40));
  }
  for (std::size_t i = 0; i < 4; ++i) {
    std::size_t at_row = 0;
    for (const HitBox& b : rows->hit_boxes().boxes()) at_row += b.id == "area" && b.rect == Rows::row(i);
    EXPECT_EQ(at_row, 1u) << "row " << i;
    const HitBox* hovered = rows->hit_boxes().hover_at(Rows::row(i).center());
    ASSERT_TRUE(hovered) << "row " << i;
    EXPECT_EQ(hovered->index, 6 + i) << "row " << i;
  }
  EXPECT_EQ(rows->hit_boxes().boxes().size(), 6u + 4u);
}

// The tooltip that opens once the pointer rests on a row stands over the next row; the paint
// it brings leaves the rested row hovered on the next moves, and a leave clears it.
TEST(SurfacePartialPaint, ATooltipOpeningOverTheNextRowKeepsTheHover) {
  test::TestApp app;
  set_tooltip_view_factory([](const QString& text) {
    auto* label = new QLabel(text);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
  });
  RowsWindow shown;
  Rows* rows = shown.rows;
  move_pointer(rows, QPointF(30, 20));
  app.advance(kTooltipRestDelay);
  ASSERT_TRUE(rows->tooltip_view());
  test::process_events();
  for (int step = 1; step <= 4; ++step) {
    move_pointer(rows, QPointF(30 + 6 * step, 20 + step));
    test::process_events();
    EXPECT_EQ(rows->hovered_id(), "row") << step;
    EXPECT_EQ(rows->hovered_index(), 0u) << step;
  }
  test::leave(rows);
  EXPECT_EQ(rows->hovered_id(), "");
  EXPECT_EQ(rows->log, (std::vector<std::string>{"enter 0", "leave 0"}));
  set_tooltip_view_factory(nullptr);
}

// Three boxes that share the name "tab" and differ by index; every handler logs.
class TabProbe : public Surface {
 public:
  using Surface::Surface;
  std::vector<std::string> log;
  std::vector<std::string> moves;  // motion, kept apart

 protected:
  void paint(QPainter& p, HitBoxList& boxes) override {
    for (std::size_t i = 0; i < 3; ++i) {
      const std::string n = std::to_string(i);
      HitBox box;
      box.rect = QRectF(i * 100.0, 0, 90, 30);
      p.fillRect(box.rect, Qt::gray);
      box.id = "tab";
      box.index = i;
      box.tooltip = QString("Tab %1").arg(i);
      box.on_click = [this, n] { log.push_back("click " + n); };
      box.on_press = [this, n](const PointerEvent& e) {
        log.push_back("press " + n + " x" + std::to_string(e.click_count));
      };
      box.on_release = [this, n](const PointerEvent& e) {
        log.push_back("release " + n + " at " + std::to_string(int(e.position.x())));
      };
      box.on_hover = [this, n](bool in) { log.push_back((in ? "enter " : "leave ") + n); };
      box.on_move = [this, n](const PointerEvent& e) {
        moves.push_back(n + " at " + std::to_string(int(e.position.x())) + (e.buttons ? " held" : ""));
      };
      box.on_context_click = [this, n](const PointerEvent&) { log.push_back("menu " + n); };
      box.on_wheel = [this, n](const WheelEvent& e) {
        log.push_back("wheel " + n + " " + std::to_string(int(e.pixels(20).y())));
        return n != "1";  // the middle tab lets the wheel go on
      };
      boxes.add(std::move(box));
    }
  }
};

void send_probe_mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons held) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

TEST(SurfaceProbe, BoxesSharingANameRouteByIndexCountClicksAndKeepTheirDrag) {
  test::TestApp app;
  Window window{WindowOptions{}};
  auto* probe = new TabProbe;
  probe->setFixedSize(300, 30);
  window.set_root_view(probe);
  window.show();
  test::process_events();
  probe->rebuild_hit_boxes();

  // Presses, clicks and hovers reach the box of the index they name.
  ASSERT_TRUE(test::click_element(&window, "tab", 2));
  EXPECT_EQ(probe->log, (std::vector<std::string>{"press 2 x1", "release 2 at 245", "click 2"}));
  probe->log.clear();
  ASSERT_TRUE(test::hover_element(&window, "tab", 1));
  EXPECT_EQ(probe->hovered_id(), "tab");
  EXPECT_EQ(probe->hovered_index(), 1u);
  EXPECT_EQ(probe->toolTip(), "Tab 1");
  ASSERT_TRUE(test::hover_element(&window, "tab", 2));
  EXPECT_EQ(probe->toolTip(), "Tab 2");
  EXPECT_EQ(probe->log, (std::vector<std::string>{"enter 1", "leave 1", "enter 2"}));
  test::leave(probe);

  // Three presses within the interval count 1, 2, 3; one after it starts again.
  probe->log.clear();
  for (int i = 0; i < 3; ++i) test::click_element(&window, "tab", 0);
  app.clock().advance(Millis(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 1));
  test::click_element(&window, "tab", 0);
  std::vector<std::string> presses;
  for (const auto& line : probe->log) {
    if (line.rfind("press", 0) == 0) presses.push_back(line);
  }
  EXPECT_EQ(presses, (std::vector<std::string>{"press 0 x1", "press 0 x2", "press 0 x3", "press 0 x1"}));
  // A press in another box starts a new run.
  test::click_element(&window, "tab", 1);
  EXPECT_EQ(probe->log[probe->log.size() - 3], "press 1 x1");

  // A drag that leaves its box still gets the release, and no box a click.
  probe->log.clear();
  probe->moves.clear();
  send_probe_mouse(probe, QEvent::MouseMove, QPointF(145, 15), Qt::NoButton);
  send_probe_mouse(probe, QEvent::MouseButtonPress, QPointF(45, 15), Qt::LeftButton);
  send_probe_mouse(probe, QEvent::MouseMove, QPointF(150, 15), Qt::LeftButton);
  send_probe_mouse(probe, QEvent::MouseMove, QPointF(250, 15), Qt::LeftButton);
  send_probe_mouse(probe, QEvent::MouseButtonRelease, QPointF(250, 15), Qt::NoButton);
  EXPECT_EQ(probe->log, (std::vector<std::string>{"enter 1", "press 0 x1", "release 0 at 250"}));
  // Motion carries its position: over a box, and to the pressed box wherever the pointer is.
  EXPECT_EQ(probe->moves, (std::vector<std::string>{"1 at 145", "0 at 150 held", "0 at 250 held"}));

  // Wheels: a box that uses the scroll accepts it; one that does not lets it go on.
  probe->log.clear();
  for (double x : {45.0, 145.0}) {
    QWheelEvent wheel(QPointF(x, 15), probe->mapToGlobal(QPointF(x, 15)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(probe, &wheel);
    EXPECT_EQ(wheel.isAccepted(), x < 100) << x;
  }
  EXPECT_EQ(probe->log, (std::vector<std::string>{"wheel 0 -20", "wheel 1 -20"}));

  // The keyboard's context-menu request (Shift+F10, the Menu key) reaches the box at the centre.
  probe->log.clear();
  probe->setFocusPolicy(Qt::StrongFocus);
  test::press(probe, "shift-f10");
  QContextMenuEvent menu_key(QContextMenuEvent::Keyboard, QPoint(150, 15), probe->mapToGlobal(QPoint(150, 15)));
  QApplication::sendEvent(probe, &menu_key);
  EXPECT_EQ(probe->log, (std::vector<std::string>{"menu 1", "menu 1"}));
}

// Placement rules: below or above as the room allows, edges aligned by the
// placement code, 6 px from the anchor, 8 px inside the window.
TEST(PopoverPlacement, PositionsFollowTheRoomAndTheMargin) {
  const QSize window(400, 300);
  struct Case {
    QRect anchor;
    QSize size;
    Placement placement;
    QPoint expected;
  };
  const Case cases[] = {
      {{50, 40, 100, 20}, {120, 80}, Placement::BelowLeft, {50, 66}},
      {{50, 40, 100, 20}, {120, 80}, Placement::BelowRight, {30, 66}},
      {{50, 200, 100, 20}, {120, 80}, Placement::BelowLeft, {50, 114}},    // no room below: above
      {{50, 200, 100, 20}, {120, 80}, Placement::AboveLeft, {50, 114}},
      {{50, 40, 100, 20}, {120, 80}, Placement::AboveRight, {30, 66}},     // no room above: below
      {{2, 40, 100, 20}, {120, 80}, Placement::BelowLeft, {8, 66}},        // kept inside the margin
      {{350, 40, 40, 20}, {120, 80}, Placement::BelowLeft, {272, 66}},
      {{50, 40, 100, 20}, {120, 80}, Placement::Beside, {152, 36}},
      {{300, 40, 60, 20}, {120, 80}, Placement::Beside, {178, 36}},        // no room right: left
      {{50, 100, 100, 20}, {120, 500}, Placement::BelowLeft, {50, 8}},     // taller than the window
  };
  for (const auto& c : cases) {
    EXPECT_EQ(popover_position(c.anchor, c.size, window, c.placement, kPopoverGap), c.expected)
        << c.anchor.x() << "," << c.anchor.y() << " placement " << int(c.placement);
  }
  EXPECT_EQ(popover_limits({50, 40, 100, 20}, window, Placement::BelowLeft, kPopoverGap), QSize(384, 300 - 8 - 60 - 6));
  EXPECT_EQ(popover_limits({50, 250, 100, 20}, window, Placement::BelowLeft, kPopoverGap), QSize(384, 250 - 6 - 8));
  EXPECT_EQ(popover_limits({0, 0, 400, 300}, window, Placement::BelowLeft, kPopoverGap), QSize(384, 0));
}

// One frame of the anchored layer: the room beside the anchor, the box bounded by it and by its
// own maximum, kept inside the margin, and the entrance it plays.
TEST(PopoverGeometry, FramesFollowTheRoomTheMaximumAndTheMotion) {
  using Unit = PopoverMaximum::Unit;
  auto fixed = [](QRect r) { return PopoverAnchor{PopoverAnchor::Kind::Fixed, r, std::nullopt, {}}; };
  struct Case {
    const char* name;
    PopoverRequest request;
    QRect box;
    int above, below;
    bool opened_above;
    int entrance_ms;
  };
  const QSize w800(800, 800);
  const Case cases[] = {
      {"below", {w800, fixed({40, 100, 120, 20}), Placement::BelowLeft, {300, 300}}, {40, 126, 300, 300}, 86, 666,
       false, 160},
      {"near the bottom: above, limited", {w800, fixed({40, 740, 120, 20}), Placement::BelowLeft, {300, 900}},
       {40, 8, 300, 726}, 726, 26, true, 160},
      {"over-wide: at the margin", {{400, 800}, fixed({40, 100, 120, 20}), Placement::BelowLeft, {600, 100}},
       {8, 126, 384, 100}, 86, 666, false, 160},
      {"tracked without bounds: the fallback point",
       {w800, {PopoverAnchor::Kind::Tracked, {}, std::nullopt, {50, 60}}, Placement::BelowLeft, {100, 100}},
       {50, 66, 100, 100}, 46, 726, false, 160},
      {"tracked with bounds", {w800, {PopoverAnchor::Kind::Tracked, {}, QRect(10, 10, 5, 5), {50, 60}},
                               Placement::BelowLeft, {100, 100}},
       {10, 21, 100, 100}, 0, 771, false, 160},
      {"beside near the right edge: left, 4 above", {w800, fixed({700, 300, 60, 20}), Placement::Beside, {200, 100}},
       {498, 296, 200, 100}, 286, 466, false, 160},
      {"a smaller maximum of its own",
       {w800, fixed({40, 100, 120, 20}), Placement::BelowLeft, {300, 900}, {}, {Unit::Fraction, 0.5}},
       {40, 126, 300, 333}, 86, 666, false, 160},
      {"a larger maximum gives the room",
       {w800, fixed({40, 100, 120, 20}), Placement::BelowLeft, {300, 900}, {}, {Unit::Pixels, 5000}},
       {40, 126, 300, 666}, 86, 666, false, 160},
      {"rems", {w800, fixed({40, 100, 120, 20}), Placement::BelowLeft, {300, 900}, {Unit::Rems, 10}, {}},
       {40, 126, 160, 666}, 86, 666, false, 160},
      {"reduced motion", {w800, fixed({40, 100, 120, 20}), Placement::BelowLeft, {300, 300}, {}, {}, true},
       {40, 126, 300, 300}, 86, 666, false, 90},
      {"raised", {w800, fixed({40, 100, 120, 20}), Placement::BelowLeft, {300, 300}, {}, {}, false, true},
       {40, 130, 300, 300}, 82, 662, false, 140},
      {"raised with reduced motion: none", {w800, fixed({40, 100, 120, 20}), Placement::BelowLeft, {300, 300}, {}, {},
                                            true, true},
       {40, 130, 300, 300}, 82, 662, false, 0},
      {"the window's inset widens the margin",
       {w800, fixed({0, 100, 120, 20}), Placement::BelowLeft, {300, 300}, {}, {}, false, false, 12}},
  };
  for (const auto& c : cases) {
    const PopoverGeometry g = popover_geometry(c.request);
    if (c.request.inset) {
      EXPECT_EQ(g.box.x(), 20) << c.name;
      continue;
    }
    EXPECT_EQ(g.box, c.box) << c.name;
    EXPECT_EQ(g.room_above, c.above) << c.name;
    EXPECT_EQ(g.room_below, c.below) << c.name;
    EXPECT_EQ(g.above, c.opened_above) << c.name;
    EXPECT_EQ(g.entrance_ms, c.entrance_ms) << c.name;
  }
}

// An anchor without bounds yet (a null caret rectangle) opens at the fallback point.
TEST_F(Surfaces, PopoverWithoutAnchorBoundsOpensAtItsFallbackPoint) {
  window->resize(640, 420);
  test::process_events();
  auto* pop = new Popover(window.get(), strip, QRectF());
  pop->set_fallback_point(QPoint(100, 50));
  auto* content = new QWidget;
  content->setMinimumSize(120, 60);
  pop->set_content(content);
  pop->set_content_maximum({}, {PopoverMaximum::Unit::Pixels, 40});
  pop->open();
  EXPECT_EQ(pop->box_geometry().topLeft(), QPoint(100, 56));
  EXPECT_EQ(pop->box_geometry().height(), 40);
  pop->close_popover();
}

// A popover at a caret near the window's bottom opens above it, 6 px away, and
// content taller than the room scrolls.
TEST_F(Surfaces, PopoverAtACaretRectangleNearTheBottomOpensAbove) {
  window->resize(640, 420);
  test::process_events();
  const QRectF caret(QPointF(strip->mapFrom(window.get(), QPoint(120, 380))), QSizeF(1.5, 18));
  auto* pop = new Popover(window.get(), strip, caret);
  pop->set_vertical_scroll(true);
  auto* list = new QWidget;
  list->setMinimumSize(180, 1000);
  pop->set_content(list);
  pop->open();
  const QRect box = pop->box_geometry();
  const QPoint caret_top = strip->mapTo(window.get(), caret.topLeft().toPoint());
  EXPECT_EQ(box.bottom() + 1, caret_top.y() - 6);
  EXPECT_EQ(box.top(), 8);
  EXPECT_EQ(box.left(), caret_top.x());
  auto* scroll = pop->findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
  pop->close_popover();
}

// The entrance: the popover fades in while settling 3 px down into its place
// over 160 ms; with reduced motion it only fades, from 0.78, over 90 ms.
TEST_F(Surfaces, PopoverEntranceSettlesIntoPlace) {
  for (bool reduce : {false, true}) {
    auto* pop = new Popover(window.get(), strip);
    auto* content = new QWidget;
    content->setMinimumSize(100, 40);
    pop->set_content(content);
    pop->set_entrance(reduce);
    pop->open();
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(pop->graphicsEffect());
    ASSERT_TRUE(effect);
    const int rest = strip->mapTo(window.get(), QPoint(0, 0)).y() + strip->height() + kPopoverGap;
    EXPECT_EQ(pop->y(), reduce ? rest : rest - 3);
    EXPECT_NEAR(effect->opacity(), reduce ? 0.78 : 0.0, 1e-9);
    app.advance(Millis(200));  // past the last frame of either duration
    EXPECT_EQ(pop->y(), rest);
    EXPECT_NEAR(effect->opacity(), 1.0, 1e-9);
    pop->close_popover();
  }
}

// A button away from the popovers' anchor that counts its clicks.
void add_counted_button(QWidget* window, const char* id, int& clicks) {
  auto* button = new QPushButton(id, window);
  button->setObjectName(id);
  button->setGeometry(300, 300, 60, 20);
  button->show();
  QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
}

TEST_F(Surfaces, PopoverClosesOnAnOutsideClickAndOnEscape) {
  auto* anchor = new QPushButton("open", strip);
  anchor->setGeometry(0, 0, 50, 20);
  int other_clicks = 0;
  add_counted_button(window.get(), "other", other_clicks);

  for (int round = 0; round < 2; ++round) {
    int closed = 0;
    auto* pop = new Popover(window.get(), anchor);
    auto* field = new QLineEdit;
    field->setObjectName("popover-field");
    pop->set_content(field);
    QPointer<Popover> alive(pop);
    bool with_focus = false;
    pop->on_closed([&] {
      ++closed;
      with_focus = alive && alive->closed_with_focus();
    });
    pop->open();
    EXPECT_TRUE(pop->isVisible());
    EXPECT_EQ(pop->geometry().top(), anchor->mapTo(window.get(), QPoint(0, 0)).y() + anchor->height() + kPopoverGap);
    EXPECT_EQ(window->overlays().stacked(), (std::vector<QWidget*>{pop}));
    // A click inside leaves it open.
    test::click_element(window.get(), "popover-field");
    EXPECT_EQ(closed, 0);
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);
    if (round == 0) {
      test::click_element(window.get(), "other");
      EXPECT_EQ(other_clicks, 1);  // the outside click still reaches its target
    } else {
      test::press(field, "escape");
    }
    EXPECT_EQ(closed, 1);
    // The field inside held the keyboard: its owner is told so, to give it back.
    EXPECT_TRUE(with_focus);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
    EXPECT_TRUE(window->overlays().stacked().empty());
  }
  // Closed while the keyboard is elsewhere: nothing to give back.
  auto* pop = new Popover(window.get(), anchor);
  pop->set_content(new QLineEdit);
  QPointer<Popover> alive(pop);
  bool with_focus = true;
  pop->on_closed([&] { with_focus = alive && alive->closed_with_focus(); });
  pop->open();
  anchor->setFocus();
  pop->close_popover();
  EXPECT_FALSE(with_focus);
}

TEST_F(Surfaces, APopoverCanSwallowThePressThatClosesIt) {
  auto* anchor = new QPushButton("open", strip);
  anchor->setGeometry(0, 0, 50, 20);
  int other_clicks = 0;
  add_counted_button(window.get(), "other", other_clicks);
  int closed = 0;
  auto* pop = new Popover(window.get(), anchor);
  pop->set_swallow_outside_press(true);
  auto* field = new QLineEdit;
  field->setObjectName("popover-field");
  pop->set_content(field);
  pop->on_closed([&] { ++closed; });
  pop->open();
  test::click_element(window.get(), "popover-field");
  EXPECT_EQ(closed, 0);
  test::click_element(window.get(), "other");
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(other_clicks, 0);  // the press only closed the popover
  // Closed, it no longer stands in the way.
  test::click_element(window.get(), "other");
  EXPECT_EQ(other_clicks, 1);
}

TEST_F(Surfaces, APressTheOwnerKeepsLeavesThePopoverOpen) {
  auto* anchor = new QPushButton("open", strip);
  anchor->setGeometry(0, 0, 50, 20);
  int kept_clicks = 0, other_clicks = 0;
  add_counted_button(window.get(), "other", other_clicks);
  auto* kept = new QPushButton("kept", window.get());
  kept->setObjectName("kept");
  kept->setGeometry(400, 300, 60, 20);
  kept->show();
  QObject::connect(kept, &QPushButton::clicked, [&kept_clicks] { ++kept_clicks; });
  int closed = 0;
  auto* pop = new Popover(window.get(), anchor);
  pop->set_content(new QLineEdit);
  const QRect keep_rect = kept->geometry();
  pop->set_keep_open_on_press([keep_rect](QPoint at) { return keep_rect.contains(at); });
  pop->on_closed([&] { ++closed; });
  pop->open();
  // The owner's own control: the popover stays and the control gets its click.
  test::click_element(window.get(), "kept");
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(kept_clicks, 1);
  test::click_element(window.get(), "other");
  EXPECT_EQ(closed, 1);
}

TEST_F(Surfaces, AnOwnedPopoverStaysUntilItsOwnerClosesIt) {
  auto* anchor = new QPushButton("open", strip);
  anchor->setGeometry(0, 0, 50, 20);
  int other_clicks = 0;
  add_counted_button(window.get(), "other", other_clicks);
  int closed = 0;
  auto* pop = new Popover(window.get(), anchor);
  pop->set_owner_dismissed(true);
  auto* field = new QLineEdit;
  pop->set_content(field);
  pop->on_closed([&] { ++closed; });
  pop->open();
  test::click_element(window.get(), "other");
  test::press(field, "escape");
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(other_clicks, 1);
  EXPECT_TRUE(pop->isVisible());
  pop->close_popover();
  EXPECT_EQ(closed, 1);
}

TEST_F(Surfaces, APopoverBoxKeepsUnderItsMaximumHeightAndScrolls) {
  auto* anchor = new QPushButton("open", strip);
  anchor->setGeometry(0, 0, 50, 20);
  auto* pop = new Popover(window.get(), anchor);
  pop->set_vertical_scroll(true);
  auto* tall = new QWidget;
  tall->setMinimumSize(100, 1000);
  pop->set_content(tall);
  pop->set_box_max_height(120);
  pop->open();
  EXPECT_EQ(pop->box_geometry().height(), 120);
  EXPECT_EQ(pop->scroll_value(), 0);
  pop->scroll_to_visible(QRect(0, 900, 100, 30));
  EXPECT_GT(pop->scroll_value(), 900 - 120);
  pop->scroll_to_top();
  EXPECT_EQ(pop->scroll_value(), 0);
  pop->close_popover();
}

TEST(ElementIds, WidgetsOfOneKindAreFoundByIndex) {
  QWidget root;
  auto* first = new QWidget(&root);
  auto* fifth = new QWidget(&root);
  auto* plain = new QWidget(&root);
  set_element_id(first, "panel-enter", 1);
  set_element_id(fifth, "panel-enter", 5);
  set_element_id(plain, "panel");
  EXPECT_EQ(find_element(&root, "panel-enter", 5).object, fifth);
  EXPECT_EQ(find_element(&root, "panel-enter", 1).object, first);
  EXPECT_FALSE(find_element(&root, "panel-enter", 0));
  EXPECT_FALSE(find_element(&root, "panel-enter", 2));
  EXPECT_EQ(find_element(&root, "panel").object, plain);
  EXPECT_FALSE(find_element(&root, "panel", 1));
}

TEST_F(Surfaces, OverlayLayersStackInOrder) {
  auto* toast = new QWidget;
  auto* popover = new QWidget;
  auto* menu = new QWidget;
  window->overlays().add(toast, OverlayLayer::Toast);
  window->overlays().add(popover, OverlayLayer::Popover);
  window->overlays().add(menu, OverlayLayer::Menu);
  EXPECT_EQ(window->overlays().stacked(), (std::vector<QWidget*>{popover, menu, toast}));
  // Qt's stacking: the last child in children() is on top.
  auto kids = window->children();
  auto pos = [&](QObject* o) { return kids.indexOf(o); };
  EXPECT_LT(pos(popover), pos(menu));
  EXPECT_LT(pos(menu), pos(toast));
  delete menu;
  EXPECT_EQ(window->overlays().stacked(), (std::vector<QWidget*>{popover, toast}));
}

TEST_F(Surfaces, APopoverOpensInTheLayerItWasGiven) {
  auto* anchor = new QPushButton("open", strip);
  anchor->setGeometry(0, 0, 50, 20);
  auto* raised = new Popover(window.get(), anchor);
  raised->set_content(new QWidget);
  raised->set_layer(deferred_layer(4));
  raised->open();
  auto* plain = new Popover(window.get(), anchor);
  plain->set_content(new QWidget);
  plain->open();  // opened later, but in the lower plain layer
  EXPECT_EQ(window->overlays().stacked(), (std::vector<QWidget*>{plain, raised}));
  plain->close_popover();
  raised->close_popover();
}

TEST_F(Surfaces, AnimatorTicksOnlyWhileAMotionRuns) {
  Animator& animator = window->animator();
  std::vector<double> seen;
  bool done = false;
  app.advance(Millis(500));
  EXPECT_EQ(animator.ticks(), 0u);
  EXPECT_EQ(app.foreground().pending(), 0u);

  animator.start(Millis(64), [&](double t) { seen.push_back(t); }, [&] { done = true; });
  EXPECT_TRUE(animator.running());
  app.advance(Millis(64));
  EXPECT_EQ(animator.ticks(), 4u);
  EXPECT_EQ(seen, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
  EXPECT_TRUE(done);
  EXPECT_FALSE(animator.running());
  app.advance(Millis(1000));
  EXPECT_EQ(animator.ticks(), 4u);  // idle: nothing scheduled
  EXPECT_EQ(app.foreground().pending(), 0u);

  auto id = animator.start(Millis(1000), [](double) {});
  app.advance(Millis(32));
  animator.stop(id);
  app.advance(Millis(100));
  EXPECT_EQ(animator.ticks(), 6u);
}

TEST_F(Surfaces, FocusWithinFollowsTheSubtree) {
  auto* panel = new QWidget(window.get());
  auto* inner = new QLineEdit(panel);
  auto* outer = new QLineEdit(window.get());
  panel->show();
  outer->show();
  std::vector<bool> changes;
  on_focus_within(panel, [&](bool in) { changes.push_back(in); });
  QApplication::setActiveWindow(window.get());
  inner->setFocus();
  test::process_events();
  EXPECT_TRUE(has_focus_within(panel));
  outer->setFocus();
  test::process_events();
  EXPECT_FALSE(has_focus_within(panel));
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

}  // namespace

namespace {

TEST(AnimationFrame, OneFrameLaterInAWindowAndOutsideOne) {
  test::TestApp app;
  Window window(WindowOptions{});
  auto* inside = new QWidget(&window);
  QWidget loose;
  int in = 0, out = 0;
  request_animation_frame(inside, [&] { ++in; });
  request_animation_frame(&loose, [&] { ++out; });
  app.run_until_idle();
  EXPECT_EQ(in + out, 0);
  app.advance(Millis(16));
  EXPECT_EQ(in, 1);
  EXPECT_EQ(out, 1);
  // A widget gone before its frame gets nothing.
  request_animation_frame(inside, [&] { ++in; });
  delete inside;
  app.advance(Millis(32));
  EXPECT_EQ(in, 1);
}

}  // namespace

namespace {

// Close and activation reach the window's own hooks; every close request is observed.
TEST(WindowHooks, CloseHandlerDecidesAndTheObserverSeesEveryRequest) {
  test::TestApp app;
  auto* window = new Window(WindowOptions{});
  QPointer<Window> alive(window);
  bool allow = false;
  int asked = 0, observed = 0, activated = 0;
  window->set_close_handler([&] {
    ++asked;
    return allow;
  });
  window->set_activation_handler([&] { ++activated; });
  Window::set_close_observer([&](Window&) { ++observed; });
  window->show();
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(window, &activate);
  EXPECT_EQ(activated, 1);
  window->close();
  EXPECT_TRUE(window->isVisible());
  allow = true;
  window->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(alive);  // closed windows are deleted
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(observed, 2);
  Window::set_close_observer({});
}

}  // namespace

namespace {

// The frame watch sees input aimed at the window's widgets (not at other windows) and a
// painted frame after each update request.
TEST(WindowHooks, FrameWatchSeesInputAndPaintedFrames) {
  test::TestApp app;
  Window window(WindowOptions{});
  auto* child = new QLineEdit(&window);
  Window other(WindowOptions{});
  auto* elsewhere = new QLineEdit(&other);
  int inputs = 0, painted = 0, painting = 0, painting_before = 0;
  // `painting` runs before each frame's paint: it always leads `painted` by one.
  window.set_frame_watch([&] { ++inputs; }, [&] { ++painted; }, {}, [&] {
    painting_before += painting == painted;
    ++painting;
  });
  window.show();
  app.run_until_idle();
  const int painted_at_show = painted;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(child, &press);
  QApplication::sendEvent(elsewhere, &press);
  EXPECT_EQ(inputs, 1);
  child->update();
  QEvent request(QEvent::UpdateRequest);
  QApplication::sendEvent(&window, &request);
  EXPECT_EQ(painted, painted_at_show + 1);
  EXPECT_EQ(painting, painted);
  EXPECT_EQ(painting_before, painting);
  // Unwatched: nothing more is seen.
  window.set_frame_watch({}, {});
  QApplication::sendEvent(child, &press);
  QApplication::sendEvent(&window, &request);
  EXPECT_EQ(inputs, 1);
  EXPECT_EQ(painted, painted_at_show + 1);
}

}  // namespace

namespace {

// Records the part each paint covers.
class TallSurface : public Surface {
 public:
  using Surface::Surface;
  std::vector<QRect> painted;

 protected:
  void paint(QPainter& p, HitBoxList&) override {
    painted.push_back(paint_rect());
    p.fillRect(paint_rect(), Qt::white);
  }
};

}  // namespace

// A surface far taller than its clipping parent paints only the part that shows; an offscreen
// rebuild of its boxes covers all of it.
TEST(SurfacePaintRect, ATallSurfacePaintsOnlyWhatItsParentShows) {
  QWidget frame;
  frame.resize(120, 100);
  auto* tall = new TallSurface(&frame);
  tall->setGeometry(0, -500, 120, 2000);
  frame.show();
  tall->painted.clear();
  (void)frame.grab();
  ASSERT_FALSE(tall->painted.empty());
  EXPECT_EQ(tall->painted.back(), QRect(0, 500, 120, 100));

  tall->rebuild_hit_boxes();
  EXPECT_EQ(tall->painted.back(), QRect(0, 0, 120, 2000));
}


namespace {

// A surface that says which part of it changed, and records the region of each paint.
class Damaged : public Surface {
 public:
  using Surface::Surface;
  std::optional<QRegion> answer;
  int asked = 0;
  std::vector<QRegion> painted;

 protected:
  void paint(QPainter& p, HitBoxList&) override { p.fillRect(paint_rect(), Qt::white); }
  void paintEvent(QPaintEvent* event) override {
    painted.push_back(event->region());
    Surface::paintEvent(event);
  }
  std::optional<QRegion> changed_region() override {
    ++asked;
    return answer;
  }
};

// Qt's own queue: the window's frame requests and paints.
void pump() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
  }
}

// The window's frame paints only what the surface says changed, asked once however many changes
// came before it; a surface that cannot tell, or stands in no window, repaints whole.
TEST(ChangedRegion, TheFramePaintsOnlyWhatTheSurfaceSaysChanged) {
  test::TestApp app;
  Window window(WindowOptions{});
  window.resize(400, 300);
  auto* view = new Damaged(&window);
  view->setGeometry(0, 0, 300, 200);
  window.show();
  pump();
  view->painted.clear();

  view->answer = QRegion(10, 40, 200, 18);  // one line
  view->update_changed();
  view->update_changed();
  pump();
  EXPECT_EQ(view->asked, 1);
  ASSERT_EQ(view->painted.size(), 1u);
  EXPECT_EQ(view->painted[0], QRegion(10, 40, 200, 18));
  EXPECT_EQ(view->last_changed(), QRegion(10, 40, 200, 18));

  // Nothing changed: nothing is painted.
  view->painted.clear();
  view->answer = QRegion();
  view->update_changed();
  pump();
  EXPECT_TRUE(view->painted.empty());

  // It cannot tell: all of it.
  view->answer.reset();
  view->update_changed();
  pump();
  ASSERT_EQ(view->painted.size(), 1u);
  EXPECT_EQ(view->painted[0], QRegion(view->rect()));

  // Gone before the frame: nothing runs.
  view->update_changed();
  const int asked = view->asked;
  delete view;
  pump();
  SUCCEED() << asked;
}

TEST(ChangedRegion, OutsideAWindowTheWholeSurfaceRepaints) {
  test::TestApp app;
  QWidget top;
  top.resize(200, 100);
  auto* view = new Damaged(&top);
  view->setGeometry(0, 0, 200, 100);
  view->answer = QRegion(0, 0, 10, 10);
  top.show();
  pump();
  view->update_changed();
  EXPECT_EQ(view->asked, 0);
  EXPECT_EQ(view->last_changed(), QRegion(view->rect()));
}

}  // namespace

namespace {

// Paints a box per paint(); while `keep` holds, a paint event repaints what it kept instead.
class KeepingProbe : public Surface {
 public:
  using Surface::Surface;
  bool keep = false;
  int painted = 0, repainted = 0;

 protected:
  void paint(QPainter& p, HitBoxList& boxes) override {
    ++painted;
    p.fillRect(rect(), Qt::darkCyan);
    HitBox box;
    box.rect = QRectF(10, 10, 40, 20);
    box.id = "kept-box";
    boxes.add(std::move(box));
  }
  bool repaint_unchanged(QPainter& p) override {
    if (!keep) return false;
    ++repainted;
    p.fillRect(rect(), Qt::darkCyan);
    return true;
  }
};

}  // namespace

TEST(SurfaceRepaint, APaintTakenFromWhatWasKeptLeavesPaintAndTheHitBoxesAlone) {
  KeepingProbe probe;
  probe.resize(120, 60);
  QImage image(probe.size(), QImage::Format_ARGB32_Premultiplied);
  probe.render(&image);
  EXPECT_EQ(probe.painted, 1);
  ASSERT_TRUE(probe.hit_boxes().find("kept-box"));
  probe.keep = true;
  for (int i = 0; i < 3; ++i) probe.render(&image);
  EXPECT_EQ(probe.painted, 1);
  EXPECT_EQ(probe.repainted, 3);
  ASSERT_TRUE(probe.hit_boxes().find("kept-box"));  // the boxes of the last paint stand
  EXPECT_EQ(image.pixelColor(60, 30), QColor(Qt::darkCyan));
  probe.keep = false;
  probe.render(&image);
  EXPECT_EQ(probe.painted, 2);
  EXPECT_EQ(probe.hit_boxes().boxes().size(), 1u);
}
