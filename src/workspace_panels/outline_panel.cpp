// The outline panel's record and its rules: saved place, placement, heights, hit test, drop
// validity, section numbers and row hover fades.
#include "workspace_panels/outline_panel.h"

#include <algorithm>
#include <cmath>

#include "app/settings.h"
#include "components/panel_callbacks.h"
#include "i18n/interface_texts.h"

namespace kova::workspace_panels {

// The first number is the pitch from one row's top to the next, the second the row's own height.
// The pitches 30 and 32 are repeated in hit_row, and 32 again in panel_heights; change them
// together or drops and heights no longer match the drawn rows.
OutlineRowMetrics outline_row_metrics(OutlineVariant variant) {
  if (variant == OutlineVariant::Sidebar) return {30, 28, 8, true};
  return {32, 24, 14, false};
}

// ---- the record ----

void OutlinePanel::cancel_drags() {
  panel_drag = PanelDragState::Idle;
  heading_drag.reset();
  autoscroll = {};
  hover_expand = {};
  // The menu goes with the drags, so reset and settle also clear an open context menu.
  menu = {};
}

// Forgets the document and hides the panel without any motion. Compare settle, which keeps the
// document key and the shown flag.
void OutlinePanel::reset() {
  document_key.reset();
  shown = false;
  panel_fade = {};
  retained.reset();
  scroll_anchor.reset();
  reflow.reset();
  active_memo.reset();
  active_transition.reset();
  row_fades.clear();
  bulk_fade = {};
  cancel_drags();
}

// Ends all motion at once for the same document: fades, reflow and retained content are dropped
// and the panel stands in its final state, shown or hidden.
void OutlinePanel::settle() {
  *panel_bounds = std::nullopt;
  panel_fade = {};
  // The cleared fade must be given its target again, or a shown panel would be left with the
  // default one.
  panel_fade.target = shown ? 1.0f : 0.0f;
  retained.reset();
  scroll_anchor.reset();
  reflow.reset();
  active_transition.reset();
  row_fades.clear();
  bulk_fade = {};
  cancel_drags();
  drag_completed = false;
  ++drop_target_counter;
}

// ---- the saved place ----

namespace outline {

// Gives a position only if "positioned" is true and both left and top are finite numbers. The
// right distance is optional.
std::optional<SavedOutlinePosition> read_saved_position(const nlohmann::ordered_json& value) {
  if (!value.is_object()) return std::nullopt;
  auto positioned = value.find("positioned");
  if (positioned == value.end() || !positioned->is_boolean() || !positioned->get<bool>()) return std::nullopt;
  // A member of the wrong type makes the whole record unreadable.
  auto number = [&](const char* key) -> std::optional<std::optional<float>> {
    auto it = value.find(key);
    // The two optionals answer different questions: a missing or null member gives a set outer
    // value with nothing inside, while a wrong type gives an empty outer value, which rejects the
    // record.
    if (it == value.end() || it->is_null()) return std::optional<float>();
    if (!it->is_number()) return std::nullopt;
    return std::optional<float>(static_cast<float>(it->get<double>()));
  };
  auto left = number("left"), top = number("top"), right = number("right");
  if (!left || !top || !right) return std::nullopt;
  if (!*left || !*top || !std::isfinite(**left) || !std::isfinite(**top)) return std::nullopt;
  SavedOutlinePosition p{**left, **top, std::nullopt};
  // A right distance that isn't finite is dropped without losing the position; load can then work
  // it out anew.
  if (*right && std::isfinite(**right)) p.right = **right;
  return p;
}

}  // namespace outline

// Reads the saved place and, where the record has no right distance, works it out and stores it,
// so that later loads return at once.
std::optional<SavedOutlinePosition> SavedOutlinePosition::load(Settings& settings, const QRectF& container,
                                                                std::optional<float> window_width) {
  auto p = outline::read_saved_position(settings.value("outlinePanelPosition"));
  if (!p || p->right) return p;
  float width = static_cast<float>(container.width());
  if (window_width) {
    // The window's width is measured from the container's left edge: a window of 1400 with the
    // container at 240 gives 1160. It replaces the container's width only above 900 and if the
    // card fits; 228 is the full card width of 220 plus the margin of 8.
    const float w2 = *window_width - static_cast<float>(container.left());
    if (w2 > 900 && w2 >= p->left + 228) width = w2;
  }
  // With a width of 1000 and a left of 700 the card ends at 928 with its margin, so a right
  // distance of 80 is saved. If the card doesn't fit, nothing is written and the place stays tied
  // to the left edge.
  if (p->left + 228 <= width) save(settings, *p, width);
  return p;
}

// Also sets the right distance in the caller's position, which is how load returns a completed
// record. The distance never goes below 8, even if the card reaches past the container.
void SavedOutlinePosition::save(Settings& settings, SavedOutlinePosition& position, float container_width) {
  const float panel = outline::card_width(container_width);
  const float right = std::max(8.0f, container_width - panel - position.left);
  position.right = right;
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["positioned"] = true;
  record["left"] = position.left;
  record["top"] = position.top;
  record["right"] = right;
  settings.set_value("outlinePanelPosition", std::move(record), true);
}

namespace outline {

// ---- placement and heights ----

float card_width(float container_width) { return std::min(220.0f, std::max(0.0f, container_width - 16)); }

// In split view the margin is 3.5 percent of the width within limits: 1000 gives 35, 800 would
// give 28 and is raised to 32, 5000 would give 175 and is cut to 160.
float right_margin(float container_width, bool split_view) {
  if (!split_view) return 16;
  return std::clamp(0.035f * container_width, 32.0f, 160.0f);
}

// Takes the place from the live drag position first, then the saved one, then the default. The x
// value is a distance from the right edge when right_side is set and from the left edge otherwise.
OutlinePlacement panel_width(const QRectF& container, float panel_height,
                             const std::optional<SavedOutlinePosition>& saved, const std::optional<QPointF>& live,
                             float margin) {
  const float width = static_cast<float>(container.width());
  // Serves as the limit for distances from either edge. The floor of 8 keeps the upper bound from
  // falling below the lower one, which std::clamp doesn't allow; a container 10 wide would
  // otherwise give 2.
  const float max_left = std::max(8.0f, width - card_width(width) - 8);
  OutlinePlacement at;
  float top = 0;
  if (live) {
    at.x = std::clamp(static_cast<float>(live->x()), 8.0f, max_left);
    top = static_cast<float>(live->y());
  } else if (!saved) {
    at.right_side = true;
    at.x = std::clamp(margin, 8.0f, max_left);
    // The default top is 168 in the coordinates of the container's parent, so a container that
    // starts at 48 puts the card at 120.
    top = 168 - static_cast<float>(container.top());
  } else if (saved->right && *saved->right < saved->left) {
    // A card nearer the right edge keeps its distance from that edge when the container changes
    // width: left 700 and right 80 give x 80 from the right. Equal distances count as left.
    at.right_side = true;
    at.x = std::clamp(*saved->right, 8.0f, max_left);
    top = saved->top;
  } else {
    at.x = std::clamp(saved->left, 8.0f, max_left);
    top = saved->top;
  }
  // Same guard as for the width; a panel taller than the container is pinned at 8.
  const float max_top = std::max(8.0f, static_cast<float>(container.height()) - panel_height - 8);
  at.top = std::clamp(top, 8.0f, max_top);
  return at;
}

// Splits the container's height into list, spacing, footer and insets. The floating card grows
// with its rows up to a limit, while the sidebar always takes the height it is given.
OutlineHeights panel_heights(const OutlineHeightsInput& in) {
  OutlineHeights h;
  const bool rows = in.total_rows > 0;
  h.footer = in.error || in.partial ? 40 : 0;
  // An incomplete outline gets one extra row's space after those already counted.
  h.items = in.total_rows + (rows && !in.complete ? 1 : 0);
  if (in.variant == OutlineVariant::Floating) {
    float available = in.container_height - 16;
    if (in.content_limit) available = std::min(available, *in.content_limit);
    h.spacing = rows ? 6 : 14;
    // 54 is the fixed part of the card above the list. A container of 600 without footer leaves
    // 584 - 54 - 6 = 524 for the list: ten rows take 320 and give a panel of 380, twenty would
    // need 640 and are cut to 524. The list keeps at least 24 however small the container.
    const float maximum = std::max(24.0f, available - 54 - h.spacing - h.footer);
    const float least = rows ? 24.0f : std::max(24.0f, in.message_height);
    h.list = std::min(maximum, std::max(least, static_cast<float>(h.items) * 32));
    if (in.reflow) {
      const auto [old, p] = *in.reflow;
      // Moves from the old list height to the new one: from 320 to 160 at progress 0.25 gives 280.
      // The limits are applied again because the old height may exceed the present maximum.
      h.list = std::min(maximum, std::max(24.0f, old + (h.list - old) * p));
    }
    h.panel = 54 + h.list + h.spacing + h.footer;
  } else {
    h.top_inset = rows ? 0 : 4;
    h.spacing = 6;
    // The 6 is the spacing set just above. With rows and no footer, a container of 600 gives a
    // list of 594 and a panel of 600.
    h.list = std::max(0.0f, in.container_height - h.top_inset - 6 - h.footer);
    h.panel = h.list + h.top_inset + h.spacing + h.footer;
  }
  return h;
}

// ---- hit test and drops ----

std::optional<OutlineHit> hit_row(const QRectF& list, double scrolled, QPointF pointer, bool sidebar) {
  // Left and top edges count as inside, right and bottom don't, so a point on a shared edge
  // belongs to one area only.
  const bool inside = pointer.x() >= list.left() && pointer.x() < list.right() && pointer.y() >= list.top() &&
                      pointer.y() < list.bottom();
  const double raw = pointer.y() - list.top() + scrolled;
  if (!inside || raw < 0) return std::nullopt;
  const double pitch = sidebar ? 30 : 32;
  // The sidebar's rows start 4 pixels down; a pointer in that gap counts as the first row.
  const double y = std::max(0.0, raw - (sidebar ? 4 : 0));
  const double at = y / pitch;
  const double whole = std::floor(at);
  const double fraction = at - whole;
  // In the sidebar a raw position of 79 gives 75 / 30 = 2.5, the middle of row 2. The number of
  // rows isn't known here, so below the last row the index can lie past the end; find_row gives
  // null for such an index.
  OutlineHit hit{static_cast<uint64_t>(whole), OutlineDropZone::Inside};
  // The outer 30 percent at each end mean a drop beside the row, the middle a drop into it.
  // Floating, 70 / 32 is about 2.19, so the drop goes before row 2.
  if (fraction < 0.3) hit.zone = OutlineDropZone::Before;
  else if (fraction > 0.7) hit.zone = OutlineDropZone::After;
  return hit;
}

// Nothing can go inside a level 6 heading, as there is no deeper level. A heading also can't land
// on itself or within its own section: for a source from 100 to 200, targets at 100 and 150 are
// refused and 200 is allowed.
bool drop_valid(const OutlineHeading& source, const OutlineHeading& target, OutlineDropZone zone) {
  return (zone != OutlineDropZone::Inside || target.level != 6) &&
         (target.byte < source.byte || target.byte >= source.to_byte);
}

// Splits "1.2 Title" into "1.2 " and "Title"; the blanks stay with the number, so both parts
// joined give the title again. A title that doesn't start with a digit has an empty number. Both
// parts are views, so the title's text must outlive them.
std::pair<std::string_view, std::string_view> split_section_number(std::string_view title) {
  if (title.empty() || title[0] < '0' || title[0] > '9') return {{}, title};
  size_t n = 0;
  while (n < title.size() && ((title[n] >= '0' && title[n] <= '9') || title[n] == '.')) ++n;
  while (n < title.size() &&
         (title[n] == ' ' || title[n] == '\t' || title[n] == '\n' || title[n] == '\f' || title[n] == '\r'))
    ++n;
  return {title.substr(0, n), title.substr(n)};
}

// ---- motion ----

float eased(framework::Instant start, framework::Millis duration, framework::Instant now) {
  const double total = std::chrono::duration<double>(duration).count();
  const double elapsed = std::chrono::duration<double>(now - start).count();
  // A duration of zero counts as finished and avoids a division by zero; a time before the start
  // counts as the start.
  const double t = total <= 0 ? 1.0 : std::clamp(elapsed / total, 0.0, 1.0);
  return components::motion::solve_easing_curve(static_cast<float>(t));
}

float active_highlight(const ActiveHeadingTransition& transition, uint64_t byte, framework::Instant now) {
  const float p = eased(transition.start, transition.duration, now);
  // Tested first, so a heading that is both previous and next fades in. Otherwise the two
  // strengths add up to 1 throughout, and other headings get 0.
  if (transition.next == byte) return p;
  if (transition.previous == byte) return 1 - p;
  return 0;
}

std::optional<float> mini_fade(std::optional<float> mini_progress) {
  if (!mini_progress) return std::nullopt;
  const float p = std::clamp(*mini_progress, 0.0f, 1.0f);
  // Falls smoothly from 1 to 0, flat at both ends: progress 0.25 gives 1 - 2.5 * 0.0625, about
  // 0.84.
  return 1 - (3 - 2 * p) * p * p;
}

// A row partly in view is built. One whose top is a full pitch above the view, or exactly at its
// lower edge, is not.
bool row_built(float top, float pitch, float visible_height) { return top > -pitch && top < visible_height; }

// The scroll offset is added, so it is negative once the list has scrolled down. Sidebar row 2
// starts at 60 + 4 + 1 = 65; with an offset of -30 and progress 1, which lifts it by 3, it ends at
// 32.
float departing_row_top(uint64_t position, const OutlineRowMetrics& m, float scroll_at_start, float progress) {
  float top = static_cast<float>(position) * m.pitch;
  if (m.sidebar) top += 4 + (m.pitch - m.row_height) / 2;
  return top + scroll_at_start - 3 * progress;
}

// Keeps at most one row fading in: hovering a row sends the others towards off, so a missed leave
// event can't leave two lit. Leaving a row without a record adds none.
void set_row_hover(std::vector<OutlineRowFade>& fades, const std::string& key, bool hovered, bool reduced,
                   framework::Instant now) {
  constexpr framework::Millis kHover{160};
  auto own = std::find_if(fades.begin(), fades.end(), [&](const OutlineRowFade& f) { return f.key == key; });
  if (!hovered) {
    if (own != fades.end()) own->fade.set_target(false, reduced, kHover, now);
    return;
  }
  for (auto& f : fades) {
    if (f.key != key) f.fade.set_target(false, reduced, kHover, now);
  }
  if (own == fades.end()) {
    // The oldest record makes room, so adding a fifth row leaves four. Erasing and appending
    // invalidate iterators, which is why own is taken again afterwards.
    if (fades.size() > 3) fades.erase(fades.begin());
    fades.push_back(OutlineRowFade{key, {}});
    own = fades.end() - 1;
  }
  own->fade.set_target(true, reduced, kHover, now);
}

void prune_row_fades(std::vector<OutlineRowFade>& fades, framework::Instant now) {
  std::erase_if(fades, [&](const OutlineRowFade& f) {
    // Each fade is put alone into a list so that the shared visibility rule can judge it; if the
    // rule empties the list, the record goes.
    std::vector<components::outline::FadeRecord> one{{f.fade.from, f.fade.target,
                                                      std::chrono::duration_cast<std::chrono::nanoseconds>(f.fade.duration),
                                                      f.fade.start}};
    components::outline::keep_visible_fades(one, now);
    return one.empty();
  });
}

// ---- rows ----

const OutlineHeading* find_row(const host::OutlineSnapshot& snapshot, uint64_t index) {
  for (const auto& page : snapshot.pages) {
    if (!page.rows) continue;
    // The lower bound is tested first because the indexes are unsigned and the subtraction would
    // wrap. The result points into the page's rows and is valid only as long as they are. An index
    // on a page without rows gives null.
    if (index >= page.from_index && index < page.from_index + page.rows->size())
      return &(*page.rows)[index - page.from_index];
  }
  return nullptr;
}

// Searches the loaded pages from the start, so the cost grows with the rows held, and a heading on
// a page without rows isn't found.
const OutlineHeading* find_row_by_key(const host::OutlineSnapshot& snapshot, const std::string& key) {
  for (const auto& page : snapshot.pages) {
    if (!page.rows) continue;
    for (const auto& row : *page.rows) {
      if (host::heading_key(row) == key) return &row;
    }
  }
  return nullptr;
}

// Lists the rows from top to bottom, each with the command for run_menu_command and the key of its
// label. Without a heading only the commands for the whole outline remain.
std::vector<MenuItem> menu_items(const OutlineMenuState& menu, bool floating) {
  std::vector<MenuItem> items;
  if (menu.heading) {
    items.push_back({"jump", "outline.jump"});
    items.push_back({"copy", "outline.copy"});
    // In the sidebar a level 1 heading gets no fold row, even if it has children.
    if (menu.heading->has_children && (menu.heading->level >= 2 || floating))
      items.push_back({"fold", "outline.toggle"});
  }
  items.push_back({"expand", "outline.expandAll"});
  items.push_back({"collapse", "outline.collapseAll"});
  items.push_back({"default", "outline.defaultLevel"});
  if (floating) items.push_back({"reset", "outline.resetPosition"});
  items.push_back({"hide", "outline.hide"});
  return items;
}

int menu_width(std::string_view language) { return language == "zh-CN" || language == "zh-TW" ? 190 : 280; }

std::string heading_tooltip(const OutlineHeading& row) {
  const std::string title = row.title.empty() ? std::string(i18n::ui_text("outline.emptyHeading")) : row.title;
  const std::string line = std::to_string(row.line);
  return i18n::fill_placeholders(i18n::ui_text("outline.headingLine"), {{"title", title}, {"line", line}});
}

}  // namespace outline

// ---- outline auto-scroll ----

std::optional<double> outline_autoscroll_offset(const OutlineScrollHandle& handle, QPointF pointer) {
  constexpr double kZone = 36;
  constexpr double kStep = 12;
  const QRectF& b = handle.bounds;
  if (!(pointer.x() >= b.left() && pointer.x() < b.left() + b.width() && pointer.y() >= b.top() &&
        pointer.y() < b.top() + b.height()))
    return std::nullopt;
  const double d = pointer.y() - b.top();
  double factor = 0;
  if (d < kZone) {
    // Speed grows towards the edge, negative at the top and positive at the bottom. At 9 pixels
    // below the top the factor is -0.75, so an offset of -100 becomes -91. In a list shorter than
    // 72 the zones overlap and the top one wins.
    factor = -(kZone - d) / kZone;
  } else if (d > b.height() - kZone) {
    factor = (d - (b.height() - kZone)) / kZone;
  } else {
    return std::nullopt;
  }
  // Offsets run from 0 at the top down to minus the maximum, so scrolling towards the end makes
  // them smaller.
  const double lowest = -std::max(0.0, handle.max_offset);
  const double current = handle.offset.y();
  const double next = std::clamp(current - factor * kStep, lowest, 0.0);
  // No value means there is nothing to scroll: the list is at its end, or the pointer is within
  // about 1.5 pixels of the zone's inner border, where the step is under half a pixel.
  if (std::abs(next - current) < 0.5) return std::nullopt;
  return next;
}

}  // namespace kova::workspace_panels
