/*
 * Searches the installed font families and stores the chosen one as a setting. Plain functions
 * over PickerState decide the rows, the current row and the messages; FontPicker owns that state,
 * and FontRows draws it and turns clicks and the wheel into changes of it. A text change runs
 * refilter, which either fills the rows from the list at hand or names a query to load. The load
 * runs on the blocking pool, and finish_loading stores its list and filters again. Choosing a row
 * writes the setting first and then notifies `dismissed`, on which the owner closes the picker.
 */
#include "settings_window/settings_fonts.h"

#include <QPainter>
#include <QVBoxLayout>

#include <QWheelEvent>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/fonts.h"
#include "app/settings.h"
#include "components/icons.h"
#include "components/text_field_view.h"
#include "framework/element.h"
#include "framework/dispatch.h"
#include "framework/overlay.h"
#include "framework/surface.h"
#include "i18n/interface_texts.h"
#include "i18n/ui_qtext.h"
#include "settings_window/settings_widgets.h"
#include "themes/color.h"
#include "themes/transition.h"

namespace kova::settings_fonts {

using color::to_qcolor;

namespace {

// Guards the slot below, which a load reads from the pool while another thread may set it.
std::mutex source_mutex;
FamilySource& source_slot() {
  static auto& source = *new FamilySource;
  return source;
}

// ASCII white space alone; a no-break space stays part of the query.
bool trim_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the caller's text and lives no longer than that text.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && trim_space(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && trim_space(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Empty when no settings are installed, which the callers treat like the theme's own font.
std::string stored_family(const std::string& key) {
  const auto* settings = installed_settings();
  return settings ? settings->string_value(key) : std::string();
}

}  // namespace

// ---- the rules -----------------------------------------------------------------------

std::string lower(std::string_view text) {
  // The root locale keeps the result independent of the user's language; under Turkish rules "I"
  // would become a dotless i and "Inter" would no longer match "inter".
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

FontList load_font_families(std::string_view lowered_query, const std::vector<std::string>& installed) {
  FontList list;
  std::size_t total = 0;
  // The overhead is added per name, so a long list of short names also counts towards the byte
  // limit.
  for (const auto& name : installed) total += name.size() + kNameOverhead;
  // A list handed over here has no limited_query, which marks it as complete: later queries are
  // filtered in memory without another load.
  if (installed.size() <= kMaxNames && total <= kMaxListBytes) {
    for (const auto& name : installed)
      if (!name.empty()) list.names.push_back(name);
    return list;
  }
  // Too many to hand over: only the names this query matches, as many as fit.
  list.limited_query = std::string(lowered_query);
  std::size_t kept_bytes = 0;
  for (const auto& name : installed) {
    if (name.empty()) continue;
    // Just the name is lowered here, so the caller has to pass a query that is already lower case.
    if (lower(name).find(lowered_query) == std::string::npos) continue;
    if (list.names.size() >= kMaxNames || kept_bytes + name.size() + kNameOverhead > kMaxListBytes) {
      // The loop goes on after a name that did not fit: a shorter one further down may still find
      // room. `more` records that matches were left out.
      list.more = true;
      continue;
    }
    kept_bytes += name.size() + kNameOverhead;
    list.names.push_back(name);
  }
  return list;
}

void set_family_source(FamilySource source) {
  std::lock_guard lock(source_mutex);
  source_slot() = std::move(source);
}

std::vector<std::string> installed_families() {
  FamilySource source;
  {
    std::lock_guard lock(source_mutex);
    // Copied under the lock and called outside it, so a slow source does not block
    // set_family_source, and one that calls it does not deadlock.
    source = source_slot();
  }
  return source ? source() : fonts::installed_families();
}

// Turns a row on screen into a name in two steps. With the theme row present, row 0 has no name
// and row 3 is rows[2], which is an index into the list's names. Null also stands for no list and
// for a row past the end. The pointer goes stale when the list is replaced.
const std::string* PickerState::family(std::size_t i) const {
  if (!list) return nullptr;
  if (theme_row) {
    if (i == 0) return nullptr;
    --i;
  }
  return i < rows.size() ? &list->names[rows[i]] : nullptr;
}

bool same_family(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal would read past a shorter `b`.
  // Case is ignored for ASCII letters alone: "ARIAL" equals "arial", but an accented capital
  // differs from its small letter.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           auto low = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
           return low(x) == low(y);
         });
}

// Rebuilds the rows for the typed text. A returned string is a lowered query the caller has to
// load; nothing returned means that the rows are settled or that a running load has to finish
// first.
std::optional<std::string> refilter(PickerState& state, std::string_view text, std::string_view current_value) {
  const std::string_view query = trimmed(text);
  state.rows.clear();
  state.current = 0;
  state.theme_row = state.list && query.empty();
  // An overlong query leaves no rows and starts no load.
  if (query.size() > kMaxQueryBytes) return std::nullopt;
  const std::string lowered = lower(query);
  const FontList* list = state.list ? &*state.list : nullptr;
  // A complete list answers any query, a limited one just the query it was loaded for.
  if (list && (!list->limited_query || *list->limited_query == lowered)) {
    for (std::size_t i = 0; i < list->names.size(); ++i) {
      // A limited list holds matches already, so its names are taken without a second test.
      if (lowered.empty() || list->limited_query || lower(list->names[i]).find(lowered) != std::string::npos)
        state.rows.push_back(i);
    }
    // Without a query the stored family becomes the current row, shifted by one for the theme row:
    // found at r = 4, it is row 5. With a query the first match stays current.
    if (lowered.empty()) {
      for (std::size_t r = 0; r < state.rows.size(); ++r) {
        if (same_family(list->names[state.rows[r]], current_value)) {
          state.current = r + (state.theme_row ? 1 : 0);
          break;
        }
      }
    }
    return std::nullopt;
  }
  // No second load is asked for while one runs; finish_loading filters again with the text as it
  // is by then.
  if (state.loading) return std::nullopt;
  return lowered;
}

std::optional<std::string> row_value(const PickerState& state, std::size_t i) {
  // An empty string is a real choice, the theme's font, whereas an empty optional means there is
  // no such row.
  if (state.theme_row && i == 0) return std::string();
  if (const std::string* name = state.family(i)) return *name;
  return std::nullopt;
}

bool shows_missing(const PickerState& state, std::string_view value) {
  // A limited list lacks the families its query did not match, so it cannot show that a family is
  // not installed.
  if (value.empty() || !state.list || state.list->limited_query) return false;
  return std::none_of(state.list->names.begin(), state.list->names.end(),
                      [&](const std::string& name) { return same_family(name, value); });
}

std::string_view status_key(const PickerState& state) {
  // Loading comes first, because having no rows during a load does not yet mean that nothing
  // matches.
  if (state.loading) return "font.loading";
  if (state.row_count() == 0) return "font.empty";
  if (state.list && state.list->more) return "font.more";
  return {};
}

std::size_t step_selection(std::size_t current, std::size_t rows, bool down) {
  if (rows == 0) return 0;
  if (down) return std::min(current + 1, rows - 1);
  // Stops at the ends instead of wrapping. The bound also repairs a selection beyond a shortened
  // list: up from 9 with 4 rows gives 3.
  return current == 0 ? 0 : std::min(current - 1, rows - 1);
}

// ---- the list ------------------------------------------------------------------------

// The rows in view, each a drop-down option: the family (or the theme default), the check
// mark on the stored one, the highlight on the current one.
class FontRows : public framework::Surface {
 public:
  explicit FontRows(FontPicker* picker) : Surface(picker), picker_(picker) {
    framework::set_element_id(this, "installed-fonts");
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paint(QPainter& p, framework::HitBoxList& boxes) override {
    const Theme t = theme::current();
    p.setRenderHint(QPainter::Antialiasing);
    const PickerState& s = picker_->state_;
    // Read at each paint, so the check mark follows the setting as it is now.
    const std::string value = stored_family(picker_->key_);
    const std::size_t count = s.row_count();
    const QFont font = settings_window::settings_font(12.5);
    p.setFont(font);
    for (std::size_t k = 0; k < kVisibleRows; ++k) {
      const std::size_t i = picker_->first_visible_ + k;
      if (i >= count) break;
      const QRectF box(0, static_cast<double>(k) * kRowHeight, width(), kRowHeight);
      const std::string* name = s.family(i);
      const QString label = name ? QString::fromStdString(*name) : i18n::ui_qtext("font.theme");
      const bool checked = name ? same_family(*name, value) : value.empty();
      // The highlight of the current row wins over the background of the stored one; the check
      // mark still shows which is stored.
      if (i == s.current) components::paint_rounded(p, box, 5, to_qcolor(t.hover_background));
      else if (checked) components::paint_rounded(p, box, 5, to_qcolor(t.sidebar_active));
      // A checked row keeps 30 px free on the right, the 14 px mark with 8 on both sides, so a
      // long name is elided before it reaches the mark.
      const double right = checked ? 8 + 14 + 8 : 8;
      const QRectF text_box = box.adjusted(8, 0, -right, 0);
      p.setPen(to_qcolor(checked ? t.accent_strong : t.foreground));
      p.drawText(text_box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                 QFontMetricsF(font).elidedText(label, Qt::ElideRight, text_box.width()));
      if (checked)
        components::paint_icon(p, components::Icon::Check, QRectF(box.right() - 8 - 14, box.center().y() - 7, 14, 14),
                               to_qcolor(t.accent));
      framework::HitBox hit;
      hit.rect = box;
      hit.id = "font-option";
      hit.index = i;
      hit.cursor = Qt::PointingHandCursor;
      hit.text = label;
      QPointer<FontPicker> picker(picker_);
      // The handler outlives this paint, so it holds the row number and a guarded pointer.
      // choose_row ignores a number that no longer has a row.
      hit.on_click = [picker, i] {
        if (picker) picker->choose_row(i);
      };
      hit.on_wheel = [this](const framework::WheelEvent& e) { return scroll_by(e.pixels(kRowHeight).y()); };
      boxes.add(std::move(hit));
    }
  }
  void wheelEvent(QWheelEvent* event) override {
    Surface::wheelEvent(event);
    // Accepted even when the list cannot move further, so that the wheel does not go on to scroll
    // the page behind it.
    event->accept();
  }

 private:
  bool scroll_by(double pixels) {
    const std::size_t count = picker_->state_.row_count();
    // The highest first row that still fills the view, 0 when all rows fit.
    const std::size_t last = count > kVisibleRows ? count - kVisibleRows : 0;
    const long step = pixels < 0 ? 1 : -1;  // wheel away: the rows move up
    if (pixels == 0) return false;
    // A movement is rounded to whole rows but is at least one: 2.4 row heights move 2 rows and 0.2
    // moves 1, so small wheel steps are not lost.
    const long next = std::clamp(static_cast<long>(picker_->first_visible_) + step * std::max(1L, std::lround(std::abs(pixels) / kRowHeight)),
                                 0L, static_cast<long>(last));
    picker_->first_visible_ = static_cast<std::size_t>(next);
    update();
    return true;
  }
  FontPicker* picker_;
};

// ---- the picker ----------------------------------------------------------------------

FontPicker::FontPicker(std::string key, QWidget* parent) : QWidget(parent), key_(std::move(key)) {
  framework::set_element_id(this, "font-picker");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(4);
  search_ = new components::text_field::TextFieldView(i18n::ui_qtext("font.search").toStdString(), this);
  framework::set_element_id(search_, "font-search");
  // The query is typed in the interface's face: drawn in the document font it would change
  // face with every family the user picks.
  search_->setFont(settings_window::settings_font(13));
  search_->field().style().inherit_font = true;
  search_->make_tab_stop();
  column->addWidget(search_);
  missing_ = new settings_window::ThemedLabel(i18n::ui_qtext("font.missing"), settings_window::TextRole::Error, 12, 400, this);
  missing_->setObjectName("font-missing");
  missing_->setContentsMargins(5, 0, 5, 0);
  column->addWidget(missing_);
  rows_ = new FontRows(this);
  column->addWidget(rows_);
  status_ = new settings_window::ThemedLabel({}, settings_window::TextRole::Muted, 12, 400, this);
  status_->setObjectName("font-status");
  status_->setContentsMargins(5, 5, 5, 5);
  column->addWidget(status_);
  QPointer<FontPicker> self(this);
  field_events_ = search_->field().events.subscribe(this, [self](const components::text_field::TextFieldEvent& e) {
    // Events are ignored while an input method is composing; otherwise the Enter that ends a
    // composition could choose a font.
    if (!self || self->composing()) return;
    using Kind = components::text_field::TextFieldEvent::Kind;
    if (e.kind == Kind::Changed) self->refilter();
    else if (e.kind == Kind::Submit) self->choose_row(self->state_.current);
    else if (e.kind == Kind::Cancel) self->dismissed.notify_observers();
  });
  // Up and Down move in the list while the field keeps the keyboard.
  framework::on_key_down(
      this,
      [self](const framework::KeyDown& k) {
        // Runs in the capture phase, ahead of the search field. Returning false passes the key on,
        // as for other keys, modifiers or an empty list.
        if (!self || k.candidates.empty()) return false;
        const auto& s = k.candidates.front();
        if (s.ctrl || s.alt || s.shift || s.super || (s.key != "up" && s.key != "down")) return false;
        return self->move_selection(s.key == "down");
      },
      framework::Phase::Capture);
  // There is no list yet, so this first call asks for a load with the empty query.
  refilter();
}

FontPicker::~FontPicker() = default;

// Marked text is input that the input method has not committed yet.
bool FontPicker::composing() const { return search_->field().marked_range().has_value(); }

void FontPicker::refilter() {
  if (composing()) return;
  if (auto query = settings_fonts::refilter(state_, search_->field().text(), stored_family(key_))) {
    state_.loading = true;
    // The query is copied into the task, and the pool thread touches nothing of the picker; the
    // result comes back through the guarded pointer.
    auto task = framework::spawn_blocking(
        [q = *query](const framework::CancelToken&) { return load_font_families(q, installed_families()); });
    QPointer<FontPicker> self(this);
    task.then_on(this, [self](FontList list) {
      if (self) self->finish_loading(std::move(list));
    });
    loader_.emplace(std::move(task));
  }
  // The scroll position is corrected before drawing, since the new rows may be fewer than the old
  // first row.
  scroll_to_current();
  render();
}

void FontPicker::finish_loading(FontList list) {
  loader_.reset();
  // Cleared before the call to refilter, which would otherwise wait for a load that has ended. If
  // "no" was loaded as a limited list and the text is now "noto", that call starts the next load.
  state_.loading = false;
  state_.list = std::move(list);
  refilter();
}

void FontPicker::choose_row(std::size_t i) {
  if (composing()) return;
  const std::optional<std::string> value = row_value(state_, i);
  // Enter with no matching row ends up here and leaves the picker open.
  if (!value) return;
  if (auto* settings = installed_settings()) settings->set_value(key_, Json(*value), true);
  dismissed.notify_observers();
}

bool FontPicker::move_selection(bool down) {
  // False lets the arrow key go on to the field, which needs it while composing.
  if (composing() || state_.row_count() == 0) return false;
  state_.current = step_selection(state_.current, state_.row_count(), down);
  scroll_to_current();
  render();
  return true;
}

void FontPicker::scroll_to_current() {
  const std::size_t count = state_.row_count();
  if (state_.current < first_visible_) first_visible_ = state_.current;
  // Brings the current row to the bottom edge: with 8 rows in view and row 12 current, the first
  // row becomes 12 + 1 - 8 = 5. The bound below then pulls the view back when the list has become
  // shorter.
  if (state_.current >= first_visible_ + kVisibleRows) first_visible_ = state_.current + 1 - kVisibleRows;
  const std::size_t last = count > kVisibleRows ? count - kVisibleRows : 0;
  first_visible_ = std::min(first_visible_, last);
}

void FontPicker::render() {
  const std::string value = stored_family(key_);
  search_->field().set_placeholder(i18n::ui_qtext("font.search").toStdString());
  missing_->setVisible(shows_missing(state_, value));
  const std::size_t count = state_.row_count();
  // Without rows the list is hidden and the status text takes its place.
  rows_->setVisible(count > 0);
  rows_->setFixedHeight(static_cast<int>(std::min(count, kVisibleRows)) * kRowHeight);
  rows_->update();
  const std::string_view status = status_key(state_);
  auto* label = static_cast<QLabel*>(status_);
  label->setText(status.empty() ? QString() : i18n::ui_qtext(status));
  status_->setVisible(!status.empty());
  updateGeometry();
  // The layout is run at once, so the popover placed below measures the new height and not the old
  // one.
  if (layout()) layout()->activate();
  // The drop-down around it follows its height.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    // The nearest popover is enough. While the picker is parked in the window there may be none,
    // and the loop then just ends.
    if (auto* popover = qobject_cast<framework::Popover*>(w)) {
      if (popover->isVisible()) popover->place();
      break;
    }
  }
}

}  // namespace kova::settings_fonts
