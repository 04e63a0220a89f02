// What a title-bar menu item asks of its window's workspace. The chrome emits the value when
// the item is activated; the workspace runs it (`Workspace::dispatch_command`).
//
//   chrome.emit_command(command::Editor{EditorCommandKind::HeadingLevel, 2});
//   chrome.emit_command(command::Unavailable{});   // "workspace.unavailable" as a notice
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace kova::chrome {

// The editor commands of the menus; the argument is read by HeadingLevel, ShiftHeading and
// Diagram only.
enum class EditorCommandKind : uint8_t {
  HeadingLevel = 0,  // argument: 0 paragraph, 1..6
  ShiftHeading = 1,  // argument: 1 promote, 0 demote
  InlineMath = 2,
  Callout = 3,
  Details = 4,
  BlockComment = 5,
  InlineComment = 6,
  Diagram = 7,  // argument: 1..8 a template row; anything else the `defaultDiagramType` one
  Footnote = 8,
  TableOfContents = 9,
  ClearFormatting = 10,
};

namespace command {
struct OpenNewWindow {
  bool operator==(const OpenNewWindow&) const = default;
};
struct OpenPath {
  std::string path;
  uint8_t first_flag = 0;  // carried along, not read
  uint8_t second_flag = 0;
  bool operator==(const OpenPath&) const = default;
};
struct ForgetRecent {
  std::string path;
  uint8_t folder = 0;
  bool operator==(const ForgetRecent&) const = default;
};
struct ClearRecentFiles {
  bool operator==(const ClearRecentFiles&) const = default;
};
struct Export {
  uint8_t kind = 0;  // 0 HTML, 1 PDF, 2 Word
  bool operator==(const Export&) const = default;
};
struct ShowTablePopover {
  bool operator==(const ShowTablePopover&) const = default;
};
struct ShowLinkPopover {
  bool operator==(const ShowLinkPopover&) const = default;
};
struct EditFrontMatter {
  bool operator==(const EditFrontMatter&) const = default;
};
struct Editor {
  EditorCommandKind kind = EditorCommandKind::HeadingLevel;
  uint8_t argument = 0;
  bool operator==(const Editor&) const = default;
};
struct ToggleSidebar {
  bool operator==(const ToggleSidebar&) const = default;
};
struct ToggleMini {
  bool operator==(const ToggleMini&) const = default;
};
struct CheckForUpdates {
  bool operator==(const CheckForUpdates&) const = default;
};
struct Unavailable {
  uint8_t unused = 0;
  bool operator==(const Unavailable&) const = default;
};
struct CloseWindow {
  bool operator==(const CloseWindow&) const = default;
};
struct Quit {
  bool operator==(const Quit&) const = default;
};
}  // namespace command

// The variant's index is the number the menu model stores.
using WorkspaceCommand =
    std::variant<command::OpenNewWindow, command::OpenPath, command::ForgetRecent, command::ClearRecentFiles,
                 command::Export, command::ShowTablePopover, command::ShowLinkPopover, command::EditFrontMatter,
                 command::Editor, command::ToggleSidebar, command::ToggleMini, command::CheckForUpdates,
                 command::Unavailable, command::CloseWindow, command::Quit>;

}  // namespace kova::chrome
