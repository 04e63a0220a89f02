// Images resized from the view: reading and rewriting the image at a range, the width presets
// (their edit, the lit preset, the bar's place), the size form with its unit toggle, and the
// image picker's late answer. Pure rules as tables, then a shown offscreen view.
#include <QApplication>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drivers.h"
#include "editor_view/context_image.h"
#include "editor_view/image_controls.h"
#include "editor_view/kova_mark.h"
#include "editor_view/object_ui.h"
#include "hand_window.h"

namespace kova::editor_view {
namespace {

// The text is the whole window, so a range found in the string by range_of can be passed on
// unchanged.
parse::ParsedWindow parsed(const std::string& text) {
  WindowIdentity id;
  return parse::parse_window(id, std::make_shared<const std::string>(text), {});
}

// [start, end) of the first occurrence of `part` in `text`.
std::pair<uint64_t, uint64_t> range_of(const std::string& text, const std::string& part) {
  // Only the first occurrence is found, so a case needs a part that does not also appear earlier
  // in its text.
  const auto at = text.find(part);
  EXPECT_NE(at, std::string::npos) << part;
  return {at, at + part.size()};
}

// Each case reads the image at its range, changes only the width and asks for the replacement
// text. The result depends on the parsed surroundings of the range, which is why the window and
// the range are passed again with the changed properties.
TEST(ContextImage, RewritingAnImageFollowsWhereItStands) {
  struct Case {
    std::string doc, image, width, want;
  };
  const std::vector<Case> cases = {
      // Alone in its paragraph: a tag.
      {"![a](b.png)\n", "![a](b.png)", "50%", "<img src=\"b.png\" alt=\"a\" width=\"50%\">"},
      // Inside a sentence: Markdown with its attribute block.
      {"see ![a](b.png) here\n", "![a](b.png)", "50%", "![a](<b.png>){width=50%}"},
      {"# Title ![a](b.png)\n", "![a](b.png)", "300px", "![a](<b.png>){width=300px}"},
      // A tag inside running text stays a tag.
      {"see <img src=\"b.png\" alt=\"a\"> here\n", "<img src=\"b.png\" alt=\"a\">", "40%",
       "<img src=\"b.png\" alt=\"a\" width=\"40%\" align=\"\">"},
      // In a pipe-table cell: an escaped tag with its alignment, even alone in the cell.
      {"| x |\n| --- |\n| ![a](b.png) |\n", "![a](b.png)", "50%",
       "<img src=\"b.png\" alt=\"a\" width=\"50%\" align=\"\">"},
      // No width at all: the tag without one.
      {"![a](b.png){width=20%}\n", "![a](b.png){width=20%}", "", "<img src=\"b.png\" alt=\"a\">"},
  };
  for (const auto& c : cases) {
    const auto w = parsed(c.doc);
    const auto [s, e] = range_of(c.doc, c.image);
    auto props = context_image::read_image_at(w, s, e);
    ASSERT_TRUE(props) << c.doc;
    // All cases use the same source and alternative text, so reading must give the same values
    // from the Markdown and the tag form.
    EXPECT_EQ(props->src, "b.png");
    EXPECT_EQ(props->alt, "a");
    props->width = c.width;
    const auto text = context_image::replacement_text(w, s, e, *props);
    ASSERT_TRUE(text) << c.doc;
    EXPECT_EQ(*text, c.want) << c.doc;
  }
  // A width no reader accepts is refused and nothing is written.
  const auto w = parsed("![a](b.png)\n");
  // The range 0 to 11 covers the image exactly, so the Range error comes from the width of 150%
  // and not from the offsets.
  ImageProperties bad{"b.png", "a", "", "150%", ""};
  const auto refused = context_image::replacement_text(w, 0, 11, bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, EditWindowError::Kind::Range);
}

// Three outcomes are kept apart: a readable width, an image without one, and no image at all. A
// width that does not parse, such as "abc", counts as an image without a width.
TEST(ContextImage, ReadingAndTheWidthAtARange) {
  using Kind = context_image::WidthAt::Kind;
  struct Case {
    std::string doc, range;
    Kind kind;
    ImageWidth width;
  };
  const std::vector<Case> cases = {
      {"![a](b.png)\n", "![a](b.png)", Kind::NoWidth, {}},
      {"![a](b.png){width=75%}\n", "![a](b.png){width=75%}", Kind::Width, {ImageWidth::Unit::Percent, 75}},
      {"![a](b.png){width=320px align=center}\n", "![a](b.png){width=320px align=center}", Kind::Width,
       {ImageWidth::Unit::Px, 320}},
      {"<img src=\"b.png\" width=\"300px\">\n", "<img src=\"b.png\" width=\"300px\">", Kind::Width,
       {ImageWidth::Unit::Px, 300}},
      {"![a](b.png){width=abc}\n", "![a](b.png){width=abc}", Kind::NoWidth, {}},
      {"plain words\n", "plain", Kind::NoImage, {}},
  };
  for (const auto& c : cases) {
    const auto w = parsed(c.doc);
    const auto [s, e] = range_of(c.doc, c.range);
    const auto got = context_image::image_width_at(w, s, e);
    EXPECT_EQ(got.kind, c.kind) << c.doc;
    // The width means something only for Kind::Width, so it is not compared for the other kinds.
    if (c.kind == Kind::Width) EXPECT_EQ(got.width, c.width) << c.doc;
  }
  // An attribute block with a piece other than width and align makes the image unreadable.
  const std::string odd = "![a](b.png){width=50% id=x}\n";
  // Ranges are half-open, so the end is one past the closing brace.
  EXPECT_FALSE(context_image::read_image_at(parsed(odd), 0, odd.find('}') + 1));
  // Off a character boundary: nothing.
  const std::string wide = "![é](b.png)\n";
  // The accented letter takes bytes 2 and 3, so an end of 3 cuts it in half.
  EXPECT_FALSE(context_image::read_image_at(parsed(wide), 0, 3));
}

// An edit is a start, an end and the new text. An insertion has start equal to end: the image is
// 11 bytes long, so its block goes in at 11, or at 15 after "see ". An existing block of 24 bytes
// is replaced from 11 to 35.
TEST(ImagePresets, ThePresetWritesTheBlockOrTheWholeImage) {
  using Edit = context_image::PresetEdit;
  struct Case {
    std::string doc, range;
    uint8_t preset;
    std::optional<Edit> want;
  };
  const std::vector<Case> cases = {
      // A Markdown image alone keeps its form: only the block is inserted.
      {"![a](b.png)\n", "![a](b.png)", 50, Edit{11, 11, "{width=50%}"}},
      {"see ![a](b.png) here\n", "![a](b.png)", 75, Edit{15, 15, "{width=75%}"}},
      // The block's alignment stays.
      {"![a](b.png){width=30% align=center}\n", "![a](b.png){width=30% align=center}", 100,
       Edit{11, 35, "{width=100% align=center}"}},
      // Already that width: nothing.
      {"![a](b.png){width=50%}\n", "![a](b.png){width=50%}", 50, std::nullopt},
      // A tag is rewritten whole.
      {"<img src=\"b.png\" alt=\"a\" width=\"10\">\n", "<img src=\"b.png\" alt=\"a\" width=\"10\">", 100,
       Edit{0, 36, "<img src=\"b.png\" alt=\"a\" width=\"100%\">"}},
  };
  for (const auto& c : cases) {
    const auto w = parsed(c.doc);
    const auto [s, e] = range_of(c.doc, c.range);
    const auto got = context_image::width_preset_edit(w, s, e, c.preset);
    // The result has two layers: the outer one says whether the image could be handled, the inner
    // optional is empty when there is nothing to write.
    ASSERT_TRUE(got) << c.doc;
    EXPECT_EQ(*got, c.want) << c.doc;
  }
}

TEST(ImagePresets, TheLitPresetAndTheHoverState) {
  using Kind = context_image::WidthAt::Kind;
  using W = context_image::WidthAt;
  // The pair is the hover state and the lit percentage: 0 with nothing lit, 1 with a lit preset, 2
  // for no image. The unit counts, so 50 px does not light the 50% preset, and 60% lights none.
  const std::vector<std::pair<W, std::pair<uint8_t, uint8_t>>> cases = {
      {W{Kind::Width, {ImageWidth::Unit::Percent, 100}}, {1, 100}},
      {W{Kind::Width, {ImageWidth::Unit::Percent, 75}}, {1, 75}},
      {W{Kind::Width, {ImageWidth::Unit::Percent, 50}}, {1, 50}},
      {W{Kind::Width, {ImageWidth::Unit::Percent, 60}}, {0, 0}},
      {W{Kind::Width, {ImageWidth::Unit::Px, 50}}, {0, 0}},
      {W{Kind::NoWidth, {}}, {0, 0}},
      {W{Kind::NoImage, {}}, {2, 0}},
  };
  for (const auto& [width, want] : cases) EXPECT_EQ(image_controls::hover_state(width), want);
}

// The bar is 120 by 28 and is placed 5 px in from the image's top right corner: 100 + 300 - 5 -
// 120 = 275 and 50 + 5 = 55. Then it is moved inside the bounds. For the small image at 500, 380
// the left edge is 560 - 120 = 440, and the top is pulled up to 400 - 28 = 372.
TEST(ImagePresets, TheBarSitsInTheImagesTopRightCornerInsideTheBounds) {
  const QRectF bounds(0, 0, 600, 400);
  struct Case {
    QRectF image, bounds;
    std::optional<QRectF> want;
  };
  const std::vector<Case> cases = {
      {{100, 50, 300, 200}, bounds, QRectF(275, 55, 120, 28)},
      // Smaller than the bar and its insets on both sides: no inset, moved into the bounds.
      {{0, 100, 60, 20}, bounds, QRectF(0, 100, 120, 28)},
      {{500, 380, 60, 20}, bounds, QRectF(440, 372, 120, 28)},
      // A view under 100 px wide (or 22 high) shows no bar.
      {{0, 0, 300, 200}, QRectF(0, 0, 99, 400), std::nullopt},
      {{0, 0, 300, 200}, QRectF(0, 0, 600, 21), std::nullopt},
      // Narrower bounds shrink the bar down to 100.
      {{0, 0, 300, 200}, QRectF(0, 0, 110, 400), QRectF(0, 5, 110, 28)},
  };
  for (const auto& c : cases) EXPECT_EQ(image_controls::clamp_size(c.image, c.bounds), c.want) << c.image.x();
}

TEST(ImageSizeForm, TheWidthFromTheFieldAndTheUnitToggle) {
  // An empty optional means the input is refused; an empty string is a valid answer and means no
  // width. Percent input gets its sign added, pixel input stays a bare number, and reset gives the
  // empty string whatever the field holds.
  struct Case {
    std::string input;
    bool percent, reset;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"300", false, false, "300"}, {"50", true, false, "50%"},   {" 50 ", true, false, "50%"},
      {"120", true, false, std::nullopt},  // over 100 %
      {"150", true, false, std::nullopt}, {"300px", false, false, std::nullopt},  // 300pxpx
      {"50%", false, false, std::nullopt}, {"0", false, false, std::nullopt},  {"-5", true, false, std::nullopt},
      {"abc", false, false, std::nullopt}, {"", true, false, ""},            {"  ", false, false, ""},
      {"300", false, true, ""},  // reset: back to the natural size
  };
  for (const auto& c : cases)
    EXPECT_EQ(context_image::size_form_width(c.input, c.percent, c.reset), c.want) << c.input;
  // Natural width 640: 640 turns into 100 and back; 320 stays either way.
  EXPECT_EQ(context_image::toggled_unit_text("640", true, 640u), "100");
  // The way back: 100% of the natural width of 640 is 640 px.
  EXPECT_EQ(context_image::toggled_unit_text("100", false, 640u), "640");
  // An empty result leaves the field's text as it is. 320 is half of 640 but is not turned into
  // 50: only the natural width and 100 are exchanged for each other.
  EXPECT_EQ(context_image::toggled_unit_text("320", true, 640u), std::nullopt);
  EXPECT_EQ(context_image::toggled_unit_text("320", false, 640u), std::nullopt);
  // Without a known natural width there is nothing to convert against, so even 640 stays.
  EXPECT_EQ(context_image::toggled_unit_text("640", true, std::nullopt), std::nullopt);
  // What the field opens with.
  EXPECT_EQ(context_image::size_form_initial({"b", "a", "", "50%", ""}, 640u), std::pair(std::string("50"), true));
  // The pair is the field's text without its unit and whether the unit is percent. An image
  // without a width opens with its natural width in pixels, or with an empty field when that is
  // unknown too.
  EXPECT_EQ(context_image::size_form_initial({"b", "a", "", "320px", ""}, 640u), std::pair(std::string("320"), false));
  EXPECT_EQ(context_image::size_form_initial({"b", "a", "", "", ""}, 640u), std::pair(std::string("640"), false));
  EXPECT_EQ(context_image::size_form_initial({"b", "a", "", "", ""}, std::nullopt), std::pair(std::string(), false));
}

TEST(OverlayFrame, ThePlaceStaysInsideTheWindowAndBesideItsCell) {
  const QSize viewport(800, 600), size(240, 100);
  struct Case {
    QPointF anchor;
    std::optional<QRectF> cell;
    QPoint want;
  };
  // The 240 by 100 form keeps 8 px from the window's edges, so its place is at most 800 - 8 - 240
  // = 552 and 600 - 8 - 100 = 492. Beside a cell the gap is 4 px: 100 + 150 + 4 = 254. For the
  // cell at 600 the right side would end at 994, so the form goes left, to 600 - 4 - 240 = 356.
  // When a cell is given, the anchor plays no part.
  const std::vector<Case> cases = {
      {{100, 50}, std::nullopt, {100, 50}},
      {{100.4, 50.6}, std::nullopt, {100, 51}},   // whole pixels
      {{-30, -10}, std::nullopt, {8, 8}},         // 8 px from the edges
      {{700, 580}, std::nullopt, {552, 492}},     // a form near the bottom ends 8 px above it
      {{0, 0}, QRectF(100, 200, 150, 24), {254, 196}},  // right of the cell, 4 px above its top
      {{0, 0}, QRectF(600, 200, 150, 24), {356, 196}},  // no room on the right: left of it
  };
  for (const auto& c : cases)
    EXPECT_EQ(object_ui::overlay_frame_place(c.anchor, c.cell, size, viewport), c.want) << c.anchor.x();
  // A child taller than the viewport: the range collapses to the margin.
  EXPECT_EQ(object_ui::overlay_frame_place({50, 50}, std::nullopt, QSize(240, 700), viewport), QPoint(50, 8));
  // The height is the viewport less 8 px at the top and the bottom, limited to 520 when the flag
  // asks for it, and never below 1.
  EXPECT_EQ(object_ui::overlay_frame_max_height(600, false), 584);
  EXPECT_EQ(object_ui::overlay_frame_max_height(1200, true), 520);
  EXPECT_EQ(object_ui::overlay_frame_max_height(10, false), 1);
}

TEST(OverlayFrame, EdgeCasesWithAndWithoutTheWindowsClientInset) {
  // The inset is added to the 8 px margin on every side. With an inset of 30 the right limit is
  // 800 - 38 = 762; beside the cell the form would end at 540 + 40 + 4 + 200 = 784, so it flips to
  // 540 - 4 - 200 = 336. Without the inset the limit is 792 and it would have stayed on the right.
  struct Case {
    const char* name;
    QPointF anchor;
    std::optional<QRectF> cell;
    QSize size, viewport;
    int inset;
    QPoint want;
  } cases[] = {
      {"too wide sits at the left margin", {300, 40}, std::nullopt, {900, 100}, {800, 600}, 0, {8, 40}},
      {"too wide, inset 10: margin 18", {300, 40}, std::nullopt, {900, 100}, {800, 600}, 10, {18, 40}},
      {"near the right edge it flips left", {0, 0}, QRectF(700, 100, 40, 20), {200, 80}, {800, 600}, 0, {496, 96}},
      {"fits on neither side: the left margin", {0, 0}, QRectF(100, 100, 40, 20), {700, 80}, {800, 600}, 0, {8, 96}},
      {"the bottom margin pushes it up", {0, 0}, QRectF(100, 560, 40, 20), {200, 80}, {800, 600}, 0, {144, 512}},
      {"the inset moves the flip point too", {0, 0}, QRectF(540, 100, 40, 20), {200, 80}, {800, 600}, 30, {336, 96}},
      {"halves round away from zero", {100.5, 50.5}, std::nullopt, {10, 10}, {800, 600}, 0, {101, 51}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(object_ui::overlay_frame_place(c.anchor, c.cell, c.size, c.viewport, c.inset), c.want) << c.name;
  // The inset counts twice, at the top and the bottom: 600 - 2 * 18 = 564. Viewports of 15 and 16,
  // and 20 with an inset of 2, leave nothing or less, and the result is still 1.
  struct Height {
    int viewport;
    bool cap;
    int inset;
    int want;
  } heights[] = {{600, false, 0, 584}, {600, false, 10, 564}, {2000, true, 0, 520}, {2000, false, 0, 1984},
                 {15, false, 0, 1},     {16, false, 0, 1},     {17, false, 0, 1},    {20, false, 2, 1}};
  for (const auto& h : heights)
    EXPECT_EQ(object_ui::overlay_frame_max_height(h.viewport, h.cap, h.inset), h.want) << h.viewport << " " << h.inset;
}

// A shown view of one window of `text`, laid out, recording its events.
struct ImageView {
  // Members are built in order and destroyed in reverse, so the application is there before the
  // view and outlives it.
  test::TestApp app;
  KovaMark view;
  std::vector<host::KovaMarkEvent> events;
  explicit ImageView(std::string text, int width = 600, int height = 400) {
    view.resize(width, height);
    // With a folder, an image alone in its paragraph is laid out as a block (a placeholder
    // while its file is missing).
    view.set_document_folder("/nonexistent-kova-images");
    view.set_event_sink([this](host::HostedView&, host::KovaMarkEvent e) { events.push_back(std::move(e)); });
    // The window starts at 0 here, so offsets in the text, the window and the document are the
    // same number.
    EXPECT_TRUE(view.install_host_window(hand_window(std::move(text)), 1, true, std::nullopt));
    view.show();
    view.setFocus();
    view.ensure_layout();
    view.ensure_layout();
    view.rebuild_hit_boxes();
  }
  const host::LocalProjection& p() const { return view.record().projection; }
  const std::string& text() const { return *p().window_model->text; }
  // The pointer over the image whose source starts at `offset`.
  void hover_image(uint64_t offset) {
    // The caret rectangle comes from the layout, so after an edit the layout has to be brought up
    // to date before the offset is looked up.
    view.ensure_layout();
    view.rebuild_hit_boxes();
    auto c = view.caret_rect_at(offset);
    // A failed ASSERT leaves only this helper, not the test that called it, so tests also check
    // the hover state themselves.
    ASSERT_TRUE(c);
    // Two pixels right of the caret and half way down its height is a point inside the image that
    // starts there.
    view.update_hover_bar(QPointF(c->x + 2, c->y + c->height / 2), Qt::NoModifier, Qt::NoButton);
    // Rebuilt once more because the bar appears only with this hover, and its buttons must have
    // hit boxes before a test can click them.
    view.rebuild_hit_boxes();
  }
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (auto* s = std::get_if<host::ev::StatusError>(&e)) out.push_back(s->text);
    return out;
  }
};

TEST(ImagePresetsView, TheBarOverAnImageWritesItsPresetOnceAndTheLitOneChangesNothing) {
  ImageView v("![a](b.png)\n\nnext\n");
  v.hover_image(0);
  ASSERT_NE(v.view.image_hover().state, image_controls::kNoBar);
  EXPECT_EQ(v.view.image_hover().state, image_controls::kBar);
  EXPECT_EQ(v.view.image_hover().bar.size(), QSizeF(120, 28));
  // The 50 % preset only inserts the attribute block: the Markdown form stays.
  ASSERT_TRUE(test::click_element(&v.view, "image-width-preset", 50));
  // Although the image stands alone in its paragraph, it does not become a tag: the presets go
  // through the block edit, not through the size form's full rewrite.
  EXPECT_EQ(v.text(), "![a](b.png){width=50%}\n\nnext\n");
  // The edit changed the text under the pointer, so the image is hovered again before the state is
  // read.
  v.hover_image(0);
  EXPECT_EQ(v.view.image_hover().state, image_controls::kBarActive);
  EXPECT_EQ(v.view.image_hover().active, 50);
  ASSERT_TRUE(test::click_element(&v.view, "image-width-preset", 50));
  EXPECT_EQ(v.text(), "![a](b.png){width=50%}\n\nnext\n");  // the lit preset: nothing
  ASSERT_TRUE(test::click_element(&v.view, "image-width-preset", 100));
  EXPECT_EQ(v.text(), "![a](b.png){width=100%}\n\nnext\n");
  // While the size form is open the bar is not drawn.
  v.hover_image(0);
  // The first argument picks the form: 1 is the size form, 0 the one for the alternative text. The
  // range takes in the attribute block as well as the image.
  v.view.open_image_form(1, {0, v.text().find('}') + 1}, QPointF(100, 40));
  v.view.rebuild_hit_boxes();
  EXPECT_FALSE(v.view.hit_boxes().find("image-width-preset", 75));
  // Without confirmation the form closes and writes nothing, so the bar can show again for the
  // next check.
  v.view.apply_size_form(false, false);
  // A held modifier hides the bar.
  v.hover_image(0);
  ASSERT_NE(v.view.image_hover().state, image_controls::kNoBar);
  auto c = v.view.caret_rect_at(0);
  // The same point as in hover_image, so the held Shift is the only difference.
  v.view.update_hover_bar(QPointF(c->x + 2, c->y + c->height / 2), Qt::ShiftModifier, Qt::NoButton);
  EXPECT_EQ(v.view.image_hover().state, image_controls::kNoBar);
}

TEST(ImagePresetsView, TheEmojiMenuAndTheContextMenuHideTheBarAndClearTheHover) {
  for (bool emoji : {true, false}) {
    SCOPED_TRACE(emoji ? "emoji menu" : "context menu");
    ImageView v("![a](b.png)\n\nnext \n");
    v.hover_image(0);
    ASSERT_NE(v.view.hit_boxes().find("image-width-preset", 50), nullptr);
    if (emoji) {
      // The image and the blank line take 13 bytes and "next " five more, so 18 is just after the
      // space, where a colon can start an emoji name.
      v.view.set_selection_from_host(18, 18);
      // No range means the text goes in at the selection. The characters come one by one, as from
      // the keyboard.
      for (const char* c : {":", "s"}) v.view.replace_text_in_range(std::nullopt, c, std::nullopt, false);
      ASSERT_TRUE(v.view.emoji_menu_box());
    } else {
      v.view.open_context_menu_at(300, 300);
      ASSERT_NE(v.view.context_menu(), nullptr);
    }
    v.view.ensure_layout();
    v.view.rebuild_hit_boxes();
    // Both the button's hit box and the hover state are checked: a bar that is hidden but still
    // hovered would pass the first check alone.
    EXPECT_EQ(v.view.hit_boxes().find("image-width-preset", 50), nullptr);
    EXPECT_EQ(v.view.image_hover().state, image_controls::kNoBar);
    v.view.close_context_menu();
  }
}

TEST(ImagePresetsView, AViewUnder100PxShowsNoBar) {
  // The bar needs at least 100 px, and this view is 90 wide.
  ImageView v("![a](b.png)\n", 90);
  v.hover_image(0);
  EXPECT_EQ(v.view.image_hover().state, image_controls::kNoBar);
}

TEST(ImageSizeFormView, TheFormWritesItsWidthAndRefusesWhatDoesNotParse) {
  ImageView v("![a](b.png)\n\nnext\n");
  v.view.open_image_form(1, {0, 11}, QPointF(200, 40), 640u);
  ASSERT_TRUE(v.view.image_form());
  // The pointer is good only while the form is open, so nothing below uses it once the form has
  // been submitted.
  auto* field = v.view.image_form()->field.data();
  ASSERT_TRUE(field);
  EXPECT_EQ(field->field().text(), "640");
  EXPECT_FALSE(v.view.image_form()->percent);
  // The unit toggle: 640 ↔ 100, and 320 stays.
  ASSERT_TRUE(test::click_element(&v.view, "context-image-unit"));
  EXPECT_TRUE(v.view.image_form()->percent);
  EXPECT_EQ(field->field().text(), "100");
  v.view.toggle_image_form_unit();
  EXPECT_EQ(field->field().text(), "640");
  // The form is in pixels again at this point. The next toggle switches the unit to percent but
  // leaves the text, which is why 120 is refused below and 50 is written as 50%.
  field->field().set_text("320");
  v.view.toggle_image_form_unit();
  EXPECT_EQ(field->field().text(), "320");
  // 120 % is refused: the field turns red and the form stays.
  field->field().set_text("120");
  ASSERT_TRUE(test::click_element(&v.view, "context-image-confirm"));
  ASSERT_TRUE(v.view.image_form());
  EXPECT_TRUE(field->field().style().invalid);
  EXPECT_EQ(v.text(), "![a](b.png)\n\nnext\n");
  // "50" in percent, then Enter.
  field->field().set_text("50");
  // New text clears the red state at once, without waiting for the next confirmation.
  EXPECT_FALSE(field->field().style().invalid);
  field->field().submit();
  EXPECT_FALSE(v.view.image_form());
  // Unlike the preset, the form rewrites the whole image, and one alone in its paragraph becomes a
  // tag.
  EXPECT_EQ(v.text(), "<img src=\"b.png\" alt=\"a\" width=\"50%\">\n\nnext\n");
}

TEST(ImageSizeFormView, ResetOrAnEmptyFieldWritesNoWidthAndTheShieldClosesWithoutWriting) {
  const std::string doc = "see ![a](b.png){width=30%} here\n";
  const uint64_t end = doc.find('}') + 1;
  // The first round uses the reset button, the second confirms an empty field. Both must leave the
  // same text.
  for (int how = 0; how < 2; ++how) {
    ImageView v(doc);
    // No natural width is passed, so the 30 in the field can only come from the image's own block.
    v.view.open_image_form(1, {4, end}, QPointF(200, 40));
    ASSERT_TRUE(v.view.image_form());
    EXPECT_EQ(v.view.image_form()->field->field().text(), "30");
    if (how == 0) {
      ASSERT_TRUE(test::click_element(&v.view, "context-image-reset"));
    } else {
      v.view.image_form()->field->field().set_text("");
      ASSERT_TRUE(test::click_element(&v.view, "context-image-confirm"));
    }
    EXPECT_FALSE(v.view.image_form());
    // The block is gone as a whole, with no empty braces left. The image stays Markdown because it
    // stands inside a sentence.
    EXPECT_EQ(v.text(), "see ![a](<b.png>) here\n") << how;
  }
  ImageView v(doc);
  v.view.open_image_form(1, {4, end}, QPointF(200, 40));
  v.view.image_form()->field->field().set_text("80");
  ASSERT_TRUE(test::click_element(&v.view, "context-image-shield"));
  EXPECT_FALSE(v.view.image_form());
  // The 80 typed before the click on the shield is dropped.
  EXPECT_EQ(v.text(), doc);
  // "300px" typed in pixel mode does not parse.
  v.view.open_image_form(1, {4, end}, QPointF(200, 40));
  // The form opened in percent because the image has 30%. Without a natural width the toggle
  // changes only the unit.
  v.view.toggle_image_form_unit();  // to pixels
  v.view.image_form()->field->field().set_text("300px");
  v.view.apply_size_form(true, false);
  ASSERT_TRUE(v.view.image_form());
  EXPECT_TRUE(v.view.image_form()->field->field().style().invalid);
  EXPECT_EQ(v.text(), doc);
}

TEST(ImageSizeFormView, TheAlternativeTextFormAndAPipeCellImage) {
  const std::string doc = "| x |\n| --- |\n| ![a](b.png) |\n";
  const auto [s, e] = range_of(doc, "![a](b.png)");
  ImageView v(doc);
  v.view.open_image_form(0, {s, e}, QPointF(100, 40));
  ASSERT_TRUE(v.view.image_form());
  EXPECT_EQ(v.view.image_form()->field->field().text(), "a");
  // The unit toggle belongs to the size form and must not be built for this one.
  EXPECT_EQ(v.view.findChild<QWidget*>("context-image-unit"), nullptr);
  v.view.image_form()->field->field().set_text("cat");
  v.view.apply_size_form(true, false);
  // In a table cell the image becomes a tag even when only its alternative text changes. It had no
  // width, so none is written.
  EXPECT_EQ(v.text(), "| x |\n| --- |\n| <img src=\"b.png\" alt=\"cat\" align=\"\"> |\n");
}

TEST(ImageSizeFormView, AFormOpenedOnAnOlderWindowClosesSilently) {
  ImageView v("![a](b.png)\n");
  v.view.open_image_form(1, {0, 11}, QPointF(100, 40));
  // The text is the same and only the revision moves from 1 to 2. The form must go by the window's
  // identity, since comparing the text would not show that its range is out of date.
  EXPECT_TRUE(v.view.install_host_window(hand_window("![a](b.png)\n", 0, 2), 2, true, std::nullopt));
  v.view.apply_size_form(true, false);
  EXPECT_FALSE(v.view.image_form());
  EXPECT_EQ(v.text(), "![a](b.png)\n");
  // Closing a form that is out of date is not an error for the user, so nothing is reported.
  EXPECT_TRUE(v.errors().empty());
}

TEST(ImagePicker, ALateAnswerIsStaleAndAFailureIsReported) {
  ImageView v("text here\n");
  // The window's identity and the selection are captured before the answer comes, so that the
  // answer can be checked against the view's state at that later time.
  const KovaMark::ImagePick captured{v.view.identity(), v.p().anchor, v.p().head, true};
  // An answer is a failure flag and the optional paths. Paths that still match the captured state
  // are passed to the host as an event; the view does not edit the text itself.
  v.view.insert_chosen_images(captured, {false, std::vector<std::string>{"/tmp/a.png", "/tmp/b.png"}});
  ASSERT_EQ(v.events.size() > 0, true);
  const auto* chosen = std::get_if<host::ev::ImagesChosen>(&v.events.back());
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->paths, (std::vector<std::string>{"/tmp/a.png", "/tmp/b.png"}));
  v.events.clear();
  // No failure and no paths means the user closed the picker, which is neither an edit nor an
  // error.
  v.view.insert_chosen_images(captured, {false, std::nullopt});  // cancelled
  EXPECT_TRUE(v.events.empty());
  v.view.set_selection(3, 3, true);  // the caret moved meanwhile
  v.view.insert_chosen_images(captured, {false, std::vector<std::string>{"/tmp/a.png"}});
  ASSERT_EQ(v.errors().size(), 1u);
  // Only part of the message is compared, so text around it may change.
  EXPECT_NE(v.errors()[0].find("窗口映射已过期"), std::string::npos);
  // The captured selection is still out of date here, yet the failure to open is what gets
  // reported: it takes precedence over the stale check.
  v.view.insert_chosen_images(captured, {true, std::nullopt});
  ASSERT_EQ(v.errors().size(), 2u);
  EXPECT_EQ(v.errors()[1], "宿主提交失败：无法打开图片选择窗口");
  // The events were cleared after the first answer, so this covers all the later ones: none of
  // them may pass paths to the host.
  EXPECT_TRUE(std::none_of(v.events.begin(), v.events.end(),
                           [](const auto& e) { return std::holds_alternative<host::ev::ImagesChosen>(e); }));
}

}  // namespace
}  // namespace kova::editor_view
