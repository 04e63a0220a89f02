/*
 * Turns the comparison groups into the entries of the tab strip, one per group and in the same
 * order. Each member is looked up among the open tabs first and among the tabs still to be
 * restored second; what is found supplies the title, the modified mark and, for a single, the path
 * checked against the favourites.
 */
#include "comparison/strip_entries.h"

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "library/entries.h"

namespace kova::comparison {

namespace {

// Paths equal component by component have the same key.
std::string strip_path_key(const std::filesystem::path& path) {
  // The NUL after each component keeps the boundaries apart: "a/bc" gives "a\0bc\0" and "ab/c"
  // gives "ab\0c\0", which would be equal without it.
  std::string key;
  for (const auto& part : path) {
    key += part.native();
    key.push_back('\0');
  }
  return key;
}

}  // namespace

std::vector<TabStripEntry> strip_entries(const GroupList& groups, std::span<const StripTab> tabs,
                                         const std::map<uint64_t, records::SavedDocument>& restore_pending,
                                         const library::LibrarySnapshot* library) {
  using Group = ComparisonGroup;
  // 1. One map of tab ids and one set of favourite paths per call.
  std::unordered_map<uint64_t, size_t> index_of;
  index_of.reserve(tabs.size());
  // emplace keeps the first index should a tab id occur twice.
  for (size_t i = 0; i < tabs.size(); ++i) index_of.emplace(tabs[i].tab_id, i);
  std::unordered_set<std::string> favorites;
  if (library) {
    for (const auto& entry : library->favorites) favorites.insert(strip_path_key(entry.path));
  }
  const std::string untitled = settings::document_display_name(std::nullopt);
  std::vector<TabStripEntry> out;
  out.reserve(groups.size());
  for (const auto& group : groups) {
    TabStripEntry entry;
    entry.group = group;
    // 2.1.
    if (auto it = index_of.find(group.left); it != index_of.end()) entry.first_index = it->second;
    bool first_title = true;
    // The path is made only when a single's star needs it.
    auto add_member = [&](uint64_t id, bool want_path) -> std::optional<std::filesystem::path> {
      std::optional<std::string> title;
      std::optional<std::filesystem::path> path;
      if (auto it = index_of.find(id); it != index_of.end()) {
        // An open tab without a host adds nothing, and its pending record is not consulted either.
        if (const auto* host = tabs[it->second].host) {
          const auto& host_path = host->status().path;
          title = host_path ? host->display_title() : untitled;
          if (host->status().dirty || host->primary_has_pending_input() || host->any_view_awaiting_host())
            entry.modified = true;
          if (want_path && host_path) path = std::filesystem::path(*host_path);
        }
      } else if (auto pending = restore_pending.find(id); pending != restore_pending.end()) {
        title = settings::document_display_name(pending->second.path);
        if (pending->second.dirty) entry.modified = true;
        if (want_path) path = pending->second.path;
      }
      // An id found nowhere adds no title.
      if (title) {
        // The separator goes before the second title found, not after the first, so a pair with
        // one unknown member shows the other title alone.
        if (!first_title) entry.title += "\uFF5C";
        entry.title += *title;
        first_title = false;
      }
      return path;
    };
    // 2.2, 2.3, 2.4.
    const bool single = group.kind == Group::Kind::Single;
    // Without favourites no path is built and the star stays at its default; a pair never asks for
    // one.
    const auto path = add_member(group.left, single && !favorites.empty());
    if (!single) add_member(group.right, false);
    if (path) entry.favorite = favorites.count(strip_path_key(*path)) > 0;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace kova::comparison
