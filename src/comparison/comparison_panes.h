// The shown pair: two document areas side by side, each under a header with its title, and the
// divider between them that the pointer or the keys move. The window owns the view, lends it
// its tabs' areas while the pair shows and answers it through `ComparisonPanesHost`.
//
//   auto* panes = new ComparisonPanes(host, stack);       // host: a shared_ptr the window keeps
//   panes->show_members({{left_id, left_area, "a.md"}, {right_id, right_area, "b.md"}},
//                       right_id, 0.5f, stack);
//   panes->release(stack);                                // the pair is no longer shown
#pragma once

#include <QMetaObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "comparison/comparison.h"

class QStackedWidget;

namespace kova::comparison {

// What the pair's view asks of its window.
class ComparisonPanesHost {
 public:
  virtual ~ComparisonPanesHost() = default;
  virtual const GroupList& groups() const = 0;
  // The active tab; none while the home screen shows.
  virtual std::optional<uint64_t> active_tab_id() const = 0;
  virtual void activate_tab(uint64_t tab_id) = 0;
  virtual void focus_active_editor() = 0;
  // A member's header pressed: that member alone is dragged out of `pair` (`at` in window
  // coordinates).
  virtual void start_member_drag(const ComparisonGroup& pair, uint64_t member, QPointF at) = 0;
  // The divider's drag: a pointer x in window coordinates with the left button held sets the
  // ratio; the first move without it, or the release, ends the drag.
  virtual void start_divider_drag() = 0;
  virtual void drag_divider(float pointer_x, bool left_held) = 0;
  virtual void end_divider_drag() = 0;
  virtual bool on_divider_key(int key, bool shift) = 0;
  // Where the two panes lie in the window, after each layout while shown.
  virtual void set_pair_area_bounds(QRect bounds) = 0;
};

class MemberHeader;
class ComparisonDivider;

// The two panes and the divider; the areas are the tabs' own, lent while the pair is shown.
class ComparisonPanes final : public QWidget {
 public:
  struct Member {
    uint64_t tab_id = 0;
    QPointer<QWidget> area;
    QString title;
  };

  ComparisonPanes(std::weak_ptr<ComparisonPanesHost> host, QWidget* parent);
  ~ComparisonPanes() override;

  // Shows `members` (a member whose tab is gone is left out); an area lent before and no longer
  // shown goes back to `stack`.
  void show_members(std::vector<Member> members, uint64_t focused, float ratio, QStackedWidget* stack);
  // Every lent area goes back to the stack.
  void release(QStackedWidget* stack);

  const std::vector<Member>& members() const { return members_; }
  QWidget* divider() const;

 protected:
  void resizeEvent(QResizeEvent*) override { lay_out(); }
  // A press in the pane of a member that is not the active tab activates it first; when the
  // activation has to wait the press goes no further.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void lay_out();
  std::optional<uint64_t> member_of(const QWidget* w) const;
  bool is_active(const ComparisonPanesHost& host, uint64_t tab_id) const;
  // The keyboard entering the other member's pane makes it the active tab, the focus kept where
  // it went.
  void on_focus(QWidget* now);

  std::weak_ptr<ComparisonPanesHost> host_;
  QWidget* pane_[2]{};
  MemberHeader* header_[2]{};
  QWidget* body_[2]{};
  ComparisonDivider* divider_ = nullptr;
  std::vector<Member> members_;
  uint64_t focused_ = 0;
  float ratio_ = 0.5f;
  bool rebuilding_ = false;
  QMetaObject::Connection focus_link_;
};

}  // namespace kova::comparison
