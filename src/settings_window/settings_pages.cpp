/*
 * Builds the table of settings pages on first use and keeps it for the life of the process: small
 * factories describe a control, and item() ties it to a key and derives the message keys from that
 * key. The functions after the table hold no state; they take a key, an item or the store and work
 * out the value, visibility, enabled state and column widths anew at each call. Visibility goes
 * through item_value and so sees the page's fallbacks, while the enabled state reads the store
 * directly. Returned references and pointers lead into the shared table, so callers read it and do
 * not own it.
 */
#include "settings_window/settings_pages.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace kova::settings_pages {

namespace {

using components::Icon;

// The label and description keys follow the setting key; the exceptions are spelled out.
SettingItem item(std::string key, SettingControl control, SettingSupport support = {}) {
  SettingItem it;
  it.support = support;
  // The parameter is moved from here on, so the message keys below are built from it.key.
  it.key = std::move(key);
  it.label = "settings." + it.key + ".label";
  it.description = "settings." + it.key + ".description";
  // select() leaves the labels empty; they are completed while `control` still holds the choices.
  // Value "dark" of "themeMode" gets the label "settings.themeMode.choice.dark".
  for (auto& choice : control.choices) choice.label = "settings." + it.key + ".choice." + choice.value;
  it.control = std::move(control);
  return it;
}

SettingControl toggle() { return {ControlKind::Toggle}; }
// Only the stored values are set here, because the message keys need the setting key that item()
// knows.
SettingControl select(std::initializer_list<const char*> values) {
  SettingControl c{ControlKind::Select};
  for (const char* v : values) c.choices.push_back({v, {}});
  return c;
}
// The control keeps a view of the unit, not a copy, so the text must live as long as the table;
// the callers pass string literals.
SettingControl slider(double min, double max, double step, std::string_view unit = {}) {
  SettingControl c{ControlKind::Slider};
  c.min = min;
  c.max = max;
  c.step = step;
  c.unit = unit;
  return c;
}
SettingControl text(std::string_view placeholder, bool compact) {
  SettingControl c{ControlKind::Text};
  c.placeholder = placeholder;
  c.compact = compact;
  return c;
}
SettingControl number(std::string_view unit) {
  SettingControl c{ControlKind::Number};
  c.unit = unit;
  return c;
}
SettingControl action(std::string_view label) {
  SettingControl c{ControlKind::Action};
  c.action_label = label;
  return c;
}

// Only this kind makes item_enabled refuse input. A Partial item carries its reason but stays
// editable.
constexpr SettingSupport unsupported(std::string_view reason) { return {SupportKind::Unsupported, reason}; }
constexpr SettingSupport partial(std::string_view reason) { return {SupportKind::Partial, reason}; }

// The order of the pushes is the navigation order and must agree with the header's constants:
// shortcuts is pushed third for kShortcutsPage = 2 and About ninth for kAboutPage = 8. A page
// inserted before them shifts their index, so the constants have to move with it.
std::vector<SettingsCategory> build_categories() {
  std::vector<SettingsCategory> pages;
  pages.push_back({PageKind::Normal,
                   {{"settings.group.basics",
                     "",
                     {item("editorMode", select({"semantic", "source", "split"})),
                      item("splitViewLayout", select({"semantic-source", "source-semantic"})),
                      item("autoSaveEnabled", toggle()), item("autoSaveDelayMs", slider(500, 5000, 100, "ms")),
                      item("createSnapshotBeforeSave", toggle()),
                      item("interfaceLanguage", select({"system", "zh-CN", "zh-TW", "en-US", "ja-JP"}))}}},
                   "settings.category.general",
                   Icon::Settings2});
  pages.push_back(
      {PageKind::Normal,
       {{"settings.group.typography", "", {item("typographyEnabled", toggle())}},
        {"settings.group.editor",
         "",
         {item("fontSize", slider(14, 22, 1, "px")), item("lineHeight", slider(1.4, 2.1, 0.05)),
          item("contentWidthPercent", slider(45, 90, 1, "%")),
          item("largeDocumentLimit", number("settings.unit.size"), unsupported("settings.largeDocumentLimit.support")),
          item("codeBlockIndent", select({"spaces-2", "spaces-4", "tab"})), item("codeBlockLineNumbersVisible", toggle()),
          item("inlineCodeRenderingEnabled", toggle()), item("copyMarkdownSyntaxEnabled", toggle())}},
        {"settings.group.quickInsert", "", {item("quickInsertEnabled", toggle()), item("quickInsertTrigger", text("/", true))}},
        {"settings.group.lint",
         "Beta",
         {item("markdownLintEnabled", toggle()), item("markdownLintRuleSet", select({"relaxed", "default"}))}}},
       "settings.category.editor",
       Icon::BookOpenText});
  // The groups are empty because render_shortcuts_page draws this page from the commands;
  // find_item therefore has nothing to find here.
  pages.push_back({PageKind::Shortcuts, {}, "settings.category.shortcuts", Icon::Keyboard});
  SettingItem theme_mode = item("themeMode", select({"system", "light", "dark"}));
  // item() has already derived a description key, and an empty one is what means "no description
  // line", so it is cleared again.
  theme_mode.description.clear();
  SettingItem color_theme = item("colorThemeId", {ControlKind::ColorTheme});
  color_theme.description.clear();
  pages.push_back({PageKind::Normal,
                   {{"settings.group.theme", "", {theme_mode, color_theme}},
                    {"settings.group.fonts",
                     "",
                     {item("uiFontFamily", {ControlKind::FontSelect}), item("documentFontFamily", {ControlKind::FontSelect}),
                      item("monoFontFamily", {ControlKind::FontSelect})}},
                    {"settings.group.zoom",
                     "",
                     {item("zoomPercent", slider(80, 160, 5, "%")), item("ctrlWheelZoomEnabled", toggle())}}},
                   "settings.category.appearance",
                   Icon::Palette});
  pages.push_back({PageKind::Normal,
                   {{"settings.group.files",
                     "",
                     {item("openDefaultBehavior", select({"ask-every-time", "current-window", "new-window"})),
                      item("filePreviewEnabled", toggle()), item("openMarkdownReadOnly", toggle()),
                      item("sidebarHidden", toggle()),
                      item("closeWindowBehavior", select({"ask-every-time", "close-window", "close-to-tray"}),
                           partial("settings.closeWindowBehavior.support")),
                      item("externalFileChangeBehavior", select({"reload-external", "overwrite-external", "ignore"})),
                      item("markdownAssociation", action("settings.markdownAssociation.action")),
                      item("contextMenuRegistration", action("settings.contextMenuRegistration.action"))}}},
                   "settings.category.files",
                   Icon::FolderOpen});
  pages.push_back(
      {PageKind::Normal,
       {{"settings.group.images",
         "",
         {item("imageHandlingSettings.imageInsertStrategy",
               select({"copy-current-folder", "copy-assets", "copy-document-assets", "upload"})),
          item("imageHandlingSettings.uploadProvider", select({"picgo", "picgo-core"})),
          item("imageHandlingSettings.picgoServerUrl", text("", false)),
          item("imageHandlingSettings.picgoCoreCommand", text("", false)),
          item("imageHandlingSettings.picgoCoreConfigPath", text("settings.placeholder.empty", false)),
          item("imageConnectionTest", action("settings.imageConnectionTest.action")),
          item("imageHandlingSettings.defaultImageWidth", text("settings.placeholder.empty", true)),
          item("imageHandlingSettings.defaultImageAlign", select({"none", "left", "center", "right"}))}}},
       "settings.category.images",
       Icon::FileImage});
  pages.push_back({PageKind::Normal,
                   {{"settings.group.statistics",
                     "",
                     {item("outlineVisible", toggle()),
                      item("documentNavigationLayout", select({"right-outline", "left-tabs", "left-split"})),
                      item("writingStatsVisible", toggle()),
                      item("writingStatsMetric", select({"lines", "words", "visibleChars", "chars"})),
                      item("readingTimeVisible", toggle()), item("outlineDefaultExpandLevel", slider(1, 6, 1))}}},
                   "settings.category.statistics",
                   Icon::ChartColumn});
  // The texts are filed under "settings.clearData" while the key is "clearAppData", so both
  // derived message keys have to be replaced.
  SettingItem clear_data = item("clearAppData", action("settings.clearData.action"));
  clear_data.label = "settings.clearData.label";
  clear_data.description = "settings.clearData.description";
  pages.push_back(
      {PageKind::Normal,
       {{"settings.group.insertion",
         "",
         {item("defaultCodeBlockLanguage", text("ts", true)),
          item("defaultDiagramType",
               select({"flowchart", "sequenceDiagram", "classDiagram", "stateDiagram", "erDiagram", "gantt", "pie"}))}},
        {"settings.group.developer",
         "",
         {item("developerMode", toggle(), unsupported("settings.developerMode.support")),
          item("exportSettings", {ControlKind::Future})}},
        {"settings.group.data", "", {item("resetSettings", action("settings.resetSettings.action")), clear_data}}},
       "settings.category.advanced",
       Icon::SlidersHorizontal});
  pages.push_back({PageKind::About, {}, "settings.category.about", Icon::Info});
  return pages;
}

// The page's own fallbacks where the store has none.
Json page_default(std::string_view key) {
  if (key == "largeDocumentLimit") return 500000;
  if (key == "imageHandlingSettings.imageInsertStrategy") return "copy-assets";
  if (key == "imageHandlingSettings.uploadProvider") return "picgo";
  if (key == "imageHandlingSettings.picgoServerUrl") return std::string(kLocalPicgoServer);
  if (key == "imageHandlingSettings.picgoCoreCommand") return "picgo";
  // An empty string, not null, so the field has a text value to show.
  if (key == "imageHandlingSettings.picgoCoreConfigPath" || key == "imageHandlingSettings.defaultImageWidth") return "";
  if (key == "imageHandlingSettings.defaultImageAlign") return "none";
  // Becomes JSON null, so a caller of item_value sees the same result for an unknown key and for a
  // key that has neither a stored value nor a fallback.
  return nullptr;
}

bool is_string(const Json& value, std::string_view text) {
  // The type is tested first because get_ref throws when the value is not a string; null and
  // numbers simply compare unequal.
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

}  // namespace

const std::vector<SettingsCategory>& categories() {
  // Allocated once and never freed, so references to pages and pointers from find_item stay valid
  // even while other statics are destroyed at exit. The static's initialisation is thread-safe.
  static const auto& pages = *new std::vector<SettingsCategory>(build_categories());
  return pages;
}

const std::vector<SettingItem>& update_items() {
  // These rows are not in categories(), whose About page has no groups, so code that searches for
  // a key must look here as well, as find_item does.
  static const auto& items = *new std::vector<SettingItem>{item("softwareUpdateAutoCheckEnabled", toggle()),
                                                 item("updateCheck", action("settings.updateCheck.action"))};
  return items;
}

const SettingItem* find_item(std::string_view key) {
  // A linear search in page order; the first match wins. The pointer leads into the static tables
  // and needs no release.
  for (const auto& page : categories())
    for (const auto& group : page.groups)
      for (const auto& it : group.items)
        if (it.key == key) return &it;
  for (const auto& it : update_items())
    if (it.key == key) return &it;
  return nullptr;
}

Json item_value(const Settings& settings, std::string_view key) {
  Json value;
  if (auto dot = key.find('.'); dot == std::string_view::npos) {
    value = settings.value(key);
  } else {
    // The rest after the first dot is one member name, dots and all.
    const Json parent = settings.value(key.substr(0, dot));
    // A parent that is missing or is not an object leaves `value` null, which leads to the
    // fallback below. For "imageHandlingSettings.uploadProvider" the parent is
    // "imageHandlingSettings" and the member "uploadProvider".
    if (parent.is_object()) {
      if (auto it = parent.find(std::string(key.substr(dot + 1))); it != parent.end()) value = *it;
    }
  }
  // Only null counts as missing: a stored false, 0 or "" is returned as it is.
  if (value.is_null()) return page_default(key);
  return value;
}

bool item_visible(const SettingItem& item, const Settings& settings) {
  const std::string_view key = item.key;
  // Read with the fallbacks: when the store has no strategy, it is "copy-assets", `upload` is
  // false and the five upload rows stay hidden.
  const bool upload = is_string(item_value(settings, "imageHandlingSettings.imageInsertStrategy"), "upload");
  const bool core = is_string(item_value(settings, "imageHandlingSettings.uploadProvider"), "picgo-core");
  if (key == "imageHandlingSettings.uploadProvider" || key == "imageConnectionTest") return upload;
  // Any provider other than "picgo-core" shows the server address, so the two provider layouts
  // never appear together.
  if (key == "imageHandlingSettings.picgoServerUrl") return upload && !core;
  if (key == "imageHandlingSettings.picgoCoreCommand" || key == "imageHandlingSettings.picgoCoreConfigPath")
    return upload && core;
  return true;
}

bool item_enabled(const SettingItem& item, const Settings& settings) {
  if (item.support.kind == SupportKind::Unsupported) return false;
  // Strict on purpose of type: the string "true" or the number 1 counts as off, and so does null,
  // since page_default is not consulted here.
  auto on = [&](std::string_view key) {
    const Json v = settings.value(key);
    return v.is_boolean() && v.get<bool>();
  };
  if (item.key == "markdownLintRuleSet") return on("markdownLintEnabled");
  if (item.key == "quickInsertTrigger") return on("quickInsertEnabled");
  return true;
}

int nav_width(bool narrow, double widest_title) {
  if (narrow) return 64;
  // An entry sits 10 px in from each side of the column and its 1 px border; its title starts
  // after a 10 px margin, the 16 px icon and 10 px, and keeps 10 px free at the end.
  constexpr double kAroundTitle = 1 + 20 + 10 + 16 + 10 + 10;
  // The constant adds up to 67. A title of 180.4 px gives 247.4, rounded up to 248 so the text is
  // not cut; 100 px gives 167 and is raised to 212; 250 px gives 317 and is held at 300.
  return static_cast<int>(std::clamp(std::ceil(widest_title + kAroundTitle), 212.0, 300.0));
}

RowWidths row_widths(double window_width, std::string_view key, int nav_column, double max_content) {
  RowWidths w;
  w.narrow = is_narrow(window_width);
  // Zero or less means the caller has no measured column, so the width without titles is used: 64
  // or 212.
  const double nav = nav_column > 0 ? nav_column : nav_width(w.narrow);
  const double padding = w.narrow ? 32 : 48;
  // A window of 800 with the 212 column leaves 800 - 212 - 48 = 540, and the control gets min(300,
  // 540 - 244) = 296. At 760 the window is narrow: 760 - 64 - 32 = 664, all of it for the control.
  // `max_content` must not be negative, since clamp needs its upper bound at or above 0.
  w.content = std::clamp(window_width - nav - padding, 0.0, std::min(max_content, double(kContentMaxWidth)));
  // The navigation layout setting puts its label above the control at any window width.
  w.stacked = w.narrow || key == "documentNavigationLayout";
  // 220 stays for the label column, 24 is the gap between the columns.
  w.control = w.stacked ? w.content : std::min(300.0, std::max(0.0, w.content - 220 - 24));
  return w;
}

}  // namespace kova::settings_pages
