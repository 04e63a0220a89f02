// The small rules the workspace panels, the explorer and the document library
// hand to their lists: ignore rules of a directory read, path remapping and
// removal in the library order, the external-change choices, the innermost
// known folder of a path and de-duplicated tree entries.
//
//   bool hidden = explorer::is_ignored(rules, root, entry, "build", true);
//   auto paths = library_order::remap(paths, {{"/old", "/new"}}, seen);
//
// Paths compare by components (common/path_form.h): "/" separates them, "\" is a name character.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ignore_rule.h"
#include "folder_explorer/folder_snapshot.h"
#include "components/icons.h"

namespace kova::components {

// The components of a path as path_form::components gives them.
std::vector<std::string> path_components(std::string_view path);
bool same_path(std::string_view a, std::string_view b);
// Whether `prefix` is `path` or one of its ancestors, by components.
bool is_component_prefix(std::string_view prefix, std::string_view path);

namespace explorer {

using folder_snapshot::IgnoreRule;
using folder_snapshot::is_ignored;
using folder_snapshot::wildcard_match;

}  // namespace explorer

namespace library_order {

struct Remap {
  std::string old_prefix;
  std::string new_prefix;
};
// Each path through the first rule whose old prefix holds it; paths already in
// `seen` (or met earlier) are skipped, so each comes out once.
std::vector<std::string> remap(const std::vector<std::string>& paths, const std::vector<Remap>& rules,
                               std::set<std::string>& seen);
// Every entry equal to `path` by components removed, the others in order.
std::vector<std::string> remove_entry(const std::vector<std::string>& paths, std::string_view path);

}  // namespace library_order

// The innermost of `entries` that is `path` or an ancestor of it (most
// components; the later entry on a tie), or none.
std::optional<std::size_t> innermost_containing(const std::vector<std::string>& entries, std::string_view path);

struct TreeEntry {
  std::string path;
  std::uint8_t kind = 0;
  bool operator==(const TreeEntry&) const = default;
};
// The first of each (path, kind) pair, order kept.
std::vector<TreeEntry> dedup_entries(const std::vector<TreeEntry>& entries);

namespace dialogs {

struct ExternalChangeChoice {
  const char* id;  // the message key
  int action;      // the workspace dialog's action code
  components::Icon icon;
};
// The four choices of the external-change dialog, in order.
std::vector<ExternalChangeChoice> external_change_choices(bool file_deleted);

}  // namespace dialogs

namespace home {

// What a row of the home sidebar shows: a header, a favourite or a tree row.
struct SidebarRow {
  enum Kind { FavoritesHeader, FoldersHeader, RecentHeader, Favorite, Tree } kind;
  std::size_t index = 0;  // favourite or tree index
  bool operator==(const SidebarRow&) const = default;
};
// Row `row` with the folders header at f and the recent documents header at e.
SidebarRow sidebar_row(std::size_t row, std::size_t f, std::size_t e);

}  // namespace home

namespace emoji_picker {

inline constexpr std::size_t kColumns = 8;
// The tooltip of a cell: the name ("zh-CN"/"zh-TW" the Chinese one), " · ", the first alias in colons.
std::string cell_tooltip(std::string_view language, std::string_view chinese_name, std::string_view english_name,
                         const std::vector<std::string>& aliases);
// The result numbers of a grid row's cells; none for the empty cells past the results.
std::vector<std::optional<std::size_t>> row_cells(std::size_t row, std::size_t result_count);

}  // namespace emoji_picker

namespace outline {

struct FadeRecord {
  float from = 0, to = 0;
  std::chrono::nanoseconds duration{0};
  std::optional<std::chrono::steady_clock::time_point> start;
};
// Keeps a record while its fade runs, or while its value stays above 0.001.
void keep_visible_fades(std::vector<FadeRecord>& records, std::chrono::steady_clock::time_point now);

}  // namespace outline

namespace toolbar {

struct Item {
  std::string id;
  std::uint8_t format_mask = 0;
};
enum class FocusedObject { None, Formula, Diagram };
enum class CaretContext { None, Table, Link };
// Whether an item shows as active for the current format mask, object and caret.
bool is_active(const Item& item, std::uint8_t format_mask, FocusedObject object, CaretContext caret);
// The label and the shortcut joined by one blank, trailing white space removed.
std::string tooltip(std::string_view label, std::string_view shortcut);

}  // namespace toolbar

namespace dialogs {

// Per section of release notes: whether it is cut, given the limit and the
// countable entries of each section.
std::vector<bool> release_note_truncation(const std::vector<std::size_t>& countable, std::optional<std::size_t> limit);

}  // namespace dialogs

namespace thumbnail {

struct PreviewStyle {
  std::string language;
  bool dark = false;
  std::array<std::uint32_t, 15> colors{};  // 0xRRGGBB
  std::string ui_font;
  std::string document_font;
};
// The style's part of a preview fingerprint, fed to the hasher after the version
// text: language, dark byte, each colour as 4 bytes low first, the interface
// family and a zero byte, the document family.
std::string preview_style_bytes(const PreviewStyle& style);

struct UnixTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  bool operator==(const UnixTime&) const = default;
};
// A Windows FILETIME (100 ns intervals since 1601) as time since 1970; none before 1970.
std::optional<UnixTime> filetime_to_unix(std::uint32_t low, std::uint32_t high);

inline constexpr std::size_t kPreviewLineLimit = 28;
inline constexpr std::size_t kPreviewTextLimit = 4000;

struct PreviewSegment {
  std::string text;
  std::uint32_t style = 0;
  bool operator==(const PreviewSegment&) const = default;
};
struct PreviewLine {
  bool plain = false;
  std::string text;                      // a plain line
  std::vector<PreviewSegment> segments;  // a styled line
  std::array<std::uint32_t, 3> style{};
  bool operator==(const PreviewLine&) const = default;
};
// Ends the line being built: blank segments and a full preview add nothing; the pending
// segments are empty afterwards.
void flush_preview_line(std::vector<PreviewLine>& lines, std::vector<PreviewSegment>& pending, bool plain,
                        const std::array<std::uint32_t, 3>& style);
// Appends characters while the preview text holds fewer than 4000.
void push_preview_text(std::string& preview, std::string_view text);

}  // namespace thumbnail

}  // namespace kova::components
