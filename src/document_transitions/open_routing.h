// The rules of the open queue's routing across windows: the forms a requested path takes, the
// folder test, what `openDefaultBehavior` decides and the folder-open question with its answers.
// The routing itself runs in the workspace, which knows the windows.
//
//   if (path_inside(path, *other.folder_record().explorer_root)) candidates.push_back(other);
//   auto choice = folder_open_choice(answer.index, candidates.size());
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "popovers/secondary.h"

namespace kova::document_transitions {

// Component by component: `folder` is `path` or one of its ancestors ("notes" does not hold
// "notes2"); nothing is resolved on disk.
bool path_inside(const std::filesystem::path& path, const std::filesystem::path& folder);
// A path as the folder-open question shows it.
std::string display_path(const std::filesystem::path& path);
// The path made absolute without asking the file system (no links resolved).
std::filesystem::path request_absolute(const std::filesystem::path& path);
// The forms a requested path may take in a tab or a load: as requested (made absolute), and
// the resolved form the look-up found when it differs.
std::vector<std::filesystem::path> request_forms(const std::filesystem::path& absolute,
                                                 const std::filesystem::path& canonical);

// Where a request that may choose its window opens, by `openDefaultBehavior`.
enum class RouteChoice : uint8_t { NewWindow, CurrentWindow, Ask };
RouteChoice route_choice(std::string_view behaviour);

// The folder-open question: one choice per window whose folder holds the path, then here, a new
// window and cancel; the remember box keeps the here-or-new choice.
secondary::SecondaryPrompt folder_open_question(const std::filesystem::path& path,
                                                const std::vector<std::string>& candidate_folders);

// What an answer of that question asks for: a candidate window (`window` its index), here, a new
// window, or nothing (cancel and any other answer).
struct FolderOpenChoice {
  enum class Kind : uint8_t { Window, Here, NewWindow, Drop };
  Kind kind = Kind::Drop;
  size_t window = 0;
};
FolderOpenChoice folder_open_choice(int answer, size_t candidates);

}  // namespace kova::document_transitions
