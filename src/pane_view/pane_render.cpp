/*
 * Computes a pane's geometry and input rules from the values passed in, keeping no state between
 * calls. For a frame, pane_insets comes first because column_box needs its result, and the list
 * from pane_items is what band_unshown examines. Scroll offsets are 0 at the top and negative
 * further down, so the scrollbar functions negate them and jump_offset returns them negated.
 * pane_text_width works out the side paddings again by the rules of pane_insets, so a change to
 * one needs the same change in the other.
 */
#include "pane_view/pane_render.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "document_host/hosted_view.h"
#include "window_panes/pane_ops.h"
#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"
#include "viewport/pane_layout.h"
#include "window_panes/pane_viewport.h"

namespace kova::window_panes {

float suspended_side_padding(float pane_width) { return std::min(std::max(0.05f * pane_width, 18.0f), 30.0f); }

namespace {

// A split pane's right padding: the card's room when the pane keeps its shortest line beside it.
float split_right_padding(const PaneRenderEnv& env, float pane_width) {
  if (env.pane_count != 2) return 0.0f;
  const float room = std::max(env.card_room, 32.0f);
  // The card gets its full room or none. With a pane of 700 and a card_room of 260, 700 - 32 - 260
  // leaves 408; if that is below kShortestOutlinedColumn, the padding falls back to 32 and the
  // card may cover text.
  return pane_width - 32.0f - room >= kShortestOutlinedColumn ? room : 32.0f;
}

}  // namespace

PaneInsets pane_insets(const PaneRenderEnv& env, float pane_width) {
  // Insets from the host win over the other cases; a suspended outline then only stops the column
  // from being narrowed.
  if (env.content_insets) return {*env.content_insets, !env.outline_suspended};
  if (env.outline_suspended) {
    const float side = suspended_side_padding(pane_width);
    return {{48.0f, side, 56.0f, side}, false};
  }
  const float side = env.pane_count == 2 ? 32.0f : 0.0f;
  return {{32.0f, split_right_padding(env, pane_width), 32.0f, side}, true};
}

ColumnBox column_box(const PaneRenderEnv& env, const PaneInsets& insets) {
  ColumnBox box;
  const bool narrowed = env.pane_count == 1 && insets.limited_column;
  if (narrowed) box.width = std::clamp(env.content_width, 0.3f, 1.0f);
  const float shift = env.clearance.shift;
  if (narrowed && env.outline_shown && env.outline_visible && env.right_outline && env.clearance.mode != 1 &&
      shift > 0.0f) {
    // With width 0.6 and shift 0.1, centred is 0.2 and right 0.7, so the column moves to 0.1 and
    // keeps its width. With shift 0.3, right is 0.5 and the margin stops at the floor: the width
    // shrinks to 0.5, or to 0.47 in mode 2.
    const float centred = (1.0f - box.width) / 2.0f;
    const float right = 1.0f - centred - shift;  // the column's right edge, clear of the card
    // A card opened although it does not fit may narrow the column, which keeps a little of its
    // left margin rather than touching the pane's edge.
    const float floor = env.clearance.mode == 2 ? std::min(centred, 0.03f) : 0.0f;
    box.left_margin = std::max(centred - shift, floor);
    box.width = std::max(right - *box.left_margin, 0.1f);
  }
  return box;
}

int candidate_rank(const host::HostedView& view, uint64_t host_revision) {
  auto shown = shown_range(view);
  if (!shown || shown->revision != host_revision) return 1;
  return view.layout_cache_valid() ? 3 : 2;
}

std::vector<PaneItem> pane_items(const WindowPane& pane, uint64_t host_revision) {
  std::vector<PaneItem> items;
  if (pane.slots.empty()) {
    if (pane.view) items.push_back(PaneItem{PaneItem::Kind::View, 0, pane.view, {}, 0.0f, 0.0f});
    return items;
  }
  const auto& model = pane.model;
  // Slots and model may differ in length. Using the shorter count keeps offset_of(k + 1) within
  // the model everywhere below.
  const size_t count = std::min(pane.slots.size(), model.count());
  auto slot_height = [&](size_t k) { return model.offset_of(k + 1) - model.offset_of(k); };

  // Per slot the best candidate: (rank, view); on equal rank the pane's own view, which holds
  // the caret, else the first one.
  std::map<size_t, std::pair<int, host::HostedView*>> best;
  for (const auto& m : pane.mounted) {
    if (!m.view) continue;
    auto shown = shown_range(*m.view);
    if (!shown) continue;
    auto k = pane.slot_at(shown->start);
    if (!k || *k >= count || pane.window_errors.count(shown->start)) continue;
    // A view is matched to a slot by its start; one with another end covers different text and is
    // passed over. The pane's own view is exempt, so the caret's view is not dropped.
    if (m.view != pane.view && shown->end != pane.slots[*k].end) continue;
    const int rank = candidate_rank(*m.view, host_revision);
    auto it = best.find(*k);
    if (it == best.end() || rank > it->second.first || (rank == it->second.first && m.view == pane.view))
      best[*k] = {rank, m.view};
  }
  // A jump's window past what is listed shows inside the unlisted rest, where the scroll
  // position and the caret place it, at its own height.
  std::optional<PaneItem> unlisted;
  // The window is placed in the last slot, count - 1, which is the true last one only when the
  // model covers all slots.
  if (pane.view && viewport::own_window_unlisted(pane) && count == pane.slots.size()) {
    const std::vector<float> tops = viewport::mounted_tops(pane);
    for (size_t i = 0; i < pane.mounted.size(); ++i)
      if (pane.mounted[i].view == pane.view)
        unlisted = PaneItem{PaneItem::Kind::View, count - 1, pane.view, {}, tops[i] - viewport::kPaneTopPadding,
                            pane.mounted[i].height};
  }
  std::vector<PaneItem> placed;
  // The last slot's candidate gives way to the unlisted window, which takes its place inside that
  // slot.
  for (const auto& [k, candidate] : best)
    if (!unlisted || k != unlisted->slot)
      placed.push_back(PaneItem{PaneItem::Kind::View, k, candidate.second, {}, model.offset_of(k), slot_height(k)});
  for (const auto& [start, error] : pane.window_errors) {
    auto k = pane.slot_at(start);
    if (!k || *k >= count) continue;
    placed.push_back(PaneItem{PaneItem::Kind::Failure, *k, nullptr, error, model.offset_of(*k), slot_height(*k)});
  }
  // Failures were appended after the views, while the pass below needs the items from top to
  // bottom to find the gaps.
  std::stable_sort(placed.begin(), placed.end(), [](const PaneItem& a, const PaneItem& b) { return a.slot < b.slot; });

  float bottom = 0.0f;
  for (auto& item : placed) {
    // For example, with three slots of 100 px and views for slots 0 and 2, this gives a view at 0,
    // a spacer from 100 to 200 and a view at 200.
    if (item.top > bottom) items.push_back(PaneItem{PaneItem::Kind::Spacer, 0, nullptr, {}, bottom, item.top - bottom});
    bottom = model.offset_of(item.slot + 1);
    items.push_back(std::move(item));
  }
  if (unlisted) {
    if (unlisted->top > bottom)
      items.push_back(PaneItem{PaneItem::Kind::Spacer, 0, nullptr, {}, bottom, unlisted->top - bottom});
    bottom = std::max(bottom, unlisted->top + unlisted->height);
    items.push_back(std::move(*unlisted));
  }
  // The last spacer fills the column up to the model's full height, so the scroll range covers
  // slots without a view. If the unlisted window already reaches past that height, none is added.
  const float total = model.offset_of(count);
  if (total > bottom) items.push_back(PaneItem{PaneItem::Kind::Spacer, 0, nullptr, {}, bottom, total - bottom});
  return items;
}

bool band_unshown(const std::vector<PaneItem>& items, float top, float height) {
  // The comparisons are strict: an item from 100 to 500 does not meet a band that starts at 500. A
  // failure counts as shown, since it has its own message, but a view only with a current layout.
  return std::none_of(items.begin(), items.end(), [&](const PaneItem& item) {
    return item.kind != PaneItem::Kind::Spacer && item.top < top + height && item.top + item.height > top &&
           (item.kind == PaneItem::Kind::Failure || (item.view && layout_current(*item.view)));
  });
}

float listed_share(const WindowPane& pane, uint64_t document_length) {
  if (pane.complete || document_length == 0) return 1.0f;
  if (pane.slots.empty()) return 0.0f;
  const auto& last = pane.slots.back();
  // A placeholder at the end stands for text not listed yet, so only the part before it counts:
  // one starting at 300 of 1000 gives 0.3.
  const uint64_t listed = last.placeholder() ? last.start : last.end;
  return std::clamp(static_cast<float>(static_cast<double>(listed) / static_cast<double>(document_length)), 0.0f,
                    1.0f);
}

std::string window_failure_text(std::string_view language, const std::string& error) {
  return i18n::fill_placeholders(i18n::app_text(language, "pane.windowFailed"),
                                         {{"reason", i18n::session_text(language, error)}});
}

std::optional<uint32_t> wheel_zoom_percent(float zoom, float delta_y, bool in_lines) {
  const int current = static_cast<int>(std::lround(zoom * 100.0f));
  const float delta = in_lines ? delta_y * 16.0f : delta_y;
  // One event moves a single step however large its delta, and deltas within 0.5 px do nothing.
  // From 158 a step up gives 160, and a further one gives none.
  int next = current;
  if (delta > 0.5f) next += 5;
  else if (delta < -0.5f) next -= 5;
  next = std::clamp(next, kZoomMinPercent, kZoomMaxPercent);
  if (next == current) return std::nullopt;
  return static_cast<uint32_t>(next);
}

float scrollbar_grab_at(float pointer_y, float thumb_top, float thumb_height) {
  // For a thumb from 100 to 140, a press at 110 gives 0.25.
  if (!(thumb_height > 0.0f) || pointer_y < thumb_top || pointer_y > thumb_top + thumb_height) return 0.5f;
  return (pointer_y - thumb_top) / thumb_height;
}

std::optional<ThumbBox> scrollbar_thumb(float track_height, float offset, float max_offset) {
  if (!(max_offset > 0.0f) || !(track_height > 0.0f)) return std::nullopt;
  // The track's height also serves as the viewport's. A track of 400 with max_offset 1200 gives a
  // thumb of 160000 / 1600 = 100, and offset -600 puts its top at 0.5 * 300 = 150.
  const float thumb = std::min(std::max(track_height * track_height / (track_height + max_offset), kMinThumbHeight),
                               track_height);
  const float fraction = std::clamp(-offset / max_offset, 0.0f, 1.0f);
  return ThumbBox{fraction * (track_height - thumb), thumb};
}

ScrollbarLayer scrollbar_layer(float height, float scrollable, float viewport, float offset) {
  ScrollbarLayer l;
  l.track_length = std::max(height - 4.0f, 0.0f);
  // Limited to the track, because std::clamp below needs its lower bound not to exceed the upper
  // one on a very short canvas.
  const float minimum = std::min(l.track_length, kMinThumbHeight);
  const float total = scrollable + viewport;
  const float share = total > 0.0f ? viewport * l.track_length / total : l.track_length;
  l.thumb_length = std::clamp(share, minimum, l.track_length);
  const float fraction = scrollable > 0.0f ? std::clamp(-offset / scrollable, 0.0f, 1.0f) : 0.0f;
  l.thumb_y = l.track_y + (l.track_length - l.thumb_length) * fraction;
  return l;
}

bool gutter_registers(const QRectF& visible, float zoom) {
  return visible.width() > 0 && visible.height() > 0 && visible.width() >= 10.0 * zoom;
}

std::optional<QRectF> gutter_bar(const QRectF& hitbox, float zoom, float pointer_y, float top, float bottom) {
  top = std::max(top, static_cast<float>(hitbox.top()));
  bottom = std::min(bottom, static_cast<float>(hitbox.bottom()));
  // Staying 4 x zoom below the range keeps top under bottom - height for the clamp. At zoom 1 with
  // a range of 100 to 150 and the pointer at 104, the bar is 16 tall and its y of 96 is moved to
  // 100.
  const float height = std::min(16.0f * zoom, (bottom - top) - 4.0f * zoom);
  if (!(height > 0.0f)) return std::nullopt;
  const float y = std::clamp(pointer_y - height / 2, top, bottom - height);
  return QRectF(hitbox.right() - 4.0f * zoom, y, 2.0f * zoom, height);
}

std::optional<float> divider_drag_ratio(float pointer_x, float left_x, float right_end) {
  const float span = right_end - left_x;
  if (!(span > 0.0f)) return std::nullopt;
  // With panes from 100 to 1100, a pointer at 400 gives 0.3, and one at 200 gives 0.1, raised to
  // 0.25.
  return std::min(std::max((pointer_x - left_x) / span, kMinSplitRatio), kMaxSplitRatio);
}

std::optional<float> divider_key_ratio(float ratio, const std::string& key, bool shift) {
  const float step = shift ? 0.1f : 0.02f;
  // At a limit the key still returns that limit; none is kept for keys the divider does not
  // handle.
  if (key == "left") return std::max(ratio - step, kMinSplitRatio);
  if (key == "right") return std::min(ratio + step, kMaxSplitRatio);
  if (key == "home") return kMinSplitRatio;
  if (key == "end") return kMaxSplitRatio;
  return std::nullopt;
}

float edit_details_max_height(float window_height) { return std::min(window_height / 4.0f, 120.0f); }

float pane_text_width(const PaneRenderEnv& env, float pane_width, double scale_factor) {
  if (!(pane_width > 0.0f)) return 0.0f;
  const bool one_column = env.pane_count == 1 && !env.outline_suspended;
  float width = 0.0f;
  if (env.content_insets)
    width = one_column ? pane_width * env.content_width
                       : pane_width - env.content_insets->left - env.content_insets->right;
  else if (env.outline_suspended)
    width = pane_width - 2.0f * suspended_side_padding(pane_width);
  else
    width = env.pane_count == 2 ? pane_width - 32.0f - split_right_padding(env, pane_width)
                                : pane_width * env.content_width;
  const double scale = scale_factor > 0.0 ? scale_factor : 1.0;
  // At scale 1.5 a width of 500.4 is 750.6 device pixels, rounded to 751, which is about 500.67
  // here.
  return static_cast<float>(std::round(width * scale) / scale);
}

std::optional<float> jump_offset(viewport::ScrollTarget target, float max_offset, float top_inset,
                                 std::optional<float> anchor_y, float fraction, float viewport_height) {
  const float m = std::max(max_offset, 0.0f);
  switch (target) {
    case viewport::ScrollTarget::Top:
      return 0.0f;
    case viewport::ScrollTarget::End:
      return -m;
    case viewport::ScrollTarget::Offset:
      break;
  }
  if (!anchor_y) return std::nullopt;
  // Places the anchor at `fraction` of the viewport's height. With inset 32, anchor 1000, fraction
  // 0.25 and height 800 the distance is 832, so the result is -832, or -500 when max_offset is
  // 500. An anchor too near the top gives 0.
  return -std::min(m, std::max(top_inset + *anchor_y - fraction * viewport_height, 0.0f));
}

}  // namespace kova::window_panes
