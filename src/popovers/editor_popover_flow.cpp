/*
 * Opens, replaces and closes a window's single link or table popover and turns its events into
 * document edits. Opening captures the target document and a request identity in a state record,
 * builds the view from it, and hands both to `present_editor_popover`, which subscribes, opens the
 * frame, sets the focus and stores the record in the host. Events are then checked against that
 * stored record: its popover, its document, and any quick-insert trigger must still match before
 * an edit step runs. Destroying the record is what takes the popover down, so each closing path
 * comes down to resetting it.
 */
#include "popovers/editor_popover_flow.h"

#include "components/motion.h"
#include "framework/overlay.h"
#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"

namespace kova::editor_popovers {

// With 12 entries inline, for example, the link (threshold 9) gets its own slot 4, while the table
// (threshold 16) falls back to slot 5.
size_t toolbar_anchor_slot(PopoverKind kind, size_t inline_count) {
  if (kind == PopoverKind::Link) return inline_count >= kLinkInlineCount ? kToolbarLinkSlot : kToolbarMoreSlot;
  return inline_count >= kTableInlineCount ? kToolbarTableSlot : kToolbarMoreSlot;
}

EditorPopoverState::~EditorPopoverState() {
  // Unsubscribing comes first, so nothing the popover sends while closing reaches the event
  // handler.
  subscription.reset();
  // The popover may be sending the event that closes it: it goes once that is over.
  if (frame) {
    frame->close_popover();
  } else if (popover) {
    // Without a frame the view has to be disposed of here; `deleteLater` defers the destruction to
    // the event loop, whereas a plain delete could destroy the sender in the middle of its call.
    popover->hide();
    popover->deleteLater();
  }
}

// ---- the host steps ----

PopoverSteps default_popover_steps() {
  PopoverSteps s;
  s.link_at_selection = [](host::DocumentHost& host) { return host.link_at_selection(); };
  // Gives a rectangle one pixel wide and one line high, its corner mapped from the view to the
  // window. Fractions are cut before mapping: x 10.7 counts as 10. No cached caret, a view that is
  // not a widget or is hidden, or a null window gives nullopt, and each caller decides what that
  // means.
  s.caret_anchor = [](host::DocumentHost& host, QWidget* window) -> std::optional<QRectF> {
    auto rect = host.primary().caret_rect_cached();
    auto* view = dynamic_cast<QWidget*>(&host.primary());
    if (!rect || !view || !window || !view->isVisible()) return std::nullopt;
    const QPoint top = view->mapTo(window, QPoint(static_cast<int>(rect->x), static_cast<int>(rect->top)));
    return QRectF(top, QSizeF(1, rect->line_height));
  };
  s.apply_link = [](host::DocumentHost& host, const host::LinkContext& context,
                    const std::optional<host::LinkEdit>& edit) { return host.apply_link_edit(context, edit); };
  s.insert_table = [](host::DocumentHost& host, const host::RequestIdentity& identity, uint64_t rows,
                      uint64_t columns) { return host.insert_table(identity, rows, columns); };
  return s;
}

// ---- the window's side ----

namespace {

void on_editor_popover_event(EditorPopoverHost& h, EditorPopover* popover, const EditorPopoverEvent& event);

// Takes ownership of `state`, whose `popover` must be set and already anchored. Until the record
// is stored near the end, the host has none, so an event sent during opening or focusing is
// dropped by the handler's first check.
void present_editor_popover(EditorPopoverHost& h, std::unique_ptr<EditorPopoverState> state, bool focus_popover) {
  // The shown one goes first, so that the new one is the only one listening to presses.
  h.popover_state().reset();
  EditorPopover* popover = state->popover.data();
  QWidget* owner = h.popover_owner();
  QPointer<QWidget> weak(owner);
  EditorPopoverHost* host = &h;
  state->subscription = popover->events.subscribe(owner, [weak, host, popover](const EditorPopoverEvent& e) {
    if (weak) on_editor_popover_event(*host, popover, e);
  });
  state->frame = popover->open_in(owner, components::motion::reduce_motion());
  if (focus_popover) {
    popover->setFocus(Qt::OtherFocusReason);
  } else if (state->link && (state->link->existing || !state->link->label.empty())) {
    // An existing link, or a new one over selected text: the text is there already, what comes
    // next is the address.
    popover->url_field()->setFocus(Qt::OtherFocusReason);
  } else {
    popover->link_text_field()->setFocus(Qt::OtherFocusReason);
  }
  h.popover_state() = std::move(state);
  h.popover_shown();
  h.services().redraw();
}

void on_editor_popover_event(EditorPopoverHost& h, EditorPopover* popover, const EditorPopoverEvent& event) {
  // A reference to the host's own pointer: resetting it empties the window's record and leaves
  // `state` below dangling, so `state` must not be read after a reset.
  auto& shown = h.popover_state();
  // Only the popover shown now is heard.
  if (!shown || shown->popover.data() != popover) return;
  EditorPopoverState& state = *shown;
  host::DocumentHost* target = state.target.data();
  // False both when the document was destroyed, which nulls the `QPointer`, and when a different
  // one is active.
  const bool current = target && target == h.services().active_document();
  if (std::holds_alternative<Dismiss>(event)) {
    // Dismissing works even when the document is no longer current; only the return of focus
    // depends on that.
    shown.reset();
    if (current) h.focus_document();
    h.services().redraw();
    return;
  }
  const std::string_view language = i18n::interface_language();
  // Another document became the active one under the open popover: nothing is written.
  if (!current) {
    popover->set_error(i18n::edit_error_text(language, EditWindowError::stale()));
    h.services().redraw();
    return;
  }
  // A quick-insert popover whose trigger has gone closes without writing anything.
  if (state.quick_insert && !target->quick_insert_context_valid(*state.quick_insert)) {
    close_editor_popover(h, true);
    return;
  }
  const PopoverSteps& steps = h.popover_steps();
  // Starts as a failure, so a link event on a record without a link context shows an error instead
  // of closing as if it had been applied.
  host::EditStatus applied = EditWindowError::stale();
  if (const auto* link = std::get_if<ApplyLink>(&event)) {
    if (state.link) applied = steps.apply_link(*target, *state.link, host::LinkEdit{link->text, link->url});
  } else if (std::holds_alternative<RemoveLink>(event)) {
    // The same step as applying, with nullopt as the edit to mean removal.
    if (state.link) applied = steps.apply_link(*target, *state.link, std::nullopt);
  } else if (const auto* size = std::get_if<InsertTable>(&event)) {
    applied = steps.insert_table(*target, state.identity, size->rows, size->columns);
  }
  if (applied) {
    shown.reset();
    h.focus_document();
  } else {
    // On failure the record stays, so the popover remains open with its fields and the user can
    // try again.
    popover->set_error(i18n::localized_error_text(language, applied.error()));
  }
  h.services().redraw();
}

}  // namespace

void close_editor_popover(EditorPopoverHost& h, bool refocus) {
  if (!h.popover_state()) return;
  h.popover_state().reset();
  if (refocus && h.document_shown()) h.focus_document();
  h.services().redraw();
}

void show_editor_popover(EditorPopoverHost& h, bool table, std::optional<QPointF> toolbar_point) {
  // Only a toolbar click on the same kind toggles. A link click over an open table popover
  // replaces it, and a call without a point opens a fresh popover even if the same kind shows.
  const PopoverKind kind = table ? PopoverKind::Table : PopoverKind::Link;
  // A second click of the same toolbar control closes it.
  if (toolbar_point && h.popover_state() && h.popover_state()->kind == kind) {
    close_editor_popover(h, true);
    return;
  }
  // This return and the refusals below come before anything is replaced, so a popover already open
  // stays as it was.
  host::DocumentHost* host = h.services().active_document();
  if (!host) return;
  // The context, checked again when the popover's event runs.
  auto state = std::make_unique<EditorPopoverState>();
  state->kind = kind;
  state->target = host;
  if (table) {
    auto identity = host->capture_request();
    if (!identity) {
      h.show_refusal(identity.error());
      return;
    }
    state->identity = *identity;
  } else {
    auto link = h.popover_steps().link_at_selection(*host);
    if (!link) {
      h.show_refusal(link.error());
      return;
    }
    // The identity is copied before the next line moves the link context out.
    state->identity = link->identity;
    state->link = std::move(*link);
  }
  // Anchor: the toolbar control's cell with the pointer as fallback, else the caret.
  PopoverAnchor anchor;
  // This shared cell is written through without a check, so the host must supply one; the
  // toolbar's cell may be null.
  const BoundsCell shown_at = h.popover_anchor();
  if (toolbar_point) {
    BoundsCell cell = h.toolbar_anchor(kind);
    if (cell) {
      *shown_at = *cell;
    } else {
      shown_at->reset();
    }
    anchor = PopoverAnchor::tracked(*toolbar_point, cell);
  } else {
    shown_at->reset();
    auto caret = h.popover_steps().caret_anchor(*host, h.popover_owner()->window());
    // With no caret the anchor becomes an empty rectangle at (24, 110).
    anchor = PopoverAnchor::fixed(caret.value_or(QRectF(kPopoverFallbackPoint, QSizeF(0, 0))));
  }
  if (table) {
    state->popover = EditorPopover::new_table_popover();
  } else {
    state->popover = EditorPopover::new_link_popover(state->link->label, state->link->address, state->link->existing);
  }
  // Has to precede presenting, because `open_in` places the popover from its anchor.
  state->popover->set_anchor(std::move(anchor));
  // Shown with the focus (table: its own; link: the text field), in place of any other.
  present_editor_popover(h, std::move(state), table);
}

bool open_quick_insert_link(EditorPopoverHost& h, host::DocumentHost& document, const host::QuickInsertRequest& request,
                            const link_edit::LinkSelection& context) {
  // Checked before any state changes: without a caret the call returns false and an open popover
  // is untouched.
  auto at = h.popover_steps().caret_anchor(document, h.popover_owner()->window());
  if (!at) return false;
  auto state = std::make_unique<EditorPopoverState>();
  state->kind = PopoverKind::Link;
  state->target = &document;
  state->identity = request.identity;
  // The context is assembled from the caller's selection rather than read through
  // `link_at_selection`, and carries the request's identity, so applying it later refers to the
  // moment of that request.
  host::LinkContext link;
  link.label = context.text;
  link.address = context.destination;
  link.existing = context.is_link;
  link.source_range = context.node_range;
  link.identity = request.identity;
  link.request = context;
  state->link = std::move(link);
  state->quick_insert = request;
  h.popover_anchor()->reset();
  state->popover = EditorPopover::new_link_popover(context.text, context.destination, context.is_link);
  state->popover->set_anchor(PopoverAnchor::fixed(*at));
  present_editor_popover(h, std::move(state), false);
  return true;
}

void check_quick_insert_popover(EditorPopoverHost& h, host::DocumentHost& document) {
  const auto& state = h.popover_state();
  if (!state || !state->quick_insert || state->target.data() != &document) return;
  // Passing false leaves the keyboard focus alone, unlike the same check in the event handler,
  // which hands it back to the document.
  if (!document.quick_insert_context_valid(*state->quick_insert)) close_editor_popover(h, false);
}

}  // namespace kova::editor_popovers
