/*
 * Runs one window of a document as a widget-free view: caret moves, hit tests and edits are
 * computed from the window's text with fixed line and byte sizes, and results leave through one
 * event sink. Installing a window replaces the projection and then measures it, because the caret
 * and placement code answers only once a geometry is recorded. Edits made by typing, deleting or
 * commands meet in replace, which applies or plans them, measures again and passes the open group
 * to the sink. Selections are document offsets, so code that reads the text subtracts the window
 * start first.
 */
#include "document_host/headless_view.h"

#include <algorithm>
#include <cmath>

#include "common/utf8_char.h"
#include "text_layout/navigation.h"

namespace kova::host {

// While this holds, installing a window, changing the mode, a TOC update and an unforced reset are
// refused as busy. Text waiting in queued_ does not count.
bool HeadlessView::has_pending_input() const {
  return composing_ || !proj_.edit_history.empty() || proj_.awaiting_host.has_value();
}

EditStatus HeadlessView::install_host_window(session_window::SessionWindow window, uint64_t epoch,
                                             bool session_ready, std::optional<Selection> selection) {
  // A detached view takes the window that follows its reset.
  if (has_pending_input()) return EditWindowError::busy();
  // Only a view that already shows a window can find the new one stale. Equal revision and equal
  // epoch pass, so the same revision can be installed again.
  if (proj_.window_model && (window.source.document_id != proj_.window_model->identity.document_id ||
                      window.source.revision < proj_.base_revision || epoch < epoch_))
    return EditWindowError::stale();
  const auto& src = window.source;
  // src refers into window.source. The moves below take only its text and templates, so
  // src.revision and src.from can still be read after them.
  WindowIdentity id{src.document_id, window.identity.syntax_version, src.revision, window.identity.index_generation,
                    0, src.from, src.to};
  auto metadata = window.metadata.value_or(session_window::WindowMetadata{});
  // The sequence goes on across windows: the session answers a repeated operation id with its
  // first result and would drop the new edit.
  const uint64_t sequence = proj_.edit_sequence;
  // Read-only is set on the view, not by the window, so it has to survive the fresh projection as
  // well.
  const bool read_only = proj_.read_only;
  proj_ = LocalProjection{};
  proj_.edit_sequence = sequence;
  proj_.read_only = read_only;
  proj_.window_model = make_model(std::move(id), std::move(window.source.text), std::move(window.source.inline_templates),
                           std::move(metadata));
  proj_.base_revision = src.revision;
  const Selection sel = selection.value_or(Selection{src.from, src.from});
  proj_.anchor = sel.anchor;
  proj_.head = sel.head;
  epoch_ = epoch;
  host_busy_ = false;
  session_ready_ = session_ready;
  // The remembered x belongs to a caret in the old text.
  goal_x_.reset();
  // Comes after the selection is set: measure also applies a caret placement that was waiting for
  // a window, and that placement then wins over the selection above.
  measure();
  return {};
}

namespace {
// measure, caret_rect_at and layout_position_at use the same sizes as literals, so a change here
// has to be made there too.
constexpr float kLine = 20.0f;
constexpr float kByte = 8.0f;
}  // namespace

// The result has at least the entry 0, even for empty text, so callers may subtract one from its
// size. "a\nb\n" gives {0, 2}.
std::vector<uint64_t> HeadlessView::line_starts() const {
  std::vector<uint64_t> starts{0};
  if (!proj_.window_model) return starts;
  const auto& text = *proj_.window_model->text;
  // A final line break ends the last line; it starts no empty one, as in the rendered view.
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '\n') starts.push_back(i + 1);
  return starts;
}

std::optional<CaretRect> HeadlessView::caret_rect_cached() const {
  if (!proj_.window_model || !proj_.geometry) return std::nullopt;
  const uint64_t ws = proj_.window_model->identity.window_start;
  // The window's end is a valid caret place, hence the strict comparison.
  if (proj_.head < ws || proj_.head > ws + proj_.window_model->length()) return std::nullopt;
  const uint64_t local = proj_.head - ws;
  const auto starts = line_starts();
  const size_t line = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), local) - starts.begin()) - 1;
  // During vertical moves the remembered x is reported instead of the real column; see
  // place_caret_at_point.
  const float x = goal_x_.value_or(static_cast<float>(local - starts[line]) * kByte);
  return CaretRect{x, static_cast<float>(line) * kLine, kLine};
}

void HeadlessView::place_caret_at_point(float x, float y, bool extend) {
  if (!proj_.window_model || !proj_.geometry) return;
  const auto& text = *proj_.window_model->text;
  const auto starts = line_starts();
  const size_t line = std::min(static_cast<size_t>(std::max(0.0f, std::floor(y / kLine))), starts.size() - 1);
  // A line followed by another ends at the offset of its "\n": one byte further would already be
  // the next line.
  uint64_t end = line + 1 < starts.size() ? starts[line + 1] - 1 : text.size();
  // Before "\r\n" the limit moves back once more, so the caret cannot land between the two bytes.
  if (end > starts[line] && text[end - 1] == '\r' && line + 1 < starts.size()) --end;
  uint64_t local = std::min<uint64_t>(starts[line] + static_cast<uint64_t>(std::max(0.0f, std::round(x / kByte))), end);
  // The rounded column counts bytes and may fall inside a multi-byte character, so it goes back to
  // that character's start, though not past the start of the line.
  local = std::max<uint64_t>(starts[line], utf8::start_at_or_before(text, local));
  const uint64_t head = proj_.window_model->identity.window_start + local;
  set_selection(extend ? proj_.anchor : head, head);
  // Keeps the x asked for, not the one reached. From x 80, moving down to a line of 3 bytes puts
  // the caret at column 3, but the next move aims at 80 again.
  goal_x_ = x;
}

void HeadlessView::request_caret_placement(float x, float fraction, std::optional<uint64_t> anchor) {
  // One request is held at a time and a later one replaces it. Without a window or geometry it
  // waits until measure applies it.
  placement_ = Placement{x, fraction, anchor};
  apply_placement();
}

void HeadlessView::apply_placement() {
  if (!placement_ || !proj_.window_model || !proj_.geometry) return;
  const Placement p = *placement_;
  // Cleared before the caret moves, because moving sends an event and its receiver gets this view;
  // a call back into it must not apply the same placement twice.
  placement_.reset();
  const float lines = static_cast<float>(line_starts().size());
  place_caret_at_point(p.x, std::min(p.fraction * lines * kLine, (lines - 1) * kLine), false);
  if (p.anchor) proj_.anchor = *p.anchor;
}

void HeadlessView::set_selection(uint64_t anchor, uint64_t head) {
  proj_.anchor = anchor;
  proj_.head = head;
  if (proj_.window_model) send(ev::SelectionChanged{proj_.window_model->identity, anchor, head, 1});
}

void HeadlessView::key(Key key, bool extend) {
  // Tests host_busy_ rather than editable(), so the caret still moves in a read-only view.
  if (!proj_.window_model || host_busy_) return;
  const auto& id = proj_.window_model->identity;
  const uint64_t ws = id.window_start, we = id.window_end;
  const auto x8 = [](bool b) { return static_cast<uint8_t>(b ? 1 : 0); };
  if (key == Key::PageUp || key == Key::PageDown) {
    // The last field tells a page key (1) from Up or Down at the window's edge (0).
    send(ev::PageBeyondWindow{id, x8(key == Key::PageDown), x8(extend), 1});
    return;
  }
  if (key == Key::Up || key == Key::Down) {
    auto caret = caret_rect_cached();
    if (!caret) return;
    const size_t lines = line_starts().size();
    const size_t line = static_cast<size_t>(caret->top / kLine);
    const bool down = key == Key::Down;
    if (down ? line + 1 >= lines : line == 0) {
      send(ev::PageBeyondWindow{id, x8(down), x8(extend), 0});
      return;
    }
    place_caret_at_point(caret->x, caret->top + (down ? kLine : -kLine) + 1.0f, extend);
    return;
  }
  const bool forward = key == Key::Right;
  const uint64_t head = proj_.head;
  goal_x_.reset();
  // An unextended move with a selection only collapses it, without a step: with 3 to 8 selected,
  // Right goes to 8 and Left to 3.
  if (!extend && proj_.anchor != head) {
    const uint64_t edge = forward ? std::max(proj_.anchor, head) : std::min(proj_.anchor, head);
    set_selection(edge, edge);
    return;
  }
  if (forward ? head >= we : head <= ws) {
    // The last field is 0 for a plain move and 1 for an extending one; delete_key sends 2.
    send(ev::ContinueAcrossWindow{id, 0, x8(forward), static_cast<uint8_t>(extend ? 1 : 0)});
    return;
  }
  const uint64_t to = ws + navigation::step_offset(*proj_.window_model->text, head - ws, navigation::CaretUnit::Grapheme, forward);
  set_selection(extend ? proj_.anchor : to, to);
}

void HeadlessView::delete_key(bool forward) {
  if (!proj_.window_model || !editable()) return;
  const auto& id = proj_.window_model->identity;
  const uint64_t lo = std::min(proj_.anchor, proj_.head);
  const uint64_t hi = std::max(proj_.anchor, proj_.head);
  // A selection is deleted as it is, whichever key was pressed.
  if (lo != hi) {
    (void)replace(lo, hi, "");
    return;
  }
  // Here lo equals hi. At the window's edge the text to delete lies outside the window, so the
  // host is asked to go on.
  if (forward ? hi >= id.window_end : lo <= id.window_start) {
    send(ev::ContinueAcrossWindow{id, 0, static_cast<uint8_t>(forward ? 1 : 0), 2});
    return;
  }
  const uint64_t ws = id.window_start;
  const uint64_t to = ws + navigation::step_offset(*proj_.window_model->text, lo - ws, navigation::CaretUnit::Grapheme, forward);
  (void)replace(std::min(lo, to), std::max(lo, to), "");
}

void HeadlessView::measure() {
  if (!proj_.window_model) return;
  const float lines = static_cast<float>(line_starts().size());
  WindowGeometry g{proj_.window_model->identity, 0, 0, 800.0f, lines * 20.0f};
  // The geometry has to be recorded before apply_placement, which does nothing without one. An
  // event goes out only if recording returned one.
  auto recorded = record_window_geometry(proj_, g, g.height);
  if (recorded) send(std::move(*recorded));
  apply_placement();
}

float HeadlessView::layout_height() const { return proj_.geometry ? proj_.geometry->height : 0.0f; }

void HeadlessView::send(KovaMarkEvent event) {
  // Without a sink the event is dropped.
  if (sink_) sink_(*this, std::move(event));
}

void HeadlessView::set_selection_from_host(uint64_t anchor, uint64_t head) {
  // Sends no SelectionChanged, unlike set_selection and select, so a selection coming from the
  // host is not echoed back to it.
  proj_.anchor = anchor;
  proj_.head = head;
}

EditStatus HeadlessView::select(uint64_t anchor, uint64_t head) {
  if (!proj_.window_model) return EditWindowError::detached();
  const uint64_t ws = proj_.window_model->identity.window_start;
  // The check takes the ordered pair, while the caller's direction is what gets stored: select(10,
  // 4) checks 4 to 10 and leaves the caret at 4. On an error the old selection stays.
  if (auto r = inline_commands::window_local_range(*proj_.window_model->text, ws, std::min(anchor, head),
                                                   std::max(anchor, head));
      !r)
    return r.error();
  proj_.anchor = anchor;
  proj_.head = head;
  send(ev::SelectionChanged{proj_.window_model->identity, anchor, head, 1});
  return {};
}

EditStatus HeadlessView::replace(uint64_t from, uint64_t to, std::string text) {
  if (!proj_.window_model) return EditWindowError::detached();
  if (!editable()) return EditWindowError::read_only();
  if (to < from) return EditWindowError::range();
  const auto& id = proj_.window_model->identity;
  const bool inside = from >= id.window_start && to <= id.window_end;
  // Taken before text is moved into the edit list; from there on its length is read from edits[0].
  const uint64_t caret = from + text.size();
  std::vector<Replacement> edits{{std::move(text), from, to}};
  EditStatus r;
  // Compares the length after the edit: a window of 100 bytes with 10 replaced by 4 counts as 94.
  // inside is tested first, so the subtraction is made only for a range within the window.
  if (inside && proj_.window_model->length() - (to - from) + edits[0].text.size() <= session_window::group_bytes())
    r = apply_local_edit(proj_, std::move(edits), caret, caret, "typing", std::nullopt);
  else
    r = plan_local_edit(proj_, std::move(edits), caret, caret, "typing", std::nullopt);
  if (!r) return r;
  // A refused edit has returned by now, so it neither measures nor sends. The geometry event goes
  // out before the edit group.
  measure();
  finish_edit_group();
  return {};
}

EditStatus HeadlessView::type(std::string text) {
  // Queued text counts as accepted, though the projection has not changed yet. Without queueing, a
  // busy host makes replace answer read_only.
  if (host_busy_ && queueing_ && proj_.window_model && !proj_.read_only) {
    queued_.push_back(std::move(text));
    return {};
  }
  const uint64_t lo = std::min(proj_.anchor, proj_.head);
  const uint64_t hi = std::max(proj_.anchor, proj_.head);
  return replace(lo, hi, std::move(text));
}

void HeadlessView::replay_queued_input() {
  // If the view is still blocked, both the queue and queueing stay as they are for a later call.
  if (!editable()) return;
  queueing_ = false;
  // The texts move to a local list because type may append to queued_ again: if a receiver blocks
  // the view and turns queueing on during the replay, the remaining texts join the new queue in
  // order.
  auto queued = std::move(queued_);
  queued_.clear();
  for (auto& text : queued) (void)type(std::move(text));
}

void HeadlessView::set_composing(bool composing) {
  composing_ = composing;
  send(ev::CompositionChanged{proj_.window_model ? proj_.window_model->identity : WindowIdentity{},
                                static_cast<uint8_t>(composing ? 1 : 0)});
}

void HeadlessView::finish_edit_group() {
  // One group is out at a time: while the front one is sealed or the host is awaited, later edits
  // stay in the history.
  if (proj_.group_sealed || proj_.awaiting_host || proj_.edit_history.empty()) return;
  EditGroup& e = proj_.edit_history.front();
  e.base_revision = proj_.base_revision;
  // Sealed before sending, so that a receiver calling back into the view cannot send the group
  // twice. The history keeps its own group and the event gets a copy.
  proj_.group_sealed = true;
  EditGroup copy = e;
  // The handover label is tested first, so a TOC group that carries it still goes out as a
  // handover.
  if (proj_.handover_label && copy.host_label == *proj_.handover_label)
    send(ev::HandoverGroupReady{std::move(copy)});
  else if (copy.group_label == kAutomaticTocGroup)
    send(ev::TocGroupReady{std::move(copy)});
  else
    send(ev::EditGroupReady{std::move(copy)});
}

EditStatus HeadlessView::confirm_edit_group(const std::string& host_label, uint64_t revision) {
  if (auto st = confirm_group(proj_, host_label, revision); !st) return st;
  // Another group may have waited behind the confirmed one; this sends it.
  finish_edit_group();
  return {};
}

EditStatus HeadlessView::rebase_window(uint64_t revision, const std::vector<Replacement>& edits) {
  return rebase_projection(proj_, revision, edits);
}

void HeadlessView::set_host_ahead(bool ahead) {
  proj_.host_ahead = ahead;
  proj_.recompute_status();
}

void HeadlessView::await_host(std::string text) {
  rebase_error(proj_, text);
  send(ev::StatusError{std::move(text)});
}

void HeadlessView::select_all_from_host(uint64_t document_end) {
  // The host gives the end in its own text, so it is mapped through the edits the projection still
  // holds. The selection may reach beyond the window.
  set_selection_from_host(0, map_offset_through_edits(proj_, document_end));
}

EditStatus HeadlessView::check_host_window(const HostWindow& window) { return check_projection_current(proj_, window); }

void HeadlessView::run_edit_command(const EditorCommand& command) {
  // Plain-text editing only: the two deletions; the other commands belong to the editor.
  if (!proj_.window_model) return;
  const uint64_t lo = std::min(proj_.anchor, proj_.head);
  const uint64_t hi = std::max(proj_.anchor, proj_.head);
  const auto& text = *proj_.window_model->text;
  const uint64_t ws = proj_.window_model->identity.window_start;
  // Steps by one UTF-8 character and takes "\r\n" as one: with the window at 0 and text "a\r\nb",
  // forward from 1 gives 3 and back from 3 gives 1.
  auto step = [&](uint64_t at, bool forward) {
    uint64_t l = at - ws;
    if (forward) {
      if (l >= text.size()) return at;
      l = utf8::start_at_or_after(text, l + 1);
      if (l < text.size() && text[l] == '\n' && text[l - 1] == '\r') ++l;
    } else {
      if (l == 0) return at;
      l = utf8::start_at_or_before(text, l - 1);
      if (l > 0 && text[l] == '\n' && text[l - 1] == '\r') --l;
    }
    return ws + l;
  };
  if (std::holds_alternative<cmd::DeleteBackward>(command)) {
    if (lo != hi)
      (void)replace(lo, hi, "");
    else if (lo > ws)
      (void)replace(step(lo, false), lo, "");
  } else if (std::holds_alternative<cmd::DeleteForward>(command)) {
    if (lo != hi)
      (void)replace(lo, hi, "");
    else
      (void)replace(lo, step(lo, true), "");
  }
}

std::optional<CaretBox> HeadlessView::caret_rect_at(uint64_t offset) const {
  if (!proj_.window_model || !proj_.geometry) return std::nullopt;
  const auto& text = *proj_.window_model->text;
  const uint64_t ws = proj_.window_model->identity.window_start;
  // The offset just after the last byte is accepted. Testing offset < ws first keeps the unsigned
  // subtraction from wrapping.
  if (offset < ws || offset - ws > text.size()) return std::nullopt;
  const auto local = static_cast<std::ptrdiff_t>(offset - ws);
  const auto line = std::count(text.begin(), text.begin() + local, '\n');
  const auto line_start = text.rfind('\n', local == 0 ? std::string::npos : static_cast<size_t>(local - 1));
  const size_t column = static_cast<size_t>(local) - (line_start == std::string::npos ? 0 : line_start + 1);
  return CaretBox{static_cast<float>(column) * 8.0f, static_cast<float>(line) * 20.0f, 20.0f};
}

std::optional<uint64_t> HeadlessView::layout_position_at(float y) const {
  if (!proj_.window_model || !proj_.geometry || y < 0 || y >= proj_.geometry->height) return std::nullopt;
  const auto& text = *proj_.window_model->text;
  auto line = static_cast<uint64_t>(y / 20.0f);
  size_t at = 0;
  while (line > 0) {
    const size_t nl = text.find('\n', at);
    if (nl == std::string::npos) break;
    at = nl + 1;
    --line;
  }
  return proj_.window_model->identity.window_start + at;
}

void HeadlessView::set_read_only(bool flag) {
  proj_.read_only = flag;
  proj_.recompute_status();
}

EditStatus HeadlessView::set_source_mode(uint8_t semantic) {
  if (has_pending_input()) return EditWindowError::busy();
  mode_ = semantic ? 1 : 0;
  return {};
}

EditStatus HeadlessView::reset_window(bool force) {
  // force discards edits that were not confirmed as well as the text still queued.
  if (!force && (has_pending_input() || !proj_.edit_history.empty() || proj_.awaiting_host))
    return EditWindowError::busy();
  // Without a model the next install skips its staleness test. The edit sequence is left alone, so
  // that install can carry it on.
  proj_.window_model.reset();
  proj_.edit_history.clear();
  queued_.clear();
  queueing_ = false;
  proj_.group_sealed = false;
  proj_.awaiting_host.reset();
  proj_.status = ProjectionStatus::Detached;
  return {};
}

EditStatus HeadlessView::apply_toc_update(std::vector<Replacement> edits) {
  if (!proj_.window_model) return EditWindowError::detached();
  // Pending input is refused, so the history is empty and the TOC group becomes its front, ready
  // to be sent at once. A read-only view is answered as busy too.
  if (has_pending_input() || !editable()) return EditWindowError::busy();
  if (auto r = apply_toc_edits(proj_, std::move(edits)); !r) return r;
  measure();
  finish_edit_group();
  return {};
}

}  // namespace kova::host
