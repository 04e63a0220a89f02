// Keyboard steps and deletions across window edges, through a real session and index.
#include <gtest/gtest.h>

#include <random>

#include "document_host/harness.h"
#include "host_fixture.h"
#include "i18n/interface_texts.h"
#include "temp_dir.h"
#include "text_layout/navigation.h"

namespace kova::host {
namespace {

using Json = nlohmann::ordered_json;

using testing::Doc;
using testing::paragraphs;
using testing::source_of;
using testing::window_of;

uint64_t revision_of(HostHarness& h) { return session_calls::snapshot(h.context())->revision; }

Selection selection_of(HostHarness& h) {
  const auto& p = h.view().projection();
  return {p.anchor, p.head};
}

// Mounts the window at `offset` with the caret there, and waits for it.
void go_to(HostHarness& h, uint64_t offset) {
  h.host().request_window_at(offset, Selection{offset, offset}, false);
  ASSERT_TRUE(h.wait());
}

TEST(KeyboardBoundary, StopsWithinTheQueryBudget) {
  const std::string long_word(70000, 'w');
  const std::string fits(60000, 'f');
  // 0..3 "one", 4.. long word, then " ", the fitting word, " 中文"
  const std::string text = "one " + long_word + " " + fits + " 中文";
  Doc d(text);
  HostHarness h(d.path);
  ASSERT_TRUE(h.ok()) << h.error();
  const uint64_t rev = revision_of(h);
  const uint64_t fits_start = 4 + long_word.size() + 1;
  const uint64_t cjk = text.size() - 6;
  using navigation::CaretUnit;
  struct Case {
    uint64_t offset;
    CaretUnit unit;
    bool forward;
    std::variant<uint64_t, EditWindowError> want;
  } cases[] = {
      {0, CaretUnit::Word, true, uint64_t{3}},
      {3, CaretUnit::Word, true, EditWindowError::context(session_calls::kBoundaryBudgetMessage)},
      {fits_start - 1, CaretUnit::Word, false, EditWindowError::context(session_calls::kBoundaryBudgetMessage)},
      {fits_start, CaretUnit::Word, true, fits_start + fits.size()},
      {fits_start + fits.size(), CaretUnit::Word, false, fits_start},
      {cjk, CaretUnit::Word, true, cjk + 3},
      {cjk + 3, CaretUnit::Grapheme, false, cjk},
      {text.size(), CaretUnit::Grapheme, true, uint64_t{text.size()}},
      {text.size(), CaretUnit::LineBoundary, false, uint64_t{0}},
      {cjk + 1, CaretUnit::Grapheme, true, EditWindowError::utf8()},
      {text.size() + 1, CaretUnit::Grapheme, true, EditWindowError::range()},
  };
  // The line boundary backwards also looks for a line feed within 64 KiB only.
  cases[8].want = EditWindowError::context(session_calls::kBoundaryBudgetMessage);
  framework::CancelToken live(std::make_shared<std::atomic<bool>>(false));
  for (const Case& c : cases) {
    auto got = session_calls::keyboard_boundary(h.context(), rev, c.offset, static_cast<uint8_t>(c.unit), c.forward, live);
    if (const auto* want = std::get_if<uint64_t>(&c.want)) {
      ASSERT_TRUE(got) << c.offset << ": " << display_text(got.error());
      EXPECT_EQ(*got, *want) << c.offset;
    } else {
      ASSERT_FALSE(got) << c.offset << " gave " << *got;
      EXPECT_EQ(got.error(), std::get<EditWindowError>(c.want)) << c.offset;
    }
  }
  // A moved revision and a set token are both Stale.
  auto moved = session_calls::keyboard_boundary(h.context(), rev + 1, 0, 1, true, live);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind, EditWindowError::Kind::Stale);
  framework::CancelToken set(std::make_shared<std::atomic<bool>>(true));
  auto cancelled = session_calls::keyboard_boundary(h.context(), rev, 0, 1, true, set);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, EditWindowError::Kind::Stale);
}

TEST(EdgeKeys, DeletesAtTheDocumentEdgesDoNothing) {
  const std::string text = "abc\n";
  Doc d(text);
  HostHarness h(d.path);
  ASSERT_TRUE(h.ok()) << h.error();
  const uint64_t rev = revision_of(h);
  struct Case {
    uint64_t caret;
    bool forward;
  } cases[] = {{0, false}, {text.size(), true}};
  for (const Case& c : cases) {
    ASSERT_TRUE(h.view().select(c.caret, c.caret));
    h.view().delete_key(c.forward);
    EXPECT_FALSE(h.host().session().session_busy) << c.caret;
    ASSERT_TRUE(h.wait());
    EXPECT_EQ(revision_of(h), rev);
    EXPECT_EQ(source_of(h), text);
    EXPECT_EQ(selection_of(h), (Selection{c.caret, c.caret}));
  }
}

TEST(EdgeKeys, DeletesAcrossTheWindowEdgeRemoveOneCharacter) {
  // Paragraphs followed by a CJK and a CR LF paragraph, so edges meet multi-byte text.
  std::string text = paragraphs(600);
  Doc d(text);
  HostHarness h(d.path);
  ASSERT_TRUE(h.ok()) << h.error();
  const uint64_t first_end = window_of(h).window_end;
  ASSERT_LT(first_end, text.size());
  struct Case {
    const char* name;
    uint64_t mount;   // where the window is mounted
    bool at_start;    // caret at the window's start (else its end)
    bool forward;
  } cases[] = {
      {"backspace at a window start", first_end, true, false},
      {"delete at a window end", 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    go_to(h, c.mount);
    const WindowIdentity w = window_of(h);
    const uint64_t caret = c.at_start ? w.window_start : w.window_end;
    ASSERT_TRUE(h.view().select(caret, caret));
    const std::string before = source_of(h);
    h.view().delete_key(c.forward);
    EXPECT_TRUE(h.host().session().session_busy);
    ASSERT_TRUE(h.wait());
    std::string expected = before;
    const uint64_t from = c.forward ? caret : caret - 1;
    expected.erase(from, 1);
    EXPECT_EQ(source_of(h), expected);
    EXPECT_EQ(selection_of(h), (Selection{from, from}));
    const auto& now = window_of(h);
    EXPECT_LE(now.window_start, from);
    EXPECT_GE(now.window_end, from);
    // One history step: undo restores the bytes.
    EXPECT_TRUE(session_calls::step_history(h.context(), revision_of(h), false));
    EXPECT_EQ(source_of(h), before);
    h.host().after_revision_change();
    go_to(h, 0);
  }
}

TEST(EdgeKeys, EdgeDeletesTakeWholeCharactersAndLineBreaks) {
  struct Case {
    const char* name;
    std::string head;  // the text before the caret
    std::string tail;  // the text after it
    bool forward;
    std::string want;
  } cases[] = {
      {"CJK backwards", "ab中", "cd", false, "abcd"},
      {"CR LF backwards", "ab\r\n", "cd", false, "abcd"},
      {"CR LF forwards", "ab", "\r\ncd", true, "abcd"},
      {"flag forwards", "ab", "\U0001F1EF\U0001F1F5cd", true, "abcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d(c.head + c.tail);
    HostHarness h(d.path);
    ASSERT_TRUE(h.ok()) << h.error();
    const uint64_t caret = c.head.size();
    // The step is asked of the host as the view does at a window edge: unit grapheme, delete.
    ASSERT_TRUE(h.view().select(caret, caret));
    h.view().send(ev::ContinueAcrossWindow{window_of(h), 0, static_cast<uint8_t>(c.forward), 2});
    ASSERT_TRUE(h.wait());
    EXPECT_EQ(source_of(h), c.want);
    EXPECT_EQ(selection_of(h).head, c.forward ? caret : c.want.size() - (c.head.size() + c.tail.size() - caret));
  }
}

TEST(EdgeKeys, ReadOnlyRefusesDeletionsButNotMoves) {
  std::string text = paragraphs(600);
  Doc d(text);
  HostHarness h(d.path);
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(session_calls::set_read_only(h.context(), true));
  h.host().sync_document_status();
  h.view().set_read_only(true);
  const uint64_t end = window_of(h).window_end;
  ASSERT_TRUE(h.view().select(end, end));
  h.view().send(ev::ContinueAcrossWindow{window_of(h), 0, 1, 2});
  EXPECT_FALSE(h.host().session().session_busy);
  ASSERT_TRUE(h.wait());
  EXPECT_EQ(source_of(h), text);
  h.view().key(HeadlessView::Key::Right, false);
  EXPECT_TRUE(h.host().session().session_busy);
  ASSERT_TRUE(h.wait());
  EXPECT_EQ(window_of(h).window_start, end);
  EXPECT_EQ(selection_of(h), (Selection{end, end}));
}

TEST(EdgeKeys, CaretStepsCrossIntoTheNeighbourWindow) {
  std::string text = paragraphs(600);
  Doc d(text);
  HostHarness h(d.path);
  ASSERT_TRUE(h.ok()) << h.error();
  const uint64_t end = window_of(h).window_end;
  struct Case {
    const char* name;
    uint64_t mount;
    uint8_t mode;  // 1 rendered (steps to the neighbour's edge), 0 source (boundary query)
    uint8_t unit;
    bool forward;
    bool extend;
    uint64_t from;
    Selection want;
  } cases[] = {
      {"rendered right", 0, 1, 0, true, false, end, {end, end}},
      {"rendered left, extending", end, 1, 0, false, true, end, {end, end - 1}},
      {"source word right", 0, 0, 1, true, false, end, {end + 9, end + 9}},  // "paragraph"
      {"source grapheme left", end, 0, 0, false, false, end, {end - 1, end - 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    go_to(h, c.mount);
    h.view().set_editor_mode(c.mode);
    ASSERT_TRUE(h.view().select(c.from, c.from));
    h.view().send(ev::ContinueAcrossWindow{window_of(h), c.unit, static_cast<uint8_t>(c.forward), static_cast<uint8_t>(c.extend ? 1 : 0)});
    ASSERT_TRUE(h.wait());
    EXPECT_EQ(selection_of(h), c.want);
    const auto& w = window_of(h);
    EXPECT_LE(w.window_start, c.want.head);
    EXPECT_GE(w.window_end, c.want.head);
    EXPECT_EQ(source_of(h), text);
  }
}

TEST(EdgeKeys, AWordStepPastTheBudgetKeepsTheSelection) {
  const std::string text = "start " + std::string(70000, 'w') + " end";
  Doc d(text);
  HostHarness h(d.path);
  ASSERT_TRUE(h.ok()) << h.error();
  h.view().set_editor_mode(0);
  go_to(h, 6);
  const WindowIdentity before = window_of(h);
  ASSERT_TRUE(before.window_start == 0 && before.window_end > 6);
  h.view().send(ev::ContinueAcrossWindow{before, 1, 1, 0});
  ASSERT_TRUE(h.wait());
  EXPECT_EQ(h.host().session().status_text,
            i18n::edit_error_text("zh-CN", EditWindowError::context(session_calls::kBoundaryBudgetMessage)));
  EXPECT_EQ(selection_of(h), (Selection{6, 6}));
  EXPECT_EQ(window_of(h), before);
  // A word deletion that far is refused the same way, and deletes nothing.
  h.view().send(ev::ContinueAcrossWindow{before, 1, 1, 2});
  ASSERT_TRUE(h.wait());
  EXPECT_EQ(source_of(h), text);
}

TEST(EdgeKeys, RenderedWordDeletionRunsTheEditingCommand) {
  std::string text = paragraphs(600);
  Doc d(text);
  std::vector<std::pair<uint64_t, uint64_t>> asked;
  HostOptions options;
  options.edge_delete = [&](const session_window::SessionWindow& w, uint64_t from, uint64_t to)
      -> EditResult<keyboard_session::WindowEdit> {
    asked.emplace_back(from, to);
    EXPECT_TRUE(w.metadata && !w.metadata->source_range);
    EXPECT_LE(w.source.from, from);
    // The command keeps the word's first letter, as a rendered deletion may keep markup.
    return keyboard_session::WindowEdit{{Replacement{"", from + 1, to}}, std::nullopt, {from + 1, from + 1}};
  };
  HostHarness h(d.path, std::nullopt, std::move(options));
  ASSERT_TRUE(h.ok()) << h.error();
  const uint64_t end = window_of(h).window_end;
  ASSERT_TRUE(h.view().select(end, end));
  h.view().send(ev::ContinueAcrossWindow{window_of(h), 1, 1, 2});
  ASSERT_TRUE(h.wait());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], (std::pair<uint64_t, uint64_t>{end, end + 9}));
  std::string expected = text;
  expected.erase(end + 1, 8);
  EXPECT_EQ(source_of(h), expected);
  EXPECT_EQ(selection_of(h), (Selection{end + 1, end + 1}));
  // The same key in a source window removes the bytes itself.
  h.view().set_editor_mode(0);
  const uint64_t e2 = window_of(h).window_end;
  ASSERT_TRUE(h.view().select(e2, e2));
  h.view().send(ev::ContinueAcrossWindow{window_of(h), 1, 1, 2});
  ASSERT_TRUE(h.wait());
  EXPECT_EQ(asked.size(), 1u);
}

TEST(EdgeKeys, ArrowUpBuildsTheWindowThatEndsAtTheOldStart) {
  std::string text = paragraphs(600);
  Doc d(text);
  HostHarness h(d.path);
  ASSERT_TRUE(h.ok()) << h.error();
  const uint64_t first_end = window_of(h).window_end;
  go_to(h, first_end + 40);
  const uint64_t start = window_of(h).window_start;
  ASSERT_GT(start, 0u);
  ASSERT_TRUE(h.view().select(start, start));
  h.view().key(HeadlessView::Key::Up, false);
  ASSERT_TRUE(h.host().session().session_busy);
  ASSERT_TRUE(h.wait());
  const auto& w = window_of(h);
  EXPECT_EQ(w.window_end, start);
  EXPECT_LT(w.window_start, start);
  // The caret is on the window's last line, at the column it had (0).
  const std::string& t = *h.view().projection().window_model->text;
  ASSERT_EQ(t.back(), '\n');
  const uint64_t last_line = w.window_start + t.rfind('\n', t.size() - 2) + 1;
  EXPECT_EQ(selection_of(h), (Selection{last_line, last_line}));
  // Arrow down from the last line comes back to the window that starts there.
  h.view().key(HeadlessView::Key::Down, false);
  ASSERT_TRUE(h.wait());
  EXPECT_EQ(window_of(h).window_start, start);
  EXPECT_EQ(selection_of(h).head, start);
  ASSERT_NE(last_line, start);
}

TEST(EdgeKeys, VerticalMovesAtTheDocumentEdgesDoNothing) {
  std::string text = paragraphs(3);
  Doc d(text);
  HostHarness h(d.path);
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_EQ(window_of(h).window_end, text.size());
  for (auto [key, caret] : {std::pair{HeadlessView::Key::Up, uint64_t{0}},
                            std::pair{HeadlessView::Key::Down, uint64_t{text.size()}}}) {
    ASSERT_TRUE(h.view().select(caret, caret));
    const uint64_t renders = h.host().render_requests();
    h.view().key(key, false);
    EXPECT_FALSE(h.host().session().session_busy);
    EXPECT_GT(h.host().render_requests(), renders);
    ASSERT_TRUE(h.wait());
    EXPECT_EQ(selection_of(h), (Selection{caret, caret}));
  }
}

TEST(EdgeKeys, PageMovesFollowTheMountedHeights) {
  std::string text = paragraphs(600);
  Doc d(text);
  HostHarness h(d.path);
  ASSERT_TRUE(h.ok()) << h.error();
  const WindowIdentity first = window_of(h);
  WindowPane& pane = h.host().active_pane();
  pane.scroll_handle.bounds.height = 200.0f;
  const float height = h.view().layout_height();
  ASSERT_GT(height, 400.0f);
  // Within the window: the caret moves in place by a page less one line (180 px = 9 lines).
  ASSERT_TRUE(h.view().select(0, 0));
  h.view().key(HeadlessView::Key::PageDown, false);
  EXPECT_FALSE(h.host().session().session_busy);
  const std::string& t = *h.view().projection().window_model->text;
  uint64_t ninth = 0;
  for (int i = 0; i < 9; ++i) ninth = t.find('\n', ninth) + 1;
  EXPECT_EQ(selection_of(h), (Selection{ninth, ninth}));
  // With the next window listed below, a page down from the last line lands in it.
  pane.slots = {viewport::WindowSlot{"a", 0, first.window_start, first.window_end, 1, height, 1},
                viewport::WindowSlot{"b", 0, first.window_end, first.window_end + 500, 1, 400.0f, 1}};
  pane.model = viewport_model::ViewportModel::from_heights(std::vector<float>{height, 400.0f});
  ASSERT_TRUE(h.view().select(first.window_end, first.window_end));
  h.view().key(HeadlessView::Key::PageDown, true);
  ASSERT_TRUE(h.host().session().session_busy);
  ASSERT_TRUE(h.wait());
  EXPECT_EQ(window_of(h).window_start, first.window_end);
  // The caret went a page less one line into it: 180 px of 400, on line 9 (8 lines of 20 px
  // from its top plus the one it started on); the selection kept its anchor.
  EXPECT_EQ(selection_of(h).anchor, first.window_end);
  EXPECT_GT(selection_of(h).head, first.window_end);
  // A page up from a window the pane neither lists nor mounts goes to the adjacent window.
  h.host().active_pane().slots.clear();
  h.host().active_pane().model = {};
  h.host().active_pane().mounted.clear();
  const uint64_t start = window_of(h).window_start;
  h.view().key(HeadlessView::Key::PageUp, false);
  ASSERT_TRUE(h.wait());
  EXPECT_LT(window_of(h).window_start, start);
}

// Paging gives the view, once, the window paging enters next in its direction, as the page
// move into it will mount it: within a window its neighbour, after a move the one past it.
TEST(EdgeKeys, PagingGivesTheViewTheWindowItEntersNext) {
  std::string text = paragraphs(600);
  Doc d(text);
  HostHarness h(d.path);
  ASSERT_TRUE(h.ok()) << h.error();
  const WindowIdentity first = window_of(h);
  WindowPane& pane = h.host().active_pane();
  pane.scroll_handle.bounds.height = 200.0f;
  const float height = h.view().layout_height();
  const uint64_t b = first.window_end, c = first.window_end + 500;
  pane.slots = {viewport::WindowSlot{"a", 0, first.window_start, first.window_end, 1, height, 1},
                viewport::WindowSlot{"b", 0, b, c, 1, 400.0f, 1},
                viewport::WindowSlot{"c", 0, c, c + 500, 1, 400.0f, 1}};
  pane.model = viewport_model::ViewportModel::from_heights(std::vector<float>{height, 400.0f, 400.0f});
  ASSERT_TRUE(h.view().select(0, 0));
  h.view().key(HeadlessView::Key::PageDown, false);
  ASSERT_TRUE(h.wait());
  ASSERT_EQ(h.view().windows_given_ahead().size(), 1u);
  const session_window::SessionWindow ahead = h.view().windows_given_ahead()[0];
  EXPECT_EQ(ahead.source.from, b);
  // Once: another page inside the window asks for nothing more.
  h.view().key(HeadlessView::Key::PageDown, false);
  ASSERT_TRUE(h.wait());
  EXPECT_EQ(h.view().windows_given_ahead().size(), 1u);
  // The move into it mounts what was given, and gives the one after.
  ASSERT_TRUE(h.view().select(first.window_end, first.window_end));
  h.view().key(HeadlessView::Key::PageDown, false);
  ASSERT_TRUE(h.wait());
  ASSERT_EQ(window_of(h).window_start, b);
  EXPECT_EQ(*h.view().projection().window_model->text, ahead.source.text);
  ASSERT_EQ(h.view().windows_given_ahead().size(), 2u);
  // Slot c's window, from the start of the block that holds the slot's start.
  const uint64_t next = h.view().windows_given_ahead()[1].source.from;
  EXPECT_GT(next, b);
  EXPECT_LE(next, c);
}

// ---- Random scripts with edge keys, against a string that takes the same edits ----

TEST(EdgeKeys, RandomScriptsWithEdgeKeysKeepTheSessionEqualToAPlainString) {
  const std::vector<std::string> pieces = {"a", "中文", "\r\n", "x\n", "# h\n", " ", "\n\n", "**b**", "- item\r\n"};
  for (uint32_t seed : {7u}) {
    std::mt19937 rng(seed);
    std::string expected;
    for (int i = 0; i < 2500; ++i) expected += pieces[rng() % pieces.size()];
    Doc d(expected);
    HostHarness h(d.path);
    ASSERT_TRUE(h.ok()) << h.error();
    HostScript script(h);
    const std::string original = expected;
    for (int step = 0; step < 50; ++step) {
      ASSERT_TRUE(h.wait());
      h.view().set_editor_mode(rng() % 3 ? 1 : 0);
      const WindowIdentity w = window_of(h);
      const int op = rng() % 8;
      const Selection sel = selection_of(h);
      if (op <= 2) {  // a deletion, most often right at an edge of the window
        const int where = rng() % 3;
        uint64_t at = where == 0 ? w.window_start : where == 1 ? w.window_end : sel.head;
        script.run("select " + std::to_string(at) + " " + std::to_string(at));
        at = selection_of(h).head;
        const bool forward = rng() % 2;
        script.run(forward ? "delete fwd" : "delete back");
        ASSERT_TRUE(h.wait());
        const uint64_t to = navigation::step_offset(expected, at, navigation::CaretUnit::Grapheme, forward);
        expected.erase(std::min(at, to), std::max(at, to) - std::min(at, to));
      } else if (op == 3) {
        const std::string t = pieces[rng() % pieces.size()];
        if (script.run("type " + Json(t).dump())["ok"] == true) {
          const uint64_t lo = std::min(sel.anchor, sel.head), hi = std::max(sel.anchor, sel.head);
          expected.replace(lo, hi - lo, t);
        }
      } else {
        static const char* keys[] = {"key up", "key down", "key left", "key right", "key pagedown",
                                     "key left extend"};
        script.run(keys[rng() % 6]);
      }
      ASSERT_TRUE(h.wait()) << seed << ":" << step;
      ASSERT_EQ(source_of(h), expected) << "seed " << seed << " step " << step;
      ASSERT_FALSE(h.view().projection().awaiting_host);
      const auto& p = h.view().projection();
      EXPECT_EQ(*p.window_model->text, expected.substr(p.window_model->identity.window_start, p.window_model->length()));
    }
    // Every edge deletion was one history step: undoing them all restores the file's bytes.
    for (;;) {
      auto st = session_calls::snapshot(h.context());
      ASSERT_TRUE(st);
      if (!st->can_undo) break;
      ASSERT_TRUE(session_calls::step_history(h.context(), st->revision, false));
    }
    EXPECT_EQ(source_of(h), original);
  }
}

TEST(HostScriptKeys, KeyAndDeleteCommands) {
  Doc d("ab\ncd\n");
  HostHarness h(d.path);
  ASSERT_TRUE(h.ok());
  HostScript script(h);
  EXPECT_EQ(script.run("key down")["selection"], Json::array({3, 3}));
  EXPECT_EQ(script.run("key right extend")["selection"], Json::array({3, 4}));
  EXPECT_EQ(script.run("delete back")["ok"], true);
  EXPECT_EQ(script.run("wait")["selection"], Json::array({3, 3}));
  EXPECT_EQ(script.run("source")["source"], "ab\nd\n");
  EXPECT_EQ(script.run("key sideways")["ok"], false);
  EXPECT_EQ(script.run("delete up")["ok"], false);
}

}  // namespace
}  // namespace kova::host
