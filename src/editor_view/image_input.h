// What files dragged over the editor become. Documents (absolute Markdown, text and JSON files)
// go first to the route the window's workspace sets, which opens them and takes the drop; only
// without one do the image files among them (local files with an image extension, in their
// order) go to the view.
//
//   auto paths = editor_view::dropped_images(event->mimeData());
//   editor_view::set_document_drop_route([](const auto& paths, QWidget& view) { return open(paths); });
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QMimeData;
class QWidget;

namespace kova::editor_view {

std::vector<std::string> dropped_images(const QMimeData* mime);
// The local paths of the drag's "text/uri-list", with their bytes as the source wrote them.
std::vector<std::filesystem::path> dropped_paths(const QMimeData* mime);
// An absolute path whose extension, in any case, is md, markdown, txt or json.
bool is_dropped_document(const std::filesystem::path& path);

// Given the dropped paths and the view they fell on: true when it took them (they open).
using DocumentDropRoute = std::function<bool(const std::vector<std::filesystem::path>&, QWidget& view)>;
void set_document_drop_route(DocumentDropRoute route);

}  // namespace kova::editor_view
