#include "document_session/helpers.h"

#include <algorithm>
#include <unordered_map>

namespace kova::table_insert {

bool is_container_at(const WindowNode& node, uint64_t position, std::string_view text) {
  if (node.kind != "quote" && node.kind != "item") return false;
  if (node.start <= position && position < node.end) return true;
  if (position != node.end) return false;
  if (position == text.size()) return true;
  return position == 0 || position > text.size() || text[position - 1] != '\n';
}

}  // namespace kova::table_insert

namespace kova::folder_snapshot {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that starts at i and its length; invalid bytes count as one non-space unit.
std::pair<char32_t, size_t> decode_at(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  const size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return {0xFFFD, 1};
  char32_t c = n == 1 ? b : b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {c, n};
}

std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    auto [c, n] = decode_at(s, 0);
    if (!is_white_space(c)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && s.size() - i < 4) --i;
    auto [c, n] = decode_at(s, i);
    if (i + n != s.size()) {
      i = s.size() - 1;
      n = 1;
      c = static_cast<unsigned char>(s[i]);
    }
    if (!is_white_space(c)) break;
    s.remove_suffix(n);
  }
  return s;
}

}  // namespace

std::optional<IgnoreRule> parse_ignore_line(std::string_view line) {
  std::string_view s = trim(line);
  if (s.empty() || s.front() == '#') return std::nullopt;
  IgnoreRule rule;
  rule.negated = s.front() == '!';
  if (rule.negated) {
    while (!s.empty() && s.front() == '!') s.remove_prefix(1);
    s = trim(s);
    if (s.empty()) return std::nullopt;
  }
  rule.directory_only = s.back() == '/';
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  rule.pattern.assign(s);
  std::replace(rule.pattern.begin(), rule.pattern.end(), '\\', '/');
  return rule;
}

}  // namespace kova::folder_snapshot

namespace kova::library {

namespace {

// Components of a path written with either separator; doubled separators do not count.
std::vector<std::string> components(const std::filesystem::path& p) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : p.native()) {
    if (c == '/' || c == '\\') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::string key_of(const std::filesystem::path& p) {
  std::string key;
  for (const auto& c : components(p)) {
    key.append(c);
    key.push_back('\0');
  }
  if (!p.native().empty() && (p.native()[0] == '/' || p.native()[0] == '\\')) key.insert(0, 1, '\1');
  return key;
}

}  // namespace

std::vector<std::pair<const LibraryEntry*, bool>> ordered_entries(const LibraryState& state) {
  std::vector<std::pair<const LibraryEntry*, bool>> list;
  for (const auto& e : state.folders) list.emplace_back(&e, true);
  for (const auto& e : state.recent) list.emplace_back(&e, false);
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    if (a.first->opened != b.first->opened) return a.first->opened > b.first->opened;
    return components(a.first->path) < components(b.first->path);
  });
  auto saved = state.tree_order.find("");
  if (saved == state.tree_order.end()) return list;
  size_t fresh = 0;
  if (state.home_order_threshold) {
    const uint64_t t = *state.home_order_threshold;
    fresh = static_cast<size_t>(
        std::partition_point(list.begin(), list.end(), [t](const auto& e) { return e.first->opened > t; }) -
        list.begin());
  }
  std::unordered_map<std::string, size_t> position;
  position.reserve(saved->second.size());
  for (size_t i = 0; i < saved->second.size(); ++i) position[key_of(saved->second[i])] = i;
  std::vector<std::pair<size_t, std::pair<const LibraryEntry*, bool>>> rest;
  for (size_t i = fresh; i < list.size(); ++i) {
    auto it = position.find(key_of(list[i].first->path));
    rest.emplace_back(it == position.end() ? SIZE_MAX : it->second, list[i]);
  }
  std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < rest.size(); ++i) list[fresh + i] = rest[i].second;
  return list;
}

}  // namespace kova::library
