// The node controls over a view's layout: which are drawn under which view state, the region
// buttons and the front matter's two clicks, the callout and details menus and what they write,
// the scroll clamp, and the caret inside a composition and inside a scrolling code block.
#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "editor_view/kova_mark.h"
#include "editor_view/node_controls.h"
#include "framework/app.h"
#include "framework/element.h"
#include "hand_window.h"
#include "language_scope.h"
#include "temp_dir.h"

namespace kova::editor_view {
namespace {

using host::KovaMarkEvent;
using node_controls::Control;

// The sample holds one of each construct the controls care about: front matter, a generated table
// of contents, a heading, a comment, a rule, and a footnote with its reference. Tests find
// positions by searching for this text. The newline after the comment's opening mark tells it
// apart from the table of contents markers, so reflowing the sample would break those searches.
const std::string kDocument =
    "---\ntitle: x\n---\n\n"
    "<!-- toc -->\n- [Sec](#sec)\n<!-- /toc -->\n\n"
    "# Sec\n\n"
    "<!--\nnote\n-->\n\n"
    "***\n\n"
    "Text[^1] here.\n\n"
    "[^1]: Foot.\n";

// A view and the events it has sent. The sink captures its own shared pointer to the vector:
// members are destroyed in reverse order, so `events` goes before `view`, and an event sent while
// the view is torn down still has somewhere to land.
struct ControlView {
  std::unique_ptr<KovaMark> view = std::make_unique<KovaMark>();
  std::shared_ptr<std::vector<KovaMarkEvent>> events = std::make_shared<std::vector<KovaMarkEvent>>();
  // `from` is the document offset at which the window starts. With the default 0, offsets found in
  // `text()` are also document offsets; with another value they must be shifted by it.
  explicit ControlView(std::string text, uint64_t from = 0, int width = 700) {
    view->resize(width, 2000);
    view->set_event_sink([events = events](host::HostedView&, KovaMarkEvent e) { events->push_back(std::move(e)); });
    // EXPECT is needed here because a gtest ASSERT returns from the enclosing function with an
    // expression, which a constructor cannot do.
    EXPECT_TRUE(view->install_host_window(hand_window(std::move(text), from), 1, true, std::nullopt));
  }
  const host::LocalProjection& p() const { return view->record().projection; }
  const std::string& text() const { return *p().window_model->text; }
  // Paints offscreen, so the boxes are those of the current state.
  const framework::HitBoxList& boxes() {
    view->rebuild_hit_boxes();
    return view->hit_boxes();
  }
  // `rfind(prefix, 0) == 0` is a starts-with test: the search may not begin after position 0, so
  // it matches at the front or not at all. An id is listed once per box, so ids shared by several
  // boxes repeat in the result.
  std::vector<std::string> ids_with(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& b : boxes().boxes())
      if (b.id.rfind(prefix, 0) == 0) out.push_back(b.id);
    return out;
  }
  // The planned layer is stored in the member so that the returned pointer has something to point
  // into. The next call replaces that layer, so copy the control if it must outlive another
  // lookup. The result is null when no control has the id.
  const Control* control(const std::string& id) {
    view->rebuild_hit_boxes();
    layer = view->plan_node_controls();
    for (const auto& c : layer.controls)
      if (c.id == id) return &c;
    return nullptr;
  }
  // `index` is passed on to the box lookup beside the id. Links and callout buttons are looked up
  // by their source offset, not by a running number. A failed ASSERT leaves this helper but not
  // the calling test, which goes on.
  void click(const std::string& id, size_t index = 0) {
    const auto* box = boxes().find(id, index);
    ASSERT_TRUE(box && box->on_click) << id;
    // The handler is copied out first because it may lead to the boxes being rebuilt, which would
    // destroy the function object while it is still running.
    auto run = box->on_click;
    run();
  }
  // Filters the recorded events by variant alternative and returns copies in the order they
  // arrived.
  template <class E>
  std::vector<E> all() const {
    std::vector<E> out;
    for (const auto& e : *events)
      if (auto* v = std::get_if<E>(&e)) out.push_back(*v);
    return out;
  }
  node_controls::Layer layer;
};

// Installs global settings for a scope and removes them at its end. Declare it before the
// `ControlView` that reads them: locals are destroyed in reverse order, so the view then goes
// first and never outlives its settings.
struct ZoomScope {
  Settings& settings = framework::App::get().set_global<Settings>();
  ~ZoomScope() { framework::App::get().remove_global<Settings>(); }
};

// Links and region buttons are switched separately. Read-only, inactive and open-editor states
// hide both, while a composition, a drag or a busy host hides just the region buttons, so links
// stay in place during such passing states.
TEST(NodeControls, TheViewsStateDecidesWhichControlsAreDrawn) {
  struct Case {
    const char* name;
    void (*set_up)(ControlView&);
    bool links, regions;
  } cases[] = {
      {"an editable view", [](ControlView&) {}, true, true},
      {"a read-only window", [](ControlView& v) { v.view->set_read_only(true); }, false, false},
      {"an inactive view (source surface)", [](ControlView& v) { ASSERT_TRUE(v.view->set_semantic(false)); }, false,
       false},
      {"an open object editor", [](ControlView& v) { v.view->projection().object_draft_open = true; }, false, false},
      {"during a composition", [](ControlView& v) {
         // The caret is collapsed in front of "here", and the final `true` inserts "zh" as marked
         // text. The assertion makes sure a composition is really in progress; otherwise the case
         // would test a plain edit.
         v.view->set_selection(v.text().find("here"), v.text().find("here"), false);
         v.view->replace_text_in_range(std::nullopt, "zh", std::nullopt, true);
         ASSERT_TRUE(v.view->record().projection.marked);
       }, true, false},
      {"during a pointer drag", [](ControlView& v) { v.view->projection().pointer_active = true; }, true, false},
      {"while the host moves the window", [](ControlView& v) { v.view->set_host_busy(true); }, true, false},
  };
  for (const auto& c : cases) {
    // A new view for each case keeps one case's state from leaking into the next. It is painted
    // once before `set_up`, so the change is applied to a view that already has a layout.
    ControlView v(kDocument);
    v.boxes();
    c.set_up(v);
    EXPECT_EQ(!v.ids_with("node-link").empty(), c.links) << c.name;
    EXPECT_EQ(!v.ids_with("block-").empty(), c.regions) << c.name;
  }
  // Without a layout of the current window nothing is planned at all.
  ControlView fresh(kDocument);
  // Painting first and then dropping the layout tests the missing layout itself, not a view that
  // was never painted. The plan is asked for directly because `boxes()` would paint again.
  fresh.boxes();
  fresh.view->invalidate_layout_cache();
  EXPECT_TRUE(fresh.view->plan_node_controls().controls.empty());
}

// A button id is made of the region kind, the action and the region's start offset. Action 0 opens
// the editor and action 1 deletes, so "block-front-matter-1-0" deletes the front matter that
// starts at offset 0.
TEST(NodeControls, RegionsGetTheirButtons) {
  ControlView v(kDocument);
  const uint64_t toc = v.text().find("<!-- toc"), comment = v.text().find("<!--\nnote");
  const auto ids = v.ids_with("block-");
  const std::vector<std::string> want = {"block-front-matter-0-0", "block-front-matter-1-0",
                                         "block-toc-1-" + std::to_string(toc),
                                         "block-comment-0-" + std::to_string(comment),
                                         "block-comment-1-" + std::to_string(comment)};
  EXPECT_EQ(ids, want);  // the rule gets none, the table of contents only delete
  // The offset just past the closing mark, three characters after its start.
  const uint64_t comment_end = v.text().find("-->\n\n***") + 3;
  // The buttons are fully opaque while the caret is in the region and faded to 0.45 otherwise. The
  // range is half-open: the comment's first offset counts as inside, and the offset right after
  // "-->" already counts as outside.
  struct Dim {
    uint64_t caret;
    float opacity;
  } dims[] = {{comment - 1, 0.45f}, {comment, 1.0f}, {comment + 6, 1.0f}, {comment_end, 0.45f}};
  for (const auto& d : dims) {
    v.view->set_selection(d.caret, d.caret, false);
    const Control* c = v.control("block-comment-1-" + std::to_string(comment));
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ(c->opacity, d.opacity) << "caret " << d.caret;
  }
}

TEST(NodeControls, TheFrontMatterIsDeletedOnTheSecondClick) {
  kova::test::LanguageScope chinese("zh-CN");  // the texts asserted are the zh-CN ones
  ControlView v(kDocument);
  const std::string original = v.text();
  // The closing fence starts at 13, after 4 characters of opening fence line and 9 of "title: x"
  // line, so this is 16. The deletion therefore ends right after the dashes, and the two newlines
  // behind them stay in the text.
  const uint64_t fm_end = original.find("---\n\n") + 3;
  v.click("block-front-matter-1-0");
  EXPECT_EQ(v.text(), original);
  // The changed tooltip is the visible sign that the button is armed; the text has not been
  // touched yet.
  EXPECT_EQ(v.boxes().find("block-front-matter-1-0")->tooltip, "再次点击确认删除文档属性");
  v.click("block-front-matter-1-0");
  EXPECT_EQ(v.text(), original.substr(fm_end));

  // Armed, then a new revision (what typing leads to): the button shows unarmed and the next
  // click arms it again without deleting.
  ControlView w(kDocument);
  w.click("block-front-matter-1-0");
  // The same text is installed under a higher revision, so it is the revision change alone that
  // disarms the button, not a difference in content.
  ASSERT_TRUE(w.view->install_host_window(hand_window(kDocument, 0, 2), 2, true, std::nullopt));
  EXPECT_EQ(w.boxes().find("block-front-matter-1-0")->tooltip, "删除");
  w.click("block-front-matter-1-0");
  EXPECT_EQ(w.text(), kDocument);
  // A click on another region button clears the confirmation; its editor opens over the source.
  w.click("block-front-matter-0-0");
  ASSERT_NE(w.view->object_editor(), nullptr);
  EXPECT_EQ(w.view->object_editor()->kind(), ObjectKind::FrontMatter);
  // Region buttons are not drawn while an object draft is open, so the editor is closed without
  // committing before the delete button's tooltip is read.
  w.view->finish_object_edit(false);
  EXPECT_EQ(w.boxes().find("block-front-matter-1-0")->tooltip, "删除");
}

// A click handler stays bound to the revision it was drawn for. Run after a newer window has been
// installed, it must leave the text alone and report exactly one status error, even though here
// the new text is identical.
TEST(NodeControls, AButtonDrawnForAnOlderRevisionWritesNothing) {
  ControlView v(kDocument);
  const uint64_t toc = v.text().find("<!-- toc");
  const auto* box = v.boxes().find("block-toc-1-" + std::to_string(toc));
  ASSERT_TRUE(box);
  // Copied before the new window is installed, since `box` points into the list of the old one.
  auto stale_click = box->on_click;
  ASSERT_TRUE(v.view->install_host_window(hand_window(kDocument, 0, 2), 2, true, std::nullopt));
  stale_click();
  EXPECT_EQ(v.text(), kDocument);
  ASSERT_EQ(v.all<host::ev::StatusError>().size(), 1u);
  EXPECT_EQ(v.all<host::ev::StatusError>()[0].text, "窗口映射已过期");
}

TEST(NodeControls, ALinkClickAsksTheHostToFollowIt) {
  ControlView v(kDocument);
  // The table of contents' entry and the footnote's back link.
  ASSERT_EQ(v.ids_with("node-link").size(), 2u);
  // The link is picked by the offset of its opening bracket in the source. The click changes no
  // text here; it sends the target on to the host as an event.
  v.click("node-link", v.text().find("[Sec]"));
  ASSERT_EQ(v.all<host::ev::LinkActivated>().size(), 1u);
  EXPECT_EQ(v.all<host::ev::LinkActivated>()[0].target, "#sec");
}

// Calls the planner directly with a hand-built render tree, so a toolbar region can be put where
// rendering would not be relied on to produce one. The first region covers plain text at offset 1;
// the second starts at the fence, offset 7. Just the second yields controls, and they carry 7 as
// their index.
TEST(NodeControls, ADiagramToolbarOutsideACodeBlockGetsNothing) {
  kova::test::LanguageScope chinese("zh-CN");  // the texts asserted are the zh-CN ones
  ControlView v("Text.\n\n```mermaid\ngraph TD\nA-->B\n```\n");
  v.boxes();
  const auto& parsed = *v.p().window_model->parsed;
  markdown_render::RenderTree tree;
  tree.nodes.emplace_back(markdown_render::Region{{0, 0, 300, 32}, 1, 4, "diagram-toolbar"});
  const uint64_t code = v.text().find("```");
  tree.nodes.emplace_back(markdown_render::Region{{0, 60, 300, 32}, code, code + 10, "diagram-toolbar"});
  node_controls::Inputs in;
  in.tree = &tree;
  in.parsed = &parsed;
  in.text = v.text();
  const auto layer = node_controls::plan_layer({}, in);
  std::vector<std::string> ids;
  for (const auto& c : layer.controls) ids.push_back(c.id + "@" + std::to_string(c.index));
  const std::vector<std::string> want = {"diagram-toolbar@" + std::to_string(code),
                                         "diagram-fullscreen@" + std::to_string(code)};
  EXPECT_EQ(ids, want);
  EXPECT_EQ(layer.controls[1].tooltip, "放大查看");
}

// The metrics are content width, content height, gutter width and scrollbar size. The largest
// offset is the content size minus the room left for it, and never below 0. The two bars depend on
// each other: in the sixth row the vertical bar leaves 192 of 200 for the width, which brings in a
// horizontal bar, so y may reach 500 - 192 = 308. In the last row 192 fits exactly, no second bar
// appears, and y stops at 300.
TEST(NodeControls, TheScrollClampKeepsOffsetsInsideTheContent) {
  struct Case {
    node_controls::ScrollMetrics m;
    float vw, vh, x, y, want_x, want_y;
  } cases[] = {
      {{100, 50, 10, 8}, 300, 200, 40, 40, 0, 0},         // content smaller than the viewport
      {{100, 50, 10, 8}, 300, 200, -5, -5, 0, 0},
      {{1000, 500, 10, 8}, 300, 200, -30, -1, 0, 0},      // negative offsets give 0
      {{1000, 500, 10, 8}, 300, 200, 5000, 5000, 718, 308},  // both bars: 1000 - (290 - 8), 500 - (200 - 8)
      {{1000, 100, 10, 8}, 300, 200, 5000, 5000, 710, 0},    // a horizontal bar only
      {{200, 500, 0, 8}, 200, 200, 50, 5000, 8, 308},        // as wide, but the vertical bar narrows it
      {{192, 500, 0, 8}, 200, 200, 50, 5000, 0, 300},        // fits beside the vertical bar
  };
  for (const auto& c : cases) {
    const auto [x, y] = node_controls::clamp_scroll_offset(c.m, c.vw, c.vh, c.x, c.y);
    EXPECT_FLOAT_EQ(x, c.want_x) << c.m.content_width << "x" << c.m.content_height;
    EXPECT_FLOAT_EQ(y, c.want_y) << c.m.content_width << "x" << c.m.content_height;
  }
}

// The answer is the start offset of the block, not of its content. "```js" and its newline take 6
// characters, so `block + 6` is the first content position. The third case puts the caret behind
// the last semicolon, which shows that the end of the last code line still belongs to the block.
TEST(NodeControls, TheCaretCodeBlockIsTheFencedBlockWhoseContentHoldsIt) {
  ControlView v("Intro\n\n```js\nlet a;\nlet b;\n```\n\nAfter\n");
  const auto& parsed = *v.p().window_model->parsed;
  const uint64_t block = v.text().find("```js");
  struct Case {
    uint64_t caret;
    std::optional<uint64_t> want;
  } cases[] = {{0, std::nullopt},
               {block + 6, block},  // content start
               {v.text().find("let b") + 6, block},
               {v.text().find("After"), std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(node_controls::caret_code_block(parsed, c.caret), c.want) << c.caret;
}

// Shows the view so its menus open, and lets the queued opening run.
void show_and_settle(ControlView& v) {
  v.view->show();
  v.boxes();
  QApplication::processEvents();
}

TEST(NodeControls, ACalloutButtonOpensTheTypeMenuWhichRewritesTheType) {
  kova::test::LanguageScope chinese("zh-CN");  // the texts asserted are the zh-CN ones
  ControlView v("Before.\n\n> [!WARNING]\n> Be careful.\n\nAfter.\n");
  show_and_settle(v);
  const uint64_t quote = v.text().find("> [!");
  ASSERT_TRUE(v.boxes().find("callout-type", quote));
  v.click("callout-type", quote);  // the caret is outside: it moves in and the menu opens
  // The caret lands at the start of the quote's body, past the marker line.
  EXPECT_EQ(v.p().head, v.text().find("Be careful"));
  EXPECT_TRUE(v.view->node_menu_open());
  show_and_settle(v);
  const auto layer = v.view->plan_node_controls();
  ASSERT_TRUE(layer.callout_menu);
  std::vector<std::string> highlighted;
  for (const auto& item : layer.callout_menu->items)
    if (item.highlighted) highlighted.push_back(item.id);
  EXPECT_EQ(highlighted, std::vector<std::string>{"WARNING"});
  // The menu's items are looked up from the view's top-level window, not in the view's own boxes
  // as the button was.
  auto found = framework::find_element(v.view->window(), "CAUTION");
  ASSERT_TRUE(found.hit_box);
  EXPECT_EQ(found.hit_box->text, "风险");
  ASSERT_TRUE(framework::find_element(v.view->window(), "callout-types-open"));
  // The action is copied because choosing an item closes the menu that owns the box.
  auto choose = found.hit_box->on_click;
  choose();
  EXPECT_EQ(v.text(), "Before.\n\n> [!CAUTION]\n> Be careful.\n\nAfter.\n");
  EXPECT_FALSE(v.view->node_menu_open());
}

// Option 0 toggles the `open` attribute, option 1 unwraps the block to its summary and body, and
// option 2 removes it, leaving a single newline. The first label names the state the click would
// lead to, so it differs between a closed and an open block. With an empty summary, unwrapping
// gives the body alone, with no blank lines in front.
TEST(NodeControls, TheDetailsMenuOffersItsThreeRewrites) {
  kova::test::LanguageScope chinese("zh-CN");  // the texts asserted are the zh-CN ones
  struct Case {
    const char* text;
    const char* label0;
    const char* rewritten0;
    const char* unwrapped;
  } cases[] = {
      {"<details>\n<summary>摘要</summary>\n\n正文\n</details>\n", "默认展开",
       "<details open>\n<summary>摘要</summary>\n\n正文\n</details>\n", "摘要\n\n正文\n"},
      {"<details open>\n<summary>摘要</summary>\n\n正文\n</details>\n", "默认折叠",
       "<details>\n<summary>摘要</summary>\n\n正文\n</details>\n", "摘要\n\n正文\n"},
      {"<details>\n<summary></summary>\n\n正文\n</details>\n", "默认展开",
       "<details open>\n<summary></summary>\n\n正文\n</details>\n", "正文\n"},
  };
  for (const auto& c : cases) {
    for (size_t option = 0; option < 3; ++option) {
      // Each option rewrites the text, so each starts from a new view.
      ControlView v(c.text);
      show_and_settle(v);
      v.view->set_selection(v.text().find("</summary>"), v.text().find("</summary>"), false);
      v.click("details-menu-button");
      show_and_settle(v);
      const auto layer = v.view->plan_node_controls();
      ASSERT_TRUE(layer.details_menu) << c.text;
      EXPECT_EQ(layer.details_menu->items[0].text.toStdString(), c.label0);
      auto found = framework::find_element(v.view->window(), "details-option", option);
      ASSERT_TRUE(found.hit_box) << c.text << option;
      auto choose = found.hit_box->on_click;
      choose();
      const std::string want = option == 0 ? c.rewritten0 : option == 1 ? c.unwrapped : "\n";
      std::string errors;
      // Any status errors are gathered into the failure message, because a refused edit would
      // otherwise show up just as unchanged text.
      for (const auto& e : v.all<host::ev::StatusError>()) errors += e.text + ";";
      EXPECT_EQ(v.text(), want) << c.text << " option " << option << " " << errors;
      EXPECT_FALSE(v.view->node_menu_open());
    }
  }
}

TEST(NodeControls, TheDetailsButtonScalesWithTheZoomButNotItsMenu) {
  const std::string text = "<details>\n<summary>摘要</summary>\n\n正文\n</details>\n";
  struct Measured {
    QRectF button;
    float right = 0, menu_width = 0, menu_offset = 0;
  };
  // The settings must exist with the zoom set before the view is built, and must outlive it; the
  // order of declarations here ensures both.
  auto measure = [&](float zoom) {
    ZoomScope scope;
    scope.settings.zoom = zoom;
    ControlView v(text);
    v.view->set_selection(v.text().find("</summary>"), v.text().find("</summary>"), false);
    v.click("details-menu-button");
    const auto layer = v.view->plan_node_controls();
    Measured m;
    for (const auto& c : layer.controls)
      if (c.id == "details-menu-button") m.button = c.rect;
    // The button is measured from the layout's right edge, since that inset is what should double
    // with the zoom. The menu keeps its width of 170 and its drop of 20 below the button's top at
    // both zooms.
    m.right = v.view->record().bounds->x + v.view->cached_layout_size()->width;
    EXPECT_TRUE(layer.details_menu);
    if (layer.details_menu) {
      m.menu_width = layer.details_menu->width;
      m.menu_offset = static_cast<float>(layer.details_menu->at.y()) - static_cast<float>(m.button.top());
    }
    return m;
  };
  const Measured one = measure(1.0f), two = measure(2.0f);
  EXPECT_FLOAT_EQ(two.button.width(), 2 * one.button.width());
  EXPECT_FLOAT_EQ(two.right - two.button.left(), 2 * (one.right - one.button.left()));
  EXPECT_FLOAT_EQ(one.menu_width, 170);
  EXPECT_FLOAT_EQ(two.menu_width, 170);
  EXPECT_FLOAT_EQ(one.menu_offset, 20);
  EXPECT_FLOAT_EQ(two.menu_offset, 20);
}

// ---- Caret geometry ----

// A remote picture's notice offers two consent buttons: the first downloads this document's
// remote pictures, the second also turns the setting on and writes it to config.json.
TEST(NodeControls, ARemotePicturesNoticeAsksForConsent) {
  kova::test::LanguageScope english("en-US");
  kova::test::TempDir dir;
  // Redirects the data folder so that config.json is written to the temporary directory, not the
  // user's own. The variable is process-wide and would affect later tests, hence the `unsetenv` at
  // the end.
  ASSERT_EQ(setenv("KOVA_DATA_DIR", dir.path().c_str(), 1), 0);
  const std::string doc = "![logo](https://example.org/logo.png)\n\nText.\n";
  for (const bool always : {false, true}) {
    ZoomScope scope;
    ControlView v(doc);
    v.view->set_document_folder(dir.path().string());
    v.boxes();
    const Control* found = v.control("load-remote-images");
    ASSERT_TRUE(found);
    const Control load = *found;  // the next lookup plans the layer again
    EXPECT_EQ(load.text, "Load remote images");
    found = v.control("always-load-remote-images");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text, "Always load");
    EXPECT_GT(found->rect.left(), load.rect.right());
    v.click(always ? "always-load-remote-images" : "load-remote-images");
    // Both buttons give consent for this document, but the setting must change just for the second
    // one. Each pass has fresh settings, so the comparison with `always` covers both outcomes.
    EXPECT_TRUE(v.view->record().remote_images_consented) << always;
    EXPECT_EQ(scope.settings.load_remote_images, always);
    // With consent the picture is asked for: no notice, no buttons.
    EXPECT_TRUE(v.ids_with("load-remote-images").empty()) << always;
    EXPECT_TRUE(v.ids_with("always-load-remote-images").empty()) << always;
  }
  EXPECT_NE(kova::test::read_file(dir / "config.json").find("loadRemoteImages"), std::string::npos);
  unsetenv("KOVA_DATA_DIR");
}

TEST(CaretGeometry, TheInputMethodsCursorRectangleIsTheCaretInThePreedit) {
  ControlView v("Intro\n\n```js\nlet a = 1;\n```\n");
  v.boxes();
  const uint64_t at = v.text().find("= 1");
  v.view->set_selection(at, at + 1, false);  // a pre-edit begun over the "="
  // The pair {2, 2} is an empty selection, which puts the caret after the second of the four
  // characters.
  v.view->replace_text_in_range(std::nullopt, "中文输入", std::pair<uint64_t, uint64_t>{2, 2}, true);
  ASSERT_TRUE(v.view->record().composition);
  v.boxes();
  const auto metrics = v.view->caret_metrics(v.view->record().composition->selected_end);
  ASSERT_TRUE(metrics);
  // The query is made through the base class, as Qt makes it; the call is virtual and so reaches
  // the view's own answer.
  const QWidget& widget = *v.view;
  const QRectF rect = widget.inputMethodQuery(Qt::ImCursorRectangle).toRectF();
  EXPECT_FLOAT_EQ(rect.x(), metrics->x);
  EXPECT_FLOAT_EQ(rect.y(), metrics->y);
  EXPECT_FLOAT_EQ(rect.height(), metrics->height);
  EXPECT_FLOAT_EQ(metrics->width, 1.5f);
  // The caret after two characters stands right of the pre-edit's start.
  const auto start = v.view->caret_metrics(0);
  ASSERT_TRUE(start);
  EXPECT_GT(metrics->x, start->x);
  EXPECT_EQ(metrics->identity, v.view->identity());
}

TEST(CaretGeometry, ThePreeditCaretIsClampedAndLinedUp) {
  // The pre-edit replaces the "d" at offset 3 and is 90 bytes long, so the offset 10000 used below
  // must give the same place as 90. That place is on the last wrapped line, which lies one line
  // height lower for each line after the first.
  ControlView v("word", 0, 300);
  v.view->set_selection(3, 4, false);
  std::string preedit;
  for (int i = 0; i < 30; ++i) preedit += "mm ";  // wraps in a 300 px view
  v.view->replace_text_in_range(std::nullopt, preedit, std::nullopt, true);
  v.boxes();
  const auto active = v.view->active_text_layout();
  ASSERT_TRUE(active);
  const auto& layout = *active->second;
  ASSERT_GE(layout.lines.size(), 2u);
  const auto first = v.view->caret_metrics(0), past = v.view->caret_metrics(10000),
             end = v.view->caret_metrics(preedit.size());
  ASSERT_TRUE(first && past && end);
  EXPECT_FLOAT_EQ(first->y, static_cast<float>(active->first.y()));  // offset 0 is on line 0
  EXPECT_FLOAT_EQ(past->x, end->x);                                   // past the end: clamped
  EXPECT_FLOAT_EQ(past->y, end->y);
  EXPECT_FLOAT_EQ(end->y - first->y, static_cast<float>(layout.lines.size() - 1) * layout.line_height);

  // A composition starting at the right edge of a full line starts a font size before its end.
  std::string words;
  for (int i = 0; i < 60; ++i) words += "ww ";
  words += "w";
  ControlView full(words, 0, 300);
  full.view->set_selection(words.size() - 1, words.size(), false);
  full.boxes();
  full.view->replace_text_in_range(std::nullopt, "x", std::nullopt, true);
  full.boxes();
  const auto edge = full.view->active_text_layout();
  ASSERT_TRUE(edge);
  const auto& b = *full.view->record().bounds;
  // The inset is taken off to get from the text's origin to the start of the composition. That
  // start must leave at least one font size before the right edge; the 0.01 absorbs float
  // rounding.
  EXPECT_LE(edge->first.x() - kPreeditInset, b.x + b.width - edge->second->font_size + 0.01);
}

std::string code_lines(int n, const std::string& first) {
  std::string s = "```\n" + first + "\n";
  for (int i = 1; i < n; ++i) s += "line " + std::to_string(i) + "\n";
  return s + "```\n";
}

// The pointer leads into the view's current render tree, so fetch it again after the view has been
// laid out anew. Null means the tree has no scroll area.
const markdown_render::ScrollArea* first_area(const ControlView& v) {
  for (const auto& n : v.view->record().render_tree->nodes)
    if (const auto* a = std::get_if<markdown_render::ScrollArea>(&n)) return a;
  return nullptr;
}

TEST(CaretGeometry, PageDownInAScrollingCodeBlockMovesByItsVisibleHeight) {
  // A long first line makes the content wider than the block: the horizontal bar takes room.
  ControlView v(code_lines(80, std::string(400, 'x')) + "\nAfter\n", 0, 500);
  v.boxes();
  const uint64_t first = 4;
  v.view->set_selection(first, first, false);
  v.boxes();
  const auto* area = first_area(v);
  ASSERT_TRUE(area && area->content);
  const auto& c = *area->content;
  const auto before = c.body.caret_rect(first, false);
  ASSERT_TRUE(before);
  const float visible =
      node_controls::region_view({c.content_width, c.body.height, c.gutter_width, c.scrollbar_size}, area->box.width,
                                 area->box.height)
          .height;
  EXPECT_LT(visible, area->box.height);  // the bar is taken off
  // The flags are down, extend the selection, and move by a page. The caret is measured before and
  // after against the same laid-out content.
  ASSERT_TRUE(v.view->move_caret_vertically(true, false, true));
  // The caret is a document offset while the layout counts from the window's start, so the start
  // is subtracted.
  const uint64_t ws = v.view->identity().window_start;
  const auto after = c.body.caret_rect(v.p().head - ws, false);
  ASSERT_TRUE(after);
  const float moved = after->y - before->y;
  const float step = visible - before->height;
  // A page is the visible height less one caret height, which keeps one line in common. The caret
  // can stop on whole lines alone, so up to half a line of difference is allowed.
  EXPECT_LE(std::abs(moved - step), before->height / 2 + 0.01f) << "moved " << moved << " for a step of " << step;
  EXPECT_EQ(v.p().anchor, v.p().head);
}

TEST(CaretGeometry, UpOnTheFirstLineOfTheWindowsFirstCodeBlockAsksForTheWindowAbove) {
  ControlView v(code_lines(5, "first line"), 100);
  // The window starts at 100 and the content 4 characters later, so 104 is the first content
  // position in document offsets.
  v.view->set_selection(104, 104, false);
  v.boxes();
  // True means the key was handled, not that the caret moved: the head stays at 104 and the host
  // gets one event, with direction 0 for up, to bring in the text above.
  ASSERT_TRUE(v.view->move_caret_vertically(false, false, false));
  const auto edges = v.all<host::ev::DocumentEdgeReached>();
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].direction, 0);
  EXPECT_EQ(edges[0].extend, 0);
  EXPECT_EQ(edges[0].identity, v.view->identity());
  EXPECT_EQ(v.p().head, 104u);
  // Down from the last line leaves the block for the paragraph below it.
  ControlView w(code_lines(3, "first") + "\nBelow\n");
  const uint64_t last = w.text().find("line 2");
  w.view->set_selection(last, last, false);
  w.boxes();
  ASSERT_TRUE(w.view->move_caret_vertically(true, false, false));
  EXPECT_GE(w.p().head, w.text().find("Below")) << w.all<host::ev::DocumentEdgeReached>().size();
  // Outside a scroll region the general move takes over.
  ControlView plain("one\n\ntwo\n");
  plain.boxes();
  EXPECT_FALSE(plain.view->move_caret_vertically(true, false, false));
}

TEST(CaretGeometry, TheGoalColumnSurvivesShortLines) {
  ControlView v("```\nabcdefghijklmnop\nab\nabcdefghijklmnop\n```\n");
  const uint64_t col = 4 + 12;  // column 12 of the first line
  v.view->set_selection(col, col, false);
  v.boxes();
  ASSERT_TRUE(v.view->move_caret_vertically(true, false, false));
  // The first line does not match "ab" followed by a newline, so this finds the short line at 21
  // and expects its end, 23.
  EXPECT_EQ(v.p().head, v.text().find("ab\n") + 2);  // the short line's end
  v.boxes();
  ASSERT_TRUE(v.view->move_caret_vertically(true, false, false));
  // `rfind` picks the third line, which starts at 24, so the caret is expected at 36: the original
  // column 12 and not the column 2 it was held to on the short line.
  EXPECT_EQ(v.p().head, v.text().rfind("abcdefghijklmnop") + 12);
}

}  // namespace
}  // namespace kova::editor_view
