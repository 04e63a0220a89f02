#include "workspace/popovers.h"

#include "components/motion.h"
#include "editing/link_edit.h"
#include "editor_view/kova_mark.h"
#include "framework/overlay.h"
#include "framework/window.h"
#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"
#include "kova_mark/parse.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace ep = editor_popovers;

size_t toolbar_anchor_slot(PopoverKind kind, size_t inline_count) {
  if (kind == PopoverKind::Link) return inline_count >= kLinkInlineCount ? kToolbarLinkSlot : kToolbarMoreSlot;
  return inline_count >= kTableInlineCount ? kToolbarTableSlot : kToolbarMoreSlot;
}

EditorPopoverState::~EditorPopoverState() {
  subscription.reset();
  // The popover may be sending the event that closes it: it goes once that is over.
  if (frame) {
    frame->close_popover();
  } else if (popover) {
    popover->hide();
    popover->deleteLater();
  }
}

// ---- the host steps ----

PopoverSteps default_popover_steps() {
  PopoverSteps s;
  s.link_at_selection = [](host::DocumentHost& host) { return host.link_at_selection(); };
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

// ---- the workspace's side ----

void Workspace::close_editor_popover(bool refocus) {
  if (!model_.editor_popover) return;
  model_.editor_popover.reset();
  if (refocus && !model_.home_shown && model_.active_tab < model_.tabs.size()) {
    if (QWidget* view = keyboard_view(model_.active_tab)) view->setFocus();
  }
  model_.notify();
}

void Workspace::show_editor_popover(bool table, std::optional<QPointF> toolbar_point) {
  const PopoverKind kind = table ? PopoverKind::Table : PopoverKind::Link;
  // 1. A second click of the same toolbar control closes it.
  if (toolbar_point && model_.editor_popover && model_.editor_popover->kind == kind) {
    close_editor_popover(true);
    return;
  }
  host::DocumentHost* host = active_document_host();
  if (!host) return;
  // 2. The context, checked again when the popover's event runs.
  auto state = std::make_unique<EditorPopoverState>();
  state->kind = kind;
  state->target = host;
  if (table) {
    auto identity = host->capture_request();
    if (!identity) {
      set_notice_primary(error_text(identity.error()));
      return;
    }
    state->identity = *identity;
  } else {
    auto link = popover_steps_.link_at_selection(*host);
    if (!link) {
      set_notice_primary(error_text(link.error()));
      return;
    }
    state->identity = link->identity;
    state->link = std::move(*link);
  }
  // 3. Anchor: the toolbar control's cell with the pointer as fallback, else the caret.
  ep::PopoverAnchor anchor;
  if (toolbar_point) {
    const size_t slot = toolbar_anchor_slot(kind, model_.toolbar_inline_count);
    AnchorCell cell = model_.toolbar_anchors[slot];
    if (cell) {
      *model_.popover_anchor = *cell;
    } else {
      model_.popover_anchor->reset();
    }
    anchor = ep::PopoverAnchor::tracked(*toolbar_point, cell);
  } else {
    model_.popover_anchor->reset();
    auto caret = popover_steps_.caret_anchor(*host, window());
    anchor = ep::PopoverAnchor::fixed(caret.value_or(QRectF(kPopoverFallbackPoint, QSizeF(0, 0))));
  }
  if (table) {
    state->popover = EditorPopover::new_table_popover();
  } else {
    state->popover = EditorPopover::new_link_popover(state->link->label, state->link->address, state->link->existing);
  }
  state->popover->set_anchor(std::move(anchor));
  // 4. Shown with the focus (table: its own; link: the text field), in place of any other.
  present_editor_popover(std::move(state), table);
}

void Workspace::present_editor_popover(std::unique_ptr<EditorPopoverState> state, bool focus_popover) {
  // The shown one goes first, so that the new one is the only one listening to presses.
  model_.editor_popover.reset();
  EditorPopover* popover = state->popover.data();
  QPointer<Workspace> weak(this);
  state->subscription = popover->events.subscribe(this, [weak, popover](const EditorPopoverEvent& e) {
    if (weak) weak->on_editor_popover_event(popover, e);
  });
  state->frame = popover->open_in(this, components::motion::reduce_motion());
  if (focus_popover) {
    popover->setFocus(Qt::OtherFocusReason);
  } else if (state->link && !state->link->existing && !state->link->label.empty()) {
    // A new link over selected text: the selection is the text, what comes next is the address.
    popover->url_field()->setFocus(Qt::OtherFocusReason);
  } else {
    popover->link_text_field()->setFocus(Qt::OtherFocusReason);
  }
  model_.editor_popover = std::move(state);
  model_.notice_progress.reset();
  model_.notify();
}

bool Workspace::open_quick_insert_link(host::DocumentHost& host, const host::QuickInsertRequest& request,
                                       const link_edit::LinkSelection& context) {
  auto at = popover_steps_.caret_anchor(host, window());
  if (!at) return false;
  auto state = std::make_unique<EditorPopoverState>();
  state->kind = PopoverKind::Link;
  state->target = &host;
  state->identity = request.identity;
  host::LinkContext link;
  link.label = context.text;
  link.address = context.destination;
  link.existing = context.is_link;
  link.source_range = context.node_range;
  link.identity = request.identity;
  link.request = context;
  state->link = std::move(link);
  state->quick_insert = request;
  model_.popover_anchor->reset();
  state->popover = EditorPopover::new_link_popover(context.text, context.destination, context.is_link);
  state->popover->set_anchor(ep::PopoverAnchor::fixed(*at));
  present_editor_popover(std::move(state), false);
  return true;
}

void Workspace::check_quick_insert_popover(host::DocumentHost& host) {
  const auto& state = model_.editor_popover;
  if (!state || !state->quick_insert || state->target.data() != &host) return;
  if (!host.quick_insert_context_valid(*state->quick_insert)) close_editor_popover(false);
}

void Workspace::on_editor_popover_event(EditorPopover* popover, const EditorPopoverEvent& event) {
  // Only the popover shown now is heard.
  if (!model_.editor_popover || model_.editor_popover->popover.data() != popover) return;
  EditorPopoverState& state = *model_.editor_popover;
  host::DocumentHost* target = state.target.data();
  const bool current = target && target == active_document_host();
  if (std::holds_alternative<ep::Dismiss>(event)) {
    model_.editor_popover.reset();
    if (current) {
      if (QWidget* view = keyboard_view(model_.active_tab)) view->setFocus();
    }
    model_.notify();
    return;
  }
  const std::string_view language = i18n::interface_language();
  // Another document became the active one under the open popover: nothing is written.
  if (!current) {
    popover->set_error(i18n::edit_error_text(language, EditWindowError::stale()));
    model_.notify();
    return;
  }
  // A quick-insert popover whose trigger has gone closes without writing anything.
  if (state.quick_insert && !target->quick_insert_context_valid(*state.quick_insert)) {
    close_editor_popover(true);
    return;
  }
  host::EditStatus applied = EditWindowError::stale();
  if (const auto* link = std::get_if<ep::ApplyLink>(&event)) {
    if (state.link) applied = popover_steps_.apply_link(*target, *state.link, host::LinkEdit{link->text, link->url});
  } else if (std::holds_alternative<ep::RemoveLink>(event)) {
    if (state.link) applied = popover_steps_.apply_link(*target, *state.link, std::nullopt);
  } else if (const auto* size = std::get_if<ep::InsertTable>(&event)) {
    applied = popover_steps_.insert_table(*target, state.identity, size->rows, size->columns);
  }
  if (applied) {
    model_.editor_popover.reset();
    if (QWidget* view = keyboard_view(model_.active_tab)) view->setFocus();
  } else {
    popover->set_error(i18n::localized_error_text(language, applied.error()));
  }
  model_.notify();
}

}  // namespace kova::workspace
