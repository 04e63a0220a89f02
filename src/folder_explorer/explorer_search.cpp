/*
 * Scans the shared keys in order for a plain substring: a null list gives no matches, an empty
 * query every index.
 */
#include "folder_explorer/explorer_search.h"

namespace kova::explorer_search {

std::vector<size_t> match_entries_task(std::shared_ptr<const std::vector<std::string>> keys, std::string query) {
  std::vector<size_t> found;
  if (!keys) return found;
  for (size_t i = 0; i < keys->size(); ++i) {
    if ((*keys)[i].find(query) != std::string::npos) found.push_back(i);
  }
  return found;
}

}  // namespace kova::explorer_search
