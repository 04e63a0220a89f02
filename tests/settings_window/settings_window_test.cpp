// The settings window as a user meets it: one window, its frame and pages, Escape, and its
// end with the last document window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>

#include <fcntl.h>

#include <fstream>
#include <map>
#include <set>
#include <iterator>

#include "app/settings.h"
#include "components/settings_rows.h"
#include "components/slider.h"
#include "components/text_field_view.h"
#include "components/tooltip.h"
#include "components/widgets.h"
#include "framework/surface.h"
#include "drivers.h"
#include "framework/dispatch.h"
#include "framework/scroll_container.h"
#include "framework/window.h"
#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"
#include "platform/open_url.h"
#include "popovers/confirmation.h"
#include "popovers/dialogs.h"
#include "platform/window_ops.h"
#include "settings_window/settings_controls.h"
#include "settings_window/settings_widgets.h"
#include "shell/updates.h"
#include "temp_dir.h"
#include "themes/catalog.h"
#include "settings_window/settings_window.h"

namespace kova::settings_window {
namespace {

// Drives the real settings window through clicks, keys and store changes, then checks the widgets,
// the settings store and, for some settings, config.json. The fixture installs a fresh settings
// store and a recorder for window operations, and deletes the windows before it takes the recorder
// away. Most tests follow one pattern: open the window, settle so that queued rendering happens,
// act, settle again, and look the widgets up anew by id, because a page rebuild may replace them.
// A change made directly in the store or in the update state shows only after update() and another
// settle. Later fixtures build on the same one for keyboard and layout checks, and a plain test
// covers the order in which Escape dismisses things.
struct RecordingOpener : platform::UrlOpener {
  std::vector<std::string> opened;
  std::optional<std::string> open(const std::string& target) override {
    opened.push_back(target);
    return std::nullopt;
  }
};

// The members are destroyed in reverse order, ops before app, so anything that still points at ops
// has to be gone by the end of TearDown.
struct SettingsWindowTest : testing::Test {
  test::TestApp app;
  platform::RecordingWindowOps ops;

  void SetUp() override {
    // The recorder goes in before a window is opened, so that window operations are logged in
    // ops.calls instead of reaching the desktop.
    platform::set_window_ops(&ops);
    framework::App::get().install_key_dispatch();
    // A store sets the interface language as it loads: the test's language comes after it.
    framework::App::get().set_global<Settings>(Settings::from_document(std::nullopt));
    i18n::set_interface_language("en-US");
  }
  void TearDown() override {
    for (auto* w : framework::windows()) delete w;
    // The recorder is a member of the fixture, so the global pointer to it must be cleared before
    // the fixture is destroyed.
    platform::set_window_ops(nullptr);
    // The interface language belongs to the process, not to the fixture, so it is set back for the
    // tests that run after this one.
    i18n::set_interface_language("zh-CN");
  }
  Settings& settings() { return framework::App::get().global<Settings>(); }
  // Gives null when no handle has been stored yet. The handle can also outlive its window, so its
  // window member has to be checked as well.
  SettingsWindowHandle* handle() { return framework::App::get().try_global<SettingsWindowHandle>(); }
  // Settings windows are recognised by the type of their root widget, so the document windows
  // opened by a test are not counted.
  std::vector<framework::Window*> settings_windows() {
    std::vector<framework::Window*> out;
    for (auto* w : framework::windows())
      if (w->root_as<SettingsWindow>()) out.push_back(w);
    return out;
  }
  // Null both before the first opening and after the window has closed. It is fetched again on
  // each call, so it follows a reopened window.
  SettingsWindow* view() {
    auto* h = handle();
    return h && h->window ? h->window->root_as<SettingsWindow>() : nullptr;
  }
  // The root is a bare QWidget: enough to count as an open window, and not a SettingsWindow, so
  // settings_windows() skips it.
  framework::Window* document_window() {
    return framework::open_window(framework::WindowOptions{}, [](framework::Window&) { return new QWidget; });
  }
  // Lets the coalesced render and posted closes run.
  void settle() {
    // The Qt events handled in between may queue further work, such as a render after a close, so
    // the idle queue is run once more after them.
    app.run_until_idle();
    QApplication::processEvents();
    app.run_until_idle();
  }
  // Finds the widget as it is now, or null if the page does not have it. A pointer kept from
  // before a rebuild may no longer be the widget on the page, which is why tests call this again
  // after settling. The index picks one of several widgets that share an id, such as the
  // "category" entries.
  QWidget* element(const std::string& id, std::size_t index = 0) {
    return qobject_cast<QWidget*>(test::find_element(view(), id, index).object);
  }
  // A missing entry gives an empty string, so a comparison with a title fails instead of crashing.
  QString nav_text(std::size_t i) {
    auto* entry = qobject_cast<QAbstractButton*>(test::find_element(view(), "category", i).object);
    return entry ? entry->text() : QString();
  }
};

// The keyboard starts on the open page's entry; the page list is one Tab stop walked by the
// arrows, and Tab round the whole window, on every page, never lands on a caption button.
TEST_F(SettingsWindowTest, ThePageListIsOneTabStopAndTabPassesTheCaptionButtons) {
  // The two arrow presses show that the arrows move the keyboard within the list. The loops then
  // press Tab and Shift-Tab 80 times each on every page, and each time the keyboard meets a
  // navigation entry, it must be that of the open page.
  SettingsWindow::open();
  settle();
  ASSERT_EQ(QApplication::focusWidget(), element("category", 0));
  test::press(QApplication::focusWidget(), "down");
  settle();
  EXPECT_EQ(QApplication::focusWidget(), element("category", 1));
  test::press(QApplication::focusWidget(), "up");
  settle();
  const std::size_t pages = settings_pages::categories().size();
  for (std::size_t page = 0; page < pages; ++page) {
    view()->select_page(page);
    settle();
    int entries_reached = 0;
    for (const char* key : {"tab", "shift-tab"}) {
      for (int i = 0; i < 80; ++i) {
        test::press(view(), key);
        settle();
        QWidget* now = QApplication::focusWidget();
        ASSERT_TRUE(now) << page << key << i;
        const std::string id = now->objectName().toStdString();
        ASSERT_NE(id, "window-minimize") << page << " " << key << " " << i;
        ASSERT_NE(id, "window-close") << page << " " << key << " " << i;
        if (dynamic_cast<NavEntry*>(now)) {
          ++entries_reached;
          EXPECT_EQ(now, element("category", page)) << page << key << i;
        }
      }
    }
    // Without this count the check on entries would also pass if Tab never reached the list at
    // all.
    EXPECT_GT(entries_reached, 0) << page;
  }
}

// Opening reads the store start-up installed and leaves the interface language alone.
TEST_F(SettingsWindowTest, OpensInTheStoredInterfaceLanguage) {
  // The language goes into the store before the window exists, so the title and the entries must
  // be right from the first render, without a later change to trigger them.
  settings().set_value("interfaceLanguage", "zh-TW", false);
  SettingsWindow::open();
  settle();
  EXPECT_EQ(i18n::interface_language(), "zh-TW");
  ASSERT_EQ(settings_windows().size(), 1u);
  EXPECT_EQ(settings_windows().front()->windowTitle(),
            QString::fromUtf8(i18n::app_text("zh-TW", "settings.windowTitle").data()));
  EXPECT_EQ(nav_text(0), QString::fromUtf8(i18n::app_text("zh-TW", "settings.category.general").data()));
}

// The second open() is made from page 3: a new window or a reset view would show page 0, so the
// page number proves that the existing view was kept.
TEST_F(SettingsWindowTest, OpensOneWindowOnGeneralAndFocusesItAgain) {
  SettingsWindow::open();
  settle();
  ASSERT_EQ(settings_windows().size(), 1u);
  framework::Window* window = settings_windows().front();
  EXPECT_EQ(window->windowTitle(), "Preferences - Kova");
  EXPECT_EQ(window->size(), QSize(860, 620));
  EXPECT_EQ(window->minimumSize(), QSize(760, 520));
  // The window manager is told not to offer a maximise button, which goes with the fixed rule that
  // this window is not maximised.
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  auto* entry = dynamic_cast<NavEntry*>(QApplication::focusWidget());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->index(), view()->state().page);
  EXPECT_TRUE(entry->isVisible());
  EXPECT_EQ(view()->state().page, 0u);
  view()->select_page(3);
  SettingsWindow::open();
  settle();
  EXPECT_EQ(settings_windows().size(), 1u);
  // Focusing keeps the page.
  EXPECT_EQ(view()->state().page, 3u);
  EXPECT_EQ(handle()->window, window);
}

// Page 7 is chosen first so that a fresh view, which starts on page 0, can be told from the old
// one.
TEST_F(SettingsWindowTest, AfterClosingTheNextOpeningIsAFreshWindowOnGeneral) {
  SettingsWindow::open();
  settle();
  view()->select_page(7);
  ASSERT_TRUE(test::click_element(view(), "window-close"));
  settle();
  EXPECT_TRUE(settings_windows().empty());
  // Called here with no windows left: it must cope with an empty list and with a handle whose
  // window has already gone.
  SettingsWindow::close_if_last_window(framework::windows());
  EXPECT_FALSE(handle()->window);
  SettingsWindow::open();
  settle();
  ASSERT_EQ(settings_windows().size(), 1u);
  EXPECT_EQ(view()->state().page, 0u);
  // The handle holds a guarded pointer, so it is cast to a plain one for the comparison with the
  // window list.
  EXPECT_EQ(static_cast<framework::Window*>(handle()->window), settings_windows().front());
}

// The test deletes the document windows itself and then calls close_if_last_window with the
// remaining ones. After the first deletion one document window is left, so the settings window
// stays; after the second only the settings window remains, and it closes and clears the handle.
TEST_F(SettingsWindowTest, NeverOutlivesTheLastDocumentWindow) {
  framework::Window* first = document_window();
  framework::Window* second = document_window();
  SettingsWindow::open();
  settle();
  delete first;
  SettingsWindow::close_if_last_window(framework::windows());
  settle();
  EXPECT_EQ(settings_windows().size(), 1u);
  delete second;
  SettingsWindow::close_if_last_window(framework::windows());
  settle();
  EXPECT_TRUE(settings_windows().empty());
  EXPECT_FALSE(handle()->window);
}

TEST_F(SettingsWindowTest, ALanguageChangeRetitlesAndRelabelsAtTheNextRender) {
  SettingsWindow::open();
  settle();
  EXPECT_EQ(nav_text(1), "Editor");
  settings().set_value("interfaceLanguage", "ja-JP", false);
  // Changing the store does not redraw the window by itself here; update() asks for the render in
  // which the title and the labels are read again.
  view()->update();
  settle();
  const auto ja = [](const char* key) { return QString::fromUtf8(i18n::app_text("ja-JP", key).data()); };
  EXPECT_EQ(settings_windows().front()->windowTitle(), ja("settings.windowTitle"));
  EXPECT_EQ(nav_text(1), ja("settings.category.editor"));
  auto* label = qobject_cast<QLabel*>(element("setting-label:editorMode"));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), ja("settings.editorMode.label"));
  // The view remembers the language its title was last set in, which lets a render tell whether
  // the title is out of date.
  EXPECT_EQ(view()->state().title_language, "ja-JP");
}

// Three presses undo three layers, one each: the recording, the shortcut popup, the window.
// Closing the popup must also return the keyboard to where it was, or the next Escape would have
// no sensible place to land.
TEST_F(SettingsWindowTest, EscapeStopsARecordingFirstAndThenClosesTheWindow) {
  SettingsWindow::open();
  settle();
  view()->select_page(2);
  settle();
  ASSERT_TRUE(test::click_element(view(), "shortcut-edit:bold"));
  settle();
  ASSERT_TRUE(test::click_element(view(), "shortcut-add"));
  settle();
  // The key context names both the window and the recorder while a recording runs, and only
  // "Settings" again once the popup is closed.
  EXPECT_EQ(framework::key_context(view()), "Settings ShortcutRecorder");
  // The recorder does not have the keyboard: Escape reaches the window's own handling.
  view()->setFocus();
  test::press(view(), "escape");
  settle();
  // The recording is over but its popup stays open, with the keyboard on the recorder's own focus
  // widget.
  EXPECT_FALSE(view()->state().recording());
  EXPECT_TRUE(view()->state().shortcut_popup);
  EXPECT_EQ(QApplication::focusWidget(), view()->recorder_focus());
  test::press(view(), "escape");
  settle();
  ASSERT_EQ(settings_windows().size(), 1u);
  EXPECT_FALSE(view()->state().shortcut_popup);
  EXPECT_EQ(framework::key_context(view()), "Settings");
  // Back where the keyboard was before the popup: the page list's entry.
  auto* entry = dynamic_cast<NavEntry*>(QApplication::focusWidget());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->index(), view()->state().page);
  EXPECT_TRUE(entry->isVisible());
  test::press(view(), "escape");
  settle();
  EXPECT_TRUE(settings_windows().empty());
}

TEST_F(SettingsWindowTest, EscapeWithAnOpenDropDownClosesOnlyThat) {
  SettingsWindow::open();
  settle();
  ASSERT_TRUE(test::click_element(view(), "select:interfaceLanguage"));
  auto* select = qobject_cast<components::Select*>(element("select:interfaceLanguage"));
  ASSERT_TRUE(select);
  EXPECT_TRUE(select->is_open());
  EXPECT_EQ(view()->state().open_select.value_or(""), "interfaceLanguage");
  // dismiss() is called directly and returns true because it found something to close. The
  // drop-down uses up the request, so the window behind it stays open.
  EXPECT_TRUE(view()->dismiss());
  settle();
  EXPECT_FALSE(select->is_open());
  EXPECT_FALSE(view()->state().open_select);
  EXPECT_EQ(settings_windows().size(), 1u);
}

// Covers both ways out of the menu by mouse: choosing an entry, which stores the value, and
// pressing elsewhere, which only closes it.
TEST_F(SettingsWindowTest, APressOutsideTheMenuClosesItAndTheWindowGetsTheFocus) {
  SettingsWindow::open();
  settle();
  ASSERT_TRUE(test::click_element(view(), "select:interfaceLanguage"));
  auto* select = qobject_cast<components::Select*>(element("select:interfaceLanguage"));
  ASSERT_TRUE(select && select->is_open());
  // The menu lists the choices; choosing one stores it and closes the menu.
  ASSERT_TRUE(test::click_element(select->window(), "interfaceLanguage:en-US"));
  settle();
  EXPECT_EQ(settings().value("interfaceLanguage"), "en-US");
  EXPECT_FALSE(view()->state().open_select);
  // The choice has led to a new render, so the drop-down is looked up again before it is opened a
  // second time.
  select = qobject_cast<components::Select*>(element("select:interfaceLanguage"));
  ASSERT_TRUE(test::click_element(view(), "select:interfaceLanguage"));
  ASSERT_TRUE(select->is_open());
  ASSERT_TRUE(test::click_element(view(), "settings-header-drag"));
  settle();
  EXPECT_FALSE(select->is_open());
  EXPECT_FALSE(view()->state().open_select);
  // The header does not take the keyboard itself, so the focus goes to the window's root, where
  // key presses such as Escape are still handled.
  EXPECT_EQ(QApplication::focusWidget(), view());
}

TEST_F(SettingsWindowTest, ClickingTheCurrentEntryScrollsToTheTopAndClearsTheShortcutState) {
  SettingsWindow::open();
  settle();
  view()->select_page(1);
  settle();
  // Offsets are negative when scrolled down, and 0 is the top. The assertion after it makes sure
  // the page is long enough to scroll, since otherwise the return to 0 would prove nothing.
  view()->content()->set_offset(-300);
  ASSERT_LT(view()->content()->offset(), 0);
  view()->begin_shortcut_recording(ShortcutPopup::editor("bold"));
  // The page is already 1, so there is no page change to cause the reset: choosing the current
  // entry must itself scroll to the top and drop the recording.
  ASSERT_TRUE(test::click_element(view(), "category", 1));
  settle();
  EXPECT_EQ(view()->content()->offset(), 0);
  EXPECT_FALSE(view()->state().shortcut_popup);
  EXPECT_EQ(view()->state().page, 1u);
}

// A family made only of blanks counts as not set and gives way to the default. Any other text is
// kept exactly, so " X " is not trimmed, and the same string is what the window ends up using.
TEST_F(SettingsWindowTest, TheUiFontRule) {
  EXPECT_EQ(ui_font_family("   ", "Noto Sans"), "Noto Sans");
  EXPECT_EQ(ui_font_family("", "Noto Sans"), "Noto Sans");
  EXPECT_EQ(ui_font_family(" X ", "Noto Sans"), " X ");
  SettingsWindow::open();
  settings().set_value("uiFontFamily", " X ", false);
  view()->update();
  settle();
  EXPECT_EQ(settings_font_family(), " X ");
}

// Follows the provider row through three states: hidden by the default strategy, beside its label
// with a widened control, and stacked under its label in a narrow window.
TEST_F(SettingsWindowTest, RowsFollowTheStoreAndTheWidth) {
  SettingsWindow::open();
  settle();
  view()->select_page(5);
  settle();
  EXPECT_FALSE(element("setting-label:imageHandlingSettings.uploadProvider"));
  settings().set_value("imageHandlingSettings.imageInsertStrategy", "upload", false);
  view()->update();
  settle();
  EXPECT_TRUE(element("setting-label:imageHandlingSettings.uploadProvider"));
  EXPECT_TRUE(element("setting-label:imageHandlingSettings.picgoServerUrl"));
  auto* row = dynamic_cast<SettingRow*>(element("setting-row:imageHandlingSettings.picgoServerUrl"));
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->widths().stacked);
  EXPECT_EQ(row->widths().control, 300);
  // The provider's two long choices would stack one a line in 300 px: its control takes 398
  // from the label column so both share one line.
  row = dynamic_cast<SettingRow*>(element("setting-row:imageHandlingSettings.uploadProvider"));
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->widths().stacked);
  // The 398 px are two segments of 199 px each. The row has that much room to give, so the control
  // grows past its usual 300.
  EXPECT_EQ(row->widths().control, 398);
  // Segments on the same line have the same y, so equal values prove that the control did not
  // wrap.
  EXPECT_EQ(element("imageHandlingSettings.uploadProvider:picgo")->y(),
            element("imageHandlingSettings.uploadProvider:picgo-core")->y());
  // At the minimum width: narrow, stacked, icons only with the titles as tooltips.
  settings_windows().front()->resize(760, 520);
  settle();
  row = dynamic_cast<SettingRow*>(element("setting-row:imageHandlingSettings.uploadProvider"));
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->widths().stacked);
  // The same result as in the row width rule: in a 760 px window the content is 760 - 96 = 664,
  // and a stacked control takes all of it.
  EXPECT_EQ(row->widths().control, 664);
  EXPECT_EQ(element("settings-nav")->width(), 64);
  // The title must be missing from the widget tree, not merely hidden, because the narrow
  // navigation is built without it.
  EXPECT_FALSE(view()->findChild<QWidget*>("settings-nav-title"));
}

TEST_F(SettingsWindowTest, SupportNotesAndDisabledRows) {
  SettingsWindow::open();
  settle();
  view()->select_page(1);
  settle();
  // Off by default: the rule set is drawn disabled; the trigger is not.
  auto* rule_set = element("select:markdownLintRuleSet");
  ASSERT_TRUE(rule_set);
  // The disabled state is read from the "kova-disabled" property that the controls carry, not from
  // QWidget::isEnabled().
  EXPECT_TRUE(rule_set->property("kova-disabled").toBool());
  EXPECT_TRUE(dynamic_cast<components::text_field::TextFieldView*>(element("text-field:quickInsertTrigger")));
  // The click does reach the disabled drop-down, so the empty open_select that follows shows that
  // the press was refused.
  ASSERT_TRUE(test::click_element(view(), "select:markdownLintRuleSet"));
  EXPECT_FALSE(view()->state().open_select);
  EXPECT_TRUE(element("value:largeDocumentLimit")->property("kova-disabled").toBool());
  auto* limit = dynamic_cast<components::settings_pages::ValueBox*>(element("value:largeDocumentLimit"));
  ASSERT_TRUE(limit);
  EXPECT_EQ(limit->text(), "500000");
  // The support note shows on the label of a row that is not fully supported.
  components::install_tooltip_view();
  struct Note {
    std::size_t page;
    std::string key;
    const char* tip;  // empty: none
  } notes[] = {
      {1, "largeDocumentLimit",
       "Current support: The editor loads documents in windows and does not use the legacy threshold switching "
       "strategy."},
      {7, "developerMode", "Current support: The developer mode preference is not yet connected."},
      {4, "closeWindowBehavior",
       "Current support: Windows, macOS, and Linux/X11. Linux requires a desktop tray; Wayland is not yet supported."},
      {1, "fontSize", ""},
  };
  // Each case opens the page, hovers over the label and moves the test clock on by the rest delay,
  // since a tooltip does not appear before that. The pointer then leaves, so that one label's
  // tooltip is not still there for the next.
  for (const auto& n : notes) {
    view()->select_page(n.page);
    settle();
    const std::string id = "setting-label:" + n.key;
    ASSERT_TRUE(test::hover_element(view(), id)) << n.key;
    app.advance(framework::kTooltipRestDelay);
    auto* tip = dynamic_cast<components::Tooltip*>(framework::widget_tooltip_view(element(id)));
    // A label without a tooltip is read as an empty text, which lets the fontSize case share the
    // same comparison.
    EXPECT_EQ(tip ? tip->text().toStdString() : "", n.tip) << n.key;
    test::leave(view());
  }
  // A partial note keeps the row editable; an unsupported one does not.
  view()->select_page(4);
  settle();
  ASSERT_TRUE(element("select:closeWindowBehavior"));
  EXPECT_FALSE(element("select:closeWindowBehavior")->property("kova-disabled").toBool());
  view()->select_page(7);
  settle();
  ASSERT_TRUE(element("toggle:developerMode"));
  EXPECT_TRUE(element("toggle:developerMode")->property("kova-disabled").toBool());
  view()->select_page(3);
  settle();
  // The theme mode row has no description in the page table, so no widget may be built for it; the
  // font row next to it has one.
  EXPECT_FALSE(element("setting-description:themeMode"));
  EXPECT_TRUE(element("setting-description:uiFontFamily"));
}

TEST_F(SettingsWindowTest, TheAboutPage) {
  RecordingOpener opener;
  // The opener is a local object set as a global one, so it is taken out again at the end of the
  // test before it goes out of scope.
  platform::set_url_opener(&opener);
  SettingsWindow::open();
  settle();
  ASSERT_TRUE(test::click_element(view(), "category", 8));
  settle();
  auto* pill = dynamic_cast<VersionPill*>(element("settings-version"));
  ASSERT_TRUE(pill);
  EXPECT_EQ(pill->text(), "v0.1.0");
  ASSERT_TRUE(test::click_element(view(), "project:repository"));
  ASSERT_TRUE(test::click_element(view(), "project:issue"));
  // The count must be checked before the entries are indexed. It also shows that each click opened
  // exactly one target, in the order of the clicks.
  ASSERT_EQ(opener.opened.size(), 2u);
  EXPECT_EQ(opener.opened[0], repository_url());
  EXPECT_EQ(opener.opened[1], repository_url() + "/issues/new/choose");
  EXPECT_TRUE(element("toggle:softwareUpdateAutoCheckEnabled"));
  EXPECT_TRUE(element("setting-label:updateCheck"));
  platform::set_url_opener(nullptr);
}

// The About facts' labels keep their words whole in every language: one column wide enough for
// each label's longest phrase ("対応プラットフォーム" was cut after "プラット"), the same for both.
TEST_F(SettingsWindowTest, TheAboutFactLabelsKeepTheirWordsWhole) {
  // One window is kept open while the language changes, so the label column has to be measured
  // again at each render. Japanese comes first: its wider column must shrink back for the
  // languages that follow.
  SettingsWindow::open();
  settle();
  ASSERT_TRUE(test::click_element(view(), "category", 8));
  settle();
  for (const char* language : {"ja-JP", "zh-TW", "zh-CN", "en-US"}) {
    settings().set_value("interfaceLanguage", language, false);
    view()->update();
    settle();
    std::vector<ThemedLabel*> names;
    for (QWidget* row : view()->findChildren<QWidget*>("about-fact"))
      if (auto* name = row->findChild<ThemedLabel*>()) names.push_back(name);
    // Both facts must be found, since the loop below would pass without checking anything if the
    // widget name changed.
    ASSERT_EQ(names.size(), 2u) << language;
    for (ThemedLabel* name : names) {
      // A wrapping label's minimum width hint covers its longest unbreakable piece, so a label at
      // least that wide does not cut a word.
      EXPECT_GE(name->width(), name->minimumSizeHint().width()) << language << " " << name->text().toStdString();
      // Each label is compared with the first, so the two rows share one column even when only one
      // of them needs the extra width.
      EXPECT_EQ(name->width(), names.front()->width()) << language;
    }
    // Labels that fit keep the 88 px column.
    if (std::string_view(language) != "ja-JP") {
      EXPECT_EQ(names.front()->width(), 88) << language;
    }
  }
}

// Tries both routes to maximising, a double click on the header and a direct call, and requires
// that neither passes a request to the window operations.
TEST_F(SettingsWindowTest, TheHeaderNeverMaximises) {
  SettingsWindow::open();
  settle();
  framework::Window* window = settings_windows().front();
  const QSize before = window->size();
  ASSERT_TRUE(test::double_click_element(view(), "settings-header-drag"));
  window->toggle_maximize();
  settle();
  // The recorder only logs calls and does not resize anything, so an unchanged size would prove
  // little by itself; the empty log is the stronger check.
  EXPECT_EQ(std::count(ops.calls.begin(), ops.calls.end(), "toggle-maximize"), 0);
  EXPECT_EQ(window->size(), before);
  // The top edge can still be dragged to resize the window, through a guard strip over the header
  // as high as the resize band.
  EXPECT_TRUE(element("window-top-resize-guard"));
  EXPECT_EQ(element("window-top-resize-guard")->height(), framework::kTopResizeBand);
  EXPECT_FALSE(element("window-maximize"));
}

// ---- the row controls ----

std::string config_text() {
  auto path = settings::config_path();
  // No known path, like a file that cannot be opened, gives an empty text, which in_file() then
  // reports as null.
  if (!path) return {};
  std::ifstream in(*path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A setting as config.json holds it, or null when the file does not.
Json in_file(const std::string& key) {
  // Exceptions are turned off for this parse, so an empty or broken file gives a discarded value.
  // That is not an object, and the function returns null.
  const Json doc = Json::parse(config_text(), nullptr, false);
  if (!doc.is_object() || !doc.contains("app")) return nullptr;
  const Json& settings = doc["app"]["settings"];
  // The lookup below is on a const object, where asking for a missing key is undefined, so the key
  // has to be checked first.
  if (!settings.contains(key)) return nullptr;
  // Each setting is stored as a string that itself contains JSON, so the text under "value_json"
  // is parsed a second time to get the value.
  return Json::parse(settings[key]["value_json"].get<std::string>(), nullptr, false);
}

// Checks the store, the file and the drawing apart, because the value changes at once while the
// knob follows later.
TEST_F(SettingsWindowTest, ASwitchStoresTheOppositeAndMovesItsKnob) {
  SettingsWindow::open();
  settle();
  // The test works with the opposite of whatever the default is, so it does not depend on
  // auto-save being on or off to begin with.
  const bool before = settings().value("autoSaveEnabled").get<bool>();
  ASSERT_TRUE(test::click_element(view(), "toggle:autoSaveEnabled"));
  settle();
  EXPECT_EQ(settings().value("autoSaveEnabled"), !before);
  EXPECT_EQ(in_file("autoSaveEnabled"), !before);
  // The knob travels over 160 ms toward the other end.
  auto* sw = dynamic_cast<components::Switch*>(element("toggle:autoSaveEnabled"));
  ASSERT_TRUE(sw);
  // The test clock has not moved since the click, so the knob is still at its old end although the
  // new value is already stored.
  EXPECT_FLOAT_EQ(sw->progress(), before ? 1.f : 0.f);
  // 200 ms is past the 160 ms of travel, so the animation has finished whatever frame it last
  // drew.
  app.advance(std::chrono::milliseconds(200));
  settle();
  sw = dynamic_cast<components::Switch*>(element("toggle:autoSaveEnabled"));
  EXPECT_FLOAT_EQ(sw->progress(), before ? 0.f : 1.f);
}

TEST_F(SettingsWindowTest, ASliderDragIsFollowedLiveAndWrittenOnceAtRelease) {
  SettingsWindow::open();
  settle();
  view()->select_page(3);
  settle();
  auto* slider = dynamic_cast<components::Slider*>(element("slider:zoomPercent"));
  ASSERT_TRUE(slider);
  // The number of page builds so far. A rebuild during the drag would replace the slider under the
  // pointer and end the drag, so this number must not change until the release.
  const int builds = view()->builds();
  // The last argument says that the drag is still going on. The fraction works out as 0.53 * 80 /
  // 5 = 8.48, so 8 steps of 5 above 80, which is 120.
  view()->slider_changed("zoomPercent", 80, 160, 5, 0.53, true);
  settle();
  EXPECT_EQ(settings().value("zoomPercent"), 120);
  EXPECT_EQ(view()->state().active_slider.value_or(""), "zoomPercent");
  // The store already has the new value while the file has none: writing waits for the release, so
  // a long drag does not write at each step.
  EXPECT_EQ(in_file("zoomPercent"), nullptr);
  // The dragged slider stays the same widget; its value text follows.
  EXPECT_EQ(element("slider:zoomPercent"), slider);
  EXPECT_EQ(view()->builds(), builds);
  EXPECT_EQ(qobject_cast<QLabel*>(element("slider-value:zoomPercent"))->text(), "120%");
  // The same fraction with the drag ended. The value does not change, yet this call must still
  // write the file and clear the active slider.
  view()->slider_changed("zoomPercent", 80, 160, 5, 0.53, false);
  settle();
  EXPECT_FALSE(view()->state().active_slider);
  EXPECT_EQ(in_file("zoomPercent"), 120);
  // A real drag of Font size from its start past its end.
  view()->select_page(1);
  settle();
  // 600 px goes well past the end of the slider, so the fraction is held at 1 and the value at the
  // maximum of 22.
  ASSERT_TRUE(test::drag_element(view(), "slider:fontSize", QPoint(600, 0)));
  settle();
  EXPECT_EQ(settings().value("fontSize"), 22);
  EXPECT_EQ(qobject_cast<QLabel*>(element("slider-value:fontSize"))->text(), "22px");
  EXPECT_EQ(in_file("fontSize"), 22);
}

// A refused text stays in the field for the user to correct, while the store keeps the last valid
// value. The two therefore differ for a time, and both have to survive rebuilds and page changes.
TEST_F(SettingsWindowTest, TheTriggerFieldRefusesTwoCharactersAndKeepsTheStoredOne) {
  SettingsWindow::open();
  settle();
  view()->select_page(1);
  settle();
  auto* field = view()->text_field("quickInsertTrigger");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->field().text(), "/");
  field->setFocus();
  // The typed letter goes in after the stored "/", giving "/a": two characters, which the trigger
  // rule refuses.
  test::type_text(field, "a");
  settle();
  EXPECT_EQ(field->field().text(), "/a");
  EXPECT_EQ(settings().value("quickInsertTrigger"), "/");
  EXPECT_TRUE(field->field().style().invalid);
  auto* error = qobject_cast<QLabel*>(element("setting-error:quickInsertTrigger"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text(), "Enter one punctuation mark or symbol.");
  // The field survives the page rebuild with its text and its focus.
  EXPECT_EQ(view()->text_field("quickInsertTrigger"), field);
  EXPECT_EQ(QApplication::focusWidget(), field);
  // Leaving the page and coming back keeps the refused text and its message.
  view()->select_page(0);
  settle();
  view()->select_page(1);
  settle();
  // The refused text comes from the kept field and not from the store, where the value is still
  // "/".
  EXPECT_EQ(view()->text_field("quickInsertTrigger")->field().text(), "/a");
  EXPECT_TRUE(element("setting-error:quickInsertTrigger"));
  // A programmatic replacement takes the same path.
  field->field().set_text("#");
  settle();
  EXPECT_EQ(settings().value("quickInsertTrigger"), "#");
  EXPECT_FALSE(field->field().style().invalid);
  EXPECT_FALSE(element("setting-error:quickInsertTrigger"));
  // A composition stores nothing until it is committed.
  field->setFocus();
  // Selecting everything makes the composed text replace "#"; added to it, the result would be two
  // characters and be refused.
  field->field().select_all();
  test::compose(field, QString::fromUtf8("\xEF\xBC\x88"));
  settle();
  EXPECT_EQ(settings().value("quickInsertTrigger"), "#");
  EXPECT_FALSE(element("setting-error:quickInsertTrigger"));
  // The third argument is the committed text. It differs from the composed one on purpose: the
  // store must receive the closing bracket that was committed, not the opening one shown during
  // composition.
  test::compose(field, QString::fromUtf8("\xEF\xBC\x88"), QString::fromUtf8("\xEF\xBC\x89"));
  settle();
  EXPECT_EQ(settings().value("quickInsertTrigger"), "\xEF\xBC\x89");
}

TEST_F(SettingsWindowTest, TheImageWidthIsStoredNormalisedAndOtherTextsAsTyped) {
  // Both settings are needed for the command field to be on the page: the strategy shows the
  // upload rows and the provider selects the command.
  settings().set_value("imageHandlingSettings.imageInsertStrategy", "upload", false);
  settings().set_value("imageHandlingSettings.uploadProvider", "picgo-core", false);
  SettingsWindow::open();
  settle();
  view()->select_page(5);
  settle();
  auto* width = view()->text_field("imageHandlingSettings.defaultImageWidth");
  ASSERT_TRUE(width);
  width->field().set_text("640");
  settle();
  EXPECT_EQ(settings().value("imageHandlingSettings").value("defaultImageWidth", ""), "640px");
  width->field().set_text("wide");
  settle();
  // "wide" is no width, so the last valid value remains stored and only the error row shows that
  // the text was refused.
  EXPECT_EQ(settings().value("imageHandlingSettings").value("defaultImageWidth", ""), "640px");
  EXPECT_TRUE(element("setting-error:imageHandlingSettings.defaultImageWidth"));
  auto* command = view()->text_field("imageHandlingSettings.picgoCoreCommand");
  ASSERT_TRUE(command);
  // The setting was never stored, so the field starts with the default "picgo".
  EXPECT_EQ(command->field().text(), "picgo");
  command->field().set_text("");
  settle();
  // The fallback "x" tells a stored empty text from a missing member. Clearing the field must
  // store the empty text and not bring the default back.
  EXPECT_EQ(settings().value("imageHandlingSettings").value("picgoCoreCommand", "x"), "");
  // The four strategies never share a line more than two at a time.
  auto* group = element("select:imageHandlingSettings.imageInsertStrategy");
  ASSERT_TRUE(group);
  // Counts the segments by their y position, so each entry of the map is one line of the control.
  std::map<int, int> per_line;
  for (const char* v : {"copy-current-folder", "copy-assets", "copy-document-assets", "upload"}) {
    auto* segment = element(std::string("imageHandlingSettings.imageInsertStrategy:") + v);
    ASSERT_TRUE(segment) << v;
    ++per_line[segment->y()];
  }
  for (const auto& [y, n] : per_line) EXPECT_LE(n, 2) << y;
  ASSERT_TRUE(test::click_element(view(), "imageHandlingSettings.imageInsertStrategy:copy-assets"));
  settle();
  EXPECT_EQ(settings().value("imageHandlingSettings").value("imageInsertStrategy", ""), "copy-assets");
  // Clicking a segment is written to the file at once, unlike a slider, which waits for its
  // release.
  EXPECT_EQ(in_file("imageHandlingSettings").value("imageInsertStrategy", ""), "copy-assets");
}

TEST_F(SettingsWindowTest, SegmentsCardsAndTheDropDown) {
  SettingsWindow::open();
  settle();
  view()->select_page(1);
  settle();
  // Three indent choices on one line.
  auto* a = element("codeBlockIndent:spaces-2");
  auto* b = element("codeBlockIndent:tab");
  // Both segments must exist before their positions are compared, because element() gives null for
  // a choice that is not on the page.
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->y(), b->y());
  ASSERT_TRUE(test::click_element(view(), "codeBlockIndent:tab"));
  settle();
  EXPECT_EQ(settings().value("codeBlockIndent"), "tab");
  // Closing to the tray needs a tray: there is none here.
  view()->select_page(4);
  settle();
  auto* tray = element("closeWindowBehavior:close-to-tray");
  ASSERT_TRUE(tray);
  EXPECT_TRUE(tray->property("kova-disabled").toBool());
  // The current value is kept for comparison, so the test does not depend on which default the row
  // has.
  const Json stored = settings().value("closeWindowBehavior");
  // A single choice can be disabled while the rest of the row works: this click must change
  // nothing, and the one on the next segment must be stored.
  ASSERT_TRUE(test::click_element(view(), "closeWindowBehavior:close-to-tray"));
  settle();
  EXPECT_EQ(settings().value("closeWindowBehavior"), stored);
  ASSERT_TRUE(test::click_element(view(), "closeWindowBehavior:close-window"));
  settle();
  EXPECT_EQ(settings().value("closeWindowBehavior"), "close-window");
  // The layout cards.
  view()->select_page(6);
  settle();
  ASSERT_TRUE(test::click_element(view(), "documentNavigationLayout:left-split"));
  settle();
  EXPECT_EQ(settings().value("documentNavigationLayout"), "left-split");
  // A second click on an open drop-down keeps it open; a press outside stores nothing.
  view()->select_page(7);
  settle();
  ASSERT_TRUE(test::click_element(view(), "select:defaultDiagramType"));
  auto* select = qobject_cast<components::Select*>(element("select:defaultDiagramType"));
  ASSERT_TRUE(select && select->is_open());
  EXPECT_TRUE(element("select-wrap:defaultDiagramType"));
  // Asks for the menu that is already open. The request must not act as a toggle and close it.
  view()->open_select_menu("defaultDiagramType");
  EXPECT_TRUE(select->is_open());
  const Json diagram = settings().value("defaultDiagramType");
  ASSERT_TRUE(test::click_element(view(), "settings-header-drag"));
  settle();
  EXPECT_FALSE(select->is_open());
  EXPECT_EQ(settings().value("defaultDiagramType"), diagram);
}

TEST_F(SettingsWindowTest, TheThemeSectionAndTheUpdateButton) {
  // The catalogue has to be loaded first, because the next line fetches it as a global and theme
  // cards are built from its list.
  ThemeCatalog::load_builtin();
  auto& catalog = framework::App::get().global<ThemeCatalog>();
  // Cleared by hand so that the import button starts out in its normal look; the busy state is
  // tested further down.
  catalog.busy = false;
  SettingsWindow::open();
  settle();
  view()->select_page(3);
  settle();
  ASSERT_FALSE(catalog.themes.empty());
  const std::string id = catalog.themes.back()->id;
  ASSERT_TRUE(element("theme-card:" + id));
  ASSERT_TRUE(test::click_element(view(), "theme-card:" + id));
  settle();
  EXPECT_EQ(settings().value("colorThemeId"), id);
  auto* import_button = dynamic_cast<components::Button*>(element("import-theme"));
  ASSERT_TRUE(import_button);
  EXPECT_EQ(import_button->variant(), components::ButtonVariant::Secondary);
  // A busy catalogue dims both buttons and says so.
  catalog.busy = true;
  view()->update();
  settle();
  // The buttons are looked up again, since the render that dims them may have built new ones.
  EXPECT_EQ(dynamic_cast<components::Button*>(element("import-theme"))->variant(), components::ButtonVariant::Disabled);
  EXPECT_EQ(dynamic_cast<components::Button*>(element("export-theme"))->variant(), components::ButtonVariant::Disabled);
  EXPECT_TRUE(element("settings-theme-working"));
  catalog.busy = false;
  // The About page's update button follows the update flow.
  auto& u = framework::App::get().set_global<updates::Updates>(updates::Updates{});
  // u refers to the global object itself, so the changes made through it are what the page reads
  // at its next render.
  u.checking = true;
  view()->select_page(8);
  settle();
  auto* button = dynamic_cast<components::Button*>(element("update-check"));
  ASSERT_TRUE(button);
  EXPECT_EQ(button->text(), "Checking…");
  EXPECT_EQ(button->variant(), components::ButtonVariant::Disabled);
  u.checking = false;
  u.download.emplace();
  // The percentage goes straight into the label, so 42 must read "Downloading 42%" once the
  // download has replaced the checking state.
  u.download->percent = 42;
  view()->update();
  settle();
  EXPECT_EQ(dynamic_cast<components::Button*>(element("update-check"))->text(), "Downloading 42%");
  // A verified update is never run here: the button offers the release, and its click shows the
  // ready prompt in this window, which names the file.
  u.download.reset();
  test::TempDir dir{"kova-settings-ready"};
  // A real file is needed: the ready update below holds an open descriptor to it, and the prompt
  // shows its path.
  const auto file = dir.write("kova-0.7.4.tar.gz", "bin");
  u.ready.emplace("0.7.4", installer::CachedFile(file, nullptr),
                  platform::UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC)));
  view()->update();
  settle();
  auto* ready = dynamic_cast<components::Button*>(element("update-check"));
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->text(), "View release");
  // Without a builder the window cannot turn the prompt into a dialog, so it is installed before
  // the click.
  dialogs::install_prompt_builder();
  ASSERT_TRUE(test::click_element(view(), "update-check"));
  settle();
  auto* prompt = dynamic_cast<dialogs::Confirmation*>(handle()->window->prompt_view());
  ASSERT_TRUE(prompt);
  // The details are in the secondary prompt, so it must be there before its title and message are
  // read.
  ASSERT_TRUE(prompt->secondary_prompt());
  EXPECT_EQ(i18n_message::render(prompt->secondary_prompt()->title, "en-US"), "Kova v0.7.4 has been downloaded and verified");
  EXPECT_EQ(i18n_message::render(prompt->secondary_prompt()->message, "en-US"), file.string());
  // Showing the prompt must not use up the ready update, so the button can offer it again after
  // the prompt is closed.
  EXPECT_TRUE(u.ready);
}

// Each state is added on top of the earlier ones, so every new result shows that its step comes
// before those already set. The order runs from a captured shortcut, the shortcut popup, the font
// picker and an open drop-down to a focused text field, and the window closes only when none of
// them applies.
TEST(SettingsDismiss, TheFirstStepThatAppliesWins) {
  SettingsWindowState s;
  EXPECT_EQ(dismiss_step(s, false, false), DismissStep::CloseWindow);
  // With a text field focused and nothing else open, the key is left to the field instead of
  // closing the window.
  EXPECT_EQ(dismiss_step(s, false, true), DismissStep::PassToField);
  s.open_select = "editorMode";
  EXPECT_EQ(dismiss_step(s, false, true), DismissStep::CloseSelect);
  s.font_picker = "uiFontFamily";
  EXPECT_EQ(dismiss_step(s, false, false), DismissStep::ClosePicker);
  // The same open picker gives two answers: when it has the keyboard itself it receives the key,
  // otherwise the window closes it.
  EXPECT_EQ(dismiss_step(s, true, false), DismissStep::PassToPicker);
  s.shortcut_popup = ShortcutPopup::editor("bold");
  EXPECT_EQ(dismiss_step(s, true, true), DismissStep::StopRecording);
  s.shortcut_recording = {ShortcutRecording::Phase::Waiting, ""};
  EXPECT_EQ(dismiss_step(s, true, true), DismissStep::ClearCapture);
  // A step that passes the key on must let the event continue, or the picker would never see it; a
  // step that closed something ends it there.
  EXPECT_FALSE(dismiss_stops_event(DismissStep::PassToPicker));
  EXPECT_TRUE(dismiss_stops_event(DismissStep::CloseSelect));
}

}  // namespace
}  // namespace kova::settings_window

namespace kova::settings_window {
namespace {

// The keyboard in the settings window: each key a control takes is one the user can see land.
struct SettingsKeysTest : SettingsWindowTest {
  // Builds on the base fixture's set-up and then opens and activates the window, because Qt
  // reports a focus widget only for the active window.
  void SetUp() override {
    SettingsWindowTest::SetUp();
    SettingsWindow::open();
    settle();
    view()->window()->activateWindow();
    settle();
  }
  QWidget* focused() { return QApplication::focusWidget(); }
  std::string focused_id() { return focused() ? focused()->objectName().toStdString() : std::string(); }
  // Sends the key to whichever widget has the focus at that moment, as a real keyboard would, so a
  // lost focus shows up in the next step. The assertion leaves only this helper, not the test that
  // called it.
  void key(const char* name) {
    ASSERT_TRUE(focused());
    test::press(focused(), name);
    settle();
  }
};

// The cases run as one sequence, each starting from the size the last one left. From the default
// 16, the arrows move by 1, Page Up and Page Down by 2, and Home and End go to 14 and 22: after
// End, Page Down twice gives 20 and then 18.
TEST_F(SettingsKeysTest, AFocusedSliderTakesEveryKeyOneAfterAnother) {
  view()->select_page(1);
  settle();
  element("slider:fontSize")->setFocus(Qt::TabFocusReason);
  struct Case {
    const char* key;
    int size;
  } cases[] = {{"right", 17}, {"right", 18}, {"right", 19}, {"left", 18}, {"up", 19},
               {"end", 22},   {"pagedown", 20}, {"pagedown", 18}, {"home", 14}, {"pageup", 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    key(c.key);
    EXPECT_EQ(settings().value("fontSize"), c.size);
    // The rebuilt page gives the keyboard back to the slider, so the next key lands too.
    EXPECT_EQ(focused_id(), "slider:fontSize");
  }
  EXPECT_EQ(qobject_cast<QLabel*>(element("slider-value:fontSize"))->text(), "16px");
}

// Opening a page rebuilds the view, so the test checks that the keyboard is on a visible entry
// with the right index, not merely on some widget.
TEST_F(SettingsKeysTest, SpaceOnANavigationEntryOpensItsPageAndKeepsTheKeyboardThere) {
  auto* entry = qobject_cast<QWidget*>(test::find_element(view(), "category", 1).object);
  ASSERT_TRUE(entry);
  entry->setFocus(Qt::TabFocusReason);
  key("space");
  EXPECT_EQ(view()->state().page, 1u);
  ASSERT_TRUE(focused());
  auto* now = dynamic_cast<NavEntry*>(focused());
  ASSERT_TRUE(now) << focused_id();
  EXPECT_EQ(now->index(), 1u);
  EXPECT_TRUE(now->isVisible());
  // Down walks the list; Tab goes on from there into the page.
  key("down");
  // Down moves only the keyboard; the page changes when Space is pressed on the entry.
  key("space");
  EXPECT_EQ(view()->state().page, 2u);
  key("tab");
  EXPECT_FALSE(dynamic_cast<NavEntry*>(focused())) << focused_id();
}

// The language is set first so that the menu has a known current choice to start from, with
// Japanese below it and simplified Chinese two places above.
TEST_F(SettingsKeysTest, TheLanguageDropDownTakesArrowsEnterAndEscape) {
  settings().set_value("interfaceLanguage", Json("en-US"), false);
  settle();
  element("select:interfaceLanguage")->setFocus(Qt::TabFocusReason);
  key("space");
  auto* select = qobject_cast<components::Select*>(element("select:interfaceLanguage"));
  ASSERT_TRUE(select && select->is_open());
  // The keyboard starts on the current choice; Down moves it, Escape closes and changes nothing.
  EXPECT_EQ(focused_id(), "interfaceLanguage:en-US");
  key("down");
  EXPECT_EQ(focused_id(), "interfaceLanguage:ja-JP");
  key("escape");
  EXPECT_FALSE(select->is_open());
  EXPECT_EQ(settings().value("interfaceLanguage"), "en-US");
  // The Escape was used up by the menu; had it reached the window as well, the settings window
  // would have closed.
  EXPECT_EQ(settings_windows().size(), 1u);
  EXPECT_EQ(focused_id(), "select:interfaceLanguage");
  // Again: Up twice, Enter chooses, and the keyboard is back on the drop-down.
  key("enter");
  // Looked up again because the page may have been rebuilt since the menu was closed.
  select = qobject_cast<components::Select*>(element("select:interfaceLanguage"));
  ASSERT_TRUE(select && select->is_open());
  key("up");
  key("up");
  EXPECT_EQ(focused_id(), "interfaceLanguage:zh-CN");
  key("enter");
  EXPECT_EQ(settings().value("interfaceLanguage"), "zh-CN");
  EXPECT_FALSE(view()->state().open_select);
  // Choosing a language renders the whole window anew, and the keyboard must still come back to
  // the drop-down it was on.
  EXPECT_EQ(focused_id(), "select:interfaceLanguage");
}

// The popup goes through two states, the menu and then the confirmation, and the keyboard has to
// move into each of them so that no mouse is needed.
TEST_F(SettingsKeysTest, TheShortcutPagesMoreMenuTakesDownEnterAndEscape) {
  view()->select_page(settings_pages::kShortcutsPage);
  settle();
  ASSERT_TRUE(test::click_element(view(), "shortcuts-more"));
  settle();
  ASSERT_TRUE(element("shortcut-menu"));
  EXPECT_EQ(focused_id(), "shortcuts-reset-all");
  key("enter");
  EXPECT_TRUE(view()->state().reset_confirm_shown);
  // Cancel and the confirmation: Down goes between them, Escape closes without resetting.
  EXPECT_EQ(focused_id(), "shortcuts-cancel-reset");
  key("down");
  EXPECT_EQ(focused_id(), "shortcuts-confirm-reset");
  key("escape");
  EXPECT_FALSE(view()->state().shortcut_popup);
}

// Every control that Tab reaches on a page draws something the moment it has the keyboard.
TEST_F(SettingsKeysTest, EveryControlTabReachesDrawsItsRing) {
  // Each page is walked with Tab from the window's root until a widget comes round again. The
  // image of each widget with the keyboard is compared with its image without it.
  for (std::size_t page : {std::size_t{0}, std::size_t{1}, std::size_t{3}, settings_pages::kShortcutsPage}) {
    SCOPED_TRACE(page);
    view()->select_page(page);
    settle();
    view()->setFocus();
    std::set<QWidget*> seen;
    std::size_t checked = 0;
    for (int i = 0; i < 80; ++i) {
      key("tab");
      QWidget* w = focused();
      // A widget seen before means that the walk has gone full circle; 80 is only an upper limit
      // in case it does not.
      if (!w || !seen.insert(w).second) break;
      if (!view()->window()->isAncestorOf(w)) continue;
      const QImage with = w->grab().toImage();
      // The focus is taken away for the second image and then given back, so that the next Tab
      // goes on from this widget and not from the start.
      w->clearFocus();
      const QImage without = w->grab().toImage();
      // The focus is restored with the Tab reason, because a control may draw its ring only when
      // the keyboard brought the focus.
      w->setFocus(Qt::TabFocusReason);
      EXPECT_NE(with, without) << w->objectName().toStdString() << " draws no focus ring";
      ++checked;
    }
    // Guards against a walk that stops early, where hardly any control would have been compared.
    EXPECT_GT(checked, 3u);
  }
}

}  // namespace
}  // namespace kova::settings_window

namespace kova::settings_window {
namespace {

using SettingsLayoutTest = SettingsWindowTest;

// At the default width every navigation title fits whole, in each language.
TEST_F(SettingsLayoutTest, TheNavigationIsAsWideAsItsLongestTitle) {
  // Each language gets a window of its own, deleted at the end of the round; otherwise open()
  // would only focus the existing one and keep its first layout.
  for (const char* language : {"en-US", "ja-JP", "zh-TW", "zh-CN"}) {
    SCOPED_TRACE(language);
    i18n::set_interface_language(language);
    SettingsWindow::open();
    settle();
    view()->window()->resize(kWindowWidth, kWindowHeight);
    settle();
    // The measurement must use the font of the entries, 14 px at weight 600, as a lighter one
    // would give widths that are too small.
    const QFontMetricsF metrics(settings_font(14, 600));
    std::size_t entries = 0;
    for (std::size_t i = 0; i < settings_pages::categories().size(); ++i) {
      auto* entry = qobject_cast<QAbstractButton*>(test::find_element(view(), "category", i).object);
      ASSERT_TRUE(entry);
      // The title starts 36 px in and keeps 10 px free at the end.
      EXPECT_LE(metrics.horizontalAdvance(entry->text()), entry->width() - 46) << entry->text().toStdString();
      ++entries;
    }
    EXPECT_EQ(entries, settings_pages::categories().size());
    for (auto* w : framework::windows()) delete w;
  }
}

// The About page follows the window's width as the other pages do: made narrower after it
// shows (down to the window's least width), every widget of it lies inside the page's visible
// width.
TEST_F(SettingsLayoutTest, TheAboutPageFollowsTheWindowsWidth) {
  // The window is first laid out at 1000 px and only then made narrower, because widths kept from
  // the wide layout are what would push widgets out of sight.
  for (const char* language : {"en-US", "ja-JP"}) {
    i18n::set_interface_language(language);
    SettingsWindow::open();
    settle();
    view()->window()->resize(1000, kWindowHeight);
    settle();
    view()->select_page(settings_pages::kAboutPage);
    settle();
    // The order shrinks the window, widens it twice and shrinks it again, so the page has to
    // follow in both directions.
    for (const int width : {640, 800, 1000, 760}) {
      SCOPED_TRACE(std::string(language) + " " + std::to_string(width));
      view()->window()->resize(width, kWindowHeight);
      settle();
      QWidget* content = element("settings-content");
      QWidget* page = element("settings-page");
      QWidget* about = element("settings-about");
      ASSERT_TRUE(content && page && about);
      // Qt does not go below the minimum size, so the request for 640 ends at 760; the others are
      // taken as they are.
      ASSERT_EQ(view()->width(), std::max(width, view()->window()->minimumWidth()));
      // Every widget clips its children: a widget is seen where all of its parents up to the
      // scroll container are.
      std::size_t checked = 0;
      QList<QWidget*> widgets = about->findChildren<QWidget*>();
      // findChildren() leaves out the widget it is called on, so the page itself is added to the
      // list.
      widgets.prepend(about);
      for (QWidget* w : widgets) {
        // Hidden and empty widgets have no visible area and would give meaningless edges.
        if (!w->isVisibleTo(about) || w->size().isEmpty()) continue;
        // Starts with the whole scroll area and is cut down by each parent in turn, all in the
        // scroll area's coordinates, which leaves the part where the widget can be seen.
        QRect seen = content->rect();
        for (QWidget* up = w->parentWidget(); up && up != content; up = up->parentWidget())
          seen &= QRect(up->mapTo(content, QPoint(0, 0)), up->size());
        const QRect at(w->mapTo(content, QPoint(0, 0)), w->size());
        const std::string name = std::string(w->metaObject()->className()) + " " + w->objectName().toStdString();
        EXPECT_GE(at.left(), seen.left()) << name;
        // QRect::right() is the last pixel inside, left + width - 1, for both rectangles, so equal
        // edges count as fitting.
        EXPECT_LE(at.right(), seen.right()) << name;
        ++checked;
      }
      // Makes sure the walk has met a filled page; an empty one would pass the edge checks without
      // testing anything.
      EXPECT_GT(checked, 10u);
      // The update controls are there to reach, not only their labels.
      EXPECT_TRUE(element("update-check"));
    }
    for (auto* w : framework::windows()) delete w;
  }
}

// The desktop integration rows: a pair of actions whose labels do not fit side by side stand one
// under the other, each whole.
TEST_F(SettingsLayoutTest, ActionButtonsStackRatherThanCutTheirLabels) {
  SettingsWindow::open();
  settle();
  view()->window()->resize(kWindowWidth, kWindowHeight);
  settle();
  QWidget* reg = nullptr;
  // Looks for the row on each page in turn, so the test does not depend on which page holds it,
  // and stops with that page open.
  for (std::size_t page = 0; page < settings_pages::categories().size() && !reg; ++page) {
    view()->select_page(page);
    settle();
    reg = element("shell-action:contextMenuRegistration:1");
  }
  ASSERT_TRUE(reg);
  QWidget* remove = element("shell-action:contextMenuRegistration:2");
  ASSERT_TRUE(remove);
  for (QWidget* b : {reg, remove}) {
    SCOPED_TRACE(b->objectName().toStdString());
    // The size hint is the width a button needs for its whole label, so a narrower button would
    // cut it. This holds whether the pair stands side by side or stacked.
    EXPECT_GE(b->width(), b->sizeHint().width());
  }
}

}  // namespace
}  // namespace kova::settings_window
