// Keystrokes, key contexts, context predicates and the keymap of bindings.
//
//   app.keymap().add("ctrl-k ctrl-s", "workspace::OpenKeymap", "Workspace && !ShortcutRecorder");
//   KeyMatch m = app.keymap().match(*parse_keystrokes("ctrl-s"), {"Workspace", "KovaMark"});
//   ContextPredicate::parse("mode == full && !TextField")->match_depth(ContextStack{"Editor mode=full"});
//
// A key context is a set of entries per widget: identifiers ("Settings
// ShortcutRecorder") and key=value pairs ("mode=full"). A stack lists the
// contexts from the window (outermost) to the focused widget (innermost). A
// predicate holds on a stack when it holds on some prefix, tried from the whole
// stack down to its first context: on a prefix, `name` holds when the innermost
// context contains that identifier and `key == value` when it has that entry;
// `&&` and `||` combine their operands on the same prefix; `!p` holds only when
// `p` holds on no prefix of the whole stack.
#pragma once

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace kova::framework {

// One chord: modifiers plus a key name ("left", "a", "f5", "enter", ",", "+").
struct Keystroke {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool fn = false;
  bool super = false;
  std::string key;

  bool operator==(const Keystroke&) const = default;
  // Canonical text, modifiers in the order ctrl, alt, shift, fn, super: "ctrl-shift-left".
  std::string to_string() const;
};

using KeySequence = std::vector<Keystroke>;

struct ParseError {
  std::string message;  // shown to the user as it is
};

// Parses "ctrl-shift-left" or "ctrl-k ctrl-s". "secondary-" is the platform's
// command modifier (Ctrl here). Unknown keys or modifiers are refused.
std::optional<KeySequence> parse_keystrokes(const std::string& text, ParseError* error = nullptr);
std::string to_string(const KeySequence& seq);
bool is_known_key(const std::string& key);
// The label shown in menus and tooltips: "Ctrl+Shift+K", "Ctrl+Plus", "Ctrl+K Ctrl+S".
std::string display_label(const Keystroke& stroke);
std::string display_label(const KeySequence& seq);

// The key context of one widget.
class KeyContext {
 public:
  KeyContext() = default;
  // Entries separated by white space: identifiers and key=value pairs.
  static KeyContext parse(std::string_view text);
  void add(std::string identifier);
  void set(std::string key, std::string value);
  bool contains(std::string_view identifier) const;
  std::optional<std::string_view> value(std::string_view key) const;
  bool empty() const { return ids_.empty() && values_.empty(); }
  std::string to_string() const;
  bool operator==(const KeyContext&) const = default;

 private:
  std::vector<std::string> ids_;
  std::vector<std::pair<std::string, std::string>> values_;
};

// Contexts from the outermost to the innermost.
class ContextStack {
 public:
  ContextStack() = default;
  ContextStack(std::initializer_list<const char*> contexts);     // each one parsed
  ContextStack(const std::vector<std::string>& contexts);         // NOLINT: each one parsed
  ContextStack(std::vector<KeyContext> contexts) : contexts_(std::move(contexts)) {}  // NOLINT
  std::size_t size() const { return contexts_.size(); }
  bool empty() const { return contexts_.empty(); }
  const KeyContext& operator[](std::size_t i) const { return contexts_[i]; }
  const std::vector<KeyContext>& contexts() const { return contexts_; }
  void push_back(KeyContext c) { contexts_.push_back(std::move(c)); }
  bool operator==(const ContextStack&) const = default;

 private:
  std::vector<KeyContext> contexts_;
};

// A key-context predicate: names, `key == value`, `key != value`, !, &&, || and parentheses.
class ContextPredicate {
 public:
  static std::optional<ContextPredicate> parse(const std::string& text, ParseError* error = nullptr);
  // The always-true predicate of a binding without a context.
  ContextPredicate();

  // Length of the longest prefix of `stack` (outermost context first) on which the
  // predicate holds, or 0 when it holds on none. An empty predicate holds with depth 0
  // on any stack: it matches but loses against every context-specific binding.
  std::optional<size_t> match_depth(const ContextStack& stack) const;
  bool holds(const ContextStack& stack) const { return match_depth(stack).has_value(); }
  const std::string& text() const { return text_; }
  bool empty() const { return root_ == nullptr; }

  struct Node;

 private:
  std::shared_ptr<const Node> root_;
  std::string text_;
};

struct KeyBinding {
  KeySequence keys;
  std::string action;
  nlohmann::ordered_json argument;  // null when none
  ContextPredicate context;
  bool user = false;                // user bindings come after built-in ones
};

struct KeyMatch {
  const KeyBinding* binding = nullptr;  // the exact binding that wins, if any
  size_t depth = 0;                     // its predicate's depth
  // A longer binding starts with the strokes and is bound deeper than `binding`
  // (or there is no exact binding): the dispatcher waits for the next stroke and
  // fires `binding` only if the sequence times out or breaks.
  bool partial = false;
};

// A binding built from its texts, or the error text that refuses it (unknown
// keys, an unregistered action, a predicate that does not parse). This is the
// check `Keymap::add` runs; callers that must test a binding before adding it
// (against conflicts) build it here.
BasicResult<KeyBinding, std::string> make_binding(const std::string& keys, const std::string& action,
                                                  const std::string& context = {},
                                                  nlohmann::ordered_json argument = nullptr, bool user = false);

class Keymap {
 public:
  // Adds a binding; the action must be registered. Returns an error text when refused.
  std::optional<std::string> add(const std::string& keys, const std::string& action,
                                 const std::string& context = {},
                                 nlohmann::ordered_json argument = nullptr, bool user = false);
  void add(KeyBinding binding);
  void clear_user_bindings();
  void clear();
  const std::vector<KeyBinding>& bindings() const { return bindings_; }

  // The binding for the typed strokes in this context stack: deepest matching
  // predicate first, then the later added.
  KeyMatch match(const KeySequence& typed, const ContextStack& stack) const;

  // Whether any binding, in any context, starts with this stroke.
  bool binds_first_stroke(const Keystroke& stroke) const;

  // Bindings of an action that hold in a context stack and would fire there
  // (a binding shadowed by another one of the same keys is left out), for
  // menus and tooltips.
  std::vector<const KeyBinding*> bindings_for(const std::string& action, const ContextStack& stack) const;
  // The label of the first of those, or the empty text.
  std::string label_for(const std::string& action, const ContextStack& stack) const;

 private:
  std::vector<KeyBinding> bindings_;
};

}  // namespace kova::framework
