// The quick-insert panel: the fourteen groups, one row each with its icon, name and (for groups
// with several options) the chosen option between two arrows, under a title with the typed
// trigger and above the key help. A pure view of the view's panel state; clicks come back as
// actions for the host.
//
//   QuickInsertPanel panel(slot);
//   panel.set_handler([&](const QuickInsertPanelAction& a) { host_handles(a); });
//   panel.show_state(*view.quick_insert_panel());   // "quick-insert-panel", rows ("quick-insert-row", i)
#pragma once

#include <QPointer>

#include <functional>
#include <optional>
#include <variant>

#include "document_host/records.h"
#include "framework/surface.h"

namespace kova::quick_insert_panel {

struct ActivateRow {
  size_t group = 0;
};
struct CycleOption {
  size_t group = 0;
  bool forward = true;
};
struct DismissPanel {};
using QuickInsertPanelAction = std::variant<ActivateRow, CycleOption, DismissPanel>;

// The text an option label shows: a message key when it holds "_", else the label itself.
std::string option_text(std::string_view language, std::string_view label);

// The option box's width in `language`: 90, or the widest option label when that is wider.
float option_label_width(std::string_view language);

class QuickInsertPanel : public framework::Surface {
  Q_OBJECT

 public:
  static constexpr int kWidth = 286;
  static constexpr float kListMaxHeight = 252.0f;
  static constexpr float kRowHeight = 36.0f;

  explicit QuickInsertPanel(QWidget* parent = nullptr);
  ~QuickInsertPanel() override;

  void set_handler(std::function<void(const QuickInsertPanelAction&)> handler) { handler_ = std::move(handler); }
  // Shows the state, resized to fit; a new selected group scrolls its row into view.
  void show_state(const host::QuickInsertPanelState& state);
  float list_scroll() const { return scroll_; }

 protected:
  void paint(QPainter& painter, framework::HitBoxList& boxes) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void act(const QuickInsertPanelAction& action);
  float title_height() const;
  float help_height() const;
  // The panel grows by what the option box needs beyond its usual 90.
  float panel_width() const { return static_cast<float>(kWidth) + option_width_ - 90.0f; }
  float list_height() const;

  std::optional<host::QuickInsertPanelState> state_;
  std::function<void(const QuickInsertPanelAction&)> handler_;
  float scroll_ = 0.0f;
  float option_width_ = 90.0f;
  std::optional<size_t> hovered_row_;
  std::optional<std::pair<size_t, bool>> hovered_arrow_;
};

}  // namespace kova::quick_insert_panel
