// The toolbar's whole-document operations from a real window: a 300 KiB document the host
// splits into several windows, selections that reach past the one the editor holds, keys sent
// to the focused editor and actions dispatched by name, the bytes read back from the session.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <thread>

#include "document_host/document_host.h"
#include "document_host/session_calls.h"
#include "document_host/session_window.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "framework/actions.h"
#include "shortcuts/shortcut_registry.h"
#include "temp_dir.h"
#include "editing/key_bindings.h"
#include "editor_window_fixture.h"

namespace kova::workspace {
namespace {

// Equal, or where the two first differ, with a little of each around it.
::testing::AssertionResult same_text(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const size_t from = at < 40 ? 0 : at - 40;
  return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size() << ", first difference at "
                                       << at << ":\n got: " << ::testing::PrintToString(got.substr(from, 120))
                                       << "\nwant: " << ::testing::PrintToString(want.substr(from, 120));
}

// About 300 KiB of numbered paragraphs.
std::string long_document() {
  std::string text;
  for (int i = 0; text.size() < 300 * 1024; ++i) text += "paragraph " + std::to_string(i) + " of the document\n\n";
  return text;
}

class ToolbarWindowTest : public test::EditorWindowFixture {
 protected:
  void SetUp() override {
    EditorWindowFixture::SetUp();
    use_settings({});
  }

  uint64_t revision(Workspace* ws) {
    auto st = session_calls::snapshot(context(ws));
    return st ? st->revision : 0;
  }
  // [start, end) of the window the host would build at `start`.
  std::pair<uint64_t, uint64_t> window_at(Workspace* ws, uint64_t start) {
    auto w = session_window::locate_and_build(context(ws), framework::CancelToken(), revision(ws), start, false, 0);
    EXPECT_TRUE(w);
    return w ? std::pair{w->source.from, w->source.to} : std::pair<uint64_t, uint64_t>{0, 0};
  }
  // The editor's mounted window.
  std::pair<uint64_t, uint64_t> mounted(Workspace* ws) {
    const auto& id = editor(ws)->projection().window_model->identity;
    return {id.window_start, id.window_end};
  }
  void select(Workspace* ws, uint64_t anchor, uint64_t head) {
    editor(ws)->set_selection_from_host(anchor, head);
    settle();
  }
  void keys(Workspace* ws, const std::string& keystrokes) {
    editor(ws)->setFocus();
    test::press(editor(ws), keystrokes);
    settle();
    // Let an edit reach the session and its window come back.
    foreground().advance(framework::Millis(50));
    settle();
  }
  // The index builds on its own thread: a table of contents needs the edited revision's headings.
  void wait_for_headings(Workspace* ws) {
    for (int i = 0; i < 500; ++i) {
      auto id = session_window::locate_target(context(ws), framework::CancelToken(), revision(ws), false, 0);
      ASSERT_TRUE(id);
      session_calls::StructureQuery q;
      q.kind = session_calls::StructureQuery::Kind::AllHeadings;
      q.from = 0;
      q.to = text(ws).size();
      auto page = session_calls::query_structure(context(ws), *id, q);
      if (page && page->state == "ready") return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      settle();
    }
    FAIL() << "the index never became ready";
  }
  void action(Workspace* ws, const char* name) {
    editor(ws)->setFocus();
    EXPECT_TRUE(framework::dispatch_action(editor(ws), framework::Action{name, nullptr})) << name;
    settle();
    foreground().advance(framework::Millis(50));
    settle();
  }
};

TEST_F(ToolbarWindowTest, BoldFromTheFirstWindowIntoTheThirdUndoesAtOnce) {
  const std::string original = long_document();
  auto* ws = window_with(original);
  const auto [first_start, first_end] = mounted(ws);
  ASSERT_EQ(first_start, 0u);
  const auto [second_start, second_end] = window_at(ws, first_end);
  ASSERT_EQ(second_start, first_end);
  ASSERT_LT(second_end + 1000, original.size()) << "the document fits in two windows";
  // From inside the first paragraph to the end of the word "paragraph" in the third window.
  const uint64_t a = 20, h = original.find("paragraph", second_end + 100) + 9;
  select(ws, a, h);
  const uint64_t before = revision(ws);
  keys(ws, "ctrl-b");
  const std::string bold = text(ws);
  EXPECT_EQ(revision(ws), before + 1);  // one transaction
  ASSERT_NE(bold, original) << "nothing was bolded";
  // The first paragraph from the selection on, and every paragraph of each window after it.
  EXPECT_EQ(bold.substr(0, 22), original.substr(0, 20) + "**");
  for (uint64_t at : {first_end / 2, second_start + 10, (second_start + second_end) / 2, second_end + 10}) {
    const uint64_t p = original.rfind("paragraph ", at);
    const std::string paragraph = original.substr(p, original.find('\n', p) - p);
    EXPECT_NE(bold.find("**" + paragraph + "**"), std::string::npos) << paragraph;
  }
  // The selected part of the last paragraph.
  EXPECT_NE(bold.find("**paragraph**" + original.substr(h, original.find('\n', h) - h)), std::string::npos);
  EXPECT_TRUE(same_text(bold.substr(bold.size() - 1000), original.substr(original.size() - 1000)));

  keys(ws, "ctrl-z");
  EXPECT_TRUE(same_text(text(ws), original));
}

TEST_F(ToolbarWindowTest, CodeBlockKeyOverTwoWindowsMakesOneBlock) {
  const std::string original = long_document();
  auto* ws = window_with(original);
  const uint64_t first_end = mounted(ws).second;
  // Whole paragraphs from the end of the first window into the second.
  const uint64_t a = original.rfind("paragraph", first_end - 200), h = original.find("\n\n", first_end + 300);
  ASSERT_LT(h, window_at(ws, first_end).second);
  select(ws, a, h);
  framework::App::get().global<Settings>().set_value("defaultCodeBlockLanguage", std::string("cpp"), false);
  keys(ws, "ctrl-shift-k");
  const std::string content = original.substr(a, h - a);
  const std::string after = text(ws);
  EXPECT_TRUE(same_text(after, original.substr(0, a) + "```cpp\n" + content + "\n```" + original.substr(h)));
  keys(ws, "ctrl-z");
  EXPECT_TRUE(same_text(text(ws), original));
}

TEST_F(ToolbarWindowTest, TableOfContentsAndFootnoteActionsByName) {
  std::string original = "# Title\n\nintro text\n\n" + long_document() + "## Last\n\nend[^7]\n\n[^7]: note\n";
  auto* ws = window_with(original);
  ASSERT_LT(mounted(ws).second, original.size() / 2);
  // At the start of a paragraph: the caret stands there in the window too.
  const uint64_t at = original.find("intro");
  select(ws, at, at);
  action(ws, "workspace::InsertToc");
  const std::string toc = "<!-- toc -->\n- [Title](#title)\n  - [Last](#last)\n<!-- /toc -->\n\n";
  const std::string with_toc = original.substr(0, at) + toc + original.substr(at);
  ASSERT_TRUE(same_text(text(ws), with_toc));
  const uint64_t caret = at + toc.size();
  EXPECT_EQ(editor(ws)->projection().anchor, caret);
  EXPECT_EQ(editor(ws)->projection().head, caret);

  // At the caret after the table: one past the highest label, its definition at the end and
  // the caret after its ": ", in the last window.
  action(ws, "workspace::InsertFootnote");
  // The file keeps its final line ending, after the definition.
  const std::string expected = with_toc.substr(0, caret) + "[^8]" + with_toc.substr(caret) + "\n[^8]: \n";
  EXPECT_TRUE(same_text(text(ws), expected));
  EXPECT_EQ(editor(ws)->projection().anchor, expected.size() - 1);
  EXPECT_EQ(editor(ws)->projection().head, expected.size() - 1);
  EXPECT_EQ(mounted(ws).second, expected.size());
}

// Over a selection the footnote's reference follows the selected text, which it keeps.
TEST_F(ToolbarWindowTest, FootnoteKeepsTheSelectedText) {
  const std::string original = "# Title\n\nSome words here.\n";
  auto* ws = window_with(original);
  const uint64_t a = original.find("words");
  select(ws, a, a + 5);
  action(ws, "workspace::InsertFootnote");
  const std::string noted = "# Title\n\nSome words[^1] here.\n\n[^1]: \n";
  ASSERT_TRUE(same_text(text(ws), noted));
  EXPECT_EQ(editor(ws)->projection().head, noted.size() - 1);
}

// Over a selection the table of contents goes before the block the selection starts in, which
// it keeps whole.
TEST_F(ToolbarWindowTest, TableOfContentsGoesBeforeTheSelectedBlock) {
  const std::string original = "# Title\n\nSome words here.\n";
  auto* ws = window_with(original);
  const uint64_t a = original.find("words");
  wait_for_headings(ws);
  select(ws, a, a + 5);
  action(ws, "workspace::InsertToc");
  EXPECT_EQ(secondary_notice(ws), std::nullopt);
  const std::string toc = "<!-- toc -->\n- [Title](#title)\n<!-- /toc -->\n\n";
  EXPECT_TRUE(same_text(text(ws), "# Title\n\n" + toc + original.substr(9)));
}

}  // namespace
}  // namespace kova::workspace
