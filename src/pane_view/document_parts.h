// The parts a window shows a document with: its primary editor view, the pane driver whose
// windows load into editor views of their own, the host mounted on its first window (with its
// road to the application's image and embed stores), and the document area over them.
//
//   auto parts = build_document_parts(std::move(request), std::move(window), selection);
//   auto area = build_document_area(*parts->panes, *parts->host, stack, popovers);
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/open_profile.h"
#include "document_host/document_host.h"
#include "pane_view/host_view.h"

class QWidget;

namespace kova::editor_view {
class KovaMark;
}
namespace kova::platform {
class SaveDialog;
}
namespace kova::viewport {
class PaneViewport;
}

namespace kova::window_panes {

class ViewportPaneServices;

// What a document's host is built with beside its session's first window.
struct DocumentPartsRequest {
  session_calls::SessionContext ctx;
  markdown_session::DocumentStatus status;
  // The document's file: relative pictures resolve against its folder (an untitled one has none).
  std::optional<std::filesystem::path> path;
  open_profile::RecordPtr profile;
  std::string language;
  platform::SaveDialog* save_dialog = nullptr;
};

// Declared so that the host goes first, then its view and its panes.
struct DocumentParts {
  std::unique_ptr<viewport::PaneViewport> panes;
  std::unique_ptr<editor_view::KovaMark> view;
  std::unique_ptr<host::DocumentHost> host;
};

// The host on its first window, in the semantic surface; the mount's error when it fails.
host::EditResult<DocumentParts> build_document_parts(DocumentPartsRequest request,
                                                     session_window::SessionWindow window,
                                                     std::optional<host::Selection> selection);

// The host's panes of views, scrollbars, edit bar and split divider, shown in `parent`.
struct DocumentArea {
  std::unique_ptr<ViewportPaneServices> services;
  std::unique_ptr<HostView> area;
};
DocumentArea build_document_area(viewport::PaneViewport& panes, host::DocumentHost& host, QWidget* parent,
                                 HostView::QuickInsertPopovers popovers);

}  // namespace kova::window_panes
