// Typing in both panes of a split view: edits from either pane reach the session in order, a
// commit that lands between the other pane's edit and its commit does not stop that pane, every
// pane shows the session's text afterwards, and a save writes it; a click in the other pane
// right after typing moves there once the typed edit is in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <functional>
#include <string>

#include "document_host/document_host.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "temp_dir.h"
#include "editor_window_fixture.h"

namespace kova::workspace {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProbe = "Alpha one.\n\nBravo two.\n\nCharlie three.\n";

class SplitEditsTest : public test::EditorWindowFixture {
 protected:
  // `text` in a split window: the rendered pane (row 0, the host's) and the source pane (row 1).
  Workspace* split_window(const std::string& text) {
    auto* ws = window_with(text);
    ws->window_handle()->resize(1100, 700);
    ws->editor_modes().set_editor_mode(2);
    settle();
    advance(400);
    EXPECT_EQ(host(ws)->session().panes.size(), 2u);
    return ws;
  }
  void advance(int64_t ms) {
    for (int64_t done = 0; done < ms; done += 50) {
      foreground().advance(framework::Millis(std::min<int64_t>(50, ms - done)));
      settle();
    }
  }
  host::DocumentHost* host(Workspace* ws) { return ws->tabs_record().tabs.at(0).host.get(); }
  editor_view::KovaMark* pane_view(Workspace* ws, size_t row) {
    return dynamic_cast<editor_view::KovaMark*>(host(ws)->session().panes.at(row).view);
  }
  // The text a view shows, when its window is the whole document.
  static std::string shown(editor_view::KovaMark* view) {
    const auto& m = view->projection().window_model;
    return m && m->text ? *m->text : std::string("(no window)");
  }
  // A left click in the view at its own point, as the window system delivers it.
  static void click(QWidget* view, QPointF at) {
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(type, at, view->mapToGlobal(at), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(view, &e);
    }
  }
  // A click at a point of the window as the window system delivers it: the keyboard goes first
  // to the nearest widget up from the one under the pointer that takes focus on a click, then
  // the press and release go to that widget (and on to its parents while none takes them).
  static void window_click(QWidget* window, QPoint at) {
    QWidget* target = window->childAt(at);
    ASSERT_TRUE(target);
    for (QWidget* w = target; w; w = w->isWindow() ? nullptr : w->parentWidget())
      if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
        w->setFocus(Qt::MouseFocusReason);
        break;
      }
    click(target, target->mapFrom(window, at));
  }
  // A click on the character at `offset` of what the view shows.
  static void click_at(editor_view::KovaMark* view, uint64_t offset) {
    const auto box = view->caret_rect_at(offset);
    ASSERT_TRUE(box) << offset;
    click(view, QPointF(box->x + 1, box->y + box->height / 2));
  }
  // Keys that reach `view` before anything else runs, as when the keyboard went there with a
  // press an instant ago and the window has not drawn since.
  static void type_now(QWidget* view, const QString& text) {
    view->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), view);
    test::type_text(view, text);
  }
};

TEST_F(SplitEditsTest, ACommitBetweenTheOtherPanesEditAndItsCommitStopsNoTyping) {
  // Each pane types before either edit reaches the session: the commits wait on the pool, so
  // the second to run meets the revision the first made.
  const std::string want = "xAlpha one.\n\nyBravo two.\n\nCharlie three.\n";
  for (bool rendered_first : {true, false}) {
    const std::string name = rendered_first ? "rendered pane first" : "source pane first";
    auto* ws = split_window(kProbe);
    auto* rendered = pane_view(ws, 0);
    auto* source = pane_view(ws, 1);
    ASSERT_TRUE(rendered && source) << name;
    ASSERT_EQ(&host(ws)->primary(), rendered) << name;
    rendered->set_selection_from_host(0, 0);
    source->set_selection_from_host(12, 12);
    const uint64_t revision = host(ws)->revision();
    if (rendered_first) {
      type_now(rendered, "x");
      type_now(source, "y");
    } else {
      type_now(source, "y");
      type_now(rendered, "x");
    }
    EXPECT_EQ(host(ws)->revision(), revision) << name << ": nothing committed yet";
    settle();
    advance(1000);
    EXPECT_EQ(text(ws), want) << name;
    EXPECT_FALSE(host(ws)->any_view_awaiting_host()) << name;
    EXPECT_EQ(shown(pane_view(ws, 0)), want) << name;
    EXPECT_EQ(shown(pane_view(ws, 1)), want) << name;

    // Typing goes on in both panes, each clicked first.
    for (auto [row, typed] : {std::pair<size_t, const char*>{0, "1"}, {1, "2"}}) {
      auto* view = pane_view(ws, row);
      click_at(view, shown(view).find("Charlie") + (row == 1 ? 1 : 0));
      settle();
      ASSERT_EQ(&host(ws)->primary(), view) << name << " " << row;
      test::type_text(view, typed);
      settle();
      advance(500);
    }
    const std::string after = "xAlpha one.\n\nyBravo two.\n\n1C2harlie three.\n";
    EXPECT_EQ(text(ws), after) << name;
    EXPECT_EQ(shown(pane_view(ws, 0)), after) << name;
    EXPECT_EQ(shown(pane_view(ws, 1)), after) << name;
    EXPECT_FALSE(host(ws)->any_view_awaiting_host()) << name;

    // And a save writes what both panes show.
    keys(ws, "ctrl-s");
    advance(500);
    EXPECT_EQ(test::read_file(dir_.path() / "doc.md"), after) << name;
    EXPECT_FALSE(host(ws)->status().dirty) << name;
    close_all();
  }
}

TEST_F(SplitEditsTest, AClickInTheOtherPaneRightAfterTypingMovesThereOnceTheEditIsIn) {
  auto* ws = split_window(kProbe);
  auto* rendered = pane_view(ws, 0);
  auto* source = pane_view(ws, 1);
  ASSERT_TRUE(rendered && source);
  rendered->set_selection_from_host(0, 0);
  rendered->setFocus();
  settle();
  test::type_text(rendered, "hva");
  // Within 0.1 s, before the typed edit is committed, a click at the start of "Bravo".
  foreground().advance(framework::Millis(50));
  ASSERT_FALSE(rendered->projection().edit_history.empty()) << "the edit is still on its way";
  const auto box = source->caret_rect_at(12);
  ASSERT_TRUE(box);
  click(source, QPointF(box->x + 1, box->y + box->height / 2));
  settle();
  advance(300);
  EXPECT_EQ(text(ws), "hvaAlpha one.\n\nBravo two.\n\nCharlie three.\n");
  // The source pane is the one worked in now, with the caret where it was clicked.
  EXPECT_EQ(&host(ws)->primary(), pane_view(ws, 1));
  EXPECT_EQ(host(ws)->session().active_pane, 1u);
  EXPECT_EQ(host(ws)->primary_selection().head, 15u);
  EXPECT_EQ(QApplication::focusWidget(), pane_view(ws, 1));
  // Typing lands there.
  test::type_text(QApplication::focusWidget(), "z");
  settle();
  advance(500);
  EXPECT_EQ(text(ws), "hvaAlpha one.\n\nzBravo two.\n\nCharlie three.\n");
  EXPECT_EQ(shown(pane_view(ws, 0)), text(ws));
}

// A press in split view's other pane right after typing, before the typed edit is in, on its
// text or beside it (its margin): keys typed meanwhile follow the typed text in the edited
// view, which keeps the keyboard; the press lands once the edit is in and what is typed after
// goes there. Nothing is lost, doubled or reordered, and Ctrl+S writes it.
TEST_F(SplitEditsTest, KeysTypedWhileAPressWaitsForTheTypedEditLandOnceInOrder) {
  const std::string want = "hvaxyAlpha one.\n\nzBravo two.\n\nCharlie three.\n";
  struct Case {
    const char* name;
    size_t edited;  // the pane typed in; the press is in the other one
    bool beside;    // in the margin left of the text, else on the text
  } cases[] = {
      {"on the source pane's text", 0, false},
      {"beside the source pane's text", 0, true},
      {"on the rendered pane's text", 1, false},
      {"beside the rendered pane's text", 1, true},
  };
  for (const auto& c : cases) {
    auto* ws = split_window(kProbe);
    QWidget* window = ws->window();
    auto* edited = pane_view(ws, c.edited);
    auto* pressed = pane_view(ws, 1 - c.edited);
    ASSERT_TRUE(edited && pressed) << c.name;
    if (c.edited != 0) {
      click_at(edited, 0);
      settle();
      advance(300);
    }
    ASSERT_EQ(&host(ws)->primary(), edited) << c.name;
    edited->set_selection_from_host(0, 0);
    type_now(edited, "hva");
    foreground().advance(framework::Millis(50));
    ASSERT_FALSE(edited->projection().edit_history.empty()) << c.name << ": the edit is still on its way";
    const auto box = pressed->caret_rect_at(12);
    ASSERT_TRUE(box) << c.name;
    const QPoint at(c.beside ? -6 : static_cast<int>(box->x) + 1, static_cast<int>(box->y + box->height / 2));
    window_click(window, pressed->mapTo(window, at));
    EXPECT_EQ(QApplication::focusWidget(), edited) << c.name << ": the keys typed now follow the typed text";
    test::type_text(QApplication::focusWidget(), "xy");
    settle();
    advance(2500);
    test::type_text(QApplication::focusWidget(), "z");
    settle();
    advance(500);
    EXPECT_EQ(text(ws), want) << c.name;
    EXPECT_EQ(shown(pane_view(ws, 0)), want) << c.name;
    EXPECT_EQ(shown(pane_view(ws, 1)), want) << c.name;
    EXPECT_FALSE(host(ws)->any_view_awaiting_host()) << c.name;
    test::press(QApplication::focusWidget(), "ctrl-s");
    settle();
    advance(500);
    EXPECT_EQ(test::read_file(dir_.path() / "doc.md"), want) << c.name;
    close_all();
  }
}

// Wherever the keyboard comes back to the document from, it reaches the view being edited: in
// split view, after a click in the source pane, that is not the tab's own view, and keys left
// there would go to the other pane (or nowhere, where that view is hidden).
TEST_F(SplitEditsTest, TheKeyboardComesBackToTheViewBeingEdited) {
  struct Way {
    const char* name;
    std::function<void(Workspace*)> run;
  } ways[] = {
      // What the window system does for a press on a place no control takes (a pane's margin,
      // the tab strip's blank end): the workspace gets the keyboard.
      {"a press where no control takes the keyboard", [](Workspace* ws) { ws->setFocus(Qt::MouseFocusReason); }},
      {"Escape in the find field",
       [](Workspace* ws) {
         ws->find_bar_steps().open(false);
         ASSERT_TRUE(ws->popovers_record().find_bar);
         test::press(ws->popovers_record().find_bar->find_field, "escape");
         ASSERT_FALSE(ws->popovers_record().find_bar);
       }},
  };
  const std::string want = "Alpha one.\n\nQBravo two.\n\nCharlie three.\n";
  for (const auto& way : ways) {
    auto* ws = split_window(kProbe);
    click_at(pane_view(ws, 1), 12);
    settle();
    advance(300);
    auto* view = pane_view(ws, 1);
    ASSERT_EQ(&host(ws)->primary(), view) << way.name;
    ASSERT_NE(view, editor(ws)) << way.name << ": the tab's own view is not the one edited";
    ASSERT_EQ(host(ws)->primary_selection().head, 12u) << way.name;
    way.run(ws);
    EXPECT_EQ(QApplication::focusWidget(), view) << way.name;
    test::type_text(QApplication::focusWidget(), "Q");
    settle();
    advance(500);
    EXPECT_EQ(text(ws), want) << way.name;
    EXPECT_EQ(shown(pane_view(ws, 0)), want) << way.name;
    test::press(view, "ctrl-s");
    settle();
    advance(500);
    EXPECT_EQ(test::read_file(dir_.path() / "doc.md"), want) << way.name;
    close_all();
  }
}

}  // namespace
}  // namespace kova::workspace
