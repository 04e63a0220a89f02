// The emoji picker's state: the loaded index, the search results under a group tab, the
// highlighted result, and what the panel shows and reports. The panel's widgets mirror it;
// the owner (the quick-insert host) receives Picked and Dismissed and never lets it edit.
//
//   emoji_picker::PickerModel m(anchor);
//   m.begin_load();  m.finish_load(index);        // results for the empty query
//   m.set_query("smile");
//   if (auto e = m.submit(/*composing=*/false)) insert(std::get<Picked>(*e).text);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <QPoint>
#include <QSize>

#include "framework/overlay.h"
#include "kova_mark/native_emoji/emoji_index.h"

namespace kova::emoji_picker {

struct Picked {
  std::string text;
  bool operator==(const Picked&) const = default;
};
struct Dismissed {
  bool operator==(const Dismissed&) const = default;
};
using EmojiPickerEvent = std::variant<Picked, Dismissed>;

// The group tabs in display order: Activities (6) before Travel & places (5); group 2 has none.
struct GroupTab {
  std::optional<std::uint8_t> group;  // none: all groups
  std::string_view key;
};
inline constexpr std::array<GroupTab, 10> kGroupTabs{{{std::nullopt, "emoji_all"},
                                                      {0, "emoji_0"},
                                                      {1, "emoji_1"},
                                                      {3, "emoji_3"},
                                                      {4, "emoji_4"},
                                                      {6, "emoji_6"},
                                                      {5, "emoji_5"},
                                                      {7, "emoji_7"},
                                                      {8, "emoji_8"},
                                                      {9, "emoji_9"}}};

inline constexpr int kCellsPerRow = 8;
inline constexpr int kRowHeight = 40;
inline constexpr int kGridHeight = 240;
inline constexpr int kPanelWidth = 352;

enum class ContentState : std::uint8_t { Loading, Failed, Results, Empty };

// (label in the interface language, first alias or empty).
std::pair<std::string, std::string> entry_caption(std::string_view language, const emoji_index::EmojiEntry& entry);
// "label · :alias:".
std::string cell_tooltip(std::string_view language, const emoji_index::EmojiEntry& entry);
// The panel's width and maximum height in a window of that size.
QSize panel_size_limits(QSize window);

class PickerModel {
 public:
  explicit PickerModel(framework::PopoverAnchor anchor = {}) : anchor_(std::move(anchor)) {}

  // A load started: the content says loading; an index loaded earlier stays.
  void begin_load();
  // The load ended with an index (results recomputed) or its error text (kept, not shown).
  void finish_load(std::shared_ptr<const emoji_index::EmojiIndex> index);
  void fail_load(std::string error);

  void set_query(std::string query);
  // A click on group tab `tab` (0..9).
  void select_tab(std::size_t tab);
  std::size_t current_tab() const;
  // Up and Down move by a row; other keys are left to the search field. True when handled.
  bool move_selection(std::string_view key, bool composing);
  std::optional<EmojiPickerEvent> submit(bool composing) const;
  std::optional<EmojiPickerEvent> cancel(bool composing) const;
  std::optional<EmojiPickerEvent> click_cell(std::size_t position) const;
  // A press outside the panel (window coordinates): kept when it falls in a tracked anchor's
  // bounds (left and top edges in, right and bottom out), else Dismissed.
  std::optional<EmojiPickerEvent> press_outside(QPoint at) const;
  void set_tracked_bounds(std::optional<QRect> bounds) { anchor_.tracked = bounds; }

  ContentState content_state() const;
  std::size_t row_count() const;
  // The result positions of row r; -1 marks an empty filler cell.
  std::array<long long, kCellsPerRow> row(std::size_t r) const;
  // The row the selection lies in (the grid scrolls it into view).
  std::size_t selected_row() const { return selected_ / kCellsPerRow; }
  // The selected entry, when there is one.
  const emoji_index::EmojiEntry* selected_entry() const;
  const emoji_index::EmojiEntry* entry_at(std::size_t position) const;

  std::size_t selected() const { return selected_; }
  const std::vector<std::size_t>& results() const { return *results_; }
  bool loading() const { return loading_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::string& query() const { return query_; }
  std::optional<std::uint8_t> group_filter() const { return group_filter_; }
  const framework::PopoverAnchor& anchor() const { return anchor_; }
  bool has_index() const { return index_ != nullptr; }

 private:
  void refresh_results();

  framework::PopoverAnchor anchor_;
  std::shared_ptr<const emoji_index::EmojiIndex> index_;
  std::shared_ptr<const std::vector<std::size_t>> results_ = std::make_shared<std::vector<std::size_t>>();
  std::size_t selected_ = 0;
  std::optional<std::uint8_t> group_filter_;
  bool loading_ = false;
  std::optional<std::string> error_;
  std::string query_;
};

}  // namespace kova::emoji_picker
