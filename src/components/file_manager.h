// Reveal in the file manager: the folder of a path opens with the item selected,
// off the UI thread; a failure comes back to the view that asked, if it still lives.
//
//   file_manager::reveal_path(path, workspace, [ws = workspace](const std::string& message) {
//     ws->show_notice(message);    // "Could not open: ..." in the interface language
//   });
#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kova::components::file_manager {

// Makes the path absolute and asks the desktop; the error text on failure.
std::optional<std::string> reveal_worker(const std::filesystem::path& path);

// Runs the reveal on the blocking pool; `on_error` gets the rendered failure
// message on the UI thread, only while `requester` exists.
void reveal_path(std::filesystem::path path, QObject* requester,
                 std::function<void(const std::string& message)> on_error);

// "workspace.openFailed" with the error, in `language`.
std::string failure_message(std::string_view language, std::string_view error);

}  // namespace kova::components::file_manager
