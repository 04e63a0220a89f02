/*
 * Cuts the bytes into lines, splits each file: URL into host and path, and lets posix_link_rules
 * accept or refuse the pair. Paths come out in input order, duplicates included.
 */
#include "platform/uri_list.h"

#include <string>

#include "common/ascii.h"
#include "platform/link_paths.h"

namespace kova::platform {

std::vector<std::filesystem::path> local_paths_from_uri_list(std::string_view bytes) {
  std::vector<std::filesystem::path> out;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    // A last line without a newline still counts: it takes all that is left, and the emptied view
    // ends the loop.
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    constexpr std::string_view kScheme = "file:";
    if (line.size() < kScheme.size() || !ascii::iequal(line.substr(0, kScheme.size()), kScheme)) continue;
    std::string_view rest = line.substr(kScheme.size());
    std::string_view host;
    if (rest.starts_with("//")) {
      rest.remove_prefix(2);
      const size_t slash = rest.find('/');
      if (slash == std::string_view::npos) continue;
      host = rest.substr(0, slash);
      rest = rest.substr(slash);
    }
    // A query or a fragment is no part of a file's name.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (auto path = posix_link_rules().local_path_of(host, rest)) out.emplace_back(std::move(*path));
  }
  return out;
}

}  // namespace kova::platform
