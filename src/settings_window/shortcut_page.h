// The shortcut editor page without its widgets: the state the settings window keeps for it and
// what each of its controls and keys does to that state.
//
//   ShortcutPageState s;
//   shortcut_page::open_popup(s, ShortcutPopup::editor("insert-code-block"));
//   shortcut_page::start_recording(s, "insert-code-block", 1);           // a second binding
//   shortcut_page::take_key(s, {.ctrl = true, .alt = true, .key = "k"}, false);   // checked at once
//   shortcut_page::take_key(s, {.key = "enter"}, false);                  // applied: stored
//   auto groups = shortcut_page::shown_groups(s, "code", "en-US");
//
// Nothing here keeps a binding: every answer reads the shortcut table's live lists. A list is
// written only once the shortcut table accepts all of it; the settings store then registers the
// key bindings again and rebuilds the menus before the call returns, so the next check already
// sees the new binding.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/keymap.h"
#include "i18n/i18n_message.h"
#include "shortcuts/shortcut_table.h"

namespace kova::settings_window {

// Which popup of the page is open.
struct ShortcutPopup {
  enum class Kind : std::uint8_t { Editor, Menu, Reference };
  Kind kind = Kind::Menu;
  std::string command;  // Editor: the command it edits

  static ShortcutPopup editor(std::string id) { return {Kind::Editor, std::move(id)}; }
  static ShortcutPopup menu() { return {Kind::Menu, {}}; }
  static ShortcutPopup reference() { return {Kind::Reference, {}}; }
  bool operator==(const ShortcutPopup&) const = default;
};

struct ShortcutRecording {
  enum class Phase : std::uint8_t {
    Idle,      // nothing is recorded
    Waiting,   // recording, no usable chord yet
    Captured,  // a chord was taken: `chord` holds its binding text ("Ctrl+Shift+K")
  };
  Phase phase = Phase::Idle;
  std::string chord;
  bool operator==(const ShortcutRecording&) const = default;
};

enum class ShortcutFilter : std::uint8_t { All = 0, Modified = 1, Unassigned = 2 };

struct ShortcutPageState {
  std::optional<ShortcutPopup> shortcut_popup;
  ShortcutRecording shortcut_recording;
  std::string recording_command;  // the command a recording is for
  std::size_t recording_slot = 0; // the position it replaces; the list's length for a new one
  std::map<std::string, LocalizedMessage> shortcut_errors;  // the last refusal, per command id
  ShortcutFilter shortcut_filter = ShortcutFilter::All;
  bool reset_confirm_shown = false;  // the More menu asks before resetting every command

  bool recording() const { return shortcut_recording.phase != ShortcutRecording::Phase::Idle; }
  // The command whose editor is open, or none.
  std::optional<std::string> editor_command() const;
};

namespace shortcut_page {

// Popups: opening one (any other closes) and closing it. Both end a recording and drop the
// errors and the reset question.
void open_popup(ShortcutPageState& s, ShortcutPopup popup);
void close_popup(ShortcutPageState& s);

// Recording into position `slot` of the command's list (its length: a new binding).
void start_recording(ShortcutPageState& s, std::string id, std::size_t slot);
void cancel_recording(ShortcutPageState& s);

// A key press while the recorder has the keyboard and a recording runs (Tab is the window's).
// A repeat or a lone modifier changes nothing; plain Enter applies the captured chord; Escape
// ends the recording (the editor stays); any other chord is checked for the system's own keys,
// put in its place in the list and the whole list validated, nothing written.
void take_key(ShortcutPageState& s, const framework::Keystroke& press, bool is_repeat);
// The chord a press records: as reported, without the Shift that a symbol already implies
// (Ctrl with Shift and "=" reports "+" and records Ctrl+Plus).
framework::Keystroke recorded_chord(const std::vector<framework::Keystroke>& candidates);

// Applies the captured chord (nothing unless one is captured).
void add_binding(ShortcutPageState& s);
// Validates and stores a command's whole list; a refusal becomes the command's error and
// leaves the recording as it was.
void apply_bindings(ShortcutPageState& s, const std::string& id, const std::vector<std::string>& bindings);
// Removes binding n (nothing when there is none) and stores the rest.
void remove_binding(ShortcutPageState& s, const std::string& id, std::size_t n);
// The command's defaults, stored like any other list.
void reset_command(ShortcutPageState& s, const std::string& id);
// Every command's defaults; then the popup closes.
void reset_all(ShortcutPageState& s);
void choose_filter(ShortcutPageState& s, ShortcutFilter filter);

// ---- what a render shows --------------------------------------------------------------

struct CommandRow {
  const shortcuts::ShortcutCommand* command = nullptr;
  std::vector<std::string> bindings;  // the live list
  bool modified = false;
};
struct ShownGroup {
  std::string_view group;      // "files", ...
  std::string_view label_key;  // "shortcuts.group.files", ...
  std::vector<CommandRow> rows;
};

// The six groups in display order and their label keys.
struct GroupName {
  std::string_view group;
  std::string_view label_key;
};
const std::vector<GroupName>& groups();

// The command's row as it stands now.
CommandRow command_row(const shortcuts::ShortcutCommand& command);
// Differs from the defaults in count or in any position (order counts).
bool is_modified(const std::vector<std::string>& bindings, const shortcuts::ShortcutCommand& command);
// What a search is matched against, lower-cased: the translated label, the id, the bindings
// and the " / " label.
std::string row_search_text(const CommandRow& row, std::string_view language);
// The search text as it is compared: trimmed, lower-cased.
std::string normalized_query(std::string_view text);
// The rows a render shows, by group (groups with no row left out): those matching the query
// and passing the filter, and the open editor's row whatever they say.
std::vector<ShownGroup> shown_groups(const ShortcutPageState& s, std::string_view search_text,
                                     std::string_view language);

// The editor panel's choices.
bool can_apply(const ShortcutPageState& s);
bool shows_add(const ShortcutPageState& s, std::size_t binding_count);
// "Default · Ctrl+Shift+K", or "Default · Unassigned" for a command without defaults.
std::string default_line(const shortcuts::ShortcutCommand& command, std::string_view language);

}  // namespace shortcut_page
}  // namespace kova::settings_window
