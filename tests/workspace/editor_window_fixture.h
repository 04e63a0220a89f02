// A workspace window showing one document, with the editor's keys bound as the application
// binds them at launch (the editor's, then the defaults): keys sent to its focused editor, and
// the document as the session holds it afterwards.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "document_host/document_host.h"
#include "document_host/session_calls.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "shortcuts/shortcut_registry.h"
#include "temp_dir.h"
#include "editing/key_bindings.h"
#include "workspace_fixture.h"

namespace kova::test {

class EditorWindowFixture : public WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    framework::App::get().start();
    editing::set_user_shortcut_loader(
        [](framework::Keymap& k) { shortcuts::load_preferences(k, nlohmann::ordered_json::object()); });
    editing::register_builtin_key_bindings();
  }
  void TearDown() override {
    WorkspaceFixture::TearDown();
    editing::set_user_shortcut_loader(nullptr);
    framework::App::get().keymap() = saved_;
  }

  // A window showing `text`, laid out, its editor focused.
  workspace::Workspace* window_with(const std::string& text) {
    auto* ws = open({dir_.write("doc.md", text)});
    settle();
    EXPECT_EQ(ws->tabs_record().tabs.size(), 1u);
    auto* view = editor(ws);
    view->setFocus();
    view->ensure_layout();
    settle();
    return ws;
  }
  // The same with the selection `anchor`..`head`.
  workspace::Workspace* window_with(const std::string& text, uint64_t anchor, uint64_t head) {
    auto* ws = window_with(text);
    editor(ws)->set_selection_from_host(anchor, head);
    settle();
    return ws;
  }
  workspace::Workspace* window_with(const std::string& text, uint64_t caret) { return window_with(text, caret, caret); }
  editor_view::KovaMark* editor(workspace::Workspace* ws) { return ws->tabs_record().tabs.at(0).view.get(); }
  const session_calls::SessionContext& context(workspace::Workspace* ws) {
    return ws->tabs_record().tabs.at(0).host->session().context;
  }
  // Key names, or text typed after "type:".
  void keys(workspace::Workspace* ws, const std::string& keystrokes) {
    if (keystrokes.starts_with("type:"))
      type_text(editor(ws), QString::fromStdString(keystrokes.substr(5)));
    else
      press(editor(ws), keystrokes);
    settle();
  }
  // The document as the session holds it.
  std::string text(workspace::Workspace* ws) {
    auto st = session_calls::snapshot(context(ws));
    if (!st) return "(no snapshot)";
    auto w = session_calls::window_query(context(ws), st->revision, 0, st->length);
    return w ? w->text : "(no text)";
  }

  framework::Keymap saved_ = framework::App::get().keymap();
  TempDir dir_{"kova-editor-window"};
};

}  // namespace kova::test
