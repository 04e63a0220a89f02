// The text field: grapheme editing, UTF-16 conversions, clipboard, events,
// the input method through Qt's events, and its keys through the keymap.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

#include <memory>
#include <vector>

#include "drivers.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "framework/keymap.h"
#include "components/text_field.h"
#include "components/text_field_view.h"
#include "editing/key_bindings.h"
#include "widget_grab.h"

using namespace kova::components::text_field;
namespace fw = kova::framework;

namespace {

// Counts the events a field sends.
struct Recorder {
  explicit Recorder(TextField& f) : sub(f.events.subscribe([this](const TextFieldEvent& e) { seen.push_back(e); })) {}
  int changed() const { return static_cast<int>(std::count_if(seen.begin(), seen.end(), [](auto& e) { return e.kind == TextFieldEvent::Changed; })); }
  std::vector<TextFieldEvent> seen;
  fw::Subscription sub;
};

void caret(TextField& f, std::size_t at) { f.set_selected_range({at, at}); }

TEST(TextField, EditsWholeGraphemeClusters) {
  struct Case {
    const char* text;
    std::size_t caret;
    void (TextField::*op)();
    const char* expect_text;
    std::size_t expect_caret;
  };
  const Case cases[] = {
      {"cafe\xCC\x81", 6, &TextField::backspace, "caf", 3},                 // e + combining acute
      {"cafe\xCC\x81!", 3, &TextField::delete_forward, "caf!", 3},
      {"a\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5" "b", 1, &TextField::move_right, nullptr, 9},  // flag
      {"a\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5" "b", 9, &TextField::move_left, nullptr, 1},
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 8, &TextField::backspace, "", 0},  // thumbs up + skin tone
      {"ab", 0, &TextField::move_left, nullptr, 0},
      {"ab", 2, &TextField::move_right, nullptr, 2},
      {"ab", 0, &TextField::backspace, "ab", 0},
      {"ab", 2, &TextField::delete_forward, "ab", 2},
      {"\xE4\xB8\xAD\xE6\x96\x87", 6, &TextField::backspace, "\xE4\xB8\xAD", 3},
  };
  for (const auto& c : cases) {
    TextField f;
    f.set_text(c.text);
    caret(f, c.caret);
    Recorder r(f);
    (f.*c.op)();
    EXPECT_EQ(f.text(), c.expect_text ? c.expect_text : c.text) << c.text;
    EXPECT_EQ(f.selected_range(), (ByteRange{c.expect_caret, c.expect_caret})) << c.text;
    // Deletions report a change even when nothing was there to delete; moves never do.
    EXPECT_EQ(r.changed(), c.expect_text ? 1 : 0) << c.text;
  }
}

TEST(TextField, MovesCollapseASelectionToItsEdge) {
  TextField f;
  f.set_text("hello world");
  f.set_selected_range({2, 8});
  f.move_left();
  EXPECT_EQ(f.selected_range(), (ByteRange{2, 2}));
  f.set_selected_range({2, 8});
  f.move_right();
  EXPECT_EQ(f.selected_range(), (ByteRange{8, 8}));
  f.move_home();
  EXPECT_EQ(f.selected_range(), (ByteRange{0, 0}));
  f.move_end();
  EXPECT_EQ(f.selected_range(), (ByteRange{11, 11}));
}

TEST(TextField, Utf16ConversionsAtTheBoundary) {
  const std::string text = "a\xF0\x9F\x98\x80" "b";  // a, U+1F600 (two units), b
  EXPECT_EQ(byte_range_to_utf16(text, 0, 5), (Utf16Range{0, 3}));
  EXPECT_EQ(byte_range_to_utf16(text, 1, 99), (Utf16Range{1, 4}));
  struct Case {
    std::size_t utf16;
    std::size_t bytes;
  };
  for (auto c : {Case{0, 0}, Case{1, 1}, Case{2, 5}, Case{3, 5}, Case{4, 6}, Case{9, 6}}) {
    EXPECT_EQ(byte_offset(text, c.utf16), c.bytes) << c.utf16;
  }
  TextField f;
  f.set_text(text);
  auto [piece, covered] = f.text_in_utf16_range({0, 2});
  EXPECT_EQ(piece, "a\xF0\x9F\x98\x80");
  EXPECT_EQ(covered, (Utf16Range{0, 3}));
}

TEST(TextField, SetTextSelectsAllAndPlaceholderChangesOnlyWhenDifferent) {
  TextField f("Find");
  Recorder r(f);
  int redraws = 0;
  auto s = f.redraw.observe([&] { ++redraws; });
  f.set_text("draft");
  EXPECT_EQ(f.selected_range(), (ByteRange{0, 5}));
  f.set_text("");
  EXPECT_EQ(f.selected_range(), (ByteRange{0, 0}));
  EXPECT_FALSE(f.marked_range());
  EXPECT_EQ(r.changed(), 2);
  redraws = 0;
  f.set_placeholder("Find");
  EXPECT_EQ(redraws, 0);
  f.set_placeholder("Suchen");
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(r.changed(), 2);
}

TEST(TextField, PasteKeepsOneLine) {
  struct Case {
    const char* clip;
    const char* expect;
  };
  for (auto c : {Case{"one\ntwo\nsix", "one two six"}, Case{"first\r\nsecond", "first second"},
                 Case{"old\rmac", "old mac"}, Case{"", ""}}) {
    QGuiApplication::clipboard()->setText(QString::fromUtf8(c.clip));
    TextField f;
    f.set_text("replace me");  // all selected: the paste replaces it
    Recorder r(f);
    f.paste();
    EXPECT_EQ(f.text(), c.expect) << c.clip;
    EXPECT_EQ(f.selected_range().start, std::string(c.expect).size());
    EXPECT_EQ(r.changed(), 1);
  }
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  QGuiApplication::clipboard()->setImage(image);
  TextField f;
  f.set_text("keep");
  Recorder r(f);
  f.paste();
  EXPECT_EQ(f.text(), "keep");
  EXPECT_EQ(r.changed(), 0);
}

TEST(TextField, CutDeletesOnlyWhatTheClipboardReallyHolds) {
  auto* clipboard = QGuiApplication::clipboard();
  TextField f;
  f.set_text("hello world");
  f.set_selected_range({0, 6});
  f.cut();
  EXPECT_EQ(f.text(), "world");
  EXPECT_EQ(clipboard->text(), "hello ");

  // Another program takes the clipboard back at once.
  bool stealing = true;
  auto conn = QObject::connect(clipboard, &QClipboard::dataChanged, [&] {
    if (!stealing) return;
    stealing = false;
    clipboard->setText("theirs");
  });
  f.select_all();
  Recorder r(f);
  f.cut();
  QObject::disconnect(conn);
  EXPECT_EQ(f.text(), "world");
  EXPECT_EQ(r.changed(), 0);
}

TEST(TextField, CompositionReplacesMarkedTextAndReportsOnCommit) {
  TextField f;
  f.set_text("ab");
  caret(f, 1);
  Recorder r(f);
  f.mark_composition(std::nullopt, "ni", Utf16Range{2, 2});
  EXPECT_EQ(f.text(), "anib");
  EXPECT_EQ(f.marked_range(), (ByteRange{1, 3}));
  EXPECT_EQ(f.selected_range(), (ByteRange{3, 3}));
  f.mark_composition(std::nullopt, "nih", std::nullopt);
  EXPECT_EQ(f.text(), "anihb");
  EXPECT_EQ(r.changed(), 0);
  f.commit_text(std::nullopt, "\xE4\xBD\xA0");
  EXPECT_EQ(f.text(), "a\xE4\xBD\xA0" "b");
  EXPECT_FALSE(f.marked_range());
  EXPECT_EQ(f.selected_range(), (ByteRange{4, 4}));
  EXPECT_EQ(r.changed(), 1);

  // An empty composition ends the marked range silently; unmark then has nothing to end.
  f.mark_composition(std::nullopt, "x", std::nullopt);
  f.mark_composition(std::nullopt, "", std::nullopt);
  EXPECT_FALSE(f.marked_range());
  f.unmark();
  EXPECT_EQ(f.text(), "a\xE4\xBD\xA0" "b");
  EXPECT_EQ(r.changed(), 1);
}

// Which range a commit replaces: the input method's range, else the composition, else the
// selection; the composition ends and the caret follows the inserted text.
TEST(TextField, ACommitReplacesTheGivenRangeElseTheCompositionElseTheSelection) {
  const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
  struct Case {
    const char* name;
    std::string text;
    ByteRange selection;
    const char* preedit;  // composed at the selection first, when set
    std::optional<Utf16Range> target;
    std::string expected;
    std::size_t caret;
  } cases[] = {
      {"the selection", "abcd", {1, 3}, nullptr, std::nullopt, "aXd", 2},
      {"a caret inserts", "abcd", {4, 4}, nullptr, std::nullopt, "abcdX", 5},
      {"the composition, not the selection", "abcd", {1, 3}, "ni", std::nullopt, "aXd", 2},
      {"the given range over the composition", "ab", {1, 1}, "ni", Utf16Range{0, 1}, "Xnib", 1},
      {"a range in UTF-16 units", "a" + smile + "b", {6, 6}, nullptr, Utf16Range{1, 3}, "aXb", 2},
      {"a range ending inside a pair takes the whole character", "a" + smile + "b", {0, 0}, nullptr,
       Utf16Range{1, 2}, "aXb", 2},
  };
  for (const auto& c : cases) {
    TextField f;
    f.set_text(c.text);
    f.set_selected_range(c.selection);
    if (c.preedit) f.mark_composition(std::nullopt, c.preedit, std::nullopt);
    Recorder r(f);
    f.commit_text(c.target, "X");
    EXPECT_EQ(f.text(), c.expected) << c.name;
    EXPECT_FALSE(f.marked_range()) << c.name;
    EXPECT_EQ(f.selected_range(), (ByteRange{c.caret, c.caret})) << c.name;
    EXPECT_EQ(r.changed(), 1) << c.name;
  }
}

// An item the platform hands over: its text replaces the composition, else the selection; an
// item without text changes nothing.
TEST(TextField, AnItemsTextReplacesTheCompositionElseTheSelection) {
  TextField f;
  f.set_text("abcd");
  f.set_selected_range({1, 3});
  Recorder r(f);
  f.insert_clipboard_item(std::nullopt);
  EXPECT_EQ(f.text(), "abcd");
  EXPECT_EQ(r.changed(), 0);
  f.insert_clipboard_item(std::string("XY"));
  EXPECT_EQ(f.text(), "aXYd");
  EXPECT_EQ(f.selected_range(), (ByteRange{3, 3}));
  f.mark_composition(std::nullopt, "ni", std::nullopt);
  f.set_selected_range({0, 1});
  f.insert_clipboard_item(std::string("Z"));
  EXPECT_EQ(f.text(), "aXYZd");
  EXPECT_FALSE(f.marked_range());
  EXPECT_EQ(f.selected_range(), (ByteRange{4, 4}));
  EXPECT_EQ(r.changed(), 2);
}

TEST(TextField, EndingACompositionReportsOnlyWhenOneWasOpen) {
  TextField f;
  f.set_text("ab");
  caret(f, 2);
  Recorder r(f);
  int redraws = 0;
  auto s = f.redraw.observe([&] { ++redraws; });
  f.unmark();
  EXPECT_EQ(r.changed(), 0);
  EXPECT_EQ(redraws, 0);
  // Composing marks the text without a change; an empty composition leaves no mark.
  f.mark_composition(std::nullopt, "", std::nullopt);
  EXPECT_FALSE(f.marked_range());
  f.mark_composition(std::nullopt, "\xE4\xBD\xA0", Utf16Range{0, 1});
  EXPECT_EQ(f.marked_utf16(), (Utf16Range{2, 3}));
  EXPECT_EQ(f.selection_utf16(), (Utf16Range{2, 3}));
  EXPECT_EQ(r.changed(), 0);
  redraws = 0;
  f.unmark();
  EXPECT_EQ(f.text(), "ab\xE4\xBD\xA0");
  EXPECT_FALSE(f.marked_range());
  EXPECT_EQ(r.changed(), 1);
  EXPECT_EQ(redraws, 1);
  f.unmark();
  EXPECT_EQ(r.changed(), 1);
}

// The rectangle and the character index come from the line as last laid out: none before any
// layout, and no index once the text has changed since.
TEST(TextField, RectangleAndIndexFromTheCachedLine) {
  TextField f;
  EXPECT_EQ(f.utf16_index_at_x(5), 0u);  // an empty text
  f.set_text("ab\xE4\xBD\xA0");
  EXPECT_FALSE(f.range_bounds({0, 1}, QRectF(10, 4, 200, 20)));
  EXPECT_FALSE(f.utf16_index_at_x(5));
  // "a" 0..8, "b" 8..16, the ideograph 16..30; laid out with its origin at x 10.
  f.set_last_paint(ShapedLine{"ab\xE4\xBD\xA0", {{0, 0.0}, {1, 8.0}, {2, 16.0}}, 30.0}, QRectF(10, 4, 200, 20));
  struct Rect {
    Utf16Range range;
    QRectF rect;
  } rects[] = {{{0, 1}, QRectF(12, 2, 8, 24)}, {{1, 3}, QRectF(20, 2, 22, 24)}, {{3, 3}, QRectF(42, 2, 0, 24)}};
  for (const auto& c : rects) EXPECT_EQ(f.range_bounds(c.range, QRectF(12, 2, 100, 24)), c.rect) << c.range.start;
  struct Index {
    double x;
    std::optional<std::size_t> index;
  } indices[] = {{10, 0}, {17.9, 0}, {18, 1}, {26, 2}, {39.9, 2}, {40, std::nullopt}};
  for (const auto& c : indices) EXPECT_EQ(f.utf16_index_at_x(c.x), c.index) << c.x;
  f.set_text("abc");
  EXPECT_FALSE(f.utf16_index_at_x(18));
  // The rectangle keeps answering from the cached line, as the platform asks between paints.
  EXPECT_TRUE(f.range_bounds({0, 1}, QRectF(0, 0, 100, 20)));
}

class TextFieldViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::App::get().install_key_dispatch();
    kova::editing::register_builtin_key_bindings();
    window = std::make_unique<QWidget>();
    window->resize(300, 40);
    view = new TextFieldView("Search", window.get());
    view->setGeometry(10, 5, 280, 26);
    window->show();
    view->setFocus();
    kova::test::process_events();
  }
  void TearDown() override {
    kova::editing::set_user_shortcut_loader({});
    window.reset();
  }
  kova::test::TestApp app;
  std::unique_ptr<QWidget> window;
  TextFieldView* view = nullptr;
};

TEST(TextField, PointerPutsTheCaretOnTheNearestBoundaryOfTheShapedLine) {
  TextField f;
  f.set_text("ab");
  // "a" from 0 to 10, "b" from 10 to 20; the line ends at 20.
  f.set_last_paint(ShapedLine{"ab", {{0, 0.0}, {1, 10.0}}, 20.0}, QRectF(0, 0, 100, 20));
  struct Case {
    double x;
    std::size_t caret;
  } cases[] = {{-3, 0}, {4, 0}, {5, 0}, {6, 1}, {11, 1}, {15, 1}, {16, 2}, {200, 2}};
  for (const auto& c : cases) {
    f.place_caret_at(c.x);
    EXPECT_EQ(f.selected_range(), (ByteRange{c.caret, c.caret})) << c.x;
  }
  // The text changed since that paint: the end.
  f.set_text("abc");
  f.place_caret_at(0);
  EXPECT_EQ(f.selected_range(), (ByteRange{3, 3}));
}

TEST_F(TextFieldViewTest, TypingAndBackspaceGoThroughTheKeymap) {
  Recorder r(view->field());
  kova::test::type_text(view, QString::fromUtf8("cafe\xCC\x81"));
  EXPECT_EQ(view->field().text(), "cafe\xCC\x81");
  kova::test::press(view, "backspace");
  EXPECT_EQ(view->field().text(), "caf");
  kova::test::press(view, "ctrl-left");
  EXPECT_EQ(view->field().selected_range(), (ByteRange{0, 0}));
  kova::test::press(view, "shift-enter");
  kova::test::press(view, "enter");
  kova::test::press(view, "escape");
  std::vector<TextFieldEvent> tail(r.seen.end() - 3, r.seen.end());
  EXPECT_EQ(tail, (std::vector<TextFieldEvent>{{TextFieldEvent::Submit, true}, {TextFieldEvent::Submit, false},
                                               {TextFieldEvent::Cancel, false}}));
}

// Characters above U+FFFF come as one key event with a surrogate pair.
TEST_F(TextFieldViewTest, TypesCharactersAboveTheBasicPlane) {
  const char* grinning = "\xF0\x9F\x98\x80";   // U+1F600
  const char* ideograph = "\xF0\xA0\x80\x80";  // U+20000
  kova::test::type_text(view, QString::fromUtf8(std::string("a") + grinning + ideograph + "b"));
  EXPECT_EQ(view->field().text(), std::string("a") + grinning + ideograph + "b");
  QKeyEvent one(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8(grinning));
  QApplication::sendEvent(view, &one);
  EXPECT_EQ(view->field().text(), std::string("a") + grinning + ideograph + "b" + grinning);
}

// Typing past the field's width scrolls the line: the caret stays in view.
TEST_F(TextFieldViewTest, LongLineScrollsToKeepTheCaretInView) {
  kova::test::type_text(view, QString(60, QChar('w')));
  (void)view->grab();
  const QRectF bounds = view->text_bounds();
  EXPECT_GT(view->scroll_offset(), 0);
  const QRectF caret = view->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
  EXPECT_GE(caret.left(), bounds.left());
  EXPECT_LE(caret.left(), bounds.right());
  // Home: back to the start, the line unscrolled.
  kova::test::press(view, "home");
  (void)view->grab();
  EXPECT_EQ(view->scroll_offset(), 0);
}

TEST_F(TextFieldViewTest, APlaceholderTooLongForTheFieldEndsInAnEllipsisAndIsTheTooltip) {
  const std::string placeholder = "Leave empty for the default";
  view->field().set_placeholder(placeholder);
  struct Case {
    int width;
    bool cut;
  } cases[] = {{90, true}, {280, false}, {60, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    view->setFixedWidth(c.width);
    (void)view->grab();
    EXPECT_EQ(view->toolTip().toStdString(), c.cut ? placeholder : std::string());
  }
  // Typed text is never the tooltip, however long.
  view->setFixedWidth(60);
  kova::test::type_text(view, QString(30, QChar('w')));
  (void)view->grab();
  EXPECT_TRUE(view->toolTip().isEmpty());
}

TEST_F(TextFieldViewTest, SynthesizedCompositionSendsOneChangedOnCommit) {
  Recorder r(view->field());
  kova::test::compose(view, "ni");
  EXPECT_EQ(view->field().text(), "ni");
  EXPECT_EQ(view->field().marked_range(), (ByteRange{0, 2}));
  EXPECT_EQ(view->inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
  // Keys go to the input method while it composes, not to the bindings.
  kova::test::press(view, "escape");
  EXPECT_TRUE(r.seen.empty());
  QInputMethodEvent done;
  done.setCommitString(QString::fromUtf8("\xE4\xBD\xA0"));
  QApplication::sendEvent(view, &done);
  EXPECT_EQ(view->field().text(), "\xE4\xBD\xA0");
  EXPECT_EQ(r.seen, (std::vector<TextFieldEvent>{{TextFieldEvent::Changed}}));
}

// Qt's input method events: a replacement counts from the caret, or from the composition's
// start in the text without the composition; a preedit marks without a change.
TEST_F(TextFieldViewTest, InputMethodEventsCommitReplaceAndMark) {
  struct Case {
    const char* name;
    const char* text;
    const char* preedit;  // composed first, when set
    QString commit;
    int replace_from;
    int replace_length;
    QString next_preedit;
    std::string expected;
    std::optional<ByteRange> marked;
    int changes;
  } cases[] = {
      {"commit at the caret", "ab", nullptr, "c", 0, 0, "", "abc", std::nullopt, 1},
      {"commit replacing before the caret", "hello", nullptr, "p!", -2, 2, "", "help!", std::nullopt, 1},
      {"a deletion of surrounding text", "a\xF0\x9F\x98\x80", nullptr, "", -2, 2, "", "a", std::nullopt, 1},
      {"commit ends the composition", "ab", "ni", QString::fromUtf8("\xE4\xBD\xA0"), 0, 0, "",
       "ab\xE4\xBD\xA0", std::nullopt, 1},
      {"a replacement during a composition counts from its start", "ab", "ni", "X", -1, 1, "", "aX",
       std::nullopt, 1},
      {"commit and a new preedit", "ab", "ni", "X", 0, 0, "ha", "abXha", ByteRange{3, 5}, 1},
      {"an empty event drops the composition", "ab", "ni", "", 0, 0, "", "ab", std::nullopt, 0},
      {"a new preedit replaces the old one", "ab", "ni", "", 0, 0, "nih", "abnih", ByteRange{2, 5}, 0},
  };
  for (const auto& c : cases) {
    auto& f = view->field();
    f.set_text(c.text);
    f.move_end();
    if (c.preedit) kova::test::compose(view, c.preedit);
    Recorder r(f);
    QList<QInputMethodEvent::Attribute> attributes;
    if (!c.next_preedit.isEmpty())
      attributes.push_back(QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, static_cast<int>(c.next_preedit.size()), 1));
    QInputMethodEvent e(c.next_preedit, attributes);
    e.setCommitString(c.commit, c.replace_from, c.replace_length);
    QApplication::sendEvent(view, &e);
    EXPECT_EQ(f.text(), c.expected) << c.name;
    EXPECT_EQ(f.marked_range(), c.marked) << c.name;
    EXPECT_EQ(r.changed(), c.changes) << c.name;
    const std::size_t end = c.marked ? c.marked->end : f.text().size();
    EXPECT_EQ(f.selected_range(), (ByteRange{end, end})) << c.name;
  }
}

// What the field answers: the selection with its direction, in UTF-16 units of the text.
TEST_F(TextFieldViewTest, InputMethodQueriesCountUtf16AndFollowTheSelectionsDirection) {
  auto& f = view->field();
  f.set_text("a\xF0\x9F\x98\x80" "b\xE4\xB8\xAD");  // a, U+1F600, b, 中
  auto ask = [&](Qt::InputMethodQuery q) { return view->inputMethodQuery(q); };
  struct Case {
    ByteRange selection;
    bool reversed;
    int cursor;
    int anchor;
    const char* selected;
  } cases[] = {{{1, 6}, false, 4, 1, "\xF0\x9F\x98\x80" "b"},
               {{1, 6}, true, 1, 4, "\xF0\x9F\x98\x80" "b"},
               {{9, 9}, true, 5, 5, ""},
               {{0, 9}, false, 5, 0, "a\xF0\x9F\x98\x80" "b\xE4\xB8\xAD"}};
  for (const auto& c : cases) {
    f.set_selected_range(c.selection, c.reversed);
    EXPECT_EQ(f.selection_reversed(), c.reversed && c.selection.start != c.selection.end);
    EXPECT_EQ(ask(Qt::ImCursorPosition).toInt(), c.cursor) << c.selection.start << c.reversed;
    EXPECT_EQ(ask(Qt::ImAnchorPosition).toInt(), c.anchor) << c.selection.start << c.reversed;
    EXPECT_EQ(ask(Qt::ImCurrentSelection).toString(), QString::fromUtf8(c.selected));
    EXPECT_EQ(ask(Qt::ImSurroundingText).toString(), QString::fromUtf8(f.text().c_str()));
  }
  // An edit collapses the selection and its direction.
  f.set_selected_range({1, 6}, true);
  f.commit_text(std::nullopt, "x");
  EXPECT_FALSE(f.selection_reversed());
  EXPECT_EQ(ask(Qt::ImCursorPosition).toInt(), 2);
}

// The caret's rectangle comes from the line as laid out: none before the field was laid out.
TEST_F(TextFieldViewTest, TheCursorRectangleNeedsALaidOutLine) {
  TextFieldView fresh("Search");
  fresh.resize(200, 26);
  fresh.field().set_text("abc");
  EXPECT_FALSE(fresh.inputMethodQuery(Qt::ImCursorRectangle).isValid());
  (void)fresh.grab();
  const QRectF r = fresh.inputMethodQuery(Qt::ImCursorRectangle).toRectF();
  const auto& line = fresh.field().last_layout();
  ASSERT_TRUE(line);
  EXPECT_DOUBLE_EQ(r.left(), fresh.text_bounds().left() + line->x_of(3));
  EXPECT_DOUBLE_EQ(r.top(), fresh.text_bounds().top());
  EXPECT_DOUBLE_EQ(r.height(), fresh.text_bounds().height());
}

// A left press focuses the field and puts the caret under the pointer; with the line laid out
// for another text, at the end.
TEST_F(TextFieldViewTest, ALeftPressPutsTheCaretUnderThePointer) {
  auto& f = view->field();
  f.set_text("abcdef");
  view->repaint();
  view->clearFocus();
  ASSERT_FALSE(view->hasFocus());
  const auto& line = f.last_layout();
  ASSERT_TRUE(line);
  auto press_at = [&](double x, Qt::MouseButton button = Qt::LeftButton) {
    const QPointF at(view->text_bounds().left() - view->scroll_offset() + x, view->height() / 2.0);
    QMouseEvent down(QEvent::MouseButtonPress, at, view->mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(view, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &up);
  };
  press_at(line->x_of(2) + 1);
  EXPECT_TRUE(view->hasFocus());
  EXPECT_EQ(f.selected_range(), (ByteRange{2, 2}));
  f.select_all();
  press_at(line->x_of(2) + 1, Qt::RightButton);  // only the left button places the caret
  EXPECT_EQ(f.selected_range(), (ByteRange{0, 6}));
  // The text changed and has not been laid out since.
  f.set_text("xyz");
  press_at(0);
  EXPECT_EQ(f.selected_range(), (ByteRange{3, 3}));
}

TEST_F(TextFieldViewTest, PointerPlacesTheCaretOnTheNearestBoundary) {
  view->field().set_text("abcdef");
  view->repaint();
  kova::test::process_events();
  const auto& line = view->field().last_layout();
  ASSERT_TRUE(line);
  ASSERT_EQ(line->clusters.size(), 6u);
  const double third = line->x_of(3);
  view->field().place_caret_at(third + 1);
  EXPECT_EQ(view->field().selected_range(), (ByteRange{3, 3}));
  view->field().place_caret_at(line->width + 40);
  EXPECT_EQ(view->field().selected_range(), (ByteRange{6, 6}));
  const double left = view->text_bounds().left();
  EXPECT_EQ(view->field().utf16_index_at_x(left - 5), 0u);
  EXPECT_EQ(view->field().utf16_index_at_x(left + third + 1), 3u);
  EXPECT_FALSE(view->field().utf16_index_at_x(left + line->width + 1));
  // Text changed after the paint: the pointer puts the caret at the end.
  view->field().set_text("xy");
  view->field().place_caret_at(0);
  EXPECT_EQ(view->field().selected_range(), (ByteRange{2, 2}));
}

TEST_F(TextFieldViewTest, KeymapHoldsBuiltinsAheadOfTheUsersAndUsersOverrideByContext) {
  auto& actions = fw::App::get().actions();
  actions.register_action("workspace::Find");
  kova::editing::set_user_shortcut_loader([](fw::Keymap& k) {
    k.add("escape", "workspace::Find", "TextField", nullptr, true);
    k.add("backspace", "workspace::Find", "Workspace", nullptr, true);
  });
  kova::editing::register_builtin_key_bindings();
  const auto& all = fw::App::get().keymap().bindings();
  // The editor's 33 and its context menu's 9, the text field's 15, the title bar's F10 and its
  // five Alt letters, the window's F6 and Shift+F6, then the user's two.
  ASSERT_EQ(all.size(), 33u + 9u + 15u + 6u + 2u + 2u);
  for (std::size_t i = 0; i < 33; ++i) EXPECT_EQ(all[i].context.text(), "KovaMark");
  for (std::size_t i = 33; i < 42; ++i) EXPECT_EQ(all[i].context.text(), "EditorContextMenu");
  for (std::size_t i = 42; i < 57; ++i) {
    EXPECT_EQ(all[i].context.text(), "TextField");
    EXPECT_EQ(all[i].action, builtin_bindings()[i - 42].action);
  }
  for (std::size_t i = 57; i < 63; ++i) {
    EXPECT_EQ(all[i].action, "chrome::OpenMenuBar") << i;
    EXPECT_FALSE(all[i].user) << i;
  }
  EXPECT_TRUE(all[57].argument.is_null());  // F10: the File menu
  for (int menu = 0; menu < 5; ++menu) EXPECT_EQ(all[58 + menu].argument, (nlohmann::ordered_json{{"menu", menu}}));
  EXPECT_EQ(all[63].action, kova::editing::kFocusNextPaneAction);
  EXPECT_EQ(all[64].action, kova::editing::kFocusPreviousPaneAction);
  EXPECT_EQ(fw::to_string(all[64].keys), "shift-f6");
  EXPECT_FALSE(all[63].user || all[64].user);
  EXPECT_TRUE(all[65].user && all[66].user);

  int finds = 0;
  fw::on_action(window.get(), "workspace::Find", [&](const fw::Action&) { ++finds; });
  fw::set_key_context(window.get(), "Workspace");
  Recorder r(view->field());
  view->field().set_text("ab");
  view->field().move_end();
  kova::test::press(view, "escape");      // the user's binding in the same context wins
  EXPECT_EQ(finds, 1);
  kova::test::press(view, "backspace");   // a shallower user binding does not
  EXPECT_EQ(view->field().text(), "a");
  EXPECT_EQ(finds, 1);
}

}  // namespace
