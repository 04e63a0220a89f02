// The explorer's reads and refresh, reveal, pause, the scrollbar's fade and the tree actions
// that need no file operation.
#include "workspace/explorer.h"

#include <cmath>
#include <numbers>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "app/settings.h"
#include "components/file_manager.h"
#include "framework/app.h"
#include "i18n/toolbar_i18n.h"
#include "library/library.h"
#include "platform/clipboard.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace fs = std::filesystem;
using folder_tree::path_key;

float tree_scrollbar_opacity(const TreeScrollbar& bar, framework::Instant now) {
  if (!bar.start) return bar.visible ? 1.0f : 0.0f;
  const double p = std::clamp(std::chrono::duration<double>(now - *bar.start).count() / 0.12, 0.0, 1.0);
  // Quadratic ease in and out: 30 ms in, p is 0.25 and eased 0.125; at 90 ms, p is 0.75 and eased
  // 0.875.
  const double eased = p < 0.5 ? 2 * p * p : 1 - (2 - 2 * p) * (2 - 2 * p) / 2;
  return static_cast<float>(bar.from + (bar.to - bar.from) * eased);
}

std::vector<TreeMenuItem> tree_menu_items(bool is_folder, bool is_root, bool favorite) {
  std::vector<TreeMenuItem> out;
  if (is_folder) {
    out.push_back({"tree.newFile", TreeAction::NewFile});
    out.push_back({"tree.newFolder", TreeAction::NewFolder});
    out.push_back(favorite ? TreeMenuItem{"home.unfavoriteFolder", TreeAction::Unfavorite}
                           : TreeMenuItem{"home.favoriteFolder", TreeAction::Favorite});
  } else {
    out.push_back({"tree.preview", TreeAction::Preview});
    out.push_back({"tree.pin", TreeAction::Pin});
  }
  if (!is_root) out.push_back({"tree.rename", TreeAction::Rename});
  if (!is_folder) out.push_back({"tree.copyFile", TreeAction::CopyFile});
  out.push_back({"tree.copyPath", TreeAction::CopyPath});
  out.push_back({"tree.reveal", TreeAction::Reveal});
  if (is_folder) out.push_back({"tree.refresh", TreeAction::Refresh});
  out.push_back(is_root ? TreeMenuItem{"tree.collapseAll", TreeAction::CollapseAll}
                        : TreeMenuItem{"tree.delete", TreeAction::Delete});
  return out;
}

float tree_menu_width(std::string_view language) { return language == "zh-CN" || language == "zh-TW" ? 198 : 252; }

std::string compile_tree_query(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  UErrorCode status = U_ZERO_ERROR;
  // A shared ICU object that must not be deleted. If it cannot be had, or normalizing fails, the
  // lowercased text is used as it is.
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  std::string out;
  if (U_SUCCESS(status)) {
    icu::UnicodeString normal = nfc->normalize(u, status);
    if (U_SUCCESS(status)) u = normal;
  }
  u.toUTF8String(out);
  return out;
}

std::vector<size_t> match_tree_rows(const std::string& query, const folder_tree::Rows& rows) {
  std::vector<size_t> out;
  if (!rows || query.empty()) return out;
  for (size_t i = 0; i < rows->size(); ++i) {
    // Plain byte search: the query has to be in the form compile_tree_query gives. The results are
    // indexes into rows, which has no entry for the root.
    if ((*rows)[i].node->sort_key.find(query) != std::string::npos) out.push_back(i);
  }
  return out;
}

// h is the viewport height, c the content height, and offset is 0 at the top and negative below
// it. Nothing is returned when the content fits. With h 300, c 1200 and offset -450 the thumb is
// 75 long and sits at 225 * 0.5 = 112.5.
std::optional<ThumbGeometry> tree_thumb(float h, float c, float offset) {
  h = std::max(h, 0.0f);
  const float m = std::max(c - h, 0.0f);
  if (m <= 0 || c <= 0) return std::nullopt;
  ThumbGeometry g;
  // At least 20 long, so a huge tree keeps a thumb to grab; the inner min keeps the lower bound
  // from passing the upper when h is under 20, which clamp does not allow.
  g.length = std::clamp(h * h / c, std::min(h, 20.0f), h);
  g.top = (h - g.length) * std::clamp(-offset / m, 0.0f, 1.0f);
  return g;
}

// ---- the gate, the root, the queue ----

bool Workspace::explorer_on_screen() const {
  if (model_.home_shown) return false;
  // Missing settings count as a visible sidebar and no outline tab. Reads and the refresh timer do
  // not start while this gate says no.
  const auto* s = framework::App::get().try_global<Settings>();
  const bool hidden = s && !s->sidebar_visible;
  if (hidden && !model_.sidebar_shown_temporarily) return false;
  if (s && s->navigation_layout == NavigationLayout::LeftTabs && s->value("documentNavigationTab") == "outline") {
    return false;
  }
  return true;
}

void Workspace::set_explorer_root(const fs::path& folder) {
  auto& e = model_.explorer;
  // A read begun for the old root carries the old number, so finish_tree_load drops its listing.
  // Cancelling just sets a flag: running_load stays until that read reports back, and the new
  // root's read waits in the queue until then.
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
  e.tree->saved_order = folder_tree::shared_saved_order();
  e.tree->rebuild_rows();
  e.chevron_motion.reset();
  model_.explorer_root = e.tree->root;
  // Builds a fresh snapshot at each call from the explorer's state. scroll_to goes the other way:
  // it leaves a request in the model for the row.
  model_.tree_view = [this] {
    TreeView v;
    const auto& ex = model_.explorer;
    if (!ex.tree) return v;
    v.root = ex.tree->root;
    for (const auto& r : *ex.tree->rows) {
      v.rows.push_back(TreeRow{static_cast<uint32_t>(r.depth), r.node->path, r.node->target, r.node->is_folder});
    }
    for (const auto& k : ex.tree->expanded) v.expanded.insert(fs::path(k));
    if (ex.inline_edit && ex.inline_edit->kind != explorer_actions::InlineEditKind::Rename) {
      v.inline_editor = TreeInlineEditor{ex.inline_edit->target};
    }
    v.scroll_offset = ex.scroll_offset;
    v.viewport_height = ex.viewport_height;
    v.scroll_to = [this](uint32_t row) { model_.explorer.scroll_request = row; };
    return v;
  };
  sync_tree_selection(false);
  // The root's own read below is this appearance's read.
  e.on_screen_seen = explorer_on_screen();
  queue_tree_load(e.tree->root, false);
  ensure_folder_tree_loading();
  model_.notify();
}

void Workspace::queue_tree_load(const fs::path& folder, bool force) {
  auto& e = model_.explorer;
  const std::string key = path_key(folder);
  // A forced request forgives an earlier failure; an unforced one leaves a failed folder alone, so
  // follow-up loads do not repeat the same error notice.
  if (force) {
    e.failed_folders.erase(key);
  } else if (e.failed_folders.count(key)) {
    return;
  }
  if (!e.tree) return;
  if (e.tree->is_loading(folder)) {
    // The read under way may have passed the change already, so a forced request asks for another
    // one once it ends.
    if (force) e.reload_after_load.insert(key);
    return;
  }
  if (e.tree->request_load(folder, force)) {
    e.load_queue.push_back(fs::path(key));
    start_next_tree_load();
  }
}

void Workspace::start_next_tree_load() {
  auto& e = model_.explorer;
  if (!explorer_on_screen() || e.running_load) return;
  if (!e.tree) {
    e.load_queue.clear();
    return;
  }
  while (!e.load_queue.empty()) {
    fs::path folder = std::move(e.load_queue.front());
    e.load_queue.pop_front();
    // A folder collapsed or hidden since it was queued is not read; its pending and reload marks
    // go with it.
    if (!e.tree->is_expanded_visible(folder)) {
      e.tree->clear_pending(folder);
      e.reload_after_load.erase(path_key(folder));
      continue;
    }
    TreeLoad load{folder};
    // Copies of load share the cancel flag, so a store through running_load reaches the worker.
    e.running_load = load;
    ++e.load_count;
    const uint64_t generation = e.explorer_generation;
    // The worker gets its own copies of the paths and the old listing, and must not touch the
    // tree, which belongs to the workspace's thread.
    auto task = framework::spawn_blocking(
        [root = e.tree->root, folder, cancel = load.cancel, old = e.tree->listing(folder)](framework::CancelToken) {
          folder_snapshot::ReadOutcome out = folder_snapshot::read_directory(root, folder, *cancel);
          if (auto* listing = std::get_if<folder_snapshot::TreeListing>(&out)) listing->reuse_if_unchanged(old);
          return out;
        });
    QPointer<Workspace> weak(this);
    task.then_on(this, [weak, folder, generation](framework::TaskResult<folder_snapshot::ReadOutcome> got) {
      if (!weak) return;
      // A task that failed counts as cancelled: the pending mark goes and no notice is shown.
      folder_snapshot::ReadOutcome out = folder_snapshot::Cancelled{};
      if (got.ok()) out = std::move(got).value();
      weak->finish_tree_load(folder, std::move(out), generation);
    });
    task.detach();
    return;
  }
}

void Workspace::finish_tree_load(const fs::path& folder, folder_snapshot::ReadOutcome outcome, uint64_t generation) {
  auto& e = model_.explorer;
  const std::string key = path_key(folder);
  // 1, 2.
  if (!e.running_load || path_key(e.running_load->folder) != key) return;
  // Reads whether anyone cancelled and sets the flag in one step. running_load must be empty
  // before start_next_tree_load, which returns at once while a read is registered.
  const bool was_cancelled = e.running_load->cancel->exchange(true);
  e.running_load.reset();
  // 3.
  if (e.explorer_generation != generation) {
    // The root or its paths changed during the read, so the outcome is dropped; what was queued
    // since has been waiting for this slot.
    start_next_tree_load();
    model_.notify();
    return;
  }
  folder_tree::Rows rows_before;
  bool failed = false;
  if (!e.tree) {
    e.failed_folders.erase(key);
  } else {
    rows_before = e.tree->rows;
    std::optional<LocalizedMessage> failure;
    // A cancelled read is no failure: the folder stays out of failed_folders and can be asked for
    // again.
    if (was_cancelled || std::holds_alternative<folder_snapshot::Cancelled>(outcome)) {
      e.tree->clear_pending(folder);
      e.failed_folders.erase(key);
    } else if (auto* listing = std::get_if<folder_snapshot::TreeListing>(&outcome)) {
      if (auto refused = e.tree->apply_listing(folder, *listing)) {
        failure = std::move(*refused);
      } else {
        e.failed_folders.erase(key);
      }
    } else {
      e.tree->clear_pending(folder);
      failure = std::get<LocalizedMessage>(std::move(outcome));
    }
    if (failure) {
      failed = true;
      const std::string error = render_message(*failure);
      set_notice_primary(render_message(
          LocalizedMessage::make("tree.pathFailure").with_arg("path", folder.string()).with_arg("error", error)));
      e.failed_folders.insert(key);
    }
  }
  // 8. A reveal waiting for this folder.
  if (e.reveal.kind == TreeReveal::Kind::Waiting && path_key(e.reveal.load) == key) {
    const fs::path target = e.reveal.target;
    // Cleared first, since reveal_in_tree may set a new waiting reveal.
    e.reveal = {};
    // Naming the folder as loaded makes reveal_in_tree report a child that is still missing, where
    // otherwise it would wait and load again without end. After a cancelled read nothing is named,
    // so it may ask again.
    if (!failed) reveal_in_tree(target, was_cancelled ? std::nullopt : std::optional<fs::path>(folder));
  }
  // 9. Follow-ups.
  if (e.tree) {
    const bool again = e.reload_after_load.erase(key) > 0;
    std::vector<fs::path> follow;
    for (const auto& p : e.tree->expanded_paths()) {
      if (!e.failed_folders.count(path_key(p)) && e.tree->needs_load(p)) follow.push_back(p);
    }
    if (again) queue_tree_load(folder, true);
    for (const auto& p : follow) queue_tree_load(p, false);
    // 10.
    if (e.tree->rows != rows_before) {
      // Selection and search results depend on the rows, so they are redone when the tree holds a
      // different rows object.
      sync_tree_selection(false);
      run_tree_search();
    }
  }
  start_next_tree_load();
  model_.notify();
}

void Workspace::reload_expanded_folders() {
  auto& e = model_.explorer;
  // The periodic refresh comes through here too, so failed folders are retried on each tick while
  // the explorer shows.
  e.failed_folders.clear();
  if (e.tree) {
    for (const auto& p : e.tree->expanded_paths()) queue_tree_load(p, true);
  }
  start_next_tree_load();
  model_.notify();
}

void Workspace::ensure_folder_tree_loading() {
  auto& e = model_.explorer;
  // Repeated calls keep the one running timer. Going off screen does not stop it by itself;
  // refresh_tree_tick then skips, and pause_explorer stops it.
  if (!explorer_on_screen() || e.refresh_task.active()) return;
  QPointer<Workspace> weak(this);
  e.refresh_task = framework::every(kTreeRefreshPeriod, this, [weak] {
    if (weak) weak->refresh_tree_tick();
  });
}

void Workspace::refresh_tree_tick() {
  if (model_.explorer.tree && explorer_on_screen()) reload_expanded_folders();
}

void Workspace::pause_explorer() {
  auto& e = model_.explorer;
  // The running read is just flagged; finish_tree_load later sees the flag and discards its
  // listing, so explorer_generation need not change here.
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
  if (e.tree && !e.tree->pending.empty()) {
    e.tree->pending.clear();
    e.tree->rebuild_rows();
  }
}

void Workspace::reload_tree_for_paths(const std::vector<std::pair<fs::path, fs::path>>& changes) {
  auto& e = model_.explorer;
  if (!e.tree || changes.empty()) return;
  bool touches = false;
  for (const auto& [from, to] : changes) {
    // The second test catches a move of the root itself or of a folder above it: with root /a/b, a
    // change from /a counts.
    if (folder_tree::is_at_or_below(from, e.tree->root) || folder_tree::is_at_or_below(e.tree->root, from)) touches = true;
  }
  if (!touches) return;
  // A listing read under the old paths must not reach the renamed tree; the new number makes
  // finish_tree_load drop it.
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
  // Renames come before the reload, so the expanded folders are read under their new paths, and
  // the root is copied again because it may have moved.
  for (const auto& [from, to] : changes) e.tree->apply_rename(from, to);
  model_.explorer_root = e.tree->root;
  reload_expanded_folders();
  sync_tree_selection(false);
  run_tree_search();
}

// ---- reveal ----

void Workspace::reveal_folder_in_explorer(const fs::path& folder) {
  auto& e = model_.explorer;
  e.reveal = {};
  clear_tree_search();
  if (auto* s = framework::App::get().try_global<Settings>()) {
    model_.sidebar_shown_temporarily = !s->sidebar_visible;
    // Reads start only on screen; with the outline tab in front, a load the reveal below asks for
    // would sit in the queue.
    if (s->navigation_layout == NavigationLayout::LeftTabs && s->value("documentNavigationTab") == "outline") {
      s->set_value("documentNavigationTab", "files", true);
    }
  }
  reveal_in_tree(folder, std::nullopt);
  ensure_folder_tree_loading();
}

void Workspace::reveal_in_tree(const fs::path& target_in, const std::optional<fs::path>& loaded) {
  auto& e = model_.explorer;
  if (!e.tree) return;
  const fs::path target(path_key(target_in));
  if (!folder_tree::is_at_or_below(target, e.tree->root)) return;
  // The chain from the root down to the target.
  std::vector<fs::path> chain;
  // Climbs by parent and puts each step in front: target /a/b/c under root /a gives /a, /a/b,
  // /a/b/c. The other two tests end the climb at the top of the file system, where a path is its
  // own parent.
  for (fs::path at = target;; at = at.parent_path()) {
    chain.insert(chain.begin(), at);
    if (path_key(at) == path_key(e.tree->root) || !at.has_parent_path() || at.parent_path() == at) break;
  }
  auto fail_expand = [&](const LocalizedMessage& m) {
    set_notice_primary(render_message(m));
    sync_tree_selection(false);
    model_.notify();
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
      // The first step the tree does not know ends the walk; its parent has to be read before the
      // reveal can go on.
      missing_parent = chain[i - 1];
      break;
    }
    if (path_key(u) == path_key(target) && !found->has_children) continue;
    if (auto m = e.tree->ensure_expanded(u)) return fail_expand(*m);
  }
  sync_tree_selection(false);
  if (!missing_parent) {
    std::optional<size_t> item;
    if (path_key(target) == path_key(e.tree->root)) {
      item = 0;
    } else {
      for (size_t r = 0; r < e.tree->rows->size(); ++r) {
        if (path_key((*e.tree->rows)[r].node->path) == path_key(target)) {
          // Item 0 is the root's row, so row r of the list is item r + 1.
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
    // The parent has just been read and still lacks the child, so the reveal gives up here.
    set_notice_primary(render_message(
        LocalizedMessage::make("tree.folderNotVisible").with_arg("path", target.string())));
  } else {
    // finish_tree_load takes this up when the parent's read ends. A parent already being read
    // needs no new request; one neither queued nor running is forced, past an earlier failure.
    e.reveal = TreeReveal{TreeReveal::Kind::Waiting, target, *missing_parent};
    const std::string key = path_key(*missing_parent);
    const bool queued = std::any_of(e.load_queue.begin(), e.load_queue.end(),
                                    [&](const fs::path& p) { return path_key(p) == key; });
    if (queued) {
      start_next_tree_load();
    } else if (!(e.running_load && path_key(e.running_load->folder) == key)) {
      queue_tree_load(*missing_parent, true);
    }
  }
  model_.notify();
}

// ---- the scrollbar ----

void Workspace::show_tree_scrollbar(framework::Millis delay) {
  auto& bar = model_.explorer.scrollbar;
  const auto now = framework::App::get().clock().now();
  if (!bar.visible) {
    if (model_.reduced_motion) {
      bar.start.reset();
    } else {
      // A fade still running is picked up at its present opacity: halfway through a fade-out the
      // new motion starts from 0.5, not from 0.
      bar.from = bar.start ? tree_scrollbar_opacity(bar, now) : 0.0f;
      bar.to = 1;
      bar.start = now;
      bar.id = ++model_.motion_counter;
    }
    bar.visible = true;
  }
  QPointer<Workspace> weak(this);
  model_.explorer.scrollbar_fade_task = framework::after(delay, this, [weak] {
    if (weak) weak->fade_tree_scrollbar();
  });
  model_.notify();
}

void Workspace::fade_tree_scrollbar() {
  auto& bar = model_.explorer.scrollbar;
  // A dragged or hovered bar stays, and no new timer is set here; the next show_tree_scrollbar
  // call plans the next fade.
  if (bar.thumb_drag || bar.pointer_over || !bar.visible) return;
  const auto now = framework::App::get().clock().now();
  if (model_.reduced_motion) {
    bar.start.reset();
  } else {
    bar.from = bar.start ? tree_scrollbar_opacity(bar, now) : 1.0f;
    bar.to = 0;
    bar.start = now;
    bar.id = ++model_.motion_counter;
  }
  bar.visible = false;
  model_.notify();
}

void Workspace::drag_tree_scrollbar(float y) {
  auto& e = model_.explorer;
  const float h = std::max(e.viewport_height, 0.0f);
  // Content height is 30 for each row, the root's included, plus 26: nine rows give 10 * 30 + 26 =
  // 326. No tree leaves 30 + 26 = 56.
  const float c = e.tree ? static_cast<float>((e.tree->rows->size() + 1) * 30 + 26) : 56.0f;
  const float m = std::max(c - h, 0.0f);
  if (h <= 0 || m <= 0) return;
  const auto thumb = tree_thumb(h, c, e.scroll_offset);
  const float length = thumb ? thumb->length : h;
  // The inverse of tree_thumb. With c 326 and h 163 the thumb is 81.5 long; y 40.75 past the grab
  // point gives ratio 0.5 and offset -81.5. The max with 1 avoids dividing by zero when h is under
  // 20 and the thumb fills it.
  const float ratio = std::clamp((y - e.thumb_grab) / std::max(h - length, 1.0f), 0.0f, 1.0f);
  e.scroll_offset = -ratio * m;
  model_.notify();
}

// ---- folder toggles, the menu and the actions ----

void Workspace::toggle_tree_folder(const fs::path& folder) {
  auto& e = model_.explorer;
  if (!e.tree) return;
  const bool was = e.tree->expanded.count(path_key(folder)) > 0;
  auto toggled = e.tree->toggle_expanded(folder);
  if (!toggled) {
    set_notice_primary(render_message(toggled.error()));
  } else if (!model_.reduced_motion) {
    const auto now = framework::App::get().clock().now();
    const float half = static_cast<float>(-std::numbers::pi / 2);
    float from = was ? 0.0f : half;
    // A toggle during the turn starts from the angle reached: 0.1 s into opening, t and eased are
    // 0.5, so closing starts from -pi/4.
    if (e.chevron_motion && path_key(e.chevron_motion->path) == path_key(folder) &&
        now - e.chevron_motion->start < kChevronDuration) {
      const double t = std::chrono::duration<double>(now - e.chevron_motion->start).count() / 0.2;
      const double eased = t < 0.5 ? 2 * t * t : 1 - (2 - 2 * t) * (2 - 2 * t) / 2;
      from = static_cast<float>(e.chevron_motion->from + (e.chevron_motion->to - e.chevron_motion->from) * eased);
    }
    e.chevron_motion = ChevronMotion{folder, now, ++model_.motion_counter, from, *toggled ? 0.0f : half};
  }
  sync_tree_selection(false);
  if (toggled && *toggled) {
    queue_tree_load(folder, false);
  } else if (toggled && e.running_load && !e.tree->is_expanded_visible(e.running_load->folder)) {
    // Closing hid the folder being read, so its read is cancelled; finish_tree_load then clears
    // its pending mark.
    e.running_load->cancel->store(true);
  }
  run_tree_search();
  model_.notify();
}

void Workspace::open_tree_context_menu(const fs::path& path, bool is_folder, bool is_root, float x, float y) {
  // Drops a waiting reveal, which could otherwise scroll the rows beneath the open menu.
  model_.explorer.reveal = {};
  model_.explorer.tree_menu = TreeMenu{path, x, y, is_folder, is_root};
  model_.tree_menu_target = path;
  model_.notify();
}

bool Workspace::is_favorite_folder(const fs::path& path) const {
  return model_.favorite_folders.count(path_key(path)) > 0;
}

void Workspace::run_tree_action(TreeAction action, const fs::path& path) {
  auto& e = model_.explorer;
  // Nothing touches a path under a running rename or move, reading actions included.
  if (tree_path_busy(path)) {
    set_notice_primary(render_message(LocalizedMessage::make("tree.busy")));
    model_.notify();
    return;
  }
  using explorer_actions::InlineEditKind;
  switch (action) {
    case TreeAction::NewFile:
      begin_tree_inline_edit(InlineEditKind::NewFile, path);
      return;
    case TreeAction::NewFolder:
      begin_tree_inline_edit(InlineEditKind::NewFolder, path);
      return;
    case TreeAction::Rename:
      begin_tree_inline_edit(InlineEditKind::Rename, path);
      return;
    case TreeAction::Preview:
      request_open_path(path, true, std::nullopt);
      break;
    case TreeAction::Pin:
      request_open_path(path, false, std::nullopt);
      break;
    case TreeAction::Refresh:
      reload_expanded_folders();
      break;
    case TreeAction::CollapseAll:
      if (e.tree) {
        e.tree->collapse_all();
        if (e.running_load && !e.tree->is_expanded_visible(e.running_load->folder)) e.running_load->cancel->store(true);
        run_tree_search();
      }
      sync_tree_selection(false);
      break;
    case TreeAction::CopyFile:
      if (auto failed = explorer_actions::copy_file_to_clipboard(path)) set_notice_primary(render_message(*failed));
      break;
    case TreeAction::CopyPath:
      if (auto error = platform::clipboard().write_plain_text(explorer_actions::display_path(path))) {
        set_notice_primary(*error);
      }
      break;
    case TreeAction::Reveal: {
      QPointer<Workspace> weak(this);
      components::file_manager::reveal_path(path, this, [weak](const std::string& message) {
        if (weak) weak->set_notice_primary(message);
      });
      break;
    }
    case TreeAction::Favorite:
    case TreeAction::Unfavorite: {
      const bool add = action == TreeAction::Favorite;
      if (add) {
        // The model's set changes at once, so is_favorite_folder answers with the new state; the
        // library gets a queued request, and with no library the change stays in the model alone.
        model_.favorite_folders.insert(path_key(path));
      } else {
        model_.favorite_folders.erase(path_key(path));
      }
      if (model_.library) {
        model_.library->enqueue_request(
            {.kind = library::LibraryRequest::Kind::FavouriteFolder, .path = path.native(), .add = add});
      }
      break;
    }
    case TreeAction::Delete:
      delete_tree_entry(false, path);
      break;
    default:
      set_notice_primary(render_message(LocalizedMessage::make("chrome.currentlyUnavailable")));
      break;
  }
  model_.notify();
}

}  // namespace kova::workspace
