/*
 * Keeps one process-wide menu model and fills QMenuBars from it. set_application_menus stores the
 * model and refills the bars still alive, while attach_application_menus fills a new bar from
 * whatever is stored and registers it, so either may be called first. Triggering an item goes
 * through dispatch_action rather than a handler kept here.
 */
#include "framework/app_menus.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace kova::framework {

namespace {

struct MenuState {
  std::vector<AppMenu> menus;
  ShortcutText shortcut_text;
  // The windows own their bars as Qt children; an entry here turns null once its bar is deleted.
  std::vector<QPointer<QMenuBar>> bars;
  std::optional<bool> available_override;
  std::optional<bool> available;
};

MenuState& state() {
  static MenuState s;
  return s;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }
// A name as menu text: "&" would mark the next letter as the mnemonic ("Appearance & Zoom").
QString menu_text(const std::string& s) { return qs(s).replace('&', QStringLiteral("&&")); }

void fill_menu(QMenu* menu, const std::vector<AppMenuItem>& items, const ShortcutText& shortcut_text) {
  for (const auto& item : items) {
    switch (item.kind) {
      case AppMenuItem::Kind::Separator: menu->addSeparator(); break;
      case AppMenuItem::Kind::Submenu: fill_menu(menu->addMenu(menu_text(item.name)), item.items, shortcut_text); break;
      case AppMenuItem::Kind::Action: {
        QString text = menu_text(item.name);
        // Calling an empty std::function throws, so a missing callback counts as no keys.
        const std::string keys = shortcut_text ? shortcut_text(item.action.name) : std::string();
        // A name that already ends with its keys (Find) does not show them twice.
        if (!keys.empty() && !text.endsWith(qs(keys))) text += '\t' + qs(keys);
        QAction* a = menu->addAction(text);
        if (item.checked) {
          a->setCheckable(true);
          a->setChecked(true);
        }
        a->setEnabled(!item.disabled);
        // Copied because the lambda outlives this call, while `item` belongs to a model that the
        // next set_application_menus replaces.
        const Action action = item.action;
        QObject::connect(a, &QAction::triggered, a, [action] { dispatch_action(action, Source::Menu); });
        break;
      }
    }
  }
}

}  // namespace

void fill_menu_bar(QMenuBar* bar, const std::vector<AppMenu>& menus, const ShortcutText& shortcut_text) {
  bar->clear();
  for (const auto& menu : menus) fill_menu(bar->addMenu(menu_text(menu.name)), menu.items, shortcut_text);
}

void set_application_menus(std::vector<AppMenu> menus, ShortcutText shortcut_text) {
  auto& s = state();
  s.menus = std::move(menus);
  s.shortcut_text = std::move(shortcut_text);
  // Deleted bars go first: the loop below passes each pointer on to be dereferenced.
  std::erase_if(s.bars, [](const QPointer<QMenuBar>& b) { return !b; });
  for (auto& bar : s.bars) fill_menu_bar(bar, s.menus, s.shortcut_text);
}

const std::vector<AppMenu>& application_menus() { return state().menus; }

bool global_menu_available() {
  auto& s = state();
  // Tested before the cache, so an override never touches the bus; nullopt brings back the cached
  // or still unasked answer.
  if (s.available_override) return *s.available_override;
  if (!s.available) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The checks run in this order because interface() is null without a connection. A false
    // answer is cached too, so a registrar that appears later goes unnoticed.
    s.available = bus.isConnected() && bus.interface() &&
                  bus.interface()->isServiceRegistered("com.canonical.AppMenu.Registrar").value();
  }
  return *s.available;
}

void set_global_menu_available_for_testing(std::optional<bool> available) { state().available_override = available; }

QMenuBar* attach_application_menus(QWidget* window) {
  if (!window || !global_menu_available()) return nullptr;
  auto* bar = new QMenuBar(window);
  bar->setObjectName("application-menu-bar");
  bar->setNativeMenuBar(true);
  auto& s = state();
  fill_menu_bar(bar, s.menus, s.shortcut_text);
  // Without a platform bar it would draw itself over the window's own title bar.
  if (!bar->isNativeMenuBar()) {
    delete bar;
    return nullptr;
  }
  // Registered only once known to be native, so later refills reach no rejected bar.
  s.bars.emplace_back(bar);
  return bar;
}

}  // namespace kova::framework
