// Keys, actions, caret moves and deletion by unit: over a hand-made window (edge reports, the
// page rule) and driven like a user over a real host in an offscreen window.
#include <QApplication>
#include <gtest/gtest.h>

#include "document_host/harness.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "hand_window.h"
#include "platform/clipboard.h"
#include "subprocess.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "shortcuts/shortcut_registry.h"
#include "temp_dir.h"
#include "editing/key_bindings.h"

namespace kova::editor_view {
namespace {

using host::KovaMarkEvent;

// The editor's keys and the default shortcuts bound as at launch; the keymap is put back after.
struct KeysBound {
  // The member initialiser runs before the constructor body, so this copy is taken before any
  // binding below is added.
  framework::Keymap saved = framework::App::get().keymap();
  KeysBound() {
    editing::set_user_shortcut_loader(
        [](framework::Keymap& k) { shortcuts::load_preferences(k, nlohmann::ordered_json::object()); });
    editing::register_builtin_key_bindings();
  }
  ~KeysBound() {
    // The loader and the keymap are both process-wide, so both are put back or later tests would
    // inherit them.
    editing::set_user_shortcut_loader(nullptr);
    framework::App::get().keymap() = saved;
  }
};

// A view over one window of `text` starting at document offset `from`; `more_after` when the
// document goes on after it.
struct KeysWindowView {
  // Declared before the view, so the bindings exist before the view is built and are put back
  // after it is destroyed.
  KeysBound keys;
  KovaMark view;
  std::vector<KovaMarkEvent> events;
  explicit KeysWindowView(std::string text, uint64_t from = 0, bool more_after = false, int width = 600) {
    view.resize(width, 400);
    view.set_event_sink([this](host::HostedView&, KovaMarkEvent e) { events.push_back(std::move(e)); });
    auto w = hand_window(std::move(text), from);
    // This has to be set before the window is moved into the view on the next line.
    w.metadata->more_after = more_after;
    EXPECT_TRUE(view.install_host_window(std::move(w), 1, true, std::nullopt));
    view.ensure_layout();
  }
  const host::LocalProjection& p() const { return view.record().projection; }
  const std::string& text() const { return *p().window_model->text; }
  // Picks the events of one type out of the mixed list, keeping their order, so a test can count
  // them and read their fields.
  template <class E>
  std::vector<E> all() const {
    std::vector<E> out;
    for (const auto& e : events)
      if (auto* v = std::get_if<E>(&e)) out.push_back(*v);
    return out;
  }
};

TEST(EditorViewMoves, PageStepIsAPageLessOneCaretLineAndStaysOnTheTree) {
  struct Case {
    float caret_y, caret_height, page, tree_height;
    bool down;
    float y;
  } cases[] = {
      {100, 20, 600, 5000, true, 680},  // 580 px down
      {100, 20, 30, 5000, true, 120},   // at least the caret's height
      {700, 20, 600, 5000, false, 120},
      {4900, 20, 600, 5000, true, 4980},  // the last page stops at the last line
      {10, 20, 600, 5000, false, 0},
      {0, 20, 600, 10, true, 0},  // a tree lower than a caret
  };
  // The rows follow one rule: the step is the page less the caret height, but at least the caret
  // height, and the result is held between 0 and the tree height less the caret height. For the
  // fourth row 4900 + 580 = 5480 is cut to 5000 - 20 = 4980; in the last row 10 - 20 is negative,
  // so 0 wins.
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(page_target_y(c.caret_y, c.caret_height, c.page, c.tree_height, c.down), c.y) << c.caret_y;
}

TEST(EditorViewMoves, EdgesOfAWholeDocumentAndOfAWindowAreReported) {
  // Shift-Right at the last stop of a whole document: reported, the selection stays.
  {
    KeysWindowView v("abc");
    v.view.set_selection_from_host(1, 3);
    // Drops whatever the installation and the selection reported, so the counts below belong to
    // the action alone.
    v.events.clear();
    ASSERT_TRUE(v.view.run_key_action("editor::SelectRight"));
    const auto edge = v.all<host::ev::DocumentEdgeReached>();
    ASSERT_EQ(edge.size(), 1u);
    // Direction 1 stands for forward, and extend 1 for a move made with Shift.
    EXPECT_EQ(edge[0].direction, 1);
    EXPECT_EQ(edge[0].extend, 1);
    EXPECT_EQ(v.p().anchor, 1u);
    EXPECT_EQ(v.p().head, 3u);
    EXPECT_TRUE(v.all<host::ev::SelectionChanged>().empty());
  }
  // In a window of a larger document the same moves go to the host.
  struct Case {
    const char* action;
    uint64_t caret;
    // The window covers offsets 100 to 103 and the document goes on at both sides. Moves by
    // character or word leave it from 100 or 103, while 101 lies inside: from there the document's
    // start and end are still the host's to find, and a vertical move has no second line to go to.
    int continue_across, page_beyond, edge_requested;
  } cases[] = {
      {"editor::MoveLeft", 100, 1, 0, 0},        {"editor::SelectWordRight", 103, 1, 0, 0},
      {"editor::MoveDocStart", 101, 0, 0, 1},    {"editor::SelectDocEnd", 101, 0, 0, 1},
      {"editor::PageDown", 101, 0, 1, 0},        {"editor::MoveUp", 101, 0, 1, 0},
      {"editor::DeleteWordLeft", 100, 1, 0, 0},  {"kova_mark::DeleteWordRight", 103, 1, 0, 0},
  };
  for (const auto& c : cases) {
    KeysWindowView v("abc", 100, true);
    v.view.set_selection_from_host(c.caret, c.caret);
    v.events.clear();
    ASSERT_TRUE(v.view.run_key_action(c.action)) << c.action;
    const auto across = v.all<host::ev::ContinueAcrossWindow>();
    EXPECT_EQ(across.size(), static_cast<size_t>(c.continue_across)) << c.action;
    EXPECT_EQ(v.all<host::ev::PageBeyondWindow>().size(), static_cast<size_t>(c.page_beyond)) << c.action;
    EXPECT_EQ(v.all<host::ev::DocumentEdgeRequested>().size(), static_cast<size_t>(c.edge_requested)) << c.action;
    // The view changes neither text nor caret by itself, since the target lies outside what it
    // holds.
    EXPECT_EQ(v.text(), "abc") << c.action;
    EXPECT_EQ(v.p().head, c.caret) << c.action;
    // Of the rows, DeleteWordLeft alone matches this prefix; the other deletion's name starts with
    // "kova_mark::". A value of 2 in extend_or_delete marks a deletion, and unit 1 a word.
    if (!across.empty() && std::string(c.action).starts_with("editor::Delete")) {
      EXPECT_EQ(across[0].unit, 1);
      EXPECT_EQ(across[0].extend_or_delete, 2);
    }
  }
}

TEST(EditorViewMoves, BackspaceAtTheStartOfAMidDocumentWindowGoesToTheHost) {
  KeysWindowView v("abc", 100, true);
  v.view.set_selection_from_host(100, 100);
  v.events.clear();
  ASSERT_TRUE(v.view.run_key_action("editor::Backspace"));
  // Either event will do, as both hand the key to the host, but together there must be exactly
  // one, or the host would be asked twice or not at all.
  EXPECT_EQ(v.all<host::ev::EditBeyondWindow>().size() + v.all<host::ev::ContinueAcrossWindow>().size(), 1u);
  // No edit group may be made from the window's own text, because the character to delete lies
  // before offset 100.
  EXPECT_TRUE(v.all<host::ev::EditGroupReady>().empty());
  EXPECT_EQ(v.text(), "abc");
}

TEST(EditorViewMoves, ASelectionReachingBeforeTheWindowIsDeletedByTheHost) {
  KeysWindowView v("abc def", 100, true);
  // The host placed the anchor before the window; a word deletion deletes the selection there.
  v.view.set_selection_from_host(90, 104);
  v.events.clear();
  v.view.delete_by_unit(false, navigation::CaretUnit::Word);
  const auto beyond = v.all<host::ev::EditBeyondWindow>();
  ASSERT_EQ(beyond.size(), 1u);
  EXPECT_EQ(beyond[0].start, 90u);
  EXPECT_EQ(beyond[0].end, 104u);
  // The deletion travels as an InsertText command over 90 to 104, a range that starts ten bytes
  // before the window, so the view cannot apply it to its own text.
  EXPECT_TRUE(std::holds_alternative<host::cmd::InsertText>(beyond[0].command));
  EXPECT_EQ(v.text(), "abc def");
}

TEST(EditorViewMoves, ASelectionCollapsesToItsEndOrStart) {
  struct Case {
    const char* action;
    uint64_t head;
  } cases[] = {{"editor::MoveRight", 5}, {"editor::MoveLeft", 2}};
  // The arrow is used up by collapsing the selection: Right gives 5 and not 6, Left gives 2 and
  // not 1 or 4.
  for (const auto& c : cases) {
    KeysWindowView v("one two three");
    v.view.set_selection_from_host(2, 5);
    v.view.run_key_action(c.action);
    EXPECT_EQ(v.p().anchor, c.head) << c.action;
    EXPECT_EQ(v.p().head, c.head) << c.action;
  }
}

TEST(EditorViewMoves, EndOnASoftWrappedLineStaysAtTheUpperLinesEnd) {
  const std::string para = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi";
  // At a width of 220 the paragraph no longer fits on one line. The assertions on wrap below guard
  // this: if End reached para.size(), nothing would have wrapped and the test would prove nothing.
  KeysWindowView v(para, 0, false, 220);
  v.view.set_selection_from_host(0, 0);
  v.view.ensure_layout();
  const auto first = v.view.caret_rect_for(0);
  ASSERT_TRUE(first);
  ASSERT_TRUE(v.view.run_key_action("editor::MoveLineEnd"));
  const uint64_t wrap = v.p().head;
  ASSERT_GT(wrap, 0u);
  ASSERT_LT(wrap, para.size()) << "the paragraph should wrap at this width";
  // The wrap offset is both the end of the upper line and the start of the lower one. The affinity
  // holds that same offset to tell the view to draw the caret on the upper line; without it the
  // caret would have two possible places.
  EXPECT_EQ(v.view.record().caret_affinity, wrap);
  const auto at_end = v.view.caret_rect_for(wrap);
  ASSERT_TRUE(at_end);
  EXPECT_FLOAT_EQ(at_end->y, first->y);  // drawn on the upper line
  EXPECT_GT(at_end->x, first->x);
  // Home on that line goes back to its first offset.
  ASSERT_TRUE(v.view.run_key_action("editor::MoveLineStart"));
  EXPECT_EQ(v.p().head, 0u);
  // Offset 0 has just one place on screen, so the affinity must not outlive the move away from the
  // wrap.
  EXPECT_FALSE(v.view.record().caret_affinity);
}

TEST(EditorViewMoves, EndWithoutATreeStopsBeforeACarriageReturn) {
  KeysWindowView v("ab\r\ncd");
  v.view.set_selection_from_host(0, 0);
  // The line ends at 2, before "\r". Stopping at 3 would put the caret between the two bytes of
  // one line break.
  v.view.move_to_line_edge(true, false);
  EXPECT_EQ(v.p().head, 2u);
}

TEST(EditorViewMoves, UpOrDownLeavesAVerticalExitViewOnlyWithAnEmptySelectionAndNoShift) {
  struct Case {
    // "efgh" starts at offset 5, so 2 is on the first line and 6 on the last. An exit needs all of
    // these: no line left in that direction, anchor equal to head, and a plain move action.
    const char* action;
    uint64_t anchor, head;
    int exits;
  } cases[] = {
      {"editor::MoveUp", 2, 2, 1},    // mid-line on the first line
      {"editor::MoveDown", 6, 6, 1},  // on the last line
      {"editor::MoveUp", 6, 6, 0},    // a line above
      {"editor::MoveUp", 1, 2, 0},    // with a selection
      {"editor::SelectUp", 2, 2, 0},  // with Shift
  };
  for (const auto& c : cases) {
    KeysWindowView v("abcd\nefgh");
    v.view.set_vertical_exit(true);
    v.view.set_selection_from_host(c.anchor, c.head);
    v.events.clear();
    v.view.run_key_action(c.action);
    const auto exits = v.all<host::ev::VerticalExit>();
    ASSERT_EQ(exits.size(), static_cast<size_t>(c.exits)) << c.action << " " << c.head;
    // Direction is 1 for down and 0 for up.
    if (!exits.empty()) EXPECT_EQ(exits[0].direction, std::string(c.action) == "editor::MoveDown" ? 1 : 0);
  }
}

TEST(EditorViewKeys, EscapeEndsACompositionFirstAndPassesOnWithNothingToClose) {
  KeysWindowView v("abc");
  v.view.set_selection_from_host(0, 2);  // a selection keeps the pre-edit outside the window
  // The last argument makes "ni" a pre-edit and not committed text; a test further down passes
  // false to type a letter.
  v.view.replace_text_in_range(std::nullopt, "ni", std::nullopt, true);
  ASSERT_TRUE(v.view.record().composition);
  EXPECT_TRUE(v.view.run_key_action("kova_mark::Dismiss"));
  EXPECT_FALSE(v.view.record().composition);
  EXPECT_EQ(v.text(), "abc");  // dropped, not committed
  // False means the key was not used, which leaves Escape free for the elements around the editor.
  EXPECT_FALSE(v.view.run_key_action("kova_mark::Dismiss"));
}

TEST(EditorViewKeys, DeletionByLineAndWordInASourceWindow) {
  struct Case {
    const char* action;
    uint64_t caret;
    // "six" starts at 4 and "two" at 8 in a text of 11 bytes. From 8 the line deletion removes 4
    // to 8, from 11 the word deletion removes 8 to 11, and from 4 it removes 4 to 7, leaving the
    // space.
    std::string out;
  } cases[] = {
      {"editor::DeleteLineLeft", 8, "one\ntwo"},
      {"editor::DeleteWordLeft", 11, "one\nsix "},
      {"kova_mark::DeleteWordRight", 4, "one\n two"},
  };
  for (const auto& c : cases) {
    KeysWindowView v("one\nsix two");
    v.view.set_selection_from_host(c.caret, c.caret);
    ASSERT_TRUE(v.view.run_key_action(c.action));
    EXPECT_EQ(v.text(), c.out) << c.action;
  }
}

TEST(EditorKeyBindings, TheEditorsKeysWinInItsContextBesideTheDefaultShortcuts) {
  KeysBound keys;
  const auto& all = framework::App::get().keymap().bindings();
  const auto table = editing::editor_key_bindings();
  // Both sizes are asserted before the loop indexes the two lists. Adding or removing an editor
  // binding means changing 33 here and in the loop.
  ASSERT_EQ(table.size(), 33u);
  ASSERT_GE(all.size(), 33u);
  for (size_t i = 0; i < 33; ++i) {  // registered first, in the table's order
    EXPECT_EQ(framework::to_string(all[i].keys), table[i].keys) << i;
    EXPECT_EQ(all[i].action, table[i].action) << i;
    EXPECT_EQ(all[i].context.text(), "KovaMark") << i;
    EXPECT_FALSE(all[i].user) << i;
    EXPECT_TRUE(all[i].argument.is_null()) << i;
  }
  // What a key in the editor reaches once every binding of the launch is in.
  const std::pair<const char*, const char*> cases[] = {
      {"shift-enter", "kova_mark::SoftBreak"},        {"enter", "editor::Newline"},
      {"ctrl-backspace", "editor::DeleteWordLeft"},   {"ctrl-delete", "kova_mark::DeleteWordRight"},
      {"pageup", "editor::PageUp"},                   {"pagedown", "editor::PageDown"},
      {"shift-pageup", "kova_mark::SelectPageUp"},    {"shift-pagedown", "kova_mark::SelectPageDown"},
      {"escape", "kova_mark::Dismiss"},               {"tab", "editor::Indent"},
      {"ctrl-shift-v", "kova_mark::PastePlain"},      {"ctrl-enter", "kova_mark::ParagraphAfter"},
      {"ctrl-shift-enter", "kova_mark::ParagraphBefore"},
  };
  // The editor sits inside the workspace, so bindings of both contexts compete for a stroke and
  // the editor's has to win.
  const framework::ContextStack stack{"Workspace", "KovaMark"};
  for (const auto& [stroke, action] : cases) {
    const auto m = framework::App::get().keymap().match(*framework::parse_keystrokes(stroke), stack);
    ASSERT_TRUE(m.binding) << stroke;
    EXPECT_EQ(m.binding->action, action) << stroke;
  }
  // The editor's own eight, by full name, without a text of their own.
  const auto& registry = framework::App::get().actions();
  ASSERT_EQ(editing::kova_mark_actions().size(), 8u);
  for (const char* name : editing::kova_mark_actions()) {
    EXPECT_TRUE(std::string_view(name).starts_with("kova_mark::")) << name;
    EXPECT_TRUE(registry.contains(name)) << name;
    EXPECT_EQ(registry.description(name), "") << name;
  }
}

TEST(EditorKeyBindings, TheEditorsActionsIgnoreAnArgument) {
  for (const bool with_argument : {false, true}) {
    KeysWindowView v("one\nsix two");
    v.view.set_selection_from_host(4, 4);
    const framework::Json argument = with_argument ? framework::Json{{"count", 2}} : framework::Json();
    ASSERT_TRUE(framework::dispatch_action(&v.view, framework::Action{"kova_mark::DeleteWordRight", argument}));
    // One word goes in both runs, 4 to 7, so a count of 2 does not repeat the deletion.
    EXPECT_EQ(v.text(), "one\n two") << with_argument;
  }
}

// A clipboard that holds a text for a paste.
struct TextClipboard : platform::Clipboard {
  // No value means the clipboard holds no text, which is a separate case from an empty string.
  std::optional<std::string> text;
  std::optional<std::string> write_plain_text(const std::string&) override { return std::nullopt; }
  std::optional<std::string> write_html(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> read_plain_text() override { return text; }
  // The object registers itself as the process's clipboard for its lifetime, so two must not
  // overlap. The tests declare it before the view, which makes it outlive the view.
  TextClipboard() { platform::set_clipboard(this); }
  ~TextClipboard() override { platform::set_clipboard(nullptr); }
};

TEST(EditorKeyBindings, PastePlainInsertsTheClipboardsTextLiterally) {
  struct Case {
    std::optional<std::string> clip;
    const char* want;
  } cases[] = {
      // Lines joined by hard breaks, in the document's line endings.
      {"a\r\nb\rc", "xa  \nb\ncy"},
      {"**b**", "x\\*\\*b\\*\\*y"},  // escaped: shown as typed, not read as formatting
      {"", "xy"},
      {std::nullopt, "xy"},
  };
  for (const auto& c : cases) {
    TextClipboard clipboard;
    clipboard.text = c.clip;
    KeysWindowView v("xy");
    v.view.set_selection_from_host(1, 1);
    // The action counts as handled even with an empty clipboard or none; the text then just stays
    // "xy".
    ASSERT_TRUE(v.view.run_key_action("kova_mark::PastePlain"));
    EXPECT_EQ(v.text(), c.want) << c.clip.value_or("(none)");
  }
}

TEST(EditorKeyBindings, CtrlVPastesTheClipboardsLinesInTheDocumentsLineEndings) {
  constexpr const char* kTable = "| a | b |\n| --- | --- |\n| c | d |\n";
  struct Case {
    const char* name;
    std::string text;
    uint64_t caret;
    bool semantic;
    bool read_only;
    std::optional<std::string> clip;
    // Pasted line breaks take the form the document already uses: in "x\r\ny" the clipboard's
    // "a\nb" becomes "a\r\nb", followed by the document's own "\r\ny". A break at the end of the
    // clipboard text is kept.
    std::string want;
  } cases[] = {
      {"several lines", "xy", 1, true, false, "a\r\nb\rc\n", "xa\nb\nc\ny"},
      {"into a CR LF document", "x\r\ny", 1, true, false, "a\nb", "xa\r\nb\r\ny"},
      {"source view, CR LF", "x\r\ny", 1, false, false, "a\nb\r\n", "xa\r\nb\r\n\r\ny"},
      {"a pipe in a table cell is escaped", kTable, 27, true, false, "1|2",
       "| a | b |\n| --- | --- |\n| c1\\|2 | d |\n"},
      {"source view: the pipe as it is", kTable, 27, false, false, "1|2", "| a | b |\n| --- | --- |\n| c1|2 | d |\n"},
      {"an empty clipboard", "xy", 1, true, false, std::nullopt, "xy"},
      {"read-only", "xy", 1, true, true, "a", "xy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextClipboard clipboard;
    clipboard.text = c.clip;
    KeysWindowView v(c.text);
    (void)v.view.set_semantic(c.semantic);
    v.view.set_read_only(c.read_only);
    v.view.set_selection_from_host(c.caret, c.caret);
    v.view.ensure_layout();
    test::press(&v.view, "ctrl-v");
    EXPECT_EQ(v.text(), c.want);
    // Nothing is reported in any row, so an empty clipboard and a read-only view ignore the key
    // silently.
    EXPECT_TRUE(v.all<host::ev::StatusText>().empty());
    EXPECT_TRUE(v.all<host::ev::StatusError>().empty());
  }
}

TEST(EditorKeyBindings, TheSourceViewRunsTheEditingCommandsOnItsText) {
  struct Case {
    const char* keys;
    std::string text;
    uint64_t anchor, head;
    // Shift-Tab takes off the two spaces that Tab puts in, with the caret beyond them at 4. Ctrl-2
    // replaces the heading mark and does not add to it. Enter in a "\r\n" document inserts "\r\n",
    // so "a\r\nb" has two breaks after the "a".
    std::string want;
  } cases[] = {
      {"tab", "line\n", 0, 0, "  line\n"},
      {"shift-tab", "  line\n", 4, 4, "line\n"},
      {"ctrl-b", "a word b", 2, 6, "a **word** b"},
      {"ctrl-i", "a word b", 2, 6, "a *word* b"},
      {"ctrl-1", "Title\n", 0, 0, "# Title\n"},
      {"ctrl-2", "# Title\n", 3, 3, "## Title\n"},
      {"ctrl-shift-]", "item\n", 0, 0, "- item\n"},
      {"enter", "ab", 1, 1, "a\nb"},
      {"enter", "a\r\nb", 1, 1, "a\r\n\r\nb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " on " + c.text);
    KeysWindowView v(c.text);
    // Asserted because the rows would otherwise run in the semantic view and prove nothing about
    // the source view.
    ASSERT_TRUE(v.view.set_semantic(false));
    v.view.set_selection_from_host(c.anchor, c.head);
    v.view.ensure_layout();
    test::press(&v.view, c.keys);
    EXPECT_EQ(v.text(), c.want);
    EXPECT_TRUE(v.all<host::ev::StatusText>().empty());
    EXPECT_TRUE(v.all<host::ev::StatusError>().empty());
  }
}

TEST(EditorKeyBindings, ToolListsTheEditorsBindingsInOrder) {
  const auto r = test::run_process(test::kova_tool_binary(), {"keys", "--context", "KovaMark"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string want;
  // With a context given, the tool prints keys and action alone; without one, a third column
  // follows, as the checks on the full list below show.
  for (const auto& b : editing::editor_key_bindings()) want += std::string(b.keys) + "\t" + b.action + "\n";
  EXPECT_EQ(r.out, want);
  const auto every = test::run_process(test::kova_tool_binary(), {"keys"});
  ASSERT_EQ(every.exit_code, 0) << every.err;
  EXPECT_TRUE(every.out.starts_with("left\teditor::MoveLeft\tKovaMark\n")) << every.out.substr(0, 200);
  EXPECT_NE(every.out.find("ctrl-shift-v\tkova_mark::PastePlain\t"), std::string::npos);
}

// A real host over a file, in an offscreen window.
struct KeysHostedEditor : ::testing::Test {
  KeysBound keys;
  test::TempDir dir;
  std::filesystem::path path;
  KovaMark view;
  // Declared after the view, so the harness is destroyed before the view it was given.
  std::unique_ptr<host::HostHarness> h;
  std::vector<KovaMarkEvent> events;
  void open(const std::string& text) {
    path = dir.write("doc.md", text);
    view.resize(640, 480);
    view.show();
    // Subscribing before the harness exists also records events from loading the document, so
    // tests that count events clear the list first.
    view.subscribe([this](const KovaMarkEvent& e) { events.push_back(e); });
    h = std::make_unique<host::HostHarness>(path, std::nullopt, host::HostOptions{}, &view);
    ASSERT_TRUE(h->ok()) << h->error();
    view.setFocus();
    view.ensure_layout();
  }
  std::string source() { return *h->source(0, UINT64_MAX); }
  const host::LocalProjection& p() const { return view.record().projection; }
};

TEST_F(KeysHostedEditor, CtrlBackspaceRightAfterTypingDeletesTheTypedWord) {
  open("# Title\n\nSome text.\n");
  const uint64_t end = std::string("# Title\n\nSome text.").size();
  // The caret goes before the final line break, at 19. Typing adds eight bytes, and the deletion
  // must take just "bar" and keep the space before it.
  view.set_selection_from_host(end, end);
  view.ensure_layout();
  // No paint between typing and the key: the tree of the last layout is of the old text.
  test::type_text(&view, " foo bar");
  test::press(&view, "ctrl-backspace");
  ASSERT_TRUE(h->wait());
  EXPECT_EQ(source(), "# Title\n\nSome text. foo \n");
}

TEST_F(KeysHostedEditor, ArrowsHomeEndAndShiftSelectionsMoveLikeAUserExpects) {
  // The three lines span 0 to 3, 5 to 11 and 13 to 16, and the text has 17 bytes. From 3, Down
  // keeps the column and lands on 5 + 3 = 8; from 0, two Shift-Downs go to 5 and then 13. Each
  // press starts from the state the one before it left, so the order matters.
  const std::string doc = "abc\n\nabcdef\n\nxyz\n";
  open(doc);
  // With the whole document in the view, the last Down is reported as a document edge; in a
  // partial window it would be passed to the host instead.
  ASSERT_FALSE(view.windowed());
  view.set_selection_from_host(0, 0);
  view.ensure_layout();
  test::press(&view, "end");
  EXPECT_EQ(p().head, 3u);
  test::press(&view, "down");  // the same x on the next line
  EXPECT_EQ(p().head, 8u);
  test::press(&view, "shift-end");
  EXPECT_EQ(p().anchor, 8u);
  EXPECT_EQ(p().head, 11u);
  test::press(&view, "left");  // collapses to the selection's start
  EXPECT_EQ(p().anchor, 8u);
  EXPECT_EQ(p().head, 8u);
  test::press(&view, "shift-home");
  EXPECT_EQ(p().head, 5u);
  test::press(&view, "ctrl-home");
  EXPECT_EQ(p().head, 0u);
  EXPECT_EQ(p().anchor, 0u);
  test::press(&view, "shift-down shift-down");
  EXPECT_EQ(p().anchor, 0u);
  EXPECT_EQ(p().head, 13u);
  test::press(&view, "ctrl-right");  // collapses to the selection's end first
  EXPECT_EQ(p().head, 13u);
  test::press(&view, "ctrl-right");
  EXPECT_EQ(p().head, 16u);
  test::press(&view, "ctrl-shift-left");
  EXPECT_EQ(p().anchor, 16u);
  EXPECT_EQ(p().head, 13u);
  test::press(&view, "ctrl-end");
  EXPECT_EQ(p().head, doc.size() - 1);  // the last line's end: typed text goes where the caret shows
  events.clear();
  test::press(&view, "down");  // nothing below the last line of the document
  int edge = 0;
  for (const auto& e : events) edge += std::holds_alternative<host::ev::DocumentEdgeReached>(e);
  EXPECT_EQ(edge, 1);
}

// Records the commands the view runs; line breaks become "\n".
struct KeysRecordingLayer : CommandLayer {
  std::vector<size_t> commands;
  host::EditResult<host::EditPlan> apply_command(const host::WindowModel& model, uint64_t anchor, uint64_t head,
                                                 const host::EditorCommand& command, bool semantic) override {
    // The index is stored before a break command is swapped for an insertion, so the list shows
    // what the key asked for and not what was run in its place.
    commands.push_back(command.index());
    if (std::holds_alternative<host::cmd::SplitBlock>(command) || std::holds_alternative<host::cmd::SoftBreak>(command) ||
        std::holds_alternative<host::cmd::InsertNewline>(command))
      return CommandLayer::apply_command(model, anchor, head, host::cmd::InsertText{"\n"}, semantic);
    return CommandLayer::apply_command(model, anchor, head, command, semantic);
  }
};

TEST_F(KeysHostedEditor, EnterSplitsTheBlockShiftEnterBreaksAndKeysWithTextStillType) {
  KeysRecordingLayer layer;
  open("Some text.\n");
  view.set_command_layer(layer);
  view.set_selection_from_host(4, 4);
  view.ensure_layout();
  test::press(&view, "enter");
  // The typed letter reaches the document but is missing from the recorded commands, so plain
  // typing does not pass through apply_command.
  test::type_text(&view, "x");
  test::press(&view, "shift-enter");
  ASSERT_TRUE(h->wait());
  EXPECT_EQ(source(), "Some\nx\n text.\n");
  const std::vector<size_t> expected{host::EditorCommand(host::cmd::SplitBlock{}).index(),
                                     host::EditorCommand(host::cmd::SoftBreak{}).index()};
  EXPECT_EQ(layer.commands, expected);
  // The layer is a local object while the view belongs to the fixture and lives longer, so the
  // view must let go of it before the test ends.
  view.set_command_layer(command_layer());
}

// A table in a list item: Ctrl+Enter and Ctrl+Shift+Enter in a cell add a row below or above
// the caret's row, Tab in the last cell grows the table; typing lands in the new row's first cell.
struct KeysHostedTable : KeysHostedEditor {
  const std::string table = "- item\n\n  | a | b |\n  | --- | --- |\n  | c | d |\n";
  std::string press_in_cell(const char* key, const char* cell) {
    open(table);
    // Searching for the letter with its bar, as in "c |", finds the cell and puts the caret right
    // before its letter. The "x" typed after the key then shows where the caret went.
    const uint64_t at = table.find(cell);
    view.set_selection_from_host(at, at);
    view.ensure_layout();
    test::press(&view, key);
    test::type_text(&view, "x");
    EXPECT_TRUE(h->wait());
    return source();
  }
};

TEST_F(KeysHostedTable, CtrlEnterAddsARowBelowTheCaretsRow) {
  EXPECT_EQ(press_in_cell("ctrl-enter", "c |"), "- item\n\n  | a | b |\n  | --- | --- |\n  | c | d |\n  | x |  |\n");
}

TEST_F(KeysHostedTable, CtrlEnterInTheHeaderAddsTheRowAfterTheDelimiterLine) {
  // The new row goes below the delimiter line, because a Markdown table needs that line directly
  // under its header.
  EXPECT_EQ(press_in_cell("ctrl-enter", "a |"), "- item\n\n  | a | b |\n  | --- | --- |\n  | x |  |\n  | c | d |\n");
}

TEST_F(KeysHostedTable, CtrlShiftEnterAddsARowAboveTheCaretsRow) {
  EXPECT_EQ(press_in_cell("ctrl-shift-enter", "c |"),
            "- item\n\n  | a | b |\n  | --- | --- |\n  | x |  |\n  | c | d |\n");
}

TEST_F(KeysHostedTable, TabInTheLastCellGrowsTheTable) {
  EXPECT_EQ(press_in_cell("tab", "d |"), "- item\n\n  | a | b |\n  | --- | --- |\n  | c | d |\n  | x |  |\n");
}

TEST_F(KeysHostedEditor, UndoAndSelectAllKeysAskTheHost) {
  open("Some text.\n");
  events.clear();
  test::press(&view, "ctrl-z");
  test::press(&view, "ctrl-a");
  int undo = 0, all = 0;
  for (const auto& e : events) {
    // The view only asks: it raises one request for each key and leaves the work to the host.
    undo += std::holds_alternative<host::ev::UndoRequested>(e);
    all += std::holds_alternative<host::ev::SelectAllRequested>(e);
  }
  EXPECT_EQ(undo, 1);
  EXPECT_EQ(all, 1);
}

TEST_F(KeysHostedEditor, PageDownMovesAboutAPage) {
  std::string doc;
  // Forty paragraphs are far taller than the 480-pixel view, so the page step is not cut short by
  // the end of the document.
  for (int i = 0; i < 40; ++i) doc += "line " + std::to_string(i) + "\n\n";
  open(doc);
  ASSERT_FALSE(view.windowed());
  view.set_selection_from_host(0, 0);
  view.ensure_layout();
  const auto before = view.caret_rect_for(p().head);
  ASSERT_TRUE(before);
  const float visible = view.record().visible_bounds->height;
  test::press(&view, "pagedown");
  const auto after = view.caret_rect_for(p().head);
  ASSERT_TRUE(after);
  // The same rule as page_target_y: the visible height less one caret line, and never less than a
  // caret line.
  const float step = std::max(visible - before->height, before->height);
  // The caret lands on the line at (or, in a gap between paragraphs, next to) the aimed point.
  EXPECT_LE(after->y, before->y + step + 0.5f);
  // The lower bound allows two caret heights because the aimed point may fall in a gap between
  // paragraphs; the half pixel above covers rounding.
  EXPECT_GT(after->y, before->y + step - 2 * before->height);
}

}  // namespace
}  // namespace kova::editor_view

namespace kova::editor_view {
namespace {

// Down after typing starts from where the caret now stands, not from an x remembered before.
TEST(KeysGoal, TypingForgetsTheRememberedColumn) {
  // Actions are run by name here, so no key bindings are needed.
  KovaMark view;
  view.resize(600, 400);
  ASSERT_TRUE(view.install_host_window(hand_window("first line here\nsecond line here\n"), 1, true,
                                       host::Selection{15, 15}));
  view.ensure_layout();
  view.run_key_action("editor::MoveDown");  // remembers the end of the first line as its column
  view.run_key_action("editor::MoveUp");
  view.set_selection_from_host(0, 0);
  view.replace_text_in_range(std::nullopt, "x", std::nullopt, false);
  view.ensure_layout();
  view.run_key_action("editor::MoveDown");
  // After the "x" the second line starts at 17 and the caret stands one letter in, so Down should
  // land near 18, under the limit of 22. The remembered column, the end of a 15-letter line, would
  // put it near 32.
  EXPECT_LT(view.record().projection.head, 16u + 6);  // near the start of the second line
}

}  // namespace
}  // namespace kova::editor_view
