/*
 * Drives the document host through undo, cross-window edits, formatting, front matter, links and
 * copy or cut, and compares the resulting bytes, caret and status text. The in-process tests write
 * a document to a temporary directory, open it in a harness and issue a command, then wait for
 * background work before reading results. Checks made without a wait pin down what the host does
 * synchronously, such as refusing a command or marking itself busy. Long generated documents force
 * targets outside the mounted window, and scripted command functions replace the real ones where a
 * fixed result is needed. Two tests run the command-line tool instead and read its JSON replies,
 * and the last feeds view events straight to the host.
 */
#include <gtest/gtest.h>

#include "document_host/copy_cut.h"
#include "document_host/front_matter_cmd.h"
#include "document_host/global_format.h"
#include "document_host/harness.h"
#include "document_host/links.h"
#include "document_host/undo.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "language_scope.h"

#include <sstream>

namespace kova::host {
namespace {

// Paragraphs of 16 bytes: many semantic windows of 64 blocks each.
std::string numbered_paragraphs(int n, const char* eol = "\n") {
  // With "\n" a paragraph takes 17 bytes: 15 of text, its line break and a blank line. Paragraph k
  // thus starts at 17 * k, and 400 paragraphs make 6800 bytes; the offsets in the tests below rely
  // on this. The four-digit padding keeps the width fixed up to n = 10000.
  std::string out;
  for (int i = 0; i < n; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "para %04d text.", i);
    out += line;
    out += eol;
    out += eol;
  }
  return out;
}

// One open document with shortcuts to its state. The directory is declared before the harness, so
// it exists when the constructor writes doc.md and is destroyed after the harness.
struct HostDoc {
  test::TempDir dir;
  std::unique_ptr<HostHarness> h;
  explicit HostDoc(const std::string& text, HostOptions options = {.session_ready = true}) {
    h = std::make_unique<HostHarness>(dir.write("doc.md", text), std::nullopt, std::move(options));
  }
  HostHarness& operator*() { return *h; }
  HostHarness* operator->() { return h.get(); }
  // Reads the session's full text, which may reach beyond the mounted window. A failed read is
  // recorded as a test failure and gives an empty string, so the caller carries on.
  std::string source() {
    auto s = h->source(0, UINT64_MAX);
    EXPECT_TRUE(s);
    return s ? *s : std::string();
  }
  uint64_t revision() { return session_calls::snapshot(h->context())->revision; }
  // Both window bounds are looked up afresh on each call, because a command may rebuild the
  // window. A window model must be mounted.
  uint64_t from() { return h->view().projection().window_model->identity.window_start; }
  uint64_t to() { return h->view().projection().window_model->identity.window_end; }
  Selection selection() { return h->host().primary_selection(); }
  // Goes to the window around `offset` with a caret there.
  void go(uint64_t offset) {
    h->host().request_window_at(offset, Selection{offset, offset}, true);
    // A failed assertion here returns from go() and not from the calling test.
    ASSERT_TRUE(h->wait());
  }
};

// ---- Undo and redo ----

TEST(HostUndo, TextChangeOnCharacterBoundaries) {
  // An expected change lists its start, its end in the old text and its end in the new text.
  // "abcdef" to "abXdef" gives {2, 3, 3}; "aXXb" to "ab" gives {1, 3, 1}, a pure deletion. Equal
  // texts give an empty change at their end.
  struct Case {
    std::string a, b;
    undo::TextChange change;
  } cases[] = {
      {"abcdef", "abXdef", {2, 3, 3}},
      {"abc", "abc", {3, 3, 3}},
      {"", "xy", {0, 0, 2}},
      {"中文", "中字", {3, 6, 6}},  // the shared lead byte of 文 and 字 is not a boundary
      {"aXXb", "ab", {1, 3, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(undo::compare_texts(c.a, c.b), c.change) << c.a << " / " << c.b;
  const undo::TextChange c{10, 20, 15};  // 10 bytes replaced by 5
  // Offsets before the change stay, offsets inside the new text fall back to the start of the
  // change, and later ones shift by the length difference: 17 - 15 + 20 = 22.
  EXPECT_EQ(undo::map_new_to_old(c, 4), 4u);
  EXPECT_EQ(undo::map_new_to_old(c, 12), 10u);
  EXPECT_EQ(undo::map_new_to_old(c, 17), 22u);
  // The change is relative to a window starting at 100. Offset 105 is 5 bytes in, before the
  // change, and stays; 125 is 25 bytes in, past the old end 20, and moves by -5 to 120. Offset 99
  // lies before the window and has no answer.
  EXPECT_EQ(undo::relocate_offset(c, 100, 105, -5, -5), 105u);
  EXPECT_EQ(undo::relocate_offset(c, 100, 125, -5, -5), 120u);
  EXPECT_EQ(undo::relocate_offset(c, 100, 115, -5, -5), std::nullopt);  // inside the change
  EXPECT_EQ(undo::relocate_offset(c, 100, 125, -5, -6), std::nullopt);  // the document moved elsewhere too
  EXPECT_EQ(undo::relocate_offset(c, 100, 99, -5, -5), std::nullopt);
}

TEST(HostUndo, UndoRebuildsAroundTheRestoredCaret) {
  const std::string text = numbered_paragraphs(400);
  HostDoc d(text);
  ASSERT_TRUE(d->ok()) << d->error();
  d.go(3000);
  const uint64_t start = d.from();
  ASSERT_GT(start, 0u);
  // 34 bytes are two generated paragraphs, so there is text on both sides of the caret within the
  // window.
  const uint64_t at = start + 34;  // inside the window
  ASSERT_TRUE(d->view().select(at, at));
  ASSERT_TRUE(d->view().type("XY"));
  ASSERT_TRUE(d->wait());
  struct Step {
    bool redo;
    uint64_t caret_window;  // a window is built around it
  };
  // Inside the window: rebuilt from the same start, the restored caret mounted.
  d->host().undo_redo(false);
  ASSERT_TRUE(d->wait());
  EXPECT_EQ(d.source(), text);
  EXPECT_EQ(d.from(), start);
  EXPECT_EQ(d.selection(), (Selection{at, at}));
  // Redo puts the caret behind the two inserted bytes, and undo put it back in front of them. The
  // step is left redone so that the far-away undo below has something to take back.
  d->host().undo_redo(true);
  ASSERT_TRUE(d->wait());
  EXPECT_EQ(d.selection(), (Selection{at + 2, at + 2}));
  // From a window far away the restored caret is outside: the window is built around it.
  d.go(0);
  // Precondition of this half: if the first window reached the edit, the restored caret would be
  // inside it and no other window would be needed.
  ASSERT_LT(d.to(), at);
  d->host().undo_redo(false);
  ASSERT_TRUE(d->wait());
  EXPECT_EQ(d.source(), text);
  EXPECT_LE(d.from(), at);
  EXPECT_GE(d.to(), at);
  EXPECT_EQ(d.selection(), (Selection{at, at}));
  // A finished step must also release the session, or later commands would find it busy.
  EXPECT_FALSE(d->host().session().session_busy);
}

TEST(HostUndo, AChangeBelowThePaneTopKeepsTheScrollOffset) {
  const std::string text = numbered_paragraphs(400);
  HostDoc d(text);
  ASSERT_TRUE(d->ok());
  d.go(3000);
  const uint64_t start = d.from();
  // A caret 40 lines down, the pane scrolled 10 lines.
  const uint64_t at = start + 20 * 17 + 3;
  ASSERT_TRUE(d->view().select(at, at));
  ASSERT_TRUE(d->view().type("ZZ"));
  ASSERT_TRUE(d->wait());
  struct Case {
    float scroll;
    bool kept;
  } cases[] = {{200.0f, true}, {0.0f, false}};
  for (const auto& c : cases) {
    d->host().active_pane().scroll_handle.bounds.height = 600.0f;
    // The handle's offset is negative when scrolled down. 200 units stand for 10 lines here, so a
    // line is 20 high.
    d->host().active_pane().scroll_handle.offset = -c.scroll;
    d->host().undo_redo(false);
    ASSERT_TRUE(d->wait());
    // The anchor expected below is computed from start, so the rebuilt window has to begin at the
    // same byte.
    ASSERT_EQ(d.from(), start);
    const WindowPane& pane = d->host().active_pane();
    if (c.kept) {
      // The raw offset and the anchor are checked together: the pane must not move now, and the
      // anchor must name the text at its top edge, 5 * 17 = 85 bytes into the window. The caret is
      // not followed, as that would scroll the pane.
      EXPECT_EQ(pane.scroll_handle.offset, -c.scroll);
      ASSERT_TRUE(pane.scroll_state.is_anchor());
      EXPECT_EQ(pane.scroll_state.target, ScrollTarget::Offset);
      EXPECT_EQ(pane.scroll_state.offset, start + 5 * 17);  // line 10 at the top edge: paragraph 5
      EXPECT_FALSE(pane.follow_caret);
    } else {
      // A window that does not start at the document's top: no top anchor, and the caret
      // probe at 30% lies above the change; the anchor is still there.
      EXPECT_FALSE(pane.scroll_state.is_idle());
    }
    // Types the "ZZ" back through redo, so that the next case, and the part after the loop, again
    // have a step to undo.
    d->host().undo_redo(true);
    ASSERT_TRUE(d->wait());
  }
  // A restored caret outside the new window keeps no anchor.
  d->host().active_pane().scroll_state = ScrollState::idle();
  d.go(0);
  // A nonzero offset is planted so that the final check can tell a reset to 0 from an offset that
  // was left alone.
  d->host().active_pane().scroll_handle.offset = -100.0f;
  d->host().undo_redo(false);
  ASSERT_TRUE(d->wait());
  EXPECT_TRUE(d->host().active_pane().scroll_state.is_idle());
  EXPECT_EQ(d->host().active_pane().scroll_handle.offset, 0.0f);
}

TEST(HostUndo, WholeDocumentWindowStepsInTheBackground) {
  HostDoc d("one\ntwo\n");
  ASSERT_TRUE(d->ok()) << d->error();
  // The whole document is the view's window.
  d->host().session().session_ready = false;
  ASSERT_TRUE(d->view().select(4, 4));
  ASSERT_TRUE(d->view().type("2 "));
  ASSERT_TRUE(d->wait());
  ASSERT_EQ(d.source(), "one\n2 two\n");
  d->host().undo_redo(false);
  // Has to be checked before wait(), which lets the background step finish.
  EXPECT_TRUE(d->view().host_busy());  // the step runs in the background
  ASSERT_TRUE(d->wait());
  EXPECT_EQ(d.source(), "one\ntwo\n");
  // Session text and view text are held apart, so both are compared: the step has to reach the
  // mounted window as well as the session.
  EXPECT_EQ(*d->view().projection().window_model->text, "one\ntwo\n");
  EXPECT_EQ(d->host().session().status_text, "已撤销会话修改");
  EXPECT_EQ(d.selection(), (Selection{4, 4}));
  d->host().undo_redo(true);
  ASSERT_TRUE(d->wait());
  EXPECT_EQ(*d->view().projection().window_model->text, "one\n2 two\n");
  EXPECT_EQ(d->host().session().status_text, "已重做会话修改");
  // An active composition blocks the step. The refusal is reported at once through the status
  // text, so no wait is needed.
  d->view().set_composing(true);
  d->host().undo_redo(false);
  EXPECT_EQ(d->host().session().status_text, "窗口仍有组字、草稿或未确认编辑");
}

// ---- Commands across windows ----

TEST(HostCrossWindow, ReplaceDeleteAndEdgeDeletes) {
  const std::string text = numbered_paragraphs(400);
  const uint64_t length = text.size();
  struct Case {
    uint64_t anchor, head;
    std::optional<std::string> text;  // none: delete backward, "" in Text0 for a cut-like delete
    bool forward;
    std::string expected;
    Selection after;
  };
  std::string s = text;
  // The first case runs backward, with the anchor after the head, and must delete the same bytes
  // as a forward range would. In the second the caret lands behind the inserted character, which
  // is 3 bytes in UTF-8: 500 + 3 = 503.
  const Case cases[] = {
      {6000, 500, std::string(), false, s.substr(0, 500) + s.substr(6000), {500, 500}},
      {500, 6000, std::string("新"), false, s.substr(0, 500) + "新" + s.substr(6000), {503, 503}},
  };
  for (const auto& c : cases) {
    HostDoc fresh(text);
    // The offsets are absolute document positions and need not lie in the mounted window.
    fresh->host().run_cross_window_command(c.anchor, c.head, cmd::InsertText{*c.text});
    ASSERT_TRUE(fresh->wait());
    EXPECT_EQ(fresh.source(), c.expected);
    EXPECT_EQ(fresh.selection(), c.after);
    // One undo has to bring back the deleted range and remove the insertion together.
    fresh->host().undo_redo(false);
    ASSERT_TRUE(fresh->wait());
    EXPECT_EQ(fresh.source(), text);
  }
  // One harness at a time: it owns the foreground.
  HostDoc d(text);
  ASSERT_TRUE(d->ok());
  // Deletes of a range through the delete commands.
  d->host().run_cross_window_command(300, 5000, cmd::DeleteForward{});
  ASSERT_TRUE(d->wait());
  EXPECT_EQ(d.source(), text.substr(0, 300) + text.substr(5000));
  EXPECT_EQ(d.selection(), (Selection{300, 300}));
  d->host().undo_redo(false);
  ASSERT_TRUE(d->wait());
  // Backspace at 0 and delete at the end: nothing at all.
  const uint64_t before = d.revision();
  d->host().run_cross_window_command(0, 0, cmd::DeleteBackward{});
  d->host().run_cross_window_command(length, length, cmd::DeleteForward{});
  // Checked before the wait: a delete with nothing to remove must not even start a session action.
  EXPECT_FALSE(d->host().session().session_busy);
  ASSERT_TRUE(d->wait());
  EXPECT_EQ(d.revision(), before);
  // Backspace at a window start deletes the byte before it, in the neighbouring window.
  d.go(3000);
  const uint64_t start = d.from();
  ASSERT_GT(start, 0u);
  d->host().run_cross_window_command(start, start, cmd::DeleteBackward{});
  ASSERT_TRUE(d->wait());
  // The generated text is ASCII, so one character back is one byte back.
  EXPECT_EQ(d.source(), text.substr(0, start - 1) + text.substr(start));
  EXPECT_EQ(d.selection(), (Selection{start - 1, start - 1}));
  // The caret now lies before the old window start, so the window must have been rebuilt to
  // include it.
  EXPECT_LE(d.from(), start - 1);
  // Delete forward at a window end.
  const uint64_t end = d.to();
  const std::string now = d.source();
  d->host().run_cross_window_command(end, end, cmd::DeleteForward{});
  ASSERT_TRUE(d->wait());
  EXPECT_EQ(d.source(), now.substr(0, end) + now.substr(end + 1));
}

TEST(HostCrossWindow, UnsupportedAndReadOnly) {
  HostDoc d(numbered_paragraphs(200));
  ASSERT_TRUE(d->ok());
  const uint64_t before = d.revision();
  d->host().run_cross_window_command(10, 2000, cmd::SetHeading{2});
  // The refusal is visible without a wait, so it is decided before any background work.
  EXPECT_EQ(d->host().session().status_text, kCrossWindowUnsupported);
  // A format in a plain source window is not applied.
  d->view().set_editor_mode(0);
  d->host().run_cross_window_command(10, 2000, cmd::ToggleInline{0});
  EXPECT_EQ(d->host().session().status_text, kCrossWindowUnsupported);
  // Leaves the plain source mode again, so that the next command is stopped by the lock and not by
  // the mode.
  d->view().set_editor_mode(1);
  d->host().session().locked = true;
  // Inserting text does work across windows in an unlocked document, so the lock is what stops it
  // here.
  d->host().run_cross_window_command(10, 2000, cmd::InsertText{"x"});
  EXPECT_FALSE(d->host().session().session_busy);
  ASSERT_TRUE(d->wait());
  // One revision check covers all three attempts: none of them may have committed anything.
  EXPECT_EQ(d.revision(), before);
}

TEST(HostCrossWindow, BlockConversionIsOneTransaction) {
  const std::string text = numbered_paragraphs(400);
  HostDoc d(text);
  ASSERT_TRUE(d->ok());
  // 34 is 2 * 17 and 6001 is 353 * 17, so the range holds paragraphs 2 to 352 with their line
  // breaks, 5967 bytes in all.
  d->host().run_cross_window_command(34, 6001, cmd::InsertCodeBlock{"cpp"});
  ASSERT_TRUE(d->wait());
  // The selection ends with its line break: the closing fence follows it directly.
  EXPECT_TRUE(d.source() == text.substr(0, 34) + "```cpp\n" + text.substr(34, 5967) + "```" + text.substr(6001));
  // A single undo has to remove both fences, which shows that they were committed as one step
  // although they lie far apart.
  d->host().undo_redo(false);
  ASSERT_TRUE(d->wait());
  EXPECT_EQ(d.source(), text);
}

// Formats that the editing commands would compute, scripted.
class ScriptedCommands final : public CommandFunctions {
 public:
  std::optional<CommandEdit> format;
  // Has to be set before a test copies through this object; copy_window_selection dereferences it
  // unchecked.
  std::optional<CopiedText> copy;
  int structure_calls = 0;
  EditResult<CommandEdit> format_across_windows(const SessionContext&, const CancelToken&, uint64_t, uint64_t,
                                                uint64_t, uint8_t) override {
    return format.value_or(CommandEdit{});
  }
  EditResult<CommandEdit> update_toc_and_footnotes(const SessionContext&, const CancelToken&, uint64_t, uint64_t,
                                                   uint64_t head, uint8_t, const std::string& eol) override {
    // Counted so that a test can tell a refusal made by the host from a call that got this far.
    ++structure_calls;
    // The edit replaces the empty range at head. The caret moves by 5, the four bytes of the mark
    // plus a one-byte line break.
    return CommandEdit{{{"[^1]" + eol, head, head}}, {head + 5, head + 5}};
  }
  EditResult<CopiedText> copy_window_selection(const SessionContext&, uint64_t, uint64_t, uint64_t, bool,
                                               const CancelToken&) override {
    return *copy;
  }
};

TEST(HostFormat, AcrossWindowsOrNothing) {
  const std::string text = numbered_paragraphs(400);
  HostDoc d(text);
  ASSERT_TRUE(d->ok());
  // The opening delimiter shifts both ends of the selection: by 2 for "**", from 100 and 6000 to
  // 102 and 6002, and by 3 for "<u>". The second case runs backward and has to keep its direction,
  // with the anchor still after the head.
  struct Case {
    uint64_t anchor, head;
    uint8_t kind;
    std::string expected;  // empty: unchanged
    Selection after;
  } cases[] = {
      {100, 6000, 0, text.substr(0, 100) + "**" + text.substr(100, 5900) + "**" + text.substr(6000), {102, 6002}},
      {6000, 100, 4, text.substr(0, 100) + "<u>" + text.substr(100, 5900) + "</u>" + text.substr(6000),
       {6003, 103}},
      {100, 6000, 255, "", {}},  // nothing to clear: no commit
  };
  for (const auto& c : cases) {
    // Read inside the loop, because a previous case has already raised the revision.
    const uint64_t before = d.revision();
    d->host().run_cross_window_command(c.anchor, c.head, cmd::ToggleInline{c.kind});
    if (c.kind == 255) d->host().run_cross_window_command(c.anchor, c.head, cmd::ClearInline{});
    ASSERT_TRUE(d->wait());
    if (c.expected.empty()) {
      EXPECT_EQ(d.revision(), before);
      // An action that ends without a commit must still release the view.
      EXPECT_FALSE(d->view().host_busy());
      continue;
    }
    EXPECT_EQ(d.source(), c.expected);
    EXPECT_EQ(d.selection(), c.after);
    EXPECT_EQ(d.revision(), before + 1);  // one transaction
    // Clearing takes the delimiters off again; one undo restores the bytes.
    d->host().undo_redo(false);
    ASSERT_TRUE(d->wait());
    EXPECT_EQ(d.source(), text);
  }
  // Over 4 MiB: refused before anything is read.
  framework::CancelToken token;
  // 4194305 is 4 * 1024 * 1024 + 1, one byte over the budget, and 4194304 is exactly the limit.
  // This document has 6800 bytes, so both ranges pass its end; the differing errors show that the
  // budget is checked before the range.
  auto big = default_command_functions().format_across_windows(d->context(), token, d.revision(), 0, 4194305, 0);
  EXPECT_EQ(big.error(), EditWindowError::context(kFormatBudget));
  auto at_limit = default_command_functions().format_across_windows(d->context(), token, d.revision(), 0, 4194304, 0);
  EXPECT_EQ(at_limit.error().kind, EditWindowError::Kind::Range);  // past this document's end, but in budget
}

TEST(HostFormat, StructureInsertOutsideContainers) {
  const std::string text = "intro\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n\nafter\n";
  // Declared before the document because the host options keep a plain pointer to it, so it has to
  // outlive the harness.
  ScriptedCommands commands;
  HostDoc d(text, {.session_ready = true, .commands = &commands});
  ASSERT_TRUE(d->ok());
  const uint64_t table_end = text.find("\n\nafter") + 1;  // the table takes its line break
  // The table ends in "2 |\n", so three bytes back is right behind the 2, inside the last cell.
  ASSERT_TRUE(d->view().select(table_end - 3, table_end - 3));
  d->host().insert_structure(0);
  EXPECT_EQ(d->host().session().status_text, "表格单元格内不能插入脚注或目录");
  // The host refuses by itself, before it asks the command functions for an edit.
  EXPECT_EQ(commands.structure_calls, 0);
  // Just past the table's last line break, at the start of the blank line, the caret is outside
  // the table and the same command goes through.
  ASSERT_TRUE(d->view().select(table_end, table_end));
  d->host().insert_structure(0);
  ASSERT_TRUE(d->wait());
  EXPECT_EQ(commands.structure_calls, 1);
  EXPECT_EQ(d.source(), text.substr(0, table_end) + "[^1]\n" + text.substr(table_end));
}

// ---- Front matter ----

TEST(HostFrontMatter, InsertedOnceAndUndoneInOneStep) {
  auto date = local_date();
  ASSERT_TRUE(date);
  ASSERT_EQ(date->size(), 10u);
  const std::string block = "---\ntitle: 文档标题\ncreated: " + *date + "\nupdated: " + *date +
                            "\ntags:\n  - 笔记\n  - Markdown\nstatus: draft\n---\n";
  std::string crlf_block;
  // The inserted block must follow the line ends of the document, so the expected text for the
  // CRLF case gets each "\n" widened to "\r\n".
  for (char c : block) crlf_block += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The caret goes behind the opening line: 4 bytes for "---\n", 5 with CRLF. A blank line
  // separates the block from existing text, but an empty document gets the block alone. An opening
  // line without a closing one counts as body text, so a new block goes above it.
  struct Case {
    std::string text, expected;
    uint64_t caret;
  } cases[] = {
      {"", block, 4},
      {"a\r\nb\r\n", crlf_block + "\r\na\r\nb\r\n", 5},
      {"---\nopen line only\n", block + "\n---\nopen line only\n", 4},
      {"---\ntitle: x\n---\nbody\n", "---\ntitle: x\n---\nbody\n", 0},  // complete: nothing written
  };
  for (const auto& c : cases) {
    HostDoc d(c.text);
    kova::test::LanguageScope chinese("zh-CN");  // after the settings load: the zh-CN template is asserted
    ASSERT_TRUE(d->ok()) << d->error();
    ASSERT_TRUE(d->host().edit_front_matter());
    ASSERT_TRUE(d->wait());
    EXPECT_EQ(d.source(), c.expected) << c.text;
    EXPECT_EQ(d.selection(), (Selection{c.caret, c.caret})) << c.text;
    // One undo takes out block and separator together. Where the properties were already complete
    // nothing was committed, and the undo has to leave the text as it is.
    d->host().undo_redo(false);
    ASSERT_TRUE(d->wait());
    EXPECT_EQ(d.source(), c.text);
  }
}

TEST(HostFrontMatter, AnOpeningWhoseCloseMayLieBeyondTheWindowIsRefused) {
  std::string text = "---\n";
  // These lines add 43890 bytes, which puts the closing line far from the opening one.
  for (int i = 0; i < 3000; ++i) text += "key" + std::to_string(i) + ": value\n";
  text += "---\n\nbody\n\n" + numbered_paragraphs(200);
  HostDoc d(text);
  ASSERT_TRUE(d->ok());
  // The call still returns true, because the action does start. The refusal arrives later as the
  // pane's load error, with the text unchanged.
  ASSERT_TRUE(d->host().edit_front_matter());
  ASSERT_TRUE(d->wait());
  EXPECT_EQ(d.source(), text);
  EXPECT_EQ(d->host().active_pane().load_error,
            "窗口上下文未就绪：文档属性超出当前语义窗口或边界尚不完整，请在源码模式编辑；原文已保留");
  // Blocked hosts answer at once and start nothing.
  d->view().set_composing(true);
  // An empty entry stands for a pending edit. It is removed again after the check, before the
  // harness is torn down.
  d->view().projection().edit_history.push_back({});
  EXPECT_FALSE(d->host().edit_front_matter());
  d->view().projection().edit_history.clear();
}

// ---- Links ----

TEST(HostLinks, DestinationsResolve) {
  using namespace link_open;
  // Relative destinations resolve against the directory of this file, so "../up/REPORT.PDF"
  // becomes /notes/up/REPORT.PDF.
  const std::optional<std::string> doc = "/notes/dir/doc.md";
  // Percent escapes are decoded, and a cut-off one such as "%2" is refused. Schemes outside the
  // accepted ones are refused, as are file URLs with a host or a query, control characters and an
  // empty destination. Backslashes act as separators, and the extension decides the kind
  // regardless of case. A relative path needs a saved document to start from, which the case with
  // no path lacks.
  struct Case {
    std::string destination;
    std::optional<std::string> path;
    std::string expected;  // kind:value, or the refusal
  } cases[] = {
      {"#", doc, "anchor:"},
      {"#a%20b", doc, "anchor:a b"},
      {"#a%2", doc, kBadEncoding},
      {"https://example.org/x", doc, "external:https://example.org/x"},
      {"http://example.org", doc, "external:http://example.org"},
      {"mailto:me@example.org", doc, "external:mailto:me@example.org"},
      {"ftp://example.org", doc, kInvalidLink},
      {"javascript:alert(1)", doc, kInvalidLink},
      {"file://server/share/a.md", doc, kInvalidLink},
      {"file:///tmp/a.md?x=1", doc, kInvalidLink},
      {"file:///tmp/a.txt", doc, kUnsupportedLocal},
      {"/abs/other.md#Part%202", doc, "markdown:/abs/other.md#Part 2"},
      {"../up/REPORT.PDF", doc, "attachment:/notes/up/REPORT.PDF"},
      {"sub\\next.markdown", doc, "markdown:/notes/dir/sub/next.markdown"},
      {"next.md", std::nullopt, kRelativeNeedsSave},
      {"a\x01.md", doc, kInvalidLink},
      {"", doc, kInvalidLink},
  };
  for (const auto& c : cases) {
    auto r = resolve_link_target(c.destination, c.path);
    std::string got;
    // Refusals and results are both flattened to one string, so a single table can hold either
    // outcome.
    if (!r) {
      got = r.error().detail;
    } else {
      // The branches are exclusive by type, so one of them fills the string. A kind without a
      // branch would leave it empty and fail the comparison.
      std::visit(
          [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, External>) got = "external:" + t.url;
            if constexpr (std::is_same_v<T, Anchor>) got = "anchor:" + t.fragment;
            if constexpr (std::is_same_v<T, MarkdownFile>) got = "markdown:" + t.path + (t.fragment ? "#" + *t.fragment : "");
            if constexpr (std::is_same_v<T, Attachment>) got = "attachment:" + t.path;
          },
          *r);
    }
    EXPECT_EQ(got, c.expected) << c.destination;
  }
}

TEST(HostLinks, AttachmentsOpenOnlyAfterConfirmation) {
  test::TempDir files;
  const auto pdf = files.write("report.pdf", "%PDF");
  // A directory whose name looks like an attachment: the extension passes, so the type on disk has
  // to be checked too.
  std::filesystem::create_directory(files.path() / "folder.pdf");
  HostDoc d("# Intro\n\nsee [x](report.pdf)\n");
  ASSERT_TRUE(d->ok());
  // Addresses open at once.
  d->host().activate_link("https://example.org/");
  EXPECT_EQ(d->opener().opened, std::vector<std::string>{"https://example.org/"});
  // An attachment: checked, confirmed with its full path, then opened.
  d->host().activate_link(pdf.string());
  ASSERT_TRUE(d->wait());
  // The host asks about and opens the resolved path, which can differ from the one passed in when
  // the temporary directory is reached through a symbolic link.
  const std::string canonical = std::filesystem::canonical(pdf).string();
  EXPECT_EQ(d->confirmer().asked, std::vector<std::string>{canonical});
  EXPECT_EQ(d->opener().opened.back(), canonical);
  // A declined question leaves the count of opened items at two, the address and the first
  // attachment.
  d->confirmer().answer = false;
  d->host().activate_link(pdf.string());
  ASSERT_TRUE(d->wait());
  EXPECT_EQ(d->opener().opened.size(), 2u);
  // The device path is refused as a device, not as a missing file, although its name normally
  // matches nothing on disk.
  struct Case {
    std::string target, status;
  } refusals[] = {
      {(files.path() / "folder.pdf").string(), link_open::kNotAFile},
      {(files.path() / "missing.pdf").string(), std::string(link_open::kAttachmentMissing)},
      {"/dev/null.pdf", link_open::kDevicePath},
  };
  for (const auto& c : refusals) {
    d->host().open_link_externally(c.target);
    ASSERT_TRUE(d->wait());
    // Compared by prefix, so the status may carry further detail after the fixed message.
    EXPECT_TRUE(d->host().session().status_text.starts_with(c.status)) << c.target;
  }
  // Still the two questions from above: the refused targets were turned away before the user was
  // asked.
  EXPECT_EQ(d->confirmer().asked.size(), 2u);
  // A Markdown document goes to the workspace, which this host does not have.
  d->host().activate_link("/notes/other.md");
  EXPECT_EQ(d->host().session().status_text, "请在 Workspace 中打开文档以使用本地链接导航");
}

TEST(HostLinks, JumpsPlaceTheCaretAtTheTarget) {
  std::string text = "# Intro\n\ntext[^1]\n\n" + numbered_paragraphs(400) + "## Far Away\n\nend[^1]\n\n[^1]: note\n";
  HostDoc d(text);
  ASSERT_TRUE(d->ok());
  // The heading starts at byte 6819, 19 bytes of opening text plus 6800 of paragraphs, far outside
  // the first window. Its anchor is the title in lower case with a hyphen for the space.
  const uint64_t heading = text.find("## Far Away");
  d->host().activate_link("#far-away");
  ASSERT_TRUE(d->wait());
  EXPECT_EQ(d.selection(), (Selection{heading, heading}));
  EXPECT_LE(d.from(), heading);
  d->host().jump_to_link_target("fn-1");
  ASSERT_TRUE(d->wait());
  // The search string includes the colon, so it finds the definition and not the two references
  // before it.
  const uint64_t def = text.find("[^1]: note");
  EXPECT_EQ(d.selection(), (Selection{def, def}));
  d->host().jump_to_link_target("fn-9");
  ASSERT_TRUE(d->wait());
  EXPECT_EQ(d->host().active_pane().load_error, "窗口上下文未就绪：未找到锚点 fn-9");
  // An empty target means the start of the document.
  d->host().jump_to_link_target("");
  ASSERT_TRUE(d->wait());
  EXPECT_EQ(d.selection(), (Selection{0, 0}));
}

TEST(HostLinks, HeadingLineEnds) {
  const std::string text = "# 标题\n\nbody\n\n## last";
  HostDoc d(text);
  ASSERT_TRUE(d->ok());
  framework::CancelToken token;
  const uint64_t rev = d.revision();
  auto first = session_actions::locate_heading_line_end(d->context(), token, rev, 0);
  ASSERT_TRUE(first);
  // Line ends are byte offsets: "# " takes 2 bytes and the two characters 3 each, so the first
  // line ends at 8.
  EXPECT_EQ(first->line_end, text.find('\n'));
  EXPECT_FALSE(first->geometry.empty());
  auto last = session_actions::locate_heading_line_end(d->context(), token, rev, text.find("## last"));
  ASSERT_TRUE(last);
  // The last heading has no line break after it, so its line ends with the document.
  EXPECT_EQ(last->line_end, text.size());
  // Offset 3 lies within the first heading and is not its start, so it is rejected as a range
  // error.
  auto inside = session_actions::locate_heading_line_end(d->context(), token, rev, 3);
  EXPECT_EQ(inside.error().kind, EditWindowError::Kind::Range);
}

// ---- Copy and cut ----

TEST(HostCopyCut, CopyThenCutInTwoActions) {
  const std::string text = numbered_paragraphs(400);
  HostDoc d(text);
  ASSERT_TRUE(d->ok());
  // The range is given backward, yet the text must reach the clipboard in document order.
  d->host().copy_across_windows(6000, 100, false);
  ASSERT_TRUE(d->wait());
  ASSERT_EQ(d->clipboard().writes.size(), 1u);
  EXPECT_EQ(d->clipboard().writes[0].text, text.substr(100, 5900));
  EXPECT_EQ(d->host().session().status_text, kSelectionCopied);
  EXPECT_EQ(d.source(), text);
  // A clipboard that refuses: nothing is deleted, the error is shown.
  d->clipboard().refuse = "剪贴板被占用";
  d->host().copy_across_windows(100, 6000, true);
  ASSERT_TRUE(d->wait());
  EXPECT_EQ(d.source(), text);
  EXPECT_EQ(d->host().active_pane().load_error, "宿主提交失败：剪贴板被占用");
  d->clipboard().refuse.reset();
  // Read-only: a cut does nothing at all, a copy still works.
  ASSERT_TRUE(session_calls::set_read_only(d->context(), true));
  // The flag was set on the session directly, so the host has to pick it up before the next
  // command.
  d->host().sync_document_status();
  d->host().copy_across_windows(100, 6000, true);
  ASSERT_TRUE(d->wait());
  // Still the one write from the first copy: neither the refused cut nor the read-only one added
  // an entry.
  EXPECT_EQ(d->clipboard().writes.size(), 1u);
  d->host().copy_across_windows(100, 200, false);
  ASSERT_TRUE(d->wait());
  EXPECT_EQ(d->clipboard().writes.size(), 2u);
  ASSERT_TRUE(session_calls::set_read_only(d->context(), false));
  d->host().sync_document_status();
  d->host().copy_across_windows(100, 6000, true);
  ASSERT_TRUE(d->wait());
  EXPECT_EQ(d->clipboard().writes.back().text, text.substr(100, 5900));
  EXPECT_EQ(d.source(), text.substr(0, 100) + text.substr(6000));
  EXPECT_EQ(d.selection(), (Selection{100, 100}));
}

TEST(HostCopyCut, RichCopyWritesHtmlBesideTheText) {
  ScriptedCommands commands;
  // The scripted result differs from the document's real text, so a match shows that the host
  // passes on what the command functions return.
  commands.copy = CopiedText{"**a**", "<strong>a</strong>"};
  HostDoc d(numbered_paragraphs(100), {.session_ready = true, .commands = &commands});
  ASSERT_TRUE(d->ok());
  d->host().copy_across_windows(0, 10, false);
  ASSERT_TRUE(d->wait());
  ASSERT_EQ(d->clipboard().writes.size(), 1u);
  EXPECT_EQ(d->clipboard().writes[0].html, "<strong>a</strong>");
  // In a plain source view the copy is the plain source text.
  d->view().set_editor_mode(0);
  d->host().copy_across_windows(0, 4, false);
  ASSERT_TRUE(d->wait());
  // The text now comes from the first four bytes of the document and not from the scripted copy,
  // and no HTML goes with it.
  EXPECT_EQ(d->clipboard().writes[1].text, "para");
  EXPECT_FALSE(d->clipboard().writes[1].html);
}

}  // namespace
}  // namespace kova::host

namespace kova::host {
namespace {

TEST(KovaToolHost, FootnoteCardsAndReveal) {
  test::TempDir dir;
  const auto path = dir.write("doc.md", "See[^n].\n\n## Later\n\n[^n]: The note.\n");
  test::ProcessOptions opts;
  // The tool answers each command with one JSON line, so six commands give six lines, and a
  // reply's index is its command's position.
  opts.stdin_data = "footnote n\nfootnote gone\nreveal-offset 10\nmode source\nwait\nreveal-offset 0\n";
  auto r = test::run_process(test::kova_tool_binary(), {"host", path.string()}, opts);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<nlohmann::ordered_json> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::ordered_json::parse(line));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0]["footnote"], "The note.");
  // An unknown footnote yields a placeholder that names the label, not an error.
  EXPECT_EQ(lines[1]["footnote"], "脚注 gone · 点击查看");
  // The first paragraph and its blank line take 10 bytes, so offset 10 is the start of the second
  // heading.
  EXPECT_EQ(lines[2]["selection"], nlohmann::ordered_json::array({10, 10}));
  // The host in source mode starts no session action, and reveals nothing.
  EXPECT_EQ(lines[5]["selection"], nlohmann::ordered_json::array({10, 10}));
}

TEST(KovaToolHost, UndoCrossCopyLinksAndFrontMatter) {
  test::TempDir dir;
  const auto path = dir.write("doc.md", "one two three\n");
  test::ProcessOptions opts;
  opts.stdin_data =
      "cross 4 7 \"2\"\nwait\nundo\nwait\ncopy 0 3\nwait\nclipboard\nlink https://example.org/\nopened\n"
      "format 0 3 0\nwait\nfront-matter\nwait\nsource 0 4\nsource\n";
  auto r = test::run_process(test::kova_tool_binary(), {"host", path.string()}, opts);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<nlohmann::ordered_json> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::ordered_json::parse(line));
  // Fifteen commands, fifteen replies. The indexes below point at the first wait, "clipboard",
  // "opened" and the two "source" commands.
  ASSERT_EQ(lines.size(), 15u);
  // "two" at 4 to 7 was replaced by one byte, which leaves the caret at 5.
  EXPECT_EQ(lines[1]["selection"], nlohmann::ordered_json::array({5, 5}));
  EXPECT_EQ(lines[6]["clipboard"][0]["text"], "one");
  EXPECT_EQ(lines[8]["opened"][0], "https://example.org/");
  EXPECT_EQ(lines[13]["source"], "---\n");
  // The bold word comes from the format command. The undo before it had already restored "two",
  // and the front matter was put above with a blank line between.
  EXPECT_TRUE(lines[14]["source"].get<std::string>().ends_with("\n\n**one** two three\n"));
}

}  // namespace
}  // namespace kova::host

namespace kova::host {
namespace {

// The view's own events reach the cross-window operations; a stale identity drops them.
TEST(HostDispatch, ViewEventsReachUndoCrossWindowLinksAndCopy) {
  const std::string text = numbered_paragraphs(400);
  HostDoc d(text);
  ASSERT_TRUE(d->ok()) << d->error();
  // A copy, so it keeps the identity the window had at this point even if the host replaces its
  // model.
  const WindowIdentity id = d->view().projection().window_model->identity;
  WindowIdentity stale = id;
  // One differing field is enough to make the identity stale.
  stale.window_end += 1;

  d->host().on_view_event(d->view(), ev::CopyRequested{stale, 100, 6000, 0});
  ASSERT_TRUE(d->wait());
  EXPECT_TRUE(d->clipboard().writes.empty());
  d->host().on_view_event(d->view(), ev::CopyRequested{id, 100, 6000, 0});
  ASSERT_TRUE(d->wait());
  ASSERT_EQ(d->clipboard().writes.size(), 1u);
  EXPECT_EQ(d->clipboard().writes[0].text, text.substr(100, 5900));

  d->host().on_view_event(d->view(), ev::EditBeyondWindow{stale, 100, 6000, cmd::InsertText{"x"}, Selection{100, 6000}});
  ASSERT_TRUE(d->wait());
  EXPECT_EQ(d.source(), text);
  // The current identity is still valid, because the copies and the dropped edit changed neither
  // text nor window.
  d->host().on_view_event(d->view(), ev::EditBeyondWindow{id, 100, 6000, cmd::InsertText{"x"}, Selection{100, 6000}});
  ASSERT_TRUE(d->wait());
  const std::string replaced = text.substr(0, 100) + "x" + text.substr(6000);
  EXPECT_EQ(d.source(), replaced);

  // Undo, redo and link events carry no window identity, so they work after the edit has changed
  // the document.
  d->host().on_view_event(d->view(), ev::UndoRequested{});
  ASSERT_TRUE(d->wait());
  EXPECT_EQ(d.source(), text);
  d->host().on_view_event(d->view(), ev::RedoRequested{});
  ASSERT_TRUE(d->wait());
  EXPECT_EQ(d.source(), replaced);

  d->host().on_view_event(d->view(), ev::LinkActivated{"https://example.org/"});
  EXPECT_EQ(d->opener().opened, std::vector<std::string>{"https://example.org/"});
}

}  // namespace
}  // namespace kova::host
