// Semantic table operations, checked against a model of the grid as a matrix of slots: an
// operation inserts, removes or crops rows and columns of slots, and the written table must read
// back to exactly the cells that matrix holds.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "tables/table_limits.h"
#include "tables/table_operation.h"

namespace ht = kova::html_table;
namespace op = kova::html_table::op;
using kova::EditWindowError;

namespace operation_test {

const std::string kOpen = "<table data-kova-table=\"semantic\"><tbody>";
const std::string kClose = "</tbody></table>";

// One slot of the model: the cell covering it (its content names it; "" a new cell), the cell's
// width for this column (none when the cell has no widths), and the cell's header and alignment.
struct Slot {
  std::string content;
  // No width and a width of 0 are different: a column inserted inside a cell that has widths gets
  // 0, while a cell without widths stays without.
  std::optional<uint32_t> width;
  bool header = false;
  std::string align;
  bool operator==(const Slot&) const = default;
};
using Matrix = std::vector<std::vector<Slot>>;  // rows of slots; an id per cell keeps them apart
struct Model {
  Matrix slots;
  // Needed because two new cells side by side have equal slots; only their ids tell them from one
  // cell spanning both.
  std::vector<std::vector<int>> ids;  // which cell covers each slot
  uint64_t columns = 0;
};

// The matrix a table reads as.
Model model_of(const ht::SemanticTable& t, std::string_view text) {
  Model m;
  m.columns = t.columns;
  m.slots.assign(t.rows, std::vector<Slot>(t.columns));
  // An id of -1 marks a slot that no cell covers, as in a row without cells.
  m.ids.assign(t.rows, std::vector<int>(t.columns, -1));
  for (size_t k = 0; k < t.cells.size(); ++k) {
    const auto& c = t.cells[k];
    std::string content(text.substr(c.content_start, c.content_end - c.content_start));
    // An empty paragraph is what a new cell is written as, so it is read as "" to match the fresh
    // slots of model_after.
    if (content == "<p></p>") content.clear();
    // The cell is repeated in each slot it covers: with row 0, column 1 and both spans 2 it fills
    // (0,1), (0,2), (1,1) and (1,2). A slot takes the width of its own column within the cell, so
    // the widths repeat in each row.
    for (uint64_t r = c.row; r < c.row + c.row_span; ++r)
      for (uint64_t j = c.column; j < c.column + c.column_span; ++j) {
        std::optional<uint32_t> w;
        if (!c.column_widths.empty()) w = c.column_widths[j - c.column];
        m.slots[r][j] = {content, w, c.header, c.align.value_or("")};
        m.ids[r][j] = static_cast<int>(k);
      }
  }
  return m;
}

// The model after the operation, or none where the operation refuses. New cells get fresh ids.
std::optional<Model> model_after(Model m, const ht::TableOperation& operation) {
  const uint64_t rows = m.slots.size(), columns = m.columns;
  // Starts far above the cell indices that model_of uses as ids, so a new cell cannot be taken for
  // an old one.
  int next_id = 1'000'000;
  auto fresh = [&](bool header) { return std::pair{Slot{"", std::nullopt, header, ""}, next_id++}; };
  // Read before anything changes. New cells in row 0 become header cells if the first row had one,
  // for inserted columns and for resizing; an inserted row is always made of body cells.
  const bool header = rows > 0 && std::any_of(m.slots[0].begin(), m.slots[0].end(), [&](const Slot& s) {
    return s.header;
  });
  if (auto* o = std::get_if<op::InsertRow>(&operation)) {
    const uint64_t i = o->index;
    // An index equal to the row count is valid and appends a row.
    if (i > rows) return std::nullopt;
    std::vector<Slot> row(columns);
    std::vector<int> ids(columns);
    for (uint64_t j = 0; j < columns; ++j) {
      // The same id above and below the insertion point means one cell spans it, so that cell is
      // extended by a slot. At the top or bottom edge there is no such pair, and the bounds are
      // tested first to keep i - 1 and i in range.
      if (i > 0 && i < rows && m.ids[i - 1][j] == m.ids[i][j]) {
        row[j] = m.slots[i][j];
        ids[j] = m.ids[i][j];
      } else {
        std::tie(row[j], ids[j]) = fresh(false);
      }
    }
    m.slots.insert(m.slots.begin() + i, row);
    m.ids.insert(m.ids.begin() + i, ids);
  } else if (auto* o = std::get_if<op::DeleteRow>(&operation)) {
    // The last remaining row cannot be deleted.
    if (o->index >= rows || rows == 1) return std::nullopt;
    m.slots.erase(m.slots.begin() + o->index);
    m.ids.erase(m.ids.begin() + o->index);
  } else if (auto* o = std::get_if<op::InsertColumn>(&operation)) {
    const uint64_t i = o->index;
    if (i > columns) return std::nullopt;
    for (uint64_t r = 0; r < rows; ++r) {
      Slot s;
      int id;
      if (i > 0 && i < columns && m.ids[r][i - 1] == m.ids[r][i]) {
        s = m.slots[r][i];
        // The new column of a spanning cell has no known width: widths 20,30 split in the middle
        // become 20,0,30.
        if (s.width) s.width = 0;
        id = m.ids[r][i];
      } else {
        std::tie(s, id) = fresh(r == 0 && header);
      }
      m.slots[r].insert(m.slots[r].begin() + i, s);
      m.ids[r].insert(m.ids[r].begin() + i, id);
    }
    ++m.columns;
  } else if (auto* o = std::get_if<op::DeleteColumn>(&operation)) {
    if (o->index >= columns || columns == 1) return std::nullopt;
    for (uint64_t r = 0; r < rows; ++r) {
      m.slots[r].erase(m.slots[r].begin() + o->index);
      m.ids[r].erase(m.ids[r].begin() + o->index);
    }
    --m.columns;
  } else if (auto* o = std::get_if<op::Resize>(&operation)) {
    if (o->rows == 0 || o->columns == 0 || !kova::table_limits::fits(o->rows, o->columns)) return std::nullopt;
    // Crops first and pads afterwards. A cell that crosses the new edge keeps the slots that
    // remain, and the padding consists of separate single cells.
    m.slots.resize(std::min(rows, o->rows));
    m.ids.resize(std::min(rows, o->rows));
    for (uint64_t r = 0; r < o->rows; ++r) {
      // A row past the old end starts empty, and the loop below fills it up to the new column
      // count.
      if (r >= m.slots.size()) {
        m.slots.emplace_back();
        m.ids.emplace_back();
      }
      m.slots[r].resize(std::min<uint64_t>(m.slots[r].size(), o->columns));
      m.ids[r].resize(m.slots[r].size());
      while (m.slots[r].size() < o->columns) {
        auto [s, id] = fresh(r == 0 && header);
        m.slots[r].push_back(s);
        m.ids[r].push_back(id);
      }
    }
    m.columns = o->columns;
  } else if (auto* o = std::get_if<op::SetHeaderRow>(&operation)) {
    // Collects the cells that touch row 0, so a cell with a row span changes in its lower slots
    // too; otherwise one cell would have two header values.
    std::set<int> first_row(m.ids.empty() ? std::set<int>{} : std::set<int>(m.ids[0].begin(), m.ids[0].end()));
    for (uint64_t r = 0; r < rows; ++r)
      for (uint64_t j = 0; j < columns; ++j)
        if (first_row.count(m.ids[r][j])) m.slots[r][j].header = o->on;
  } else if (auto* o = std::get_if<op::AlignColumn>(&operation)) {
    if (o->column >= columns) return std::nullopt;
    // Indexed by the alignment's numeric value, so the order has to follow the enumerators. The
    // last entry is "", which is also what model_of gives a cell without alignment.
    static const char* kNames[] = {"left", "center", "right", ""};
    // Alignment belongs to the whole cell, so a cell that only crosses this column changes in all
    // its slots.
    std::set<int> in_column;
    for (uint64_t r = 0; r < rows; ++r) in_column.insert(m.ids[r][o->column]);
    for (uint64_t r = 0; r < rows; ++r)
      for (uint64_t j = 0; j < columns; ++j)
        if (in_column.count(m.ids[r][j])) m.slots[r][j].align = kNames[static_cast<int>(o->alignment)];
  }
  return m;
}

// Slots are equal and the same cells cover the same slots (ids compared as a partition).
void expect_same_model(const Model& got, const Model& want, const std::string& where) {
  // The column counts and slots are compared first, because the loop below indexes both id
  // matrices by the same positions.
  ASSERT_EQ(got.columns, want.columns) << where;
  ASSERT_EQ(got.slots, want.slots) << where;
  // Ids differ in value between the two models, so they are paired on first sight. emplace leaves
  // an existing entry alone and returns it, so a later slot is checked against the first pairing.
  // Got 0,0 against wanted 3,1000000 fails in to_want, as two cells were merged; got 0,1 against
  // wanted 3,3 fails in to_got, as one was split.
  std::map<int, int> to_want, to_got;
  for (size_t r = 0; r < got.ids.size(); ++r)
    for (size_t j = 0; j < got.columns; ++j) {
      const int g = got.ids[r][j], w = want.ids[r][j];
      ASSERT_EQ(to_want.emplace(g, w).first->second, w) << where << " slot " << r << "," << j;
      ASSERT_EQ(to_got.emplace(w, g).first->second, g) << where << " slot " << r << "," << j;
    }
}

// A random valid grid: rectangles laid row by row at the first free slot.
std::string random_table(std::mt19937& rng, uint64_t rows, uint64_t columns) {
  std::vector<std::vector<bool>> used(rows, std::vector<bool>(columns, false));
  std::string text = kOpen;
  // Numbers the cells so that each has its own content and a misplaced cell shows up in the
  // comparison.
  int n = 0;
  const bool header = rng() % 2;
  for (uint64_t r = 0; r < rows; ++r) {
    text += "<tr>";
    for (uint64_t j = 0; j < columns; ++j) {
      if (used[r][j]) continue;
      uint64_t w = 1 + rng() % 3, h = 1 + rng() % 3;
      // About half of the cells are forced to a single slot, which leaves room for more cells in
      // the grid.
      if (rng() % 2) w = h = 1;
      uint64_t fit = 0;
      while (fit < w && j + fit < columns && !used[r][j + fit]) ++fit;
      w = fit;
      // Only the table's bottom limits the height. The slots below a free slot are free as well: a
      // cell from above would have to cover this row first, and cells of this row lie to the left.
      h = std::min(h, rows - r);
      for (uint64_t a = r; a < r + h; ++a)
        for (uint64_t b = j; b < j + w; ++b) used[a][b] = true;
      const char* tag = r == 0 && header ? "th" : "td";
      text += std::string("<") + tag;
      if (h > 1) text += " rowspan=\"" + std::to_string(h) + "\"";
      if (w > 1) text += " colspan=\"" + std::to_string(w) + "\"";
      if (rng() % 3 == 0) {
        text += " data-colwidth=\"";
        // One width for each spanned column, from 10 to 99, separated by commas.
        for (uint64_t b = 0; b < w; ++b) text += (b ? "," : "") + std::to_string(10 + rng() % 90);
        text += "\"";
      }
      if (rng() % 4 == 0) text += std::string(" data-align=\"") + (rng() % 2 ? "left" : "right") + "\"";
      text += "><p>c" + std::to_string(n++) + "</p>";
      if (rng() % 5 == 0) text += "<p><b>x</b></p>";
      text += std::string("</") + tag + ">";
      // The loop adds the last step itself, so only w - 1 is added here.
      j += w - 1;
    }
    text += "</tr>";
  }
  return text + kClose;
}

ht::TableOperation random_operation(std::mt19937& rng, uint64_t rows, uint64_t columns) {
  // A quarter of the indices lie beyond both dimensions. The rest run from 0 to one past the
  // larger one, which covers the append position and the first invalid one: for 2 rows and 3
  // columns the index is 6, or 0 to 4.
  const uint64_t i = rng() % 4 == 0 ? rows + columns + 1 : rng() % (std::max(rows, columns) + 2);
  switch (rng() % 7) {
    case 0: return op::InsertRow{i};
    case 1: return op::DeleteRow{i};
    case 2: return op::InsertColumn{i};
    case 3: return op::DeleteColumn{i};
    // The sizes start at 0, which has to be refused, and go up to two more than the present ones.
    case 4: return op::Resize{rng() % (rows + 3), rng() % (columns + 3)};
    case 5: return op::SetHeaderRow{rng() % 2 == 0};
    default: return op::AlignColumn{i, static_cast<ht::CellAlignment>(rng() % 4)};
  }
}

// White space next to a tag; the cells' own content holds none in these tables.
bool blank_between_tags(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.find_first_of(" \t\r\n\f", i) != i) continue;
    // Only a blank touching a tag's outer side counts; the space in "<td colspan" has a letter on
    // both sides. A longer run of blanks is caught at its first or last character.
    if ((i > 0 && s[i - 1] == '>') || (i + 1 < s.size() && s[i + 1] == '<')) return true;
  }
  return false;
}

TEST(TableOperation, AgreesWithTheSlotModel) {
  // The fixed seed makes each run draw the same tables and operations, so a failure can be
  // repeated.
  std::mt19937 rng(77);
  int applied = 0, refused = 0;
  for (int round = 0; round < 600; ++round) {
    const uint64_t rows = 1 + rng() % 5, columns = 1 + rng() % 5;
    const std::string prefix = "x\n\n";
    const std::string text = prefix + random_table(rng, rows, columns) + "\n\ny";
    // The table stands between "x\n\n" and "\n\ny", three bytes each, so a result that forgets the
    // table's own offset is noticed.
    auto table = ht::read_semantic_table(text, prefix.size(), text.size() - 3);
    ASSERT_TRUE(table) << text;
    const ht::TableOperation operation = random_operation(rng, table->rows, table->columns);
    const std::string where = text + " op " + std::to_string(operation.index());
    auto want = model_after(model_of(*table, text), operation);
    // The 500 is a base added to the returned offsets: the table starts at 3 in the text and at
    // 503 in the result.
    auto out = ht::apply_table_operation(*table, text, 500, operation);
    if (!want) {
      ASSERT_FALSE(out) << where;
      EXPECT_EQ(out.error(), EditWindowError::range()) << where;
      ++refused;
      continue;
    }
    ASSERT_TRUE(out) << where;
    ++applied;
    EXPECT_EQ(out->start, 500 + prefix.size());
    EXPECT_EQ(out->end, 500 + text.size() - 3);
    EXPECT_FALSE(blank_between_tags(out->text)) << out->text;
    // The output holds the table alone, so it is read from 0 and the caret is compared after
    // subtracting the start.
    auto again = ht::read_semantic_table(out->text, 0, out->text.size());
    ASSERT_TRUE(again) << out->text;
    expect_same_model(model_of(*again, out->text), *want, where + " -> " + out->text);
    // The caret stands in the first cell, at its first node (past "<p>" in an empty one).
    ASSERT_FALSE(again->cells.empty());
    const auto& first = again->cells.front();
    EXPECT_EQ(out->caret - out->start, first.nodes.front().source_start) << out->text;
    EXPECT_EQ(out->text.compare(first.content_start, 3, "<p>"), 0);
    EXPECT_EQ(out->caret - out->start, first.content_start + 3) << out->text;
  }
  // Guards against a run in which nearly all operations fall on one side and the other is hardly
  // tested.
  EXPECT_GT(applied, 300);
  EXPECT_GT(refused, 30);
}

TEST(TableOperation, ContentIsCopiedByteForByte) {
  // The entity, the image tag and the line break between the paragraphs would reveal content that
  // is parsed and written again instead of copied.
  const std::string text = kOpen + "<tr><td><p>a &amp; <img src=\"x.png\"> b</p>\n<p>second</p></td></tr>" + kClose;
  auto t = ht::read_semantic_table(text, 0, text.size());
  ASSERT_TRUE(t);
  auto out = ht::apply_table_operation(*t, text, 0, op::InsertColumn{1});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->text, kOpen + "<tr><td><p>a &amp; <img src=\"x.png\"> b</p>\n<p>second</p></td><td><p></p></td></tr>" + kClose);
  EXPECT_EQ(out->caret, kOpen.size() + std::string("<tr><td><p>").size());
}

TEST(TableOperation, Refusals) {
  const std::string one = kOpen + "<tr><td><p>a</p></td></tr>" + kClose;
  auto t = ht::read_semantic_table(one, 0, one.size());
  ASSERT_TRUE(t);
  // The table has one row and one column, so index 1 is past the end for deleting and aligning but
  // still valid for inserting. In the last case a product of the two sizes would wrap around to 1,
  // so it also checks that the limit test does not rely on such a product.
  const ht::TableOperation refused[] = {
      op::DeleteRow{0},          op::DeleteColumn{0}, op::DeleteRow{1},
      op::InsertRow{2},          op::InsertColumn{2}, op::AlignColumn{1, ht::CellAlignment::Left},
      op::Resize{0, 1},          op::Resize{1, 0},    op::Resize{kova::table_limits::kMostRows + 1, 1},
      op::Resize{1, kova::table_limits::kMostColumns + 1}, op::Resize{~0ull, ~0ull},
  };
  for (const auto& o : refused) {
    auto out = ht::apply_table_operation(*t, one, 0, o);
    ASSERT_FALSE(out) << o.index();
    EXPECT_EQ(out.error(), EditWindowError::range()) << o.index();
  }
  // The largest size is allowed; the new rows are body rows.
  auto big = ht::apply_table_operation(*t, one, 0, op::Resize{kova::table_limits::kMostRows, 1});
  ASSERT_TRUE(big);
  EXPECT_EQ(ht::read_semantic_table(big->text, 0, big->text.size())->rows, kova::table_limits::kMostRows);
  // A table that does not read back is never written: the content range here holds a lone <b>.
  const std::string broken = kOpen + "<tr><td><p>a<b></p></td></tr>" + kClose;
  // The cell's range is moved onto the broken text by hand. Setting the header row is valid for
  // this grid, so the error comes from reading the result back and is a host error, not a range
  // error.
  ht::SemanticTable forged = *t;
  forged.cells[0].content_start = broken.find("<p>");
  forged.cells[0].content_end = broken.find("</td>");
  auto out = ht::apply_table_operation(forged, broken, 0, op::SetHeaderRow{true});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), EditWindowError::host("表格操作产生无效网格"));
  // A table of empty rows has no cell: the caret goes to the table's start.
  const std::string empty = kOpen + "<tr></tr><tr></tr>" + kClose;
  auto e = ht::read_semantic_table(empty, 0, empty.size());
  ASSERT_TRUE(e);
  // Index 2 equals the row count and appends. With a base of 40 and the table at 0, its start is
  // 40.
  auto grown = ht::apply_table_operation(*e, empty, 40, op::InsertRow{2});
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->text, kOpen + "<tr></tr><tr></tr><tr></tr>" + kClose);
  EXPECT_EQ(grown->caret, 40u);
  // The table has no columns yet, so 0 is the append position and each row gets its first cell.
  auto wide = ht::apply_table_operation(*e, empty, 0, op::InsertColumn{0});
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->text, kOpen + "<tr><td><p></p></td></tr><tr><td><p></p></td></tr>" + kClose);
}

TEST(TableOperation, FromCode) {
  EXPECT_EQ(ht::table_operation_from_code(0, 3, 0, 0), (ht::TableOperation{op::InsertRow{3}}));
  // Resizing takes both middle numbers. The header switch reads only the last one, and alignment
  // takes the column from the first and the alignment from the last, where 3 is None and 4 is
  // refused.
  EXPECT_EQ(ht::table_operation_from_code(4, 3, 5, 0), (ht::TableOperation{op::Resize{3, 5}}));
  EXPECT_EQ(ht::table_operation_from_code(5, 0, 0, 1), (ht::TableOperation{op::SetHeaderRow{true}}));
  EXPECT_EQ(ht::table_operation_from_code(6, 2, 0, 3),
            (ht::TableOperation{op::AlignColumn{2, ht::CellAlignment::None}}));
  EXPECT_FALSE(ht::table_operation_from_code(6, 2, 0, 4));
  EXPECT_FALSE(ht::table_operation_from_code(7, 0, 0, 0));
}

}  // namespace operation_test
