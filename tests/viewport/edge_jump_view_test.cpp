// Ctrl+End and Ctrl+Home in the host's document area over real views: the window the jump
// builds at the end starts inside the run the pane lists, and the pane still shows every window
// of the band it lands on, then the top again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "document_host/harness.h"
#include "document_session/structure_calls.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "i18n/interface_texts.h"
#include "i18n/ui_qtext.h"
#include "temp_dir.h"
#include "pane_view/host_view.h"
#include "pane_view/pane_listeners.h"
#include "pane_view/pane_widget.h"
#include "pane_view/viewport_services.h"
#include "window_panes/pane_ops.h"
#include "window_panes/pane_viewport.h"

namespace kova::viewport {
namespace {

using editor_view::KovaMark;

// 100 short paragraphs: the run lists two windows (64 blocks, then 36), and the window a jump
// to the end builds holds only the last paragraph.
std::string paragraphs() {
  std::string text;
  for (int i = 0; i < 100; ++i)
    text += "Paragraph " + std::to_string(i) + " with a few plain words that fill part of a line.\n\n";
  return text;
}

struct Area {
  uint64_t chunk_bytes = kTailChunkBytes;
  PaneViewport panes{std::make_shared<SessionWindowService>(chunk_bytes), [](bool semantic, bool read_only) {
                       auto v = std::make_unique<KovaMark>();
                       v->set_read_only(read_only);
                       (void)v->set_semantic(semantic);
                       return std::unique_ptr<host::HostedView>(std::move(v));
                     }};
  KovaMark view;
  host::HostHarness h;
  window_panes::ViewportPaneServices services;
  QWidget frame;
  window_panes::HostView* area = nullptr;

  explicit Area(const std::filesystem::path& path, uint64_t chunk = kTailChunkBytes)
      : chunk_bytes(chunk), h(path, std::nullopt, host::HostOptions{.panes = &panes}, &view), services(panes, h.host(), &h.settings()) {
    frame.resize(800, 600);
    area = new window_panes::HostView(services, &frame);
    area->resize(800, 600);
    area->set_view_layout([](host::HostedView& v, float width) {
      if (auto* mark = dynamic_cast<KovaMark*>(&v)) mark->layout_in_pane(width);
    });
    frame.show();
    frame.activateWindow();
    QApplication::setActiveWindow(&frame);
    area->render();
    view.setFocus();
  }

  void settle(int ms = 2000) {
    for (int t = 0; t < ms; t += 20) {
      QApplication::processEvents();
      ASSERT_TRUE(h.advance(20));
      area->render();
    }
  }

  // Settles until `done` holds, for at most `seconds` of real time: the index and the window
  // reads run on their own threads, which the harness's clock does not wait for.
  template <class Done>
  void settle_until(Done done, int seconds = 60) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < until) {
      settle(40);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // What Ctrl+End and Ctrl+Home run in the view.
  void jump(bool end) { view.move_to_document_edge(end, false); }

  // Scrolls the boundary of the first two windows to the middle of the pane; its offset.
  float show_first_boundary() {
    const float boundary = pane().model.offset_of(1);
    window_panes::pane_wheel(services, window_panes::PaneRef{0, pane().id});
    area->pane_widget(0)->container()->set_offset(-std::max(kPaneTopPadding + boundary - 300.0f, 0.0f));
    settle();
    return boundary;
  }

  // The mounted view of the second listed window other than the host's own, or null.
  KovaMark* second_view() {
    for (const MountedWindow& m : pane().mounted) {
      const host::WindowIdentity* w = mounted_window(m);
      if (w && w->window_start == pane().slots[1].start && m.view != &view) return dynamic_cast<KovaMark*>(m.view);
    }
    return nullptr;
  }

  // Lists the windows, then shows the boundary of the first two with both views in the band;
  // the second window's view, or null (with the failure reported) when it cannot be shown.
  KovaMark* show_second_window() {
    settle();
    if (pane().slots.size() < 2) {
      ADD_FAILURE() << "slots " << pane().slots.size();
      return nullptr;
    }
    show_first_boundary();
    if (auto shown = band_shown(); !shown) {
      ADD_FAILURE() << shown.message();
      return nullptr;
    }
    KovaMark* second = second_view();
    if (!second) ADD_FAILURE() << "no view of the second window";
    return second;
  }

  WindowPane& pane() { return h.host().session().panes[0]; }

  // Every listed window the band meets has a shown, laid-out view of exactly its range.
  ::testing::AssertionResult band_shown() {
    const WindowPane& p = pane();
    if (p.slots.empty() || p.model.count() != p.slots.size()) return ::testing::AssertionFailure() << "no slots";
    const float top = std::max(p.scroll_handle.distance() - kPaneTopPadding, 0.0f);
    const size_t last = p.slots.size() - 1;
    const size_t from = std::min(p.model.window_at(top), last);
    const size_t to = std::min(p.model.window_at(top + p.scroll_handle.bounds.height), last);
    for (size_t i = from; i <= to; ++i) {
      const WindowSlot& slot = p.slots[i];
      const bool shown = std::any_of(p.mounted.begin(), p.mounted.end(), [&](const MountedWindow& m) {
        const host::WindowIdentity* w = mounted_window(m);
        auto* widget = dynamic_cast<QWidget*>(m.view);
        return w && w->window_start == slot.start && w->window_end == slot.end && m.view->layout_cache_valid() &&
               widget && widget->isVisible();
      });
      if (!shown)
        return ::testing::AssertionFailure() << "slot " << i << " [" << slot.start << ", " << slot.end
                                             << ") meets the band and is not shown";
    }
    if (!panes.visible_windows_ready(h.host(), 0)) return ::testing::AssertionFailure() << "band not ready";
    return ::testing::AssertionSuccess();
  }
};

// A left click at `at` in `widget`.
void click(QWidget* widget, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

// The busy card holds its label and the share side by side in every language: a long
// Japanese label once ran under "100%".
TEST(PaneBusySign, TheLabelNeverRunsIntoTheShare) {
  for (std::string_view language : i18n::kLanguages) {
    i18n::set_interface_language(language);
    window_panes::PaneBusySign sign(nullptr);
    sign.fit_text();
    const QFontMetrics metrics(sign.font());
    const int label = metrics.horizontalAdvance(i18n::ui_qtext(window_panes::kBusyTextKey));
    const int share = metrics.horizontalAdvance(QStringLiteral("100%"));
    EXPECT_GE(sign.width() - 32, label + 12 + share) << language;
    EXPECT_GE(sign.width(), window_panes::kBusySignMinWidth) << language;
  }
  i18n::set_interface_language("zh-CN");
}

TEST(EdgeJumpView, CtrlEndShowsEveryWindowOfTheLastBandAndCtrlHomeTheTop) {
  test::TempDir dir;
  const std::string text = paragraphs();
  Area a(dir.write("doc.md", text));
  ASSERT_TRUE(a.h.ok()) << a.h.error();
  a.settle();
  ASSERT_GE(a.pane().slots.size(), 2u);

  a.jump(true);
  a.settle();
  const WindowPane& p = a.pane();
  ASSERT_FALSE(p.load_error);
  // The jump built a window that starts inside the listed run's last window.
  const host::WindowIdentity* own = host::shown_window(a.view);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->window_end, text.size());
  EXPECT_GT(own->window_start, p.slots.front().end);
  EXPECT_TRUE(a.view.isVisible());
  EXPECT_TRUE(a.band_shown());
  EXPECT_NEAR(p.scroll_handle.distance(), p.scroll_handle.max_offset, 1.0f);  // at the end
  EXPECT_GE(a.view.projection().head, text.size() - 2);  // the last paragraph's end
  // The keyboard stayed with the view through the jump, so typing goes on at the end.
  EXPECT_EQ(QApplication::focusWidget(), &a.view);

  a.jump(false);
  a.settle();
  EXPECT_EQ(a.view.projection().head, 0u);
  EXPECT_LE(a.pane().scroll_handle.distance(), kPaneTopPadding);
  EXPECT_TRUE(a.band_shown());
  const host::WindowIdentity* top = host::shown_window(a.view);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->window_start, 0u);
  EXPECT_TRUE(a.view.isVisible());  // the view with the caret, not another of the same window
  EXPECT_EQ(QApplication::focusWidget(), &a.view);
}

// The pixels at the top of the pane that no shown, laid-out view covers, in the area's
// coordinates: what a frame drawn now leaves blank above the text.
int blank_top(Area& a) {
  const QWidget* box = a.area->pane_widget(0)->container();
  const int top = box->mapTo(a.area, QPoint(0, 0)).y(), bottom = top + box->height();
  int first = bottom;
  for (const MountedWindow& m : a.pane().mounted) {
    auto* widget = dynamic_cast<QWidget*>(m.view);
    if (!widget || !widget->isVisible() || !m.view->layout_cache_valid()) continue;
    const int y = widget->mapTo(a.area, QPoint(0, 0)).y();
    if (y < bottom && y + widget->height() > top) first = std::min(first, std::max(y, top));
  }
  return first - top;
}

// Ctrl+End, whether the run is listed to the end or still being listed: every frame drawn from
// the jump on has text from the pane's top down, never the end's window alone under a blank
// band. The jump's window holds the last blocks, not the last one alone, and the pane counts it once
// over the slots it covers: the first frame at the end is text from the pane's top down (it
// once showed one paragraph under 512 blank px), and the pane still ends at its very end.
TEST(EdgeJumpView, NoFrameAfterCtrlEndLeavesTheTopBlank) {
  for (const uint64_t chunk : {kTailChunkBytes, uint64_t{1500}}) {
    SCOPED_TRACE(chunk);
    test::TempDir dir;
    const std::string text = paragraphs();
    Area a(dir.write("doc.md", text), chunk);
    ASSERT_TRUE(a.h.ok()) << a.h.error();
    a.settle();
    a.jump(true);
    bool at_end = false;
    for (int t = 0; t < 2000; t += 10) {
      QApplication::processEvents();
      ASSERT_TRUE(a.h.advance(10));
      a.area->render();
      const host::WindowIdentity* own = host::shown_window(a.view);
      if (!own || own->window_end != text.size() || !a.view.isVisible()) continue;
      at_end = true;
      ASSERT_LE(blank_top(a), 40) << "after " << t << " ms; blank " << blank_top(a) << " px; offset " << a.pane().scroll_handle.offset << " of "
                                  << a.pane().scroll_handle.max_offset << ", " << a.pane().mounted.size()
                                  << " mounted, slots " << a.pane().slots.size();
    }
    EXPECT_TRUE(at_end);
    EXPECT_NEAR(a.pane().scroll_handle.distance(), a.pane().scroll_handle.max_offset, 1.0f);
  }
}

// The pane lists its windows again after a jump, a chunk at a time, and the jump's window lies
// past the first chunks for a while: the view keeps the keyboard all along, so keys typed then
// and after land at the end of the document.
TEST(EdgeJumpView, TheViewKeepsTheKeyboardWhileThePaneListsItsWindowsAgain) {
  test::TempDir dir;
  const std::string text = paragraphs();
  Area a(dir.write("doc.md", text), 1500);
  ASSERT_TRUE(a.h.ok()) << a.h.error();
  a.settle();
  ASSERT_EQ(QApplication::focusWidget(), &a.view);

  a.jump(true);
  std::optional<int> listed_at;
  for (int t = 0; t < 2000; t += 20) {
    a.settle(20);
    if (!listed_at && a.pane().complete) listed_at = t;
    ASSERT_EQ(QApplication::focusWidget(), &a.view) << "after " << t << " ms";
    // The jump's window shows while the listing has not reached it yet.
    if (!a.pane().complete && host::shown_window(a.view) && host::shown_window(a.view)->window_end == text.size())
      ASSERT_TRUE(a.view.isVisible() && a.view.visibleRegion().boundingRect().height() > 0)
          << "after " << t << " ms; slots " << a.pane().slots.size() << " complete " << a.pane().complete << " items "
          << a.area->pane_widget(0)->items().size() << " y " << a.view.y() << " h " << a.view.height() << " vis "
          << a.view.isVisible() << " offset " << a.pane().scroll_handle.offset;
  }
  // The listing went on at the pace of a band that ends in the placeholder (50 ms a chunk), not
  // of a quiet pane, as the window the user waits for lay inside it.
  ASSERT_TRUE(listed_at.has_value());
  EXPECT_LT(*listed_at, 800) << "slots " << a.pane().slots.size();
  test::type_text(QApplication::focusWidget(), "XY");
  a.settle();
  ASSERT_TRUE(a.h.wait());
  auto tail = a.h.source(text.size() - 5, text.size() + 3);
  ASSERT_TRUE(tail) << host::display_text(tail.error());
  // The caret stood on the line after the last paragraph: what is typed there is a paragraph of
  // its own, not a continuation of the last one.
  EXPECT_EQ(tail->substr(0, 7), "ne.\n\nXY") << *tail;
}

// A click in a window's view that is not the host's makes it the host's: typing lands where
// the user clicked and the pane stays where it was, rather than following the old view's caret.
TEST(EdgeJumpView, AClickInAnotherWindowsViewMakesItTheOneTypedIn) {
  test::TempDir dir;
  const std::string text = paragraphs();
  Area a(dir.write("doc.md", text));
  ASSERT_TRUE(a.h.ok()) << a.h.error();
  KovaMark* second = a.show_second_window();
  ASSERT_NE(second, nullptr);
  const uint64_t second_start = a.pane().slots[1].start;
  ASSERT_TRUE(second->isVisible());
  const float distance = a.pane().scroll_handle.distance();

  click(second, QPoint(2, 12));  // at the start of the window's first line
  a.settle(200);
  EXPECT_EQ(a.h.host().session().primary_view, second);
  EXPECT_EQ(QApplication::focusWidget(), second);

  test::type_text(QApplication::focusWidget(), "XY");
  a.settle();
  ASSERT_TRUE(a.h.wait());
  auto head = a.h.source(second_start, second_start + 12);
  ASSERT_TRUE(head) << host::display_text(head.error());
  EXPECT_EQ(*head, "XYParagraph ");
  EXPECT_NEAR(a.pane().scroll_handle.distance(), distance, 2.0f);
}

// Typing in one window moves the views of the windows after it over the edit: the same views
// stay mounted on their shifted ranges instead of being dropped and loaded again per key.
TEST(EdgeJumpView, TypingKeepsTheViewsOfTheOtherWindows) {
  test::TempDir dir;
  const std::string text = paragraphs();
  Area a(dir.write("doc.md", text));
  ASSERT_TRUE(a.h.ok()) << a.h.error();
  KovaMark* second = a.show_second_window();
  ASSERT_NE(second, nullptr);
  const uint64_t second_start = a.pane().slots[1].start;

  // Two keys at the start of the first window, in the host's own view.
  a.view.set_selection_from_host(0, 0);
  a.settle(100);
  for (const char* key : {"X", "Y"}) {
    test::type_text(&a.view, key);
    a.settle(100);
  }
  a.settle();
  ASSERT_TRUE(a.h.wait());
  auto head = a.h.source(0, 4);
  ASSERT_TRUE(head) << host::display_text(head.error());
  ASSERT_EQ(*head, "XYPa");
  const MountedWindow* still = a.pane().find_mounted(second);
  ASSERT_NE(still, nullptr) << "the second window's view was dropped";
  const host::WindowIdentity* moved = mounted_window(*still);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->window_start, second_start + 2);
  EXPECT_EQ(moved->revision, a.h.host().revision());
  EXPECT_TRUE(a.band_shown());

  // The moved view is editable: a click in it and a key write there.
  click(second, QPoint(2, 12));
  a.settle(200);
  EXPECT_EQ(a.h.host().session().primary_view, second);
  EXPECT_EQ(QApplication::focusWidget(), second);
  EXPECT_FALSE(second->record().projection.host_ahead);
  EXPECT_EQ(static_cast<int>(second->record().projection.status), 1);
  test::type_text(QApplication::focusWidget(), "Z");
  a.settle();
  ASSERT_TRUE(a.h.wait());
  auto there = a.h.source(second_start + 2, second_start + 4);
  ASSERT_TRUE(there) << host::display_text(there.error());
  EXPECT_EQ(*there, "ZP");
}

// Every mounted view keeps a selection of its own, but only the host's primary view, the one
// that holds the user's selection, draws a caret: after scrolling one caret shows, not one per
// window, and a click hands it to the view clicked.
TEST(EdgeJumpView, OnlyTheViewHoldingTheSelectionDrawsACaret) {
  test::TempDir dir;
  Area a(dir.write("doc.md", paragraphs()));
  ASSERT_TRUE(a.h.ok()) << a.h.error();
  KovaMark* second = a.show_second_window();
  ASSERT_NE(second, nullptr);
  auto carets = [&] {
    std::vector<const KovaMark*> out;
    for (const MountedWindow& m : a.pane().mounted)
      if (auto* view = dynamic_cast<const KovaMark*>(m.view); view && view->draws_caret()) out.push_back(view);
    return out;
  };
  EXPECT_EQ(carets(), (std::vector<const KovaMark*>{&a.view}));
  click(second, QPoint(2, 12));
  a.settle(200);
  ASSERT_EQ(a.h.host().session().primary_view, second);
  EXPECT_EQ(carets(), (std::vector<const KovaMark*>{second}));
}

// Dragged into the part of the document the pane has not listed yet, the pane shows its busy
// sign rather than a white pane; a click there takes the keyboard for the document, and what is
// typed before the place is listed lands there, in order, once it is.
TEST(EdgeJumpView, AClickOnAnUnlistedBandLandsOnceItIsListed) {
  test::TempDir dir;
  const std::string text = paragraphs();
  Area a(dir.write("doc.md", text), 1500);
  ASSERT_TRUE(a.h.ok()) << a.h.error();
  a.settle(100);
  ASSERT_FALSE(a.pane().slots.empty());
  ASSERT_TRUE(a.pane().slots.back().placeholder()) << "listed in one go";
  window_panes::PaneWidget* pw = a.area->pane_widget(0);
  // Near the end of the placeholder, far from the listed windows.
  const float total = a.pane().model.offset_of(a.pane().model.count());
  window_panes::pane_wheel(a.services, window_panes::PaneRef{0, a.pane().id});
  pw->container()->set_offset(-(total - 200.0f));
  a.settle(20);
  ASSERT_FALSE(a.pane().complete);
  EXPECT_TRUE(pw->busy_sign()->isVisible());
  EXPECT_LT(pw->busy_sign()->share(), 1.0f);

  click(pw->column(), pw->column()->mapFrom(pw, QPoint(pw->width() / 2, pw->height() / 2)));
  a.settle(20);
  ASSERT_TRUE(a.pane().pending_press.has_value());
  ASSERT_EQ(QApplication::focusWidget(), &a.view);
  test::type_text(QApplication::focusWidget(), "XY");
  test::type_text(QApplication::focusWidget(), "Z");
  // The typed text lands once the place is listed, and the pane lists the edited text again.
  a.settle(3000);
  a.settle_until([&] { return a.pane().complete && !a.pane().pending_press; });
  ASSERT_TRUE(a.pane().complete);
  EXPECT_FALSE(a.pane().pending_press.has_value());
  EXPECT_FALSE(pw->busy_sign()->isVisible());
  ASSERT_TRUE(a.h.wait());
  auto saved = a.h.source(0, text.size() + 3);
  ASSERT_TRUE(saved) << host::display_text(saved.error());
  const size_t at = saved->find("XYZ");
  ASSERT_NE(at, std::string::npos) << saved->substr(saved->size() - 200);
  EXPECT_GT(at, text.size() / 2) << "typed far from where the click was";
  EXPECT_EQ(saved->substr(0, at) + saved->substr(at + 3), text);
}

// The same far into a document whose index is still being built: the press lands by a jump to
// where it was made, and the caret and what is typed there are on the screen, drawn by the view
// that holds them, while the listing has not reached them and after it has.
TEST(EdgeJumpView, AClickFarIntoAnUnindexedDocumentShowsTheCaretWhereItWasPressed) {
  test::TempDir dir;
  std::string text;
  for (int i = 0; text.size() < (5u << 20); ++i)
    text += "Paragraph " + std::to_string(i) + " with a few plain words that fill part of a line.\n\n";
  Area a(dir.write("doc.md", text));
  ASSERT_TRUE(a.h.ok()) << a.h.error();
  // From now on the index worker waits before each step until released.
  auto& index = markdown_session::structure_index_of(*a.h.host().session().context.service);
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  index.shared().step_probe = [&] {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return released; });
  };
  a.settle(200);
  ASSERT_FALSE(a.pane().slots.empty());
  ASSERT_TRUE(a.pane().slots.back().placeholder());
  window_panes::PaneWidget* pw = a.area->pane_widget(0);
  const float total = a.pane().model.offset_of(a.pane().model.count());
  window_panes::pane_wheel(a.services, window_panes::PaneRef{0, a.pane().id});
  // Past the first 4 MiB, which the pane would list before landing the press.
  pw->container()->set_offset(-(total * 0.9f));
  a.settle(40);
  click(pw->column(), pw->column()->mapFrom(pw, QPoint(pw->width() / 2, pw->height() / 2)));
  test::type_text(QApplication::focusWidget(), "XYZ");
  // The jump reads a window far into the file; on a loaded machine that takes a while.
  a.settle_until([&] { return !a.pane().pending_press && a.view.projection().head != 0; });
  a.settle(300);
  const uint64_t head = a.view.projection().head;
  EXPECT_GT(head, text.size() * 4 / 5);
  // The caret is in the pane's band and on the part of the view the pane shows.
  auto caret_shown = [&](const char* when) {
    const uint64_t at = a.view.projection().head;
    EXPECT_TRUE(a.panes.pane_caret_rect(a.h.host(), 0, at).has_value())
        << when << ": caret at " << at << " off the screen; pane offset " << a.pane().scroll_handle.offset << " of "
        << a.pane().model.offset_of(a.pane().model.count());
    const auto box = a.view.caret_rect_at(at);
    ASSERT_TRUE(box.has_value()) << when;
    const QPoint point(static_cast<int>(box->x) + 1, static_cast<int>(box->y + box->height / 2));
    EXPECT_TRUE(a.view.isVisible() && a.view.visibleRegion().contains(point))
        << when << ": the view is at " << a.view.y() << " (" << a.view.height() << " tall), the caret at " << point.y();
  };
  caret_shown("while listing");
  {
    std::lock_guard lock(m);
    released = true;
  }
  cv.notify_all();
  index.wait_idle();
  index.shared().step_probe = nullptr;
  // A listing held past the index's wait limit (slow builds) failed; the pane's retry lists on.
  if (a.pane().load_error) window_panes::retry_pane(a.services, window_panes::PaneRef{0, a.pane().id});
  a.settle_until([&] { return a.pane().complete; });
  ASSERT_TRUE(a.pane().complete) << "listed to " << (a.pane().slots.empty() ? 0 : a.pane().slots.back().start)
                                 << " in " << a.pane().slots.size() << " slots; load error "
                                 << a.pane().load_error.value_or("none");
  a.settle(200);
  EXPECT_EQ(a.view.projection().head, head);
  caret_shown("listed");
  ASSERT_TRUE(a.h.wait());
  auto saved = a.h.source(0, text.size() + 3);
  ASSERT_TRUE(saved) << host::display_text(saved.error());
  const size_t at = saved->find("XYZ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(saved->substr(0, at) + saved->substr(at + 3), text);
}

// Two windows loaded apart follow each other in the pane like the blocks inside one window:
// a view keeps no margin of its own there, so its element is exactly its laid-out canvas and
// the next window's view starts where it ends.
TEST(EdgeJumpView, NeighbouringWindowsTouchWithoutMarginsOfTheirOwn) {
  test::TempDir dir;
  Area a(dir.write("doc.md", paragraphs()));
  ASSERT_TRUE(a.h.ok()) << a.h.error();
  a.settle();
  ASSERT_GE(a.pane().slots.size(), 2u);
  // The boundary of the first two windows in the middle of the pane.
  const float boundary = a.show_first_boundary();
  ASSERT_TRUE(a.band_shown());

  const WindowPane& p = a.pane();
  QWidget* first = nullptr;
  QWidget* second = nullptr;
  for (const MountedWindow& m : p.mounted) {
    const host::WindowIdentity* w = mounted_window(m);
    auto* view = dynamic_cast<KovaMark*>(m.view);
    if (!w || !view || !view->isVisible()) continue;
    // The canvas is the whole element, as tall as the content.
    const auto canvas = view->cached_layout_size();
    ASSERT_TRUE(canvas.has_value());
    EXPECT_EQ(canvas->x, 0.0f);
    EXPECT_EQ(canvas->y, 0.0f);
    EXPECT_NEAR(canvas->height, view->height(), 1.0f) << "[" << w->window_start << ", " << w->window_end << ")";
    if (w->window_start == p.slots[0].start && w->window_end == p.slots[0].end) first = view;
    if (w->window_start == p.slots[1].start && w->window_end == p.slots[1].end) second = view;
  }
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->y(), first->y() + first->height());
  EXPECT_NEAR(static_cast<float>(second->y()), boundary, 1.0f);
}

// Ctrl+End, then the source view and back: each switch shows the caret at the end of the
// document within a frame or two, every window of the band at the height its new surface takes
// (no band left blank by a window still as tall as the other surface made it), and typing goes
// on after the final link.
TEST(EdgeJumpView, AModeSwitchAtTheEndShowsTheFilledEnd) {
  test::TempDir dir;
  std::string text;
  for (int i = 0; i < 200; ++i)
    text += "## Heading " + std::to_string(i) + "\n\nParagraph " + std::to_string(i) + " with some words.\n\n";
  text += "The end, see [label](http://x)\n";
  Area a(dir.write("doc.md", text));
  ASSERT_TRUE(a.h.ok()) << a.h.error();
  a.settle();
  a.jump(true);
  a.settle();
  window_panes::PaneWidget* pw = a.area->pane_widget(0);
  // The views meeting the pane's visible band follow each other without a gap, each as tall as
  // its layout, from the band's top to its bottom or the end of the document.
  auto band_filled = [&](const char* when) -> ::testing::AssertionResult {
    std::vector<std::pair<QRect, float>> views;
    for (const MountedWindow& m : a.pane().mounted) {
      auto* v = dynamic_cast<KovaMark*>(m.view);
      if (!v || !v->isVisible()) continue;
      const QRect r(v->mapTo(pw, QPoint(0, 0)), v->size());
      if (r.bottom() < 0 || r.top() >= pw->height()) continue;
      views.push_back({r, v->laid_out_height().value_or(-1.0f)});
    }
    std::sort(views.begin(), views.end(), [](const auto& x, const auto& y) { return x.first.top() < y.first.top(); });
    if (views.empty()) return ::testing::AssertionFailure() << when << ": no view in the band";
    if (views.front().first.top() > 40) return ::testing::AssertionFailure() << when << ": blank above";
    for (size_t i = 0; i < views.size(); ++i) {
      const auto& [r, laid] = views[i];
      if (std::abs(r.height() - laid) > 1.0f)
        return ::testing::AssertionFailure() << when << ": a view " << r.height() << " px tall shows " << laid
                                             << " px of layout";
      if (i > 0 && std::abs(r.top() - views[i - 1].first.bottom() - 1) > 1)
        return ::testing::AssertionFailure() << when << ": a gap of " << r.top() - views[i - 1].first.bottom() - 1
                                             << " px";
    }
    const auto caret = a.panes.pane_caret_rect(a.h.host(), 0, a.view.projection().head);
    if (!caret) return ::testing::AssertionFailure() << when << ": the caret is out of sight";
    return ::testing::AssertionSuccess();
  };
  EXPECT_TRUE(band_filled("after Ctrl+End"));
  for (uint8_t mode : {uint8_t{1}, uint8_t{0}}) {
    ASSERT_TRUE(a.h.host().set_pane_layout(mode));
    a.settle(40);
    EXPECT_TRUE(band_filled(mode == 1 ? "in the source view" : "back in the rendered view"));
  }
  test::type_text(QApplication::focusWidget(), "Z");
  a.settle();
  ASSERT_TRUE(a.h.wait());
  auto tail = a.h.source(text.size() - 4, text.size() + 1);
  ASSERT_TRUE(tail) << host::display_text(tail.error());
  EXPECT_EQ(*tail, "/x)Z\n");
}

// Scrolling the pane in the window moves the floating outline's current heading along.
TEST(EdgeJumpView, ScrollingThePaneTracksTheOutlinesCurrentHeading) {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += "## Section " + std::to_string(i) + "\n\n";
    for (int j = 0; j < 3; ++j) text += "Some words of section " + std::to_string(i) + " that fill part of a line.\n\n";
  }
  test::TempDir dir;
  Area a(dir.write("doc.md", text));
  ASSERT_TRUE(a.h.ok()) << a.h.error();
  a.settle();
  a.h.host().set_outline_visible(true, 6);
  a.settle(500);
  const auto& o = a.h.host().outline_state();
  ASSERT_TRUE(o.identity);
  ASSERT_FALSE(o.in_sidebar);
  a.area->pane_widget(0)->container()->set_offset(-1500.0f);
  window_panes::pane_wheel(a.services, window_panes::PaneRef{0, a.pane().id});
  a.settle(500);
  ASSERT_TRUE(o.current_heading_byte);
  EXPECT_GT(*o.current_heading_byte, 0u);
  EXPECT_EQ(text.compare(*o.current_heading_byte, 11, "## Section "), 0);
}

}  // namespace
}  // namespace kova::viewport

