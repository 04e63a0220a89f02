// The update notice: a small card in the window's bottom-right corner that announces a newer
// release without taking the keyboard. It hides itself after 12 s unless the pointer rests on
// it or it holds the focus, and gives the focus back where it was when it goes.
#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/clock.h"
#include "framework/task.h"
#include "records/catalog_records.h"

namespace kova::updates {

enum class NoticeAction : std::uint8_t { DismissVersion = 0, RemindLater = 1, ViewDetails = 2 };

inline constexpr framework::Millis kNoticeAutoHide{12'000};
inline constexpr framework::Millis kNoticeEntrance{220};
inline constexpr std::size_t kNoticeSummaryLimit = 86;

// The one-line summary: the first list item of the notes' summary, marks stripped, spaces
// collapsed, cut to 85 characters and "…" from 87 on; `fallback` when no item qualifies.
std::string notice_summary(std::string_view body, std::string_view fallback);

// Where the card sits in a window `content_width` wide: right and bottom offsets and width.
struct NoticePlacement {
  int right = 22, bottom = 44, width = 390;
};
NoticePlacement notice_placement(int content_width);

class UpdateNotice : public std::enable_shared_from_this<UpdateNotice> {
 public:
  // Computes the summary and starts the 12-second timer.
  static std::shared_ptr<UpdateNotice> create(records::Release release);
  UpdateNotice() = default;
  explicit UpdateNotice(records::Release release);

  std::string summary;
  std::optional<records::Release> release;
  // 0 the close button, 1 "Remind me later", 2 "View update", 3 the card; set by the card.
  std::array<QPointer<QWidget>, 4> focus_handles;
  QPointer<QWidget> restore_focus;
  std::optional<framework::Timer> auto_hide;
  bool hovered = false;
  bool focus_within = false;
  std::optional<framework::Instant> shown_at;  // the entrance's start
};

// Drops the timer and, unless hovered or focused, starts a fresh 12-second one that clears
// `Updates::notice` when it still holds this very notice.
void schedule_auto_hide(const std::shared_ptr<UpdateNotice>& notice);
// Runs one action in `window`; nothing while the window shows a prompt or after the first.
void apply_notice_action(const std::shared_ptr<UpdateNotice>& notice, NoticeAction action, QWidget* window);
// The buttons' keys ("enter", "space", "escape", "tab"); true when handled.
bool on_action_key_down(const std::shared_ptr<UpdateNotice>& notice, int index, std::string_view key, bool shift,
                        QWidget* window);
// The card's own keys; true when handled.
bool on_card_key_down(const std::shared_ptr<UpdateNotice>& notice, std::string_view key, bool shift, QWidget* window);
// The focus bookkeeping each render starts with.
void sync_notice_focus(const std::shared_ptr<UpdateNotice>& notice, QWidget* focused);
// A left press on the card: remembers the focus and focuses the card.
void press_notice_card(const std::shared_ptr<UpdateNotice>& notice);
void set_notice_hovered(const std::shared_ptr<UpdateNotice>& notice, bool hovered);

// The workspace render's part: the card of `window`'s notice in its overlay layer, bottom
// right, or no card. `card` is the render's slot for the widget.
void render_notice_layer(QWidget* window, QPointer<QWidget>& card);

}  // namespace kova::updates
