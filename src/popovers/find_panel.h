// The find bar's panel: a box floating at the top of the document area with the query field,
// the result text, the step buttons, the option toggles and, on an editable document, the
// replace row. It only shows what it is given and hands every click and key to its host; the
// window's find steps own the query and its options, kept in the window's `FindBar` below.
//
//   FindBarPanel panel(host, owner);                 // host: the window's find steps
//   panel.show_state({.result = "2/5", .can_edit = true, ...});
//   area->setContentsMargins(0, panel.place_over(area->width()), 0, 0);
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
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

namespace kova::editor_popovers {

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

enum class FindOption : uint8_t { Replace, MatchCase, WholeWord, Backwards, Wrap };

// What the panel's buttons and keys ask for.
class FindPanelHost {
 public:
  virtual ~FindPanelHost() = default;
  virtual void toggle_option(FindOption option) = 0;
  // The query field's text changed.
  virtual void run_query() = 0;
  // Enter (Shift+Enter: `back`) in the query field.
  virtual void submit(bool back) = 0;
  // Enter in the replace field: it searches; replacing is the buttons' job.
  virtual void search_active_document() = 0;
  virtual void find_next(bool forward) = 0;
  virtual void replace_current_match() = 0;
  virtual void replace_all_matches() = 0;
  // The close button, or Escape in a field or on the panel.
  virtual void close() = 0;
  // The area the panel floats over changed its size.
  virtual void sync() = 0;
};

// What the panel shows besides the fields' own text.
struct FindPanelState {
  std::string result;        // "2/5", "…", "no results" or empty
  bool can_edit = false;     // the document takes replacements: the replace toggle shows
  bool replace_row = false;  // the replace row shows
  bool match_case = false;
  bool whole_word = false;
  bool backwards = false;
  bool wrap = true;
};

class FindBarPanel : public QWidget {
  Q_OBJECT

 public:
  // `owner` guards the host: a click that comes after it went does nothing.
  FindBarPanel(FindPanelHost& host, QObject* owner);

  // Texts in the interface language, the toggles' states and which rows show.
  void show_state(const FindPanelState& state);
  // Hands the two fields' typing, Enter and Escape to the host while the subscriptions live;
  // they must end before the panel goes.
  std::vector<framework::Subscription> watch_fields();
  // Lays the panel out over an area `area_width` wide; the band the documents leave free for it.
  int place_over(double area_width);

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
  // Follows the size of the area it floats over; the replace field's Ctrl+Enter and
  // Ctrl+Alt+Enter replace.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  FindPanelHost& host_;
  QPointer<QObject> owner_;
  QWidget* search_icon_ = nullptr;  // the place of the search icon, painted by the panel
};


// The window's find bar while it is open. Dropping it drops the panel with its two fields and the
// window's subscriptions to them.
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

}  // namespace kova::editor_popovers
