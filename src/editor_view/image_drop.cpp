// Image files dropped on the editor: they go to the host as pasted images do, at the place
// they were dropped. Drops of other files are left to the window (opening documents).
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <algorithm>

#include "editor_view/image_drop.h"
#include "editor_view/kova_mark.h"
#include "image_import/image_checks.h"

namespace kova::editor_view {

// A null or URL-free drag gives an empty list, which callers read as "not ours".
std::vector<std::string> dropped_images(const QMimeData* mime) {
  std::vector<std::string> out;
  if (!mime || !mime->hasUrls()) return out;
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile()) continue;
    const std::string path = url.toLocalFile().toStdString();
    if (image_import::has_image_extension(path)) out.push_back(path);
  }
  return out;
}

// The answer says whether the drop was taken, not whether anything was sent: false makes dropEvent
// ignore the event.
bool KovaMark::drop_images(const std::vector<std::string>& paths, QPointF at) {
  auto& p = r_.projection;
  if (paths.empty() || !p.window_model || !p.window_model->text || p.read_only ||
      p.status != host::ProjectionStatus::Editable)
    return false;
  const auto local = point_to_offset(static_cast<float>(at.x()), static_cast<float>(at.y()));
  if (!local) return false;
  const auto* parsed = p.window_model->parsed.get();
  // The end is exclusive, so a drop exactly at a code node's end is still accepted.
  const auto in_code = [&](const WindowNode& n) { return n.kind == "code" && n.start <= *local && *local < n.end; };
  if (parsed && std::any_of(parsed->nodes.begin(), parsed->nodes.end(), in_code)) return false;
  // Unsettled input would make the offset unreliable, so the drop is refused with a status but
  // still counts as taken.
  if (r_.composition || p.marked || p.pointer_active || !p.edit_history.empty() || p.awaiting_host) {
    emit_status(EditWindowError::busy());
    return true;
  }
  // The hit offset is relative to the loaded window: window_start 1000 and local 25 give 1025.
  const uint64_t offset = p.window_model->identity.window_start + *local;
  set_selection_from_host(offset, offset);
  send(host::ev::ImagesChosen{identity(), paths, host::Selection{offset, offset}});
  return true;
}

// Position is not looked at while dragging, so a drag accepted here can still be turned down on
// the drop, for example over code.
void KovaMark::dragEnterEvent(QDragEnterEvent* event) {
  if (!r_.projection.read_only && !dropped_images(event->mimeData()).empty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void KovaMark::dragMoveEvent(QDragMoveEvent* event) {
  if (!r_.projection.read_only && !dropped_images(event->mimeData()).empty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void KovaMark::dropEvent(QDropEvent* event) {
  if (drop_images(dropped_images(event->mimeData()), event->position()))
    event->acceptProposedAction();
  else
    event->ignore();
}

}  // namespace kova::editor_view
