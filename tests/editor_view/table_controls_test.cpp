// The table controls over the table holding the caret: when they are drawn, the toolbar's items
// and their actions, the edge buttons per row and column, the size picker, the clicks with their
// window and caret tests, the geometry in z units, and the same clicks through kova-tool's script
// with the saved bytes.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "editor_view/table_controls.h"
#include "framework/app.h"
#include "framework/element.h"
#include "hand_window.h"
#include "i18n/interface_texts.h"
#include "subprocess.h"
#include "temp_dir.h"

namespace kova::editor_view {
namespace {

using markdown_render::CellBox;
using table_controls::Plan;
using table_controls::TableControlAction;

const std::string kPipeDocument = "Before.\n\n| a | b |\n| --- | --- |\n| c | d |\n\nAfter.\n";
const std::string kSemanticHeader =
    "<table data-kova-table=\"semantic\"><tbody><tr><th><p>h1</p></th><th><p>h2</p></th></tr>"
    "<tr><td colspan=\"2\"><p>wide</p></td></tr></tbody></table>\n";
const std::string kSemanticData =
    "<table data-kova-table=\"semantic\"><tbody><tr><td><p>x</p></td><td><p>y</p></td></tr>"
    "<tr><td><p>z</p></td><td><p>w</p></td></tr></tbody></table>\n";

// The labels are those of the language set here; the system's language comes back after.
struct LanguageScope {
  explicit LanguageScope(const char* language) { i18n::set_interface_language(language); }
  ~LanguageScope() { i18n::set_interface_language(""); }
};

struct TableView {
  LanguageScope language{"zh-CN"};
  std::unique_ptr<KovaMark> view = std::make_unique<KovaMark>();
  explicit TableView(std::string text, int width = 700) {
    view->resize(width, 1200);
    EXPECT_TRUE(view->install_host_window(hand_window(std::move(text)), 1, true, std::nullopt));
    view->rebuild_hit_boxes();
  }
  const host::LocalProjection& p() const { return view->record().projection; }
  const std::string& text() const { return *p().window_model->text; }
  void caret_at(uint64_t at) {
    view->set_selection(at, at, false);
    view->rebuild_hit_boxes();
  }
  void caret_at(const std::string& needle) { caret_at(text().find(needle)); }
  std::optional<Plan> plan() {
    view->rebuild_hit_boxes();
    return view->plan_table_controls();
  }
  const framework::HitBoxList& boxes() {
    view->rebuild_hit_boxes();
    return view->hit_boxes();
  }
  std::vector<std::string> ids_with(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& b : boxes().boxes())
      if (b.id.rfind(prefix, 0) == 0) out.push_back(b.id);
    return out;
  }
  // Runs the click of a box as it is drawn now (or as `box` was captured).
  void click(const std::string& id, size_t index = 0) {
    const auto* box = boxes().find(id, index);
    ASSERT_TRUE(box && box->on_click) << id;
    auto run = box->on_click;
    run();
    view->rebuild_hit_boxes();
  }
  const table_controls::Button* item(const std::string& id) {
    plan_ = plan();
    if (!plan_) return nullptr;
    for (auto* list : {&plan_->toolbar.items, &plan_->inserts, &plan_->deletes})
      for (const auto& b : *list)
        if (b.id == id) return &b;
    return nullptr;
  }
  std::optional<Plan> plan_;
};

TEST(TableControls, ThePlannerIndexesEachRowAndColumnByItsSmallestBox) {
  // A cell spanning rows 0..2, a cell spanning 1..2 and single cells: row 1 takes the two-row box
  // only when no one-row box holds it; ties keep the earlier box.
  std::vector<CellBox> boxes = {
      {0, 0, 3, 1, 0, 0, 10, 90},  // column 0, rows 0..2
      {0, 1, 1, 2, 10, 0, 20, 30},  // row 0, columns 1..2
      {1, 1, 2, 1, 10, 30, 10, 60},  // rows 1..2, column 1
      {1, 2, 1, 1, 20, 30, 10, 30},  // row 1, column 2
      {2, 2, 1, 1, 20, 60, 10, 30},  // row 2, column 2
      {2, 2, 1, 1, 20, 60, 10, 30},  // the same slot again: never chosen over the earlier one
  };
  EXPECT_EQ(table_controls::boxes_by_row(boxes, 4), (std::vector<int64_t>{1, 3, 4, -1}));
  EXPECT_EQ(table_controls::boxes_by_column(boxes, 3), (std::vector<int64_t>{0, 2, 3}));
}

TEST(TableControls, PickerAndToolbarSizes) {
  struct Grid {
    uint64_t rows, columns, shown_rows, shown_columns;
    float width;
  } grids[] = {
      {2, 2, 5, 6, 186 + 16},  // five columns + 3 = 5 → 6 × 31 + 16
      {1, 1, 5, 6, 202},
      {3, 6, 5, 6, 295},
      {7, 20, 7, 20, 540},
      {40, 40, 32, 32, 540},
  };
  for (const auto& g : grids) {
    EXPECT_EQ(table_controls::picker_grid(g.rows, g.columns), std::pair(g.shown_rows, g.shown_columns)) << g.columns;
    EXPECT_FLOAT_EQ(table_controls::picker_width(g.columns), g.width) << g.columns;
  }
  EXPECT_FLOAT_EQ(table_controls::toolbar_width(1.0f, 100, std::nullopt), 383);
  EXPECT_FLOAT_EQ(table_controls::toolbar_width(1.0f, 100, 300.0f), 200);
  EXPECT_FLOAT_EQ(table_controls::toolbar_width(0.5f, 100, 300.0f), 191.5f);
  EXPECT_FLOAT_EQ(table_controls::toolbar_width(1.5f, 400, 300.0f), 0);
  // The entrance: 150 ms rising 4 z, or 90 ms faded in place.
  const auto start = table_controls::toolbar_entrance(0, false, 1.5f);
  EXPECT_FLOAT_EQ(start.opacity, 0);
  EXPECT_FLOAT_EQ(start.drop, 6);
  EXPECT_TRUE(start.running);
  EXPECT_FALSE(table_controls::toolbar_entrance(150, false, 1).running);
  EXPECT_TRUE(table_controls::toolbar_entrance(89, true, 1).running);
  const auto reduced = table_controls::toolbar_entrance(90, true, 1);
  EXPECT_FALSE(reduced.running);
  EXPECT_FLOAT_EQ(reduced.opacity, 1);
  EXPECT_FLOAT_EQ(table_controls::toolbar_entrance(30, true, 1).drop, 0);
  const auto mid = table_controls::toolbar_entrance(75, false, 1);
  EXPECT_GT(mid.opacity, 0.5f);
  EXPECT_NEAR(mid.drop, (1 - mid.opacity) * 4, 1e-5);
}

TEST(TableControls, TheToolbarsItemsTheirActionsAndSizes) {
  TableView v(kPipeDocument);
  v.caret_at("d |");
  auto plan = v.plan();
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->facts.rows, 2u);
  EXPECT_EQ(plan->facts.columns, 2u);
  const auto& items = plan->toolbar.items;
  ASSERT_EQ(items.size(), 10u);
  const TableControlAction want[10] = {{1, 0, 0, 0}, {3, 0, 0, 0}, {0, 0, 1, 0}, {3, 0, 2, 0}, {5, 0, 1, 0},
                                       {5, 1, 1, 0}, {5, 2, 1, 0}, {7, 0, 0, 0}, {8, 0, 0, 0}, {9, 0, 0, 0}};
  const char* labels[10] = {"在第一行前插入行", "在第一列前插入列", "在最后一行后插入行", "在最后一列后插入列", "左对齐",
                            "居中对齐", "右对齐", "切换表头行", "调整行列数", "删除整张表格"};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(items[i].id, "table-util-" + std::to_string(i));
    EXPECT_EQ(items[i].action, want[i]) << i;
    EXPECT_EQ(items[i].label.toStdString(), labels[i]);
    EXPECT_FLOAT_EQ(items[i].rect.width(), i < 4 ? 32 : 34) << i;
    EXPECT_FLOAT_EQ(items[i].rect.height(), 30);
  }
  // The separator stands between items 3 and 4, 5 z from each; the row fills the 383 z bar.
  EXPECT_FLOAT_EQ(plan->toolbar.separator.left() - items[3].rect.right(), 3 + 5);
  EXPECT_FLOAT_EQ(items[4].rect.left() - plan->toolbar.separator.right(), 5 + 3);
  EXPECT_FLOAT_EQ(plan->toolbar.content_width, 383);
  EXPECT_FLOAT_EQ(plan->toolbar.box.height(), 38);
  EXPECT_FLOAT_EQ(plan->toolbar.box.left(), plan->outline.left());
  EXPECT_FLOAT_EQ(plan->toolbar.box.top(), plan->outline.top() - 42);
  // The boxes drawn carry the items' ids and tooltips, under the root numbered by the table.
  const auto* root = v.boxes().find("table-controls", kPipeDocument.find("| a"));
  EXPECT_TRUE(root);
  const auto* three = v.boxes().find("table-util-3");
  ASSERT_TRUE(three);
  EXPECT_EQ(three->tooltip.toStdString(), "在最后一列后插入列");
  {
    LanguageScope english("en-US");
    EXPECT_EQ(v.boxes().find("table-util-3")->tooltip.toStdString(), "Insert column after last column");
    EXPECT_EQ(v.boxes().find("table-row-delete-1")->tooltip.toStdString(), "Delete row 2");
  }

  // Three rows and four columns: the "after last" items name row 2 and column 4.
  TableView wide("| a | b | c | d |\n| - | - | - | - |\n| 1 | 2 | 3 | 4 |\n| 5 | 6 | 7 | 8 |\n");
  wide.caret_at("6");
  ASSERT_TRUE(wide.item("table-util-2"));
  EXPECT_EQ(wide.item("table-util-2")->action, (TableControlAction{0, 0, 2, 0}));
  EXPECT_EQ(wide.item("table-util-3")->action, (TableControlAction{3, 0, 4, 0}));
  EXPECT_EQ(wide.item("table-util-5")->action, (TableControlAction{5, 1, 1, 0}));  // the caret's column
}

// The bar stands 42 z above the table; with less room than that on screen above it, the bar
// keeps to the top of the shown part while the table is shown, and moves with it otherwise.
TEST(TableControls, TheToolbarStaysOnScreenAboveATableAtTheTop) {
  struct Row {
    float table_top;
    std::optional<QRectF> visible;
    float bar_top;
  };
  const Row rows[] = {
      {100, QRectF(0, 0, 800, 600), 58},       // room above: the usual place
      {10, QRectF(0, 0, 800, 600), 0},         // a table at the document's top
      {300, QRectF(0, 280, 800, 600), 280},    // scrolled: the table's top row at the screen's top
      {-50, QRectF(0, 0, 800, 600), 0},        // a table begun above the screen, still shown
      {-500, QRectF(0, 0, 800, 600), -542},    // a table wholly above: the bar goes with it
      {10, std::nullopt, -32},                 // nothing known of the screen
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.table_top);
    const std::vector<CellBox> cells = {{0, 0, 1, 1, 20, r.table_top, 100, 30},
                                        {1, 0, 1, 1, 20, r.table_top + 30, 100, 30}};
    table_controls::Inputs in;
    in.caret_cell = std::make_pair(uint64_t{0}, uint64_t{0});
    in.facts = table_controls::Facts{0, 10, 2, 1, 0, false};
    in.boxes = &cells;
    in.visible = r.visible;
    const auto plan = table_controls::plan_controls(in);
    ASSERT_TRUE(plan);
    EXPECT_FLOAT_EQ(plan->toolbar.box.top(), r.bar_top);
    EXPECT_FLOAT_EQ(plan->toolbar.items.at(0).rect.top(), r.bar_top + 4);
  }
}

TEST(TableControls, TheHeaderToggleFlagFollowsTheTablesForm) {
  struct Case {
    std::string text;
    const char* caret;
    uint8_t flag;
  } cases[] = {{kPipeDocument, "c |", 0}, {kSemanticHeader, "wide", 0}, {kSemanticData, "z<", 1}};
  for (const auto& c : cases) {
    TableView v(c.text);
    v.caret_at(c.caret);
    const auto* toggle = v.item("table-util-7");
    ASSERT_TRUE(toggle) << c.text;
    EXPECT_EQ(toggle->action, (TableControlAction{7, c.flag, 0, 0})) << c.text;
  }
}

TEST(TableControls, EdgeButtonsPerRowAndColumn) {
  TableView v("| a | b | c |\n| --- | --- | --- |\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |\n");
  v.caret_at("5");
  const std::vector<std::string> inserts = {"table-row-add-1-0", "table-row-add-1-1", "table-row-add-2-0",
                                            "table-row-add-2-1", "table-col-add-1-0", "table-col-add-1-1",
                                            "table-col-add-2-0", "table-col-add-2-1"};
  const std::vector<std::string> deletes = {"table-row-delete-0", "table-row-delete-1", "table-row-delete-2",
                                            "table-col-delete-0", "table-col-delete-1", "table-col-delete-2"};
  auto plan = v.plan();
  ASSERT_TRUE(plan);
  std::vector<std::string> got;
  for (const auto& b : plan->inserts) got.push_back(b.id);
  EXPECT_EQ(got, inserts);
  got.clear();
  for (const auto& b : plan->deletes) got.push_back(b.id);
  EXPECT_EQ(got, deletes);
  // Painted in that order, the toolbar last (on top).
  const auto ids = v.ids_with("table-");
  ASSERT_GE(ids.size(), 1 + 8 + 6 + 11u);
  EXPECT_EQ(ids[0], "table-controls");
  EXPECT_EQ(ids[1], "table-row-add-1-0");
  EXPECT_EQ(ids.back(), "table-util-9");
  const QRectF outline = plan->outline;
  const auto* del = v.item("table-row-delete-1");
  ASSERT_TRUE(del);
  EXPECT_EQ(del->action, (TableControlAction{2, 0, 1, 0}));
  EXPECT_EQ(del->label.toStdString(), "删除第 2 行");
  EXPECT_FLOAT_EQ(del->rect.width(), 36);
  EXPECT_FLOAT_EQ(del->rect.height(), 34);
  EXPECT_FLOAT_EQ(del->rect.right(), outline.left() - 2);
  const auto* add = v.item("table-row-add-2-1");
  ASSERT_TRUE(add);
  EXPECT_EQ(add->action, (TableControlAction{1, 0, 2, 0}));
  EXPECT_EQ(add->label.toStdString(), "在第 2 行和第 3 行之间插入行");
  EXPECT_FLOAT_EQ(add->rect.width(), 36);
  EXPECT_FLOAT_EQ(add->rect.height(), 36);
  EXPECT_FLOAT_EQ(add->rect.center().x(), outline.right());
  const auto* col = v.item("table-col-delete-2");
  ASSERT_TRUE(col);
  EXPECT_EQ(col->action, (TableControlAction{4, 0, 2, 0}));
  EXPECT_FLOAT_EQ(col->rect.top(), outline.bottom() + 2);
  const auto* col_add = v.item("table-col-add-1-0");
  ASSERT_TRUE(col_add);
  EXPECT_EQ(col_add->action, (TableControlAction{3, 0, 1, 0}));
  EXPECT_EQ(col_add->label.toStdString(), "在第 1 列和第 2 列之间插入列");
  EXPECT_FLOAT_EQ(col_add->rect.center().y(), outline.top());

  // One row: no row buttons, the column buttons and the toolbar stay; one column: the reverse.
  TableView single("| a | b |\n| --- | --- |\n");
  single.caret_at("b");
  EXPECT_TRUE(single.ids_with("table-row-").empty());
  EXPECT_EQ(single.ids_with("table-col-").size(), 2u + 2u);
  EXPECT_EQ(single.ids_with("table-util-").size(), 10u);
  TableView narrow("| a |\n| --- |\n| b |\n");
  narrow.caret_at("b");
  EXPECT_TRUE(narrow.ids_with("table-col-").empty());
  EXPECT_EQ(narrow.ids_with("table-row-").size(), 2u + 2u);
}

// Under a small table stands the next paragraph: the tooltips of the buttons along the bottom
// edge open above them, over the table, and those along the top edge below, never over the
// text around the table.
TEST(TableControls, EdgeTooltipsOpenTowardTheTable) {
  TableView v("Before.\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n\nAfter.\n");
  v.caret_at("2");
  struct Case {
    const char* id;
    bool above;
  } cases[] = {
      {"table-col-delete-0", true}, {"table-col-delete-1", true}, {"table-col-add-1-1", true},
      {"table-row-delete-1", true}, {"table-col-add-1-0", false}, {"table-row-delete-0", false},
  };
  const auto& boxes = v.boxes();
  for (const Case& c : cases) {
    const auto* box = boxes.find(c.id);
    ASSERT_TRUE(box) << c.id;
    EXPECT_EQ(box->tooltip_above, c.above) << c.id;
    EXPECT_FALSE(box->tooltip.isEmpty()) << c.id;
  }
}

TEST(TableControls, NoControlsWithoutACaretCellOrInAViewThatCannotEdit) {
  struct Case {
    const char* name;
    uint64_t caret;
    void (*set_up)(TableView&);
  } cases[] = {
      // Set as it stands: the surface would move a caret placed there into a cell.
      {"the delimiter line", kPipeDocument.find("---") + 1, [](TableView& v) {
         v.view->projection().anchor = v.view->projection().head = kPipeDocument.find("---") + 1;
       }},
      {"a paragraph", 2, [](TableView&) {}},
      {"a composition", kPipeDocument.find("c |"),
       [](TableView& v) { v.view->replace_text_in_range(std::nullopt, "zh", std::nullopt, true); }},
      {"a pointer drag", kPipeDocument.find("c |"), [](TableView& v) { v.view->projection().pointer_active = true; }},
      {"an object editor", kPipeDocument.find("c |"), [](TableView& v) { v.view->projection().object_draft_open = true; }},
      {"a read-only window", kPipeDocument.find("c |"), [](TableView& v) { v.view->set_read_only(true); }},
      {"an inactive view", kPipeDocument.find("c |"), [](TableView& v) { ASSERT_TRUE(v.view->set_semantic(false)); }},
      {"a view waiting for its host", kPipeDocument.find("c |"), [](TableView& v) { v.view->set_host_busy(true); }},
  };
  for (const auto& c : cases) {
    TableView v(kPipeDocument);
    v.caret_at(c.caret);
    c.set_up(v);
    EXPECT_FALSE(v.plan()) << c.name;
    EXPECT_TRUE(v.ids_with("table-").empty()) << c.name;
  }
  TableView v(kPipeDocument);
  v.caret_at("c |");
  EXPECT_TRUE(v.plan());
}

TEST(TableControls, ClicksRunTheirActionsOnlyForTheWindowTheyWereDrawnFor) {
  {
    TableView v(kPipeDocument);
    v.caret_at("c |");
    v.click("table-util-3");
    EXPECT_EQ(v.text(), "Before.\n\n| a | b |  |\n| --- | --- | --- |\n| c | d |  |\n\nAfter.\n");
    // The controls are drawn afresh for the new table: four columns now.
    ASSERT_TRUE(v.plan());
    EXPECT_EQ(v.plan()->facts.columns, 3u);
  }
  {
    // A box drawn before an edit does nothing once the window changed.
    TableView v(kPipeDocument);
    v.caret_at("c |");
    auto stale = v.boxes().find("table-util-2")->on_click;
    v.click("table-util-3");
    const std::string after = v.text();
    stale();
    EXPECT_EQ(v.text(), after);
  }
  {
    // Row 1's delete button removes that row only.
    TableView v(kPipeDocument);
    v.caret_at("a |");
    v.click("table-row-delete-1");
    EXPECT_EQ(v.text(), "Before.\n\n| a | b |\n| --- | --- |\n\nAfter.\n");
  }
  {
    // The caret left the table since the controls were drawn: nothing happens.
    TableView v(kPipeDocument);
    v.caret_at("c |");
    auto drawn = v.boxes().find("table-util-2")->on_click;
    v.view->projection().head = v.view->projection().anchor = 1;
    drawn();
    EXPECT_EQ(v.text(), kPipeDocument);
  }
  {
    // Deleting the table removes exactly its bytes.
    TableView v(kPipeDocument);
    v.caret_at("d |");
    const auto facts = v.plan()->facts;
    EXPECT_EQ(facts.start, kPipeDocument.find("| a"));
    EXPECT_EQ(facts.end, kPipeDocument.find("\nAfter"));  // the last row's line break is the table's
    v.click("table-util-9");
    EXPECT_EQ(v.text(), kPipeDocument.substr(0, facts.start) + kPipeDocument.substr(facts.end));
  }
  {
    // A semantic table's header toggle turns its first row into data.
    TableView v(kSemanticHeader);
    v.caret_at("h2");
    v.click("table-util-7");
    EXPECT_EQ(v.text().find("<th>"), std::string::npos);
  }
}

TEST(TableControls, TheSizePickerPreviewsAndResizes) {
  TableView v(kPipeDocument);
  v.caret_at("c |");
  EXPECT_FALSE(v.plan()->picker);
  v.click("table-util-8");
  EXPECT_TRUE(v.view->record().table_size_picker_open);
  auto plan = v.plan();
  ASSERT_TRUE(plan && plan->picker);
  EXPECT_EQ(plan->picker->shown_rows, 5u);
  EXPECT_EQ(plan->picker->shown_columns, 6u);
  EXPECT_EQ(plan->picker->preview_rows, 2u);
  EXPECT_EQ(plan->picker->preview_columns, 2u);
  EXPECT_EQ(plan->picker->header.toStdString(), "调整行列数    2 × 2");
  v.view->hover_table_size(4, 5);
  plan = v.plan();
  EXPECT_EQ(plan->picker->header.toStdString(), "调整行列数    4 × 5");
  v.view->choose_table_size(v.view->identity(), 4, 5);
  EXPECT_FALSE(v.view->record().table_size_picker_open);
  EXPECT_FALSE(v.plan()->picker);
  EXPECT_EQ(v.text(), "Before.\n\n| a | b |  |  |  |\n| --- | --- | --- | --- | --- |\n| c | d |  |  |  |\n"
                      "|  |  |  |  |  |\n|  |  |  |  |  |\n\nAfter.\n");
  // The flag goes with a new selection, as the other transient menus do; the toggle closes it.
  v.caret_at("c |");
  v.click("table-util-8");
  v.caret_at("d |");
  EXPECT_FALSE(v.view->record().table_size_picker_open);
  v.click("table-util-8");
  v.click("table-util-8");
  EXPECT_FALSE(v.view->record().table_size_picker_open);
  // A choice made for an older window does nothing.
  v.click("table-util-8");
  const auto old = v.view->identity();
  v.click("table-util-3");
  const std::string now = v.text();
  v.view->choose_table_size(old, 2, 2);
  EXPECT_EQ(v.text(), now);
}

TEST(TableControls, ThePickersGridFillsThePreviewedCells) {
  table_controls::Picker plan;
  plan.shown_rows = 5;
  plan.shown_columns = 6;
  plan.width = table_controls::picker_width(2);
  table_controls::Colors colors;
  colors.surface = Qt::white;
  colors.border = Qt::gray;
  colors.selection = QColor(0, 0, 255);
  std::pair<uint64_t, uint64_t> preview{2, 2};
  std::vector<std::pair<uint64_t, uint64_t>> chosen;
  table_controls::SizePickerGrid::Hooks hooks;
  hooks.preview = [&]() -> std::optional<std::pair<uint64_t, uint64_t>> { return preview; };
  hooks.hover = [&](uint64_t r, uint64_t c) { preview = {r, c}; };
  hooks.choose = [&](uint64_t r, uint64_t c) { chosen.push_back({r, c}); };
  table_controls::SizePicker picker(plan, 2, 2, "zh-CN", colors, hooks);
  EXPECT_EQ(picker.width(), 202);
  EXPECT_EQ(picker.property("text").toString().toStdString(), "调整行列数    2 × 2");
  auto* grid = picker.grid();
  grid->rebuild_hit_boxes();
  size_t cells = 0;
  for (const auto& b : grid->hit_boxes().boxes()) cells += b.id == "table-size-cell";
  EXPECT_EQ(cells, 30u);
  const auto* corner = grid->hit_boxes().find("table-size-cell", 4 * 33 + 5);
  ASSERT_TRUE(corner);
  EXPECT_EQ(corner->tooltip.toStdString(), "调整为 4 行 5 列");
  EXPECT_FLOAT_EQ(corner->rect.width(), 28);
  const auto filled = [&](uint64_t r, uint64_t c) {
    const QImage image = grid->grab().toImage();
    const QRectF cell = grid->hit_boxes().find("table-size-cell", r * 33 + c)->rect;
    return image.pixelColor(cell.center().toPoint()) == QColor(0, 0, 255);
  };
  EXPECT_TRUE(filled(2, 2));
  EXPECT_FALSE(filled(3, 3));
  corner->on_hover(true);
  picker.refresh();
  EXPECT_EQ(picker.property("text").toString().toStdString(), "调整行列数    4 × 5");
  EXPECT_TRUE(filled(4, 5));
  EXPECT_FALSE(filled(5, 5));
  grid->rebuild_hit_boxes();
  grid->hit_boxes().find("table-size-cell", 4 * 33 + 5)->on_click();
  EXPECT_EQ(chosen, (std::vector<std::pair<uint64_t, uint64_t>>{{4, 5}}));
  // A 40 × 40 table shows 32 × 32 cells, every one filled.
  table_controls::Picker big;
  std::tie(big.shown_rows, big.shown_columns) = table_controls::picker_grid(40, 40);
  big.width = table_controls::picker_width(40);
  preview = {40, 40};
  table_controls::SizePicker large(big, 40, 40, "zh-CN", colors, hooks);
  large.grid()->rebuild_hit_boxes();
  size_t shown = 0;
  for (const auto& b : large.grid()->hit_boxes().boxes()) shown += b.id == "table-size-cell";
  EXPECT_LE(shown, 32u * 32u);
  EXPECT_TRUE(large.grid()->hit_boxes().find("table-size-cell", 1 * 33 + 1));
  EXPECT_FLOAT_EQ(large.grid()->content_size().width(), 32 * 28 + 31 * 3);
  EXPECT_LE(large.grid()->height(), 260);
}

TEST(TableControls, APressOnAControlNeverMovesTheCaret) {
  TableView v(kPipeDocument);
  v.view->show();
  v.caret_at("c |");
  const uint64_t head = v.p().head;
  // Edge buttons take a press only once shown: the pointer rests on each first.
  framework::ManualClock clock;
  framework::App::get().set_clock(&clock);
  for (const char* id : {"table-util-4", "table-row-delete-1", "table-col-add-1-0", "table-util-8"}) {
    const auto* box = v.boxes().find(id);
    ASSERT_TRUE(box) << id;
    const QPointF at = box->rect.center();
    QMouseEvent move(QEvent::MouseMove, at, v.view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(v.view.get(), &move);
    clock.advance(std::chrono::seconds(1));
    v.view->rebuild_hit_boxes();
    QMouseEvent press(QEvent::MouseButtonPress, at, v.view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(v.view.get(), &press);
    EXPECT_EQ(v.p().head, head) << id;
    EXPECT_FALSE(v.p().pointer_active) << id;
    // Let go away from it, so that no click runs.
    const QPointF away(1, 1);
    QMouseEvent release(QEvent::MouseButtonRelease, away, v.view->mapToGlobal(away), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(v.view.get(), &release);
    v.view->rebuild_hit_boxes();
  }
  framework::App::get().set_clock(nullptr);
}

TEST(TableControls, EdgeBadgesFadeInUnderThePointer) {
  const auto at = framework::Instant{};
  table_controls::TableEdgeButton::Fades fades;
  EXPECT_FLOAT_EQ(table_controls::TableEdgeButton::value(fades, "table-row-add-1-0", at), 0);
  table_controls::TableEdgeButton insert(framework::HitBox{QRectF(0, 0, 45, 45), "x"}, "x", "Sans", 1.25f, false);
  EXPECT_EQ(insert.badge().size(), QSizeF(25, 25));
  table_controls::TableEdgeButton del(framework::HitBox{QRectF(0, 0, 36, 34), "y"}, "y", "Sans", 1, true);
  EXPECT_EQ(del.badge().size(), QSizeF(24, 22));
  fades.get("x-hover").set_target(true, false, framework::Millis(150), at);
  EXPECT_FLOAT_EQ(fades.get("x-hover").value(at + framework::Millis(150)), 1);
  fades.get("y-hover").set_target(true, true, framework::Millis(150), at);
  EXPECT_FALSE(fades.get("y-hover").is_running(at + framework::Millis(91)));
}

TEST(TableControls, EdgeBadgesAreInvisibleUntilHoveredAndADeleteStaysDanger) {
  kova::test::TestApp app;
  const auto at = framework::Instant{} + framework::Millis(1000);
  table_controls::Colors colors;
  colors.surface = Qt::white;
  colors.danger = QColor(0xb4, 0x23, 0x18);
  colors.muted_hsla = color::hsla_from_hex(0x68707a);
  colors.accent_strong_hsla = color::hsla_from_hex(0x174e45);
  colors.accent_hsla = color::hsla_from_hex(0x2f7d6f);
  colors.table_border_hsla = color::hsla_from_hex(0xdfe3e8);
  table_controls::TableEdgeButton::Fades fades;
  auto paint = [&](bool destructive, bool& clickable) {
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    framework::HitBox element{QRectF(0, 0, 60, 60), destructive ? "del" : "ins"};
    element.on_click = [] {};
    table_controls::TableEdgeButton b(std::move(element), destructive ? "del" : "ins", "Sans", 1.25f, destructive);
    bool running = false;
    framework::HitBox box = b.render(p, fades, colors, false, at, running, nullptr);
    clickable = box.on_click && box.rect == QRectF(0, 0, 60, 60) && box.on_hover;
    p.end();
    return image;
  };
  // Never hovered: nothing painted, the element still takes the click.
  bool clickable = false;
  QImage idle = paint(true, clickable);
  EXPECT_TRUE(clickable);
  bool any = false;
  for (int y = 0; y < idle.height(); ++y)
    for (int x = 0; x < idle.width(); ++x) any = any || idle.pixelColor(x, y).alpha() > 0;
  EXPECT_FALSE(any);
  // Hovered and settled: the delete badge's border and sign are `danger`.
  fades.get("del-hover").set_target(true, false, framework::Millis(150), at - framework::Millis(500));
  QImage shown = paint(true, clickable);
  int danger = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) danger += shown.pixelColor(x, y).rgb() == colors.danger.rgb();
  EXPECT_GT(danger, 10);
  // At scale 1.25 an insert badge is 25 x 25 with a 12.5 px radius and a 16.25 px sign.
  table_controls::TableEdgeButton insert(framework::HitBox{QRectF(0, 0, 45, 45), "x"}, "x", "Sans", 1.25f, false);
  EXPECT_EQ(insert.badge().size(), QSizeF(25, 25));
  EXPECT_FLOAT_EQ(insert.corner_radius(), 12.5f);
  EXPECT_FLOAT_EQ(insert.glyph_px(), 16.25f);
}

// ---- Through kova-tool view --script ----

// kova-tool view --script over a file, offscreen at 1000 px: one JSON value per output line.
std::vector<nlohmann::json> run_table_script(const std::string& file, const std::string& script) {
  kova::test::ProcessOptions options;
  options.env["ASAN_OPTIONS"] = "detect_leaks=0";
  options.env["QT_QPA_PLATFORM"] = "offscreen";
  options.env["LANGUAGE"] = "zh_CN";  // the labels of the language the checks read
  options.stdin_data = script;
  options.timeout = std::chrono::seconds(120);
  auto r = kova::test::run_process(kova::test::kova_tool_binary(), {"view", file, "--script", "--width", "1000"},
                                   options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<nlohmann::json> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

const std::string kScriptFile = "Intro.\n\n| Name | Size |\n| --- | ---: |\n| a | 1 |\n| b | 2 |\n\nEnd.\n";

std::string go_to_script_cell() { return "goto " + std::to_string(kScriptFile.find("| a") + 2) + "\n"; }

TEST(TableControlsScript, TheControlsAreListedAndTheirClicksSaved) {
  kova::test::TempDir dir;
  const auto file = dir.write("a.md", kScriptFile);
  const auto lines = run_table_script(file.string(), go_to_script_cell() + "elements table-\nelement table-util-3\nsave\n");
  ASSERT_EQ(lines.size(), 4u);
  const auto& elements = lines[1]["elements"];
  std::vector<std::string> ids;
  for (const auto& e : elements) ids.push_back(e["id"]);
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids[0], "table-controls");
  EXPECT_EQ(elements[0]["n"], kScriptFile.find("| Name"));
  EXPECT_EQ(ids.back(), "table-util-9");
  size_t deletes = 0, inserts = 0;
  for (const auto& id : ids) {
    deletes += id.rfind("table-row-delete-", 0) == 0 || id.rfind("table-col-delete-", 0) == 0;
    inserts += id.find("-add-") != std::string::npos;
  }
  EXPECT_EQ(deletes, 3u + 2u);
  EXPECT_EQ(inserts, 2u * 2 + 1u * 2);
  EXPECT_EQ(lines[2]["element"]["tooltip"], "在最后一列后插入列");
  EXPECT_EQ(kova::test::read_file(file),
            "Intro.\n\n| Name | Size |  |\n| --- | ---: | --- |\n| a | 1 |  |\n| b | 2 |  |\n\nEnd.\n");

  // Undone, the file is the original again.
  const auto undone = dir.write("b.md", kScriptFile);
  run_table_script(undone.string(), go_to_script_cell() + "element table-util-3\npress ctrl-z\nsave\n");
  EXPECT_EQ(kova::test::read_file(undone), kScriptFile);
}

TEST(TableControlsScript, DeleteButtonsThePickerAndTheHeaderToggle) {
  kova::test::TempDir dir;
  const auto rows = dir.write("rows.md", kScriptFile);
  run_table_script(rows.string(), go_to_script_cell() + "element table-row-delete-2\nsave\n");
  EXPECT_EQ(kova::test::read_file(rows), "Intro.\n\n| Name | Size |\n| --- | ---: |\n| a | 1 |\n\nEnd.\n");

  // The picker: opened from the toolbar, pointed at 4 × 5 and clicked.
  const auto sized = dir.write("sized.md", kScriptFile);
  const auto lines = run_table_script(sized.string(),
                                     go_to_script_cell() + "element table-util-8\nelements table-size-picker\n"
                                                    "hover table-size-cell 137\nelements table-size-picker\n"
                                                    "element table-size-cell 137\nelements table-size\nsave\n");
  ASSERT_EQ(lines.size(), 8u);
  ASSERT_EQ(lines[2]["elements"].size(), 1u);
  EXPECT_EQ(lines[2]["elements"][0]["text"], "调整行列数    3 × 2");
  EXPECT_EQ(lines[2]["elements"][0]["rect"][2], 202);
  EXPECT_EQ(lines[4]["elements"][0]["text"], "调整行列数    4 × 5");
  EXPECT_EQ(lines[5]["element"]["tooltip"], "调整为 4 行 5 列");
  EXPECT_TRUE(lines[6]["elements"].empty());  // the picker closed
  EXPECT_EQ(kova::test::read_file(sized),
            "Intro.\n\n| Name | Size |  |  |  |\n| --- | ---: | --- | --- | --- |\n| a | 1 |  |  |  |\n"
            "| b | 2 |  |  |  |\n|  |  |  |  |  |\n\nEnd.\n");

  // The picker opens clear of the table it resizes: below its last row or above its toolbar.
  const auto fresh = dir.write("placed.md", kScriptFile);
  const auto placed = run_table_script(fresh.string(), go_to_script_cell() + "element table-util-8\nelements table-size-picker\n"
                                                        "point " + std::to_string(kScriptFile.find("| b") + 2) +
                                                        "\nelement table-util-0\n");
  ASSERT_EQ(placed.size(), 5u);
  ASSERT_EQ(placed[2]["elements"].size(), 1u);
  const auto& picker = placed[2]["elements"][0]["rect"];
  const double picker_top = picker[1].get<double>(), picker_bottom = picker_top + picker[3].get<double>();
  const auto& last_row = placed[3]["rect"];
  const double table_bottom = last_row[1].get<double>() + last_row[3].get<double>();
  const double toolbar_top = placed[4]["element"]["rect"][1].get<double>();
  EXPECT_TRUE(picker_top >= table_bottom || picker_bottom <= toolbar_top)
      << "picker " << picker_top << ".." << picker_bottom << ", toolbar top " << toolbar_top << ", last row's text bottom "
      << table_bottom;

  // The header toggle turns the pipe table into a semantic one; Ctrl+Z brings the pipes back.
  const auto header = dir.write("header.md", kScriptFile);
  run_table_script(header.string(), go_to_script_cell() + "element table-util-7\nsave\n");
  const std::string semantic = kova::test::read_file(header);
  EXPECT_NE(semantic.find("<table data-kova-table=\"semantic\">"), std::string::npos);
  EXPECT_EQ(semantic.find("| Name"), std::string::npos);
  const auto back = dir.write("back.md", kScriptFile);
  run_table_script(back.string(), go_to_script_cell() + "element table-util-7\npress ctrl-z\nsave\n");
  EXPECT_EQ(kova::test::read_file(back), kScriptFile);
}

// A press the user aims at text or at the page around a table never runs an edge button it could
// not see: with the caret in a cell, a bare click on the centre of every edge button's slot, on
// the paragraph below (whose first line the column deletes' slots reach into) and on the padding
// beside, above and below the table leaves the file as it was. The same buttons, shown by the
// pointer resting on them first, still act.
TEST(TableControlsScript, APressOnTextOrPaddingNeverRunsAnEdgeButton) {
  const std::string text = "| a | b |\n| --- | --- |\n| 1 | 2 |\n\nAfter table.\n";
  kova::test::TempDir dir;
  const auto file = dir.write("t.md", text);
  const std::string cell = "goto 6\n";
  const auto listed = run_table_script(file.string(), cell + "elements table-\n");
  ASSERT_EQ(listed.size(), 2u);
  std::vector<std::pair<std::string, std::pair<double, double>>> clicks;
  double left = 1e9, right = 0, top = 1e9, bottom = 0;
  for (const auto& e : listed[1]["elements"]) {
    const std::string id = e["id"];
    const auto& r = e["rect"];
    const double x = r[0].get<double>(), y = r[1].get<double>(), w = r[2].get<double>(), h = r[3].get<double>();
    if (id.find("-add-") == std::string::npos && id.find("-delete-") == std::string::npos) continue;
    clicks.push_back({id, {x + w / 2, y + h / 2}});
    left = std::min(left, x), right = std::max(right, x + w), top = std::min(top, y), bottom = std::max(bottom, y + h);
  }
  // Two row deletes, two column deletes, and an insert at each end of the one inner boundary
  // either way.
  ASSERT_EQ(clicks.size(), 8u) << listed[1].dump();
  // The paragraph's first line (the reported fault), the padding left of each row and right of the
  // table, and the band just below the table.
  clicks.push_back({"paragraph", {200, 180}});
  for (double y = top; y <= bottom; y += 8) clicks.push_back({"left padding", {std::max(2.0, left + 4), y}});
  for (double x = left; x <= right; x += 24) clicks.push_back({"below", {x, bottom - 3}});
  std::string script;
  for (const auto& [what, at] : clicks)
    script += cell + "# " + what + "\nclick " + std::to_string(at.first) + " " + std::to_string(at.second) + "\n";
  const auto lines = run_table_script(file.string(), script + "save\n");
  for (const auto& l : lines) EXPECT_TRUE(l["ok"].get<bool>()) << l.dump();
  EXPECT_EQ(kova::test::read_file(file), text);

  // Shown first, a button acts as drawn.
  const auto shown = dir.write("shown.md", text);
  run_table_script(shown.string(), cell + "element table-col-delete-1\nsave\n");
  EXPECT_EQ(kova::test::read_file(shown), "| a |\n| --- |\n| 1 |\n\nAfter table.\n");
}

}  // namespace
}  // namespace kova::editor_view
