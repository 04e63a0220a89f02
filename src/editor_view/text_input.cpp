#include "common/utf8_char.h"
#include "editor_view/kova_mark.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "document_render/paint.h"
#include "document_render/render.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "editor_view/command_layer.h"
#include "editing/commands.h"
#include "editor_view/emoji_trigger.h"
#include "editor_view/revealed.h"
#include "editor_view/table_clipboard.h"
#include "kova_mark/dialect.h"
#include "kova_mark/table_inline.h"
#include "editor_view/view_helpers.h"
#include "framework/input_method.h"
#include "framework/keyboard.h"
#include "text_layout/navigation.h"

namespace kova::editor_view {

using host::EditStatus;
using host::Replacement;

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
  // Behind input that still waits while the host holds nothing, text follows that input.
  const bool after_move = r_.queue_after_move && host_holds();
  r_.queued.push_back(
      {text, at, {}, r_.queued_keys() || r_.queue_at_caret || after_move || !host_holds(), after_move});
  if (!host_holds()) schedule_key_replay();
  return true;
}

void KovaMark::replace_text_in_range(Range16 range, std::string text, Range16 selected, bool mark) {
  auto& p = r_.projection;
  if (!p.window_model || p.read_only) return;
  // A window the host holds (an edit handed over, an undo, a window on its way) takes typed
  // and committed text later, in order; marked text has nothing to wait for.
  if (!mark && !r_.composition && !p.marked && (r_.host_ahead() || r_.host_busy || !r_.queued.empty())) {
    if (!text.empty()) (void)queue_if_held(text);
    return;
  }
  if (!mark) r_.queue_after_move = false;
  // A caret moved since the last layout (Ctrl+Home right after an edit) stands where the new
  // layout draws it before the text goes in.
  if (((r_.snap_caret_pending && semantic_editing()) || r_.pending_caret_placement) && !mark && !r_.composition &&
      !p.marked)
    ensure_layout();
  const host::WindowModel& model = *p.window_model;
  const uint64_t ws = model.identity.window_start;
  const bool semantic = semantic_editing();
  const bool rich = semantic;  // no nested draft editors yet
  CommandLayer& layer = *layer_;
  // A list marker followed by the space being typed becomes list structure.
  if (text == " " && !mark && !range && !p.marked && !p.object_draft_open && !r_.composition && rich) {
    if (auto answer = layer.marker_space_edit(model, p.anchor, p.head)) {
      if (!*answer) return emit_status(answer->error());
      // Typed right after the marker, before its edit is confirmed: the space waits for it
      // rather than going in as a plain space.
      if (!p.edit_history.empty() && !p.marked && !p.pointer_active && !p.object_draft_open &&
          p.status != host::ProjectionStatus::WaitingForHost && hold_text_for_commit(text))
        return;
      auto st = commit_popover_edit(std::move(**answer));
      // While earlier typing is still on its way the marker stays as typed; the space is not lost.
      if (st || st.error().kind != EditWindowError::Kind::Busy) {
        if (!st) emit_status(st.error());
        return;
      }
    }
  }
  // Text after an object that closes the window goes in after it, as its own block.
  if (semantic && p.anchor == p.head && p.head >= ws + model.length() && layer.last_block_object(model)) {
    if (mark || r_.composition) return set_composition(range, std::move(text), selected, mark);
    const std::string typed = text;
    run_edit_command(host::cmd::InsertText{std::move(text)});
    // The trigger is tested where the character landed, in the block it now starts.
    const auto& now = r_.projection;
    if (now.anchor == now.head && now.window_model && now.window_model->text && now.head >= typed.size() &&
        now.head - typed.size() >= now.window_model->identity.window_start) {
      const uint64_t end = now.head - now.window_model->identity.window_start;
      const uint64_t start = end - typed.size();
      if (end <= now.window_model->text->size() && now.window_model->text->compare(start, typed.size(), typed) == 0 &&
          quick_insert_trigger_typed(start, start, typed, false))
        open_quick_insert_at(start, end, typed);
    }
    return;
  }
  // Over a range of table cells typed text goes through the command path, which keeps the
  // table's rows and columns.
  if (r_.cell_selection && r_.cell_selection->identity == model.identity && !mark && !r_.composition)
    return run_edit_command(host::cmd::InsertText{std::move(text)});
  if (mark && text.empty() && !p.marked && !r_.composition) return;  // nothing marked to remove
  if (!mark && !range && !r_.composition && !p.marked) trim_selection_after_closing_object();
  const auto sel = local_selection();
  if (r_.composition || (mark && !p.marked_range && sel && sel->first != sel->second) || !sel) {
    set_composition(range, std::move(text), selected, mark);
    return;
  }
  const std::string& wtext = *model.text;
  std::pair<uint64_t, uint64_t> rep = range ? utf16_range_to_bytes(wtext, range->first, range->second)
                                            : p.marked_range.value_or(*sel);
  if (rep.second < rep.first) return emit_status(EditWindowError::range());
  // Text typed on the formula line that Enter opened goes onto that line.
  if (formula_line_pending() && !mark && !p.marked && rep.first == rep.second && ws + rep.first == p.head &&
      !text.empty())
    text = std::string(commands::line_ending_near(wtext, rep.first)) + text;
  if (!mark) r_.pending_formula_line.reset();
  // The third backtick at a line start completes a fenced code block around the caret.
  if (text == "`" && !mark && !p.marked && !p.object_draft_open && rich && rep.first == rep.second &&
      sel->first == sel->second && sel->first == rep.first) {
    if (auto answer = layer.complete_fence_on_type(model, rep.first, default_code_block_language())) {
      ++r_.edit_counter;
      if (!*answer) return emit_status(answer->error());
      std::optional<ViewRecord::FreshFence> fresh;
      if (const auto& plan = **answer; plan.edits.size() == 1 && plan.anchor == plan.head) {
        // The inserted text is the third backtick, the language and the line break.
        const std::string& t = plan.edits.front().text;
        const uint64_t lang = t.find_first_of("\r\n");
        if (!t.empty() && t.front() == '`' && lang != std::string::npos)
          fresh = ViewRecord::FreshFence{plan.edits.front().start + 1, plan.edits.front().start + lang, plan.head};
      }
      if (auto st = commit_object_draft(std::move(**answer), group_label(model.identity, "code-block", r_.edit_counter));
          !st)
        return emit_status(st.error());
      r_.fresh_fence = fresh;
      return;
    }
  }
  if (!mark && !range && !p.marked && !r_.composition && fresh_fence_text(text)) return;
  if (!text.empty() && mark && !p.marked_range) p.mark_snapshot = capture_marks(model, rep.first);
  std::optional<std::vector<host::InlineTemplate>> restore;
  if (p.marked_range && *p.marked_range == rep && text.empty() && p.mark_snapshot &&
      p.mark_snapshot->start == rep.first) {
    restore = p.mark_snapshot->marks;
    for (auto& t : *restore)
      for (uint64_t* x : {&t.from_byte, &t.open_end_byte, &t.close_start_byte, &t.to_byte}) *x += ws;
  }
  // Where the range lies: a semantic HTML table's cell, a pipe-table cell, a fenced code block
  // inside containers whose lines carry a prefix.
  bool in_html_cell = false, in_pipe_cell = false;
  std::string code_prefix;
  if (semantic && model.parsed) {
    const auto* a_cell = node_at(*model.parsed, rep.first);
    in_html_cell = a_cell && a_cell == node_at(*model.parsed, rep.second);
    in_pipe_cell = !in_html_cell && table_inline::range_in_cell(*model.parsed, rep.first, rep.second);
    code_prefix = layer.code_content_prefix(model, rep.first, rep.second);
  }
  // Typed text never goes into a rule, a formula's fence or a comment the view draws whole;
  // beside a rule or a comment it starts a paragraph of its own.
  std::optional<uint64_t> caret_in_typed;
  if (semantic && model.parsed && !mark && !p.marked && !r_.composition && rep.first == rep.second &&
      !in_html_cell && !in_pipe_cell && code_prefix.empty()) {
    if (auto beside = selected ? std::nullopt : commands::typing_beside_object(*model.parsed, ws + rep.first, text)) {
      text = std::move(beside->first);
      caret_in_typed = beside->second;
    } else if (!commands::typing_keeps_objects(*model.parsed, ws + rep.first, text)) {
      return;
    }
  }
  const std::string typed = text;
  const bool opens_quick_insert = quick_insert_trigger_typed(rep.first, rep.second, typed, mark);
  auto shape = [&](std::string_view piece) -> host::EditResult<std::string> {
    if (in_html_cell) return layer.build_replacement(model, rep.first, rep.second, std::string(piece));
    if (in_pipe_cell) return table_inline::escape_pipes(wtext, rep.first, piece);
    if (!code_prefix.empty() && piece.find('\n') != std::string_view::npos) {
      std::string out;
      for (char c : piece) {
        out += c;
        if (c == '\n') out += code_prefix;
      }
      return out;
    }
    return std::string(piece);
  };
  auto shaped = shape(typed);
  if (!shaped) return emit_status(shaped.error());
  text = std::move(*shaped);
  uint64_t anchor = 0, head = 0;
  if (selected) {
    // Each end inside the typed text maps to the same place in the text as inserted.
    const auto bytes = utf16_range_to_bytes(typed, selected->first, selected->second);
    auto inserted_prefix = [&](uint64_t n) -> uint64_t {
      auto piece = shape(std::string_view(typed).substr(0, n));
      return piece ? piece->size() : n;
    };
    anchor = ws + rep.first + inserted_prefix(bytes.first);
    head = ws + rep.first + inserted_prefix(bytes.second);
  } else {
    anchor = head = ws + rep.first + caret_in_typed.value_or(text.size());
  }
  std::vector<Replacement> edits{{std::move(text), ws + rep.first, ws + rep.second}};
  if (in_html_cell && typed.size() <= session_window::group_bytes()) {
    if (auto st = layer.check_html_integrity(model, edits); !st) return emit_status(st.error());
  }
  // The caret stays before the blank that keeps the cell's closing pipe a pipe.
  const bool padded = in_pipe_cell && table_inline::pad_closing_pipe(wtext, rep.first, rep.second, edits.front().text);
  const uint64_t inserted = edits.front().text.size() - (padded ? 1 : 0);
  const std::string label = group_label(model.identity, "typing", r_.edit_counter);
  host::EditPlan plan{std::move(edits), std::move(restore), anchor, head};
  uint64_t moved = 0;
  if (semantic) moved = layer.edits_inside_block(model, plan);
  const uint64_t start = rep.first + moved;
  const bool was_marked = p.marked;
  // Marked text stays in the window: it is never handed over.
  if (auto st = commit_edit(std::move(plan.edits), plan.anchor, plan.head, label, !mark, std::move(plan.restore_marks));
      !st)
    return emit_status(st.error());
  r_.goal_x.reset();  // the caret moved with the text: vertical moves start from it
  if (mark && inserted > 0) {
    p.marked = true;
    if (!p.reveal_pin) p.reveal_pin = start;
    p.marked_range = std::pair{start, start + inserted};
  } else {
    clear_marks();
  }
  if (mark) close_completion();
  if (was_marked != p.marked) send(host::ev::CompositionChanged{identity(), static_cast<uint8_t>(p.marked ? 1 : 0)});
  if (!p.marked) {
    p.mark_snapshot.reset();
    update_emoji_trigger();
    if (opens_quick_insert && !r_.composition) open_quick_insert_at(start, start + inserted, typed);
  }
  update_changed();
}

EditStatus KovaMark::commit_edit(std::vector<Replacement> edits, uint64_t anchor, uint64_t head,
                                 const std::string& label, bool allow_handover,
                                 std::optional<std::vector<host::InlineTemplate>> restore) {
  auto& p = r_.projection;
  const auto& id = p.window_model->identity;
  // A replacement by the same bytes changes nothing: the session would commit nothing and
  // never confirm the group (an input method committing exactly its marked text does this).
  std::erase_if(edits, [&](const Replacement& e) {
    if (e.start < id.window_start || e.end > id.window_end || e.end < e.start) return false;
    const std::string& text = *p.window_model->text;
    return e.text.size() == e.end - e.start &&
           text.compare(e.start - id.window_start, e.end - e.start, e.text) == 0;
  });
  const auto length = length_after_edits(p.window_model->length(), edits);
  const bool inside = std::all_of(edits.begin(), edits.end(), [&](const Replacement& e) {
    return e.start >= id.window_start && e.end <= id.window_end;
  });
  EditStatus st;
  if (allow_handover && (!inside || view::exceeds_group_bytes(length)))
    st = host::plan_local_edit(p, std::move(edits), anchor, head, label, std::move(restore));
  else
    st = host::apply_local_edit(p, std::move(edits), anchor, head, label, std::move(restore));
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
    const std::string label = group_label(p.window_model->identity, "composition", r_.edit_counter);
    EditStatus st;
    auto cells = table_clipboard::apply_cell_command(*p.window_model, r_.cell_selection, host::cmd::InsertText{c.text});
    if (cells) {
      // Over selected cells the text goes into the first one and empties the others.
      if (!*cells) return cells->error();
      st = commit_edit(std::move((*cells)->edits), (*cells)->anchor, (*cells)->head, label, true,
                       std::move((*cells)->restore_marks));
    } else if (maps) {
      // The committed text goes through the command layer, as typing a selection over would.
      auto plan = layer_->apply_command(*p.window_model, c.saved_anchor, c.saved_head,
                                        host::cmd::InsertText{c.text}, semantic_editing());
      if (!plan) return plan.error();
      st = commit_edit(std::move(plan->edits), plan->anchor, plan->head, label, true, std::move(plan->restore_marks));
    } else {
      const uint64_t caret = lo + c.text.size();
      st = host::plan_local_edit(p, {{c.text, lo, hi}}, caret, caret, label, std::nullopt);
      if (st) finish_edit_group();
    }
    if (!st) return st.error();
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

// ---- A fence just typed ----

namespace {

bool language_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' || c == '+' ||
         c == '-' || c == '.' || c == '_';
}

}  // namespace

const ViewRecord::FreshFence* KovaMark::fresh_fence() const {
  const auto& f = r_.fresh_fence;
  const auto& p = r_.projection;
  if (!f || !p.window_model || !p.window_model->text || p.anchor != p.head || p.head != f->caret) return nullptr;
  const uint64_t ws = p.window_model->identity.window_start;
  const std::string& t = *p.window_model->text;
  if (f->language_start < ws + 3 || f->caret > ws + t.size()) return nullptr;
  const uint64_t ls = f->language_start - ws, le = f->language_end - ws, c = f->caret - ws;
  // Still the fence as made: backticks, the info string, a line break, the lines' prefix and an
  // empty content line.
  if (t.compare(ls - 3, 3, "```") != 0) return nullptr;
  for (uint64_t i = ls; i < le; ++i)
    if (!language_byte(t[i])) return nullptr;
  uint64_t i = le;
  if (i < c && t[i] == '\r') ++i;
  if (i >= c || t[i] != '\n') return nullptr;
  for (++i; i < c; ++i)
    if (t[i] != ' ' && t[i] != '\t' && t[i] != '>') return nullptr;
  if (c < t.size() && t[c] != '\n' && t[c] != '\r') return nullptr;
  return &*f;
}

bool KovaMark::fresh_fence_text(const std::string& text) {
  const auto* f = fresh_fence();
  if (!f) {
    r_.fresh_fence.reset();
    return false;
  }
  const bool letters = !text.empty() && std::all_of(text.begin(), text.end(), language_byte);
  const uint64_t kept = f->typed ? f->language_end - f->language_start : 0;
  if (!letters || kept + text.size() > 32) {
    // Anything else is the block's first code.
    r_.fresh_fence.reset();
    return false;
  }
  auto& p = r_.projection;
  const uint64_t ws = p.window_model->identity.window_start;
  std::string language = p.window_model->text->substr(f->language_start - ws, kept) + text;
  const int64_t grow = static_cast<int64_t>(language.size()) - static_cast<int64_t>(f->language_end - f->language_start);
  ViewRecord::FreshFence next{f->language_start, f->language_start + language.size(), f->caret + grow, true};
  return commit_fresh_fence(Replacement{std::move(language), f->language_start, f->language_end}, next);
}

// One typing edit of a fresh fence's language; the fence stays fresh while the edit is taken.
bool KovaMark::commit_fresh_fence(Replacement edit, const ViewRecord::FreshFence& next) {
  ++r_.edit_counter;
  const auto& identity = r_.projection.window_model->identity;
  if (auto st = commit_edit({std::move(edit)}, next.caret, next.caret, group_label(identity, "typing", r_.edit_counter),
                            true);
      !st) {
    r_.fresh_fence.reset();
    emit_status(st.error());
    return true;
  }
  r_.fresh_fence = next;
  update_changed();
  return true;
}

bool KovaMark::fresh_fence_backspace() {
  const auto* f = fresh_fence();
  if (!f || !f->typed || f->language_end == f->language_start) {
    r_.fresh_fence.reset();
    return false;
  }
  ViewRecord::FreshFence next{f->language_start, f->language_end - 1, f->caret - 1, true};
  return commit_fresh_fence(Replacement{std::string(), f->language_end - 1, f->language_end}, next);
}

// ---- Keys and the input method ----

void KovaMark::keyPressEvent(QKeyEvent* event) {
  // The full view's keys: zoom, reset and close.
  if (object_editor_ && object_editor_->preview_shown && preview_key_down(event->key())) return event->accept();
  const auto mods = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
  // Without the application's dispatcher in front (a bare window), a bound key runs its action
  // here through the same keymap; a key no handler takes goes on as typing. With it, the key
  // was offered already.
  if (!framework::App::get().key_dispatcher()) {
    const framework::ContextStack stack = framework::context_stack(this);
    for (const auto& stroke : framework::candidate_keystrokes(event)) {
      const framework::KeyMatch m = framework::App::get().keymap().match({stroke}, stack);
      if (!m.binding) continue;
      if (run_key_action(m.binding->action)) return event->accept();
      break;
    }
  }
  const QString text = event->text();
  const auto points = text.toUcs4();
  // Every character a keyboard sends is text, format characters too (a zero-width joiner, a
  // direction mark, a soft hyphen): only control characters other than tab and line breaks are not.
  const bool printable = !points.isEmpty() && std::all_of(points.begin(), points.end(), [](char32_t c) {
    return QChar::category(c) != QChar::Other_Control || c == U'\t' || c == U'\r' || c == U'\n';
  });
  // Alt and a letter opens a menu or runs a binding; dropped when none takes it, it types nothing.
  if (printable && framework::modifiers_type_text(mods)) {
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
    // The candidate window goes under the caret inside the pre-edit.
    if (auto at = caret_metrics(r_.composition->selected_end)) s.cursor_rect = QRectF(at->x, at->y, at->width, at->height);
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
    if (from > 0) from = utf8::start_at_or_after(w, from);
    to = utf8::start_at_or_after(w, to);
    text = std::string_view(w).substr(from, to - from);
    s.cursor = head - from;
    s.anchor = std::clamp(anchor, from, to) - from;
    if (auto c = caret_rectangle()) s.cursor_rect = *c;
  }
  s.text = text;
  return framework::answer_input_method(query, s).value_or(Surface::inputMethodQuery(query));
}

}  // namespace kova::editor_view
