/*
 * Decides whether a newly reported drop target differs from the stored one, and captures where a
 * tab drag's left button went up. An event filter on the application picks out releases arriving
 * at the root's own window and hands them to the recorder, which fills the drag's shared record at
 * most once. The drag task reads that record on its next tick and then prefers it to polling.
 */
#include "comparison/tab_drop.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <limits>

#include "framework/app.h"

namespace kova::comparison {

bool tab_drag_target_changes(const std::optional<TabDropSlot>& stored, const std::optional<TabDragPointer>& stored_pointer,
                             const std::optional<TabDropSlot>& target, std::optional<QPointF> pointer,
                             std::string_view text) {
  const bool same_target = stored.has_value() == target.has_value() && (!stored || *stored == *target);
  if (!same_target) return true;
  if (pointer) {
    return !(stored_pointer && stored_pointer->at.x() == pointer->x() && stored_pointer->at.y() == pointer->y() &&
             stored_pointer->text == text);
  }
  // With no new pointer the text is ignored: only clearing a stored pointer counts as a change.
  return stored_pointer.has_value();
}

namespace comparison_drag {

int screen_coordinate(double value) {
  // NaN would fail both range checks below and reach the integer cast, which is undefined for it.
  // The same holds for out-of-range values, hence the clamping first: 3e9 gives 2147483647.
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  if (r <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (r >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(r);
}

void record_tab_release(const QMouseEvent& event, QWindow* window) {
  if (event.button() != Qt::LeftButton) return;
  auto* slot = framework::App::get().try_global<ActiveTabDrag>();
  if (!slot) return;
  const auto record = slot->record.lock();
  if (!record || record->pointer) return;
  // Qt's global coordinates, the ones the drag's polling reads the cursor in.
  const QPointF global = event.globalPosition();
  const QPoint screen(screen_coordinate(global.x()), screen_coordinate(global.y()));
  QWindow* under = QGuiApplication::topLevelAt(screen);
  if (!under && QGuiApplication::platformName().startsWith("wayland")) return;
  record->pointer = DragPointer{screen, under};
  (void)window;
}

namespace {

// Sees each release once, at the window it arrives in.
class TabReleaseWatch final : public QObject {
 public:
  // As a child of the root the watch is deleted with it, and its destructor takes the filter off
  // again.
  explicit TabReleaseWatch(QWidget* root) : QObject(root), root_(root) { qApp->installEventFilter(this); }
  ~TabReleaseWatch() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonRelease || !watched->isWindowType() || !root_) return false;
    auto* window = static_cast<QWindow*>(watched);
    if (root_->window()->windowHandle() != window) return false;
    record_tab_release(*static_cast<QMouseEvent*>(event), window);
    return false;
  }

 private:
  QPointer<QWidget> root_;
};

}  // namespace

void watch_tab_releases(QWidget* root) { new TabReleaseWatch(root); }

}  // namespace comparison_drag

}  // namespace kova::comparison
