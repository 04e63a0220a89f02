// A list in a window that draws its rows through a TreeDrag and drags them with ListDrag, driven
// by real mouse and key events on the manual clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "components/icons.h"
#include "drivers.h"
#include "framework/surface.h"
#include "themes/theme.h"
#include "tree_drag/list_drag.h"
#include "tree_drag/overlays.h"
#include "tree_drag/path_drag.h"

using namespace kova;
using namespace kova::tree_drag;
using framework::Millis;

namespace {

// Space left of and above the rows. Painting, the content_point callback and the overlay calls use
// this same value; if one differed, the drop marks would not match the rows under the pointer.
constexpr float kInset = 8;

// A file tree as an explorer shows it, 30 px lines inside an 8 px inset.
class TestList final : public framework::Surface {
 public:
  // The parameter hides the member of the same name, so the callback has to say this->rows to read
  // the current list at each call and not the moved-from argument.
  explicit TestList(std::vector<TreeDragRow> rows)
      : rows(std::move(rows)), drag(framework::App::get().clock()),
        driver(this, drag,
               {.rows = [this] { return this->rows; },
                .generation = [this] { return generation; },
                .content_point =
                    [this](QPointF at) -> std::optional<QPointF> {
                  // A point outside the list has no content position, so a release there finds no
                  // place to drop.
                  if (!rect().contains(at.toPoint())) return std::nullopt;
                  return at - QPointF(kInset, kInset);
                },
                .drop =
                    [this](const PathDragPayload& source, const DropPlan& plan) {
                      // The drop is recorded even when it is refused; the returned flag tells the
                      // driver whether a move has started and the gap should wait for it.
                      drops.push_back({source.path, plan});
                      return accept_moves;
                    },
                .changed = [this] { update(); },
                .busy = {},
                .end_when_parent_kept = true}) {
    setObjectName("test-tree");
    resize(320, 300);
  }

  std::vector<TreeDragRow> rows;
  // Goes up whenever a test replaces the rows, before it calls rows_changed(), so that the driver
  // can tell a new snapshot from the old one.
  std::uint64_t generation = 1;
  bool accept_moves = true;
  // Must stay declared above the driver: members are built in declaration order, and the driver
  // takes this object in its constructor.
  TreeDrag drag;
  ListDrag driver;
  std::vector<std::pair<Path, DropPlan>> drops;
  // What the last paint showed.
  struct Seen {
    bool gap = false, marker = false, highlight = false;
    std::vector<Path> badges;
    std::map<Path, QRectF> boxes;  // widget coordinates
    bool needs_frame = false;
  } seen;

  QRectF line_rect(std::size_t line) const {
    return {kInset, kInset + line * kLineHeight, width() - 2 * kInset, kLineHeight};
  }

 protected:
  void paint(QPainter& p, framework::HitBoxList& boxes) override {
    seen = {};
    const Theme theme = Theme::builtin(false);
    // Motion is advanced before anything is read from the drag, so the rows, overlays and recorded
    // boxes of one paint belong to the same moment.
    drag.update_drag_motion(false);
    // The layer is given the list's place in the window because the drag preview records its
    // bounds in window coordinates, and a landing row starts from those.
    path_drag::RowLayer layer(p, theme, false, QPointF(mapTo(window(), QPoint(0, 0))));
    const bool dragging = drag.active();
    const std::size_t lines = dragging ? drag.line_count() : rows.size();
    for (std::size_t line = 0; line < lines; ++line) {
      // While a drag runs, lines and rows are not the same: the gap takes a line without a row and
      // the dragged row takes no line. At rest line n is row n.
      const auto r = dragging ? drag.row_of_line(line) : std::optional<std::size_t>(line);
      if (!r) {
        seen.gap = true;  // tree_drag::gap_row: nothing drawn
        continue;
      }
      const TreeDragRow row = dragging ? drag.rows()[*r] : rows[*r];
      const bool badge = drag.is_drop_target(row.path);
      if (badge) seen.badges.push_back(row.path);
      // The row and badge are captured by value because the layer may hold back a lifted row and
      // call this in finish(), after this pass of the loop has ended. The theme can stay a
      // reference, as it lives until the end of the paint.
      const auto placed = layer.add(drag.track_row(row.path, line), line_rect(line), [&, row, badge](QPainter& q, const QRectF& box) {
        const QPointF icon(box.left() + 4 + row.depth * kIndentStep, box.center().y() - 7);
        if (badge) drop_target_badge(q, icon, theme);
        else components::paint_icon(q, row.is_folder ? components::Icon::Folder : components::Icon::FileText,
                                    QRectF(icon, QSizeF(14, 14)), Qt::black);
        q.drawText(box.adjusted(24 + row.depth * kIndentStep, 0, 0, 0), Qt::AlignVCenter,
                   QString::fromStdString(row.path.filename().string()));
      });
      seen.boxes[row.path] = placed.box;
      if (!dragging) {
        framework::HitBox box{line_rect(line), "tree-row"};
        box.index = *r;
        const QRectF row_rect = line_rect(line);
        // This handler runs after the paint is over, so it keeps its own copies of the row and its
        // rectangle. The icon offset it passes on equals the one used for painting, which lets the
        // preview start with its icon in the same place.
        box.on_press = [this, row, row_rect](const framework::PointerEvent& e) {
          PathDragPayload payload{row.path, row.key, std::make_shared<const std::string>(row.path.filename().string()),
                                  nullptr, row.is_folder};
          driver.press(e.position, {payload, row_rect, 4 + row.depth * kIndentStep,
                                    row.is_folder ? components::Icon::Folder : components::Icon::FileText});
        };
        boxes.add(std::move(box));
      }
    }
    // Draws the held-back rows, so it has to run before the overlays go on top and before
    // needs_frame() is read.
    layer.finish();
    const QRectF list(0, 0, width(), height());
    render_drop_overlay(p, drag, list, kInset, kInset, theme);
    render_drag_overlay(p, drag, list, kInset, kInset, theme);
    seen.marker = drag.marker_box(kInset, kInset).has_value();
    for (const auto& b : drag.highlight_boxes(kInset, kInset)) seen.highlight = seen.highlight || b.opacity > 0;
    seen.needs_frame = layer.needs_frame();
  }

  void mouseMoveEvent(QMouseEvent* e) override {
    // The driver gets the first look at the event, and the base class sees it only when no drag
    // has used it.
    if (driver.move(e->position())) return;
    Surface::mouseMoveEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (driver.release(e->position())) return;
    Surface::mouseReleaseEvent(e);
  }
};

std::vector<TreeDragRow> fixture() {
  return {{"/w/a.md", "/w/a.md", 0, false},
          {"/w/docs", "/w/docs", 0, true},
          {"/w/docs/n.md", "/w/docs/n.md", 1, false},
          {"/w/c.md", "/w/c.md", 0, false}};
}

void send_mouse_event(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Runs frames on the manual clock until the list rests; the frame count.
int run_frames(test::TestApp& app, TestList& list) {
  // Each grab paints the list and so moves the animation on by one frame. The loop runs at least
  // once and gives up at 500, so a result of 500 means the list may never have come to rest.
  int frames = 0;
  do {
    app.advance(Millis(16));
    list.grab();
    ++frames;
  } while ((list.drag.is_animating() || list.seen.needs_frame) && frames < 500);
  return frames;
}

struct ListWindow {
  QWidget window;
  TestList* list;
  explicit ListWindow(std::vector<TreeDragRow> rows) {
    window.resize(400, 360);
    // The window owns the list as its Qt parent, so the pointer is valid as long as the window.
    // The offset of 20, 30 makes widget and window coordinates differ, which shows up any mix of
    // the two.
    list = new TestList(std::move(rows));
    list->setParent(&window);
    list->move(20, 30);
    window.show();
    // The first paint creates the hit boxes; a press before it would find no row.
    list->grab();
  }
};

TEST(ListDrag, DropIntoAFolderThenTheRowFliesHome) {
  test::TestApp app;
  ListWindow w(fixture());
  TestList& list = *w.list;
  // Press c.md (row 3) and move onto the middle of docs/ (row 1), frame by frame.
  const QPointF from = list.line_rect(3).center();
  const QPointF to = list.line_rect(1).center();
  ASSERT_TRUE(test::press_element(&list, "tree-row", 3));
  for (int step = 1; step <= 4; ++step) {
    // The pointer goes from y = 113 to y = 53 in four steps of 15 px: 98, 83, 68 and 53.
    send_mouse_event(&list, QEvent::MouseMove, from + (to - from) * step / 4.0, Qt::NoButton, Qt::LeftButton);
    app.advance(Millis(16));
    list.grab();
    if (auto* preview = list.driver.preview()) preview->grab();  // the window's frame paints it too
  }
  ASSERT_TRUE(list.driver.dragging());
  ASSERT_TRUE(list.driver.preview());
  EXPECT_TRUE(list.seen.gap);
  EXPECT_TRUE(list.seen.marker);
  EXPECT_TRUE(list.seen.highlight);
  EXPECT_EQ(list.seen.badges, std::vector<Path>{"/w/docs"});
  EXPECT_EQ(list.drag.hover(), TreeHover::inside(1, 2));
  EXPECT_EQ(list.seen.boxes.count("/w/c.md"), 0u) << "the dragged row is hidden";
  // Taken before the release, because the preview disappears with it and the landing below is
  // compared with this place.
  const QRectF preview_rect = list.driver.preview()->drawn_bounds();
  EXPECT_GT(list.driver.preview()->lift(), 0.5f);

  send_mouse_event(&list, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  ASSERT_EQ(list.drops.size(), 1u);
  EXPECT_EQ(list.drops[0].first, "/w/c.md");
  const DropPlan& plan = list.drops[0].second;
  EXPECT_EQ(plan.target, "/w/docs");
  EXPECT_EQ(plan.siblings, std::vector<Path>{"/w/docs/n.md"});
  EXPECT_EQ(plan.before, Path("/w/docs/n.md"));
  EXPECT_TRUE(list.drag.frozen());
  EXPECT_FALSE(list.driver.dragging());
  for (auto* preview : w.window.findChildren<QWidget*>("path-drag-preview"))
    EXPECT_FALSE(preview->isVisible()) << "the preview goes with the release";

  // Frames go by while the move runs; then it shows up in the next snapshot: the drag
  // settles and the row flies.
  for (int i = 0; i < 3; ++i) {
    // Time alone does not end a frozen drag; without a new snapshot the gap stays open.
    app.advance(Millis(16));
    list.grab();
  }
  EXPECT_TRUE(list.drag.frozen());
  list.rows = {{"/w/a.md", "/w/a.md", 0, false},
               {"/w/docs", "/w/docs", 0, true},
               {"/w/docs/c.md", "/w/docs/c.md", 1, false},
               {"/w/docs/n.md", "/w/docs/n.md", 1, false}};
  ++list.generation;
  list.driver.rows_changed();
  ASSERT_FALSE(list.drag.active());
  list.grab();
  const QRectF first = list.seen.boxes.at("/w/docs/c.md");
  // The painted box is relative to the list and the preview to the window, so the offset is added
  // before the two are compared.
  const QPointF offset(list.mapTo(list.window(), QPoint(0, 0)));
  EXPECT_NEAR(first.x() + offset.x(), preview_rect.x(), 0.5) << "starts where the preview was";
  EXPECT_NEAR(first.y() + offset.y(), preview_rect.y(), 0.5);
  EXPECT_TRUE(list.drag.is_animating());
  const int frames = run_frames(app, list);
  EXPECT_LT(frames, 500);
  EXPECT_FALSE(list.drag.is_animating());
  EXPECT_EQ(list.seen.boxes.at("/w/docs/c.md"), list.line_rect(2)) << "at rest in its slot";
}

TEST(ListDrag, EscapePutsTheRowBack) {
  test::TestApp app;
  ListWindow w(fixture());
  TestList& list = *w.list;
  const QPointF from = list.line_rect(3).center();
  ASSERT_TRUE(test::press_element(&list, "tree-row", 3));
  for (int step = 1; step <= 4; ++step) {
    send_mouse_event(&list, QEvent::MouseMove, from + QPointF(0, -15.0 * step), Qt::NoButton, Qt::LeftButton);
    app.advance(Millis(16));
    list.grab();
  }
  // Makes sure a valid drop was waiting, so the empty drop list below is the work of the escape
  // key and not of a pointer over nothing.
  ASSERT_TRUE(list.drag.plan_drop());
  test::press(&w.window, "escape");
  EXPECT_FALSE(list.driver.dragging());
  EXPECT_FALSE(list.drag.active());
  EXPECT_TRUE(list.drops.empty()) << "nothing moved";
  // The release that follows does nothing either.
  send_mouse_event(&list, QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(list.drops.empty());
  list.grab();
  const auto motion = list.drag.motion("/w/c.md");
  ASSERT_TRUE(motion);
  EXPECT_EQ(motion->highlight.position, 0) << "a cancel lands without the highlight";
  run_frames(app, list);
  EXPECT_FALSE(list.drag.is_animating());
  EXPECT_EQ(list.seen.boxes.at("/w/c.md"), list.line_rect(3)) << "back in its own slot";
}

TEST(ListDrag, WholeDragWithTheDriver) {
  test::TestApp app;
  ListWindow w(fixture());
  TestList& list = *w.list;
  // drag_element: press row 3, four moves onto folder row 1, release.
  ASSERT_TRUE(test::drag_element(&list, "tree-row", QPoint(0, -60), 3));
  ASSERT_EQ(list.drops.size(), 1u);
  EXPECT_EQ(list.drops[0].second.target, "/w/docs");
  // A release outside the list, and a drop on the entry's own place, move nothing.
  ListWindow again(fixture());
  // From y = 113 this ends at 513, below the 300 px list. The later move by 14 ends at 127, still
  // inside the row's own line from 98 to 128. A second window is used because the first list is
  // still frozen after its accepted drop.
  ASSERT_TRUE(test::drag_element(again.list, "tree-row", QPoint(0, 400), 3));
  EXPECT_TRUE(again.list->drops.empty());
  EXPECT_FALSE(again.list->drag.active());
  ASSERT_TRUE(test::drag_element(again.list, "tree-row", QPoint(0, 14), 3));
  EXPECT_TRUE(again.list->drops.empty());
  EXPECT_FALSE(again.list->drag.active());
}

TEST(ListDrag, ARefusedOrFailedMoveEndsTheDrag) {
  test::TestApp app;
  ListWindow w(fixture());
  TestList& list = *w.list;
  list.accept_moves = false;
  ASSERT_TRUE(test::drag_element(&list, "tree-row", QPoint(0, -60), 3));
  ASSERT_EQ(list.drops.size(), 1u);
  EXPECT_FALSE(list.drag.active()) << "no gap left waiting for a move that never comes";
  EXPECT_FALSE(list.drag.frozen());
  // A move that started and then failed: the owner abandons the drop.
  list.accept_moves = true;
  // A second drag on the same list also shows that the refusal left no state behind that blocks a
  // new press.
  ASSERT_TRUE(test::drag_element(&list, "tree-row", QPoint(0, -60), 3));
  ASSERT_TRUE(list.drag.frozen());
  list.driver.abandon_drop();
  EXPECT_FALSE(list.drag.active());
  run_frames(app, list);
  EXPECT_EQ(list.seen.boxes.at("/w/c.md"), list.line_rect(3));
}

}  // namespace
