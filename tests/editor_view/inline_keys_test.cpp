// Format keys in a real editor view over a hosted document: what the session then holds.
// Underline, clear formatting and the code block reach the workspace, which sends them through
// the host; a parent element stands in for it here.
#include <gtest/gtest.h>

#include <QWidget>

#include "document_host/document_host.h"
#include "document_host/harness.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "shortcuts/shortcut_registry.h"
#include "temp_dir.h"
#include "editing/key_bindings.h"

namespace kova::editor_view {
namespace {

// Presses formatting keys in a KovaMark view bound to a HostHarness over a temporary file, then
// compares the document source the host returns. open() has to run first: it binds the keys,
// builds the harness and gives the parent widget handlers that turn three workspace actions into
// host commands. keys() then sets a selection, presses, waits for the host and reads the source
// back. The keymap belongs to the whole process, so the fixture copies it on construction and
// TearDown puts it back.
struct InlineKeys : ::testing::Test {
  framework::Keymap saved_keys = framework::App::get().keymap();
  test::TempDir dir;
  QWidget workspace;
  KovaMark* view = new KovaMark(&workspace);
  std::unique_ptr<host::HostHarness> h;
  std::vector<std::string> statuses;

  void open(const std::string& text) {
    // Loading an empty preferences object keeps the bindings independent of what is configured on
    // the machine running the test.
    editing::set_user_shortcut_loader(
        [](framework::Keymap& k) { shortcuts::load_preferences(k, nlohmann::ordered_json::object()); });
    editing::register_builtin_key_bindings();
    workspace.resize(640, 480);
    view->resize(640, 480);
    workspace.show();
    h = std::make_unique<host::HostHarness>(dir.write("doc.md", text), std::nullopt, host::HostOptions{}, view);
    ASSERT_TRUE(h->ok()) << h->error();
    framework::on_action(&workspace, "workspace::Underline", framework::ActionHandler([this](const framework::Action&) {
                           h->host().send_editor_command(host::cmd::ToggleInline{4});
                           return true;
                         }));
    framework::on_action(&workspace, "workspace::ClearFormatting",
                         framework::ActionHandler([this](const framework::Action&) {
                           h->host().send_editor_command(host::cmd::ClearInline{});
                           return true;
                         }));
    // The host-driven view passes the code block on to the elements around it.
    framework::on_action(&workspace, "workspace::CodeBlock", framework::ActionHandler([this](const framework::Action&) {
                           h->host().send_editor_command(host::cmd::InsertCodeBlock{""});
                           return true;
                         }));
    // Errors and plain texts share one list in order of arrival, so statuses.back() is the latest
    // message of either kind.
    view->subscribe([this](const host::KovaMarkEvent& e) {
      if (const auto* s = std::get_if<host::ev::StatusError>(&e)) statuses.push_back(s->text);
      if (const auto* s = std::get_if<host::ev::StatusText>(&e)) statuses.push_back(s->text);
    });
    view->setFocus();
    view->ensure_layout();
  }
  void TearDown() override {
    editing::set_user_shortcut_loader(nullptr);
    framework::App::get().keymap() = saved_keys;
  }
  std::string source() { return *h->source(0, UINT64_MAX); }
  std::string keys(uint64_t a, uint64_t b, const std::string& keystrokes) {
    view->set_selection_from_host(a, b);
    test::press(view, keystrokes);
    // EXPECT is needed here because a gtest ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(h->wait());
    return source();
  }
};

TEST_F(InlineKeys, BoldThenItalicKeepsTheWordSelected) {
  open("a word b\n");
  EXPECT_EQ(keys(2, 6, "ctrl-b"), "a **word** b\n");
  // No selection is set before this key, so italic depends on bold leaving the word selected. With
  // three asterisks in front, the word then spans 5 to 9.
  test::press(view, "ctrl-i");
  ASSERT_TRUE(h->wait());
  EXPECT_EQ(source(), "a ***word*** b\n");
  EXPECT_EQ(view->record().projection.anchor, 5u);
  EXPECT_EQ(view->record().projection.head, 9u);
}

TEST_F(InlineKeys, BoldAtTheCaretThenTyping) {
  open("a \n");
  EXPECT_EQ(keys(2, 2, "ctrl-b"), "a ****\n");
  // The caret must stand between the two new pairs, at offset 4, for the typed text to come out
  // bold.
  test::type_text(view, "ab");
  ASSERT_TRUE(h->wait());
  EXPECT_EQ(source(), "a **ab**\n");
}

TEST_F(InlineKeys, UnderlineStrikeCodeAndClear) {
  open("a word b\n");
  EXPECT_EQ(keys(2, 6, "ctrl-u"), "a <u>word</u> b\n");
  EXPECT_EQ(keys(5, 9, "alt-shift-5"), "a <u>~~word~~</u> b\n");
  EXPECT_EQ(keys(0, 1, "ctrl-`"), "`a` <u>~~word~~</u> b\n");
  // The line is 21 bytes long by now, so 0 to 22 covers it with its line break, and one key
  // removes all three formats.
  EXPECT_EQ(keys(0, 22, "ctrl-\\"), "a word b\n");
}

TEST_F(InlineKeys, ItalicOverHalfACodeSpanIsRefused) {
  open("x `code` y\n");
  // Offset 5 falls between "o" and "d" of the code span, so the range cuts the span in two. The
  // source stays as it was and the reason arrives as a status.
  EXPECT_EQ(keys(0, 5, "ctrl-i"), "x `code` y\n");
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), "当前控件尚不支持：不能在部分行内代码中插入格式标记");
}

TEST_F(InlineKeys, CodeBlockInsideABoldRun) {
  open("**one two three**\n");
  // The block takes the default code language setting ("ts").
  EXPECT_EQ(keys(6, 9, "ctrl-shift-k"), "**one**\n\n```ts\ntwo\n```\n\n**three**\n");
}

}  // namespace
}  // namespace kova::editor_view
