// Keystrokes, key-context predicates and the keymap of bindings.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kova::framework {

// One chord: modifiers plus a key name ("left", "a", "f5", "enter", ",").
struct Keystroke {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  std::string key;

  bool operator==(const Keystroke&) const = default;
  // Canonical text, modifiers in the order ctrl, alt, shift, super: "ctrl-shift-left".
  std::string to_string() const;
};

using KeySequence = std::vector<Keystroke>;

struct ParseError {
  std::string message;  // shown to the user as it is
};

// Parses "ctrl-shift-left" or "ctrl-k ctrl-s". Unknown keys or modifiers are refused.
std::optional<KeySequence> parse_keystrokes(const std::string& text, ParseError* error = nullptr);
std::string to_string(const KeySequence& seq);
bool is_known_key(const std::string& key);

// A key-context predicate: names, !, &&, || and parentheses.
class ContextPredicate {
 public:
  static std::optional<ContextPredicate> parse(const std::string& text, ParseError* error = nullptr);
  // The always-true predicate of a binding without a context.
  ContextPredicate();

  // Length of the longest prefix of `stack` (outermost context first) on which the
  // predicate holds, or 0 when it holds on none. An empty predicate holds with depth 0
  // on any stack: it matches but loses against every context-specific binding.
  std::optional<size_t> match_depth(const std::vector<std::string>& stack) const;
  const std::string& text() const { return text_; }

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
  const KeyBinding* binding = nullptr;
  bool partial = false;  // the typed strokes are a prefix of a longer binding
};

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
  // predicate first, then the later added. `partial` is set when a longer binding
  // starts with the strokes and no exact binding matches.
  KeyMatch match(const KeySequence& typed, const std::vector<std::string>& stack) const;

  // Bindings of an action that hold in a context stack (for menus and tooltips).
  std::vector<const KeyBinding*> bindings_for(const std::string& action,
                                              const std::vector<std::string>& stack) const;

 private:
  std::vector<KeyBinding> bindings_;
};

}  // namespace kova::framework
