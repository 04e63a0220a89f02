// A range of table cells selected by a drag, then keys: a caret key ends it, a cut removes
// exactly what it put on the clipboard, and typing or deleting over it keeps the table's rows
// and columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "hosted_keys.h"
#include "kova_mark/table_model.h"

namespace kova::editor_view {
namespace {

const std::string kGrid = "| A | B |\n| --- | --- |\n| x1 | y1 |\n| x2 | y2 |\n";

struct CellRange : LaunchKeys {
  // The drag from "x1" to the end of "y2": its text selection and its cell rectangle.
  std::unique_ptr<HostedDoc> dragged() {
    auto doc = std::make_unique<HostedDoc>(dir, kGrid, kGrid.find("x1"), kGrid.find("y2") + 2);
    doc->view.set_cell_selection(view_tables::CellSelection{doc->view.identity(), 0, 1, 0, 2, 1});
    return doc;
  }
  std::string clipboard(HostedDoc& doc) {
    const auto& writes = doc.h->clipboard().writes;
    return writes.empty() ? std::string("(nothing)") : writes.back().text;
  }
  // Rows and columns of the table at the start of `text`.
  static std::pair<uint64_t, uint64_t> shape(const std::string& text) {
    auto model = host::make_model(host::WindowIdentity{"d", "v", 1, 1, 0, 0, text.size()}, text, {}, {});
    auto grid = table::table_cells_at(*model->parsed, 0);
    return grid ? std::pair(grid->rows, grid->columns) : std::pair(uint64_t{0}, uint64_t{0});
  }
};

TEST_F(CellRange, AnArrowKeyEndsItSoACutTakesWhatItRemoves) {
  constexpr size_t kAny = SIZE_MAX;
  struct Case {
    const char* key;
    size_t cut;  // characters the cut takes: Shift+Left from where the key left the caret
  } cases[] = {{"right", 1}, {"end", 1}, {"up", kAny},
               // Down leaves the caret after the table, where Shift+Left selects only the last
               // row's closing pipe and line end: the cut takes nothing.
               {"down", 0},
               // Left ends at the first cell's start, where Shift+Left reaches back into the row above.
               {"left", kAny}};
  for (const Case& c : cases) {
    auto doc = dragged();
    const std::string after = doc->keys(std::string(c.key) + " shift-left ctrl-x");
    // The text lost one piece, and the clipboard holds that piece, not the cells.
    ASSERT_LE(after.size(), kGrid.size()) << c.key;
    const size_t n = kGrid.size() - after.size();
    const size_t at = std::mismatch(after.begin(), after.end(), kGrid.begin()).first - after.begin();
    EXPECT_EQ(after, kGrid.substr(0, at) + kGrid.substr(at + n)) << c.key;
    EXPECT_EQ(clipboard(*doc), n ? kGrid.substr(at, n) : "(nothing)") << c.key;
    if (c.cut == kAny) EXPECT_GT(n, 0u) << c.key;
    else EXPECT_EQ(n, c.cut) << c.key;
  }
}

TEST_F(CellRange, CutTypingAndDeletionKeepTheRowsAndColumns) {
  struct Case {
    const char* keys;
    std::string text, clipboard;
  } cases[] = {
      {"ctrl-x", "| A | B |\n| --- | --- |\n|  |  |\n|  |  |\n", "| x1 | y1 |\n| --- | --- |\n| x2 | y2 |"},
      {"Q", "| A | B |\n| --- | --- |\n| Q |  |\n|  |  |\n", "(nothing)"},
      {"|", "| A | B |\n| --- | --- |\n| \\| |  |\n|  |  |\n", "(nothing)"},  // escaped as in a cell
      {"backspace", "| A | B |\n| --- | --- |\n|  |  |\n|  |  |\n", "(nothing)"},
      {"delete", "| A | B |\n| --- | --- |\n|  |  |\n|  |  |\n", "(nothing)"},
  };
  for (const Case& c : cases) {
    auto doc = dragged();
    const std::string keys = c.keys;
    const std::string after = keys.size() == 1 ? doc->typed(QString::fromStdString(keys)) : doc->keys(keys);
    EXPECT_EQ(after, c.text) << c.keys;
    EXPECT_EQ(shape(after), shape(kGrid)) << c.keys;
    EXPECT_EQ(clipboard(*doc), c.clipboard) << c.keys;
    // The range is over: the next key types at the caret.
    EXPECT_FALSE(doc->view.record().cell_selection) << c.keys;
  }
}

}  // namespace
}  // namespace kova::editor_view
