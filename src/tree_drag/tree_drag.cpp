/*
 * Turns a list's visible rows and a pointer position into a hover, a drop plan and the positions
 * the overlays animate to. sync_rows derives parents, subtree ends and the dragged block from the
 * row depths; the hover methods map a drawn line to a row and propose a candidate, which
 * update_hover checks and stores for plan_drop to read. Slots and rows index the full list,
 * dragged block included, while lines count what is drawn: the block left out, the gap added.
 * After a freeze, settle_after_drop compares newer rows with the plan and calls end_drag once they
 * show the move. update_drag_motion opens a frame: it sets the time and the counter that the row
 * records are stamped with.
 */
#include "tree_drag/tree_drag.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kova::tree_drag {

namespace {

float seconds_between(framework::Instant from, framework::Instant to) {
  return std::chrono::duration<float>(to - from).count();
}

// Component-wise: `inner` is `outer` itself or lies below it.
bool path_within(const Path& inner, const Path& outer) {
  // Comparing whole components keeps "a/bc" out of "a/b", which a plain text prefix test would let
  // in.
  auto i = inner.begin(), o = outer.begin();
  for (; o != outer.end(); ++o, ++i)
    if (i == inner.end() || *i != *o) return false;
  return true;
}

std::size_t saturating_line(float y) {
  const double line = std::floor(static_cast<double>(y) / kLineHeight);
  if (!(line >= 0)) return 0;
  if (line >= static_cast<double>(std::numeric_limits<std::size_t>::max())) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(line);
}

}  // namespace

void ClockedSpring::advance_to(float target, framework::Instant now, bool reduce_motion) {
  spring.target = target;
  if (!last || reduce_motion) {
    spring.position = target;
    spring.velocity = 0;
    last = now;
    return;
  }
  // A clock reading earlier than the last one counts as no time passed, so the spring is not
  // stepped backwards.
  const float dt = std::max(seconds_between(*last, now), 0.0f);
  last = now;
  components::motion::step_spring(spring, dt);
}

void prune_finished_animations(std::vector<FolderHighlight>& highlights, framework::Instant now) {
  std::erase_if(highlights, [&](const FolderHighlight& h) {
    if (h.fade.is_running(now)) return false;
    const float value = h.fade.start ? h.fade.value(now) : h.fade.target;
    return value <= 0.01f;
  });
}

// A plain lookup: it neither creates nor stamps a record, so reading a position does not keep an
// undrawn row's record alive.
std::shared_ptr<RowMotion> TreeDrag::motion(const Path& path) const {
  auto it = motions_.find(path);
  return it == motions_.end() ? nullptr : it->second;
}

// Finds or creates the record and stamps it with the current frame, which carries it through the
// sweep in the next update_drag_motion.
std::shared_ptr<RowMotion>& TreeDrag::motion_slot(const Path& path) {
  auto& slot = motions_[path];
  if (!slot) slot = std::make_shared<RowMotion>();
  slot->stamp = frame_counter_;
  return slot;
}

// Source path and generation alone decide whether anything is rebuilt; rows changed under the same
// generation are ignored. A rebuild also lifts a freeze and puts the hover on the dragged row's
// own place, so that the gap can open where the row was.
void TreeDrag::sync_rows(const PathDragPayload& source, std::vector<TreeDragRow> rows, std::uint64_t generation,
                         bool reduce_motion) {
  if (source_ && source_->path == source.path && generation == generation_) return;
  rows_ = std::move(rows);
  generation_ = generation;
  const std::size_t n = rows_.size();
  // One pass with a stack of open ancestors. A row closes the open rows at its depth or deeper,
  // and the one left on top is its parent. Depths 0,1,2,1,0 give subtree ends 4,3,3,4,5 and
  // parents none,0,1,0,none. Rows still open at the end keep the initial n.
  subtree_end_.assign(n, n);
  parent_.assign(n, std::nullopt);
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < n; ++i) {
    while (!open.empty() && rows_[open.back()].depth >= rows_[i].depth) {
      subtree_end_[open.back()] = i;
      open.pop_back();
    }
    if (!open.empty()) parent_[i] = open.back();
    open.push_back(i);
  }
  // The block is the half-open range from the row to its subtree end. An entry that is not among
  // the rows leaves it empty.
  dragged_.reset();
  for (std::size_t i = 0; i < n; ++i) {
    if (rows_[i].path == source.path) {
      dragged_ = std::pair(i, subtree_end_[i]);
      break;
    }
  }
  gap_shown_ = false;
  gap_slot_ = 0;
  // Cleared before update_hover, which returns early on an equal hover although the rows under it
  // may have changed. source_ has to be set before that call as well, since valid() refuses a drop
  // place without a source.
  hover_ = TreeHover::none();
  source_ = source;
  frozen_ = false;
  if (dragged_) {
    const std::size_t start = dragged_->first;
    const auto p = parent_[start];
    update_hover(p ? TreeHover::inside(*p, start) : TreeHover::root(start), reduce_motion);
  }
}

// How many dragged rows lie above `row`. With the block [2,5), row 2 gives 0, row 3 gives 1, and
// row 5 or later gives 3.
std::size_t TreeDrag::dragged_before(std::size_t row) const {
  if (!dragged_) return 0;
  return std::min(block_size(), row > dragged_->first ? row - dragged_->first : 0);
}

std::size_t TreeDrag::line_count() const { return rows_.size() - block_size() + (gap_shown_ ? 1 : 0); }

std::optional<std::size_t> TreeDrag::gap_line() const {
  if (!gap_shown_) return std::nullopt;
  return gap_slot_ - dragged_before(gap_slot_);
}

std::optional<std::size_t> TreeDrag::row_of_line(std::size_t line) const {
  if (line >= line_count()) return std::nullopt;
  const auto gap = gap_line();
  if (gap && line == *gap) return std::nullopt;
  std::size_t j = gap && line > *gap ? line - 1 : line;
  if (dragged_ && j >= dragged_->first) j += block_size();
  return j;
}

// The inverse of row_of_line for rows outside the block. It also takes rows.size() and then gives
// the line below the last one, which update_drag_motion needs for a highlight that reaches the
// end.
std::size_t TreeDrag::line_of_row(std::size_t row) const {
  return row - dragged_before(row) + (gap_shown_ && gap_slot_ <= row ? 1 : 0);
}

// The folder whose contents a row belongs to or opens: a folder row itself, else its parent, or
// nullopt for a top-level document.
std::optional<std::size_t> TreeDrag::drop_parent(std::size_t row) const {
  if (rows_[row].is_folder) return row;
  return parent_[row];
}

std::size_t TreeDrag::heading_lines() const {
  if (!sections_ || sections_->top_rows == 0) return 0;
  return static_cast<std::size_t>(sections_->top_rows) + 1;
}

std::size_t TreeDrag::second_title_line() const {
  const std::size_t k = sections_ ? sections_->first : 0;
  const std::size_t before_k = dragged_before(k);
  const bool folder_drag = source_ && source_->is_folder;
  const bool g1 = gap_shown_ && (gap_slot_ < k || (gap_slot_ == k && (hover_.kind == TreeHover::Kind::Inside || folder_drag)));
  return k + heading_lines() - before_k + (g1 ? 1 : 0) + 1;
}

bool TreeDrag::hover_at_position(float x, float y, bool reduce_motion) {
  if (frozen_ || rows_.empty()) return false;
  y = std::max(y, 0.0f);
  const std::size_t line = saturating_line(y);
  const float frac = std::fmod(y, kLineHeight) / kLineHeight;
  const float base = indent_base();
  // Title lines stand for the first slot of their section, and the favourites above them take no
  // drop. update_hover still refuses a section that does not fit the entry's kind.
  if (sections_) {
    const std::size_t h = heading_lines();
    const std::size_t m = second_title_line();
    if (line < h) return update_hover(TreeHover::none(), reduce_motion);
    if (line == h) return update_hover(TreeHover::root(0), reduce_motion);
    if (line == m) return update_hover(TreeHover::root(sections_->first), reduce_motion);
    if (const auto f = folder_drop_row(line - h - 1)) return update_hover(TreeHover::inside(*f, *f + 1), reduce_motion);
    return hover_row_index(line - h - 1 - (line > m ? 1 : 0), frac >= 0.5f, reduce_motion);
  }
  // A folder is reordered among its siblings and does not change parent, so the horizontal
  // position plays no part.
  if (source_ && source_->is_folder) return hover_row_index(line, frac >= 0.5f, reduce_motion);
  const std::size_t count = line_count();
  auto indent_of = [&](std::size_t r) { return static_cast<float>(rows_[r].depth) * kIndentStep + base; };
  TreeHover hover;
  // Below the last line the drop goes to the end of the list. The gap may be the last line; the
  // row above it then decides, and with no such row there is nowhere to drop.
  if (line >= count) {
    if (count == 0) return update_hover(TreeHover::none(), reduce_motion);
    std::size_t last = count - 1;
    const auto gap = gap_line();
    if (gap && last == *gap) {
      if (last == 0) return update_hover(TreeHover::none(), reduce_motion);
      --last;
    }
    const std::size_t r = *row_of_line(last);
    // The horizontal position picks the level: from a folder's indent rightwards the entry goes
    // into it, further left beside it. At depth 2 that indent is 2 * 12 + 34 = 58 px.
    if (rows_[r].is_folder && x >= indent_of(r)) {
      hover = TreeHover::inside(r, subtree_end_[r]);
    } else {
      const auto p = parent_[r];
      hover = p ? TreeHover::inside(*p, subtree_end_[r]) : TreeHover::root(subtree_end_[r]);
    }
  } else {
    const auto gap = gap_line();
    // The gap already stands for the current hover; leaving it as it is keeps the gap from jumping
    // away under a resting pointer.
    if (gap && line == *gap) return false;
    const std::size_t r = *row_of_line(line);
    std::optional<std::size_t> f;
    if (line > 0 && !(gap && line - 1 == *gap)) {
      if (auto above = row_of_line(line - 1)) f = drop_parent(*above);
    }
    // The top quarter of a row, 7.5 px, can still mean the end of the folder that closes just
    // above it. Without this the place after a folder's last child would be hard to tell from the
    // place after the folder.
    if (f && frac < 0.25f && subtree_end_[*f] == r && !(sections_ && subtree_end_[*f] == sections_->first) &&
        x >= indent_of(*f)) {
      hover = TreeHover::inside(*f, r);
    } else if (rows_[r].is_folder && frac >= 0.22f) {
      hover = TreeHover::inside(r, r + 1);
    } else {
      // A folder row gets here with its top 6.6 px alone, so it is entered before; a document
      // splits in halves. The lower half uses the subtree end, which is the next row for a row
      // without children.
      const std::size_t slot = frac < 0.5f ? r : subtree_end_[r];
      const auto p = parent_[r];
      hover = p ? TreeHover::inside(*p, slot) : TreeHover::root(slot);
    }
  }
  return update_hover(hover, reduce_motion);
}

// Reorders within the dragged entry's own parent. An entry that is not among the rows has no
// siblings here and gets no hover.
bool TreeDrag::hover_row_index(std::size_t line, bool after, bool reduce_motion) {
  if (frozen_) return false;
  if (!dragged_) return update_hover(TreeHover::none(), reduce_motion);
  const std::size_t start = dragged_->first, end = dragged_->second;
  const auto p = parent_[start];
  std::size_t slot = start;
  if (line < line_count()) {
    const auto gap = gap_line();
    if (gap && line == *gap) return false;
    const std::size_t r = *row_of_line(line);
    std::size_t u = r;
    // Climbs to the ancestor that is a sibling of the dragged row. Running out of parents means
    // the pointer is outside that parent's contents, the parent's own row included.
    while (parent_[u] != p) {
      if (!parent_[u]) return update_hover(TreeHover::none(), reduce_motion);
      u = *parent_[u];
    }
    // Over a sibling's descendant the drop goes behind the sibling's whole subtree, so it cannot
    // split it.
    slot = after || u != r ? subtree_end_[u] : r;
  } else {
    // Below the list, the slot goes after the last sibling outside the block. With no other
    // sibling it stays at the entry's own start.
    for (std::size_t i = rows_.size(); i-- > 0;) {
      if (i >= start && i < end) continue;
      if (parent_[i] == p) {
        slot = subtree_end_[i];
        break;
      }
    }
  }
  return update_hover(p ? TreeHover::inside(*p, slot) : TreeHover::root(slot), reduce_motion);
}

std::optional<std::size_t> TreeDrag::folder_drop_row(std::size_t line) const {
  if (!sections_ || !sections_->folder_drops || !source_ || source_->is_folder) return std::nullopt;
  const auto r = row_of_line(line);
  if (!r || *r >= sections_->first || !rows_[*r].is_folder) return std::nullopt;
  return r;
}

// The rules every candidate passes in update_hover. A folder keeps its parent, so it may land at
// the root or inside that one parent depending on where it started; a document may also enter
// other folders.
bool TreeDrag::valid(const TreeHover& c) const {
  if (c.kind == TreeHover::Kind::None) return true;
  if (!source_) return false;
  const bool folder_drag = source_->is_folder;
  auto inside_rule = [&](std::size_t f) {
    if (f >= rows_.size()) return false;
    // In a sectioned list the one allowed Inside drop is a document on a leading folder row, with
    // folder_drops set.
    if (sections_ && !(sections_->folder_drops && !folder_drag && f < sections_->first && rows_[f].is_folder))
      return false;
    if (rows_[f].path == source_->path) return false;
    if (folder_drag && path_within(rows_[f].path, source_->path)) return false;
    return true;
  };
  // The root takes entries already listed at depth 0. With K = 3, folders use slots 0 to 3 and
  // documents slots from 3 on; slot 3 is the end of one section and the start of the other.
  auto root_rule = [&](std::size_t s) {
    if (!dragged_ || rows_[dragged_->first].depth != 0) return false;
    if (sections_) return folder_drag ? s <= sections_->first : s >= sections_->first;
    return true;
  };
  if (folder_drag) {
    if (!dragged_) return false;
    const auto p = parent_[dragged_->first];
    if (!p) return c.kind == TreeHover::Kind::Root && root_rule(c.slot);
    return c.kind == TreeHover::Kind::Inside && c.folder == *p && inside_rule(c.folder);
  }
  return c.kind == TreeHover::Kind::Inside ? inside_rule(c.folder) : root_rule(c.slot);
}

void TreeDrag::fade_all(bool on_target, const Path* target, bool reduce_motion) {
  const auto at = now();
  for (auto& h : highlights_) h.fade.set_target(on_target && target && h.path == *target, reduce_motion, kHighlightFade, at);
}

void TreeDrag::fade_highlights_out(bool reduce_motion) { fade_all(false, nullptr, reduce_motion); }

// Stores the hover together with the gap that goes with it, because the line mapping reads both. A
// refused candidate becomes None, so the previous place is not kept. Returns whether the hover
// changed, which tells the list to redraw.
bool TreeDrag::update_hover(TreeHover candidate, bool reduce_motion) {
  if (!valid(candidate)) candidate = TreeHover::none();
  if (candidate == hover_) return false;
  hover_ = candidate;
  // A sectioned list shows a folder drop on the folder's row, not as a gap.
  gap_shown_ = candidate.kind != TreeHover::Kind::None && !(sections_ && candidate.kind == TreeHover::Kind::Inside);
  gap_slot_ = candidate.slot;
  const auto at = now();
  prune_finished_animations(highlights_, at);
  // source_ is set here, since valid() lets no Inside hover through without one.
  if (candidate.kind == TreeHover::Kind::Inside && !source_->is_folder) {
    const std::size_t f = candidate.folder;
    const Path& target = rows_[f].path;
    bool matched = false;
    // Highlights are matched by path, so coming back to a folder that is still fading out turns
    // its own fade round instead of adding a second box.
    for (auto& h : highlights_) {
      const bool on = h.path == target;
      matched = matched || on;
      h.fade.set_target(on, reduce_motion, kHighlightFade, at);
    }
    if (!matched) {
      // At most three highlights live at once: the newest target and two others. The front one was
      // added first, so it goes.
      if (highlights_.size() > 2) highlights_.erase(highlights_.begin());
      FolderHighlight h;
      h.fade.set_target(true, reduce_motion, kHighlightFade, at);
      h.path = target;
      h.row = f;
      h.row_end = subtree_end_[f];
      h.depth = rows_[f].depth;
      highlights_.push_back(std::move(h));
    }
  } else {
    fade_all(false, nullptr, reduce_motion);
  }
  return true;
}

std::optional<DropPlan> TreeDrag::plan_drop() const {
  if (hover_.kind == TreeHover::Kind::None || !source_) return std::nullopt;
  if (dragged_) {
    const auto [start, end] = *dragged_;
    // Both ends count: the slot before the block and the slot after it put the entry back where it
    // was. The parent must match too, because the same slot can also mean the end of another
    // folder, which is a real move.
    const bool own_place = hover_.slot >= start && hover_.slot <= end;
    const auto p = parent_[start];
    if (!p && hover_.kind == TreeHover::Kind::Root && own_place) return std::nullopt;
    if (p && hover_.kind == TreeHover::Kind::Inside && hover_.folder == *p && own_place) return std::nullopt;
  }
  DropPlan plan;
  std::optional<std::size_t> target;
  if (hover_.kind == TreeHover::Kind::Inside) {
    target = hover_.folder;
    plan.target = rows_[hover_.folder].path;
    plan.target_key = rows_[hover_.folder].key;
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (dragged_ && i >= dragged_->first && i < dragged_->second) continue;
    if (parent_[i] != target) continue;
    plan.siblings.push_back(rows_[i].path);
    // `siblings` lists both kinds, but in a sectioned list a neighbour must be of the dragged
    // entry's kind. `before` is the first such row from the slot on, `after` the last one ahead of
    // it.
    const bool counts = !sections_ || rows_[i].is_folder == source_->is_folder;
    if (!counts) continue;
    if (i >= hover_.slot) {
      if (!plan.before) plan.before = rows_[i].path;
    } else if (sections_) {
      plan.after = rows_[i].path;
    }
  }
  // A folder that shows no children still takes a drop; the plan then names the target alone.
  if (plan.siblings.empty()) {
    if (sections_ && !target) return std::nullopt;
    return plan;
  }
  if (sections_ && !target && !plan.before && !plan.after) return std::nullopt;
  return plan;
}

bool TreeDrag::drop_keeps_parent() const {
  if (!source_) return false;
  switch (hover_.kind) {
    case TreeHover::Kind::None: return false;
    // valid() allows a Root hover only for an entry that is already at depth 0.
    case TreeHover::Kind::Root: return true;
    case TreeHover::Kind::Inside:
      // A filesystem root is its own parent, so it is excluded before the comparison.
      if (!source_->path.has_parent_path() || source_->path.parent_path() == source_->path) return false;
      return source_->path.parent_path() == rows_[hover_.folder].path;
  }
  return false;
}

bool TreeDrag::is_drop_target(const Path& path) const {
  return !frozen_ && source_ && !source_->is_folder && hover_.kind == TreeHover::Kind::Inside &&
         rows_[hover_.folder].path == path;
}

// A top-level drop changes the order and not the path. Otherwise the name moves along: "docs/a"
// dropped on "notes" is expected at "notes/a".
std::optional<Path> TreeDrag::expected_path(const DropPlan& plan) const {
  if (!source_) return std::nullopt;
  if (plan.target.empty()) return source_->path;
  return plan.target / source_->path.filename();
}

void TreeDrag::settle_after_drop(std::uint64_t generation, const std::vector<TreeDragRow>& rows, bool reduce_motion) {
  if (!frozen_ || generation == generation_) return;
  // Each new generation is checked once. plan_drop still works on the drag-time rows, which stay
  // in place until end_drag; a return without end_drag leaves the drag frozen for the next
  // generation.
  generation_ = generation;
  const auto plan = plan_drop();
  if (!source_ || !plan) return;
  const Path expected = *expected_path(*plan);
  const Path& dragged_path = source_->path;
  // The old path is still listed, so the move has not shown up yet.
  if (expected != dragged_path && dragged_ &&
      std::any_of(rows.begin(), rows.end(), [&](const TreeDragRow& r) { return r.path == dragged_path; }))
    return;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].path != expected) continue;
    std::optional<std::size_t> next;
    // Finds the next sibling in the new rows: deeper rows are skipped, and a shallower one ends
    // the parent. It has to be the plan's `before`, or be absent when the plan has none; otherwise
    // the new order is not there yet.
    for (std::size_t j = i + 1; j < rows.size(); ++j) {
      if (rows[j].depth < rows[i].depth) break;
      if (rows[j].depth != rows[i].depth) continue;
      if (sections_ && rows[j].is_folder != source_->is_folder) continue;
      next = j;
      break;
    }
    if (plan->before) {
      if (next && rows[*next].path == *plan->before) end_drag(reduce_motion);
    } else if (!next) {
      end_drag(reduce_motion);
    }
    return;
  }
  // The expected row is missing. For a mere reorder that says nothing, so the wait goes on; for a
  // move, a target folder that shows no children could not show the entry, which ends the wait.
  if (expected == dragged_path) return;
  for (std::size_t j = 0; j < rows.size(); ++j) {
    if (rows[j].path != plan->target) continue;
    if (j + 1 == rows.size() || rows[j + 1].depth <= rows[j].depth) end_drag(reduce_motion);
    return;
  }
}

void TreeDrag::end_drag(bool reduce_motion) {
  if (source_) {
    // The landing path comes from the plan, so it must be worked out before the state below is
    // cleared. Without a freeze the drag was cancelled and the entry stays at its own path.
    Path landed = source_->path;
    if (frozen_) {
      if (const auto plan = plan_drop()) landed = *expected_path(*plan);
    }
    auto it = motions_.find(source_->path);
    if (it != motions_.end()) {
      // The record is rekeyed to the landing path, so the row drawn there goes on with this
      // motion. It is taken out before the insert, which also works when both paths are equal.
      auto record = std::move(it->second);
      motions_.erase(it);
      // The hidden row was not drawn while the drop waited: stamped now, its landing survives
      // the next frame's sweep of rows not drawn.
      record->stamp = frame_counter_;
      motions_[landed] = std::move(record);
    }
  }
  source_.reset();
  hover_ = TreeHover::none();
  dragged_.reset();
  gap_shown_ = false;
  marker_y_.stop();
  marker_x_.stop();
  frozen_ = false;
  // The highlights are faded rather than removed, so they can go on drawing after the rows are
  // gone.
  fade_all(false, nullptr, reduce_motion);
  rows_.clear();
  subtree_end_.clear();
  parent_.clear();
}

void TreeDrag::update_drag_motion(bool reduce_motion) {
  const auto at = now();
  frame_time_ = at;
  ++frame_counter_;
  const Path* dragged_path = source_ ? &source_->path : nullptr;
  // Drops the records of rows that were not drawn in the last frame: a stamp of 7 survives the
  // call that raises the counter to 8 and goes at 9. The dragged row is hidden and gets no stamps,
  // so it is exempt.
  std::erase_if(motions_, [&](const auto& entry) {
    if (dragged_path && entry.first == *dragged_path) return false;
    return entry.second->stamp + 1 < frame_counter_;
  });
  if (title_.running()) title_.advance_to(title_.spring.target, at, reduce_motion);
  const bool sectioned = sections_.has_value();
  const std::size_t b = sectioned ? heading_lines() + 1 : 0;
  const std::size_t c = sectioned ? second_title_line() : 0;
  // A list line as drawn, the section titles counted in.
  auto drawn_line = [&](std::size_t line, bool passes) {
    if (!sectioned) return line;
    line += b;
    if (passes ? line > c : line >= c) ++line;
    return line;
  };
  // The marker sits at the indent of the target folder's children. Stopping it when the gap closes
  // makes the next gap start in place instead of gliding over from the old one.
  if (const auto gap = gap_line()) {
    const float y = kLineHeight * static_cast<float>(drawn_line(*gap, false));
    float x = indent_base();
    if (hover_.kind == TreeHover::Kind::Inside) x += static_cast<float>(rows_[hover_.folder].depth + 1) * kIndentStep;
    marker_y_.advance_to(y, at, reduce_motion);
    marker_x_.advance_to(x, at, reduce_motion);
  } else {
    marker_y_.stop();
    marker_x_.stop();
  }
  if (!source_) return;
  // The edges follow the rows' own moving rectangles where records exist, so box and rows stay
  // together; else they use the computed lines. row and row_end date from the highlight's creation
  // and rows_ may be shorter by now, hence the bounds checks.
  for (auto& h : highlights_) {
    float top;
    if (auto m = h.row < rows_.size() ? motion(rows_[h.row].path) : nullptr) {
      top = m->rect.position[1];
    } else {
      top = kLineHeight * static_cast<float>(drawn_line(line_of_row(h.row), false));
    }
    float bottom;
    std::shared_ptr<RowMotion> last;
    if (h.row_end > 0 && h.row_end - 1 < rows_.size()) last = motion(rows_[h.row_end - 1].path);
    if (last) {
      bottom = last->rect.position[1] + kLineHeight;
    } else {
      bottom = kLineHeight * static_cast<float>(drawn_line(line_of_row(h.row_end), true));
    }
    h.top.advance_to(top, at, reduce_motion);
    h.bottom.advance_to(bottom, at, reduce_motion);
  }
}

// Calling this for a drawn row is what stamps its record and keeps it from the next sweep.
TrackedRow TreeDrag::track_row(const Path& path, std::size_t line) {
  auto& m = motion_slot(path);
  return TrackedRow{m, 0, static_cast<float>(line) * kLineHeight, frame_now()};
}

float TreeDrag::animate_to_row(std::size_t line, bool reduce_motion) {
  const float target = static_cast<float>(line) * kLineHeight;
  title_.advance_to(target, frame_now(), reduce_motion);
  return title_.spring.position - target;
}

// Seeds the dragged row's record from the preview's last rectangle. It needs source_, so it has to
// run before end_drag, which then carries the record to the landing path. Without a waiting
// landing nothing changes.
void TreeDrag::animate_row(bool landing) {
  if (!source_ || !source_->geometry) return;
  const auto landed = source_->geometry->take_row_landing();
  if (!landed) return;
  auto& m = motion_slot(source_->path);
  m->pending = PendingStart{landed->x, landed->y, landed->width, landed->height, landed->lift, landed->row};
  m->start_state = StartState::Pending;
  m->lift.position = landed->lift;
  m->highlight.position = landing ? 1.0f : 0.0f;
  m->highlight.velocity = 0;
  m->last_frame.reset();
}

bool TreeDrag::is_animating() const {
  const auto at = now();
  // During a live drag the hidden row's record must not keep frames coming; once frozen, its
  // landing counts.
  const bool skip_dragged = source_ && !frozen_;
  for (const auto& [path, m] : motions_) {
    if (skip_dragged && path == source_->path) continue;
    if (m->moving()) return true;
  }
  if (marker_y_.moving() || marker_x_.moving() || title_.moving()) return true;
  for (const auto& h : highlights_) {
    if (h.fade.is_running(at) || h.top.moving() || h.bottom.moving()) return true;
  }
  return false;
}

std::optional<OverlayBox> TreeDrag::marker_box(float origin_y, float inset_x) const {
  // A freeze hides the marker at once, though its springs run on until the gap closes.
  if (frozen_ || !marker_y_.running()) return std::nullopt;
  return OverlayBox{marker_x_.spring.position + inset_x, marker_y_.spring.position + origin_y, inset_x + 6, kLineHeight, 9,
                    1};
}

std::vector<OverlayBox> TreeDrag::highlight_boxes(float origin_y, float inset_x) {
  const auto at = now();
  prune_finished_animations(highlights_, at);
  std::vector<OverlayBox> out;
  out.reserve(highlights_.size());
  for (const auto& h : highlights_) {
    // Before update_drag_motion has started the edge springs, the plain row lines stand in.
    const float a = h.top.running() ? h.top.spring.position : static_cast<float>(h.row) * kLineHeight;
    const float b = h.bottom.running() ? h.bottom.spring.position : static_cast<float>(h.row_end) * kLineHeight;
    const float v = h.fade.value(at);
    // The box swells with its fade: from 60 to 150 px at v = 1 it is drawn at 57 with height 96
    // and opacity 0.52. It is kept at least one line high, even while the edges move past each
    // other.
    out.push_back(OverlayBox{static_cast<float>(h.depth) * kIndentStep + inset_x, a + origin_y - 3 * v, inset_x,
                             std::max(b - a + 6 * v, kLineHeight), 12, 0.52f * v});
  }
  return out;
}

}  // namespace kova::tree_drag
