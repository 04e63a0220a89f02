// The local files a "text/uri-list" names (a drop from a file manager): one URI a line, "#"
// lines are comments. Only file: URLs whose host is empty or "localhost" count; any other URL
// is skipped. The path's escapes are decoded as bytes, never through a text codec, so a file
// name that is not UTF-8 keeps its bytes.
//
//   auto paths = platform::local_paths_from_uri_list("file:///docs/a%20b.md\r\nhttps://x/y\r\n");
//   // {"/docs/a b.md"}
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace kova::platform {

std::vector<std::filesystem::path> local_paths_from_uri_list(std::string_view bytes);

}  // namespace kova::platform
