// The font fields of the appearance page and the picker they open below them.
#include <QApplication>
#include <QBoxLayout>

#include "app/settings.h"
#include "components/text_field_view.h"
#include "components/widgets.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "framework/element.h"
#include "i18n/interface_texts.h"
#include "settings_window/settings_fonts.h"
#include "settings_window/settings_widgets.h"
#include "settings_window/settings_window.h"

namespace kova::settings_window {

settings_fonts::FontPicker* SettingsWindow::font_picker() const { return picker_.data(); }

void SettingsWindow::open_font_picker(const std::string& key) {
  // A click on the field whose picker is already open changes nothing, so the search text is kept.
  if (picker_ && picker_->key() == key) return;
  close_select_menu();
  // The old picker is taken out of its drop-down before it is scheduled for deletion, and the old
  // drop-down is closed before another opens.
  park_font_picker();
  if (picker_) picker_->deleteLater();
  auto* picker = new settings_fonts::FontPicker(key, this);
  picker->hide();
  picker_ = picker;
  state_.font_picker = key;
  QPointer<SettingsWindow> self(this);
  // Assigning the new subscription replaces the one held for the previous picker.
  picker_dismissed_ = picker->dismissed.observe(this, [self] {
    if (self) self->close_font_picker();
  });
  // Must come before the focus call: it moves the hidden picker into the drop-down and shows it,
  // and a hidden field cannot take the keyboard.
  sync_font_picker();
  picker->search_field()->setFocus(Qt::OtherFocusReason);
  model_.notify();
}

void SettingsWindow::close_font_picker() {
  // Remembered before the state is cleared, so a close with nothing open neither moves the focus
  // nor causes a redraw.
  const bool had = picker_ || state_.font_picker;
  park_font_picker();
  picker_dismissed_ = {};
  // Deleted later, not at once: the close may come from the picker's own dismissed notification,
  // with its code still running.
  if (picker_) picker_->deleteLater();
  picker_ = nullptr;
  state_.font_picker.reset();
  if (had) {
    setFocus();
    model_.notify();
  }
}

// Takes the picker out of its drop-down before the drop-down goes (a new page, a closing), so
// the search keeps its text.
void SettingsWindow::park_font_picker() {
  // Qt deletes children with their parent, so the picker is handed back to the window before the
  // drop-down that holds it goes away.
  if (picker_ && picker_->parentWidget() != this) {
    picker_->hide();
    picker_->setParent(this);
  }
  for (auto& [key, select] : font_selects_)
    if (select && select->is_open()) select->set_open(false);
}

// The open picker shows in its field's drop-down.
void SettingsWindow::sync_font_picker() {
  if (!picker_ || !state_.font_picker) return;
  auto it = font_selects_.find(*state_.font_picker);
  // The field may not be on the page being shown; the picker then stays parked until a later call
  // finds its select.
  if (it == font_selects_.end() || !it->second) return;
  components::Select* select = it->second;
  if (select->is_open()) return;
  // Read before the picker moves, since a change of parent can cost it the focus; it is given back
  // at the end.
  const bool focused = picker_->isAncestorOf(QApplication::focusWidget());
  QPointer<SettingsWindow> self(this);
  picker_->show();
  select->set_open(true, {picker_.data()}, [self] {
    // A press outside the drop-down or Escape in it.
    if (self) self->close_font_picker();
  });
  // Done after the drop-down opened, because render looks up the parent chain for the popover and
  // places it again for the current height.
  picker_->render();
  if (focused) picker_->search_field()->setFocus(Qt::OtherFocusReason);
}

QWidget* SettingsWindow::render_font_select(const settings_pages::SettingItem& item, const Json& value, int width,
                                            QWidget* parent) {
  const std::string key = item.key;
  // A value that is not a string counts as empty, and an empty or blank family shows the label of
  // the theme's font.
  const QString family = value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
  const bool theme = family.trimmed().isEmpty();
  auto* trigger = new QWidget(parent);
  framework::set_element_id(trigger, keyed_element_id("font-trigger", key));
  auto* line = new QHBoxLayout(trigger);
  line->setContentsMargins(0, 0, 0, 0);
  const std::string_view text = i18n::ui_text("font.theme");
  auto* select = new components::Select(keyed_element_id("font-select", key),
                                        theme ? QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())) : family,
                                        width, trigger);
  select->setFocusPolicy(Qt::StrongFocus);
  line->addWidget(select);
  connect(select, &QAbstractButton::clicked, this, [this, key] { open_font_picker(key); });
  // Down, Enter and Space on the closed field open it too.
  QPointer<SettingsWindow> self(this);
  framework::on_key_down(select, [self, key](const framework::KeyDown& k) {
    // Returning false leaves the key to others. While a picker exists these keys are not taken
    // here.
    if (!self || self->picker_ || k.candidates.empty()) return false;
    const auto& s = k.candidates.front();
    if (s.ctrl || s.alt || s.shift || s.super) return false;
    if (s.key != "down" && s.key != "enter" && s.key != "space") return false;
    self->open_font_picker(key);
    return true;
  });
  // Lets sync_font_picker find the field by key; a later rendering of the same key replaces the
  // entry.
  font_selects_[key] = select;
  return trigger;
}

}  // namespace kova::settings_window
