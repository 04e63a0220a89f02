// The 74 commands whose key bindings the user may change, in table order.
//
//   const ShortcutCommand* bold = shortcuts::find_command("bold");
//   bold->action;                              // "workspace::Bold"
//   shortcuts::scope_predicate(bold->scope);   // "(Workspace || KovaMark) && !TextField && !ShortcutRecorder"
//
// The order is part of the table: a row's index identifies the command in the
// registry, and of two stored bindings with the same keys the earlier row's wins.
// Every default is written in display form ("Ctrl+Shift+K", "Ctrl+Plus").
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kova::shortcuts {

inline constexpr std::size_t kCommandCount = 74;

struct ShortcutCommand {
  std::string_view id;         // kebab-case, the key of the stored bindings
  std::string_view label_key;  // message key of the command's name
  std::string_view group;      // "files", "editing", "search", "format", "insert", "view"
  std::string_view defaults[2];  // zero, one or two; unused slots are empty
  std::string_view action;     // the action the bindings dispatch
  std::uint8_t scope;          // 0..4, see scope_predicate

  std::vector<std::string_view> default_texts() const;
};

std::span<const ShortcutCommand> commands();
// The row of an id, or null.
const ShortcutCommand* find_command(std::string_view id);
// The row's index in the table.
std::size_t command_index(const ShortcutCommand& command);

inline constexpr std::uint8_t kScopeCount = 5;
// The key context expression of a scope: 0 application, 1 workspace, 2 document
// outside text fields, 3 editor, 4 editor and outline.
std::string_view scope_predicate(std::uint8_t scope);
// "shortcuts.scope.application", ...
std::string_view scope_label_key(std::uint8_t scope);

}  // namespace kova::shortcuts
