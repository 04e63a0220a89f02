// Opening a folder as a window's workspace: the record of the one open in progress, and what the
// blocking pool says about its folders. The steps are `Workspace`'s (folder_open.cpp):
//
//   ws.request_open_folder(folder, reveal);   // or hands over to the window that shows it
//   // ... waits (composition, opens in flight, the draft scan), checks the folders on the
//   // pool, saves the layout, closes the tabs group by group, then:
//   // ws.finish_folder_open() makes the folder the root and restores its saved tabs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kova::workspace {

struct PendingFolderOpen {
  std::filesystem::path folder;
  // A folder inside `folder` to reveal once it is open (a favourite folder from the home screen).
  std::optional<std::filesystem::path> reveal_folder;
  // The layout was saved and the tabs are closing.
  bool closing_tabs = false;
  // Tells this open from a later one, so a look-up's answer never reaches another open.
  uint64_t id = 0;
};

// Both folders as the pool read them (metadata, links followed).
struct FolderOpenLookup {
  bool folder_ok = false;
  std::optional<bool> reveal_ok;  // none without a reveal folder
};

// Blocks: reads the metadata of both folders.
FolderOpenLookup look_up_folder_open(const std::filesystem::path& folder,
                                     const std::optional<std::filesystem::path>& reveal_folder);

}  // namespace kova::workspace
