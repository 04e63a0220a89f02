// The image files among what is dragged over the editor: local files with an image extension,
// in their order.
//
//   auto paths = editor_view::dropped_images(event->mimeData());
#pragma once

#include <string>
#include <vector>

class QMimeData;

namespace kova::editor_view {

std::vector<std::string> dropped_images(const QMimeData* mime);

}  // namespace kova::editor_view
