#include "folder_explorer/explorer_actions.h"

#include <algorithm>
#include <array>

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
