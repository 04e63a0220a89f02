#include "workspace/find_bar.h"

#include "document_host/document_host.h"
#include "components/text_field_view.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace tf = components::text_field;
using editor_popovers::FindOption;

namespace {

bool editable(const host::DocumentHost& host) { return !host.status().read_only && !host.session().locked; }

}  // namespace

void FindBarSteps::open(bool replace) {
  // 1. The editor popover gives way.
  ws_.close_editor_popover(false);
  // 2.
  host::DocumentHost* host = services_.active_document();
  if (!host) return;
  // 3.
  const bool replace_mode = replace && editable(*host);
  // 4.
  const bool was_closed = !cells_.popovers.find_bar;
  if (was_closed) {
    auto bar = std::make_unique<FindBar>();
    bar->panel = std::make_unique<FindBarPanel>(*this, &ws_);
    bar->find_field = bar->panel->find_field;
    bar->replace_field = bar->panel->replace_field;
    bar->replace_shown = replace_mode;
    bar->subscriptions = bar->panel->watch_fields();
    cells_.popovers.find_bar = std::move(bar);
  } else {
    cells_.popovers.find_bar->replace_shown = replace_mode;
  }
  FindBar& bar = *cells_.popovers.find_bar;
  // 5. Setting the text emits Changed, which runs the query.
  tf::TextField& field = bar.find_field->field();
  std::string seed = field.text();
  if (was_closed) {
    if (std::string selected = host->selected_text_short(); host::seeds_find_query(selected)) seed = std::move(selected);
  }
  field.set_text(seed);
  // 6.
  sync();
  if (cells_.popovers.find_bar) bar.find_field->setFocus();
  services_.redraw();
}

void FindBarSteps::close() {
  // 1. The subscriptions end and the fields go with the panel.
  cells_.popovers.find_bar.reset();
  // 2. The host clears its matches and their highlighting.
  if (host::DocumentHost* host = services_.active_document()) {
    host->start_find({}, false, false);
    if (QWidget* view = ws_.keyboard_view(cells_.tab_state.active_tab)) view->setFocus();
  }
  services_.redraw();
}

void FindBarSteps::toggle_find() {
  // Closed, or showing the replace row: the find form; otherwise it closes.
  if (!cells_.popovers.find_bar || cells_.popovers.find_bar->replace_shown) {
    open(false);
  } else {
    close();
  }
}

void FindBarSteps::toggle_replace() {
  // 1. Replacing is never offered on a document that cannot be edited.
  if (host::DocumentHost* host = services_.active_document()) {
    if (!editable(*host)) return;
  }
  // 2., 3.
  if (cells_.popovers.find_bar && cells_.popovers.find_bar->replace_shown) {
    close();
  } else {
    open(true);
  }
}

void FindBarSteps::run_query() {
  host::DocumentHost* host = services_.active_document();
  if (!cells_.popovers.find_bar || !host) return;
  const FindBar& bar = *cells_.popovers.find_bar;
  host->start_find(bar.find_field->field().text(), bar.match_case, bar.whole_word);
}

void FindBarSteps::search_active_document() {
  run_query();
  services_.redraw();
}

void FindBarSteps::submit(bool back) {
  if (!cells_.popovers.find_bar) return;
  // Enter steps the way the backwards option says, Shift+Enter the other way.
  const bool backwards = cells_.popovers.find_bar->backwards;
  find_next(back ? backwards : !backwards);
}

void FindBarSteps::find_next(bool forward) {
  host::DocumentHost* host = services_.active_document();
  if (!host) return;
  host->find_step(forward, cells_.popovers.find_bar ? cells_.popovers.find_bar->wrap : true);
}

void FindBarSteps::replace_current_match() {
  host::DocumentHost* host = services_.active_document();
  if (!cells_.popovers.find_bar || !host) return;
  host->replace_current_match(cells_.popovers.find_bar->replace_field->field().text());
}

void FindBarSteps::replace_all_matches() {
  host::DocumentHost* host = services_.active_document();
  if (!cells_.popovers.find_bar || !host) return;
  // The host refuses on a read-only or locked document; focus stays where it is.
  host->replace_all_matches(cells_.popovers.find_bar->replace_field->field().text());
}

void FindBarSteps::toggle_option(FindOption option) {
  bool query = false;
  if (FindBar* bar = cells_.popovers.find_bar.get()) {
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
  services_.redraw();
}

namespace {

// While a replace-all runs the count is the old text's: the bar shows how far the replacement is.
std::string bar_result_text(const host::DocumentHost& host, bool query_empty) {
  if (host.session().replacing_all && !host.session().status_text.empty()) return host.session().status_text;
  return host::find_result_text(host.find_state(), query_empty);
}

}  // namespace

std::optional<std::string> FindBarSteps::result_text() const {
  const host::DocumentHost* host = services_.active_document();
  if (!cells_.popovers.find_bar || !host) return std::nullopt;
  return bar_result_text(*host, cells_.popovers.find_bar->find_field->field().text().empty());
}

void FindBarSteps::sync() {
  FindBar* bar = cells_.popovers.find_bar.get();
  QWidget* area = hooks_.area();
  // The documents make room for the open bar: they start below it, so it covers no text.
  auto reserve = [area](int top) { area->setContentsMargins(0, top, 0, 0); };
  if (!bar) return reserve(0);
  FindBarPanel& panel = *bar->panel;
  if (panel.parentWidget() != area) {
    panel.setParent(area);
    area->installEventFilter(&panel);
  }
  host::DocumentHost* host = services_.active_document();
  if (!host) {
    panel.hide();
    return reserve(0);
  }
  const bool can_edit = editable(*host);
  panel.show_state({.result = bar_result_text(*host, bar->find_field->field().text().empty()),
                    .can_edit = can_edit,
                    .replace_row = bar->replace_shown && can_edit,
                    .match_case = bar->match_case,
                    .whole_word = bar->whole_word,
                    .backwards = bar->backwards,
                    .wrap = bar->wrap});
  if (area->isVisible() && area->width() > 0) cells_.popovers.find_area_width = area->width();
  reserve(panel.place_over(cells_.popovers.find_area_width));
  panel.show();
  panel.raise();
}

}  // namespace kova::workspace
