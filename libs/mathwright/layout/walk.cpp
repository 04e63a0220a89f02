/*
 * Lays out a formula tree with an explicit stack of frames in place of recursion. Visiting a node
 * pushes a frame that will finish it and, above that, frames for its children, so the children's
 * results reach the result stack first. Finishing moves those results into the context's slot
 * queue, from which node layout takes them one by one, so the order in which child tasks are
 * queued must be the order in which they are taken. The align and split environments, and aligned
 * ones with rule or text rows, bypass this scheme and are built row by row. The entry point
 * prepares the context, numbers the equations, runs the walk and checks the size of the finished
 * box.
 */
#include "layout/walk.h"

#include <algorithm>
#include <cassert>

#include "layout/engine.h"

namespace kova::mathwright::engine_walk {
namespace {

// Marks a list as in use for one operation.
class Exclusive {
 public:
  // The assert vanishes in builds with NDEBUG, where an overlap goes unnoticed. The flag is held
  // by reference, so it has to outlive the guard.
  explicit Exclusive(AccessFlag& f) : flag_(f) {
    assert(!flag_.taken && "overlapping use of a layout list");
    flag_.taken = true;
  }
  // Runs on early error returns too, so a failed take does not leave the list marked as in use.
  ~Exclusive() { flag_.taken = false; }
  Exclusive(const Exclusive&) = delete;
  Exclusive& operator=(const Exclusive&) = delete;

 private:
  AccessFlag& flag_;
};

// The task keeps only the pointer, so the node has to stay alive and in place until its frames
// have run.
WalkTask tree_task(const MathNode* n, MathStyle s) { return {WalkTask::Source::Tree, n, 0, s}; }
WalkTask arena_task(size_t index, MathStyle s) { return {WalkTask::Source::Arena, nullptr, index, s}; }
// The style is a filler: a copied result already has its box and class, and the copy step reads
// only the index.
WalkTask copy_task(size_t back) { return {WalkTask::Source::CopyOfResult, nullptr, back, kDisplay}; }

bool has_rule_or_text_row(const node::Matrix& m) {
  for (const MatrixRow& r : m.rows)
    if (r.kind != MatrixRow::Kind::Cells) return true;
  return false;
}

// Queues an environment's children row by row, left to right. Rules queue nothing, so they have no
// slot in the queue either.
void environment_tasks(LayoutContext& ctx, const node::Matrix& m, MathStyle s, std::vector<WalkTask>& tasks) {
  switch (m.env) {
    case EnvKind::matrix: case EnvKind::pmatrix: case EnvKind::bmatrix: case EnvKind::vmatrix:
    case EnvKind::Vmatrix: case EnvKind::Bmatrix: case EnvKind::cases:
      if (has_rule_or_text_row(m)) return;  // the environment's layout reports it
      for (const MatrixRow& r : m.rows)
        for (const MathNode& c : r.cells) tasks.push_back(tree_task(&c, kText));
      return;
    case EnvKind::array:
      // Unlike the matrix family above, which sets cells in text style, array cells keep the style
      // of their surroundings.
      for (const MatrixRow& r : m.rows) {
        if (r.kind == MatrixRow::Kind::Intertext) {
          // An intertext row without a body queues no task, so no slot is filled for it.
          if (r.body) tasks.push_back(tree_task(r.body.get(), kText));
        } else if (r.kind == MatrixRow::Kind::Cells) {
          for (const MathNode& c : r.cells) tasks.push_back(tree_task(&c, s));
        }
      }
      return;
    case EnvKind::aligned:
      // During a walk only environments made purely of cell rows get here, since the others are
      // laid out by rows. Even columns give one result and odd ones three: a row of four cells
      // gives 1 + 3 + 1 + 3 = 8.
      for (const MatrixRow& r : m.rows)
        for (size_t i = 0; i < r.cells.size(); ++i) {
          // The task carries both the original cell and the arena index of its copy behind an
          // empty group, because finish_pair lays out the two from the same item results.
          if (i % 2 == 1)
            tasks.push_back({WalkTask::Source::AlignedPair, &r.cells[i],
                             push_pending_result(ctx, clone_node_list(r.cells[i])), kDisplay});
          else
            tasks.push_back(tree_task(&r.cells[i], kDisplay));
        }
      return;
    case EnvKind::gather:
      for (const MatrixRow& r : m.rows) {
        if (r.kind == MatrixRow::Kind::Intertext) {
          if (r.body) tasks.push_back(tree_task(r.body.get(), kText));
        } else if (r.kind == MatrixRow::Kind::Cells) {
          // Makes one task per cell row, even for a row without cells, so results and cell rows
          // stay in step.
          push_list_tasks(ctx, r.cells, tasks);
        }
      }
      return;
    case EnvKind::multline:
      if (has_rule_or_text_row(m)) return;
      for (const MatrixRow& r : m.rows) push_list_tasks(ctx, r.cells, tasks);
      return;
    case EnvKind::equation: {
      if (has_rule_or_text_row(m)) return;
      size_t cells = 0;
      const MathNode* only = nullptr;
      // Counts cells over the rows together. A sole cell can be laid out straight from the tree,
      // without cloning.
      for (const MatrixRow& r : m.rows)
        for (const MathNode& c : r.cells) ++cells, only = &c;
      if (cells == 1) {
        tasks.push_back(tree_task(only, kDisplay));
        return;
      }
      NodeList joined;
      for (const MatrixRow& r : m.rows)
        for (size_t i = 0; i < r.cells.size(); ++i) {
          // The quad goes between cells of one row but not between rows: rows {a, b} and {c}
          // become a, quad, b, c. With no cells at all the joined row is empty and still gives one
          // result.
          if (i > 0) joined.push_back(node::Space{SpaceKind::quad, {}});
          joined.push_back(r.cells[i].clone_tree());
        }
      tasks.push_back(arena_task(push_pending_result(ctx, row(std::move(joined))), kDisplay));
      return;
    }
    // Nothing to queue: visit turns these two into an AlignRows frame before it would ask for
    // child tasks.
    case EnvKind::align: case EnvKind::split: return;
  }
}

}  // namespace

// The cursor moves only on success. Running out of slots means that node layout asked for more
// children than child_tasks queued, and it is reported as an error instead of reading past the
// end.
Result<LayoutResult, MathError> take_child(LayoutContext& ctx) {
  Exclusive guard(ctx.slots_flag);
  if (ctx.cursor >= ctx.slots.size()) return MathError::unsupported("internal: layout child missing");
  LayoutResult out = std::move(ctx.slots[ctx.cursor]);
  // Moving from the result leaves its optional engaged around a moved-from box, so the slot is
  // given a definite value until install clears the queue.
  ctx.slots[ctx.cursor] = LayoutResult{engine::empty_box(), kNoClass};
  ++ctx.cursor;
  return out;
}

// The pointer refers into the slot queue: taking that child replaces what it points at, and the
// next install makes it dangle.
const LayoutResult* peek_child(const LayoutContext& ctx, size_t ahead) {
  // Testing the cursor first keeps the unsigned subtraction from wrapping, and comparing with the
  // remainder avoids overflow in cursor + ahead. With 5 slots and the cursor at 3, ahead may be 0
  // or 1, and 2 gives null.
  if (ctx.cursor >= ctx.slots.size() || ahead >= ctx.slots.size() - ctx.cursor) return nullptr;
  return &ctx.slots[ctx.cursor + ahead];
}

// A child that finished without a box counts as an empty one, so callers need to handle only the
// error.
Result<MathBox, MathError> take_child_box(LayoutContext& ctx) {
  auto r = take_child(ctx);
  if (!r) return r.error();
  if (!r->box) return engine::empty_box();
  return std::move(*r->box);
}

// The flag must match the condition under which child_tasks queued the child. Otherwise each later
// take is off by one slot.
Result<std::optional<MathBox>, MathError> take_optional_child_box(LayoutContext& ctx, bool present) {
  if (!present) return std::optional<MathBox>();
  auto b = take_child_box(ctx);
  if (!b) return b.error();
  return std::optional<MathBox>(std::move(b.value()));
}

// Both the end of the run and a failure return nothing, so a caller has to look at the error after
// its loop. The count drops before the take, so a failed child counts as used.
std::optional<MathBox> next_child_box(LayoutContext& ctx, size_t& remaining, std::optional<MathError>& error) {
  if (remaining == 0) return std::nullopt;
  --remaining;
  auto b = take_child_box(ctx);
  if (!b) {
    error = std::move(b.error());
    return std::nullopt;
  }
  return std::move(b.value());
}

// Nodes are held through unique_ptr, so their addresses stay put when the arena vector grows, and
// pointers from arena_node survive later pushes.
size_t push_pending_result(LayoutContext& ctx, MathNode node) {
  Exclusive guard(ctx.arena_flag);
  ctx.arena.push_back(std::make_unique<MathNode>(std::move(node)));
  return ctx.arena.size() - 1;
}

const MathNode* arena_node(LayoutContext& ctx, size_t index) {
  Exclusive guard(ctx.arena_flag);
  return index < ctx.arena.size() ? ctx.arena[index].get() : nullptr;
}

// Queues exactly one task for any number of nodes. Several nodes have to be cloned because a row
// owns its children while the source is const; zero nodes become an empty row.
void push_list_tasks(LayoutContext& ctx, const NodeList& nodes, std::vector<WalkTask>& tasks) {
  if (nodes.size() == 1) {
    tasks.push_back(tree_task(&nodes[0], kDisplay));
    return;
  }
  NodeList copies;
  copies.reserve(nodes.size());
  for (const MathNode& n : nodes) copies.push_back(n.clone_tree());
  tasks.push_back(arena_task(push_pending_result(ctx, row(std::move(copies))), kDisplay));
}

// A row of x, y becomes a row of empty, x, y, and a lone x becomes a row of empty, x. finish_pair
// builds its slots to this shape, one for the empty group and one per item, so the two must change
// together.
MathNode clone_node_list(const MathNode& node) {
  NodeList items;
  items.push_back(row({}));
  if (node.is<node::Row>()) {
    for (const MathNode& c : node.as<node::Row>().children) items.push_back(c.clone_tree());
  } else {
    items.push_back(node.clone_tree());
  }
  return row(std::move(items));
}

// Queues the base, then the superscript, then the subscript, and leaves out a script that is null.
// The base is not tested here: a null one ends the walk with an error when it is visited.
void push_script_tasks(MathStyle s, const MathNode* base, const MathNode* sub, const MathNode* sup,
                       std::vector<WalkTask>& tasks) {
  tasks.push_back(tree_task(base, s));
  if (sup) tasks.push_back(tree_task(sup, style::crampedscript(s)));
  if (sub) tasks.push_back(tree_task(sub, style::script(s)));
}

void push_fraction_tasks(MathStyle s, bool display_upper, const MathNode* lower, const MathNode* upper,
                         std::vector<WalkTask>& tasks) {
  if (upper)
    tasks.push_back(tree_task(upper, display_upper && s <= kDisplayCramped ? style::script(s)
                                                                          : style::crampedscript(s)));
  if (lower) tasks.push_back(tree_task(lower, style::script(s)));
}

// Walks nested runs with a stack of positions. For pieces x, {y}, z it queues x, pauses the outer
// run to queue y, then resumes it at z. Pieces that are neither math nor a nested run queue
// nothing.
void push_row_tasks(const TextRun& run, MathStyle s, std::vector<WalkTask>& tasks) {
  struct Range {
    const std::vector<TextPiece>* pieces;
    size_t pos;
  };
  std::vector<Range> stack{{&run.pieces, 0}};
  while (!stack.empty()) {
    Range& top = stack.back();
    if (top.pos == top.pieces->size()) {
      stack.pop_back();
      continue;
    }
    // The position advances before anything is pushed, because a push may reallocate the stack and
    // invalidate `top`. The piece itself lies in the tree and stays valid.
    const TextPiece& p = (*top.pieces)[top.pos++];
    if (p.kind == TextPiece::Kind::Math && p.math) {
      tasks.push_back(tree_task(p.math.get(), s));
    } else if (p.kind == TextPiece::Kind::Nested && p.run) {
      stack.push_back({&p.run->pieces, 0});
    }
  }
}

// An aligned environment of cells only goes through child_tasks, with its paired right-hand cells.
// One rule or text row is enough to switch it to the row-by-row path.
bool walk_lays_out_rows(const node::Matrix& m) {
  return m.env == EnvKind::align || m.env == EnvKind::split || (m.env == EnvKind::aligned && has_rule_or_text_row(m));
}

void child_tasks(LayoutContext& ctx, const MathNode& n, MathStyle s, std::vector<WalkTask>& tasks) {
  // Absent parts queue nothing, so node layout has to test the same pointer before it takes the
  // matching slot.
  auto add = [&](const NodePtr& p, MathStyle st) {
    if (p) tasks.push_back(tree_task(p.get(), st));
  };
  switch (n.kind()) {
    case NodeKind::Frac: {
      const auto& f = n.as<node::Frac>();
      // The fraction's own style is settled before its parts are. A dfrac inside a script counts
      // as display, so its numerator is set in text style, while a tfrac counts as text and its
      // numerator drops to script style.
      const MathStyle e = style::fraction(f.style, s);
      add(f.num, e <= kDisplayCramped ? kText : style::script(e));
      add(f.den, e <= kDisplayCramped ? kTextCramped : style::crampedscript(e));
      break;
    }
    case NodeKind::Sqrt:
      add(n.as<node::Sqrt>().body, style::cramped(s));
      add(n.as<node::Sqrt>().index, kScriptScript);
      break;
    case NodeKind::Sup: {
      const auto& x = n.as<node::Sup>();
      push_script_tasks(s, x.base.get(), nullptr, x.sup.get(), tasks);
      break;
    }
    case NodeKind::Sub: {
      const auto& x = n.as<node::Sub>();
      push_script_tasks(s, x.base.get(), x.sub.get(), nullptr, tasks);
      break;
    }
    case NodeKind::SubSup: {
      const auto& x = n.as<node::SubSup>();
      push_script_tasks(s, x.base.get(), x.sub.get(), x.sup.get(), tasks);
      break;
    }
    case NodeKind::Delim: add(n.as<node::Delim>().body, s); break;
    case NodeKind::Row:
      for (const MathNode& c : n.as<node::Row>().children) tasks.push_back(tree_task(&c, s));
      break;
    case NodeKind::Matrix: environment_tasks(ctx, n.as<node::Matrix>(), s, tasks); break;
    case NodeKind::Substack:
      // Lines are set in script style whatever style surrounds the substack.
      for (const MathNode& c : n.as<node::Substack>().lines) tasks.push_back(tree_task(&c, kScript));
      break;
    case NodeKind::Tag: add(n.as<node::Tag>().body, kText); break;
    case NodeKind::Intertext: add(n.as<node::Intertext>().body, kText); break;
    case NodeKind::Sum: push_fraction_tasks(s, true, n.as<node::Sum>().lower.get(), n.as<node::Sum>().upper.get(), tasks); break;
    case NodeKind::Prod: push_fraction_tasks(s, true, n.as<node::Prod>().lower.get(), n.as<node::Prod>().upper.get(), tasks); break;
    case NodeKind::Integral:
      push_fraction_tasks(s, false, n.as<node::Integral>().lower.get(), n.as<node::Integral>().upper.get(), tasks);
      break;
    case NodeKind::Lim: add(n.as<node::Lim>().lower, style::script(s)); break;
    case NodeKind::OverUnder: {
      // Node layout measures the parts and then places them: the second time
      // it gets copies of the boxes, so nested parts are laid out once.
      const auto& o = n.as<node::OverUnder>();
      add(o.base, s);
      add(o.over, style::script(s));
      add(o.under, style::script(s));
      // With both parts present the results are base, over, under. Going back 2 copies over, which
      // gives base, over, under, over, and going back 2 again copies under. With just one part, it
      // is on top and the distance is 1.
      if (o.over) tasks.push_back(copy_task(o.under ? 2 : 1));
      if (o.under) tasks.push_back(copy_task(o.over ? 2 : 1));
      break;
    }
    case NodeKind::Accent: {
      const auto& a = n.as<node::Accent>();
      // These kinds set the body in the surrounding style; the remaining accents cramp it.
      const bool same = a.kind == AccentKind::overline || a.kind == AccentKind::underline ||
                        a.kind == AccentKind::cancel || a.kind == AccentKind::bcancel ||
                        a.kind == AccentKind::xcancel || a.kind == AccentKind::boxed || a.kind == AccentKind::not_;
      add(a.body, same ? s : style::cramped(s));
      break;
    }
    case NodeKind::CancelTo:
      add(n.as<node::CancelTo>().body, s);
      add(n.as<node::CancelTo>().value, style::script(s));
      break;
    case NodeKind::Text: push_row_tasks(n.as<node::Text>().run, s, tasks); break;
    case NodeKind::Color: add(n.as<node::Color>().body, s); break;
    case NodeKind::TextColor: add(n.as<node::TextColor>().body, s); break;
    case NodeKind::ColorBox: add(n.as<node::ColorBox>().body, s); break;
    case NodeKind::FColorBox: add(n.as<node::FColorBox>().body, s); break;
    case NodeKind::Phantom: add(n.as<node::Phantom>().body, s); break;
    // Other kinds have no children to queue. They still get a Finish frame, with zero results to
    // take.
    default: break;
  }
}

namespace {

// Progress of one row-by-row environment, kept between the times its frame is popped.
struct AlignState {
  const node::Matrix* env = nullptr;
  uint64_t depth = 0;
  // `row` indexes the source row being handled, `pending` is how many results its visits will
  // leave, and `widest` is the largest cell count seen so far.
  size_t row = 0, pending = 0, widest = 0;
  bool numbered = false, awaiting = false;
  MathStyle cell_style = kDisplay;
  // Holds cell rows only, whereas `entries` gets an item for each kind of row in source order. The
  // nth Cells entry therefore stands for rows[n].
  std::vector<std::vector<MathBox>> rows;
  // Filled only when `numbered` is set, then with one item per cell row, empty where the row has
  // no number.
  std::vector<std::optional<MathBox>> numbers;
  std::vector<RowEntry> entries;
};

// Room for `more` entries in one step, at least doubling, so a long row's
// entries are not copied through every size on the way and nested nodes stay
// amortised.
template <class T>
void walk_make_room(std::vector<T>& v, size_t more) {
  const size_t need = v.size() + more;
  // With size 10, capacity 16 and 8 more to come, the need is 18 and the reserve is max(18, 32) =
  // 32. Reserving exactly the need would force a fresh copy on nearly every nested node.
  if (need > v.capacity()) v.reserve(std::max(need, 2 * v.capacity()));
}

// One pending step of the walk. Visit expands a node, Finish and FinishPair turn finished results
// into boxes, Copy duplicates a result, and AlignRows goes back on the stack until its rows are
// done.
struct Frame {
  enum class Kind : uint8_t { Visit, Finish, Copy, AlignRows, FinishPair };
  Kind kind = Kind::Visit;
  WalkTask task;
  uint64_t depth = 0;
  // How many results on top of the stack this step consumes; used by Finish and FinishPair.
  size_t children = 0;
  std::unique_ptr<AlignState> align;
};

// Good for one run: the result stack is not reset, and run expects to find exactly one result at
// the end.
class Walker {
 public:
  Walker(LayoutContext& ctx, uint64_t max_depth) : ctx_(ctx), max_depth_(max_depth) {}

  Result<MathBox, MathError> run(const MathNode& root, MathStyle style) {
    frames_.push_back(Frame{Frame::Kind::Visit, tree_task(&root, style), 0, 0, nullptr});
    while (!frames_.empty()) {
      // Moved out before the pop because the handlers push frames, which could reallocate the
      // stack under a reference. The first error ends the loop, and the remaining frames go away
      // with the walker.
      Frame f = std::move(frames_.back());
      frames_.pop_back();
      // A long row's visits are all pushed at once: give their room back.
      if (frames_.capacity() > 64 && frames_.size() < frames_.capacity() / 4) frames_.shrink_to_fit();
      std::optional<MathError> err;
      switch (f.kind) {
        case Frame::Kind::Visit: err = visit(std::move(f)); break;
        case Frame::Kind::Finish: err = finish(f); break;
        case Frame::Kind::Copy: err = copy(f.task.index); break;
        case Frame::Kind::AlignRows: err = align_rows(std::move(f)); break;
        case Frame::Kind::FinishPair: err = finish_pair(f); break;
      }
      if (err) return std::move(*err);
    }
    // Each task leaves a fixed number of results and its parent consumes them, so only the root's
    // result may remain.
    if (results_.size() != 1 || !results_[0].box) return MathError::unsupported("internal: layout produced no box");
    return std::move(*results_[0].box);
  }

 private:
  const MathNode* resolve(const WalkTask& t) {
    if (t.source == WalkTask::Source::Arena) return arena_node(ctx_, t.index);
    return t.node;
  }

  std::optional<MathError> visit(Frame f) {
    // The root has depth 0, so a limit of 32 admits depths 0 to 31.
    if (f.depth >= max_depth_)
      return MathError::unsupported("tree nests deeper than " + std::to_string(max_depth_) + " levels");
    const MathNode* n = resolve(f.task);
    if (!n) return MathError::unsupported("internal: layout arena");
    const MathStyle s = f.task.style;
    if (n->is<node::Matrix>() && walk_lays_out_rows(n->as<node::Matrix>())) {
      auto st = std::make_unique<AlignState>();
      const auto& m = n->as<node::Matrix>();
      st->env = &m;
      st->depth = f.depth;
      st->numbered = m.env == EnvKind::align;
      // An align sets its cells in display style whatever surrounds it; split and aligned keep the
      // current style.
      st->cell_style = m.env == EnvKind::align ? kDisplay : s;
      frames_.push_back(Frame{Frame::Kind::AlignRows, f.task, f.depth, 0, std::move(st)});
      return std::nullopt;
    }
    tasks_.clear();
    child_tasks(ctx_, *n, s, tasks_);
    size_t results = 0;
    // This total is what finish will move into the slots, so it must equal what the frames below
    // really leave: three results for an aligned pair, one for other tasks.
    for (const WalkTask& t : tasks_) results += t.source == WalkTask::Source::AlignedPair ? 3 : 1;
    walk_make_room(results_, results);
    walk_make_room(frames_, tasks_.size() + 1);
    // Goes in before the children's frames, so it is popped only after the last of them and
    // everything they pushed.
    frames_.push_back(Frame{Frame::Kind::Finish, f.task, f.depth, results, nullptr});
    // Taking the list over frees it on return, so the task list of one long row does not stay
    // allocated for the rest of the walk.
    const std::vector<WalkTask> tasks = std::move(tasks_);
    // Pushed in reverse so that the first child is popped first. Results then pile up in task
    // order, which the distances of copy tasks depend on.
    for (size_t i = tasks.size(); i-- > 0;) {
      const WalkTask& t = tasks[i];
      if (t.source == WalkTask::Source::CopyOfResult) {
        frames_.push_back(Frame{Frame::Kind::Copy, t, f.depth + 1, 0, nullptr});
      } else if (t.source == WalkTask::Source::AlignedPair) {
        push_pair(t, f.depth + 1);
      } else {
        frames_.push_back(Frame{Frame::Kind::Visit, t, f.depth + 1, 0, nullptr});
      }
    }
    return std::nullopt;
  }

  // The items of a right-hand aligned cell, visited once at the depth they
  // have inside the cell after an empty group (a lone node sits one deeper there).
  void push_pair(const WalkTask& t, uint64_t cell_depth) {
    const bool is_row = t.node->is<node::Row>();
    const size_t items = is_row ? t.node->as<node::Row>().children.size() : 1;
    frames_.push_back(Frame{Frame::Kind::FinishPair, t, cell_depth, items, nullptr});
    if (!is_row) {
      frames_.push_back(Frame{Frame::Kind::Visit, tree_task(t.node, t.style), cell_depth + 1, 0, nullptr});
      return;
    }
    const NodeList& c = t.node->as<node::Row>().children;
    for (size_t i = c.size(); i-- > 0;)
      frames_.push_back(Frame{Frame::Kind::Visit, tree_task(&c[i], t.style), cell_depth + 1, 0, nullptr});
  }

  // Lays out the cell and the cell after an empty group from one set of item
  // results, and leaves the cell, a copy of it and the led cell.
  std::optional<MathError> finish_pair(const Frame& f) {
    const size_t n = f.children;
    if (results_.size() < n) return MathError::unsupported("internal: layout child missing");
    std::vector<LayoutResult> copies;
    // Stands for the empty group that leads the cloned row. That group is never visited; its box
    // and ordinary class are supplied here.
    copies.push_back(LayoutResult{engine::empty_box(), kOrd});
    // The copies have to be taken before install moves the originals away. For a cell of two
    // items, `copies` ends up with three results.
    for (size_t i = results_.size() - n; i < results_.size(); ++i)
      copies.push_back(LayoutResult{results_[i].box ? std::optional<MathBox>(engine::clone_box_tree(*results_[i].box))
                                                    : std::nullopt,
                                    results_[i].cls});
    // A cell that is not a row needs no layout of its own: its single item result already is the
    // cell.
    if (f.task.node->is<node::Row>()) {
      if (!install(n)) return MathError::unsupported("internal: layout child missing");
      if (auto e = count_layout()) return e;
      auto cell = engine::layout_node(ctx_, *f.task.node, f.task.style);
      if (!cell) return std::move(cell.error());
      results_.push_back(std::move(cell.value()));
    }
    if (auto e = copy(1)) return e;
    const MathNode* led = arena_node(ctx_, f.task.index);
    if (!led) return MathError::unsupported("internal: layout arena");
    const size_t before = results_.size();
    // The copies go on top of the cell and its duplicate, and install takes just those off again,
    // so the led cell lands third.
    for (LayoutResult& c : copies) results_.push_back(std::move(c));
    if (!install(results_.size() - before)) return MathError::unsupported("internal: layout child missing");
    if (auto e = count_layout()) return e;
    auto r = engine::layout_node(ctx_, *led, f.task.style);
    if (!r) return std::move(r.error());
    results_.push_back(std::move(r.value()));
    return std::nullopt;
  }

  // `back` counts from the top, with 1 as the latest result. The clone is complete before the
  // push, so a reallocation cannot disturb its source.
  std::optional<MathError> copy(size_t back) {
    if (back == 0 || back > results_.size()) return MathError::unsupported("internal: layout child missing");
    const LayoutResult& r = results_[results_.size() - back];
    results_.push_back(LayoutResult{r.box ? std::optional<MathBox>(engine::clone_box_tree(*r.box)) : std::nullopt,
                                    r.cls});
    return std::nullopt;
  }

  // Moves the last n results into the slot queue, freeing what the previous
  // node left untaken.
  bool install(size_t n) {
    if (results_.size() < n) return false;
    Exclusive guard(ctx_.slots_flag);
    ctx_.slots.clear();
    if (n == results_.size()) {
      // The whole stack is the node's children (a formula's top row): hand it
      // over instead of holding it twice.
      std::swap(ctx_.slots, results_);
    } else {
      ctx_.slots.reserve(n);
      for (size_t i = results_.size() - n; i < results_.size(); ++i) ctx_.slots.push_back(std::move(results_[i]));
      results_.resize(results_.size() - n);
    }
    // A long row leaves the stack mostly empty: give the room back (but not on
    // every small node, whose parent's room was made ahead of it).
    if (n >= 64 && results_.size() < results_.capacity() / 4) results_.shrink_to_fit();
    ctx_.cursor = 0;
    return true;
  }

  std::optional<MathError> count_layout() {
    // The limit itself is still allowed: with a limit of 3 the fourth layout is refused. The
    // counter is in the context and covers the whole walk.
    if (++ctx_.node_layouts > ctx_.node_layout_limit) return MathError::unsupported("formula too complex");
    return std::nullopt;
  }

  std::optional<MathError> finish(const Frame& f) {
    if (!install(f.children)) return MathError::unsupported("internal: layout child missing");
    const MathNode* n = resolve(f.task);
    if (!n) return MathError::unsupported("internal: layout arena");
    if (auto e = count_layout()) return e;
    auto r = engine::layout_node(ctx_, *n, f.task.style);
    if (!r) return std::move(r.error());
    results_.push_back(std::move(r.value()));
    return std::nullopt;
  }

  // A row of cells or text takes two turns: the first puts this frame back with the row's visits
  // above it, the second collects what they left. A rule takes one turn, and the turn after the
  // last row assembles the environment.
  std::optional<MathError> align_rows(Frame f) {
    // The state is on the heap, so this reference stays good after the frame is moved back onto
    // the stack.
    AlignState& st = *f.align;
    const auto& rows = st.env->rows;
    if (st.awaiting) {
      if (results_.size() < st.pending) return MathError::unsupported("internal: layout child missing");
      std::vector<LayoutResult> taken;
      for (size_t i = results_.size() - st.pending; i < results_.size(); ++i) taken.push_back(std::move(results_[i]));
      results_.resize(results_.size() - st.pending);
      const MatrixRow& r = rows[st.row];
      if (r.kind == MatrixRow::Kind::Cells) {
        std::vector<MathBox> boxes;
        for (LayoutResult& t : taken) boxes.push_back(t.box ? std::move(*t.box) : engine::empty_box());
        st.widest = std::max(st.widest, boxes.size());
        st.rows.push_back(std::move(boxes));
        st.entries.push_back(RowEntry{RowEntry::Kind::Cells, std::nullopt});
        if (st.numbered) {
          std::optional<MathBox> number;
          // Advances for each numbered cell row, even one whose entry is empty, so later rows
          // still meet their own numbers.
          const size_t at = ctx_.tag_cursor++;
          if (at < ctx_.numbering.numbers.size() && ctx_.numbering.numbers[at]) {
            auto t = engine::layout_text_run(ctx_, *ctx_.numbering.numbers[at], kText);
            if (!t) return std::move(t.error());
            number = std::move(*t->box);
          }
          st.numbers.push_back(std::move(number));
        }
      } else if (r.kind == MatrixRow::Kind::Intertext) {
        // A text row without a body queued no visit, so nothing was taken and the walk stops here
        // with an error.
        if (taken.empty() || !taken[0].box) return MathError::unsupported("internal: layout child missing");
        st.entries.push_back(RowEntry{RowEntry::Kind::Intertext, std::move(*taken[0].box)});
      } else {
        return MathError::unsupported("internal: align row");
      }
      ++st.row;
      st.awaiting = false;
      frames_.push_back(std::move(f));
      return std::nullopt;
    }
    if (st.row < rows.size()) {
      const MatrixRow& r = rows[st.row];
      const uint64_t child_depth = st.depth + 1;
      if (r.kind == MatrixRow::Kind::Hline) {
        st.entries.push_back(RowEntry{RowEntry::Kind::HLine, std::nullopt});
        ++st.row;
        frames_.push_back(std::move(f));
      } else if (r.kind == MatrixRow::Kind::Intertext) {
        st.awaiting = true;
        st.pending = r.body ? 1 : 0;
        frames_.push_back(std::move(f));
        if (r.body) frames_.push_back(Frame{Frame::Kind::Visit, tree_task(r.body.get(), kText), child_depth, 0, nullptr});
      } else {
        st.awaiting = true;
        st.pending = r.cells.size();
        const MathStyle cs = st.cell_style;
        frames_.push_back(std::move(f));
        for (size_t i = r.cells.size(); i-- > 0;)
          frames_.push_back(Frame{Frame::Kind::Visit, tree_task(&r.cells[i], cs), child_depth, 0, nullptr});
      }
      return std::nullopt;
    }
    if (auto e = count_layout()) return e;
    auto r = engine::layout_environment_rows(ctx_, std::move(st.rows), std::move(st.numbers), std::move(st.entries),
                                             st.widest, st.cell_style, st.numbered);
    if (!r) return std::move(r.error());
    results_.push_back(std::move(r.value()));
    return std::nullopt;
  }

  LayoutContext& ctx_;
  uint64_t max_depth_;
  std::vector<Frame> frames_;
  std::vector<LayoutResult> results_;
  std::vector<WalkTask> tasks_;
};

}  // namespace

Result<MathBox, MathError> walk(const MathNode& root, const MathFontFace& face, MathStyle style,
                                EquationNumbers numbering, uint64_t max_depth, const LayoutOptions& options,
                                std::shared_ptr<GlyphFallback> fallback, uint64_t max_node_layouts) {
  const Dimension zero = dim::from_integer(0);
  // Tested first because the em size is a divisor below.
  if (options.em_size_pt.undefined || dim::compare(options.em_size_pt, zero) != Order::greater)
    return MathError::invalid_option("em_size_pt must be positive");
  auto constants = dim::math_constants(face);
  if (!constants) return constants.error();
  LayoutContext ctx{face, constants.value(), std::move(fallback)};
  // Refers to the context's own constants, so it stays valid as long as the context does.
  const MathConstants& c = ctx.constants;
  ctx.em_size_pt = options.em_size_pt;
  // For the default em size of 12 this is 5/12.
  ctx.delimiter_shortfall = dim::div(dim::from_integer(5), options.em_size_pt);
  const Dimension script_scale = dim::normalise(c.scriptPercentScaleDown, 100);
  ctx.stack_baseline_distance = dim::mul(dim::add(c.stackTopShiftUp, c.stackBottomShiftDown), script_scale);
  ctx.stack_min_gap = dim::mul(c.stackGapMin, script_scale);
  ctx.subscriptTopMax = c.subscriptTopMax;
  ctx.subscriptBaselineDropMin = c.subscriptBaselineDropMin;
  ctx.superscriptBottomMin = c.superscriptBottomMin;
  ctx.superscriptBottomMaxWithSubscript = c.superscriptBottomMaxWithSubscript;
  ctx.superscriptBaselineDropMax = c.superscriptBaselineDropMax;
  ctx.node_layout_limit = max_node_layouts;
  ctx.numbering = std::move(numbering);
  // Has to follow the move of the numbering above and precede the run, because align rows read
  // their numbers from this cursor onwards.
  ctx.tag_cursor = number_equations(ctx.numbering, root);
  auto laid = Walker(ctx, max_depth).run(root, style);
  if (!laid) return laid;
  // A picture past the limit is refused rather than drawn huge; a negative width draws nothing.
  MathBox& box = laid.value();
  const Dimension limit = dim::from_integer(kMaxPictureEm);
  // Height and depth are also tested alone because one may be negative: 1200 and -300 add up to
  // 900, yet the height is past the limit. Exactly 1000 passes.
  if (dim::less(limit, box.width) || dim::less(limit, dim::add(box.height, box.depth)) ||
      dim::less(limit, box.height) || dim::less(limit, box.depth))
    return MathError::malformed("formula larger than " + std::to_string(kMaxPictureEm) + " em");
  if (dim::less(box.width, zero)) box.width = zero;
  return laid;
}

}  // namespace kova::mathwright::engine_walk

namespace kova::mathwright {

// Starts from default numbering and applies the standard depth and layout limits; callers that
// need others use walk directly.
Result<MathBox, MathError> layout_formula(const MathNode& root, const MathFontFace& face, MathStyle style,
                                          const LayoutOptions& options, std::shared_ptr<GlyphFallback> fallback) {
  return engine_walk::walk(root, face, style, EquationNumbers{}, kMaxLayoutDepth, options, std::move(fallback));
}

}  // namespace kova::mathwright
