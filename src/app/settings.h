// The settings store over config.json, the session folder lock and document names.
//
// Settings holds every setting as a JSON value under its camelCase key, answers reads with the
// stored value or the key's built-in default, keeps typed values derived under fixed clamps,
// and writes each change back to config.json one key at a time (read, modify, replace).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/outcome.h"
#include "i18n/i18n_message.h"
#include "platform/files.h"
#include "text_document/session_error.h"

namespace kova {

using Json = nlohmann::ordered_json;

enum class ThemeMode : uint8_t { System = 0, Light = 1, Dark = 2 };
enum class EditorMode : uint8_t { Semantic = 0, Source = 1, Split = 2 };
enum class NavigationLayout : uint8_t { RightOutline = 0, LeftTabs = 1, LeftSplit = 2 };
enum class StatsMetric : uint8_t { Lines = 0, Words = 1, VisibleChars = 2, Chars = 3 };

class Settings {
 public:
  // Reads config.json; never fails (a missing or unreadable file gives the defaults).
  static Settings load();
  // The same from an already read document (nothing: no file).
  static Settings from_document(const std::optional<Json>& root);

  Json value(std::string_view key) const;
  bool bool_value(std::string_view key) const;
  double number_value(std::string_view key) const;
  // settings::number_in_use of the stored value.
  double number_in_use(std::string_view key) const;
  std::string string_value(std::string_view key) const;

  // Stores a value, derives the typed fields, writes the key when `persist` (a failure is logged
  // as "保存设置 {key} 失败：{error}" and, the first time only, handed to `Hooks::show_notice`)
  // and runs the key's side effects when the value changed.
  void set_value(std::string_view key, Json value, bool persist);
  void refresh_cached();

  const std::map<std::string, Json, std::less<>>& values() const { return values_; }

  // The settings file found at load but not usable (unreadable, not JSON, a root or app.settings
  // that is no object): the defaults are in use and the file is kept as it is. Nothing when the
  // file was read or there was none.
  const std::optional<std::filesystem::path>& kept_file() const { return kept_file_; }

  // Typed fields, derived after every load and change.
  ThemeMode theme_mode = ThemeMode::System;
  float zoom = 1.0f;
  float font_size = 16.0f;
  float line_height = 1.75f;
  bool typography_enabled = false;
  float content_width = 0.6f;
  EditorMode editor_mode = EditorMode::Semantic;
  bool source_first = false;
  bool outline_visible = true;
  NavigationLayout navigation_layout = NavigationLayout::RightOutline;
  bool home_sidebar_visible = true;
  bool sidebar_visible = true;
  bool toolbar_visible = true;
  std::optional<std::chrono::milliseconds> auto_save_delay;
  bool snapshot_before_save = true;
  bool ctrl_wheel_zoom = true;
  bool zoom_control_visible = true;
  bool writing_stats_visible = true;
  bool lint_enabled = false;
  bool lint_indicator_visible = false;
  bool edit_lock_button_visible = true;
  StatsMetric statistics_metric = StatsMetric::Words;
  bool reading_time_visible = false;
  uint8_t outline_expand_level = 2;
  bool code_line_numbers_visible = true;
  std::string_view code_indent = "  ";
  bool inline_code_rendering = true;
  bool copy_markdown_syntax = true;
  bool load_remote_images = false;
  std::string default_code_language = "ts";

 private:
  std::map<std::string, Json, std::less<>> values_;
  std::optional<std::filesystem::path> kept_file_;
  bool save_failure_shown_ = false;  // a window is told of the first failed write only
};

namespace settings {

inline constexpr size_t kKeyCount = 57;

// The built-in default of a key; JSON null for keys without one.
Json default_value(std::string_view key);
// The 57 keys that have a default, in table order.
const std::vector<std::string>& default_keys();
// The default object of imageHandlingSettings.
Json default_image_handling();

// The number the editor uses for a numeric setting whose stored value is `stored`: the number,
// else the key's default (a value of another type counts as unset), brought into the range the
// editor accepts (NaN is the range's lower end). Keys without a range keep the number. The
// typed fields and the settings window's sliders both read it, so a slider shows what the
// document uses.
//   zoomPercent 60..200, fontSize 12..28, lineHeight 1.2..2.4, contentWidthPercent 30..100,
//   autoSaveDelayMs 300..60000, outlineDefaultExpandLevel a whole level 1..6
double number_in_use(std::string_view key, const Json& stored);

// config.json: $KOVA_DATA_DIR/config.json (an empty value counts as unset), else
// <roaming app data>/com.kova.desktop/config.json; nothing when neither exists.
std::optional<std::filesystem::path> config_path();
// kova-snapshots beside config.json.
std::optional<std::filesystem::path> snapshots_dir();

// Reads and parses config.json; nothing when it is missing, unreadable or not JSON. A leading
// UTF-8 byte-order mark is skipped. A path that is not a regular file (a FIFO, a device, a
// folder) is never opened for reading; the refusal is written to standard error.
std::optional<Json> read_config_file();

// Writes one key's record into config.json, keeping everything else in place. Nothing when it
// was written; else why not: a refusal by its "app.config…" key, the system's own text raw.
std::optional<LocalizedMessage> write_config(std::string_view key, const Json& value, bool zoom_control_visible);

// What the window says at start when the settings file could not be used ("settings.readFailed"
// with its path); nothing when it was read or absent.
std::optional<LocalizedMessage> kept_file_notice(const Settings& settings);

// {"key", "value_json" (compact JSON text), "updated_at"} in that order.
Json setting_record(std::string_view key, const Json& value, uint64_t updated_at);

// Same type and content; numbers equal only in the same representation (1 and 1.0 differ);
// object members compared regardless of order.
bool json_equal(const Json& a, const Json& b);

// Side effects that other modules perform. Start-up installs them; unset ones do nothing.
struct Hooks {
  // themeMode or colorThemeId changed: after the current update cycle, resolve and apply the
  // theme for the first open window's appearance.
  std::function<void()> resolve_theme;
  // interfaceLanguage or shortcutPreferences changed: rebuild the application menus.
  std::function<void()> rebuild_menus;
  // interfaceLanguage changed: after the current update cycle, rebuild the tray texts (log
  // failures under "Tray") and update every open workspace window.
  std::function<void()> apply_language;
  // shortcutPreferences changed: register the built-in and the user's key bindings again.
  std::function<void()> register_key_bindings;
  // Every change: one request to refresh every window.
  std::function<void()> refresh_windows;
  // The first persisted change of the process that could not be written: the window says so.
  std::function<void(const LocalizedMessage&)> show_notice;
};
Hooks& hooks();

// A process-wide counter that editor views compare to drop layouts cached under older styles.
uint64_t render_style_generation();
void bump_render_style_generation();

// The handlers of the setting toggles of the workspace actions.
void toggle_typography(Settings& s);
void follow_system_theme(Settings& s);
void toggle_zoom_control(Settings& s);
void toggle_writing_stats(Settings& s);
void toggle_lint_indicator(Settings& s);
void toggle_edit_lock_button(Settings& s);
void toggle_code_line_numbers(Settings& s);
// By action name ("workspace::ToggleTypography", ...); false for other names.
bool run_toggle(std::string_view action, Settings& s);

// The session folder lock: creates the folder, requires a plain folder and a plain `.active`,
// and locks `.active` exclusively without waiting. The lock lasts as long as the handle.
text_document::Result<platform::UniqueFd> check_session_directory(const std::filesystem::path& folder);
// "session-active" with the text of a failed lock attempt.
text_document::SessionError session_active_error(const platform::SysError& lock_error);
inline constexpr const char* kLockWouldBlock = "lock acquisition failed because the operation would block";
inline constexpr const char* kLockIoError = "lock acquisition failed due to I/O error";

// A document's file name, or the interface language's "document.untitled" without a path.
std::string document_display_name(const std::optional<std::filesystem::path>& path);

}  // namespace settings

// The store start-up installed, else one store of the built-in values. The fallback is built,
// not loaded: it reads no file and leaves the interface language and the text fonts as they are.
const Settings& settings_or_defaults();
// The store start-up installed, for a change; nothing when there is none (the change is dropped).
Settings* installed_settings();

// The session folder lock under its own name.
inline text_document::Result<platform::UniqueFd> lock_session_directory(
    const std::filesystem::path& folder) {
  return settings::check_session_directory(folder);
}

}  // namespace kova
