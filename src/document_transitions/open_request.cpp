/*
 * Carries an open request to the host call that serves it. Both open_path_request overloads leave
 * Mini mode, refuse a path the explorer holds and append a Check to checks_; one starts a look-up
 * on the pool, the other brings its answer along. continue_ready then takes answered checks off
 * the front, and continue_request settles each by a refusal, a folder, a restore, a tab, a running
 * load or a new document. The rest serves the open dialog: prompt_open asks for paths, and a
 * process-wide global keeps the folder of the last choice.
 */
#include "document_transitions/open_request.h"

#include <system_error>

#include "framework/app.h"
#include "i18n/interface_texts.h"

namespace kova::document_transitions {

// Both folders go through look_up_requested_path, so a missing path, an unreadable one and a plain
// file all come out as false; the caller cannot tell them apart.
FolderOpenLookup look_up_folder_open(const std::filesystem::path& folder,
                                     const std::optional<std::filesystem::path>& reveal_folder) {
  const auto is_directory = [](const std::filesystem::path& path) {
    const PathLookup found = look_up_requested_path(path);
    return found.metadata_read && found.directory;
  };
  FolderOpenLookup out;
  out.folder_ok = is_directory(folder);
  if (reveal_folder) out.reveal_ok = is_directory(*reveal_folder);
  return out;
}

std::filesystem::path requested_path_fallback(std::filesystem::path requested, std::error_code) { return requested; }

PathLookup look_up_requested_path(const std::filesystem::path& path) {
  PathLookup out;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // A missing path has a status type of its own, so the error code alone does not settle it;
  // either sign leaves all three flags false.
  if (!ec && status.type() != std::filesystem::file_type::not_found) {
    out.metadata_read = true;
    out.regular_file = std::filesystem::is_regular_file(status);
    out.directory = std::filesystem::is_directory(status);
  }
  // A second error code keeps the two answers apart: canonical() needs the whole path to exist, so
  // for a missing file it fails and the path stays as requested.
  std::error_code canonical_error;
  auto canonical = std::filesystem::canonical(path, canonical_error);
  out.canonical = canonical_error ? requested_path_fallback(path, canonical_error) : std::move(canonical);
  return out;
}

std::string_view OpenRequestHost::language() const { return i18n::interface_language(); }

OpenPathRequests::OpenPathRequests(OpenRequestHost& host, framework::Executor& pool,
                                   framework::Executor& foreground)
    : host_(host), pool_(pool), foreground_(foreground), owner_(std::make_unique<QObject>()) {}

OpenPathRequests::~OpenPathRequests() = default;

void OpenPathRequests::open_path_request(OpenRequest request) {
  // leave_mini() stands first in the test, so a request without a path still asks Mini mode to
  // end.
  if (!host_.services().leave_mini() || !request.path) return;
  if (refuse_if_held(*request.path)) return;
  const uint64_t id = next_id_++;
  std::filesystem::path path = *request.path;
  auto task = framework::Task<PathLookup>::start(
      [path](const framework::CancelToken&) { return look_up_requested_path(path); }, pool_, foreground_);
  // The lambda holds a bare `this`; tying it to owner_ is what stops a late answer from reaching a
  // destroyed object. The id finds the check again, since the same path can wait twice.
  task.then_on(owner_.get(), [this, id, path](framework::TaskResult<PathLookup> got) {
    // A failed task counts as nothing read: continue_request then skips its file and folder tests
    // and goes on with the path as given.
    on_lookup(id, got ? std::move(*got) : PathLookup{false, false, false, path});
  });
  checks_.push_back(Check{id, std::move(request), std::nullopt, std::move(task)});
}

void OpenPathRequests::open_path_request(OpenRequest request, PathLookup known) {
  if (!host_.services().leave_mini() || !request.path) return;
  if (refuse_if_held(*request.path)) return;
  // Even with its answer known, the request joins the back: behind an unanswered check it waits
  // until on_lookup brings that earlier answer.
  checks_.push_back(Check{next_id_++, std::move(request), std::move(known), {}});
  // The caller drains the queue itself afterwards.
  continue_ready(false);
}

void OpenPathRequests::on_lookup(uint64_t id, PathLookup lookup) {
  for (auto& check : checks_) {
    if (check.id == id) check.lookup = std::move(lookup);
  }
  continue_ready(true);
}

void OpenPathRequests::continue_ready(bool notify) {
  // A later request whose look-up came back first waits for the earlier ones.
  bool finished = false;
  // Stops at the first check without an answer. With checks 1, 2 and 3 and answers for 2, then 1,
  // the first answer moves nothing, the second continues 1 and 2, and 3 stays.
  while (!checks_.empty() && checks_.front().lookup) {
    OpenRequest request = std::move(checks_.front().request);
    PathLookup found = std::move(*checks_.front().lookup);
    // Popped before the request goes on, so host calls made from continue_request do not meet the
    // moved-from entry or count it in path_checks_running().
    checks_.pop_front();
    continue_request(std::move(request), found);
    finished = true;
  }
  if (finished && notify) host_.path_check_finished();
}

// True means the request is finished: the busy notice is already out and the caller just returns.
bool OpenPathRequests::refuse_if_held(const std::filesystem::path& path) {
  if (!host_.explorer_holds(path)) return false;
  host_.services().notice(framework::Notice::Primary,
                          std::string(i18n::app_text(host_.language(), kFileBusyKey)));
  host_.services().redraw();
  return true;
}

void OpenPathRequests::continue_request(OpenRequest request, const PathLookup& lookup) {
  const std::filesystem::path& canonical = lookup.canonical;
  if (lookup.metadata_read) {
    if (request.require_file && !lookup.regular_file) {
      const auto language = host_.language();
      host_.services().notice(framework::Notice::Secondary,
                              i18n::fill_placeholders(i18n::app_text(language, kOpenFailedKey),
                                                      {{"error", i18n::app_text(language, kNotFileKey)}}));
      host_.services().redraw();
      return;
    }
    // Folders leave here, before tabs and loads are looked at; with require_file they were turned
    // away above.
    if (!request.require_file && lookup.directory) {
      host_.cancel_preview_loads();
      host_.request_open_folder(canonical, request);
      return;
    }
  }
  // An explorer operation may have taken the path while it was looked up.
  if (refuse_if_held(*request.path) || (canonical != *request.path && refuse_if_held(canonical))) return;
  // Asked before tabs and loads, so a path that a restore waits for is not opened a second time.
  if (host_.continue_layout_restore(canonical, request.link_target)) return;
  const bool preview = request.preview && host_.file_preview_enabled();
  host_.cancel_pending_opens(canonical);
  if (auto tab = host_.tab_showing(canonical)) {
    if (!preview) host_.end_tab_preview(*tab);
    host_.activate_tab(*tab, request.sequence, request.link_target);
    return;
  }
  // No tab shows the path at this point. A live load is reused instead of starting a second one;
  // beside loads that are only cancelled, the request is held back.
  switch (host_.load_of(canonical)) {
    case PathLoad::Live:
      host_.retarget_load(canonical, request.sequence, preview, request.link_target);
      return;
    case PathLoad::CancelledOnly:
      host_.hold_back(PathOpen{canonical, preview, request.link_target, request.sequence, request});
      return;
    case PathLoad::None:
      host_.open_document(PathOpen{canonical, preview, request.link_target, request.sequence, request});
      return;
  }
}

void prompt_open(bool folder, OpenRequestHost& host, platform::OpenDialog& dialog) {
  if (!host.services().leave_mini()) return;
  platform::OpenDialogOptions options;
  options.title = std::string(i18n::app_text(host.language(), kOpenPromptTitleKey));
  options.files = !folder;
  options.folders = folder;
  options.multiple = !folder;
  // Markdown first; the folder of the document in front, where the user is most likely at work.
  if (!folder) {
    options.filters = {std::string(i18n::app_text(host.language(), "dialog.markdownFiles")),
                       std::string(i18n::app_text(host.language(), "dialog.allFiles"))};
  }
  // Else the explorer's folder, else where the last dialog was answered: never the process's
  // working folder, which the user never chose.
  if (auto at = host.active_document_folder()) options.folder = *at;
  else if (auto root = host.explorer_root()) options.folder = *root;
  else if (auto last = host.last_open_folder()) options.folder = *last;
  auto [sender, receiver] = framework::oneshot<std::vector<std::filesystem::path>>();
  // The dialog drops its callback, and with it the sender, when it closes unanswered.
  auto shared = std::make_shared<framework::OneShotSender<std::vector<std::filesystem::path>>>(std::move(sender));
  // Holding the sender through a shared_ptr keeps the lambda copyable, and the last copy to go
  // takes the sender with it.
  dialog.prompt(options, [shared](std::vector<std::filesystem::path> paths) { shared->send(std::move(paths)); });
  // A folder chosen in the folder dialog opens as the workspace, from any window.
  host.start_open_dialog_task(std::move(receiver), !folder);
}

namespace {
// Where the last answered open dialog chose its paths, for every window of the process.
struct LastOpenFolder {
  std::filesystem::path folder;
};
}  // namespace

// Keeps the parent: the file /work/a.md and the folder /work/notes both store /work. A bare name
// such as a.md has no parent and leaves the earlier folder in place.
void remember_open_folder(const std::filesystem::path& chosen) {
  if (chosen.has_parent_path()) {
    framework::App::get().set_global<LastOpenFolder>(LastOpenFolder{chosen.parent_path()});
  }
}

std::optional<std::filesystem::path> remembered_open_folder() {
  const auto* last = framework::App::get().try_global<LastOpenFolder>();
  if (!last || last->folder.empty()) return std::nullopt;
  return last->folder;
}

}  // namespace kova::document_transitions
