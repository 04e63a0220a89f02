/*
 * Runs the document area frame by frame. Events, host signals and animation timers lead to
 * `request_render`, which queues one `render`; that applies pending work through `prepare`,
 * refreshes the edit bar, places and syncs the panes, then updates the quick-insert overlay. The
 * state shared between these steps sits mostly in the host's session (primary view, split ratio,
 * drag flag, chosen quick-insert option), so handlers record a change there and the next render
 * shows it. The order inside `render` matters: the layout has to be activated before the panes are
 * placed, and the panes synced before the overlay looks up the caret. The divider widget holds
 * only its hover state and forwards input to the `HostView` methods.
 */
#include "pane_view/host_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/settings.h"
#include "document_host/hosted_view.h"
#include "framework/app.h"
#include "framework/element.h"
#include "editor_view/ui_text.h"
#include "framework/phrases.h"
#include "i18n/interface_texts.h"
#include "i18n/ui_qtext.h"
#include "themes/color.h"
#include "themes/transition.h"
#include "components/widgets.h"
#include "quick_insert_panel/quick_insert_panel.h"
#include "editing/link_edit.h"
#include "editing/quick_insert.h"
#include "document_host/emoji.h"
#include "emoji_picker/picker_view.h"
#include "framework/overlay.h"
#include "viewport/pane_layout.h"

namespace kova::window_panes {

namespace {

using components::Button;
using components::ButtonVariant;

void host_view_colors(QWidget* w, QPalette::ColorRole role, const Hsla& c) {
  // `palette()` gives a const reference, so the colour is changed on a copy and set back; the
  // widget's other roles keep their values.
  QPalette p = w->palette();
  p.setColor(role, color::to_qcolor(c));
  w->setPalette(p);
}

// A missing window model and a model without text both read as an empty string, so callers need no
// null check. The result is a copy and stays valid if the model is replaced afterwards.
std::string host_view_shown_text(const host::HostedView& view) {
  const auto& m = view.projection().window_model;
  return m && m->text ? *m->text : std::string();
}

}  // namespace

PendingUpdateStep pending_update_step(const PendingViewUpdate& update, const host::WindowIdentity& shown,
                                      const std::string& shown_text, const std::string& shown_structure,
                                      bool source_mode, bool resetting, bool host_busy, bool view_ready) {
  // Source mode and a reset are tested first: they discard the update even when it still matches
  // the shown window.
  if (source_mode || resetting) return PendingUpdateStep::Drop;
  const auto& w = update.window;
  const bool same = w.document_id == shown.document_id && w.revision == shown.revision &&
                    w.index_generation == shown.index_generation && w.window_start == shown.window_start &&
                    w.window_end == shown.window_end && update.text == shown_text &&
                    update.structure == shown_structure;
  // A mismatch drops the update even while the host is busy, because waiting could not make it fit
  // again. An update captured at revision 7 is dropped once the view shows revision 8; at an
  // unchanged revision 7 with a busy host it waits.
  if (!same) return PendingUpdateStep::Drop;
  if (host_busy || !view_ready) return PendingUpdateStep::Wait;
  return PendingUpdateStep::Apply;
}

// ---- Divider ----

SplitDivider::SplitDivider(HostView& host_view, QWidget* parent) : QWidget(parent), view_(host_view) {
  framework::set_element_id(this, "split-divider");
  setCursor(Qt::SplitHCursor);
  // Strong focus accepts both Tab and a click, so the arrow, Home and End keys can reach
  // `keyPressEvent` without the mouse.
  setFocusPolicy(Qt::StrongFocus);
  setFixedWidth(static_cast<int>(kDividerWidth));
}

void SplitDivider::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  QPainter p(this);
  p.fillRect(rect(), color::to_qcolor(hovered_ ? t.accent : t.border));
}

void SplitDivider::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) view_.divider_press();
}

// The position is mapped to the window because the divider itself moves during a drag: a local x
// would shift with it. With the divider at window x 500 and the pointer 3 px inside it,
// `divider_move` gets 503. It ignores the call unless a drag has begun.
void SplitDivider::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  view_.divider_move(static_cast<float>(mapTo(window(), event->position().toPoint()).x()));
}

void SplitDivider::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) view_.divider_release();
}

// A key is offered in three steps: to the divider's own keys, then to the host's primary view
// through `divider_pass_key`, and last to QWidget's default handling. `divider_key` may refuse
// even a named key, which then goes on to the second step.
void SplitDivider::keyPressEvent(QKeyEvent* event) {
  const char* name = event->key() == Qt::Key_Left    ? "left"
                     : event->key() == Qt::Key_Right ? "right"
                     : event->key() == Qt::Key_Home  ? "home"
                     : event->key() == Qt::Key_End   ? "end"
                                                     : nullptr;
  if (name && view_.divider_key(name, event->modifiers() & Qt::ShiftModifier)) {
    event->accept();
    return;
  }
  if (view_.divider_pass_key(event)) return;
  QWidget::keyPressEvent(event);
}

void SplitDivider::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void SplitDivider::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

// ---- Host view ----

HostView::HostView(PaneServices& services, QWidget* parent) : QWidget(parent), s_(services) {
  framework::set_element_id(this, "document-host");
  setAutoFillBackground(true);
  setMinimumWidth(0);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  edit_bar_ = new QWidget(this);
  framework::set_element_id(edit_bar_, "document-edit-bar");
  auto* bar = new QVBoxLayout(edit_bar_);
  bar->setContentsMargins(16, 8, 16, 8);
  bar->setSpacing(8);
  bar->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  edit_message_ = new QLabel(edit_bar_);
  bar->addWidget(edit_message_);
  auto* buttons = new QWidget(edit_bar_);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* retry = new Button("retry-document-edit", i18n::ui_qtext("host.retryEdit"), std::nullopt,
                           ButtonVariant::Secondary, buttons);
  retry_edit_ = retry;
  QObject::connect(retry, &QAbstractButton::clicked, this, [this] {
    auto& ses = s_.host().session();
    // The details fold up before the retry. Without a retry callback the click ends in an
    // "unsupported" notice, and without a primary view it only asks for a render.
    ses.request_details = false;
    if (ses.primary_view) {
      host::EditStatus r = edit_retry_ ? edit_retry_(*ses.primary_view)
                                       : host::EditStatus(EditWindowError::unsupported("edit retry"));
      if (!r) s_.host().show_notice(r.error());
    }
    s_.request_render();
  });
  auto* toggle = new Button("document-edit-details", {}, std::nullopt, ButtonVariant::Ghost, buttons);
  details_toggle_ = toggle;
  QObject::connect(toggle, &QAbstractButton::clicked, this, [this] { s_.toggle_edit_details(); });
  row->addWidget(retry);
  row->addWidget(toggle);
  row->addStretch(1);
  bar->addWidget(buttons);
  details_ = new framework::ScrollContainer(edit_bar_);
  framework::set_element_id(details_, "document-edit-error-details");
  details_text_ = new QLabel;
  details_text_->setWordWrap(true);
  details_text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont small = details_text_->font();
  small.setPixelSize(12);
  details_text_->setFont(small);
  details_->set_content(details_text_);
  bar->addWidget(details_);
  edit_bar_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  root->addWidget(edit_bar_);
  edit_bar_->hide();
  edit_border_ = new QWidget(this);
  edit_border_->setFixedHeight(1);
  edit_border_->setAutoFillBackground(true);
  root->addWidget(edit_border_);
  edit_border_->hide();

  // The zero minimum lets the area shrink freely. The panes and the divider are its children but
  // in no layout, so `place_panes` has to set their geometry by hand.
  area_ = new QWidget(this);
  area_->setMinimumSize(0, 0);
  root->addWidget(area_, 1);
  // Both pane widgets exist from the start and are reused: switching between one pane and two only
  // changes their row, geometry and visibility. The index given here is a first row, which
  // `place_panes` replaces.
  for (size_t i = 0; i < panes_.size(); ++i) {
    panes_[i] = new PaneWidget(s_, i, area_);
    panes_[i]->hide();
  }
  divider_ = new SplitDivider(*this, area_);
  divider_->hide();

  // The quick-insert overlay, shown at the primary view's caret while its panel is open.
  quick_insert_ = new QWidget(this);
  framework::set_element_id(quick_insert_, "quick-insert-slot");
  // The overlay takes no focus, so the keyboard stays in the editor while the panel is open. It is
  // in no layout either; `quick_insert_step` positions it over the panes.
  quick_insert_->setFocusPolicy(Qt::NoFocus);
  quick_insert_->hide();
  quick_insert_panel_ = new quick_insert_panel::QuickInsertPanel(quick_insert_);
  // Picking a row does not edit the document here. It stores the choice in the session, and
  // `quick_insert_step` runs it in a later render, once the view's submitted edits are
  // acknowledged. Cycling an option and closing act on the view at once. If the view or its panel
  // has gone in the meantime, the action is ignored.
  quick_insert_panel_->set_handler([this](const quick_insert_panel::QuickInsertPanelAction& action) {
    auto& ses = s_.host().session();
    host::HostedView* v = ses.primary_view;
    if (!v || !v->quick_insert_panel()) return;
    if (const auto* row = std::get_if<quick_insert_panel::ActivateRow>(&action)) {
      ses.quick_insert_trigger =
          host::ev::QuickInsertChosen{quick_insert::current_option(*v->quick_insert_panel(), row->group).choice};
    } else if (const auto* cycle = std::get_if<quick_insert_panel::CycleOption>(&action)) {
      v->quick_insert_navigate(true, cycle->group, cycle->forward);
    } else {
      v->close_quick_insert_panel();
    }
    request_render();
  });

  QObject::connect(&s_.host(), &host::DocumentHost::render_requested, this, &HostView::request_render);
}

HostView::~HostView() = default;

// The callback is kept here as well as handed to the panes, because `follow_scroll_requests` lays
// views out itself before the panes are synced.
void HostView::set_view_layout(std::function<void(host::HostedView&, float)> layout) {
  view_layout_ = layout;
  for (auto* p : panes_) p->set_view_layout(layout);
}

void HostView::set_view_widgets(PaneWidget::ViewWidgetOf of) {
  for (auto* p : panes_) p->set_view_widgets(of);
}

// Three requests in one pass of the event loop give one render. The flag is cleared before
// `render` runs, so a request made during the render queues another frame instead of being lost.
// With `this` as the context object, Qt discards the queued call if the widget is destroyed first.
void HostView::request_render() {
  if (render_queued_) return;
  render_queued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        render_queued_ = false;
        render();
      },
      Qt::QueuedConnection);
}

void HostView::prepare() {
  host::DocumentHost& host = s_.host();
  auto& ses = host.session();
  // A pending update of the primary view.
  if (pending_ && ses.primary_view) {
    host::HostedView& v = *ses.primary_view;
    const auto* shown = host::shown_window(v);
    const auto& model = v.projection().window_model;
    // Pending input, or a projection still in the `Installed` state, makes the update wait; it
    // stays in `pending_` and is judged afresh in the next render.
    const bool ready = !v.has_pending_input() && v.projection().status != host::ProjectionStatus::Installed;
    const PendingUpdateStep step =
        shown ? pending_update_step(*pending_, *shown, host_view_shown_text(v), model ? model->identity.syntax_version : "",
                                    ses.source_mode, ses.resetting, ses.busy || ses.session_busy, ready)
              : PendingUpdateStep::Drop;
    if (step == PendingUpdateStep::Drop) {
      pending_.reset();
    } else if (step == PendingUpdateStep::Apply) {
      // The update is moved out and `pending_` cleared before the callback runs, so an update that
      // the callback sets in turn is not wiped. An update without a callback counts as a success,
      // and a success also cancels a waiting focus request.
      PendingViewUpdate update = std::move(*pending_);
      pending_.reset();
      host::EditStatus r = update.apply ? update.apply(v) : host::EditStatus{};
      if (!r) host.show_notice(r.error());
      else focus_pending_ = false;
    }
  }
  // Focus. A press makes a view the host's before it takes the keyboard, so a view that holds
  // it otherwise got it when a pane change hid the host's view: keys typed there would edit
  // beside the host, whose answers follow its own view. The keyboard goes back to that one; so
  // does a keyboard left on a widget the change hid (the divider when split mode ends).
  if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus) && ses.primary_view) {
    // The cast gives null when the primary view is not a widget, in which case the focus is left
    // where it is.
    auto* w = dynamic_cast<QWidget*>(ses.primary_view);
    auto* hosted = dynamic_cast<host::HostedView*>(focus);
    // An object editor's own view inside the host's view edits a draft of that view: it keeps it.
    const bool inside_primary = w && w->isAncestorOf(focus);
    const bool elsewhere = ((hosted && hosted != ses.primary_view) || !focus->isVisible()) && !inside_primary;
    if (w && w != focus && elsewhere && w->isVisible()) w->setFocus(Qt::OtherFocusReason);
  }
  // The flag stays set until the outline is shown, source mode is off and the window has no focus
  // widget, so a waiting focus request does not take the keyboard from a widget that already has
  // it.
  if (focus_pending_ && ses.outline_shown && !ses.source_mode && !(window() && window()->focusWidget())) {
    focus_pending_ = false;
    if (auto* w = ses.primary_view ? dynamic_cast<QWidget*>(ses.primary_view) : nullptr) w->setFocus();
  }
  follow_scroll_requests();
}

// Works out the scroll position for panes with an open scroll request before they are placed and
// synced. It lays out the mounted windows, looks for the y of the requested document offset, and
// turns that into a scroll offset with `jump_offset`.
void HostView::follow_scroll_requests() {
  host::DocumentHost& host = s_.host();
  PaneList& panes = s_.panes();
  const uint64_t length = host.session().document_length;
  for (size_t row = 0; row < panes.size(); ++row) {
    viewport::WindowPane& p = panes[row];
    if (p.scroll_state.is_idle()) continue;
    const bool all_laid_out = std::all_of(p.mounted.begin(), p.mounted.end(), [](const viewport::MountedWindow& m) {
      return m.view && m.view->layout_cache_valid();
    });
    // A pane whose mounted windows all have a valid layout, and which has no width of its own set,
    // needs no work here. A pane with nothing mounted counts as laid out, since `all_of` is true
    // for an empty range.
    if (all_laid_out && !p.width) continue;
    float h = p.scroll_handle.bounds.height;
    // A pane that has not been measured borrows the largest height among the panes. If none has
    // one, the request is left untouched and is looked at again in the next render.
    if (!(h > 0.0f))
      for (const auto& other : panes) h = std::max(h, other.scroll_handle.bounds.height);
    if (!(h > 0.0f)) continue;
    const float w = p.width ? *p.width : p.scroll_handle.bounds.width;
    const PaneRenderEnv env = pane_render_env(s_, row, static_cast<float>(area_->width()));
    const PaneInsets insets = pane_insets(env, w);
    const float text = pane_text_width(env, w, devicePixelRatioF());
    // A copy of the request: the layout and the host calls below work on the pane, while the
    // target, offset and fraction used here stay those read at the start.
    const viewport::ScrollState st = p.scroll_state;
    std::optional<float> anchor_y;
    if (w > 0.0f) {
      // Every mounted view is laid out and its height recorded, even after the anchor is found,
      // because the heights feed the content height below. Only the first view that holds the
      // offset and has a caret box sets the anchor: a slot starting at 1200 with the box at 35
      // gives 1235. A view without a slot counts from 0.
      for (auto& m : p.mounted) {
        if (!m.view) continue;
        if (view_layout_) view_layout_(*m.view, text);
        // The layout just made leads the recorded geometry, which keeps the height the view
        // had before (a mode switch changes every window's height).
        if (const auto& g = m.view->projection().geometry)
          host.panes().update_window_height(host, row, *m.view, *g, m.view->laid_out_height().value_or(g->height));
        auto shown = shown_range(*m.view);
        if (anchor_y || !shown || !holds_offset(*shown, st.offset, length)) continue;
        if (auto box = m.view->caret_rect_at(st.offset)) {
          const auto k = p.slot_at(shown->start);
          anchor_y = (k ? p.model.offset_of(*k) : 0.0f) + box->y;
        }
      }
      s_.account_pane_memory(row);
    }
    // A request already started still gets the fresh layouts and heights above, but its scroll
    // offset is not set a second time.
    if (st.started) continue;
    viewport::WindowPane& q = s_.panes()[row];
    const float content = !q.slots.empty()      ? q.model.offset_of(q.model.count())
                          : !q.mounted.empty() ? q.mounted.front().height
                                               : 0.0f;
    // The furthest scroll offset is padding plus content minus the viewport. With 20 px padding
    // above and below, 1000 px of content and a height of 600 it is 440; content shorter than the
    // viewport gives 0, not a negative offset.
    const float max_offset = std::max(insets.padding.bottom + content + insets.padding.top - h, 0.0f);
    if (auto offset = jump_offset(st.target, max_offset, insets.padding.top, anchor_y, st.fraction, h)) {
      // The handle's limit is only ever raised here: a recorded 300 becomes 440 in the case above,
      // while a recorded 500 stays.
      q.scroll_handle.max_offset = std::max(q.scroll_handle.max_offset, max_offset);
      q.scroll_handle.offset = *offset;
    }
  }
}

// With two panes the result maps left and right to rows, whatever order the rows have. If the
// source goes first, the left row is the one that is not semantic; otherwise it is the semantic
// one. When row 0 is semantic and the source goes first, the result is left 1, right 0. Fewer than
// two panes give row 0 and no right row.
std::pair<size_t, std::optional<size_t>> HostView::pane_rows() const {
  const PaneList& panes = s_.panes();
  if (panes.size() < 2) return {0, std::nullopt};
  const bool source_first = s_.source_semantic_layout();
  const size_t left = panes[0].semantic != source_first ? 0 : 1;
  return {left, 1 - left};
}

void HostView::place_panes() {
  const auto [left, right] = pane_rows();
  const int width = area_->width(), height = area_->height();
  if (!right) {
    panes_[0]->set_row(left);
    panes_[0]->setGeometry(0, 0, width, height);
    panes_[0]->show();
    panes_[1]->hide();
    divider_->hide();
    return;
  }
  // The ratio covers the full width and the divider's column is taken from the right pane. At
  // ratio 0.5 and width 1000 the left pane is 500 px, the divider covers 500 to 508, and the right
  // pane gets the remaining 492. The clamp keeps that remainder from going negative in a narrow
  // area.
  const int left_width = static_cast<int>(std::lround(s_.host().session().split_ratio * width));
  panes_[0]->set_row(left);
  panes_[1]->set_row(*right);
  panes_[0]->setGeometry(0, 0, left_width, height);
  divider_->setGeometry(left_width, 0, static_cast<int>(kDividerWidth), height);
  const int right_x = left_width + divider_->width();
  panes_[1]->setGeometry(right_x, 0, std::max(width - right_x, 0), height);
  for (QWidget* w : {static_cast<QWidget*>(panes_[0]), static_cast<QWidget*>(divider_), static_cast<QWidget*>(panes_[1])})
    w->show();
}

void HostView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  request_render();
}

void HostView::render() {
  if (s_.panes().empty()) return;
  prepare();
  auto& ses = s_.host().session();
  const Theme theme = theme::current();
  host_view_colors(this, QPalette::Window, theme.surface);

  // The edit bar while an edit waits for the host.
  const auto& waiting = ses.primary_view ? ses.primary_view->projection().awaiting_host : std::nullopt;
  // The details are folded once nothing waits, so the next waiting edit starts with them closed.
  if (!waiting) ses.request_details = false;
  edit_bar_->setVisible(waiting.has_value());
  edit_border_->setVisible(waiting.has_value());
  host_view_colors(edit_border_, QPalette::Window, theme.border);
  if (waiting) {
    edit_message_->setText(i18n::ui_qtext("host.editPending"));
    host_view_colors(edit_message_, QPalette::WindowText, theme.foreground);
    details_toggle_->setText(i18n::ui_qtext(ses.request_details ? "host.hideEditDetails" : "host.showEditDetails"));
    details_->setVisible(ses.request_details);
    if (ses.request_details) {
      framework::set_wrapped_text(details_text_, editor_view::ui_text_of(*waiting));
      host_view_colors(details_text_, QPalette::WindowText, theme.muted_foreground);
      // 32 is the edit bar's left and right margin of 16 each: a host 800 px wide wraps the text
      // at 768.
      const int inner = std::max(width() - 32, 1);
      const int text_height = details_text_->heightForWidth(inner);
      const float window_height = static_cast<float>(window() ? window()->height() : height());
      const int limit = static_cast<int>(std::floor(edit_details_max_height(window_height)));
      // The container is capped while its content keeps the full height, and the difference can be
      // scrolled. Text of 300 px under a limit of 200 gives a container of 200 with content of
      // 300; empty text still counts as 1 px.
      details_->setFixedHeight(std::min(std::max(text_height, 1), limit));
      details_->set_content_height(static_cast<float>(std::max(text_height, 1)));
    }
    host_view_colors(edit_bar_, QPalette::Window, theme.surface);
    // New texts and heights count in this frame, not after the event loop's layout pass.
    for (QLayout* l : {details_toggle_->parentWidget()->layout(), edit_bar_->layout(), layout()}) {
      l->invalidate();
      l->activate();
    }
  }
  // Showing or hiding the edit bar changes the space left for the area. Activating the layout now
  // gives `area_` its final size, which `place_panes` reads right after.
  layout()->activate();
  place_panes();
  const auto [left, right] = pane_rows();
  panes_[0]->sync();
  if (right) panes_[1]->sync();
  quick_insert_step();
  // The host paints nothing of its own: its panes and their views repaint what changed in them.
  if (ThemeTransition::is_animating()) {
    // During a theme transition each frame schedules the next one about 16 ms later, so the
    // blended colours keep being applied until the animation ends.
    frame_ = framework::after(framework::Millis(16), this, [this] { request_render(); });
    update();
  }
}

// Checks the trigger again, then hands the choice to the branch for its group; groups without a
// branch become a plain edit through `apply_item`. The recheck is needed because the choice may
// have waited some frames, during which the text, the caret, the settings or the editor mode can
// change.
void HostView::run_quick_insert_choice(host::HostedView& view, const host::QuickInsertChoice& choice) {
  const auto* state = view.quick_insert_panel();
  const auto& p = view.projection();
  const auto* settings = installed_settings();
  const Settings defaults;
  const Settings& s = settings ? *settings : defaults;
  // Anything that no longer holds closes the panel without a word.
  if (!state || !p.window_model || !p.window_model->parsed || !s.bool_value("quickInsertEnabled") ||
      s.string_value("quickInsertTrigger") != state->typed ||
      !quick_insert::matches(*state, *p.window_model, p.anchor, p.head) || view.editor_mode() != 1 ||
      p.window_model->metadata.source_range)
    return view.close_quick_insert_panel();
  const std::string_view language = i18n::interface_language();
  // A stale window closes the panel quietly, since its range no longer applies. Other errors are
  // shown in the panel, which stays open so that another option can be tried.
  auto report = [&](const EditWindowError& e) {
    if (e.kind == EditWindowError::Kind::Stale) return view.close_quick_insert_panel();
    view.set_quick_insert_error(i18n::edit_error_text(language, e));
  };
  // Link: the link popover takes the trigger's range; the panel closes once it is open.
  if (choice.kind == quick_insert::kLinkGroup && quick_insert_popovers_.open_link) {
    auto request = s_.host().capture_quick_insert_request();
    if (!request) return report(request.error());
    auto context = link_edit::link_context_for_range(*p.window_model->parsed, state->trigger_start, state->trigger_end);
    if (!context) return report(context.error());
    if (!quick_insert_popovers_.open_link(*request, *context)) return;  // no caret: the panel stays
    view.close_quick_insert_panel();
    return;
  }
  // Formula and Comment: the new object over the trigger, left to its editor, which keeps the focus.
  if (choice.kind == quick_insert::kFormulaGroup || choice.kind == quick_insert::kCommentGroup) {
    // Variant 1 asks for the inline form and any other value for the block form: a formula with
    // variant 1 becomes `NewInlineMath`, with variant 0 `NewMathBlock`.
    const bool inline_variant = choice.variant == 1;
    const ObjectKind kind = choice.kind == quick_insert::kFormulaGroup
                                ? (inline_variant ? ObjectKind::NewInlineMath : ObjectKind::NewMathBlock)
                                : (inline_variant ? ObjectKind::NewInlineComment : ObjectKind::NewCommentBlock);
    if (auto st = view.insert_inline_object(state->trigger_start, state->trigger_end, kind); !st) return report(st.error());
    view.close_quick_insert_panel();
    return;
  }
  if (choice.kind == quick_insert::kEmojiGroup) return open_emoji_picker(view);
  // Image: the host's chooser and import over the trigger; the panel closes as it opens.
  if (choice.kind == quick_insert::kImageGroup) {
    auto request = s_.host().capture_quick_insert_request();
    if (!request) return report(request.error());
    if (auto st = s_.host().start_quick_insert_image(*request); !st) return report(st.error());
    return;
  }
  auto plan = quick_insert::apply_item(*p.window_model->parsed, state->trigger_start, state->trigger_end, choice);
  if (!plan) return view.set_quick_insert_error(i18n::edit_error_text(language, plan.error()));
  if (auto st = view.commit_popover_edit(std::move(*plan)); !st) {
    if (st.error().kind == EditWindowError::Kind::Stale) return view.close_quick_insert_panel();
    return view.set_quick_insert_error(i18n::edit_error_text(language, st.error()));
  }
  view.close_quick_insert_panel();
  // The edit is committed and the panel closed before the view takes the keyboard, so typing
  // carries on after the inserted item.
  if (auto* w = dynamic_cast<QWidget*>(&view)) w->setFocus();
}

// The window identity, the trigger's range and its text are copied before the panel closes,
// because `state` belongs to that panel and must not be read afterwards. The pick arrives much
// later, and the callback compares these copies with what the view shows then.
void HostView::open_emoji_picker(host::HostedView& view) {
  const auto* state = view.quick_insert_panel();
  const auto& p = view.projection();
  auto* view_widget = dynamic_cast<QWidget*>(&view);
  const auto caret = view.caret_rect_cached();
  if (!state || !p.window_model || !view_widget || !caret || !window()) return view.close_quick_insert_panel();
  // Only one picker is kept open; an earlier one is closed before the new one takes its place in
  // `emoji_picker_`.
  if (emoji_picker_) static_cast<framework::Popover*>(emoji_picker_.data())->close_popover();
  const host::WindowIdentity identity = p.window_model->identity;
  const uint64_t start = state->trigger_start, end = state->trigger_end;
  if (!p.window_model->text || start > end || end > p.window_model->text->size()) return view.close_quick_insert_panel();
  const std::string trigger = p.window_model->text->substr(start, end - start);
  view.close_quick_insert_panel();
  const QRectF at(caret->x, caret->top, 1, caret->line_height);
  framework::PopoverAnchor anchor;
  anchor.kind = framework::PopoverAnchor::Kind::Tracked;
  anchor.tracked = QRect(view_widget->mapTo(window(), at.topLeft().toPoint()), at.size().toSize());
  anchor.fallback = anchor.tracked->topLeft();
  emoji_picker::IndexLoader loader;
  if (auto* source = framework::App::get().try_global<host::EmojiSource>(); source && source->source)
    loader = [src = source->source] { return src->load(); };
  // The picker can outlive the view, so the callback holds a QPointer, which turns null when the
  // widget is destroyed.
  QPointer<QWidget> target(view_widget);
  auto* pop = emoji_picker::open_picker(
      window(), view_widget, at, std::move(anchor), std::move(loader),
      [this, target, identity, start, end, trigger](const emoji_picker::EmojiPickerEvent& e) {
        if (auto* pop = static_cast<framework::Popover*>(emoji_picker_.data())) pop->close_popover();
        emoji_picker_ = nullptr;
        auto* v = target ? dynamic_cast<host::HostedView*>(target.data()) : nullptr;
        if (!v) return;
        // The keyboard returns to the view for every event, even when the picker closes without a
        // pick.
        target->setFocus(Qt::OtherFocusReason);
        const auto* picked = std::get_if<emoji_picker::Picked>(&e);
        const auto& model = v->projection().window_model;
        // Only over the trigger it was opened from, in the window it was opened on.
        if (!picked || !model || model->identity != identity || !model->text || end > model->text->size() ||
            model->text->compare(start, end - start, trigger) != 0)
          return;
        // The trigger's offsets count from the window's start, while the edit plan counts from the
        // document's. With a window starting at 1000 and a trigger from 4 to 5, the edit replaces
        // 1004 to 1005; a pick of 4 bytes puts the caret at 1008.
        const uint64_t ws = identity.window_start;
        host::EditPlan plan;
        plan.edits.push_back({picked->text, ws + start, ws + end});
        plan.anchor = plan.head = ws + start + picked->text.size();
        if (auto st = v->commit_popover_edit(std::move(plan)); !st)
          v->set_quick_insert_error(i18n::edit_error_text(i18n::interface_language(), st.error()));
      });
  emoji_picker_ = pop;
}

// Runs at the end of every render. It first drops choices that cannot apply, then runs one that is
// due, and only then decides whether the panel is shown.
void HostView::quick_insert_step() {
  if (quick_insert_popovers_.check) quick_insert_popovers_.check();
  auto& ses = s_.host().session();
  host::HostedView* v = ses.primary_view;
  if (ses.source_mode || ses.resetting || !v) {
    ses.quick_insert_trigger.reset();
    if (v) v->close_quick_insert_panel();
    quick_insert_->hide();
    return;
  }
  // A choice waits until the host has acknowledged every edit the view submitted.
  if (ses.quick_insert_trigger && v->projection().edit_history.empty() && !v->has_pending_input()) {
    // The choice is copied and the trigger cleared before it runs, so a render requested along the
    // way cannot run it twice.
    const host::QuickInsertChoice choice = ses.quick_insert_trigger->choice;
    ses.quick_insert_trigger.reset();
    run_quick_insert_choice(*v, choice);
  }
  // The panel's state is read only after the choice has run, since running it usually closes the
  // panel.
  const auto* state = v->quick_insert_panel();
  if (!state) {
    quick_insert_waits_ = 0;
    quick_insert_->hide();
    return;
  }
  const auto& p = v->projection();
  const auto* settings = installed_settings();
  const Settings defaults;
  const Settings& s = settings ? *settings : defaults;
  // The panel is open only while the setting, the typed trigger, the editor mode and the caret
  // still agree with it. Moving the caret away or turning the feature off closes it in the next
  // render.
  const bool allowed = s.bool_value("quickInsertEnabled") && s.string_value("quickInsertTrigger") == state->typed &&
                       p.window_model && !p.window_model->metadata.source_range && v->editor_mode() == 1 &&
                       quick_insert::matches(*state, *p.window_model, p.anchor, p.head);
  if (!allowed) {
    quick_insert_->hide();
    v->close_quick_insert_panel();
    return;
  }
  auto* view_widget = dynamic_cast<QWidget*>(v);
  const auto caret = v->caret_rect_cached();
  if (!view_widget || !caret) {
    // The caret's line is laid out on the view's next paint; look again then.
    quick_insert_->hide();
    // At most 8 retries, 16 ms apart, are scheduled in a row, so a caret that never gets a layout
    // does not keep the frames running. The count restarts once a caret is found or the panel has
    // closed.
    if (quick_insert_waits_++ < 8)
      quick_insert_frame_ = framework::after(framework::Millis(16), this, [this] { request_render(); });
    return;
  }
  quick_insert_waits_ = 0;
  quick_insert_panel_->show_state(*state);
  const QSize size = quick_insert_panel_->size();
  const QPoint at = view_widget->mapTo(this, QPointF(caret->x, caret->top + caret->line_height + 4).toPoint());
  // Below the caret's line when it fits, else above it; kept inside the document area.
  int x = std::clamp(at.x() - 14, 0, std::max(width() - size.width(), 0));
  int y = at.y() - 14;
  // With the caret's line at 500, 20 px high, `at.y()` is 524 and the panel starts at 510. If it
  // is 200 px high in a host of 600 px it would end at 710, so it moves up to 524 - 20 - 8 - 200 +
  // 14 = 310. When there is no room above either, it is aligned with the bottom edge, but never
  // above 0.
  if (y + size.height() > height()) {
    const int above = at.y() - static_cast<int>(caret->line_height) - 8 - size.height() + 14;
    y = above >= 0 ? above : std::max(height() - size.height(), 0);
  }
  quick_insert_->setGeometry(x, y, size.width(), size.height());
  quick_insert_panel_->move(0, 0);
  quick_insert_->show();
  quick_insert_->raise();
}

// The divider takes the keyboard on each press, but no drag starts while the primary view has
// pending input. Before the drag begins, each pane gets the scroll state from `pane_reveal_caret`,
// which `follow_scroll_requests` reads as the widths change.
void HostView::divider_press() {
  auto& host = s_.host();
  divider_->setFocus();
  if (host.primary_has_pending_input()) return;
  PaneList& panes = s_.panes();
  for (size_t i = 0; i < panes.size(); ++i) panes[i].scroll_state = pane_reveal_caret(s_, i);
  host.session().divider_drag = true;
}

void HostView::divider_move(float pointer_x) {
  auto& ses = s_.host().session();
  if (!ses.divider_drag) return;
  const auto [left, right] = pane_rows();
  if (!right) return;
  // The pointer and these bounds must share window coordinates. The ratio is measured from the
  // left pane's left edge to the right pane's right edge; when `divider_drag_ratio` gives none,
  // the old ratio stays.
  const auto& l = s_.panes()[left].scroll_handle.bounds;
  const auto& r = s_.panes()[*right].scroll_handle.bounds;
  if (auto ratio = divider_drag_ratio(pointer_x, l.x, r.x + r.width)) ses.split_ratio = *ratio;
  request_render();
}

void HostView::divider_release() {
  s_.host().session().divider_drag = false;
  request_render();
}

// Returns false when `divider_key_ratio` has no answer for the key, and leaves the ratio alone;
// the caller then offers the key to the primary view.
bool HostView::divider_key(const std::string& key, bool shift) {
  auto& ses = s_.host().session();
  auto ratio = divider_key_ratio(ses.split_ratio, key, shift);
  if (!ratio) return false;
  ses.split_ratio = *ratio;
  request_render();
  return true;
}

bool HostView::divider_pass_key(QKeyEvent* event) {
  // A modifier alone stays: Shift then Right is still the divider's.
  switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
      return false;
    default:
      break;
  }
  // An event with neither a key code nor text carries nothing to type, so it does not move the
  // focus.
  if (event->key() == 0 && event->text().isEmpty()) return false;
  host::HostedView* primary = s_.host().session().primary_view;
  auto* w = primary ? dynamic_cast<QWidget*>(primary) : nullptr;
  if (!w || !w->isVisible()) return false;
  // The focus moves before the event is sent, so the view handles this key as the focus widget and
  // the following keys reach it directly. `sendEvent` delivers at once, while the event still
  // exists.
  w->setFocus(Qt::OtherFocusReason);
  QApplication::sendEvent(w, event);
  return true;
}

}  // namespace kova::window_panes
