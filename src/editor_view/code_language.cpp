// The code language panel: a search field over the 34 languages, opened from a code block's
// language label. Choosing an entry or submitting the field rewrites the block's fence word as
// one edit, and only while the view still shows the window the panel was opened on.
#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#include "app/fonts.h"
#include "components/motion.h"
#include "editor_view/code_ui.h"
#include "editor_view/kova_mark.h"
#include "framework/surface.h"
#include "i18n/interface_texts.h"
#include "themes/color.h"

namespace kova::editor_view {

namespace {

constexpr int kPanelWidth = 200;
constexpr int kListMaxHeight = 209;
constexpr int kRowHeight = 24;

// The list under the field: the entries the query lists, then the custom entry; it scrolls
// itself beyond 209 px. It never takes the focus, so choosing keeps the field's.
class LanguageList final : public framework::Surface {
 public:
  LanguageList(Theme theme, std::string current, std::function<void(std::string)> choose)
      : theme_(std::move(theme)), current_(std::move(current)), choose_(std::move(choose)) {
    setObjectName("code-language-list");
    setFocusPolicy(Qt::NoFocus);
    // Two pixels less than the panel, for the one-pixel margin its column keeps on each side.
    setFixedWidth(kPanelWidth - 2);
  }
  // Rebuilds the rows for the typed text and returns to the top, since an old scroll offset could
  // lie beyond a shorter list.
  void set_query(const std::string& text) {
    entries_ = code_ui::listed(text);
    custom_ = code_ui::custom_entry(text);
    scroll_ = 0;
    const int rows = static_cast<int>(entries_.size()) + (custom_ ? 1 : 0);
    // Rows plus 4 px of padding above and below: 3 rows give 80 px, 9 rows would need 224 and are
    // held at 209, and none leaves 8.
    setFixedHeight(std::clamp(rows * kRowHeight + 8, 8, kListMaxHeight));
    update();
  }

 protected:
  void paint(QPainter& p, framework::HitBoxList& boxes) override {
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = fonts::qt_font(fonts::resolve_font(fonts::FontRole::Code, false, false), 12);
    const QColor fg = color::to_qcolor(theme_.foreground);
    QColor accent = color::to_qcolor(theme_.accent);
    // Painting and hit boxes share this rectangle, so clicks follow the scroll. With scroll_ at
    // 24, row 1 sits at y = 4.
    auto row = [&](size_t i) { return QRectF(0, 4 + static_cast<double>(i) * kRowHeight - scroll_, width(), kRowHeight); };
    auto paint_row = [&](const QRectF& r, const QString& label, bool marked, bool hovered) {
      if (marked || hovered) {
        QColor fill = accent;
        // The current language keeps its stronger fill even while hovered.
        fill.setAlphaF(accent.alphaF() * (marked ? 0.20f : 0.15f));
        p.fillRect(r, fill);
      }
      QFont f = font;
      f.setWeight(marked ? QFont::DemiBold : QFont::Normal);
      p.setFont(f);
      p.setPen(fg);
      p.drawText(r.adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
    };
    for (size_t i = 0; i < entries_.size(); ++i) {
      const auto* language = entries_[i];
      const std::string id(language->name);
      const QRectF r = row(i);
      const QString label = QString::fromUtf8(language->label.data(), static_cast<qsizetype>(language->label.size()));
      paint_row(r, label, code_ui::is_current(*language, current_), hovered_id() == id);
      framework::HitBox box{r, id, Qt::PointingHandCursor, label};
      box.text = label;
      box.on_press = [](const framework::PointerEvent&) {};
      box.on_hover = [this](bool) { update(); };
      box.on_click = [this, id] { choose_(id); };
      boxes.add(std::move(box));
    }
    if (custom_) {
      std::string label = std::string(i18n::ui_text("code_language_use", i18n::Catalogue::Toolbar));
      // The 10 is the length of "{language}". A translation without that placeholder is shown as
      // it stands.
      if (auto at = label.find("{language}"); at != std::string::npos) label.replace(at, 10, *custom_);
      // The custom entry takes the index after the last listed language, so it is the first row
      // when nothing matches.
      const QRectF r = row(entries_.size());
      const QString text = QString::fromStdString(label);
      paint_row(r, text, false, hovered_id() == "code-language-custom");
      framework::HitBox box{r, "code-language-custom", Qt::PointingHandCursor, text};
      box.text = text;
      box.on_press = [](const framework::PointerEvent&) {};
      box.on_hover = [this](bool) { update(); };
      // The typed text is copied into the handler, which therefore does not depend on custom_ when
      // a later query replaces it.
      box.on_click = [this, typed = *custom_] { choose_(typed); };
      boxes.add(std::move(box));
    }
  }
  void wheelEvent(QWheelEvent* e) override {
    const int rows = static_cast<int>(entries_.size()) + (custom_ ? 1 : 0);
    // Content height less visible height: 10 rows need 248 px, so a 209 px list scrolls by at most
    // 39. A list that fits gets 0 and stays put.
    const double max = std::max(0.0, rows * kRowHeight + 8.0 - height());
    // A standard wheel notch reports 120 units and so moves the list by one row; smaller deltas
    // from fine-grained devices scroll proportionally.
    scroll_ = std::clamp(scroll_ - e->angleDelta().y() / 120.0 * kRowHeight, 0.0, max);
    e->accept();
    update();
  }

 private:
  Theme theme_;
  std::string current_;
  std::function<void(std::string)> choose_;
  std::vector<const code_blocks::Language*> entries_;
  std::optional<std::string> custom_;
  double scroll_ = 0;
};

// A field's loss of focus, reported to the panel.
class FocusWatch final : public QObject {
 public:
  // Parented to the field, so the watch is destroyed together with it and needs no owner of its
  // own.
  FocusWatch(QObject* field, std::function<void()> lost) : QObject(field), lost_(std::move(lost)) {
    field->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::FocusOut && lost_) lost_();
    // Returning false lets the field handle the event as usual; the watch only observes.
    return false;
  }

 private:
  std::function<void()> lost_;
};

}  // namespace

// Finds the label by its block offset and shifts its box by the view's bounds. Nothing is returned
// before the first render or when the block has no label in the current tree.
std::optional<QRectF> KovaMark::language_area(uint64_t block) const {
  if (!r_.render_tree || !r_.bounds) return std::nullopt;
  for (const auto& node : r_.render_tree->nodes)
    if (const auto* label = std::get_if<markdown_render::LanguageLabel>(&node); label && label->offset == block)
      return QRectF(r_.bounds->x + label->box.x, r_.bounds->y + label->box.y, label->box.width, label->box.height);
  return std::nullopt;
}

// Toggles for the block whose panel is already open. Otherwise every precondition is checked
// before the old panel is dropped, so a refused request leaves a panel open on another block
// untouched.
void KovaMark::open_code_language_panel(uint64_t block) {
  if (code_panel_ && code_panel_->block_offset == block) return close_code_language_panel();
  const auto& p = r_.projection;
  const bool ready = p.status == host::ProjectionStatus::Editable && !host_holds() && !p.awaiting_host;
  if (!ready || r_.composition || p.marked || p.pointer_active || p.object_draft_open || object_editor_) return;
  if (!p.window_model || !p.window_model->parsed) return;
  const auto word = code_ui::fence_word_at(*p.window_model->parsed, block);
  if (!word) return;
  const auto area = language_area(block);
  if (!area) return;
  code_panel_.reset();
  hide_hover_bar();
  // A pending quick-insert match goes: the panel takes the keys.
  if (r_.quick_insert) drop_quick_insert();

  auto panel = std::make_unique<CodeLanguagePanel>();
  // Remembers which window the block offset belongs to; set_code_language compares it before
  // editing.
  panel->identity = identity();
  panel->block_offset = block;
  // The callbacks below hold this guarded pointer because they can run after the view is gone.
  QPointer<KovaMark> self(this);
  auto* content = new QWidget();
  content->setObjectName("code-language-panel");
  content->setFixedWidth(kPanelWidth);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  auto* field = new components::text_field::TextFieldView(std::string(i18n::ui_text("code_language_search", i18n::Catalogue::Toolbar)), content);
  field->field().style().flush = true;
  column->addWidget(field);
  auto* rule = new QWidget(content);
  rule->setFixedHeight(1);
  rule->setAutoFillBackground(true);
  QPalette pal = rule->palette();
  pal.setColor(QPalette::Window, color::to_qcolor(theme_.code_border));
  rule->setPalette(pal);
  column->addWidget(rule);
  auto* list = new LanguageList(theme_, word->text, [self, block](std::string tag) {
    if (self && self->code_panel_ && self->code_panel_->block_offset == block) self->set_code_language(tag);
  });
  column->addWidget(list);
  const std::string initial = code_ui::cap_language_text(word->text);
  field->field().set_text(initial);
  // The list is filled by hand here because the field's change events are subscribed to only
  // further down.
  list->set_query(initial);

  auto* pop = new framework::Popover(window(), this, *area);
  pop->setObjectName("code-language-popup");
  pop->set_content(content);
  pop->set_placement(framework::Placement::BelowLeft);
  pop->set_layer(framework::deferred_layer(8));
  pop->set_entrance(components::motion::reduce_motion());
  const Theme theme = theme_;
  pop->set_frame(framework::PopoverFrame{{}, {}, [theme](QPainter& p, const QRectF& box) {
                                           p.setRenderHint(QPainter::Antialiasing);
                                           p.setPen(QPen(color::to_qcolor(theme.code_border), 1));
                                           p.setBrush(color::to_qcolor(theme.surface));
                                           // The half-pixel inset centres the one-pixel border on
                                           // whole pixels, which keeps it sharp and inside the
                                           // box.
                                           p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
                                         }});
  // A press on the block's own label toggles the panel through the label's click.
  pop->set_keep_open_on_press([self, block](QPoint at) {
    if (!self) return false;
    // Looked up again at each press, since a new layout may have moved the label since the panel
    // opened.
    const auto area = self->language_area(block);
    return area && area->contains(QPointF(self->mapFrom(self->window(), at)));
  });
  pop->on_closed([self, block] {
    if (!self || !self->code_panel_ || self->code_panel_->closing || self->code_panel_->block_offset != block) return;
    // Escape or a press outside: closed as the panel's cancel.
    auto* f = self->code_panel_->field.data();
    // Read before the panel is reset. Focus returns to the view only if the field still had it, so
    // a press that moved focus elsewhere is respected.
    const bool had_focus = f && f->hasFocus();
    self->code_panel_->popup = nullptr;
    self->code_panel_.reset();
    if (had_focus) self->setFocus(Qt::OtherFocusReason);
    self->update();
  });
  panel->field = field;
  panel->popup = pop;
  panel->list = list;
  panel->field_subscription =
      field->field().events.subscribe(this, [self](const components::text_field::TextFieldEvent& e) {
        if (self) self->on_code_language_field_event(e);
      });
  new FocusWatch(field, [self, block] {
    if (!self || !self->code_panel_ || self->code_panel_->block_offset != block) return;
    // Deferred: the focus may be moving inside the panel itself.
    QMetaObject::invokeMethod(
        self,
        [self, block] {
          // Checked again because the panel may have been closed, or reopened on another block,
          // before the queued call runs.
          if (!self || !self->code_panel_ || self->code_panel_->block_offset != block) return;
          auto* f = self->code_panel_->field.data();
          if (f && f->hasFocus()) return;
          self->code_panel_.reset();
          self->update();
        },
        Qt::QueuedConnection);
  });
  // Stored before the popup opens and the field takes focus, because the callbacks ignore events
  // while code_panel_ is empty.
  code_panel_ = std::move(panel);
  pop->open();
  field->setFocus(Qt::OtherFocusReason);
  update();
}

void KovaMark::on_code_language_field_event(const components::text_field::TextFieldEvent& e) {
  if (!code_panel_) return;
  auto* field = code_panel_->field.data();
  if (!field) return;
  using Kind = components::text_field::TextFieldEvent::Kind;
  if (e.kind == Kind::Changed) {
    const std::string& text = field->field().text();
    if (text.size() > code_ui::kLanguageTextLimit) {
      field->field().set_text(code_ui::cap_language_text(text));  // emits Changed again, under the cap
      return;
    }
    if (auto* list = dynamic_cast<LanguageList*>(code_panel_->list.data())) list->set_query(text);
    // The list's height follows its row count, so the popup is placed again after each query.
    if (auto* pop = code_panel_->popup.data()) pop->place();
    update();
  } else if (e.kind == Kind::Submit) {
    set_code_language(code_ui::submit_value(field->field().text()));
  } else {
    close_code_language_panel();
  }
}

void KovaMark::close_code_language_panel() {
  code_panel_.reset();
  setFocus(Qt::OtherFocusReason);
  update();
}

// Both the list and the field's submit end here. A changed window closes the panel with a stale
// status, while a rejected tag or a missing fence word leaves it open.
void KovaMark::set_code_language(std::string text) {
  if (!code_panel_) return;
  const auto& p = r_.projection;
  const host::WindowIdentity opened = code_panel_->identity;
  if (opened != identity() || !p.window_model || !p.window_model->parsed) {
    close_code_language_panel();
    return emit_status(EditWindowError::stale());
  }
  const std::string tag(code_ui::trim_white_space(text));
  if (!code_ui::language_accepted(tag)) return;  // the panel stays for a correction
  // The word is parsed out of the current window again rather than kept from opening, so its range
  // matches the text being replaced.
  const auto word = code_ui::fence_word_at(*p.window_model->parsed, code_panel_->block_offset);
  if (!word) return;
  // Choosing the language already set closes the panel without making an edit.
  if (word->text == tag) return close_code_language_panel();
  const uint64_t ws = opened.window_start;
  host::EditPlan plan;
  // Fence word offsets are relative to the window, edits to the document: a word at 3 to 6 in a
  // window starting at 1000 is replaced at 1003 to 1006.
  plan.edits.push_back({tag, ws + word->start, ws + word->end});
  // Carries the selection across the replacement, as the new tag may be longer or shorter than the
  // old word.
  std::tie(plan.anchor, plan.head) = commands::map_range_through_edits(p.anchor, p.head, plan.edits);
  // Advanced before the label is built, so each language change passes a new number to it.
  ++r_.edit_counter;
  const std::string label = group_label(opened, "language", r_.edit_counter);
  code_panel_.reset();
  if (auto st = commit_object_draft(std::move(plan), label); !st) emit_status(st.error());
  setFocus(Qt::OtherFocusReason);
  update();
}

}  // namespace kova::editor_view
