// The text field: grapheme editing, UTF-16 conversions, clipboard, events,
// the input method through Qt's events, and its keys through the keymap.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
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
  // five Alt letters, then the user's two.
  ASSERT_EQ(all.size(), 33u + 9u + 15u + 6u + 2u);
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
  EXPECT_TRUE(all[63].user && all[64].user);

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
