// The settings window: one second top-level window with a navigation column of nine pages, a
// header with the page title and the caption buttons, and the selected page scrolling below.
//
//   SettingsWindow::open();                         // Ctrl+, and the title bar's Settings entry
//   auto* view = window->root_as<SettingsWindow>();
//   view->select_page(8);                           // About
//   view->dismiss();                                // what Escape does
//
// At most one exists; it never stays open alone (close_if_last_window runs after every window
// close). It keeps no copy of a setting: whenever the store changes, the next render rebuilds
// the page from the stored values.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/motion.h"
#include "framework/model.h"
#include "framework/observable.h"
#include "common/result.h"
#include "framework/task.h"
#include "i18n/i18n_message.h"
#include "image_import/image_import_control.h"
#include "chrome/window_chrome.h"
#include "settings_window/settings_pages.h"
#include "settings_window/shortcut_page.h"

namespace kova::framework {
class ScrollContainer;
class Window;
struct KeyDown;
}  // namespace kova::framework

namespace kova::components {
class Select;
}
namespace kova::settings_fonts {
class FontPicker;
}
namespace kova::components::text_field {
class TextFieldView;
}

class QKeyEvent;

namespace kova::settings_window {

// Application-wide: the open settings window, or none (also once that window is gone).
struct SettingsWindowHandle {
  QPointer<framework::Window> window;
  // The image handling page's connection test: the running test's control (none when idle)
  // and the result text shown under its button.
  std::shared_ptr<image_import::ImageImportControl> connection_test;
  std::optional<std::string> connection_result;
};

inline constexpr int kWindowWidth = 860, kWindowHeight = 620;
inline constexpr int kMinimumWidth = 760, kMinimumHeight = 520;

// The state the window keeps for its pages; every setting itself lives in the store. The
// shortcut page's own state is the base.
struct SettingsWindowState : ShortcutPageState {
  std::size_t page = 0;        // into settings_pages::categories()
  std::string title_language;  // the language the title was last translated into
  QPointer<QWidget> focus_before_popup;  // where the focus goes back when a shortcut popup closes
  // The rows.
  std::map<std::string, components::motion::Fade> toggle_motion;  // per switch key
  std::map<std::string, std::string> field_errors;  // setting key -> message key
  std::optional<std::string> open_select;           // the key of the open drop-down
  std::optional<std::string> active_slider;
  std::optional<std::string> font_picker;           // the key the open font picker serves
  // The desktop integration rows: the row whose action runs, the row of the last outcome and
  // that outcome (a message key, or the failure).
  std::optional<std::string> shell_action_row;
  std::string shell_status_row;
  std::optional<BasicResult<std::string, LocalizedMessage>> shell_status;
};

// What Escape does, the first that applies.
enum class DismissStep : std::uint8_t {
  ClearCapture,   // end the shortcut recording, back to the recorder
  StopRecording,  // close the shortcut page's popup
  PassToPicker,   // the picker's search field ends its composition
  ClosePicker,
  CloseSelect,
  PassToField,    // a settings text field ends its composition
  CloseWindow,
};
DismissStep dismiss_step(const SettingsWindowState& state, bool picker_composing, bool field_composing);
// Whether the key goes no further after the step.
inline bool dismiss_stops_event(DismissStep step) {
  return step != DismissStep::PassToPicker && step != DismissStep::PassToField;
}

// The navigation column's width in a window `window_width` wide: its widest title, in the
// interface language and the window's face, fits (settings_pages::nav_width).
int nav_column_width(double window_width);
// The window's font family: the stored uiFontFamily, untrimmed, when it holds anything but
// white space; else the resolved interface family.
std::string ui_font_family(std::string_view stored, std::string_view resolved);
// The header's title key: "settings.aboutTitle" on the About page, else the page's title.
std::string_view header_title_key(std::size_t page);
// The project's repository page and its new-issue form.
std::string repository_url();
std::string new_issue_url();

class SettingsWindow : public QWidget {
  Q_OBJECT

 public:
  // Opens the settings window, or focuses it when it is open.
  static void open();
  // Run after any window has closed, with the windows still open: the settings window never
  // stays open alone. A handle whose window is no longer open is emptied; a close that
  // fails is written to standard error and the handle kept.
  static void close_if_last_window(const std::vector<framework::Window*>& open_windows);
  // The "Test connection" button: tests the stored image handling settings on a background
  // task and shows the outcome, unless the settings changed meanwhile. Needs the open window.
  static void start_connection_test();

  explicit SettingsWindow(QWidget* parent = nullptr);
  ~SettingsWindow() override;

  const SettingsWindowState& state() const { return state_; }
  // The focus handle of the whole window (the view itself).
  QWidget* focus_handle() { return this; }

  // A navigation entry's click: shows the page (the current one too), drops the shortcut
  // page's transient state, closes the drop-down and the font picker, scrolls to the top.
  void select_page(std::size_t index);
  // Escape: clears the innermost open state, else closes the window. True when it took the key.
  bool dismiss();
  // The shortcut page (settings_shortcut_page.cpp). Opening a popup remembers the focus and
  // gives it to the recorder; closing one gives the focus back.
  void begin_shortcut_recording(ShortcutPopup popup);
  void stop_shortcut_recording();
  // The capture-phase key handler: Tab moves the focus on the shortcut page; while the recorder
  // has the focus and records, every key press is its own. True when it took the key.
  bool record_shortcut_key(const framework::KeyDown& key);
  // Tab inside an open shortcut popup: the next (or previous) of its controls, wrapping.
  void step_popup_focus(bool forward);
  void add_shortcut_binding();
  void apply_shortcut_bindings(const std::string& id, const std::vector<std::string>& bindings);
  // The recorder: the focus handle the open popup's panel tracks.
  QWidget* recorder_focus() const { return recorder_focus_; }
  // Drop-downs of the rows.
  void open_select_menu(const std::string& key);
  void close_select_menu();
  void choose_menu_entry(const std::string& key, const std::string& value);
  // The row controls' handlers; each stores through the settings store and redraws.
  // A switch's click: the opposite of the value it showed, written at once.
  void toggle_setting(const std::string& key, bool shown);
  // A slider's report: stored in memory while the drag goes on, written when it ends.
  void slider_changed(const std::string& key, double min, double max, double step, double fraction, bool dragging);
  // A text field's change: ignored while composing; the trigger and the image width are
  // checked first and a refused text is never stored.
  void validate_quick_insert(const std::string& key);
  void choose_segment(const std::string& key, const std::string& value);
  void choose_layout(const std::string& value);
  // The text field of a text row, made at its first drawing and kept while the window lives.
  components::text_field::TextFieldView* text_field(const std::string& key) const;

  // The font fields: opens the picker for `key` (nothing when it serves that key already,
  // another key's picker is replaced), and closes it.
  void open_font_picker(const std::string& key);
  void close_font_picker();
  settings_fonts::FontPicker* font_picker() const;
  // The data rows: kind 1 restores the default settings, 2 clears usage data; both only after
  // the pre-check and the user's confirmation, then through the quit.
  void request_cleanup(std::uint8_t kind);
  // The desktop integration buttons (0 default app, 1 add the menu entry, 2 remove it), one at
  // a time, and what the outcome does.
  void start_shell_action(const std::string& row, std::uint8_t code);
  void finish_shell_action(BasicResult<std::string, LocalizedMessage> result, std::uint8_t code,
                           const std::string& row);
  // The update button: the install screens while a download runs or an installer waits, else
  // a check the user asked for.
  void check_updates_clicked();

  // Brings the widgets in line with the state and the store now (normally coalesced).
  void render();
  framework::ScrollContainer* content() const { return content_; }
  int builds() const { return builds_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Signature {
    std::size_t page = 0;
    std::string language;
    std::string font;
    int width = 0;
    std::string values;  // the store's values, compared as text
    std::map<std::string, std::string> field_errors;
    std::optional<std::string> connection_result;
    std::string services;  // the theme catalogue and the update flow, as far as rows show them
    std::string shortcut_page;  // the shortcut page's shown rows, filter and warnings, while it is shown
    bool operator==(const Signature&) const = default;
  };
  Signature signature() const;
  void build_frame();
  void build_page();
  void layout_frame();
  void update_content_height();
  void sync_select();
  QWidget* render_groups(QWidget* parent);
  QWidget* render_about(QWidget* parent);
  // A row at most `max_content` wide.
  QWidget* render_setting(const settings_pages::SettingItem& item, QWidget* parent,
                          double max_content = settings_pages::kContentMaxWidth);
  QWidget* render_control(const settings_pages::SettingItem& item, const settings_pages::RowWidths& widths, QWidget* parent);
  QWidget* render_theme_section(QWidget* parent);
  QWidget* render_text(const settings_pages::SettingItem& item, double width, bool enabled, QWidget* parent);
  void animate_toggles();
  QWidget* render_shortcuts_page(QWidget* parent);
  void render_shortcut_popup();
  std::string shortcut_page_signature() const;
  void ensure_shortcut_layer();
  QWidget* render_font_select(const settings_pages::SettingItem& item, const Json& value, int width, QWidget* parent);
  QWidget* render_data_action(const settings_pages::SettingItem& item, QWidget* parent);
  QWidget* render_shell_actions(const settings_pages::SettingItem& item, int width, QWidget* parent);
  void sync_font_picker();
  void park_font_picker();

  SettingsWindowState state_;
  framework::Model model_;
  std::optional<Signature> built_;
  // The shortcut page's objects kept between renders (the search field is in text_fields_).
  QPointer<QWidget> shortcut_layer_;   // the popup shell
  QPointer<QWidget> recorder_focus_;   // the popup's panel
  float shortcut_list_scroll_ = 0;     // the command list's offset
  std::optional<ShortcutPopup> shown_popup_;  // the popup on screen, for its entrance
  QWidget* nav_ = nullptr;
  QWidget* header_ = nullptr;
  QWidget* guard_ = nullptr;
  framework::ScrollContainer* content_ = nullptr;
  QPointer<QWidget> page_;
  QPointer<components::Select> open_select_widget_;
  std::map<std::string, QPointer<components::Select>> selects_;
  std::map<std::string, QPointer<components::text_field::TextFieldView>> text_fields_;
  bool animating_toggles_ = false;
  QPointer<settings_fonts::FontPicker> picker_;
  framework::Subscription picker_dismissed_;
  std::map<std::string, QPointer<components::Select>> font_selects_;
  std::optional<framework::Task<BasicResult<std::string, LocalizedMessage>>> shell_action_task_;
  window_chrome::CaptionButtons caption_;
  int builds_ = 0;
  bool in_render_ = false;
};

}  // namespace kova::settings_window
