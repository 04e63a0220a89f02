// The home screen's widgets over a home model: the header's buttons and their events, the
// sidebar's rows and buttons, the cards with their star, the empty state while loading and
// after, and the sidebar's slide.
#include <gtest/gtest.h>

#include <optional>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "components/widgets.h"
#include "framework/focus_ring.h"
#include "home/home_view.h"
#include "themes/color.h"
#include "themes/transition.h"
#include "home_fixture.h"
#include "language_scope.h"

namespace kova::test {
namespace {

using K = library::LibraryRequest::Kind;

class HomeViewTest : public HomeFixture {
 protected:
  void SetUp() override {
    window.resize(1280, 820);
    for (int i = 0; i < 3; ++i) {
      folders.push_back(files.path() / ("folder" + std::to_string(i)));
      std::filesystem::create_directories(folders.back());
      add_folder(folders.back(), 50 - i);
    }
    for (int i = 0; i < 12; ++i) {
      docs.push_back(doc("note" + std::to_string(i) + ".md", "# Note " + std::to_string(i) + "\n\ntext\n"));
      add_recent(docs.back(), 40 - i);
    }
    world.favorites.push_back({docs[0], 1, false});
    world.favorites.push_back({folders[1], 2, true});
    publish();
  }
  void TearDown() override {
    delete view;
    view = nullptr;
    settle();
  }

  home::HomeView* build(bool sidebar = true) {
    h = make_home();
    h->set_event_handler([this](const home::HomeEvent& e) { events.push_back(e); });
    h->set_workspace_inputs({.sidebar_width = 250, .sidebar_presence = sidebar ? 1.0f : 0.0f, .sidebar_visible = sidebar});
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    view = new home::HomeView(*h, &window);
    layout->addWidget(view);
    window.show();
    QApplication::processEvents();
    refresh_view();
    return view;
  }
  void refresh_view() {
    h->sync_now();
    QApplication::processEvents();
    view->rebuild_hit_boxes();
  }
  size_t index(const std::string& id, const std::filesystem::path& p) {
    auto i = view->index_of(id, p);
    EXPECT_TRUE(i) << id << " " << p;
    return i.value_or(0);
  }
  template <class E>
  const E* last_event() {
    return events.empty() ? nullptr : std::get_if<E>(&events.back());
  }
  bool shown(const std::string& id) {
    auto* w = qobject_cast<QWidget*>(framework::find_element(view, id).object);
    return w && w->isVisible();
  }

  QWidget window;
  std::vector<std::filesystem::path> folders, docs;
  std::unique_ptr<Home> h;
  home::HomeView* view = nullptr;
  std::vector<home::HomeEvent> events;
};

TEST_F(HomeViewTest, TheHeaderButtonsSendTheirEvents) {
  build();
  EXPECT_TRUE(shown("home-clear"));
  EXPECT_FALSE(shown("home-resume"));
  EXPECT_FALSE(shown("home-restore-layout"));
  struct Case {
    const char* id;
    size_t variant;
  } cases[] = {{"home-new", 2}, {"home-open", 3}, {"home-open-folder", 4}};
  for (const auto& c : cases) {
    ASSERT_TRUE(click_element(view, c.id)) << c.id;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().index(), c.variant) << c.id;
  }
  h->set_workspace_inputs({.open_tab_count = 1, .can_restore_layout = true, .sidebar_width = 250,
                           .sidebar_presence = 1, .sidebar_visible = true});
  refresh_view();
  EXPECT_TRUE(shown("home-resume"));
  EXPECT_TRUE(shown("home-restore-layout"));
  ASSERT_TRUE(click_element(view, "home-resume"));
  EXPECT_TRUE(last_event<home::Resume>());
  ASSERT_TRUE(click_element(view, "home-restore-layout"));
  EXPECT_TRUE(last_event<home::RestoreLayout>());
}

// A header too narrow for the actions' labels shows their icons, each label in its tooltip;
// none is cut, and a wide window shows the labels again.
TEST_F(HomeViewTest, ANarrowHeaderDropsTheActionsToIconsWithTooltips) {
  build();
  h->set_workspace_inputs({.open_tab_count = 1, .can_restore_layout = true, .sidebar_width = 250,
                           .sidebar_presence = 1, .sidebar_visible = true});
  const char* ids[] = {"home-restore-layout", "home-resume", "home-open-folder", "home-open", "home-new"};
  struct Case {
    int width;
    bool icons;
  } cases[] = {{1280, false}, {800, true}, {640, true}, {1400, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    window.resize(c.width, 820);
    QApplication::processEvents();
    refresh_view();
    QApplication::processEvents();
    int right = 0;
    for (const char* id : ids) {
      auto* b = qobject_cast<components::Button*>(framework::find_element(view, id).object);
      ASSERT_TRUE(b && b->isVisible()) << id;
      EXPECT_EQ(b->icon_only(), c.icons) << id;
      EXPECT_GE(b->width(), b->sizeHint().width()) << id << ": cut";
      EXPECT_EQ(b->toolTip().isEmpty(), !c.icons) << id;
      if (c.icons) EXPECT_EQ(b->toolTip(), b->text()) << id;
      EXPECT_FALSE(b->text().isEmpty()) << id;
      right = std::max(right, b->mapTo(view, QPoint(b->width(), 0)).x());
    }
    EXPECT_LE(right, view->width());
    EXPECT_LE(view->width(), c.width);
  }
}

TEST_F(HomeViewTest, SidebarRowsOpenAndTheirButtonsShowOnHover) {
  build();
  // A document favourite opens as a path, a folder favourite through an open request.
  ASSERT_TRUE(click_element(view, "home-favorite-row", index("home-favorite-row", docs[0])));
  ASSERT_TRUE(last_event<home::OpenPath>());
  EXPECT_EQ(last_event<home::OpenPath>()->path, docs[0]);
  ASSERT_TRUE(click_element(view, "home-favorite-row", index("home-favorite-row", folders[1])));
  ASSERT_TRUE(last_event<home::OpenRequest>());
  EXPECT_EQ(last_event<home::OpenRequest>()->path, folders[1]);
  const size_t row = index("home-tree-row", docs[3]);
  ASSERT_TRUE(click_element(view, "home-tree-row", row));
  EXPECT_EQ(last_event<home::OpenPath>()->path, docs[3]);

  // The remove button exists only while its row is hovered; pressing it opens nothing.
  EXPECT_FALSE(framework::find_element(view, "home-remove", row));
  ASSERT_TRUE(hover_element(view, "home-tree-row", row));
  view->rebuild_hit_boxes();
  const size_t before = events.size();
  ASSERT_TRUE(drag_element(view, "home-remove", QPoint(0, 40), row));
  view->rebuild_hit_boxes();
  ASSERT_TRUE(hover_element(view, "home-tree-row", row));
  view->rebuild_hit_boxes();
  ASSERT_TRUE(click_element(view, "home-remove", row));
  EXPECT_EQ(events.size(), before);
  settle();
  auto removed = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.kind == K::RemoveEntry; });
  ASSERT_NE(removed, requests.end());
  EXPECT_EQ(removed->path, docs[3]);
  EXPECT_FALSE(removed->folder);

  // Unfavourite from the sidebar.
  const size_t fav = index("home-favorite-row", folders[1]);
  ASSERT_TRUE(hover_element(view, "home-favorite-row", fav));
  view->rebuild_hit_boxes();
  ASSERT_TRUE(click_element(view, "home-unfavorite", fav));
  settle();
  EXPECT_EQ(requests.back().kind, K::SetFolderFavorite);
  EXPECT_FALSE(requests.back().favorite);
}

TEST_F(HomeViewTest, CardsOpenAndTheirStarToggles) {
  build();
  const size_t card = index("home-card", docs[2]);
  ASSERT_TRUE(click_element(view, "home-card", card));
  EXPECT_EQ(last_event<home::OpenPath>()->path, docs[2]);
  // A favourite shows its star without hover; another only while hovered.
  EXPECT_TRUE(view->index_of("home-favorite-toggle", docs[0]));
  EXPECT_FALSE(view->index_of("home-favorite-toggle", docs[2]));
  ASSERT_TRUE(hover_element(view, "home-card", card));
  refresh_view();
  ASSERT_TRUE(view->index_of("home-favorite-toggle", docs[2]));
  const size_t before = events.size();
  ASSERT_TRUE(click_element(view, "home-favorite-toggle", card));
  EXPECT_EQ(events.size(), before);  // the card under the star did not open
  EXPECT_TRUE(h->favorite_state(docs[2], false).first);
  settle();
  EXPECT_EQ(requests.back().kind, K::SetDocumentFavorite);
  EXPECT_EQ(requests.back().path, docs[2]);
  // A folder card's star asks for the folder favourite.
  const size_t folder = index("home-folder-card", folders[0]);
  ASSERT_TRUE(hover_element(view, "home-folder-card", folder));
  refresh_view();
  ASSERT_TRUE(click_element(view, "home-favorite-toggle", folder));
  settle();
  EXPECT_EQ(requests.back().kind, K::SetFolderFavorite);
}

TEST_F(HomeViewTest, PressingLeavingAndReleasingClearsThePress) {
  build();
  const size_t card = index("home-card", docs[1]);
  ASSERT_TRUE(hover_element(view, "home-card", card));
  ASSERT_TRUE(press_element(view, "home-card", card));
  EXPECT_TRUE(h->card_states[docs[1]].pressed);
  leave(view);
  // The release comes far outside the card.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-50, -50), QPointF(-50, -50), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(view->grid_list(), &release);
  EXPECT_FALSE(h->card_states[docs[1]].pressed);
}

// A pointer event on the grid at `local`, as the window delivers it.
void send_mouse(QWidget* target, QEvent::Type type, QPointF local, Qt::MouseButtons buttons) {
  QMouseEvent e(type, local, target->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &e);
}

TEST_F(HomeViewTest, DraggingACardMovesAPreviewAndTheDropAsksForTheNewOrder) {
  build();
  // Escape first, then the same drag dropped.
  for (bool escape : {true, false}) {
    SCOPED_TRACE(escape);
    events.clear();
    auto* grid = view->grid_list();
    const size_t card = index("home-card", docs[1]);
    const QRectF from = framework::find_element(view, "home-card", card).hit_box->rect;
    const QRectF first = grid->hit_boxes().boxes().front().rect;
    const auto& rows = *h->browser().grid_rows;
    ASSERT_TRUE(hover_element(view, "home-card", card));
    send_mouse(grid, QEvent::MouseButtonPress, from.center(), Qt::LeftButton);
    EXPECT_TRUE(h->card_states[docs[1]].pressed);
    const QPointF to(first.left() + first.width() / 4, first.center().y());
    for (int i = 1; i <= 6; ++i)
      send_mouse(grid, QEvent::MouseMove, from.center() + (to - from.center()) * i / 6.0, Qt::LeftButton);
    // The drag runs through the window's renders: the preview shows the card, which is
    // neither pressed nor hovered, and the hover sits before the first card.
    refresh_view();
    ASSERT_TRUE(view->drag_driver()->running());
    ASSERT_TRUE(view->drag_driver()->preview());
    EXPECT_TRUE(view->drag_driver()->preview()->isVisible());
    EXPECT_TRUE(view->drag_driver()->preview()->spec().document_model);
    EXPECT_FALSE(h->card_states[docs[1]].pressed);
    EXPECT_FALSE(h->card_states[docs[1]].hovered);
    EXPECT_EQ(h->drag_source, docs[1]);
    EXPECT_EQ(h->grid_drag.hover(), tree_drag::TreeHover::root(0));
    if (escape) {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(view, &key);
      EXPECT_FALSE(view->drag_driver()->running());
      EXPECT_FALSE(h->grid_drag.active());
    }
    send_mouse(grid, QEvent::MouseButtonRelease, to, Qt::NoButton);
    refresh_view();
    EXPECT_FALSE(view->drag_driver()->running());
    if (escape) {
      EXPECT_TRUE(events.empty());
      EXPECT_FALSE(h->drag_source);
      // The card flies back from where its preview was and settles in its slot.
      const QRectF flying = framework::find_element(view, "home-card", card).hit_box->rect;
      EXPECT_NE(flying.topLeft(), from.topLeft());
      for (int i = 0; i < 60; ++i) {
        app.advance(framework::Millis(16));
        refresh_view();
      }
      EXPECT_EQ(framework::find_element(view, "home-card", card).hit_box->rect.topLeft(), from.topLeft());
      continue;
    }
    const auto* move = last_event<home::MoveEntry>();
    ASSERT_TRUE(move);
    EXPECT_EQ(move->row.path, docs[1]);
    EXPECT_TRUE(move->plan.target.empty());
    EXPECT_EQ(move->plan.before, rows[0].path);
    EXPECT_TRUE(h->drop_pending());  // until the library has the order
    EXPECT_EQ(events.size(), 1u);    // the release opened nothing
  }
}

// While a card is held over another slot, the cards that make room travel there on frames of
// their own, the pointer still: once they stand, every card fills one slot of the grid as it
// was before the drag, none overlaps another, and the held card's place is the gap.
TEST_F(HomeViewTest, WhileACardIsHeldTheOthersSettleIntoTheSlotsOfTheGrid) {
  build();
  app.advance(framework::Millis(1000));
  refresh_view();
  auto* grid = view->grid_list();
  const auto card_rects = [&] {
    std::vector<QRectF> out;
    for (const auto& b : grid->hit_boxes().boxes())
      if (b.id == "home-card" || b.id == "home-folder-card") out.push_back(b.rect);
    std::sort(out.begin(), out.end(), [](const QRectF& a, const QRectF& b) {
      return std::pair(a.top(), a.left()) < std::pair(b.top(), b.left());
    });
    return out;
  };
  const std::vector<QRectF> slots = card_rects();
  ASSERT_GE(slots.size(), 6u);
  const size_t card = index("home-card", docs[1]);
  const QRectF from = framework::find_element(view, "home-card", card).hit_box->rect;
  const QRectF first = slots.front();
  ASSERT_TRUE(hover_element(view, "home-card", card));
  send_mouse(grid, QEvent::MouseButtonPress, from.center(), Qt::LeftButton);
  const auto frames = [&](int ms) {
    for (int t = 0; t < ms; t += 8) {
      app.advance(framework::Millis(8));
      QApplication::processEvents();
    }
  };
  // Lifted and held a while over its own slot: the press and hover motions are over.
  for (int i = 1; i <= 6; ++i) {
    send_mouse(grid, QEvent::MouseMove, from.center() + QPointF(3 * i, 0), Qt::LeftButton);
    frames(100);
  }
  ASSERT_TRUE(view->drag_driver()->running());
  frames(1000);
  const QPointF to(first.left() + first.width() / 4, first.center().y());
  send_mouse(grid, QEvent::MouseMove, to, Qt::LeftButton);
  ASSERT_EQ(h->grid_drag.hover(), tree_drag::TreeHover::root(0));
  // Only the window's own frames from here: no move, no sync asked for by the test.
  frames(1000);
  ASSERT_TRUE(view->drag_driver()->running());
  EXPECT_EQ(card_rects(), slots);
  EXPECT_EQ(framework::find_element(view, "home-card", 0).hit_box->rect, first) << "the gap at the hovered slot";
  send_mouse(grid, QEvent::MouseButtonRelease, to, Qt::NoButton);
  refresh_view();
}

// A sidebar row held over a folder row floats beside the pointer, never over the row it is
// over: the folder that takes the drop stays in sight wherever the row was grabbed.
TEST_F(HomeViewTest, AFloatingSidebarRowLeavesTheRowUnderThePointerInSight) {
  build();
  auto* list = view->sidebar_list();
  const size_t target = index("home-tree-row", folders[0]);
  const QRectF over = framework::find_element(view, "home-tree-row", target).hit_box->rect;
  const size_t source = index("home-tree-row", docs[5]);
  const QRectF row = framework::find_element(view, "home-tree-row", source).hit_box->rect;
  for (const QPointF grab : {row.center(), row.topLeft() + QPointF(4, 2), row.bottomRight() - QPointF(30, 2)}) {
    SCOPED_TRACE(grab.x());
    send_mouse(list, QEvent::MouseButtonPress, grab, Qt::LeftButton);
    for (const QPointF at : {over.center(), over.topLeft() + QPointF(40, 1), over.bottomLeft() + QPointF(40, -1)}) {
      for (int i = 1; i <= 6; ++i) send_mouse(list, QEvent::MouseMove, grab + (at - grab) * i / 6.0, Qt::LeftButton);
      refresh_view();
      ASSERT_TRUE(view->drag_driver()->running());
      auto* preview = view->drag_driver()->preview();
      ASSERT_TRUE(preview && preview->isVisible());
      // The drawn box at its full lift, in the window's coordinates (the preview stands in it).
      const QRectF floating = preview->drawn_bounds().adjusted(-2, -2, 2, 2);
      const QRectF target_in_window = over.translated(list->mapTo(&window, QPoint(0, 0)));
      EXPECT_FALSE(floating.intersects(target_in_window)) << at.y();
      EXPECT_FALSE(floating.contains(list->mapTo(&window, at.toPoint()))) << at.y();
    }
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(view, &escape);
    send_mouse(list, QEvent::MouseButtonRelease, over.center(), Qt::NoButton);
    refresh_view();
    app.advance(framework::Millis(1000));
    refresh_view();
  }
}

// From the keyboard alone: Tab reaches the header's buttons, the sidebar and the grid, each
// drawing its focus; arrows move between rows and cards, Enter opens, Space and F toggle the
// star and Delete removes the entry, as the pointer's clicks do.
TEST_F(HomeViewTest, TheKeyboardReachesAndWorksEveryPartOfTheHomeScreen) {
  build();
  QApplication::setActiveWindow(&window);
  auto* grid = view->grid_list();
  auto* sidebar = view->sidebar_list();
  // Tab from the first control round the view.
  qobject_cast<QWidget*>(framework::find_element(view, "home-refresh").object)->setFocus(Qt::TabFocusReason);
  std::vector<std::string> stops;
  for (int i = 0; i < 12; ++i) {
    QWidget* at = QApplication::focusWidget();
    ASSERT_TRUE(at);
    stops.push_back(at->objectName().toStdString());
    press(at, "tab");
  }
  for (const char* id : {"home-refresh", "home-clear", "home-open-folder", "home-open", "home-new",
                         "home-sidebar-tree", "home-document-grid"})
    EXPECT_NE(std::find(stops.begin(), stops.end(), id), stops.end()) << id;

  // Each focused control draws its focus: the same pixels differ with and without it.
  for (QWidget* w : {qobject_cast<QWidget*>(framework::find_element(view, "home-open").object),
                     static_cast<QWidget*>(grid), static_cast<QWidget*>(sidebar)}) {
    SCOPED_TRACE(w->objectName().toStdString());
    w->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QImage focused = w->grab().toImage();
    w->clearFocus();
    QApplication::processEvents();
    EXPECT_NE(focused, w->grab().toImage());
  }

  // The grid: right, then down a row, Enter opens that card.
  const auto& rows = *h->browser().grid_rows;
  const size_t columns = grid->grid_geometry_of_frame().columns;
  ASSERT_GE(columns, 2u);
  grid->setFocus(Qt::TabFocusReason);
  press(grid, "right");
  press(grid, "down");
  ASSERT_EQ(grid->key_item(), std::optional<size_t>(1 + columns));
  events.clear();
  press(grid, "enter");
  ASSERT_TRUE(last_event<home::OpenPath>());
  EXPECT_EQ(last_event<home::OpenPath>()->path, rows[1 + columns].path);
  press(grid, "left");
  press(grid, "up");
  EXPECT_EQ(grid->key_item(), std::optional<size_t>(0));
  press(grid, "left");
  EXPECT_EQ(grid->key_item(), std::optional<size_t>(0)) << "held at the first card";
  // On a document card: Space and F toggle its star, Delete removes its entry.
  const size_t doc = static_cast<size_t>(
      std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.path == docs[4]; }) - rows.begin());
  ASSERT_LT(doc, rows.size());
  for (size_t k = 0; k < doc; ++k) press(grid, "right");
  ASSERT_EQ(grid->key_item(), std::optional<size_t>(doc));
  for (const char* key : {"space", "f"}) {
    requests.clear();
    press(grid, key);
    settle();
    ASSERT_FALSE(requests.empty()) << key;
    EXPECT_EQ(requests.back().kind, K::SetDocumentFavorite) << key;
    EXPECT_EQ(requests.back().path, docs[4]) << key;
  }
  requests.clear();
  press(grid, "delete");
  settle();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().kind, K::RemoveEntry);
  EXPECT_EQ(requests.back().path, docs[4]);
  EXPECT_FALSE(requests.back().folder);

  // The sidebar: down to the third recent document, Enter opens it; Delete removes a row.
  sidebar->setFocus(Qt::TabFocusReason);
  events.clear();
  press(sidebar, "home");
  std::optional<std::filesystem::path> opened;
  for (int k = 0; k < 40 && !(opened && *opened == docs[2]); ++k) {
    press(sidebar, "down");
    events.clear();
    press(sidebar, "enter");
    if (auto* open = last_event<home::OpenPath>()) opened = open->path;
  }
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, docs[2]);
  requests.clear();
  press(sidebar, "delete");
  settle();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().kind, K::RemoveEntry);
  EXPECT_EQ(requests.back().path, docs[2]);
}

// A theme change runs to its end on the home screen with nothing else asking for frames (the
// pointer outside the window): the view syncs frame after frame while it runs, and stops after.
TEST_F(HomeViewTest, AThemeChangeKeepsTheFramesComingUntilItEnds) {
  auto& fw = framework::App::get();
  const Theme* had = fw.try_global<Theme>();
  const std::optional<Theme> before = had ? std::optional<Theme>(*had) : std::nullopt;
  fw.set_global<Theme>(Theme::builtin(false));
  ThemeTransition::install();
  ThemeTransition::reset();
  build();
  app.advance(framework::Millis(1000));  // the cards' own motions are over
  QApplication::processEvents();
  int syncs = 0;
  h->add_mirror(&window, [&] { ++syncs; });
  const auto step = [&](int ms) {
    for (int t = 0; t < ms; t += 8) {
      app.advance(framework::Millis(8));
      QApplication::processEvents();
    }
  };
  step(200);
  EXPECT_EQ(syncs, 0) << "idle before the change";

  // From dark back to the light theme on screen: the previews keep their style, so only the
  // change itself can ask for frames.
  ThemeTransition::begin(Theme::builtin(true));
  step(80);
  EXPECT_GE(syncs, 4) << "frames half-way through the change";
  step(120);
  EXPECT_FALSE(ThemeTransition::is_animating());
  EXPECT_GE(syncs, 8);
  const int at_end = syncs;
  step(300);
  EXPECT_LE(syncs, at_end + 1) << "the frames stop once the change is over";

  ThemeTransition::reset();
  if (before) fw.set_global<Theme>(*before);
  else fw.remove_global<Theme>();
}

// The view fills itself with the rail colour, and only while that colour is opaque may the
// window under it go unpainted: a translucent rail, or a change that starts from one, still
// shows the window's own background through.
TEST_F(HomeViewTest, TheWindowShowsThroughATranslucentRail) {
  auto& fw = framework::App::get();
  const Theme* had = fw.try_global<Theme>();
  const std::optional<Theme> before = had ? std::optional<Theme>(*had) : std::nullopt;
  const Theme opaque = Theme::builtin(false);
  Theme translucent = opaque;
  translucent.rail.a = 0.5f;
  fw.set_global<Theme>(opaque);
  ThemeTransition::install();
  ThemeTransition::reset();
  QPalette red = window.palette();
  red.setColor(QPalette::Window, Qt::red);
  window.setPalette(red);
  window.setAutoFillBackground(true);
  build(false);
  app.advance(framework::Millis(1000));
  // The view's pixels the red window shows in (the light theme's rail and surfaces are grey).
  const auto reddened = [&] {
    refresh_view();
    const QImage image = window.grab().toImage();
    int n = 0;
    for (int y = 0; y < view->height(); ++y)
      for (int x = 0; x < view->width(); ++x) {
        const QColor c = image.pixelColor(view->mapTo(&window, QPoint(x, y)));
        n += c.alpha() == 255 && c.red() - c.green() > 40;
      }
    return n;
  };
  EXPECT_EQ(reddened(), 0);

  fw.set_global<Theme>(translucent);
  ThemeTransition::reset();
  EXPECT_GT(reddened(), 0) << "half the rail over the red window, where nothing covers it";

  // Back to the opaque rail: the change blends from the translucent one, so the red shows
  // through until it ends.
  fw.set_global<Theme>(opaque);
  ThemeTransition::begin(translucent);
  app.advance(framework::Millis(40));
  EXPECT_GT(reddened(), 0) << "early in the change";
  app.advance(framework::Millis(400));
  EXPECT_FALSE(ThemeTransition::is_animating());
  EXPECT_EQ(reddened(), 0);

  ThemeTransition::reset();
  if (before) fw.set_global<Theme>(*before);
  else fw.remove_global<Theme>();
}

TEST_F(HomeViewTest, TheEmptyStateReadsLoadingUntilTheLibraryHasLoaded) {
  world = {};
  auto fresh = std::make_shared<library::Library>([](library::LibraryRequest) { return library::RequestOutcome{}; },
                                                  app.blocking(), app.foreground());
  lib = fresh;
  build();
  auto* title = qobject_cast<QLabel*>(framework::find_element(view, "home-empty-title").object);
  ASSERT_TRUE(title);
  EXPECT_TRUE(shown("home-first-open"));
  EXPECT_FALSE(shown("home-clear"));
  EXPECT_EQ(title->text().toStdString(), i18n::ui_text("home.loading"));
  lib->enqueue_request({.kind = K::Refresh});
  settle();
  refresh_view();
  EXPECT_EQ(title->text().toStdString(), i18n::ui_text("home.start"));
  ASSERT_TRUE(click_element(view, "home-first-open"));
  EXPECT_TRUE(last_event<home::OpenFile>());
}

TEST_F(HomeViewTest, TheSidebarSlidesWithItsPresence) {
  build();
  auto* clip = view->findChild<QWidget*>("home-sidebar-clip");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->width(), 250);
  h->set_workspace_inputs({.sidebar_width = 250, .sidebar_presence = 0.5f, .sidebar_visible = true});
  refresh_view();
  EXPECT_EQ(clip->width(), 125);
  EXPECT_EQ(view->sidebar_list()->mapTo(view, QPoint(0, 0)).x(), 8 - 125);
  h->set_workspace_inputs({.sidebar_width = 250, .sidebar_presence = 0, .sidebar_visible = false});
  refresh_view();
  EXPECT_FALSE(clip->isVisible());
}

TEST_F(HomeViewTest, TheStatusLineShowsTheLibrarysMessage) {
  auto failing = std::make_shared<library::Library>(
      [](library::LibraryRequest) {
        return library::RequestOutcome::failed(
            LocalizedMessage::with_cause("home.failed", LocalizedMessage::raw("disk full")));
      },
      app.blocking(), app.foreground());
  lib = failing;
  build();
  lib->enqueue_request({.kind = K::Refresh});
  settle();
  refresh_view();
  auto* status = qobject_cast<QLabel*>(framework::find_element(view, "home-status").object);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->isVisible());
  EXPECT_NE(status->text().toStdString().find("disk full"), std::string::npos);
  // Under the failure the empty grid invites no writing.
  for (const char* id : {"home-empty-title", "home-empty-text"}) {
    auto* w = qobject_cast<QWidget*>(framework::find_element(view, id).object);
    ASSERT_TRUE(w) << id;
    EXPECT_FALSE(w->isVisible()) << id;
  }
}

// Tab reaches the sidebar with nothing in it to walk: the ring goes round the list, at 3:1
// against it at least.
TEST_F(HomeViewTest, AnEmptySidebarWithTheKeyboardIsRinged) {
  lib = std::make_shared<library::Library>(
      [](library::LibraryRequest) {
        return library::RequestOutcome::failed(LocalizedMessage::with_cause("home.failed", LocalizedMessage::raw("locked")));
      },
      app.blocking(), app.foreground());
  build();
  lib->enqueue_request({.kind = K::Refresh});
  settle();
  refresh_view();
  QWidget* list = view->sidebar_list();
  ASSERT_TRUE(list && list->isVisible());
  list->clearFocus();
  QApplication::processEvents();
  ASSERT_FALSE(list->hasFocus());
  const QImage idle = list->grab().toImage();
  list->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  ASSERT_TRUE(list->hasFocus());
  const QImage ringed = list->grab().toImage();
  double best = 1;
  for (int y = 0; y < idle.height(); ++y)
    for (int x = 0; x < idle.width(); ++x)
      best = std::max(best, framework::contrast_ratio(idle.pixelColor(x, y), ringed.pixelColor(x, y)));
  EXPECT_GE(best, 3.0);
}

TEST_F(HomeViewTest, TextsFollowTheInterfaceLanguage) {
  LanguageScope chinese("zh-CN");
  build();
  auto* open = qobject_cast<QAbstractButton*>(framework::find_element(view, "home-open").object);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->text().toStdString(), "打开文件");
}


// The panel as it was drawn before its edge's straight runs went in as rectangles: one stroke
// of the whole edge, which the new drawing must match pixel for pixel.
void paint_panel_by_one_stroke(QPainter& p, QSize size, const QColor& surface, const QColor& border) {
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, 0, 0);
  QPainterPath shape;
  shape.moveTo(r.left(), r.bottom() + 1);
  shape.lineTo(r.left(), r.top() + 12);
  shape.quadTo(r.left(), r.top(), r.left() + 12, r.top());
  shape.lineTo(r.right() + 1, r.top());
  QPainterPath fill = shape;
  fill.lineTo(r.right() + 1, r.bottom() + 1);
  fill.closeSubpath();
  p.fillPath(fill, surface);
  p.setPen(QPen(border, 1));
  p.drawPath(shape);
}

TEST(HomePanelPaint, MatchesOneStrokeOfTheWholeEdge) {
  struct Case {
    QSize size;
    QColor surface, border, under;
    QImage::Format format;
  };
  const Case cases[] = {
      {{1030, 778}, QColor(255, 255, 255), QColor(200, 200, 210, 194), QColor(245, 245, 247), QImage::Format_ARGB32_Premultiplied},
      {{1030, 778}, QColor(30, 31, 34), QColor(80, 82, 90, 230), QColor(20, 20, 22), QImage::Format_RGB32},
      {{301, 97}, QColor(250, 248, 240, 240), QColor(120, 90, 60, 194), QColor(0, 0, 0, 0), QImage::Format_ARGB32_Premultiplied},
      // Narrower and lower than the rounded corner, and one pixel past it.
      {{9, 6}, QColor(255, 255, 255), QColor(200, 200, 210, 194), QColor(245, 245, 247), QImage::Format_RGB32},
      {{15, 15}, QColor(30, 31, 34), QColor(80, 82, 90, 230), QColor(20, 20, 22), QImage::Format_ARGB32_Premultiplied},
  };
  for (const Case& c : cases) {
    QImage before(c.size, c.format), after(c.size, c.format);
    before.fill(c.under);
    after.fill(c.under);
    {
      QPainter p(&before);
      paint_panel_by_one_stroke(p, c.size, c.surface, c.border);
    }
    {
      QPainter p(&after);
      home::paint_home_panel(p, c.size, c.surface, c.border);
    }
    int differing = 0;
    for (int y = 0; y < c.size.height(); ++y)
      for (int x = 0; x < c.size.width(); ++x) differing += before.pixel(x, y) != after.pixel(x, y);
    EXPECT_EQ(differing, 0) << c.size.width() << "x" << c.size.height() << " format " << int(c.format);
  }
}

}  // namespace
}  // namespace kova::test
