// The editor view over a window installed by hand (the budgets and the queue) and over a real
// host in an offscreen window (typing, composition, input-method queries).
#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

#include "document_host/harness.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "editor_view/table_inline.h"
#include "temp_dir.h"

namespace kova::editor_view {
namespace {

using host::KovaMarkEvent;

// A view holding one window of `text` that starts at document offset `from`, recording events.
struct LoneView {
  KovaMark view;
  std::vector<KovaMarkEvent> events;
  explicit LoneView(std::string text, uint64_t from = 0) {
    view.resize(600, 400);
    view.set_event_sink([this](host::HostedView&, KovaMarkEvent e) { events.push_back(std::move(e)); });
    session_window::SessionWindow w;
    w.source.document_id = "doc";
    w.source.revision = 1;
    w.source.from = from;
    w.source.to = from + text.size();
    w.source.text = std::move(text);
    w.identity = {"doc", 1, 1};
    w.metadata = session_window::WindowMetadata{};
    EXPECT_TRUE(view.install_host_window(std::move(w), 1, true, std::nullopt));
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
  session_window::SessionWindow w;
  // A smaller window now: what is typed next fits it.
  w.source = {"doc", "xaaaa", {}, 2, 0, 5, {}};
  w.identity = {"doc", 2, 1};
  w.metadata = session_window::WindowMetadata{};
  ASSERT_TRUE(v.view.install_host_window(std::move(w), 2, true, host::Selection{1, 1}));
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
    view.set_selection_from_host(c.caret, c.caret);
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
TEST(HostedEditorLarge, TwentyKeysInABigWindowLandInOrder) {
  test::TempDir dir;
  std::string para;
  while (para.size() < 40 * 1024) para += "word ";
  const auto path = dir.write("big.md", para + "\n");
  KovaMark view;
  view.resize(640, 480);
  view.show();
  std::vector<KovaMarkEvent> events;
  view.subscribe([&](const KovaMarkEvent& e) { events.push_back(e); });
  host::HostHarness h(path, std::nullopt, host::HostOptions{}, &view);
  ASSERT_TRUE(h.ok()) << h.error();
  // The startup window is a first slice; the window at the caret holds the whole paragraph.
  h.host().request_window_at(0, host::Selection{0, 0}, true);
  ASSERT_TRUE(h.wait());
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

}  // namespace
}  // namespace kova::editor_view
