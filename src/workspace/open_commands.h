// The user's ways to open a document in a window (open_document.cpp): a path asked for, a
// link followed, the command dispatch's and the home screen's open, the folder tree's click and
// a new untitled document; each queues a request and drains the window's open queue. The
// workspace owns one.
//
//   ws->opens().open_from_tree(path, 1);   // a preview 250 ms later, unless another click comes
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "document_transitions/in_flight_opens.h"
#include "framework/task.h"
#include "framework/window_services.h"

namespace kova::document_transitions {
struct RoutingRecord;
}

namespace kova::workspace {

// The parts of the window's record (workspace_model.h) the cells below name.
struct DialogsRecord;
struct FolderRecord;
struct TabsRecord;

class Workspace;

// The window's cells the opens read and write.
struct OpenCommandsCells {
  const TabsRecord& tab_state;
  DialogsRecord& dialogs;
  FolderRecord& folder;
  document_transitions::RoutingRecord& routing;
};

class OpenCommands {
 public:
  OpenCommands(Workspace& ws, framework::WindowServices& services, OpenCommandsCells cells)
      : ws_(ws), services_(services), cells_(cells) {}

  // A request for a path with the given preview flag, queued and started at once.
  void request_open_path(const std::filesystem::path& path, bool preview,
                         std::optional<std::string> link_target);
  // A document asks its window to open a path (a link): a normal tab, at once.
  void open_path_now(const std::filesystem::path& path, std::optional<std::string> link_target);
  // The command dispatch's and the home screen's open of a path; from the home screen a
  // folder may open as the explorer's folder.
  void open_path_command(const std::filesystem::path& path);
  // The folder tree's click on a file: one click opens a preview 250 ms later, unless another
  // click comes first; two or more open a normal tab at once.
  void open_from_tree(const std::filesystem::path& path, uint32_t click_count);
  // A new untitled document.
  void new_file();
  // Cancels the preview loads of other paths than `keep` (every preview load with a path when
  // none); loads that are not previews are never cancelled.
  void cancel_pending_opens(const std::optional<std::filesystem::path>& keep);

 private:
  Workspace& ws_;
  framework::WindowServices& services_;
  OpenCommandsCells cells_;
};

}  // namespace kova::workspace
