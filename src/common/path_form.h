// The one component-by-component view of a path that the library, its orders and the home
// list share. Components split on "/" only: on this system "\" is a file-name character, so
// "/n/a\b.md" and "/n/a/b.md" stay two paths. A leading root is the component "/"; "." is
// dropped except as the very first component; ".." stays; repeated and trailing "/" vanish.
//
//   path_form::normal("/a//./b.md/") == "/a/b.md"
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::path_form {

// The components, as views into `path`.
inline std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  const bool rooted = !path.empty() && path[0] == '/';
  if (rooted) out.push_back(path.substr(0, 1));
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    std::size_t j = i;
    while (j < path.size() && path[j] != '/') ++j;
    if (j > i) {
      const std::string_view part = path.substr(i, j - i);
      if (part != "." || (out.empty() && i == 0)) out.push_back(part);
    }
    i = j;
  }
  return out;
}

// The components joined again with "/".
inline std::string normal(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (const std::string_view part : components(path)) {
    if (!out.empty() && out != "/") out.push_back('/');
    out.append(part);
  }
  return out;
}

inline bool same(std::string_view a, std::string_view b) {
  return components(a) == components(b);
}

// Whether `prefix` is `path` or one of its ancestors ("/a" holds "/a/b", not "/ab").
inline bool is_prefix(std::string_view prefix, std::string_view path) {
  const auto p = components(prefix), q = components(path);
  return p.size() <= q.size() && std::equal(p.begin(), p.end(), q.begin());
}

// Ordering by components, each compared byte by byte: negative, zero or positive.
inline int compare(std::string_view a, std::string_view b) {
  const auto p = components(a), q = components(b);
  const std::size_t n = std::min(p.size(), q.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (const int c = p[i].compare(q[i]); c != 0) return c < 0 ? -1 : 1;
  }
  return p.size() < q.size() ? -1 : p.size() > q.size() ? 1 : 0;
}

// `path` moved from under `from` to under `to`: `to` joined with the components of `path`
// after `from`; none when `from` does not hold `path`.
inline std::optional<std::string> rebased(std::string_view path, std::string_view from, std::string_view to) {
  const auto p = components(from), q = components(path);
  if (p.size() > q.size() || !std::equal(p.begin(), p.end(), q.begin())) return std::nullopt;
  std::string out(to);
  for (std::size_t i = p.size(); i < q.size(); ++i) {
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(q[i]);
  }
  return out;
}

// A rename given as (old path, new path) pairs, in order: `path` follows the first pair whose
// old path holds it; none when no pair does.
template <class Pairs>
std::optional<std::string> rebased_by_pairs(std::string_view path, const Pairs& pairs) {
  for (const auto& [from, to] : pairs) {
    if (auto moved = rebased(path, from.native(), to.native())) return moved;
  }
  return std::nullopt;
}

}  // namespace kova::path_form
