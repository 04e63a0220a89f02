// The emoji picker's panel: header, search row, group tabs and the content its model holds
// (loading, failed with retry, the grid of results with its footer, or nothing found). Only
// the grid rows in view are built. It reports Picked and Dismissed and never edits.
//
//   auto* pop = emoji_picker::open_picker(window, view, caret, anchor, native_emoji::load_index,
//                                         [](const EmojiPickerEvent& e) { ... });
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QPointer>

#include "app/outcome.h"
#include "components/text_field_view.h"
#include "emoji_picker/picker_model.h"
#include "framework/events.h"
#include "framework/overlay.h"
#include "framework/surface.h"
#include "framework/task.h"
#include "themes/theme.h"

namespace kova::emoji_picker {

// Blocks (cache, else download); called on a background task.
using IndexLoader = std::function<Expected<std::shared_ptr<const emoji_index::EmojiIndex>>()>;

class EmojiPicker final : public framework::Surface {
 public:
  // Starts loading at once. `window_size` bounds the panel's width.
  EmojiPicker(framework::PopoverAnchor anchor, IndexLoader loader, QSize window_size, QWidget* parent = nullptr);
  ~EmojiPicker() override;

  void on_event(std::function<void(const EmojiPickerEvent&)> fn) { on_event_ = std::move(fn); }
  // Told after the panel's size changed (a load ended, a search left fewer results), so the
  // popover holding it is placed again.
  void on_resized(std::function<void()> fn) { on_resized_ = std::move(fn); }
  // Runs the load again (the retry link): loading on, error cleared, an earlier index kept.
  void load();
  void set_window_size(QSize window);
  // Follows `window` while the panel lives: its size bounds the panel's width, and `anchor`
  // tells the tracked anchor's bounds as they are at each press outside.
  void follow(QWidget* window, std::function<std::optional<QRect>()> anchor);
  void set_theme(const Theme& theme);
  void set_language(std::string language);
  // A click on group tab `tab` (0..9).
  void select_tab(std::size_t tab);

  PickerModel& model() { return model_; }
  const PickerModel& model() const { return model_; }
  components::text_field::TextFieldView* search_field() const { return field_; }
  // The grid's first visible pixel row (0: its top).
  double grid_scroll() const { return scroll_; }
  // What a press outside the panel at `at` (window coordinates) leads to.
  std::optional<EmojiPickerEvent> press_outside(QPoint at);

 protected:
  void paint(QPainter& painter, framework::HitBoxList& boxes) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void emit_event(const EmojiPickerEvent& e);
  void on_search_event(const components::text_field::TextFieldEvent& e);
  bool composing() const;
  void results_changed();
  void scroll_to_selection();
  void relayout();
  std::string text(std::string_view key) const;

  PickerModel model_;
  IndexLoader loader_;
  std::function<void(const EmojiPickerEvent&)> on_event_;
  std::function<void()> on_resized_;
  std::optional<framework::Task<Expected<std::shared_ptr<const emoji_index::EmojiIndex>>>> load_task_;
  components::text_field::TextFieldView* field_ = nullptr;
  framework::Subscription field_subscription_;
  Theme theme_;
  std::string language_;
  QSize window_;
  QPointer<QWidget> followed_;
  std::function<std::optional<QRect>()> anchor_now_;
  double scroll_ = 0;
  int search_top_ = 0;
};

// Shows a picker in a popover anchored at `rect` (in `anchor_widget`'s coordinates), below
// it with the left edges aligned when it fits. `on_event` hears Picked and Dismissed (a press
// outside and Escape included) once; the owner closes the popover after either.
framework::Popover* open_picker(QWidget* window, QWidget* anchor_widget, const QRectF& rect,
                                framework::PopoverAnchor anchor, IndexLoader loader,
                                std::function<void(const EmojiPickerEvent&)> on_event);

}  // namespace kova::emoji_picker
