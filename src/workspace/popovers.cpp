#include "workspace/popovers.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "editor_view/kova_mark.h"
#include "framework/element.h"
#include "framework/window.h"
#include "i18n/failure_text.h"
#include "i18n/toolbar_i18n.h"
#include "kova_mark/parse.h"
#include "themes/transition.h"
#include "components/text_field_view.h"
#include "components/widgets.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace tf = components::text_field;
namespace uc = components;

size_t toolbar_anchor_slot(PopoverKind kind, size_t inline_count) {
  if (kind == PopoverKind::Link) return inline_count >= kLinkInlineCount ? kToolbarLinkSlot : kToolbarMoreSlot;
  return inline_count >= kTableInlineCount ? kToolbarTableSlot : kToolbarMoreSlot;
}

// ---- the popover view ----

EditorPopover::EditorPopover(PopoverKind kind, PopoverAnchor anchor, QWidget* parent)
    : QWidget(parent), kind_(kind), anchor_(std::move(anchor)) {
  framework::set_element_id(this, kind == PopoverKind::Link ? "link-popover" : "table-popover");
  setFocusPolicy(Qt::StrongFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 8, 10, 8);
  column->setSpacing(6);
  if (kind == PopoverKind::Link) {
    text_field_ = new tf::TextFieldView({}, this);
    framework::set_element_id(text_field_, "link-text");
    url_field_ = new tf::TextFieldView("https://example.com", this);
    framework::set_element_id(url_field_, "link-url");
    column->addWidget(text_field_);
    column->addWidget(url_field_);
    for (auto* f : {text_field_, url_field_}) {
      field_events_.push_back(f->field().events.subscribe(this, [this](const tf::TextFieldEvent& e) {
        if (e.kind == tf::TextFieldEvent::Submit) apply();
        if (e.kind == tf::TextFieldEvent::Cancel) events.send(PopoverDismiss{});
      }));
    }
  }
  error_label_ = new uc::TruncatedLabel("", this);
  framework::set_element_id(error_label_, "popover-error");
  error_label_->hide();
  column->addWidget(error_label_);
  // Where it opens: below the toolbar button, or at the point.
  QPointF at;
  if (const auto* point = std::get_if<PointAnchor>(&anchor_)) {
    at = point->point;
  } else {
    const auto& toolbar = std::get<ToolbarAnchor>(anchor_);
    at = toolbar.cell && *toolbar.cell ? (*toolbar.cell)->bottomLeft() : toolbar.click;
  }
  resize(kind == PopoverKind::Link ? 320 : 220, sizeHint().height());
  move(at.toPoint());
}

std::unique_ptr<EditorPopover> EditorPopover::new_link_popover(PopoverAnchor anchor, const std::string& text,
                                                               const std::string& url, QWidget* parent) {
  auto popover = std::make_unique<EditorPopover>(PopoverKind::Link, std::move(anchor), parent);
  popover->text_field_->field().set_text(text);
  popover->url_field_->field().set_text(url);
  return popover;
}

void EditorPopover::set_error(std::string text) {
  error_ = std::move(text);
  error_label_->set_text(error_);
  error_label_->setVisible(!error_.empty());
  if (text_field_) text_field_->field().set_invalid(!error_.empty());
  resize(width(), sizeHint().height());
  update();
}

void EditorPopover::apply() {
  if (kind_ == PopoverKind::Table) {
    events.send(size_);
    return;
  }
  const std::string url = url_field_->field().text();
  events.send(PopoverApplyLink{text_field_->field().text(), url.empty() ? std::nullopt : std::optional(url)});
}

void EditorPopover::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    events.send(PopoverDismiss{});
  } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    apply();
  } else {
    QWidget::keyPressEvent(event);
  }
}

void EditorPopover::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  uc::paint_box(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, color::to_qcolor(t.surface),
                color::to_qcolor(t.border));
  if (kind_ == PopoverKind::Table) {
    p.setPen(color::to_qcolor(t.foreground));
    p.drawText(QRectF(10, 8, width() - 20, 22), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8("%1 \u00d7 %2").arg(size_.rows).arg(size_.columns));
  }
}

EditorPopoverState::~EditorPopoverState() {
  subscription.reset();
  // The popover may be sending the event that closes it: it goes once that is over.
  if (popover) {
    popover->hide();
    popover->setParent(nullptr);  // out of the window's element tree at once
    popover.release()->deleteLater();
  }
}

// ---- the host steps ----

PopoverSteps default_popover_steps() {
  PopoverSteps s;
  s.link_at_selection = [](host::DocumentHost& host) -> host::EditResult<link_edit::LinkSelection> {
    const auto& p = host.primary().projection();
    if (!p.window_model || !p.window_model->parsed) return EditWindowError::context("window");
    return link_edit::link_at_selection(*p.window_model->parsed, p.anchor, p.head);
  };
  s.caret_anchor = [](host::DocumentHost& host, QWidget* window) -> std::optional<QPointF> {
    auto rect = host.primary().caret_rect_cached();
    auto* view = dynamic_cast<QWidget*>(&host.primary());
    if (!rect || !view || !window) return std::nullopt;
    return QPointF(view->mapTo(window, QPoint(static_cast<int>(rect->x), static_cast<int>(rect->top + rect->line_height))));
  };
  // The link editor writes the link over the request captured when the popover opened: it keeps
  // the selected text, edits a link in place and escapes for the place it writes into.
  s.apply_link = [](host::DocumentHost& host, const host::RequestIdentity& identity,
                    const std::optional<link_edit::LinkSelection>& captured,
                    const PopoverApplyLink& link) -> host::EditStatus {
    return host.run_on_primary_checked(identity, [&](host::HostedView& view) -> host::EditStatus {
      const auto& p = view.projection();
      if (!p.window_model || !p.window_model->parsed) return EditWindowError::context("window");
      const parse::ParsedWindow& window = *p.window_model->parsed;
      auto request = captured ? host::EditResult<link_edit::LinkSelection>(*captured)
                              : link_edit::link_at_selection(window, p.anchor, p.head);
      if (!request) return request.error();
      std::optional<std::string_view> destination;
      if (link.url) destination = *link.url;
      auto plan = link_edit::apply_link(*request, window, link.text, destination);
      if (!plan) return plan.error();
      return view.commit_popover_edit(std::move(*plan));
    });
  };
  s.insert_table = [](host::DocumentHost& host, const host::RequestIdentity& identity,
                      const PopoverApplyTable& size) -> host::EditStatus {
    return host.insert_table(identity, size.rows, size.columns);
  };
  return s;
}

// ---- the workspace's side ----

void Workspace::close_editor_popover(bool refocus) {
  if (!model_.editor_popover) return;
  model_.editor_popover.reset();
  if (refocus && !model_.home_shown && model_.active_tab < model_.tabs.size()) {
    if (auto& view = model_.tabs[model_.active_tab].view) view->setFocus();
  }
  model_.notify();
}

void Workspace::show_editor_popover(bool table, std::optional<QPointF> toolbar_point) {
  const PopoverKind kind = table ? PopoverKind::Table : PopoverKind::Link;
  // 1. A second click of the same toolbar button closes it.
  if (toolbar_point && model_.editor_popover && model_.editor_popover->kind == kind) {
    close_editor_popover(true);
    return;
  }
  // 2.
  host::DocumentHost* host = active_document_host();
  if (!host) return;
  // 3. Capture.
  auto state = std::make_unique<EditorPopoverState>();
  state->kind = kind;
  state->target = host;
  auto identity = host->capture_request();
  if (!identity) {
    set_notice_primary(error_text(identity.error()));
    return;
  }
  state->identity = *identity;
  if (!table) {
    auto link = popover_steps_.link_at_selection(*host);
    if (!link) {
      set_notice_primary(error_text(link.error()));
      return;
    }
    state->link = std::move(*link);
  }
  // 4. Anchor.
  PopoverAnchor anchor;
  if (toolbar_point) {
    const size_t slot = toolbar_anchor_slot(kind, model_.toolbar_inline_count);
    AnchorCell cell = model_.toolbar_anchors[slot];
    if (cell) {
      *model_.popover_anchor = *cell;
    } else {
      model_.popover_anchor->reset();
    }
    anchor = ToolbarAnchor{*toolbar_point, cell};
  } else {
    model_.popover_anchor->reset();
    anchor = PointAnchor{popover_steps_.caret_anchor(*host, window_).value_or(kPopoverFallbackPoint)};
  }
  // 5.
  if (table) {
    state->popover = std::make_unique<EditorPopover>(kind, std::move(anchor), this);
  } else {
    const bool is_link = state->link && state->link->is_link;
    state->popover = EditorPopover::new_link_popover(std::move(anchor), is_link ? state->link->text : std::string(),
                                                     is_link ? state->link->destination : std::string(), this);
  }
  // 6. and 7.: shown with the focus, and the previous popover, if any, goes.
  present_editor_popover(std::move(state), table);
}

void Workspace::present_editor_popover(std::unique_ptr<EditorPopoverState> state, bool focus_popover) {
  EditorPopover* popover = state->popover.get();
  QPointer<Workspace> weak(this);
  state->subscription = popover->events.subscribe(this, [weak, popover](const PopoverEvent& e) {
    if (weak) weak->on_editor_popover_event(popover, e);
  });
  popover->show();
  popover->raise();
  if (focus_popover) {
    popover->setFocus();
  } else {
    popover->text_field()->setFocus();
  }
  model_.editor_popover = std::move(state);
  model_.notice_progress.reset();
  model_.notify();
}

bool Workspace::open_quick_insert_link(host::DocumentHost& host, const host::QuickInsertRequest& request,
                                       const link_edit::LinkSelection& context) {
  auto at = popover_steps_.caret_anchor(host, window_);
  if (!at) return false;
  auto state = std::make_unique<EditorPopoverState>();
  state->kind = PopoverKind::Link;
  state->target = &host;
  state->identity = request.identity;
  state->link = context;
  state->quick_insert = request;
  model_.popover_anchor->reset();
  state->popover = EditorPopover::new_link_popover(PointAnchor{*at}, context.text, context.destination, this);
  present_editor_popover(std::move(state), false);
  return true;
}

void Workspace::check_quick_insert_popover(host::DocumentHost& host) {
  const auto& state = model_.editor_popover;
  if (!state || !state->quick_insert || state->target.data() != &host) return;
  if (!host.quick_insert_context_valid(*state->quick_insert)) close_editor_popover(false);
}

void Workspace::on_editor_popover_event(EditorPopover* popover, const PopoverEvent& event) {
  // 1.
  if (!model_.editor_popover || model_.editor_popover->popover.get() != popover) return;
  EditorPopoverState& state = *model_.editor_popover;
  // 2.
  host::DocumentHost* target = state.target.data();
  const bool current = target && target == active_document_host();
  // 3.
  if (std::holds_alternative<PopoverDismiss>(event)) {
    model_.editor_popover.reset();
    if (current) {
      if (auto& view = model_.tabs[model_.active_tab].view) view->setFocus();
    }
    model_.notify();
    return;
  }
  // 4.
  const std::string_view language = toolbar_i18n::interface_language();
  if (!current) {
    popover->set_error(toolbar_i18n::edit_error_text(language, EditWindowError::stale()));
    model_.notify();
    return;
  }
  // A quick-insert popover whose trigger has gone closes without writing anything.
  if (state.quick_insert && !target->quick_insert_context_valid(*state.quick_insert)) {
    close_editor_popover(true);
    return;
  }
  host::EditStatus applied;
  if (const auto* link = std::get_if<PopoverApplyLink>(&event)) {
    applied = popover_steps_.apply_link(*target, state.identity, state.link, *link);
  } else if (const auto* size = std::get_if<PopoverApplyTable>(&event)) {
    applied = popover_steps_.insert_table(*target, state.identity, *size);
  }
  if (applied) {
    model_.editor_popover.reset();
    if (auto& view = model_.tabs[model_.active_tab].view) view->setFocus();
  } else {
    popover->set_error(toolbar_i18n::localized_error_text(language, applied.error()));
  }
  model_.notify();
}

}  // namespace kova::workspace
