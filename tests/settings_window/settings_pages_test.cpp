// The page table and its rules: which rows are shown and editable, the value each row shows,
// and how wide its columns are.
#include <gtest/gtest.h>

#include <set>

#include "app/settings.h"
#include "components/theme_token_preview.h"
#include "i18n/interface_texts.h"
#include "settings_window/settings_pages.h"

namespace kova::settings_pages {
namespace {

// Settings holding these values, as a user's choices would leave them.
Settings with(const Json& stored) {
  // Starting from no document leaves the defaults in force for keys the case does not name. Each
  // top-level member is set whole, so a group such as imageHandlingSettings arrives as one object,
  // or as whatever odd value the case gives it.
  Settings s = Settings::from_document(std::nullopt);
  for (auto it = stored.begin(); it != stored.end(); ++it) s.set_value(it.key(), *it, false);
  return s;
}

// The keys come out in table order, so comparing the list with an expected vector checks the order
// of the rows as well as which ones are shown.
std::vector<std::string> visible_keys(std::size_t page, const Settings& settings) {
  std::vector<std::string> keys;
  for (const auto& group : categories()[page].groups)
    for (const auto& item : group.items)
      if (item_visible(item, settings)) keys.push_back(item.key);
  return keys;
}

// A missing key is recorded as a failure and answered with an empty item, so the test can go on
// and report the rest. That item is static because a reference to it is returned.
const SettingItem& the(std::string_view key) {
  const SettingItem* item = find_item(key);
  EXPECT_TRUE(item) << key;
  static const SettingItem none;
  return item ? *item : none;
}

// One pixel changes the layout. At 760 the content is the width less 96, so 664, and the control
// fills it; at 761 it is the width less 260, so 501, with the control beside the label. The
// content stops growing at the page's maximum, 740 or 640 for About, and the control beside a
// label at 300. A width of 90 would give 90 - 96 = -6, which is held at 0.
TEST(SettingsPages, RowWidthsFollowTheWindowWidth) {
  struct Case {
    double width;
    std::string_view key;
    bool narrow, stacked;
    double content, control;
    double max_content = kContentMaxWidth;
  } cases[] = {
      {760, "fontSize", true, true, 664, 664},
      {761, "fontSize", false, false, 501, 257},
      {1000, "fontSize", false, false, 740, 300},
      {1400, "fontSize", false, false, 740, 300},
      // Stacked in a wide window, its control as wide as the content.
      {1000, "documentNavigationLayout", false, true, 740, 740},
      {761, "documentNavigationLayout", false, true, 501, 501},
      // Below the minimum width nothing goes negative.
      {90, "fontSize", true, true, 0, 0},
      // A narrower page holds its rows to its own width.
      {760, "updateCheck", true, true, 640, 640, kAboutMaxWidth},
      {1000, "updateCheck", false, false, 640, 300, kAboutMaxWidth},
      {761, "updateCheck", false, false, 501, 257, kAboutMaxWidth},
  };
  for (const auto& c : cases) {
    const RowWidths w = row_widths(c.width, c.key, 0, c.max_content);
    EXPECT_EQ(w.narrow, c.narrow) << c.width << " " << c.key;
    EXPECT_EQ(w.stacked, c.stacked) << c.width << " " << c.key;
    EXPECT_EQ(w.content, c.content) << c.width << " " << c.key;
    EXPECT_EQ(w.control, c.control) << c.width << " " << c.key;
  }
}

// Page positions matter because the window selects its pages by index: 5 is the images page and 8
// is About. Shortcuts and About have no groups here, since their kinds are not drawn from rows of
// the table.
TEST(SettingsPages, NinePagesInNavigationOrder) {
  struct Page {
    std::string_view title;
    PageKind kind;
    components::Icon icon;
    std::size_t groups;
  } expected[] = {
      {"settings.category.general", PageKind::Normal, components::Icon::Settings2, 1},
      {"settings.category.editor", PageKind::Normal, components::Icon::BookOpenText, 4},
      {"settings.category.shortcuts", PageKind::Shortcuts, components::Icon::Keyboard, 0},
      {"settings.category.appearance", PageKind::Normal, components::Icon::Palette, 3},
      {"settings.category.files", PageKind::Normal, components::Icon::FolderOpen, 1},
      {"settings.category.images", PageKind::Normal, components::Icon::FileImage, 1},
      {"settings.category.statistics", PageKind::Normal, components::Icon::ChartColumn, 1},
      {"settings.category.advanced", PageKind::Normal, components::Icon::SlidersHorizontal, 3},
      {"settings.category.about", PageKind::About, components::Icon::Info, 0},
  };
  // The loop below indexes both lists up to kPageCount, so a differing size has to end the test
  // here.
  ASSERT_EQ(categories().size(), kPageCount);
  std::size_t items = 0;
  for (std::size_t i = 0; i < kPageCount; ++i) {
    const auto& page = categories()[i];
    EXPECT_EQ(page.title, expected[i].title);
    EXPECT_EQ(page.kind, expected[i].kind) << i;
    EXPECT_EQ(page.icon, expected[i].icon) << i;
    EXPECT_EQ(page.groups.size(), expected[i].groups) << i;
    for (const auto& group : page.groups) {
      // The lint group is the one group expected to carry a badge; for the others the badge must
      // be empty.
      EXPECT_EQ(group.badge, group.title == "settings.group.lint" ? "Beta" : "") << group.title;
      items += group.items.size();
    }
  }
  // The total catches a row added to or dropped from a group while the group counts stay the same.
  // The two update rows are not among the 54, as they are kept outside the categories.
  EXPECT_EQ(items, 54u);
  ASSERT_EQ(update_items().size(), 2u);
  EXPECT_EQ(update_items()[0].key, "softwareUpdateAutoCheckEnabled");
  EXPECT_EQ(update_items()[1].key, "updateCheck");
  EXPECT_EQ(update_items()[1].control.action_label, "settings.updateCheck.action");
}

// Every text the table names is in the catalogue, in all four languages.
TEST(SettingsPages, EveryKeyOfTheTableIsTranslated) {
  // A set, because several rows may use the same text and one lookup per language is enough.
  std::set<std::string> keys;
  // An empty key means the row has no such text, which is allowed, so it is left out instead of
  // being reported as untranslated.
  auto add = [&](std::string_view key) {
    if (!key.empty()) keys.insert(std::string(key));
  };
  auto add_item = [&](const SettingItem& item) {
    add(item.label);
    add(item.description);
    add(item.support.reason);
    add(item.control.action_label);
    // Only a Number row's unit is looked up as a text key; the units of other controls are not
    // collected.
    if (item.control.kind == ControlKind::Number) add(item.control.unit);
    // A placeholder may be a text key or a literal sample, and the "settings." prefix is what
    // tells them apart.
    if (item.control.placeholder.starts_with("settings.")) add(item.control.placeholder);
    for (const auto& choice : item.control.choices) add(choice.label);
  };
  for (const auto& page : categories()) {
    add(page.title);
    for (const auto& group : page.groups) {
      add(group.title);
      for (const auto& item : group.items) add_item(item);
    }
  }
  // These rows belong to no category, so the walk above does not reach them.
  for (const auto& item : update_items()) add_item(item);
  const auto& catalogue = i18n::catalogue(i18n::Catalogue::Application);
  for (const auto& key : keys)
    for (std::string_view language : i18n::kLanguages)
      EXPECT_TRUE(catalogue.find(language, key)) << language << " " << key;
  // The exceptions of the key pattern.
  EXPECT_TRUE(the("themeMode").description.empty());
  EXPECT_TRUE(the("colorThemeId").description.empty());
  EXPECT_EQ(the("clearAppData").label, "settings.clearData.label");
  EXPECT_EQ(the("imageHandlingSettings.defaultImageAlign").control.choices[2].label,
            "settings.imageHandlingSettings.defaultImageAlign.choice.center");
}

// A null, a missing member and a group of the wrong type all lead to the row's default, so
// {"imageHandlingSettings":"odd"} still shows "copy-assets". A stored 0 is a real value and must
// not be taken for missing: largeDocumentLimit shows 0, not 500000. A row that holds no value,
// such as exportSettings, gives null.
TEST(SettingsPages, RowValuesFallBackToThePageDefaults) {
  struct Case {
    const char* stored;  // config.json
    std::string_view key;
    Json shown;
  } cases[] = {
      {R"({"imageHandlingSettings":{"imageInsertStrategy":"upload"}})", "imageHandlingSettings.uploadProvider", "picgo"},
      {R"({"imageHandlingSettings":{"uploadProvider":null}})", "imageHandlingSettings.uploadProvider", "picgo"},
      {R"({"largeDocumentLimit":null})", "largeDocumentLimit", 500000},
      {R"({"largeDocumentLimit":0})", "largeDocumentLimit", 0},
      {R"({"imageHandlingSettings":"odd"})", "imageHandlingSettings.imageInsertStrategy", "copy-assets"},
      {R"({"imageHandlingSettings":"odd"})", "imageHandlingSettings.picgoServerUrl", "http://127.0.0.1:36677/upload"},
      {R"({"imageHandlingSettings":{}})", "imageHandlingSettings.picgoCoreCommand", "picgo"},
      {R"({"imageHandlingSettings":{}})", "imageHandlingSettings.defaultImageAlign", "none"},
      {R"({"imageHandlingSettings":{}})", "imageHandlingSettings.defaultImageWidth", ""},
      {R"({"imageHandlingSettings":{"uploadProvider":"picgo-core"}})", "imageHandlingSettings.uploadProvider",
       "picgo-core"},
      {R"({})", "fontSize", 16},
      {R"({"fontSize":20})", "fontSize", 20},
      {R"({})", "exportSettings", nullptr},
  };
  for (const auto& c : cases) {
    const Settings s = with(Json::parse(c.stored));
    EXPECT_EQ(item_value(s, c.key), c.shown) << c.stored << " " << c.key;
  }
}

// Page 5 is the images page. Its upload rows depend on two settings in turn: the strategy must be
// "upload" for the provider and the connection test to show, and the provider then picks between
// the server address and the command rows.
TEST(SettingsPages, TheImagesRowsFollowStrategyAndProvider) {
  Settings s = with(Json::object());
  EXPECT_EQ(visible_keys(5, s), (std::vector<std::string>{"imageHandlingSettings.imageInsertStrategy",
                                                          "imageHandlingSettings.defaultImageWidth",
                                                          "imageHandlingSettings.defaultImageAlign"}));
  // The dotted key sets one member inside the imageHandlingSettings group. The provider is still
  // unset at this point, so its default "picgo" decides that the server address is shown.
  s.set_value("imageHandlingSettings.imageInsertStrategy", "upload", false);
  EXPECT_EQ(visible_keys(5, s),
            (std::vector<std::string>{"imageHandlingSettings.imageInsertStrategy", "imageHandlingSettings.uploadProvider",
                                      "imageHandlingSettings.picgoServerUrl", "imageConnectionTest",
                                      "imageHandlingSettings.defaultImageWidth", "imageHandlingSettings.defaultImageAlign"}));
  s.set_value("imageHandlingSettings.uploadProvider", "picgo-core", false);
  EXPECT_EQ(visible_keys(5, s),
            (std::vector<std::string>{"imageHandlingSettings.imageInsertStrategy", "imageHandlingSettings.uploadProvider",
                                      "imageHandlingSettings.picgoCoreCommand",
                                      "imageHandlingSettings.picgoCoreConfigPath", "imageConnectionTest",
                                      "imageHandlingSettings.defaultImageWidth", "imageHandlingSettings.defaultImageAlign"}));
  // A strategy that is no text never means upload.
  const Settings odd = with(Json::parse(R"({"imageHandlingSettings":{"imageInsertStrategy":1}})"));
  EXPECT_FALSE(item_visible(the("imageConnectionTest"), odd));
}

// Two things must hold for a row to be editable: its support is not Unsupported, and the switch it
// depends on is the JSON value true. By default the lint switch is off and the quick insert switch
// on, so the two dependent rows start out different.
TEST(SettingsPages, EditabilityFollowsSupportAndTheSwitchesAbove) {
  Settings s = with(Json::object());
  EXPECT_FALSE(item_enabled(the("markdownLintRuleSet"), s));
  EXPECT_TRUE(item_enabled(the("quickInsertTrigger"), s));
  s.set_value("markdownLintEnabled", true, false);
  EXPECT_TRUE(item_enabled(the("markdownLintRuleSet"), s));
  // Anything but the JSON value true disables.
  s.set_value("quickInsertEnabled", "true", false);
  EXPECT_FALSE(item_enabled(the("quickInsertTrigger"), s));
  // These two rows stay disabled because of their support alone, with no switch involved.
  for (std::string_view key : {"developerMode", "largeDocumentLimit"}) {
    EXPECT_EQ(the(key).support.kind, SupportKind::Unsupported) << key;
    EXPECT_FALSE(item_enabled(the(key), s)) << key;
  }
  // Partial support explains its limits through a reason text but leaves the row editable, unlike
  // Unsupported.
  EXPECT_EQ(the("closeWindowBehavior").support.kind, SupportKind::Partial);
  EXPECT_EQ(the("closeWindowBehavior").support.reason, "settings.closeWindowBehavior.support");
  EXPECT_TRUE(item_enabled(the("closeWindowBehavior"), s));
  EXPECT_EQ(the("fontSize").support.kind, SupportKind::Full);
}

// The inset is held between 4 and 22 and the corner radius to at most 20, so {2, 32} becomes {4,
// 20} while {12, 20} passes unchanged. A radius of 0 stays 0, giving square corners.
TEST(ThemeTokenPreview, InsetAndRadiusAreClamped) {
  struct Case {
    double space, radius, inset, corner;
  } cases[] = {{2, 32, 4, 20}, {30, 8, 22, 8}, {12, 20, 12, 20}, {4, 0, 4, 0}};
  for (const auto& c : cases) {
    const auto g = components::token_preview_geometry(c.space, c.radius);
    EXPECT_EQ(g.inset, c.inset) << c.space;
    EXPECT_EQ(g.radius, c.corner) << c.radius;
  }
  // With an inset of 12 the card is 120 - 24 = 96 by 74 - 24 = 50. The bars keep another 6 px on
  // each side, so they start at 18 and are 84 wide. Their tops are counted from the bottom edge:
  // 74 - 36 = 38 and 74 - 25 = 49.
  const auto l = components::token_preview_layout(QRectF(0, 0, 120, 74), components::token_preview_geometry(12, 8));
  EXPECT_EQ(l.card, QRectF(12, 12, 96, 50));
  EXPECT_EQ(l.text_bar, QRectF(18, 74 - 36, 84, 3));
  EXPECT_EQ(l.accent_bar, QRectF(18, 74 - 25, 84, 5));
}

}  // namespace
}  // namespace kova::settings_pages
