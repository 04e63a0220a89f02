#include "framework/focus.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace kova::framework {

namespace {
bool inside(const QWidget* widget, const QWidget* w) { return w && (w == widget || widget->isAncestorOf(w)); }
}  // namespace

bool has_focus_within(const QWidget* widget) { return inside(widget, QApplication::focusWidget()); }

void on_focus_within(QWidget* widget, std::function<void(bool)> changed) {
  QPointer<QWidget> weak(widget);
  QObject::connect(qApp, &QApplication::focusChanged, widget,
                   [weak, changed = std::move(changed)](QWidget* old, QWidget* now) {
                     if (!weak) return;
                     const bool was = inside(weak, old), is = inside(weak, now);
                     if (was != is) changed(is);
                   });
}

}  // namespace kova::framework
