// Pointer input of the view: a press places the caret, selects a word, a block or a line, ticks a
// task box, folds a block, follows a link or grabs a scrollbar; motion drags the selection or the
// grabbed scrollbar; the wheel scrolls code blocks and wide tables before the page. Everything
// here reads the layout of the current window only: a press right after an edit lays out first.
#include <QApplication>
#include <algorithm>
#include <cmath>

#include "document_render/paint.h"
#include "editing/commands.h"
#include "editor_view/kova_mark.h"
#include "editor_view/pointer_rules.h"
#include "kova_mark/table_model.h"
#include "text_layout/segmentation.h"

namespace kova::editor_view {

using markdown_render::Box;
using markdown_render::FoldToggle;
using markdown_render::HorizontalScroll;
using markdown_render::Region;
using markdown_render::ScrollArea;
using markdown_render::TaskCheckbox;

// A device that reports pixels is taken at its word. Otherwise the angle counts in steps of 120
// per wheel notch, so with 3 scroll lines an angle of 240 gives 2 * 3 * kWheelLinePixels. The sign
// stays as Qt reports it, positive for up or left, which is why on_scroll_wheel subtracts the
// result from the scroll offsets.
QPointF wheel_pixels(const framework::WheelEvent& event, int scroll_lines) {
  if (!event.pixel_delta.isNull()) return event.pixel_delta;
  return event.angle_delta / 120.0 * (static_cast<double>(scroll_lines) * kWheelLinePixels);
}

// The bar is a band along the bottom of the table's box, edges included. The point must already be
// relative to the layout's origin, as the box is.
bool in_table_scrollbar(const Box& box, float px, float py) {
  return box.y + box.height - kTableScrollbarBand <= py && py <= box.y + box.height && box.x <= px &&
         px <= box.x + box.width;
}

// Inverts the thumb's geometry: the thumb covers viewport * ratio of the track, and the scroll
// returned puts its middle at q. With a track from 0, a viewport of 100 and content of 400, q = 50
// gives -50 + 50 / 0.25 = 150, and the thumb then spans 37.5 to 62.5. Near the ends the clamp
// wins: q = 5 gives -30, so 0. Content that fits its viewport always yields 0.
float centred_thumb_scroll(float track_start, float viewport, float content, float q) {
  if (!(content > 0) || !(viewport > 0)) return 0;
  const float ratio = viewport / content;
  return std::clamp(-0.5f * viewport + (q - track_start) / ratio, 0.0f, std::max(content - viewport, 0.0f));
}

// The thumb starts at scroll * ratio along the track and both its ends count as hits. A viewport
// of 100 over content of 400 scrolled to 150 has its thumb at 37.5 to 62.5. Empty content has no
// thumb, and the early return also keeps the division from zero.
bool on_thumb(float track_start, float viewport, float content, float scroll, float q) {
  if (!(content > 0)) return false;
  const float ratio = viewport / content;
  const float from = track_start + scroll * ratio;
  return q >= from && q <= from + viewport * ratio;
}

// Works from the scroll and pointer position at the grab, not from the previous motion, so a
// pointer that overshoots the end and comes back finds the thumb where it left it. One track pixel
// is content / viewport of scroll: from 150, a move of 10 with a viewport of 100 and content of
// 400 gives 190.
float dragged_scroll(float s0, float q0, float q, float viewport, float content) {
  if (!(viewport > 0)) return s0;
  return std::clamp(s0 + (q - q0) * content / viewport, 0.0f, std::max(content - viewport, 0.0f));
}

// The range includes the line feed, and an offset on the line feed belongs to the line it ends: in
// "ab\ncd" the offsets 0 to 2 all end at 3. The last line has no break and ends at the text's
// size. An offset past the end is pulled back to it first.
std::pair<uint64_t, uint64_t> line_with_break_at(std::string_view text, uint64_t offset) {
  offset = std::min<uint64_t>(offset, text.size());
  const uint64_t start = commands::line_start(text, offset);
  const size_t lf = text.find('\n', offset);
  return {start, lf == std::string_view::npos ? text.size() : lf + 1};
}

// Returns byte offsets within the text given, or nothing at the end of the text and on a line
// without a word to fall back on.
std::optional<std::pair<uint64_t, uint64_t>> word_at(std::string_view text, uint64_t offset) {
  if (offset >= text.size()) return std::nullopt;
  // Word boundaries never cross a line feed: only the line is segmented.
  const auto [from, to] = line_with_break_at(text, offset);
  // Right of a line's end: the word before it, never the line break (nor trailing blanks).
  if (text[offset] == '\n' || text[offset] == '\r') {
    // In "ab  \n" an offset of 4 walks back to 2, and the call below then looks up offset 1,
    // inside "ab". With a "\r\n" break the call made from the line feed lands on the carriage
    // return, which takes this same path once more.
    uint64_t q = offset;
    while (q > from && (text[q - 1] == ' ' || text[q - 1] == '\t')) --q;
    // A line that is empty or all blanks has nothing before its break; going on would step into
    // the line above.
    if (q == from) return std::nullopt;
    return word_at(text, q - 1);
  }
  const std::string_view line = text.substr(from, to - from);
  layout::BoundaryCursor words(line, layout::Segments::Words);
  // The end is found first and the start from it. Looking back from the offset itself would give
  // the previous segment whenever the offset is a word's first byte: in "ab cd", offset 3 must
  // give 3 to 5.
  const size_t end = words.following(offset - from);
  const size_t start = words.preceding(end);
  return std::pair<uint64_t, uint64_t>{from + start, from + end};
}

namespace {
// All four edges count as inside, so two touching boxes both hold their shared edge; the loops
// that use this let the first node in tree order take the press.
bool pointer_box_holds(const Box& b, float px, float py) {
  return px >= b.x && px <= b.x + b.width && py >= b.y && py <= b.y + b.height;
}
}  // namespace

// One box covers the whole view and hands its events to the handlers below. Only the left button
// reaches on_mouse_down, while a release of any button ends a drag.
void KovaMark::add_pointer_boxes(framework::HitBoxList& boxes) {
  framework::HitBox box{QRectF(rect()), "kova-mark", Qt::IBeamCursor};
  box.on_press = [this](const framework::PointerEvent& e) {
    if (e.button == Qt::LeftButton) on_mouse_down(e);
  };
  box.on_move = [this](const framework::PointerEvent& e) {
    on_mouse_move(e);
    update_hover_bar(e.position, e.modifiers, e.buttons);
  };
  box.on_release = [this](const framework::PointerEvent& e) { on_mouse_up(e); };
  // A right press (or the Menu key, Shift+F10 at the caret) opens the context menu there.
  box.on_context_click = [this](const framework::PointerEvent& e) {
    open_context_menu_at(static_cast<float>(e.position.x()), static_cast<float>(e.position.y()));
  };
  // The result says whether the view used the wheel; false leaves the motion to the page.
  box.on_wheel = [this](const framework::WheelEvent& e) { return on_scroll_wheel(e); };
  boxes.add(std::move(box));
}

// These boxes change the cursor's shape and nothing else: being hover-only, they leave presses to
// the boxes that act on them.
void KovaMark::add_cursor_regions(const markdown_render::RenderTree& tree, float ox, float oy,
                                  const markdown_render::Rect& visible, framework::HitBoxList& boxes) {
  std::vector<paint::CursorRegion> regions;
  paint::collect_cursor_regions(tree.nodes, ox, oy, visible, regions);
  for (const auto& region : regions) {
    Qt::CursorShape shape = Qt::IBeamCursor;
    switch (region.cursor) {
      case paint::CursorStyle::Arrow:
      case paint::CursorStyle::Scrollbar: shape = Qt::ArrowCursor; break;
      case paint::CursorStyle::PointingHand: shape = Qt::PointingHandCursor; break;
      case paint::CursorStyle::IBeam: shape = Qt::IBeamCursor; break;
    }
    framework::HitBox box{QRectF(region.rect.x, region.rect.y, region.rect.width, region.rect.height),
                          "cursor-region", shape};
    // The regions all share one id, so the number of boxes already in the list serves as an index
    // that tells them apart.
    box.index = boxes.boxes().size();
    box.hover_only = true;
    boxes.add(std::move(box));
  }
}

// The steps run from the most pressing claim on the press to the least: an open composition, an
// open object editor, a layout out of date, a host still holding the window, then scrollbars and
// controls, links, and last the caret. Each step may end the press, so moving one changes what a
// click does while the earlier states hold.
void KovaMark::on_mouse_down(const framework::PointerEvent& event) {
  auto& p = r_.projection;
  if (r_.composition) {
    // A press during a composition only commits it.
    auto committed = finish_composition(true);
    if (!committed) return emit_status(committed.error());
    if (*committed) return;
  }
  if (p.object_draft_open) {
    // A press outside an open editor confirms it; only a press on the text it left goes on.
    const host::WindowIdentity was = identity();
    // Inline and block editors are finished in different ways, and a block editor in its
    // standalone full view is left open, in which case the press stops just below.
    if (object_editor_) {
      const ObjectKind k = object_editor_->kind();
      if (object_editor::inline_in_document(k))
        request_object_edit_finish(true, true);
      else if (object_editor::block_in_document(k) && !object_editor_->standalone_full_view())
        finish_object_edit(true);
    }
    if (p.object_draft_open) return;
    // Finishing the editor changed the window, so the pointer's position was aimed at text that
    // has since moved. The press is dropped and the view only repaints.
    if (identity() != was) return update();
  }
  setFocus(Qt::MouseFocusReason);
  // A window that cannot be edited still takes a caret and a selection; the edits themselves are
  // held back further on by read_only.
  if (p.status != host::ProjectionStatus::Editable && p.status != host::ProjectionStatus::NotEditable) return;
  if (!p.window_model || !p.window_model->parsed) return;
  // A press right after an edit must hit what the edit left, never a tree kept from before it.
  if (!layout_cache_matches_model()) prepaint();
  const float x = static_cast<float>(event.position.x()), y = static_cast<float>(event.position.y());
  // While the host still holds the window (an edit on its way), a plain press waits in line with
  // the keys: it moves the caret once the host's answer is in, and what is typed next follows it.
  if (host_holds() && event.click_count == 1 && !p.object_draft_open) {
    // Shift travels with the queued press so that it still extends the selection later. Double and
    // triple clicks are not queued and act on the present window.
    return queue_press_at(x, y, event.modifiers & Qt::ShiftModifier);
  }
  if (r_.bounds) {
    const float px = x - r_.bounds->x, py = y - r_.bounds->y;
    // Scrollbars and controls are tested in layout coordinates and come before links and text, so
    // a press on them never moves the caret to the text beneath.
    if (press_scrollbar(px, py) || press_control(px, py)) return;
    const bool secondary = event.modifiers & (Qt::ControlModifier | Qt::MetaModifier);
    const auto& v = r_.visible_bounds;
    if (secondary && layout_cache_matches_model() && v && v->width > 0 && v->height > 0) {
      const auto& targets = window_link_targets(p.window_model->parsed);
      const markdown_render::Rect clip{v->x, v->y, v->width, v->height};
      // Only links inside the visible part of the layout are followed. With no link under the
      // pointer the press goes on as an ordinary one.
      if (auto target = paint::link_target_at(*r_.render_tree, targets, r_.bounds->x, r_.bounds->y, clip, x, y)) {
        send(host::ev::LinkActivated{std::move(*target)});
        return;
      }
    }
  }
  const auto at = point_to_offset(x, y);
  if (!at) return;
  const auto model = p.window_model;
  // Layout offsets count from the start of the window, and selections from the start of the
  // document: with a window starting at 1000, a hit at 25 puts the caret at 1025.
  const uint64_t ws = model->identity.window_start;
  const std::string& text = *model->text;
  const bool opens = !p.read_only && semantic_editing() && !nested();
  if (event.click_count == 1 && !(event.modifiers & Qt::ShiftModifier) && opens && open_object_editor_at(*at, false))
    return;
  if (event.click_count == 2) {
    // An object under a double click opens for editing before any word is selected, and no drag
    // begins then.
    if (opens)
      if (auto found = object_editor::double_click_object(*model->parsed, *at)) {
        open_object_draft(found->start, found->end, found->kind);
        return;
      }
    if (auto word = word_at(text, *at)) set_selection(ws + word->first, ws + word->second, true);
  } else if (event.click_count >= 3) {
    if (semantic_editing()) {
      select_block_range(*at, *at);
    } else {
      const auto [from, to] = line_with_break_at(text, *at);
      set_selection(ws + from, ws + to, true);
    }
  } else {
    place_caret_with_goal(ws + *at, y, event.modifiers & Qt::ShiftModifier);
  }
  // A new press drops the old cell selection and notes the cell it started in. on_mouse_move
  // compares against that cell to decide whether the drag selects cells or text.
  r_.cell_selection.reset();
  r_.drag_origin_cell.reset();
  if (semantic_editing())
    if (auto cell = table::grid_cell_at(*model->parsed, *at)) r_.drag_origin_cell = DragCell{cell->table, cell->row, cell->column};
  // Set only once the press has placed a caret or selection; without it on_mouse_move treats
  // motion as plain hovering.
  p.pointer_active = true;
  p.pointer_selected = false;
  r_.goal_x.reset();
}

// Returns true when a code block's bar took the press. It grabs nothing during a composition,
// another drag or an open object editor.
bool KovaMark::press_scrollbar(float px, float py) {
  auto& p = r_.projection;
  if (!layout_cache_matches_model() || p.marked || p.pointer_active || p.object_draft_open) return false;
  const uint64_t ws = p.window_model->identity.window_start;
  for (auto& node : r_.render_tree->nodes) {
    auto* a = std::get_if<ScrollArea>(&node);
    if (!a || !a->content) continue;
    auto& c = *a->content;
    const Box& b = a->box;
    if (px < b.x + c.gutter_width || px > b.x + b.width || py < b.y || py > b.y + b.height) continue;
    const auto v = markdown_render::scroll_viewport(*a);
    // 2 stands for neither bar, 1 for the vertical and 0 for the horizontal; on_mouse_move reads
    // the same values.
    uint8_t axis = 2;
    // The vertical bar is tested first, so the corner where both bars meet belongs to it.
    if (v.vertical_bar && px >= b.x + c.gutter_width + v.width)
      axis = 1;
    else if (v.horizontal_bar && py >= b.y + v.height)
      axis = 0;
    else
      continue;
    // The horizontal track starts after the gutter, which does not scroll.
    const float track = axis ? b.y : b.x + c.gutter_width, view = axis ? v.height : v.width;
    const float content = axis ? c.body.height : c.content_width, q = axis ? py : px;
    float& scroll = axis ? c.scroll_y : c.scroll_x;
    // Outside the thumb the track jumps so that the thumb is centred on the pointer.
    if (!on_thumb(track, view, content, scroll, q)) scroll = centred_thumb_scroll(track, view, content, q);
    p.code_scroll[ws + a->range_start] = {c.scroll_x, c.scroll_y};
    // Records the scroll after any jump, so the drag continues from the thumb's new place.
    r_.scrollbar_drag = ScrollbarDrag{a->range_start, q, axis, scroll};
    p.pointer_active = true;
    update();
    return true;
  }
  return false;
}

// Walks the layout in tree order and lets the first control that claims the point have it. True
// means the press is used up, even when a read-only view then does nothing with it.
bool KovaMark::press_control(float px, float py) {
  auto& p = r_.projection;
  if (!layout_cache_matches_model()) return false;
  const uint64_t ws = p.window_model->identity.window_start;
  for (auto& node : r_.render_tree->nodes) {
    if (const auto* region = std::get_if<Region>(&node)) {
      const std::string_view name = region->name;
      // A table of contents and a diagram toolbar do not claim the press; later nodes, or the
      // text, may still take it.
      if (!pointer_box_holds(region->box, px, py) || name == "toc" || name == "diagram-toolbar") continue;
      if (name != "rule") {
        if (name != "object-edit" && name != "comment" && name != "front-matter") continue;
        // The editor tells a comment, front matter and other HTML apart from the text.
        if (!p.read_only && !nested()) open_object_draft(region->range_start, region->range_end, ObjectKind::HtmlBlock);
        return true;
      }
      // A rule has no text to put a caret in, so the press selects its whole source range.
      set_layout_selection(ws + region->range_start, ws + region->range_end);
      r_.invalidate_layout_cache();
      update();
      return true;
    }
    if (auto* wide = std::get_if<HorizontalScroll>(&node)) {
      // Only the bar's band grabs the table; a press elsewhere in it goes on to the cell's text.
      if (!in_table_scrollbar(wide->box, px, py)) continue;
      wide->scroll_x = centred_thumb_scroll(wide->box.x, wide->box.width, wide->content_width, px);
      p.wide_scroll[ws + wide->range_start] = wide->scroll_x;
      r_.table_scroll_drag = TableScrollDrag{wide->range_start, px, wide->scroll_x};
      p.pointer_active = true;
      update();
      return true;
    }
    if (const auto* box = std::get_if<TaskCheckbox>(&node)) {
      if (!pointer_box_holds(Box{box->x, box->y, box->size, box->size}, px, py)) continue;
      if (!p.read_only) toggle_task_box(box->offset, box->checked != 0);
      return true;
    }
    if (const auto* fold = std::get_if<FoldToggle>(&node)) {
      if (!pointer_box_holds(Box{fold->x, fold->y, fold->size, fold->size}, px, py)) continue;
      // Folding moves the caret and rebuilds the layout, which must not happen under a
      // composition, a drag or an open editor.
      if (p.marked || p.pointer_active || p.object_draft_open) {
        emit_status(EditWindowError::busy());
        return true;
      }
      // Stored either way: a block without an entry takes its own default (a details element
      // its "open" attribute).
      p.block_open_states[ws + fold->key] = fold->state ? 0 : 1;
      if (fold->state) {
        // A closing block takes the caret out of what it hides.
        const auto& parsed = *p.window_model->parsed;
        for (const WindowNode& n : parsed.nodes)
          if (n.kind == "code" && n.start == fold->key) p.anchor = p.head = ws + n.end;
        // The caret moves only if the selection touches the closing element, whose end is
        // exclusive: for an element at 10 to 50 a caret at 50 stays, while a selection of 5 to 10
        // is moved. It goes to the summary's start, which stays in view when the element is
        // closed.
        const uint64_t lo = std::min(p.anchor, p.head), hi = std::max(p.anchor, p.head);
        for (const auto& d : parsed.details) {
          if (d.start != fold->key || !(ws + d.start <= hi && lo < ws + d.end)) continue;
          const auto summary = dialect::summary_text_at(d, *p.window_model->text);
          p.anchor = p.head = ws + summary.first;
        }
      }
      r_.invalidate_layout_cache();
      update();
      return true;
    }
  }
  return false;
}

void KovaMark::toggle_task_box(uint64_t box_offset, bool checked) {
  auto& p = r_.projection;
  const std::string& text = *p.window_model->text;
  // The box stands for "[ ]" or "[x]" at its offset; anything else there is not toggled.
  if (box_offset + 2 >= text.size() || text[box_offset] != '[') return;
  // The mark sits one byte after the bracket: with a window at 100 and a box at offset 20, bytes
  // 121 to 122 are replaced. One byte replaces one byte, so the anchor and head passed along need
  // no shift.
  const uint64_t s = p.window_model->identity.window_start + box_offset;
  auto st = host::apply_local_edit(p, {{checked ? " " : "x", s + 1, s + 2}}, p.anchor, p.head, "task-toggle",
                                   std::nullopt);
  if (!st) return emit_status(st.error());
  r_.invalidate_layout_cache();
  finish_edit_group();
  update();
}

// A held button continues whichever drag the press began: a code block's bar, a table's bar, or
// the selection. The bars are handled first because they set pointer_active too, and would
// otherwise drag the selection along.
void KovaMark::on_mouse_move(const framework::PointerEvent& event) {
  auto& p = r_.projection;
  const bool held = event.buttons & Qt::LeftButton;
  const float x = static_cast<float>(event.position.x()), y = static_cast<float>(event.position.y());
  if (held && r_.scrollbar_drag.axis != 2) {
    if (!r_.bounds || !r_.render_tree || !p.window_model) return;
    const ScrollbarDrag drag = r_.scrollbar_drag;
    for (auto& node : r_.render_tree->nodes) {
      auto* a = std::get_if<ScrollArea>(&node);
      // The block is looked up again by its start on every motion, since the tree may have been
      // laid out anew since the press. If it is gone, the motion is still used up and the
      // selection stays put.
      if (!a || !a->content || a->range_start != drag.range_start) continue;
      auto& c = *a->content;
      const auto v = markdown_render::scroll_viewport(*a);
      const bool vertical = drag.axis == 1;
      const float q = vertical ? y - r_.bounds->y : x - r_.bounds->x;
      (vertical ? c.scroll_y : c.scroll_x) = dragged_scroll(drag.scroll, drag.grab, q, vertical ? v.height : v.width,
                                                            vertical ? c.body.height : c.content_width);
      p.code_scroll[p.window_model->identity.window_start + a->range_start] = {c.scroll_x, c.scroll_y};
      update();
      break;
    }
    return;
  }
  if (held && r_.table_scroll_drag) {
    if (!r_.bounds || !r_.render_tree || !p.window_model) return;
    const TableScrollDrag drag = *r_.table_scroll_drag;
    for (auto& node : r_.render_tree->nodes) {
      auto* h = std::get_if<HorizontalScroll>(&node);
      if (!h || h->range_start != drag.range_start) continue;
      h->scroll_x = dragged_scroll(drag.scroll_x, drag.grab_x, x - r_.bounds->x, h->box.width, h->content_width);
      p.wide_scroll[p.window_model->identity.window_start + h->range_start] = h->scroll_x;
      update();
      break;
    }
    return;
  }
  if (!held && (r_.scrollbar_drag.axis != 2 || r_.table_scroll_drag)) {
    // The button went up outside the view: the first motion without it ends the drag.
    r_.scrollbar_drag = ScrollbarDrag{};
    r_.table_scroll_drag.reset();
    p.pointer_active = false;
    update();
    return;
  }
  if (!p.pointer_active) return;
  const auto at = point_to_offset(x, y);
  if (!at || !r_.bounds) return;
  const auto model = p.window_model;
  const uint64_t head = model->identity.window_start + *at;
  if (head != p.head) set_layout_selection(p.anchor, head);
  r_.caret_affinity.reset();
  // An offset where a line wraps belongs to the end of one row and the start of the next. A
  // pointer above the row found for the offset was on the upper one: with that row's top at 40 and
  // the pointer at 30, the affinity is recorded for this offset.
  if (const auto line = caret_line_at(head); line && y - r_.bounds->y < line->top) r_.caret_affinity = head;
  update_caret_geometry();
  if (r_.drag_origin_cell) {
    if (auto grid = table::table_cells_at(*model->parsed, *at)) {
      for (const auto& cell : grid->cells) {
        // Both ends of a cell count as inside. A pointer that falls in no cell leaves the cell
        // selection as it was.
        if (cell.start > *at || *at > cell.end) continue;
        const DragCell& origin = *r_.drag_origin_cell;
        // Back in the cell it started in, or over another table, the drag is a plain text
        // selection again.
        if (grid->start != origin.table || (cell.row == origin.row && cell.column == origin.column))
          r_.cell_selection.reset();
        else
          r_.cell_selection = view_tables::CellSelection{model->identity, origin.table, origin.row, origin.column,
                                                         cell.row,        cell.column};
        break;
      }
    }
  }
  // Stays set until the release or the next press, even if the drag returns to its anchor.
  if (p.anchor != p.head) p.pointer_selected = true;
}

// Ends every kind of drag but keeps the selection and any cell selection the drag made.
void KovaMark::on_mouse_up(const framework::PointerEvent&) {
  auto& p = r_.projection;
  r_.drag_origin_cell.reset();
  r_.scrollbar_drag = ScrollbarDrag{};
  r_.table_scroll_drag.reset();
  p.pointer_active = false;
  p.pointer_selected = false;
  update();
}

// Offers the motion to the code block under the pointer, then to a wide table. It returns true
// only when one of them took it.
bool KovaMark::on_scroll_wheel(const framework::WheelEvent& event) {
  auto& p = r_.projection;
  if (!r_.bounds || !r_.render_tree || !p.window_model) return false;
  const QPointF delta = wheel_pixels(event, QApplication::wheelScrollLines());
  const float dx = static_cast<float>(delta.x()), dy = static_cast<float>(delta.y());
  const bool shift = event.modifiers & Qt::ShiftModifier;
  const float px = static_cast<float>(event.position.x()) - r_.bounds->x;
  const float py = static_cast<float>(event.position.y()) - r_.bounds->y;
  const uint64_t ws = p.window_model->identity.window_start;
  if (!p.marked && !p.object_draft_open && layout_cache_matches_model()) {
    for (auto& node : r_.render_tree->nodes) {
      auto* a = std::get_if<ScrollArea>(&node);
      if (!a || !a->content || !pointer_box_holds(a->box, px, py)) continue;
      auto& c = *a->content;
      // Shift turns a vertical wheel sideways, unless the device already reports sideways motion
      // of its own. A scroll of 60 with a delta of 20 becomes 40, within the block's limits.
      const auto [sx, sy] = node_controls::clamp_scroll_offset(
          {c.content_width, c.body.height, c.gutter_width, c.scrollbar_size}, a->box.width, a->box.height,
          c.scroll_x - (shift && std::abs(dx) < 0.01f ? dy : dx), c.scroll_y - (shift ? 0.0f : dy));
      if (sx == c.scroll_x && sy == c.scroll_y) break;  // at its limit: the table or the page goes on
      c.scroll_x = sx;
      c.scroll_y = sy;
      p.code_scroll[ws + a->range_start] = {sx, sy};
      update();
      return true;
    }
  }
  float h = dx;
  if (std::abs(h) <= 0.01f) {
    if (!shift) return false;  // a plain vertical wheel scrolls the page, never a table
    h = dy;
  }
  if (p.marked || p.object_draft_open) return false;
  for (auto& node : r_.render_tree->nodes) {
    auto* wide = std::get_if<HorizontalScroll>(&node);
    if (!wide || !pointer_box_holds(wide->box, px, py)) continue;
    // With content of 500 in a box of 300 the limit is 200, so a scroll of 180 and a delta of -50
    // stop at 200. Unlike a code block, a table at its limit still uses the motion up.
    wide->scroll_x = std::clamp(wide->scroll_x - h, 0.0f, std::max(wide->content_width - wide->box.width, 0.0f));
    p.wide_scroll[ws + wide->range_start] = wide->scroll_x;
    update();
    return true;
  }
  return false;
}

}  // namespace kova::editor_view
