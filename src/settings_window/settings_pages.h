// The settings pages as one compiled-in table: nine pages of titled groups of settings, the
// value a row shows, which rows are shown and editable, and how wide a row's columns are.
//
//   const auto& page = settings_pages::categories()[5];               // Images
//   for (const auto& item : page.groups[0].items)
//     if (settings_pages::item_visible(item, settings)) draw(item, item_value(settings, item.key));
//   settings_pages::RowWidths w = settings_pages::row_widths(1000, "fontSize");  // A 740, C 300
//
// No page keeps a copy of a setting: every row reads the store each time it is drawn.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "components/icons.h"

namespace kova::settings_pages {

enum class PageKind : std::uint8_t { Normal, About, Shortcuts };
enum class SupportKind : std::uint8_t { Full, Partial, Unsupported };
enum class ControlKind : std::uint8_t { Toggle, Select, Slider, Text, FontSelect, Number, ColorTheme, Action, Future };

struct SettingSupport {
  SupportKind kind = SupportKind::Full;
  std::string_view reason;  // message key; empty for Full
};

struct SettingChoice {
  std::string value;  // the text stored in the setting
  std::string label;  // message key
};

struct SettingControl {
  ControlKind kind = ControlKind::Toggle;
  std::vector<SettingChoice> choices;  // Select
  double min = 0, max = 0, step = 1;   // Slider
  std::string_view unit;               // Slider: plain text; Number: message key
  std::string_view placeholder;        // Text: a message key, or the literal for "/" and "ts"
  bool compact = false;                // Text
  std::string_view action_label;       // Action: message key
};

struct SettingItem {
  SettingSupport support;
  SettingControl control;
  std::string key;          // dotted keys name a field of the parent object
  std::string label;        // message key
  std::string description;  // message key; empty: no description line
};

struct SettingsGroup {
  std::string_view title;  // message key
  std::string_view badge;  // shown as it is: "" or "Beta"
  std::vector<SettingItem> items;
};

struct SettingsCategory {
  PageKind kind = PageKind::Normal;
  std::vector<SettingsGroup> groups;  // empty for About and Shortcuts
  std::string_view title;             // message key
  components::Icon icon;
};

inline constexpr std::size_t kPageCount = 9;
inline constexpr std::size_t kShortcutsPage = 2;
inline constexpr std::size_t kAboutPage = 8;

// CATEGORIES: the nine pages in navigation order.
const std::vector<SettingsCategory>& categories();
// UPDATE_ITEMS: the two rows of the About page, softwareUpdateAutoCheckEnabled then updateCheck.
const std::vector<SettingItem>& update_items();
// The item of a key anywhere in the table, update items included; null when none.
const SettingItem* find_item(std::string_view key);

// The PicGo server's upload address on this machine, the server URL's fallback.
inline constexpr std::string_view kLocalPicgoServer = "http://127.0.0.1:36677/upload";

// The value a row shows: the store's value of the key (for a dotted key the field of the parent
// object named by the rest), or the page's fallback when that is missing or null.
Json item_value(const Settings& settings, std::string_view key);
// Whether the row is drawn: the upload rows only for the upload strategy, the server address
// or the PicGo-Core rows by provider.
bool item_visible(const SettingItem& item, const Settings& settings);
// Whether its control takes input: unsupported items never; the lint rule set and the quick
// insert trigger only while their switch is the JSON value true.
bool item_enabled(const SettingItem& item, const Settings& settings);

// The window is narrow at this width or less (also its minimum width).
inline constexpr int kNarrowWidth = 760;
inline constexpr int kContentMaxWidth = 740;
// The About page is narrower than the other pages; its setting rows are too.
inline constexpr int kAboutMaxWidth = 640;
inline bool is_narrow(double window_width) { return window_width <= kNarrowWidth; }

struct RowWidths {
  bool narrow = false;
  bool stacked = false;   // label above control
  double content = 0;     // A
  double control = 0;     // C
};
// The columns of a row of `key` in a window `window_width` wide.
// The navigation column's width: 64 when narrow (icons only); else room for the widest entry
// title (`widest_title` px beside its icon and padding), at least 212 and at most 300.
int nav_width(bool narrow, double widest_title = 0);
// `nav` is the navigation column's width; 0 is nav_width's without titles. The row is at most
// `max_content` wide.
RowWidths row_widths(double window_width, std::string_view key, int nav = 0, double max_content = kContentMaxWidth);

}  // namespace kova::settings_pages
