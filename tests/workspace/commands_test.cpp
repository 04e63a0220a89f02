// The workspace actions with their default keys, the menu commands and the editing steps they
// forward to the active document, and the listeners of the panels' elements.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>

#include <map>
#include <set>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "framework/window.h"
#include "session_stand_in.h"
#include "shortcuts/keystroke.h"
#include "shortcuts/shortcut_registry.h"
#include "shortcuts/shortcut_table.h"
#include "temp_dir.h"
#include "themes/theme.h"
#include "editing/key_bindings.h"
#include "app/startup_hooks.h"
#include "shortcuts/workspace_actions.h"
#include "workspace/actions.h"
#include "workspace_panels/diagram_templates.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"

using namespace kova;
namespace fs = std::filesystem;
using workspace::Workspace;

namespace {

class CommandsTest : public test::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    framework::App::get().start();
    sessions_ = std::make_shared<workspace::stand_in::CountingSessions>();
    use_sessions(sessions_);
    use_settings({{"interfaceLanguage", "zh-CN"}});
  }
  void TearDown() override {
    close_all();
    auto& app = framework::App::get();
    app.remove_global<kova::StartupHooks>();
    app.remove_global<Theme>();
    app.remove_global<shortcuts::ShortcutRegistry>();
    app.actions().remove_global_handler("workspace::Quit");
    app.keymap().clear();
    editing::set_user_shortcut_loader(nullptr);
    EXPECT_EQ(sessions_->opens(), sessions_->closes());
    WorkspaceFixture::TearDown();
  }

  // The key bindings as start-up registers them: the editor's, the text field's, the table's.
  void load_key_bindings() {
    shortcuts::register_workspace_actions(framework::App::get().actions());
    editing::set_user_shortcut_loader([](framework::Keymap& k) { shortcuts::load_preferences(k); });
    editing::register_builtin_key_bindings();
  }

  Workspace* window_with(std::vector<std::string> names) {
    std::vector<fs::path> paths;
    for (const auto& n : names) paths.push_back(dir_.write(n, "# " + n + "\n"));
    auto* ws = open(paths);
    settle();
    EXPECT_EQ(ws->tabs_record().tabs.size(), names.size());
    ws->window_handle()->activateWindow();
    pump();
    return ws;
  }
  editor_view::KovaMark* editor(Workspace* ws) { return ws->tabs_record().tabs[ws->tabs_record().active_tab].view.get(); }
  host::DocumentHost* host(Workspace* ws) { return ws->tabs_record().tabs[ws->tabs_record().active_tab].host.get(); }
  std::string text_of(Workspace* ws) {
    auto& model = host(ws)->primary().projection().window_model;
    return model && model->text ? *model->text : std::string();
  }
  void focus(QWidget* w) {
    w->setFocus();
    pump();
  }
  const Settings& settings() { return *framework::App::get().try_global<Settings>(); }
  // What the find bar shows: closed, the find form or the replace form.
  static bool find_bar_shown(Workspace* ws) { return ws->popovers_record().find_bar != nullptr; }
  static bool find_replace_form(Workspace* ws) { return ws->popovers_record().find_bar && ws->popovers_record().find_bar->replace_shown; }
  // The stand-in sessions cannot switch a document to read-only: the views are told directly,
  // and the host's lock (the other flag of the workspace's gate) stands in for its status.
  void set_read_only(Workspace* ws, bool flag) {
    host(ws)->session().locked = flag;
    host(ws)->primary().set_read_only(flag);
  }

  std::shared_ptr<workspace::stand_in::CountingSessions> sessions_;
  test::TempDir dir_{"kova-commands"};
};

TEST_F(CommandsTest, EveryActionIsRegisteredAndTheRootListensToAllButOpenSettings) {
  auto* ws = window_with({});
  auto& registry = framework::App::get().actions();
  std::set<std::string_view> names(shortcuts::workspace_action_names().begin(),
                                   shortcuts::workspace_action_names().end());
  EXPECT_EQ(names.size(), 77u);
  for (auto name : names) EXPECT_TRUE(registry.contains(std::string(name))) << name;
  const auto order = workspace::workspace_listener_order();
  EXPECT_EQ(order.back(), "workspace::Quit");
  for (auto name : order) EXPECT_TRUE(framework::can_dispatch(ws, std::string(name))) << name;
  EXPECT_FALSE(framework::can_dispatch(ws, "workspace::OpenSettings"));
  // A JSON argument changes nothing: the action is taken like any other.
  EXPECT_TRUE(framework::dispatch_action(ws, framework::Action{"workspace::ToggleSplitGuide", {{"any", 1}}}));
  EXPECT_TRUE(ws->frame_record().split_guide_visible);
}

// Every default binding of the workspace's rows, pressed on a US layout to a focused editor and
// to the bare root, reaches the root's handler of its action, or is refused where its context
// does not hold (the undo and redo keys belong to the editor and the outline).
TEST_F(CommandsTest, EveryDefaultBindingReachesItsActionOrIsRefusedAsItsRowSays) {
  load_key_bindings();
  auto* registry = framework::App::get().try_global<shortcuts::ShortcutRegistry>();
  ASSERT_TRUE(registry);
  EXPECT_TRUE(registry->warnings.empty()) << "a default binding was dropped";

  // The rows' contexts: W workspace, F document outside text fields, U editor and outline, A
  // application.
  enum Context { W, F, U, A };
  const std::map<std::string_view, Context> contexts = {
      {"new-file", W},        {"new-window", W},        {"open-file", W},         {"open-folder", W},
      {"save-file", W},       {"save-as", W},           {"close-tab", W},         {"next-tab", W},
      {"previous-tab", W},    {"export-html", W},       {"export-pdf", W},        {"export-word", W},
      {"print", W},           {"undo", U},              {"redo", U},              {"find", W},
      {"replace", W},         {"find-next", W},         {"find-previous", W},     {"heading-1", F},
      {"heading-2", F},       {"heading-3", F},         {"heading-4", F},         {"heading-5", F},
      {"heading-6", F},       {"paragraph", F},         {"promote-heading", F},   {"demote-heading", F},
      {"bold", F},            {"italic", F},            {"underline", F},         {"strike", F},
      {"inline-code", F},     {"highlight", F},         {"quote", F},             {"bullet-list", F},
      {"ordered-list", F},    {"task-list", F},         {"menu-clear-format", F}, {"menu-link", F},
      {"insert-image", F},    {"insert-code-block", F}, {"insert-table", F},      {"insert-math-block", F},
      {"insert-rule", F},     {"insert-footnote", F},   {"insert-toc", F},        {"insert-callout", F},
      {"insert-details", F},  {"block-comment", F},     {"front-matter", F},      {"toggle-source", W},
      {"mode-semantic", W},   {"mode-source", W},       {"mode-split", W},        {"toggle-edit-lock", W},
      {"toggle-theme", W},    {"toggle-focus", W},      {"toggle-toolbar", W},    {"toggle-outline", W},
      {"toggle-markdown-mini", W}, {"zoom-in", W},      {"zoom-out", W},          {"zoom-reset", W},
      {"show-home", W},       {"open-settings", A},     {"quit", A},
  };
  const uint8_t scope_of[] = {1, 2, 4, 0};

  auto* ws = window_with({"a.md"});
  // What reaches the root, taken there before any handler runs (an open dialog, a quit).
  std::vector<std::string> reached;
  std::set<std::string> actions;
  for (const auto& command : shortcuts::commands()) actions.insert(std::string(command.action));
  for (const auto& name : actions) {
    framework::on_action(
        ws, name,
        framework::ContextActionHandler([&reached](const framework::Action& a, const framework::DispatchContext&) {
          reached.push_back(a.name);
          return true;
        }),
        framework::Phase::Capture);
  }

  size_t rows = 0;
  for (const auto& command : shortcuts::commands()) {
    auto it = contexts.find(command.id);
    if (it == contexts.end()) continue;  // the editor's own rows (cut, copy, paste, ...)
    ++rows;
    EXPECT_EQ(command.scope, scope_of[it->second]) << command.id;
    for (auto text : command.default_texts()) {
      auto parsed = shortcuts::parse_keystroke(text);
      ASSERT_TRUE(parsed) << text;
      for (bool on_editor : {true, false}) {
        QWidget* target = on_editor ? static_cast<QWidget*>(editor(ws)) : ws;
        focus(target);
        ASSERT_EQ(QApplication::focusWidget(), target) << command.id;
        reached.clear();
        test::press(target, parsed->keystroke);
        const bool refused = !on_editor && it->second == U;
        if (refused) {
          EXPECT_TRUE(reached.empty()) << command.id << " " << text << " on the root";
        } else {
          EXPECT_EQ(reached, std::vector<std::string>{std::string(command.action)})
              << command.id << " " << text << (on_editor ? " on the editor" : " on the root");
        }
      }
    }
  }
  EXPECT_EQ(rows, contexts.size());
}

TEST_F(CommandsTest, ControlFOpensClosesAndTurnsReplaceIntoFind) {
  load_key_bindings();
  auto* ws = window_with({"a.md"});
  focus(editor(ws));
  struct Step {
    const char* keys;
    bool open;
    bool replace;
  } steps[] = {{"ctrl-f", true, false}, {"ctrl-f", false, false}, {"ctrl-h", true, true}, {"ctrl-f", true, false}};
  for (const auto& s : steps) {
    test::press(QApplication::focusWidget() ? QApplication::focusWidget() : ws, s.keys);
    EXPECT_EQ(find_bar_shown(ws), s.open) << s.keys;
    if (s.open) EXPECT_EQ(find_replace_form(ws), s.replace) << s.keys;
  }
}

TEST_F(CommandsTest, NextTabCyclesTheStripEntriesAlsoFromTheHomeScreen) {
  load_key_bindings();
  auto* ws = window_with({"a.md"});
  auto& m = ws->tabs_record();
  const uint64_t generation = m.activation_generation;
  focus(ws);
  test::press(ws, "ctrl-tab");
  settle();
  EXPECT_GT(m.activation_generation, generation) << "the one entry is activated again";
  EXPECT_FALSE(m.home_shown);

  ASSERT_TRUE(framework::dispatch_action(ws, framework::Action{"workspace::ShowHome", nullptr}));
  settle();
  ASSERT_TRUE(m.home_shown);
  focus(ws);
  test::press(ws, "ctrl-tab");
  settle();
  EXPECT_FALSE(m.home_shown);
  EXPECT_EQ(m.active_tab, 0u);
}

TEST_F(CommandsTest, DocumentKeysDoNothingOnTheHomeScreen) {
  load_key_bindings();
  auto* ws = window_with({"a.md", "b.md"});
  ASSERT_TRUE(framework::dispatch_action(ws, framework::Action{"workspace::ShowHome", nullptr}));
  settle();
  const auto calls = sessions_->calls();
  for (const char* keys : {"ctrl-w", "ctrl-s", "ctrl-p", "ctrl-b", "ctrl-2"}) {
    focus(ws);
    test::press(ws, keys);
    settle();
    EXPECT_EQ(ws->tabs_record().tabs.size(), 2u) << keys;
    EXPECT_TRUE(ws->tabs_record().home_shown) << keys;
    EXPECT_EQ(sessions_->calls(), calls) << keys;
  }
}

TEST_F(CommandsTest, ThemeToggleWritesTheModeOppositeToWhatIsShown) {
  auto* ws = window_with({});
  auto& app = framework::App::get();
  struct Case {
    const char* mode;
    bool dark_shown;
    const char* written;
  } cases[] = {{"system", true, "light"}, {"system", false, "dark"}, {"dark", true, "light"}, {"light", false, "dark"}};
  for (const auto& c : cases) {
    app.try_global<Settings>()->set_value("themeMode", Json(c.mode), false);
    app.set_global<Theme>(Theme::builtin(c.dark_shown));
    ASSERT_TRUE(framework::dispatch_action(ws, framework::Action{"workspace::ToggleTheme", nullptr}));
    EXPECT_EQ(settings().value("themeMode"), c.written) << c.mode << " " << c.dark_shown;
  }
}

TEST_F(CommandsTest, ZoomKeysStepByFiveWithinTheBounds) {
  load_key_bindings();
  auto* ws = window_with({});
  auto& s = *framework::App::get().try_global<Settings>();
  struct Case {
    int start;
    const char* keys;
    int expected;
  } cases[] = {{100, "ctrl-+", 105}, {160, "ctrl-+", 160}, {158, "ctrl-+", 160}, {80, "ctrl-alt--", 80},
               {85, "ctrl-alt--", 80}, {140, "ctrl-alt-shift-0", 100}};
  for (const auto& c : cases) {
    s.set_value("zoomPercent", Json(c.start), false);
    focus(ws);
    test::press(ws, c.keys);
    EXPECT_EQ(s.value("zoomPercent"), c.expected) << c.start << " " << c.keys;
  }
}

TEST_F(CommandsTest, HeadingsFromKeysMenusAndCommandsEditAlikeAndRefuseReadOnly) {
  load_key_bindings();
  Workspace* ws = nullptr;
  QAction menu_item("Heading 3");
  framework::bind_to_action(&menu_item, framework::Action{"workspace::Heading3", nullptr});
  struct Trigger {
    const char* name;
    bool from_root;  // a menu command leaves the keyboard where it is
    std::function<void()> run;
    const char* heading;
  } triggers[] = {
      {"key", false, [&] { test::press(editor(ws), "ctrl-2"); }, "## x"},
      {"menu item", false, [&] { menu_item.trigger(); }, "### x"},
      {"menu command", true,
       [&] { ws->dispatch_command(chrome::command::Editor{chrome::EditorCommandKind::HeadingLevel, 2}); }, "## x"},
  };
  for (const auto& t : triggers) {
    // The stand-in confirms no edit, so a view takes one: a window per trigger.
    ws = window_with({"a.md"});
    // Read-only: nothing changes and the keyboard stays where it was.
    set_read_only(ws, true);
    focus(t.from_root ? static_cast<QWidget*>(ws) : editor(ws));
    const std::string before = text_of(ws);
    QWidget* focused = QApplication::focusWidget();
    t.run();
    settle();
    EXPECT_EQ(text_of(ws), before) << t.name;
    EXPECT_EQ(QApplication::focusWidget(), focused) << t.name;

    // Writable: the block becomes a heading and the editor has the keyboard.
    set_read_only(ws, false);
    focus(t.from_root ? static_cast<QWidget*>(ws) : editor(ws));
    t.run();
    settle();
    EXPECT_EQ(text_of(ws).rfind(t.heading, 0), 0u) << t.name << ": " << text_of(ws);
    EXPECT_EQ(QApplication::focusWidget(), editor(ws)) << t.name;
    // The next window opens the same file: one that is open elsewhere is only shown there.
    close_all();
  }
}

TEST_F(CommandsTest, DiagramTemplatesFollowTheKindOrTheDefaultSetting) {
  struct Case {
    uint8_t kind;
    const char* setting;
    std::string_view starts;
  } cases[] = {
      {0, "pie", "pie title Content share"}, {0, "radar", "flowchart TD"}, {0, "", "flowchart TD"},
      {0, "mermaid", "flowchart TD"},        {1, "pie", ""},               {6, "", "pie title"},
      {5, "", "stateDiagram-v2"},            {8, "", "erDiagram"},         {9, "gantt", "gantt\n"},
  };
  for (const auto& c : cases) {
    const std::string text = workspace_panels::toolbar::diagram_template(c.kind, c.setting);
    EXPECT_EQ(text.substr(0, c.starts.size()), c.starts) << int(c.kind) << " " << c.setting;
    if (c.starts.empty()) EXPECT_TRUE(text.empty());
  }
  EXPECT_EQ(workspace_panels::toolbar::diagram_template(6, ""),
            "pie title Content share\n  \"Writing\" : 45\n  \"Editing\" : 30\n  \"Organizing\" : 25");
}

TEST_F(CommandsTest, TheDefaultDiagramMenuItemInsertsTheSettingsTemplate) {
  auto* ws = window_with({"a.md"});
  framework::App::get().try_global<Settings>()->set_value("defaultDiagramType", Json("pie"), false);
  ws->dispatch_command(chrome::command::Editor{chrome::EditorCommandKind::Diagram, 0});
  settle();
  EXPECT_NE(text_of(ws).find("pie title Content share"), std::string::npos) << text_of(ws);
}

TEST_F(CommandsTest, UnavailableShowsItsNoticeAndChangesNothingElse) {
  auto* ws = window_with({"a.md"});
  const std::string before = text_of(ws);
  ws->dispatch_command(chrome::command::Unavailable{7});
  EXPECT_EQ(ws->notices_record().notice_primary, "此功能尚未提供");
  EXPECT_FALSE(ws->notices_record().notice_secondary);
  EXPECT_EQ(text_of(ws), before);
  framework::App::get().try_global<Settings>()->set_value("interfaceLanguage", Json("en-US"), false);
  ws->identity().chrome->emit_command(chrome::command::Unavailable{});
  EXPECT_EQ(ws->notices_record().notice_primary, "This feature is not yet available.");
}

TEST_F(CommandsTest, CalloutAndDetailsActionsGoThroughTheCommandDispatch) {
  auto* ws = window_with({"a.md"});
  ASSERT_TRUE(framework::dispatch_action(editor(ws), framework::Action{"workspace::InsertCallout", nullptr}));
  settle();
  const size_t at = text_of(ws).find("> [!NOTE]\n> ");
  ASSERT_NE(at, std::string::npos) << text_of(ws);
  // The caret waits after the second "> ".
  EXPECT_EQ(host(ws)->primary().projection().head, at + 12);
  EXPECT_EQ(QApplication::focusWidget(), editor(ws));
}

// A window that cannot be opened leaves the process and its windows running, with the failure
// in the asking window's second notice slot.
TEST_F(CommandsTest, AWindowThatCannotOpenIsShownInTheAskingWindow) {
  load_key_bindings();
  int asked = 0;
  framework::App::get().set_global<kova::StartupHooks>(kova::StartupHooks{
      .open_window = [&asked]() -> std::optional<LocalizedMessage> {
        ++asked;
        return LocalizedMessage::make("startup.windowFailed");
      },
  });
  auto* ws = window_with({"a.md"});
  QPointer<QWidget> window = ws->window_handle();
  focus(editor(ws));
  test::press(editor(ws), "ctrl-shift-n");
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ws->notices_record().notice_secondary, "打开窗口失败：无法创建窗口");
  ws->notices_record().notice_secondary.reset();
  ws->identity().chrome->emit_command(chrome::command::OpenNewWindow{});
  // Read before a frame hands the notice to the toast.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ws->notices_record().notice_secondary, "打开窗口失败：无法创建窗口");
  // In another interface language the notice and the reason read in it.
  framework::App::get().try_global<Settings>()->set_value("interfaceLanguage", Json("en-US"), false);
  ws->identity().chrome->emit_command(chrome::command::OpenNewWindow{});
  EXPECT_EQ(ws->notices_record().notice_secondary, "Could not open the window: Could not create the window");
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(ws->tabs_record().tabs.size(), 1u);
}

TEST_F(CommandsTest, QuitRunsTheApplicationsQuitAfterTheDispatch) {
  load_key_bindings();
  int quits = 0;
  framework::App::get().actions().set_global_handler("workspace::Quit", [&quits](const framework::Action&) {
    ++quits;
    return true;
  });
  auto* ws = window_with({});
  focus(ws);
  test::press(ws, "ctrl-q");
  EXPECT_EQ(quits, 0) << "not while the key is dispatched";
  foreground().run_until_idle();
  EXPECT_EQ(quits, 1);
  ws->dispatch_command(chrome::command::Quit{});
  EXPECT_EQ(quits, 1);
  foreground().run_until_idle();
  EXPECT_EQ(quits, 2);
}

TEST_F(CommandsTest, ToolbarToggleClosesWhatHangsOnTheToolbarAndReadsOddValuesAsShown) {
  auto* ws = window_with({"a.md"});
  auto& s = *framework::App::get().try_global<Settings>();

  s.set_value("toolbarHidden", Json("yes"), false);
  ws->show_editor_popover(false, std::nullopt);
  ASSERT_TRUE(ws->popovers_record().editor_popover);
  ws->popovers_record().toolbar_popup = 3;
  ws->panels_record().content_width_dragging = true;
  ASSERT_TRUE(framework::dispatch_action(ws, framework::Action{"workspace::ToggleToolbar", nullptr}));
  EXPECT_EQ(s.value("toolbarHidden"), true);
  EXPECT_FALSE(ws->popovers_record().editor_popover);
  EXPECT_FALSE(ws->popovers_record().toolbar_popup);
  EXPECT_FALSE(ws->panels_record().content_width_dragging);
  // Showing it again opens nothing.
  ASSERT_TRUE(framework::dispatch_action(ws, framework::Action{"workspace::ToggleToolbar", nullptr}));
  EXPECT_EQ(s.value("toolbarHidden"), false);
  EXPECT_FALSE(ws->popovers_record().editor_popover);
  EXPECT_FALSE(ws->popovers_record().toolbar_popup);
}

TEST_F(CommandsTest, UndoReachesTheHostEvenWithTheEditLockOn) {
  auto* ws = window_with({"a.md"});
  ASSERT_TRUE(framework::dispatch_action(editor(ws), framework::Action{"workspace::Bold", nullptr}));
  settle();
  const std::string edited = text_of(ws);
  set_read_only(ws, true);
  // The formats refuse, undo still goes to the host, which decides.
  ASSERT_TRUE(framework::dispatch_action(editor(ws), framework::Action{"workspace::Italic", nullptr}));
  settle();
  EXPECT_EQ(text_of(ws), edited);
  EXPECT_TRUE(framework::can_dispatch(ws, "editor::Undo"));
}

TEST_F(CommandsTest, ZoomSliderHasSeventeenStopsAndActsOnlyInTheZoomPopup) {
  auto* ws = window_with({});
  auto& s = *framework::App::get().try_global<Settings>();
  auto& m = ws->panels_record();
  auto& bar = ws->status_bar_view();
  m.status_bar.popup = 0;
  struct Case {
    double fraction;
    int percent;
  } cases[] = {{0, 80}, {1, 160}, {0.5, 120}, {0.03, 80}, {0.0313, 85}};
  for (const auto& c : cases) {
    bar.slide_zoom(c.fraction, false);
    EXPECT_EQ(s.value("zoomPercent"), c.percent) << c.fraction;
  }
  // A drag keeps the change pending; another popup ignores the slider.
  bar.slide_zoom(1, true);
  EXPECT_TRUE(m.status_bar.zoom_change_pending);
  m.status_bar.popup = 1;
  bar.slide_zoom(0, false);
  EXPECT_EQ(s.value("zoomPercent"), 160);
}

TEST_F(CommandsTest, ZoomStepsAndResetClamp) {
  auto* ws = window_with({});
  auto& s = *framework::App::get().try_global<Settings>();
  struct Case {
    int start;
    int step;
    int expected;
  } cases[] = {{158, 5, 160}, {80, -5, 80}, {100, -5, 95}, {130, 0, 100}};
  for (const auto& c : cases) {
    s.set_value("zoomPercent", Json(c.start), false);
    ws->status_bar_view().step_zoom(c.step);
    EXPECT_EQ(s.value("zoomPercent"), c.expected) << c.start << " " << c.step;
  }
}

TEST_F(CommandsTest, ContentWidthSlidersStoreRoundedPercents) {
  auto* ws = window_with({});
  auto& s = *framework::App::get().try_global<Settings>();
  auto& toolbar = ws->toolbar_controller();
  struct Case {
    double fraction;
    int percent;
  } cases[] = {{0, 45}, {1, 90}, {0.5, 68}, {-1, 45}, {2, 90}};
  for (const auto& c : cases) {
    toolbar.slide_content_width(c.fraction, false);
    EXPECT_EQ(s.value("contentWidthPercent"), c.percent) << c.fraction;
  }
  toolbar.slide_content_width(0, true);
  EXPECT_EQ(s.value("contentWidthPercent"), 45);
  EXPECT_TRUE(ws->panels_record().content_width_dragging);
  toolbar.slide_content_width(1, false);
  EXPECT_FALSE(ws->panels_record().content_width_dragging);
  EXPECT_EQ(s.value("contentWidthPercent"), 90);
  EXPECT_FLOAT_EQ(s.content_width, 0.9f);
}

TEST_F(CommandsTest, SmallListenersFlipTheirFlags) {
  auto* ws = window_with({"a.md"});

  ws->tab_strip_steps().toggle_hidden_tabs_menu();
  EXPECT_TRUE(ws->frame_record().hidden_tabs_menu_open);
  ws->tab_strip_steps().toggle_hidden_tabs_menu();
  EXPECT_FALSE(ws->frame_record().hidden_tabs_menu_open);

  ws->status_bar_view().toggle_popup(0);
  EXPECT_EQ(ws->panels_record().status_bar.popup, 0);
  ws->status_bar_view().toggle_popup(0);
  EXPECT_EQ(ws->panels_record().status_bar.popup, 255);

  ws->navigation_controller().select_tab(false);
  EXPECT_EQ(settings().value("documentNavigationTab"), "files");
  EXPECT_EQ(QApplication::focusWidget(), editor(ws)) << "no folder open: the editor takes the keyboard";
  ws->navigation_controller().select_tab(true);
  EXPECT_EQ(settings().value("documentNavigationTab"), "outline");
  EXPECT_EQ(settings().value("outlineVisible"), true);
}

TEST_F(CommandsTest, DismissingWithNoDialogStillClearsTheCloseFlags) {
  auto* ws = window_with({"a.md"});
  auto& m = ws->dialogs_record();
  m.window_closing = true;
  m.close_window_requested = true;
  m.close_prompts = true;
  m.pending_group_closes = {1, 2};
  ws->dismiss_application_dialog();
  EXPECT_FALSE(m.window_closing);
  EXPECT_FALSE(m.close_window_requested);
  EXPECT_FALSE(m.close_prompts);
  EXPECT_TRUE(m.pending_group_closes.empty());
}

}  // namespace
