// Kova in the desktop's "Open With": a desktop entry for Markdown files offered as a default
// candidate, and an "Open with Kova" entry for Markdown files and folders that can be switched on
// and off. Everything lives in the user's XDG folders; every file goes through the atomic write,
// and other programs' entries and the rest of mimeapps.list are never touched.
//
//   auto key = desktop_integration::shell_status(ShellAction::EnableMenu);   // "shell.menuRegistered"
//   auto text = desktop_integration::default_entry("/opt/kova/kova");        // the .desktop text
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "i18n/i18n_message.h"

namespace kova::desktop_integration {

enum class ShellAction : std::uint8_t { ChooseDefault = 0, EnableMenu = 1, DisableMenu = 2 };

inline constexpr std::string_view kDefaultEntryName = "com.kova.desktop.desktop";
inline constexpr std::string_view kMenuEntryName = "com.kova.desktop-open.desktop";
inline constexpr std::string_view kIconName = "com.kova.desktop";

// Where the entries go and what they start.
struct Environment {
  std::string exe;                   // the program's path
  std::filesystem::path data_home;   // $XDG_DATA_HOME, else ~/.local/share
  std::filesystem::path config_home; // $XDG_CONFIG_HOME, else ~/.config
  std::string_view icon_png;         // the application icon, written beside the entries when set
};

// This process's: the running program (/proc/self/exe) and the XDG folders of its environment.
BasicResult<Environment, LocalizedMessage> current_environment();

// The Exec value that starts `exe` with the files given (%F): the path quoted and escaped by
// the Desktop Entry rules, so no character of it can add an argument or a field code. A path
// with control characters or invalid UTF-8 is refused.
BasicResult<std::string, LocalizedMessage> exec_line(std::string_view exe);
// The entry `ChooseDefault` writes, and the one `EnableMenu` writes.
BasicResult<std::string, LocalizedMessage> default_entry(std::string_view exe);
BasicResult<std::string, LocalizedMessage> menu_entry(std::string_view exe);
// mimeapps.list with `entry` added for `type` under [Added Associations]; every other byte is
// kept (a missing group or line is added at its end).
std::string add_association(std::string_view mimeapps, std::string_view type, std::string_view entry);
// The program an entry's Exec starts (its first argument, unquoted), nullopt without one.
std::optional<std::string> entry_program(std::string_view entry_text);

// Carries out the action; the message key to show, or the failure.
BasicResult<std::string_view, LocalizedMessage> shell_status(ShellAction action, const Environment& env);
BasicResult<std::string_view, LocalizedMessage> shell_status(ShellAction action);

// This system has no packaged form of the program: none.
std::optional<std::string> current_package_family();
// There is no settings page for default programs to open here: succeeds.
BasicResult<void, LocalizedMessage> open_default_apps();

}  // namespace kova::desktop_integration
