#include "folder_explorer/explorer_actions.h"

#include <algorithm>
#include <array>

#include "platform/files.h"

namespace kova::explorer_actions {

namespace {

bool is_device_name(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return std::toupper(c); });
  static constexpr std::array<std::string_view, 6> fixed{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  if (std::find(fixed.begin(), fixed.end(), stem) != fixed.end()) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

std::optional<std::string> sanitize_file_name(std::string_view title) {
  std::string name;
  name.reserve(title.size());
  for (unsigned char c : title) {
    const bool reserved = c < 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == ':' || c == '/' ||
                          c == '\\' || c == '|' || c == '?' || c == '*';
    name.push_back(reserved ? '_' : static_cast<char>(c));
  }
  if (name.size() > 200) {
    size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  const auto trim = [](char c) { return c == ' ' || c == '.' || c == '\t'; };
  while (!name.empty() && trim(name.back())) name.pop_back();
  size_t lead = 0;
  while (lead < name.size() && trim(name[lead])) ++lead;
  name.erase(0, lead);
  if (name.empty()) return std::nullopt;
  if (is_device_name(name)) name.insert(name.begin(), '_');
  if (!name.ends_with(".md")) name += ".md";
  return name;
}

}  // namespace kova::explorer_actions

namespace kova::rename {

EditWindowError map_revision_conflict(const text_document::SessionError& error) {
  const std::string& c = error.code;
  if (c == "revision-conflict" || c == "document-closed" || c == "search-expired" || c == "task-cancelled")
    return EditWindowError::stale();
  return EditWindowError::host(error.message);
}

}  // namespace kova::rename

namespace kova::explorer_actions {

namespace fs = std::filesystem;

namespace {

// The path's components without empty and "." ones, so "a/b/" and "a/./b" name "a/b".
fs::path normalized_components(const fs::path& path) {
  fs::path out;
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    out /= part;
  }
  return out;
}

}  // namespace

MessageResult<fs::path> resolve_folder_in_root(const fs::path& root, const fs::path& folder) {
  std::error_code ec;
  const fs::path resolved_root = fs::canonical(root, ec);
  if (ec) return LocalizedMessage::make("tree.rootAccess").with_io_error_arg("error", ec);
  const fs::path resolved = fs::canonical(folder, ec);
  if (ec) return LocalizedMessage::make("tree.directoryAccess").with_io_error_arg("error", ec);
  // Component-wise: "/a/bc" is not inside "/a/b".
  auto r = resolved_root.begin();
  auto f = resolved.begin();
  for (; r != resolved_root.end(); ++r, ++f) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (f == resolved.end() || *f != *r) return LocalizedMessage::make("tree.outsideRoot");
  }
  return resolved;
}

MessageResult<fs::path> check_target_path(const fs::path& root, const fs::path& target) {
  const fs::path target_parts = normalized_components(target);
  if (target_parts == normalized_components(root)) return LocalizedMessage::make("tree.rootMutation");
  if (!target_parts.has_relative_path() || target_parts.parent_path().empty()) {
    return LocalizedMessage::make("tree.noParent");
  }
  auto parent = resolve_folder_in_root(root, target_parts.parent_path());
  if (!parent) return std::move(parent).error();
  const fs::path name = target_parts.filename();
  if (name.empty() || name == "..") return LocalizedMessage::make("tree.invalidTarget");
  fs::path candidate = *parent / name;
  auto entry = platform::entry_attributes(candidate);
  if (!entry) return LocalizedMessage::make("tree.targetAccess").with_io_error_arg("error", entry.error());
  if (entry->link) return LocalizedMessage::make("tree.symlink");
  return candidate;
}

}  // namespace kova::explorer_actions
