// The toolbar strip's widgets and the toolbar popup's list. Both mirror a frame the workspace
// builds from its record each render; clicks and keys go back through the handlers.
//
//   strip->set_frame(frame);                         // shows frame.count tools, then more-tools
//   strip->tool_button(1)->click();                  // handlers().tool(1, centre of "bold")
//   popup_list->set_rows(rows, highlighted);         // the "toolbar-popup" element's rows
#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/icons.h"
#include "components/widgets.h"
#include "themes/theme.h"
#include "workspace_panels/toolbar.h"

namespace kova::components {
class Slider;
}

namespace kova::workspace_panels {

class ToolbarModeSegment;

// One 32 x 28 icon button of the strip (`toolbar::render_icon_button`); its id is its key.
class ToolbarIconButton : public components::Control {
  Q_OBJECT

 public:
  ToolbarIconButton(std::string key, components::Icon icon, QWidget* parent);
  void set_look(bool active, bool disabled, const Theme& theme);
  const std::string& key() const { return key_; }
  bool active() const { return active_; }
  // Where the last press landed, in window coordinates (the centre after a key press).
  QPointF click_point() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::string key_;
  components::Icon icon_;
  bool active_ = false;
  bool disabled_ = false;
  Theme theme_;
  std::optional<QPointF> pressed_at_;
};

struct ToolbarFrame {
  Theme theme;
  toolbar::Fit fit;
  bool tools_disabled = false;  // no active document, or one that cannot change
  std::array<bool, toolbar::kToolCount> active{};
  std::array<QString, toolbar::kToolCount> tooltips;
  bool more_active = false;
  QString more_tooltip;
  bool search_active = false;
  QString search_tooltip;
  int width_percent = 60;
  double slider_fraction = 0;
  bool split_mode = false;
  QString width_tooltip;
  uint8_t mode = 0;
  bool pair = false;  // no split button
  std::array<QString, 3> mode_tooltips;
  float indicator_offset = 0;
  bool split_guide_active = false;
  QString split_guide_tooltip;
  bool outline_button = false;
  bool outline_active = false;
  QString outline_tooltip;
  QString hide_tooltip;
  bool operator==(const ToolbarFrame&) const = default;
};

struct ToolbarHandlers {
  std::function<void(size_t tool, QPointF at)> tool;
  std::function<void(QPointF at)> more;
  // "search", "split-guide", "outline", "hide-toolbar".
  std::function<void(std::string_view id, QPointF at)> button;
  std::function<void(QPointF at)> width_compact;
  std::function<void(double fraction, bool dragging)> width_slider;
  // True when the key was handled.
  std::function<bool(std::string_view key)> width_key;
  std::function<void(uint8_t mode)> mode;
};

// The 44 px strip: the tools row and the right group.
class ToolbarStrip : public QWidget {
  Q_OBJECT

 public:
  explicit ToolbarStrip(QWidget* parent);
  ToolbarHandlers& handlers() { return handlers_; }
  void set_frame(const ToolbarFrame& frame);
  ToolbarIconButton* tool_button(size_t index) const { return tools_[index]; }
  ToolbarIconButton* more_button() const { return more_; }
  QWidget* width_control() const;  // the form shown now
  // A child's bounds in window coordinates; none while it is hidden.
  std::optional<QRectF> window_bounds(const QWidget* child) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ToolbarHandlers handlers_;
  std::array<ToolbarIconButton*, toolbar::kToolCount> tools_{};
  ToolbarIconButton* more_ = nullptr;
  ToolbarIconButton* search_ = nullptr;
  QWidget* width_compact_ = nullptr;
  QWidget* width_full_ = nullptr;
  components::Slider* width_slider_ = nullptr;
  ToolbarModeSegment* modes_ = nullptr;
  ToolbarIconButton* split_guide_ = nullptr;
  ToolbarIconButton* outline_ = nullptr;
  ToolbarIconButton* hide_ = nullptr;
  QWidget* group_ = nullptr;
  Theme theme_;
  // The frame last shown: a render that brings the same one repaints nothing.
  std::optional<ToolbarFrame> shown_;
};

// One row of a toolbar popup.
struct ToolbarPopupRow {
  enum class Kind : uint8_t { Title, Choice } kind = Kind::Choice;
  uint32_t index = 0;  // the row committed (choices only)
  QString label;
  QString hint;
  std::optional<components::Icon> icon;
  bool enabled = true;
};

// The popup's element "toolbar-popup": its rows, or the width slider of popup 0. It holds the
// keyboard while open.
class ToolbarPopupList : public QWidget {
  Q_OBJECT

 public:
  explicit ToolbarPopupList(QWidget* parent = nullptr);
  // `width`: 190 px for the formula and diagram popups, 220 px for the others.
  void set_rows(std::vector<ToolbarPopupRow> rows, uint32_t highlighted, const Theme& theme, int width = 220);
  // Popup 0: the header (`title` and the width as "n%") over the slider.
  void set_slider(double fraction, const QString& title, int percent, const Theme& theme);
  // The width popup's header as drawn: title and percentage; empty for a list.
  std::pair<QString, QString> width_header() const { return {width_title_, width_percent_}; }
  // The list row (titles counted) at the top of the view; a row index from step_highlight.
  QRect row_rect(uint32_t list_row) const;
  std::function<void(uint32_t index)> on_commit;
  std::function<bool(const std::string& key)> on_key;
  std::function<void(double fraction, bool dragging)> on_slider;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::vector<ToolbarPopupRow> rows_;
  uint32_t highlighted_ = 0;
  Theme theme_;
  components::Slider* slider_ = nullptr;
  QString width_title_, width_percent_;
  int rows_width_ = 220;
};

}  // namespace kova::workspace_panels
