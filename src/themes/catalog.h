// The theme catalogue (built-in and user colour themes), the theme file format with its
// validator and budgets, and the accessors of validated tokens.
//
//   auto text = ThemeCatalog::read_theme_file(path);                 // <= 128 KiB, UTF-8
//   auto theme = ThemeCatalog::parse_theme_file(*text, builtins);    // first fault only
//   auto total = ThemeCatalog::check_budgets(catalogue, *theme);     // 32 themes, 2 MiB
//
// Every failure is one LocalizedMessage (keys "theme.*", "app.raw"); nothing is shown or
// logged here. The catalogue itself is an application global touched only on the UI thread;
// its records are shared and never change once in it, so background work may hold them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"
#include "i18n/i18n_message.h"
#include "records/theme_records.h"
#include "themes/color.h"

namespace kova {

class Settings;
using records::ColorTheme;
using SharedTheme = std::shared_ptr<const ColorTheme>;
using ThemeList = std::vector<SharedTheme>;

template <class T>
using ThemeResult = BasicResult<T, LocalizedMessage>;

inline constexpr uint64_t kThemeFileBudget = 131072;
inline constexpr size_t kUserThemeCountBudget = 32;
inline constexpr uint64_t kUserThemeTotalBudget = 2097152;
inline constexpr size_t kThemeScanBudget = 256;

enum class TokenKind : uint8_t { Color, Style };

// A user's answer to a file dialog: a path, no choice, or the dialog's error text.
struct DialogAnswer {
  std::optional<std::filesystem::path> path;
  std::optional<std::string> error;
};

// The system file dialogs the import and export open; tests replace them.
struct ThemeDialogs {
  // Title; answers once, later, through the callback.
  std::function<void(std::string title, std::function<void(DialogAnswer)>)> open_file;
  // Starting folder, suggested name.
  std::function<void(std::filesystem::path folder, std::string name, std::function<void(DialogAnswer)>)>
      save_file;
};

class ThemeCatalog {
 public:
  ThemeList themes;                        // built-in themes first, never empty
  std::vector<LocalizedMessage> messages;  // notices of the latest scan, import or export
  bool busy = false;                       // scan, import or export under way

  // ---- the catalogue (UI thread) ----

  // Installs the catalogue of the built-in themes (busy) and starts the folder scan.
  static void load_builtin();
  // The built-in themes, parsed once from the compiled-in definitions.
  static const ThemeList& builtin_themes();
  // The theme selected by colorThemeId, else the first theme.
  static SharedTheme selected_id(const ThemeCatalog& catalog, const Settings& settings);
  // The scan of the themes folder (any thread): accepted themes and messages.
  struct ScanResult {
    ThemeList accepted;
    std::vector<LocalizedMessage> messages;
  };
  static ScanResult scan_user_themes(const ThemeList& bases);
  // Installs a finished scan (UI thread): appends, clears busy, reports, re-resolves.
  static void install_scan(ScanResult result);

  // Import and export through the system dialogs; each returns at once.
  static void import_theme();
  static void export_theme();
  // Import's file work (any thread): read, validate, budget, store under <id>.json.
  static ThemeResult<SharedTheme> import_file(const std::filesystem::path& path, const ThemeList& snapshot);
  // A built-in theme turned into a user theme template.
  static ColorTheme make_custom_copy(ColorTheme theme);
  // Pretty JSON of a theme record (the form import and export write).
  static std::string theme_json(const ColorTheme& theme);
  static void set_dialogs(ThemeDialogs dialogs);

  // ---- theme files ----

  static ThemeResult<std::string> read_theme_file(const std::filesystem::path& path);
  static ThemeResult<ColorTheme> parse_theme_file(std::string_view text, const ThemeList& bases);
  static std::optional<LocalizedMessage> validate_tokens(std::map<std::string, std::string>& target,
                                                         const nlohmann::ordered_json* value, TokenKind kind);
  static ThemeResult<std::string> metadata_string(const nlohmann::ordered_json* value, std::string_view fallback);
  static ThemeResult<uint64_t> check_budgets(const ThemeList& themes, const ColorTheme& candidate);
  static ThemeResult<std::filesystem::path> themes_directory();

  // ---- token values ----

  static std::optional<color::Hsla> parse_color(std::string_view text);
  static std::optional<float> parse_length(std::string_view text);
  static std::optional<color::BoxShadow> parse_shadow(std::string_view text);
  // Whether a trimmed value passes the common rule and its kind's syntax.
  static bool token_value_ok(std::string_view name, std::string_view value, TokenKind kind);

  // Accessors of a validated variant; a broken invariant stops the program.
  static color::Hsla checked_color(const records::Variant& variant, std::string_view token);
  static float checked_length(const records::Variant& variant, std::string_view token);
  static color::BoxShadow checked_shadow(const records::Variant& variant, std::string_view token);

  // Whether an id is a user theme id ("user-" and hyphen-joined groups of [a-z0-9], <= 64 bytes).
  static bool is_user_id(std::string_view id);
};

namespace theme {
// The families of a font style token present in `available` (ASCII case ignored), in the
// token's order and spelling.
std::vector<std::string> lookup_token(const records::Variant& variant, std::string_view token,
                                      const std::vector<std::string>& available);
}  // namespace theme

}  // namespace kova
