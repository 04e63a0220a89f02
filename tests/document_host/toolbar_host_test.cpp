// The toolbar's whole-document operations through the host's own entry points, with the editing
// command functions in place: a 300 KiB document, selections reaching beyond the mounted window,
// one transaction each, one undo step back.
#include <gtest/gtest.h>

#include "document_host/cross_window.h"
#include "document_host/harness.h"
#include "editing/clipboard_content.h"
#include "editing/toolbar_global.h"
#include "temp_dir.h"

namespace kova::host {
namespace {

struct ToolbarDoc {
  test::TempDir dir;
  std::unique_ptr<HostHarness> h;
  explicit ToolbarDoc(const std::string& text) {
    h = std::make_unique<HostHarness>(dir.write("doc.md", text), std::nullopt,
                                      HostOptions{.session_ready = true,
                                                  .commands = &toolbar_global::toolbar_command_functions()});
  }
  HostHarness* operator->() { return h.get(); }
  std::string source() {
    auto s = h->source(0, UINT64_MAX);
    EXPECT_TRUE(s);
    return s ? *s : std::string();
  }
  uint64_t revision() { return session_calls::snapshot(h->context())->revision; }
};

// About 300 KiB of numbered paragraphs.
std::string document() {
  std::string text;
  for (int i = 0; text.size() < 300 * 1024; ++i) text += "paragraph " + std::to_string(i) + " of the document\n\n";
  return text;
}

TEST(ToolbarHost, BoldFromTheFirstWindowIntoTheThirdThenUndo) {
  const std::string text = document();
  ToolbarDoc d(text);
  ASSERT_TRUE(d->ok());
  const uint64_t first_end = d->view().projection().window_model->identity.window_end;
  const uint64_t a = 20, h = text.find("paragraph", 2 * first_end + 100) + 9;  // into the third window
  const uint64_t before = d.revision();
  d->host().run_cross_window_command(a, h, cmd::ToggleInline{0});
  ASSERT_TRUE(d->wait());
  const std::string bold = d.source();
  EXPECT_EQ(d.revision(), before + 1);  // one transaction
  // Every paragraph the selection touches is bold, the first one from the selection on.
  EXPECT_EQ(bold.substr(0, 22), text.substr(0, 20) + "**");
  for (int n : {10, 1000, 2000}) {
    const std::string p = "paragraph " + std::to_string(n) + " ";
    if (text.find(p) >= h) continue;
    EXPECT_NE(bold.find("**" + p), std::string::npos) << n;
  }
  d->host().undo_redo(false);
  ASSERT_TRUE(d->wait());
  EXPECT_EQ(d.source(), text);
}

TEST(ToolbarHost, CodeBlockOverTwoWindows) {
  const std::string text = document();
  ToolbarDoc d(text);
  ASSERT_TRUE(d->ok());
  const uint64_t first_end = d->view().projection().window_model->identity.window_end;
  // Whole paragraphs from the end of the first window into the second.
  const uint64_t a = text.rfind("paragraph", first_end - 200), h = text.find("\n\n", first_end + 300);
  d->host().run_cross_window_command(a, h, cmd::InsertCodeBlock{""});
  ASSERT_TRUE(d->wait());
  const std::string after = d.source();
  const std::string content = text.substr(a, h - a);
  EXPECT_EQ(after, text.substr(0, a) + "```\n" + content + "\n```" + text.substr(h));
  d->host().undo_redo(false);
  ASSERT_TRUE(d->wait());
  EXPECT_EQ(d.source(), text);
}

TEST(ToolbarHost, TableOfContentsAndFootnote) {
  const std::string text = "# Title\n\nintro text\n\n" + document() + "## Last\n\nend[^7]\n\n[^7]: note\n";
  ToolbarDoc d(text);
  ASSERT_TRUE(d->ok());
  // A caret inside a word: the table goes after the caret's paragraph, the word stays whole.
  const uint64_t at = text.find("intro") + 2, end = text.find("intro text") + 10;
  ASSERT_TRUE(d->view().select(at, at));
  d->host().insert_structure(1);
  ASSERT_TRUE(d->wait());
  const std::string toc = "\n\n<!-- toc -->\n- [Title](#title)\n  - [Last](#last)\n<!-- /toc -->";
  EXPECT_EQ(d.source(), text.substr(0, end) + toc + text.substr(end));
  EXPECT_EQ(d->host().primary_selection(), (Selection{end + toc.size(), end + toc.size()}));

  // A footnote at the end of a paragraph's text: one past the highest label.
  ToolbarDoc f(text);
  ASSERT_TRUE(f->ok());
  ASSERT_TRUE(f->view().select(end, end));
  f->host().insert_structure(0);
  ASSERT_TRUE(f->wait());
  // The file keeps its final line ending; the caret stands before it.
  const std::string expected = text.substr(0, end) + "[^8]" + text.substr(end) + "\n[^8]: \n";
  EXPECT_EQ(f.source(), expected);
  EXPECT_EQ(f->host().primary_selection(), (Selection{expected.size() - 1, expected.size() - 1}));
}

// A copy from the first window into the third: each window copied in turn and joined, the
// rendered text one line per paragraph, the HTML one paragraph element per paragraph; with
// copyMarkdownSyntaxEnabled the source itself.
TEST(ToolbarHost, RichCopyOverThreeWindows) {
  const std::string text = document();
  for (bool markdown : {false, true}) {
    test::TempDir dir;
    HostHarness h(dir.write("doc.md", text), std::nullopt,
                  HostOptions{.session_ready = true,
                              .commands = &toolbar_global::toolbar_command_functions(),
                              .copy_markdown_syntax = [markdown] { return markdown; }});
    ASSERT_TRUE(h.ok());
    const uint64_t first_end = h.view().projection().window_model->identity.window_end;
    const uint64_t a = 20, b = text.find("paragraph", 2 * first_end + 100) + 9;
    h.host().copy_across_windows(a, b, false);
    ASSERT_TRUE(h.wait());
    ASSERT_EQ(h.clipboard().writes.size(), 1u) << h.host().session().status_text;
    const auto& copied = h.clipboard().writes[0];
    const std::string selected = text.substr(a, b - a);
    std::string lines, html;
    for (size_t at = 0; at < selected.size();) {
      const size_t end = std::min(selected.find("\n\n", at), selected.size());
      const std::string paragraph = selected.substr(at, end - at);
      lines += (lines.empty() ? "" : "\n") + paragraph;
      html += "<p>" + paragraph + "</p>";
      at = end + 2;
    }
    EXPECT_EQ(copied.text, markdown ? selected : lines);
    EXPECT_EQ(copied.html, html);
    // A cancelled request stops before its first window.
    framework::CancelToken cancelled;
    cancelled.cancel();
    const uint64_t revision = session_calls::snapshot(h.context())->revision;
    EXPECT_EQ(clipboard_content::copy_window_selection(h.context(), cancelled, revision, a, b, markdown).error(),
              EditWindowError::stale());
  }
}

// A code block too large for one window is cut off by the windows around it: the copy refuses
// rather than join slices of it, and nothing reaches the clipboard.
TEST(ToolbarHost, RichCopyRefusesACutOffStructure) {
  std::string text = "intro\n\n```\n";
  for (int i = 0; i < 60000; ++i) text += std::string(70, 'x') + "\n";
  text += "```\n\nafter\n";
  ToolbarDoc d(text);
  ASSERT_TRUE(d->ok());
  const uint64_t revision = d.revision();
  auto copy = clipboard_content::copy_window_selection(d->context(), framework::CancelToken(), revision, 2, 200000,
                                                       false);
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error(), EditWindowError::context(clipboard_content::kIncompleteStructureMessage));
  d->host().copy_across_windows(2, 200000, false);
  ASSERT_TRUE(d->wait());
  EXPECT_TRUE(d->clipboard().writes.empty());
}

}  // namespace
}  // namespace kova::host
