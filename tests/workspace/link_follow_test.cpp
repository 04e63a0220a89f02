// Following links in a workspace window: Ctrl+click on the painted link areas of the active
// document's editor view, with the desktop's opener faked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "document_host/document_host.h"
#include "document_host/session_calls.h"
#include "drivers.h"
#include "framework/app.h"
#include "shortcuts/shortcut_registry.h"
#include "editing/key_bindings.h"
#include "document_host/links.h"
#include "editor_view/kova_mark.h"
#include "platform/open_url.h"
#include "temp_dir.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"

using namespace kova;

namespace {

// Stands in for the desktop: each target is kept in call order and the empty optional is returned
// whatever the target. The tests read the list's size as well as its contents, since a link that
// must not reach the desktop shows only as a count that stays put.
class RecordingOpener final : public platform::UrlOpener {
 public:
  std::optional<std::string> open(const std::string& target) override {
    opened.push_back(target);
    return std::nullopt;
  }
  std::vector<std::string> opened;
};

class LinkFollowTest : public test::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    platform::set_url_opener(&opener_);
  }
  void TearDown() override {
    // The base fixture comes down while the opener is still installed; the pointer is cleared
    // afterwards, before the member it points to is destroyed.
    WorkspaceFixture::TearDown();
    platform::set_url_opener(nullptr);
  }

  // Ctrl+click on the `index`th link area of the view.
  bool ctrl_click_link(editor_view::KovaMark* view, size_t index) {
    // Layout comes before the hit boxes, so the link areas can be looked up without waiting for a
    // paint.
    view->ensure_layout();
    view->rebuild_hit_boxes();
    const framework::HitBox* link = view->hit_boxes().find("link-hover", index);
    // An index past the last link area sends no event; callers assert on the result, so a missing
    // link fails there and not in a later check.
    if (!link) return false;
    const QPointF at = link->rect.center();
    QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::ControlModifier);
    QApplication::sendEvent(view, &press);
    // Qt's buttons argument is the state after the event: the left button is held during the press
    // and no longer at the release.
    QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::ControlModifier);
    QApplication::sendEvent(view, &release);
    settle();
    return true;
  }

  RecordingOpener opener_;
  test::TempDir dir_{"kova-links"};
};

TEST_F(LinkFollowTest, CtrlClickFollowsOnlyWhatTheLinkNames) {
  // Link areas count from 0 in this order: site, bad, down. The parentheses inside the second
  // target balance, so that link ends at the outer one.
  const std::string text =
      "# Top\n\n[site](https://example.org/a?b=1) [bad](javascript:alert(1)) [down](#sec)\n\n"
      "filler\n\n## Sec\n\nend\n";
  auto* ws = open({dir_.write("a.md", text)});
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  auto* view = ws->tabs_record().tabs[0].view.get();
  auto* host = ws->active_document_host();
  ASSERT_TRUE(view && host);
  view->resize(800, 600);

  ASSERT_TRUE(ctrl_click_link(view, 0));
  EXPECT_EQ(opener_.opened, std::vector<std::string>{"https://example.org/a?b=1"});

  ASSERT_TRUE(ctrl_click_link(view, 1));
  // Still 1 from the first click: the javascript target never reached the opener, and the refusal
  // appears in the session's status text.
  EXPECT_EQ(opener_.opened.size(), 1u);  // nothing more opened
  EXPECT_NE(host->session().status_text.find(link_open::kInvalidLink), std::string::npos);

  ASSERT_TRUE(ctrl_click_link(view, 2));
  // The caret lands on the heading; the view keeps it off the hidden "## " marker.
  const uint64_t heading = text.find("## Sec");
  // The heading starts at offset 90 and "## Sec" is 6 long, so a collapsed caret anywhere from 90
  // to 96 passes.
  const auto caret = host->primary_selection();
  EXPECT_EQ(caret.anchor, caret.head);
  EXPECT_GE(caret.head, heading);
  EXPECT_LE(caret.head, heading + 6);
  EXPECT_EQ(opener_.opened.size(), 1u);
}

TEST_F(LinkFollowTest, CtrlClickOnALinkToAMarkdownFileOpensItInATab) {
  dir_.write("b.md", "# B\n");
  auto* ws = open({dir_.write("a.md", "# A\n\n[next](b.md)\n")});
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  auto* view = ws->tabs_record().tabs[0].view.get();
  view->resize(800, 600);
  ASSERT_TRUE(ctrl_click_link(view, 0));
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 2u);
  auto* active = ws->active_document_host();
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->display_title(), "b.md");
  // The Markdown target became a second, active tab without going through the desktop's opener.
  EXPECT_TRUE(opener_.opened.empty());
}

TEST_F(LinkFollowTest, BackspaceAfterAnInlineCommentRemovesItWhole) {
  // The keymap belongs to the App, which outlives this test, so a copy is kept to put back at the
  // end.
  framework::Keymap saved = framework::App::get().keymap();
  editing::set_user_shortcut_loader(
      [](framework::Keymap& k) { shortcuts::load_preferences(k, nlohmann::ordered_json::object()); });
  editing::register_builtin_key_bindings();
  const std::string text = "a <!-- note -->b\n";
  auto* ws = open({dir_.write("c.md", text)});
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  auto* view = ws->tabs_record().tabs[0].view.get();
  auto* host = ws->active_document_host();
  ASSERT_TRUE(view && host);
  view->setFocus();
  view->ensure_layout();
  // The first "b" is at offset 15, right behind "-->". One backspace there must take out offsets 2
  // to 14, the whole 13-character comment, and leave both the space before it and the "b".
  const uint64_t after = text.find("b");
  view->set_selection_from_host(after, after);
  test::press(view, "backspace");
  settle();
  const auto ctx = host->session().context;
  auto status = session_calls::snapshot(ctx);
  ASSERT_TRUE(status);
  // The query uses the snapshot's own revision and length, so the text compared is the whole
  // document after the key press.
  auto read = session_calls::window_query(ctx, status->revision, 0, status->length);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text, "a b\n");
  editing::set_user_shortcut_loader(nullptr);
  framework::App::get().keymap() = saved;
}

}  // namespace
