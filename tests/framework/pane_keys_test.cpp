// The pane keys on a small window: a document surface with two views (the entry given) and a
// status row over it, an outline that takes the keyboard itself, an
// explorer whose rows do, a card outside the root, and a button in no pane.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QPushButton>
#include <QWidget>

#include <string>

#include "drivers.h"
#include "framework/pane_keys.h"

using namespace kova::framework;

namespace {

class Stop : public QWidget {
 public:
  explicit Stop(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
  Qt::FocusReason reason = Qt::OtherFocusReason;

 protected:
  void focusInEvent(QFocusEvent* e) override {
    reason = e->reason();
    QWidget::focusInEvent(e);
  }
};

class PaneKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->resize(600, 400);
    root = new QWidget(window.get());
    root->setGeometry(0, 0, 600, 360);
    surface = new QWidget(root);
    other_view = new Stop(surface);
    document = new Stop(surface);
    document->move(0, 40);
    outline = new Stop(root);
    explorer = new QWidget(root);
    row_a = new Stop(explorer);
    row_b = new Stop(explorer);
    status = new QWidget(surface);  // laid over the document's surface, a pane of its own
    chip = new Stop(status);
    card = new QWidget(window.get());
    card_button = new Stop(card);
    outside = new QPushButton("x", window.get());
    int x = 0;
    for (QWidget* w : std::initializer_list<QWidget*>{surface, outline, explorer, card}) w->setGeometry(x++ * 100, 0, 90, 90);
    status->setGeometry(0, 60, 90, 30);
    row_b->move(0, 40);
    set_panes(root, {{[this] { return surface; }, [this] { return document; }}, [this] { return outline; }, [this] { return explorer; },
                     [this] { return status; }, [this] { return card_shown ? card : nullptr; }});
    window->show();
    window->activateWindow();
    kova::test::process_events();
  }
  std::string name(const QWidget* w) const {
    if (!w) return "none";
    for (auto [widget, text] : {std::pair<const QWidget*, const char*>{document, "document"}, {other_view, "other-view"}, {outline, "outline"},
                                {row_a, "row-a"}, {row_b, "row-b"}, {chip, "chip"}, {card_button, "card"},
                                {outside, "outside"}})
      if (w == widget) return text;
    return "other";
  }

  std::unique_ptr<QWidget> window;
  QWidget *root = nullptr, *surface = nullptr, *explorer = nullptr, *status = nullptr, *card = nullptr;
  Stop *document = nullptr, *other_view = nullptr, *outline = nullptr, *row_a = nullptr, *row_b = nullptr, *chip = nullptr,
       *card_button = nullptr;
  QPushButton* outside = nullptr;
  bool card_shown = true;
};

TEST_F(PaneKeysTest, StepsVisitEveryShownPaneInOrderAndWrap) {
  struct Case {
    const char* from;
    int step;
    bool status_shown, card_shown;
    const char* to;
  };
  const Case cases[] = {
      {"document", 1, true, true, "outline"},
      {"outline", 1, true, true, "row-a"},   // an area that takes no focus: its first row
      {"row-b", 1, true, true, "chip"},      // any row of a pane counts as that pane
      {"chip", 1, true, true, "card"},       // a card outside the root is a pane all the same
      {"card", 1, true, true, "document"},   // around to the document's entry, not its first stop
      {"other-view", 1, true, true, "outline"},  // the surface's other view is the document pane
      {"document", -1, true, true, "card"},
      {"row-b", -1, true, true, "outline"},
      {"row-a", 1, false, true, "card"},     // a hidden pane is passed over
      {"row-a", 1, false, false, "document"},
      {"outside", 1, true, true, "document"},  // from no pane, the first
      {"outside", -1, true, false, "chip"},    // or the last shown
  };
  for (const Case& c : cases) {
    status->setVisible(c.status_shown);
    card_shown = c.card_shown;
    QWidget* from = nullptr;
    for (QWidget* w : std::initializer_list<QWidget*>{document, other_view, outline, row_a, row_b, chip, card_button, outside})
      if (name(w) == c.from) from = w;
    from->setFocus();
    kova::test::process_events();
    ASSERT_EQ(name(QApplication::focusWidget()), c.from);
    QWidget* landed = step_pane(root, c.step);
    kova::test::process_events();
    EXPECT_EQ(name(landed), c.to) << c.from << " " << c.step;
    EXPECT_EQ(name(QApplication::focusWidget()), c.to) << c.from << " " << c.step;
  }
}

TEST_F(PaneKeysTest, TheKeyboardArrivesAsByTabSoTheRingShows) {
  document->setFocus();
  kova::test::process_events();
  step_pane(root, 1);
  kova::test::process_events();
  EXPECT_EQ(outline->reason, Qt::TabFocusReason);
  step_pane(root, -1);
  kova::test::process_events();
  EXPECT_EQ(document->reason, Qt::TabFocusReason);
}

TEST_F(PaneKeysTest, WithOnlyOnePaneShownTheKeyboardStays) {
  for (QWidget* w : {static_cast<QWidget*>(outline), explorer, status}) w->hide();
  card_shown = false;
  document->setFocus();
  kova::test::process_events();
  EXPECT_EQ(step_pane(root, 1), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), document);
  EXPECT_EQ(pane_holding_focus(root), 0);
  outside->setFocus();
  kova::test::process_events();
  EXPECT_EQ(pane_holding_focus(root), -1);
  // A disabled area is no pane to go to either.
  document->setEnabled(false);
  EXPECT_EQ(step_pane(root, 1), nullptr);
}

// The document hides its caret while another pane has the keyboard; within its own pane (the
// other view beside it), or with the keyboard in no pane, it shows it.
TEST_F(PaneKeysTest, AViewKnowsWhenAnotherPaneHasTheKeyboard) {
  struct Case {
    QWidget* focus;
    bool other;
  };
  const Case cases[] = {{document, false}, {other_view, false}, {outline, true}, {row_b, true},
                        {chip, true},      {card_button, true}, {outside, false}};
  for (const auto& c : cases) {
    c.focus->setFocus();
    kova::test::process_events();
    ASSERT_EQ(QApplication::focusWidget(), c.focus) << name(c.focus);
    EXPECT_EQ(keyboard_in_other_pane(document), c.other) << name(c.focus);
  }
  // A widget in no window with panes never hides anything.
  QWidget loose;
  EXPECT_FALSE(keyboard_in_other_pane(&loose));
}

TEST_F(PaneKeysTest, PanesEndWithTheirOwner) {
  auto other = std::make_unique<QWidget>();
  set_panes(other.get(), {[this] { return document; }});
  other.reset();
  auto fresh = std::make_unique<QWidget>();  // may reuse the address
  EXPECT_EQ(step_pane(fresh.get(), 1), nullptr);
}

}  // namespace
