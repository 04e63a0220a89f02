/*
 * Runs the home screen's preview cache and its reactions to the library, to layout and to being
 * shown or left. After a layout, `apply_visible_items` picks the preview targets and posts
 * `schedule_preview_refresh`, which fills the queue; `request_next_preview` loads one path on the
 * pool, and `finish_preview` stores the result and starts the next. A result is dropped when the
 * home was left, the style changed, the job was cancelled or the path is no longer a target.
 * Refreshes and library changes mark entries stale, so the same loop validates them again.
 */
#include "home/home.h"

#include <QPointer>

#include <algorithm>
#include <cstring>

#include "components/motion.h"
#include "folder_explorer/explorer_actions.h"
#include "framework/app.h"
#include "home/home_drag.h"
#include "i18n/interface_texts.h"
#include "themes/theme.h"

namespace kova::home {

namespace {

framework::Instant now() { return framework::App::get().clock().now(); }

thumbnail::PreviewStyle current_style() {
  const Theme* theme = framework::App::get().try_global<Theme>();
  return thumbnail::preview_style(theme ? *theme : Theme::builtin_default(), i18n::interface_language());
}

// A recent document's identity for preview validation.
using EntryIndex = std::unordered_map<Path, std::pair<uint64_t, uint64_t>, PathHash>;
EntryIndex index_recent(const library::LibrarySnapshot& state) {
  EntryIndex out;
  for (const auto& e : state.recent) out.emplace(e.path, std::make_pair(e.opened, e.revision));
  return out;
}

}  // namespace

uint64_t PreviewEntry::charge() const {
  const auto* ready = std::get_if<Ready>(&state);
  if (!ready) return 0;
  // An image is charged a fixed 448 × 384 × 4 = 688,128 bytes whatever its real size, so 36 fit
  // the budget of 25,165,824 and a 37th does not. The sum must be the same when an entry is added
  // and when it is evicted, or `preview_bytes_` drifts.
  return (ready->title ? ready->title->size() : 0) + ready->fingerprint.size() + kPreviewImageBytes;
}

std::string favorite_folder_unavailable_message(const Path& folder) {
  const std::string_view language = i18n::interface_language();
  return i18n::fill_placeholders(i18n::app_text(language, "home.favoriteFolderUnavailable"),
                                         {{"path", explorer_actions::display_path(folder)}});
}

Home::Home(std::shared_ptr<library::Library> library, bool active, framework::Executor& pool,
           framework::Executor& foreground)
    : navigation_drag(framework::App::get().clock()),
      grid_drag(framework::App::get().clock()),
      library_(std::move(library)),
      pool_(pool),
      foreground_(foreground),
      owner_(std::make_unique<QObject>()) {
  last_frame_at = now();
  // An empty snapshot stands in while the library has none, so `library_state_` can be
  // dereferenced without a check.
  library_state_ = library_->snapshot() ? library_->snapshot() : std::make_shared<const library::LibrarySnapshot>();
  library_subscription_ = library_->observe(owner_.get(), [this] { on_library_changed(); });
  preview_style_ = current_style();
  active_ = active;
  // Only the rows are built here: the reads wait for the first layout pass.
  if (active_) browser_.sync_rows(*library_state_);
}

Home::~Home() {
  clear_previews();
  browser_.reset();
}

bool Home::reduced_motion() const {
  return reduce_motion_override_ ? *reduce_motion_override_ : components::motion::reduce_motion();
}

void Home::request_frame() {
  ++frames_requested_;
  redraw();
}

// The job may run after the home is gone, so the weak pointer is tested before `this` is touched.
// The count drops before the job runs, so a job that calls `next_frame` again sets the pending
// flag anew.
void Home::next_frame(std::function<void()> job) {
  ++next_frame_jobs_;
  next_frame_pending_ = true;
  QPointer<QObject> weak(owner_.get());
  foreground_.post([this, weak, job = std::move(job)] {
    if (!weak) return;
    if (--next_frame_jobs_ == 0) next_frame_pending_ = false;
    job();
  });
}

void Home::set_active(bool active) {
  if (active == active_) return;
  active_ = active;
  if (active) {
    reload_visible_folders();
    refresh();
  } else {
    clear_previews();
    card_states.clear();
    browser_.reset();
    drag_source.reset();
    grid_layout.reset();
    card_positions.clear();
    navigation_drag = tree_drag::TreeDrag(framework::App::get().clock());
    grid_drag = tree_drag::TreeDrag(framework::App::get().clock());
    visible_folders_.clear();
  }
  redraw();
}

void Home::refresh() {
  ++refresh_count_;
  if (preview_job_) preview_job_->second->store(true);
  // Stale entries stay on show while they wait for validation.
  for (auto& [path, entry] : previews_) entry.stale = true;
  browser_.tree_notice.reset();
  requeue_visible_folders();
  library_->enqueue_request({.kind = library::LibraryRequest::Kind::Refresh});
  redraw();
}

// Raises the running job's cancel flag but leaves `preview_job_` and `preview_task_` set;
// `finish_preview` retires both when the job returns. With the targets emptied too, the next
// layout that has any sees a change and schedules a refresh.
void Home::clear_previews() {
  if (preview_job_) preview_job_->second->store(true);
  preview_queue_.clear();
  preview_targets_.clear();
  previews_.clear();  // the images go with their last handle
  preview_bytes_ = 0;
}

void Home::cancel_preview_job_if(const std::function<bool(const Path&)>& test) {
  if (preview_job_ && test(preview_job_->first)) preview_job_->second->store(true);
}

void Home::on_library_changed() {
  // A drop waits until the library has applied it and nothing else is queued.
  if (drop_pending() && library_->idle()) home_navigation::end_home_drags(*this);
  std::shared_ptr<const library::LibrarySnapshot> next = library_->snapshot();
  for (auto& [path, state] : card_states) state.favorite_override = 2;
  if (!next || next == library_state_) {
    redraw();
    return;
  }
  const EntryIndex before = index_recent(*library_state_);
  const EntryIndex after = index_recent(*next);
  // A path has changed when it entered or left the recent list, or when its opened or revision
  // number differs. A path in neither list, as a folder's first document can be, counts as
  // unchanged.
  const auto changed = [&](const Path& p) {
    auto a = before.find(p);
    auto b = after.find(p);
    if (a == before.end() && b == after.end()) return false;
    if (a == before.end() || b == after.end()) return true;
    return a->second != b->second;
  };
  // Evicting inside the loop would erase from the map being walked, so the paths are gathered
  // first.
  std::vector<Path> gone;
  for (auto& [path, entry] : previews_) {
    if (!changed(path)) continue;
    if (after.contains(path)) {
      entry.stale = true;
    } else {
      gone.push_back(path);
    }
  }
  for (const auto& path : gone) evict_preview(path);
  cancel_preview_job_if(changed);
  library_state_ = std::move(next);
  reload_visible_folders();
  redraw();
}

// ---- visible items --------------------------------------------------------------------

void Home::apply_visible_items(std::vector<Path> folders, const std::vector<Path>& documents) {
  visible_folders_ = std::move(folders);
  trim_tree_loads();
  std::erase_if(card_states, [&](const auto& item) {
    return !listed(documents, item.first) && !listed(visible_folders_, item.first) &&
           !(drag_source && *drag_source == item.first);
  });
  const bool reduced = reduced_motion();
  const framework::Instant t = now();
  if (!reduced) {
    for (const auto& d : documents) {
      auto it = previews_.find(d);
      if (it != previews_.end() && it->second.fade_start && t - *it->second.fade_start < kPreviewFade) {
        request_frame();
        break;
      }
    }
  }
  // Documents on screen come first, then the first documents of visible folders, without
  // duplicates: 30 documents leave room for six from folders.
  std::vector<Path> targets;
  for (const auto& d : documents) {
    if (targets.size() >= kPreviewTargetLimit) break;
    if (!listed(targets, d)) targets.push_back(d);
  }
  for (const auto& f : visible_folders_) {
    if (targets.size() >= kPreviewTargetLimit) break;
    auto it = browser_.listings.find(f);
    if (it == browser_.listings.end() || !it->second.first_document) continue;
    const Path& first = it->second.first_document->path;
    if (!listed(targets, first)) targets.push_back(first);
  }
  // Cached targets share the newest stamp, so eviction takes entries that left the screen before
  // them.
  ++visibility_stamp_;
  bool all_fresh = true;
  for (const auto& target : targets) {
    auto it = previews_.find(target);
    if (it == previews_.end()) {
      all_fresh = false;
      continue;
    }
    it->second.stamp = visibility_stamp_;
    if (it->second.stale) all_fresh = false;
    if (it->second.fade_start && (reduced || t - *it->second.fade_start >= kPreviewFade)) it->second.fade_start.reset();
  }
  // With the same targets, a running load or an all-fresh cache leaves nothing to schedule:
  // `finish_preview` goes on with the queue and redraws if a target is still wanting. Otherwise
  // the targets are replaced at once, and layouts that come before the posted job runs share its
  // one refresh.
  const bool same = targets == preview_targets_;
  if (!(same && (preview_task_.valid() || all_fresh))) {
    preview_targets_ = std::move(targets);
    if (!preview_refresh_scheduled_) {
      preview_refresh_scheduled_ = true;
      next_frame([this] { schedule_preview_refresh(); });
    }
  }
  std::vector<Path> missing;
  for (const auto& f : visible_folders_)
    if (browser_.needs_load(f) && !listed(missing, f)) missing.push_back(f);
  if (!missing.empty()) next_frame([this, missing = std::move(missing)] { request_missing_listings(missing); });
}

void Home::schedule_preview_refresh() {
  // Cleared before the `active_` test; otherwise leaving the home in between would block every
  // later refresh.
  preview_refresh_scheduled_ = false;
  if (!active_) return;
  if (preview_job_ && !listed(preview_targets_, preview_job_->first)) preview_job_->second->store(true);
  preview_queue_.clear();
  // A stale entry is validated again too: a Refresh shows at once a page whose file is gone.
  for (const auto& target : preview_targets_) {
    // The path loading now can be queued again here; `finish_preview` removes it once its entry is
    // fresh.
    auto it = previews_.find(target);
    if (it == previews_.end() || it->second.stale) preview_queue_.push_back(target);
  }
  request_next_preview();
}

void Home::request_missing_listings(const std::vector<Path>& folders) {
  for (const auto& f : folders) request_folder_listing(f, false);
}

// ---- previews -------------------------------------------------------------------------

void Home::request_next_preview() {
  if (!active_ || preview_task_.valid()) return;
  while (!preview_queue_.empty()) {
    Path path = std::move(preview_queue_.front());
    preview_queue_.pop_front();
    auto held = previews_.find(path);
    if (held != previews_.end() && !held->second.stale) continue;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    preview_job_.emplace(path, cancel);
    // A ready entry's fingerprint goes along so that the loader can answer `Unchanged`; a failed
    // entry has none to give.
    std::optional<std::string> known;
    if (held != previews_.end())
      if (const auto* ready = std::get_if<PreviewEntry::Ready>(&held->second.state)) known = ready->fingerprint;
    preview_task_ = framework::Task<std::pair<thumbnail::PreviewOutcome, bool>>::start(
        [path, style = preview_style_, known, cancel](framework::CancelToken) {
          auto outcome = thumbnail::load_preview(path, style, known, *cancel);
          bool missing = false;
          if (std::holds_alternative<LocalizedMessage>(outcome)) {
            std::error_code ec;
            // When the check itself fails, as in a directory without access, the file does not
            // count as gone and the card does not offer to remove its entry.
            missing = !std::filesystem::exists(path, ec) && !ec;
          }
          return std::pair(std::move(outcome), missing);
        },
        pool_, foreground_);
    preview_task_.then_on(owner_.get(), [this, path, style = preview_style_, cancel](
                                            std::pair<thumbnail::PreviewOutcome, bool> out) {
      finish_preview(path, std::move(out.first), style, cancel, out.second);
    });
    return;
  }
}

void Home::finish_preview(const Path& path, thumbnail::PreviewOutcome outcome, const thumbnail::PreviewStyle& style,
                          const CancelFlag& cancel, bool missing) {
  // The finished task has to leave `preview_task_` first, or `request_next_preview` below would
  // take it for a running load.
  auto finished = std::move(preview_task_);
  finished.detach();
  preview_job_.reset();
  bool stored = false;
  if (active_ && style.eq(preview_style_) && !cancel->load() && listed(preview_targets_, path)) {
    if (std::holds_alternative<thumbnail::Unchanged>(outcome)) {
      if (auto it = previews_.find(path); it != previews_.end()) it->second.stale = false;
    } else {
      PreviewEntry entry;
      if (auto* ready = std::get_if<thumbnail::DocumentPreview>(&outcome)) {
        const auto& px = ready->pixels;
        QImage image(static_cast<int>(px.width), static_cast<int>(px.height), QImage::Format_RGBA8888);
        const size_t row = static_cast<size_t>(px.width) * 4;
        if (!image.isNull() && px.pixels.size() >= row * px.height) {
          for (uint32_t y = 0; y < px.height; ++y)
            std::memcpy(image.scanLine(static_cast<int>(y)), px.pixels.data() + row * y, row);
        }
        entry.state = PreviewEntry::Ready{std::move(ready->fingerprint),
                                          std::make_shared<const std::string>(std::move(ready->title)),
                                          std::make_shared<const QImage>(std::move(image))};
      } else {
        entry.state = LocalizedMessage::with_cause("preview.failed", std::get<LocalizedMessage>(std::move(outcome)));
        entry.missing = missing;
      }
      // Read before the eviction below, so that a preview replacing an older entry appears without
      // a fade.
      const bool had = previews_.contains(path);
      if (entry.ready() && !reduced_motion() && !had) entry.fade_start = now();
      // Takes the old entry's charge off before the new one is added; a reload would otherwise
      // count twice.
      evict_preview(path);
      ++visibility_stamp_;
      entry.stamp = visibility_stamp_;
      preview_bytes_ += entry.charge();
      previews_[path] = std::move(entry);
      stored = true;
    }
    while (!previews_.empty() && (preview_bytes_ > kPreviewBudget || previews_.size() > kPreviewCountLimit)) {
      // The lowest stamp goes first. The entry just stored has the highest, so it is the last
      // candidate.
      auto victim = std::min_element(previews_.begin(), previews_.end(),
                                     [](const auto& a, const auto& b) { return a.second.stamp < b.second.stamp; });
      evict_preview(victim->first);
    }
  }
  std::erase_if(preview_queue_, [&](const Path& p) {
    if (!listed(preview_targets_, p)) return true;
    auto it = previews_.find(p);
    return it != previews_.end() && !it->second.stale;
  });
  request_next_preview();
  if (stored) {
    redraw();
  } else if (!preview_task_.valid() && active_) {
    // Nothing was stored and no load runs, yet a target whose job was cancelled may still lack a
    // fresh preview. The redraw brings another layout pass, and `apply_visible_items` then
    // schedules it.
    const bool wanting = std::any_of(preview_targets_.begin(), preview_targets_.end(), [&](const Path& p) {
      auto it = previews_.find(p);
      return it == previews_.end() || it->second.stale;
    });
    if (wanting) redraw();
  }
}

// A preview that failed while its file still exists, or one not loaded yet, takes the open path.
void Home::activate_document_card(const Path& path) {
  auto it = previews_.find(path);
  if (it != previews_.end() && it->second.missing) {
    library_->enqueue_request({.kind = library::LibraryRequest::Kind::RemoveEntry, .path = path, .folder = false});
    return;
  }
  emit_event(OpenPath{path});
}

// `path` may be the map's own key, as in the budget loop of `finish_preview`, so it must not be
// read after the erase.
void Home::evict_preview(const Path& path) {
  auto it = previews_.find(path);
  if (it == previews_.end()) return;
  const uint64_t charge = it->second.charge();
  preview_bytes_ = preview_bytes_ > charge ? preview_bytes_ - charge : 0;
  previews_.erase(it);
}

// The comparison keeps an unchanged style from emptying the cache on each render. A load begun
// under the old style is cancelled, and its result would also fail the style test in
// `finish_preview`.
void Home::set_preview_style(thumbnail::PreviewStyle style) {
  if (style.eq(preview_style_)) return;
  preview_style_ = std::move(style);
  clear_previews();
  redraw();
}

}  // namespace kova::home
