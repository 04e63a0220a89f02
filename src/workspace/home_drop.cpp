#include "workspace/home_drop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <string_view>

#include "platform/uri_list.h"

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
