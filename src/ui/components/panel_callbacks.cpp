/*
 * Compares, matches and rewrites paths and lists in plain functions that keep no state of their
 * own. path_components is the base: equality, prefix tests, remapping and the innermost lookup are
 * built on it, so to them "a//b/" and "a\b" are the same path. The one thing carried between calls
 * is the caller's `seen` set, which remap both reads and fills. The file system is not consulted,
 * so "..", links and letter case count as written.
 */
#include "ui/components/panel_callbacks.h"

#include <algorithm>

namespace kova::ui {

std::vector<std::string> path_components(std::string_view path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  // A leading separator is a component of its own (the root).
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) out.emplace_back("/");
  // Each round skips a run of separators, then takes the piece up to the next one: "/a//b/" gives
  // "/", "a", "b". After a trailing separator the piece is empty and is dropped.
  while (i < path.size()) {
    while (i < path.size() && (path[i] == '/' || path[i] == '\\')) ++i;
    std::size_t j = i;
    while (j < path.size() && path[j] != '/' && path[j] != '\\') ++j;
    if (j > i) out.emplace_back(path.substr(i, j - i));
    i = j;
  }
  return out;
}

bool same_path(std::string_view a, std::string_view b) { return path_components(a) == path_components(b); }

bool is_component_prefix(std::string_view prefix, std::string_view path) {
  const auto p = path_components(prefix), q = path_components(path);
  // The size test comes first because std::equal reads p.size() elements of q. "/a/b" is a prefix
  // of "/a/b/c" but not of "/a/bc"; an empty prefix fits every path.
  return p.size() <= q.size() && std::equal(p.begin(), p.end(), q.begin());
}

namespace explorer {

// Greedy matching that falls back to the last "*" on a mismatch, without recursion. With "a*c" and
// "abcc" the star first takes nothing, then "b", then "bc", after which the final "c" matches the
// end.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::optional<std::size_t> star, star_text;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (star) {
      // Back to the last "*", which takes one byte more.
      p = *star + 1;
      t = ++*star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_ignored(const std::vector<IgnoreRule>& rules, std::string_view root, std::string_view path,
                std::string_view file_name, bool is_folder) {
  std::string relative;
  const auto r = path_components(root), q = path_components(path);
  if (r.size() <= q.size() && std::equal(r.begin(), r.end(), q.begin())) {
    for (std::size_t i = r.size(); i < q.size(); ++i) {
      if (!relative.empty()) relative += '/';
      relative += q[i];
    }
  } else {
    // A path outside the root has no relative form, so its file name stands in for it.
    relative.assign(file_name);
    std::replace(relative.begin(), relative.end(), '\\', '/');
  }
  bool ignored = false;
  for (const auto& rule : rules) {
    if (rule.folder_only && !is_folder) continue;
    bool matched;
    // A pattern with a slash is tested against the path below the root and also covers what lies
    // beneath: "build/out" hides "build/out/a.o". One without a slash sees the file name alone.
    if (rule.pattern.find('/') != std::string::npos) {
      matched = wildcard_match(rule.pattern, relative) || relative.starts_with(rule.pattern + "/");
    } else {
      matched = wildcard_match(rule.pattern, file_name);
    }
    // A negated rule brings an entry back: "*.log" followed by a negated "keep.log" leaves
    // keep.log visible, while the reverse order hides it.
    if (matched) ignored = !rule.negated;
  }
  return ignored;
}

}  // namespace explorer

namespace library_order {

std::vector<std::string> remap(const std::vector<std::string>& paths, const std::vector<Remap>& rules,
                               std::set<std::string>& seen) {
  std::vector<std::string> out;
  for (const auto& path : paths) {
    std::string mapped = path;
    for (const auto& rule : rules) {
      // Rules are tested against the original path, not the mapped one, so they never chain. With
      // "/old" to "/new", "/old/a" skips two components ("/" and "old") and becomes "/new/a".
      if (!is_component_prefix(rule.old_prefix, path)) continue;
      const auto rest = path_components(path);
      const std::size_t skip = path_components(rule.old_prefix).size();
      mapped = rule.new_prefix;
      for (std::size_t i = skip; i < rest.size(); ++i) {
        if (!mapped.empty() && mapped.back() != '/') mapped += '/';
        mapped += rest[i];
      }
      break;
    }
    // `seen` compares exact text, so "/a" and "/a/" count as two paths here.
    if (seen.insert(mapped).second) out.push_back(std::move(mapped));
  }
  return out;
}

std::vector<std::string> remove_entry(const std::vector<std::string>& paths, std::string_view path) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    if (!same_path(p, path)) out.push_back(p);
  }
  return out;
}

}  // namespace library_order

std::optional<std::size_t> innermost_containing(const std::vector<std::string>& entries, std::string_view path) {
  std::optional<std::size_t> best;
  std::size_t best_depth = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!is_component_prefix(entries[i], path)) continue;
    const std::size_t depth = path_components(entries[i]).size();
    if (!best || depth >= best_depth) {
      best = i;
      best_depth = depth;
    }
  }
  return best;
}

std::vector<TreeEntry> dedup_entries(const std::vector<TreeEntry>& entries) {
  std::set<std::pair<std::string, std::uint8_t>> kept;
  std::vector<TreeEntry> out;
  for (const auto& e : entries) {
    if (kept.emplace(e.path, e.kind).second) out.push_back(e);
  }
  return out;
}

namespace dialogs {

// Codes 3, 4 and 6 occur in both lists, with 4 and 6 under different message keys; 7 is offered
// only for a deleted file and 2 only for one that still exists.
std::vector<ExternalChangeChoice> external_change_choices(bool file_deleted) {
  using components::Icon;
  if (file_deleted) {
    return {{"saveAs", 3, Icon::Save},
            {"recreateOriginalFile", 6, Icon::Upload},
            {"closeAndDiscard", 7, Icon::Trash2},
            {"keepTemporarily", 4, Icon::Clock3}};
  }
  return {{"reloadExternalShort", 2, Icon::Download},
          {"saveAs", 3, Icon::Save},
          {"overwriteExternalShort", 6, Icon::Upload},
          {"ignoreExternalChange", 4, Icon::X}};
}

}  // namespace dialogs

}  // namespace kova::ui
