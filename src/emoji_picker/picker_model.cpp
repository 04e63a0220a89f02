/*
 * Keeps the picker's state consistent while the index loads, the query changes and tabs are
 * clicked. Index, query and group filter feed one recomputation, which replaces the result list
 * and puts the selection back on its first entry. Results are positions into the index's entries,
 * not entries, so a lookup goes through both lists with bounds checks. The calls that report an
 * outcome return an event or nothing and leave the state as it is.
 */
#include "emoji_picker/picker_model.h"

#include <algorithm>

#include "components/match_ranking.h"

namespace kova::emoji_picker {

std::pair<std::string, std::string> entry_caption(std::string_view language, const emoji_index::EmojiEntry& entry) {
  const bool chinese = language == "zh-CN" || language == "zh-TW";
  return {chinese ? entry.localized_label : entry.label, entry.aliases().empty() ? std::string() : entry.aliases()[0]};
}

std::string cell_tooltip(std::string_view language, const emoji_index::EmojiEntry& entry) {
  auto [label, alias] = entry_caption(language, entry);
  return label + " \u00B7 :" + alias + ":";
}

QSize panel_size_limits(QSize window) {
  return {std::max(std::min(window.width() - 16, kPanelWidth), 0), std::max(window.height() - 16, 0)};
}

void PickerModel::begin_load() {
  loading_ = true;
  error_.reset();
}

// The error is not cleared here: begin_load has done that, and content_state ranks an error above
// results, so a load has to start there.
void PickerModel::finish_load(std::shared_ptr<const emoji_index::EmojiIndex> index) {
  loading_ = false;
  index_ = std::move(index);
  refresh_results();
}

void PickerModel::fail_load(std::string error) {
  loading_ = false;
  error_ = std::move(error);
}

void PickerModel::set_query(std::string query) {
  query_ = std::move(query);
  refresh_results();
}

void PickerModel::select_tab(std::size_t tab) {
  if (tab >= kGroupTabs.size()) return;
  group_filter_ = kGroupTabs[tab].group;
  refresh_results();
}

// Tab position and group number differ: tab 5 stores group 6, and this search finds 5 again.
// Without a filter, the empty optional equals that of tab 0.
std::size_t PickerModel::current_tab() const {
  for (std::size_t t = 0; t < kGroupTabs.size(); ++t)
    if (kGroupTabs[t].group == group_filter_) return t;
  return 0;
}

void PickerModel::refresh_results() {
  auto list = std::make_shared<std::vector<std::size_t>>();
  // The flag goes beside the number because 0 is a real group: value_or(0) alone could not tell it
  // from no filter.
  if (index_)
    *list = components::search_filter::rank_matches(index_->entries, query_, group_filter_.has_value(),
                                                    group_filter_.value_or(0));
  results_ = std::move(list);
  selected_ = 0;
}

// Down from 5 among 10 results gives min(13, 9) = 9. Up from 3 gives 0, as the unsigned
// subtraction would wrap. An empty list returns before size() - 1 is taken.
bool PickerModel::move_selection(std::string_view key, bool composing) {
  if (composing || results_->empty()) return false;
  if (key == "up") {
    selected_ = selected_ < kCellsPerRow ? 0 : selected_ - kCellsPerRow;
    return true;
  }
  if (key == "down") {
    selected_ = std::min(selected_ + kCellsPerRow, results_->size() - 1);
    return true;
  }
  return false;
}

const emoji_index::EmojiEntry* PickerModel::entry_at(std::size_t position) const {
  if (!index_ || position >= results_->size()) return nullptr;
  const std::size_t at = (*results_)[position];
  return at < index_->entries.size() ? &index_->entries[at] : nullptr;
}

const emoji_index::EmojiEntry* PickerModel::selected_entry() const { return entry_at(selected_); }

std::optional<EmojiPickerEvent> PickerModel::submit(bool composing) const {
  if (composing) return std::nullopt;
  if (const auto* e = selected_entry()) return Picked{e->unicode()};
  return std::nullopt;
}

std::optional<EmojiPickerEvent> PickerModel::cancel(bool composing) const {
  if (composing) return std::nullopt;
  return Dismissed{};
}

std::optional<EmojiPickerEvent> PickerModel::click_cell(std::size_t position) const {
  if (const auto* e = entry_at(position)) return Picked{e->unicode()};
  return std::nullopt;
}

std::optional<EmojiPickerEvent> PickerModel::press_outside(QPoint at) const {
  if (anchor_.kind == framework::PopoverAnchor::Kind::Tracked && anchor_.tracked) {
    const QRect& b = *anchor_.tracked;
    // Left and top edges belong to the anchor, right and bottom do not.
    if (at.x() >= b.x() && at.x() < b.x() + b.width() && at.y() >= b.y() && at.y() < b.y() + b.height())
      return std::nullopt;
  }
  return Dismissed{};
}

// The order decides: a reload hides earlier results, and an error hides them until the next load.
ContentState PickerModel::content_state() const {
  if (loading_) return ContentState::Loading;
  if (error_) return ContentState::Failed;
  if (!results_->empty() && index_) return ContentState::Results;
  return ContentState::Empty;
}

std::size_t PickerModel::row_count() const { return (results_->size() + kCellsPerRow - 1) / kCellsPerRow; }

// With 10 results, row 1 holds 8, 9 and six fillers.
std::array<long long, kCellsPerRow> PickerModel::row(std::size_t r) const {
  std::array<long long, kCellsPerRow> cells;
  for (int k = 0; k < kCellsPerRow; ++k) {
    const std::size_t p = r * kCellsPerRow + static_cast<std::size_t>(k);
    cells[static_cast<std::size_t>(k)] = p < results_->size() ? static_cast<long long>(p) : -1;
  }
  return cells;
}

}  // namespace kova::emoji_picker
