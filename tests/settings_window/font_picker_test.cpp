// The font picker: the loader's bounds, the rules that filter in memory or load again, and the
// picker as the appearance page opens it, over a made-up list of installed families.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <atomic>
#include <mutex>

#include "app/settings.h"
#include "components/text_field_view.h"
#include "components/widgets.h"
#include "drivers.h"
#include "framework/overlay.h"
#include "framework/surface.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "platform/window_ops.h"
#include "settings_window/settings_fonts.h"
#include "settings_window/settings_widgets.h"
#include "settings_window/settings_window.h"

namespace kova::settings_fonts {
namespace {

// Checks the font picker at three levels: the loader against its bounds, the functions on
// PickerState that choose between filtering in memory and loading, and the live picker in the
// settings window. The window tests swap the source of installed families for one that counts its
// calls, which shows whether typing caused another load. They install names, open the picker,
// settle and then type; before the settle the list is empty. The generated names run from 0 to n -
// 1, so queries on their digits have match counts that can be worked out by hand.
std::vector<std::string> numbered(std::size_t n, const std::string& prefix = "Family ") {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

TEST(FontLoader, KeepsEveryNameWithinTheBoundsElseTheMatchesThatFit) {
  // A name of 600 bytes is counted as 632, that is 32 more than its text, and 524288 / 632 rounds
  // down to 829.
  const std::string long_name(600, 'x');
  struct Case {
    const char* what;
    std::vector<std::string> installed;
    std::string query;
    std::size_t kept;
    // True when the list holds just the matches of the query; limited_query must then repeat that
    // query.
    bool limited;
    // True when further matches existed but did not fit.
    bool more;
  } cases[] = {
      {"500 families", numbered(500), "zzz", 500, false, false},
      {"4096 families", numbered(4096), "", 4096, false, false},
      {"4097 families, a narrow query", numbered(4097), "family 409", 8, true, false},
      {"5000 families, every one matches", numbered(5000), "family", 4096, true, true},
      // 1,000 names of 632 bytes are over 512 KiB: 829 of them fit.
      {"too many bytes", std::vector<std::string>(1000, long_name), "x", 524288 / 632, true, true},
      {"empty names dropped", {"A", "", "B"}, "", 2, false, false},
  };
  // Within the bounds the query plays no part: "zzz" matches none of the 500 names, yet all are
  // kept. Over them the matches are kept: "family 409" finds Family 409 and Family 4090 to 4096,
  // which makes 8.
  for (const auto& c : cases) {
    const FontList list = load_font_families(c.query, c.installed);
    EXPECT_EQ(list.names.size(), c.kept) << c.what;
    EXPECT_EQ(list.limited_query.has_value(), c.limited) << c.what;
    if (c.limited) EXPECT_EQ(*list.limited_query, c.query) << c.what;
    EXPECT_EQ(list.more, c.more) << c.what;
  }
  // Limited mode keeps the matches in order, upper case in the name or not.
  std::vector<std::string> big = numbered(4100);
  big[7] = "DejaVu Serif";
  // Index 4099 lies past the first 4,096 names, so finding it shows that the bound counts matches,
  // not the names looked through.
  big[4099] = "DejaVu Sans";
  const FontList dejavu = load_font_families("dejavu", big);
  EXPECT_EQ(dejavu.names, (std::vector<std::string>{"DejaVu Serif", "DejaVu Sans"}));
}

TEST(FontLoader, LowerCaseIsUnicodes) {
  EXPECT_EQ(lower("DejaVu"), "dejavu");
  // Lowering ASCII letters alone would leave É and Ω as they are, and a query in the other case
  // would miss such names.
  EXPECT_EQ(lower("ÉCOLE Ω"), "école ω");
}

// Builds the state as it is after a load. Without a limited query the list counts as complete and
// can answer any query.
PickerState loaded(std::vector<std::string> names, std::optional<std::string> limited = std::nullopt, bool more = false) {
  PickerState s;
  s.list = FontList{std::move(names), std::move(limited), more};
  return s;
}

// refilter takes the state, the typed query and the stored family. It updates the rows and the
// highlight in place and returns the query to load, or nullopt when no load should start.
TEST(FontRefilter, FiltersInMemoryOrAsksForOneLoad) {
  // Nothing loaded yet: one load with the lowered query, and none while it runs.
  PickerState fresh;
  // The blanks around the query are dropped along with its case.
  EXPECT_EQ(refilter(fresh, "  DejaVu ", ""), std::optional<std::string>("dejavu"));
  EXPECT_FALSE(fresh.theme_row);
  fresh.loading = true;
  EXPECT_EQ(refilter(fresh, "Noto", ""), std::nullopt);
  EXPECT_EQ(status_key(fresh), "font.loading");

  // A complete list answers every query itself.
  PickerState s = loaded({"Noto Sans", "DejaVu Serif", "DejaVu Sans Mono"});
  // An empty query brings in the theme row, and the stored family is found whatever its case.
  EXPECT_EQ(refilter(s, "", "dejavu serif"), std::nullopt);
  EXPECT_TRUE(s.theme_row);
  EXPECT_EQ(s.row_count(), 4u);
  EXPECT_EQ(s.current, 2u);  // the stored family, past the theme row
  EXPECT_EQ(row_value(s, s.current), std::optional<std::string>("DejaVu Serif"));
  // The theme row has the empty text as its value; row 4 is past the end and has no value at all.
  EXPECT_EQ(row_value(s, 0), std::optional<std::string>(""));
  EXPECT_EQ(row_value(s, 4), std::nullopt);
  EXPECT_EQ(refilter(s, "DEJAVU", "DejaVu Serif"), std::nullopt);
  EXPECT_FALSE(s.theme_row);
  // Rows hold indexes into the loaded names, so row 0 here stands for name 1, DejaVu Serif.
  EXPECT_EQ(s.rows, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(s.current, 0u);
  EXPECT_EQ(row_value(s, 0), std::optional<std::string>("DejaVu Serif"));
  EXPECT_EQ(refilter(s, "nothing", ""), std::nullopt);
  EXPECT_EQ(status_key(s), "font.empty");

  // Over 1,024 bytes: no match and no load; 1,024 filter again.
  EXPECT_EQ(refilter(s, std::string(1025, 'a'), ""), std::nullopt);
  EXPECT_EQ(s.row_count(), 0u);
  PickerState unloaded;
  EXPECT_EQ(refilter(unloaded, std::string(1025, 'a'), ""), std::nullopt);
  // Exactly 1,024 bytes is within the limit, so a state with nothing loaded asks for its load.
  EXPECT_EQ(refilter(unloaded, std::string(1024, 'a'), ""), std::optional<std::string>(std::string(1024, 'a')));

  // A limited list answers only its own query, and shows all of it.
  PickerState limited = loaded({"DejaVu Serif", "DejaVu Sans"}, "dejavu", true);
  // The query is compared after lowering, so "DejaVu" is the "dejavu" this list was loaded for.
  EXPECT_EQ(refilter(limited, "DejaVu", ""), std::nullopt);
  EXPECT_EQ(limited.row_count(), 2u);
  EXPECT_EQ(status_key(limited), "font.more");
  // Both names held here come from a list that was cut short, so names left out could match the
  // longer query too.
  EXPECT_EQ(refilter(limited, "DejaVu S", ""), std::optional<std::string>("dejavu s"));
  EXPECT_EQ(refilter(limited, "", ""), std::optional<std::string>(""));
}

// A stored family can be called missing only when the whole list is known: one limited to "noto"
// tells nothing about "Gone Font". Case is ignored, and an empty stored value names no family that
// could be missing.
TEST(FontRefilter, MissingOnlyAgainstACompleteList) {
  const PickerState complete = loaded({"Noto Sans"});
  EXPECT_TRUE(shows_missing(complete, "Gone Font"));
  EXPECT_FALSE(shows_missing(complete, "noto sans"));
  EXPECT_FALSE(shows_missing(complete, ""));
  EXPECT_FALSE(shows_missing(loaded({"Noto Sans"}, "noto"), "Gone Font"));
  EXPECT_FALSE(shows_missing(PickerState{}, "Gone Font"));
}

// The arguments are the current row, the row count and whether to go down. The ends hold instead
// of wrapping, and an empty list gives 0, so neither 0 - 1 nor count - 1 can underflow.
TEST(FontRefilter, UpAndDownStayInTheList) {
  EXPECT_EQ(step_selection(15, 20, true), 16u);
  EXPECT_EQ(step_selection(19, 20, true), 19u);
  EXPECT_EQ(step_selection(0, 20, false), 0u);
  EXPECT_EQ(step_selection(5, 20, false), 4u);
  EXPECT_EQ(step_selection(0, 0, true), 0u);
}

// ---- the picker in the settings window ----------------------------------------------------

struct FontPickerTest : testing::Test {
  test::TestApp app;
  platform::RecordingWindowOps ops;
  // This and the next two are shared pointers because the family source keeps copies of them, so a
  // call to it does not depend on the fixture still being alive.
  std::shared_ptr<std::atomic<int>> loads = std::make_shared<std::atomic<int>>(0);
  // Guards the family list between install() and the source.
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<std::string>> families = std::make_shared<std::vector<std::string>>();

  void SetUp() override {
    platform::set_window_ops(&ops);
    framework::App::get().install_key_dispatch();
    framework::App::get().set_global<Settings>(Settings::from_document(std::nullopt));
    i18n::set_interface_language("en-US");
    // The copies are captured by name; capturing the fixture itself would tie the source to its
    // lifetime.
    set_family_source([loads = loads, mutex = mutex, families = families] {
      ++*loads;
      std::lock_guard lock(*mutex);
      return *families;
    });
    settings_window::SettingsWindow::open();
    view()->select_page(3);  // Appearance
    settle();
  }
  void TearDown() override {
    // The windows go first, while the source and window operations set up for them are still in
    // place.
    for (auto* w : framework::windows()) delete w;
    set_family_source({});
    // The recorder is a member of this fixture, so the global pointer to it must be cleared before
    // the fixture ends.
    platform::set_window_ops(nullptr);
    i18n::set_interface_language("zh-CN");
  }
  // Call it before opening a picker: the source hands out a copy, so a list already loaded does
  // not see later names.
  void install(std::vector<std::string> names) {
    std::lock_guard lock(*mutex);
    *families = std::move(names);
  }
  Settings& settings() { return framework::App::get().global<Settings>(); }
  settings_window::SettingsWindow* view() {
    auto* h = framework::App::get().try_global<settings_window::SettingsWindowHandle>();
    return h && h->window ? h->window->root_as<settings_window::SettingsWindow>() : nullptr;
  }
  // Null while no picker is open. The settings window must exist, since view() is dereferenced.
  FontPicker* picker() { return view()->font_picker(); }
  // The second run of the app's tasks picks up work that the Qt events have queued.
  void settle() {
    app.run_until_idle();
    QApplication::processEvents();
    app.run_until_idle();
  }
  // Replaces the whole text, so successive calls do not add to each other.
  void type(const std::string& text) {
    picker()->search_field()->field().set_text(text);
    settle();
  }
  void enter() {
    picker()->search_field()->field().submit();
    settle();
  }
  // Empty when the label is absent or hidden, so comparing with "" means that no status is shown.
  QString status() {
    auto* label = picker()->findChild<QLabel*>("font-status");
    return label && !label->isHidden() ? label->text() : QString();
  }
};

TEST_F(FontPickerTest, OneLoadThenTypingFiltersInMemory) {
  std::vector<std::string> names = numbered(498);
  names.push_back("DejaVu Serif");
  names.push_back("DejaVu Sans");
  install(names);
  settings().set_value("documentFontFamily", Json("DejaVu Sans"), false);
  view()->open_font_picker("documentFontFamily");
  // Right after opening nothing is listed yet.
  EXPECT_EQ(picker()->state().row_count(), 0u);
  EXPECT_EQ(status(), "Loading system fonts…");
  // Having no focus widget at all is accepted, since an inactive window can leave the application
  // without one.
  EXPECT_TRUE(picker()->search_field()->hasFocus() || !QApplication::focusWidget());
  settle();
  EXPECT_EQ(*loads, 1);
  // 498 numbered names and two more make 500, and the theme row makes 501. DejaVu Sans is name
  // 499, hence row 500 below.
  EXPECT_EQ(picker()->state().row_count(), 501u);
  EXPECT_EQ(picker()->state().current, 500u);  // the stored family is highlighted
  EXPECT_EQ(picker()->first_visible(), 501u - kVisibleRows);  // and scrolled into view
  EXPECT_EQ(status(), "");
  type("dejavu");
  EXPECT_EQ(*loads, 1);
  EXPECT_EQ(picker()->state().row_count(), 2u);
  type("DejaVu Sans");
  EXPECT_EQ(*loads, 1);
  ASSERT_EQ(picker()->state().row_count(), 1u);
  EXPECT_EQ(*picker()->state().family(0), "DejaVu Sans");
  type("no such font");
  EXPECT_EQ(status(), "No matching installed fonts");
  // 1,025 bytes: no match, no load; 1,024: filtered again.
  type(std::string(1025, 'a'));
  EXPECT_EQ(picker()->state().row_count(), 0u);
  type(std::string(1024, 'a'));
  EXPECT_EQ(*loads, 1);
  EXPECT_EQ(status(), "No matching installed fonts");
}

TEST_F(FontPickerTest, TheSearchFieldIsInTheInterfaceFaceWhateverTheDocumentFont) {
  install({"DejaVu Serif", "DejaVu Sans Mono"});
  const QString ui = settings_window::settings_font(13).family();
  for (const char* family : {"DejaVu Serif", "DejaVu Sans Mono"}) {
    SCOPED_TRACE(family);
    // From the second pass on, the picker for this key is still open, so this also covers a
    // document font that changes under it.
    settings().set_value("documentFontFamily", Json(family), false);
    view()->open_font_picker("documentFontFamily");
    settle();
    ASSERT_NE(picker(), nullptr);
    // Reads the font the field reports to input methods, which needs no drawing.
    const QFont drawn = picker()->search_field()->inputMethodQuery(Qt::ImFont).value<QFont>();
    EXPECT_EQ(drawn.family(), ui);
    EXPECT_NE(drawn.family(), QString(family));
  }
}

TEST_F(FontPickerTest, OverTheBoundsEveryQueryLoadsAgain) {
  install(numbered(5000));
  view()->open_font_picker("uiFontFamily");
  settle();
  EXPECT_EQ(*loads, 1);
  EXPECT_EQ(picker()->state().row_count(), 4097u);  // the theme row and 4,096 families
  EXPECT_EQ(status(), "Type a font name to narrow the results.");
  type("Family 49");
  EXPECT_EQ(*loads, 2);
  EXPECT_EQ(picker()->state().row_count(), 111u);  // 49, 490..499, 4900..4999
  // The list is still limited to its query, but 111 matches fit, so there is no hint to narrow it.
  EXPECT_EQ(status(), "");
  // This narrows the previous query, yet a limited list answers just the query it was loaded for,
  // hence a third load.
  type("family 499");
  EXPECT_EQ(*loads, 3);
}

TEST_F(FontPickerTest, EnterAndClicksStoreTheChosenFamily) {
  install({"Noto Sans", "DejaVu Serif", "DejaVu Sans Mono"});
  settings().set_value("monoFontFamily", Json("DejaVu Sans Mono"), false);
  view()->open_font_picker("monoFontFamily");
  settle();
  // An empty query: Enter writes the highlighted, stored family again.
  EXPECT_EQ(picker()->state().current, 3u);
  // Were the highlight on row 0 instead, this would store the theme row's empty text over the
  // family.
  enter();
  EXPECT_EQ(settings().string_value("monoFontFamily"), "DejaVu Sans Mono");
  EXPECT_FALSE(picker());  // a choice closes the picker
  // A query hides the theme row; Enter takes the first match.
  view()->open_font_picker("monoFontFamily");
  settle();
  type("dejavu");
  // The stored DejaVu Sans Mono matches as well, in the second row; with a query the highlight is
  // on the first match, not on the stored family.
  enter();
  EXPECT_EQ(settings().string_value("monoFontFamily"), "DejaVu Serif");
  // A click on the theme row stores the empty text.
  view()->open_font_picker("monoFontFamily");
  settle();
  auto* rows = dynamic_cast<framework::Surface*>(test::find_element(picker(), "installed-fonts").object);
  ASSERT_TRUE(rows);
  // Brings the click targets in line with the rows just listed, before the click looks for one of
  // them.
  rows->rebuild_hit_boxes();
  ASSERT_TRUE(test::click_element(rows, "font-option", 0));
  settle();
  // Comparing the raw value tells a stored empty text from a null.
  EXPECT_EQ(settings().value("monoFontFamily"), Json(""));
  EXPECT_FALSE(picker());
}

TEST_F(FontPickerTest, MissingFamilyShownOnlyWithACompleteList) {
  install({"Noto Sans"});
  settings().set_value("uiFontFamily", Json("Gone Font"), false);
  view()->open_font_picker("uiFontFamily");
  auto missing = [&] {
    auto* label = picker()->findChild<QLabel*>("font-missing");
    return label && !label->isHidden();
  };
  EXPECT_FALSE(missing());  // nothing listed yet
  settle();
  EXPECT_TRUE(missing());
}

TEST_F(FontPickerTest, ACompositionNeitherFiltersNorChooses) {
  install({"Noto Sans", "DejaVu Serif"});
  view()->open_font_picker("uiFontFamily");
  settle();
  auto& field = picker()->search_field()->field();
  // Marks "de" as text still being composed by an input method. Filtering on it would leave DejaVu
  // Serif alone instead of the three rows expected.
  field.mark_composition(std::nullopt, "de", std::nullopt);
  settle();
  EXPECT_EQ(picker()->state().row_count(), 3u);  // still the whole list
  // During a composition Enter belongs to the input method, so it must neither store the
  // highlighted row nor close the picker.
  field.submit();
  settle();
  ASSERT_TRUE(picker());
  EXPECT_EQ(settings().value("uiFontFamily"), Json(""));
  EXPECT_FALSE(picker()->move_selection(true));
  // Committing ends the composition, and from here the text filters as usual.
  field.commit_text(std::nullopt, "dejavu");
  settle();
  EXPECT_EQ(picker()->state().row_count(), 1u);
}

TEST_F(FontPickerTest, OpeningTheSameKeyKeepsThePickerAnotherReplacesIt) {
  install({"Noto Sans"});
  view()->open_font_picker("uiFontFamily");
  settle();
  FontPicker* first = picker();
  type("noto");
  view()->open_font_picker("uiFontFamily");
  EXPECT_EQ(picker(), first);
  EXPECT_EQ(picker()->search_field()->field().text(), "noto");
  // Another key: a fresh picker, and the open drop-down closes.
  view()->open_select_menu("editorMode");
  view()->open_font_picker("monoFontFamily");
  settle();
  EXPECT_NE(picker(), first);
  EXPECT_EQ(picker()->key(), "monoFontFamily");
  EXPECT_EQ(picker()->search_field()->field().text(), "");
  EXPECT_FALSE(view()->state().open_select);
  // The picker shows in its field's drop-down, and a store change redraws the page around it.
  auto* select = dynamic_cast<components::Select*>(test::find_element(view(), "font-select:monoFontFamily").object);
  ASSERT_TRUE(select);
  EXPECT_TRUE(select->is_open());
  settings().set_value("fontSize", Json(17), false);
  settle();
  // Looked up again because a redraw may replace the widget, which would leave the earlier pointer
  // dangling.
  select = dynamic_cast<components::Select*>(test::find_element(view(), "font-select:monoFontFamily").object);
  ASSERT_TRUE(select);
  EXPECT_TRUE(select->is_open());
  EXPECT_EQ(picker()->key(), "monoFontFamily");
  // Escape closes it.
  EXPECT_TRUE(view()->dismiss());
  settle();
  EXPECT_FALSE(picker());
  EXPECT_FALSE(view()->state().font_picker);
}

TEST_F(FontPickerTest, UpAndDownMoveTheHighlight) {
  install(numbered(20));
  view()->open_font_picker("uiFontFamily");
  settle();
  EXPECT_EQ(picker()->state().current, 0u);
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(picker()->move_selection(true));
  EXPECT_EQ(picker()->state().current, 9u);
  // The list scrolls along with the highlight: rows 0 to 2 are out of view by now.
  EXPECT_EQ(picker()->first_visible(), 3u);
  EXPECT_TRUE(picker()->move_selection(false));
  EXPECT_EQ(picker()->state().current, 8u);
  enter();
  // Row 8 is name 7, as the theme row takes row 0.
  EXPECT_EQ(settings().string_value("uiFontFamily"), "Family 7");
}

TEST_F(FontPickerTest, KeysOnAClosedFieldOpenItAndMoveInTheList) {
  install(numbered(20));
  for (const char* key : {"down", "enter", "space"}) {
    auto* select = dynamic_cast<components::Select*>(test::find_element(view(), "font-select:uiFontFamily").object);
    ASSERT_TRUE(select) << key;
    select->setFocus();
    // The opening key must not move the highlight as well: down, down and up from row 0 end at row
    // 1, but would end at 2 if the first "down" counted.
    test::press(select, key);
    settle();
    ASSERT_TRUE(picker()) << key;
    EXPECT_EQ(picker()->key(), "uiFontFamily") << key;
    // Down and Up reach the list from the search field.
    test::press(picker()->search_field(), "down");
    test::press(picker()->search_field(), "down");
    test::press(picker()->search_field(), "up");
    EXPECT_EQ(picker()->state().current, 1u) << key;
    // The next key needs a closed field to start from. Nothing was chosen, so the highlight begins
    // at row 0 again.
    view()->close_font_picker();
    settle();
  }
}

}  // namespace
}  // namespace kova::settings_fonts
