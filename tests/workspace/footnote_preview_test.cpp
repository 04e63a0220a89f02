// The footnote hover card in a workspace window: resting the pointer on a reference opens a card
// with the definition's text as the document has it now; an answer that comes after an edit is
// dropped; moving away closes the card.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <cstdlib>

#include "document_host/document_host.h"
#include "document_host/footnote_preview.h"
#include "drivers.h"
#include "editor_view/footnote_card.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "framework/surface.h"
#include "temp_dir.h"
#include "themes/theme.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"

using namespace kova;
namespace fs = std::filesystem;

namespace {

class FootnotePreviewTest : public test::WorkspaceFixture {
 protected:
  void TearDown() override {
    framework::App::get().remove_global<Theme>();
    WorkspaceFixture::TearDown();
  }

  editor_view::KovaMark* open_view(const std::string& text, const std::string& name = "notes.md") {
    ws_ = open({dir_.write(name, text)});
    settle();
    if (ws_->tabs_record().tabs.size() != 1) return nullptr;
    ws_->window_handle()->resize(1000, 700);
    settle();
    auto* view = ws_->tabs_record().tabs[0].view.get();
    view->ensure_layout();
    view->rebuild_hit_boxes();
    return view;
  }

  // Rests the pointer on the first rectangle of the reference at `start`.
  bool hover_reference(editor_view::KovaMark* view, uint64_t start) {
    view->rebuild_hit_boxes();
    if (!test::hover_element(ws_->window_handle(), "footnote-" + std::to_string(start) + "-0")) return false;
    foreground().advance(framework::kTooltipRestDelay);
    return true;
  }

  editor_view::FootnoteCard* card() const {
    auto* found = ws_->window_handle()->findChild<editor_view::FootnoteCard*>(footnote_preview::kElementId);
    return found && found->isVisible() ? found : nullptr;
  }

  static void move_to(QWidget* view, QPointF at) {
    QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
  }

  workspace::Workspace* ws_ = nullptr;
  test::TempDir dir_{"kova-footnotes"};
};

TEST_F(FootnotePreviewTest, HoveringAReferenceShowsItsDefinitionAndMovingAwayClosesIt) {
  const std::string text = "Intro with a note[^1] and an empty one[^e].\n\nMiddle.\n\n[^1]: The **first** note.\n\n[^e]:\n";
  auto* view = open_view(text);
  ASSERT_NE(view, nullptr);
  struct Case {
    const char* reference;
    std::string shows;
  } cases[] = {
      {"[^1]", "The **first** note."},
      {"[^e]", "脚注 e · 点击查看"},  // the host fills an empty definition in
  };
  for (const auto& c : cases) {
    const uint64_t start = text.find(c.reference);
    ASSERT_TRUE(hover_reference(view, start)) << c.reference;
    auto* shown = card();
    ASSERT_NE(shown, nullptr) << c.reference;
    settle();
    ASSERT_EQ(card(), shown) << c.reference;
    EXPECT_EQ(shown->preview()->text(), c.shows) << c.reference;
    // Below the reference, inside the window.
    const framework::HitBox* box = view->hit_boxes().find("footnote-" + std::to_string(start) + "-0");
    ASSERT_NE(box, nullptr);
    const QPoint below = view->mapTo(ws_->window_handle(), box->rect.bottomLeft().toPoint());
    EXPECT_GE(shown->y(), below.y()) << c.reference;
    EXPECT_LE(shown->y(), below.y() + framework::kPopoverGap + 1) << c.reference;
    EXPECT_LE(shown->geometry().right(), ws_->window_handle()->width()) << c.reference;

    move_to(view, QPointF(view->width() - 5, view->height() - 5));
    EXPECT_EQ(card(), nullptr) << c.reference;
  }
}

TEST_F(FootnotePreviewTest, AnAnswerThatComesAfterAnEditIsDropped) {
  // The window's text is cut at 360 characters; the host's answer is the whole definition.
  const std::string definition(420, 'n');
  const std::string text = "Body[^long].\n\n[^long]: " + definition + "\n";
  auto* view = open_view(text);
  ASSERT_NE(view, nullptr);
  const uint64_t start = text.find("[^long]");

  ASSERT_TRUE(hover_reference(view, start));
  ASSERT_NE(card(), nullptr);
  auto preview = card()->preview();
  EXPECT_EQ(preview->text(), definition.substr(0, 360));
  settle();
  EXPECT_EQ(preview->text(), definition);  // the answer fills the card

  move_to(view, QPointF(view->width() - 5, view->height() - 5));
  ASSERT_EQ(card(), nullptr);
  ASSERT_TRUE(hover_reference(view, start));
  ASSERT_NE(card(), nullptr);
  preview = card()->preview();  // kept, so only the answer's own checks can drop it
  // The lookup waits on the pool while the document changes.
  auto* host = ws_->active_document_host();
  ASSERT_NE(host, nullptr);
  const uint64_t revision = host->revision();
  view->setFocus();
  view->set_selection_from_host(0, 0);
  test::type_text(view, "x");
  settle();
  EXPECT_GT(host->revision(), revision);
  EXPECT_EQ(preview->text(), definition.substr(0, 360));
}

// Screenshots of the card over the document, light and dark; written where KOVA_TEST_SHOTS
// points, else into the test's folder.
TEST_F(FootnotePreviewTest, CardScreenshots) {
  const char* shots = std::getenv("KOVA_TEST_SHOTS");
  const std::string text =
      "# Notes\n\nA sentence with a footnote[^a] in it.\n\n"
      "[^a]: A **bold** word, an *emphasised* one, `code`, a [link](https://example.org) and "
      "~~struck~~ text.\n    - first item\n    - second item\n";
  for (bool dark : {false, true}) {
    framework::App::get().set_global<Theme>(Theme::builtin(dark));
    auto* view = open_view(text, dark ? "dark.md" : "light.md");
    ASSERT_NE(view, nullptr);
    view->set_theme(dark);
    ASSERT_TRUE(hover_reference(view, text.find("[^a]")));
    settle();
    auto* shown = card();
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown->preview()->text().find("**bold**"), std::string::npos);
    const std::string name = std::string("footnote-card-") + (dark ? "dark" : "light");
    const fs::path folder = shots ? fs::path(shots) : dir_.path();
    EXPECT_TRUE(test::grab_png(shown, folder / (name + ".png")));
    EXPECT_TRUE(test::grab_png(ws_->window_handle(), folder / (name + "-window.png")));
    close_all();
  }
}

}  // namespace
