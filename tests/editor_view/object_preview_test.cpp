// The previews of an open formula or diagram editor in the view: the request's pause and the
// store's known keys, the inline formula's box, the full view's modes, zoom, pan and close.
#include <gtest/gtest.h>

#include <memory>

#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "embeds/embed_store.h"
#include "framework/app.h"
#include "hand_window.h"
#include "language_scope.h"

namespace kova::editor_view {
namespace {

using object_editor::PreviewMode;

// A view over a hand-made window whose render requests go straight to an embed store that draws
// every picture `size` big, as the host would hand them on.
struct PreviewView {
  test::TestApp app;
  framework::ManualExecutor store_foreground, store_background;
  embeds::EmbedStore* store = nullptr;
  std::vector<std::string> asked;  // the sources of the embed requests the view sent
  std::unique_ptr<KovaMark> view;
  int jobs = 0;

  PreviewView(std::string text, QSizeF size, QSize window = {640, 480}) {
    embeds::EmbedStore::Services services;
    services.foreground = &store_foreground;
    services.background = &store_background;
    services.job = [this, size](const embeds::EmbedRequest&) -> embeds::EmbedStore::JobOutput {
      ++jobs;
      QImage bitmap(static_cast<int>(size.width()), static_cast<int>(size.height()), QImage::Format_ARGB32_Premultiplied);
      bitmap.fill(Qt::red);
      return embeds::RenderedEmbed{bitmap, static_cast<float>(size.width()), static_cast<float>(size.height()), 0,
                                   static_cast<uint64_t>(bitmap.sizeInBytes())};
    };
    store = &framework::App::get().set_global<embeds::EmbedStore>(std::move(services));
    view = std::make_unique<KovaMark>();
    view->resize(window);
    view->set_event_sink([this](host::HostedView&, host::KovaMarkEvent e) {
      const auto* r = std::get_if<host::ev::RenderRequests>(&e);
      if (!r) return;
      std::vector<embeds::EmbedRequest> requests;
      for (const auto& q : r->requests)
        if (const auto* embed = std::get_if<host::ev::EmbedResourceRequest>(&q)) {
          requests.push_back(embeds::embed_request(*embed, {}, {}));
          asked.push_back(requests.back().source);
        }
      store->request(std::move(requests));
    });
    EXPECT_TRUE(view->install_host_window(hand_window(std::move(text)), 1, true, std::nullopt));
    view->ensure_layout();
  }
  ~PreviewView() {
    view.reset();
    framework::App::get().remove_global<embeds::EmbedStore>();
  }
  void render() {
    while (store_background.run_until_idle() + store_foreground.run_until_idle() > 0) {
    }
  }
  KovaMark* nested() const { return view->object_editor() ? view->object_editor()->nested.data() : nullptr; }
  const ObjectEditor& editor() const { return *view->object_editor(); }
  void type_in_nested(const QString& text) {
    KovaMark* n = nested();
    const uint64_t end = n->record().projection.window_model->text->size();
    n->set_selection(end, end, false);
    test::type_text(n, text);
  }
  // Replaces the nested editor's selection, as typing over it or a deletion does.
  void replace_in_nested(uint64_t from, uint64_t to, std::string text) {
    KovaMark* n = nested();
    n->set_selection(from, to, false);
    n->replace_text_in_range(std::nullopt, std::move(text), std::nullopt, false);
  }
  size_t asked_with(std::string_view prefix) const {
    return static_cast<size_t>(std::count_if(asked.begin(), asked.end(), [&](const std::string& s) {
      return std::string_view(s).starts_with(prefix);
    }));
  }
};

TEST(ObjectPreview, TypingWithinThePauseSendsOneRequestAndAKnownKeyNone) {
  PreviewView v("$$\nx\n$$\n", {40, 20});
  // The opening asks at once, unless the store knows the key: a second opening asks nothing.
  v.view->open_object_draft(0, 7, ObjectKind::MathBlock);
  ASSERT_NE(v.nested(), nullptr);
  v.render();
  v.view->finish_object_edit(false);
  ASSERT_EQ(v.view->object_editor(), nullptr);
  v.asked.clear();
  v.view->open_object_draft(0, 7, ObjectKind::MathBlock);
  ASSERT_NE(v.nested(), nullptr);
  EXPECT_TRUE(v.asked.empty());
  EXPECT_TRUE(v.editor().preview_key.has_value());
  for (QString c : {"1", "2", "3", "4", "5"}) {
    v.type_in_nested(c);
    v.app.advance(framework::Millis(30));
  }
  EXPECT_TRUE(v.view->preview_renders_pending());
  EXPECT_TRUE(v.asked.empty());
  v.app.advance(framework::Millis(200));
  ASSERT_EQ(v.asked.size(), 1u);
  EXPECT_EQ(v.asked[0], "x12345");
  v.render();
  EXPECT_FALSE(v.view->preview_renders_pending());
  // Typing back to a text the store holds sends nothing, during the pause or after it.
  v.asked.clear();
  v.type_in_nested("6");
  v.replace_in_nested(6, 7, "");
  v.app.advance(framework::Millis(400));
  EXPECT_TRUE(v.asked.empty());
  EXPECT_FALSE(v.view->preview_renders_pending());
  // A text that derives to nothing clears the slot.
  v.replace_in_nested(0, 6, " ");
  EXPECT_FALSE(v.editor().preview_key.has_value());
  EXPECT_FALSE(v.view->object_preview_status().has_value());
}

TEST(ObjectPreview, APauseForAnotherWindowSendsNothing) {
  PreviewView v("$$\nx\n$$\n", {40, 20});
  v.view->open_object_draft(0, 7, ObjectKind::MathBlock);
  v.asked.clear();
  v.type_in_nested("y");
  // The editor closes (and its pause with it) before the 200 ms are up.
  v.view->finish_object_edit(false);
  v.app.advance(framework::Millis(300));
  EXPECT_EQ(v.asked_with("xy"), 0u);
}

TEST(ObjectPreview, TheInlineFormulasBoxShowsTheScaledPictureBelowItsSlot) {
  PreviewView v("a $x^2$ b\n", {640, 40}, {600, 400});
  v.view->show();
  v.render();
  ASSERT_TRUE(v.view->open_object_editor_at(3, true));
  ASSERT_EQ(v.editor().kind(), ObjectKind::InlineMath);
  v.render();
  (void)v.view->grab();  // a frame: layout, slot, editor and preview placed
  const QWidget* box = v.editor().preview_box;
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->objectName(), "inline-math-preview");
  // 640 × 40 shown at 320 × 20, inside 10 px of padding.
  EXPECT_EQ(box->width(), 340);
  EXPECT_EQ(box->height(), 40);
  const QWidget* panel = v.editor().panel;
  ASSERT_NE(panel, nullptr);
  EXPECT_GE(box->y(), panel->geometry().bottom());
  EXPECT_LE(box->x(), panel->x());
  // An empty formula asks for nothing and shows no box.
  v.replace_in_nested(0, 3, "");
  (void)v.view->grab();
  EXPECT_FALSE(v.editor().preview_key.has_value());
  EXPECT_FALSE(box->isVisible());
}

TEST(ObjectPreview, TheFullViewScalesZoomsPansAndClosesBackToTheEmbedEditor) {
  kova::test::LanguageScope chinese("zh-CN");  // the texts asserted are the zh-CN ones
  PreviewView v("```mermaid\ngraph TD\n```\n\nafter\n", {2000, 1000}, {1080, 720});
  v.view->show();
  v.view->open_object_draft(0, 23, ObjectKind::MermaidDiagram);
  ASSERT_NE(v.view->object_editor(), nullptr);
  v.render();
  (void)v.view->grab();
  v.view->choose_preview_mode(PreviewMode::FitWindow);
  v.view->open_full_view(0, 23);
  const ObjectEditor& ed = v.editor();
  ASSERT_TRUE(ed.preview_shown);
  EXPECT_TRUE(ed.preview_over_editor);
  EXPECT_EQ(ed.mode(), PreviewMode::Readable);  // whatever the editor showed
  ASSERT_TRUE(v.view->full_view_picture_size().has_value());
  EXPECT_FLOAT_EQ(v.view->full_view_scale(), 0.85f);
  v.view->choose_full_view_mode(PreviewMode::FitWindow);
  EXPECT_FLOAT_EQ(v.view->full_view_scale(), 0.5f);
  v.view->choose_full_view_mode(PreviewMode::OriginalSize);
  EXPECT_FLOAT_EQ(v.view->full_view_scale(), 1.0f);
  v.view->choose_full_view_mode(PreviewMode::FitWindow);

  // Zoom in: 0.6 and custom. Ctrl+wheel at the centre keeps the pan where it was.
  v.view->on_preview_control(2);
  EXPECT_NEAR(v.view->full_view_scale(), 0.6f, 1e-6);
  EXPECT_EQ(ed.mode(), PreviewMode::Custom);
  framework::WheelEvent wheel;
  wheel.position = QPointF(540, 360);
  wheel.angle_delta = QPointF(0, 120);
  wheel.modifiers = Qt::ControlModifier;
  v.view->on_preview_wheel(wheel);
  EXPECT_NEAR(v.view->full_view_scale(), 0.7f, 1e-6);
  EXPECT_EQ(QPointF(ed.pan_x, ed.pan_y), QPointF(0, 0));
  // One wheel line without modifiers pans 16 px.
  wheel.modifiers = Qt::NoModifier;
  wheel.angle_delta = QPointF(0, -120);
  v.view->on_preview_wheel(wheel);
  EXPECT_EQ(QPointF(ed.pan_x, ed.pan_y), QPointF(0, -16));
  // A drag pans by the pointer's way; a move without the button ends it.
  framework::PointerEvent press;
  press.position = QPointF(100, 100);
  press.button = Qt::LeftButton;
  press.buttons = Qt::LeftButton;
  v.view->on_preview_press(press);
  EXPECT_TRUE(ed.dragging);
  press.position = QPointF(130, 90);
  v.view->on_preview_drag(press);
  EXPECT_EQ(QPointF(ed.pan_x, ed.pan_y), QPointF(30, -26));
  press.buttons = Qt::NoButton;
  press.position = QPointF(200, 200);
  v.view->on_preview_drag(press);
  EXPECT_FALSE(ed.dragging);
  EXPECT_EQ(QPointF(ed.pan_x, ed.pan_y), QPointF(30, -26));
  // Ten steps down stop at 0.1; reset returns a diagram to readable with no pan.
  for (int i = 0; i < 10; ++i) v.view->on_preview_control(0);
  EXPECT_FLOAT_EQ(v.view->full_view_scale(), 0.1f);
  v.view->on_preview_control(1);
  EXPECT_EQ(ed.mode(), PreviewMode::Readable);
  EXPECT_EQ(QPointF(ed.pan_x, ed.pan_y), QPointF(0, 0));
  // The full view's layer draws its toolbar; the close control returns to the embed editor.
  (void)v.view->grab();
  ASSERT_NE(ed.full_view, nullptr);
  auto* layer = dynamic_cast<framework::Surface*>(ed.full_view.data());
  ASSERT_NE(layer, nullptr);
  layer->rebuild_hit_boxes();
  EXPECT_NE(layer->hit_boxes().find("image-preview-control", 3), nullptr);
  EXPECT_NE(layer->hit_boxes().find("diagram-view-mode"), nullptr);
  v.view->on_preview_control(3);
  ASSERT_NE(v.view->object_editor(), nullptr);
  EXPECT_FALSE(v.editor().preview_shown);
  EXPECT_EQ(object_editor::embed_mode_label(v.editor().mode(), "zh-CN"), "易读");
  (void)v.view->grab();
  auto* pane = dynamic_cast<framework::Surface*>(
      v.editor().panel->findChild<QWidget*>("embed-preview-pane"));
  ASSERT_NE(pane, nullptr);
  pane->rebuild_hit_boxes();
  const auto* mode = pane->hit_boxes().find("embed-preview-mode");
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->text, QStringLiteral("易读"));
  EXPECT_EQ(*v.nested()->record().projection.window_model->text, "graph TD");
}

TEST(ObjectPreview, AStandaloneFullViewClosesTheEdit) {
  PreviewView v("```mermaid\ngraph TD\n```\n", {300, 200}, {1080, 720});
  v.view->show();
  v.view->open_full_view(0, 23);
  ASSERT_NE(v.view->object_editor(), nullptr);
  EXPECT_TRUE(v.editor().preview_shown);
  EXPECT_FALSE(v.editor().preview_over_editor);
  v.view->on_preview_control(3);
  EXPECT_EQ(v.view->object_editor(), nullptr);
  EXPECT_EQ(*v.view->record().projection.window_model->text, "```mermaid\ngraph TD\n```\n");
}

// The wheel over the full view: with Control or Meta it zooms by 0.1 per event, up or down;
// without, it pans by the reported pixels or by 16 px a line.
TEST(ObjectPreview, TheWheelZoomsWithControlOrMetaAndPansOtherwise) {
  struct Case {
    const char* what;
    Qt::KeyboardModifiers modifiers;
    QPointF angle, pixels;
    float scale;  // from 0.5 (fit window)
    QPointF pan;
  } cases[] = {
      {"control up", Qt::ControlModifier, {0, 120}, {}, 0.6f, {0, 0}},
      {"meta up", Qt::MetaModifier, {0, 120}, {}, 0.6f, {0, 0}},
      {"control down", Qt::ControlModifier, {0, -120}, {}, 0.4f, {0, 0}},
      {"control, a small pixel step up", Qt::ControlModifier, {}, {0, 3}, 0.6f, {0, 0}},
      {"two lines down", Qt::NoModifier, {0, -240}, {}, 0.5f, {0, -32}},
      {"a line sideways", Qt::NoModifier, {120, 0}, {}, 0.5f, {16, 0}},
      {"pixels win over lines", Qt::NoModifier, {0, 120}, {5, -7}, 0.5f, {5, -7}},
      {"shift alone pans", Qt::ShiftModifier, {0, 120}, {}, 0.5f, {0, 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PreviewView v("```mermaid\ngraph TD\n```\n\nafter\n", {2000, 1000}, {1080, 720});
    v.view->show();
    v.view->open_object_draft(0, 23, ObjectKind::MermaidDiagram);
    ASSERT_NE(v.view->object_editor(), nullptr);
    v.render();
    (void)v.view->grab();
    v.view->open_full_view(0, 23);
    v.view->choose_full_view_mode(PreviewMode::FitWindow);
    ASSERT_FLOAT_EQ(v.view->full_view_scale(), 0.5f);
    framework::WheelEvent wheel;
    wheel.position = QPointF(540, 360);  // the centre: a zoom keeps the pan
    wheel.angle_delta = c.angle;
    wheel.pixel_delta = c.pixels;
    wheel.modifiers = c.modifiers;
    v.view->on_preview_wheel(wheel);
    EXPECT_NEAR(v.view->full_view_scale(), c.scale, 1e-6);
    EXPECT_EQ(QPointF(v.editor().pan_x, v.editor().pan_y), c.pan);
  }
}

}  // namespace
}  // namespace kova::editor_view
