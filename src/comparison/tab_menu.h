// The tab context menu: its rows for a single tab or a pair, its pages, its commands and the
// popup that draws it at the press, driven by pointer or keys. The window owns one
// `TabMenuSteps` and answers through its pair steps' host and `TabMenuHost`; the open menu's
// record lives in the window's model.
//
//   menu.open(group, press_point);                      // the menu's focus takes the keys
//   TabMenuItem row{label, TabMenuCommand{.kind = 5}};  // closes the group it was opened for
//   menu.run(row.command);
#pragma once

#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/window_services.h"
#include "comparison/comparison.h"
#include "comparison/pair_steps.h"

namespace kova::framework {
class Popover;
}
namespace kova::library {
class Library;
}

namespace kova::comparison {

// The tab context menu: the group it was opened for (as it was then), where, the keyboard's
// row and the page (0 main, 1 combine list, 2 copy-path list, 3 reveal list, 4 favourites).
struct TabMenu {
  ComparisonGroup target;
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

// What the menu asks of its window beyond its pair steps' host.
class TabMenuHost {
 public:
  virtual ~TabMenuHost() = default;
  // The view the menu's focus lives in; the popup opens in its window.
  virtual QWidget* root() = 0;
  // A prompt, close, dialog or Mini mode in the way of opening the menu.
  virtual bool menu_blocked() const = 0;
  // The library that keeps the favourites; none without one.
  virtual library::Library* library() const = 0;
  // Closes the group the snapshot was taken of, when it is still that group.
  virtual void close_group(const ComparisonGroup& snapshot) = 0;
  // The groups of these first tabs replace the queue of closes; the first closes now, each next
  // once the one before has.
  virtual void close_groups(std::vector<uint64_t> first_tabs) = 0;
  // Moves the group to a new window of its own (the window's tab drags).
  virtual void move_to_new_window(const ComparisonGroup& group) = 0;
};

// The document path of a tab: an open tab's host path, else its pending restore entry's.
std::optional<std::filesystem::path> tab_document_path(const PairStepsHost& window, uint64_t tab_id);

// The window's cells the menu keeps and reads: the open menu's record (none while it is closed),
// whether the hidden-tabs menu is open (the tab menu closes it) and the desktop's motion setting.
struct TabMenuCells {
  std::optional<TabMenu>& menu;
  bool& hidden_tabs_menu_open;
  const bool& reduced_motion;
};

class TabMenuSteps : public QObject {
 public:
  TabMenuSteps(framework::WindowServices& services, PairStepsHost& window, PairSteps& pairs,
               TabMenuHost& host, TabMenuCells cells)
      : services_(services), window_(window), pairs_(pairs), host_(host), cells_(cells) {}

  // Opens the menu at a window position for a strip group; nothing while the host says
  // something is in the way.
  void open(const ComparisonGroup& target, QPointF at);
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
  // The popup, drawn while the menu is open; dropped without closing the menu.
  void render_popup();
  void drop_popup();

 private:
  framework::WindowServices& services_;
  PairStepsHost& window_;
  PairSteps& pairs_;
  TabMenuHost& host_;
  TabMenuCells cells_;
  QPointer<framework::Popover> popup_;
  std::string signature_;  // what the popup shows, to redraw only on a change
};

}  // namespace kova::comparison
