#include "framework/actions.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cctype>


namespace kova::framework {

namespace {
// Per-widget handler table, a direct child of the widget so it dies with it.
class ActionHandlers : public QObject {
 public:
  explicit ActionHandlers(QWidget* owner) : QObject(owner) { setObjectName("kova-action-handlers"); }
  std::map<std::string, ActionHandler> handlers;
};

ActionHandlers* handlers_of(QWidget* widget, bool create) {
  for (QObject* child : widget->children()) {
    if (auto* h = dynamic_cast<ActionHandlers*>(child)) return h;
  }
  return create ? new ActionHandlers(widget) : nullptr;
}

const std::string& empty_string() {
  static const std::string s;
  return s;
}
}  // namespace

bool ActionRegistry::well_formed(const std::string& name) {
  // owner(::owner)*::Name with snake_case owners and a CamelCase name.
  auto sep = name.rfind("::");
  if (sep == std::string::npos || sep == 0 || sep + 2 >= name.size()) return false;
  const std::string owner = name.substr(0, sep), action = name.substr(sep + 2);
  if (!std::isupper(static_cast<unsigned char>(action[0]))) return false;
  for (char c : action) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  bool segment_start = true;
  for (size_t i = 0; i < owner.size(); ++i) {
    char c = owner[i];
    if (c == ':') {
      if (segment_start || i + 1 >= owner.size() || owner[i + 1] != ':') return false;
      ++i;
      segment_start = true;
      continue;
    }
    if (segment_start ? !std::islower(static_cast<unsigned char>(c))
                      : !(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_')) {
      return false;
    }
    segment_start = false;
  }
  return !segment_start;
}

void ActionRegistry::register_action(const std::string& name, const std::string& description) {
  names_[name] = description;
}

bool ActionRegistry::contains(const std::string& name) const { return names_.count(name) > 0; }

std::vector<std::string> ActionRegistry::names() const {
  std::vector<std::string> out;
  out.reserve(names_.size());
  for (const auto& [n, _] : names_) out.push_back(n);
  return out;
}

const std::string& ActionRegistry::description(const std::string& name) const {
  auto it = names_.find(name);
  return it == names_.end() ? empty_string() : it->second;
}

void ActionRegistry::set_global_handler(const std::string& name, ActionHandler handler) {
  globals_[name] = std::move(handler);
}

void ActionRegistry::remove_global_handler(const std::string& name) { globals_.erase(name); }

bool ActionRegistry::run_global(const Action& action) const {
  auto it = globals_.find(action.name);
  if (it == globals_.end()) return false;
  // Copy: the handler may replace itself.
  ActionHandler handler = it->second;
  return handler(action);
}

void on_action(QWidget* widget, const std::string& name, ActionHandler handler) {
  handlers_of(widget, true)->handlers[name] = std::move(handler);
}

void on_action(QWidget* widget, const std::string& name, std::function<void(const Action&)> handler) {
  on_action(widget, name, ActionHandler([handler = std::move(handler)](const Action& a) {
              handler(a);
              return true;
            }));
}

void remove_action_handler(QWidget* widget, const std::string& name) {
  if (auto* h = handlers_of(widget, false)) h->handlers.erase(name);
}

}  // namespace kova::framework

#include "framework/app.h"

namespace kova::framework {

bool dispatch_action(QWidget* from, const Action& action) {
  QPointer<QWidget> w(from);
  while (w) {
    if (auto* h = handlers_of(w, false)) {
      auto it = h->handlers.find(action.name);
      if (it != h->handlers.end()) {
        ActionHandler handler = it->second;
        if (handler(action)) return true;
      }
    }
    w = w->parentWidget();
  }
  return App::get().actions().run_global(action);
}

bool dispatch_action(const Action& action) {
  QWidget* from = QApplication::focusWidget();
  if (!from) from = QApplication::activeWindow();
  return dispatch_action(from, action);
}

}  // namespace kova::framework

namespace kova::framework {

void bind_to_action(QAction* item, Action action) {
  QObject::connect(item, &QAction::triggered, item, [action = std::move(action)] { dispatch_action(action); });
}

void bind_to_action(QAbstractButton* button, Action action) {
  QPointer<QAbstractButton> weak(button);
  QObject::connect(button, &QAbstractButton::clicked, button, [weak, action = std::move(action)] {
    // A button dispatches from itself so that the view it sits in can handle the action.
    dispatch_action(weak.data(), action);
  });
}

}  // namespace kova::framework
