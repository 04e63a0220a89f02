/*
 * Builds and runs the settings window: a navigation column, a header and a scrolled page of rows
 * made from the settings_pages tables. A control writes its new value to the installed Settings
 * store and calls model_.notify(), which runs render(); render() compares a fresh Signature with
 * the one last built and rebuilds the page when they differ. paintEvent() makes the same
 * comparison, so changes made elsewhere are picked up at the next repaint. What must outlive a
 * rebuild, such as open menus, toggle motion and text fields, is kept in state_ or text_fields_,
 * and the sync steps at the end of render() fit the new widgets to it.
 */
#include "settings_window/settings_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QGridLayout>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/fonts.h"
#include "app/settings.h"
#include "components/icons.h"
#include "components/settings_rows.h"
#include "components/slider.h"
#include "components/text_field_view.h"
#include "components/theme_token_preview.h"
#include "components/widgets.h"
#include "framework/focus_ring.h"
#include "framework/menu_keys.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "framework/element.h"
#include "framework/executor.h"
#include "framework/focus.h"
#include "framework/scroll_container.h"
#include "framework/surface.h"
#include "framework/task.h"
#include "framework/window.h"
#include "i18n/failure_text.h"
#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"
#include "i18n/ui_qtext.h"
#include "image_import/image_handling_settings.h"
#include "image_upload/upload.h"
#include "platform/window_ops.h"
#include "settings_window/settings_controls.h"
#include "settings_window/settings_fonts.h"
#include "settings_window/settings_widgets.h"
#include "shell/install_screens.h"
#include "shell/updates.h"
#include "shell/release_metadata.h"
#include "shell/update_check.h"
#include "themes/catalog.h"
#include "themes/color.h"
#include "themes/transition.h"

namespace kova::settings_window {

using color::to_qcolor;
using settings_pages::ControlKind;
using settings_pages::SettingItem;

namespace {

// Shared by the header and the top of the navigation column, so that their bottom border lines
// meet at one height. The page list and the page content both start at this y.
constexpr int kBarHeight = 42;
// The width of one caption button. The header's title keeps two of these free at its right end, so
// a third button would need a change there too.
constexpr int kCaptionWidth = 46;
constexpr int kCaptionHeight = 34;

// The length is passed along because a string_view need not end in a zero byte. The bytes are read
// as UTF-8.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }


// The store start-up installs; read from config.json when nothing installed it. (A second,
// default store would also set the interface language back to the system's.)
const Settings& installed_or_loaded_settings() {
  // The loaded settings are placed in the app's globals first, and the reference returned is to
  // that global, so it does not point at a temporary.
  if (const Settings* s = installed_settings()) return *s;
  return framework::App::get().set_global<Settings>(Settings::load());
}

// The navigation column: its background, its header with the icon and the title, and the
// entries laid out by the window.
class NavColumn : public QWidget {
 public:
  explicit NavColumn(QWidget* parent) : QWidget(parent) { framework::set_element_id(this, "settings-nav"); }
  // Set by render() when the frame is rebuilt. There it decides whether the column gets a title
  // and how the entries are made; the painting below does not read it.
  bool narrow = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme t = theme::current();
    QPainter p(this);
    p.fillRect(rect(), to_qcolor(color::mix_hsla(t.surface, t.rail, 0.78f)));
    p.fillRect(QRectF(width() - 1, 0, 1, height()), to_qcolor(t.border));
    // This line stops one pixel short of the right border so the two do not overlap.
    // layout_frame() gives the children one pixel less in width and height for the same reason:
    // they would cover these lines.
    p.fillRect(QRectF(0, kBarHeight - 1, width() - 1, 1), to_qcolor(t.border));
  }
};

// The header: the page title at 16 px and, at its right end, the caption buttons.
class Header : public QWidget {
 public:
  explicit Header(QWidget* parent) : QWidget(parent) { framework::set_element_id(this, "settings-header"); }
  // Filled by render() whenever the frame is rebuilt. Setting it draws nothing by itself, so
  // render() calls update() afterwards.
  QString title;

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme t = theme::current();
    QPainter p(this);
    p.fillRect(QRectF(0, height() - 1, width(), 1), to_qcolor(t.border));
    const QFont font = settings_font(16, 700);
    p.setFont(font);
    p.setPen(to_qcolor(t.foreground));
    // Leaves 16 px on the left, two caption buttons and an 8 px gap. A 600 px header gives the
    // title 600 - 16 - 92 - 8 = 484 px, and the clamp keeps the box from getting a negative width
    // in a very narrow one.
    const QRectF box(16, 0, std::max(0, width() - 16 - 2 * kCaptionWidth - 8), height() - 1);
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetricsF(font).elidedText(title, Qt::ElideRight, box.width()));
  }
};

// The strip along the top edge that keeps it resizable where the header takes the presses.
class TopResizeGuard : public QWidget {
 public:
  explicit TopResizeGuard(QWidget* parent) : QWidget(parent) {
    framework::set_element_id(this, "window-top-resize-guard");
    setCursor(Qt::SizeVerCursor);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    // A top-level widget that is not a framework::Window has no resize to start. The press is
    // accepted all the same and goes no further.
    if (auto* w = qobject_cast<framework::Window*>(window())) w->start_resize(platform::EdgeTop);
    event->accept();
  }
  // Accepted without any action, so that a double click on the strip is not handed on to the
  // parent widget.
  void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
};

// A vertical stack with fixed gaps whose height follows its width.
QVBoxLayout* column_layout(QWidget* w, int spacing) {
  // Constructing the layout with the widget installs it there, and the widget then owns it.
  // Callers only add to the pointer they get back.
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  return l;
}

int layout_height(QWidget* w, int width) {
  // Wrapped labels get taller as they get narrower, so a layout that has height-for-width is asked
  // for the height at this exact width. Otherwise the size hint does, and a widget without a
  // layout answers with its own.
  QLayout* l = w->layout();
  if (!l) return w->sizeHint().height();
  return l->hasHeightForWidth() ? l->totalHeightForWidth(width) : l->totalSizeHint().height();
}

// The text a value box shows for a stored value.
QString value_text(const SettingItem& item, const Json& value) {
  const auto& c = item.control;
  switch (c.kind) {
    case ControlKind::Slider: {
      if (!value.is_number()) return {};
      const double v = value.get<double>();
      if (item.key == "outlineDefaultExpandLevel") return "H" + QString::number(std::lround(v));
      QString text = c.step < 1 ? QString::number(v, 'f', 2) : QString::number(std::llround(v));
      if (!c.unit.empty()) text += " " + qs(c.unit);
      return text;
    }
    case ControlKind::Number: {
      QString text = value.is_number() ? QString::number(value.get<double>(), 'f', 0) : QString();
      return text + " " + i18n::ui_qtext(c.unit);
    }
    default:
      return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
  }
}

// Looks up the translated label of the stored choice. A stored string that matches no choice is
// shown as it is, so an unknown value stays visible, and a value that is not a string gives an
// empty label. is_string() comes first because get_ref would throw on another type.
QString choice_label(const SettingItem& item, const Json& value) {
  for (const auto& choice : item.control.choices)
    if (value.is_string() && value.get_ref<const std::string&>() == choice.value) return i18n::ui_qtext(choice.label);
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// The theme's display name of colorThemeId.
QString theme_name(const Settings& settings) {
  const std::string language(i18n::interface_language());
  if (auto* catalog = framework::App::get().try_global<ThemeCatalog>()) {
    if (auto theme = ThemeCatalog::selected_id(*catalog, settings))
      return qs(i18n::theme_display_name(theme->localized_names, theme->id, language));
  }
  return QString::fromStdString(settings.string_value("colorThemeId"));
}


// The frame of a segmented select: 4 px padding, radius 8, a 1 px border over a background
// mixed from the theme's two backgrounds.
class SegmentGroup : public QWidget {
 public:
  SegmentGroup(const std::string& id, QWidget* parent) : QWidget(parent) { framework::set_element_id(this, id); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme t = theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(to_qcolor(t.border), 1));
    p.setBrush(to_qcolor(color::mix_hsla(t.background, t.surface, 0.82f)));
    // The half pixel inset puts the 1 px pen on pixel centres. Without it the antialiased border
    // would be spread over two pixels and partly clipped at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  }
};

// The colour theme section's 1 px top border, as every row of the page has.
class ThemeSection : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRectF(0, 0, width(), 1), to_qcolor(theme::current().border, 0.72f));
  }
};

// One card of the navigation layout: a sketch of where the layout puts the outline, and its
// name with the check mark when it is the current one.
class LayoutCard : public components::Control {
 public:
  LayoutCard(std::string value, const QString& label, bool current, QWidget* parent)
      : Control("documentNavigationLayout:" + value, parent), value_(std::move(value)), label_(label), current_(current) {
    // The base class is initialized before value_, so the element id is built from the full value
    // before std::move empties the parameter.
    setCursor(Qt::PointingHandCursor);
    // Padding, sketch, gap, name line and padding: 10 + 64 + 9 + 16 + 10 = 109 px. paintEvent()
    // places its parts with the same numbers, so a change here must be made there as well.
    setFixedHeight(10 + 64 + 9 + 16 + 10);
    setMinimumWidth(60);
    // The name is cut with an ellipsis on a narrow card; the tooltip still gives it in full.
    framework::set_widget_tooltip(this, label);
  }
  bool current() const { return current_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme t = theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Being the current card wins over being hovered, so the pointer does not change the border of
    // the chosen one.
    const Hsla border = current_ ? t.accent : (hovered() ? color::with_alpha_factor(t.accent, 0.65f) : t.border);
    p.setPen(QPen(to_qcolor(border), 1));
    p.setBrush(current_ ? to_qcolor(t.accent, 0.06f) : to_qcolor(t.surface));
    p.drawRoundedRect(box, 8, 8);
    if (hasFocus()) framework::paint_focus_ring(p, QRectF(rect()), 8, to_qcolor(t.accent));
    // The sketch.
    const QRectF preview(10, 10, width() - 20, 64);
    p.setPen(QPen(to_qcolor(t.border), 1));
    p.setBrush(to_qcolor(t.surface));
    p.drawRoundedRect(preview.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    const Hsla tint = current_ ? t.accent : t.muted_foreground;
    // Draws four bars of text, 3 px high and 10 px apart, in turn 86% and 62% of the area's width:
    // 86, 62, 86 and 62 px in an area of 100. It changes the painter's pen and brush, so whatever
    // is drawn after it must set its own. The area's height is not used.
    auto lines = [&](QRectF area) {
      p.setPen(Qt::NoPen);
      p.setBrush(to_qcolor(t.muted_foreground, 0.35f));
      for (int i = 0; i < 4; ++i) {
        const double w = area.width() * (i % 2 ? 0.62 : 0.86);
        p.drawRoundedRect(QRectF(area.x(), area.y() + i * 10, w, 3), 1.5, 1.5);
      }
    };
    // This value draws the outline as a panel on the right. The remaining values share the strip
    // on the left: "left-tabs" puts two tabs at its top, and any other value gets a line across
    // its middle.
    if (value_ == "right-outline") {
      const QRectF panel(preview.right() - 30, preview.y() + 8, 22, preview.height() - 16);
      p.setPen(QPen(to_qcolor(tint, 0.5f), 1));
      p.setBrush(to_qcolor(tint, 0.07f));
      p.drawRoundedRect(panel, 3, 3);
      // The text starts 10 px inside the sketch and ends 40 px before its right edge. The panel
      // takes the last 30 px, which leaves a 10 px gap between the two.
      lines(QRectF(preview.x() + 10, preview.y() + 14, preview.width() - 50, 40));
    } else {
      const QRectF strip(preview.x() + 1, preview.y() + 1, 34, preview.height() - 2);
      p.setPen(Qt::NoPen);
      p.setBrush(to_qcolor(tint, 0.07f));
      p.drawRect(strip);
      p.fillRect(QRectF(strip.right(), strip.y(), 1, strip.height()), to_qcolor(t.border));
      p.setBrush(to_qcolor(tint, 0.45f));
      if (value_ == "left-tabs") {
        p.drawRoundedRect(QRectF(strip.x() + 5, strip.y() + 6, 11, 4), 2, 2);
        p.drawRoundedRect(QRectF(strip.x() + 18, strip.y() + 6, 11, 4), 2, 2);
      } else {
        p.fillRect(QRectF(strip.x(), strip.center().y(), strip.width(), 1), to_qcolor(t.border));
      }
      // Keeps 10 px clear on both sides: the text begins 10 px after the strip and ends 10 px
      // before the sketch does.
      lines(QRectF(strip.right() + 10, preview.y() + 14, preview.right() - strip.right() - 20, 40));
    }
    // The footer: the check (only visible on the current card) and the name.
    const Hsla text = current_ ? t.accent : t.foreground;
    const QRectF footer(10, 10 + 64 + 9, width() - 20, 16);
    if (current_) components::paint_icon(p, components::Icon::Check, QRectF(footer.x(), footer.y() + 2, 12, 12), to_qcolor(t.accent));
    const QFont font = settings_font(12, 500);
    p.setFont(font);
    p.setPen(to_qcolor(text));
    // The name starts 17 px in, past the 12 px check and a 5 px gap, whether or not the check is
    // drawn. The names therefore line up across cards and do not shift when the choice moves.
    const QRectF label_box(footer.x() + 17, footer.y(), footer.width() - 17, footer.height());
    p.drawText(label_box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetricsF(font).elidedText(label_, Qt::ElideRight, label_box.width()));
  }

 private:
  std::string value_;
  QString label_;
  bool current_;
};

void write_stderr(const std::string& line) {
  // Writes the bytes by length and adds no newline, so the caller's text must bring its own.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

// ---- pure rules ---------------------------------------------------------------------

DismissStep dismiss_step(const SettingsWindowState& state, bool picker_composing, bool field_composing) {
  // The tests run from the innermost layer outwards, so one Escape undoes one layer. With a
  // drop-down open and nothing above it the first press gives CloseSelect and the next
  // CloseWindow. While text is being composed the key is passed on, since Escape then belongs to
  // the input method. A new layer must be tested before everything it lies on top of.
  if (state.recording()) return DismissStep::ClearCapture;
  if (state.shortcut_popup) return DismissStep::StopRecording;
  if (state.font_picker) return picker_composing ? DismissStep::PassToPicker : DismissStep::ClosePicker;
  if (state.open_select) return DismissStep::CloseSelect;
  if (field_composing) return DismissStep::PassToField;
  return DismissStep::CloseWindow;
}

// The open page's entry in the navigation column, or null.
static QWidget* selected_nav_entry(QWidget* nav) {
  if (!nav) return nullptr;
  // The visibility test matters after a rebuild: entries replaced by render() are hidden but stay
  // children until they are deleted, and may still count as selected. While the window is not
  // shown no entry is visible, and the result is null.
  for (auto* entry : nav->findChildren<NavEntry*>())
    if (entry->is_selected() && entry->isVisible()) return entry;
  return nullptr;
}

// Measures the page titles in the current interface language and font, so the column grows with
// the longest one. A narrow window shows no titles, so nothing is measured and the width passed on
// is 0. layout_frame() and render_setting() both use this function, which keeps the frame and the
// row widths in agreement.
int nav_column_width(double window_width) {
  double widest = 0;
  if (!settings_pages::is_narrow(window_width)) {
    const QFontMetricsF metrics(settings_font(14, 600));
    for (const auto& page : settings_pages::categories())
      widest = std::max(widest, metrics.horizontalAdvance(i18n::ui_qtext(page.title)));
  }
  return settings_pages::nav_width(settings_pages::is_narrow(window_width), widest);
}

std::string ui_font_family(std::string_view stored, std::string_view resolved) {
  // An empty name counts as blank too, because all_of is true for an empty range: both "" and "  "
  // give the resolved family. The characters are taken as unsigned char since isspace is undefined
  // for negative values, which the bytes of a non-ASCII name can be.
  const bool blank = std::all_of(stored.begin(), stored.end(), [](unsigned char c) { return std::isspace(c); });
  return std::string(blank ? resolved : stored);
}

std::string_view header_title_key(std::size_t page) {
  if (page == settings_pages::kAboutPage) return "settings.aboutTitle";
  // The index is clamped, so a page number past the end gives the last page's title instead of
  // reading outside the table.
  return settings_pages::categories()[std::min(page, settings_pages::kPageCount - 1)].title;
}

std::string repository_url() {
  // The address is put together from the update source, so the project links on the about page
  // follow the place that updates come from.
  const updates::UpdateSource source = updates::default_source();
  return source.web + "/" + source.owner + "/kova";
}

std::string new_issue_url() { return repository_url() + "/issues/new/choose"; }

// ---- opening and closing ------------------------------------------------------------

void SettingsWindow::open() {
  auto& app = framework::App::get();
  // There is one settings window at most: if the handle still has one, it is restored if
  // minimized, raised and activated. A handle whose window is null counts as closed, and a new
  // window is opened below.
  if (auto* handle = app.try_global<SettingsWindowHandle>(); handle && handle->window) {
    framework::Window* window = handle->window;
    if (window->isMinimized()) window->showNormal();
    window->raise();
    window->activateWindow();
    return;
  }
  framework::WindowOptions options;
  options.title = i18n::ui_qtext("settings.windowTitle");
  options.size = QSize(kWindowWidth, kWindowHeight);
  options.minimum_size = QSize(kMinimumWidth, kMinimumHeight);
  options.custom_chrome = true;
  options.maximizable = false;
  // The factory hands the view out through this reference. It stays null if the factory was not
  // run, which is why it is tested again before use.
  SettingsWindow* view = nullptr;
  framework::Window* window = framework::open_window(options, [&view](framework::Window&) {
    view = new SettingsWindow;
    return view;
  });
  // No handle is stored when the window could not be opened, so the next call simply tries again.
  if (!window) return;
  // The keyboard starts on the page list, its ring showing where it is.
  if (view) {
    if (QWidget* entry = selected_nav_entry(view->nav_)) entry->setFocus(Qt::TabFocusReason);
    else view->setFocus(Qt::ActiveWindowFocusReason);
  }
  // The whole handle is replaced, not just its window, so a connection test or result belonging to
  // an earlier window is not carried into this one.
  app.set_global<SettingsWindowHandle>(SettingsWindowHandle{window});
}

// Closes the settings window when it is the one window left in the given list. With no handle or
// no window it has nothing to close.
void SettingsWindow::close_if_last_window(const std::vector<framework::Window*>& open_windows) {
  auto* handle = framework::App::get().try_global<SettingsWindowHandle>();
  if (!handle || !handle->window) {
    if (handle) handle->window = nullptr;
    return;
  }
  framework::Window* window = handle->window;
  // A window that is not in the list is already gone. Its pointer is only compared here, not
  // followed, and then cleared.
  if (std::find(open_windows.begin(), open_windows.end(), window) == open_windows.end()) {
    handle->window = nullptr;
    return;
  }
  // The list holds the settings window at this point, so a size of one means it is the last, and a
  // larger size means other windows are still open.
  if (open_windows.size() > 1) return;
  if (window->close()) {
    handle->window = nullptr;
    return;
  }
  // The window refused to close, so the handle keeps it and a later call can try again.
  write_stderr("关闭设置窗口失败：the window refused to close\n");
}

void SettingsWindow::start_connection_test() {
  auto& app = framework::App::get();
  auto* handle = app.try_global<SettingsWindowHandle>();
  const auto* settings = installed_settings();
  if (!handle || !handle->window || !settings) return;
  // A copy of the record as it is when the test starts. The continuation compares it with the
  // store to tell whether the result still describes the current settings.
  const Json tested = settings->value("imageHandlingSettings");
  // Shared by the handle and the running task. While the handle holds it the test button reads as
  // busy, and its identity tells this test from a newer one.
  auto control = std::make_shared<image_import::ImageImportControl>();
  handle->connection_test = control;
  // The result of the previous test goes at once, so it is not shown beside a test that is still
  // running.
  handle->connection_result.reset();
  // The record is parsed in the capture list, before the blocking work starts. The task works on
  // that copy and does not read the settings store.
  auto task = framework::spawn_blocking(
      [record = image_import::ImageHandlingSettings::from_json(tested), control](const framework::CancelToken&) {
        return image_upload::test_connection(record, *control);
      });
  // The window may be closed while the test runs. The QPointer turns null then, so the
  // continuation cannot follow a deleted window.
  QPointer<framework::Window> window = handle->window;
  task.then_on(window.data(), [window, control, tested](KeyedOutcome outcome) {
    auto& app = framework::App::get();
    auto* handle = app.try_global<SettingsWindowHandle>();
    // If the handle has gone or belongs to another window by now, the result is dropped.
    if (!handle || handle->window != window) return;
    // A newer test keeps its own control.
    if (handle->connection_test == control) handle->connection_test.reset();
    const auto* settings = installed_settings();
    // Settings edited during the test make its result stale, so no text is stored. The control was
    // released just above, so the test no longer counts as running either way.
    if (!settings || !settings::json_equal(settings->value("imageHandlingSettings"), tested)) return;
    const std::string_view language = i18n::interface_language();
    if (outcome) {
      // The text is made in the language in use when the test ends, which may differ from the one
      // it started in.
      handle->connection_result = std::string(i18n::app_text(language, "settings.connectionSuccess"));
    } else {
      handle->connection_result = i18n::fill_placeholders(
          i18n::app_text(language, "settings.connectionFailed"), {{"error", i18n::message_text(language, outcome.error())}});
    }
    // The repaint is what shows the result: paintEvent() finds that connection_result has changed
    // the signature and has the page rebuilt.
    if (window) window->update();
  });
  task.detach();
}

// ---- the view -----------------------------------------------------------------------

SettingsWindow::SettingsWindow(QWidget* parent) : QWidget(parent) {
  framework::set_element_id(this, "settings");
  framework::set_key_context(this, "Settings");
  // It takes the keyboard when nothing in it does (Escape still reaches it), but Tab passes it
  // by: a stop that draws nothing moves the focus on unseen.
  setFocusPolicy(Qt::ClickFocus);
  // paintEvent() fills the background itself from the current theme.
  setAutoFillBackground(false);
  state_.title_language = std::string(i18n::interface_language());

  // Every key-down meets the shortcut page's recorder before any element of the window.
  framework::on_key_down(
      this, [this](const framework::KeyDown& k) { return record_shortcut_key(k); }, framework::Phase::Capture);
  framework::on_key_down(this, [this](const framework::KeyDown& k) {
    // The list can be empty, and front() on an empty vector is undefined. Escape counts only
    // without modifiers, so combinations such as Shift+Escape pass by unhandled.
    if (k.candidates.empty()) return false;
    const auto& s = k.candidates.front();
    if (s.key != "escape" || s.ctrl || s.alt || s.shift || s.super) return false;
    return dismiss();
  });
  // Return on a focused button or page entry does what Space does.
  framework::on_key_down(this, [this](const framework::KeyDown& k) {
    // Repeats are left out so that holding Return down clicks the button once and not over and
    // over.
    if (k.candidates.empty() || k.is_repeat) return false;
    const auto& s = k.candidates.front();
    if (s.key != "enter" || s.ctrl || s.alt || s.shift || s.super) return false;
    auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    // focusWidget() is application-wide, so the button may sit in another window. Only an enabled
    // button inside this view is clicked.
    if (!button || !button->isEnabled() || !isAncestorOf(button)) return false;
    button->click();
    return true;
  });
  // Escape inside a text field: caught before the field cancels its edit.
  framework::on_action(
      this, "text_field::FieldCancel",
      [this](const framework::Action&, const framework::DispatchContext& c) {
        if (c.phase != framework::Phase::Capture) return false;
        return dismiss();
      },
      framework::Phase::Capture);

  // The frame has to exist before the first render(), which looks up the parts of the navigation
  // column and writes the header's title.
  build_frame();
  model_.add_mirror(this, [this] { render(); });
  render();
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::build_frame() {
  // Creates the parts that live as long as the window. render() fills in titles, entries and the
  // page, and layout_frame() gives everything its place.
  auto* nav = new NavColumn(this);
  nav_ = nav;
  auto* nav_header = new QWidget(nav);
  framework::set_element_id(nav_header, "settings-nav-drag-area");
  // The pointer is not kept: the parent owns the drag area, and layout_frame() finds it again by
  // its element id. render() uses the same id to spare it when the rest of the header area is
  // replaced.
  new DragArea("settings-nav-drag", nav_header);
  auto* list = new QWidget(nav);
  framework::set_element_id(list, "settings-nav-list");
  // One Tab stop: Tab enters at the open page, the arrows walk the pages.
  framework::make_list_stop(list, [nav] { return selected_nav_entry(nav); });

  auto* header = new Header(this);
  header_ = header;
  new DragArea("settings-header-drag", header);
  QPointer<SettingsWindow> weak(this);
  caption_ = window_chrome::new_caption_buttons(
      header, false, kCaptionWidth, [weak](window_chrome::CaptionButtonKind kind, int) {
        // The callback is held by the caption buttons, so it checks that the view still exists
        // before asking for its window.
        if (!weak) return;
        auto* w = qobject_cast<framework::Window*>(weak->window());
        if (!w) return;
        if (kind == window_chrome::CaptionButtonKind::Minimize) w->minimize();
        // Closing asks nothing: the settings are stored as they change.
        if (kind == window_chrome::CaptionButtonKind::Close) w->close();
      });

  content_ = new framework::ScrollContainer(this);
  framework::set_element_id(content_, "settings-content");
  content_->set_line_height(40);
  guard_ = new TopResizeGuard(this);
}

SettingsWindow::Signature SettingsWindow::signature() const {
  // Collects what the built widgets depend on. render() leaves the page alone when two signatures
  // are equal, so anything new that a page shows has to be added here or the page will go on
  // showing the old state. Open menus are left out because sync_select() handles them without a
  // rebuild.
  Signature s;
  s.page = state_.page;
  s.language = std::string(i18n::interface_language());
  const Settings& settings = installed_or_loaded_settings();
  // The resolved family is stored, not the raw setting, so a change of the resolved font also
  // counts when the setting is blank.
  s.font = ui_font_family(settings.string_value("uiFontFamily"), fonts::ui_font_family());
  s.width = width();
  // All the settings go into one string, so a changed value leads to a rebuild even if the open
  // page has no row for it. Another row may be enabled or visible because of it.
  Json all = Json::object();
  for (const auto& [key, value] : settings.values()) all[key] = value;
  s.values = all.dump();
  s.field_errors = state_.field_errors;
  if (auto* handle = framework::App::get().try_global<SettingsWindowHandle>()) {
    s.connection_result = handle->connection_result;
    // Starting or ending a connection test changes this text, which is what switches the button
    // between its normal and its busy label.
    if (handle->connection_test) s.services += "testing;";
  }
  // The desktop integration rows.
  s.services += state_.shell_action_row.value_or("") + ";" + state_.shell_status_row + ";";
  // The error is rendered in one fixed language because the text serves only for comparison. A
  // change of the interface language is already covered by the language field.
  if (state_.shell_status) s.services += *state_.shell_status ? state_.shell_status->value() : i18n_message::render(state_.shell_status->error(), "en-US");
  s.services += ";";
  if (const auto* catalog = framework::App::get().try_global<ThemeCatalog>()) {
    s.services += catalog->busy ? "busy;" : "idle;";
    // The ids in order: a theme that is added, removed or moved changes the string and brings a
    // new set of cards.
    for (const auto& theme : catalog->themes) s.services += theme->id + ",";
    s.services += ";" + std::to_string(catalog->messages.size()) + ";";
  }
  if (const auto* u = framework::App::get().try_global<updates::Updates>()) {
    // The label passed in is empty because only the resulting key and the progress are compared.
    // Each new progress value makes the signature differ, so the button can follow a download.
    const auto b = update_button(u, "");
    s.services += b.label_key + std::to_string(b.progress);
  }
  // Asked for on the shortcut page alone, so its state does not cause rebuilds while another page
  // is open.
  if (state_.page == settings_pages::kShortcutsPage) s.shortcut_page = shortcut_page_signature();
  return s;
}

void SettingsWindow::render() {
  // Building widgets can lead back here through resize events or notifications. The flag stops the
  // nested call, so each way out below must clear it again.
  if (in_render_) return;
  in_render_ = true;
  const std::string language(i18n::interface_language());
  if (language != state_.title_language) state_.title_language = language;
  // The title follows the language at the next render.
  if (QWidget* w = window(); w && w != this) {
    const QString title = i18n::ui_qtext("settings.windowTitle");
    if (w->windowTitle() != title) w->setWindowTitle(title);
    updates::defer_pending(w);
  }
  // The extra context is present only while the recorder popup is open, so key bindings can tell
  // the two states apart.
  framework::set_key_context(this, state_.shortcut_popup ? "Settings ShortcutRecorder" : "Settings");
  Signature now = signature();
  // A dragged slider keeps its widget: its value text follows in place, the page waits for
  // the release.
  if (state_.active_slider && built_ && built_->page == now.page) {
    // built_ is left as it was, so the signature still differs when the drag ends.
    // slider_changed() then clears active_slider, and the render it asks for catches up with the
    // whole page.
    in_render_ = false;
    return;
  }
  if (!built_ || !(*built_ == now)) {
    // The header and the page entries depend on the language, the font, the open page and whether
    // the window is narrow. A resize that stays on one side of the narrow limit rebuilds the page
    // but keeps the entries, together with their focus.
    const bool frame_changed = !built_ || built_->language != now.language || built_->font != now.font ||
                               built_->page != now.page ||
                               settings_pages::is_narrow(built_->width) != settings_pages::is_narrow(now.width);
    // Comes before the building below, where labels and text measurements ask settings_font() for
    // their font.
    set_settings_font_family(now.font);
    setFont(settings_font(14));
    built_ = now;
    if (frame_changed) {
      auto* nav = static_cast<NavColumn*>(nav_);
      nav->narrow = settings_pages::is_narrow(now.width);
      auto* header_area = static_cast<QWidget*>(framework::find_element(nav_, "settings-nav-drag-area").object);
      auto* list = static_cast<QWidget*>(framework::find_element(nav_, "settings-nav-list").object);
      // The header's icon and title, and one entry per page. The old ones go after this
      // event: a click on an entry may be what renders.
      auto retire = [](QObject* child) {
        if (auto* w = qobject_cast<QWidget*>(child)) w->hide();
        // deleteLater() leaves the old widgets among the children for a while. The mark makes
        // layout_frame() pass over them, and the cleared name keeps a lookup by object name from
        // finding them in place of their successors.
        child->setProperty("kova-retired", true);
        child->setObjectName(QString());
        child->deleteLater();
      };
      for (QObject* child : header_area->children())
        if (framework::element_id(child) != "settings-nav-drag") retire(child);
      // The entry that had the keyboard hands it to its successor.
      std::optional<std::size_t> focused_entry;
      for (QObject* child : list->children()) {
        // (Hiding the focused entry moves the keyboard to the next, which goes too.)
        if (auto* entry = dynamic_cast<NavEntry*>(child); entry && entry->hasFocus() && !focused_entry) focused_entry = entry->index();
        retire(child);
      }
      auto* icon = new AppIcon(22, header_area);
      // Mouse events go through the icon to the drag area beneath it, so the window can be moved
      // from here as well. The title gets the same setting.
      icon->setAttribute(Qt::WA_TransparentForMouseEvents);
      // Qt does not show a child by itself when it is added to a parent that is already visible,
      // so the new widgets in this block are shown one by one.
      icon->show();
      if (!nav->narrow) {
        auto* title = new ThemedLabel(i18n::ui_qtext("settings.title"), TextRole::Heading, 14, 700, header_area);
        title->setWordWrap(false);
        title->setObjectName("settings-nav-title");
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        title->show();
      }
      const auto& pages = settings_pages::categories();
      for (std::size_t i = 0; i < pages.size(); ++i) {
        auto* entry = new NavEntry(i, pages[i].icon, i18n::ui_qtext(pages[i].title), i == state_.page, nav->narrow, list);
        connect(entry, &QAbstractButton::clicked, this, [this, i] { select_page(i); });
        entry->show();
        // An empty optional equals no index, so no entry takes the focus unless one had it before.
        if (focused_entry == i) entry->setFocus(Qt::OtherFocusReason);
      }
      static_cast<Header*>(header_)->title = i18n::ui_qtext(header_title_key(state_.page));
      header_->update();
    }
    build_page();
    // Follows build_page() because it sizes the new page, and places the new entries when the
    // frame was rebuilt too.
    layout_frame();
  }
  render_shortcut_popup();
  // Runs even when nothing was rebuilt. After a rebuild the old drop-down is gone, and this opens
  // the menu again on its successor if state_ still names one.
  sync_select();
  sync_font_picker();
  animate_toggles();
  in_render_ = false;
}

void SettingsWindow::build_page() {
  ++builds_;
  // The text fields outlive the page: they leave it before it goes, the focus comes back.
  QPointer<QWidget> focused = QApplication::focusWidget();
  // A control of the page that had the keyboard gets it back in the new page, so a key that
  // changed a setting is not the last one the control takes.
  QString focused_control;
  // The name is remembered and not the pointer, since the widget is deleted with its page. The new
  // page gives the matching control the same name.
  if (focused && page_ && page_->isAncestorOf(focused)) focused_control = focused->objectName();
  bool field_focused = false;
  for (auto& [key, view] : text_fields_) {
    if (!view) continue;
    if (view == focused) field_focused = true;
    if (view->parentWidget() != this) {
      // Making the window their parent keeps the fields alive when the old page is deleted with
      // its children. render_text() moves those that are needed into the new page; the others stay
      // hidden here with their contents.
      view->hide();
      view->setParent(this);
    }
  }
  // These pointers refer to widgets of the old page and are dropped before it is deleted.
  // state_.open_select is kept, so sync_select() can open the menu again on the new drop-down.
  selects_.clear();
  open_select_widget_ = nullptr;
  park_font_picker();
  font_selects_.clear();
  // The container deletes the page it held.
  const auto& page = settings_pages::categories()[state_.page];
  auto* holder = new QWidget;
  framework::set_element_id(holder, "settings-page");
  if (page.kind == settings_pages::PageKind::Shortcuts) {
    // The shortcut page fills the content area; its list scrolls on its own.
    render_shortcuts_page(holder);
  } else {
    auto* column = new QWidget(holder);
    framework::set_element_id(column, "settings-column");
    auto* sections = column_layout(column, 28);
    if (page.kind == settings_pages::PageKind::About) {
      sections->addWidget(render_about(column));
    } else {
      for (const auto& group : page.groups) {
        auto* section = new QWidget(column);
        framework::set_element_id(section, "settings-group");
        auto* rows = column_layout(section, 0);
        rows->addWidget(new GroupHeading(i18n::ui_qtext(group.title), qs(group.badge), section));
        for (const auto& item : group.items)
          if (settings_pages::item_visible(item, installed_or_loaded_settings())) rows->addWidget(render_setting(item, section));
        sections->addWidget(section);
      }
    }
  }
  page_ = holder;
  // The scroll position is carried over, so changing a setting far down the page does not jump to
  // the top. select_page() sets it back to 0 afterwards.
  const float offset = content_->offset();
  content_->set_content(holder);
  content_->set_offset(offset);
  // Only a field that render_text() has moved into the new page gets the focus back. If its parent
  // is still the window, the new page does not show it.
  if (field_focused && focused && focused->parentWidget() != this) {
    focused->setFocus(Qt::OtherFocusReason);
  } else if (!focused_control.isEmpty()) {
    for (auto* w : holder->findChildren<QWidget*>(focused_control)) {
      // Several widgets can carry the same name. Those that cannot take the focus and those about
      // to be deleted are passed over, and the first one left gets it.
      if (w->focusPolicy() == Qt::NoFocus || w->property("kova-retired").toBool()) continue;
      w->setFocus(Qt::OtherFocusReason);
      break;
    }
  }
}

QWidget* SettingsWindow::render_about(QWidget* parent) {
  auto* about = new QWidget(parent);
  framework::set_element_id(about, "settings-about");
  // The about content is capped in width, and the same limit is passed to render_setting() for the
  // update rows so that their columns are worked out for this box.
  about->setMaximumWidth(settings_pages::kAboutMaxWidth);
  auto* column = column_layout(about, 0);

  auto* identity = new QWidget(about);
  auto* line = new QHBoxLayout(identity);
  line->setContentsMargins(0, 0, 0, 14);
  line->setSpacing(14);
  line->addWidget(new AppIcon(54, identity));
  auto* name_row = new QHBoxLayout;
  name_row->setSpacing(9);
  auto* name = new ThemedLabel("Kova", TextRole::Heading, 18, 700, identity);
  name->setWordWrap(false);
  name->setObjectName("settings-product");
  name_row->addWidget(name);
  name_row->addWidget(new VersionPill("v" + qs(updates::running_version()), identity), 0, Qt::AlignVCenter);
  name_row->addStretch(1);
  line->addLayout(name_row, 1);
  column->addWidget(identity);

  // Both facts get the name width worked out from the two names together, so their descriptions
  // start at the same x whatever the language.
  const int fact_names = about_fact_name_width({i18n::ui_qtext("settings.aboutPurpose"), i18n::ui_qtext("settings.aboutPlatforms")});
  column->addWidget(render_about_fact(i18n::ui_qtext("settings.aboutPurpose"), i18n::ui_qtext("settings.aboutPurposeDescription"),
                                      about, fact_names));
  column->addWidget(render_about_fact(i18n::ui_qtext("settings.aboutPlatforms"),
                                      i18n::ui_qtext("settings.aboutPlatformsDescription"), about, fact_names));

  auto* cards = new QWidget(about);
  framework::set_element_id(cards, "settings-project-cards");
  // Measured on the whole window, not on the content area: at 520 px the two cards are stacked, at
  // 521 px they stand side by side.
  const bool stack = width() <= 520;
  auto* card_row = new QBoxLayout(stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, cards);
  card_row->setContentsMargins(0, 16, 0, 0);
  card_row->setSpacing(10);
  card_row->addWidget(new LinkCard("repository", i18n::ui_qtext("settings.repository"), i18n::ui_qtext("settings.repositoryDescription"),
                                   components::Icon::Github, repository_url(), cards));
  card_row->addWidget(new LinkCard("issue", i18n::ui_qtext("settings.issue"), i18n::ui_qtext("settings.issueDescription"),
                                   components::Icon::CircleDot, new_issue_url(), cards));
  column->addWidget(cards);

  // The two update settings, as rows; the first keeps its top border off the cards.
  auto* updates_box = new QWidget(about);
  auto* update_rows = column_layout(updates_box, 0);
  update_rows->setContentsMargins(0, 16, 0, 0);
  for (const auto& item : settings_pages::update_items()) update_rows->addWidget(render_setting(item, updates_box, settings_pages::kAboutMaxWidth));
  column->addWidget(updates_box);
  return about;
}

QWidget* SettingsWindow::render_setting(const SettingItem& item, QWidget* parent, double max_content) {
  // The theme cards need the full width, so this kind skips the label and control columns
  // altogether.
  if (item.control.kind == ControlKind::ColorTheme) return render_theme_section(parent);
  auto widths = settings_pages::row_widths(width(), item.key, nav_column_width(width()), max_content);
  // A segmented select whose last segment would wrap alone takes room from the label column
  // (down to 160 px) to keep its segments on one line.
  const auto& choices = item.control.choices;
  // Covers the selects that are drawn as segments, those with two to four choices. Five or more
  // become a drop-down in render_control(), and the layout select is drawn as cards.
  if (item.control.kind == ControlKind::Select && !widths.stacked && choices.size() > 1 && choices.size() < 5 &&
      item.key != "documentNavigationLayout") {
    // Starts at 1 so that the width handed to the segment calculations is not zero even when the
    // labels are empty.
    int widest = 1;
    for (const auto& choice : choices) widest = std::max(widest, segment_estimate(i18n::ui_qtext(choice.label)));
    constexpr double kNarrowestLabel = 160, kColumnGap = 24;
    // The upper limit is what remains beside the narrowest label and the gap: with 600 px of
    // content it is 600 - 160 - 24 = 416 px. The clamp to 0 covers content narrower than those two
    // together.
    widths.control = segment_control_width(choices.size(), widths.control,
                                           std::max(0.0, widths.content - kNarrowestLabel - kColumnGap), widest);
  }
  auto* row = new SettingRow(item.key, widths, parent);
  auto* label = new ThemedLabel(i18n::ui_qtext(item.label), TextRole::Primary, 14, 650, row);
  framework::set_element_id(label, keyed_element_id("setting-label", item.key));
  // A setting that is not fully supported keeps its row, and the tooltip on its label gives the
  // reason.
  if (item.support.kind != settings_pages::SupportKind::Full) {
    const std::string reason(i18n::ui_text(item.support.reason));
    const std::string tip = i18n::fill_placeholders(
        i18n::ui_text("settings.supportScope"), {{"reason", reason}});
    framework::set_widget_tooltip(label, QString::fromStdString(tip));
  }
  row->label_column()->addWidget(label);
  if (!item.description.empty()) {
    const QString description = i18n::ui_qtext(item.description);
    // A key the catalogue lacks reads as itself: no description then.
    if (!description.isEmpty() && description != QString::fromStdString(item.description)) {
      auto* d = new ThemedLabel(description, TextRole::Muted, 13, 400, row);
      framework::set_element_id(d, keyed_element_id("setting-description", item.key));
      row->label_column()->addWidget(d);
    }
  }
  // Errors are stored under the item's key by validate_quick_insert() as text keys, and translated
  // here, so they follow a change of language.
  if (auto it = state_.field_errors.find(item.key); it != state_.field_errors.end()) {
    auto* e = new ThemedLabel(i18n::ui_qtext(it->second), TextRole::Error, 13, 400, row);
    framework::set_element_id(e, keyed_element_id("setting-error", item.key));
    row->label_column()->addWidget(e);
  }
  row->set_control(render_control(item, widths, row));
  return row;
}

QWidget* SettingsWindow::render_control(const SettingItem& item, const settings_pages::RowWidths& widths,
                                        QWidget* parent) {
  const Settings& settings = installed_or_loaded_settings();
  const Json value = settings_pages::item_value(settings, item.key);
  const bool enabled = settings_pages::item_enabled(item, settings);
  const int width = static_cast<int>(widths.control);
  const std::string key = item.key;
  QWidget* control = nullptr;
  // Says whether the finished control still has to be dimmed at the end. Branches that draw their
  // own disabled look, or that are not dimmed at all, set it to false, which also avoids dimming a
  // control twice.
  bool dim = !enabled;
  switch (item.control.kind) {
    case ControlKind::Toggle: {
      const bool on = value.is_boolean() && value.get<bool>();
      float position = on ? 1.f : 0.f;
      if (enabled) {
        // The motion is kept in state_ under the item's key because the switch itself is replaced
        // by the rebuild that follows each change. A toggle seen for the first time starts at rest
        // in its stored position, so opening a page does not set it moving.
        auto [it, fresh] = state_.toggle_motion.try_emplace(key);
        if (fresh) {
          it->second.duration = std::chrono::milliseconds(150);
          it->second.from = it->second.target = position;
        }
        it->second.set_target(on, components::motion::reduce_motion(), components::motion::Millis(160));
        // Taken in the middle of the motion if one is running, so the new switch starts where the
        // old one stood; animate_toggles() carries it on from there.
        position = it->second.value();
      }
      auto* sw = new components::Switch(keyed_element_id("toggle", key), position, parent);
      // Passes the state that is shown now; toggle_setting() stores its opposite.
      if (enabled) connect(sw, &QAbstractButton::clicked, this, [this, key, on] { toggle_setting(key, on); });
      control = sw;
      break;
    }
    case ControlKind::Select: {
      const auto& choices = item.control.choices;
      auto current = [&](const std::string& v) { return value.is_string() && value.get_ref<const std::string&>() == v; };
      if (key == "documentNavigationLayout") {
        auto* row = new QWidget(parent);
        row->setFixedWidth(width);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        for (const auto& choice : choices) {
          auto* card = new LayoutCard(choice.value, i18n::ui_qtext(choice.label), current(choice.value), row);
          const std::string chosen = choice.value;
          connect(card, &QAbstractButton::clicked, this, [this, chosen] { choose_layout(chosen); });
          // Equal stretch factors share the width left after the 10 px gaps evenly among the
          // cards.
          line->addWidget(card, 1);
        }
        control = row;
        dim = false;  // always enabled
      } else if (choices.size() >= 5) {
        auto* wrap = new QWidget(parent);
        framework::set_element_id(wrap, keyed_element_id("select-wrap", key));
        auto* l = new QHBoxLayout(wrap);
        l->setContentsMargins(0, 0, 0, 0);
        auto* select = new components::Select(keyed_element_id("select", key), choice_label(item, value), width, wrap);
        l->addWidget(select);
        if (enabled) {
          // A second click leaves the menu open.
          connect(select, &QAbstractButton::clicked, this, [this, key] {
            // Opening goes through state_, so a menu that is already open for this key is left as
            // it is.
            if (state_.open_select != key) open_select_menu(key);
          });
          // Only enabled drop-downs are registered. sync_select() looks them up here, so it cannot
          // open a menu on a disabled one.
          selects_[key] = select;
        } else {
          select->setEnabled(false);
        }
        control = wrap;
        if (!enabled) {
          // The drop-down is dimmed directly, and the flag is then cleared so that its wrapper is
          // not dimmed on top of that.
          dim_control(select);
          dim = false;
        }
      } else {
        int widest = 1;
        for (const auto& choice : choices) widest = std::max(widest, segment_estimate(i18n::ui_qtext(choice.label)));
        const std::size_t per_line = segments_per_line(choices.size(), width, widest);
        auto* group = new SegmentGroup(keyed_element_id("select", key), parent);
        group->setFixedWidth(width);
        auto* lines = new QVBoxLayout(group);
        lines->setContentsMargins(4, 4, 4, 4);
        lines->setSpacing(4);
        // Closing to the tray needs a tray the desktop offers.
        const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
        QHBoxLayout* line = nullptr;
        for (std::size_t i = 0; i < choices.size(); ++i) {
          // Starts a new line after each per_line segments. Four choices at three a line give one
          // full line and a second with a single segment; the loop below then adds two stretches,
          // for i = 4 and 5, and stops at 6.
          if (i % per_line == 0) {
            line = new QHBoxLayout;
            line->setSpacing(4);
            lines->addLayout(line);
          }
          const auto& choice = choices[i];
          // Without a tray this one choice is blocked while the rest of the row stays usable.
          const bool blocked = key == "closeWindowBehavior" && choice.value == "close-to-tray" && !tray;
          const bool on = enabled && !blocked;
          auto* segment = new components::Segment(keyed_element_id(key, choice.value), i18n::ui_qtext(choice.label),
                                                  current(choice.value), on, group);
          if (on) {
            const std::string chosen = choice.value;
            connect(segment, &QAbstractButton::clicked, this, [this, key, chosen] { choose_segment(key, chosen); });
          } else if (enabled) {
            // Reached only for the blocked segment of an enabled row, which also explains itself
            // in a tooltip. When the whole row is disabled the group is dimmed once at the end
            // instead.
            dim_control(segment);
            framework::set_widget_tooltip(segment, i18n::ui_qtext("tray.linuxUnavailable"));
          }
          line->addWidget(segment, 1);
        }
        // Fill the last line so each segment keeps the width of a full line's share.
        for (std::size_t i = choices.size(); i % per_line != 0; ++i) line->addStretch(1);
        control = group;
      }
      break;
    }
    case ControlKind::Slider: {
      const QString text = slider_text(item, value);
      if (!enabled) {
        // A disabled slider is replaced by a plain box with its value, so there is nothing to drag
        // or to reach with the keys.
        control = new components::settings_pages::ValueBox(text.toStdString(), static_cast<float>(width), parent);
        framework::set_element_id(control, keyed_element_id("value", key));
        control->setProperty("kova-disabled", true);
        dim = false;
        break;
      }
      auto* row = new QWidget(parent);
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 0, 0, 0);
      line->setSpacing(12);
      // A copy, because the callback below lives as long as the slider and should not depend on a
      // reference to the item.
      const auto c = item.control;
      QPointer<SettingsWindow> self(this);
      auto* slider = components::slider(
          keyed_element_id("slider", key), components::slider_style(components::SliderLook::Large, theme::current()),
          slider_fraction_of(item, value),
          [self, key, c](double f, bool dragging) {
            if (self) self->slider_changed(key, c.min, c.max, c.step, f, dragging);
          },
          row);
      // The 86 px are the 12 px gap and the 74 px value label, so a 300 px control gives a slider
      // of 214 px. It is never narrower than 16 px.
      slider->setFixedSize(std::max(16, width - 86), 24);
      // Slider positions are fractions of the range, so the step is converted: a step of 5 from 0
      // to 100 becomes 0.05. An empty range would divide by zero and gets 1 instead.
      slider->set_key_step(c.max > c.min ? c.step / (c.max - c.min) : 1);
      line->addWidget(slider);
      auto* shown = new ThemedLabel(text, TextRole::Muted, 13, 400, row);
      framework::set_element_id(shown, keyed_element_id("slider-value", key));
      shown->setWordWrap(false);
      shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // A fixed width keeps the slider's neighbour from changing size as the number gains or loses
      // digits during a drag.
      shown->setFixedWidth(74);
      line->addWidget(shown);
      control = row;
      break;
    }
    case ControlKind::Text:
      control = render_text(item, text_width(item, width), enabled, parent);
      dim = false;
      break;
    case ControlKind::Number: {
      auto* row = new QWidget(parent);
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 0, 0, 0);
      line->setSpacing(10);
      auto* box = new components::settings_pages::ValueBox(number_text(value), static_cast<float>(std::min(width, 180)), row);
      framework::set_element_id(box, keyed_element_id("value", key));
      // This kind is shown and not edited: the box carries the disabled mark whether or not the
      // setting is enabled.
      box->setProperty("kova-disabled", true);
      line->addWidget(box);
      auto* unit = new ThemedLabel(i18n::ui_qtext(item.control.unit), TextRole::Muted, 13, 400, row);
      unit->setWordWrap(false);
      line->addWidget(unit);
      control = row;
      dim = false;
      break;
    }
    case ControlKind::FontSelect:
      control = render_font_select(item, value, width, parent);
      break;
    case ControlKind::ColorTheme:
      // render_setting() returns the theme section before it gets this far. The empty widget keeps
      // the pointer valid for the dimming and the caller below.
      control = new QWidget(parent);
      break;
    case ControlKind::Action:
      dim = false;
      if (key == "imageConnectionTest") {
        auto* box = new QWidget(parent);
        auto* column = column_layout(box, 6);
        // The running test is recorded in the app-wide handle and not in this view, because the
        // test is started by a static function and its result arrives later.
        const bool busy = [] {
          auto* h = framework::App::get().try_global<SettingsWindowHandle>();
          return h && h->connection_test;
        }();
        auto* button = new components::Button("image-connection-test",
                                              i18n::ui_qtext(busy ? "settings.checking" : item.control.action_label),
                                              std::nullopt,
                                              busy ? components::ButtonVariant::Disabled : components::ButtonVariant::Secondary,
                                              box);
        // The slot captures nothing since start_connection_test() is static. While a test runs it
        // is not connected, so a second test cannot be started from here.
        if (!busy) connect(button, &QAbstractButton::clicked, this, [] { start_connection_test(); });
        column->addWidget(button, 0, Qt::AlignRight);
        auto* h = framework::App::get().try_global<SettingsWindowHandle>();
        if (h && h->connection_result) {
          auto* result = new ThemedLabel(QString::fromStdString(*h->connection_result), TextRole::Muted, 12, 400, box);
          result->setObjectName("image-connection-result");
          column->addWidget(result, 0, Qt::AlignRight);
        }
        control = box;
      } else if (key == "updateCheck") {
        const UpdateButton state = update_button(framework::App::get().try_global<updates::Updates>(), item.control.action_label);
        QString label = state.toolbar_key
                            ? qs(i18n::ui_text(state.label_key, i18n::Catalogue::Toolbar))
                            : i18n::ui_qtext(state.label_key);
        // A negative progress means there is none to show, and the label is used as it is.
        // Otherwise the number takes the place of {progress} in the text.
        if (state.progress >= 0) {
          label = qs(i18n::fill_placeholders(label.toStdString(), {{"progress", std::to_string(state.progress)}}));
        }
        auto* button = new components::Button("update-check", label, std::nullopt,
                                              state.clickable ? components::ButtonVariant::Secondary
                                                              : components::ButtonVariant::Disabled,
                                              parent);
        if (state.clickable) connect(button, &QAbstractButton::clicked, this, [this] { check_updates_clicked(); });
        control = button;
      } else if (key == "clearAppData" || key == "resetSettings") {
        control = render_data_action(item, parent);
      } else if (key == "markdownAssociation" || key == "contextMenuRegistration") {
        control = render_shell_actions(item, width, parent);
      } else {
        // Any action key not handled above gets a control that says it is not supported, so a new
        // key in the tables still produces a row.
        control = render_unavailable_action(key, i18n::ui_qtext(item.control.action_label), i18n::ui_qtext("settings.unsupported"),
                                            parent);
        control->setMaximumWidth(width);
      }
      break;
    case ControlKind::Future:
      control = new Pill(keyed_element_id("future", key), i18n::ui_qtext("settings.future"), Pill::Look::Muted, parent);
      dim = false;
      break;
  }
  if (dim) dim_control(control);
  return control;
}

QWidget* SettingsWindow::render_text(const SettingItem& item, double width, bool enabled, QWidget* parent) {
  const Settings& settings = installed_or_loaded_settings();
  const Json value = settings_pages::item_value(settings, item.key);
  const std::string placeholder =
      item.control.placeholder.empty() ? std::string() : i18n::ui_qtext(item.control.placeholder).toStdString();
  if (!enabled) {
    const bool has = value.is_string() && !value.get_ref<const std::string&>().empty();
    // An empty or missing value shows the placeholder, so the box is not blank when a placeholder
    // exists.
    auto* box = new components::settings_pages::ValueBox(has ? value.get<std::string>() : placeholder,
                                                         static_cast<float>(width), parent);
    framework::set_element_id(box, keyed_element_id("value", item.key));
    box->setProperty("kova-disabled", true);
    return box;
  }
  // The first visit creates an empty slot for the key, and later rebuilds find the same view in
  // it. Reusing the view keeps the text, the caret and a composition in progress while the page
  // around it is replaced.
  auto& slot = text_fields_[item.key];
  if (!slot) {
    auto* view = new components::text_field::TextFieldView(placeholder, this);
    framework::set_element_id(view, keyed_element_id("text-field", item.key));
    view->make_tab_stop();
    const std::string text = value.is_string() ? value.get<std::string>() : std::string();
    view->field().set_text(text);
    // An empty range at the end of the text puts the caret there: for "hello" it is {5, 5}.
    view->field().set_selected_range({text.size(), text.size()});
    // Subscribed after the first fill, which is the stored text itself.
    const std::string key = item.key;
    QPointer<SettingsWindow> self(this);
    view->field()
        .events.subscribe(this,
                          [self, key](const components::text_field::TextFieldEvent& e) {
                            // Other kinds of event are ignored. The key is held by value and the
                            // view through a QPointer, since the subscription is detached and not
                            // tied to this call.
                            if (self && e.kind == components::text_field::TextFieldEvent::Changed)
                              self->validate_quick_insert(key);
                          })
        .detach();
    slot = view;
  } else {
    // A kept field is not filled again from the store. Only the placeholder is renewed, as the
    // language may have changed.
    slot->field().set_placeholder(placeholder);
  }
  slot->setFixedWidth(static_cast<int>(width));
  // setParent() hides a widget, so the show() after it is needed even for a field that was visible
  // before.
  slot->setParent(parent);
  slot->show();
  return slot;
}

// The colour theme section: title, the cards two a line (one in a narrow content area), the
// import and export buttons, and the catalogue's state below them.
QWidget* SettingsWindow::render_theme_section(QWidget* parent) {
  auto* section = new ThemeSection(parent);
  framework::set_element_id(section, "settings-color-theme");
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 12, 0, 12);
  column->setSpacing(12);
  auto* title = new ThemedLabel(i18n::ui_qtext("settings.colorThemeId.label"), TextRole::Primary, 14, 650, section);
  column->addWidget(title);
  const std::string language(i18n::interface_language());
  const auto* catalog = framework::App::get().try_global<ThemeCatalog>();
  const std::string selected = installed_or_loaded_settings().string_value("colorThemeId");
  // With no stored theme the card of the default id is marked as chosen, so the section does not
  // appear without a selection.
  const std::string chosen = selected.empty() ? "kova-default" : selected;
  const int columns = theme_columns(width());
  auto* grid_box = new QWidget(section);
  auto* grid = new QGridLayout(grid_box);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(12);
  // Equal stretch keeps the columns the same width, even when the last line is not full.
  for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
  if (catalog) {
    int i = 0;
    for (const auto& theme : catalog->themes) {
      auto* card = components::settings_pages::theme_card(
          *theme, chosen, language,
          [](const records::Variant& v, const Theme&) -> QWidget* { return new components::ThemeTokenPreview(v); },
          grid_box);
      // Fills the grid line by line: with two columns the card with i = 3 goes to row 1, column 1.
      grid->addWidget(card, i / columns, i % columns);
      ++i;
    }
  }
  column->addWidget(grid_box);
  // While the catalogue is being worked on both buttons are disabled and left unconnected, so no
  // second import or export can start. A missing catalogue counts as not busy.
  const bool busy = catalog && catalog->busy;
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  const auto variant = busy ? components::ButtonVariant::Disabled : components::ButtonVariant::Secondary;
  auto* import_button = new components::Button("import-theme", i18n::ui_qtext("settings.themeImport"), std::nullopt, variant, section);
  auto* export_button = new components::Button("export-theme", i18n::ui_qtext("settings.themeExport"), std::nullopt, variant, section);
  if (!busy) {
    connect(import_button, &QAbstractButton::clicked, this, [] { ThemeCatalog::import_theme(); });
    connect(export_button, &QAbstractButton::clicked, this, [] { ThemeCatalog::export_theme(); });
  }
  buttons->addWidget(import_button);
  buttons->addWidget(export_button);
  buttons->addStretch(1);
  column->addLayout(buttons);
  if (busy) {
    auto* working = new ThemedLabel(i18n::ui_qtext("settings.themeWorking"), TextRole::Muted, 12, 400, section);
    working->setObjectName("settings-theme-working");
    column->addWidget(working);
  }
  if (catalog && !catalog->messages.empty()) {
    QStringList lines;
    // The messages are stored untranslated and rendered here, one to a line, in the language of
    // this build.
    for (const auto& m : catalog->messages) lines << qs(i18n_message::render(m, language));
    auto* problems = new ThemedLabel(lines.join('\n'), TextRole::Muted, 12, 400, section);
    problems->setObjectName("settings-theme-messages");
    column->addWidget(problems);
  }
  return section;
}

// Keeps the switches moving toward their targets, one frame at a time.
void SettingsWindow::animate_toggles() {
  // At most one frame request is pending at a time. render() calls this on each complete pass, and
  // without the flag the requests would pile up and each would start its own chain.
  if (animating_toggles_) return;
  bool running = false;
  for (const auto& [key, fade] : state_.toggle_motion) running = running || fade.is_running();
  if (!running || !page_) return;
  animating_toggles_ = true;
  QPointer<SettingsWindow> self(this);
  framework::request_animation_frame(this, [self] {
    if (!self) return;
    // Cleared before the call at the end of this callback, which would otherwise return at once
    // and stop the motion after one frame.
    self->animating_toggles_ = false;
    if (!self->page_) return;
    for (const auto& [key, fade] : self->state_.toggle_motion) {
      // The switch is looked up anew in each frame because the page may have been rebuilt in
      // between. A toggle whose switch is not on the page gives null and is skipped.
      auto* sw = dynamic_cast<components::Switch*>(
          static_cast<QObject*>(framework::find_element(self->page_, keyed_element_id("toggle", key)).object));
      if (sw) sw->set_progress(fade.value());
    }
    self->animate_toggles();
  });
}

void SettingsWindow::layout_frame() {
  const bool narrow = settings_pages::is_narrow(width());
  // The column's width sets the left edge of the header and the content, so it is worked out once
  // and used for all three.
  const int nav_w = nav_column_width(width());
  nav_->setGeometry(0, 0, nav_w, height());
  if (auto* area = static_cast<QWidget*>(framework::find_element(nav_, "settings-nav-drag-area").object)) {
    area->setGeometry(0, 0, nav_w - 1, kBarHeight - 1);
    for (QObject* child : area->children()) {
      auto* w = qobject_cast<QWidget*>(child);
      // Replaced widgets stay among the children until they are deleted and must not be given a
      // place.
      if (!w || w->property("kova-retired").toBool()) continue;
      if (framework::element_id(w) == "settings-nav-drag") {
        w->setGeometry(area->rect());
        // The drag area fills the whole header, so it is kept below the icon and the title.
        w->lower();
      } else if (dynamic_cast<AppIcon*>(w)) {
        // A narrow column centres the 22 px icon; a wide one puts it 14 px from the left.
        // Vertically it is at (42 - 1 - 22) / 2 = 9 in whole pixels.
        w->move(narrow ? (nav_w - 1 - 22) / 2 : 14, (kBarHeight - 1 - 22) / 2);
      } else {
        const int h = w->sizeHint().height();
        // The title starts after the margin, the icon and a gap, at 14 + 22 + 8 = 44, and keeps 14
        // px free on the right. A 200 px column leaves it 200 - 1 - 44 - 14 = 141 px.
        w->setGeometry(14 + 22 + 8, (kBarHeight - 1 - h) / 2, std::max(0, nav_w - 1 - 14 - 22 - 8 - 14), h);
      }
    }
  }
  if (auto* list = static_cast<QWidget*>(framework::find_element(nav_, "settings-nav-list").object)) {
    list->setGeometry(0, kBarHeight, nav_w - 1, std::max(0, height() - kBarHeight));
    int y = 12;
    for (QObject* child : list->children()) {
      auto* entry = dynamic_cast<NavEntry*>(child);
      // Skipping the replaced entries before y moves on keeps them from leaving gaps between the
      // new ones.
      if (!entry || entry->property("kova-retired").toBool()) continue;
      entry->setGeometry(10, y, nav_w - 1 - 20, NavEntry::kHeight);
      y += NavEntry::kHeight + 4;
    }
  }
  header_->setGeometry(nav_w, 0, width() - nav_w, kBarHeight);
  for (QObject* child : header_->children())
    if (framework::element_id(child) == "settings-header-drag") static_cast<QWidget*>(child)->setGeometry(header_->rect());
  window_chrome::place_caption_buttons(caption_, QRect(0, 0, header_->width(), kCaptionHeight));
  content_->setGeometry(nav_w, kBarHeight, width() - nav_w, std::max(0, height() - kBarHeight));
  const double pad = narrow ? 16 : 24;
  const bool shortcuts = state_.page == settings_pages::kShortcutsPage;
  // The shortcut page fills the area to its edges and gets no padding. update_content_height()
  // subtracts the same padding, so the two places must be changed together.
  content_->set_padding(shortcuts ? QMarginsF() : QMarginsF(pad, pad, pad, pad));
  // Needs the new width of content_, so it follows the setGeometry() call above.
  update_content_height();
  auto* w = qobject_cast<framework::Window*>(window());
  // Hidden only in a framework window that draws its own frame while its resize zones are
  // inactive; in all other cases the strip is there.
  guard_->setVisible(!w || w->resize_zones_active() || !w->custom_chrome());
  guard_->setGeometry(0, 0, width(), framework::kTopResizeBand);
  guard_->raise();
  if (shortcut_layer_) {
    // Raised after the guard, so an open shortcut popup covers the resize strip as well as the
    // page.
    shortcut_layer_->setGeometry(rect());
    if (shortcut_layer_->isVisible()) shortcut_layer_->raise();
  }
}

void SettingsWindow::update_content_height() {
  if (!page_) return;
  // The sum of the left and right padding set in layout_frame(): twice 16 is 32 when narrow, twice
  // 24 is 48 otherwise.
  const double pad = state_.page == settings_pages::kShortcutsPage ? 0 : (settings_pages::is_narrow(width()) ? 32 : 48);
  const int inner = std::max(0, static_cast<int>(content_->width() - pad));
  // The column stops growing at the maximum width; a wider window leaves the rest of the area
  // empty.
  const int column_w = std::min(inner, settings_pages::kContentMaxWidth);
  int h = 0;
  if (auto* column = static_cast<QWidget*>(framework::find_element(page_, "settings-column").object)) {
    // The height is asked for at the final width, because wrapped text makes it depend on that
    // width.
    h = layout_height(column, column_w);
    column->setGeometry(0, 0, column_w, h);
  } else {
    // A page without the column is the shortcut page. It gets exactly the visible height, so the
    // outer container has nothing to scroll and the page's own list does it.
    h = static_cast<int>(content_->height());
  }
  content_->set_content_height(static_cast<float>(h));
}

void SettingsWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The row widths follow the width: a new width is a new render.
  if (built_ && built_->width != width()) {
    // The signature contains the width, so this rebuilds the page and lays out the frame as well.
    render();
  } else {
    // With the width unchanged, or before anything was built, moving the parts is enough.
    layout_frame();
  }
}

void SettingsWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // After either change the window may answer differently when layout_frame() asks whether the top
  // resize strip is needed.
  if (event->type() == QEvent::WindowStateChange || event->type() == QEvent::ParentChange) layout_frame();
}

void SettingsWindow::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  QPainter p(this);
  p.fillRect(rect(), to_qcolor(t.background));
  // Every refresh of the windows repaints the root: the store may have changed.
  if (!in_render_ && (!built_ || !(signature() == *built_) || state_.title_language != i18n::interface_language()))
    model_.notify();
  // The theme's transition blends over several frames.
  if (ThemeTransition::is_animating()) {
    QPointer<SettingsWindow> self(this);
    // The update() in this callback brings another paintEvent(), which asks for the next frame
    // while the transition lasts. The chain ends by itself with the transition.
    framework::request_animation_frame(this, [self] {
      if (!self) return;
      self->update();
      // The child widgets take their colours from the theme when they paint, so they are asked to
      // repaint in each frame too.
      for (QWidget* w : self->findChildren<QWidget*>()) w->update();
    });
  }
}

// ---- state changes -------------------------------------------------------------------

void SettingsWindow::select_page(std::size_t index) {
  // An index past the last page is brought down to it, so the table lookup in build_page() stays
  // in range.
  state_.page = std::min(index, settings_pages::kPageCount - 1);
  shortcut_page::close_popup(state_);
  state_.focus_before_popup = nullptr;  // dropped without moving the focus
  state_.open_select.reset();
  close_font_picker();
  // Without the stored motions the switches of the new page start at rest in their positions.
  state_.toggle_motion.clear();
  // With no signature to compare, the next render() rebuilds both the frame and the page, even if
  // the same page is selected again.
  built_.reset();
  render();
  // Comes after render(), since build_page() carries the old scroll position over to the new page.
  content_->set_offset(0);
}

bool SettingsWindow::dismiss() {
  // A composition counts for the fields only when the focus is inside the page. For the font
  // picker, dismiss_step() gets the plain composing flag.
  const bool field_composing = framework::is_composing() && framework::has_focus_within(content_);
  const DismissStep step = dismiss_step(state_, framework::is_composing(), field_composing);
  switch (step) {
    case DismissStep::ClearCapture:
      state_.shortcut_recording = {};
      state_.shortcut_errors.clear();
      // Clearing the capture leaves the recorder popup open, so the keyboard goes back to it for
      // another try.
      if (recorder_focus_) recorder_focus_->setFocus();
      model_.notify();
      break;
    case DismissStep::StopRecording: stop_shortcut_recording(); break;
    case DismissStep::ClosePicker: close_font_picker(); break;
    case DismissStep::CloseSelect: close_select_menu(); break;
    case DismissStep::PassToPicker:
    // Nothing is changed here; the key is left for the input method that is composing.
    case DismissStep::PassToField: break;
    case DismissStep::CloseWindow: {
      // Removed after this event, not from inside it.
      QPointer<QWidget> w(window());
      framework::foreground_executor().post([w] {
        if (w) w->close();
      });
      break;
    }
  }
  // The caller stops or passes on the key by this answer, which depends on the step alone.
  return dismiss_stops_event(step);
}

void SettingsWindow::open_select_menu(const std::string& key) {
  // The open menu is not part of the signature, so sync_select() is called directly and no rebuild
  // is needed.
  state_.open_select = key;
  sync_select();
}

void SettingsWindow::close_select_menu() {
  state_.open_select.reset();
  sync_select();
}

void SettingsWindow::choose_menu_entry(const std::string& key, const std::string& value) {
  // The menu is closed before the value is stored. The notification below rebuilds the page and
  // deletes the drop-down, and with open_select still set the menu would come back on the new one.
  state_.open_select.reset();
  sync_select();
  if (auto* settings = installed_settings()) settings->set_value(key, Json(value), true);
  model_.notify();
}

void SettingsWindow::toggle_setting(const std::string& key, bool shown) {
  // Stores the opposite of the state that was on screen at the click, not of the stored value.
  if (auto* settings = installed_settings()) settings->set_value(key, Json(!shown), true);
  model_.notify();
}

void SettingsWindow::slider_changed(const std::string& key, double min, double max, double step, double fraction,
                                    bool dragging) {
  const Json value = slider_value(min, max, step, fraction);
  // The last argument is false while the slider is being dragged and true for the change that ends
  // the drag.
  if (auto* settings = installed_settings()) settings->set_value(key, value, !dragging);
  // Must be settled before notify(): while active_slider is set, render() keeps the page and with
  // it the slider under the pointer, and once it is cleared the same call rebuilds the page.
  if (dragging) state_.active_slider = key;
  else state_.active_slider.reset();
  if (page_) {
    if (const SettingItem* item = settings_pages::find_item(key)) {
      // The value label is updated in place because no rebuild will do it during a drag.
      if (auto* shown = qobject_cast<QLabel*>(framework::find_element(page_, keyed_element_id("slider-value", key)).object))
        shown->setText(slider_text(*item, value));
    }
  }
  model_.notify();
}

void SettingsWindow::validate_quick_insert(const std::string& key) {
  auto it = text_fields_.find(key);
  if (it == text_fields_.end() || !it->second) return;
  auto& field = it->second->field();
  // The committed text comes with a later change.
  if (field.marked_range()) return;
  // Gives back whether the text is valid, the key of an error message and the value to store.
  const TextCheck check = check_text(key, field.text());
  const bool checked = key == "quickInsertTrigger" || key == "imageHandlingSettings.defaultImageWidth";
  if (checked) field.set_invalid(!check.valid);
  if (!check.valid) {
    // Text that fails the check is not stored, so the store keeps its last valid value while the
    // field keeps what was typed. render_setting() shows the error under the label.
    state_.field_errors[key] = std::string(check.error);
  } else {
    state_.field_errors.erase(key);
    // What is stored is the checked form, which can differ from the text in the field.
    if (auto* settings = installed_settings()) settings->set_value(key, Json(check.stored), true);
  }
  model_.notify();
}

void SettingsWindow::choose_segment(const std::string& key, const std::string& value) {
  if (auto* settings = installed_settings()) settings->set_value(key, Json(value), true);
  model_.notify();
}

void SettingsWindow::choose_layout(const std::string& value) { choose_segment("documentNavigationLayout", value); }

components::text_field::TextFieldView* SettingsWindow::text_field(const std::string& key) const {
  // A field exists from the first time its page was built with the item enabled. Before that the
  // result is null.
  auto it = text_fields_.find(key);
  return it == text_fields_.end() ? nullptr : it->second.data();
}

// The open drop-down follows state_.open_select: its menu lists the choices, the stored one
// checked; a press outside it or Escape closes it and the focus comes back to the window.
void SettingsWindow::sync_select() {
  components::Select* want = nullptr;
  if (state_.open_select) {
    // The key may name a drop-down that the current page does not have. want stays null then, and
    // the state is cleared below.
    if (auto it = selects_.find(*state_.open_select); it != selects_.end() && it->second) want = it->second;
  }
  if (open_select_widget_ && open_select_widget_ != want) {
    // The keyboard goes back to the drop-down it was in.
    QWidget* menu = open_select_widget_->menu();
    // Has to be decided before the menu closes, while its rows still hold the focus. If the focus
    // is elsewhere it is left there.
    if (QWidget* f = QApplication::focusWidget(); menu && f && (f == menu || menu->isAncestorOf(f))) {
      open_select_widget_->setFocus(Qt::PopupFocusReason);
    }
    open_select_widget_->set_open(false);
    open_select_widget_ = nullptr;
  }
  if (!want) {
    // Also reached when the wanted drop-down no longer exists. Clearing the key keeps the menu
    // from opening unasked when its page is shown again.
    state_.open_select.reset();
    return;
  }
  // A menu that is already open is left alone, so a render in the meantime does not reset the
  // highlighted row.
  if (want->is_open()) return;
  const SettingItem* item = settings_pages::find_item(*state_.open_select);
  if (!item) return;
  const Json value = settings_pages::item_value(installed_or_loaded_settings(), item->key);
  std::vector<QWidget*> options;
  // The open menu's rows, for its keys; the highlight is the row that has the keyboard.
  auto rows = std::make_shared<std::vector<QPointer<QWidget>>>();
  std::optional<std::size_t> checked_row;
  for (std::size_t i = 0; i < item->control.choices.size(); ++i) {
    const auto& choice = item->control.choices[i];
    const bool checked = value.is_string() && value.get_ref<const std::string&>() == choice.value;
    if (checked) checked_row = i;
    auto* row = new components::CheckRow(keyed_element_id(item->key, choice.value), i18n::ui_qtext(choice.label), checked);
    const std::string key = item->key, chosen = choice.value;
    connect(row, &QAbstractButton::clicked, this, [this, key, chosen] { choose_menu_entry(key, chosen); });
    options.push_back(row);
    // The rows are handed over to the menu below. The QPointers in this second list turn null when
    // the rows are deleted, which the key handler checks.
    rows->push_back(row);
  }
  QPointer<SettingsWindow> self(this);
  QPointer<components::Select> opened(want);
  want->set_open(true, std::move(options), [self, opened] {
    if (!self) return;
    // The state is cleared when the menu closes on its own, so the next render() does not open it
    // again.
    self->state_.open_select.reset();
    self->open_select_widget_ = nullptr;
    // If the drop-down already has the focus it keeps it. Otherwise the window takes it, so that
    // Escape and the other window keys still arrive.
    if (!(opened && opened->hasFocus())) self->setFocus();
    self->update();
  });
  open_select_widget_ = want;
  if (QWidget* menu = want->menu()) {
    const std::string key = item->key;
    std::vector<std::string> values;
    // The values are copied in the order of the rows, so a row's index can be used for both lists.
    for (const auto& choice : item->control.choices) values.push_back(choice.value);
    framework::take_menu_keys(menu, [self, rows, key, values](const std::string& pressed) {
      if (!self) return false;
      // The highlighted row is found from the focus at each key press. There is no separate index
      // that could disagree with what is shown.
      std::optional<std::size_t> lit;
      for (std::size_t i = 0; i < rows->size(); ++i)
        if ((*rows)[i] && (*rows)[i]->hasFocus()) lit = i;
      const auto step = framework::menu_key_step(pressed, lit, rows->size());
      using Kind = framework::MenuKeyStep::Kind;
      if (step.kind == Kind::Moved && (*rows)[*step.row]) (*rows)[*step.row]->setFocus(Qt::TabFocusReason);
      else if (step.kind == Kind::Run) self->choose_menu_entry(key, values[*step.row]);
      else if (step.kind == Kind::Close) self->close_select_menu();
      // True tells the menu that the key was used; keys that mean nothing here are passed on.
      return step.kind != Kind::None;
    });
    // The keyboard starts on the current choice.
    if (checked_row && (*rows)[*checked_row]) (*rows)[*checked_row]->setFocus(Qt::TabFocusReason);
  }
}

}  // namespace kova::settings_window
