// Icons, the controls' looks, truncated labels and the select's menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include "drivers.h"
#include "framework/app.h"
#include "framework/element.h"
#include "framework/focus_ring.h"
#include "framework/overlay.h"
#include "framework/window.h"
#include "themes/theme.h"
#include "themes/transition.h"
#include "components/icons.h"
#include "components/widgets.h"
#include "widget_grab.h"

using namespace kova::components;
using kova::Theme;

namespace {

// Numbers 50 and 67 pin the order of the icon table: an icon put in ahead of them that shifts the
// numbering fails here. The loop then renders the icon of each number, so one that comes out blank
// is named by its path in the failure.
TEST(Icons, PathsComeFromTheTableAndEveryAssetDraws) {
  EXPECT_EQ(icon_asset_path(Icon::House), "icons/house.svg");
  EXPECT_EQ(icon_asset_path(Icon::StarFilled), "icons/star-filled.svg");
  EXPECT_EQ(icon_asset_path(*icon_from_number(50)), "icons/chevron-down.svg");
  EXPECT_EQ(icon_asset_path(*icon_from_number(67)), "icons/check.svg");
  EXPECT_FALSE(icon_from_number(88));
  // Each number below kIconCount is dereferenced without a check, so the numbering must have no
  // gaps up to that count.
  for (unsigned i = 0; i < kIconCount; ++i) {
    const Icon icon = *icon_from_number(i);
    const QImage image = icon_pixmap(icon, 16, Qt::red).toImage();
    // A pixel with any alpha counts as inked, out of 256. A blank pixmap gives 0, so more than 4
    // means that a shape was drawn and not just a stray pixel.
    int inked = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) inked += qAlpha(image.pixel(x, y)) > 0;
    EXPECT_GT(inked, 4) << icon_asset_path(icon);
  }
}

TEST(Icons, IconsWithoutANumberAreDrawnByPath) {
  auto inked = [](std::string_view path) {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without the fill the count would include whatever
    // was in memory.
    image.fill(Qt::transparent);
    QPainter p(&image);
    paint_icon_path(p, path, QRectF(0, 0, 16, 16), Qt::red);
    p.end();
    int n = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) n += qAlpha(image.pixel(x, y)) > 0;
    return n;
  };
  // Having no Icon value must not stop an asset from being drawn: this path maps to none, yet inks
  // its pixels below. A path that does have one, as trash-2 shows, still finds it, and an unknown
  // path leaves the image clear.
  EXPECT_FALSE(icon_for_path("icons/maximize.svg"));
  for (const char* path : {"icons/maximize.svg", "icons/callout-tip.svg", "icons/callout-important.svg",
                           "icons/callout-caution.svg", "icons/trash-2.svg"})
    EXPECT_GT(inked(path), 4) << path;
  EXPECT_EQ(icon_for_path("icons/trash-2.svg"), Icon::Trash2);
  EXPECT_EQ(inked("icons/no-such-icon.svg"), 0);
}

// Colours that animate would otherwise leave one renderer per step for good.
TEST(Icons, RendererCacheStaysBoundedAcrossManyColours) {
  // Red runs through 0 to 255 and green steps by 50 every 256 turns, so all 1000 colours differ: i
  // = 999 gives red 231 and green 150.
  for (int i = 0; i < 1000; ++i) (void)icon_pixmap(Icon::Check, 8, QColor::fromRgb(i % 256, (i / 256) * 50, 9));
  EXPECT_LE(icon_renderer_count(), kIconRendererCacheLimit);
  // Still drawn right after heavy eviction.
  const QImage image = icon_pixmap(Icon::Check, 16, Qt::red).toImage();
  int inked = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) inked += qAlpha(image.pixel(x, y)) > 0;
  EXPECT_GT(inked, 4);
}

// Disabled is the secondary look without a hover colour, faded and with the forbidden cursor, so
// the two must keep sharing fill and border. The switch's knob and track both follow from one
// progress value.
TEST(Looks, ButtonVariantsAndSwitchProgress) {
  const Theme t = Theme::builtin_default();
  const auto disabled = button_look(ButtonVariant::Disabled, t);
  const auto secondary = button_look(ButtonVariant::Secondary, t);
  EXPECT_EQ(disabled.background, secondary.background);
  EXPECT_EQ(disabled.border, secondary.border);
  EXPECT_FALSE(disabled.hover);
  EXPECT_EQ(disabled.opacity, 0.55);
  EXPECT_EQ(disabled.cursor, Qt::ForbiddenCursor);
  // The hover colour is optional and is dereferenced here, so the primary variant must have one:
  // its accent fill moved 12 percent towards the foreground.
  EXPECT_EQ(*button_look(ButtonVariant::Primary, t).hover, kova::color::mix_hsla(t.accent_fill, t.foreground, 0.12f));
  EXPECT_EQ(button_look(ButtonVariant::Ghost, t).background.a, 0.0f);

  const kova::Hsla off = kova::color::mix_hsla(t.background, t.muted_foreground, 0.16f);
  // The knob travels from 3 to 21, so half way is 3 + 0.5 * 18 = 12.
  EXPECT_EQ(switch_look(0.5f, t).knob_left, 12.0);
  EXPECT_EQ(switch_look(0.5f, t).track, kova::color::mix_hsla(off, t.accent, 0.5f));
  // Progress outside 0 to 1 is clamped: -2 gives the off position 3, and 4 gives the on position
  // 21 with the track fully mixed to the accent.
  EXPECT_EQ(switch_look(-2, t).knob_left, 3.0);
  EXPECT_EQ(switch_look(4, t).knob_left, 21.0);
  EXPECT_EQ(switch_look(4, t).track, kova::color::mix_hsla(off, t.accent, 1.0f));
}

// The off switch: the knob stands out lighter than its track in both modes.
TEST(Looks, SwitchKnobStandsOutFromTheOffTrackInBothModes) {
  for (bool dark : {false, true}) {
    const Theme t = Theme::builtin(dark);
    const auto off = switch_look(0, t);
    // The signed difference is tested, so a knob darker than the track fails however strong the
    // contrast is.
    EXPECT_GT(off.knob.l - off.track.l, 0.05f) << (dark ? "dark" : "light");
    if (!dark) {
      EXPECT_EQ(off.knob, t.background);
    }
  }
}

// Runs are start, end and highlighted, with the end excluded, and together they cover the text
// without a gap. Empty plain runs at the outer ends are left out: a highlight of 0 to 10 gives one
// run, not three.
TEST(TruncatedLabel, RunsAndEllipsis) {
  using H = TruncatedLabel::Highlight;
  EXPECT_EQ(label_runs(10, std::nullopt), (std::vector<LabelRun>{{0, 10, false}}));
  EXPECT_EQ(label_runs(10, H{0, 10}), (std::vector<LabelRun>{{0, 10, true}}));
  EXPECT_EQ(label_runs(10, H{2, 5}), (std::vector<LabelRun>{{0, 2, false}, {2, 5, true}, {5, 10, false}}));
  // A highlight that ends before it starts collapses to an empty run at its start, 6 to 6, so the
  // plain runs around it still cover 0 to 10 with no text drawn twice.
  EXPECT_EQ(label_runs(10, H{6, 3}), (std::vector<LabelRun>{{0, 6, false}, {6, 6, true}, {6, 10, false}}));

  TruncatedLabel label("a rather long file name that cannot fit.md");
  // The shown text follows the width on each resize: cut with an ellipsis at 80, whole at 1000,
  // and empty at 0, where not even the ellipsis is kept.
  label.resize(80, 20);
  EXPECT_TRUE(label.shown_text().endsWith(QChar(0x2026)));
  label.resize(1000, 20);
  EXPECT_EQ(label.shown_text(), "a rather long file name that cannot fit.md");
  label.resize(0, 20);
  EXPECT_TRUE(label.shown_text().isEmpty());
  // A new text asks its layout for room again.
  label.set_text("No results");
  const int short_hint = label.sizeHint().width();
  label.set_text("a rather long file name that cannot fit.md");
  EXPECT_GT(label.sizeHint().width(), short_hint);

  EXPECT_EQ(label_families("Segoe UI", {}), (QStringList{"Segoe UI", "Microsoft YaHei"}));
  EXPECT_EQ(label_families("Inter", {}), (QStringList{"Inter"}));
}

TEST(Select, MenuOpensBelowTheTriggerAndClosesOnAPressOutside) {
  kova::test::TestApp app;
  kova::framework::Window window(kova::framework::WindowOptions{});
  window.resize(400, 300);
  auto* root = new QWidget;
  window.set_root_view(root);
  auto* select = new Select("language-select", "English", 160, root);
  select->move(20, 20);
  window.show();
  kova::test::process_events();
  EXPECT_FALSE(kova::framework::find_element(&window, "select-menu"));

  int closed = 0;
  select->set_open(true, {new CheckRow("option", "English", true), new CheckRow("option", "Deutsch", false)},
                   [&] { ++closed; });
  kova::test::process_events();
  auto menu = kova::framework::find_element(&window, "select-menu");
  ASSERT_TRUE(menu);
  auto* menu_widget = static_cast<QWidget*>(menu.object);
  EXPECT_EQ(menu_widget->width(), 160);
  app.advance(kova::framework::Millis(200));
  EXPECT_GE(menu_widget->mapTo(&window, QPoint(0, 0)).y(), select->geometry().bottom());

  // The press outside only closes the menu: the trigger under it does not open it again.
  bool reopened = false;
  QObject::connect(select, &Select::clicked, [&] { reopened = true; });
  const QPointF on_trigger = select->geometry().center();
  QMouseEvent press(QEvent::MouseButtonPress, on_trigger, window.mapToGlobal(on_trigger), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  // Both events go straight to the trigger, so a select that took them as an ordinary click would
  // report one and set `reopened`.
  QApplication::sendEvent(select, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, on_trigger, window.mapToGlobal(on_trigger), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(select, &release);
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(select->is_open());
  EXPECT_FALSE(reopened);
}

// The page holding an open select goes away: the menu goes with it, and the
// next press anywhere touches nothing that was freed.
TEST(Select, MenuClosesWhenThePageHoldingTheSelectIsDeleted) {
  kova::test::TestApp app;
  kova::framework::Window window(kova::framework::WindowOptions{});
  auto* root = new QWidget;
  window.set_root_view(root);
  auto* page = new QWidget(root);
  page->setGeometry(0, 0, 300, 200);
  auto* select = new Select("language-select", "English", 160, page);
  select->move(20, 20);
  window.show();
  kova::test::process_events();
  int closed = 0;
  select->set_open(true, {new CheckRow("option", "English", true)}, [&] { ++closed; });
  // The QPointer turns null when the menu is destroyed, which lets the test ask about it after the
  // deletion without touching freed memory.
  QPointer<QWidget> menu = static_cast<QWidget*>(kova::framework::find_element(&window, "select-menu").object);
  ASSERT_TRUE(menu);
  // The select is a child of the page and dies with it, without set_open(false) being called
  // first.
  delete page;
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), window.mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(root, &press);
  // deleteLater only posts an event; sending the deferred deletes by hand makes a menu released
  // that way go before the check below.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(menu);
  // The close callback stays silent here: a menu torn down together with its page does not report
  // a close.
  EXPECT_EQ(closed, 0);
  EXPECT_TRUE(window.overlays().stacked().empty());
}

// Forty options do not fit: the menu keeps inside the window's margin, as wide
// as the trigger, 6 px below it, and scrolls.
TEST(Select, LongMenuScrollsWithinItsMaximumHeight) {
  kova::test::TestApp app;
  kova::framework::Window window(kova::framework::WindowOptions{});
  window.resize(640, 420);
  auto* root = new QWidget;
  window.set_root_view(root);
  auto* select = new Select("font-select", "Font", 200, root);
  select->move(20, 40);
  window.show();
  kova::test::process_events();
  std::vector<QWidget*> rows;
  for (int i = 0; i < 40; ++i) rows.push_back(new CheckRow("option", QString("Font %1").arg(i), i == 0));
  select->set_open(true, rows, [] {});
  app.advance(kova::framework::Millis(200));
  kova::test::process_events();
  auto* pop = qobject_cast<kova::framework::Popover*>(kova::framework::find_element(&window, "select-enter").object);
  ASSERT_TRUE(pop);
  const QRect box = pop->box_geometry();
  EXPECT_EQ(box.width(), 200);
  // QRect::bottom() is the last row inside, top + height - 1, so 1 is added to reach the edge
  // before the 6 px gap.
  EXPECT_EQ(box.top(), select->geometry().bottom() + 1 + 6);
  // The box fills the room down to the 8 px margin: in a window 420 high its lower edge is at 412,
  // so bottom() is 411.
  EXPECT_EQ(box.bottom() + 1, window.height() - 8);
  auto* scroll = pop->findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
  // The popover's widget includes the room for the shadow, so it is wider than the box by the
  // outsets on both sides.
  EXPECT_EQ(pop->geometry().width() - box.width(), shadow_outset(Theme::builtin_default().shadow_floating).left() +
                                                       shadow_outset(Theme::builtin_default().shadow_floating).right());
}

}  // namespace

TEST(FloatingMenuFrame, BorderRadiusAndLargeShadow) {
  const kova::framework::PopoverFrame frame = floating_menu_frame();
  // The shadow reaches furthest below (offset 10, blur 15, spread -3).
  EXPECT_EQ(frame.outset.bottom(), 15);
  EXPECT_GT(frame.outset.left(), 0);
  const Theme t = kova::theme::current();
  QImage image(200 + frame.outset.left() + frame.outset.right(), 100 + frame.outset.top() + frame.outset.bottom(),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const QRectF box(frame.outset.left(), frame.outset.top(), 200, 100);
  {
    QPainter p(&image);
    frame.paint(p, box);
  }
  // Coordinates are relative to the box: (100, 0) is the middle of its top border and (100, 50)
  // its centre.
  auto at = [&](double x, double y) { return image.pixelColor(static_cast<int>(box.left() + x), static_cast<int>(box.top() + y)); };
  // The 1 px border in the theme's border colour, the surface inside it.
  EXPECT_EQ(at(100, 0).rgb(), kova::color::to_qcolor(t.border).rgb());
  EXPECT_EQ(at(100, 50).rgb(), kova::color::to_qcolor(t.surface).rgb());
  // Rounded corners: the corner pixel is not filled like the inside.
  EXPECT_LT(at(0, 0).alpha(), 255);
  // A soft dark shadow under the box, none far beside it.
  const QColor under = at(100, 100 + 6);
  EXPECT_GT(under.alpha(), 0);
  EXPECT_LT(under.alpha(), 60);
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

// The themes' menu colour is a little translucent: the box still hides what lies under it.
TEST(DropdownMenuFrame, TheBoxIsOpaqueOverText) {
  kova::test::TestApp app;
  Theme t = Theme::builtin(false);
  // White at 0.96 over the black below would come out near 245 in each channel; only a box made
  // opaque gives the 255 expected.
  t.dropdown_background = kova::color::hsla_from_rgba({1.0f, 1.0f, 1.0f, 0.96f});
  kova::framework::App::get().set_global<Theme>(t);
  const kova::framework::PopoverFrame frame = dropdown_menu_frame(t);
  QImage image(240 + frame.outset.left() + frame.outset.right(), 120 + frame.outset.top() + frame.outset.bottom(),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);  // the text behind the menu
  const QRectF box(frame.outset.left(), frame.outset.top(), 240, 120);
  {
    QPainter p(&image);
    frame.paint(p, box);
  }
  const QColor inside = image.pixelColor(static_cast<int>(box.center().x()), static_cast<int>(box.center().y()));
  EXPECT_EQ(inside.rgb(), QColor(255, 255, 255).rgb());
  // The global theme was replaced with a changed copy, so a built-in one is put back for whatever
  // uses it next.
  kova::framework::App::get().set_global<Theme>(Theme::builtin(false));
}

namespace {

// A focused button's ring stands out from its own fill in either theme and every variant that
// takes the keys: on the primary button's accent fill too.
TEST(ButtonFocus, TheRingStandsOutFromEveryButtonsFill) {
  kova::test::TestApp app;
  const auto distance = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
  };
  for (bool dark : {false, true}) {
    kova::framework::App::get().set_global<Theme>(Theme::builtin(dark));
    for (ButtonVariant variant : {ButtonVariant::Primary, ButtonVariant::Secondary, ButtonVariant::Ghost}) {
      SCOPED_TRACE(std::to_string(dark) + " " + std::to_string(static_cast<int>(variant)));
      QWidget window;
      auto* b = new Button("probe", "Open", Icon::FileText, variant, &window);
      b->resize(b->sizeHint());
      window.show();
      b->setFocus();
      // A widget has keyboard focus only in the active window; setFocus on its own would just mark
      // the button as the one to receive it.
      QApplication::setActiveWindow(&window);
      kova::test::process_events();
      // Without focus both pictures would be the same and the distance check would blame the ring.
      ASSERT_TRUE(b->hasFocus());
      const QImage focused = b->grab().toImage();
      b->clearFocus();
      kova::test::process_events();
      const QImage plain = b->grab().toImage();
      // One pixel into the ring on the left edge, at mid-height, against the same pixel unfocused.
      const QPoint at(1, focused.height() / 2);
      EXPECT_GT(distance(focused.pixelColor(at), plain.pixelColor(at)), 120);
    }
  }
}

}  // namespace

namespace {

// The same for a segment: selected (on the accent fill) or not, in either theme, the ring reads
// against what the segment shows without it.
TEST(SegmentFocus, TheRingStandsOutFromTheSelectedAndThePlainFill) {
  kova::test::TestApp app;
  const auto distance = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
  };
  for (bool dark : {false, true}) {
    kova::framework::App::get().set_global<Theme>(Theme::builtin(dark));
    for (bool selected : {true, false}) {
      SCOPED_TRACE(std::to_string(dark) + " " + std::to_string(selected));
      QWidget window;
      auto* s = new kova::components::Segment("probe", "Semantic", selected, true, &window);
      s->resize(s->sizeHint());
      window.show();
      s->setFocus();
      QApplication::setActiveWindow(&window);
      kova::test::process_events();
      ASSERT_TRUE(s->hasFocus());
      const QImage focused = s->grab().toImage();
      s->clearFocus();
      kova::test::process_events();
      const QImage plain = s->grab().toImage();
      // The selected one's ring is set in: the fill still shows at the edge, around the ring.
      const QPoint at(selected ? 3 : 1, focused.height() / 2);
      EXPECT_GT(distance(focused.pixelColor(at), plain.pixelColor(at)), 120);
      if (selected) {
        // Contrast compares luminance, which the channel distance above does not: two strong hues
        // can be far apart and still equally light. 3 to 1 is the WCAG minimum for non-text parts.
        EXPECT_GE(kova::framework::contrast_ratio(focused.pixelColor(at), plain.pixelColor(at)), 3.0);
        const QPoint edge(0, focused.height() / 2);
        EXPECT_EQ(focused.pixelColor(edge), plain.pixelColor(edge));
      }
    }
  }
}

}  // namespace
