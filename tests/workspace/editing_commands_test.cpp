// The editing commands of the active document on real windows whose documents open in the session
// service: each trigger of a command makes the same edit, the gates refuse silently, settings are
// read when a command runs, and the toolbar's popovers anchor at their buttons.
#include <gtest/gtest.h>

#include <QApplication>

#include <functional>
#include <optional>
#include <string>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "editor_view/object_editor.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/window.h"
#include "temp_dir.h"
#include "chrome/menu_model.h"
#include "chrome/workspace_command.h"
#include "components/text_field_view.h"
#include "editing/editing_steps.h"
#include "workspace/editing_commands.h"
#include "workspace/workspace.h"
#include "workspace_panels/toolbar.h"
#include "workspace_fixture.h"

using namespace kova;
namespace fs = std::filesystem;
using workspace::ActivateOptions;
using workspace::ToolbarPoint;
using workspace::Workspace;

namespace {

using Member = std::function<void(Workspace&)>;
using K = chrome::EditorCommandKind;

// The command dispatcher's editing command.
Member dispatched(K kind, uint8_t argument = 0) {
  return [kind, argument](Workspace& w) { w.dispatch_command(chrome::command::Editor{kind, argument}); };
}

// The actions that forward to the active document, as the window's listeners hear them.
constexpr std::string_view kForwardingActions[] = {
    "workspace::Bold",           "workspace::Italic",         "workspace::Strike",
    "workspace::Underline",      "workspace::Highlight",      "workspace::InlineCode",
    "workspace::ClearFormatting", "workspace::Paragraph",      "workspace::Heading1",
    "workspace::Heading2",       "workspace::Heading3",       "workspace::Heading4",
    "workspace::Heading5",       "workspace::Heading6",       "workspace::PromoteHeading",
    "workspace::DemoteHeading",  "workspace::Quote",          "workspace::BulletList",
    "workspace::OrderedList",    "workspace::TaskList",       "workspace::CodeBlock",
    "workspace::MathBlock",      "workspace::Rule",           "workspace::InsertFootnote",
    "workspace::InsertToc",
};

class EditingCommandsTest : public test::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    framework::App::get().start();
    use_settings({});
  }

  // A window with `count` documents holding `text`, the last one active.
  Workspace* window_with(size_t count, const std::string& text = "word\n") {
    std::vector<fs::path> paths;
    for (size_t i = 0; i < count; ++i) paths.push_back(dir_.write("d" + std::to_string(files_++) + ".md", text));
    auto* ws = open(paths);
    settle();
    EXPECT_EQ(ws->tabs_record().tabs.size(), count);
    return ws;
  }
  editor_view::KovaMark* view(Workspace* ws) { return ws->tabs_record().tabs[ws->tabs_record().active_tab].view.get(); }
  host::DocumentHost* host(Workspace* ws) { return ws->tabs_record().tabs[ws->tabs_record().active_tab].host.get(); }
  // The active document's text as its editor view holds it.
  std::string text(Workspace* ws) {
    const auto& model = view(ws)->projection().window_model;
    return model ? *model->text : std::string("<no window>");
  }
  // Selects [anchor, head) of the active document.
  void select(Workspace* ws, uint64_t anchor, uint64_t head) {
    view(ws)->set_selection(anchor, head, false);
    settle();
  }
  // Lets the edit reach the session and the window come back.
  void commit() {
    foreground().advance(framework::Millis(50));
    settle();
  }
  void set_setting(const char* key, const std::string& value) {
    framework::App::get().global<Settings>().set_value(key, value, false);
  }
  // Runs an action's listener from the window's own root, as a button does.
  static bool run_action(Workspace& ws, std::string_view name) {
    return framework::dispatch_action(
        &ws, framework::Action{std::string(name), nullptr},
        framework::DispatchContext{&ws, framework::Phase::Bubble, framework::Source::Button, false});
  }
  void undo(Workspace* ws) { ws->forward_undo_redo(false); }
  void run_button(Workspace* ws, std::string_view id, ToolbarPoint at = {}) {
    auto index = workspace::toolbar_command_index(id);
    ASSERT_TRUE(index) << id;
    workspace::run_toolbar_command(*ws, *index, at);
  }

  test::TempDir dir_{"kova-editing"};
  int files_ = 0;
};

// ---- each trigger, the same edit ----

TEST_F(EditingCommandsTest, EachActionAndButtonPairMakesTheSameEdit) {
  struct Case {
    const char* button;
    const char* action;        // its listener, run from the window's root
    Member dispatcher;         // without an action: the dispatcher's command
    bool view_binds = false;   // the focused editor hears the action itself
  } cases[] = {
      {"h1", "workspace::Heading1", {}, true},
      {"bold", "workspace::Bold", {}, true},
      {"italic", "workspace::Italic", {}, true},
      {"strike", "workspace::Strike", {}, true},
      {"underline", "workspace::Underline", {}},
      {"highlight", "workspace::Highlight", {}},
      {"quote", "workspace::Quote", {}, true},
      {"callout", nullptr, dispatched(K::Callout)},
      {"details", nullptr, dispatched(K::Details)},
      {"ul", "workspace::BulletList", {}, true},
      {"task", "workspace::TaskList", {}, true},
      {"codeblock", "workspace::CodeBlock", {}, true},
  };
  auto* ws = window_with(1);
  const std::string before = text(ws);
  for (const auto& c : cases) {
    std::string edited[3];
    for (size_t trigger = 0; trigger < 3; ++trigger) {
      if (trigger == 2 && !c.view_binds) continue;
      select(ws, 0, 4);
      if (trigger == 0 && c.action) ASSERT_TRUE(run_action(*ws, c.action)) << c.action;
      if (trigger == 0 && !c.action) c.dispatcher(*ws);
      if (trigger == 1) run_button(ws, c.button, {100, 10});
      if (trigger == 2) {
        view(ws)->setFocus();
        EXPECT_TRUE(framework::dispatch_action(view(ws), framework::Action{c.action, nullptr})) << c.button;
      }
      commit();
      edited[trigger] = text(ws);
      EXPECT_NE(edited[trigger], before) << c.button << " trigger " << trigger;
      // Back to the plain word for the next command.
      undo(ws);
      commit();
      EXPECT_EQ(text(ws), before) << c.button << " trigger " << trigger;
    }
    EXPECT_EQ(edited[0], edited[1]) << c.button;
    if (c.view_binds) EXPECT_EQ(edited[0], edited[2]) << c.button;
  }
}

// The menu's inline formula opens the formula editor over the selection; its inline comment, and
// the toolbar's, write the comment over it: neither answers with a refusal.
TEST_F(EditingCommandsTest, TheMenusInlineFormulaAndCommentInsertWhatTheyName) {
  struct Case {
    const char* name;
    Member run;
    std::optional<ObjectKind> opens;  // the editor opened over the selection
    const char* saved;                // else the text after the edit
  } cases[] = {
      {"menu formula", dispatched(K::InlineMath), ObjectKind::NewInlineMath, nullptr},
      {"menu comment", dispatched(K::InlineComment), std::nullopt, "a <!-- word --> b\n"},
      {"toolbar comment", [this](Workspace& w) { run_button(&w, "inline-comment"); }, std::nullopt,
       "a <!-- word --> b\n"},
  };
  for (const auto& c : cases) {
    auto* ws = window_with(1, "a word b\n");
    view(ws)->setFocus();
    select(ws, 2, 6);
    c.run(*ws);
    commit();
    EXPECT_FALSE(ws->notices_record().notice_primary) << c.name << ": " << ws->notices_record().notice_primary.value_or("");
    if (c.opens) {
      ASSERT_NE(view(ws)->object_editor(), nullptr) << c.name;
      EXPECT_EQ(view(ws)->object_editor()->kind(), *c.opens) << c.name;
      EXPECT_EQ(text(ws), "a word b\n") << c.name;
    } else {
      EXPECT_EQ(text(ws), c.saved) << c.name;
    }
    view(ws)->dismiss_object_editor();
    settle();
  }
}

// Every document row of the Paragraph and Format menus (with their heading and diagram
// submenus) and every toolbar command, run once in the rendered view over a selected word: none
// answers that its operation is not supported (Format > Inline math, a placeholder of the menus,
// says instead that the feature is not yet available).
TEST_F(EditingCommandsTest, NoMenuOrToolbarCommandIsUnsupported) {
  const std::string unsupported = Workspace::error_text(EditWindowError::unsupported("\x01"));
  const std::string refusal = unsupported.substr(0, unsupported.find('\x01'));
  ASSERT_FALSE(refusal.empty());
  chrome::ChromeState state;
  for (int id = 0; id < 256; ++id) state.available.push_back(static_cast<uint8_t>(id));
  state.active_document = 0;
  state.view.editor_mode = 0;
  std::vector<std::pair<std::string, Member>> commands;
  for (const chrome::MenuId menu :
       {chrome::kMenuParagraph, chrome::kMenuFormat, chrome::kMenuHeading, chrome::kMenuDiagram}) {
    for (const chrome::ChromeMenuItem& row : chrome::menu_items(state, menu, false, "en-US")) {
      if (!row.navigable()) continue;
      if (const auto* a = std::get_if<chrome::menu_action::Action>(&row.action)) {
        const std::string name = a->name;
        // As the menu sends it: from the focused editor, bubbling as a key binding's would.
        commands.emplace_back(row.label, [this, name](Workspace& w) {
          framework::dispatch_action(view(&w), framework::Action{name, nullptr});
        });
      } else if (const auto* c = std::get_if<chrome::menu_action::Command>(&row.action)) {
        const chrome::WorkspaceCommand command = c->command;
        commands.emplace_back(row.label, [command](Workspace& w) { w.dispatch_command(command); });
      }
    }
  }
  for (size_t row = 0; row < workspace_panels::toolbar::kToolCount; ++row)
    commands.emplace_back("button " + std::string(workspace_panels::toolbar::kTools[row].key),
                          [row](Workspace& w) { workspace::run_toolbar_command(w, row, {100, 10}); });
  ASSERT_GT(commands.size(), 40u);
  for (const auto& [name, run] : commands) {
    auto* ws = window_with(1, "# Title\n\nword here\n");
    view(ws)->setFocus();
    select(ws, 9, 13);
    ws->notices_record().notice_primary.reset();
    run(*ws);
    commit();
    const std::string notice = ws->notices_record().notice_primary.value_or("");
    EXPECT_EQ(notice.find(refusal), std::string::npos) << name << ": " << notice;
    view(ws)->dismiss_object_editor();
    ws->close_editor_popover(false);
    settle();
  }
}

TEST_F(EditingCommandsTest, InlineFormatsAreTheHostsKinds) {
  // Superscript and subscript have no marker and no action: only their buttons.
  struct Case {
    const char* button;
    const char* expected;
  } cases[] = {
      {"bold", "**word**\n"},           {"italic", "*word*\n"},         {"strike", "~~word~~\n"},
      {"underline", "<u>word</u>\n"},   {"highlight", "<mark>word</mark>\n"},
      {"superscript", "^word^\n"},        {"subscript", "~word~\n"},
  };
  for (const auto& c : cases) {
    auto* ws = window_with(1);
    select(ws, 0, 4);
    run_button(ws, c.button);
    settle();
    EXPECT_EQ(text(ws), c.expected) << c.button;
    close_all();
  }
}

TEST_F(EditingCommandsTest, TheCalloutLeavesTheCaretReadyForItsFirstLine) {
  auto* ws = window_with(1, "\n");
  select(ws, 0, 0);
  dispatched(K::Callout)(*ws);
  settle();
  const auto& p = view(ws)->projection();
  ASSERT_NE(text(ws).find("> [!NOTE]\n> "), std::string::npos) << text(ws);
  const size_t start = text(ws).find("> [!NOTE]\n> ");
  EXPECT_EQ(p.head, p.window_model->identity.window_start + start + 12) << text(ws);
}

// The link popover writes through the link editor over what it captured when it opened: the
// selected text becomes the label, a link under the caret is edited in place, an empty address
// is refused as typed and the remove button takes the link away.
TEST_F(EditingCommandsTest, TheLinkPopoverEditsThroughTheLinkEditor) {
  struct Case {
    const char* text;
    uint64_t anchor, head;
    std::optional<std::string> label, url;  // none: the field as the popover filled it
    const char* expected;
    bool remove = false;   // the remove button instead of apply
    bool refused = false;  // the popover stays open with its error
  } cases[] = {
      {"x abc y\n", 2, 5, std::nullopt, "https://q.example", "x [abc](https://q.example) y\n"},
      {"see [ab](x) end\n", 6, 6, std::nullopt, std::nullopt, "see [ab](x) end\n"},
      {"see [ab](x) end\n", 6, 6, "cd", "https://y", "see [cd](https://y) end\n"},
      {"see [ab](x) end\n", 6, 6, std::nullopt, "", "see [ab](x) end\n", false, true},
      {"see [ab](x) end\n", 6, 6, std::nullopt, std::nullopt, "see ab end\n", true},
      {"| a | b |\n| - | - |\n| c | d |\n", 22, 23, "p|q", "https://a b", "| a | b |\n| - | - |\n| [p\\|q](<https://a b>) | d |\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto* ws = window_with(1, c.text);
    select(ws, c.anchor, c.head);
    ws->show_editor_popover(false, std::nullopt);
    ASSERT_TRUE(ws->popovers_record().editor_popover);
    auto* popover = ws->popovers_record().editor_popover->popover.data();
    if (c.label) popover->link_text_field()->field().set_text(*c.label);
    if (c.url) popover->url_field()->field().set_text(*c.url);
    if (c.remove)
      popover->events.send(editor_popovers::RemoveLink{});
    else
      popover->submit_link();
    commit();
    EXPECT_EQ(ws->popovers_record().editor_popover != nullptr, c.refused)
        << (ws->popovers_record().editor_popover ? ws->popovers_record().editor_popover->popover->error().value_or("") : "");
    EXPECT_EQ(text(ws), c.expected);
    close_all();
  }
}

// ---- gates ----

TEST_F(EditingCommandsTest, ARefusedCommandChangesNothingAndLeavesFocus) {
  struct Gate {
    const char* name;
    std::function<void(Workspace*)> apply;
    std::function<void(Workspace*)> undo;
  };
  const Gate gates[] = {
      {"home screen", [](Workspace* w) { w->show_home(); }, [](Workspace*) {}},
      // Locked by a workspace operation: the view itself would still edit.
      {"host lock", [this](Workspace* w) { host(w)->session().locked = true; },
       [this](Workspace* w) { host(w)->session().locked = false; }},
      {"edit lock", [](Workspace* w) { w->toggle_edit_lock(); }, [](Workspace* w) { w->toggle_edit_lock(); }},
  };
  // Every forwarding action, the dispatcher's editing commands and every forwarding button.
  std::vector<std::pair<std::string, Member>> commands = {
      {"heading by level", dispatched(K::HeadingLevel, 2)},
      {"promote or demote", dispatched(K::ShiftHeading, 1)},
      {"callout", dispatched(K::Callout)},
      {"details", dispatched(K::Details)},
      {"diagram", dispatched(K::Diagram, 0)},
  };
  for (const std::string_view action : kForwardingActions) {
    commands.emplace_back(std::string(action), [action](Workspace& w) { EXPECT_TRUE(run_action(w, action)); });
  }
  for (size_t row = 0; row < workspace_panels::toolbar::kToolCount; ++row) {
    const auto& entry = workspace_panels::toolbar::kTools[row];
    if (!entry.step) continue;
    commands.emplace_back(std::string("button ") + std::string(entry.key),
                          [row](Workspace& w) { workspace::run_toolbar_command(w, row, {}); });
  }
  auto* ws = window_with(1, "# Title\n\nword\n");
  for (const auto& gate : gates) {
    activate(ws, 0);
    select(ws, 9, 13);
    const std::string before = text(ws);
    gate.apply(ws);
    settle();
    ws->setFocus();
    settle();
    for (const auto& [name, run] : commands) {
      run(*ws);
      settle();
      EXPECT_EQ(text(ws), before) << gate.name << ": " << name;
      EXPECT_FALSE(view(ws)->hasFocus()) << gate.name << ": " << name;
    }
    EXPECT_FALSE(ws->notices_record().notice_primary) << gate.name;
    gate.undo(ws);
    settle();
  }
}

TEST_F(EditingCommandsTest, AButtonClickGivesTheKeyboardBackToTheDocument) {
  auto* ws = window_with(1);
  ws->window_handle()->activateWindow();
  ws->setFocus();
  pump();
  select(ws, 0, 4);
  run_button(ws, "bold");
  pump();
  EXPECT_TRUE(view(ws)->hasFocus());
}

TEST_F(EditingCommandsTest, UndoAndRedoGoToTheHost) {
  auto* ws = window_with(1);
  select(ws, 0, 4);
  ws->forward_to_active_document(editing_steps::bold);
  commit();
  ASSERT_EQ(text(ws), "**word**\n");
  undo(ws);
  commit();
  EXPECT_EQ(text(ws), "word\n");
  ws->forward_undo_redo(true);
  commit();
  EXPECT_EQ(text(ws), "**word**\n");
  // With the home screen shown there is no active document to undo in.
  ws->show_home();
  undo(ws);
  commit();
  activate(ws, 0);
  EXPECT_EQ(text(ws), "**word**\n");
}

// ---- settings read when the command runs ----

TEST_F(EditingCommandsTest, ACodeBlockTakesTheLanguageSetAtThatMoment) {
  auto* ws = window_with(1, "\n");
  for (const char* language : {"rust", "python"}) {
    set_setting("defaultCodeBlockLanguage", language);
    select(ws, 0, 0);
    ASSERT_TRUE(run_action(*ws, "workspace::CodeBlock"));
    commit();
    EXPECT_NE(text(ws).find(std::string("```") + language), std::string::npos) << text(ws);
    undo(ws);
    commit();
  }
}

TEST_F(EditingCommandsTest, TheDispatchersDiagramReadsTheSettingWhenItRuns) {
  auto* ws = window_with(1, "\n");
  set_setting("defaultDiagramType", "sequenceDiagram");
  select(ws, 0, 0);
  dispatched(K::Diagram, 0)(*ws);
  settle();
  EXPECT_NE(text(ws).find("```mermaid\nsequenceDiagram\n"), std::string::npos) << text(ws);
}

// ---- toolbar table and popover anchors ----

TEST_F(EditingCommandsTest, TheToolbarOpensItsFourPopoversAtTheirButtons) {
  namespace tb = workspace_panels::toolbar;
  ASSERT_EQ(tb::kToolCount, 21u);
  struct Case {
    const char* id;
    size_t index;
    tb::ToolOpens opens;
    std::optional<size_t> anchor;
  } cases[] = {
      {"h1", 0, tb::ToolOpens::Nothing, std::nullopt},
      {"link", 8, tb::ToolOpens::Link, tb::kLinkCell},
      {"table", 15, tb::ToolOpens::Table, tb::kTableCell},
      {"math", 17, tb::ToolOpens::Formula, tb::kMathCell},
      {"diagram", 18, tb::ToolOpens::Diagram, tb::kDiagramCell},
      {"toc", 20, tb::ToolOpens::Nothing, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(workspace::toolbar_command_index(c.id), c.index) << c.id;
    EXPECT_EQ(tb::kTools[c.index].opens, c.opens) << c.id;
    EXPECT_EQ(tb::kTools[c.index].anchor_cell, c.anchor) << c.id;
  }
  // Every tool runs something: a step to forward or a thing to open, never both.
  for (const auto& tool : tb::kTools)
    EXPECT_NE(tool.step != nullptr, tool.opens != tb::ToolOpens::Nothing) << tool.key;
  // The more-tools popup runs nothing past the table.
  auto* ws = window_with(1);
  select(ws, 0, 4);
  workspace::run_toolbar_command(*ws, 21, {});
  settle();
  EXPECT_EQ(text(ws), "word\n");
}

TEST_F(EditingCommandsTest, PopupButtonsOpenAndCloseTheirPopup) {
  auto* ws = window_with(1);
  auto& m = ws->popovers_record();
  const ToolbarPoint at{500, 10};
  run_button(ws, "math", at);
  EXPECT_EQ(m.toolbar_popup, std::optional<uint8_t>(1));
  run_button(ws, "diagram", at);
  EXPECT_EQ(m.toolbar_popup, std::optional<uint8_t>(2));
  EXPECT_TRUE(workspace::click_toolbar_button(*ws, "more-tools", at));
  EXPECT_EQ(m.toolbar_popup, std::optional<uint8_t>(3));
  EXPECT_TRUE(workspace::click_toolbar_button(*ws, "more-tools", at));
  EXPECT_FALSE(m.toolbar_popup);
  EXPECT_FALSE(workspace::click_toolbar_button(*ws, "bold", at));
}

}  // namespace
