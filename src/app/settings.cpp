/*
 * Keeps the application's settings as JSON values over config.json, with a table of built-in
 * defaults behind them. Loading parses the file, copies the entries whose keys the table knows
 * into the store and derives the typed fields from them. A change goes through
 * Settings::set_value, which stores the value, derives the fields again, rewrites that key's
 * record in the file when asked to persist, and then runs the hooks for that key. Reads and writes
 * share the same file reader, so both refuse the same unusable files. The end also holds the
 * setting toggles, the session folder lock and document display names.
 */
#include "app/settings.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/atomic_file.h"
#include "app/fonts.h"
#include "common/utf8_char.h"
#include "framework/app.h"
#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"
#include "platform/file_lock.h"
#include "platform/known_folders.h"
#include "records/api.h"

namespace kova {

namespace fs = std::filesystem;

namespace {

// The trailing dot keeps the bare key "shortcutPreferences" from matching, which is what ends the
// recursion when set_value calls itself with the whole object. The image prefix below works the
// same way.
constexpr std::string_view kShortcutPrefix = "shortcutPreferences.";
constexpr std::string_view kImagePrefix = "imageHandlingSettings.";
constexpr size_t kMaxConfigBytes = 64u * 1024 * 1024;

// A null `json` marks a default that is too large for the table and is built in code instead.
// Other texts must be valid JSON, because default_map() parses them on first use.
struct KeyDefault {
  const char* key;
  const char* json;
};

// The keys with a built-in default, as compact JSON texts.
constexpr KeyDefault kDefaults[] = {
    {"themeMode", R"("system")"},
    {"colorThemeId", R"("kova-default")"},
    {"interfaceLanguage", R"("system")"},
    {"zoomPercent", "100"},
    {"fontSize", "16"},
    {"lineHeight", "1.75"},
    {"contentWidthPercent", "60"},
    {"typographyEnabled", "false"},
    {"editorMode", R"("semantic")"},
    {"splitViewLayout", R"("semantic-source")"},
    {"outlineVisible", "true"},
    {"documentNavigationLayout", R"("right-outline")"},
    {"documentNavigationTab", R"("files")"},
    {"documentNavigationOutlineCollapsed", "false"},
    {"documentNavigationFilesCollapsed", "false"},
    {"documentNavigationSplitRatio", "0.55"},
    {"documentSidebarWidth", R"("auto")"},
    {"outlinePanelPosition", R"({"positioned":false})"},
    {"outlineDefaultExpandLevel", "2"},
    {"homeSidebarHidden", "false"},
    {"sidebarHidden", "false"},
    {"toolbarHidden", "false"},
    {"autoSaveEnabled", "false"},
    {"autoSaveDelayMs", "1000"},
    {"createSnapshotBeforeSave", "true"},
    {"ctrlWheelZoomEnabled", "true"},
    {"zoomControlVisible", "true"},
    {"writingStatsVisible", "true"},
    {"writingStatsMetric", R"("words")"},
    {"readingTimeVisible", "false"},
    {"markdownLintEnabled", "false"},
    {"markdownLintIndicatorVisible", "true"},
    {"markdownLintRuleSet", R"("relaxed")"},
    {"editLockButtonVisible", "true"},
    {"codeBlockLineNumbersVisible", "true"},
    {"codeBlockIndent", R"("spaces-2")"},
    {"inlineCodeRenderingEnabled", "true"},
    {"copyMarkdownSyntaxEnabled", "true"},
    {"defaultCodeBlockLanguage", R"("ts")"},
    {"defaultDiagramType", R"("flowchart")"},
    {"quickInsertEnabled", "true"},
    {"quickInsertTrigger", R"("/")"},
    {"uiFontFamily", R"("")"},
    {"documentFontFamily", R"("")"},
    {"monoFontFamily", R"("")"},
    {"filePreviewEnabled", "true"},
    {"openMarkdownReadOnly", "false"},
    {"openDefaultBehavior", R"("ask-every-time")"},
    {"closeWindowBehavior", R"("ask-every-time")"},
    {"externalFileChangeBehavior", R"("reload-external")"},
    {"loadRemoteImages", "false"},  // documents reach no host the user did not agree to
    {"imageHandlingSettings", nullptr},  // built by default_image_handling()
    {"shortcutPreferences", "{}"},
    {"softwareUpdateAutoCheckEnabled", "true"},
    {"softwareUpdateDismissedVersion", R"("")"},
    {"nativeReleaseNotesVersion", R"("")"},
    {"developerMode", "false"},
};
// Adding or removing a row fails to compile until kKeyCount in the header is changed with it.
static_assert(std::size(kDefaults) == settings::kKeyCount);

// Parsed once on first call and deliberately left allocated, so references to it stay valid even
// while static objects are being destroyed at exit.
const std::map<std::string, Json, std::less<>>& default_map() {
  static const auto* map = [] {
    auto* m = new std::map<std::string, Json, std::less<>>();
    for (const auto& d : kDefaults) {
      (*m)[d.key] = d.json ? Json::parse(d.json) : settings::default_image_handling();
    }
    return m;
  }();
  return *map;
}

// Seconds since the epoch for "updated_at". A clock set before 1970 gives 0, since a negative
// value would turn into a huge unsigned number.
uint64_t now_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec < 0 ? 0 : static_cast<uint64_t>(ts.tv_sec);
}

std::string_view strip_bom(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

// The bytes of config.json. Nothing when it does not exist. A FIFO, device or folder is refused
// before it is read, so a stray special file cannot block start-up.
struct ConfigRead {
  // Set for ENOENT alone; other open failures go to `error`. `bytes` means something only when
  // `missing` is false and `error` is empty.
  bool missing = false;
  std::string bytes;
  std::optional<LocalizedMessage> error;  // a refusal's key, or the system's own text
};

ConfigRead read_config_bytes(const fs::path& path) {
  ConfigRead r;
  // Opening a FIFO for reading normally waits for a writer; O_NONBLOCK lets the open return so the
  // type check below can refuse it.
  auto fd = platform::open_file(path, O_RDONLY | O_NONBLOCK);
  if (!fd) {
    if (fd.error().code == ENOENT) {
      r.missing = true;
    } else {
      r.error = LocalizedMessage::raw(fd.error().message);
    }
    return r;
  }
  // The type is taken from the open descriptor, not from the path, so the file that is checked is
  // the one that is read.
  auto id = platform::file_identity(fd->get());
  if (!id) {
    r.error = LocalizedMessage::raw(id.error().message);
    return r;
  }
  if (!S_ISREG(id->mode)) {
    r.error = LocalizedMessage::make("app.configNotFile");
    return r;
  }
  // One byte more than the limit is requested, so a file of exactly 64 MiB is accepted while a
  // longer one shows itself by the extra byte, without being read whole.
  auto bytes = platform::read_up_to(fd->get(), kMaxConfigBytes + 1);
  if (!bytes) {
    r.error = LocalizedMessage::raw(bytes.error().message);
    return r;
  }
  if (bytes->size() > kMaxConfigBytes) {
    r.error = LocalizedMessage::make("app.configTooLarge");
    return r;
  }
  r.bytes = std::move(bytes).value();
  return r;
}

// Newline and text go out in a single write call, followed by a flush, so the message is visible
// even if the process ends soon after.
void err_line(const std::string& line) {
  std::string out = line + "\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

// The object stored for a key in the file as it is now, not as it was at load. set_value merges a
// single member into it, so members written to the file since then survive. A gap at any level (no
// file, no record, text that does not parse, a value that is no object) gives nothing, and the
// caller falls back to the value in memory.
std::optional<Json> stored_object(std::string_view key) {
  auto root = settings::read_config_file();
  if (!root || !root->is_object()) return std::nullopt;
  auto app = root->find("app");
  if (app == root->end() || !app->is_object()) return std::nullopt;
  auto st = app->find("settings");
  if (st == app->end() || !st->is_object()) return std::nullopt;
  auto entry = st->find(std::string(key));
  if (entry == st->end() || !entry->is_object()) return std::nullopt;
  auto vj = entry->find("value_json");
  if (vj == entry->end() || !vj->is_string()) return std::nullopt;
  auto parsed = records::parse_value(vj->get_ref<const std::string&>());
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(parsed).value();
}

// A value of another type becomes the empty string, which matches no name in refresh_cached and so
// selects the fallback enumerator.
std::string enum_text(const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// config.json as read at load: its document, and whether a file was there that cannot be used.
struct ConfigDocument {
  // May hold a document even when `unusable` is set: a root that is an array parses, but has the
  // wrong shape for settings.
  std::optional<Json> root;
  bool unusable = false;
};

// An unknown data folder or a missing file is not a fault: both give an empty result with
// `unusable` false, so the defaults apply and no notice is due. Text that cannot be read or
// parsed, or that has a wrong shape, sets the flag that Settings::load turns into kept_file_.
ConfigDocument read_config_document() {
  ConfigDocument d;
  auto path = settings::config_path();
  if (!path) return d;
  auto r = read_config_bytes(*path);
  if (r.missing) return d;
  if (r.error) {
    err_line("读取设置失败：" + r.error->to_zh_cn_text());
    d.unusable = true;
    return d;
  }
  auto parsed = records::parse_value(strip_bom(r.bytes));
  if (!parsed) {
    d.unusable = true;
    return d;
  }
  d.root = std::move(parsed).value();
  // Every write refuses these shapes, so nothing set in this session could reach the file.
  if (!d.root->is_object()) {
    d.unusable = true;
  } else if (auto app = d.root->find("app"); app != d.root->end()) {
    if (!app->is_object()) {
      d.unusable = true;
    } else if (auto st = app->find("settings"); st != app->end() && !st->is_object()) {
      d.unusable = true;
    }
  }
  return d;
}

// A write's failure (nothing: written), and whether it was refused because the file there is
// not usable. A refusal carries its key; the system's own texts travel raw.
struct ConfigWrite {
  std::optional<LocalizedMessage> failure;
  bool file_kept = false;
};

// Declared ahead because set_value calls it, while its body sits at the end, after the settings
// functions.
ConfigWrite write_config_checked(std::string_view key, const Json& value, bool zoom_control_visible);

// A write failure as the window tells it: a refusal in the interface language by its key; the
// system's and the file writer's own texts (the file writer's are the document session's, in
// Chinese) found in the catalogue by their text.
std::string shown_failure(const LocalizedMessage& failure) {
  return i18n::message_text(i18n::interface_language(), failure);
}

}  // namespace

// The fallback store has no entries, so value() answers from the defaults table and the typed
// fields keep their initializers. It is built at most once.
const Settings& settings_or_defaults() {
  if (const Settings* s = installed_settings()) return *s;
  static const auto& defaults = *new Settings;
  return defaults;
}

Settings* installed_settings() { return framework::App::get().try_global<Settings>(); }

// ---- Settings ----------------------------------------------------------------------------

Settings Settings::load() {
  ConfigDocument d = read_config_document();
  Settings s = from_document(d.root);
  if (d.unusable) s.kept_file_ = settings::config_path();
  return s;
}

// Entries are taken one by one: a key without a default, a record that is no object, or a
// "value_json" that is not a string or does not parse is skipped, and that key alone keeps its
// default. One damaged record therefore does not cost the user the others.
Settings Settings::from_document(const std::optional<Json>& root) {
  Settings s;
  s.refresh_cached();
  if (root && root->is_object()) {
    auto app = root->find("app");
    if (app != root->end() && app->is_object()) {
      auto st = app->find("settings");
      if (st != app->end() && st->is_object()) {
        for (auto it = st->begin(); it != st->end(); ++it) {
          if (settings::default_value(it.key()).is_null()) continue;
          if (!it->is_object()) continue;
          auto vj = it->find("value_json");
          if (vj == it->end() || !vj->is_string()) continue;
          auto parsed = records::parse_value(vj->get_ref<const std::string&>());
          if (!parsed) continue;
          s.values_[it.key()] = std::move(parsed).value();
        }
      }
    }
  }
  // Without a stored choice, the zoom control follows the writing statistics: a file that holds
  // only writingStatsVisible = false loads with both hidden. This must come before the second
  // refresh_cached(), which derives zoom_control_visible from it.
  if (!s.values_.count("zoomControlVisible")) {
    s.values_["zoomControlVisible"] = Json(s.value("writingStatsVisible") == Json(true));
  }
  s.refresh_cached();
  i18n::set_interface_language(s.string_value("interfaceLanguage"));
  return s;
}

// Answers from the stored values, then from the defaults, else null. A dotted image key such as
// "imageHandlingSettings.uploadProvider" is looked up inside the object; if the stored object
// lacks that member, the default object's "picgo" is returned. Dotted shortcut keys have no such
// lookup and read as null.
Json Settings::value(std::string_view key) const {
  if (key.size() > 21 && key.starts_with(kImagePrefix)) {
    std::string member(key.substr(kImagePrefix.size()));
    Json obj = value("imageHandlingSettings");
    if (obj.is_object()) {
      auto it = obj.find(member);
      if (it != obj.end()) return *it;
    }
    Json def = settings::default_image_handling();
    auto it = def.find(member);
    return it != def.end() ? *it : Json();
  }
  auto it = values_.find(key);
  if (it != values_.end()) return it->second;
  return settings::default_value(key);
}

// Only a JSON true counts. A stored 1 or "true" reads as false, even for a key whose default is
// true.
bool Settings::bool_value(std::string_view key) const { return value(key) == Json(true); }

// The stored number as it is, without a range. A value of another type falls back to the default,
// and a key with no numeric default gives 0. Use number_in_use for the value the editor works
// with.
double Settings::number_value(std::string_view key) const {
  Json v = value(key);
  if (v.is_number()) return v.get<double>();
  Json d = settings::default_value(key);
  if (d.is_number()) return d.get<double>();
  return 0.0;
}

double Settings::number_in_use(std::string_view key) const { return settings::number_in_use(key, value(key)); }

std::string Settings::string_value(std::string_view key) const {
  Json v = value(key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// Derives every typed field from values_, so it must run after each change to the map. Ranges are
// applied here and not to the map: a stored fontSize of 40 stays 40 in value() but gives font_size
// 28. It also hands the document and monospace families to the fonts module, so calling it reaches
// beyond this object.
void Settings::refresh_cached() {
  auto text = [&](const char* key) { return value(key); };
  auto is_true = [&](const char* key) { return bool_value(key); };
  auto in_use = [&](const char* key) { return static_cast<float>(number_in_use(key)); };

  {
    auto t = enum_text(text("themeMode"));
    theme_mode = t == "dark" ? ThemeMode::Dark : t == "light" ? ThemeMode::Light : ThemeMode::System;
  }
  // Percent becomes a factor after clamping, so zoom stays within 0.6 to 2.0; content_width below
  // likewise stays within 0.3 to 1.0.
  zoom = static_cast<float>(number_in_use("zoomPercent") / 100.0);
  font_size = in_use("fontSize");
  line_height = in_use("lineHeight");
  typography_enabled = is_true("typographyEnabled");
  content_width = static_cast<float>(number_in_use("contentWidthPercent") / 100.0);
  {
    auto t = enum_text(text("editorMode"));
    editor_mode = t == "split" ? EditorMode::Split : t == "source" ? EditorMode::Source : EditorMode::Semantic;
  }
  source_first = enum_text(text("splitViewLayout")) == "source-semantic";
  outline_visible = is_true("outlineVisible");
  {
    auto t = enum_text(text("documentNavigationLayout"));
    navigation_layout = t == "left-split"  ? NavigationLayout::LeftSplit
                        : t == "left-tabs" ? NavigationLayout::LeftTabs
                                           : NavigationLayout::RightOutline;
  }
  home_sidebar_visible = !is_true("homeSidebarHidden");
  sidebar_visible = !is_true("sidebarHidden");
  toolbar_visible = !is_true("toolbarHidden");
  // An empty delay means automatic saving is off. The number is at least 300 and at most 60000
  // here, so the cast cannot overflow; it cuts fractions, 300.5 giving 300.
  if (is_true("autoSaveEnabled")) {
    const double ms = number_in_use("autoSaveDelayMs");
    auto_save_delay = std::chrono::milliseconds(static_cast<int64_t>(ms));
  } else {
    auto_save_delay.reset();
  }
  snapshot_before_save = is_true("createSnapshotBeforeSave");
  ctrl_wheel_zoom = is_true("ctrlWheelZoomEnabled");
  zoom_control_visible = is_true("zoomControlVisible");
  writing_stats_visible = is_true("writingStatsVisible");
  lint_enabled = is_true("markdownLintEnabled");
  // Reads lint_enabled, so it has to follow the line above: the indicator stays hidden while
  // linting is off, whatever its own setting says.
  lint_indicator_visible = lint_enabled && is_true("markdownLintIndicatorVisible");
  edit_lock_button_visible = is_true("editLockButtonVisible");
  {
    auto t = enum_text(text("writingStatsMetric"));
    statistics_metric = t == "visibleChars" ? StatsMetric::VisibleChars
                        : t == "lines"      ? StatsMetric::Lines
                        : t == "chars"      ? StatsMetric::Chars
                                            : StatsMetric::Words;
  }
  reading_time_visible = is_true("readingTimeVisible");
  // The cast fits because number_in_use has already brought the level to a whole number from 1 to
  // 6.
  outline_expand_level = static_cast<uint8_t>(number_in_use("outlineDefaultExpandLevel"));
  code_line_numbers_visible = is_true("codeBlockLineNumbersVisible");
  {
    auto t = enum_text(text("codeBlockIndent"));
    // The view points at string literals, which live as long as the process, so copies of Settings
    // can share it.
    code_indent = t == "tab" ? std::string_view("\t") : t == "spaces-4" ? std::string_view("    ")
                                                                        : std::string_view("  ");
  }
  inline_code_rendering = is_true("inlineCodeRenderingEnabled");
  load_remote_images = is_true("loadRemoteImages");
  copy_markdown_syntax = is_true("copyMarkdownSyntaxEnabled");
  default_code_language = string_value("defaultCodeBlockLanguage");
  fonts::set_text_families(string_value("documentFontFamily"), string_value("monoFontFamily"));
}

// Dotted keys are first folded into their whole object and passed back in under the bare key, so
// storing, writing and side effects happen in one place. A failed write does not undo the change:
// the new value stays in use for the session and its hooks still run.
void Settings::set_value(std::string_view key, Json value, bool persist) {
  if (key.size() > 19 && key.starts_with(kShortcutPrefix)) {
    std::string rest(key.substr(kShortcutPrefix.size()));
    Json base = this->value("shortcutPreferences");
    // When the change is to be saved, the object in the file is the base rather than the one in
    // memory, so members written there by others are not overwritten with older copies.
    if (persist) {
      if (auto stored = stored_object("shortcutPreferences")) base = std::move(*stored);
    }
    if (!base.is_object()) base = Json::object();
    // Three forms are handled. "shortcutPreferences.a.b" sets member b of object a, split at the
    // first dot. A name starting with "__" given an object merges its members into the existing
    // ones. Anything else replaces the member outright.
    if (auto dot = rest.find('.'); dot != std::string::npos) {
      std::string m = rest.substr(0, dot), n = rest.substr(dot + 1);
      if (!base.contains(m) || !base[m].is_object()) base[m] = Json::object();
      base[m][n] = std::move(value);
    } else if (rest.size() >= 2 && rest.starts_with("__") && value.is_object()) {
      if (!base.contains(rest) || !base[rest].is_object()) base[rest] = Json::object();
      for (auto it = value.begin(); it != value.end(); ++it) base[rest][it.key()] = *it;
    } else {
      base[rest] = std::move(value);
    }
    set_value("shortcutPreferences", std::move(base), persist);
    return;
  }
  if (key.size() > 21 && key.starts_with(kImagePrefix)) {
    std::string rest(key.substr(kImagePrefix.size()));
    Json base = this->value("imageHandlingSettings");
    if (persist) {
      if (auto stored = stored_object("imageHandlingSettings")) base = std::move(*stored);
    }
    // A base that is no object is replaced by the full default object, so the saved record still
    // holds the other image settings beside the one being set.
    if (!base.is_object()) base = settings::default_image_handling();
    base[rest] = std::move(value);
    set_value("imageHandlingSettings", std::move(base), persist);
    return;
  }

  // Compared before the store below, as afterwards both sides would be equal. An unchanged value
  // is still written when `persist` is set, so choosing what is already the default records it in
  // the file.
  const bool changed = !settings::json_equal(this->value(key), value);
  if (!changed && !persist) return;
  values_[std::string(key)] = value;
  // Has to precede the write, which receives zoom_control_visible as derived from the new values.
  refresh_cached();
  if (persist) {
    if (auto w = write_config_checked(key, value, zoom_control_visible); w.failure) {
      // Standard error reads in Chinese whatever the interface language.
      err_line("保存设置 " + std::string(key) + " 失败：" + w.failure->to_zh_cn_text());
      // Said once: every later change fails the same way and would repeat it.
      if (!save_failure_shown_ && settings::hooks().show_notice) {
        save_failure_shown_ = true;
        const auto path = settings::config_path();
        // A file refused for its content or type is named by path, since the user has to deal with
        // it; other failures carry the error text instead.
        settings::hooks().show_notice(
            w.file_kept && path
                ? LocalizedMessage::make("settings.saveKept").with_path_arg("path", *path)
                : LocalizedMessage::make("settings.saveFailed").with_arg("error", shown_failure(*w.failure)));
      }
    }
  }
  // A value that was only saved again needs no theme, menu or window work.
  if (!changed) return;

  auto& h = settings::hooks();
  auto call = [](const std::function<void()>& f) {
    if (f) f();
  };
  if (key == "themeMode" || key == "colorThemeId") {
    call(h.resolve_theme);
  } else if (key == "interfaceLanguage") {
    // The language is switched before the hooks run, so texts they look up are already in the new
    // language.
    i18n::set_interface_language(string_value("interfaceLanguage"));
    call(h.rebuild_menus);
    call(h.apply_language);
  } else if (key == "shortcutPreferences") {
    call(h.register_key_bindings);
    call(h.rebuild_menus);
  } else if (key == "documentFontFamily" || key == "monoFontFamily" ||
             key == "inlineCodeRenderingEnabled" || key == "codeBlockLineNumbersVisible") {
    // Raised before the windows are asked to refresh, so views compare against the new number and
    // drop layouts cached under the old one.
    settings::bump_render_style_generation();
  }
  call(h.refresh_windows);
}

// ---- free functions ----------------------------------------------------------------------

namespace settings {

// Returns a copy. Null doubles as the test for an unknown key, which from_document uses to skip
// entries.
Json default_value(std::string_view key) {
  const auto& m = default_map();
  auto it = m.find(key);
  return it != m.end() ? it->second : Json();
}

// For example, fontSize 40 gives 28, fontSize "20" counts as unset and gives 16, and
// documentNavigationSplitRatio, having no range, comes back unchanged.
double number_in_use(std::string_view key, const Json& stored) {
  struct Range {
    std::string_view key;
    double lo, hi;
    bool whole;  // a level counts whole steps, cut toward zero
  };
  static constexpr Range kRanges[] = {
      {"zoomPercent", 60, 200, false},          {"fontSize", 12, 28, false},
      {"lineHeight", 1.2, 2.4, false},          {"contentWidthPercent", 30, 100, false},
      {"autoSaveDelayMs", 300, 60000, false},   {"outlineDefaultExpandLevel", 1, 6, true},
  };
  double x = 0;
  if (stored.is_number()) {
    x = stored.get<double>();
  } else if (Json d = default_value(key); d.is_number()) {
    x = d.get<double>();
  }
  for (const Range& r : kRanges) {
    if (r.key != key) continue;
    // Clamping cannot order NaN and would let it through to the integer casts in refresh_cached,
    // so it is settled first.
    if (std::isnan(x)) return r.lo;
    // The first clamp bounds the value to -1 to 7 before the cut, and the last one brings it into
    // 1 to 6: 2.9 gives 2, 0.5 is cut to 0 and raised to 1, and 100 becomes 7 and then 6.
    if (r.whole) x = std::trunc(std::clamp(x, -1.0, r.hi + 1));
    return std::clamp(x, r.lo, r.hi);
  }
  return x;
}

const std::vector<std::string>& default_keys() {
  static const auto& keys = *new std::vector<std::string>([] {
    std::vector<std::string> k;
    for (const auto& d : kDefaults) k.emplace_back(d.key);
    return k;
  }());
  return keys;
}

Json default_image_handling() {
  Json o = Json::object();
  o["imageInsertStrategy"] = "copy-assets";
  o["uploadProvider"] = "picgo";
  o["picgoServerUrl"] = "http://127.0.0.1:36677/upload";
  o["picgoCoreCommand"] = "picgo";
  o["picgoCoreConfigPath"] = "";
  o["defaultImageWidth"] = "";
  o["defaultImageAlign"] = "none";
  return o;
}

std::optional<fs::path> config_path() {
  // An empty KOVA_DATA_DIR counts as unset: it would make the current folder the data folder.
  if (const char* v = std::getenv("KOVA_DATA_DIR"); v && *v) return fs::path(v) / "config.json";
  fs::path roaming = platform::roaming_app_data();
  if (roaming.empty()) return std::nullopt;
  return roaming / "com.kova.desktop" / "config.json";
}

std::optional<fs::path> snapshots_dir() {
  auto p = config_path();
  if (!p) return std::nullopt;
  return p->parent_path() / "kova-snapshots";
}

// Returns whatever parsed, including a root that is no object, so callers must check the shape as
// stored_object does.
std::optional<Json> read_config_file() { return read_config_document().root; }

std::optional<LocalizedMessage> write_config(std::string_view key, const Json& value, bool zoom_control_visible) {
  return write_config_checked(key, value, zoom_control_visible).failure;
}

std::optional<LocalizedMessage> kept_file_notice(const Settings& settings) {
  if (!settings.kept_file()) return std::nullopt;
  return LocalizedMessage::make("settings.readFailed").with_path_arg("path", *settings.kept_file());
}

// The value is stored as JSON text inside a string: the number 16 becomes "16", and the string
// dark keeps its own quotes within the text. from_document parses that text again.
Json setting_record(std::string_view key, const Json& value, uint64_t updated_at) {
  Json o = Json::object();
  o["key"] = std::string(key);
  o["value_json"] = records::write_value(value, false);
  o["updated_at"] = updated_at;
  return o;
}

bool json_equal(const Json& a, const Json& b) {
  auto number_kind = [](const Json& j) {
    return j.is_number_float() ? 2 : j.is_number() ? 1 : 0;
  };
  // Numbers are settled before the type comparison because the library gives signed and unsigned
  // integers different types. An integer 100 set in code thus equals a parsed 100, while 100.0
  // does not.
  if (a.is_number() || b.is_number()) {
    if (number_kind(a) != number_kind(b)) return false;
    return a == b;
  }
  if (a.type() != b.type()) return false;
  // The ordered JSON type compares objects in member order, so members are looked up by key here.
  // With equal sizes, finding each of a's members in b is enough.
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !json_equal(*it, *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!json_equal(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

Hooks& hooks() {
  static auto& h = *new Hooks;
  return h;
}

namespace {
std::atomic<uint64_t> g_render_style_generation{0};

// Flips and saves a boolean setting. A stored value that is not a boolean becomes true.
void toggle(Settings& s, const char* key) {
  Json cur = s.value(key);
  bool next = cur.is_boolean() ? !cur.get<bool>() : true;
  s.set_value(key, Json(next), true);
}
}  // namespace

uint64_t render_style_generation() { return g_render_style_generation.load(); }
void bump_render_style_generation() { g_render_style_generation.fetch_add(1); }

void toggle_typography(Settings& s) { toggle(s, "typographyEnabled"); }
void follow_system_theme(Settings& s) { s.set_value("themeMode", Json("system"), true); }
void toggle_zoom_control(Settings& s) { toggle(s, "zoomControlVisible"); }
void toggle_writing_stats(Settings& s) { toggle(s, "writingStatsVisible"); }
void toggle_lint_indicator(Settings& s) { toggle(s, "markdownLintIndicatorVisible"); }
void toggle_edit_lock_button(Settings& s) { toggle(s, "editLockButtonVisible"); }
void toggle_code_line_numbers(Settings& s) { toggle(s, "codeBlockLineNumbersVisible"); }

// Runs at most one handler, each of which saves its change to config.json. False lets the caller
// know the action is not a setting toggle.
bool run_toggle(std::string_view action, Settings& s) {
  static const std::pair<std::string_view, void (*)(Settings&)> table[] = {
      {"workspace::ToggleTypography", toggle_typography},
      {"workspace::FollowSystemTheme", follow_system_theme},
      {"workspace::ToggleZoomControl", toggle_zoom_control},
      {"workspace::ToggleWritingStats", toggle_writing_stats},
      {"workspace::ToggleLintIndicator", toggle_lint_indicator},
      {"workspace::ToggleEditLockButton", toggle_edit_lock_button},
      {"workspace::ToggleCodeLineNumbers", toggle_code_line_numbers},
  };
  for (const auto& [name, fn] : table) {
    if (name == action) {
      fn(s);
      return true;
    }
  }
  return false;
}

text_document::SessionError session_active_error(const platform::SysError& lock_error) {
  return text_document::SessionError::make(
      "session-active", platform::is_lock_conflict(lock_error) ? kLockWouldBlock : kLockIoError);
}

// The returned descriptor holds the lock, so the caller must keep it for as long as the session
// uses the folder. Steps run from the folder to the lock file, and each failure returns its own
// error code with nothing left locked.
text_document::Result<platform::UniqueFd> check_session_directory(const fs::path& folder) {
  using text_document::SessionError;
  auto io = [](int err) { return SessionError::make("io-error", platform::SysError::from_errno(err).message); };
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return io(ec.value());
  struct stat st;
  // lstat does not follow links, so a symbolic link to a folder is refused as "session-root" even
  // though create_directories accepts it.
  if (::lstat(folder.c_str(), &st) != 0) return io(errno);
  if (!S_ISDIR(st.st_mode)) return SessionError::make("session-root", "会话目录不是普通目录");
  fs::path lock = folder / ".active";
  if (::lstat(lock.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return SessionError::make("session-lock", "会话锁不是普通文件");
  } else if (errno != ENOENT) {
    // A missing `.active` is expected on first use, as the open below creates it; any other lstat
    // failure is reported.
    return io(errno);
  }
  // O_NOFOLLOW makes the open fail if `.active` has become a symbolic link since the check above.
  auto fd = platform::open_file(lock, O_RDWR | O_CREAT | O_NOFOLLOW, 0644);
  if (!fd) return SessionError::make("io-error", fd.error().message);
  if (auto s = platform::try_lock(fd->get(), platform::LockMode::Exclusive); !s) {
    return session_active_error(s.error());
  }
  return std::move(fd).value();
}

// A path with no last component, such as one ending in a slash, also counts as untitled. File
// names are plain bytes on POSIX systems and need not be valid UTF-8, hence the conversion.
std::string document_display_name(const std::optional<fs::path>& path) {
  if (path && !path->filename().empty()) return utf8::lossy_text(path->filename().string());
  return std::string(
      i18n::ui_text("document.untitled"));
}

}  // namespace settings

namespace {

// Reads the file afresh, changes one record and replaces the file, so the other records and
// unknown members are carried over. Every refusal returns before the write, which leaves an
// unusable file as it was. A missing file starts from an empty object.
ConfigWrite write_config_checked(std::string_view key, const Json& value, bool zoom_control_visible) {
  auto kept = [](LocalizedMessage m) { return ConfigWrite{std::move(m), true}; };
  auto path = settings::config_path();
  if (!path) return {LocalizedMessage::make("app.configFolderUnknown")};
  Json root = Json::object();
  auto r = read_config_bytes(*path);
  if (r.error) return {std::move(r.error), !r.missing};
  if (!r.missing) {
    auto parsed = records::parse_value(strip_bom(r.bytes));
    if (!parsed) return kept(LocalizedMessage::make("app.configMalformed").with_arg("reason", parsed.message()));
    root = std::move(parsed).value();
  }
  const uint64_t now = now_seconds();
  if (!root.is_object()) return kept(LocalizedMessage::make("app.configRootNotObject"));
  // Absent levels are created, but a level that exists with another type is left alone and refused
  // just below.
  if (!root.contains("app")) {
    root["app"] = Json::object({{"settings", Json::object()}});
  } else if (root["app"].is_object() && !root["app"].contains("settings")) {
    root["app"]["settings"] = Json::object();
  }
  // The order matters: indexing "settings" by name throws when "app" is neither an object nor
  // null, so its type is tested first.
  if (!root["app"].is_object() || !root["app"]["settings"].is_object()) {
    return kept(LocalizedMessage::make("app.configAppSettingsNotObject"));
  }
  Json& st = root["app"]["settings"];
  // Records the zoom control's present state along with the first saved change to the statistics.
  // Otherwise the next load would derive it from writingStatsVisible, and hiding the statistics
  // would hide the zoom control too.
  if (key == "writingStatsVisible" && !st.contains("zoomControlVisible")) {
    st["zoomControlVisible"] = settings::setting_record("zoomControlVisible", Json(zoom_control_visible), now);
  }
  // An existing record is replaced in its place and a new one is appended, because the ordered
  // JSON type keeps insertion order.
  st[std::string(key)] = settings::setting_record(key, value, now);

  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return {LocalizedMessage::raw(platform::SysError::from_errno(ec.value()).message)};
  if (auto written = atomic_file::write_atomically(*path, records::write_value(root, true)); !written) {
    return {LocalizedMessage::from_failure(written.catalogue(), written.message())};
  }
  return {};
}

}  // namespace

}  // namespace kova
