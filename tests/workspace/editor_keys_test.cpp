// The editor's keys in a real workspace window: every built-in keystroke, sent to the focused
// editor, reaches its action exactly once, and the keys that edit leave the session's text
// as a user expects.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>

#include "document_host/document_host.h"
#include "document_host/session_calls.h"
#include "editor_view/kova_mark.h"
#include "drivers.h"
#include "framework/actions.h"
#include "framework/element.h"
#include "platform/clipboard.h"
#include "shortcuts/shortcut_registry.h"
#include "temp_dir.h"
#include "themes/theme.h"
#include "app/fonts.h"
#include "editing/key_bindings.h"
#include "editing/quick_insert.h"
#include "quick_insert_panel/quick_insert_panel.h"
#include "widget_grab.h"
#include "editor_window_fixture.h"

namespace kova::workspace {
namespace {

// The helpers used below (window_with, editor, keys, text, settle, close_all) are inherited. In
// these tests window_with takes the document's text and the caret's offset in it, counted from 0.
class EditorKeysTest : public test::EditorWindowFixture {};

// The strokes come from the binding table itself, so a binding added there is checked here without
// touching this test. The document is not restored between strokes: each one acts on whatever the
// earlier ones left, which is why action names are compared and not text.
TEST_F(EditorKeysTest, EachKeystrokeReachesItsActionOnce) {
  auto* ws = window_with("alpha beta\n\ngamma delta\n\nepsilon\n", 3);
  auto* view = editor(ws);
  QWidget* root = ws->window_handle();
  // The listeners sit on the root, so they can see the editor's actions in the capture phase only
  // if the root is an ancestor of the editor.
  ASSERT_TRUE(root && root->isAncestorOf(view));
  std::vector<std::pair<std::string, std::string>> strokes;
  for (const auto& b : editing::editor_key_bindings()) strokes.emplace_back(b.keys, b.action);
  // Two of the editor's own actions come with default shortcuts only.
  strokes.emplace_back("ctrl-shift-v", "kova_mark::PastePlain");
  strokes.emplace_back("ctrl-enter", "kova_mark::ParagraphAfter");
  // A capture listener on the window sees every action first and lets it go on.
  std::vector<std::string> seen;
  for (const auto& [keys, action] : strokes)
    framework::on_action(
        root, action,
        [&seen](const framework::Action& a, const framework::DispatchContext&) {
          seen.push_back(a.name);
          return false;
        },
        framework::Phase::Capture);
  for (const auto& [keys, action] : strokes) {
    seen.clear();
    // An earlier stroke's action may have moved the focus, so each stroke starts by giving it back
    // to the editor.
    view->setFocus();
    test::press(view, keys);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), view) << keys;
    // Comparing the whole list catches both failures: a stroke that reaches nothing leaves it
    // empty, and one that is handled twice leaves two entries.
    EXPECT_EQ(seen, std::vector<std::string>{action}) << keys;
  }
}

TEST_F(EditorKeysTest, KeysThatEditLeaveTheExpectedText) {
  // Stands in for the system clipboard so the paste case has a known input. The CRLF in it is
  // deliberate: the expected "xone  \ntwoy\n" holds no carriage return, so the paste has to
  // normalise line ends as well as join the lines.
  struct Clipboard : platform::Clipboard {
    std::optional<std::string> write_plain_text(const std::string&) override { return std::nullopt; }
    std::optional<std::string> write_html(const std::string&, const std::string&) override { return std::nullopt; }
    std::optional<std::string> read_plain_text() override { return std::string("one\r\ntwo"); }
  } clipboard;
  platform::set_clipboard(&clipboard);
  // The caret is placed before the key is sent. In "alpha beta\n" offset 10 is the end of the
  // line, so ctrl-backspace removes offsets 6 to 10 and keeps the space; from offset 0 ctrl-delete
  // removes "alpha" and keeps the space too.
  struct Case {
    const char* text;
    uint64_t caret;
    const char* keys;
    const char* want;
  } cases[] = {
      {"ab\n", 1, "shift-enter", "a<br>b\n"},
      {"alpha beta\n", 0, "ctrl-delete", " beta\n"},
      {"alpha beta\n", 10, "ctrl-backspace", "alpha \n"},
      {"a\n", 1, "ctrl-enter", "a\n\n\n"},
      {"xy\n", 1, "ctrl-shift-v", "xone  \ntwoy\n"},  // a plain paste: lines joined by hard breaks
      {"ab\n", 1, "enter", "a\n\nb\n"},
  };
  for (const auto& c : cases) {
    auto* ws = window_with(c.text, c.caret);
    keys(ws, c.keys);
    EXPECT_EQ(text(ws), c.want) << c.keys << " on " << c.text;
    close_all();
  }
  // The stub is a local of this test, so it has to be unregistered before the function returns.
  // The loop uses EXPECT and not ASSERT, so a failing case still gets here.
  platform::set_clipboard(nullptr);
}

// The editing commands' keys in a window: block, line-break, inline-format and list commands,
// each read back from the session, then one Ctrl+Z gives the document back.
TEST_F(EditorKeysTest, CommandKeysEditTheDocumentAndUndoAtOnce) {
  // Equal anchor and head mean a plain caret; the inline formats use 2 to 6, which is "word" in "a
  // word b".
  struct Case {
    const char* text;
    uint64_t anchor, head;
    const char* key;
    const char* want;
  };
  // The offsets matter in the list rows. In "- a\n- b\n" 6 is just before "b", where backspace
  // joins the items, and 3 is the end of the first item, where delete does the same. The list-type
  // keys are pressed with the caret in the first item and must convert all three.
  const Case cases[] = {
      {"a\n", 1, 1, "ctrl-2", "## a\n"},
      {"## a\n", 4, 4, "ctrl-0", "a\n"},
      {"a\n", 1, 1, "ctrl-shift-q", "> a\n"},
      {"ab\n", 1, 1, "shift-enter", "a<br>b\n"},
      {"a\n\nb\n", 3, 3, "backspace", "ab\n"},
      {"a\n", 1, 1, "ctrl-enter", "a\n\n\n"},
      {"a\n", 1, 1, "ctrl-shift-enter", "\n\na\n"},
      {"a word b\n", 2, 6, "ctrl-b", "a **word** b\n"},
      {"a word b\n", 2, 6, "ctrl-u", "a <u>word</u> b\n"},
      {"a word b\n", 2, 6, "alt-shift-5", "a ~~word~~ b\n"},
      {"a word b\n", 2, 6, "ctrl-`", "a `word` b\n"},
      {"- a\n- b\n- c\n", 1, 1, "ctrl-shift-[", "1. a\n2. b\n3. c\n"},
      {"1. a\n2. b\n3. c\n", 1, 1, "ctrl-shift-]", "- a\n- b\n- c\n"},
      {"- a\n- b\n- c\n", 1, 1, "ctrl-shift-x", "- [ ] a\n- [ ] b\n- [ ] c\n"},
      {"- a\n  - b\n", 9, 9, "shift-tab", "- a\n- b\n"},
      {"- a\n- b\n", 6, 6, "backspace", "- ab\n"},
      {"- a\n- b\n", 3, 3, "delete", "- ab\n"},
  };
  for (const Case& c : cases) {
    auto* ws = window_with(c.text, c.anchor);
    // window_with places a caret only, so the selection is made here and settled before the key
    // arrives.
    editor(ws)->set_selection_from_host(c.anchor, c.head);
    settle();
    keys(ws, c.key);
    EXPECT_EQ(text(ws), c.want) << c.key << " on " << c.text;
    // One undo has to restore the exact source, even where the command rewrote several lines, as
    // the list conversions do.
    keys(ws, "ctrl-z");
    EXPECT_EQ(text(ws), c.text) << c.key << " undone on " << c.text;
    close_all();
  }
}

// Two formats in a row keep the word selected; the code block and heading keys leave code and
// table rows alone.
TEST_F(EditorKeysTest, FormatsStackAndHeadingKeysLeaveCodeAndTables) {
  // The second key has only the selection left by the first to work on. If bold dropped or shifted
  // it, italic would not wrap the same word and "***word***" would not come out.
  auto* ws = window_with("a word b\n", 2);
  editor(ws)->set_selection_from_host(2, 6);
  settle();
  keys(ws, "ctrl-b");
  keys(ws, "ctrl-i");
  EXPECT_EQ(text(ws), "a ***word*** b\n");
  close_all();
  // Offset 5 is just after "x" inside the fence; offset 22 is just before "c", since the two rows
  // above take 10 characters each.
  for (const auto& [doc, caret] : {std::pair<const char*, uint64_t>{"```\nx\n```\n", 5},
                                   {"| a | b |\n| - | - |\n| c | d |\n", 22}}) {
    auto* w = window_with(doc, caret);
    keys(w, "ctrl-2");
    EXPECT_EQ(text(w), doc);
    close_all();
  }
}

TEST_F(EditorKeysTest, EscapeClosesTheCompletionListOverTheText) {
  auto* ws = window_with("a\n", 1);
  test::type_text(editor(ws), " :smi");
  settle();
  // Makes sure the list really opened; otherwise the check after Escape would pass without testing
  // anything.
  ASSERT_TRUE(editor(ws)->record().completion_open);
  keys(ws, "escape");
  EXPECT_FALSE(editor(ws)->record().completion_open);
  EXPECT_EQ(text(ws), "a :smi\n");
}

// The quick-insert panel in a window: found by its element id while open.
QWidget* quick_insert_panel(Workspace* ws) {
  // Gives null when the element is not found, is not a widget or is hidden. Qt counts a widget as
  // visible only when its window is shown, so tests that expect a panel here show the window
  // first.
  auto* w = qobject_cast<QWidget*>(framework::find_element(ws, "quick-insert-panel").object);
  return w && w->isVisible() ? w : nullptr;
}

TEST_F(EditorKeysTest, TheTriggerOpensTheQuickInsertPanelAndEscapeClosesIt) {
  auto* ws = window_with("x \n", 2);
  ws->window_handle()->show();
  test::type_text(editor(ws), "/");
  settle();
  ASSERT_TRUE(editor(ws)->record().quick_insert);
  ASSERT_NE(quick_insert_panel(ws), nullptr);
  // Down moves to the list row, Right cycles it; the text stays.
  keys(ws, "down right");
  // Groups and options count from 0, and each group keeps its own selected option: Down goes from
  // group 0 to group 1, then Right moves that group's option from 0 to 1.
  EXPECT_EQ(editor(ws)->record().quick_insert->selected_group, 1u);
  EXPECT_EQ(editor(ws)->record().quick_insert->selected_options[1], 1u);
  keys(ws, "escape");
  EXPECT_FALSE(editor(ws)->record().quick_insert);
  EXPECT_EQ(quick_insert_panel(ws), nullptr);
  EXPECT_EQ(text(ws), "x /\n");
}

// One lookup serves both option labels and the panel's message keys. Labels such as "3×2", "JS"
// and "H1" are expected back unchanged.
TEST(QuickInsertPanelTexts, TitleHelpAndOptionLabelsInEachLanguage) {
  struct Case {
    const char* language;
    const char* label;  // an option label, or a message key of the panel
    const char* want;
  } cases[] = {
      {"zh-CN", "quick_title", "快捷插入"},
      {"zh-TW", "quick_title", "快捷插入"},
      {"en-US", "quick_title", "Quick insert"},
      {"ja-JP", "quick_title", "クイック挿入"},
      {"en-US", "quick_keys", "↑↓ Category  ←→ Style\nEnter Insert  Esc Close"},
      {"zh-CN", "diagram_gantt", "甘特图"},
      {"zh-CN", "quick_inline", "行内"},
      {"zh-CN", "3×2", "3×2"},
      {"en-US", "JS", "JS"},
      {"en-US", "H1", "H1"},
      {"ja-JP", "quick_table", "表"},
      {"ja-JP", "quick_diagram", "図表"},
      {"ja-JP", "callout_note", "補足"},
      {"ja-JP", "diagram_stateDiagram", "状態図"},
      {"ja-JP", "diagram_erDiagram", "ER図"},
      {"zh-TW", "quick_emoji", "表情"},
      {"zh-TW", "diagram_sequenceDiagram", "時序圖"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quick_insert_panel::option_text(c.language, c.label), c.want) << c.language << " " << c.label;
}

// Walks every option of every group in four languages, so a new option or a longer translation
// that would overflow its box fails here. Widths are measured in the UI font at 13 pixels.
TEST(QuickInsertPanelTexts, EveryOptionLabelFitsItsBox) {
  QFont font(QString::fromStdString(fonts::ui_font_family()));
  font.setPixelSize(13);
  const QFontMetricsF metrics(font);
  for (const char* language : {"zh-CN", "zh-TW", "en-US", "ja-JP"}) {
    // The box width depends on the language, but must not drop below 90 in any of them.
    const float box = quick_insert_panel::option_label_width(language);
    EXPECT_GE(box, 90.0f) << language;
    for (const auto& g : quick_insert::groups())
      for (const auto& o : g.options) {
        const QString shown = QString::fromStdString(quick_insert_panel::option_text(language, o.label));
        EXPECT_LE(metrics.horizontalAdvance(shown), box) << language << " " << o.label;
      }
  }
}

TEST_F(EditorKeysTest, FocusLeavingTheEditorClosesTheQuickInsertPanel) {
  auto* ws = window_with("x \n", 2);
  ws->window_handle()->show();
  editor(ws)->setFocus();
  test::type_text(editor(ws), "/");
  settle();
  ASSERT_TRUE(editor(ws)->record().quick_insert);
  // Without real focus, clearFocus would change nothing and the checks below would not be about
  // losing focus.
  ASSERT_TRUE(editor(ws)->hasFocus());
  editor(ws)->clearFocus();
  settle();
  EXPECT_FALSE(editor(ws)->record().quick_insert);
  EXPECT_EQ(quick_insert_panel(ws), nullptr);
  EXPECT_EQ(text(ws), "x /\n");
}

TEST_F(EditorKeysTest, TheTriggerOpensNothingWhereQuickInsertIsOff) {
  // Each row has one reason to refuse. In "a `b c` d" the caret at 5 follows a space, as in the
  // rows that end in "x ", so the code span is what must stop the panel. The string "true" must
  // not count as the boolean.
  struct Case {
    const char* name;
    nlohmann::ordered_json settings;
    const char* text;
    uint64_t caret;
  } cases[] = {
      {"after a letter", nlohmann::ordered_json::object(), "x\n", 1},
      {"inside inline code", nlohmann::ordered_json::object(), "a `b c` d\n", 5},
      {"disabled", {{"quickInsertEnabled", false}}, "x \n", 2},
      {"enabled as text", {{"quickInsertEnabled", "true"}}, "x \n", 2},
      {"another trigger", {{"quickInsertTrigger", "、"}}, "x \n", 2},
  };
  for (const auto& c : cases) {
    // Applied before the window opens, so the editor runs under this row's settings from the
    // start.
    use_settings(c.settings);
    auto* ws = window_with(c.text, c.caret);
    test::type_text(editor(ws), "/");
    settle();
    EXPECT_FALSE(editor(ws)->record().quick_insert) << c.name;
    close_all();
  }
}

// The panel opens on the first option of the heading group, so Enter alone gives level one and
// Right then Enter level two. Down once reaches the bullet list, four times the quote. The typed
// "/" disappears, while the space before it stays.
TEST_F(EditorKeysTest, ChoosingAnOptionReplacesTheTrigger) {
  struct Case {
    const char* name;
    const char* text;
    uint64_t caret;
    const char* keys;  // after the trigger
    const char* want;
  } cases[] = {
      {"heading by Enter", "title \n", 6, "enter", "# title \n"},
      {"second level", "title \n", 6, "right enter", "## title \n"},
      {"bullet list", "item \n", 5, "down enter", "- item \n"},
      {"quote", "said \n", 5, "down down down down enter", "> said \n"},
  };
  for (const auto& c : cases) {
    auto* ws = window_with(c.text, c.caret);
    test::type_text(editor(ws), "/");
    settle();
    ASSERT_TRUE(editor(ws)->record().quick_insert) << c.name;
    keys(ws, c.keys);
    EXPECT_EQ(text(ws), c.want) << c.name;
    EXPECT_FALSE(editor(ws)->record().quick_insert) << c.name;
    close_all();
  }
}

TEST_F(EditorKeysTest, ClickingARowAndAnArrowOfTheQuickInsertPanel) {
  auto* ws = window_with("title \n", 6);
  ws->window_handle()->show();
  test::type_text(editor(ws), "/");
  settle();
  auto* panel = qobject_cast<framework::Surface*>(quick_insert_panel(ws));
  ASSERT_NE(panel, nullptr);
  // The clicks are made by calling the hit boxes' handlers directly, so the boxes must be built
  // before they are looked up.
  panel->rebuild_hit_boxes();
  // The heading row's next arrow: H2, and the row stays selected.
  const auto* next = panel->hit_boxes().find("quick-next", 0);
  ASSERT_NE(next, nullptr);
  next->on_click();
  settle();
  EXPECT_EQ(editor(ws)->record().quick_insert->selected_options[0], 1u);
  // The arrow changed the panel, so the boxes are built again and the row is looked up afresh.
  // Clicking the row inserts the option now selected, H2, not the first one.
  panel->rebuild_hit_boxes();
  const auto* row = panel->hit_boxes().find("quick-insert-option", 0);
  ASSERT_NE(row, nullptr);
  row->on_click();
  settle();
  EXPECT_EQ(text(ws), "## title \n");
  EXPECT_EQ(quick_insert_panel(ws), nullptr);
}

// Screenshots of the open panel in the light and dark themes; written where KOVA_TEST_SHOTS
// points, else into the test's folder.
TEST_F(EditorKeysTest, QuickInsertPanelScreenshots) {
  const char* shots = std::getenv("KOVA_TEST_SHOTS");
  for (bool dark : {false, true}) {
    // The theme is a global, set before the window is created so that everything in it is drawn
    // with it; the light theme is put back after the loop.
    framework::App::get().set_global<Theme>(Theme::builtin(dark));
    auto* ws = window_with("Some text \n", 10);
    ws->window_handle()->resize(900, 700);
    ws->window_handle()->show();
    settle();
    test::type_text(editor(ws), "/");
    settle();
    keys(ws, "down down right");
    auto* panel = quick_insert_panel(ws);
    ASSERT_NE(panel, nullptr);
    const std::string name = dark ? "quick-insert-dark" : "quick-insert-light";
    const std::filesystem::path dir = shots ? std::filesystem::path(shots) : dir_.path();
    // The checks are that the images can be written; their pixels are not compared with a
    // reference.
    EXPECT_TRUE(test::grab_png(panel, dir / (name + ".png")));
    EXPECT_TRUE(test::grab_png(ws->window_handle(), dir / (name + "-window.png")));
    close_all();
  }
  framework::App::get().set_global<Theme>(Theme::builtin(false));
}

}  // namespace
}  // namespace kova::workspace

namespace kova {
namespace {

// Text typed while an undo is still running is drawn once the undo lands: the view keeps the
// height of all it shows, and the blocks below the edit stay on screen.
class UndoRedrawTest : public test::EditorWindowFixture {};

// Offset 22 is the end of "Bravo two.", so the edit has a block below it that a view cut short
// would hide. The text alone could be right while the view is too small, so both are checked.
TEST_F(UndoRedrawTest, TextTypedRightAfterAnUndoIsDrawnWithTheBlocksBelow) {
  const std::string doc = "Alpha one.\n\nBravo two.\n\nCharlie three.\n";
  for (bool quick : {false, true}) {
    SCOPED_TRACE(quick ? "typed while the undo runs" : "typed after the undo");
    auto* ws = window_with(doc, 22);
    ws->window()->resize(1000, 700);
    ws->window()->show();
    settle();
    keys(ws, "type: bakamo");
    foreground().advance(framework::Millis(1000));
    settle();
    test::press(editor(ws), "ctrl-z");
    // The one difference between the passes: in the quick pass the new text is typed without
    // letting the undo finish first.
    if (!quick) settle();
    test::type_text(editor(ws), " bukumu");
    settle();
    // Two seconds in steps of 100 ms, with a render in each, give late redraws time to land before
    // the height is read.
    for (int i = 0; i < 20; ++i) {
      foreground().advance(framework::Millis(100));
      settle();
      ws->render();
      test::process_events();
    }
    EXPECT_EQ(text(ws), "Alpha one.\n\nBravo two. bukumu\n\nCharlie three.\n");
    auto* view = editor(ws);
    const auto laid = view->laid_out_height();
    ASSERT_TRUE(laid);
    // The cast drops any fraction and the added 1 allows one pixel of rounding: for a laid-out
    // height of 300.7 a view of 299 passes and one of 298 fails.
    EXPECT_GE(view->height() + 1, static_cast<int>(*laid)) << "the view is cut short";
    close_all();
  }
}

}  // namespace
}  // namespace kova
