// The outline's context menu: a floating menu at the pointer while the panel's menu state is
// open, its rows running the outline's commands.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "app/settings.h"
#include "components/widgets.h"
#include "document_host/document_host.h"
#include "framework/element.h"
#include "framework/menu_keys.h"
#include "framework/overlay.h"
#include "i18n/interface_texts.h"
#include "i18n/ui_qtext.h"
#include "themes/color.h"
#include "themes/transition.h"
#include "workspace_panels/outline_controller.h"

namespace kova::workspace_panels {

namespace {

// Above the document's popovers, beside the status layer.
constexpr int kOutlineMenuPriority = 3;
// Used for both the fixed size and the size hint of a row, so the column layout and the painted
// row agree.
constexpr int kOutlineMenuRowHeight = 29;

// One row of the menu. It only paints its label and highlight and knows nothing of its command:
// render_outline_menu connects the click, and the menu's key handler calls set_lit.
class OutlineMenuItem : public components::Control {
 public:
  OutlineMenuItem(std::size_t index, const QString& label, int width, QWidget* parent)
      : components::Control("outline-menu-item", parent), width_(width) {
    framework::set_element_id(this, "outline-menu-item", index);
    setText(label);
    setFixedSize(width, kOutlineMenuRowHeight);
    // The menu's body holds the keyboard; the rows only show its highlight.
    setFocusPolicy(Qt::NoFocus);
  }
  QSize sizeHint() const override { return {width_, kOutlineMenuRowHeight}; }
  // The key handler calls this on every row at each move, so the early return limits repainting to
  // the rows whose state really changes.
  void set_lit(bool lit) {
    if (lit_ == lit) return;
    lit_ = lit;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme t = theme::current();
    QPainter p(this);
    if (lit_ || hovered()) p.fillRect(rect(), color::to_qcolor(t.hover_background));
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(color::to_qcolor(t.foreground));
    // The label keeps 14 pixels free on both sides; at a width of 190 that leaves 162, and a
    // longer text ends in an ellipsis. The measuring font is the one painted with, or the cut
    // would fall in the wrong place.
    const QRect text_box = rect().adjusted(14, 0, -14, 0);
    p.drawText(text_box, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(f).elidedText(text(), Qt::ElideRight, text_box.width()));
  }

 private:
  int width_;
  bool lit_ = false;
};

}  // namespace

// Returns the keyboard to the widget that had it just before the menu opened, as recorded by
// render_outline_menu, or to the editor if that widget is gone or hidden.
void OutlineController::give_back_menu_focus() {
  // A row that hid the card leaves the document the keyboard.
  QWidget* before = outline_menu_focus_before_;
  if (before && before->isVisible()) before->setFocus(Qt::PopupFocusReason);
  else focus_editor();
}

// Brings the popover in line with the menu state and may be called repeatedly: it tears the
// popover down when the menu is no longer wanted, leaves an open one alone, and otherwise builds a
// new one. The menu needs both open flags and a host; if one is lacking, both records are cleared
// together so they can't disagree.
void OutlineController::render_outline_menu() {
  OutlinePanel& p = cells_.panel;
  host::DocumentHost* host = context().host;
  const bool wanted = p.menu.open && cells_.menu_open && host;
  if (!wanted) {
    p.menu = {};
    cells_.menu_open = false;
    if (outline_menu_) {
      QWidget* focused = QApplication::focusWidget();
      // Read before the popover closes, because closing can move the focus and the answer would be
      // lost. If the user has already moved to another widget, the focus stays there.
      const bool had_focus = focused && (focused == outline_menu_ || outline_menu_->isAncestorOf(focused));
      // The callback is emptied first, so this close doesn't run the handler set below, which
      // would return the focus and call changed() in the middle of rendering.
      outline_menu_->on_closed({});
      outline_menu_->close_popover();
      outline_menu_ = nullptr;
      if (had_focus) give_back_menu_focus();
    }
    return;
  }
  // An open menu is not rebuilt, so its rows, width and target stay as they were at opening even
  // if the outline or the settings change.
  if (outline_menu_) return;
  const Settings* s = installed_settings();
  // Without settings the outline counts as floating, which gives the menu its reset row and allows
  // folding a level 1 heading.
  const bool floating = !s || s->navigation_layout == NavigationLayout::RightOutline;
  const std::string_view language = i18n::interface_language();
  const int width = outline::menu_width(language);

  auto* menu = new QWidget();
  framework::set_element_id(menu, "outline-context-menu");
  auto* column = new QVBoxLayout(menu);
  column->setContentsMargins(0, 5, 0, 5);
  column->setSpacing(0);
  // The target as it was when the menu opened; a command on a changed outline is the host's to refuse.
  OutlineMenuRow target;
  if (p.menu.heading) {
    target.heading = p.menu.heading;
    target.text = p.menu.heading->title;
    target.has_children = p.menu.heading->has_children;
  }
  // Kept with the heading so that a jump can tell the host which revision of the outline the row
  // came from.
  target.revision = host->outline_rows().revision;
  QPointer<OutlineController> weak(this);
  const auto items = outline::menu_items(p.menu, floating);
  // Guarded pointers, because the key handler holds this list by value and may outlive a row.
  std::vector<QPointer<OutlineMenuItem>> rows;
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto* item = new OutlineMenuItem(i, i18n::ui_qtext(items[i].key), width, menu);
    // The click handler outlives the local items list, so it captures its own string.
    const std::string command(items[i].command);
    connect(item, &QAbstractButton::clicked, this, [weak, command, target] {
      if (!weak) return;
      // Cleared before the command runs. Together with menu_open, which run_menu_command clears,
      // this makes the next render find the menu unwanted and close the popover.
      weak->cells_.panel.menu = {};
      weak->run_menu_command(command, target);
    });
    column->addWidget(item);
    rows.push_back(item);
  }
  QWidget* win = window();
  const QPointF at = p.menu.at;
  // The anchor is an empty rectangle at the stored pointer position, so the placement below works
  // from a point and not from a widget.
  auto* pop = new framework::Popover(win, win, QRectF(at, QSizeF(0, 0)));
  framework::set_element_id(pop, "outline-menu-enter");
  pop->set_placement(framework::Placement::BelowLeft);
  pop->set_fallback_point(at.toPoint());
  pop->set_box_width(width);
  pop->set_vertical_scroll(true);
  pop->set_frame(components::floating_menu_frame());
  pop->set_layer(framework::deferred_layer(kOutlineMenuPriority));
  pop->set_entrance(context().reduced_motion);
  pop->set_content(menu);
  // Escape or a press outside clears the menu; the next frame draws none.
  QPointer<framework::Popover> closing(pop);
  // Runs when the popover closes by itself or through the Escape key, not when render_outline_menu
  // closes it. Focus goes back only if the popover still had it, so a press on another widget
  // keeps the focus there.
  pop->on_closed([weak, closing] {
    if (!weak) return;
    if (closing && closing->closed_with_focus()) weak->give_back_menu_focus();
    weak->outline_menu_ = nullptr;
    weak->cells_.panel.menu = {};
    weak->cells_.menu_open = false;
    weak->changed();
  });
  outline_menu_ = pop;
  // Must come before open(), which can take the focus; read afterwards, it could name the menu
  // itself and leave nothing to return to.
  outline_menu_focus_before_ = QApplication::focusWidget();
  pop->open();
  // While it is open the menu has the keyboard: arrows move the highlight, Enter runs the row,
  // Escape closes; no key reaches the card or the document behind it.
  QPointer<framework::Popover> weak_pop(pop);
  // Shared so that the highlighted row survives from one key press to the next. It starts empty:
  // no row is lit until a key moves the highlight.
  auto lit = std::make_shared<std::optional<size_t>>();
  framework::take_menu_keys(menu, [rows, lit, weak_pop](const std::string& key) {
    const auto step = framework::menu_key_step(key, *lit, rows.size());
    using K = framework::MenuKeyStep::Kind;
    if (step.kind == K::Moved) {
      *lit = step.row;
      for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]) rows[i]->set_lit(i == *step.row);
    } else if (step.kind == K::Run && rows[*step.row]) {
      // Goes through click(), so Enter takes the same path as the mouse, including the clearing of
      // the menu state.
      rows[*step.row]->click();
    } else if (step.kind == K::Close && weak_pop) {
      // The close handler is still set here, so Escape also returns the focus and clears both menu
      // flags.
      weak_pop->close_popover();
    }
    return step.kind != K::None;
  });
}

// Heading levels run from 1 to 6, so a stored 0 becomes 1 and a stored 9 becomes 6. Without
// settings the level is 1.
uint8_t OutlineController::default_outline_level() {
  const Settings* s = installed_settings();
  return std::clamp<uint8_t>(s ? s->outline_expand_level : 1, 1, 6);
}

// Runs one of the commands named by outline::menu_items; the strings must match in both places.
// Copy, jump and fold do nothing without a heading. An unknown command still clears the open flag
// and calls changed(), so the menu closes in any case.
void OutlineController::run_menu_command(const std::string& command, const OutlineMenuRow& row) {
  cells_.menu_open = false;
  host::DocumentHost* host = context().host;
  if (command == "copy") {
    if (row.heading) QGuiApplication::clipboard()->setText(QString::fromStdString(row.text));
  } else if (command == "jump") {
    if (host && row.heading) host->go_to_outline_heading(*row.heading, row.revision);
  } else if (command == "fold") {
    if (row.heading && row.has_children) toggle_outline_heading(*row.heading);
  } else if (command == "expand") {
    // Level 6 is the deepest heading level, so this opens everything, as level 1 below folds down
    // to the top headings.
    set_outline_level(6);
  } else if (command == "collapse") {
    set_outline_level(1);
  } else if (command == "default") {
    set_outline_level(default_outline_level());
  } else if (command == "reset") {
    reset_outline_position();
  } else if (command == "hide") {
    set_outline_visible(false);
  }
  changed();
}

}  // namespace kova::workspace_panels
