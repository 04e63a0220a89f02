// The window's find bar: a panel at the top of the document area (the documents start below
// it) with the query field, the result text, the step buttons, the option toggles and, on an
// editable document, the replace row. The bar belongs to the workspace and always acts on the active document's host, which
// owns the query, the matches and the current match.
//
//   ws->find_bar_steps().open(false);    // seeds from a short one-line selection
//   ws->model().find_bar->find_field->field().text();
//   ws->find_bar_steps().close();        // clears the highlights, focus back to the editor
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/observable.h"

namespace kova::components::text_field {
class TextFieldView;
}
namespace kova::components {
class Button;
class IconButton;
class TruncatedLabel;
}  // namespace kova::components

namespace kova::workspace {

class Workspace;

// Where the panel sits over an area `area_width` wide: its distance from the area's right edge
// and its width; it is always 10 px from the top.
struct FindBarPlacement {
  double right = 0;
  double width = 0;
  bool operator==(const FindBarPlacement&) const = default;
};
inline constexpr double kFindBarTop = 10;
// The width assumed until the document area has been measured.
inline constexpr double kFindBarDefaultArea = 900;
FindBarPlacement find_bar_placement(double area_width);
// The band at the top of the document area kept free for an open bar `panel_height` tall: the
// documents start below it.
inline constexpr int kFindBarGap = 4;
int find_bar_reserve(int panel_height);

// A selection seeds the query only when it is one line of at most this many bytes.
inline constexpr size_t kFindSeedMaxBytes = 199;
bool seeds_find_query(const std::string& selected);

enum class FindOption : uint8_t { Replace, MatchCase, WholeWord, Backwards, Wrap };

// The panel's widgets; the workspace fills them from its record on every sync.
class FindBarPanel : public QWidget {
  Q_OBJECT

 public:
  explicit FindBarPanel(Workspace& workspace);

  components::text_field::TextFieldView* find_field = nullptr;
  components::text_field::TextFieldView* replace_field = nullptr;
  components::TruncatedLabel* result = nullptr;
  components::IconButton* case_button = nullptr;
  components::IconButton* prev_button = nullptr;
  components::IconButton* next_button = nullptr;
  components::IconButton* toggle_replace = nullptr;
  components::IconButton* close_button = nullptr;
  QWidget* replace_row = nullptr;
  components::IconButton* replace_one = nullptr;
  components::IconButton* replace_all = nullptr;
  components::Button* backwards = nullptr;
  components::Button* whole_word = nullptr;
  components::Button* wrap = nullptr;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Tab and Shift+Tab go between the two fields: the buttons are for the pointer.
  bool focusNextPrevChild(bool next) override;
  // Escape that no field took (a press on the panel itself) closes the bar too.
  void keyPressEvent(QKeyEvent* event) override;
  // Follows the size of the area it floats over.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<Workspace> workspace_;
  QWidget* search_icon_ = nullptr;  // the place of the search icon, painted by the panel
};

// The bar's state while it is open. Dropping it drops the panel with its two fields and the
// workspace's subscriptions to them.
struct FindBar {
  FindBar();
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  std::unique_ptr<FindBarPanel> panel;
  components::text_field::TextFieldView* find_field = nullptr;     // owned by the panel
  components::text_field::TextFieldView* replace_field = nullptr;  // owned by the panel
  std::vector<framework::Subscription> subscriptions;     // end before the panel goes
  bool replace_shown = false;
  bool match_case = false;
  bool whole_word = false;
  bool backwards = false;
  bool wrap = true;
};

// The bar's steps over the window's record (`model().find_bar`); the workspace owns one.
class FindBarSteps {
 public:
  explicit FindBarSteps(Workspace& ws) : ws_(ws) {}

  // Opens the bar (with the replace row when asked and the document is editable), seeding the
  // query from a short one-line selection when it was closed; focus goes to the query field.
  void open(bool replace);
  // Drops the bar, clears the document's matches and puts focus back into the editor.
  void close();
  // Ctrl+F: opens the find form when closed or in replace form, else closes.
  void toggle_find();
  // Ctrl+H: closes the bar in replace form, else opens it in replace form; nothing on a
  // document that cannot be edited.
  void toggle_replace();
  void run_query();
  // Searches the active document for the find field's text (the replace field's Enter).
  void search_active_document();
  void find_next(bool forward);
  void replace_current_match();
  void replace_all_matches();
  void toggle_option(FindOption option);
  void on_close_click();
  // The result text the bar shows ("2/5", "…", "no results"), none while it is not drawn.
  std::optional<std::string> result_text() const;
  // Mirrors the bar's record into its panel and places it over the document area.
  void sync();

 private:
  Workspace& ws_;
};

}  // namespace kova::workspace
