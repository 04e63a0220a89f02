#include "workspace/find_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "framework/element.h"
#include "framework/focus_ring.h"
#include "framework/surface.h"
#include "i18n/interface_texts.h"
#include "themes/transition.h"
#include "components/icons.h"
#include "components/text_field_view.h"
#include "components/widgets.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace tf = components::text_field;
namespace uc = components;

FindBarPlacement find_bar_placement(double area_width) {
  const double right = area_width < 700 ? 12 : 272;
  return {right, std::min(400.0, std::max(240.0, area_width - 24))};
}

int find_bar_reserve(int panel_height) { return static_cast<int>(kFindBarTop) + panel_height + kFindBarGap; }

bool seeds_find_query(const std::string& selected) {
  return !selected.empty() && selected.find('\n') == std::string::npos && selected.size() <= kFindSeedMaxBytes;
}

FindBar::FindBar() = default;
FindBar::~FindBar() {
  // The subscriptions end before the fields they watch; a field may be sending the event that
  // closes the bar, so the panel goes once that is over.
  subscriptions.clear();
  if (panel) {
    panel->hide();
    panel->setParent(nullptr);  // out of the window's element tree at once
    panel.release()->deleteLater();
  }
}

namespace {

QString qtext(std::string_view key) { return QString::fromStdString(std::string(i18n::ui_text(key, i18n::Catalogue::Toolbar))); }

QString option_label(bool on, std::string_view key) {
  return QString::fromUtf8(on ? "\u2611 " : "\u2610 ") + qtext(key);
}

// The count, "…" while searching, the host's error, or "no_results" for a query without matches.
std::string shown_result_text(const host::FindState& find, bool query_empty) {
  if (find.find_running) return "\u2026";
  if (find.find_error) return *find.find_error;
  if (find.match_count > 0) {
    const uint64_t current = find.current_match ? *find.current_match + 1 : 0;
    return std::to_string(current) + "/" + std::to_string(find.match_count);
  }
  if (!query_empty) return std::string(i18n::ui_text("no_results", i18n::Catalogue::Toolbar));
  return {};
}

constexpr int kResultMinWidth = 52;

bool editable(const host::DocumentHost& host) { return !host.status().read_only && !host.session().locked; }

}  // namespace

FindBarPanel::FindBarPanel(Workspace& workspace) : QWidget(nullptr), workspace_(&workspace) {
  framework::set_element_id(this, "search-panel");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 6, 8, 6);
  column->setSpacing(4);

  auto* first = new QHBoxLayout();
  first->setSpacing(4);
  search_icon_ = new QWidget(this);
  search_icon_->setFixedSize(14, 14);
  first->addWidget(search_icon_);
  find_field = new tf::TextFieldView(std::string(i18n::ui_text("find", i18n::Catalogue::Toolbar)), this);
  framework::set_element_id(find_field, "search-field");
  first->addWidget(find_field, 1);
  result = new uc::TruncatedLabel("", this);
  framework::set_element_id(result, "search-result");
  result->setMinimumWidth(kResultMinWidth);
  // The count or "no results" is read whole; the field gives up the room.
  result->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  first->addWidget(result);
  case_button = new uc::IconButton("case", uc::Icon::CaseSensitive, false, this);
  prev_button = new uc::IconButton("prev", uc::Icon::ArrowUp, false, this);
  next_button = new uc::IconButton("next", uc::Icon::ArrowDown, false, this);
  toggle_replace = new uc::IconButton("toggle-replace", uc::Icon::Replace, false, this);
  close_button = new uc::IconButton("close-search", uc::Icon::X, false, this);
  for (auto* b : {case_button, prev_button, next_button, toggle_replace, close_button}) first->addWidget(b);
  column->addLayout(first);

  replace_row = new QWidget(this);
  auto* second = new QHBoxLayout(replace_row);
  second->setContentsMargins(18, 0, 0, 0);
  second->setSpacing(4);
  replace_field = new tf::TextFieldView(std::string(i18n::ui_text("replace_with", i18n::Catalogue::Toolbar)), replace_row);
  framework::set_element_id(replace_field, "replace-field");
  second->addWidget(replace_field, 1);
  replace_one = new uc::IconButton("replace-one", uc::Icon::Replace, false, replace_row);
  replace_all = new uc::IconButton("replace-all", uc::Icon::ReplaceAll, false, replace_row);
  second->addWidget(replace_one);
  second->addWidget(replace_all);
  column->addWidget(replace_row);

  auto* options = new QHBoxLayout();
  options->setContentsMargins(18, 0, 0, 0);
  options->setSpacing(2);
  backwards = new uc::Button("search-backwards", {}, std::nullopt, uc::ButtonVariant::Ghost, this);
  whole_word = new uc::Button("search-whole-word", {}, std::nullopt, uc::ButtonVariant::Ghost, this);
  wrap = new uc::Button("search-wrap", {}, std::nullopt, uc::ButtonVariant::Ghost, this);
  for (auto* b : {backwards, whole_word, wrap}) {
    b->setFixedHeight(22);
    options->addWidget(b);
  }
  options->addStretch(1);
  column->addLayout(options);

  // The fields are the bar's tab stops; a click on a button leaves the keyboard in its field.
  for (QWidget* b : std::initializer_list<QWidget*>{case_button, prev_button, next_button, toggle_replace, close_button,
                                                    replace_one, replace_all, backwards, whole_word, wrap})
    b->setFocusPolicy(Qt::NoFocus);
  setFocusPolicy(Qt::NoFocus);
  find_field->installEventFilter(this);
  replace_field->installEventFilter(this);

  QPointer<Workspace> weak(&workspace);
  auto on_click = [this, weak](QAbstractButton* button, std::function<void(Workspace&)> run) {
    connect(button, &QAbstractButton::clicked, this, [weak, run] {
      if (weak) run(*weak);
    });
  };
  on_click(case_button, [](Workspace& w) { w.find_bar_steps().toggle_option(FindOption::MatchCase); });
  on_click(toggle_replace, [](Workspace& w) { w.find_bar_steps().toggle_option(FindOption::Replace); });
  on_click(close_button, [](Workspace& w) { w.find_bar_steps().on_close_click(); });
  on_click(backwards, [](Workspace& w) { w.find_bar_steps().toggle_option(FindOption::Backwards); });
  on_click(whole_word, [](Workspace& w) { w.find_bar_steps().toggle_option(FindOption::WholeWord); });
  on_click(wrap, [](Workspace& w) { w.find_bar_steps().toggle_option(FindOption::Wrap); });
  on_click(prev_button, [](Workspace& w) { w.find_bar_steps().find_next(false); });
  on_click(next_button, [](Workspace& w) { w.find_bar_steps().find_next(true); });
  on_click(replace_one, [](Workspace& w) { w.find_bar_steps().replace_current_match(); });
  on_click(replace_all, [](Workspace& w) { w.find_bar_steps().replace_all_matches(); });
}

bool FindBarPanel::focusNextPrevChild(bool) {
  // With the replace row shown the two fields take turns; alone, the find field keeps it.
  const bool replace = replace_row->isVisible() && replace_field->isVisibleTo(this);
  QWidget* target = find_field;
  if (replace && find_field->hasFocus()) target = replace_field;
  target->setFocus(Qt::TabFocusReason);
  return true;
}

void FindBarPanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && workspace_) {
    event->accept();
    workspace_->find_bar_steps().close();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool FindBarPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && workspace_)
    workspace_->find_bar_steps().sync();
  if ((watched == find_field || watched == replace_field) &&
      (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    update();
  return false;
}

void FindBarPanel::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  uc::paint_box(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, color::to_qcolor(t.surface),
                color::to_qcolor(t.border));
  uc::paint_icon(p, uc::Icon::Search, QRectF(search_icon_->geometry()), color::to_qcolor(t.muted_foreground));
  // The field that has the keyboard carries the ring, around it on the panel: the two fields
  // look alike otherwise, and Tab moves between them.
  for (QWidget* field : {static_cast<QWidget*>(find_field), static_cast<QWidget*>(replace_field)}) {
    if (!field->hasFocus() || !field->isVisibleTo(this)) continue;
    const QRectF box(QPointF(field->mapTo(this, QPoint(0, 0))), QSizeF(field->size()));
    framework::paint_focus_ring(p, box.adjusted(-2, -2, 2, 2), 8, color::to_qcolor(t.accent));
  }
}

// ---- operations ----

void FindBarSteps::open(bool replace) {
  // 1. The editor popover gives way.
  ws_.close_editor_popover(false);
  // 2.
  host::DocumentHost* host = ws_.active_document_host();
  if (!host) return;
  // 3.
  const bool replace_mode = replace && editable(*host);
  // 4.
  const bool was_closed = !ws_.model_.find_bar;
  if (was_closed) {
    auto bar = std::make_unique<FindBar>();
    bar->panel = std::make_unique<FindBarPanel>(ws_);
    bar->find_field = bar->panel->find_field;
    bar->replace_field = bar->panel->replace_field;
    bar->replace_shown = replace_mode;
    QPointer<Workspace> weak(&ws_);
    bar->subscriptions.push_back(
        bar->find_field->field().events.subscribe(&ws_, [weak](const tf::TextFieldEvent& e) {
          if (!weak || !weak->model_.find_bar) return;
          switch (e.kind) {
            case tf::TextFieldEvent::Changed:
              weak->find_bar_steps().run_query();
              break;
            case tf::TextFieldEvent::Submit: {
              // Shift+Enter comes as a Submit going back.
              const bool backwards = weak->model_.find_bar->backwards;
              weak->find_bar_steps().find_next(e.back ? backwards : !backwards);
              break;
            }
            case tf::TextFieldEvent::Cancel:
              weak->find_bar_steps().close();
              break;
          }
        }));
    bar->subscriptions.push_back(
        bar->replace_field->field().events.subscribe(&ws_, [weak](const tf::TextFieldEvent& e) {
          if (!weak || !weak->model_.find_bar) return;
          // Enter in the replace field searches; replacing is the buttons' job.
          if (e.kind == tf::TextFieldEvent::Submit) weak->find_bar_steps().search_active_document();
          if (e.kind == tf::TextFieldEvent::Cancel) weak->find_bar_steps().close();
        }));
    ws_.model_.find_bar = std::move(bar);
  } else {
    ws_.model_.find_bar->replace_shown = replace_mode;
  }
  FindBar& bar = *ws_.model_.find_bar;
  // 5. Setting the text emits Changed, which runs the query.
  tf::TextField& field = bar.find_field->field();
  std::string seed = field.text();
  if (was_closed) {
    if (std::string selected = host->selected_text_short(); seeds_find_query(selected)) seed = std::move(selected);
  }
  field.set_text(seed);
  // 6.
  sync();
  if (ws_.model_.find_bar) bar.find_field->setFocus();
  ws_.model_.notify();
}

void FindBarSteps::close() {
  // 1. The subscriptions end and the fields go with the panel.
  ws_.model_.find_bar.reset();
  // 2. The host clears its matches and their highlighting.
  if (host::DocumentHost* host = ws_.active_document_host()) {
    host->start_find({}, false, false);
    if (QWidget* view = ws_.keyboard_view(ws_.model_.active_tab)) view->setFocus();
  }
  ws_.model_.notify();
}

void FindBarSteps::toggle_find() {
  // Closed, or showing the replace row: the find form; otherwise it closes.
  if (!ws_.model_.find_bar || ws_.model_.find_bar->replace_shown) {
    open(false);
  } else {
    close();
  }
}

void FindBarSteps::toggle_replace() {
  // 1. Replacing is never offered on a document that cannot be edited.
  if (host::DocumentHost* host = ws_.active_document_host()) {
    if (host->status().read_only || host->session().locked) return;
  }
  // 2., 3.
  if (ws_.model_.find_bar && ws_.model_.find_bar->replace_shown) {
    close();
  } else {
    open(true);
  }
}

void FindBarSteps::run_query() {
  host::DocumentHost* host = ws_.active_document_host();
  if (!ws_.model_.find_bar || !host) return;
  const FindBar& bar = *ws_.model_.find_bar;
  host->start_find(bar.find_field->field().text(), bar.match_case, bar.whole_word);
}

void FindBarSteps::search_active_document() {
  run_query();
  ws_.model_.notify();
}

void FindBarSteps::find_next(bool forward) {
  host::DocumentHost* host = ws_.active_document_host();
  if (!host) return;
  host->find_step(forward, ws_.model_.find_bar ? ws_.model_.find_bar->wrap : true);
}

void FindBarSteps::replace_current_match() {
  host::DocumentHost* host = ws_.active_document_host();
  if (!ws_.model_.find_bar || !host) return;
  host->replace_current_match(ws_.model_.find_bar->replace_field->field().text());
}

void FindBarSteps::replace_all_matches() {
  host::DocumentHost* host = ws_.active_document_host();
  if (!ws_.model_.find_bar || !host) return;
  // The host refuses on a read-only or locked document; focus stays where it is.
  host->replace_all_matches(ws_.model_.find_bar->replace_field->field().text());
}

void FindBarSteps::toggle_option(FindOption option) {
  bool query = false;
  if (FindBar* bar = ws_.model_.find_bar.get()) {
    switch (option) {
      case FindOption::Replace:
        bar->replace_shown = !bar->replace_shown;
        break;
      case FindOption::MatchCase:
        bar->match_case = !bar->match_case;
        query = true;
        break;
      case FindOption::WholeWord:
        bar->whole_word = !bar->whole_word;
        query = true;
        break;
      case FindOption::Backwards:
        bar->backwards = !bar->backwards;
        break;
      case FindOption::Wrap:
        bar->wrap = !bar->wrap;
        break;
    }
  } else {
    query = option == FindOption::MatchCase || option == FindOption::WholeWord;
  }
  if (query) run_query();
  ws_.model_.notify();
}

void FindBarSteps::on_close_click() {
  close();
}

std::optional<std::string> FindBarSteps::result_text() const {
  const host::DocumentHost* host = ws_.active_document_host();
  if (!ws_.model_.find_bar || !host) return std::nullopt;
  return shown_result_text(host->find_state(), ws_.model_.find_bar->find_field->field().text().empty());
}

void FindBarSteps::sync() {
  FindBar* bar = ws_.model_.find_bar.get();
  QWidget* area = ws_.find_bar_area();
  // The documents make room for the open bar: they start below it, so it covers no text.
  auto reserve = [area](int top) { area->setContentsMargins(0, top, 0, 0); };
  if (!bar) return reserve(0);
  FindBarPanel& panel = *bar->panel;
  if (panel.parentWidget() != area) {
    panel.setParent(area);
    area->installEventFilter(&panel);
  }
  host::DocumentHost* host = ws_.active_document_host();
  if (!host) {
    panel.hide();
    return reserve(0);
  }
  const std::string_view language = i18n::interface_language();
  // 1. Placeholders follow the interface language.
  bar->find_field->field().set_placeholder(std::string(i18n::ui_text("find", i18n::Catalogue::Toolbar)));
  bar->replace_field->field().set_placeholder(std::string(i18n::ui_text("replace_with", i18n::Catalogue::Toolbar)));
  // 2.
  panel.result->set_text(shown_result_text(host->find_state(), bar->find_field->field().text().empty()));
  panel.result->setMinimumWidth(std::max(kResultMinWidth, panel.result->sizeHint().width()));
  // 3.
  const bool can_edit = editable(*host);
  const bool replace_row = bar->replace_shown && can_edit;
  // 5. Content.
  panel.case_button->set_active(bar->match_case);
  framework::set_widget_tooltip(panel.case_button, qtext("match_case"));
  framework::set_widget_tooltip(panel.prev_button, qtext("previous") + QString::fromUtf8(" \u21e7\u23ce"));
  framework::set_widget_tooltip(panel.next_button, qtext("next") + QString::fromUtf8(" \u23ce"));
  panel.toggle_replace->setVisible(can_edit);
  panel.toggle_replace->set_active(replace_row);
  framework::set_widget_tooltip(panel.toggle_replace,
      QString::fromStdString(i18n::shortcut_text(language, "replace", "Ctrl+H")));
  framework::set_widget_tooltip(panel.close_button, qtext("close") + " Esc");
  panel.replace_row->setVisible(replace_row);
  framework::set_widget_tooltip(panel.replace_one, qtext("replace_current"));
  framework::set_widget_tooltip(panel.replace_all, qtext("replace_all"));
  panel.backwards->setText(option_label(bar->backwards, "reverse"));
  panel.whole_word->setText(option_label(bar->whole_word, "whole_word"));
  panel.wrap->setText(option_label(bar->wrap, "wrap"));
  // 4. Geometry over the measured area.
  if (area->isVisible() && area->width() > 0) ws_.model_.find_area_width = area->width();
  const FindBarPlacement place = find_bar_placement(ws_.model_.find_area_width);
  panel.layout()->activate();
  const int height = panel.sizeHint().height();
  panel.setGeometry(static_cast<int>(std::lround(ws_.model_.find_area_width - place.right - place.width)),
                    static_cast<int>(kFindBarTop), static_cast<int>(place.width), height);
  reserve(find_bar_reserve(height));
  panel.show();
  panel.raise();
}

}  // namespace kova::workspace
