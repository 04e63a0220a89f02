// What the editor view's frame draws above the document and routes: the emoji menu under the
// caret (its rows, waiting text, keys and clicks), the inline comment boxes (tooltips, the
// visible band, presses, the nested editor's slot) and the table action with and without
// pass-on.
#include <QApplication>
#include <QMouseEvent>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "app/settings.h"
#include "drivers.h"
#include "editing/key_bindings.h"
#include "editor_view/kova_mark.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "hand_window.h"
#include "i18n/interface_texts.h"
#include "language_scope.h"

namespace kova::editor_view {
namespace {

using host::KovaMarkEvent;

// A shown, focused view over one hand-made window, recording its events.
struct FrameView {
  KovaMark view;
  std::vector<KovaMarkEvent> events;
  explicit FrameView(std::string text, int width = 640, int height = 480) {
    editing::register_builtin_key_bindings();
    view.resize(width, height);
    view.set_event_sink([this](host::HostedView&, KovaMarkEvent e) { events.push_back(std::move(e)); });
    EXPECT_TRUE(view.install_host_window(hand_window(std::move(text)), 1, true, std::nullopt));
    view.show();
    QApplication::setActiveWindow(&view);
    view.setFocus();
    QApplication::processEvents();
    view.ensure_layout();
  }
  const host::LocalProjection& p() const { return view.record().projection; }
  std::string text() const { return *p().window_model->text; }
  void type(const std::string& s) {
    for (char c : s) view.replace_text_in_range(std::nullopt, std::string(1, c), std::nullopt, false);
  }
  const framework::HitBoxList& boxes() {
    view.ensure_layout();
    view.rebuild_hit_boxes();
    return view.hit_boxes();
  }
  size_t count(const std::string& id) {
    const auto& all = boxes().boxes();
    return std::count_if(all.begin(), all.end(), [&](const framework::HitBox& b) { return b.id == id; });
  }
  size_t requests() const {
    return std::count_if(events.begin(), events.end(),
                         [](const KovaMarkEvent& e) { return std::holds_alternative<host::ev::EmojiIndexWanted>(e); });
  }
  KovaMark* nested() const { return view.object_editor() ? view.object_editor()->nested.data() : nullptr; }
};

std::shared_ptr<const host::EmojiCatalogue> catalogue() {
  auto index = std::make_shared<host::EmojiCatalogue>();
  uint64_t order = 0;
  for (auto [code, emoji] : {std::pair{"smile", "😄"}, {"smiley", "😃"}, {"smirk", "😏"}, {"grin", "😁"}}) {
    emoji_index::EmojiEntry e;
    e.key = emoji;
    e.names = {code};
    e.keywords = {code};
    e.order = ++order;
    e.label = e.localized_label = code;
    index->entries.push_back(std::move(e));
  }
  return index;
}

// A failed load says so in the interface language instead of waiting for ever; the next letter
// asks again, and the catalogue that then arrives fills the menu.
TEST(EmojiMenu, AFailedLoadSaysTheDataIsUnavailableAndTheNextLetterAsksAgain) {
  for (const auto& [language, text] : {std::pair<const char*, const char*>{"zh-CN", "Emoji 数据不可用"},
                                       {"en-US", "Emoji data unavailable"}}) {
    i18n::set_interface_language(language);
    FrameView v("hi \n");
    v.view.set_selection_from_host(3, 3);
    v.type(":");
    v.type("s");
    EXPECT_EQ(v.requests(), 1u) << language;
    v.view.clear_emoji_request();
    ASSERT_NE(v.boxes().find("command-menu"), nullptr) << language;
    EXPECT_EQ(v.boxes().find("command-menu")->text.toStdString(), text) << language;
    v.type("m");
    EXPECT_EQ(v.requests(), 2u) << language;
    v.view.receive_emoji_catalogue(catalogue());
    EXPECT_NE(v.boxes().find("command", 0), nullptr) << language;
  }
  i18n::set_interface_language("zh-CN");
}

// The notice that the emoji data is unavailable has no row to choose: Down moves the caret and
// Enter breaks the line, and the notice closes.
TEST(EmojiMenu, TheUnavailableNoticeLetsDownAndEnterThrough) {
  kova::test::LanguageScope english("en-US");
  for (const char* action : {"editor::MoveDown", "editor::Newline"}) {
    FrameView v("hi \n\nnext\n");
    v.view.set_selection_from_host(3, 3);
    v.type(":");
    v.type("s");
    v.view.clear_emoji_request();
    ASSERT_TRUE(v.view.record().completion_open) << action;
    ASSERT_EQ(v.boxes().find("command-menu")->text.toStdString(), "Emoji data unavailable") << action;
    const std::string text = v.text();
    const uint64_t head = v.p().head;
    const size_t events = v.events.size();
    framework::dispatch_action(&v.view, framework::Action{action, nullptr});
    EXPECT_FALSE(v.view.record().completion_open) << action;
    EXPECT_TRUE(v.text() != text || v.p().head != head || v.events.size() > events) << action;
  }
}

TEST(EmojiMenu, OpensAtTheFirstLetterWaitsForTheCatalogueAndAsksOnce) {
  kova::test::LanguageScope chinese("zh-CN");  // the texts asserted are the zh-CN ones
  FrameView v("hi \n");
  v.view.set_selection_from_host(3, 3);
  v.type(":");
  EXPECT_FALSE(v.view.emoji_menu_box());
  v.type("s");
  ASSERT_TRUE(v.view.emoji_menu_box());
  EXPECT_EQ(v.view.record().completion_index, 0u);
  const auto* frame = v.boxes().find("command-menu");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->text.toStdString(), "等待宿主 Emoji 词库");
  EXPECT_EQ(frame->rect.width(), 220);
  EXPECT_EQ(frame->rect.height(), 38);  // one row's height for the waiting text
  EXPECT_EQ(v.count("command"), 0u);
  v.type("m");
  EXPECT_EQ(v.requests(), 1u);
  // The catalogue arrives: the ranked rows, and typing further highlights row 0 again.
  v.view.receive_emoji_catalogue(catalogue());
  const auto& boxes = v.boxes();
  ASSERT_NE(boxes.find("command", 2), nullptr);
  EXPECT_EQ(boxes.find("command", 0)->text.toStdString(), "😄 :smile:");
  EXPECT_EQ(boxes.find("command", 1)->text.toStdString(), "😃 :smiley:");
  EXPECT_EQ(boxes.find("command", 3), nullptr);
  EXPECT_EQ(boxes.find("command-menu")->rect.height(), 3 * 38);
  ASSERT_TRUE(v.view.run_key_action("editor::MoveDown"));
  EXPECT_EQ(v.view.record().completion_index, 1u);
  v.type("i");
  EXPECT_EQ(v.view.record().completion_index, 0u);
  EXPECT_EQ(v.requests(), 1u);
}

TEST(EmojiMenu, UpAndDownWrapAndEnterChoosesOrBreaksTheLine) {
  kova::test::LanguageScope chinese("zh-CN");  // the texts asserted are the zh-CN ones
  struct Case {
    std::string typed;
    bool with_catalogue;
    std::vector<const char*> keys;
    std::string want_text;
    bool still_open;
    uint64_t want_row;
  } cases[] = {
      {":smi", true, {"editor::MoveDown", "editor::Newline"}, "hi 😃\n", false, 0},
      {":smi", true, {"editor::MoveUp", "editor::Newline"}, "hi 😏\n", false, 0},  // Up from the first: the last
      {":smi", true, {"editor::MoveUp", "editor::MoveDown"}, "hi :smi\n", true, 0},   // and back
      {":smi", true, {"editor::MoveDown", "editor::MoveDown", "editor::MoveDown"}, "hi :smi\n", true, 0},
      // Nothing to choose (no match, or the data still on its way): Enter breaks the line.
      {":zz", true, {"editor::Newline"}, "hi :zz\n\n\n", false, 0},
      {":zz", true, {"editor::MoveDown"}, "hi :zz\n", true, 0},
      {":sm", false, {"editor::Newline"}, "hi :sm\n\n\n", false, 0},
      {":sm", false, {"editor::MoveUp"}, "hi :sm\n", true, 0},  // still waiting
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed + " " + std::to_string(c.keys.size()));
    FrameView v("hi \n");
    v.view.set_selection_from_host(3, 3);
    v.type(c.typed);
    if (c.with_catalogue) v.view.receive_emoji_catalogue(catalogue());
    const uint64_t caret = v.p().head;
    for (const char* key : c.keys) v.view.run_key_action(key);
    EXPECT_EQ(v.text(), c.want_text);
    EXPECT_EQ(v.view.emoji_menu_box().has_value(), c.still_open);
    if (c.still_open) {
      EXPECT_EQ(v.view.record().completion_index, c.want_row);
      EXPECT_EQ(v.p().head, caret);  // the menu's keys never move the caret
    } else {
      EXPECT_EQ(v.p().head, c.want_text.size() - 1);  // after the emoji
    }
  }
  FrameView none("hi \n");
  none.view.set_selection_from_host(3, 3);
  none.type(":zz");
  none.view.receive_emoji_catalogue(catalogue());
  EXPECT_EQ(none.boxes().find("command-menu")->text.toStdString(), "没有匹配项");
}

TEST(EmojiMenu, NoMenuInCode) {
  struct Case {
    std::string text;
    uint64_t caret;
  } cases[] = {{"a `b  c` d\n", 5}, {"```\n\n```\n", 4}, {"    x\n", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FrameView v(c.text);
    v.view.set_selection_from_host(c.caret, c.caret);
    v.type(" :sm");
    EXPECT_FALSE(v.view.emoji_menu_box());
    EXPECT_EQ(v.count("command-menu"), 0u);
    EXPECT_EQ(v.requests(), 0u);
  }
}

TEST(EmojiMenu, TheBoxHangsUnderTheCaretAndMovesUpNearTheBottom) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\n\n";
  FrameView v(text, 640, 300);
  v.view.receive_emoji_catalogue(catalogue());
  // On the first line: at the caret's x, 4 px under its line.
  v.view.set_selection_from_host(6, 6);
  v.type(" :s");
  v.view.ensure_layout();
  auto caret = v.view.caret_rect_for(v.p().head);
  ASSERT_TRUE(caret);
  auto box = v.view.emoji_menu_box();
  ASSERT_TRUE(box);
  EXPECT_FLOAT_EQ(box->x(), caret->x);
  EXPECT_FLOAT_EQ(box->y(), caret->y + caret->height + 4);
  // On a line near the widget's bottom: above the line, ending 4 px over it, inside the visible part.
  uint64_t low = 0;
  for (uint64_t at = 0; at < v.text().size(); ++at) {
    auto c = v.view.caret_rect_for(at);
    if (c && c->y + c->height > 300 - 40 && c->y + c->height < 300) {
      low = at;
      break;
    }
  }
  ASSERT_GT(low, 0u);
  v.view.set_selection_from_host(low, low);
  v.type(" :s");
  v.view.ensure_layout();
  caret = v.view.caret_rect_for(v.p().head);
  box = v.view.emoji_menu_box();
  ASSERT_TRUE(box && caret);
  EXPECT_LE(box->bottom(), 300.0);
  EXPECT_FLOAT_EQ(box->bottom(), caret->y - 4);
}

// A one-line document's view ends with its text: the box stands whole under the caret's line,
// past the view's rectangle, inside the window, painted there by a layer of its own.
TEST(EmojiMenu, InAOneLineDocumentTheBoxStandsWholeBelowTheLine) {
  editing::register_builtin_key_bindings();
  QWidget window;
  window.resize(640, 600);
  auto* view = new KovaMark();
  view->setParent(&window);
  view->setGeometry(0, 40, 640, 60);
  ASSERT_TRUE(view->install_host_window(hand_window("hi \n"), 1, true, std::nullopt));
  window.show();
  QApplication::setActiveWindow(&window);
  view->setFocus();
  QApplication::processEvents();
  view->ensure_layout();
  view->receive_emoji_catalogue(catalogue());
  view->set_selection_from_host(3, 3);
  for (char c : std::string(":s")) view->replace_text_in_range(std::nullopt, std::string(1, c), std::nullopt, false);
  view->ensure_layout();
  const auto caret = view->caret_rect_for(view->record().projection.head);
  const auto box = view->emoji_menu_box();
  ASSERT_TRUE(box && caret);
  EXPECT_FLOAT_EQ(box->y(), caret->y + caret->height + 4);
  EXPECT_GT(box->height(), 38.0);  // more than one row, none cut
  EXPECT_GT(box->bottom(), 60.0);  // past the view
  EXPECT_LE(box->bottom(), 600.0 - 40.0);
  view->rebuild_hit_boxes();
  const auto* row = view->hit_boxes().find("command", 1);
  ASSERT_NE(row, nullptr);
  EXPECT_GT(row->rect.bottom(), 60.0);
  // The part past the view is painted by a layer over the window.
  bool layered = false;
  const QRect area = QRect(view->mapTo(&window, box->bottomLeft().toPoint() - QPoint(0, 2)), QSize(1, 1));
  for (QWidget* w : window.findChildren<QWidget*>())
    if (w != view && w->isVisible() && w->geometry().contains(area)) layered = true;
  EXPECT_TRUE(layered);
}

TEST(EmojiMenu, AClickOnARowReplacesTheShortcodeAndKeepsTheFocus) {
  FrameView v("hi \n");
  v.view.set_selection_from_host(3, 3);
  v.type(":smi");
  // Before the catalogue a press on the box stays off the text under it.
  v.boxes();
  ASSERT_TRUE(test::click_element(&v.view, "command-menu"));
  EXPECT_EQ(v.p().head, 7u);
  EXPECT_TRUE(v.view.emoji_menu_box());
  v.view.receive_emoji_catalogue(catalogue());
  v.boxes();
  ASSERT_TRUE(test::click_element(&v.view, "command", 2));
  EXPECT_EQ(v.text(), "hi 😏\n");
  EXPECT_FALSE(v.view.emoji_menu_box());
  EXPECT_TRUE(v.view.hasFocus());
}

TEST(FrameDismiss, EscapeClosesOneOverlayAtATimeInItsOrder) {
  FrameView v("![a](b.png)\n\nhi \n");
  v.view.set_selection_from_host(16, 16);
  v.type(":sm");
  ASSERT_TRUE(v.view.emoji_menu_box());
  v.view.open_image_form(1, {0, 11}, QPointF(100, 40), 640u);
  ASSERT_NE(v.view.image_form(), nullptr);
  // The image form first, then the emoji menu; with nothing open the key passes on.
  EXPECT_TRUE(v.view.run_key_action("kova_mark::Dismiss"));
  EXPECT_EQ(v.view.image_form(), nullptr);
  EXPECT_TRUE(v.view.emoji_menu_box());
  EXPECT_TRUE(v.view.run_key_action("kova_mark::Dismiss"));
  EXPECT_FALSE(v.view.emoji_menu_box());
  EXPECT_EQ(v.text(), "![a](b.png)\n\nhi :sm\n");
  EXPECT_FALSE(v.view.run_key_action("kova_mark::Dismiss"));
  // The context menu closes the emoji menu when it opens, and goes on the first Escape.
  v.type("i");
  ASSERT_TRUE(v.view.emoji_menu_box());
  v.view.open_context_menu_at(200, 60);
  ASSERT_NE(v.view.context_menu(), nullptr);
  EXPECT_FALSE(v.view.emoji_menu_box());
  EXPECT_TRUE(v.view.run_key_action("kova_mark::Dismiss"));
  EXPECT_EQ(v.view.context_menu(), nullptr);
}

TEST(FrameDismiss, AContextMenuOpenedBeforeTheSelectionMovedIsGoneAtTheNextFrame) {
  FrameView v("one two three\n");
  v.view.set_selection_from_host(2, 2);
  v.view.open_context_menu_at(100, 30);
  ASSERT_NE(v.view.context_menu(), nullptr);
  v.view.set_selection_from_host(9, 9);
  v.boxes();
  QApplication::processEvents();
  EXPECT_EQ(v.view.context_menu(), nullptr);
  EXPECT_TRUE(v.view.hasFocus());
}

TEST(FrameDeferrals, AnUndoFromANestedEditorWaitsForThePendingEdit) {
  FrameView v("a $x$ b\n");
  ASSERT_TRUE(v.view.open_object_editor_at(3, true));
  ASSERT_NE(v.nested(), nullptr);
  test::type_text(v.nested(), "y");
  v.events.clear();
  // The nested editor's undo confirms the formula; the undo waits for that edit to be taken.
  ASSERT_TRUE(v.nested()->run_key_action("editor::Undo"));
  ASSERT_EQ(v.view.object_editor(), nullptr);
  EXPECT_EQ(v.text(), "a $xy$ b\n");
  auto undos = [&] {
    return std::count_if(v.events.begin(), v.events.end(),
                         [](const KovaMarkEvent& e) { return std::holds_alternative<host::ev::UndoRequested>(e); });
  };
  v.boxes();
  EXPECT_EQ(undos(), 0);
  ASSERT_EQ(v.p().edit_history.size(), 1u);
  ASSERT_TRUE(v.view.confirm_edit_group(v.p().edit_history.front().host_label, 2));
  v.boxes();
  EXPECT_EQ(undos(), 1);
  v.boxes();
  EXPECT_EQ(undos(), 1);  // once
}

TEST(FrameActions, TheTableActionPassesOnOrInsertsTheTemplate) {
  for (bool pass_on : {true, false}) {
    SCOPED_TRACE(pass_on);
    FrameView v("ab\n");
    v.view.set_pass_on(pass_on);
    v.view.set_selection_from_host(3, 3);
    EXPECT_EQ(v.view.run_key_action("workspace::Table"), !pass_on);
    if (pass_on) {
      EXPECT_EQ(v.text(), "ab\n");
      continue;
    }
    const std::string table = "|  |  |\n| --- | --- |\n|  |  |";
    ASSERT_EQ(table.size(), 29u);
    const auto at = v.text().find(table);
    ASSERT_NE(at, std::string::npos) << v.text();
    EXPECT_EQ(v.p().head, at + 2);  // in the first cell
  }
}

TEST(QuickInsertTrigger, OnlyTheEnabledOneCharacterTriggerOpensTheList) {
  struct Case {
    const char* name;
    nlohmann::ordered_json settings;
    bool compose, select, opens;
  } cases[] = {
      {"enabled", {{"quickInsertEnabled", true}}, false, false, true},
      {"disabled", {{"quickInsertEnabled", false}}, false, false, false},
      {"enabled as text", {{"quickInsertEnabled", "true"}}, false, false, false},
      {"two characters", {{"quickInsertEnabled", true}, {"quickInsertTrigger", "//"}}, false, false, false},
      {"a letter", {{"quickInsertEnabled", true}, {"quickInsertTrigger", "a"}}, false, false, false},
      {"over a selection", {{"quickInsertEnabled", true}}, false, true, false},
      {"committed by an input method", {{"quickInsertEnabled", true}}, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& settings = framework::App::get().set_global<Settings>(Settings::from_document(std::nullopt));
    for (const auto& [key, value] : c.settings.items()) settings.set_value(key, value, false);
    const std::string trigger = settings.string_value("quickInsertTrigger");
    FrameView v("x  y\n");
    v.view.set_selection_from_host(2, c.select ? 3 : 2);
    if (c.compose)
      test::compose(&v.view, QString::fromStdString(trigger), QString::fromStdString(trigger));
    else
      v.view.replace_text_in_range(std::nullopt, trigger, std::nullopt, false);
    EXPECT_EQ(v.view.quick_insert_panel() != nullptr, c.opens);
    framework::App::get().remove_global<Settings>();
  }
}

// ---- Inline comments ----

std::string empty_comment_text() {
  return std::string(i18n::toolbar_text(i18n::interface_language(), "empty_comment"));
}

TEST(InlineComments, EachVisibleCommentHasABoxWithItsTextOrTheBlankText) {
  const std::string text = "a <!-- note --> b <!--   --> c\n";
  FrameView v(text);
  const auto& boxes = v.boxes();
  const auto* note = boxes.find("inline-comment", text.find("<!-- note"));
  const auto* blank = boxes.find("inline-comment", text.find("<!--   "));
  ASSERT_NE(note, nullptr);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(note->tooltip.toStdString(), "note");
  EXPECT_EQ(blank->tooltip.toStdString(), empty_comment_text());
  EXPECT_EQ(note->cursor, Qt::PointingHandCursor);
}

TEST(InlineComments, CommentsOutsideTheVisibleBandDrawNothing) {
  std::string text = "<!-- top --> a\n\n";
  for (int i = 0; i < 60; ++i) text += "line\n\n";
  const uint64_t low = text.size();
  text += "<!-- low --> b\n";
  FrameView v(text, 640, 300);
  EXPECT_NE(v.boxes().find("inline-comment", 0), nullptr);
  EXPECT_EQ(v.boxes().find("inline-comment", low), nullptr);
  EXPECT_EQ(v.count("inline-comment"), 1u);
}

TEST(InlineComments, APressOpensTheCommentAndShiftPressIsTheDocuments) {
  const std::string text = "ab <!-- note --> cd\n";
  FrameView v(text);
  v.view.set_selection_from_host(1, 1);
  v.boxes();
  const auto* box = v.view.hit_boxes().find("inline-comment", 3);
  ASSERT_NE(box, nullptr);
  const QPoint at = box->rect.center().toPoint();
  // Shift+press: the document extends the selection, no editor opens.
  QMouseEvent press(QEvent::MouseButtonPress, at, v.view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::ShiftModifier);
  QApplication::sendEvent(&v.view, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, v.view.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::ShiftModifier);
  QApplication::sendEvent(&v.view, &release);
  EXPECT_EQ(v.view.object_editor(), nullptr);
  EXPECT_EQ(v.p().anchor, 1u);
  EXPECT_NE(v.p().head, 1u);
  // A plain press opens it.
  v.view.set_selection_from_host(1, 1);
  v.boxes();
  ASSERT_TRUE(test::click_element(&v.view, "inline-comment", 3));
  ASSERT_NE(v.view.object_editor(), nullptr);
  EXPECT_EQ(v.view.object_editor()->kind(), ObjectKind::InlineComment);
  // Being edited, the box keeps presses and shows the text cursor.
  const auto* edited = v.boxes().find("inline-comment", 3);
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(edited->cursor, Qt::IBeamCursor);
  EXPECT_TRUE(edited->tooltip.isEmpty());
}

TEST(InlineComments, PressingASecondCommentConfirmsTheFirstAcrossALengthChange) {
  const std::string text = "<!-- a --> x <!-- b --> y\n";
  FrameView v(text);
  const uint64_t second = text.find("<!-- b");
  ASSERT_TRUE(v.view.open_object_editor_at(0, true));
  ASSERT_NE(v.nested(), nullptr);
  test::type_text(v.nested(), "bcd");
  v.boxes();
  // The box drawn for the second comment still carries its old start.
  ASSERT_TRUE(test::click_element(&v.view, "inline-comment", second));
  EXPECT_EQ(v.text().substr(0, 13), "<!-- abcd -->");
  // The second opens where it now stands once the host took the first edit (none here: the
  // request waits for the next frame, at the shifted offset).
  EXPECT_EQ(v.view.object_editor(), nullptr);
  EXPECT_EQ(v.p().head, second + 3);
  ASSERT_TRUE(v.view.record().open_object_after_layout.has_value());
  ASSERT_EQ(v.p().edit_history.size(), 1u);
  ASSERT_TRUE(v.view.confirm_edit_group(v.p().edit_history.front().host_label, 2));
  v.boxes();
  ASSERT_NE(v.view.object_editor(), nullptr);
  EXPECT_EQ(v.view.object_editor()->kind(), ObjectKind::InlineComment);
  EXPECT_EQ(v.view.object_editor()->opened.draft.start, second + 3);
  EXPECT_EQ(*v.nested()->record().projection.window_model->text, "b");
}

TEST(InlineComments, TheNestedEditorsSlotIsInsetByTheZoom) {
  for (auto [percent, top, left] : {std::tuple{100, 4.0f, 10.0f}, {150, 6.0f, 15.0f}}) {
    SCOPED_TRACE(percent);
    auto& settings = framework::App::get().set_global<Settings>(Settings::from_document(std::nullopt));
    settings.set_value("zoomPercent", percent, false);
    FrameView v("ab <!-- note --> cd\n");
    ASSERT_TRUE(v.view.open_object_editor_at(3, true));
    v.view.ensure_layout();
    const auto boxes = v.view.inline_comment_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_TRUE(boxes[0].editing);
    const auto slot = v.view.comment_editor_slot();
    ASSERT_TRUE(slot);
    EXPECT_FLOAT_EQ(slot->y() - boxes[0].rect.y(), top);
    EXPECT_FLOAT_EQ(slot->x() - boxes[0].content_x, left);
    EXPECT_FLOAT_EQ(slot->width(), std::max(boxes[0].content_width - 2 * left, 1.0f));
    EXPECT_FLOAT_EQ(slot->height(), std::max(static_cast<float>(boxes[0].rect.height()) - 2 * top, 1.0f));
    // The comment layer draws the editor: its panel fills the slot, and no form floats.
    v.boxes();
    QWidget* panel = v.view.object_editor()->panel;
    ASSERT_NE(panel, nullptr);
    const QRect placed(panel->parentWidget()->mapTo(&v.view, panel->pos()), panel->size());
    EXPECT_EQ(placed.topLeft(), slot->topLeft().toPoint());
    EXPECT_EQ(placed.width(), static_cast<int>(std::ceil(slot->width())));
    framework::App::get().remove_global<Settings>();
  }
}

}  // namespace
}  // namespace kova::editor_view
