/*
 * Small rules for paths, lists, sidebar rows, tooltips and previews, each working from its
 * arguments without shared state. Path equality and containment go through path_form, whereas the
 * duplicate checks in remap and dedup_entries compare the exact text. Where something must last
 * across calls, such as the set of seen paths or the preview being built, the caller owns it and
 * passes it in again.
 */
#include "components/panel_callbacks.h"

#include <algorithm>

#include "common/path_form.h"
#include "common/utf8_char.h"

namespace kova::components {

std::vector<std::string> path_components(std::string_view path) {
  const auto parts = path_form::components(path);
  return std::vector<std::string>(parts.begin(), parts.end());
}

bool same_path(std::string_view a, std::string_view b) { return path_form::same(a, b); }

bool is_component_prefix(std::string_view prefix, std::string_view path) { return path_form::is_prefix(prefix, path); }

namespace library_order {

std::vector<std::string> remap(const std::vector<std::string>& paths, const std::vector<Remap>& rules,
                               std::set<std::string>& seen) {
  std::vector<std::string> out;
  for (const auto& path : paths) {
    std::string mapped = path;
    // Rules are tried on the original path and the first hit ends the search, so they do not
    // chain: with /a to /b and /b to /c, /a/x becomes /b/x.
    for (const auto& rule : rules) {
      if (auto moved = path_form::rebased(path, rule.old_prefix, rule.new_prefix)) {
        mapped = std::move(*moved);
        break;
      }
    }
    // The set takes its own copy before the string is moved out. Two paths that map to the same
    // text leave only the first, and a set passed to several calls removes duplicates across all
    // their lists.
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
    // Every match is the path itself or one of its ancestors, so the number of components is
    // enough to find the innermost.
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
    // The kind is part of the key, so one path with kinds 0 and 1 keeps both entries.
    if (kept.emplace(e.path, e.kind).second) out.push_back(e);
  }
  return out;
}

namespace dialogs {

std::vector<ExternalChangeChoice> external_change_choices(bool file_deleted) {
  using components::Icon;
  // Action codes do not follow the position: saveAs is 3 in both lists though it moves. Codes 4
  // and 6 also occur in both, under different message keys.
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

namespace home {

// With f = 3 and e = 6, row 2 is favourite 1, row 4 is tree row 0 and row 7 is tree row 2. With f
// = 0 the first test makes row 0 the folders header, so no favourites header appears.
SidebarRow sidebar_row(std::size_t row, std::size_t f, std::size_t e) {
  if (row == f) return {SidebarRow::FoldersHeader, 0};
  if (row == e) return {SidebarRow::RecentHeader, 0};
  if (row == 0 && f > 0) return {SidebarRow::FavoritesHeader, 0};
  if (row >= 1 && row < f) return {SidebarRow::Favorite, row - 1};
  // Rows up to f have returned by now, so the subtraction cannot wrap. Tree rows below the recent
  // header skip that header too.
  std::size_t tree = row - f - 1;
  if (row > e) --tree;
  return {SidebarRow::Tree, tree};
}

}  // namespace home

namespace emoji_picker {

std::string cell_tooltip(std::string_view language, std::string_view chinese_name, std::string_view english_name,
                         const std::vector<std::string>& aliases) {
  const bool chinese = language == "zh-CN" || language == "zh-TW";
  std::string out(chinese ? chinese_name : english_name);
  out += " \u00B7 :";
  if (!aliases.empty()) out += aliases.front();
  out += ':';
  return out;
}

std::vector<std::optional<std::size_t>> row_cells(std::size_t row, std::size_t result_count) {
  std::vector<std::optional<std::size_t>> cells;
  for (std::size_t k = 0; k < kColumns; ++k) {
    // Ten results put 8 and 9 in row 1, followed by six empty cells; a row has eight cells even
    // past the last result.
    const std::size_t n = row * kColumns + k;
    cells.push_back(n < result_count ? std::optional(n) : std::nullopt);
  }
  return cells;
}

}  // namespace emoji_picker

namespace outline {

void keep_visible_fades(std::vector<FadeRecord>& records, std::chrono::steady_clock::time_point now) {
  std::erase_if(records, [&](const FadeRecord& r) {
    // A record without a start is at rest on its end value. Negating the comparison also removes a
    // record whose end value is NaN.
    if (!r.start) return !(r.to > 0.001f);
    if (now - *r.start < r.duration) return false;
    return !(r.to > 0.001f);  // finished: it shows its target
  });
}

}  // namespace outline

namespace toolbar {

bool is_active(const Item& item, std::uint8_t format_mask, FocusedObject object, CaretContext caret) {
  // One shared bit is enough. An item whose mask does not match can still become active through
  // its id below.
  if (item.format_mask != 0 && (item.format_mask & format_mask) != 0) return true;
  if (item.id == "diagram") return object == FocusedObject::Diagram;
  if (item.id == "math") return object == FocusedObject::Formula;
  if (item.id == "table") return caret == CaretContext::Table;
  if (item.id == "link") return caret == CaretContext::Link;
  return false;
}

std::string tooltip(std::string_view label, std::string_view shortcut) {
  std::string out(label);
  out += ' ';
  out += shortcut;
  // This also removes the joining blank when the shortcut is empty, so "Bold" stays "Bold".
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t' || out.back() == '\n' || out.back() == '\r')) {
    out.pop_back();
  }
  return out;
}

}  // namespace toolbar

namespace dialogs {

std::vector<bool> release_note_truncation(const std::vector<std::size_t>& countable, std::optional<std::size_t> limit) {
  std::vector<bool> cut;
  std::size_t shown = 0;
  for (std::size_t n : countable) {
    // The limit spans all sections: with 5 and sections of 3 and 4, the second may show 2 and is
    // cut. The total grows by full counts and can pass the limit, hence the comparison before the
    // unsigned subtraction. An empty section is not cut.
    const std::size_t allowed = limit ? (*limit > shown ? *limit - shown : 0) : n;
    cut.push_back(limit && allowed < n);
    shown += n;
  }
  return cut;
}

}  // namespace dialogs

namespace thumbnail {

std::string preview_style_bytes(const PreviewStyle& style) {
  // Order and widths are part of the fingerprint: changing them changes the bytes of an unchanged
  // style.
  std::string out = style.language;
  out.push_back(style.dark ? '\1' : '\0');
  for (std::uint32_t c : style.colors) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((c >> shift) & 0xFF));
  }
  out += style.ui_font;
  // The zero byte keeps the families "ab" and "c" apart from "a" and "bc".
  out.push_back('\0');
  out += style.document_font;
  return out;
}

std::optional<UnixTime> filetime_to_unix(std::uint32_t low, std::uint32_t high) {
  constexpr std::uint64_t kEpochGap = 116444736000000000ULL;  // 1601 to 1970 in 100 ns
  const std::uint64_t t = (static_cast<std::uint64_t>(high) << 32) | low;
  // This must come before the subtraction, which would wrap for earlier times.
  if (t < kEpochGap) return std::nullopt;
  const std::uint64_t d = t - kEpochGap;
  // A second holds 10,000,000 units: d = 15,000,001 gives 1 s and 500,000,100 ns.
  return UnixTime{static_cast<std::int64_t>(d / 10000000), static_cast<std::uint32_t>(d % 10000000 * 100)};
}

void flush_preview_line(std::vector<PreviewLine>& lines, std::vector<PreviewSegment>& pending, bool plain,
                        const std::array<std::uint32_t, 3>& style) {
  // One visible character keeps the whole line, including its blank segments.
  const bool visible = std::any_of(pending.begin(), pending.end(), [](const PreviewSegment& s) {
    return s.text.find_first_not_of(" \t\n\r\f\v") != std::string::npos;
  });
  if (visible && lines.size() < kPreviewLineLimit) {
    PreviewLine line;
    line.plain = plain;
    if (plain) {
      // A plain line keeps only the joined text; segment styles are dropped and the line's style
      // stays zero.
      for (const auto& s : pending) line.text += s.text;
    } else {
      line.segments = std::move(pending);
      line.style = style;
    }
    lines.push_back(std::move(line));
  }
  pending.clear();
}

void push_preview_text(std::string& preview, std::string_view text) {
  std::size_t chars = 0;
  // Counting the bytes that are not continuations counts characters, not bytes. The count is taken
  // afresh from the whole preview, so the limit holds across calls.
  for (unsigned char c : preview) chars += !utf8::is_continuation(c);
  for (std::size_t i = 0; i < text.size() && chars < kPreviewTextLimit;) {
    // The search from i + 1 finds where the next character starts, so characters are copied whole
    // and the limit does not split one.
    const std::size_t n = utf8::start_at_or_after(text, i + 1) - i;
    preview.append(text.substr(i, n));
    i += n;
    ++chars;
  }
}

}  // namespace thumbnail

}  // namespace kova::components
