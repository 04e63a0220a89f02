/*
 * Moves the keyboard between the panes an owner widget has registered, and tells which of them
 * holds it. The registry maps each owner to an ordered list whose areas and entry widgets come
 * from callbacks, so they are looked up afresh at each query. Stepping finds the pane with the
 * focus, walks the list in a circle and focuses the first usable widget of the pane it reaches.
 */
#include "framework/pane_keys.h"

#include <QApplication>
#include <QObject>
#include <QWidget>

#include <unordered_map>

namespace kova::framework {

namespace {

std::unordered_map<const QWidget*, std::vector<Pane>>& pane_registry() {
  static std::unordered_map<const QWidget*, std::vector<Pane>> map;
  return map;
}

bool pane_takes_tab(const QWidget* w) {
  return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

bool pane_holds(const QWidget* area, const QWidget* w) { return area && w && (area == w || area->isAncestorOf(w)); }

const std::vector<Pane>* panes_of(const QWidget* owner) {
  auto it = pane_registry().find(owner);
  return it == pane_registry().end() ? nullptr : &it->second;
}

QWidget* entry_of(const Pane& pane) {
  QWidget* area = pane.area ? pane.area() : nullptr;
  if (!area || !area->isVisible()) return nullptr;
  if (pane.entry) {
    QWidget* w = pane.entry();
    // A pane that names its own entry is judged by that widget alone: if it cannot take the focus,
    // the pane is skipped rather than searched by pane_entry().
    return w && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus ? w : nullptr;
  }
  return pane_entry(area);
}

}  // namespace

void set_panes(QWidget* owner, std::vector<Pane> panes) {
  // Checked before operator[] inserts the owner, so replacing its panes does not connect the
  // cleanup a second time. The cleanup also keeps a new widget at a reused address from inheriting
  // old panes.
  const bool fresh = !pane_registry().contains(owner);
  pane_registry()[owner] = std::move(panes);
  if (fresh) QObject::connect(owner, &QObject::destroyed, [owner] { pane_registry().erase(owner); });
}

QWidget* pane_entry(QWidget* area) {
  if (!area || !area->isVisible() || !area->isEnabled()) return nullptr;
  if (pane_takes_tab(area)) return area;
  // The first tab stop inside the area, in the window's Tab order; else the first control a
  // click would focus (a list that keeps Tab for itself).
  QWidget* clicked = area->focusPolicy() != Qt::NoFocus ? area : nullptr;
  QWidget* w = area->nextInFocusChain();
  // The focus chain is a ring through the whole window, so the walk ends back at the area; the
  // guard bounds it in any case.
  for (int guard = 0; w && w != area && guard < 10000; ++guard, w = w->nextInFocusChain()) {
    if (!area->isAncestorOf(w) || !w->isVisible() || !w->isEnabled()) continue;
    if (pane_takes_tab(w)) return w;
    if (!clicked && w->focusPolicy() != Qt::NoFocus) clicked = w;
  }
  return clicked;
}

int pane_holding_focus(const QWidget* owner) {
  const auto* panes = panes_of(owner);
  QWidget* focus = QApplication::focusWidget();
  if (!panes || !focus) return -1;
  // Areas may nest (a status row laid over the document's surface): the innermost one counts.
  int found = -1;
  QWidget* found_area = nullptr;
  for (size_t i = 0; i < panes->size(); ++i) {
    QWidget* area = (*panes)[i].area ? (*panes)[i].area() : nullptr;
    if (!pane_holds(area, focus)) continue;
    // Both areas contain the focus, so one lies within the other or they are the same; an equal
    // area keeps the earlier index.
    if (!found_area || found_area->isAncestorOf(area)) {
      found = static_cast<int>(i);
      found_area = area;
    }
  }
  return found;
}

bool keyboard_in_other_pane(const QWidget* widget) {
  for (const QWidget* owner = widget; owner; owner = owner->parentWidget()) {
    const auto* panes = panes_of(owner);
    if (!panes) continue;
    const int at = pane_holding_focus(owner);
    // The nearest ancestor with panes decides. With the focus in none of its panes the answer is
    // no, and owners further out are not asked.
    if (at < 0) return false;
    QWidget* area = (*panes)[at].area ? (*panes)[at].area() : nullptr;
    return !pane_holds(area, widget);
  }
  return false;
}

QWidget* step_pane(const QWidget* owner, int step) {
  const auto* panes = panes_of(owner);
  if (!panes || panes->empty() || step == 0) return nullptr;
  const int n = static_cast<int>(panes->size());
  const int from = pane_holding_focus(owner);
  const int dir = step > 0 ? 1 : -1;
  int remaining = step > 0 ? step : -step;
  // From no pane the first step lands on the first (or, going back, the last) pane.
  int at = from >= 0 ? from : (dir > 0 ? -1 : n);
  QWidget* target = nullptr;
  // Panes without a usable entry are passed over without using up a step. The bound on tries ends
  // the loop when no pane can be entered and there is no starting pane to come back to.
  for (int tried = 0; tried < n * remaining + n && remaining > 0; ++tried) {
    // Adding n before the second remainder keeps the index positive: with 4 panes, going back from
    // 0 gives -1, then 3.
    at = ((at + dir) % n + n) % n;
    // Coming round to the starting pane ends the search; the focus stays where it is and the
    // result is null.
    if (at == from) break;
    QWidget* entry = entry_of((*panes)[at]);
    if (entry && --remaining == 0) target = entry;
  }
  if (!target) return nullptr;
  target->setFocus(Qt::TabFocusReason);
  return target;
}

}  // namespace kova::framework
