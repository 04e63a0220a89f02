// The font picker of the appearance page: a search field over the installed font families, a
// list of at most seven rows and a status line, opened under a font setting's field.
//
//   auto list = settings_fonts::load_font_families("dejavu", installed);   // on the blocking pool
//   settings_fonts::PickerState s;
//   if (auto load = settings_fonts::refilter(s, "DejaVu", "DejaVu Serif")) start_loading(*load);
//
// The list is listed once on an ordinary system and filtered in memory from then on; a system
// with more families than the bounds hold is listed again for every query, already filtered.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/observable.h"
#include "framework/task.h"

namespace kova::components::text_field {
class TextFieldView;
}

namespace kova::settings_fonts {

inline constexpr std::size_t kMaxNames = 4096;
inline constexpr std::size_t kMaxListBytes = 524288;  // bytes of each name plus 32
inline constexpr std::size_t kNameOverhead = 32;
inline constexpr std::size_t kMaxQueryBytes = 1024;
inline constexpr int kRowHeight = 28;
inline constexpr std::size_t kVisibleRows = 7;

struct FontList {
  std::vector<std::string> names;
  std::optional<std::string> limited_query;  // none: every installed family
  bool more = false;                          // a matching family was left out
  bool operator==(const FontList&) const = default;
};

// Unicode lower case of UTF-8 text.
std::string lower(std::string_view text);

// The loader's result over `installed` for the lowered query: every name when they fit the
// bounds, else only the matching ones that fit.
FontList load_font_families(std::string_view lowered_query, const std::vector<std::string>& installed);

// Where the installed families come from: fontconfig by default; tests put their own list.
using FamilySource = std::function<std::vector<std::string>()>;
void set_family_source(FamilySource source);  // empty: fontconfig again
std::vector<std::string> installed_families();

// The picker without its widgets.
struct PickerState {
  std::optional<FontList> list;
  bool loading = false;
  std::vector<std::size_t> rows;  // into list->names
  bool theme_row = true;
  std::size_t current = 0;

  std::size_t row_count() const { return rows.size() + (theme_row ? 1 : 0); }
  // The family of row i; none for the theme row or past the end.
  const std::string* family(std::size_t i) const;
};

// Re-filters for the field's text against the stored family; the lowered query to load with
// when a load must start (none runs yet and the list cannot answer it).
std::optional<std::string> refilter(PickerState& state, std::string_view text, std::string_view current_value);
// The value choosing row i stores: "" for the theme row, the family, or none for no row.
std::optional<std::string> row_value(const PickerState& state, std::size_t i);
// The stored family is named but a complete list lacks it.
bool shows_missing(const PickerState& state, std::string_view value);
// The status line's message key; empty for none.
std::string_view status_key(const PickerState& state);
// Up and Down in the list.
std::size_t step_selection(std::size_t current, std::size_t rows, bool down);
// Names equal ignoring ASCII case.
bool same_family(std::string_view a, std::string_view b);

class FontRows;

// The picker's view: it edits one settings key and tells `dismissed` after a choice and on
// Escape in its field.
class FontPicker : public QWidget {
  Q_OBJECT

 public:
  FontPicker(std::string key, QWidget* parent = nullptr);
  ~FontPicker() override;

  const std::string& key() const { return key_; }
  const PickerState& state() const { return state_; }
  components::text_field::TextFieldView* search_field() const { return search_; }

  void refilter();
  // Takes the loader's result.
  void finish_loading(FontList list);
  void choose_row(std::size_t i);
  // Up or Down; false while the field composes or the list is empty.
  bool move_selection(bool down);
  // The first row shown in the list.
  std::size_t first_visible() const { return first_visible_; }
  // Brings the widgets in line with the state.
  void render();

  framework::Observable dismissed;

 private:
  bool composing() const;
  void scroll_to_current();

  std::string key_;
  PickerState state_;
  components::text_field::TextFieldView* search_ = nullptr;
  QWidget* missing_ = nullptr;
  FontRows* rows_ = nullptr;
  QWidget* status_ = nullptr;
  std::optional<framework::Task<FontList>> loader_;
  std::size_t first_visible_ = 0;
  framework::Subscription field_events_;
  friend class FontRows;
};

}  // namespace kova::settings_fonts
