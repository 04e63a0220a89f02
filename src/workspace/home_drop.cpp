/*
 * Turns files dropped on a window into open requests for its workspace. The drop area accepts a
 * drag only when it carries a URI list, decodes that list into local paths on the drop and hands
 * them to the handler it was built with. The deferring function filters paths by extension and
 * posts the queueing to the event loop, holding the workspace through a weak pointer until then.
 */
#include "workspace/home_drop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <string_view>

#include "framework/app.h"
#include "framework/window.h"
#include "platform/uri_list.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace {

constexpr const char* kUriListMime = "text/uri-list";

bool home_drop_offers_files(const QMimeData* data) { return data && data->hasFormat(kUriListMime); }

}  // namespace

HomeDropArea::HomeDropArea(DropHandler on_drop, QWidget* parent) : QWidget(parent), on_drop_(std::move(on_drop)) {
  setAcceptDrops(true);
}

void HomeDropArea::dragEnterEvent(QDragEnterEvent* event) {
  if (home_drop_offers_files(event->mimeData())) event->acceptProposedAction();
}

void HomeDropArea::dragMoveEvent(QDragMoveEvent* event) {
  if (home_drop_offers_files(event->mimeData())) event->acceptProposedAction();
}

void HomeDropArea::dropEvent(QDropEvent* event) {
  if (!home_drop_offers_files(event->mimeData())) return;
  // The list's bytes as the source wrote them: a name that is not UTF-8 must not pass through
  // QString.
  const QByteArray bytes = event->mimeData()->data(kUriListMime);
  auto paths = platform::local_paths_from_uri_list(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  event->acceptProposedAction();
  if (!paths.empty() && on_drop_) on_drop_(std::move(paths));
}

}  // namespace kova::workspace

namespace kova::home {

bool defer_to_root_workspace(const std::vector<std::filesystem::path>& paths, framework::Window& window) {
  // 1.
  QPointer<workspace::Workspace> ws = window.root_as<workspace::Workspace>();
  if (!ws) return false;
  // 2. Absolute Markdown and text files, in order.
  std::vector<std::filesystem::path> kept;
  for (const auto& path : paths) {
    if (!path.is_absolute()) continue;
    std::string ext = path.extension().string();
    // Folds ASCII letters alone, so `NOTES.MD` yields `.md` and passes the test below.
    for (auto& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == ".md" || ext == ".txt" || ext == ".json" || ext == ".markdown") kept.push_back(path);
  }
  if (kept.empty()) return false;
  // 3. After the current event, in that window.
  framework::foreground_executor().post([ws, kept] {
    // The window may have closed between the post and this turn. The running open task is stopped
    // and a waiting folder open dropped before the new paths are queued; the queue is then run
    // once, after the last path is in, so the files keep their dropped order.
    if (!ws) return;
    ws->folder_record().open_task.stop();
    ws->folder_open().drop_waiting_folder_open();
    for (const auto& path : kept) ws->enqueue_open_request(workspace::OpenRequest{.path = path, .require_file = true});
    ws->process_open_queue();
  });
  // 4.
  return true;
}

}  // namespace kova::home
