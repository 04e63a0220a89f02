// What a pane and the host's document area show, computed without widgets: the pane's insets
// and text column, its virtual list (mounted views at their slot tops, failure elements and
// spacers for the gaps), and the small rules of its listeners (Ctrl+wheel zoom, scrollbar grab,
// split divider, edit details height, text width, the jump of an unstarted scroll request).
//
//   auto insets = window_panes::pane_insets(env, pane_width);
//   for (const PaneItem& item : window_panes::pane_items(pane, host_revision)) show(item);
//   if (auto z = window_panes::wheel_zoom_percent(1.6f, 120, false)) change_zoom(*z);   // none
//
// The widgets of `pane_widget.h` and `host_view.h` mirror these results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "viewport/window_pane.h"

namespace kova::host {
class HostedView;
}

namespace kova::window_panes {

using viewport::ContentInsets;
using viewport::OutlineClearance;
using viewport::WindowPane;

// The host and settings values a pane's rendering reads.
struct PaneRenderEnv {
  std::optional<ContentInsets> content_insets;
  size_t pane_count = 1;
  bool outline_suspended = false;
  bool outline_shown = false;      // the outline is shown for this document
  bool outline_visible = true;     // the setting
  bool right_outline = true;       // documentNavigationLayout is "right-outline"
  OutlineClearance clearance;
  float content_width = 0.6f;      // contentWidthPercent as a fraction, 0.3..1.0
  // The right padding (px) the floating outline card needs over this pane: the right pane of a
  // split while the card is shown; 0 elsewhere.
  float card_room = 0.0f;
};

// Padding of the pane's scroll container, and whether the text column may be narrowed.
struct PaneInsets {
  ContentInsets padding;
  bool limited_column = true;
};
// Side padding of a pane whose outline is suspended: 5 % of its width within 18..30.
float suspended_side_padding(float pane_width);
PaneInsets pane_insets(const PaneRenderEnv& env, float pane_width);

// The text column inside the scroll container, as fractions of the container's inner width;
// `left_margin` none: centred.
struct ColumnBox {
  float width = 1.0f;
  std::optional<float> left_margin;
};
ColumnBox column_box(const PaneRenderEnv& env, const PaneInsets& insets);

// One child of a pane's text column, from the top.
struct PaneItem {
  enum class Kind : uint8_t { View, Failure, Spacer };
  Kind kind = Kind::Spacer;
  size_t slot = 0;                      // View and Failure
  host::HostedView* view = nullptr;     // View
  std::string text;                     // Failure: the stored failure text
  float top = 0.0f;                     // below the column's top
  float height = 0.0f;                  // Failure and Spacer
  bool operator==(const PaneItem&) const = default;
};

// Rank of a candidate view for its slot: 3 at the host revision with a current layout, 2 at the
// host revision, 1 otherwise.
int candidate_rank(const host::HostedView& view, uint64_t host_revision);
// The virtual list of a pane with slots: per slot the best-ranked mounted view (the earlier on
// a tie) unless the slot's load failed, a failure element for each failed slot, and one spacer
// per gap between them and after the last one. A pane without slots gives its own view.
std::vector<PaneItem> pane_items(const WindowPane& pane, uint64_t host_revision);

// The pane's busy sign: shown while no laid-out view of `items` meets the band [top, top +
// height) of the column (a far jump, or a drag into the part not listed yet), never a plain
// white pane; with the share of the document the pane has listed (1 once its run is complete).
bool band_unshown(const std::vector<PaneItem>& items, float top, float height);
float listed_share(const WindowPane& pane, uint64_t document_length);
inline constexpr std::string_view kBusyTextKey = "pane.reading";

// The failure text of a slot whose window could not be loaded, in `language`; the error is
// the lower layer's text (put into the language when it is a catalogue text).
std::string window_failure_text(std::string_view language, const std::string& error);
inline constexpr std::string_view kRetryLabelKey = "pane.retry";
inline constexpr std::string_view kSourceNoticeKey = "pane.sourceNotice";

// Ctrl+wheel zoom: the new percent after a wheel delta (pixels; a line counts 16), 80..160;
// none when it does not change.
inline constexpr int kZoomMinPercent = 80;
inline constexpr int kZoomMaxPercent = 160;
std::optional<uint32_t> wheel_zoom_percent(float zoom, float delta_y, bool in_lines);

// Where the pointer holds the scrollbar thumb: its fraction of the thumb's height, or 0.5 when
// the press is on the track above or below it.
float scrollbar_grab_at(float pointer_y, float thumb_top, float thumb_height);

// The thumb of the pane scrollbar within its track (track coordinates); none when nothing
// scrolls.
struct ThumbBox {
  float top = 0.0f;
  float height = 0.0f;
};
inline constexpr float kScrollbarWidth = 12.0f;
inline constexpr float kMinThumbHeight = 24.0f;
std::optional<ThumbBox> scrollbar_thumb(float track_height, float offset, float max_offset);

// The scrollbar layer over a canvas `height` tall: its track (2 px in from both ends, never
// negative) and the 6 px thumb at 3 px in, whose length is the viewport's share of the content,
// at least min(track, 24) and at most the track; a document that needs no scrolling fills it.
struct ScrollbarLayer {
  float track_y = 2, track_length = 0;
  float thumb_x = 3, thumb_y = 2, thumb_width = 6, thumb_length = 0;
};
ScrollbarLayer scrollbar_layer(float height, float scrollable, float viewport, float offset);
// The strip at the canvas's right edge in which the pointer shows the thumb.
inline constexpr float kScrollbarHoverStrip = 20.0f;

// The window gutter beside a mounted window: its visible part registers no hit area when it is
// empty or narrower than 10 x zoom; over one, the accent bar for the activation range
// [top, bottom] (limited to the area) at the pointer: 2 x zoom wide, 4 x zoom in from the right
// edge, min(16 x zoom, range - 4 x zoom) tall, centred on the pointer inside the range.
bool gutter_registers(const QRectF& visible, float zoom);
std::optional<QRectF> gutter_bar(const QRectF& hitbox, float zoom, float pointer_y, float top, float bottom);

// The split ratio while the divider is dragged (pointer x over the span of both panes), and
// after a key on the focused divider ("left", "right", "home", "end"; none for other keys).
inline constexpr float kMinSplitRatio = 0.25f;
inline constexpr float kMaxSplitRatio = 0.75f;
std::optional<float> divider_drag_ratio(float pointer_x, float left_x, float right_end);
std::optional<float> divider_key_ratio(float ratio, const std::string& key, bool shift);

// The most the edit bar's details area may take: min(window height / 4, 120).
float edit_details_max_height(float window_height);

// The width the views of a pane lay out at, rounded to whole device pixels.
float pane_text_width(const PaneRenderEnv& env, float pane_width, double scale_factor);

// Where a scroll request that has not started puts the pane (a scroll offset, negative when
// scrolled down). `anchor_y` is the anchor's slot top plus its position in its window; none
// when no mounted view holds it (kind offset then does not scroll).
std::optional<float> jump_offset(viewport::ScrollTarget target, float max_offset, float top_inset,
                                 std::optional<float> anchor_y, float fraction, float viewport_height);

}  // namespace kova::window_panes
