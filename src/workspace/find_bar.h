// The window's find bar: its steps over its record (popovers/find_panel.h). The panel floats at
// the top of the document area (the documents start below it) and hands its clicks and keys to
// the steps, which always act on the active document's host; the host owns the query, the
// matches and the current match.
//
//   ws->find_bar_steps().open(false);    // seeds from a short one-line selection
//   ws->popovers_record().find_bar->find_field->field().text();
//   ws->find_bar_steps().close();        // clears the highlights, focus back to the editor
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/observable.h"
#include "framework/window_services.h"
#include "popovers/find_panel.h"

namespace kova::components::text_field {
class TextFieldView;
}

namespace kova::workspace {

// The parts of the window's record (workspace_model.h) the cells below name.
struct PopoversRecord;
struct TabsRecord;

class Workspace;
using editor_popovers::FindBar;
using editor_popovers::FindBarPanel;

// The window's cells the bar's steps keep their state in.
struct FindBarStepsCells {
  const TabsRecord& tab_state;
  PopoversRecord& popovers;
};

// What the bar's steps ask of the window beyond its public calls.
struct FindBarStepsHooks {
  std::function<QWidget*()> area;  // the document area the bar floats over
};

// The bar's steps over the window's record (`popovers_record().find_bar`); the workspace owns one, and
// its panel asks it for what a click or key means.
class FindBarSteps final : public editor_popovers::FindPanelHost {
 public:
  FindBarSteps(Workspace& ws, framework::WindowServices& services, FindBarStepsCells cells,
               FindBarStepsHooks hooks)
      : ws_(ws), services_(services), cells_(cells), hooks_(std::move(hooks)) {}

  // Opens the bar (with the replace row when asked and the document is editable), seeding the
  // query from a short one-line selection when it was closed; focus goes to the query field.
  void open(bool replace);
  // Drops the bar, clears the document's matches and puts focus back into the editor.
  void close() override;
  // Ctrl+F: opens the find form when closed or in replace form, else closes.
  void toggle_find();
  // Ctrl+H: closes the bar in replace form, else opens it in replace form; nothing on a
  // document that cannot be edited.
  void toggle_replace();
  void run_query() override;
  void submit(bool back) override;
  // Searches the active document for the find field's text (the replace field's Enter).
  void search_active_document() override;
  void find_next(bool forward) override;
  void replace_current_match() override;
  void replace_all_matches() override;
  void toggle_option(editor_popovers::FindOption option) override;
  // The result text the bar shows ("2/5", "…", "no results"), none while it is not drawn.
  std::optional<std::string> result_text() const;
  // Mirrors the bar's record into its panel and places it over the document area.
  void sync() override;

 private:
  Workspace& ws_;
  framework::WindowServices& services_;
  FindBarStepsCells cells_;
  FindBarStepsHooks hooks_;
};

}  // namespace kova::workspace
