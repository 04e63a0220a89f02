/*
 * Serves compiled-in assets by path or by dedicated accessor, without copying their bytes. Icon
 * lookups go through an index that groups the table by path length, built once on first use, so
 * icon_svg compares a path just with those of equal length. load adds the application icon to that
 * lookup, while list walks the table itself and leaves out the icons in kUnlisted, which still
 * load.
 */
#include "assets/embedded_files.h"

#include <algorithm>
#include <array>

#include "embedded_table.h"

namespace kova::assets {
namespace {

using detail::kIconCount;
using detail::kIconTable;

// The shortest icon path is "icons/" and ".svg" around a one-letter name: 6 + 1 + 4 = 11. Icons
// with a path outside these lengths, or at table position kMaxIcons and beyond, do not enter the
// index, so a table that grows past a limit needs that limit raised.
constexpr size_t kMinIconPath = 11;
constexpr size_t kMaxIconPath = 39;
constexpr size_t kMaxIcons = 256;

// Icons that views may load by path but that the listing does not report.
constexpr std::array<std::string_view, 5> kUnlisted = {
    "icons/arrow-down-left.svg", "icons/house.svg", "icons/pin-off.svg",
    "icons/pin.svg", "icons/wrap-text.svg"};

// Table indices grouped by path length: group L is order[start[L] .. start[L + 1]).
struct LengthIndex {
  // One slot past the longest length, so that start[L + 1] can be read for L = kMaxIconPath too.
  std::array<uint16_t, kMaxIconPath + 2> start{};
  std::array<uint16_t, kMaxIcons> order{};
};

const LengthIndex& length_index() {
  static const LengthIndex index = [] {
    LengthIndex ix;
    std::array<uint16_t, kMaxIconPath + 2> count{};
    for (size_t i = 0; i < kIconCount && i < kMaxIcons; ++i) {
      size_t len = kIconTable[i].path.size();
      if (len >= kMinIconPath && len <= kMaxIconPath) ++count[len];
    }
    uint16_t acc = 0;
    // Running sum of the counts: with two paths of length 14 and one of 15, start[14] is 0,
    // start[15] is 2 and start[16] is 3.
    for (size_t len = 0; len <= kMaxIconPath + 1; ++len) {
      ix.start[len] = acc;
      if (len <= kMaxIconPath) acc = static_cast<uint16_t>(acc + count[len]);
    }
    // A copy of the starts serves as write cursors, so ix.start stays intact while the groups fill
    // in table order.
    std::array<uint16_t, kMaxIconPath + 2> fill = ix.start;
    for (size_t i = 0; i < kIconCount && i < kMaxIcons; ++i) {
      size_t len = kIconTable[i].path.size();
      if (len >= kMinIconPath && len <= kMaxIconPath) ix.order[fill[len]++] = static_cast<uint16_t>(i);
    }
    return ix;
  }();
  return index;
}

bool listed(std::string_view path) {
  return std::find(kUnlisted.begin(), kUnlisted.end(), path) == kUnlisted.end();
}

}  // namespace

std::optional<std::string_view> EmbeddedFiles::icon_svg(std::string_view path) {
  // Also keeps the two reads of ix.start below inside the array.
  if (path.size() < kMinIconPath || path.size() > kMaxIconPath) return std::nullopt;
  const LengthIndex& ix = length_index();
  for (uint16_t k = ix.start[path.size()]; k < ix.start[path.size() + 1]; ++k) {
    const detail::IconEntry& e = kIconTable[ix.order[k]];
    if (e.path == path) return e.bytes;
  }
  return std::nullopt;
}

std::optional<std::string_view> EmbeddedFiles::load(std::string_view path) {
  if (path == kAppIconPath) return detail::app_icon_bytes();
  return icon_svg(path);
}

std::vector<std::string> EmbeddedFiles::list(std::string_view prefix) {
  std::vector<std::string> out;
  for (size_t i = 0; i < kIconCount; ++i) {
    std::string_view p = kIconTable[i].path;
    if (p.starts_with(prefix) && listed(p)) out.emplace_back(p);
  }
  if (kAppIconPath.starts_with(prefix)) out.emplace_back(kAppIconPath);
  return out;
}

std::vector<std::string_view> all_icon_paths() {
  std::vector<std::string_view> out;
  out.reserve(kIconCount);
  for (size_t i = 0; i < kIconCount; ++i) out.push_back(kIconTable[i].path);
  return out;
}

std::string_view logo_svg(bool dark) { return dark ? detail::logo_dark_bytes() : detail::logo_light_bytes(); }
std::string_view tray_svg(unsigned id) { return detail::tray_bytes(id); }
std::string_view viewport_policy_json() { return detail::viewport_policy_bytes(); }
std::string_view resident_limits_json() { return detail::resident_limits_bytes(); }
std::string_view font_aliases_conf() { return detail::font_aliases_bytes(); }
std::string_view builtin_themes_json() { return detail::builtin_themes_bytes(); }
std::string_view math_font_file() { return detail::math_font_bytes(); }
std::string_view hyphenation_patterns_en_us() { return detail::hyphenation_en_us_bytes(); }

}  // namespace kova::assets
