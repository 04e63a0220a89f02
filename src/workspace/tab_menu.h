// The tab context menu's record while it is open, its commands and its rows
// (tab_menu.cpp draws and runs them).
//
//   TabMenuItem row{label, TabMenuCommand{.kind = 5, .tab = id}};   // closes tab `id`
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <string>

#include "comparison/comparison.h"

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

}  // namespace kova::workspace
