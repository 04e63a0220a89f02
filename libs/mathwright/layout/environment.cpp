// Environments: matrices, cases, arrays and the align family.
#include "layout/engine.h"
#include "layout/walk.h"

namespace kova::mathwright::engine {
namespace {

// Converts num/den printer's points into em by dividing by the formula's em size, so em_size_pt
// must not be zero. With the default 12 pt em, points(ctx, 12) is 1 em and points(ctx, 72, 5),
// which is 14.4 pt, is 1.2 em.
Dimension points(const LayoutContext& ctx, int64_t num, int64_t den = 1) {
  return dim::div(dim::normalise(num, den), ctx.em_size_pt);
}

// Vertical space for a stack is carried as depth on an otherwise empty box, placed between two
// rows before the list is packed.
MathBox spacer(Dimension depth) {
  MathBox e = empty_box();
  e.depth = depth;
  return e;
}

// Grows a short row with empty boxes; a row already longer than `columns` is left as it is.
void pad_row(std::vector<MathBox>& row, size_t columns) {
  while (row.size() < columns) row.push_back(empty_box());
}

// Takes the widest natural width per column. Short rows add nothing, cells past `columns` are
// ignored, and a column without cells stays at zero.
std::vector<Dimension> column_widths(const std::vector<std::vector<MathBox>>& rows, size_t columns) {
  std::vector<Dimension> w(columns, kZero);
  for (const auto& r : rows)
    for (size_t i = 0; i < r.size() && i < columns; ++i)
      if (dim::less(w[i], r[i].width)) w[i] = r[i].width;
  return w;
}

size_t widest(const std::vector<std::vector<MathBox>>& rows) {
  size_t n = 0;
  for (const auto& r : rows) n = std::max(n, r.size());
  return n;
}

// Takes the next finished child's box, or records the error.
bool take(LayoutContext& ctx, std::optional<MathError>& err, MathBox& out) {
  // Children are handed out in the order the walk finished them, so each layout here must take
  // them in exactly that order and number. On failure `out` is untouched and the caller returns
  // the recorded error.
  auto b = engine_walk::take_child_box(ctx);
  if (!b) {
    err = std::move(b.error());
    return false;
  }
  out = std::move(b.value());
  return true;
}

// Scans every row up front, so an unsupported row is reported before the caller takes a child or a
// number.
std::optional<MathError> cell_rows_only(const node::Matrix& m) {
  for (const MatrixRow& r : m.rows) {
    if (r.kind == MatrixRow::Kind::Hline) return MathError::unsupported("hline in this environment");
    if (r.kind == MatrixRow::Kind::Intertext) return MathError::unsupported("intertext in this environment");
  }
  return std::nullopt;
}

// The next equation number as a box, or nothing.
Result<std::optional<MathBox>, MathError> next_number(LayoutContext& ctx) {
  // The cursor moves on even when the entry is empty or past the end, so an unnumbered row still
  // uses up its place and later rows keep their own numbers.
  const size_t at = ctx.tag_cursor++;
  if (at >= ctx.numbering.numbers.size() || !ctx.numbering.numbers[at]) return std::optional<MathBox>{};
  auto t = layout_text_run(ctx, *ctx.numbering.numbers[at], kText);
  if (!t) return t.error();
  return std::optional<MathBox>(std::move(*t->box));
}

// Interline rule: baselineskip less the neighbours' extents, lineskip when below the limit.
std::vector<Dimension> interline_gaps(const std::vector<MathBox>& rows, Dimension skip, Dimension limit,
                                      Dimension lineskip) {
  return array_row_gaps(rows, skip, limit, lineskip);
}

SlotResult fenced_stack(LayoutContext& ctx, std::vector<MathBox> rows, Dimension skip, Dimension limit,
                        Dimension lineskip, std::optional<char32_t> left, std::optional<char32_t> right,
                        MathStyle style) {
  // The gaps are read from the row boxes, so this must come before the rows are moved into the
  // stack.
  const std::vector<Dimension> gaps = interline_gaps(rows, skip, limit, lineskip);
  MathBox stack = layout_substack(ctx, std::move(rows), gaps, style);
  auto wrapped = wrap_matrix_delimiters(ctx, std::move(stack), left, right, style);
  if (!wrapped) return wrapped.error();
  return LayoutResult{std::move(wrapped.value()), kInner};
}

// Rebuilds the grid from the flat sequence of finished children, row by row, then sets it with
// struts and common column widths and adds the fences chosen by the environment.
SlotResult matrix_family(LayoutContext& ctx, const node::Matrix& m, MathStyle style) {
  if (auto e = cell_rows_only(m)) return *e;
  std::optional<MathError> err;
  std::vector<std::vector<MathBox>> cells;
  for (const MatrixRow& r : m.rows) {
    std::vector<MathBox> row;
    for (size_t i = 0; i < r.cells.size(); ++i) {
      MathBox b;
      if (!take(ctx, err, b)) return *err;
      row.push_back(std::move(b));
    }
    cells.push_back(std::move(row));
  }
  const size_t columns = widest(cells);
  const std::vector<Dimension> widths = column_widths(cells, columns);
  const bool cases = m.env == EnvKind::cases;
  // Strut size per row: 14.4 pt for cases, 12 pt for the others. The strut sets a row's least
  // height and depth, so rows of small symbols stay evenly spaced.
  const Dimension distance = cases ? points(ctx, 72, 5) : points(ctx, 12);
  const Dimension gap = cases ? dim::from_integer(1) : points(ctx, 10);
  std::vector<MathBox> rows;
  array_rows(cases ? RowBuilder::Left : RowBuilder::Centered, std::move(cells), columns, widths, gap, distance, rows);
  // Both tables are indexed by the EnvKind value less one, so the order of that enum's values 1 to
  // 6 must match them. Reordering the enum changes fences without a compile error.
  static constexpr char32_t kLeft[] = {U'(', U'[', U'|', 0x2016, U'{', U'{'};
  static constexpr char32_t kRight[] = {U')', U']', U'|', 0x2016, U'}', 0};
  std::optional<char32_t> left, right;
  const size_t kind = static_cast<size_t>(m.env);
  // A kind outside 1 to 6 gets no fences, and a zero in the right table leaves that side open.
  if (kind >= 1 && kind <= 6) {
    left = kLeft[kind - 1];
    if (kRight[kind - 1]) right = kRight[kind - 1];
  }
  // With 12 pt struts, rows no larger than the strut leave 12 - 3.6 - 8.4 = 0 pt, which is not
  // below the zero limit, so no gap is added. The cases struts give 12 - 4.32 - 10.08 = -2.4 pt,
  // so the 1 pt lineskip applies.
  return fenced_stack(ctx, std::move(rows), points(ctx, 12), kZero, points(ctx, 1), left, right, style);
}

SlotResult aligned(LayoutContext& ctx, const node::Matrix& m, MathStyle style) {
  std::optional<MathError> err;
  std::vector<std::vector<MathBox>> cells;
  for (const MatrixRow& r : m.rows) {
    std::vector<MathBox> row;
    for (size_t i = 0; i < r.cells.size(); ++i) {
      MathBox b;
      if (!take(ctx, err, b)) return *err;
      // Each odd cell comes as three children: the cell itself, then two measuring boxes. Both
      // must be taken even if no space results, or every later cell would receive the wrong box.
      if (i % 2 == 1) {
        // A right-hand member is spaced as if something stood on its left.
        MathBox alone, led;
        if (!take(ctx, err, alone) || !take(ctx, err, led)) return *err;
        // The lead is the extra width of `led` over `alone`: widths of 0.78 and 0.5 em give a kern
        // of 0.28 em before the cell. A negative difference counts as zero.
        Dimension lead = dim::sub(led.width, alone.width);
        if (dim::less(lead, kZero)) lead = kZero;
        if (!lead.is_zero()) b = kern_before(std::move(b), lead);
      }
      row.push_back(std::move(b));
    }
    cells.push_back(std::move(row));
  }
  const size_t columns = widest(cells);
  const std::vector<Dimension> widths = column_widths(cells, columns);
  std::vector<MathBox> rows;
  array_rows(RowBuilder::Pairs, std::move(cells), columns, widths, points(ctx, 10), points(ctx, 12), rows);
  // Rows no larger than the 12 pt strut leave 15 - 12 = 3 pt, which meets the limit and is kept. A
  // row 1 pt deeper would leave 2 pt, so the 4 pt lineskip is used instead.
  return fenced_stack(ctx, std::move(rows), points(ctx, 15), points(ctx, 3), points(ctx, 4), std::nullopt,
                      std::nullopt, style);
}

// Works in passes because rules need finished measurements: collect the rows, settle the column
// list, measure the columns, sum the full width, then build the stack.
SlotResult array(LayoutContext& ctx, const node::Matrix& m, MathStyle style) {
  const MathConstants& c = ctx.constants;
  const Dimension scale = dim::style_scale(c, style);
  const Dimension rule = dim::mul(c.fractionRuleThickness, scale);
  const Dimension gap = dim::mul(dim::mu_to_em(c, style), dim::from_integer(10));
  const Dimension row_spacer = dim::div(dim::mul(c.quad, scale), dim::from_integer(5));
  std::optional<MathError> err;
  struct Item {
    RowEntry::Kind kind;
    std::vector<MathBox> cells;  // Cells; Intertext holds its one box here
  };
  std::vector<Item> items;
  size_t cell_count = 0;
  for (const MatrixRow& r : m.rows) {
    Item it{RowEntry::Kind::HLine, {}};
    if (r.kind == MatrixRow::Kind::Intertext) {
      it.kind = RowEntry::Kind::Intertext;
      MathBox b;
      // Without a body no child is taken, yet the empty box is still stored, because the stacking
      // loop reads cells[0] of every intertext item.
      if (r.body) {
        if (!take(ctx, err, b)) return *err;
      }
      it.cells.push_back(std::move(b));
    } else if (r.kind == MatrixRow::Kind::Cells) {
      it.kind = RowEntry::Kind::Cells;
      for (size_t i = 0; i < r.cells.size(); ++i) {
        MathBox b;
        if (!take(ctx, err, b)) return *err;
        it.cells.push_back(std::move(b));
      }
      cell_count = std::max(cell_count, it.cells.size());
    }
    items.push_back(std::move(it));
  }
  std::vector<ColumnAlign> entries = m.columns;
  if (entries.empty()) entries.assign(cell_count, ColumnAlign::centre);
  // `real` counts the columns that hold cells, leaving out vertical rules. If rows have more cells
  // than the column list provides for, centred columns are appended until they fit.
  size_t real = 0;
  for (ColumnAlign a : entries) real += a != ColumnAlign::rule;
  while (real < cell_count) entries.push_back(ColumnAlign::centre), ++real;
  // After this each cell row holds exactly `real` cells, which the unchecked it.cells[k] reads
  // below depend on.
  for (Item& it : items)
    if (it.kind == RowEntry::Kind::Cells) pad_row(it.cells, real);

  std::vector<Dimension> widths(entries.size(), kZero);
  // `e` walks all column entries while `k` walks cells and skips rules. For rule, centre, rule,
  // right, entry 1 reads cell 0 and entry 3 reads cell 1.
  for (size_t e = 0, k = 0; e < entries.size(); ++e) {
    if (entries[e] == ColumnAlign::rule) {
      widths[e] = rule;
      continue;
    }
    for (const Item& it : items)
      if (it.kind == RowEntry::Kind::Cells && dim::less(widths[e], it.cells[k].width)) widths[e] = it.cells[k].width;
    ++k;
  }
  Dimension total = kZero;
  for (size_t e = 0; e < entries.size(); ++e) {
    total = dim::add(total, widths[e]);
    // This must use the same gap condition as the row building below, or horizontal rules would
    // not match the rows' width. Two columns of 1 and 2 em total 3 em plus the gap; with a rule
    // between them, 3 em plus the rule's thickness.
    if (e > 0 && entries[e] != ColumnAlign::rule && entries[e - 1] != ColumnAlign::rule) total = dim::add(total, gap);
  }

  std::vector<MathBox> stack;
  bool after_rule = false;
  for (Item& it : items) {
    if (it.kind == RowEntry::Kind::HLine) {
      stack.push_back(rule_box(total, rule, kZero));
      after_rule = true;
      continue;
    }
    // Cells directly after a horizontal rule sit against it without a spacer, and a rule itself
    // gets none before it. Intertext after a rule is still set apart.
    if (!stack.empty() && !(it.kind == RowEntry::Kind::Cells && after_rule)) stack.push_back(spacer(row_spacer));
    after_rule = false;
    if (it.kind == RowEntry::Kind::Intertext) {
      stack.push_back(std::move(it.cells[0]));
      continue;
    }
    // The row's largest height and depth are found first so that its vertical rules span the
    // tallest and deepest cell.
    Dimension h = kZero, d = kZero;
    for (const MathBox& b : it.cells) h = max_dim(h, b.height), d = max_dim(d, b.depth);
    std::vector<MathBox> parts;
    for (size_t e = 0, k = 0; e < entries.size(); ++e) {
      if (entries[e] == ColumnAlign::rule) {
        parts.push_back(rule_box(rule, h, d));
        continue;
      }
      if (e > 0 && entries[e - 1] != ColumnAlign::rule) parts.push_back(kern_box(gap));
      // The enum value is passed straight on as the alignment code, so ColumnAlign must keep 0 for
      // left, 1 for centre and 2 for right.
      parts.push_back(align_cell(clone_box_tree(it.cells[k++]), widths[e], static_cast<uint8_t>(entries[e])));
    }
    stack.push_back(hpack(std::move(parts)));
  }
  return LayoutResult{vpack(std::move(stack)), kInner};
}

SlotResult gather(LayoutContext& ctx, const node::Matrix& m) {
  std::optional<MathError> err;
  struct Item {
    bool text;
    MathBox box;
  };
  std::vector<Item> items;
  Dimension w = kZero;
  for (const MatrixRow& r : m.rows) {
    if (r.kind == MatrixRow::Kind::Hline) return MathError::unsupported("hline in gather");
    Item it{r.kind == MatrixRow::Kind::Intertext, {}};
    if (!take(ctx, err, it.box)) return *err;
    // Intertext is left out of the common width, so a long sentence does not move the centre of
    // the equations.
    if (!it.text) w = max_dim(w, it.box.width);
    items.push_back(std::move(it));
  }
  std::vector<MathBox> stack;
  const Dimension row_spacer = dim::div(ctx.constants.quad, dim::from_integer(5));
  for (Item& it : items) {
    if (!stack.empty()) stack.push_back(spacer(row_spacer));
    if (it.text) {
      stack.push_back(std::move(it.box));
      continue;
    }
    MathBox row = center_box(clone_box_tree(it.box), w);
    // Only equation rows draw a number; intertext skips this step. The row is centred before the
    // number is joined, so the number's width does not affect the centring.
    auto number = next_number(ctx);
    if (!number) return number.error();
    stack.push_back(join_optional_box(ctx, std::move(row), std::move(number.value()), kDisplay));
  }
  return LayoutResult{vpack(std::move(stack)), kInner};
}

SlotResult multline(LayoutContext& ctx, const node::Matrix& m) {
  if (auto e = cell_rows_only(m)) return *e;
  std::optional<MathError> err;
  std::vector<MathBox> rows;
  Dimension w = kZero;
  for (size_t i = 0; i < m.rows.size(); ++i) {
    MathBox b;
    if (!take(ctx, err, b)) return *err;
    w = max_dim(w, b.width);
    rows.push_back(std::move(b));
  }
  const Dimension row_spacer = dim::div(dim::style_em(ctx.constants, kDisplay), dim::from_integer(5));
  std::vector<MathBox> stack;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) stack.push_back(spacer(row_spacer));
    // The first row goes left, the last right and those between are centred, so four rows get 0,
    // 1, 1, 2. A single row counts as first and stays left.
    const uint8_t alignment = i == 0 ? 0 : i + 1 == rows.size() ? 2 : 1;
    stack.push_back(align_cell(std::move(rows[i]), w, alignment));
  }
  MathBox body = vpack(std::move(stack));
  // One number serves the whole stack, drawn after all rows are packed and set beside the body as
  // a unit.
  auto number = next_number(ctx);
  if (!number) return number.error();
  return LayoutResult{join_optional_box(ctx, std::move(body), std::move(number.value()), kDisplay), kInner};
}

// Takes a single child and a single number, and leaves the style of the child as the walk laid it
// out.
SlotResult equation(LayoutContext& ctx, const node::Matrix& m) {
  if (auto e = cell_rows_only(m)) return *e;
  std::optional<MathError> err;
  MathBox b;
  if (!take(ctx, err, b)) return *err;
  auto number = next_number(ctx);
  if (!number) return number.error();
  return LayoutResult{join_optional_box(ctx, std::move(b), std::move(number.value()), kDisplay), kInner};
}

}  // namespace

// An invisible zero-width box splitting the distance 7 to 3 about the baseline: 12 pt gives 8.4 pt
// of height and 3.6 pt of depth.
MathBox array_strut(Dimension distance) {
  return rule_box(kZero, dim::mul(distance, dim::normalise(7, 10)), dim::mul(distance, dim::normalise(3, 10)));
}

void array_rows(RowBuilder builder, std::vector<std::vector<MathBox>> rows, size_t columns,
                const std::vector<Dimension>& widths, Dimension gap, Dimension distance, std::vector<MathBox>& out) {
  for (auto& row : rows) {
    pad_row(row, columns);
    std::vector<MathBox> parts;
    parts.push_back(array_strut(distance));
    for (size_t i = 0; i < row.size(); ++i) {
      uint8_t alignment = 1;
      bool gap_before = i != 0;
      if (builder == RowBuilder::Pairs) {
        // Even columns align right and odd ones left, so the two halves of a pair meet without a
        // gap. The gap comes before columns 2, 4 and so on, separating the pairs.
        alignment = i % 2 == 0 ? 2 : 0;
        gap_before = i % 2 == 0 && i != 0;
      } else if (builder == RowBuilder::Left) {
        alignment = 0;
      }
      if (gap_before) parts.push_back(kern_box(gap));
      parts.push_back(align_cell(std::move(row[i]), i < widths.size() ? widths[i] : kZero, alignment));
    }
    out.push_back(hpack(std::move(parts)));
  }
}

MathBox layout_substack(const LayoutContext& ctx, std::vector<MathBox> rows, const std::vector<Dimension>& gaps,
                        MathStyle style) {
  // Besides giving an empty result, this guards the reserve below, where 2 * 0 - 1 would wrap
  // round to a huge unsigned size.
  if (rows.empty()) return empty_box();
  std::vector<MathBox> list;
  list.reserve(2 * rows.size() - 1);
  for (size_t i = 0; i < rows.size(); ++i) {
    // gaps[i - 1] belongs between rows i - 1 and i; a missing or zero gap adds no spacer.
    if (i >= 1 && i - 1 < gaps.size() && !gaps[i - 1].is_zero()) list.push_back(spacer(gaps[i - 1]));
    list.push_back(std::move(rows[i]));
  }
  MathBox stack = vpack(std::move(list));
  const Dimension a = dim::mul(ctx.constants.axisHeight, dim::style_scale(ctx.constants, style));
  // Moves the stack's middle onto the axis. Height 3, depth 1 and axis 0.25 give a shift of 0.25 -
  // 1 = -0.75, so the stack reaches from 2.25 above the baseline to 1.75 below, with its middle at
  // 0.25.
  stack.shift = dim::sub(a, dim::div(dim::sub(stack.height, stack.depth), dim::from_integer(2)));
  return stack;
}

BoxResult wrap_matrix_delimiters(const LayoutContext& ctx, MathBox body, std::optional<char32_t> left,
                                 std::optional<char32_t> right, MathStyle style) {
  const Dimension a = dim::mul(ctx.constants.axisHeight, dim::style_scale(ctx.constants, style));
  auto floored = [](Dimension x) { return dim::less(kZero, x) ? x : kZero; };
  // The fence must cover the body where it actually sits, so the shift is added to the height and
  // taken from the depth. The floor handles a body lying wholly on one side of the baseline, where
  // one extent would be negative.
  const Dimension h = floored(dim::add(body.height, body.shift));
  const Dimension d = floored(dim::sub(body.depth, body.shift));
  const Dimension target = delimiter_size(ctx, h, d, a);
  std::vector<MathBox> list;
  list.reserve(3);
  auto fence = [&](char32_t ch) -> std::optional<MathError> {
    auto g = stretch_glyph(ctx, ch, target, style);
    if (!g) return g.error();
    // Each fence is centred on the axis from its own extents, since the glyph found may not have
    // exactly the target size.
    g->shift = dim::sub(a, dim::div(dim::sub(g->height, g->depth), dim::from_integer(2)));
    list.push_back(std::move(g.value()));
    return std::nullopt;
  };
  if (left)
    if (auto e = fence(*left)) return *e;
  list.push_back(std::move(body));
  if (right)
    if (auto e = fence(*right)) return *e;
  return layout_delimited_pair(std::move(list));
}

// Sets the tag one em of the given style to the right of the row; without a tag the row comes back
// unchanged.
MathBox join_optional_box(const LayoutContext& ctx, MathBox row, std::optional<MathBox> tag, MathStyle style) {
  if (!tag) return row;
  std::vector<MathBox> parts;
  parts.push_back(std::move(row));
  parts.push_back(kern_box(dim::style_em(ctx.constants, style)));
  parts.push_back(std::move(*tag));
  return hpack(std::move(parts));
}

SlotResult layout_environment_rows(const LayoutContext& ctx, std::vector<std::vector<MathBox>> rows,
                                   std::vector<std::optional<MathBox>> tags, std::vector<RowEntry> entries,
                                   size_t columns, MathStyle style, bool numbering) {
  const std::vector<Dimension> widths = column_widths(rows, columns);
  const Dimension em = dim::style_em(ctx.constants, style);
  const Dimension row_gap = dim::div(em, dim::from_integer(5));
  std::vector<MathBox> list;
  // `r` counts cell rows only, not entries, and indexes both `rows` and `tags`. Intertext must not
  // advance it, or later rows would get the wrong cells and tags.
  size_t r = 0;
  for (RowEntry& e : entries) {
    if (e.kind == RowEntry::Kind::HLine) return MathError::unsupported("hline in align");
    if (!list.empty()) list.push_back(spacer(row_gap));
    if (e.kind == RowEntry::Kind::Intertext) {
      list.push_back(e.box ? std::move(*e.box) : empty_box());
      continue;
    }
    std::vector<MathBox> cells;
    // A cell entry with no matching row yields a row of empty cells, still aligned to the column
    // widths.
    if (r < rows.size())
      for (const MathBox& c : rows[r]) cells.push_back(clone_box_tree(c));
    pad_row(cells, columns);
    std::vector<MathBox> parts;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i % 2 == 0 && i != 0) parts.push_back(kern_box(em));
      parts.push_back(align_cell(std::move(cells[i]), i < widths.size() ? widths[i] : kZero, i % 2 == 0 ? 2 : 0));
    }
    MathBox row_box = hpack(std::move(parts));
    // Tags arrive ready made from the caller, so this path does not touch the numbering cursor
    // that gather, multline and equation advance.
    if (numbering) {
      std::optional<MathBox> tag;
      if (r < tags.size() && tags[r]) tag = clone_box_tree(*tags[r]);
      row_box = join_optional_box(ctx, std::move(row_box), std::move(tag), style);
    }
    list.push_back(std::move(row_box));
    ++r;
  }
  return LayoutResult{vpack(std::move(list)), kInner};
}

SlotResult layout_array(LayoutContext& ctx, const node::Matrix& m, MathStyle style) {
  // An environment without rows returns before any handler runs, so no child is taken and no
  // equation number is used up.
  if (m.rows.empty()) return LayoutResult{empty_box(), kInner};
  switch (m.env) {
    case EnvKind::array: return array(ctx, m, style);
    case EnvKind::aligned: return aligned(ctx, m, style);
    case EnvKind::gather: return gather(ctx, m);
    case EnvKind::multline: return multline(ctx, m);
    case EnvKind::equation: return equation(ctx, m);
    case EnvKind::align: case EnvKind::split:
      // The walk lays these out row by row; reaching here is a walk fault.
      return MathError::unsupported("internal: align row");
    // Every other kind is set as a matrix, with fences or without according to the tables there.
    default: return matrix_family(ctx, m, style);
  }
}

}  // namespace kova::mathwright::engine
