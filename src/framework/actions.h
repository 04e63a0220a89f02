// Named actions ("workspace::Save") with an optional JSON argument, one registry
// for all of them, and handlers attached to widgets along the focus chain.
//
//   on_action(editor, "editor::Bold", [this](const Action&) { toggle_bold(); });
//   on_action(list, "editor::Undo", [this](const Action&) { return undo(); });   // false declines
//   on_action(dialog, "workspace::Save", [](const Action&, const DispatchContext& c) {
//     return c.source != Source::Keyboard;   // false declines: the action goes on outward
//   }, Phase::Capture);
//   set_action_enabled(editor, "editor::Undo", [this] { return history.can_undo(); });
//   item->setEnabled(can_dispatch("editor::Undo"));   // greyed out with nothing to undo
//
// An action sent from a widget first meets the capture handlers of its
// ancestors, outermost first, then the bubbling handlers from the widget
// outward, then the application's global handler.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

class QAbstractButton;
class QAction;
class QMenu;
class QWidget;

namespace kova::framework {

using Json = nlohmann::ordered_json;

struct Action {
  std::string name;   // "owner::Name"
  Json argument;      // null when none

  bool operator==(const Action&) const = default;
};

enum class Phase { Capture, Bubble };
enum class Source { Keyboard, Menu, Button, Code };

// How an action reached a handler.
struct DispatchContext {
  QWidget* origin = nullptr;  // the widget the action was sent from
  Phase phase = Phase::Bubble;
  Source source = Source::Code;
  bool is_repeat = false;     // sent by an auto-repeated key press
};

// A handler returns false to decline, which passes the action outward.
using ActionHandler = std::function<bool(const Action&)>;
using ContextActionHandler = std::function<bool(const Action&, const DispatchContext&)>;

class ActionRegistry {
 public:
  // Registers a name; names are "snake_case_owner::CamelCaseName".
  void register_action(const std::string& name, const std::string& description = {});
  bool contains(const std::string& name) const;
  std::vector<std::string> names() const;
  const std::string& description(const std::string& name) const;

  // Application-wide handlers, tried after every widget on the focus chain declined.
  void set_global_handler(const std::string& name, ActionHandler handler);
  void remove_global_handler(const std::string& name);
  bool has_global_handler(const std::string& name) const;
  bool run_global(const Action& action) const;

  // True when the text has the shape of an action name.
  static bool well_formed(const std::string& name);

 private:
  std::map<std::string, std::string> names_;
  std::map<std::string, ActionHandler> globals_;
};

// A handler that learns how the action came, in the given phase. Replaces an
// earlier handler of the name in that phase.
void on_action(QWidget* widget, const std::string& name, ContextActionHandler handler, Phase phase = Phase::Bubble);
// Declares that `widget` handles `name`: a handler returning bool may decline
// (false passes the action on outward); one returning nothing always handles.
template <class F>
  requires std::is_invocable_v<F&, const Action&>
void on_action(QWidget* widget, const std::string& name, F handler) {
  if constexpr (std::is_void_v<std::invoke_result_t<F&, const Action&>>) {
    on_action(widget, name, ContextActionHandler([h = std::move(handler)](const Action& a, const DispatchContext&) mutable {
                h(a);
                return true;
              }));
  } else {
    on_action(widget, name, ContextActionHandler([h = std::move(handler)](const Action& a, const DispatchContext&) mutable {
                return static_cast<bool>(h(a));
              }));
  }
}
void remove_action_handler(QWidget* widget, const std::string& name);

// The chain of key contexts and action handlers runs from a widget to its
// parent, except where a floating widget (a popover) continues into the widget
// that opened it.
void set_chain_parent(QWidget* widget, QWidget* opener);
QWidget* chain_parent(const QWidget* widget);

// Lets the handlers of `name` on `widget` answer whether the action is enabled
// now (Undo with nothing to undo is not); without it a handler counts as enabled.
void set_action_enabled(QWidget* widget, const std::string& name, std::function<bool()> enabled);

// Sends the action from `from` outward through its ancestors to the first handler
// that accepts it, then to the global handler. `from` may be null (globals only).
// Returns whether any handler accepted it.
bool dispatch_action(QWidget* from, const Action& action);
bool dispatch_action(QWidget* from, const Action& action, DispatchContext how);
// Dispatches from the focused widget (or the active window when nothing has focus);
// this is what menus and buttons use, so they behave exactly like the shortcut.
bool dispatch_action(const Action& action, Source source = Source::Code);

// Whether some enabled handler on the way from `from` (or the focus) would receive the action.
bool can_dispatch(QWidget* from, const std::string& name);
bool can_dispatch(const std::string& name);

// Menu items and buttons send their action through the same path as a shortcut.
void bind_to_action(QAction* item, Action action);
void bind_to_action(QAbstractButton* button, Action action);
// Enables each item of `menu` bound with bind_to_action by can_dispatch(); call
// it from the menu's aboutToShow.
void enable_by_dispatch(QMenu* menu);

}  // namespace kova::framework
