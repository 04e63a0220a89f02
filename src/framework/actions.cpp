/*
 * Routes a named action from a widget to the handler that accepts it. Each widget's handlers sit
 * in a helper object among its Qt children, and the route follows parent widgets except where a
 * chain parent redirects it. Dispatch and can_dispatch() walk the same route and end at the
 * registry's global handlers, while the enabled queries inform can_dispatch() alone. Names
 * registered with the registry are a catalogue: neither attaching a handler nor dispatching checks
 * them. Menu items and buttons are bound on top of this, differing in where their route starts.
 */
#include "framework/actions.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cctype>

#include "framework/app.h"


namespace kova::framework {

namespace {
// Per-widget handler table, a direct child of the widget so it dies with it.
class ActionHandlers : public QObject {
 public:
  explicit ActionHandlers(QWidget* owner) : QObject(owner) { setObjectName("kova-action-handlers"); }
  // Keyed by name and phase, so one widget can hold both a capture and a bubble handler for the
  // same action.
  std::map<std::pair<std::string, Phase>, ContextActionHandler> handlers;
  std::map<std::string, std::function<bool()>> enabled;

  // The pointer aims into the map and dies with the entry, so dispatch copies the handler before
  // calling it.
  const ContextActionHandler* find(const std::string& name, Phase phase) const {
    auto it = handlers.find({name, phase});
    return it == handlers.end() ? nullptr : &it->second;
  }
};

// Found by dynamic_cast because the class has no Q_OBJECT macro for qobject_cast to use. Lookups
// pass create = false, so merely asking a widget never gives it a table.
ActionHandlers* handlers_of(QWidget* widget, bool create) {
  for (QObject* child : widget->children()) {
    if (auto* h = dynamic_cast<ActionHandlers*>(child)) return h;
  }
  return create ? new ActionHandlers(widget) : nullptr;
}

// The widget a floating widget continues its chain into, a direct child so it dies with it.
class ChainParent : public QObject {
 public:
  ChainParent(QWidget* owner, QWidget* opener) : QObject(owner), opener(opener) {
    setObjectName("kova-chain-parent");
  }
  // Becomes null when the opener is destroyed; chain_parent() then falls back to the ordinary
  // parent.
  QPointer<QWidget> opener;
};

// Never destroyed, so references handed out by description() stay valid even during static
// destruction.
const std::string& empty_string() {
  static const auto& s = *new std::string;
  return s;
}
}  // namespace

bool ActionRegistry::well_formed(const std::string& name) {
  // owner(::owner)*::Name with snake_case owners and a CamelCase name.
  auto sep = name.rfind("::");
  // Splits at the last "::", so "a::b::Save" gives owner "a::b" and action "Save". An empty owner
  // or an empty action fails here.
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
      // A colon must end a non-empty segment and come as a pair, which rejects an owner such as
      // "a:b".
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
  // Still being at a segment start means the owner ended in a separator: "a::::Save" leaves the
  // owner "a::" and fails here.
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

// An unknown name yields the shared empty string and adds no entry. The reference otherwise points
// into the registry, so registering the name again changes the text behind it.
const std::string& ActionRegistry::description(const std::string& name) const {
  auto it = names_.find(name);
  return it == names_.end() ? empty_string() : it->second;
}

void ActionRegistry::set_global_handler(const std::string& name, ActionHandler handler) {
  globals_[name] = std::move(handler);
}

void ActionRegistry::remove_global_handler(const std::string& name) { globals_.erase(name); }

bool ActionRegistry::has_global_handler(const std::string& name) const { return globals_.count(name) > 0; }

// False means either that no handler is set or that the handler declined; callers can't tell the
// two apart.
bool ActionRegistry::run_global(const Action& action) const {
  auto it = globals_.find(action.name);
  if (it == globals_.end()) return false;
  // Copy: the handler may replace itself.
  ActionHandler handler = it->second;
  return handler(action);
}

void on_action(QWidget* widget, const std::string& name, ContextActionHandler handler, Phase phase) {
  assert_ui_thread("on_action");
  handlers_of(widget, true)->handlers[{name, phase}] = std::move(handler);
}

// Keeps one link per widget: a later call retargets it, and a null opener restores the normal
// parent. The opener's own chain must not lead back to the widget, since the walks stop only at
// null.
void set_chain_parent(QWidget* widget, QWidget* opener) {
  for (QObject* child : widget->children()) {
    if (auto* c = dynamic_cast<ChainParent*>(child)) {
      c->opener = opener;
      return;
    }
  }
  new ChainParent(widget, opener);
}

QWidget* chain_parent(const QWidget* widget) {
  for (QObject* child : widget->children()) {
    if (auto* c = dynamic_cast<ChainParent*>(child); c && c->opener) return c->opener;
  }
  return widget->parentWidget();
}

// A query has no effect by itself: can_dispatch() looks at it only if the widget also has a
// handler for the name.
void set_action_enabled(QWidget* widget, const std::string& name, std::function<bool()> enabled) {
  handlers_of(widget, true)->enabled[name] = std::move(enabled);
}

void remove_action_handler(QWidget* widget, const std::string& name) {
  if (auto* h = handlers_of(widget, false)) {
    h->handlers.erase({name, Phase::Capture});
    h->handlers.erase({name, Phase::Bubble});
  }
}

}  // namespace kova::framework

#include "framework/app.h"

namespace kova::framework {

bool dispatch_action(QWidget* from, const Action& action) { return dispatch_action(from, action, DispatchContext{}); }

bool dispatch_action(QWidget* from, const Action& action, DispatchContext how) {
  assert_ui_thread("dispatch_action");
  // Overwrites any origin the caller filled in; the overloads below pass null for that reason.
  how.origin = from;
  // The chain from the origin outward, held weakly: a handler may delete widgets.
  std::vector<QPointer<QWidget>> chain;
  // The route is fixed before any handler runs, so reparenting during dispatch doesn't change it,
  // and widgets deleted meanwhile are skipped as null.
  for (QWidget* w = from; w; w = chain_parent(w)) chain.emplace_back(w);
  auto run = [&](QWidget* w, Phase phase) {
    auto* h = w ? handlers_of(w, false) : nullptr;
    const ContextActionHandler* found = h ? h->find(action.name, phase) : nullptr;
    if (!found) return false;
    ContextActionHandler handler = *found;  // copy: the handler may replace itself
    how.phase = phase;
    return handler(action, how);
  };
  // For a button in a panel in a window, capture runs window, panel, button; bubbling then runs
  // button, panel, window. The first handler to return true ends both passes.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (run(*it, Phase::Capture)) return true;
  }
  for (auto& w : chain) {
    if (run(w, Phase::Bubble)) return true;
  }
  return App::get().actions().run_global(action);
}

namespace {
// May be null when no window is active, in which case only global handlers are reached.
QWidget* focus_or_active() {
  QWidget* from = QApplication::focusWidget();
  return from ? from : QApplication::activeWindow();
}
}  // namespace

bool dispatch_action(const Action& action, Source source) {
  return dispatch_action(focus_or_active(), action, DispatchContext{nullptr, Phase::Bubble, source, false});
}

// One outward pass is enough, as phase order doesn't affect whether some handler exists. A
// disabled widget doesn't end the search: one further out, or a global handler, can still make the
// answer true.
bool can_dispatch(QWidget* from, const std::string& name) {
  for (QWidget* w = from; w; w = chain_parent(w)) {
    auto* h = handlers_of(w, false);
    if (!h || !(h->find(name, Phase::Capture) || h->find(name, Phase::Bubble))) continue;
    auto it = h->enabled.find(name);
    if (it == h->enabled.end() || !it->second) return true;
    auto enabled = it->second;  // copy: the query may change the table
    if (enabled()) return true;
  }
  return App::get().actions().has_global_handler(name);
}

bool can_dispatch(const std::string& name) { return can_dispatch(focus_or_active(), name); }

}  // namespace kova::framework

namespace kova::framework {

namespace {
constexpr const char* kBoundAction = "kovaBoundAction";
}

void bind_to_action(QAction* item, Action action) {
  // Stored for enable_by_dispatch(), and read from the action before the lambda below moves it
  // away.
  item->setProperty(kBoundAction, QString::fromStdString(action.name));
  QObject::connect(item, &QAction::triggered, item,
                   [action = std::move(action)] { dispatch_action(action, Source::Menu); });
}

void enable_by_dispatch(QMenu* menu) {
  for (QAction* item : menu->actions()) {
    const QVariant name = item->property(kBoundAction);
    // Items without the property were not bound here and keep the state they have.
    if (name.isValid()) item->setEnabled(can_dispatch(name.toString().toStdString()));
  }
}

void bind_to_action(QAbstractButton* button, Action action) {
  QPointer<QAbstractButton> weak(button);
  QObject::connect(button, &QAbstractButton::clicked, button, [weak, action = std::move(action)] {
    // A button dispatches from itself so that the view it sits in can handle the action.
    dispatch_action(weak.data(), action, DispatchContext{nullptr, Phase::Bubble, Source::Button, false});
  });
}

}  // namespace kova::framework
