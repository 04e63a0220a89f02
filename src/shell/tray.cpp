/*
 * Keeps one notification-area icon as an application-wide global that the static methods look up
 * on each call, so most of them do nothing when it is absent. Creation installs the Tray first and
 * then refreshes it, because the refresh finds its target through that global. A refresh turns
 * theme and window visibility into an image id and reloads only when the id changes or force is
 * set. The menu is rebuilt from the start-up hooks whenever it opens, and its actions lead back to
 * restoring a window or quitting.
 */
#include "shell/tray.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <iostream>

#include "app/startup_hooks.h"
#include "assets/embedded_files.h"
#include "framework/app.h"
#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"
#include "themes/theme.h"

namespace kova::shell {

namespace {

// Without an installed Theme the icon counts as light.
bool dark_theme() {
  const auto* theme = framework::App::get().try_global<Theme>();
  return theme && theme->dark;
}

std::vector<QWidget*> workspace_windows() {
  const auto& hooks = startup_hooks();
  return hooks.workspace_windows ? hooks.workspace_windows() : std::vector<QWidget*>{};
}

bool any_workspace_visible() {
  const auto list = workspace_windows();
  return std::any_of(list.begin(), list.end(), [](QWidget* w) { return w && w->isVisible(); });
}

// One of the four images, at the sizes notification areas ask for.
QIcon tray_image(uint16_t id) {
  // The byte array only points at the embedded SVG without copying it, so those bytes must outlive
  // the renderer.
  const std::string_view svg = assets::tray_svg(id);
  QSvgRenderer renderer(QByteArray::fromRawData(svg.data(), static_cast<qsizetype>(svg.size())));
  QIcon icon;
  // A null icon is the failure signal that `load_icon` tests for.
  if (!renderer.isValid()) return icon;
  for (int size : {16, 20, 24, 28, 32, 36, 40, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    // Painting must end before the pixmap is handed to the icon, since a pixmap should not be
    // copied while a painter is active on it.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

void log_failure(const std::string& error) { std::cerr << "[Tray] " << error << "\n"; }

}  // namespace

std::optional<LocalizedMessage> Tray::create() {
  auto& app = framework::App::get();
  if (app.try_global<Tray>()) return std::nullopt;
  if (!QSystemTrayIcon::isSystemTrayAvailable())
    return LocalizedMessage::make("tray.operationFailed").with_localized_arg("error", "tray.linuxUnavailable");
  auto* icon = new QSystemTrayIcon;
  QObject::connect(icon, &QSystemTrayIcon::activated, [](QSystemTrayIcon::ActivationReason reason) {
    // Other activations, such as the context click that opens the menu, are left alone.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) restore_window(nullptr);
  });
  // Must come before `refresh`, which would otherwise find no Tray and load nothing. If the image
  // then fails, the Tray stays installed and the caller gets the error.
  app.set_global<Tray>(icon);
  // The image and tip go on before the icon shows, so the notification area never sees it bare.
  auto error = refresh(true, any_workspace_visible());
  icon->show();
  if (error) return LocalizedMessage::make("tray.operationFailed").with_arg("error", std::move(*error));
  return std::nullopt;
}

void Tray::remove() { framework::App::get().remove_global<Tray>(); }

std::optional<std::string> Tray::hide_main_window(QWidget& window) {
  auto* tray = framework::App::get().try_global<Tray>();
  if (!tray) return std::string(i18n::ui_text("tray.linuxUnavailable"));
  // A widget has no window handle until its native window exists; failing here leaves the icon
  // untouched.
  if (!window.window()->windowHandle()) return std::string(i18n::ui_text("mini.windowUnavailable"));
  // The icon stands for the hidden window from now on.
  if (auto error = refresh(tray->icon_id_ == 0, false)) return error;
  // Reached only once the icon is up to date, so a failed image load leaves the window on screen.
  window.window()->hide();
  return std::nullopt;
}

std::optional<std::string> Tray::show_window(QWidget& window) {
  QWidget* top = window.window();
  if (top->isMinimized()) {
    // Clears just the minimised flag, so a maximised window comes back maximised.
    top->setWindowState(top->windowState() & ~Qt::WindowMinimized);
    top->show();
  } else if (!top->isVisible()) {
    top->show();
  }
  return std::nullopt;
}

void Tray::restore_window(QWidget* target) {
  const auto& hooks = startup_hooks();
  if (!target) {
    const auto entries = window_entries();
    QWidget* main = hooks.main_workspace_window ? hooks.main_workspace_window() : nullptr;
    const bool any_visible = std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.visible; });
    // The main window wins within the preferred group: visible windows if there are any, otherwise
    // all of them. With main hidden and a second window visible, the first loop skips main and the
    // second loop returns the visible one.
    auto pick = [&]() -> QWidget* {
      for (const auto& e : entries) {
        if (e.window == main && (e.visible || !any_visible)) return e.window;
      }
      for (const auto& e : entries) {
        if (e.visible || !any_visible) return e.window;
      }
      return nullptr;
    };
    target = pick();
  }
  if (!target) return;
  if (hooks.show_and_focus) {
    hooks.show_and_focus(target);
  } else {
    show_window(*target);
  }
}

std::vector<TrayWindowEntry> Tray::window_entries() {
  std::vector<TrayWindowEntry> out;
  // Each workspace says how it is listed; the plain windows only without workspaces behind them.
  if (const auto& lines = startup_hooks().workspace_window_lines) {
    // When this hook is set its answer is final: an empty list does not fall back to the plain
    // windows.
    for (const auto& line : lines()) {
      if (line.window) out.push_back({line.title, QPointer<QWidget>(line.window), line.visible});
    }
    return out;
  }
  for (QWidget* w : workspace_windows()) {
    if (!w) continue;
    out.push_back({window_title(*w), QPointer<QWidget>(w), w->isVisible()});
  }
  return out;
}

std::string Tray::window_title(const QWidget& window) {
  const QString title = window.windowTitle();
  // Trimming only decides whether the title is blank; a title with text keeps its outer spaces.
  return title.trimmed().isEmpty() ? std::string("Kova") : title.toStdString();
}

TrayWindowInfo Tray::window_info(const QWidget* window) {
  TrayWindowInfo info;
  info.handle = window ? window->windowHandle() : nullptr;
  info.visible = window && window->windowHandle() && window->isVisible();
  if (window) {
    info.title = window_title(*window);
  } else {
    // No window to read the title of (it is being torn down).
    std::cerr << "[Tray] 读取窗口标题失败：window not found\n";
    info.title = "Kova";
  }
  return info;
}

// `rebuild_menu` relies on these positions: two windows give open, separator, window, window,
// separator, quit, so window n sits at index n + 2.
std::vector<QString> Tray::menu_texts(const std::vector<TrayWindowEntry>& entries) {
  std::vector<QString> out;
  out.push_back(QString::fromStdString(std::string(i18n::ui_text("tray.open"))));
  out.push_back(QString());
  for (const auto& e : entries) {
    QString title = QString::fromStdString(e.title);
    title.replace('&', "&&");  // an ampersand, not a mnemonic
    out.push_back(QString::fromUtf8(e.visible ? "● " : "○ ") + title);
  }
  if (!entries.empty()) out.push_back(QString());
  out.push_back(QString::fromStdString(std::string(i18n::ui_text("tray.quit"))));
  return out;
}

QString Tray::tip_text(const std::string& text) {
  QString tip = QString::fromStdString(text);
  // If unit 126 is a high surrogate, its partner at 127 would be cut off, so the tip ends at 126
  // units instead of 127.
  if (tip.size() > kTipUnits) tip.truncate(tip.at(kTipUnits - 1).isHighSurrogate() ? kTipUnits - 1 : kTipUnits);
  return tip;
}

// Dark with no visible workspace gives 2 + 2 + 1 = 5. Results run from 2 to 5, which leaves 0 free
// to mean that no image is loaded.
uint16_t Tray::icon_id_for(bool dark, bool workspace_visible) {
  return static_cast<uint16_t>(2 + 2 * (dark ? 1 : 0) + (workspace_visible ? 0 : 1));
}

std::optional<std::string> Tray::refresh(bool force, bool workspace_visible) {
  auto* tray = framework::App::get().try_global<Tray>();
  if (!tray) return std::nullopt;
  const uint16_t wanted = icon_id_for(dark_theme(), workspace_visible);
  if (!force && wanted == tray->icon_id_) return std::nullopt;
  return tray->load_icon(wanted);
}

void Tray::refresh_logged() {
  if (auto error = refresh(false, any_workspace_visible())) log_failure(*error);
}

std::optional<std::string> Tray::relabel() {
  auto* tray = framework::App::get().try_global<Tray>();
  // With no image yet there is nothing to relabel; `load_icon` sets the tip together with the
  // image.
  if (!tray || tray->icon_id_ == 0) return std::nullopt;
  if (tray->icon_) tray->icon_->setToolTip(tip_text(std::string(i18n::ui_text("tray.restoreTip"))));
  return std::nullopt;
}

std::optional<std::string> Tray::load_icon(uint16_t id) {
  if (icon_) {
    QIcon image = tray_image(id);
    // Returning before `icon_id_` changes keeps the old id, so a later refresh that wants this
    // image tries again even without force.
    if (image.isNull()) return std::string(i18n::ui_text(icon_id_ == 0 ? "tray.createFailed" : "tray.refreshFailed"));
    icon_->setIcon(image);
    icon_->setToolTip(tip_text(std::string(i18n::ui_text("tray.restoreTip"))));
  }
  icon_id_ = id;
  ++icon_loads_;
  return std::nullopt;
}

void Tray::rebuild_menu() {
  if (!menu_) return;
  // Clearing also deletes the actions the menu owns, and their connections go with them.
  menu_->clear();
  const auto entries = window_entries();
  const auto texts = menu_texts(entries);
  const size_t windows = entries.size();
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].isEmpty()) {
      menu_->addSeparator();
      continue;
    }
    QAction* action = menu_->addAction(texts[i]);
    // Acted on only while the tray exists: a menu opened before it went does nothing.
    if (i == 0) {
      QObject::connect(action, &QAction::triggered, [] {
        if (framework::App::get().try_global<Tray>()) restore_window(nullptr);
      });
    } else if (i == texts.size() - 1) {
      QObject::connect(action, &QAction::triggered, [] {
        if (framework::App::get().try_global<Tray>() && startup_hooks().quit) startup_hooks().quit();
      });
    } else if (i >= 2 && i - 2 < windows) {
      // A guarded pointer, because the window may be destroyed while the menu is open; the action
      // then does nothing.
      QPointer<QWidget> window = entries[i - 2].window;
      QObject::connect(action, &QAction::triggered, [window] {
        if (framework::App::get().try_global<Tray>() && window) restore_window(window);
      });
    }
  }
}

Tray::Tray(QSystemTrayIcon* icon) : icon_(icon), anchor_(std::make_unique<QObject>()) {
  // The callback goes through the global rather than `this`, and a theme change that keeps the
  // same image id reloads nothing.
  theme_watch_ = framework::App::get().observe_global<Theme>(anchor_.get(), [] { refresh_logged(); });
  if (icon_) {
    menu_ = new QMenu;
    // Built when it opens (a StatusNotifier host asks through dbusmenu's AboutToShow).
    QObject::connect(menu_, &QMenu::aboutToShow, [this] { rebuild_menu(); });
    rebuild_menu();
    icon_->setContextMenu(menu_);
  }
}

Tray::~Tray() {
  // The tray icon does not take ownership of its context menu, so both are deleted here. The
  // guarded pointers read null if either is already gone.
  if (icon_) {
    icon_->hide();
    delete icon_.data();
  }
  delete menu_.data();
}

}  // namespace kova::shell
