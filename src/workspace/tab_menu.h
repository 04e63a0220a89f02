// The tab context menu's record while it is open, its commands and its rows
// (tab_menu.cpp draws and runs them).
//
//   TabMenuItem row{label, TabMenuCommand{.kind = 5, .tab = id}};   // closes tab `id`
#pragma once

#include <QPointer>
#include <QWidget>

#include <QPointF>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comparison/comparison.h"

namespace kova::framework {
class Popover;
}

namespace kova::workspace {

// The tab context menu: the group it was opened for (as it was then), where, the keyboard's
// row and the page (0 main, 1 combine list, 2 copy-path list, 3 reveal list, 4 favourites).
struct TabMenu {
  comparison::ComparisonGroup target;
  // The menu's own keyboard focus, made when it opens; the popup's body once it is drawn.
  QPointer<QWidget> focus;
  float x = 0, y = 0;
  uint64_t highlighted = 0;
  uint8_t page = 0;
};

// A tab menu command. Kinds: 0 open page `sub`, 1 combine with `tab`, 2 swap sides, 3 ungroup,
// 4 move to a new window, 5 close, 6 close others, 7 close to the right, 8 close all, 9 copy
// (`sub` 0) or reveal (`sub` 1) the path of `tab`, 10 favourite (`sub` 1) or unfavourite `tab`.
struct TabMenuCommand {
  uint8_t kind = 0;
  uint8_t sub = 0;
  uint64_t tab = 0;
  bool operator==(const TabMenuCommand&) const = default;
};

struct TabMenuItem {
  std::string label;
  TabMenuCommand command;
  bool enabled = true;
};

class Workspace;

// The menu's steps over the window's record (`model().tab_menu`) and the popup that draws it;
// the workspace owns one.
class TabMenuSteps {
 public:
  explicit TabMenuSteps(Workspace& ws) : ws_(ws) {}

  // Opens the menu at a window position for a strip group; nothing while a prompt, close,
  // dialog or Mini mode is in the way.
  void open(const comparison::ComparisonGroup& target, QPointF at);
  // The rows of the current page.
  std::vector<TabMenuItem> items() const;
  void run(const TabMenuCommand& command);
  // Closes the menu with the focus back in the editor.
  void close();
  // True when the key was handled (and goes no further).
  bool on_key(int key);
  // The favourite toggle of a tab with a document path, optionally naming the file; none for
  // a tab without a path (or, when named, without a file name).
  std::optional<TabMenuItem> favorite_item(uint64_t tab_id, bool with_file_name) const;
  // The popup, drawn while `model().tab_menu` is set; dropped without closing the menu.
  void render_popup();
  void drop_popup();

 private:
  Workspace& ws_;
  QPointer<framework::Popover> popup_;
  std::string signature_;  // what the popup shows, to redraw only on a change
};

}  // namespace kova::workspace
