#include "editor_view/kova_mark.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "document_render/paint.h"
#include "document_render/render.h"
#include "framework/dispatch.h"
#include "editor_view/table_inline.h"
#include "framework/input_method.h"
#include "text_layout/navigation.h"

namespace kova::editor_view {

using host::EditStatus;
using host::Replacement;

KovaMark::KovaMark(uint64_t id, QWidget* parent) : Surface(parent), id_(id), theme_(Theme::builtin(false)) {
  framework::set_key_context(this, "KovaMark");
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, true);
  setCursor(Qt::IBeamCursor);
}

KovaMark::~KovaMark() = default;

void KovaMark::set_theme(bool dark) {
  theme_ = Theme::builtin(dark);
  update();
}

void KovaMark::send(host::KovaMarkEvent event) {
  for (const auto& listener : listeners_) listener(event);
  if (sink_) sink_(*this, std::move(event));
}

void KovaMark::emit_status(const EditWindowError& error) {
  if (error.kind == EditWindowError::Kind::Context)
    send(host::ev::StatusText{host::display_text(error)});
  else
    send(host::ev::StatusError{host::display_text(error)});
}

bool KovaMark::has_pending_input() const {
  return r_.composition.has_value() || r_.projection.marked || !r_.projection.edit_history.empty() ||
         r_.projection.awaiting_host.has_value();
}

std::optional<std::pair<uint64_t, uint64_t>> KovaMark::local_selection() const {
  const auto& p = r_.projection;
  if (!p.window_model) return std::nullopt;
  auto range = inline_commands::window_local_range(*p.window_model->text, p.window_model->identity.window_start,
                                                   std::min(p.anchor, p.head),
                                                   std::max(p.anchor, p.head));
  if (!range) return std::nullopt;
  return *range;
}

// ---- Text input ----

bool KovaMark::queue_if_held(const std::string& text) {
  if (r_.queued_bytes + text.size() > kQueuedInputLimit) {
    emit_status(EditWindowError::context(kQueuedInputMessage));
    return false;
  }
  // Typed right after a hand-over, the text follows the handed-over edit, where the host's
  // next window puts the caret.
  const auto& p = r_.projection;
  host::Selection at{p.anchor, p.head};
  if (r_.host_ahead() && !p.edit_history.empty() && p.edit_history.back().selection_before == at)
    at = p.edit_history.back().selection_after;
  r_.queued_bytes += text.size();
  r_.queued.push_back({text, at});
  return true;
}

void KovaMark::replace_text_in_range(Range16 range, std::string text, Range16 selected, bool mark) {
  auto& p = r_.projection;
  if (!p.window_model || p.read_only) return;
  // A window the host holds (an edit handed over, an undo, a window on its way) takes typed
  // and committed text later, in order; marked text has nothing to wait for.
  if (!mark && !r_.composition && !r_.projection.marked && (r_.host_ahead() || r_.host_busy)) {
    if (!text.empty()) (void)queue_if_held(text);
    return;
  }
  if (mark && text.empty() && !r_.projection.marked && !r_.composition) return;
  const auto sel = local_selection();
  if (r_.composition || (mark && !r_.projection.marked_range && sel && sel->first != sel->second) || !sel) {
    set_composition(range, std::move(text), selected, mark);
    return;
  }
  const std::string& wtext = *p.window_model->text;
  std::pair<uint64_t, uint64_t> rep = range ? utf16_range_to_bytes(wtext, range->first, range->second)
                                            : r_.projection.marked_range.value_or(*sel);
  if (rep.second < rep.first) return emit_status(EditWindowError::range());
  const uint64_t ws = p.window_model->identity.window_start;
  // Text typed into a pipe-table cell keeps to it: its pipes are escaped, and so is the
  // prefix that places a new selection inside it.
  const bool in_pipe_cell = r_.semantic && p.window_model->parsed &&
                            table_inline::range_in_cell(*p.window_model->parsed, rep.first, rep.second);
  auto inserted_prefix = [&](uint64_t bytes) {
    return in_pipe_cell ? table_inline::escape_pipes(wtext, rep.first, std::string_view(text).substr(0, bytes)).size()
                        : bytes;
  };
  uint64_t anchor = 0, head = 0;
  if (selected) {
    const auto s = utf16_range_to_bytes(text, selected->first, selected->second);
    anchor = ws + rep.first + inserted_prefix(s.first);
    head = ws + rep.first + inserted_prefix(s.second);
  }
  if (in_pipe_cell) text = table_inline::escape_pipes(wtext, rep.first, text);
  if (!selected) anchor = head = ws + rep.first + text.size();
  const uint64_t inserted = text.size();
  const std::string label = group_label(p.window_model->identity, "typing", r_.edit_counter);
  const bool was_marked = r_.projection.marked;
  // Marked text stays in the window: it is never handed over.
  if (auto st = commit_edit({{std::move(text), ws + rep.first, ws + rep.second}}, anchor, head, label, !mark); !st)
    return emit_status(st.error());
  if (mark && inserted > 0) {
    r_.projection.marked = true;
    if (!r_.projection.reveal_pin) r_.projection.reveal_pin = rep.first;
    r_.projection.marked_range = std::pair{rep.first, rep.first + inserted};
  } else {
    clear_marks();
  }
  if (was_marked != r_.projection.marked) send(host::ev::CompositionChanged{identity(), static_cast<uint8_t>(r_.projection.marked ? 1 : 0)});
  update();
}

EditStatus KovaMark::commit_edit(std::vector<Replacement> edits, uint64_t anchor, uint64_t head,
                                 const std::string& label, bool allow_handover) {
  auto& p = r_.projection;
  const auto length = length_after_edits(p.window_model->length(), edits);
  const auto& id = p.window_model->identity;
  const bool inside = std::all_of(edits.begin(), edits.end(), [&](const Replacement& e) {
    return e.start >= id.window_start && e.end <= id.window_end;
  });
  EditStatus st;
  if (allow_handover && (!inside || (length && *length > session_window::group_bytes())))
    st = host::plan_local_edit(p, std::move(edits), anchor, head, label, std::nullopt);
  else
    st = host::apply_local_edit(p, std::move(edits), anchor, head, label, std::nullopt);
  if (!st) return st;
  r_.invalidate_layout_cache();
  finish_edit_group();
  return {};
}

void KovaMark::clear_marks() {
  r_.projection.marked = false;
  r_.projection.marked_range.reset();
  r_.projection.reveal_pin.reset();
  r_.projection.revealed_ranges.clear();
}

void KovaMark::set_composition(Range16 range, std::string text, Range16 selected, bool mark) {
  auto& p = r_.projection;
  if (!r_.composition && !mark) {
    // Text over a selection the window cannot express goes to the host.
    ++r_.edit_counter;
    const uint64_t lo = std::min(p.anchor, p.head);
    const uint64_t hi = std::max(p.anchor, p.head);
    const uint64_t caret = lo + text.size();
    auto st = host::plan_local_edit(p, {{std::move(text), lo, hi}}, caret, caret,
                                    group_label(p.window_model->identity, "input", r_.edit_counter), std::nullopt);
    if (!st) return emit_status(st.error());
    finish_edit_group();
    update();
    return;
  }
  auto refuse_budget = [&] {
    if (auto f = finish_composition(false); !f) emit_status(f.error());
    emit_status(EditWindowError::context(kPreeditBudgetMessage));
  };
  if (!r_.composition) {
    if (text.size() > kPreeditLimit) return refuse_budget();
    if (!editable()) return emit_status(EditWindowError::read_only());
    if (text.empty()) return;
    const uint64_t ws = p.window_model->identity.window_start;
    const uint64_t start = std::clamp(std::min(p.anchor, p.head), ws, ws + p.window_model->length());
    r_.composition = Composition{{}, p.anchor, p.head, 0, 0, start};
    r_.projection.marked = true;
    if (!r_.projection.reveal_pin) r_.projection.reveal_pin = start - ws;
    ++r_.edit_counter;
    send(host::ev::CompositionChanged{identity(), 1});
    range = std::pair<uint64_t, uint64_t>{0, 0};
  }
  Composition& c = *r_.composition;
  if (text.size() > kPreeditLimit) return refuse_budget();
  std::pair<uint64_t, uint64_t> rep{0, c.text.size()};
  if (range) rep = utf16_range_to_bytes(c.text, range->first, range->second);
  if (rep.second < rep.first) return refuse_budget();
  if (c.text.size() - (rep.second - rep.first) + text.size() > kPreeditLimit) return refuse_budget();
  c.selected_start = c.selected_end = rep.first + text.size();
  if (selected) {
    const auto s = utf16_range_to_bytes(text, selected->first, selected->second);
    c.selected_start = rep.first + s.first;
    c.selected_end = rep.first + s.second;
  }
  c.text.replace(rep.first, rep.second - rep.first, text);
  host::EditResult<bool> done = false;
  if (c.text.empty())
    done = finish_composition(false);
  else if (!mark)
    done = finish_composition(true);
  if (!done) emit_status(done.error());
  update();
}

host::EditResult<bool> KovaMark::finish_composition(bool commit) {
  if (!r_.composition) return false;
  auto& p = r_.projection;
  if (commit) {
    const Composition& c = *r_.composition;
    const uint64_t lo = std::min(c.saved_anchor, c.saved_head), hi = std::max(c.saved_anchor, c.saved_head);
    const bool maps = p.window_model && inline_commands::window_local_range(*p.window_model->text, p.window_model->identity.window_start,
                                                                     lo, hi)
                                     .ok();
    const uint64_t caret = lo + c.text.size();
    const std::string label = group_label(p.window_model->identity, "composition", r_.edit_counter);
    std::vector<Replacement> edits{{c.text, lo, hi}};
    EditStatus st = maps ? commit_edit(std::move(edits), caret, caret, label, true)
                         : host::plan_local_edit(p, std::move(edits), caret, caret, label, std::nullopt);
    if (!st) return st.error();
    if (!maps) finish_edit_group();
  }
  r_.composition.reset();
  clear_marks();
  ++r_.edit_counter;
  send(host::ev::CompositionChanged{identity(), 0});
  update();
  return true;
}

void KovaMark::unmark_text() {
  const bool open = r_.composition.has_value();
  if (auto f = finish_composition(true); !f) return emit_status(f.error());
  if (open || !r_.projection.marked) return;
  clear_marks();
  ++r_.edit_counter;
  send(host::ev::CompositionChanged{identity(), 0});
  update();
}

// ---- Edit groups ----

void KovaMark::finish_edit_group() {
  auto& p = r_.projection;
  if (p.group_sealed || p.awaiting_host || p.edit_history.empty()) return;
  host::EditGroup& e = p.edit_history.front();
  e.base_revision = p.base_revision;
  p.group_sealed = true;
  host::EditGroup copy = e;
  if (p.handover_label && copy.host_label == *p.handover_label)
    send(host::ev::HandoverGroupReady{std::move(copy)});
  else if (copy.group_label == host::kAutomaticTocGroup)
    send(host::ev::TocGroupReady{std::move(copy)});
  else
    send(host::ev::EditGroupReady{std::move(copy)});
}

EditStatus KovaMark::acknowledge_commit(uint64_t revision) {
  const auto& p = r_.projection;
  if (p.edit_history.empty() || !p.group_sealed) return EditWindowError::stale();
  const std::string label = p.edit_history.front().host_label;  // the group goes before the label is kept
  return confirm_edit_group(label, revision);
}

EditStatus KovaMark::confirm_edit_group(const std::string& host_label, uint64_t revision) {
  auto& p = r_.projection;
  // The layout stays valid when the only change is the revision the host confirmed.
  const bool keyed = r_.layout_cache_matches_model();
  if (r_.projection.last_confirmed_label != host_label) {
    if (p.edit_history.empty()) return EditWindowError::stale();
    const bool handover = p.handover_label == host_label;
    if (p.edit_history.front().host_label != host_label || revision < p.base_revision ||
        (revision == p.base_revision && !handover))
      return EditWindowError::stale();
    p.edit_history.pop_front();
    if (handover) p.handover_label.reset();
    r_.projection.last_confirmed_label = host_label;
    p.base_revision = revision;
    p.group_sealed = false;
    if (p.edit_history.empty() && p.window_model && p.window_model->identity.revision != revision) {
      auto model = std::make_shared<host::WindowModel>(*p.window_model);
      model->identity.revision = revision;
      p.window_model = std::move(model);
    }
  }
  if (keyed && p.window_model) r_.layout_identity = p.window_model->identity;
  finish_edit_group();
  update();
  return {};
}

EditStatus KovaMark::apply_session_edit(const std::string& host_label) {
  auto& p = r_.projection;
  auto it = std::find_if(p.edit_history.begin(), p.edit_history.end(),
                         [&](const host::EditGroup& e) { return e.host_label == host_label; });
  if (it == p.edit_history.end()) return EditWindowError::stale();
  p.edit_history.erase(it);
  p.group_sealed = false;
  p.host_ahead = false;
  p.handover_label.reset();
  p.recompute_status();
  return {};
}

// ---- Host calls ----

EditStatus KovaMark::install_host_window(session_window::SessionWindow window, uint64_t epoch,
                                         bool session_ready, std::optional<host::Selection> selection) {
  (void)session_ready;
  auto& p = r_.projection;
  if (p.status == host::ProjectionStatus::Detached) return EditWindowError::detached();
  if (has_pending_input()) return EditWindowError::busy();
  if (p.window_model && (window.source.document_id != p.window_model->identity.document_id ||
                  window.source.revision < p.base_revision || epoch < r_.epoch))
    return EditWindowError::stale();
  const auto& src = window.source;
  host::WindowIdentity id{src.document_id, window.identity.syntax_version, src.revision,
                          window.identity.index_generation, 0, src.from, src.to};
  auto metadata = window.metadata.value_or(session_window::WindowMetadata{});
  const uint64_t sequence = p.edit_sequence;
  const bool read_only = p.read_only;
  p = host::LocalProjection{};
  p.edit_sequence = sequence;
  p.read_only = read_only;
  p.window_model = host::make_model(std::move(id), std::move(window.source.text), std::move(window.source.inline_templates),
                             std::move(metadata));
  p.base_revision = src.revision;
  const host::Selection sel = selection.value_or(host::Selection{src.from, src.from});
  p.anchor = sel.anchor;
  p.head = sel.head;
  r_.epoch = epoch;
  r_.host_busy = false;
  r_.goal_x.reset();
  r_.render_tree.reset();
  r_.invalidate_layout_cache();
  ensure_layout();
  replay_queued_input();
  update();
  return {};
}

void KovaMark::set_host_busy(bool busy) { r_.host_busy = busy; }

void KovaMark::replay_queued_input() {
  if (!editable() || !r_.projection.window_model) return;
  r_.queueing = false;
  auto queued = std::move(r_.queued);
  r_.queued.clear();
  r_.queued_bytes = 0;
  // An entry typed at the same selection as the one before it follows that one's text.
  std::optional<host::Selection> previous;
  while (!queued.empty()) {
    QueuedInput q = std::move(queued.front());
    queued.pop_front();
    if (previous != q.selection) {
      const auto& id = r_.projection.window_model->identity;
      const uint64_t lo = std::min(q.selection.anchor, q.selection.head);
      const uint64_t hi = std::max(q.selection.anchor, q.selection.head);
      if (lo >= id.window_start && hi <= id.window_end) {
        r_.projection.anchor = q.selection.anchor;
        r_.projection.head = q.selection.head;
      }
    }
    previous = q.selection;
    replace_text_in_range(std::nullopt, std::move(q.text), std::nullopt, false);
    if (!editable()) {
      // A replayed edit was handed over again: the rest waits for the next window, and what
      // was typed right after this entry now follows the handed-over edit.
      const auto& p = r_.projection;
      std::optional<host::Selection> follow;
      if (r_.host_ahead() && !p.edit_history.empty()) follow = p.edit_history.back().selection_after;
      for (auto& rest : queued) {
        if (follow && rest.selection == *previous) rest.selection = *follow;
        r_.queued_bytes += rest.text.size();
        r_.queued.push_back(std::move(rest));
      }
      break;
    }
  }
}

void KovaMark::select_range(uint64_t anchor, uint64_t head) {
  r_.projection.anchor = anchor;
  r_.projection.head = head;
  update();
}

void KovaMark::show_host_error(std::string text) {
  host::rebase_error(r_.projection, std::move(text));
  update();
}

EditStatus KovaMark::check_host_window(const host::HostWindow& window) {
  return host::check_projection_current(r_.projection, window);
}

void KovaMark::set_read_only(bool flag) {
  r_.projection.read_only = flag;
  r_.projection.recompute_status();
}

EditStatus KovaMark::reset_window(bool force) {
  auto& p = r_.projection;
  if (!force && has_pending_input()) return EditWindowError::busy();
  p.window_model.reset();
  p.edit_history.clear();
  p.group_sealed = false;
  p.awaiting_host.reset();
  p.status = host::ProjectionStatus::Detached;
  r_.composition.reset();
  clear_marks();
  r_.queued.clear();
  r_.queued_bytes = 0;
  r_.queueing = false;
  r_.render_tree.reset();
  r_.invalidate_layout_cache();
  update();
  return {};
}

void KovaMark::run_edit_command(const host::EditorCommand& command) {
  auto& p = r_.projection;
  if (!p.window_model || !editable()) return;
  const bool back = std::holds_alternative<host::cmd::DeleteBackward>(command);
  const bool fwd = std::holds_alternative<host::cmd::DeleteForward>(command);
  if (!back && !fwd) return;  // the command layer arrives with the editing commands
  auto sel = local_selection();
  if (!sel) return;
  const auto& text = *p.window_model->text;
  const uint64_t ws = p.window_model->identity.window_start;
  uint64_t from = sel->first, to = sel->second;
  if (from == to) {
    const uint64_t step = navigation::step_offset(text, from, navigation::CaretUnit::Grapheme, fwd);
    if (step == from) {
      send(host::ev::ContinueAcrossWindow{p.window_model->identity, 0, static_cast<uint8_t>(fwd ? 1 : 0), 2});
      return;
    }
    from = std::min(from, step);
    to = std::max(to, step);
  }
  ++r_.edit_counter;
  if (auto st = commit_edit({{"", ws + from, ws + to}}, ws + from, ws + from,
                            group_label(p.window_model->identity, "typing", r_.edit_counter), true);
      !st)
    emit_status(st.error());
  update();
}

// ---- Layout and geometry ----

void KovaMark::ensure_layout() {
  const auto& p = r_.projection;
  if (!p.window_model || !p.window_model->parsed) return;
  const float width = std::max(80.0f, static_cast<float>(this->width()) - 2 * margin());
  if (r_.layout_cache_matches_model() && r_.layout_width == width) return;
  markdown_render::RenderOptions options;
  options.width = width;
  options.window_start = p.window_model->identity.window_start;
  options.empty_comment_text = "空注释";
  options.layout_cache = &cache_cell_;
  markdown_render::RenderWindow window{text_system_, width, static_cast<float>(std::max(height(), 1))};
  r_.render_tree = std::make_shared<const markdown_render::RenderTree>(
      markdown_render::render_window(*p.window_model->parsed, p.revealed_ranges, {}, width, options, window));
  r_.layout_identity = p.window_model->identity;
  r_.layout_width = width;
  r_.content_height = std::ceil(r_.render_tree->height + 2 * margin());
  const bool first = !p.geometry;
  host::WindowGeometry g{p.window_model->identity, 0, 0, width, r_.content_height};
  if (auto recorded = host::record_window_geometry(r_.projection, g, 0.0f)) {
    if (first) send(std::move(*recorded));
    else send(host::ev::ContentHeightChanged{g.identity, 0, 0, g.height});
  }
}

std::optional<QRectF> KovaMark::caret_rectangle() const {
  if (!r_.layout_cache_matches_model()) return std::nullopt;
  const auto& p = r_.projection;
  const uint64_t ws = p.window_model->identity.window_start;
  if (p.head < ws || p.head - ws > p.window_model->length()) return std::nullopt;
  auto c = r_.render_tree->caret_rect(p.head - ws, false);
  if (!c) return std::nullopt;
  return QRectF(margin() + c->x, margin() + c->y, 1.5, c->height);
}

std::optional<host::CaretRect> KovaMark::caret_rect_cached() const {
  auto c = caret_rectangle();
  if (!c) return std::nullopt;
  return host::CaretRect{r_.goal_x.value_or(static_cast<float>(c->x())), static_cast<float>(c->y()),
                         static_cast<float>(c->height())};
}

std::optional<host::CaretBox> KovaMark::caret_rect_at(uint64_t offset) const {
  if (!r_.layout_cache_matches_model()) return std::nullopt;
  const uint64_t ws = r_.projection.window_model->identity.window_start;
  if (offset < ws || offset - ws > r_.projection.window_model->length()) return std::nullopt;
  auto c = r_.render_tree->caret_rect(offset - ws, false);
  if (!c) return std::nullopt;
  return host::CaretBox{margin() + c->x, margin() + c->y, c->height};
}

std::optional<uint64_t> KovaMark::layout_position_at(float y) const {
  if (!r_.layout_cache_matches_model()) return std::nullopt;
  auto at = r_.render_tree->offset_at_point(0, y - margin());
  if (!at) return std::nullopt;
  return r_.projection.window_model->identity.window_start + *at;
}

void KovaMark::place_caret_at_point(float x, float y, bool extend) {
  if (!r_.layout_cache_matches_model()) return;
  if (r_.composition) {
    if (auto f = finish_composition(true); !f) return emit_status(f.error());
  }
  auto at = r_.render_tree->offset_at_point(x - margin(), y - margin());
  if (!at) return;
  auto& p = r_.projection;
  const uint64_t head = p.window_model->identity.window_start + *at;
  p.anchor = extend ? p.anchor : head;
  p.head = head;
  r_.goal_x = x;
  ++r_.edit_counter;
  send(host::ev::SelectionChanged{p.window_model->identity, p.anchor, head, 1});
  update();
}

void KovaMark::resizeEvent(QResizeEvent* event) {
  Surface::resizeEvent(event);
  update();
}

// ---- Painting ----

void KovaMark::paint(QPainter& painter, framework::HitBoxList& boxes) {
  ensure_layout();
  painter.fillRect(rect(), color::to_qcolor(theme_.document_background));
  framework::HitBox box{QRectF(rect()), "kova-mark", Qt::IBeamCursor};
  box.on_press = [this](const framework::PointerEvent& e) {
    setFocus(Qt::MouseFocusReason);
    place_caret_at_point(static_cast<float>(e.position.x()), static_cast<float>(e.position.y()),
                         e.modifiers.testFlag(Qt::ShiftModifier));
  };
  box.on_drag = [this](const framework::PointerEvent& e) {
    place_caret_at_point(static_cast<float>(e.position.x()), static_cast<float>(e.position.y()), true);
  };
  boxes.add(std::move(box));
  if (!r_.render_tree) return;
  const auto& tree = *r_.render_tree;
  const paint::Palette palette = paint::Palette::from_theme(theme_);
  paint::PaintContext ctx{painter, text_system_, palette, {}, {}};
  ctx.theme = &theme_;
  std::optional<std::pair<uint64_t, uint64_t>> selection;
  const bool current = r_.layout_cache_matches_model();
  if (current) selection = local_selection();
  if (selection && selection->first == selection->second) selection.reset();
  paint::paint_window_overlays(ctx, tree, margin(), margin(), 0, tree.height, selection, {});
  if (!current) return;  // an edit not laid out yet: no caret or marks from the old tree
  const QColor accent = color::to_qcolor(theme_.accent);
  if (r_.projection.marked_range) {
    // The marked text is underlined where it stands.
    for (const auto& rr : tree.selection_rects(r_.projection.marked_range->first, r_.projection.marked_range->second, 0, tree.height))
      painter.fillRect(QRectF(margin() + rr.x, margin() + rr.y + rr.height - 1.5, rr.width, 1.5), accent);
  }
  if (r_.composition && !r_.composition->text.empty()) {
    // The pre-edit box at the composition's start, the pre-edit text underlined inside it.
    if (auto at = caret_rect_at(r_.composition->start)) {
      QFont font = this->font();
      font.setPixelSize(std::max(10, static_cast<int>(at->height * 0.7f)));
      const QFontMetricsF fm(font);
      const QString pre = QString::fromStdString(r_.composition->text);
      const QRectF frame(at->x, at->y, fm.horizontalAdvance(pre) + 8, at->height);
      paint::fill_rounded_rect(painter, static_cast<float>(frame.x()), static_cast<float>(frame.y()),
                               static_cast<float>(frame.width()), static_cast<float>(frame.height()),
                               color::to_qcolor(theme_.document_background), 3, std::pair{accent, 1.0f});
      painter.setFont(font);
      painter.setPen(color::to_qcolor(theme_.foreground));
      painter.drawText(frame.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, pre);
      painter.fillRect(QRectF(frame.x() + 4, frame.bottom() - 3, frame.width() - 8, 1.5), accent);
      return;
    }
  }
  if (auto c = caret_rectangle()) painter.fillRect(*c, color::to_qcolor(theme_.foreground));
}

// ---- Keys and the input method ----

void KovaMark::keyPressEvent(QKeyEvent* event) {
  const auto mods = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
  if (event->key() == Qt::Key_Backspace && !mods) return run_edit_command(host::cmd::DeleteBackward{});
  if (event->key() == Qt::Key_Delete && !mods) return run_edit_command(host::cmd::DeleteForward{});
  if (event->matches(QKeySequence::Undo)) return send(host::ev::UndoRequested{});
  if (event->matches(QKeySequence::Redo)) return send(host::ev::RedoRequested{});
  const QString text = event->text();
  const auto points = text.toUcs4();
  const bool printable = !points.isEmpty() && std::all_of(points.begin(), points.end(), [](char32_t c) {
    return QChar::isPrint(c) || c == U'\t' || c == U'\r' || c == U'\n';
  });
  if (printable && !(mods & (Qt::ControlModifier | Qt::MetaModifier))) {
    std::string typed = text.toStdString();
    if (typed == "\r") typed = "\n";
    replace_text_in_range(std::nullopt, std::move(typed), std::nullopt, false);
    return;
  }
  Surface::keyPressEvent(event);
}

void KovaMark::inputMethodEvent(QInputMethodEvent* event) {
  const auto& p = r_.projection;
  if (!p.window_model) return event->accept();
  const std::string commit = event->commitString().toStdString();
  const std::string preedit = event->preeditString().toStdString();
  // The range a commit replaces, relative to the caret (or the marked text).
  Range16 range;
  if (event->replacementLength() != 0 || event->replacementStart() != 0) {
    const std::string_view base = r_.composition ? std::string_view(r_.composition->text) : std::string_view(*p.window_model->text);
    uint64_t at16 = 0;
    if (r_.composition) at16 = byte_to_utf16(base, r_.composition->selected_end);
    else if (auto sel = local_selection()) at16 = byte_to_utf16(base, r_.projection.marked_range ? r_.projection.marked_range->first : sel->first);
    const int64_t start = static_cast<int64_t>(at16) + event->replacementStart();
    if (start >= 0) range = std::pair<uint64_t, uint64_t>(start, start + std::max(0, event->replacementLength()));
  }
  if (!commit.empty()) replace_text_in_range(r_.composition ? std::nullopt : range, commit, std::nullopt, false);
  if (!preedit.empty()) {
    Range16 selected;
    for (const auto& a : event->attributes())
      if (a.type == QInputMethodEvent::Cursor)
        selected = std::pair<uint64_t, uint64_t>(std::max(0, a.start), std::max(0, a.start));
    replace_text_in_range(commit.empty() ? range : std::nullopt, preedit, selected, true);
  } else if (commit.empty() && (r_.projection.marked || r_.composition)) {
    // Both empty: the input method dropped its pre-edit (Qt sends this when a composition is
    // cancelled), so the marked text goes; an empty marked text over it removes it.
    replace_text_in_range(std::nullopt, "", std::nullopt, true);
    if (r_.projection.marked || r_.composition) unmark_text();
  } else if (!commit.empty() && r_.projection.marked) {
    unmark_text();
  }
  event->accept();
  update();
}

QVariant KovaMark::inputMethodQuery(Qt::InputMethodQuery query) const {
  const auto& p = r_.projection;
  if (!p.window_model) return Surface::inputMethodQuery(query);
  framework::InputMethodState s;
  s.font = font();
  s.hints = Qt::ImhMultiLine;
  std::string_view text;
  if (r_.composition) {
    text = r_.composition->text;
    s.cursor = r_.composition->selected_end;
    s.anchor = r_.composition->selected_start;
    if (auto at = caret_rect_at(r_.composition->start)) s.cursor_rect = QRectF(at->x, at->y, 1.5, at->height);
  } else {
    // The caret's line, at most a few KiB around the caret; positions relative to it.
    const std::string& w = *p.window_model->text;
    const uint64_t ws = p.window_model->identity.window_start;
    const uint64_t head = std::clamp<uint64_t>(p.head, ws, ws + w.size()) - ws;
    const uint64_t anchor = std::clamp<uint64_t>(p.anchor, ws, ws + w.size()) - ws;
    constexpr uint64_t kAround = 2048;
    // At the window's start there is no line before the caret (rfind from npos would find the
    // window's last line break instead).
    uint64_t from = head == 0 ? std::string::npos : w.rfind('\n', head - 1);
    from = from == std::string::npos ? 0 : from + 1;
    uint64_t to = w.find('\n', head);
    if (to == std::string::npos) to = w.size();
    if (head - from > kAround) from = head - kAround;
    if (to - head > kAround) to = head + kAround;
    while (from > 0 && from < w.size() && (static_cast<unsigned char>(w[from]) & 0xC0) == 0x80) ++from;
    while (to < w.size() && (static_cast<unsigned char>(w[to]) & 0xC0) == 0x80) ++to;
    text = std::string_view(w).substr(from, to - from);
    s.cursor = head - from;
    s.anchor = std::clamp(anchor, from, to) - from;
    if (auto c = caret_rectangle()) s.cursor_rect = *c;
  }
  s.text = text;
  return framework::answer_input_method(query, s).value_or(Surface::inputMethodQuery(query));
}

}  // namespace kova::editor_view
