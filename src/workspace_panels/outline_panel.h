// The outline panel's state (one per window) and the small rules it draws and drags by: the
// saved place of the floating card, its placement and heights, the row hit test with its drop
// zones, the section-number split of a title and the row hover fades.
//
//   OutlinePlacement at = outline::panel_width(container, panel.panel_height, saved, live, 16);
//   auto hit = outline::hit_row(list_bounds, scrolled, pointer, /*sidebar=*/false);
//   if (hit && outline::drop_valid(source, target, hit->zone)) host.move_outline_section(...);
//
// Rows are never computed here: the document host hands the panel an OutlineSnapshot and the
// panel only asks it for changes.
#pragma once

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "components/motion.h"
#include "document_host/host_outline.h"
#include "framework/clock.h"
#include "framework/task.h"

namespace kova {
class Settings;
}

namespace kova::workspace_panels {

using records::OutlineHeading;

enum class OutlineVariant : uint8_t { Floating = 0, Sidebar = 1 };
enum class OutlineDropZone : uint8_t { Before = 0, Inside = 1, After = 2 };
enum class PanelDragState : uint8_t { Pressed = 0, Dragging = 1, Idle = 2 };

// The pitch of one list item, the visible row inside it and the list's side padding.
struct OutlineRowMetrics {
  float pitch = 32;
  float row_height = 24;
  float side_padding = 14;
  bool sidebar = false;
};
OutlineRowMetrics outline_row_metrics(OutlineVariant variant);

// A shared cell a layout pass fills with bounds (window coordinates) for the next frame.
using BoundsCell = std::shared_ptr<std::optional<QRectF>>;

// `outlinePanelPosition` when a position is saved.
struct SavedOutlinePosition {
  float left = 0;
  float top = 0;
  std::optional<float> right;

  // The saved place, completed with its right distance (and written back) when it lacks one;
  // `window_width` is the window's width when the platform reports it.
  static std::optional<SavedOutlinePosition> load(Settings& settings, const QRectF& container,
                                                  std::optional<float> window_width);
  // Stores the place with its right distance for a container `container_width` wide.
  static void save(Settings& settings, SavedOutlinePosition& position, float container_width);
};

struct ActiveHeadingTransition {
  std::optional<uint64_t> previous;
  std::optional<uint64_t> next;
  framework::Instant start{};
  framework::Millis duration{160};
};

// A row as it stood when a fold or level change was asked for.
struct CapturedOutlineRow {
  std::string key;
  uint64_t position = 0;
  bool collapsed = false;
  bool has_children = false;
  bool active = false;
  uint8_t level = 1;
};
struct OutlineScrollAnchor {
  std::shared_ptr<const std::vector<CapturedOutlineRow>> rows;
  std::optional<std::string> view_id;
  uint64_t generation = 0;
  float list_height = 0;
};
struct OutlineReflow {
  std::shared_ptr<const std::vector<CapturedOutlineRow>> rows;
  std::optional<std::string> view_id;
  float list_height = 0;  // the anchor's
  float scroll_at_start = 0;
  framework::Instant start{};
  framework::Millis duration{180};
};

struct OutlineRowFade {
  std::string key;
  components::motion::Fade fade;
};

struct HeadingDrag {
  OutlineHeading source;
  std::optional<OutlineHeading> target;
  QPointF press_point;
  QPointF last_pointer;
  std::optional<std::string> view_id;
  uint64_t row_revision = 0;
  uint64_t target_counter = 0;
  bool started = false;
  bool valid = false;
  OutlineDropZone zone = OutlineDropZone::Before;
};

struct OutlineMenuState {
  bool open = false;
  std::optional<OutlineHeading> heading;
  QPointF at;
};

// One row of the outline context menu as it stood when the menu opened ("copy", "jump",
// "fold", "expand", "collapse", "default", "reset" or "hide" run on it); a command on a changed
// outline is the host's to refuse.
struct OutlineMenuRow {
  std::optional<records::OutlineHeading> heading;
  std::string text;
  bool has_children = false;
  uint64_t revision = 0;
};

class OutlinePanel {
 public:
  // Clears what belongs to one document's showing; the cursor and the positions stay.
  void reset();
  // Snaps the panel to its shown state and drops every motion and drag.
  void settle();
  // Drops both drags, the auto-scroll task and the menu.
  void cancel_drags();

  std::optional<uint64_t> active_memo;
  std::optional<host::OutlineSnapshot> retained;
  std::optional<ActiveHeadingTransition> active_transition;
  std::vector<OutlineRowFade> row_fades;  // at most four
  std::optional<std::string> cursor_key;
  std::optional<std::string> document_key;
  std::optional<HeadingDrag> heading_drag;
  OutlineMenuState menu;
  components::motion::Fade panel_fade;
  components::motion::Fade bulk_fade;
  std::optional<OutlineReflow> reflow;
  QPointer<QWidget> focus;  // the card, or the sidebar's region
  framework::Timer autoscroll;
  BoundsCell container_bounds = std::make_shared<std::optional<QRectF>>();
  BoundsCell sidebar_bounds = std::make_shared<std::optional<QRectF>>();
  BoundsCell panel_bounds = std::make_shared<std::optional<QRectF>>();
  uint64_t cursor = 0;
  std::optional<std::optional<std::string>> last_view;
  std::optional<OutlineScrollAnchor> scroll_anchor;
  uint64_t drop_target_counter = 0;
  QPointF panel_drag_start_pointer;
  QPointF panel_drag_start_position;
  QPointF live_position;
  PanelDragState panel_drag = PanelDragState::Idle;
  float panel_height = 92;
  float list_height = 24;
  bool cursor_visible = true;
  bool shown = false;
  bool drag_completed = false;
  // The list's scroll offset (0 or negative) per document key.
  std::map<std::string, double> scroll_by_document;
  // A hover-expand timer per target change; a newer one replaces the older.
  framework::Timer hover_expand;
};

// The outline list's scroll handle: the offset (0 or negative), the list's bounds in window
// coordinates and the largest offset magnitude.
struct OutlineScrollHandle {
  QPointF offset;
  QRectF bounds;
  double max_offset = 0;
};
// The new vertical offset when the pointer rests in an edge zone of the list and the list moves
// by at least half a pixel; none otherwise.
std::optional<double> outline_autoscroll_offset(const OutlineScrollHandle& handle, QPointF pointer);

// A heading dragged in the outline list.
struct OutlineDrag {
  bool started = false;          // the pointer moved far enough
  QPointF last_pointer;          // window coordinates
  // The drop indicator follows the scrolled rows (the panel's move phase).
  std::function<void(QPointF pointer)> moved;
};

// What the list draws this frame, with the panel's state of one frame.
struct OutlineHeights {
  uint64_t items = 0;
  float list = 24;
  float panel = 92;
  float footer = 0;
  float spacing = 6;
  float top_inset = 0;
  bool operator==(const OutlineHeights&) const = default;
};
struct OutlineHeightsInput {
  OutlineVariant variant = OutlineVariant::Floating;
  uint64_t total_rows = 0;
  bool complete = true;
  bool error = false;
  bool partial = false;
  float container_height = 0;  // floating: the editor area; sidebar: the region
  std::optional<float> content_limit;  // floating without a saved place: window height - 260
  std::optional<std::pair<float, float>> reflow;  // old list height, eased progress
  float message_height = 24;  // floating without rows: the list height its message needs
};

// Where the card goes: its anchored side, the distance from that side and its top.
struct OutlinePlacement {
  bool right_side = false;
  float x = 8;
  float top = 8;
};

// A row under the pointer and the drop zone within it.
struct OutlineHit {
  uint64_t row = 0;
  OutlineDropZone zone = OutlineDropZone::Before;
};

namespace outline {

// min(220, max(0, width - 16)): the card's width in a container `width` wide.
float card_width(float container_width);
// The placement of the floating card in `container` (window coordinates).
OutlinePlacement panel_width(const QRectF& container, float panel_height,
                             const std::optional<SavedOutlinePosition>& saved, const std::optional<QPointF>& live,
                             float right_margin);
// The right margin: 16, or in split view 3.5 % of the width within 32..160.
float right_margin(float container_width, bool split_view);
// `outlinePanelPosition` read: none unless positioned is true with finite left and top.
std::optional<SavedOutlinePosition> read_saved_position(const nlohmann::ordered_json& value);

OutlineHeights panel_heights(const OutlineHeightsInput& in);

// The row and zone at `pointer` in a list at `list` scrolled by `scrolled` (>= 0) pixels.
std::optional<OutlineHit> hit_row(const QRectF& list, double scrolled, QPointF pointer, bool sidebar);
// A drop is allowed unless it lands inside the dragged section or inside an H6.
bool drop_valid(const OutlineHeading& source, const OutlineHeading& target, OutlineDropZone zone);

// A leading section number ("1.2.3 ") and the rest of the title.
std::pair<std::string_view, std::string_view> split_section_number(std::string_view title);

// The active amount of the row at `byte` while a transition runs.
float active_highlight(const ActiveHeadingTransition& transition, uint64_t byte, framework::Instant now);
// Progress of a motion that started at `start`, eased by the standard curve.
float eased(framework::Instant start, framework::Millis duration, framework::Instant now);

// The floating card's opacity factor while Mini mode animates the window (progress 0..1):
// 1 - smoothstep; none outside the animation.
std::optional<float> mini_fade(std::optional<float> mini_progress);

// A row whose top is at `top` is built only while part of it can show.
bool row_built(float top, float pitch, float visible_height);
// The top of a departing row drawn from its captured place.
float departing_row_top(uint64_t position, const OutlineRowMetrics& metrics, float scroll_at_start, float progress);

// The hover fades after the pointer entered or left the row `key`.
void set_row_hover(std::vector<OutlineRowFade>& fades, const std::string& key, bool hovered, bool reduced,
                   framework::Instant now);
// Drops the fades that ended at 0.
void prune_row_fades(std::vector<OutlineRowFade>& fades, framework::Instant now);

// The row at `index` in the snapshot's pages, none while it is not loaded.
const OutlineHeading* find_row(const host::OutlineSnapshot& snapshot, uint64_t index);
// The first loaded row with `key`.
const OutlineHeading* find_row_by_key(const host::OutlineSnapshot& snapshot, const std::string& key);

// One row of the outline's context menu: its command and its message key.
struct MenuItem {
  std::string_view command;
  std::string_view key;
  bool operator==(const MenuItem&) const = default;
};
// The context menu's rows, in order: the heading's own rows only with a target; the fold row
// only for a heading with children that the placement can fold (the sidebar keeps level 1
// open); the position reset only on the floating card.
std::vector<MenuItem> menu_items(const OutlineMenuState& menu, bool floating);
// The menu's width: narrower for a Chinese interface.
int menu_width(std::string_view language);

// A row's tooltip in the interface language.
std::string heading_tooltip(const OutlineHeading& row);

}  // namespace outline

}  // namespace kova::workspace_panels
