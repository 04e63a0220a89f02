// Surfaces, overlays, the animator and focus-within, driven through the mouse path.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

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
    pop->on_closed([&] { ++closed; });
    pop->open();
    QPointer<Popover> alive(pop);
    EXPECT_TRUE(pop->isVisible());
    EXPECT_EQ(pop->geometry().top(), anchor->mapTo(window.get(), QPoint(0, 0)).y() + anchor->height());
    EXPECT_EQ(window->overlays().stacked(), (std::vector<QWidget*>{pop}));
    // A click inside leaves it open.
    test::click_element(window.get(), "popover-field");
    EXPECT_EQ(closed, 0);
    if (round == 0) {
      test::click_element(window.get(), "other");
      EXPECT_EQ(other_clicks, 1);  // the outside click still reaches its target
    } else {
      test::press(field, "escape");
    }
    EXPECT_EQ(closed, 1);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
    EXPECT_TRUE(window->overlays().stacked().empty());
  }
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
