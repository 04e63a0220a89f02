// Pipe table actions checked against a model of the table's cells: on generated tables (spacing,
// escaped pipes, code spans, CR LF, quote and list prefixes, irregular rows) every action either
// refuses as the model predicts, or its text reads back as a table whose cells are the model's,
// every untouched cell byte for byte. The single cases stand in table_actions.tsv.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "editing/table_actions.h"
#include "kova_mark/parse.h"
#include "tables/table_limits.h"

namespace {

namespace table = kova::table;
using kova::EditWindowError;
using kova::TableAction;
using kova::parse::ParsedWindow;
using kova::parse::WindowContainer;

// Builds a window whose text starts at document offset base, so a position in the document is base
// plus the position in text. The container chain is put in after the parse and replaces what the
// parse found, so it does not affect how the text was read.
ParsedWindow action_window(const std::string& text, uint64_t base = 0, std::vector<WindowContainer> chain = {}) {
  kova::WindowIdentity id;
  id.window_start = base;
  id.window_end = base + text.size();
  ParsedWindow w = kova::parse::parse_window(id, std::make_shared<const std::string>(text), {});
  w.container_prefix = std::move(chain);
  return w;
}

using Row = std::vector<std::string>;
// The header is rows[0] and the delimiter line stands apart, so rows.size() counts the header but
// not the delimiter. The defaulted comparison is byte for byte, which is what lets a changed
// untouched cell fail the test.
struct Cells {
  std::vector<Row> rows;
  Row delimiter;
  bool operator==(const Cells&) const = default;
};

// Copies the model's cells out of text. The cell ranges count from the start of the window's text,
// not from the document, so text must be the string the model was read from and no base is
// subtracted.
Cells cells_of(const std::string& text, const table::TableModel& m) {
  auto row = [&](const table::TableRow& r) {
    Row out;
    for (const auto& [from, to] : r.cells) out.push_back(text.substr(from, to - from));
    return out;
  };
  Cells c;
  for (const auto& r : m.rows) c.rows.push_back(row(r));
  c.delimiter = row(m.delimiter);
  return c;
}

// Writes the cells on one line for failure messages and comparison: header a, delimiter --- and a
// body row b give "[a] =[---] [b]". It reads rows[0] unchecked, so there must be a header.
std::string describe(const Cells& c) {
  auto row = [](const Row& r) {
    std::string out;
    for (const auto& cell : r) out += "[" + cell + "]";
    return out;
  };
  std::string out = row(c.rows[0]) + " =" + row(c.delimiter);
  for (size_t i = 1; i < c.rows.size(); ++i) out += " " + row(c.rows[i]);
  return out;
}

// The model: what each action makes of the cells, or the refusal it must give.
struct Expected {
  // When set, the action must be refused with this kind and cells is left empty. When absent,
  // cells holds the table expected after the action.
  std::optional<EditWindowError::Kind> refusal;
  Cells cells;
};

// Works on its own copy of the cells. Range refusals are tested before Context ones, so an action
// that is wrong in both ways is expected to report Range.
Expected expected_after(Cells c, const TableAction& a) {
  using Kind = EditWindowError::Kind;
  const uint64_t rows = c.rows.size(), C = c.delimiter.size(), i = a.index;
  // Looks at the first first_rows rows, cut to the rows there are. Column actions ask about the
  // whole table, a resize just about the rows it keeps.
  const auto irregular = [&](uint64_t first_rows) {
    for (uint64_t r = 0; r < std::min(first_rows, rows); ++r)
      if (c.rows[r].size() != C) return true;
    return false;
  };
  // Runs f over the rows and then over the delimiter, handing each the filler for a new cell:
  // blank for a row, "---" for the delimiter, since an empty delimiter cell would stop the text
  // from reading as a table.
  const auto each_row = [&](auto&& f) {
    for (auto& r : c.rows) f(r, std::string());
    f(c.delimiter, std::string("---"));
  };
  switch (a.kind) {
    case 0:
    case 1:
      if (i >= rows) return {Kind::Range, {}};
      // Kind 0 inserts below row i, kind 1 above it. With rows h and x, index 0 gives h, blank, x
      // for kind 0 and blank, h, x for kind 1, where the blank row becomes the header.
      c.rows.insert(c.rows.begin() + static_cast<long>(i + (a.kind == 0 ? 1 : 0)), Row(C));
      break;
    case 2:
      if (i >= rows || (i == 0 && rows < 2)) return {Kind::Range, {}};
      if (i == 0 && c.rows[1].size() != C) return {Kind::Context, {}};  // no header could match the delimiter
      c.rows.erase(c.rows.begin() + static_cast<long>(i));
      break;
    case 3:
      // An index equal to C is valid and appends a column after the last one.
      if (i > C) return {Kind::Range, {}};
      if (irregular(rows)) return {Kind::Context, {}};
      each_row([&](Row& r, const std::string& empty) { r.insert(r.begin() + static_cast<long>(i), empty); });
      break;
    case 4:
      // The last remaining column cannot be deleted, so a one-column table refuses whatever the
      // index.
      if (C < 2 || i >= C) return {Kind::Range, {}};
      if (irregular(rows)) return {Kind::Context, {}};
      each_row([&](Row& r, const std::string&) { r.erase(r.begin() + static_cast<long>(i)); });
      break;
    case 5:
      if (i >= C) return {Kind::Range, {}};
      // The argument picks the rule by position and is not checked here, so it must be below 4.
      // Rows of uneven length are no reason to refuse, because just the delimiter line changes.
      c.delimiter[i] = std::vector<std::string>{":---", ":---:", "---:", "---"}[a.argument];
      break;
    case 6:
      if (i == 0 || a.count == 0 || i > kova::table_limits::kMostRows || a.count > kova::table_limits::kMostColumns)
        return {Kind::Range, {}};
      // For a resize, index is the new number of rows with the header and count the new number of
      // columns. Rows that will be cut may be irregular: three rows with an uneven third still
      // shrink to two.
      if (irregular(i)) return {Kind::Context, {}};
      c.rows.resize(i, Row(a.count));
      each_row([&](Row& r, const std::string& empty) { r.resize(a.count, empty); });
      break;
    default:
      break;
  }
  return {std::nullopt, c};
}

// A generated table with the cells it was written with.
struct Generated {
  std::string text;
  Cells cells;
  bool crlf = false;
};

Generated generate(std::mt19937& rng) {
  // Gives 0 to n - 1, so n must be at least 1. The standard leaves the distribution's algorithm
  // open, so one seed can give other tables with another standard library.
  auto pick = [&](size_t n) { return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
  // Several contents hold a pipe that must not split the cell, escaped in plain text or inside
  // code spans of one and two backticks. They check that the reader and the actions agree on where
  // a cell ends.
  static const std::vector<std::string> kContents = {"a",       "bc",  "表格", "a \\| b", "`x\\|y`", "``a`\\|`b``",
                                                     "",        "1.5", "*e*",  "\\\\",    "x y",   "[l](u)"};
  static const std::vector<std::string> kRules = {"---", ":--", "-:", ":-:", "-"};
  static const std::vector<std::string> kBlanks = {"", " ", "  ", "\t"};
  Generated g;
  g.crlf = pick(2) == 1;
  const std::string nl = g.crlf ? "\r\n" : "\n";
  const uint64_t columns = 1 + pick(4), body = pick(4);
  bool lead = pick(2) == 1;
  const bool trail = pick(2) == 1;
  if (columns == 1 && !trail) lead = true;  // one column needs a pipe to be a table
  const int container = static_cast<int>(pick(3));  // none, quote, list item
  const std::string prefix = container == 1 ? "> " : container == 2 ? "  " : "";
  auto line = [&](const Row& cells) {
    std::string out = prefix + (lead ? "|" : "");
    for (size_t k = 0; k < cells.size(); ++k) {
      if (k) out += "|";
      // Without a leading pipe a line indented by a tab would be code.
      std::string after = kBlanks[pick(kBlanks.size())];
      if (after.empty() && cells[k].ends_with('\\')) after = " ";  // a backslash would keep the pipe
      // A first cell without a leading pipe draws from the first two blanks, nothing or one space;
      // the others may also get two spaces or a tab.
      out += kBlanks[pick(k == 0 && !lead ? 2 : kBlanks.size())] + cells[k] + after;
    }
    if (trail) out += "|";
    return out;
  };
  auto cells_row = [&](uint64_t n) {
    Row r;
    for (uint64_t k = 0; k < n; ++k) r.push_back(kContents[pick(kContents.size())]);
    // A blank first or last segment without its outer pipe is no cell.
    if (!lead && r.front().empty()) r.front() = "a";
    if (!trail && r.back().empty()) r.back() = "z";
    return r;
  };
  g.text = pick(2) ? "intro" + nl + nl : "";
  if (container == 2) g.text += "- item" + nl + nl;
  g.cells.rows.push_back(cells_row(columns));
  for (uint64_t k = 0; k < columns; ++k) g.cells.delimiter.push_back(kRules[pick(kRules.size())]);
  // The header is never made uneven, because it must have as many cells as the delimiter for the
  // lines to be a table.
  for (uint64_t r = 0; r < body; ++r) {
    // Now and then a row with a cell too many or too few.
    const uint64_t n = pick(6) == 0 ? columns + 1 : (pick(6) == 0 && columns > 1) ? columns - 1 : columns;
    g.cells.rows.push_back(cells_row(n));
  }
  std::vector<std::string> lines = {line(g.cells.rows[0]), line(g.cells.delimiter)};
  for (uint64_t r = 1; r < g.cells.rows.size(); ++r) lines.push_back(line(g.cells.rows[r]));
  // The last table line gets no line break here; the switch below decides how the text ends.
  for (size_t k = 0; k < lines.size(); ++k) g.text += lines[k] + (k + 1 < lines.size() ? nl : "");
  switch (pick(3)) {
    case 0:
      break;  // the table ends the text without a line break
    case 1:
      g.text += nl;
      break;
    default:
      g.text += nl + nl + "after" + nl;
  }
  // Blank cells read as empty, trimmed cells as written.
  for (auto& r : g.cells.rows)
    for (auto& cell : r)
      if (cell.find_first_not_of(" \t") == std::string::npos) cell.clear();
  return g;
}

// Row and column indices run one past the end and beyond, so each of these kinds meets refusals as
// well as edits on every table.
std::vector<TableAction> actions_for(const Cells& c, std::mt19937& rng) {
  const uint64_t rows = c.rows.size(), C = c.delimiter.size();
  std::vector<TableAction> out;
  for (uint8_t kind = 0; kind <= 4; ++kind) {
    const uint64_t last = kind <= 2 ? rows : C;
    for (uint64_t i = 0; i <= last + 1; ++i) out.push_back({kind, 0, i, 0});
  }
  for (uint64_t i = 0; i <= C; ++i) out.push_back({5, static_cast<uint8_t>(rng() % 4), i, 0});
  // There is always a header and a column, so the subtractions cannot wrap. They can reach 0,
  // which makes the resize a refused one and repeats a size already listed.
  for (uint64_t r : {uint64_t{0}, uint64_t{1}, rows - 1, rows, rows + 2})
    for (uint64_t k : {uint64_t{0}, uint64_t{1}, C - 1, C, C + 1}) out.push_back({6, 0, r, k});
  out.push_back({6, 0, kova::table_limits::kMostRows + 1, C});
  out.push_back({6, 0, rows, kova::table_limits::kMostColumns + 1});
  // Kind 7 falls to the model's default branch: the action must succeed and leave the cells as
  // they were.
  out.push_back({7, 1, 0, 0});
  return out;
}

// Applies the edits from last to first, so the offsets of those still to come stay valid. This
// relies on the plan being sorted. Edits are in document offsets, hence the subtraction of base.
std::string apply_edits(std::string text, const kova::host::EditPlan& plan, uint64_t base) {
  for (auto it = plan.edits.rbegin(); it != plan.edits.rend(); ++it)
    text.replace(it->start - base, it->end - it->start, it->text);
  return text;
}

bool has_bare_line_feed(const std::string& text) {
  for (size_t k = 0; k < text.size(); ++k)
    if (text[k] == '\n' && (k == 0 || text[k - 1] != '\r')) return true;
  return false;
}

TEST(TableActions, GeneratedTablesKeepEveryUntouchedCell) {
  std::mt19937 rng(75);
  int tables = 0, edits = 0, refusals = 0;
  for (int n = 0; n < 120; ++n) {
    const Generated g = generate(rng);
    // Odd rounds move the window to offset 1000, which exposes offsets that mix up window and
    // document.
    const uint64_t base = (n % 2) ? 1000 : 0;
    const ParsedWindow window = action_window(g.text, base);
    // The text before the table has no pipe and the header has at least one, so this lies in the
    // header line.
    const uint64_t at = g.text.find('|');
    auto model = table::table_at(window, at);
    ASSERT_TRUE(model) << g.text;
    ASSERT_EQ(cells_of(g.text, *model), g.cells) << g.text;
    ++tables;
    for (const TableAction& a : actions_for(g.cells, rng)) {
      const std::string what = "action " + std::to_string(a.kind) + " " + std::to_string(a.index) + " " +
                               std::to_string(a.count) + " on\n" + g.text;
      // The extra 1 in the modulus lets the caret stand at the very end of the table too.
      const uint64_t caret = base + model->start + rng() % (model->end - model->start + 1);
      const Expected want = expected_after(g.cells, a);
      auto out = table::apply_table_action(*model, window, caret, caret, a);
      if (want.refusal) {
        ASSERT_FALSE(out) << what;
        EXPECT_EQ(out.error().kind, *want.refusal) << what;
        ++refusals;
        continue;
      }
      ASSERT_TRUE(out) << what << "\n" << static_cast<int>(out.error().kind);
      ++edits;
      // The host's contract: sorted, apart, no two at one place.
      for (size_t k = 1; k < out->edits.size(); ++k) {
        EXPECT_LT(out->edits[k - 1].start, out->edits[k].start) << what;
        EXPECT_LE(out->edits[k - 1].end, out->edits[k].start) << what;
      }
      const std::string after = apply_edits(g.text, *out, base);
      EXPECT_LE(out->head, base + after.size()) << what;
      EXPECT_GE(out->head, base) << what;
      if (g.crlf) EXPECT_FALSE(has_bare_line_feed(after)) << what << "\ngives\n" << after;
      // Bytes before the table stay the same, so the edited table must be found again at the same
      // start.
      EXPECT_EQ(after.substr(0, model->start), g.text.substr(0, model->start)) << what;
      const ParsedWindow again = action_window(after, base);
      auto read = table::table_at(again, model->start);
      ASSERT_TRUE(read) << what << "\ngives\n" << after;
      EXPECT_EQ(describe(cells_of(after, *read)), describe(want.cells)) << what << "\ngives\n" << after;
      EXPECT_EQ(after.substr(read->end), g.text.substr(model->end)) << what << "\ngives\n" << after;
    }
  }
  // The counts guard the test itself: without them it could pass while almost every action was
  // refused or no refusal was met.
  EXPECT_EQ(tables, 120);
  EXPECT_GT(edits, 1000);
  EXPECT_GT(refusals, 300);
}

TEST(TableActions, ResizeStopsAtTheLimitsTable) {
  const std::string text = "| a |\n| --- |\n";
  const ParsedWindow window = action_window(text);
  auto model = table::table_at(window, 0);
  ASSERT_TRUE(model);
  const uint64_t rows = kova::table_limits::kMostRows, columns = kova::table_limits::kMostColumns;
  struct Case {
    uint64_t rows, columns;
    bool written;
  };
  // The last size multiplies to 2^64, which wraps to 0 in 64 bits, so a limit on the product alone
  // would let it through.
  for (const Case& c : {Case{rows, 2, true}, Case{2, columns, true}, Case{rows + 1, 2, false},
                        Case{2, columns + 1, false}, Case{100000, 3, false}, Case{1ull << 32, 1ull << 32, false}}) {
    auto out = table::apply_table_action(*model, window, 2, 2, {6, 0, c.rows, c.columns});
    ASSERT_EQ(static_cast<bool>(out), c.written) << c.rows << "x" << c.columns;
    if (!c.written) {
      EXPECT_EQ(out.error(), EditWindowError::range());
      continue;
    }
    const std::string after = apply_edits(text, *out, 0);
    auto read = table::table_at(action_window(after), 0);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->rows.size(), c.rows);
    EXPECT_EQ(read->columns(), c.columns);
  }
  // One row or column at a time is not bounded.
  std::string wide = "|";
  std::string rule = "|";
  for (uint64_t k = 0; k < columns; ++k) {
    wide += " c |";
    rule += " - |";
  }
  const std::string big = wide + "\n" + rule + "\n";
  const ParsedWindow w = action_window(big);
  auto m = table::table_at(w, 0);
  ASSERT_TRUE(m);
  // The table already has the largest number of columns a resize allows, and index columns appends
  // one more.
  EXPECT_TRUE(table::apply_table_action(*m, w, 2, 2, {3, 0, columns, 0}));
}

TEST(TableActions, AWindowWithoutItsOuterPrefixRefuses) {
  // The model read where the quote's markers are shown, the action run on a window that starts
  // inside a quote it does not show.
  const std::string text = "| a |\n| --- |\n";
  auto model = table::table_at(action_window(text), 0);
  ASSERT_TRUE(model);
  // The table is the same text, but the window says it begins inside a quote, so new lines would
  // need a prefix that the window does not show.
  const ParsedWindow inside = action_window(text, 0, {{WindowContainer::Kind::Quote}});
  auto out = table::apply_table_action(*model, inside, 2, 2, {0, 0, 0, 0});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), EditWindowError::context(kova::table_insert::kMissingContainerPrefix));
}

}  // namespace
