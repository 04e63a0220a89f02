/*
 * Builds the find bar's rows, fills them from a state the caller passes in, and turns clicks, keys
 * and field events into calls on the host. The constructor wires the buttons and key filters,
 * while typing, Enter and Escape in the fields reach the host only through the subscriptions that
 * watch_fields returns. A caller runs show_state before place_over, because the visible rows and
 * the result text decide the size that place_over measures. The host is a plain reference, so
 * clicks and filtered keys first check that the owner is still alive. FindBar ends the
 * subscriptions before it lets the panel go.
 */
#include "popovers/find_panel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <optional>

#include "components/icons.h"
#include "components/text_field_view.h"
#include "components/widgets.h"
#include "framework/element.h"
#include "framework/focus_ring.h"
#include "framework/surface.h"
#include "i18n/interface_texts.h"
#include "i18n/ui_qtext.h"
#include "themes/theme.h"
#include "themes/transition.h"

namespace kova::editor_popovers {

namespace tf = components::text_field;
namespace uc = components;

// The width is the area less 24, held between 240 and 400. An area of 900 gives right 272 and
// width 400; an area of 300 gives right 12 and width 276, which leaves 12 px on the left as well.
// From 700 upwards the larger right distance still leaves room for the full width: 700 - 272 - 400
// = 28.
FindBarPlacement find_bar_placement(double area_width) {
  const double right = area_width < 700 ? 12 : 272;
  return {right, std::min(400.0, std::max(240.0, area_width - 24))};
}

// Top distance, panel and gap added up: a panel 70 px tall reserves 10 + 70 + 4 = 84.
int find_bar_reserve(int panel_height) { return static_cast<int>(kFindBarTop) + panel_height + kFindBarGap; }

namespace {

QString qtext(std::string_view key) { return i18n::ui_qtext(key, i18n::Catalogue::Toolbar); }

// The on or off state is part of the text, a ticked or an empty box before the word, so the label
// has to be set again whenever the option changes.
QString option_label(bool on, std::string_view key) {
  return QString::fromUtf8(on ? "\u2611 " : "\u2610 ") + qtext(key);
}

// A floor for the result label, so short results do not change the width of the find field beside
// it.
constexpr int kResultMinWidth = 52;

}  // namespace

// The panel starts without a parent, so whoever creates it must put it into the window. The owner
// is held in a QPointer, which turns null by itself when that object is destroyed.
FindBarPanel::FindBarPanel(FindPanelHost& host, QObject* owner) : QWidget(nullptr), host_(host), owner_(owner) {
  framework::set_element_id(this, "search-panel");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 6, 8, 6);
  column->setSpacing(4);

  auto* first = new QHBoxLayout();
  first->setSpacing(4);
  // An empty widget that only keeps 14 px free in the row. As a direct child its geometry is
  // already in panel coordinates, and paintEvent draws the icon there.
  search_icon_ = new QWidget(this);
  search_icon_->setFixedSize(14, 14);
  first->addWidget(search_icon_);
  find_field = new tf::TextFieldView(std::string(i18n::ui_text("find", i18n::Catalogue::Toolbar)), this);
  framework::set_element_id(find_field, "search-field");
  first->addWidget(find_field, 1);
  result = new uc::TruncatedLabel("", this);
  framework::set_element_id(result, "search-result");
  result->setMinimumWidth(kResultMinWidth);
  // The count or "no results" is read whole; the field gives up the room.
  result->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  first->addWidget(result);
  case_button = new uc::IconButton("case", uc::Icon::CaseSensitive, false, this);
  prev_button = new uc::IconButton("prev", uc::Icon::ArrowUp, false, this);
  next_button = new uc::IconButton("next", uc::Icon::ArrowDown, false, this);
  toggle_replace = new uc::IconButton("toggle-replace", uc::Icon::Replace, false, this);
  close_button = new uc::IconButton("close-search", uc::Icon::X, false, this);
  for (auto* b : {case_button, prev_button, next_button, toggle_replace, close_button}) first->addWidget(b);
  column->addLayout(first);

  replace_row = new QWidget(this);
  auto* second = new QHBoxLayout(replace_row);
  // 18 is the icon's 14 px plus the row spacing of 4, so the replace field starts right below the
  // find field. The option row uses the same indent.
  second->setContentsMargins(18, 0, 0, 0);
  second->setSpacing(4);
  replace_field = new tf::TextFieldView(std::string(i18n::ui_text("replace_with", i18n::Catalogue::Toolbar)), replace_row);
  framework::set_element_id(replace_field, "replace-field");
  second->addWidget(replace_field, 1);
  replace_one = new uc::IconButton("replace-one", uc::Icon::Replace, false, replace_row);
  replace_all = new uc::IconButton("replace-all", uc::Icon::ReplaceAll, false, replace_row);
  second->addWidget(replace_one);
  second->addWidget(replace_all);
  column->addWidget(replace_row);

  auto* options = new QHBoxLayout();
  options->setContentsMargins(18, 0, 0, 0);
  options->setSpacing(2);
  // These three get no text here; show_state writes it together with the box that shows their
  // state.
  backwards = new uc::Button("search-backwards", {}, std::nullopt, uc::ButtonVariant::Ghost, this);
  whole_word = new uc::Button("search-whole-word", {}, std::nullopt, uc::ButtonVariant::Ghost, this);
  wrap = new uc::Button("search-wrap", {}, std::nullopt, uc::ButtonVariant::Ghost, this);
  for (auto* b : {backwards, whole_word, wrap}) {
    b->setFixedHeight(22);
    options->addWidget(b);
  }
  options->addStretch(1);
  column->addLayout(options);

  // The fields are the bar's tab stops; a click on a button leaves the keyboard in its field.
  for (QWidget* b : std::initializer_list<QWidget*>{case_button, prev_button, next_button, toggle_replace, close_button,
                                                    replace_one, replace_all, backwards, whole_word, wrap})
    b->setFocusPolicy(Qt::NoFocus);
  setFocusPolicy(Qt::NoFocus);
  // Both fields are filtered for focus changes, and the replace field also for its key chords. The
  // Resize branch of eventFilter needs this filter on the parent too, which cannot be installed
  // here because there is no parent yet.
  find_field->installEventFilter(this);
  replace_field->installEventFilter(this);

  // The owner is tested at the time of the click, not when connecting, since host_ cannot tell
  // whether its object still exists. Passing this as the context ends the connections together
  // with the panel.
  auto on_click = [this](QAbstractButton* button, std::function<void(FindPanelHost&)> run) {
    connect(button, &QAbstractButton::clicked, this, [this, run] {
      if (owner_) run(host_);
    });
  };
  on_click(case_button, [](FindPanelHost& h) { h.toggle_option(FindOption::MatchCase); });
  on_click(toggle_replace, [](FindPanelHost& h) { h.toggle_option(FindOption::Replace); });
  on_click(close_button, [](FindPanelHost& h) { h.close(); });
  on_click(backwards, [](FindPanelHost& h) { h.toggle_option(FindOption::Backwards); });
  on_click(whole_word, [](FindPanelHost& h) { h.toggle_option(FindOption::WholeWord); });
  on_click(wrap, [](FindPanelHost& h) { h.toggle_option(FindOption::Wrap); });
  on_click(prev_button, [](FindPanelHost& h) { h.find_next(false); });
  on_click(next_button, [](FindPanelHost& h) { h.find_next(true); });
  on_click(replace_one, [](FindPanelHost& h) { h.replace_current_match(); });
  on_click(replace_all, [](FindPanelHost& h) { h.replace_all_matches(); });
}

// Can be called again at any change; everything is set from the state and nothing is kept from the
// previous call. The replace toggle follows can_edit but the row follows replace_row alone, so a
// caller that wants no row on a read-only document must pass false for both.
void FindBarPanel::show_state(const FindPanelState& state) {
  // Placeholders follow the interface language.
  find_field->field().set_placeholder(std::string(i18n::ui_text("find", i18n::Catalogue::Toolbar)));
  replace_field->field().set_placeholder(std::string(i18n::ui_text("replace_with", i18n::Catalogue::Toolbar)));
  result->set_text(state.result);
  // Worked out afresh each time, so the label also shrinks back: a hint of 80 gives 80, a later
  // hint of 30 gives 52.
  result->setMinimumWidth(std::max(kResultMinWidth, result->sizeHint().width()));
  case_button->set_active(state.match_case);
  framework::set_widget_tooltip(case_button, qtext("match_case"));
  framework::set_widget_tooltip(prev_button, qtext("previous") + QString::fromUtf8(" \u21e7\u23ce"));
  framework::set_widget_tooltip(next_button, qtext("next") + QString::fromUtf8(" \u23ce"));
  toggle_replace->setVisible(state.can_edit);
  toggle_replace->set_active(state.replace_row);
  framework::set_widget_tooltip(toggle_replace,
      QString::fromStdString(i18n::shortcut_text(i18n::interface_language(), "replace", "Ctrl+H")));
  framework::set_widget_tooltip(close_button, qtext("close") + " Esc");
  replace_row->setVisible(state.replace_row);
  framework::set_widget_tooltip(replace_one, qtext("replace_current") + QString::fromUtf8(" Ctrl+\u23ce"));
  framework::set_widget_tooltip(replace_all, qtext("replace_all") + QString::fromUtf8(" Ctrl+Alt+\u23ce"));
  backwards->setText(option_label(state.backwards, "reverse"));
  whole_word->setText(option_label(state.whole_word, "whole_word"));
  wrap->setText(option_label(state.wrap, "wrap"));
}

// The callbacks capture this and use the fields, hence the rule that they end first. A change in
// the replace field is ignored, as its text has no part in what is searched for.
std::vector<framework::Subscription> FindBarPanel::watch_fields() {
  std::vector<framework::Subscription> out;
  out.push_back(find_field->field().events.subscribe(owner_, [this](const tf::TextFieldEvent& e) {
    switch (e.kind) {
      case tf::TextFieldEvent::Changed:
        host_.run_query();
        break;
      case tf::TextFieldEvent::Submit:
        host_.submit(e.back);
        break;
      case tf::TextFieldEvent::Cancel:
        host_.close();
        break;
    }
  }));
  out.push_back(replace_field->field().events.subscribe(owner_, [this](const tf::TextFieldEvent& e) {
    if (e.kind == tf::TextFieldEvent::Submit) host_.search_active_document();
    if (e.kind == tf::TextFieldEvent::Cancel) host_.close();
  }));
  return out;
}

int FindBarPanel::place_over(double area_width) {
  const FindBarPlacement place = find_bar_placement(area_width);
  // Rows that show_state has just shown or hidden count in the size hint only once the layout is
  // brought up to date. For an area of 900 the panel then lands at x = 900 - 272 - 400 = 228.
  layout()->activate();
  const int height = sizeHint().height();
  setGeometry(static_cast<int>(std::lround(area_width - place.right - place.width)), static_cast<int>(kFindBarTop),
              static_cast<int>(place.width), height);
  return find_bar_reserve(height);
}

// The direction is ignored because with two stops forward and backward lead to the same field.
// Returning true tells Qt that the move is done, so Tab does not carry the focus out of the bar.
bool FindBarPanel::focusNextPrevChild(bool) {
  // With the replace row shown the two fields take turns; alone, the find field keeps it.
  const bool replace = replace_row->isVisible() && replace_field->isVisibleTo(this);
  QWidget* target = find_field;
  if (replace && find_field->hasFocus()) target = replace_field;
  target->setFocus(Qt::TabFocusReason);
  return true;
}

void FindBarPanel::keyPressEvent(QKeyEvent* event) {
  // The event is accepted before the host is called, and nothing is touched afterwards, because
  // closing may take this panel down.
  if (event->key() == Qt::Key_Escape && owner_) {
    event->accept();
    host_.close();
    return;
  }
  QWidget::keyPressEvent(event);
}

// The bar's buttons are no tab stops (Tab goes between the fields), so the replace field
// carries their keys: Ctrl+Enter replaces the current match, Ctrl+Alt+Enter every match.
namespace {
// Three answers: no value for a key that is not ours, false for the current match, true for all
// matches. The modifiers must match exactly, so Ctrl+Shift+Enter gives no value.
std::optional<bool> replace_key(const QKeyEvent& key) {
  if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return std::nullopt;
  // Enter on the numeric keypad carries KeypadModifier, which would otherwise spoil the exact
  // comparison.
  const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
  if (mods == Qt::ControlModifier) return false;
  if (mods == (Qt::ControlModifier | Qt::AltModifier)) return true;
  return std::nullopt;
}
}  // namespace

// Returns true only for the replace chords; other events are merely observed and go on to their
// widget.
bool FindBarPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && owner_) host_.sync();
  if (watched == replace_field && owner_ &&
      (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
    if (const auto all = replace_key(*static_cast<QKeyEvent*>(event))) {
      // Taken before the window's own Ctrl+Enter.
      event->accept();
      // Qt sends ShortcutOverride first and, once that is accepted, delivers the chord as a
      // KeyPress. Acting on the second alone makes one press replace once.
      if (event->type() == QEvent::KeyPress) {
        if (*all)
          host_.replace_all_matches();
        else
          host_.replace_current_match();
      }
      return true;
    }
  }
  // The focus ring lies outside the field, on the panel, so the panel itself must repaint when the
  // focus comes or goes.
  if ((watched == find_field || watched == replace_field) &&
      (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    update();
  return false;
}

void FindBarPanel::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Half a pixel inwards puts the border's 1 px line on whole pixels instead of smearing it over
  // two.
  uc::paint_box(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, color::to_qcolor(t.surface),
                color::to_qcolor(t.border));
  uc::paint_icon(p, uc::Icon::Search, QRectF(search_icon_->geometry()), color::to_qcolor(t.muted_foreground));
  // The field that has the keyboard carries the ring, around it on the panel: the two fields
  // look alike otherwise, and Tab moves between them.
  for (QWidget* field : {static_cast<QWidget*>(find_field), static_cast<QWidget*>(replace_field)}) {
    // A hidden replace row must not leave a ring behind, so the field's visibility within the
    // panel is checked as well as its focus.
    if (!field->hasFocus() || !field->isVisibleTo(this)) continue;
    // The replace field sits inside replace_row, so its own position is relative to that row and
    // has to be mapped to the panel.
    const QRectF box(QPointF(field->mapTo(this, QPoint(0, 0))), QSizeF(field->size()));
    framework::paint_focus_ring(p, box.adjusted(-2, -2, 2, 2), 8, color::to_qcolor(t.accent));
  }
}

FindBar::FindBar() = default;
FindBar::~FindBar() {
  // The subscriptions end before the fields they watch; a field may be sending the event that
  // closes the bar, so the panel goes once that is over.
  subscriptions.clear();
  if (panel) {
    panel->hide();
    panel->setParent(nullptr);  // out of the window's element tree at once
    // Ownership passes from the unique_ptr to Qt's event loop, which deletes the panel after the
    // running handlers have returned.
    panel.release()->deleteLater();
  }
}

}  // namespace kova::editor_popovers
