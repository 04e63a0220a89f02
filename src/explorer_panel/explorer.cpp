// The explorer's reads and refresh, reveal, pause, the scrollbar's fade and the tree actions
// that need no file operation.
#include "explorer_panel/explorer.h"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "components/file_manager.h"
#include "explorer_panel/explorer_panel.h"
#include "framework/element_curves.h"
#include "framework/app.h"
#include "framework/task.h"
#include "i18n/interface_texts.h"
#include "library/library.h"
#include "platform/clipboard.h"

namespace kova::explorer_panel {

namespace fs = std::filesystem;
using folder_tree::path_key;

// The state, the services, the host and both motion cells are held by reference and must outlive
// this object. The reduced motion setting is therefore read afresh at each use.
Explorer::Explorer(ExplorerState& state, framework::WindowServices& services, ExplorerHost& host,
                   MovedPathsSync sync_moved, ExplorerMotionCells motion)
    : e_(state), services_(services), host_(host), sync_moved_(std::move(sync_moved)), motion_(motion) {}

Explorer::~Explorer() = default;

// Works on changes of the gate only: `on_screen_seen` holds the last answer, so repeated calls
// with the same answer do nothing. Leaving the screen runs `pause`, coming back undoes it with new
// reads and a new refresh timer.
void Explorer::follow_on_screen() {
  const bool gate = host_.explorer_on_screen();
  if (gate == e_.on_screen_seen) return;
  e_.on_screen_seen = gate;
  if (gate) {
    if (e_.tree) {
      // The reads are forced because files may have changed while the tree was off screen. `pause`
      // also stopped the timer, so it is started again.
      reload_expanded_folders();
      ensure_folder_tree_loading();
    }
  } else {
    // Without this the keyboard would stay with a widget inside a panel that is no longer shown.
    if (panel_ && panel_->isAncestorOf(QApplication::focusWidget())) {
      host_.explorer_window_widget()->setFocus(Qt::OtherFocusReason);
    }
    pause();
  }
}

// ---- the gate, the root, the queue ----

void Explorer::set_root(const fs::path& folder) {
  auto& e = e_;
  // The new generation makes `finish_tree_load` discard the result of a read begun for the former
  // tree. `running_load` is cancelled but stays set, so the new root's read waits in the queue
  // until the old one has reported back.
  ++e.explorer_generation;
  if (e.running_load) e.running_load->cancel->store(true);
  e.load_queue.clear();
  e.reload_after_load.clear();
  e.failed_folders.clear();
  e.tree_hover.reset();
  e.tree_menu.reset();
  e.reveal = {};
  clear_tree_search();
  e.tree_cursor.reset();
  e.scrollbar.thumb_drag = false;
  e.scroll_offset = 0;
  e.tree.emplace(folder);
  // The order goes in before `rebuild_rows`, so that the first rows are already laid out by it.
  e.tree->saved_order = folder_tree::shared_saved_order();
  e.tree->rebuild_rows();
  e.chevron_motion.reset();
  host_.explorer_root_changed(e.tree->root, true);
  host_.explorer_rows_changed();
  // The root's own read below is this appearance's read.
  e.on_screen_seen = host_.explorer_on_screen();
  queue_tree_load(e.tree->root, false);
  ensure_folder_tree_loading();
  services_.redraw();
}

void Explorer::close_root() {
  auto& e = e_;
  if (e.running_load) e.running_load->cancel->store(true);
  e.running_load.reset();
  e.load_queue.clear();
  e.reload_after_load.clear();
  e.failed_folders.clear();
  e.refresh_task.stop();
  e.tree_search_task.cancel();
  e.tree.reset();
  e.reveal = {};
  e.tree_menu.reset();
  e.tree_hover.reset();
  e.tree_cursor.reset();
  e.scroll_offset = 0;
  ++e.explorer_generation;
  ++e.tree_generation;
  clear_tree_search();
}

// Builds a copy of the rows for the tree mark. The root is passed apart from the rows, since the
// tree's rows do not include it.
TreeView Explorer::tree_view() {
  TreeView v;
  if (!e_.tree) return v;
  v.root = e_.tree->root;
  for (const auto& r : *e_.tree->rows) {
    v.rows.push_back(TreeRow{static_cast<uint32_t>(r.depth), r.node->path, r.node->target, r.node->is_folder});
  }
  for (const auto& k : e_.tree->expanded) v.expanded.insert(fs::path(k));
  // A rename takes place in an existing row, while the create kinds show a row of their own; so a
  // rename is not reported as an inline editor.
  if (e_.inline_edit && e_.inline_edit->kind != explorer_actions::InlineEditKind::Rename) {
    v.inline_editor = TreeInlineEditor{e_.inline_edit->target};
  }
  v.scroll_offset = e_.scroll_offset;
  v.viewport_height = e_.viewport_height;
  // Captures the state by reference, so the returned view must not be used after the
  // `ExplorerState` is gone. The row is a list item number, where 0 is the root's line.
  v.scroll_to = [&e = e_](uint32_t row) { e.scroll_request = row; };
  return v;
}

// Any earlier reveal is given up first. Passing no loaded folder tells `reveal_in_tree` that
// nothing was just read, so a missing parent leads to a read and not to a notice.
void Explorer::reveal_folder(const fs::path& folder) {
  e_.reveal = {};
  clear_tree_search();
  reveal_in_tree(folder, std::nullopt);
  ensure_folder_tree_loading();
}

// Asks for a read of `folder`. Without `force`, a folder whose last read failed is skipped, which
// keeps the follow-ups of `finish_tree_load` from repeating the failure endlessly. With `force`
// the failure is forgotten and the folder is tried again.
void Explorer::queue_tree_load(const fs::path& folder, bool force) {
  auto& e = e_;
  const std::string key = path_key(folder);
  if (force) {
    e.failed_folders.erase(key);
  } else if (e.failed_folders.count(key)) {
    return;
  }
  if (!e.tree) return;
  if (e.tree->is_loading(folder)) {
    // The read under way may have passed the change that led to this request, so a forced one is
    // remembered and `finish_tree_load` queues the folder once more. Several requests during one
    // read collapse into a single entry.
    if (force) e.reload_after_load.insert(key);
    return;
  }
  if (e.tree->request_load(folder, force)) {
    e.load_queue.push_back(fs::path(key));
    start_next_tree_load();
  }
}

// Starts at most one read: while `running_load` is set the queue waits, and `finish_tree_load`
// calls back here for the next one. Off screen the queue is left as it is.
void Explorer::start_next_tree_load() {
  auto& e = e_;
  if (!host_.explorer_on_screen() || e.running_load) return;
  if (!e.tree) {
    e.load_queue.clear();
    return;
  }
  while (!e.load_queue.empty()) {
    fs::path folder = std::move(e.load_queue.front());
    e.load_queue.pop_front();
    // The folder may have been collapsed, or hidden by a collapsed ancestor, since it was queued.
    // Its pending mark must go too, or it would stay marked as loading with no read to end that.
    if (!e.tree->is_expanded_visible(folder)) {
      e.tree->clear_pending(folder);
      e.reload_after_load.erase(path_key(folder));
      continue;
    }
    TreeLoad load{folder};
    // The copy shares its cancel flag with the one the worker gets, so a store through
    // `running_load->cancel` reaches the read in progress.
    e.running_load = load;
    ++e.load_count;
    const uint64_t generation = e.explorer_generation;
    auto task = framework::spawn_blocking(
        [root = e.tree->root, folder, cancel = load.cancel, old = e.tree->listing(folder)](framework::CancelToken) {
          folder_snapshot::ReadOutcome out = folder_snapshot::read_directory(root, folder, *cancel);
          // The comparison with the previous listing runs inside the blocking task. The task works
          // on captured values and never touches the tree itself.
          if (auto* listing = std::get_if<folder_snapshot::TreeListing>(&out)) listing->reuse_if_unchanged(old);
          return out;
        });
    QPointer<Explorer> weak(this);
    task.then_on(this, [weak, folder, generation](framework::TaskResult<folder_snapshot::ReadOutcome> got) {
      if (!weak) return;
      // A task that ends without a value counts as cancelled: `finish_tree_load` still frees the
      // running slot, but shows no notice and does not mark the folder as failed.
      folder_snapshot::ReadOutcome out = folder_snapshot::Cancelled{};
      if (got.ok()) out = std::move(got).value();
      weak->finish_tree_load(folder, std::move(out), generation);
    });
    task.detach();
    return;
  }
}

// Takes the result of one read, in this order: drop it if it is outdated, apply it or record the
// failure, continue a waiting reveal, queue further reads, then start the next. A result that does
// not belong to `running_load` is ignored.
void Explorer::finish_tree_load(const fs::path& folder, folder_snapshot::ReadOutcome outcome, uint64_t generation) {
  auto& e = e_;
  const std::string key = path_key(folder);
  // 1, 2.
  if (!e.running_load || path_key(e.running_load->folder) != key) return;
  // The exchange tells whether anyone cancelled the read before its result arrived. If so, even a
  // complete listing is not applied.
  const bool was_cancelled = e.running_load->cancel->exchange(true);
  e.running_load.reset();
  // 3.
  if (e.explorer_generation != generation) {
    // The tree was replaced, closed or renamed since the read began, so the result is not applied.
    // The queue must still move on, because requests made meanwhile were waiting for this slot.
    start_next_tree_load();
    services_.redraw();
    return;
  }
  folder_tree::Rows rows_before;
  bool failed = false;
  if (!e.tree) {
    e.failed_folders.erase(key);
  } else {
    rows_before = e.tree->rows;
    std::optional<LocalizedMessage> failure;
    if (was_cancelled || std::holds_alternative<folder_snapshot::Cancelled>(outcome)) {
      e.tree->clear_pending(folder);
      e.failed_folders.erase(key);
    } else if (auto* listing = std::get_if<folder_snapshot::TreeListing>(&outcome)) {
      // The tree itself may refuse a listing; the refusal is then handled like a failed read.
      if (auto refused = e.tree->apply_listing(folder, *listing)) {
        failure = std::move(*refused);
      } else {
        e.failed_folders.erase(key);
      }
    } else {
      // A cancelled read keeps the rows (a pause cancels reads of folders on screen); a failed one drops them.
      e.tree->forget_listing(folder);
      failure = std::get<LocalizedMessage>(std::move(outcome));
    }
    if (failure) {
      failed = true;
      const std::string error = render_message(*failure);
      services_.notice(framework::Notice::Primary, render_message(
          LocalizedMessage::make("tree.pathFailure").with_arg("path", folder.string()).with_arg("error", error)));
      // Blocks unforced reads of this folder until a forced request or `reload_expanded_folders`
      // clears the mark.
      e.failed_folders.insert(key);
      // A drop waiting for this folder's rows would keep its gap for good.
      if (panel_) panel_->abandon_drop();
    }
  }
  // 8. A reveal waiting for this folder.
  if (e.reveal.kind == TreeReveal::Kind::Waiting && path_key(e.reveal.load) == key) {
    const fs::path target = e.reveal.target;
    // Cleared before the call, because `reveal_in_tree` may store a new waiting reveal for the
    // next folder of the chain.
    e.reveal = {};
    // Naming the folder just read lets `reveal_in_tree` stop with a notice when the child is still
    // absent, rather than read the same folder again. After a cancelled read nothing is known
    // about the child, so none is named and the read may be repeated. A failed read ends the
    // reveal.
    if (!failed) reveal_in_tree(target, was_cancelled ? std::nullopt : std::optional<fs::path>(folder));
  }
  // 9. Follow-ups.
  if (e.tree) {
    const bool again = e.reload_after_load.erase(key) > 0;
    std::vector<fs::path> follow;
    // Expanded folders can still lack a listing, for example a nested one that came into view with
    // this read. Those marked as failed are left out.
    for (const auto& p : e.tree->expanded_paths()) {
      if (!e.failed_folders.count(path_key(p)) && e.tree->needs_load(p)) follow.push_back(p);
    }
    if (again) queue_tree_load(folder, true);
    for (const auto& p : follow) queue_tree_load(p, false);
    // 10.
    if (e.tree->rows != rows_before) {
      host_.explorer_rows_changed();
      run_tree_search();
    }
  }
  start_next_tree_load();
  // Comes after `start_next_tree_load`, which may empty the queue by skipping hidden folders; the
  // check then sees what is really left to do.
  end_drop_when_settled();
  services_.redraw();
}

void Explorer::end_drop_when_settled() {
  const auto library = file_actions_library();
  // With no library there is nothing to wait for, so that counts as idle.
  if (!panel_ || (library && !library->idle())) return;
  if (!e_.busy_paths.empty() || e_.running_load || !e_.load_queue.empty()) return;
  panel_->finish_drop();
}

void Explorer::follow_library(const std::shared_ptr<const library::LibrarySnapshot>& snapshot) {
  if (snapshot) {
    // The shared order is updated even when this window has no tree, since `set_root` takes its
    // order from there.
    folder_tree::shared_saved_order() = snapshot->tree_order;
    auto& tree = e_.tree;
    if (tree && tree->saved_order != snapshot->tree_order) {
      tree->saved_order = snapshot->tree_order;
      tree->rebuild_rows();
    }
  }
  end_drop_when_settled();
}

// Forced reads of the expanded folders. Clearing all the failures also frees collapsed folders,
// which can then be read when they are next opened.
void Explorer::reload_expanded_folders() {
  auto& e = e_;
  e.failed_folders.clear();
  if (e.tree) {
    for (const auto& p : e.tree->expanded_paths()) queue_tree_load(p, true);
  }
  start_next_tree_load();
  services_.redraw();
}

void Explorer::ensure_folder_tree_loading() {
  auto& e = e_;
  // A timer already running is kept, so repeated calls do not push the next refresh back.
  if (!host_.explorer_on_screen() || e.refresh_task.active()) return;
  QPointer<Explorer> weak(this);
  e.refresh_task = framework::every(kTreeRefreshPeriod, this, [weak] {
    if (weak) weak->refresh_tree_tick();
  });
}

void Explorer::refresh_tree_tick() {
  // The gate is asked again, since a tick may come before `follow_on_screen` has noticed the
  // change and paused.
  if (e_.tree && host_.explorer_on_screen()) reload_expanded_folders();
}

// Stops the work but keeps the listings, the expanded folders and the scroll position.
// `explorer_generation` is left alone: the cancelled read then goes through the cancelled branch
// of `finish_tree_load`, which keeps the rows.
void Explorer::pause() {
  auto& e = e_;
  if (e.running_load) e.running_load->cancel->store(true);
  e.load_queue.clear();
  e.reload_after_load.clear();
  e.refresh_task.stop();
  e.scrollbar_fade_task.stop();
  e.tree_search_task.cancel();
  ++e.tree_generation;
  e.scrollbar.thumb_drag = false;
  e.scrollbar.start.reset();
  e.scrollbar.visible = false;
  e.tree_hover.reset();
  e.tree_menu.reset();
  e.reveal = {};
  // The queue was just emptied, so folders still marked pending would wait for reads that never
  // start.
  if (e.tree && !e.tree->pending.empty()) {
    e.tree->pending.clear();
    e.tree->rebuild_rows();
  }
}

void Explorer::reload_tree_for_paths(const std::vector<std::pair<fs::path, fs::path>>& changes) {
  auto& e = e_;
  if (!e.tree || changes.empty()) return;
  bool touches = false;
  for (const auto& [from, to] : changes) {
    // Both directions count: a change inside the root, and a move of the root or a folder above
    // it. With the root at `/notes/a`, renaming `/notes` touches the tree through the second test.
    if (folder_tree::is_at_or_below(from, e.tree->root) || folder_tree::is_at_or_below(e.tree->root, from)) touches = true;
  }
  if (!touches) return;
  // A read under way uses the old paths, so its result must not reach the renamed tree. Loads and
  // pending marks are cleared before the renames, and the reads start again after them with the
  // new paths.
  ++e.explorer_generation;
  if (e.running_load) e.running_load->cancel->store(true);
  e.load_queue.clear();
  e.reload_after_load.clear();
  e.failed_folders.clear();
  e.reveal = {};
  if (!e.tree->pending.empty()) {
    e.tree->pending.clear();
    e.tree->rebuild_rows();
  }
  for (const auto& [from, to] : changes) e.tree->apply_rename(from, to);
  host_.explorer_root_changed(e.tree->root, false);
  reload_expanded_folders();
  host_.explorer_rows_changed();
  run_tree_search();
}

// ---- reveal ----

void Explorer::reveal_in_tree(const fs::path& target_in, const std::optional<fs::path>& loaded) {
  // Expands the chain from the root to the target as far as it is known. With root `/notes` and
  // target `/notes/a/b`, a missing `/notes/a` stores a reveal waiting for `/notes`; once that is
  // read, the next call expands `a` and, if `b` is missing, waits for `/notes/a`.
  auto& e = e_;
  if (!e.tree) return;
  const fs::path target(path_key(target_in));
  if (!folder_tree::is_at_or_below(target, e.tree->root)) return;
  // The chain from the root down to the target.
  std::vector<fs::path> chain;
  for (fs::path at = target;; at = at.parent_path()) {
    chain.insert(chain.begin(), at);
    // Besides the root, the walk stops at a path that is its own parent, as `/` is, where it would
    // otherwise never end.
    if (path_key(at) == path_key(e.tree->root) || !at.has_parent_path() || at.parent_path() == at) break;
  }
  auto fail_expand = [&](const LocalizedMessage& m) {
    services_.notice(framework::Notice::Primary, render_message(m));
    host_.explorer_rows_changed();
    services_.redraw();
  };
  std::optional<fs::path> missing_parent;
  for (size_t i = 0; i < chain.size(); ++i) {
    const fs::path& u = chain[i];
    if (i == 0) {
      if (auto m = e.tree->ensure_expanded(u)) return fail_expand(*m);
      continue;
    }
    auto found = e.tree->find_folder_node(u);
    if (!found) {
      missing_parent = chain[i - 1];
      break;
    }
    // A target without children has nothing to expand; being found is enough.
    if (path_key(u) == path_key(target) && !found->has_children) continue;
    if (auto m = e.tree->ensure_expanded(u)) return fail_expand(*m);
  }
  host_.explorer_rows_changed();
  if (!missing_parent) {
    std::optional<size_t> item;
    if (path_key(target) == path_key(e.tree->root)) {
      item = 0;
    } else {
      for (size_t r = 0; r < e.tree->rows->size(); ++r) {
        if (path_key((*e.tree->rows)[r].node->path) == path_key(target)) {
          // List items count the root's line as 0, so row index 4 is item 5.
          item = r + 1;
          break;
        }
      }
    }
    if (item) {
      e.scroll_request = *item;
      e.reveal = TreeReveal{TreeReveal::Kind::Shown, target, {}};
      queue_tree_load(target, false);
    }
  } else if (loaded && path_key(*loaded) == path_key(*missing_parent)) {
    services_.notice(framework::Notice::Primary, render_message(
        LocalizedMessage::make("tree.folderNotVisible").with_arg("path", target.string())));
  } else {
    e.reveal = TreeReveal{TreeReveal::Kind::Waiting, target, *missing_parent};
    const std::string key = path_key(*missing_parent);
    // Three cases for the missing parent: already queued, so the queue is only nudged; being read,
    // so its end continues the reveal; neither, so a read is forced, even after an earlier
    // failure.
    const bool queued = std::any_of(e.load_queue.begin(), e.load_queue.end(),
                                    [&](const fs::path& p) { return path_key(p) == key; });
    if (queued) {
      start_next_tree_load();
    } else if (!(e.running_load && path_key(e.running_load->folder) == key)) {
      queue_tree_load(*missing_parent, true);
    }
  }
  services_.redraw();
}

// ---- the scrollbar ----

void Explorer::animate_scrollbar(float to) {
  auto& bar = e_.scrollbar;
  if (motion_.reduced_motion) {
    bar.start.reset();
    return;
  }
  const auto now = framework::App::get().clock().now();
  // A running motion turns from where it is; otherwise it starts from the other end.
  bar.from = bar.start ? tree_scrollbar_opacity(bar, now) : 1.0f - to;
  bar.to = to;
  bar.start = now;
  bar.id = ++motion_.motion_counter;
}

void Explorer::show_tree_scrollbar(framework::Millis delay) {
  auto& bar = e_.scrollbar;
  if (!bar.visible) {
    animate_scrollbar(1);
    bar.visible = true;
  }
  QPointer<Explorer> weak(this);
  // Replaces the earlier task, so each call puts the fade off by the full delay.
  e_.scrollbar_fade_task = framework::after(delay, this, [weak] {
    if (weak) weak->fade_tree_scrollbar();
  });
  services_.redraw();
}

void Explorer::fade_tree_scrollbar() {
  auto& bar = e_.scrollbar;
  // A refused fade is not scheduled again here; it takes another `show_tree_scrollbar` call, such
  // as the one at the end of a thumb drag.
  if (bar.thumb_drag || bar.pointer_over || !bar.visible) return;
  animate_scrollbar(0);
  bar.visible = false;
  services_.redraw();
}

// Turns the pointer's `y` into a scroll offset between `-m` and 0. Nine rows give a content height
// of 10 * 30 + 26 = 326; in a viewport of 200, `m` is 126. With a thumb 100 long and `y -
// thumb_grab` at 50, the ratio is 50 / 100 and the offset -63.
void Explorer::drag_tree_scrollbar(float y) {
  auto& e = e_;
  const float h = std::max(e.viewport_height, 0.0f);
  const float c = e.tree ? static_cast<float>((e.tree->rows->size() + 1) * 30 + 26) : 56.0f;
  const float m = std::max(c - h, 0.0f);
  if (h <= 0 || m <= 0) return;
  const auto thumb = tree_thumb(h, c, e.scroll_offset);
  const float length = thumb ? thumb->length : h;
  // The lower bound of 1 avoids a division by zero when the thumb fills the viewport.
  const float ratio = std::clamp((y - e.thumb_grab) / std::max(h - length, 1.0f), 0.0f, 1.0f);
  e.scroll_offset = -ratio * m;
  services_.redraw();
}

// ---- folder toggles, the menu and the actions ----

void Explorer::toggle_tree_folder(const fs::path& folder) {
  auto& e = e_;
  if (!e.tree) return;
  // Read before the toggle, which changes it; the chevron's starting angle depends on the old
  // state.
  const bool was = e.tree->expanded.count(path_key(folder)) > 0;
  auto toggled = e.tree->toggle_expanded(folder);
  if (!toggled) {
    services_.notice(framework::Notice::Primary, render_message(toggled.error()));
  } else if (motion_.reduced_motion) {
    // A motion left from before the setting changed would still turn this chevron.
    e.chevron_motion.reset();
  } else {
    const auto now = framework::App::get().clock().now();
    const float half = static_cast<float>(-std::numbers::pi / 2);
    // An open folder's chevron stands at 0, a closed one's at minus a quarter turn.
    float from = was ? 0.0f : half;
    if (e.chevron_motion && path_key(e.chevron_motion->path) == path_key(folder) &&
        now - e.chevron_motion->start < kChevronDuration) {
      // A second toggle during the motion starts from the angle shown now, so the chevron does not
      // jump. After 0.05 s, `t` is 0.25 and `eased` 0.125; after 0.15 s they are 0.75 and 0.875.
      const double t = std::chrono::duration<double>(now - e.chevron_motion->start).count() / 0.2;
      const double eased = t < 0.5 ? 2 * t * t : 1 - (2 - 2 * t) * (2 - 2 * t) / 2;
      from = static_cast<float>(
          *framework::curves::tree_chevron(eased, e.chevron_motion->from, e.chevron_motion->to).rotation);
    }
    e.chevron_motion = ChevronMotion{folder, now, ++motion_.motion_counter, from, *toggled ? 0.0f : half};
  }
  host_.explorer_rows_changed();
  if (toggled && *toggled) {
    queue_tree_load(folder, false);
  } else if (toggled && e.running_load && !e.tree->is_expanded_visible(e.running_load->folder)) {
    // Closing a folder can hide the one being read, itself or one below it. Queued folders need no
    // such step, as `start_next_tree_load` skips hidden ones.
    e.running_load->cancel->store(true);
  }
  run_tree_search();
  services_.redraw();
}

void Explorer::open_tree_context_menu(const fs::path& path, bool is_folder, bool is_root, float x, float y) {
  e_.reveal = {};
  e_.tree_menu = TreeMenu{path, x, y, is_folder, is_root};
  host_.set_tree_menu_target(path);
  services_.redraw();
}

void Explorer::run_tree_action(TreeAction action, const fs::path& path) {
  auto& e = e_;
  // Nothing touches a path under a running rename or move, reading actions included.
  if (path_busy(path)) {
    services_.notice(framework::Notice::Primary, render_message(LocalizedMessage::make("tree.busy")));
    services_.redraw();
    return;
  }
  using explorer_actions::InlineEditKind;
  switch (action) {
    case TreeAction::NewFile:
      begin_inline_edit(InlineEditKind::NewFile, path);
      return;
    case TreeAction::NewFolder:
      begin_inline_edit(InlineEditKind::NewFolder, path);
      return;
    case TreeAction::Rename:
      begin_inline_edit(InlineEditKind::Rename, path);
      return;
    case TreeAction::Preview:
      host_.open_explorer_path(path, true);
      break;
    case TreeAction::Pin:
      host_.open_explorer_path(path, false);
      break;
    case TreeAction::Refresh:
      reload_expanded_folders();
      break;
    case TreeAction::CollapseAll:
      if (e.tree) {
        e.tree->collapse_all();
        // Collapsing can hide the folder being read, so that read is cancelled as in
        // `toggle_tree_folder`.
        if (e.running_load && !e.tree->is_expanded_visible(e.running_load->folder)) e.running_load->cancel->store(true);
        run_tree_search();
      }
      host_.explorer_rows_changed();
      break;
    case TreeAction::CopyFile:
      if (auto failed = explorer_actions::copy_file_to_clipboard(path)) services_.notice(framework::Notice::Primary, render_message(*failed));
      break;
    case TreeAction::CopyPath:
      if (auto error = platform::clipboard().write_plain_text(explorer_actions::display_path(path))) {
        services_.notice(framework::Notice::Primary, *error);
      }
      break;
    case TreeAction::Reveal: {
      QPointer<Explorer> weak(this);
      // The message may arrive after the explorer is gone, hence the weak pointer.
      components::file_manager::reveal_path(path, this, [weak](const std::string& message) {
        if (weak) weak->services_.notice(framework::Notice::Primary, message);
      });
      break;
    }
    case TreeAction::Favorite:
    case TreeAction::Unfavorite:
      host_.set_favorite_folder(path, action == TreeAction::Favorite);
      break;
    case TreeAction::Delete:
      host_.delete_explorer_entry(path);
      break;
    default:
      services_.notice(framework::Notice::Primary, render_message(LocalizedMessage::make("chrome.currentlyUnavailable")));
      break;
  }
  services_.redraw();
}

}  // namespace kova::explorer_panel

namespace kova::explorer_ui {

void scrollbar_drag_listener(explorer_panel::Explorer& explorer, float y, bool left_held) {
  auto& bar = explorer.state().scrollbar;
  if (left_held) {
    // A held button without a thumb drag, for instance one pressed elsewhere, does not scroll.
    if (bar.thumb_drag) explorer.drag_tree_scrollbar(y);
  } else if (bar.thumb_drag) {
    // Cleared before the fade is scheduled, because `fade_tree_scrollbar` does nothing while a
    // drag is on.
    bar.thumb_drag = false;
    explorer.show_tree_scrollbar(kScrollbarFadeDelay);
  }
  explorer.services().redraw();
}

}  // namespace kova::explorer_ui
