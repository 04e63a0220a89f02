/*
 * Draws and runs the window's own title bar and the menus that open from it. Pointer handlers,
 * keys and set_state change fields such as open_menu_ and the highlights; request_render then
 * repaints and calls sync_menu_panels, which opens, updates or closes the popovers to match those
 * fields. paint draws the controls and registers their hit boxes in the same pass, so what is seen
 * and what is clicked agree. Choosing a final menu entry closes the menu first, which gives the
 * focus back, and then dispatches a named action from the focused widget, emits a command to the
 * subscribers or acts on the window.
 */
#include "chrome/chrome.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "components/icons.h"
#include "components/motion.h"
#include "components/widgets.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "framework/element.h"
#include "framework/focus_ring.h"
#include "framework/overlay.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "platform/window_ops.h"
#include "themes/color.h"
#include "themes/transition.h"

namespace kova::chrome {

namespace {

// A keyboard stop over a button the bar paints: it takes Tab, runs on Space or Enter, and lets
// the pointer through to the bar's own hit box.
class ThemeStop : public QWidget {
 public:
  ThemeStop(QWidget* bar, std::function<void()> run) : QWidget(bar), run_(std::move(run)) {
    setObjectName("chrome-theme-stop");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::TabFocus);
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    // The keypad modifier is masked out so that Enter on the keypad counts as plain. Auto-repeat
    // is refused below, or a held key would switch the theme over and over.
    const bool plain = !(e->modifiers() & ~Qt::KeypadModifier);
    if (plain && !e->isAutoRepeat() &&
        (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && run_) {
      e->accept();
      run_();
      return;
    }
    QWidget::keyPressEvent(e);
  }
  // The stop paints nothing itself: the bar draws the focus ring in paint, so a focus change has
  // to repaint the bar.
  void focusInEvent(QFocusEvent*) override { parentWidget()->update(); }
  void focusOutEvent(QFocusEvent*) override { parentWidget()->update(); }

 private:
  std::function<void()> run_;
};

constexpr int kControl = 32;
constexpr int kControlTop = (kBarHeight - kControl) / 2;
constexpr int kPadLeft = 8;
constexpr int kPadRight = 8;
constexpr int kGap = 6;
constexpr int kTriggerPad = 8;
constexpr int kGreyHover = 0x26;
constexpr int kGreyPressed = 0x33;
// How far the pointer goes with the button held on the drag area before the window moves.
constexpr int kMoveThreshold = 3;

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

QFont sized(const QFont& base, int px, int weight) {
  QFont f = base;
  f.setPixelSize(px);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

// Ends a press where it lands: nothing beneath (the drag area) sees it.
void swallow(const framework::PointerEvent&) {}

// Below the bar while a menu is open: a press there closes the menu and goes no further.
class DismissLayer : public QWidget {
 public:
  DismissLayer(QWidget* parent, std::function<void()> dismiss) : QWidget(parent), dismiss_(std::move(dismiss)) {
    setObjectName("chrome-dismiss-overlay");
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
      // Runs from a local copy, so the callable stays alive even if the dismissal leads to this
      // layer being deleted while it runs.
      auto dismiss = dismiss_;
      dismiss();
    }
  }
  // Qt delivers the second press of a double click as this event instead of a press, so it is
  // treated as one.
  void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
  void contextMenuEvent(QContextMenuEvent* event) override { event->accept(); }
  void wheelEvent(QWheelEvent* event) override { event->accept(); }

 private:
  std::function<void()> dismiss_;
};

// The keys navigate_menu consumes while a menu is open. A key added here without a branch there
// falls through to the last step, which closes the menu as Tab does.
const std::string kMenuKeys[] = {"down", "up", "home", "end", "enter", "space", "right", "left", "escape", "tab"};

}  // namespace

// Takes {"menu": n} with n from 0 to kTopLevelMenus - 1. A missing, non-integer or out-of-range
// value opens the File menu instead of failing, so a badly written key binding still does
// something.
MenuId menu_bar_target(const nlohmann::ordered_json& argument) {
  if (!argument.is_object()) return kMenuFile;
  const auto it = argument.find("menu");
  if (it == argument.end() || !it->is_number_integer()) return kMenuFile;
  const auto menu = it->get<std::int64_t>();
  return menu >= 0 && menu < kTopLevelMenus ? static_cast<MenuId>(menu) : kMenuFile;
}

std::string window_title(const std::optional<std::string>& document_title) {
  if (!document_title) return "Kova";
  return *document_title + " — Kova";
}

// State 1 is a download in progress and shows its percentage, capped at 100. States other than 0
// and 1 give the check mark; paint filters out 255, which means no badge, before it asks.
std::string update_badge_text(std::uint8_t update_state, std::uint8_t percent) {
  if (update_state == 0) return "●";
  if (update_state == 1) return std::to_string(std::min<int>(percent, 100));
  return "✓";
}

// The order of the tests is the order of precedence: a full-screen window without a native handle
// reports full screen. The last reason is what remains when none of the three conditions stands in
// the way.
std::string mini_unavailable_reason(bool full_screen, bool has_native_window, bool backend_ready) {
  if (full_screen) return "mini.fullscreen";
  if (!has_native_window) return "mini.windowUnavailable";
  if (!backend_ready) return "mini.backendUnavailable";
  return "chrome.miniBusy";
}

Chrome::Chrome(QWidget* parent) : framework::Surface(parent) {
  setObjectName("kova-chrome");
  framework::set_key_context(this, "KovaChrome");
  setFixedHeight(kBarHeight);
  setMouseTracking(true);
  // The callbacks below hold this guarded pointer rather than a bare one, since some can run after
  // the bar is gone.
  QPointer<Chrome> weak(this);
  // Made before the caption buttons, so Tab meets it just before them.
  theme_stop_ = new ThemeStop(this, [weak] {
    if (weak) weak->dispatch_named("workspace::ToggleTheme");
  });
  theme_stop_->hide();
  caption_buttons_ = window_chrome::new_caption_buttons(this, true, kControl,
                                                        [weak](window_chrome::CaptionButtonKind kind, int clicks) {
                                                          if (weak) weak->on_caption(kind, clicks);
                                                        });
  // The menu's keys come before any binding while the bar holds the focus.
  framework::on_key_down(
      this,
      [weak](const framework::KeyDown& key) {
        if (!weak || key.candidates.empty()) return false;
        const auto& k = key.candidates[0];
        if (k.ctrl || k.alt || k.super) {
          // A shortcut runs from where the focus was and takes the menu along: left open, the
          // menu would stand over the window without the keys (a find bar the shortcut opened
          // has them) and swallow the next press and what is typed after it.
          if (weak->open_menu_ != kNoMenu) weak->close_menu();
          return false;
        }
        // With no menu open this returns false for each key, so ordinary bindings see it as usual.
        return weak->navigate_menu(k.key);
      },
      framework::Phase::Capture);
  connect(qApp, &QApplication::focusChanged, this, [weak](QWidget*, QWidget* now) {
    if (weak) weak->on_focus_changed(now);
  });
}

// Walks up the parents, so a focus on a child of the bar, of either panel or of the dismiss layer
// counts as inside. A null widget gives false.
bool Chrome::inside_menu(const QWidget* widget) const {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (w == this || w == menu_popover_.data() || w == submenu_popover_.data() || w == dismiss_layer_.data()) return true;
  }
  return false;
}

void Chrome::on_focus_changed(QWidget* now) {
  // No focus at all is the window losing activation: the focus comes back to the bar with it.
  if (open_menu_ == kNoMenu || !now || inside_menu(now)) return;
  // Forgotten before close_menu runs, or that call would pull the focus back from the widget that
  // has just taken it.
  saved_focus_ = nullptr;
  saved_focus_set_ = false;
  close_menu();
}

// Installed on the application while a menu is open, so the menu sees its keys before the focused
// bar does. It steps in for key presses sent to the bar itself and lets the rest through.
bool Chrome::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || open_menu_ == kNoMenu || watched != this) return false;
  if (QApplication::focusWidget() != this || framework::is_composing()) return false;
  const auto candidates = framework::candidate_keystrokes(static_cast<QKeyEvent*>(event));
  if (candidates.empty()) return false;
  const auto& k = candidates.front();
  // Shortcuts go on to the dispatcher, whose listener closes the menu before they run.
  if (k.ctrl || k.alt || k.super) return false;
  QPointer<Chrome> self(this);
  const bool taken = navigate_menu(k.key);
  // When handling the key destroyed the bar, the event must also stop here, because the widget it
  // was meant for no longer exists.
  return taken || !self;
}

Chrome::~Chrome() {
  // The submenu goes first, as it is anchored to the menu's panel.
  close_panel(submenu_popover_);
  close_panel(menu_popover_);
  framework::retire_overlay(dismiss_layer_.data());
}

void Chrome::request_render() {
  update();
  sync_menu_panels();
}

void Chrome::set_document_title(const std::optional<std::string>& document_title) {
  std::string title = window_title(document_title);
  if (title == title_) return;
  title_ = std::move(title);
}

void Chrome::emit_command(const WorkspaceCommand& command) const {
  // A handler may subscribe another one; the copy keeps this round to the ones there now.
  auto handlers = command_handlers_;
  for (const auto& handler : handlers) handler(command);
}

void Chrome::set_state(ChromeState state) {
  // Cut before the comparison, so states that differ just in recent entries past the limit count
  // as equal and cause neither a repaint nor a panel update.
  if (state.recent.size() > kMaxRecent) state.recent.resize(kMaxRecent);
  if (state == state_) return;
  state_ = std::move(state);
  request_render();
}

std::string Chrome::language() const { return std::string(i18n::interface_language()); }

bool Chrome::window_maximized() const {
  // When the top-level widget is not a framework::Window, the platform is asked about the native
  // handle instead.
  if (const auto* w = qobject_cast<const framework::Window*>(window())) return w->is_maximized();
  return platform::window_ops().is_maximized(window()->windowHandle());
}

bool Chrome::window_full_screen() const {
  if (const auto* w = qobject_cast<const framework::Window*>(window())) return w->is_full_screen();
  return platform::window_ops().is_full_screen(window()->windowHandle());
}

// ---- menus ----

void Chrome::listen_menu_bar_keys(QWidget* scope) {
  auto& actions = framework::App::get().actions();
  // Registered once, though several scopes may each install the listener below.
  if (!actions.contains(std::string(kOpenMenuBarAction))) actions.register_action(std::string(kOpenMenuBarAction));
  QPointer<Chrome> weak(this);
  framework::on_action(
      scope, std::string(kOpenMenuBarAction),
      framework::ContextActionHandler([weak](const framework::Action& action, const framework::DispatchContext&) {
        if (weak) weak->open_menu(menu_bar_target(action.argument));
        return true;
      }),
      framework::Phase::Bubble);
}

void Chrome::open_menu(MenuId menu) {
  // The filter and the saved focus belong to opening from the closed state. When one menu replaces
  // another, the focus is already on the bar, and saving it again would lose the widget that
  // close_menu has to return to.
  if (open_menu_ == kNoMenu) {
    QWidget* focus = QApplication::focusWidget();
    saved_focus_ = focus;
    saved_focus_set_ = focus != nullptr;
    // The menu's own keys come first: the filter installed last runs first.
    qApp->installEventFilter(this);
    open_menu_ = menu;  // the focus change below is the menu's own
    setFocus(Qt::OtherFocusReason);
  }
  open_menu_ = menu;
  open_submenu_ = kNoMenu;
  menu_highlight_.reset();
  submenu_highlight_.reset();
  opened_at_pointer_ = 0;
  if (menu_popover_) menu_popover_->scroll_to_top();
  sync_dismiss_layer();
  request_render();
}

// Also called when no menu is open, as the buttons do before they act: there is then no filter to
// remove and saved_focus_set_ is false, so the focus stays where it is.
void Chrome::close_menu() {
  qApp->removeEventFilter(this);
  // Cleared before the focus moves: setFocus leads to on_focus_changed, which returns at once when
  // no menu is open. Left set, it would call close_menu again from inside this one.
  open_menu_ = kNoMenu;
  open_submenu_ = kNoMenu;
  menu_highlight_.reset();
  submenu_highlight_.reset();
  opened_at_pointer_ = 0;
  sync_dismiss_layer();
  // Taken out of the fields before use, so a nested call finds nothing left to restore.
  QPointer<QWidget> focus = std::exchange(saved_focus_, nullptr);
  const bool had = std::exchange(saved_focus_set_, false);
  if (had && focus) focus->setFocus(Qt::OtherFocusReason);
  request_render();
}

// The position is in window coordinates; sync_menu_panels maps it into the bar. While syncing_ is
// set, the render that open_menu requests repaints but opens no panel. The anchor is set after
// open_menu because that call resets opened_at_pointer_ to 0.
void Chrome::open_window_menu_at(QPointF position) {
  // The panel opens once, at the pointer, not first below a trigger.
  syncing_ = true;
  open_menu(kMenuWindow);
  syncing_ = false;
  opened_at_pointer_ = 1;
  pointer_anchor_ = position;
  request_render();
}

void Chrome::hover_menu_item(std::size_t index, std::optional<MenuId> submenu, MenuLevel level) {
  if (open_menu_ == kNoMenu) return;
  if (level == MenuLevel::Sub) {
    submenu_highlight_ = index;
  } else {
    menu_highlight_ = index;
    // The same entry again keeps the submenu's highlight and scroll.
    const MenuId wanted = submenu.value_or(kNoMenu);
    if (wanted != open_submenu_) {
      open_submenu_ = wanted;
      submenu_highlight_.reset();
      if (submenu_popover_) submenu_popover_->scroll_to_top();
    }
  }
  request_render();
}

void Chrome::hover_trigger(MenuId menu, bool inside) {
  // Hovering switches between menus but never opens the first one, and leaving a trigger changes
  // nothing, so the pointer can travel down into the panel.
  if (!inside || open_menu_ == kNoMenu || open_menu_ == menu) return;
  open_menu(menu);
}

std::vector<ChromeMenuItem> Chrome::open_level_items() const {
  // The deepest open level is the one the keys work on.
  const MenuId level = open_submenu_ != kNoMenu ? open_submenu_ : open_menu_;
  if (level == kNoMenu) return {};
  return menu_items(state_, level, window_maximized());
}

void Chrome::dispatch_named(const std::string& name) {
  // To the element that has the focus again (the editor, the workspace), so it bubbles as a
  // key binding's would.
  QWidget* from = QApplication::focusWidget();
  // With no focus, or a focus in another window, the bar itself becomes the starting point, so the
  // action stays within this window.
  if (!from || from->window() != window()) from = this;
  framework::dispatch_action(from, framework::Action{name, nullptr});
}

void Chrome::activate_item(const ChromeMenuItem& item) {
  if (!item.enabled || item.separator) return;
  if (const auto* sub = std::get_if<menu_action::Submenu>(&item.action)) {
    open_submenu_ = sub->menu;
    submenu_highlight_.reset();
    if (submenu_popover_) submenu_popover_->scroll_to_top();
    request_render();
    return;
  }
  QPointer<Chrome> self(this);
  // Copied because the item may live in the panel that close_menu takes down.
  const ChromeMenuAction action = item.action;
  // Closed before the action runs, so that dispatch_named starts from the widget that had the
  // focus before the menu, such as the editor, and not from the bar.
  close_menu();
  if (const auto* a = std::get_if<menu_action::Action>(&action)) {
    dispatch_named(a->name);
  } else if (const auto* c = std::get_if<menu_action::Command>(&action)) {
    emit_command(c->command);
  } else if (std::holds_alternative<menu_action::Minimize>(action)) {
    if (auto* w = qobject_cast<framework::Window*>(window())) w->minimize();
  } else if (std::holds_alternative<menu_action::ToggleMaximize>(action)) {
    toggle_maximized(this);
  }
}

// Returns whether the key was consumed, which is also true when it moved nothing: while a menu is
// open, its keys must not reach the document behind it.
bool Chrome::navigate_menu(const std::string& key) {
  if (open_menu_ == kNoMenu) return false;
  if (std::find(std::begin(kMenuKeys), std::end(kMenuKeys), key) == std::end(kMenuKeys)) return false;
  const bool in_sub = open_submenu_ != kNoMenu;
  const std::vector<ChromeMenuItem> items = open_level_items();
  // A reference, so the arrow keys below write straight to the highlight of the level they act on.
  std::optional<std::size_t>& highlight = in_sub ? submenu_highlight_ : menu_highlight_;
  // Item indices the highlight may rest on, without separators and the like. Movement counts
  // positions in this list and translates back through rows[to].
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].navigable()) rows.push_back(i);
  }
  auto position = [&]() -> std::optional<std::size_t> {
    if (!highlight) return std::nullopt;
    // A highlight on a row that is not navigable, as hovering can leave it, counts as no position,
    // so the next arrow key starts from an end.
    auto it = std::find(rows.begin(), rows.end(), *highlight);
    if (it == rows.end()) return std::nullopt;
    return static_cast<std::size_t>(it - rows.begin());
  };
  if (key == "down" || key == "up" || key == "home" || key == "end") {
    if (rows.empty()) return true;
    std::size_t to = 0;
    const auto at = position();
    // Both directions wrap. With rows {0, 2, 3}, down from item 3 is position (2 + 1) % 3 = 0,
    // item 0, and up from item 0 is (0 + 3 - 1) % 3 = 2, item 3. Adding the size before
    // subtracting keeps the unsigned value from going below zero.
    if (key == "down") to = at ? (*at + 1) % rows.size() : 0;
    else if (key == "up") to = at ? (*at + rows.size() - 1) % rows.size() : rows.size() - 1;
    else if (key == "home") to = 0;
    else to = rows.size() - 1;
    highlight = rows[to];
    request_render();
    // After request_render, because the scroll needs the row rectangles of the panel as it now
    // stands.
    reveal_highlight(in_sub);
    return true;
  }
  if (key == "enter" || key == "space") {
    // The items are built afresh on each key, and the list may have become shorter since the
    // highlight was set, hence the bounds check.
    if (highlight && *highlight < items.size()) activate_item(items[*highlight]);
    return true;
  }
  if (key == "right") {
    // On an entry that has one, Right opens the submenu. Elsewhere in a top-level menu it goes to
    // the next menu, from the last back to the first; inside a submenu it does nothing but is
    // still consumed. The window menu has no neighbours.
    if (highlight && *highlight < items.size() &&
        std::holds_alternative<menu_action::Submenu>(items[*highlight].action)) {
      activate_item(items[*highlight]);
    } else if (!in_sub && open_menu_ != kMenuWindow && open_menu_ < kTopLevelMenus) {
      open_menu(static_cast<MenuId>((open_menu_ + 1) % kTopLevelMenus));
    }
    return true;
  }
  if (key == "left") {
    open_submenu_ = kNoMenu;
    // in_sub was read before open_submenu_ was cleared, so it still tells whether Left leaves a
    // submenu or goes to the previous menu. From menu 0 the latter is kTopLevelMenus - 1, the last
    // one.
    if (in_sub) {
      submenu_highlight_.reset();
      request_render();
    } else if (open_menu_ != kMenuWindow && open_menu_ < kTopLevelMenus) {
      open_menu(static_cast<MenuId>((open_menu_ + kTopLevelMenus - 1) % kTopLevelMenus));
    }
    return true;
  }
  if (key == "escape") {
    // One level per press: the first Escape leaves the submenu, the next closes the menu.
    if (in_sub) {
      open_submenu_ = kNoMenu;
      submenu_highlight_.reset();
      request_render();
    } else {
      close_menu();
    }
    return true;
  }
  // "tab"
  close_menu();
  // Consumed, so the same Tab does not also move on from the widget that close_menu gave the focus
  // back to.
  return true;
}

// Computes a trigger's place without painting, since sync_menu_panels needs it as an anchor at
// other times too. The starting x repeats the widths that paint uses for the sidebar button and
// the product name; change one and the other must follow. An id that is not a top-level menu gives
// a zero-width rectangle after the last trigger.
QRectF Chrome::trigger_rect(MenuId menu) const {
  const std::string lang = language();
  const QFontMetricsF name(sized(font(), 14, 650));
  const QFontMetricsF fm(sized(font(), 13, 400));
  double x = kPadLeft + kControl + kGap + name.horizontalAdvance("Kova") + 6 + kGap;
  for (MenuId m = 0; m < kTopLevelMenus; ++m) {
    const double w = fm.horizontalAdvance(qs(menu_title(m, lang))) + 2 * kTriggerPad;
    if (m == menu) return QRectF(x, kControlTop, w, kControl);
    x += w + 1;
  }
  return QRectF(x, kControlTop, 0, kControl);
}

// ---- the panels ----

PanelLayout Chrome::render_menu(MenuId menu, bool submenu) const {
  const QWidget* w = window();
  const std::optional<std::size_t> highlight = submenu ? submenu_highlight_ : menu_highlight_;
  return chrome::menu_panel(menu_items(state_, menu, window_maximized()), highlight, language(), w->height(), state_.has(1),
                    theme::current());
}

void Chrome::close_panel(QPointer<framework::Popover>& popover) {
  if (popover) popover->close_popover();
  // Cleared at once rather than when the popover is finally destroyed, so the next sync builds a
  // new one instead of reusing one that is closing.
  popover = nullptr;
}

namespace {

framework::PopoverFrame panel_frame(const Theme& theme) {
  framework::PopoverFrame frame = components::dropdown_menu_frame(theme);
  frame.padding = QMargins(1, 1, 1, 1);  // the border
  return frame;
}

// A fresh panel in its wrapper, opened in its layer and laid out so its hit boxes are current.
std::pair<framework::Popover*, MenuPanel*> open_panel(Chrome* chrome, QWidget* anchor, const QRectF& rect,
                                                      MenuLevel level, const PanelLayout& layout,
                                                      std::vector<ChromeMenuItem> items, const Theme& theme) {
  auto* pop = new framework::Popover(chrome->window(), anchor, rect);
  pop->set_owner_dismissed(true);
  // The dismiss layer sits in deferred layer 1, the menu in 2 and its submenu in 3, so a press on
  // a panel is not taken for a press outside.
  pop->set_layer(framework::deferred_layer(level == MenuLevel::Top ? 2 : 3));
  pop->set_placement(level == MenuLevel::Top ? framework::Placement::BelowLeft : framework::Placement::Beside);
  pop->set_vertical_scroll(true);
  pop->set_frame(panel_frame(theme));
  pop->set_box_width(layout.width);
  pop->set_box_max_height(layout.max_height);
  auto* panel = new MenuPanel(chrome, level);
  panel->set_panel(std::move(items), layout, theme);
  pop->set_content(panel);
  pop->set_entrance(components::motion::reduce_motion());
  pop->open();
  return {pop, panel};
}

// Lays the popover out now instead of waiting for Qt's posted layout request. sync_menu_panels
// reads a row's rectangle right afterwards to anchor the submenu, and stale geometry would put it
// beside the wrong place.
void settle(framework::Popover* pop, MenuPanel* panel) {
  if (QLayout* l = pop->layout()) l->activate();
  panel->rebuild_hit_boxes();
}

}  // namespace

void Chrome::sync_menu_panels() {
  QWidget* win = window();
  // Opening or placing a popover can lead back here through a resize or a focus change; the flag
  // turns such a nested call into nothing. A bar that is its own top-level window has no window to
  // open panels in.
  if (syncing_ || win == this) return;
  syncing_ = true;
  // Clears the flag on each way out, including the early returns below; left set, it would freeze
  // the panels for good.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{syncing_};
  if (open_menu_ == kNoMenu) {
    close_panel(submenu_popover_);
    close_panel(menu_popover_);
    return;
  }
  const Theme theme = theme::current();
  const bool maximized = window_maximized();

  // The open menu, below its trigger or at the pointer.
  const bool at_pointer = open_menu_ == kMenuWindow && opened_at_pointer_ != 0;
  // A popover is reused as long as it shows the same menu at the same kind of anchor. The submenu
  // closes first because it hangs on the panel being replaced.
  if (menu_popover_ && (menu_popover_menu_ != open_menu_ || menu_popover_at_pointer_ != at_pointer)) {
    close_panel(submenu_popover_);
    close_panel(menu_popover_);
  }
  std::vector<ChromeMenuItem> items = menu_items(state_, open_menu_, maximized);
  const PanelLayout layout = render_menu(open_menu_, false);
  if (!menu_popover_ || !menu_panel_) {
    close_panel(menu_popover_);
    // The bar is the popover's anchor widget, so the pointer position, kept in window coordinates,
    // is mapped into the bar. A zero-sized rectangle makes the menu open at that very point.
    const QRectF anchor = at_pointer ? QRectF(QPointF(mapFrom(win, pointer_anchor_.toPoint())), QSizeF(0, 0))
                                     : trigger_rect(open_menu_);
    auto [pop, panel] = open_panel(this, this, anchor, MenuLevel::Top, layout, items, theme);
    if (at_pointer) framework::set_element_id(pop, "chrome-window-menu-enter");
    else framework::set_element_id(pop, "chrome-menu-enter", open_menu_);
    menu_popover_ = pop;
    menu_panel_ = panel;
    menu_popover_menu_ = open_menu_;
    menu_popover_at_pointer_ = at_pointer;
  } else {
    // Updating in place keeps the popover and its scroll position while the pointer or the keys
    // move the highlight.
    menu_panel_->set_panel(items, layout, theme);
    menu_popover_->set_box_width(layout.width);
    menu_popover_->set_box_max_height(layout.max_height);
    menu_popover_->place();
  }
  settle(menu_popover_, menu_panel_);

  // The open submenu, beside the row that opens it; not drawn when that row is gone.
  std::optional<std::size_t> entry;
  // Looks for the entry anew each time, as a state change may have moved or removed it.
  for (std::size_t i = 0; i < items.size() && open_submenu_ != kNoMenu; ++i) {
    const auto* sub = std::get_if<menu_action::Submenu>(&items[i].action);
    if (sub && sub->menu == open_submenu_) {
      entry = i;
      break;
    }
  }
  if (!entry) {
    close_panel(submenu_popover_);
    return;
  }
  // A row that moved to another index also replaces the submenu's popover, not just a different
  // submenu.
  if (submenu_popover_ && (submenu_popover_menu_ != open_submenu_ || submenu_popover_row_ != *entry)) {
    close_panel(submenu_popover_);
  }
  const QRect row = menu_panel_->row_rect(*entry);
  // Vertically the row, horizontally the whole panel, so the submenu lands beside the panel's edge
  // and not over its rows.
  const QRectF anchor(0, row.y(), menu_panel_->width(), row.height());
  std::vector<ChromeMenuItem> sub_items = menu_items(state_, open_submenu_, maximized);
  const PanelLayout sub_layout = render_menu(open_submenu_, true);
  if (!submenu_popover_ || !submenu_panel_) {
    close_panel(submenu_popover_);
    auto [pop, panel] = open_panel(this, menu_panel_, anchor, MenuLevel::Sub, sub_layout, std::move(sub_items), theme);
    framework::set_element_id(pop, "chrome-submenu-enter", open_submenu_);
    submenu_popover_ = pop;
    submenu_panel_ = panel;
    submenu_popover_menu_ = open_submenu_;
    submenu_popover_row_ = *entry;
  } else {
    submenu_panel_->set_panel(std::move(sub_items), sub_layout, theme);
    submenu_popover_->set_anchor_rect(anchor);
    submenu_popover_->set_box_width(sub_layout.width);
    submenu_popover_->set_box_max_height(sub_layout.max_height);
    submenu_popover_->place();
  }
  settle(submenu_popover_, submenu_panel_);
}

void Chrome::reveal_highlight(bool submenu) {
  framework::Popover* pop = submenu ? submenu_popover_.data() : menu_popover_.data();
  MenuPanel* panel = submenu ? submenu_panel_.data() : menu_panel_.data();
  const std::optional<std::size_t> highlight = submenu ? submenu_highlight_ : menu_highlight_;
  // Nothing to scroll when the level has no panel or no highlight, for instance after the window
  // was taken away.
  if (!pop || !panel || !highlight) return;
  pop->scroll_to_visible(panel->row_rect(*highlight));
}

// ---- the window's side ----

void Chrome::on_caption(window_chrome::CaptionButtonKind kind, int clicks) {
  using K = window_chrome::CaptionButtonKind;
  // The second press of a double click on maximize would undo the first.
  if (kind == K::Maximize && clicks >= 2) return;
  close_menu();
  switch (kind) {
    case K::Minimize:
      if (auto* w = qobject_cast<framework::Window*>(window())) w->minimize();
      break;
    case K::Maximize: toggle_maximized(this); break;
    // The bar does not close the window itself; it tells the subscribers that a close was asked
    // for.
    case K::Close: emit_command(command::CloseWindow{}); break;
  }
}

void Chrome::sync_dismiss_layer() {
  auto* w = qobject_cast<framework::Window*>(window());
  const bool wanted = open_menu_ != kNoMenu && w;
  // The layer is hidden between menus and reused, so it is created once per bar unless something
  // else deletes it.
  if (!wanted) {
    if (dismiss_layer_) dismiss_layer_->hide();
    return;
  }
  if (!dismiss_layer_) {
    QPointer<Chrome> weak(this);
    auto* layer = new DismissLayer(w, [weak] {
      if (weak) weak->close_menu();
    });
    dismiss_layer_ = layer;
    w->overlays().add(layer, framework::deferred_layer(1));
  }
  // Starts at the bar's lower edge, so the triggers stay reachable while a menu is open: with a
  // bar ending at 40 in a window 600 high, the layer is 560 high. The max covers a window shorter
  // than that edge.
  const QPoint top = mapTo(w, QPoint(0, height()));
  dismiss_layer_->setGeometry(0, top.y(), w->width(), std::max(0, w->height() - top.y()));
  dismiss_layer_->show();
  dismiss_layer_->raise();
  w->overlays().window_resized();
}

void Chrome::resizeEvent(QResizeEvent* event) {
  framework::Surface::resizeEvent(event);
  window_chrome::place_caption_buttons(caption_buttons_, QRect(0, kControlTop, width() - kPadRight, kControl));
  if (open_menu_ != kNoMenu) {
    sync_dismiss_layer();
    sync_menu_panels();
  }
}

void Chrome::moveEvent(QMoveEvent* event) {
  framework::Surface::moveEvent(event);
  // The layer is a child of the window and hangs from the bar's lower edge, so it has to follow
  // when the bar moves.
  if (open_menu_ != kNoMenu) sync_dismiss_layer();
}

// ---- drawing ----

void Chrome::paint(QPainter& p, framework::HitBoxList& boxes) {
  const std::string lang = language();
  const Theme theme = theme::current();
  const bool theme_moving = ThemeTransition::is_animating();
  // Each paint during a theme change asks for the next frame, which keeps the change running; the
  // last paint asks for none.
  if (theme_moving) framework::request_animation_frame(this);
  // The open panels follow the theme's colours frame by frame too (after this paint), up to
  // the frame after the change ends.
  const bool theme_ended = theme_was_moving_ && !theme_moving;
  theme_was_moving_ = theme_moving;
  if ((theme_moving || theme_ended) && open_menu_ != kNoMenu) {
    QPointer<Chrome> weak(this);
    // Queued, since panels must not be opened, resized or closed from inside a paint event.
    QMetaObject::invokeMethod(
        this,
        [weak] {
          if (weak) weak->sync_menu_panels();
        },
        Qt::QueuedConnection);
  }
  p.setRenderHint(QPainter::Antialiasing);
  const QColor background = color::to_qcolor(theme.titlebar_background);
  const QColor text_color = color::to_qcolor(theme.titlebar_foreground);
  const QColor fg = color::to_qcolor(theme.foreground);
  const QColor accent = color::to_qcolor(theme.accent);
  p.fillRect(rect(), background);
  QPointer<Chrome> weak(this);
  const std::string& hovered = hovered_id();
  const std::size_t hovered_at = hovered_index();
  // A press outranks a hover. The index matters because the menu triggers share one id, and "also"
  // keeps the open menu's trigger lit while the pointer is elsewhere.
  auto grey_for = [&](const std::string& id, std::size_t index, bool also) -> std::optional<QColor> {
    if (pressed_id_ && *pressed_id_ == id && pressed_index_ == index) return QColor(0x80, 0x80, 0x80, kGreyPressed);
    if ((hovered == id && hovered_at == index) || also) return QColor(0x80, 0x80, 0x80, kGreyHover);
    return std::nullopt;
  };
  auto frame = [&](const QRectF& r, const std::string& id, std::size_t index, bool also = false, float opacity = 1) {
    if (auto grey = grey_for(id, index, also)) {
      p.setPen(Qt::NoPen);
      QColor c = *grey;
      c.setAlphaF(c.alphaF() * opacity);
      p.setBrush(c);
      p.drawRoundedRect(r, 4, 4);
    }
  };
  // The id and index are captured by value, because the hit boxes outlive this paint and its local
  // variables.
  auto pressable = [weak](const std::string& id, std::size_t index) {
    return [weak, id, index](const framework::PointerEvent&) {
      if (!weak) return;
      weak->pressed_id_ = id;
      weak->pressed_index_ = index;
      weak->update();
    };
  };
  auto released = [weak](const framework::PointerEvent&) {
    if (!weak) return;
    weak->pressed_id_.reset();
    weak->update();
  };

  // The drag area, under everything.
  {
    // Later boxes lie over earlier ones, so this one must be added first; the controls then cover
    // it where they stand.
    framework::HitBox drag{QRectF(rect()), "chrome-drag"};
    drag.on_press = [weak](const framework::PointerEvent& e) {
      if (!weak || e.button != Qt::LeftButton) return;
      weak->close_menu();
      weak->move_started_ = false;
      if (e.click_count == 2) toggle_maximized(weak);
    };
    // The move starts once the pointer moves with the button held: a window manager handed a
    // move on the press of a plain click would keep following the pointer after the release.
    drag.on_move = [weak](const framework::PointerEvent& e) {
      if (!weak || !(e.buttons & Qt::LeftButton) || weak->move_started_) return;
      // Manhattan distance: 2 pixels across and 1 down make 3, which starts the move.
      if ((e.position - e.press_position).manhattanLength() < kMoveThreshold) return;
      weak->move_started_ = true;
      if (auto* w = qobject_cast<framework::Window*>(weak->window())) {
        // The move begins from where the button went down, not from where the threshold was
        // crossed, so the window stays under the same grip point.
        w->start_move(weak->mapToGlobal(e.press_position).toPoint());
      }
    };
    drag.on_double_click = [weak](const framework::PointerEvent& e) {
      if (!weak || e.button != Qt::LeftButton) return;
      weak->move_started_ = true;  // the second press of a double click moves nothing
      toggle_maximized(weak);
    };
    drag.on_context_click = [weak](const framework::PointerEvent& e) {
      if (weak) weak->open_window_menu_at(weak->mapTo(weak->window(), e.position.toPoint()));
    };
    boxes.add(std::move(drag));
  }

  const QFont text_font = sized(font(), 13, 400);
  const QFontMetricsF fm(text_font);
  double x = kPadLeft;
  // Draws a button at x and advances x by its width, so the calls have to come in left-to-right
  // order. Opacity fades the drawing only; a handler that should do nothing while its button is
  // dimmed checks that itself.
  auto icon_button = [&](const std::string& id, components::Icon icon, int size, const QString& tooltip,
                         std::function<void()> click, float opacity = 1, QString box_text = {}) {
    const QRectF r(x, kControlTop, kControl, kControl);
    frame(r, id, 0, false, opacity);
    QColor c = fg;
    c.setAlphaF(c.alphaF() * opacity);
    components::paint_icon(p, icon, QRectF(r.center().x() - size / 2.0, r.center().y() - size / 2.0, size, size), c);
    framework::HitBox box{r, id, Qt::PointingHandCursor, tooltip};
    box.on_click = std::move(click);
    box.text = std::move(box_text);
    box.on_press = pressable(id, 0);
    box.on_release = released;
    // Without this, a right click on a button would reach the drag area below and open the window
    // menu.
    box.on_context_click = swallow;
    boxes.add(std::move(box));
    x += kControl;
  };
  auto tr = [&](std::string_view key) { return qs(i18n::app_text(lang, key)); };

  // The sidebar toggle.
  icon_button("chrome-sidebar", components::Icon::PanelLeft, 16,
              tr(state_.view.sidebar_visible ? "chrome.hideSidebar" : "chrome.showSidebar"), [weak] {
                if (!weak) return;
                weak->close_menu();
                weak->emit_command(command::ToggleSidebar{});
              });
  x += kGap;

  // The product name.
  {
    const QFont name_font = sized(font(), 14, 650);
    p.setFont(name_font);
    QColor c = text_color;
    c.setAlphaF(c.alphaF() * 0.9);
    p.setPen(c);
    const double w = QFontMetricsF(name_font).horizontalAdvance("Kova");
    p.drawText(QRectF(x, 0, w + 1, kBarHeight), Qt::AlignVCenter | Qt::AlignLeft, "Kova");
    // Must add up to the same advance that trigger_rect assumes after the name.
    x += w + 6 + kGap;
  }

  // The menu triggers and the settings button.
  p.setFont(text_font);
  for (MenuId m = 0; m < kTopLevelMenus; ++m) {
    const QString label = qs(menu_title(m, lang));
    // Taken from trigger_rect, so a menu opens exactly below the trigger drawn here; x is brought
    // in line for the settings button that follows.
    const QRectF r = trigger_rect(m);
    x = r.x();
    frame(r, "chrome-menu-trigger", m, open_menu_ == m);
    p.setPen(text_color);
    p.drawText(r, Qt::AlignCenter, label);
    framework::HitBox box{r, "chrome-menu-trigger", Qt::PointingHandCursor};
    box.index = m;
    box.text = label;
    box.on_press = pressable("chrome-menu-trigger", m);
    box.on_release = released;
    box.on_context_click = swallow;
    box.on_click = [weak, m] {
      if (!weak) return;
      // The dismiss layer leaves the bar uncovered, so a press on the trigger has not closed its
      // menu already and the click can toggle it.
      if (weak->open_menu_ == m) weak->close_menu();
      else weak->open_menu(m);
    };
    box.on_hover = [weak, m](bool inside) {
      if (weak) weak->hover_trigger(m, inside);
    };
    boxes.add(std::move(box));
    x += r.width() + 1;
  }
  {
    const QString label = tr("chrome.settings");
    const QRectF r(x, kControlTop, fm.horizontalAdvance(label) + 2 * kTriggerPad, kControl);
    frame(r, "chrome-settings", 0);
    p.setPen(text_color);
    p.drawText(r, Qt::AlignCenter, label);
    framework::HitBox box{r, "chrome-settings", Qt::PointingHandCursor};
    box.text = label;
    box.on_press = pressable("chrome-settings", 0);
    box.on_release = released;
    box.on_context_click = swallow;
    box.on_click = [weak] {
      if (!weak) return;
      weak->close_menu();
      weak->dispatch_named("workspace::OpenSettings");
    };
    boxes.add(std::move(box));
    x += r.width() + kGap;
  }
  const double middle_left = x;

  // The right group, from its left end.
  const bool badge = state_.update_state != 255;
  const bool mini = state_.view.editor_mode != 255;
  // Room for three caption buttons and the theme button, then one more for each optional button. A
  // bar 1000 wide gives 1000 - 8 - 96 - 32 = 864, or 800 with both extras, and the title ends kGap
  // earlier, at 794.
  double right = width() - kPadRight - 3 * kControl - kControl;
  if (mini) right -= kControl;
  if (badge) right -= kControl;
  const double middle_right = right - kGap;

  // The document title, centred in the middle.
  if (state_.title && middle_right > middle_left) {
    const QFont title_font = sized(font(), 13, 500);
    const QFontMetricsF tfm(title_font);
    // The dot needs a gap of 6 and a diameter of 6, which are reserved before the text is
    // shortened.
    const double dot = state_.title->dot ? 6 + 6 : 0;
    const double room = middle_right - middle_left;
    const QString full = qs(state_.title->text);
    const QString shown = tfm.elidedText(full, Qt::ElideRight, std::max(0.0, room - dot));
    const double w = tfm.horizontalAdvance(shown);
    // Text and dot are centred as one block: with 400 of room, 100 of text and the dot's 12, it
    // starts 144 in. The max keeps it from sliding over the settings button when even the
    // shortened text is too wide.
    const double left = middle_left + std::max(0.0, (room - w - dot) / 2);
    p.setFont(title_font);
    p.setPen(fg);
    p.drawText(QRectF(left, 0, w + 1, kBarHeight), Qt::AlignVCenter | Qt::AlignLeft, shown);
    if (state_.title->dot) {
      p.setPen(Qt::NoPen);
      p.setBrush(accent);
      p.drawEllipse(QRectF(left + w + 6, kBarHeight / 2.0 - 3, 6, 6));
    }
    p.setFont(text_font);
  }

  x = right;
  if (badge) {
    const bool live = state_.has(kIdSoftwareUpdate);
    // Taken before icon_button runs, since that call moves x on to the next button; the mark below
    // is drawn into this rectangle's top right corner.
    const QRectF r(x, kControlTop, kControl, kControl);
    const QString text = qs(update_badge_text(state_.update_state, state_.download_percent));
    icon_button("chrome-update", components::Icon::ArrowDown, 15, tr("chrome.softwareUpdate"), [weak, live] {
      if (!weak || !live) return;
      weak->close_menu();
      weak->emit_command(command::CheckForUpdates{});
    }, live ? 1.0f : 0.5f, text);
    QFont mark = sized(font(), 8, 400);
    p.setFont(mark);
    QColor c = accent;
    if (!live) c.setAlphaF(c.alphaF() * 0.5);
    p.setPen(c);
    const double w = QFontMetricsF(mark).horizontalAdvance(text) + 1;
    p.drawText(QRectF(r.right() - w, r.top(), w, QFontMetricsF(mark).height()), Qt::AlignRight | Qt::AlignTop, text);
    p.setFont(text_font);
  }
  if (mini) {
    // Captured by the click handler as it was at this paint; set_state repaints on a change, which
    // replaces the handler.
    const bool live = state_.has(kIdMini);
    const QString tooltip =
        live ? QString("Kova Mini (Ctrl+Alt+M)")
             : tr(mini_unavailable_reason(window_full_screen(), window() && window()->windowHandle(), false));
    icon_button("chrome-mini", components::Icon::PictureInPicture2, 15, tooltip, [weak, live] {
      if (!weak || !live) return;
      weak->close_menu();
      weak->emit_command(command::ToggleMini{});
    }, live ? 1.0f : 0.45f);
  }
  const QRectF theme_rect(x, kControlTop, kControl, kControl);
  // The button's place depends on which optional buttons are drawn, so the keyboard stop is moved
  // along with it on each paint. It stays hidden until the first paint gives it a place.
  theme_stop_->setGeometry(theme_rect.toAlignedRect());
  theme_stop_->setAccessibleName(tr("chrome.switchTheme"));
  theme_stop_->show();
  if (theme_stop_->hasFocus()) framework::paint_focus_ring(p, theme_rect, 6, accent);
  icon_button("chrome-theme", theme.dark ? components::Icon::Sun : components::Icon::Moon, 14, tr("chrome.switchTheme"),
              [weak] {
                if (!weak) return;
                weak->close_menu();
                weak->dispatch_named("workspace::ToggleTheme");
              });

  // Over everything but the caption buttons: the top edge resizes a restored window.
  if (!window_maximized() && !window_full_screen()) {
    // Added last, so along the window's top edge it wins over the buttons. A maximized or
    // full-screen window gets no such band, and there the controls react right up to the edge.
    framework::HitBox guard{QRectF(0, 0, width(), framework::kTopResizeBand), "window-top-resize-guard",
                            Qt::SizeVerCursor};
    guard.on_press = [weak](const framework::PointerEvent& e) {
      if (!weak || e.button != Qt::LeftButton) return;
      if (auto* w = qobject_cast<framework::Window*>(weak->window())) w->start_resize(platform::EdgeTop);
    };
    // Keeps a right click on the band from opening the window menu of the drag area.
    guard.on_context_click = swallow;
    boxes.add(std::move(guard));
  }
}

}  // namespace kova::chrome
