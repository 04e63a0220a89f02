// The code language panel: how the search text filters the languages, what a submit applies,
// which tags are refused, and the panel on a shown view (its toggle, the fence word it writes,
// the 256-byte field, and a panel left from an older window).
#include <QApplication>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers.h"
#include "editor_view/code_ui.h"
#include "editor_view/kova_mark.h"
#include "hand_window.h"

namespace kova::editor_view {
namespace {

std::vector<std::string> labels(std::string_view query) {
  std::vector<std::string> out;
  for (const auto* l : code_ui::listed(query)) out.emplace_back(l->label);
  return out;
}

TEST(CodeLanguageRules, FilteringTheCustomEntryAndSubmit) {
  struct Case {
    std::string query;
    std::vector<std::string> listed;  // empty: not checked beyond `count`
    size_t count;
    std::optional<std::string> custom;
    std::string submit;
  };
  const std::vector<Case> cases = {
      {"", {}, 34, std::nullopt, "text"},
      {"PY", {"Python"}, 1, "PY", "python"},
      {"py", {"Python"}, 1, "py", "python"},
      {"c", {}, 0, std::nullopt, "c"},  // an exact tag beats the first entry containing "c"
      {"C", {}, 0, std::nullopt, "c"},
      {"cpp", {}, 0, std::nullopt, "cpp"},
      {"bash", {}, 0, std::nullopt, "shell"},  // Shell's alias comes before the Bash entry
      {"docker", {}, 0, std::nullopt, "docker"},
      {"c#", {"C#"}, 1, "c#", "csharp"},
      {"C#", {"C#"}, 1, "C#", "csharp"},
      {"sh", {"Shell", "C#", "Bash", "PowerShell"}, 4, "sh", "shell"},
      {"Python", {"Python"}, 1, std::nullopt, "python"},
      {"ru", {"Rust", "Ruby"}, 2, "ru", "rust"},
      {"  rust  ", {"Rust"}, 1, std::nullopt, "rust"},
      {"my lang", {}, 0, std::nullopt, "my lang"},
      {"my-lang", {}, 0, "my-lang", "my-lang"},
      {"My-Lang", {}, 0, "My-Lang", "my-lang"},  // an unknown tag is applied lower-cased
      {"a`b", {}, 0, std::nullopt, "a`b"},
  };
  for (const auto& c : cases) {
    const auto got = labels(c.query);
    if (!c.listed.empty()) EXPECT_EQ(got, c.listed) << c.query;
    else if (c.count) EXPECT_EQ(got.size(), c.count) << c.query;
    EXPECT_EQ(code_ui::custom_entry(c.query), c.custom) << c.query;
    EXPECT_EQ(code_ui::submit_value(c.query), c.submit) << c.query;
  }
}

TEST(CodeLanguageRules, WhichTagsMayBeWrittenAndTheFieldCap) {
  EXPECT_TRUE(code_ui::language_accepted(std::string(256, 'a')));
  EXPECT_FALSE(code_ui::language_accepted(std::string(257, 'a')));
  EXPECT_FALSE(code_ui::language_accepted("a`b"));
  EXPECT_FALSE(code_ui::language_accepted("my lang"));
  EXPECT_FALSE(code_ui::language_accepted("my\u3000lang"));  // ideographic space
  EXPECT_FALSE(code_ui::language_accepted("my\u00a0lang"));
  EXPECT_FALSE(code_ui::language_accepted(""));
  EXPECT_TRUE(code_ui::language_accepted("my-lang"));
  EXPECT_TRUE(code_ui::language_accepted("C++"));
  EXPECT_EQ(code_ui::trim_white_space("\u3000 rust\t"), "rust");
  // 300 bytes of two-byte characters keep 256 bytes; a three-byte one across the cap goes whole.
  std::string two;
  while (two.size() < 300) two += "é";
  EXPECT_EQ(code_ui::cap_language_text(two).size(), 256u);
  const std::string three = std::string(255, 'a') + "語" + "bbb";
  EXPECT_EQ(code_ui::cap_language_text(three), std::string(255, 'a'));
  EXPECT_EQ(code_ui::cap_language_text("rust"), "rust");
  // The current language marks its entry by tag or alias, case ignored.
  const auto& langs = code_blocks::languages();
  const auto python = std::find_if(langs.begin(), langs.end(), [](const auto& l) { return l.name == "python"; });
  EXPECT_TRUE(code_ui::is_current(*python, "Python"));
  EXPECT_TRUE(code_ui::is_current(*python, "PY"));
  EXPECT_FALSE(code_ui::is_current(*python, "pyx"));
}

struct PanelView {
  test::TestApp app;
  KovaMark view;
  std::vector<host::KovaMarkEvent> events;
  explicit PanelView(std::string text) {
    view.resize(600, 400);
    view.set_event_sink([this](host::HostedView&, host::KovaMarkEvent e) { events.push_back(std::move(e)); });
    EXPECT_TRUE(view.install_host_window(hand_window(std::move(text)), 1, true, std::nullopt));
    view.show();
    view.activateWindow();
    view.setFocus();
    view.ensure_layout();
    view.ensure_layout();
    view.rebuild_hit_boxes();
  }
  const std::string& text() const { return *view.record().projection.window_model->text; }
  const CodeLanguagePanel* panel() const { return view.code_language_panel(); }
  components::text_field::TextField& field() { return view.code_language_panel()->field->field(); }
  void open() {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the panels closed before
    view.rebuild_hit_boxes();
    ASSERT_TRUE(test::click_element(&view, "code-language"));
    ASSERT_TRUE(panel());
  }
  // Paints the list offscreen, so its boxes are those of the current query.
  void paint_list() {
    auto* list = dynamic_cast<framework::Surface*>(view.code_language_panel()->list.data());
    ASSERT_TRUE(list);
    list->rebuild_hit_boxes();
  }
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (auto* s = std::get_if<host::ev::StatusError>(&e)) out.push_back(s->text);
    return out;
  }
};

TEST(CodeLanguagePanel, TheLabelTogglesThePanelAndSubmitWritesTheFenceWord) {
  PanelView v("```bash\necho hi\n```\n");
  v.open();
  EXPECT_EQ(v.field().text(), "bash");
  EXPECT_TRUE(v.view.window()->findChild<QWidget*>("code-language-popup"));
  EXPECT_TRUE(v.view.window()->findChild<QWidget*>("code-language-list"));
  // A second click on the label closes it.
  ASSERT_TRUE(test::click_element(&v.view, "code-language"));
  EXPECT_FALSE(v.panel());
  v.open();
  v.field().set_text("ru");
  v.field().submit();
  EXPECT_FALSE(v.panel());
  EXPECT_EQ(v.text(), "```rust\necho hi\n```\n");
}

TEST(CodeLanguagePanel, RefusedTextsKeepThePanelOpenAndListEntriesApplyTheirTag) {
  PanelView v("```python {.numberLines}\nx = 1\n```\n");
  v.open();
  EXPECT_EQ(v.field().text(), "python");
  for (const std::string bad : {std::string("my lang"), std::string("a`b"), std::string(257, 'x')}) {
    v.view.set_code_language(bad);
    ASSERT_TRUE(v.panel()) << bad;
    EXPECT_EQ(v.text(), "```python {.numberLines}\nx = 1\n```\n");
  }
  EXPECT_TRUE(v.errors().empty());  // refusals say nothing
  v.field().set_text("my lang");
  v.field().submit();
  ASSERT_TRUE(v.panel());
  // The same tag: the panel only closes.
  v.view.set_code_language("python");
  EXPECT_FALSE(v.panel());
  EXPECT_EQ(v.text(), "```python {.numberLines}\nx = 1\n```\n");
  // An entry of the list; the attributes after the word stay.
  v.open();
  v.field().set_text("ru");
  v.paint_list();
  ASSERT_TRUE(test::click_element(v.view.window(), "rust"));
  EXPECT_FALSE(v.panel());
  EXPECT_EQ(v.text(), "```rust {.numberLines}\nx = 1\n```\n");
  // The custom entry applies the text as typed; 256 bytes are accepted.
  v.open();
  v.field().set_text("my-lang");
  v.paint_list();
  ASSERT_TRUE(test::click_element(v.view.window(), "code-language-custom"));
  EXPECT_EQ(v.text(), "```my-lang {.numberLines}\nx = 1\n```\n");
  v.open();
  v.view.set_code_language(std::string(256, 'z'));
  EXPECT_EQ(v.text(), "```" + std::string(256, 'z') + " {.numberLines}\nx = 1\n```\n");
}

TEST(CodeLanguagePanel, AFenceWithoutALanguageGetsOneAndTheFieldKeeps256Bytes) {
  PanelView v("```\ncode\n```\n");
  v.open();
  EXPECT_EQ(v.field().text(), "");
  v.field().set_text(std::string(300, 'q'));
  EXPECT_EQ(v.field().text(), std::string(256, 'q'));
  v.field().set_text("");
  v.field().submit();  // an empty field applies Plain Text
  EXPECT_EQ(v.text(), "```text\ncode\n```\n");
}

TEST(CodeLanguagePanel, APanelFromAnOlderWindowIsStale) {
  PanelView v("```bash\necho hi\n```\n");
  v.open();
  // Another window of the document: the panel opened on the old one is gone.
  EXPECT_TRUE(v.view.install_host_window(hand_window("```bash\necho hi\n```\n", 0, 2), 2, true, std::nullopt));
  EXPECT_FALSE(v.panel());
  v.view.set_code_language("rust");  // nothing open: nothing happens
  EXPECT_EQ(v.text(), "```bash\necho hi\n```\n");
  // Escape closes an open panel.
  v.open();
  v.view.set_code_language("");  // refused: empty
  ASSERT_TRUE(v.panel());
  v.field().cancel();
  EXPECT_FALSE(v.panel());
}

}  // namespace
}  // namespace kova::editor_view
