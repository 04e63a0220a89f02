// The drop-down panel as a record: width by language, height cap, compact rows, the check
// column, the colours of each row state and the remove buttons.
#include <gtest/gtest.h>

#include "chrome/menu_panel.h"
#include "drivers.h"
#include "themes/color.h"
#include "themes/theme.h"

using namespace kova;
using namespace kova::chrome;

namespace {

// Computes panel layouts from hand-made rows and checks the returned record, with no window opened
// and nothing painted. item and separator make the input, and menu_panel turns it into a
// PanelLayout whose rows keep the input order, so a row is checked at its item's index. The
// language sets the width and the tooltip text, the content height sets the cap and the row
// density, and the highlighted index sets the colours. remove_button_rect then works from a
// finished row and the panel's width.
ChromeMenuItem item(std::string label, bool enabled = true, Checked checked = Checked::NotCheckable) {
  ChromeMenuItem i;
  i.label = std::move(label);
  i.enabled = enabled;
  i.checked = checked;
  i.action = menu_action::Action{"workspace::NewFile"};
  return i;
}

// Disabled as well as marked, in line with the separators that the menu model returns.
ChromeMenuItem separator() {
  ChromeMenuItem i;
  i.separator = true;
  i.enabled = false;
  return i;
}

TEST(MenuPanel, WidthHeightCapAndCompactRows) {
  test::TestApp app;
  const Theme theme = Theme::builtin(false);
  const std::vector<ChromeMenuItem> items = {item("a"), separator(), item("b")};
  struct Width {
    std::string lang;
    int width;
  };
  // Both Chinese tags give the narrow panel; the other languages tried get 360.
  for (const auto& c : {Width{"zh-CN", 278}, Width{"zh-TW", 278}, Width{"en-US", 360}, Width{"ja-JP", 360}}) {
    EXPECT_EQ(menu_panel(items, std::nullopt, c.lang, 900, false, theme).width, c.width) << c.lang;
  }
  struct Height {
    int content;
    int max_height, row_height, padding;
    bool compact;
  };
  // The cap is the content height less 16 and never below zero: 1000 gives 984, while 10 would
  // give -6 and is held at 0. Compact rows start at exactly 700, so 701 still has rows of 31 and
  // 700 has rows of 27.
  const Height heights[] = {{1000, 984, 31, 6, false}, {701, 685, 31, 6, false}, {700, 684, 27, 4, true},
                            {300, 284, 27, 4, true},   {10, 0, 27, 4, true}};
  for (const auto& c : heights) {
    // The layout's height is that of all its rows and is not cut to max_height: with a content
    // height of 10 the cap is 0 but the height is still 4 + 54 + 9 + 4 = 71.
    const PanelLayout p = menu_panel(items, std::nullopt, "en-US", c.content, false, theme);
    EXPECT_EQ(p.max_height, c.max_height) << c.content;
    EXPECT_EQ(p.compact, c.compact) << c.content;
    EXPECT_EQ(p.row_height, c.row_height) << c.content;
    EXPECT_EQ(p.rows[0].padding_y, c.padding) << c.content;
    // Two paddings of 4, two rows and a separator of 1 with 4 above and below.
    EXPECT_EQ(p.height, 4 + 2 * c.row_height + 9 + 4) << c.content;
    // Rows stack without gaps below the top padding. With rows of 31 the separator starts at 35,
    // takes 9, and the next row starts at 44.
    EXPECT_EQ(p.rows[1].rect, QRectF(0, 4 + c.row_height, 360, 9));
    EXPECT_EQ(p.rows[2].rect.top(), 4 + c.row_height + 9);
  }
}

TEST(MenuPanel, OneCheckableRowGivesEveryRowTheSlot) {
  test::TestApp app;
  const Theme theme = Theme::builtin(false);
  const PanelLayout plain = menu_panel({item("a"), item("b")}, std::nullopt, "en-US", 900, false, theme);
  for (const auto& r : plain.rows) EXPECT_FALSE(r.check_slot);
  // An unchecked row must reserve the column just as a checked one does, or the labels would shift
  // when the mark is toggled.
  for (Checked one : {Checked::Unchecked, Checked::Checked}) {
    const PanelLayout p =
        menu_panel({item("a"), separator(), item("b", true, one), item("c")}, std::nullopt, "en-US", 900, false, theme);
    EXPECT_TRUE(p.rows[0].check_slot);
    EXPECT_FALSE(p.rows[1].check_slot);  // the separator
    EXPECT_TRUE(p.rows[2].check_slot);
    EXPECT_TRUE(p.rows[3].check_slot);
    // Having the slot does not mean having a mark: only the row that is itself Checked reports
    // checked.
    EXPECT_FALSE(p.rows[0].checked);
    EXPECT_EQ(p.rows[2].checked, one == Checked::Checked);
    EXPECT_FALSE(p.rows[3].checked);
  }
}

TEST(MenuPanel, ColoursCursorAndHintByState) {
  test::TestApp app;
  for (bool dark : {false, true}) {
    const Theme t = Theme::builtin(dark);
    const auto c = [](const auto& h) { return color::to_qcolor(h); };
    ChromeMenuItem with_keys = item("a");
    with_keys.shortcut = "Ctrl+N";
    // Rows come in equal pairs, so a highlight on the first of a pair leaves its twin to show the
    // plain look.
    const std::vector<ChromeMenuItem> items = {with_keys, with_keys, item("off", false), item("off", false)};
    struct Case {
      std::size_t row;
      std::optional<std::size_t> highlight;
      std::optional<QColor> background;
      QColor text, shortcut;
      float opacity;
      Qt::CursorShape cursor;
      std::string tooltip;
    };
    // A highlight on a disabled row has no effect: row 2 with the highlight and row 3 without it
    // expect the same values. On an enabled row it changes the background, the text and the
    // shortcut colour together.
    const Case cases[] = {
        {0, 0, c(t.accent_fill), c(t.on_accent), c(t.on_accent), 1.0f, Qt::PointingHandCursor, ""},
        {1, 0, std::nullopt, c(t.foreground), c(t.muted_foreground), 1.0f, Qt::PointingHandCursor, ""},
        {2, 2, std::nullopt, c(t.muted_foreground), c(t.muted_foreground), 0.55f, Qt::ArrowCursor,
         "Currently unavailable"},
        {3, 2, std::nullopt, c(t.muted_foreground), c(t.muted_foreground), 0.55f, Qt::ArrowCursor,
         "Currently unavailable"},
        // A highlight on no row, or on past the end, highlights nothing.
        {0, 9, std::nullopt, c(t.foreground), c(t.muted_foreground), 1.0f, Qt::PointingHandCursor, ""},
    };
    for (const auto& k : cases) {
      // Copies the row out, because the layout it belongs to is a temporary that ends with this
      // statement.
      const PanelRow r = menu_panel(items, k.highlight, "en-US", 900, false, t).rows[k.row];
      EXPECT_EQ(r.background, k.background) << dark << " row " << k.row;
      EXPECT_EQ(r.text, k.text) << dark << " row " << k.row;
      EXPECT_EQ(r.shortcut_color, k.shortcut) << dark << " row " << k.row;
      EXPECT_FLOAT_EQ(r.opacity, k.opacity);
      EXPECT_EQ(r.cursor, k.cursor);
      EXPECT_EQ(r.tooltip, k.tooltip);
    }
    EXPECT_EQ(menu_panel(items, std::nullopt, "zh-CN", 900, false, t).rows[2].tooltip, "当前不可用");
    EXPECT_EQ(menu_panel(items, std::nullopt, "ja-JP", 900, false, t).rows[2].tooltip, "現在は利用できません");
  }
}

TEST(MenuPanel, RemoveButtonsAndChevrons) {
  test::TestApp app;
  const Theme t = Theme::builtin(false);
  ChromeMenuItem recent = item("notes.md");
  // The recent pair is what gives a row its remove button; the submenu row below has none.
  recent.recent = std::pair(std::string("/d/notes.md"), std::uint8_t{0});
  recent.icon = "icons/file-text.svg";
  ChromeMenuItem sub = submenu_entry(kMenuOpenRecent, "en-US");
  // The flag decides only whether the button is live. It is present in both cases, so the row
  // keeps its shape.
  for (bool available : {false, true}) {
    const PanelLayout p = menu_panel({recent, sub}, std::nullopt, "en-US", 900, available, t);
    EXPECT_TRUE(p.rows[0].remove_button);
    EXPECT_EQ(p.rows[0].remove_live, available);
    EXPECT_EQ(p.rows[0].icon, "icons/file-text.svg");
    EXPECT_FALSE(p.rows[0].submenu);
    EXPECT_FALSE(p.rows[1].remove_button);
    EXPECT_EQ(p.rows[1].submenu, kMenuOpenRecent);
    const QRectF button = remove_button_rect(p.rows[0], p.width);
    EXPECT_EQ(button.size(), QSizeF(18, 18));
    // The button ends 16 short of the panel's right edge: at a width of 360 it spans 326 to 344.
    EXPECT_EQ(button.right(), p.width - 16);
  }
}

}  // namespace
