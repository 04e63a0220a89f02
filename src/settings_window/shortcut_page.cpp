/*
 * Turns the shortcut page's clicks and key presses into changes of a ShortcutPageState, and works
 * out the rows a render shows from that state and the shortcut table. A recording runs through
 * start_recording, take_key and add_binding, which share recording_command and recording_slot.
 * Edits of one command's list end in apply_bindings, which validates the whole list before storing
 * it. Refusals are kept in shortcut_errors under the command's id, where can_apply looks for them.
 */
#include "settings_window/shortcut_page.h"

#include <QString>

#include <algorithm>
#include <cctype>

#include "i18n/interface_texts.h"
#include "shortcuts/binding_change.h"
#include "shortcuts/keystroke.h"
#include "shortcuts/shortcut_registry.h"

namespace kova::settings_window {

// The Menu and Reference popups give none as well, so shown_groups pins a row only for an open
// editor.
std::optional<std::string> ShortcutPageState::editor_command() const {
  if (shortcut_popup && shortcut_popup->kind == ShortcutPopup::Kind::Editor) return shortcut_popup->command;
  return std::nullopt;
}

namespace shortcut_page {

namespace {

using Phase = ShortcutRecording::Phase;

// Modifier keys pressed alone, as key names may come.
bool is_lone_modifier(std::string_view key) {
  // The match is exact and case-sensitive. take_key drops these presses, so holding Ctrl on the
  // way to a chord does not count as the chord.
  return key == "fn" || key == "alt" || key == "cmd" || key == "shift" || key == "control" || key == "ctrl" ||
         key == "super";
}

// Goes through QString so that letters outside ASCII are folded too; translated labels contain
// them.
std::string lower(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

}  // namespace

void open_popup(ShortcutPageState& s, ShortcutPopup popup) {
  s.shortcut_popup = std::move(popup);
  s.shortcut_recording = {};
  s.shortcut_errors.clear();
  s.reset_confirm_shown = false;
}

void close_popup(ShortcutPageState& s) {
  s.shortcut_popup.reset();
  s.shortcut_recording = {};
  s.shortcut_errors.clear();
  s.reset_confirm_shown = false;
}

void start_recording(ShortcutPageState& s, std::string id, std::size_t slot) {
  // Starts with an empty chord, so one captured earlier for another slot cannot be applied to this
  // one.
  s.shortcut_recording = {Phase::Waiting, {}};
  // Must come before the next line, which moves the id away.
  s.shortcut_errors.erase(id);
  s.recording_command = std::move(id);
  s.recording_slot = slot;
}

void cancel_recording(ShortcutPageState& s) {
  // recording_command keeps its value, so the erase below still finds the right error.
  s.shortcut_recording = {};
  s.shortcut_errors.erase(s.recording_command);
}

framework::Keystroke recorded_chord(const std::vector<framework::Keystroke>& candidates) {
  if (candidates.empty()) return {};
  framework::Keystroke chord = candidates.front();
  // Any single byte that is not a letter counts as a symbol, digits included; "k" and longer names
  // such as "enter" keep their Shift. The cast is needed because isalpha is undefined for negative
  // values.
  const bool symbol = chord.key.size() == 1 && !std::isalpha(static_cast<unsigned char>(chord.key[0]));
  if (chord.shift && symbol) chord.shift = false;
  return chord;
}

void take_key(ShortcutPageState& s, const framework::Keystroke& press, bool is_repeat) {
  // Returns before any state changes, so a chord already captured and its error stay as they are.
  if (!s.recording() || is_repeat || press.key.empty() || is_lone_modifier(press.key)) return;
  // Only Enter without modifiers applies; Ctrl+Enter goes on below as a chord to record. While
  // still Waiting, add_binding returns at once and plain Enter has no effect.
  if (press.key == "enter" && !press.ctrl && !press.alt && !press.shift && !press.super && !press.fn) {
    add_binding(s);
    return;
  }
  // Modifiers are not looked at, so Ctrl+Escape ends the recording as well.
  if (press.key == "escape") {
    cancel_recording(s);
    return;
  }
  auto chord = shortcuts::check_reserved(press);
  if (!chord) {
    // Also discards a chord captured before, so Enter cannot apply the older one while this
    // refusal is shown.
    s.shortcut_recording = {Phase::Waiting, {}};
    s.shortcut_errors.insert_or_assign(s.recording_command, std::move(chord).error());
    return;
  }
  // Changes a trial copy of the live list. With two bindings, slot 1 replaces the second and slot
  // 2 appends a third.
  std::vector<std::string> bindings = shortcuts::bindings_for_command(s.recording_command);
  if (s.recording_slot < bindings.size()) {
    bindings[s.recording_slot] = chord->display;
  } else {
    bindings.push_back(chord->display);
  }
  // The phase is Captured even if the validation below refuses the list; the recorded error is
  // then what makes can_apply false.
  s.shortcut_recording = {Phase::Captured, chord->display};
  auto checked = shortcuts::validate_binding_change(s.recording_command, bindings);
  if (checked) {
    s.shortcut_errors.erase(s.recording_command);
  } else {
    s.shortcut_errors.insert_or_assign(s.recording_command, std::move(checked).error());
  }
}

void add_binding(ShortcutPageState& s) {
  if (s.shortcut_recording.phase != Phase::Captured) return;
  // The list is read again instead of being kept from take_key, so the chord goes into the
  // bindings as they stand now.
  std::vector<std::string> bindings = shortcuts::bindings_for_command(s.recording_command);
  if (s.recording_slot < bindings.size()) {
    bindings[s.recording_slot] = s.shortcut_recording.chord;
  } else {
    bindings.push_back(s.shortcut_recording.chord);
  }
  const std::string id = s.recording_command;
  apply_bindings(s, id, bindings);
}

void apply_bindings(ShortcutPageState& s, const std::string& id, const std::vector<std::string>& bindings) {
  auto checked = shortcuts::validate_binding_change(id, bindings);
  if (!checked) {
    s.shortcut_errors.insert_or_assign(id, std::move(checked).error());
    return;
  }
  // Stores the list the validation returned, not the argument.
  shortcuts::store_bindings(id, *checked);
  s.shortcut_errors.erase(id);
  s.shortcut_recording = {};
}

void remove_binding(ShortcutPageState& s, const std::string& id, std::size_t n) {
  std::vector<std::string> bindings = shortcuts::bindings_for_command(id);
  // Erasing at or past the end would be undefined behaviour.
  if (n >= bindings.size()) return;
  bindings.erase(bindings.begin() + static_cast<std::ptrdiff_t>(n));
  // The bindings after n move down by one, so a recording_slot chosen earlier could point at
  // another binding. The recording ends even if the shorter list is then refused.
  s.shortcut_recording = {};
  apply_bindings(s, id, bindings);
}

void reset_command(ShortcutPageState& s, const std::string& id) {
  const shortcuts::ShortcutCommand* command = shortcuts::find_command(id);
  s.shortcut_recording = {};
  // An unknown id gives an empty list, which is validated like any other.
  apply_bindings(s, id, command ? shortcuts::default_bindings(*command) : std::vector<std::string>{});
}

void reset_all(ShortcutPageState& s) {
  shortcuts::reset_all();
  close_popup(s);
}

void choose_filter(ShortcutPageState& s, ShortcutFilter filter) { s.shortcut_filter = filter; }

// ---- what a render shows --------------------------------------------------------------

const std::vector<GroupName>& groups() {
  // Allocated once and never freed, so the reference stays valid even while static objects are
  // destroyed at exit.
  static const auto& table = *new std::vector<GroupName>{
      {"files", "shortcuts.group.files"},   {"editing", "shortcuts.group.editing"},
      {"search", "shortcuts.group.search"}, {"format", "shortcuts.group.format"},
      {"insert", "shortcuts.group.insert"}, {"view", "shortcuts.group.view"},
  };
  return table;
}

bool is_modified(const std::vector<std::string>& bindings, const shortcuts::ShortcutCommand& command) {
  return bindings != shortcuts::default_bindings(command);
}

// The row points to the command, which must outlive it, but holds its own copy of the bindings.
CommandRow command_row(const shortcuts::ShortcutCommand& command) {
  CommandRow row{&command, shortcuts::bindings_for_command(command.id), false};
  row.modified = is_modified(row.bindings, command);
  return row;
}

std::string row_search_text(const CommandRow& row, std::string_view language) {
  std::string text(i18n::app_text(language, row.command->label_key));
  text += ' ';
  text += row.command->id;
  // Stored bindings and the displayed label both go in, so either spelling finds the row. The
  // spaces keep a single-word query from matching across two parts.
  for (const auto& b : row.bindings) {
    text += ' ';
    text += b;
  }
  text += ' ';
  text += shortcuts::shortcut_label(row.command->id);
  return lower(text);
}

std::string normalized_query(std::string_view text) {
  // Trimming turns a query of spaces into an empty one, which matches every row.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toLower().toStdString();
}

std::vector<ShownGroup> shown_groups(const ShortcutPageState& s, std::string_view search_text,
                                     std::string_view language) {
  const std::string query = normalized_query(search_text);
  const std::optional<std::string> open = s.editor_command();
  std::vector<ShownGroup> out;
  for (const auto& g : groups()) {
    ShownGroup shown{g.group, g.label_key, {}};
    for (const auto& command : shortcuts::commands()) {
      if (command.group != g.group) continue;
      CommandRow row = command_row(command);
      // Without this exception, giving a command its first binding under the Unassigned filter
      // would remove the row being edited.
      bool show = open && *open == command.id;
      if (!show) {
        const bool matches = query.empty() || row_search_text(row, language).find(query) != std::string::npos;
        const bool passes = s.shortcut_filter == ShortcutFilter::All ||
                            (s.shortcut_filter == ShortcutFilter::Modified && row.modified) ||
                            (s.shortcut_filter == ShortcutFilter::Unassigned && row.bindings.empty());
        show = matches && passes;
      }
      if (show) shown.rows.push_back(std::move(row));
    }
    if (!shown.rows.empty()) out.push_back(std::move(shown));
  }
  return out;
}

bool can_apply(const ShortcutPageState& s) {
  return s.shortcut_recording.phase == Phase::Captured && !s.shortcut_errors.contains(s.recording_command);
}

bool shows_add(const ShortcutPageState& s, std::size_t binding_count) {
  // A captured chord still counts as recording, so the choice returns only once it is applied or
  // cancelled.
  return !s.recording() && binding_count < shortcuts::kMaxBindingsPerCommand;
}

std::string default_line(const shortcuts::ShortcutCommand& command, std::string_view language) {
  std::string line(i18n::app_text(language, "shortcuts.default"));
  line += " · ";
  const auto defaults = shortcuts::default_bindings(command);
  if (defaults.empty()) return line + std::string(i18n::app_text(language, "shortcuts.unassigned"));
  for (std::size_t i = 0; i < defaults.size(); ++i) {
    // Two defaults read "Default · A / B".
    if (i) line += " / ";
    line += shortcuts::shown_binding(defaults[i]);
  }
  return line;
}

}  // namespace shortcut_page
}  // namespace kova::settings_window
