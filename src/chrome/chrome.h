// The title bar of a workspace window: a drag area under everything, the sidebar toggle, the
// product name, the five menu triggers and the settings button, the document title, and on the
// right the update badge, the Mini button, the theme switch and the caption buttons. It owns
// the state of its menus (which menu and submenu are open, the highlights, the focus to give
// back) and their keys; the workspace hands it what it shows through set_state on every render.
//
//   auto* bar = new chrome::Chrome(workspace);
//   bar->subscribe_commands([ws](const chrome::WorkspaceCommand& c) { ws->dispatch_command(c); });
//   bar->set_state(state);              // re-renders only when a field changed
//   bar->open_menu(chrome::kMenuFile);  // F10; "down", "enter" then run the first row
//
// Hit boxes: `chrome-drag`, `chrome-sidebar`, (`chrome-menu-trigger`, m), `chrome-settings`,
// `chrome-update`, `chrome-mini`, `chrome-theme`, `window-top-resize-guard`; the caption
// buttons are widgets (`window-minimize`, `window-maximize`, `window-close`); while a menu is
// open, the `chrome-dismiss-overlay` layer covers the window below the bar, and the open menu
// shows as a panel (`chrome-menu`, in (`chrome-menu-enter`, m) or `chrome-window-menu-enter`)
// with its open submenu (`chrome-submenu` in (`chrome-submenu-enter`, id)) beside its row.
#pragma once

#include <QPointer>
#include <QPointF>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chrome/menu_model.h"
#include "chrome/menu_panel.h"
#include "chrome/window_chrome.h"
#include "chrome/workspace_command.h"
#include "framework/overlay.h"
#include "framework/surface.h"

namespace kova::chrome {

inline constexpr int kBarHeight = 42;
// The action of F10 (context "Workspace"): the File menu opens; with the argument
// {"menu": m} (Alt and the menu's letter), top-level menu m.
inline constexpr std::string_view kOpenMenuBarAction = "chrome::OpenMenuBar";
// The top-level menu an open-menu-bar action names: its "menu" when that is one of 0..4, else File.
MenuId menu_bar_target(const nlohmann::ordered_json& argument);

// "<document title> — Kova" for a window that shows a document, "Kova" alone otherwise.
std::string window_title(const std::optional<std::string>& document_title);

// The badge's mark: "●" for state 0, the percent (at most 100) for 1, "✓" otherwise.
std::string update_badge_text(std::uint8_t update_state, std::uint8_t percent);
// The tooltip key of a Mini button that cannot start.
std::string mini_unavailable_reason(bool full_screen, bool has_native_window, bool backend_ready);

class Chrome : public framework::Surface {
  Q_OBJECT

 public:
  explicit Chrome(QWidget* parent = nullptr);
  ~Chrome() override;

  // The shown document's display title, or none while no document is shown (the window's title).
  void set_document_title(const std::optional<std::string>& document_title);
  const std::string& title() const { return title_; }

  // Every subscriber runs each command the bar or a menu row emits.
  using CommandHandler = std::function<void(const WorkspaceCommand&)>;
  void subscribe_commands(CommandHandler handler) { command_handlers_.push_back(std::move(handler)); }
  void emit_command(const WorkspaceCommand& command) const;

  // Keeps the first 10 recent entries; an equal state changes nothing.
  void set_state(ChromeState state);
  const ChromeState& state() const { return state_; }

  void open_menu(MenuId menu);
  // F10 and Alt with a menu's letter open the menus while `scope`'s key context is active
  // (built-in keys, not the user's shortcuts).
  void listen_menu_bar_keys(QWidget* scope);
  void close_menu();
  void activate_item(const ChromeMenuItem& item);
  // One of the ten menu keys while a menu is open; true when it was taken.
  bool navigate_menu(const std::string& key);
  void hover_trigger(MenuId menu, bool inside);
  void open_window_menu_at(QPointF position);
  // The pointer entered a row of a panel: its highlight; on the top level a row that opens
  // another submenu than the open one (or none) switches the open submenu to it.
  void hover_menu_item(std::size_t index, std::optional<MenuId> submenu, MenuLevel level);

  // The panel of `menu` at a level, laid out for the window as it is now.
  PanelLayout render_menu(MenuId menu, bool submenu) const;
  // The shown panels and their wrappers (null while closed).
  MenuPanel* menu_panel() const { return menu_panel_; }
  MenuPanel* submenu_panel() const { return submenu_panel_; }
  framework::Popover* menu_popover() const { return menu_popover_; }
  framework::Popover* submenu_popover() const { return submenu_popover_; }
  // Where trigger m sits in the bar.
  QRectF trigger_rect(MenuId menu) const;

  MenuId open_menu_id() const { return open_menu_; }
  MenuId open_submenu_id() const { return open_submenu_; }
  std::optional<std::size_t> menu_highlight() const { return menu_highlight_; }
  std::optional<std::size_t> submenu_highlight() const { return submenu_highlight_; }
  bool opened_at_pointer() const { return opened_at_pointer_ != 0; }
  QPointF pointer_anchor() const { return pointer_anchor_; }
  const window_chrome::CaptionButtons& caption_buttons() const { return caption_buttons_; }
  // The rows of the open level (the submenu when one is open), as the model builds them now.
  std::vector<ChromeMenuItem> open_level_items() const;
  // Whether the window counts as maximized (not full screen) or full screen.
  bool window_maximized() const;
  bool window_full_screen() const;

  QSize sizeHint() const override { return QSize(640, kBarHeight); }

 protected:
  void paint(QPainter& painter, framework::HitBoxList& boxes) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  // While a menu is open: its keys before any other listener of the application (an open
  // popover would take an Escape meant for the menu).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void request_render();
  // The keyboard went elsewhere while a menu was open (a document that finished opening took
  // it): the menu closes and the keyboard stays where it went.
  void on_focus_changed(QWidget* now);
  bool inside_menu(const QWidget* widget) const;
  // Brings the panels in line with the menu state: opens, switches, refills and closes them.
  void sync_menu_panels();
  void close_panel(QPointer<framework::Popover>& popover);
  // The level's panel scrolled so that its highlighted row shows.
  void reveal_highlight(bool submenu);
  void on_caption(window_chrome::CaptionButtonKind kind, int clicks);
  void sync_dismiss_layer();
  void dispatch_named(const std::string& name);
  std::string language() const;

  std::vector<CommandHandler> command_handlers_;
  std::string title_ = window_title(std::nullopt);
  ChromeState state_;
  window_chrome::CaptionButtons caption_buttons_;
  std::optional<std::size_t> menu_highlight_;
  std::optional<std::size_t> submenu_highlight_;
  QPointer<QWidget> saved_focus_;
  bool saved_focus_set_ = false;
  int opened_at_pointer_ = 0;
  QPointF pointer_anchor_;
  MenuId open_menu_ = kNoMenu;
  MenuId open_submenu_ = kNoMenu;
  bool move_started_ = false;  // the drag area's press has handed its move on
  std::optional<std::string> pressed_id_;
  std::size_t pressed_index_ = 0;
  QPointer<QWidget> dismiss_layer_;
  QPointer<framework::Popover> menu_popover_;
  QPointer<MenuPanel> menu_panel_;
  MenuId menu_popover_menu_ = kNoMenu;
  bool menu_popover_at_pointer_ = false;
  QPointer<framework::Popover> submenu_popover_;
  QPointer<MenuPanel> submenu_panel_;
  MenuId submenu_popover_menu_ = kNoMenu;
  std::size_t submenu_popover_row_ = 0;
  bool syncing_ = false;
  bool theme_was_moving_ = false;
  // The theme button's keyboard stop: the bar draws the button, this takes Tab, Space, Enter.
  QPointer<QWidget> theme_stop_;
};

}  // namespace kova::chrome
