// The style each animated element takes along its eased progress.
#include <gtest/gtest.h>

#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "framework/element_curves.h"

namespace kova {
namespace {

using framework::curves::ElementStyle;
namespace curves = framework::curves;

// An empty value means that the curve must leave that property unset, which differs from setting
// it to 0. The rows below fill the four by position, so their order matters: {0, 4, {}, {}} is
// opacity 0 and offset 4, with width and rotation untouched.
struct Expect {
  std::optional<double> opacity, offset, width, rotation;
};

void expect_style(const ElementStyle& got, const Expect& want, const std::string& what) {
  auto same = [&](const std::optional<double>& a, const std::optional<double>& b, const char* name) {
    // A failed ASSERT leaves only this lambda, so the remaining properties are still compared. It
    // also keeps the next line from reading an empty optional when just one side has a value.
    ASSERT_EQ(a.has_value(), b.has_value()) << what << " " << name;
    if (a) EXPECT_NEAR(*a, *b, 1e-9) << what << " " << name;
  };
  same(got.opacity, want.opacity, "opacity");
  same(got.offset, want.offset, "offset");
  same(got.width, want.width, "width");
  same(got.rotation, want.rotation, "rotation");
}

TEST(ElementCurves, EachElementAtItsEnds) {
  const double pi = std::numbers::pi;
  struct Case {
    const char* what;
    // Holds a curve that depends on progress alone as it is; the others are wrapped in a lambda
    // that fixes their further arguments, such as the start and end of a move or whether motion is
    // reduced.
    std::function<ElementStyle(double)> curve;
    // Progress from 0 to 1, handed to the curve as it stands: the tab fade at 0.3 gives opacity
    // 0.3.
    double t;
    // For the toolbar indicator the offset includes the inset: moving back from 68 to 34, it is
    // halfway at 51, and 2 more make 53. The workspace indicator's width grows from 44 at position
    // 1 to 66 midway to position 2.
    Expect want;
  } cases[] = {
      // Popups: transparent and 4 px below (raised) or 3 px above at the start, opaque in place at the end.
      {"popup raised", [](double t) { return curves::popup_enter(t, false, true); }, 0, {0, 4, {}, {}}},
      {"popup", [](double t) { return curves::popup_enter(t, false, false); }, 0, {0, -3, {}, {}}},
      {"popup", [](double t) { return curves::popup_enter(t, false, false); }, 0.5, {0.5, -1.5, {}, {}}},
      {"popup", [](double t) { return curves::popup_enter(t, false, false); }, 1, {1, 0, {}, {}}},
      // Reduced motion: never moves, starts at 0.78.
      {"popup reduced", [](double t) { return curves::popup_enter(t, true, true); }, 0, {0.78, {}, {}, {}}},
      {"popup reduced", [](double t) { return curves::popup_enter(t, true, false); }, 0.5, {0.89, {}, {}, {}}},
      {"popup reduced", [](double t) { return curves::popup_enter(t, true, false); }, 1, {1, {}, {}, {}}},
      {"overlay frame", curves::overlay_frame, 0, {0, -4, {}, {}}},
      {"overlay frame", curves::overlay_frame, 1, {1, 0, {}, {}}},
      {"table controls", [](double t) { return curves::table_controls(t, 2, false); }, 0, {0, 8, {}, {}}},
      {"table controls", [](double t) { return curves::table_controls(t, -1, false); }, 0.25, {0.25, -3, {}, {}}},
      {"table controls still", [](double t) { return curves::table_controls(t, 2, true); }, 0, {0, {}, {}, {}}},
      {"tab enter", [](double t) { return curves::tab_enter(t, false); }, 0, {0, 5, {}, {}}},
      {"tab enter", [](double t) { return curves::tab_enter(t, false); }, 1, {1, 0, {}, {}}},
      {"tab enter reduced", [](double t) { return curves::tab_enter(t, true); }, 0, {0.78, {}, {}, {}}},
      {"tab fade", [](double t) { return curves::tab_fade(t, false); }, 0.3, {0.3, {}, {}, {}}},
      {"tab fade reduced", [](double t) { return curves::tab_fade(t, true); }, 0, {0.78, {}, {}, {}}},
      {"tree row", curves::tree_row_enter, 0, {0, -4, {}, {}}},
      {"tree row", curves::tree_row_enter, 1, {1, 0, {}, {}}},
      {"scrollbar out", [](double t) { return curves::tree_scrollbar(t, 1, 0); }, 0.25, {0.75, {}, {}, {}}},
      {"scrollbar turning", [](double t) { return curves::tree_scrollbar(t, 0.4, 1); }, 0.5, {0.7, {}, {}, {}}},
      {"chevron", [pi](double t) { return curves::tree_chevron(t, -pi / 2, 0); }, 0, {{}, {}, {}, -pi / 2}},
      {"chevron", [pi](double t) { return curves::tree_chevron(t, -pi / 2, 0); }, 0.5, {{}, {}, {}, -pi / 4}},
      {"spinner", curves::spinner, 0, {{}, {}, {}, 0}},
      {"spinner", curves::spinner, 0.5, {{}, {}, {}, pi}},
      {"spinner", curves::spinner, 1, {{}, {}, {}, 2 * pi}},
      // The toolbar indicator keeps its 2 px inset at both ends.
      {"toolbar indicator", [](double t) { return curves::toolbar_indicator(t, 0, 34); }, 0, {{}, 2, {}, {}}},
      {"toolbar indicator", [](double t) { return curves::toolbar_indicator(t, 0, 34); }, 1, {{}, 36, {}, {}}},
      {"toolbar indicator back", [](double t) { return curves::toolbar_indicator(t, 68, 34); }, 0.5, {{}, 53, {}, {}}},
      {"workspace indicator", [](double t) { return curves::workspace_indicator(t, 1, 2); }, 0, {{}, {}, 44, {}}},
      {"workspace indicator", [](double t) { return curves::workspace_indicator(t, 1, 2); }, 0.5, {{}, {}, 66, {}}},
      {"image width presets", curves::image_width_presets, 0.4, {0.4, {}, {}, {}}},
  };
  // Several rows share a name, so the progress is added to tell them apart when one fails.
  for (const auto& c : cases) expect_style(c.curve(c.t), c.want, std::string(c.what) + " at " + std::to_string(c.t));
}

// The two coordinates move by different distances in opposite directions, so mixing them up would
// show: halfway, x has gone from 10 up to 20 and y from 100 down to 70.
TEST(ElementCurves, SelectionMovesBothCoordinates) {
  struct Case {
    double t;
    QPointF at;
  } cases[] = {{0, {10, 100}}, {0.5, {20, 70}}, {1, {30, 40}}};
  for (const auto& c : cases) {
    const QPointF got = curves::tree_selection(c.t, QPointF(10, 100), QPointF(30, 40));
    EXPECT_NEAR(got.x(), c.at.x(), 1e-9) << c.t;
    EXPECT_NEAR(got.y(), c.at.y(), 1e-9) << c.t;
  }
}

}  // namespace
}  // namespace kova
