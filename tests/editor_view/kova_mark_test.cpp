// The editor view over a window installed by hand (the budgets and the queue) and over a real
// host in an offscreen window (typing, composition, input-method queries).
#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

#include "document_session/structure_calls.h"

#include "document_host/harness.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "themes/color.h"
#include "hand_window.h"
#include "editor_view/emoji_trigger.h"
#include "kova_mark/table_inline.h"
#include "temp_dir.h"

namespace kova::editor_view {
namespace {

using host::KovaMarkEvent;

// A view holding one window of `text` that starts at document offset `from`, recording events.
struct LoneView {
  KovaMark view;
  std::vector<KovaMarkEvent> events;
  explicit LoneView(std::string text, uint64_t from = 0, std::string document = "doc") {
    view.resize(600, 400);
    view.set_event_sink([this](host::HostedView&, KovaMarkEvent e) { events.push_back(std::move(e)); });
    EXPECT_TRUE(
        view.install_host_window(hand_window(std::move(text), from, 1, 1, std::move(document)), 1, true, std::nullopt));
  }
  const std::string& text() const { return *view.record().projection.window_model->text; }
  template <class E>
  std::vector<E> all() const {
    std::vector<E> out;
    for (const auto& e : events)
      if (auto* v = std::get_if<E>(&e)) out.push_back(*v);
    return out;
  }
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& s : all<host::ev::StatusText>()) out.push_back(s.text);
    for (const auto& s : all<host::ev::StatusError>()) out.push_back(s.text);
    return out;
  }
};

TEST(EditorViewText, Utf16OffsetsBecomeCharacterBoundaries) {
  struct Case {
    std::string text;
    uint64_t utf16, byte;
  } cases[] = {
      {"a\xF0\x9F\x98\x80" "b", 1, 1},   // before the emoji
      {"a\xF0\x9F\x98\x80" "b", 2, 1},   // between its two units: its start
      {"a\xF0\x9F\x98\x80" "b", 3, 5},
      {"a\xF0\x9F\x98\x80" "b", 99, 6},  // past the end: the length
      {"\xE4\xBD\xA0\xE5\xA5\xBD", 1, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_to_byte(c.text, c.utf16), c.byte) << c.utf16;
  EXPECT_EQ(byte_to_utf16("a\xF0\x9F\x98\x80" "b", 5), 3u);
  EXPECT_EQ(byte_to_utf16("a\xF0\x9F\x98\x80" "b", 6), 4u);
}

TEST(EditorViewText, PipesTypedIntoACellAreEscaped) {
  struct Case {
    std::string document;
    uint64_t at;
    std::string typed, out;
  } cases[] = {
      {"", 0, "a|b", "a\\|b"},
      {"a\\", 2, "|", "|"},            // after one backslash the pipe is already escaped
      {"", 0, "a\\|b", "a\\|b"},
      {"a\\\\", 3, "|", "\\|"},     // after two the pipe is escaped again
  };
  for (const auto& c : cases) EXPECT_EQ(table_inline::escape_pipes(c.document, c.at, c.typed), c.out) << c.typed;

  const std::string table = "| h1 | h2 |\n|----|----|\n| ab | cd |\n";
  LoneView v(table);
  const uint64_t in_cell = table.find("ab") + 1;
  v.view.set_selection_from_host(in_cell, in_cell);
  v.view.replace_text_in_range(std::nullopt, "|", std::nullopt, false);
  EXPECT_NE(v.text().find("| a\\|b | cd |"), std::string::npos) << v.text();
  EXPECT_EQ(v.view.record().projection.head, in_cell + 2);
  // Outside a table the pipe stays as typed.
  LoneView plain("ab");
  plain.view.set_selection_from_host(1, 1);
  plain.view.replace_text_in_range(std::nullopt, "|", std::nullopt, false);
  EXPECT_EQ(plain.text(), "a|b");
}

TEST(EditorViewText, OneCharacterPastTheGroupBudgetIsHandedOver) {
  struct Case {
    uint64_t length;
    bool handed_over;
  } cases[] = {{32767, false}, {32768, true}};
  for (const auto& c : cases) {
    LoneView v(std::string(c.length, 'a'));
    v.view.replace_text_in_range(std::nullopt, "x", std::nullopt, false);
    const auto& p = v.view.record().projection;
    EXPECT_EQ(p.host_ahead, c.handed_over) << c.length;
    EXPECT_EQ(v.text().size(), c.handed_over ? c.length : c.length + 1) << c.length;
    EXPECT_EQ(v.all<host::ev::HandoverGroupReady>().size(), c.handed_over ? 1u : 0u);
    EXPECT_EQ(v.all<host::ev::EditGroupReady>().size(), c.handed_over ? 0u : 1u);
    EXPECT_TRUE(v.statuses().empty());
  }
}

TEST(EditorViewText, MarkedTextPastTheLocalBudgetIsRefused) {
  LoneView v(std::string(1048576 - 10, 'a'));
  v.view.replace_text_in_range(std::nullopt, std::string(11, 'b'), std::nullopt, true);
  ASSERT_EQ(v.statuses().size(), 1u);
  EXPECT_EQ(v.statuses()[0], "编辑超过局部窗口预算，需要由宿主提交并重新分配窗口");
  EXPECT_FALSE(v.view.record().projection.marked);
  EXPECT_EQ(v.text().size(), 1048576u - 10);
}

TEST(EditorViewText, PreeditBudgetKeepsTheSelection) {
  struct Case {
    uint64_t bytes;
    bool accepted;
  } cases[] = {{65536, true}, {65537, false}};
  for (const auto& c : cases) {
    LoneView v("hello world");
    v.view.set_selection_from_host(0, 5);  // a selection: the pre-edit is kept outside the window
    v.view.replace_text_in_range(std::nullopt, std::string(c.bytes, 'z'), std::nullopt, true);
    EXPECT_EQ(v.view.record().composition.has_value(), c.accepted) << c.bytes;
    const auto statuses = v.statuses();
    if (c.accepted)
      EXPECT_TRUE(statuses.empty());
    else
      ASSERT_EQ(statuses, std::vector<std::string>{"预编辑文字超过 64 KiB 预算，原选区已保留"});
    EXPECT_EQ(v.text(), "hello world");
    EXPECT_EQ(v.view.record().projection.anchor, 0u);
    EXPECT_EQ(v.view.record().projection.head, 5u);
  }
}

TEST(EditorViewText, ThreeCharactersAreThreeGroupsOfOneLabelSentOneAtATime) {
  LoneView v("");
  for (const char* c : {"a", "b", "c"}) v.view.replace_text_in_range(std::nullopt, c, std::nullopt, false);
  const auto& p = v.view.record().projection;
  ASSERT_EQ(p.edit_history.size(), 3u);
  for (const auto& e : p.edit_history) EXPECT_EQ(e.group_label, p.edit_history.front().group_label);
  EXPECT_NE(p.edit_history[0].host_label, p.edit_history[1].host_label);
  ASSERT_EQ(v.all<host::ev::EditGroupReady>().size(), 1u);
  EXPECT_TRUE(v.view.confirm_edit_group(p.edit_history.front().host_label, 2));
  ASSERT_EQ(v.all<host::ev::EditGroupReady>().size(), 2u);
  EXPECT_EQ(v.all<host::ev::EditGroupReady>()[1].group.edits[0].text, "b");
  EXPECT_EQ(v.text(), "abc");
}

TEST(EditorViewText, ConfirmationsAreMatchedByLabelAndRevision) {
  LoneView v("");  // base revision 1
  v.view.replace_text_in_range(std::nullopt, "a", std::nullopt, false);
  v.view.replace_text_in_range(std::nullopt, "b", std::nullopt, false);
  const auto& p = v.view.record().projection;
  const std::string first = p.edit_history[0].host_label, second = p.edit_history[1].host_label;
  EXPECT_FALSE(v.view.confirm_edit_group(second, 2));  // not the front group
  EXPECT_FALSE(v.view.confirm_edit_group(first, 0));   // below the base revision
  EXPECT_FALSE(v.view.confirm_edit_group(first, 1));   // equal: only for a hand-over
  EXPECT_EQ(p.edit_history.size(), 2u);
  EXPECT_TRUE(v.view.confirm_edit_group(first, 2));
  EXPECT_TRUE(v.view.confirm_edit_group(first, 2));    // repeated: accepted, nothing popped
  EXPECT_EQ(p.edit_history.size(), 1u);
  EXPECT_EQ(v.all<host::ev::EditGroupReady>().size(), 2u);
  EXPECT_TRUE(v.view.confirm_edit_group(second, 3));
  EXPECT_EQ(p.window_model->identity.revision, 3u);
  EXPECT_EQ(p.base_revision, 3u);
}

TEST(EditorViewText, TypingWhileAHandOverIsPendingLandsInOrder) {
  LoneView v(std::string(32768, 'a'));
  for (const char* c : {"x", "y", "z"}) v.view.replace_text_in_range(std::nullopt, c, std::nullopt, false);
  EXPECT_TRUE(v.statuses().empty());
  EXPECT_EQ(v.view.record().queued.size(), 2u);
  // The host commits the hand-over and installs the window that follows it.
  const auto handed = v.all<host::ev::HandoverGroupReady>();
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_TRUE(v.view.confirm_edit_group(handed[0].group.host_label, 2));
  // A smaller window now: what is typed next fits it.
  ASSERT_TRUE(v.view.install_host_window(hand_window("xaaaa", 0, 2), 2, true, host::Selection{1, 1}));
  EXPECT_EQ(v.text(), "xyzaaaa");
  EXPECT_EQ(v.view.record().projection.edit_history.size(), 2u);
  EXPECT_TRUE(v.view.record().queued.empty());
}

TEST(EditorViewText, GeometryAnswersNothingBetweenAnEditAndTheNextLayout) {
  LoneView v("hello");
  v.view.ensure_layout();
  EXPECT_TRUE(v.view.caret_rect_at(0));
  v.view.replace_text_in_range(std::nullopt, "x", std::nullopt, false);
  EXPECT_FALSE(v.view.record().layout_cache_matches_model());
  EXPECT_FALSE(v.view.caret_rect_at(0));
  EXPECT_FALSE(v.view.caret_rect_cached());
  EXPECT_FALSE(v.view.layout_position_at(30));
  v.view.ensure_layout();
  EXPECT_TRUE(v.view.caret_rect_at(0));
}

// A command layer whose rules all apply, recording what the view asked.
struct RuleLayer : CommandLayer {
  std::vector<std::string> asked;
  RuleAnswer marker_space_edit(const host::WindowModel& m, uint64_t anchor, uint64_t) override {
    asked.push_back("marker");
    const uint64_t ws = m.identity.window_start;
    return host::EditResult<host::EditPlan>(host::EditPlan{{{"- ", ws, anchor}}, std::nullopt, ws + 2, ws + 2});
  }
  RuleAnswer complete_fence_on_type(const host::WindowModel& m, uint64_t caret, const std::string&) override {
    asked.push_back("fence");
    const uint64_t at = m.identity.window_start + caret;
    return host::EditResult<host::EditPlan>(host::EditPlan{{{"`\n\n```", at, at}}, std::nullopt, at + 2, at + 2});
  }
  std::string code_content_prefix(const host::WindowModel&, uint64_t, uint64_t) override { return prefix; }
  std::string prefix;
};

TEST(EditorViewRules, TheTypingRulesTakeTheirKeysAsTheirOwnGroups) {
  struct Case {
    const char* name;
    std::string text, typed;
    uint64_t caret;
    const char* kind;    // the group label's kind word
    const char* result;  // the window text after
  } cases[] = {
      {"a space after a list marker", "*", " ", 1, "popover", "- "},
      {"a third backtick", "``", "`", 2, "code-block", "```\n\n```"},
  };
  for (const auto& c : cases) {
    LoneView v(c.text);
    RuleLayer layer;
    v.view.set_command_layer(layer);
    v.view.set_selection_from_host(c.caret, c.caret);
    v.view.replace_text_in_range(std::nullopt, c.typed, std::nullopt, false);
    EXPECT_EQ(v.text(), c.result) << c.name;
    const auto& history = v.view.record().projection.edit_history;
    ASSERT_EQ(history.size(), 1u) << c.name;
    EXPECT_NE(history[0].group_label.find(std::string(":") + c.kind + ":"), std::string::npos) << history[0].group_label;
    EXPECT_TRUE(v.statuses().empty()) << c.name;
  }
}

TEST(EditorViewRules, ALineBreakInCodeInsideContainersCarriesTheirPrefix) {
  LoneView v("> ```\n> a\n> ```\n");
  RuleLayer layer;
  layer.prefix = "> ";
  v.view.set_command_layer(layer);
  v.view.set_selection_from_host(9, 9);  // after "a"
  v.view.replace_text_in_range(std::nullopt, "\nb", std::nullopt, false);
  EXPECT_EQ(v.text(), "> ```\n> a\n> b\n> ```\n");
  EXPECT_EQ(v.view.record().projection.head, 13u);
}

TEST(EditorViewRules, WithoutAMarkerTheRulesStandAside) {
  LoneView v("x");
  v.view.set_selection_from_host(1, 1);
  v.view.replace_text_in_range(std::nullopt, " ", std::nullopt, false);
  EXPECT_EQ(v.text(), "x ");
  ASSERT_EQ(v.view.record().projection.edit_history.size(), 1u);
  EXPECT_NE(v.view.record().projection.edit_history[0].group_label.find(":typing:"), std::string::npos);
}

TEST(EditorViewRules, ASpaceAfterABareMarkerNormalisesIt) {
  LoneView v("*");
  v.view.set_selection_from_host(1, 1);
  v.view.replace_text_in_range(std::nullopt, " ", std::nullopt, false);
  EXPECT_EQ(v.text(), "- ");
  EXPECT_EQ(v.view.record().projection.head, 2u);
}

TEST(EditorViewEmoji, ShortcodesBeforeTheCaret) {
  struct Case {
    const char* text;
    uint64_t caret;
    std::optional<std::string> code;
  } cases[] = {
      {"hi :smi", 7, "smi"},
      {"hi :smile:", 10, "smile"},          // the closing colon just typed
      {":+1", 3, "+1"},
      {"a:smile", 7, std::nullopt},         // a word character before the colon
      {"x :", 3, std::nullopt},             // nothing after the colon
      {"`a :smi`", 7, std::nullopt},        // inside inline code
      {"12:30", 5, std::nullopt},
      {"hi :日本", 10, "日本"},
  };
  for (const auto& c : cases) {
    auto text = std::make_shared<const std::string>(c.text);
    const auto window = parse::parse_window({}, text, {});
    auto found = emoji::shortcode_start_before(window, c.caret);
    if (c.code) {
      ASSERT_TRUE(found) << c.text;
      EXPECT_EQ(found->text, *c.code) << c.text;
    } else {
      EXPECT_FALSE(found) << c.text;
    }
  }
  std::string long_code(65, 'a');
  auto text = std::make_shared<const std::string>(":" + long_code);
  EXPECT_FALSE(emoji::shortcode_start_before(parse::parse_window({}, text, {}), text->size()));
}

TEST(EditorViewEmoji, TheIndexIsAskedForOnceAndRanksTheShortcode) {
  LoneView v("hi ");
  v.view.set_selection_from_host(3, 3);
  for (const char* c : {":", "s", "m"}) v.view.replace_text_in_range(std::nullopt, c, std::nullopt, false);
  EXPECT_EQ(v.all<host::ev::EmojiIndexWanted>().size(), 1u);
  ASSERT_TRUE(v.view.record().completion_open);
  EXPECT_EQ(v.view.record().completion_trigger, (std::pair<uint64_t, uint64_t>{3, 6}));
  auto index = std::make_shared<host::EmojiCatalogue>();
  auto add = [&](std::string unicode, std::string alias, std::vector<std::string> keywords, uint64_t order) {
    emoji_index::EmojiEntry e;
    e.key = std::move(unicode);
    e.names = {alias};
    e.keywords = std::move(keywords);
    e.order = order;
    e.label = std::move(alias);
    index->entries.push_back(std::move(e));
  };
  add("😀", "grinning", {"grinning", "face"}, 1);
  add("😄", "smile", {"smile", "happy"}, 2);
  v.view.receive_emoji_catalogue(index);
  auto found = v.view.emoji_completions();
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front().unicode(), "😄");
  v.view.replace_text_in_range(std::nullopt, " ", std::nullopt, false);
  EXPECT_FALSE(v.view.record().completion_open);
}

// A completion row shows the shortcode to type and the label in the interface language.
TEST(EditorViewEmoji, ARowShowsTheShortcodeAndTheInterfaceLanguagesLabel) {
  emoji_index::EmojiEntry e;
  e.key = "😄";
  e.names = {"smile", "happy"};
  e.label = "grinning face with smiling eyes";
  e.localized_label = "眯眼笑";
  struct Case {
    const char* language;
    std::string want;
  } cases[] = {
      {"en-US", "😄 :smile: grinning face with smiling eyes"},
      {"ja-JP", "😄 :smile: grinning face with smiling eyes"},
      {"zh-CN", "😄 :smile: 眯眼笑"},
      {"zh-TW", "😄 :smile: 眯眼笑"},
  };
  for (const Case& c : cases) EXPECT_EQ(emoji_menu_row_text(e, c.language), c.want) << c.language;
  // A label that only repeats the shortcode is not shown twice; no label, no trailing blank.
  e.label = "smile";
  EXPECT_EQ(emoji_menu_row_text(e, "en-US"), "😄 :smile:");
  e.localized_label.clear();
  EXPECT_EQ(emoji_menu_row_text(e, "zh-CN"), "😄 :smile:");
}

TEST(EditorViewSelection, SettingTheSelectionStartsANewLabelAndReportsIt) {
  LoneView v("abc");
  v.view.set_selection_from_host(1, 1);
  v.view.replace_text_in_range(std::nullopt, "x", std::nullopt, false);
  v.view.set_selection(0, 0, false);
  v.view.set_selection(4, 4, false);
  v.view.replace_text_in_range(std::nullopt, "y", std::nullopt, false);
  const auto& history = v.view.record().projection.edit_history;
  ASSERT_EQ(history.size(), 2u);
  EXPECT_NE(history[0].group_label, history[1].group_label);
  EXPECT_EQ(v.all<host::ev::SelectionChanged>().size(), 2u);
}

TEST(EditorViewSelection, ASelectionDuringACompositionCommitsItInstead) {
  LoneView v("hello world");
  v.view.set_selection_from_host(0, 5);
  v.view.replace_text_in_range(std::nullopt, "你", std::nullopt, true);  // a pre-edit over a selection
  ASSERT_TRUE(v.view.record().composition);
  const size_t reported = v.all<host::ev::SelectionChanged>().size();
  v.view.set_selection(8, 8, true);
  EXPECT_FALSE(v.view.record().composition);
  EXPECT_EQ(v.text(), "你 world");
  EXPECT_EQ(v.view.record().projection.head, 3u);  // after the committed text, not 8
  EXPECT_EQ(v.all<host::ev::SelectionChanged>().size(), reported);
}

TEST(EditorViewReset, BusyWithAnUnconfirmedGroupUnlessForced) {
  LoneView v("abc");
  v.view.replace_text_in_range(std::nullopt, "x", std::nullopt, false);
  EXPECT_EQ(v.view.reset_window(false).error().kind, EditWindowError::Kind::Busy);
  EXPECT_TRUE(v.all<host::ev::WindowReset>().empty());
  const host::WindowIdentity before = v.view.identity();
  ASSERT_TRUE(v.view.reset_window(true));
  EXPECT_TRUE(v.view.record().projection.edit_history.empty());
  EXPECT_EQ(v.view.record().projection.status, host::ProjectionStatus::Detached);
  EXPECT_EQ(v.text(), "");
  ASSERT_EQ(v.all<host::ev::WindowReset>().size(), 1u);
  EXPECT_EQ(v.all<host::ev::WindowReset>()[0].identity, before);
}

TEST(EditorViewRebase, AShiftedWindowKeepsItsLayout) {
  LoneView v("some text", 100);
  v.view.ensure_layout();
  ASSERT_TRUE(v.view.record().layout_cache_matches_model());
  auto& p = const_cast<host::LocalProjection&>(v.view.record().projection);
  p.host_ahead = true;  // the host holds edits made elsewhere
  ASSERT_TRUE(v.view.rebase_window(2, {{"12345", 10, 10}}));
  EXPECT_EQ(v.view.identity().window_start, 105u);
  EXPECT_TRUE(v.view.record().layout_cache_matches_model());  // re-keyed, no rebuild
  auto touching = v.view.rebase_window(3, {{"x", 106, 106}});
  ASSERT_FALSE(touching);
  EXPECT_EQ(touching.error().detail, host::kTouchingWindowMessage);
}

// Turns of the event loop until the window given ahead at `from` is laid out (its parse and
// its pieces each take turns of their own).
const markdown_render::RenderTree* pump_ahead(KovaMark& view, uint64_t from) {
  for (int i = 0; i < 500 && !view.tree_laid_out_ahead(from); ++i) QApplication::processEvents();
  return view.tree_laid_out_ahead(from);
}

// The layouts of a tree's text boxes.
std::set<const layout::ParagraphLayout*> text_layouts_of(const markdown_render::RenderTree& tree) {
  std::set<const layout::ParagraphLayout*> out;
  for (const auto& node : tree.nodes)
    if (const auto* box = std::get_if<markdown_render::TextBox>(&node)) out.insert(box->layout.get());
  return out;
}

// A window of `count` paragraphs, each long enough to wrap, with a heading now and then.
std::string long_window_text(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i % 10 == 0) text += "## Part " + std::to_string(i / 10) + "\n\n";
    text += "Paragraph " + std::to_string(i) +
            " runs on past the width of the view, with *emphasis*, `code` and a few more words to wrap.\n\n";
  }
  return text;
}

// A window given ahead is laid out once the current event is done; mounting it then takes its
// paragraphs from there and draws what a view that never saw it ahead draws. An ahead for
// another window goes when a window is mounted.
TEST(EditorViewAhead, AWindowLaidOutAheadLendsItsParagraphsAndDrawsTheSame) {
  const std::string next =
      "## Next\n\nA paragraph long enough to wrap over more than one line of the view, with *emphasis* and "
      "`code` in it, so its layout is worth keeping.\n\n- one\n- two\n\nThe end.\n";
  LoneView v("# First\n\nThe window shown now.\n", 0);
  v.view.ensure_layout();
  const uint64_t from = 29;
  v.view.lay_out_ahead(hand_window(next, from));
  EXPECT_TRUE(v.view.has_laid_out_ahead(from));
  EXPECT_FALSE(v.view.tree_laid_out_ahead(from));  // not in the event that gave it
  const markdown_render::RenderTree* ahead = pump_ahead(v.view, from);
  ASSERT_TRUE(ahead);
  std::set<const layout::ParagraphLayout*> laid_out;
  for (const auto& node : ahead->nodes)
    if (const auto* box = std::get_if<markdown_render::TextBox>(&node)) laid_out.insert(box->layout.get());
  ASSERT_FALSE(laid_out.empty());

  ASSERT_TRUE(v.view.install_host_window(hand_window(next, from), 2, true, std::nullopt));
  EXPECT_FALSE(v.view.has_laid_out_ahead(from));
  const auto& tree = *v.view.record().render_tree;
  size_t lent = 0, boxes = 0;
  for (const auto& node : tree.nodes)
    if (const auto* box = std::get_if<markdown_render::TextBox>(&node)) {
      ++boxes;
      lent += laid_out.count(box->layout.get());
    }
  EXPECT_EQ(lent, boxes);

  LoneView fresh(next, from);
  fresh.view.ensure_layout();
  EXPECT_TRUE(v.view.grab().toImage() == fresh.view.grab().toImage());

  v.view.lay_out_ahead(hand_window("Elsewhere.\n", 500));
  pump_ahead(v.view, 500);
  ASSERT_TRUE(v.view.has_laid_out_ahead(500));
  ASSERT_TRUE(v.view.install_host_window(hand_window("Another place.\n", 900), 3, true, std::nullopt));
  EXPECT_FALSE(v.view.has_laid_out_ahead(500));
}

// A comment taller than a page answers a point anywhere in its body with its label line: a page
// move that lands there again goes on to the line past the point instead of standing still.
std::string tall_comment_text() {
  std::string text = "Above the comment.\n\n<!---\n";
  for (int i = 0; i < 60; ++i) text += "a line of the comment's body, number " + std::to_string(i) + "\n";
  return text + "--->\n\nBelow the comment.\n\nThe last paragraph.\n";
}

TEST(EditorViewPaging, PageDownGoesOnPastACommentTallerThanThePage) {
  const std::string text = tall_comment_text();
  const uint64_t below = text.find("Below the comment.");
  LoneView v(text);
  v.view.ensure_layout();
  uint64_t last = 0;
  for (int i = 0; i < 8 && v.view.record().projection.head < below; ++i) {
    v.view.move_caret_page(true, false, 300.0f);
    v.view.ensure_layout();
    const uint64_t head = v.view.record().projection.head;
    ASSERT_GT(head, last) << "page " << i << " stood still at " << head;
    last = head;
  }
  EXPECT_GE(v.view.record().projection.head, below);
  // And back up: each page moves on until the first paragraph.
  for (int i = 0; i < 8 && v.view.record().projection.head > 0; ++i) {
    v.view.move_caret_page(false, false, 300.0f);
    v.view.ensure_layout();
    const uint64_t head = v.view.record().projection.head;
    ASSERT_LT(head, last) << "page up " << i << " stood still at " << head;
    last = head;
  }
}

// In a window of a larger document the host pages inside the window by a point.
TEST(EditorViewPaging, AHostPagePointInsideATallCommentGoesOnPastIt) {
  const std::string text = tall_comment_text();
  const uint64_t from = 1000, label = text.find("<!---"), below = text.find("Below the comment.");
  LoneView v(text, from);
  v.view.ensure_layout();
  const auto top = v.view.caret_rect_at(from + label), bottom = v.view.caret_rect_at(from + below);
  ASSERT_TRUE(top && bottom);
  const float inside = (top->y + bottom->y) / 2;
  v.view.place_caret_at_point(top->x, top->y + 1, false);
  ASSERT_EQ(v.view.record().projection.head, from + label);
  EXPECT_TRUE(v.view.page_caret_to_point(top->x, inside, false, true));
  const uint64_t landed = v.view.record().projection.head;  // on the line after it, at the goal column
  EXPECT_GE(landed, from + below);
  EXPECT_LE(landed, from + below + std::string_view("Below the comment.").size());
  EXPECT_TRUE(v.view.page_caret_to_point(top->x, inside, false, false));
  EXPECT_EQ(v.view.record().projection.head, from + label);
  // Past the window's last line there is nothing on in it: the host moves to the next window.
  v.view.place_caret_at_point(0, bottom->y + 1000, false);
  EXPECT_FALSE(v.view.page_caret_to_point(0, bottom->y + 2000, false, true));
}

// A window long enough to be laid out ahead in several pieces: the window mounted takes every
// paragraph from the layout done ahead and draws what a view that never saw it ahead draws.
TEST(EditorViewAhead, ALongWindowLaidOutAheadInPiecesDrawsTheSame) {
  const std::string next = long_window_text(120);  // about 12 KB: six pieces or so
  LoneView v("# First\n\nThe window shown now.\n", 0);
  v.view.ensure_layout();
  const uint64_t from = 29;
  v.view.lay_out_ahead(hand_window(next, from));
  const markdown_render::RenderTree* ahead = pump_ahead(v.view, from);
  ASSERT_TRUE(ahead);
  const auto laid_out = text_layouts_of(*ahead);
  ASSERT_TRUE(v.view.install_host_window(hand_window(next, from), 2, true, std::nullopt));
  const auto mounted = text_layouts_of(*v.view.record().render_tree);
  ASSERT_GT(mounted.size(), 100u);
  for (const auto* layout : mounted) EXPECT_TRUE(laid_out.count(layout));
  LoneView fresh(next, from);
  fresh.view.ensure_layout();
  EXPECT_EQ(v.view.record().content_height, fresh.view.record().content_height);
  EXPECT_TRUE(v.view.grab().toImage() == fresh.view.grab().toImage());
}

// A view mounted for a window another view stopped showing (it moved to another window, or
// closed) takes that view's paragraphs and draws what a view that laid the window out alone
// draws; typing in it then lays out only the paragraph typed in.
TEST(EditorViewShared, AWindowAnotherViewShowedLendsItsParagraphsAndDrawsTheSame) {
  enum class Leaves { ByInstall, ByClosing };
  for (const Leaves leaves : {Leaves::ByInstall, Leaves::ByClosing}) {
    SCOPED_TRACE(leaves == Leaves::ByInstall ? "install" : "close");
    // A document of its own, so nothing shown before lends to the view laid out alone.
    const std::string document = leaves == Leaves::ByInstall ? "shared-install" : "shared-close";
    const std::string text = long_window_text(30);
    auto alone = std::make_unique<LoneView>(text, 0, document);
    alone->view.ensure_layout();
    const QImage expected = alone->view.grab().toImage();
    const auto alone_layouts = text_layouts_of(*alone->view.record().render_tree);

    auto shown = std::make_unique<LoneView>(text, 0, document);
    shown->view.ensure_layout();
    const auto shown_layouts = text_layouts_of(*shown->view.record().render_tree);
    ASSERT_GT(shown_layouts.size(), 30u);
    for (const auto* layout : shown_layouts) ASSERT_FALSE(alone_layouts.count(layout));
    if (leaves == Leaves::ByInstall)
      ASSERT_TRUE(shown->view.install_host_window(hand_window("Further on.\n", text.size(), 1, 1, document), 2, true,
                                                  std::nullopt));
    else
      shown.reset();

    LoneView mounted(text, 0, document);
    mounted.view.ensure_layout();
    const auto taken = text_layouts_of(*mounted.view.record().render_tree);
    EXPECT_EQ(taken, shown_layouts);
    EXPECT_EQ(mounted.view.record().content_height, alone->view.record().content_height);
    EXPECT_TRUE(mounted.view.grab().toImage() == expected);

    const uint64_t at = text.find("Paragraph 12 ") + 11;
    mounted.view.set_selection(at, at, false);
    mounted.view.replace_text_in_range(std::nullopt, "x", std::nullopt, false);
    mounted.view.ensure_layout();
    ASSERT_NE(mounted.text().find("Paragraph 1x2 "), std::string::npos);
    size_t new_layouts = 0;
    for (const auto* layout : text_layouts_of(*mounted.view.record().render_tree))
      new_layouts += !taken.count(layout);
    EXPECT_EQ(new_layouts, 1u);
  }
}

// Installing the window given ahead takes its parse instead of parsing it again; a window at the
// same place with other text is parsed anew, and one installed before the work ahead ran stops it.
TEST(EditorViewAhead, TheWindowInstalledAfterLayingOutAheadIsNotParsedAgain) {
  const std::string next = long_window_text(30);
  LoneView v("# First\n\nThe window shown now.\n", 0);
  v.view.ensure_layout();
  const uint64_t from = 29;
  v.view.lay_out_ahead(hand_window(next, from));
  ASSERT_TRUE(pump_ahead(v.view, from));
  const host::WindowModel* parsed = v.view.model_laid_out_ahead(from);
  ASSERT_TRUE(parsed);
  ASSERT_TRUE(v.view.install_host_window(hand_window(next, from), 2, true, std::nullopt));
  EXPECT_EQ(v.view.record().projection.window_model.get(), parsed);

  // Ahead at the same place, but the window given then holds other text (an edit came between).
  const uint64_t after = from + next.size();
  v.view.lay_out_ahead(hand_window("Old text.\n", after));
  ASSERT_TRUE(pump_ahead(v.view, after));
  const host::WindowModel* stale = v.view.model_laid_out_ahead(after);
  ASSERT_TRUE(v.view.install_host_window(hand_window("New text.\n", after), 3, true, std::nullopt));
  EXPECT_NE(v.view.record().projection.window_model.get(), stale);
  EXPECT_EQ(v.text(), "New text.\n");

  // Given ahead and installed before any of the work ran.
  v.view.lay_out_ahead(hand_window(next, 5000));
  ASSERT_TRUE(v.view.install_host_window(hand_window(next, 5000), 4, true, std::nullopt));
  EXPECT_EQ(v.text(), next);
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  EXPECT_FALSE(v.view.has_laid_out_ahead(5000));
  LoneView fresh(next, 5000);
  fresh.view.ensure_layout();
  v.view.ensure_layout();
  EXPECT_TRUE(v.view.grab().toImage() == fresh.view.grab().toImage());
}

// The pane mounts the windows around the one shown in views of their own: such a view is laid
// out once, at the width the pane places it at, and draws what a view laid out at install and
// again at that width draws. The window shown before an install lends its paragraphs to the
// next layout of the same text.
TEST(EditorViewAhead, AViewThePaneMountsIsLaidOutOnceWhenPlaced) {
  const std::string text = long_window_text(20);
  KovaMark placed;
  placed.set_primary(false);
  placed.lay_out_once_placed();
  ASSERT_TRUE(placed.install_host_window(hand_window(text, 0), 1, true, std::nullopt));
  EXPECT_EQ(placed.layouts_built(), 0u);  // not at the width of a view not placed yet
  placed.resize(600, 400);
  placed.ensure_layout();
  EXPECT_EQ(placed.layouts_built(), 1u);

  KovaMark fresh;
  fresh.set_primary(false);
  ASSERT_TRUE(fresh.install_host_window(hand_window(text, 0), 1, true, std::nullopt));
  EXPECT_EQ(fresh.layouts_built(), 1u);
  fresh.resize(600, 400);
  fresh.ensure_layout();
  EXPECT_TRUE(placed.grab().toImage() == fresh.grab().toImage());

  // Installed again (a new revision of the same text): the paragraphs come from the tree shown.
  const auto shown = text_layouts_of(*placed.record().render_tree);
  ASSERT_TRUE(placed.install_host_window(hand_window(text, 0, 2), 2, true, std::nullopt));
  const auto again = text_layouts_of(*placed.record().render_tree);
  ASSERT_EQ(again.size(), shown.size());
  for (const auto* layout : again) EXPECT_TRUE(shown.count(layout));
  EXPECT_TRUE(placed.grab().toImage() == fresh.grab().toImage());
}

// A real offscreen window over a document host.
struct HostedEditor : ::testing::Test {
  test::TempDir dir;
  std::filesystem::path path = dir.write("doc.md", "# Title\n\nSome text.\n");
  KovaMark view;
  std::unique_ptr<host::HostHarness> h;
  std::vector<KovaMarkEvent> events;
  void SetUp() override {
    view.resize(640, 480);
    view.show();
    view.subscribe([this](const KovaMarkEvent& e) { events.push_back(e); });
    h = std::make_unique<host::HostHarness>(path, std::nullopt, host::HostOptions{}, &view);
    ASSERT_TRUE(h->ok()) << h->error();
    view.setFocus();
    view.ensure_layout();
  }
  std::string source() { return *h->source(0, UINT64_MAX); }
};

TEST_F(HostedEditor, TypingSendsOneGroupPerKeyWithOneLabel) {
  test::type_text(&view, "hello");
  ASSERT_TRUE(h->wait());
  std::vector<host::EditGroup> sent;
  for (const auto& e : events)
    if (auto* r = std::get_if<host::ev::EditGroupReady>(&e)) sent.push_back(r->group);
  ASSERT_EQ(sent.size(), 5u);
  for (const auto& e : sent) EXPECT_EQ(e.group_label, sent.front().group_label);
  // The caret where the document opens stands on the heading's text, after its hidden marker.
  EXPECT_EQ(source(), "# helloTitle\n\nSome text.\n");
  EXPECT_TRUE(view.record().projection.edit_history.empty());
}

// Where the host puts the caret (a find match, a revealed heading, a window mounted at an
// offset), what is typed next is an undo step of its own: one undo keeps the typing before.
TEST_F(HostedEditor, TypingWhereTheHostPutTheCaretIsAnUndoStepOfItsOwn) {
  struct Case {
    const char* name;
    std::function<void(host::DocumentHost&, uint64_t)> move;  // to the offset of "Some"
  } cases[] = {
      {"find match",
       [this](host::DocumentHost& host, uint64_t) {
         host.start_find("Some", false, false);
         ASSERT_TRUE(h->wait());
         host.find_step(true, true);
       }},
      {"revealed offset",
       [](host::DocumentHost& host, uint64_t at) { host.reveal_offset_in_primary(at, host.status().revision); }},
      {"window at an offset",
       [](host::DocumentHost& host, uint64_t at) { host.request_window_at(at, host::Selection{at, at}, true); }},
  };
  for (const auto& c : cases) {
    view.set_selection(2, 2, false);
    test::type_text(&view, "ab");
    ASSERT_TRUE(h->wait()) << c.name;
    const std::string before = source();
    const uint64_t at = before.find("Some");
    c.move(h->host(), at);
    ASSERT_TRUE(h->wait()) << c.name;
    test::type_text(&view, "yy");
    ASSERT_TRUE(h->wait()) << c.name;
    ASSERT_EQ(source().find("yy"), at) << c.name << ": " << source();
    h->host().undo_redo(false);
    ASSERT_TRUE(h->wait()) << c.name;
    EXPECT_EQ(source(), before) << c.name;
  }
}

TEST_F(HostedEditor, TypedTextIsCountedAtTheNewestRevision) {
  for (const char* word : {"hello ", "big ", "world "}) {
    test::type_text(&view, word);
    ASSERT_TRUE(h->wait());
    ASSERT_TRUE(h->advance(1000));
    const auto& r = h->host().stats_state().stats_result;
    ASSERT_TRUE(r) << word;
    EXPECT_EQ(r->revision, h->host().status().revision) << word;
    const std::string text = source();
    EXPECT_EQ(r->document.chars, text.size()) << text;
  }
  // "# hello big world Title", "Some text."
  EXPECT_EQ(h->host().stats_state().stats_result->document.words, 6u);
}

TEST_F(HostedEditor, CompositionShowsThePreeditAndCommits) {
  test::compose(&view, "ni");
  EXPECT_TRUE(view.record().projection.marked);
  EXPECT_EQ(view.record().projection.window_model->text->substr(2, 2), "ni");
  ASSERT_EQ(static_cast<QWidget&>(view).inputMethodQuery(Qt::ImCursorPosition).toInt(), 4);
  test::compose(&view, "", QStringLiteral("你"));
  ASSERT_TRUE(h->wait());
  EXPECT_FALSE(view.record().projection.marked);
  EXPECT_EQ(source(), "# 你Title\n\nSome text.\n");
  std::vector<int> composing;
  for (const auto& e : events)
    if (auto* c = std::get_if<host::ev::CompositionChanged>(&e)) composing.push_back(c->composing);
  EXPECT_EQ(composing, (std::vector<int>{1, 0}));
}

TEST_F(HostedEditor, ACancelledCompositionLeavesNothing) {
  test::compose(&view, "nihao");
  test::compose(&view, "");  // the input method's cancel: no pre-edit, no commit
  ASSERT_TRUE(h->wait());
  EXPECT_FALSE(view.record().projection.marked);
  EXPECT_EQ(source(), "# Title\n\nSome text.\n");
}

// An input method that commits exactly its marked text leaves no group waiting for the host.
TEST_F(HostedEditor, ACommitEqualToItsPreeditIsStoredOnce) {
  test::compose(&view, "ni", QStringLiteral("ni"));
  ASSERT_TRUE(h->wait());
  EXPECT_FALSE(view.record().projection.marked);
  EXPECT_TRUE(view.record().projection.edit_history.empty());
  EXPECT_EQ(source(), "# niTitle\n\nSome text.\n");
}

TEST_F(HostedEditor, APreeditOverASelectionIsKeptApartUntilCommitted) {
  view.set_selection_from_host(9, 13);  // "Some"
  test::compose(&view, QStringLiteral("你好"));
  ASSERT_TRUE(view.record().composition);
  EXPECT_EQ(view.record().projection.window_model->text->substr(9, 4), "Some");
  EXPECT_EQ(static_cast<QWidget&>(view).inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("你好"));
  test::compose(&view, "", QStringLiteral("你好"));
  ASSERT_TRUE(h->wait());
  EXPECT_EQ(source(), "# Title\n\n你好 text.\n");
}

// The input method asks as soon as the view has focus, with the caret where the document opens.
TEST_F(HostedEditor, InputMethodQueriesAnswerTheCaretsLineAtTheWindowsStartAndLater) {
  struct Case {
    uint64_t caret;
    QString line;
    int position;
  } cases[] = {{0, QStringLiteral("# Title"), 0}, {7, QStringLiteral("# Title"), 7}, {8, QString(), 0},
               {14, QStringLiteral("Some text."), 5}, {20, QString(), 0}};
  for (const auto& c : cases) {
    // The caret exactly there (the host's selection call would snap it onto the heading's text).
    view.set_selection(c.caret, c.caret, false);
    auto& w = static_cast<QWidget&>(view);
    EXPECT_EQ(w.inputMethodQuery(Qt::ImSurroundingText).toString(), c.line) << c.caret;
    EXPECT_EQ(w.inputMethodQuery(Qt::ImCursorPosition).toInt(), c.position) << c.caret;
  }
}

TEST_F(HostedEditor, InputMethodQueriesCountUtf16AroundAnEmoji) {
  test::type_text(&view, QStringLiteral("a\U0001F600b"));
  ASSERT_TRUE(h->wait());
  EXPECT_EQ(source().substr(2, 6), "a\xF0\x9F\x98\x80" "b");
  // The caret stands after "# a😀b": six UTF-16 units into its line.
  EXPECT_EQ(static_cast<QWidget&>(view).inputMethodQuery(Qt::ImCursorPosition).toInt(), 6);
  EXPECT_EQ(static_cast<QWidget&>(view).inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("# a\U0001F600bTitle"));
  view.ensure_layout();
  EXPECT_TRUE(static_cast<QWidget&>(view).inputMethodQuery(Qt::ImCursorRectangle).toRectF().isValid());
}

TEST_F(HostedEditor, ClickPutsTheCaretIntoTheWord) {
  view.ensure_layout();
  auto caret = view.caret_rect_at(11);  // "So|me"
  ASSERT_TRUE(caret);
  view.place_caret_at_point(caret->x + 1, caret->y + caret->height / 2, false);
  test::type_text(&view, "X");
  ASSERT_TRUE(h->wait());
  EXPECT_EQ(source(), "# Title\n\nSoXme text.\n");
}

// Each key in a window over the group budget is handed to the host; typing on while the host
// holds the window must lose nothing.
// A real offscreen view over a host of one paragraph of 40 KiB, its window the one at the start.
struct BigParagraphEditor {
  test::TempDir dir;
  KovaMark view;
  std::vector<KovaMarkEvent> events;
  std::unique_ptr<host::HostHarness> harness;
  BigParagraphEditor() {
    std::string para;
    while (para.size() < 40 * 1024) para += "word ";
    const auto path = dir.write("big.md", para + "\n");
    view.resize(640, 480);
    view.show();
    view.subscribe([this](const KovaMarkEvent& e) { events.push_back(e); });
    harness = std::make_unique<host::HostHarness>(path, std::nullopt, host::HostOptions{}, &view);
    if (!harness->ok()) return;
    // The startup window is a first slice; the window at the caret holds the whole paragraph.
    harness->host().request_window_at(0, host::Selection{0, 0}, true);
    harness->wait();
  }
};

TEST(HostedEditorLarge, TwentyKeysInABigWindowLandInOrder) {
  BigParagraphEditor big;
  ASSERT_TRUE(big.harness->ok()) << big.harness->error();
  auto& view = big.view;
  auto& events = big.events;
  auto& h = *big.harness;
  const QString typed = QStringLiteral("abcdefghijklmnopqrst");
  ASSERT_GT(view.record().projection.window_model->length() + typed.size(), 32768u);  // some keys are handed over
  view.setFocus();
  test::type_text(&view, typed);  // no confirmation has come back yet
  ASSERT_TRUE(h.wait());
  for (const auto& e : events) {
    EXPECT_FALSE(std::holds_alternative<host::ev::StatusError>(e)) << std::get<host::ev::StatusError>(e).text;
    EXPECT_FALSE(std::holds_alternative<host::ev::StatusText>(e));
  }
  auto head = h.source(0, 20);
  ASSERT_TRUE(head);
  EXPECT_EQ(*head, typed.toStdString());
  EXPECT_TRUE(view.record().queued.empty());
  EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                          [](const KovaMarkEvent& e) { return std::holds_alternative<host::ev::HandoverGroupReady>(e); }));
}


// The document is painted in the application's theme (dark mode darkens it too) unless a caller
// pinned a palette of its own.
TEST(KovaMarkTheme, ThePaintFollowsTheApplicationsThemeUnlessPinned) {
  auto& app = framework::App::get();
  const Theme before = app.try_global<Theme>() ? *app.try_global<Theme>() : Theme::builtin_default();
  const QColor dark = color::to_qcolor(Theme::builtin(true).document_background);
  const QColor light = color::to_qcolor(Theme::builtin(false).document_background);
  ASSERT_NE(dark, light);
  auto corner = [](KovaMark& v) { return QColor(v.grab().toImage().pixel(2, 2)); };
  LoneView followed("Hi\n");
  app.set_global<Theme>(Theme::builtin(true));
  EXPECT_EQ(corner(followed.view), dark);
  app.set_global<Theme>(Theme::builtin(false));
  EXPECT_EQ(corner(followed.view), light);
  LoneView pinned("Hi\n");
  pinned.view.set_theme(false);
  app.set_global<Theme>(Theme::builtin(true));
  EXPECT_EQ(corner(pinned.view), light);
  app.set_global<Theme>(before);
}

}  // namespace
}  // namespace kova::editor_view

namespace kova::editor_view {
namespace {

// The view asks the session for its code blocks' view states off the UI thread, once per window.
TEST(HostedEditorCode, CodeBlockStatesArriveFromTheSession) {
  test::TempDir dir;
  const auto path = dir.write("code.md", "```js\nlet a = 1;\n```\n\ntext\n");
  KovaMark view;
  view.resize(640, 480);
  view.show();
  host::HostHarness h(path, std::nullopt, host::HostOptions{}, &view);
  ASSERT_TRUE(h.ok()) << h.error();
  auto ctx = h.context();
  auto status = session_calls::snapshot(ctx);
  ASSERT_TRUE(status);
  ASSERT_TRUE(markdown_session::set_code_block_view_state(*ctx.service, ctx.owner, ctx.document_id, status->revision,
                                                          0, true));
  // An edit and its confirmation give the window a new identity, which is asked about again.
  view.setFocus();
  view.set_selection_from_host(26, 26);
  test::type_text(&view, "!");
  ASSERT_TRUE(h.wait());
  view.ensure_layout();
  // The answer may wait on the document behind the structure build; the UI thread does not.
  // A second question within 100 ms of the first waits for a quiet 100 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!view.record().projection.wrapped_code_blocks.count(0) && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(h.advance(10));  // runs the foreground work the answer comes back on
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(view.record().projection.wrapped_code_blocks.count(0), 1u);
  EXPECT_EQ(*h.source(0, UINT64_MAX), "```js\nlet a = 1;\n```\n\ntext!\n");
}

}  // namespace
}  // namespace kova::editor_view

namespace kova::editor_view {
namespace {

// A hand-over the session refuses (the document moved under the window) must not leave the view
// waiting for ever: the error is shown and a fresh window lets typing go on.
TEST(HostedEditorLarge, ARefusedHandOverLeavesTheViewAbleToGoOn) {
  BigParagraphEditor big;
  ASSERT_TRUE(big.harness->ok()) << big.harness->error();
  auto& view = big.view;
  auto& events = big.events;
  auto& h = *big.harness;
  // Someone else changes the document; the view's window does not know yet.
  auto status = session_calls::snapshot(h.context());
  ASSERT_TRUE(status);
  host::EditGroup elsewhere{"elsewhere-1", "elsewhere", {{"END", status->length, status->length}}, std::nullopt,
                            status->revision, {0, 0}, {0, 0}};
  ASSERT_TRUE(session_calls::commit(h.context(), elsewhere, false));
  view.setFocus();
  const std::string pasted(16, 'A');
  ASSERT_GT(view.record().projection.window_model->length() + pasted.size(), 32768u);
  view.replace_text_in_range(std::nullopt, pasted, std::nullopt, false);  // handed over, and refused
  ASSERT_TRUE(view.record().projection.handover_label);
  ASSERT_TRUE(h.wait());
  EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                          [](const KovaMarkEvent& e) { return std::holds_alternative<host::ev::StatusError>(e); }));
  const auto& p = view.record().projection;
  EXPECT_FALSE(p.awaiting_host);
  EXPECT_TRUE(p.edit_history.empty());
  EXPECT_FALSE(h.host().session().session_busy);
  view.ensure_layout();
  test::type_text(&view, "B");
  ASSERT_TRUE(h.wait());
  auto text = h.source(0, UINT64_MAX);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->substr(0, 1), "B");
  EXPECT_EQ(text->substr(text->size() - 3), "END");
}

}  // namespace
}  // namespace kova::editor_view

namespace kova::editor_view {
namespace {

TEST(EditorViewMenu, AChosenItemReplacesItsTriggerInOneMenuGroup) {
  LoneView v("hi ");
  v.view.set_selection_from_host(3, 3);
  for (const char* c : {":", "s", "m"}) v.view.replace_text_in_range(std::nullopt, c, std::nullopt, false);
  ASSERT_TRUE(v.view.record().completion_trigger);
  const size_t groups = v.view.record().projection.edit_history.size();
  v.view.run_menu_command(host::cmd::InsertText{"😄"});
  EXPECT_EQ(v.text(), "hi 😄");
  const auto& history = v.view.record().projection.edit_history;
  ASSERT_EQ(history.size(), groups + 1);
  EXPECT_NE(history.back().group_label.find(":menu:"), std::string::npos) << history.back().group_label;
  EXPECT_EQ(history.back().edits, (std::vector<host::Replacement>{{"😄", 3, 6}}));
  EXPECT_EQ(v.view.record().projection.head, 7u);
  EXPECT_FALSE(v.view.record().completion_open);
}

}  // namespace
}  // namespace kova::editor_view

namespace kova::editor_view {
namespace {

// A code block shows plain until its highlighted lines come back from the background, then the
// view lays out again with them; the same block is never asked for twice.
TEST(EditorViewHighlight, CodeBlocksAreHighlightedOffTheUiThread) {
  LoneView v("```cpp\nint main() { return 0; }\n```\n");
  v.view.ensure_layout();
  EXPECT_EQ(v.view.highlighter().generation(), 0u);
  const auto first = v.view.record().render_tree;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (v.view.highlighter().generation() == 0 && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(v.view.highlighter().generation(), 1u);
  EXPECT_EQ(v.view.highlighter().pending(), 0u);
  v.view.ensure_layout();
  EXPECT_NE(v.view.record().render_tree, first);  // laid out again with the colours
  v.view.ensure_layout();
  EXPECT_EQ(v.view.highlighter().pending(), 0u);  // found ready, not asked again
}

}  // namespace
}  // namespace kova::editor_view

namespace kova::editor_view {
namespace {

TEST_F(HostedEditor, AHostSelectionSnapsOntoTextWithoutReportingIt) {
  view.ensure_layout();
  const size_t reported = std::count_if(events.begin(), events.end(), [](const KovaMarkEvent& e) {
    return std::holds_alternative<host::ev::SelectionChanged>(e);
  });
  view.set_selection_from_host(0, 0);  // before the hidden "# " of the heading
  EXPECT_EQ(view.record().projection.head, 2u);
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const KovaMarkEvent& e) { return std::holds_alternative<host::ev::SelectionChanged>(e); }),
            static_cast<long>(reported));
}

}  // namespace
}  // namespace kova::editor_view
