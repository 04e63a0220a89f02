// The object editor in the view: finding and opening an object, the nested editor and the form
// around it, finishing with the deferral while input is pending, the commit, the inline editors'
// keys, leaving by Up and Down, pending input and the resources an open editor holds.
#include "editor_view/object_editor.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/settings.h"
#include "components/text_field_view.h"
#include "components/widgets.h"
#include "document_render/render_tree.h"
#include "editor_view/kova_mark.h"
#include "embeds/embed_store.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/focus.h"
#include "i18n/interface_texts.h"
#include "i18n/ui_qtext.h"
#include "images/image_source.h"
#include "editing/code_blocks.h"
#include "editing/comments.h"
#include "themes/color.h"

namespace kova::editor_view {

using components::text_field::TextFieldView;
using host::EditStatus;
using object_editor::FinishRequest;
using object_editor::ParagraphSide;


// An estimate, not a measurement: three times each field's text plus 128. One field with 10 bytes
// and four empty ones give 30 + 640 = 670. Fields not built yet count nothing.
uint64_t form_resident_bytes(const ObjectEditor& editor) {
  uint64_t bytes = 0;
  for (const auto& f : editor.fields)
    if (f) bytes += 3 * f->field().text().size() + 128;
  return bytes;
}

namespace object_form {

// The view state "ready": a window that takes edits.
bool ready(const host::LocalProjection& p) {
  return p.status == host::ProjectionStatus::Installed || p.status == host::ProjectionStatus::Editable;
}

// Null when the app holds no embed store, so callers test it before use.
embeds::EmbedStore* embed_store() { return framework::App::get().try_global<embeds::EmbedStore>(); }

std::string language() { return std::string(i18n::interface_language()); }

// The panel: the theme's surface with a 1 px border and rounded corners; a press inside stays.
// The embed editor of a display formula or diagram is drawn as one: hover background, accent
// border, 3z corners.
class ObjectPanel : public QWidget {
 public:
  ObjectPanel(const Theme& theme, QWidget* parent, bool embed = false, float zoom = 1)
      : QWidget(parent), theme_(theme), embed_(embed), zoom_(zoom) {
    setObjectName(embed ? "embed-editor" : "object-form");
    setAutoFillBackground(false);
  }
  // Paints nothing of its own: the content fills a box the document draws.
  void set_bare() { bare_ = true; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (bare_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const float radius = embed_ ? 3 * zoom_ : 8;
    // A pen is centred on its path, so the half-pixel inset puts the 1 px border on whole pixels
    // inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(path, color::to_qcolor(embed_ ? theme_.hover_background : theme_.surface));
    p.setPen(QPen(color::to_qcolor(embed_ ? theme_.accent : theme_.border), 1));
    p.drawPath(path);
  }
  // Qt hands a mouse event that is not accepted on to the parent widget; accepting it ends it
  // here.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { e->accept(); }

 private:
  // A copy, so a theme change in the view does not reach a panel that is already open.
  Theme theme_;
  bool bare_ = false;
  bool embed_ = false;
  float zoom_ = 1;
};

// The same two kinds are singled out in reserved_height and object_preview_size; a kind added here
// needs its sizes there as well.
bool embed_editor_kind(ObjectKind k) { return k == ObjectKind::MathBlock || k == ObjectKind::MermaidDiagram; }

// A point of the view in the coordinates of the widget that holds the panel.
QPoint in_holder(QWidget* view, QWidget* panel, QPointF at) {
  const QPoint p = at.toPoint();
  QWidget* holder = panel->parentWidget();
  // A panel that is a child of the view keeps the point as it is. Otherwise the panel's holder is
  // the window, an ancestor of the view, which mapTo requires.
  return holder && holder != view ? view->mapTo(holder, p) : p;
}

QLabel* text_label(const std::string& text, const Theme& theme, QWidget* parent, bool strong) {
  auto* l = new QLabel(QString::fromStdString(text), parent);
  QFont f = l->font();
  f.setBold(strong);
  l->setFont(f);
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, color::to_qcolor(theme.foreground));
  l->setPalette(pal);
  return l;
}

}  // namespace object_form


// ---- Finding and opening ----

bool KovaMark::open_object_editor_at(uint64_t offset, bool caret_at_end, bool select_text) {
  auto& p = r_.projection;
  // When the caller does not ask for a selection, the wish stored by an attempt that had to wait
  // is taken over and cleared.
  select_text = select_text || std::exchange(r_.open_object_selected, false);
  // One editor at a time and none inside another: a nested editor does not open objects of its
  // own.
  if (p.read_only || nested() || object_editor_ || !p.window_model || !p.window_model->parsed) return false;
  const std::string& text = *p.window_model->text;
  offset = std::min<uint64_t>(offset, text.size());
  const auto found = object_editor::object_at(*p.window_model->parsed, offset);
  if (!found) return false;
  // The caret moves even if the opening has to wait, because run_deferred_object_requests takes
  // its place from the head when open_object_at is not set.
  select_to_offset(offset, false);
  // The request is recorded and counts as handled, so the caller does not go on to a plain caret
  // move.
  if (host_holds() || !object_form::ready(p) || p.awaiting_host) {
    r_.open_object_after_layout = caret_at_end;
    r_.open_object_selected = select_text;
    return true;
  }
  open_object_draft(found->start, found->end, found->kind);
  // Without a nested editor there is no caret to place: either the image form is open or nothing
  // was opened, and the result tells which.
  if (!object_editor_ || !object_editor_->nested) return object_editor_ != nullptr;
  KovaMark& n = *object_editor_->nested;
  const std::string& inner = *n.r_.projection.window_model->text;
  uint64_t caret = 0;
  if (caret_at_end) {
    caret = inner.size();
  } else if (found->kind != ObjectKind::InlineComment) {
    // Carries the offset over into the inner text by taking off the object's start and the
    // wrapper's prefix. With an object at 10, a prefix of 1 byte and offset 12, the caret goes to
    // 1. An offset inside the prefix gives 0, and one past the inner text gives its end.
    const uint64_t prefix = object_editor_->opened.attributes ? object_editor_->opened.attributes->prefix.size() : 0;
    const uint64_t into = offset > found->start + prefix ? offset - found->start - prefix : 0;
    caret = std::min<uint64_t>(into, inner.size());
  }
  if (select_text) {
    // Sets the anchor at 0 first; the second call extends the selection to the end.
    n.select_to_offset(0, false);
    n.select_to_offset(inner.size(), true);
  } else {
    n.select_to_offset(caret, false);
  }
  return true;
}

// A step to the left or right that enters the object next to the caret, or else moves the caret by
// one grapheme. Opening is not tried during a composition, with a selection, or while a draft is
// open.
void KovaMark::edit_object_at_caret(bool rightward) {
  const auto& p = r_.projection;
  const bool can_enter = p.window_model && p.window_model->parsed && !r_.composition && !p.marked &&
                         !p.object_draft_open && p.anchor == p.head && !r_.quick_insert && !nested();
  if (can_enter) {
    const uint64_t ws = p.window_model->identity.window_start;
    const uint64_t size = p.window_model->text->size();
    const uint64_t caret = std::clamp<uint64_t>(p.head, ws, ws + size) - ws;
    // Object ranges leave out their end, so a step to the left has to look one byte back. For an
    // object over 5 to 9 and the caret at 9, offset 8 is inside it and 9 is not.
    const uint64_t at = rightward ? caret : (caret > 0 ? caret - 1 : 0);
    if (auto hit = comments::comment_at(*p.window_model->parsed, ws + at)) {
      // The caret must stand exactly at the side it enters from; inside the comment the key just
      // moves it.
      const bool edge = rightward ? hit->start == ws + caret : hit->end == ws + caret;
      // Entering to the left puts the caret at the end of the inner text, entering to the right at
      // its beginning. If opening is refused, the steps below still run.
      if (edge && open_object_editor_at(at, !rightward)) return;
    }
    // The object one character over, when the caret stands right beside it.
    if (auto found = object_editor::object_at(*p.window_model->parsed, at)) {
      const bool beside = rightward ? found->start == caret : found->end == caret;
      if (beside && open_object_editor_at(at, !rightward)) return;
    }
  }
  // Also the way out when an object stands beside the caret but would not open, so the key does
  // something in either case.
  move_caret_horizontally(rightward, navigation::CaretUnit::Grapheme, false);
}

// Captures the object, builds its panel, and only then marks the draft as open and reserves space
// for it. A refusal along the way leaves the view without an editor.
void KovaMark::open_object_draft(uint64_t start, uint64_t end, ObjectKind kind, std::optional<std::string> initial) {
  auto& p = r_.projection;
  if (!p.window_model || object_editor_ || nested()) return;
  if (!object_form::ready(p)) return;
  const uint64_t ws = p.window_model->identity.window_start;
  if (kind == ObjectKind::CodeBlock) {
    // Code is edited in place: the caret goes into the block's content.
    if (auto info = code_blocks::fence_info_at(*p.window_model->parsed, start))
      select_to_offset(std::clamp<uint64_t>(local_head(), info->content_start, info->content_end), false);
    else
      select_to_offset(start, false);
    setFocus(Qt::OtherFocusReason);
    return;
  }
  // Anything unsettled counts as busy: a composition, marked text, a press in progress, edits the
  // host has not answered, or another draft. The captured range could otherwise shift under the
  // editor.
  const bool busy = r_.composition.has_value() || p.marked || p.pointer_active || host_holds() ||
                    p.awaiting_host.has_value() || !p.edit_history.empty() || p.object_draft_open;
  auto opened = object_editor::open_draft(*p.window_model, start, end, kind, initial, object_form::language(), busy);
  if (!opened) return emit_status(opened.error());
  // Nothing to open at this place is not an error, so no status is shown.
  if (!*opened) {
    if (kind == ObjectKind::CodeBlock) setFocus(Qt::OtherFocusReason);
    return;
  }
  auto editor = std::make_unique<ObjectEditor>();
  editor->opened = std::move(**opened);
  // Read from the draft and not from the argument, because open_draft may have settled on another
  // kind, such as FrontMatter for HtmlBlock.
  const ObjectKind k = editor->kind();
  editor->view_mode = k == ObjectKind::MermaidDiagram ? 1 : 0;
  editor->image_form = k == ObjectKind::Image && editor->opened.image.has_value();
  editor->preview_shown = false;  // the image's full view is not drawn here: the form shows at once
  // Has to be stored before build_object_panel, which works on the member and resets it when the
  // nested window is refused.
  object_editor_ = std::move(editor);
  build_object_panel();
  if (!object_editor_) return;  // the nested window was refused
  // Set only once the panel stands, so a refused window does not leave the view marked as having a
  // draft.
  p.object_draft_open = true;
  // The editor needs space in the document, and place_object_panel looks for that space in the new
  // layout.
  if (object_editor_->in_document()) invalidate_layout_cache();
  if (object_editor_->image_form && r_.document_folder) {
    const std::string& src = object_editor_->opened.image->src;
    // Asks for the image's resource straight away; a source that does not resolve against the
    // document's folder is left out.
    if (auto path = images::resolve_image_source(src, *r_.document_folder))
      send(host::ev::RenderRequests{identity(), {host::ev::ImageResourceRequest{path->text(), 0}}});
  }
  (void)ws;
  request_object_preview(true);
  send(host::ev::ObjectEditorChanged{identity(), 1});
  place_object_panel();
  update();
}

// Builds one of four shapes by kind: a bare or narrow box for inline objects, hand-placed panes
// for a formula block or diagram, a form of five fields for an image, and a titled, scrolling
// editor with buttons for the rest. It ends by giving the focus to the nested editor or the first
// field.
void KovaMark::build_object_panel() {
  ObjectEditor& ed = *object_editor_;
  const ObjectKind k = ed.kind();
  // A floating or inline panel goes above everything in the window: the view itself may be no
  // taller than its text. An in-document one fills the space the layout reserved in the view.
  QWidget* holder = object_editor::block_in_document(k) ? static_cast<QWidget*>(this) : window();
  const bool embed = object_form::embed_editor_kind(k);
  auto* panel = new object_form::ObjectPanel(theme_, holder, embed, settings_or_defaults().zoom);
  ed.panel = panel;
  // A form floating over the window still belongs to this view: its keys (Ctrl+S, the window's
  // commands) go on through the view to the window, as from a form inside the document.
  if (holder != this) framework::set_chain_parent(panel, this);
  // The embed editor's parts are placed by hand (place_object_panel); the others stack in a column.
  QVBoxLayout* column = embed ? nullptr : new QVBoxLayout(panel);
  const bool inline_editor = object_editor::inline_in_document(k);
  // A comment is edited inside its own box: no frame of the panel's around the text.
  const bool in_comment = k == ObjectKind::InlineComment && !ed.opened.cell_object;
  if (column) {
    // An edited comment gets no margins because its box belongs to the document; other inline
    // editors get narrow ones and forms 16 all round.
    const int h = in_comment ? 0 : inline_editor ? 4 : 16, v = in_comment ? 0 : inline_editor ? 2 : 16;
    column->setContentsMargins(h, v, h, v);
    column->setSpacing(0);
  }
  if (in_comment) panel->set_bare();
  // Inline and embed editors have neither title nor buttons; they finish through keys or by losing
  // the focus.
  if (!inline_editor && !embed) {
    std::optional<InlineObject> cell;
    if (ed.opened.cell_object) cell = ed.opened.cell_object->object;
    auto* title = object_form::text_label(object_editor::title(k, cell, object_form::language()), theme_, panel, true);
    title->setObjectName("object-title");
    column->addWidget(title);
    column->addSpacing(8);
  }
  if (ed.image_form) {
    auto* area = new QWidget(panel);
    area->setObjectName("object-scroll");
    auto* groups = new QVBoxLayout(area);
    groups->setContentsMargins(0, 0, 0, 0);
    groups->setSpacing(8);
    const ImageProperties& props = *ed.opened.image;
    const std::array<std::pair<const char*, std::string>, 5> rows{{{"image_src", props.src},
                                                                   {"image_alt", props.alt},
                                                                   {"image_title", props.title},
                                                                   {"image_width", props.width},
                                                                   {"image_align", props.align}}};
    const char* ids[5] = {"object-image-src", "object-image-alt", "object-image-title", "object-image-width",
                          "object-image-align"};
    // Labels, ids and fields share one index, and image_text reads the same order: source, alt
    // text, title, width, alignment. Reordering the rows alone would write values into the wrong
    // property.
    for (size_t i = 0; i < rows.size(); ++i) {
      groups->addWidget(object_form::text_label(std::string(i18n::ui_text(rows[i].first, i18n::Catalogue::Toolbar)), theme_, area, false));
      auto* field = new TextFieldView({}, area);
      field->setObjectName(ids[i]);
      field->make_tab_stop();
      field->field().set_text(rows[i].second);
      field->field().set_selected_range({rows[i].second.size(), rows[i].second.size()});
      groups->addWidget(field);
      ed.fields[i] = field;
      // Escape in a field cancels the form and Enter confirms it, as the form's buttons do.
      field->field()
          .events
          .subscribe(this,
                     [this](const components::text_field::TextFieldEvent& e) {
                       using E = components::text_field::TextFieldEvent;
                       // The field's event can arrive when no editor is open any more, hence the
                       // test before the size is updated.
                       if (e.kind == E::Changed && object_editor_) object_editor_->form_bytes = form_resident_bytes(*object_editor_);
                       // This can close the editor from within the field's own event. The panel
                       // goes through deleteLater, so the field still exists when the call
                       // returns.
                       if (e.kind == E::Cancel) finish_object_edit(false);
                       if (e.kind == E::Submit) finish_object_edit(true);
                     })
          .detach();
    }
    column->addWidget(area);
    ed.form_bytes = form_resident_bytes(ed);
  } else {
    auto* nested = new KovaMark(panel);
    // Marks the view as nested; close_object_editor clears the pointer again.
    nested->nested_parent_ = this;
    nested->theme_ = theme_;
    nested->theme_pinned_ = true;
    nested->margin_ = inline_editor ? 2.0f : 6.0f;
    nested->setObjectName("object-nested-editor");
    // The draft becomes a small document of its own that starts at 0 and is wholly inside its
    // window. Window and document offsets are therefore the same in the nested editor, which
    // object_editor_key_down relies on when it compares the head with 0 and with the size.
    session_window::SessionWindow w;
    const std::string& text = ed.opened.draft.draft_text;
    w.source.document_id = "object-draft";
    w.source.revision = 1;
    w.source.from = 0;
    w.source.to = text.size();
    w.source.text = text;
    w.identity = {"object-draft", 1, 1};
    w.metadata = session_window::WindowMetadata{};
    if (auto st = nested->install_host_window(std::move(w), 1, true, std::nullopt); !st) {
      emit_status(st.error());
      panel->deleteLater();
      // Frees what `ed` refers to, so the function has to return at once. open_object_draft sees
      // the empty member and stops.
      object_editor_.reset();
      return;
    }
    nested->set_semantic(false);
    // Makes Up and Down at the text's edge arrive as VerticalExit events, which on_nested_event
    // passes to leave_object_editor.
    nested->set_vertical_exit(true);
    nested->subscribe([this](const host::KovaMarkEvent& e) { on_nested_event(e); });
    ed.nested = nested;
    ed.nested_bytes = nested->resident_bytes();
    // Not added to the column, so the layout does not move it; place_object_panel hands this kind
    // to place_inline_preview.
    if (k == ObjectKind::InlineMath) {
      // Placed by hand over the formula's slot, its line centred in the slot's height.
      nested->margin_ = 0;
    } else if (inline_editor) {
      if (in_comment) {
        // The comment chip's type: 0.9 of 14 px, lines 1.15 apart.
        nested->margin_ = 0;
        nested->text_metrics_ = std::pair{14.0f * 0.9f, 1.15f};
      }
      column->addWidget(nested);
    } else if (embed) {
      // The source pane scrolls the nested editor inside its padding; the toolbar and preview
      // pane below are painted by this view. Both are placed by place_object_panel.
      const float z = settings_or_defaults().zoom;
      const bool diagram = k == ObjectKind::MermaidDiagram;
      auto* scroll = new QScrollArea(panel);
      scroll->setObjectName("embed-source-scroll");
      scroll->setFrameShape(QFrame::NoFrame);
      // The scroll area stretches its content to the pane's width, and fit_embed_source sets the
      // height from the text.
      scroll->setWidgetResizable(true);
      scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      auto* padded = new QWidget(scroll);
      auto* inner = new QVBoxLayout(padded);
      const int h = static_cast<int>(std::lround((diagram ? 12 : 10) * z)), v = static_cast<int>(std::lround((diagram ? 10 : 8) * z));
      inner->setContentsMargins(h, v, h, v);
      nested->margin_ = 0;
      inner->addWidget(nested);
      scroll->setWidget(padded);
      // A press on the panes or the padding would hand the focus to this view, which ends the
      // edit: it goes to the nested editor instead.
      QWidget* pane = new_embed_preview_pane(*this, panel);
      for (QWidget* w : {pane, static_cast<QWidget*>(panel)}) {
        w->setFocusPolicy(Qt::ClickFocus);
        w->setFocusProxy(nested);
      }
    } else {
      auto* scroll = new QScrollArea(panel);
      scroll->setObjectName("object-scroll");
      scroll->setFrameShape(QFrame::NoFrame);
      scroll->setWidgetResizable(true);
      scroll->setWidget(nested);
      column->addWidget(scroll);
    }
    // Kept so that the focus callback can tell this editor from one opened later.
    ed.nested_id = nested;
    // The callback can run after the view is gone. The QPointer is null by then and is tested
    // before `view` is used.
    framework::on_focus_within(nested, [alive = QPointer<QObject>(this), view = this, id = static_cast<QObject*>(nested)](bool inside) {
      // Only the editor this nested view belongs to; a closed one's view may still be going.
      if (alive && view->object_editor_ && view->object_editor_->nested_id == id) view->on_nested_focus(inside);
    });
  }
  if (!inline_editor && !embed) {
    column->addSpacing(12);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* confirm = new components::Button("object-confirm", i18n::ui_qtext("confirm", i18n::Catalogue::Toolbar), std::nullopt,
                                           components::ButtonVariant::Primary, panel);
    auto* cancel = new components::Button("object-cancel", i18n::ui_qtext("cancel", i18n::Catalogue::Toolbar), std::nullopt,
                                          components::ButtonVariant::Secondary, panel);
    confirm->setCursor(Qt::PointingHandCursor);
    cancel->setCursor(Qt::PointingHandCursor);
    // Buttons that take no focus leave it in the nested editor. Otherwise a click on cancel would
    // first look like leaving the editor, which confirms block objects.
    confirm->setFocusPolicy(Qt::NoFocus);
    cancel->setFocusPolicy(Qt::NoFocus);
    QObject::connect(confirm, &QAbstractButton::clicked, this, [this] { finish_object_edit(true); });
    QObject::connect(cancel, &QAbstractButton::clicked, this, [this] { finish_object_edit(false); });
    row->addWidget(confirm);
    row->addWidget(cancel);
    row->addStretch(1);
    column->addLayout(row);
  }
  panel->show();
  if (ed.nested)
    ed.nested->setFocus(Qt::OtherFocusReason);
  else if (ed.fields[0])
    ed.fields[0]->setFocus(Qt::OtherFocusReason);
}

// Gives the nested editor the height of its text and scrolls its caret into the pane. For other
// kinds there is no scroll area of this name, and the call does nothing.
void KovaMark::fit_embed_source() {
  if (!object_editor_ || !object_editor_->panel || !object_editor_->nested) return;
  auto* scroll = object_editor_->panel->findChild<QScrollArea*>("embed-source-scroll");
  if (!scroll || !scroll->widget()) return;
  KovaMark* n = object_editor_->nested;
  QWidget* content = scroll->widget();
  n->ensure_layout();
  // The laid-out height becomes the minimum height, which the padded content then reports in its
  // size hint.
  if (const auto h = n->laid_out_height()) n->setMinimumHeight(static_cast<int>(std::ceil(*h)));
  // Makes the layout take up the new minimum now; otherwise the hint read next could still be the
  // old one.
  if (content->layout()) content->layout()->activate();
  // At least the height of the pane, so a short text fills it. The resize is skipped when nothing
  // changed.
  const int want = std::max(scroll->viewport()->height(), content->minimumSizeHint().height());
  if (content->height() != want || content->width() != scroll->viewport()->width())
    content->resize(scroll->viewport()->width(), want);
  if (const auto caret = n->caret_rectangle()) {
    const QPoint top = n->mapTo(content, caret->topLeft().toPoint());
    const QPoint bottom = n->mapTo(content, caret->bottomLeft().toPoint());
    // The whole line with the padding around it: the bottom first, then the top wins.
    const int pad = content->layout() ? content->layout()->contentsMargins().top() : 0;
    scroll->ensureVisible(bottom.x(), bottom.y(), 0, pad);
    scroll->ensureVisible(top.x(), top.y(), 0, pad);
  }
}

// Tells the layout which range the editor stands for and how much height it needs. Floating and
// inline editors and a standalone full view reserve nothing. The height is worked out from the
// window's height, as in place_object_panel, so that the space and the panes agree.
std::optional<std::tuple<uint64_t, uint64_t, float>> KovaMark::object_slot() const {
  if (!object_editor_ || !object_editor::block_in_document(object_editor_->kind()) ||
      object_editor_->standalone_full_view())
    return std::nullopt;
  const auto h = object_editor_height(static_cast<float>(window() ? window()->height() : height()));
  if (!h) return std::nullopt;
  const auto& d = object_editor_->opened.draft;
  return std::tuple<uint64_t, uint64_t, float>{d.start, d.end, *h};
}

// Puts the panel where its kind belongs, and runs again whenever the layout or the text has
// changed the place. The branches go from the special case to the general one: full view, inline
// formula, comment in its own box, other inline editors, block editors, floating forms.
void KovaMark::place_object_panel() {
  if (!object_editor_) return;
  sync_full_view();
  if (!object_editor_->panel) return;
  QWidget* panel = object_editor_->panel;
  ObjectEditor& ed = *object_editor_;
  const auto& d = ed.opened.draft;
  const ObjectKind k = ed.kind();
  // The full view takes the place of every other overlay of the editor while it is shown.
  if (ed.preview_shown && !ed.image_form) {
    panel->hide();
    if (ed.preview_box) ed.preview_box->hide();
    return;
  }
  // The full view may have hidden the panel; an inline formula is left to place_inline_preview.
  if (!panel->isVisible() && k != ObjectKind::InlineMath) panel->show();
  if (k == ObjectKind::InlineMath) return place_inline_preview();
  if (k == ObjectKind::InlineComment)
    if (const auto slot = comment_editor_slot()) {
      // The comment is edited in place: its nested editor fills the comment's own box.
      const QPoint corner = object_form::in_holder(this, panel, slot->topLeft());
      panel->setGeometry(QRect(corner, QSize(static_cast<int>(std::ceil(slot->width())),
                                             static_cast<int>(std::ceil(slot->height())))));
      panel->raise();
      return;
    }
  // Here for comments that have no box of their own to fill: the panel goes 4 px under the caret's
  // line.
  if (object_editor::inline_in_document(k)) {
    const uint64_t ws = r_.projection.window_model ? r_.projection.window_model->identity.window_start : 0;
    const auto at = caret_rect_for(ws + d.start);
    // A view 400 wide gives a panel of 352; the width stays between 160 and 520.
    const float w = std::clamp(static_cast<float>(width()) - 48.0f, 160.0f, 520.0f);
    const float line = std::max(at ? at->height : 24.0f, 24.0f) + 10.0f;
    float x = at ? at->x : 24.0f, y = at ? at->y + at->height + 4 : 24.0f;
    // Moves the panel left until it fits in the view. The inner max keeps the bounds in order when
    // the view is narrower than the panel.
    x = std::clamp(x, 0.0f, std::max(0.0f, static_cast<float>(width()) - w));
    const QPoint corner = object_form::in_holder(this, panel, QPointF(x, y));
    panel->setGeometry(QRect(corner.x(), corner.y(), static_cast<int>(w), static_cast<int>(line)));
    panel->raise();
    return;
  }
  if (object_editor::block_in_document(k)) {
    // The space the layout reserved under the object, marked by its "object-edit" region. The
    // panel keeps its place meanwhile: hiding it would take the focus from the nested editor.
    if (!layout_cache_matches_model()) ensure_layout();
    if (!r_.render_tree || !r_.bounds) return;
    for (const auto& node : r_.render_tree->nodes) {
      const auto* region = std::get_if<markdown_render::Region>(&node);
      // The region must carry the draft's own range; the name alone does not say which object it
      // belongs to.
      if (!region || std::string_view(region->name) != "object-edit" || region->range_start != d.start ||
          region->range_end != d.end)
        continue;
      const float M = region->box.height;
      panel->setGeometry(QRect(static_cast<int>(r_.bounds->x + region->box.x), static_cast<int>(r_.bounds->y + region->box.y),
                               static_cast<int>(region->box.width), static_cast<int>(M)));
      if (object_form::embed_editor_kind(k)) {
        // Source pane S high, then the toolbar (diagrams) and the preview pane P high, inside
        // a 2z padding and the 1 px border.
        const float z = settings_or_defaults().zoom;
        const float inset = 2 * z + 1;
        const float inner = std::max(region->box.width - inset * 2, 1.0f);
        // The same calculation that reserved the height, with the same window height, so the parts
        // add up to M.
        const auto areas = object_preview_size(static_cast<float>(window()->height()));
        const float source = areas ? areas->first : 48 * z;
        if (auto* src = panel->findChild<QWidget*>("embed-source-scroll"))
          src->setGeometry(QRect(static_cast<int>(inset), static_cast<int>(inset), static_cast<int>(inner), static_cast<int>(source)));
        if (auto* pane = panel->findChild<QWidget*>("embed-preview-pane")) {
          // The preview pane gets what is left. For a formula at zoom 1, M is 12 + source +
          // preview + 2; taking off the source and two insets of 3 leaves the preview height plus
          // 8.
          const float top = inset + source;
          pane->setGeometry(QRect(static_cast<int>(inset), static_cast<int>(top), static_cast<int>(inner),
                                  static_cast<int>(std::max(M - top - inset, 1.0f))));
          pane->update();
        }
      }
      // Takes off again what reserved_height added for the title, the buttons and the preview,
      // leaving the text's share: 177 leaves 65. It does not go below 32.
      if (auto* scroll = panel->findChild<QWidget*>("object-scroll"))
        scroll->setFixedHeight(static_cast<int>(std::max(M - 112.0f - (ed.preview_key ? 190.0f : 0.0f), 32.0f)));
      fit_embed_source();
      panel->raise();
      return;
    }
    panel->setGeometry(QRect(panel->x(), panel->y(), 0, 0));
  }
  float w = r_.bounds ? static_cast<float>(width()) - 48.0f : 600.0f;
  if (auto* scroll = panel->findChild<QWidget*>("object-scroll")) {
    if (k == ObjectKind::Link && ed.nested) {
      // A link's editor is as tall as its one line and about as wide as its source.
      const Settings& s = settings_or_defaults();
      QFont font = ed.nested->font();
      font.setPixelSize(std::max(1, static_cast<int>(std::lround(s.font_size * s.zoom))));
      const float line = s.font_size * s.zoom * s.line_height;
      const float margin = ed.nested->margin_;
      // At font size 16, zoom 1 and line height 1.6 the line takes 25.6; with two margins of 6 and
      // 4 more that is 41.6, rounded up to 42.
      scroll->setFixedHeight(static_cast<int>(std::ceil(line + 2 * margin + 4)));
      const float text = static_cast<float>(QFontMetricsF(font).horizontalAdvance(QString::fromStdString(d.draft_text)));
      // The text's width plus margins and 80 more, between 360 and the room in the view. A text
      // 500 wide gives 592, one 200 wide gives 360.
      w = std::clamp(text + 2 * margin + 32 + 48, 360.0f, std::max(360.0f, w));
    } else {
      scroll->setFixedHeight(ed.preview_key ? 190 : 280);
    }
  }
  // The form's own wish, but at most 500.
  const int h = std::min(500, panel->sizeHint().height());
  float y = 24;
  if (auto caret = caret_rectangle()) y = static_cast<float>(caret->bottom()) + 4;
  // Moved up so that it ends inside the visible area, never above its top.
  float top = 0, bottom = static_cast<float>(height());
  if (r_.visible_bounds) {
    top = r_.visible_bounds->y;
    bottom = r_.visible_bounds->y + r_.visible_bounds->height;
  }
  // Counts with the full 500 and not with the real height, so the form's top does not depend on
  // how tall it is. With 0 to 700 visible and the caret's line ending at 600, the form starts at
  // 200.
  y = std::clamp(y, top, std::max(top, bottom - 500.0f));
  QPoint at = object_form::in_holder(this, panel, QPointF(24, y));
  // Kept inside the window it floats in.
  if (QWidget* holder = panel->parentWidget(); holder && holder != this)
    at.setY(std::clamp(at.y(), 8, std::max(8, holder->height() - 8 - h)));
  panel->setGeometry(QRect(at.x(), at.y(), static_cast<int>(std::max(w, 80.0f)), h));
  panel->show();
  panel->raise();
}

// ---- Finishing ----

void KovaMark::finish_object_edit(bool confirm) {
  if (!object_editor_) return;
  if (object_editor_->nested && object_editor_->nested->has_pending_input()) {
    // Text still being composed is not in the draft yet. The request is kept and
    // replay_object_finish runs it once the input has settled; a later request replaces an earlier
    // one.
    object_editor_->pending_finish = FinishRequest{confirm, true};
    return;
  }
  if (auto st = commit_object_edit(confirm); !st) emit_status(st.error());
}

// The way out for inline objects, where it matters on which side the caret comes out.
void KovaMark::request_object_edit_finish(bool confirm, bool caret_after) {
  if (!object_editor_ || !object_editor::inline_in_document(object_editor_->kind())) return;
  // Stored even when the commit runs at once, because commit_object_edit hands this request to
  // plan_commit, which reads the caret's side from it.
  object_editor_->pending_finish = FinishRequest{confirm, caret_after};
  if (object_editor_->nested && object_editor_->nested->has_pending_input()) return;
  if (auto st = commit_object_edit(confirm); !st) emit_status(st.error());
}

// Gathers the text from the form or the nested editor, has it planned, applies the plan and closes
// the editor. Each refusal returns before the close, so the person can go on editing.
EditStatus KovaMark::commit_object_edit(bool confirm) {
  auto& p = r_.projection;
  if (!object_editor_) return {};
  ObjectEditor& ed = *object_editor_;
  // Read now because closing hides the panel and takes the focus with it; at the end the view gets
  // the focus only if it was here before.
  const bool had_focus = hasFocus() || (ed.panel && framework::has_focus_within(ed.panel));
  if (confirm && ed.image_form) {
    std::array<std::string, 5> texts;
    for (size_t i = 0; i < 5; ++i) {
      if (!ed.fields[i]) continue;
      // A field in the middle of an input-method composition holds unfinished text, so the commit
      // waits.
      if (ed.fields[i]->field().marked_range()) return EditWindowError::busy();
      texts[i] = ed.fields[i]->field().text();
    }
    auto rebuilt = object_editor::image_text(*p.window_model, ed.opened, texts);
    if (!rebuilt) return rebuilt.error();
    ed.opened.draft.draft_text = std::move(*rebuilt);
  }
  if (ed.nested) {
    const auto& np = ed.nested->r_.projection;
    // Edits the nested editor has not seen confirmed count as unsettled. A detached one can no
    // longer get an answer, so its text is taken as it stands.
    if (np.status != host::ProjectionStatus::Detached && (!np.edit_history.empty() || np.awaiting_host))
      return EditWindowError::busy();
    ed.opened.draft.draft_text = *np.window_model->text;
  }
  if (!p.window_model) return EditWindowError::detached();
  object_editor::CommitInput in{ed.opened.draft.draft_text, confirm, ed.pending_finish, ed.side, {p.anchor, p.head}};
  auto plan = object_editor::plan_commit(*p.window_model, ed.opened, in);
  if (!plan) return plan.error();
  // Cleared for the commit and set again if the commit is refused, so that the flag matches the
  // editor that stays open.
  p.object_draft_open = false;
  // Gives each finished object a label of its own, so its edit group is not taken for an earlier
  // one.
  ++r_.edit_counter;
  // A cancel, or a confirm that changes nothing, just sets the selection and creates no edit
  // group.
  if (plan->edits.empty()) {
    p.anchor = plan->anchor;
    p.head = plan->head;
  } else if (auto st = commit_object_draft(std::move(*plan), group_label(identity(), "object", r_.edit_counter)); !st) {
    p.object_draft_open = true;
    return st;
  }
  // Frees the editor, so `ed` must not be used from here on.
  close_object_editor();
  finish_edit_group();
  if (had_focus) setFocus(Qt::OtherFocusReason);
  send(host::ev::SelectionChanged{identity(), p.anchor, p.head, 1});
  send(host::ev::ObjectEditorChanged{identity(), 0});
  update();
  return {};
}

// Takes down the panel and the floating widgets. It does not write the draft anywhere;
// commit_object_edit has done that before if it was wanted.
void KovaMark::close_object_editor() {
  if (!object_editor_) return;
  // The member is emptied first because hiding a focused panel sends a focus change.
  // on_nested_focus then finds no editor and does not confirm a second time.
  std::unique_ptr<ObjectEditor> ed = std::move(object_editor_);
  const bool in_document = ed->in_document();
  // The nested view lives on until its deferred deletion, so it must stop referring to this one
  // now.
  if (ed->nested) ed->nested->nested_parent_ = nullptr;
  if (ed->panel) {
    ed->panel->hide();
    // Closing often starts inside an event of the panel's own widgets, which must still exist when
    // that event returns.
    ed->panel->deleteLater();
  }
  // These float over the window, outside the panel.
  for (QWidget* w : {ed->preview_box.data(), ed->full_view.data()})
    if (w) {
      w->hide();
      w->deleteLater();
    }
  r_.projection.object_draft_open = false;
  // Gives the reserved space back to the document.
  if (in_document) invalidate_layout_cache();
}

bool KovaMark::dismiss_object_editor() {
  if (!object_editor_ || !object_editor_->preview_shown) return false;
  // A full view opened over an editor goes back to that editor. One that stands alone has nothing
  // behind it, so dismissing it cancels the edit.
  if (object_editor_->preview_over_editor) {
    object_editor_->preview_shown = false;
    object_editor_->dragging = false;
    object_editor_->mode_menu_open = false;
    sync_full_view();
    place_object_panel();
    if (object_editor_->nested) object_editor_->nested->setFocus(Qt::OtherFocusReason);
    update();
    return true;
  }
  finish_object_edit(false);
  return true;
}

// ---- Keys ----

bool KovaMark::object_editor_key_down(int key, Qt::KeyboardModifiers modifiers) {
  if (!object_editor_) return false;
  // A link is one line of source: Enter confirms it, and no key writes a line break into it.
  if (object_editor_->kind() == ObjectKind::Link && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
    // While input is pending, Enter belongs to the composition and must not confirm the link.
    if (object_editor_->nested && object_editor_->nested->has_pending_input()) return true;
    // Shift+Enter is swallowed too, but does not confirm.
    if (!(modifiers & Qt::ShiftModifier)) finish_object_edit(true);
    return true;
  }
  if (!object_editor::inline_in_document(object_editor_->kind())) return false;
  KovaMark* n = object_editor_->nested;
  if (!n) return false;
  // Keys are held back until pending input has settled, so a finish does not cut it off.
  if (n->has_pending_input()) return true;
  const auto& np = n->r_.projection;
  const uint64_t size = np.window_model ? np.window_model->text->size() : 0;
  // Qt can set the keypad modifier for arrow keys, for instance on macOS, so it does not count as
  // a modifier here.
  const bool plain = (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier;
  const bool collapsed = np.anchor == np.head;
  // Stepping out on the left confirms and leaves the caret before the object; Right at the end of
  // the text leaves it after. With a selection, or away from the edge, the arrow moves inside the
  // text.
  if (key == Qt::Key_Left && plain && collapsed && np.head == 0) {
    request_object_edit_finish(true, false);
    return true;
  }
  if (key == Qt::Key_Escape) {
    request_object_edit_finish(false, true);
    return true;
  }
  // Shift+Enter is not taken here and goes on to the nested editor.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(modifiers & Qt::ShiftModifier)) {
    request_object_edit_finish(true, true);
    return true;
  }
  if (key == Qt::Key_Right && plain && collapsed && np.head == size) {
    request_object_edit_finish(true, true);
    return true;
  }
  return false;
}

// While the full view is shown, all keys end here, those without a function as well, so that
// nothing is typed into the editor behind it.
bool KovaMark::preview_key_down(int key) {
  if (!object_editor_ || !object_editor_->preview_shown) return false;
  if (key == Qt::Key_Plus || key == Qt::Key_Equal) zoom_preview(0.1f, std::nullopt);
  if (key == Qt::Key_Minus) zoom_preview(-0.1f, std::nullopt);
  if (key == Qt::Key_0) on_preview_control(1);
  if (key == Qt::Key_Escape) dismiss_object_editor();
  update();
  return true;
}

// Up or Down out of the text confirms the edit and puts the caret beyond the object on that side.
void KovaMark::leave_object_editor(bool downward) {
  if (!object_editor_) return;
  auto& p = r_.projection;
  // A copy, because finishing destroys the editor that holds the draft.
  const auto d = object_editor_->opened.draft;
  const uint64_t ws = p.window_model->identity.window_start;
  const uint64_t old_length = d.end - d.start;
  finish_object_edit(true);
  if (object_editor_) return;  // refused or deferred
  // After the commit the head stands behind an inline object. The max keeps the position from
  // falling before the object's start for the other kinds.
  const uint64_t now_end = std::max(p.head, ws + d.start);
  if (downward) {
    // The caret stands after the object; one more step leaves it.
    (void)old_length;
    // Read again after the commit, since the new text may be longer or shorter.
    const uint64_t size = p.window_model->text->size();
    if (now_end - ws < size) {
      select_to_offset(now_end - ws, false);
      move_caret_horizontally(true, navigation::CaretUnit::Grapheme, false);
    } else {
      // The object ends the window, so there is nothing to step onto. The direction is stored,
      // true for forward and false for back, and the step goes on in the neighbouring window.
      continue_after_leave_ = true;
    }
  } else {
    select_to_offset(d.start, false);
    if (d.start > 0)
      move_caret_horizontally(false, navigation::CaretUnit::Grapheme, false);
    else
      continue_after_leave_ = false;
  }
  // While the host still holds an edit the direction stays stored and is not sent yet.
  if (continue_after_leave_ && !host_holds()) {
    const bool right = *continue_after_leave_;
    continue_after_leave_.reset();
    if (windowed()) send(host::ev::ContinueAcrossWindow{identity(), 0, static_cast<uint8_t>(right ? 1 : 0), 0});
  }
}

// ---- The nested editor ----

void KovaMark::on_nested_event(const host::KovaMarkEvent& event) {
  if (!object_editor_ || !object_editor_->nested) return;
  KovaMark* n = object_editor_->nested;
  if (const auto* ready = std::get_if<host::ev::EditGroupReady>(&event)) {
    // The draft has no host: its groups are taken at once, and the text is the draft's.
    const host::EditGroup group = ready->group;
    (void)n->confirm_edit_group(group.host_label, group.base_revision + 1);
    return on_nested_changed();
  }
  if (const auto* exit = std::get_if<host::ev::VerticalExit>(&event)) return leave_object_editor(exit->direction == 1);
  if (std::holds_alternative<host::ev::UndoRequested>(event) || std::holds_alternative<host::ev::RedoRequested>(event)) {
    const bool redo = std::holds_alternative<host::ev::RedoRequested>(event);
    // Undo in a block editor is refused, since it would change the document under an open draft.
    if (!object_editor::inline_in_document(object_editor_->kind()))
      return emit_status(EditWindowError::context(object_editor::kHistoryRefused));
    // For an inline object the edit is confirmed first, and the undo or redo then applies to the
    // document.
    request_object_edit_finish(true, true);
    // Recorded only if the editor really closed. The request itself is sent by
    // run_deferred_object_requests, when no edit is outstanding any more.
    if (!object_editor_) {
      pending_history_redo_ = redo;
      update();
    }
    return;
  }
  if (std::holds_alternative<host::ev::SelectAllRequested>(event)) {
    // No host answers the draft's Select All: the field's whole text is selected here.
    if (!n->r_.projection.window_model) return;
    const std::string& inner = *n->r_.projection.window_model->text;
    n->select_to_offset(0, false);
    n->select_to_offset(inner.size(), true);
    n->update();
    return;
  }
  if (const auto* error = std::get_if<host::ev::StatusError>(&event)) return send(host::ev::StatusError{error->text});
  if (const auto* status = std::get_if<host::ev::StatusText>(&event)) return send(host::ev::StatusError{status->text});
  if (std::holds_alternative<host::ev::SelectionChanged>(event) ||
      std::holds_alternative<host::ev::CompositionChanged>(event)) {
    // The caret may have left the pane, and the end of a composition may free a finish that was
    // waiting.
    fit_embed_source();
    replay_object_finish();
  }
}

void KovaMark::replay_object_finish() {
  // A change notification: a finish recorded while input was pending runs again.
  if (!object_editor_ || !object_editor_->pending_finish) return;
  if (object_editor_->nested && object_editor_->nested->has_pending_input()) return;
  // A copy, because the call below may destroy the editor that holds it.
  const FinishRequest f = *object_editor_->pending_finish;
  if (object_editor::inline_in_document(object_editor_->kind()))
    request_object_edit_finish(f.confirm, f.caret_after);
  else
    finish_object_edit(f.confirm);
}

void KovaMark::on_nested_changed() {
  if (!object_editor_ || !object_editor_->nested) return;
  ObjectEditor& ed = *object_editor_;
  // The draft follows each change because object_editor_height and the preview take their sizes
  // from this text, not from the nested editor.
  ed.opened.draft.draft_text = *ed.nested->r_.projection.window_model->text;
  ed.nested_bytes = ed.nested->resident_bytes();
  // Another line can change the reserved height, and the layout has to make room.
  if (ed.in_document()) invalidate_layout_cache();
  fit_embed_source();
  request_object_preview(false);
  if (!object_editor_) return;
  send(host::ev::ObjectEditorChanged{identity(), 1});
  update();
  // Comes last because it may close the editor.
  replay_object_finish();
}

// Leaving the editor confirms inline and block objects. Floating forms stay open until a button or
// key decides.
void KovaMark::on_nested_focus(bool inside) {
  if (inside || !object_editor_) return;
  // Focus that went to the full view over the editor is not a leave either.
  if (object_editor_->preview_shown) return;
  const ObjectKind k = object_editor_->kind();
  if (object_editor::inline_in_document(k)) return request_object_edit_finish(true, true);
  if (object_editor_->standalone_full_view() || !object_editor::block_in_document(k)) return;
  // Focus that went to the form's own buttons is not a leave: their click decides.
  if (object_editor_->panel && framework::has_focus_within(object_editor_->panel)) return;
  finish_object_edit(true);
}

// Carries out what had to wait for the host: first a stored undo or redo, then the opening of an
// object. Both need a window that takes edits and an empty edit history.
void KovaMark::run_deferred_object_requests() {
  const auto& p = r_.projection;
  if (r_.pending_caret_placement || host_holds() || !object_form::ready(p) ||
      !p.edit_history.empty())
    return;
  if (pending_history_redo_) {
    const bool redo = *pending_history_redo_;
    // Cleared before sending, so that a call back into this function does not send it twice.
    pending_history_redo_.reset();
    if (redo)
      send(host::ev::RedoRequested{});
    else
      send(host::ev::UndoRequested{});
  }
  if (r_.open_object_after_layout && p.window_model) {
    const bool side = *r_.open_object_after_layout;
    // Cleared before the call, which sets it again if the object still cannot open.
    r_.open_object_after_layout.reset();
    const uint64_t ws = p.window_model->identity.window_start;
    const uint64_t at =
        std::clamp<uint64_t>(r_.open_object_at.value_or(p.head), ws, ws + p.window_model->text->size()) - ws;
    open_object_editor_at(at, side, false);
    // A request put off again keeps its place.
    if (!r_.open_object_after_layout) r_.open_object_at.reset();
  }
}

// ---- Pending input ----

bool KovaMark::has_pending_input() const {
  const auto& p = r_.projection;
  if (r_.composition.has_value() || p.marked || !p.edit_history.empty() || p.awaiting_host.has_value()) return true;
  if (!object_editor_) return false;
  if (object_editor_->nested && object_editor_->nested->has_pending_input()) return true;
  if (!object_editor_->image_form) return false;
  return std::any_of(object_editor_->fields.begin(), object_editor_->fields.end(),
                     [](const auto& f) { return f && f->field().marked_range().has_value(); });
}

// Settles all open input from the outside in, the object editor included. True means nothing is
// outstanding, false that an answer is still to come, an error that something refused.
host::EditResult<bool> KovaMark::commit_pending_input() {
  auto& p = r_.projection;
  if (p.awaiting_host) return EditWindowError::host(*p.awaiting_host);
  if (p.status == host::ProjectionStatus::Detached) return EditWindowError::detached();
  // Finished first, so that its text is in the document before an object's plan is made.
  if (r_.composition) {
    if (auto f = finish_composition(true); !f) return f.error();
  } else if (p.marked) {
    unmark_text();
  }
  p.pointer_active = false;
  if (object_editor_) {
    if (object_editor_->nested) {
      // The nested editor settles before its text is read as the draft.
      auto nested = object_editor_->nested->commit_pending_input();
      if (!nested) return nested.error();
      if (!*nested) return false;
    }
    // Settling the nested editor can replay a waiting finish and so close the object editor; it
    // has to be looked up again.
    if (!object_editor_) return p.edit_history.empty();
    // commit_object_edit refuses a field with marked text as busy, so the marks are removed before
    // it.
    for (auto& f : object_editor_->fields)
      if (f && f->field().marked_range()) f->field().unmark();
    if (auto st = commit_object_edit(true); !st) return st.error();
  }
  // A commit that has just put its edit into the history gives false here, until the history is
  // empty again.
  return p.edit_history.empty() && !p.awaiting_host;
}

host::EditResult<bool> KovaMark::flush_pending_input() {
  // Text and keys still waiting for the window go in before a save or a switch reads the
  // document: it is not settled until they have.
  if (!r_.queued.empty()) {
    // The replay is only scheduled, so the answer is false even if nothing else is pending.
    schedule_key_replay();
    return false;
  }
  return commit_pending_input();
}

// Adds the keys of the embeds and images this view uses, the open editor and its nested view
// included.
void KovaMark::collect_resources(host::ResourceKeys& keys) const {
  for (uint64_t key : embed_keys_) keys.add_embed(key);
  for (const ImageSource& key : image_keys_) keys.add_image(key.text());
  if (!object_editor_) return;
  if (object_editor_->preview_key) keys.add_embed(*object_editor_->preview_key);
  // object_preview_status falls back on this picture while a new one is being made, so it is still
  // in use next to the current key.
  if (object_editor_->last_rendered) keys.add_embed(*object_editor_->last_rendered);
  // Takes the field's present text and not the source the form opened with, so an image just typed
  // in counts.
  if (object_editor_->image_form && object_editor_->fields[0] && r_.document_folder)
    if (auto path = images::resolve_image_source(object_editor_->fields[0]->field().text(), *r_.document_folder))
      keys.add_image(path->text());
  if (object_editor_->nested) object_editor_->nested->collect_resources(keys);
}

// ---- Geometry and preview ----

std::optional<float> KovaMark::object_editor_height(float viewport_height) const {
  if (!object_editor_ || !object_editor::block_in_document(object_editor_->kind()) ||
      object_editor_->standalone_full_view())
    return std::nullopt;
  const Settings& s = settings_or_defaults();
  const object_editor::Metrics m{s.zoom, s.font_size, s.line_height};
  return object_editor::reserved_height(object_editor_->kind(), object_editor_->opened.draft.draft_text, m,
                                        object_editor_->preview_key.has_value(), object_preview_size(viewport_height));
}

std::optional<std::pair<float, float>> KovaMark::object_preview_size(float viewport_height) const {
  if (!object_editor_) return std::nullopt;
  const ObjectKind k = object_editor_->kind();
  if (k != ObjectKind::MathBlock && k != ObjectKind::MermaidDiagram) return std::nullopt;
  object_editor::PreviewState state = object_editor::PreviewState::None;
  float image_height = 0;
  // While a new picture is pending this reports the last finished one as ready, with its height.
  // The pane therefore does not shrink and grow again with each change of the text.
  if (auto status = object_preview_status()) {
    switch (status->second.state) {
      case resources::RenderState::Ready: state = object_editor::PreviewState::Rendered; break;
      case resources::RenderState::Failed: state = object_editor::PreviewState::Failed; break;
      // Any state but ready and failed counts as rendering, which gets the smallest preview area.
      default: state = object_editor::PreviewState::Rendering; break;
    }
    image_height = status->second.height;
  }
  return object_editor::preview_areas(k, object_editor_->opened.draft.draft_text, viewport_height, settings_or_defaults().zoom, state,
                                      image_height);
}

// Chooses what the preview shows: the current key if it is ready or failed, else the last finished
// picture if the store still has it ready, else a pending state. The key in the result may thus be
// an older one than preview_key.
std::optional<std::pair<uint64_t, resources::EmbedStatus>> KovaMark::object_preview_status() const {
  if (!object_editor_ || !object_editor_->preview_key) return std::nullopt;
  const uint64_t key = *object_editor_->preview_key;
  const auto* store = object_form::embed_store();
  resources::EmbedStatus status;
  // Without a store the status keeps its default value.
  if (store) status = store->status(key);
  if (status.state == resources::RenderState::Ready) {
    // Asking for the status also records the finished key, although the method is const. The
    // fallback below depends on this having happened for an earlier picture.
    const_cast<ObjectEditor&>(*object_editor_).last_rendered = key;
    return std::pair{key, status};
  }
  if (status.state == resources::RenderState::Failed) return std::pair{key, status};
  if (store && object_editor_->last_rendered) {
    const auto last = store->status(*object_editor_->last_rendered);
    if (last.state == resources::RenderState::Ready) return std::pair{*object_editor_->last_rendered, last};
  }
  resources::EmbedStatus rendering;
  // The result says pending whatever other state the store reported.
  rendering.state = resources::RenderState::Pending;
  return std::pair{key, rendering};
}

std::optional<QImage> KovaMark::object_preview_image() const {
  if (!object_editor_) return std::nullopt;
  if (object_editor_->kind() == ObjectKind::MermaidDiagram) {
    const auto status = object_preview_status();
    const auto* store = object_form::embed_store();
    // Uses the key from the status, so that the picture and the reported height belong together
    // even when the older one is shown. Kinds other than a diagram get no picture here.
    if (status && store && status->second.state == resources::RenderState::Ready) return store->image(status->first);
  }
  return std::nullopt;
}

}  // namespace kova::editor_view
