/*
 * Turns binding texts into keystrokes and context predicates, and finds the binding that typed
 * strokes fire in a stack of key contexts. make_binding parses the keys, checks the action against
 * the application's registry and parses the predicate; Keymap keeps the result in a list with
 * built-in bindings ahead of user ones. match scans that list, asks each candidate's predicate how
 * deep it holds, and lets the deepest win, with list order settling ties. Matches and bindings_for
 * hand out pointers into the list, so they must not be kept across a change to the keymap.
 */
#include "framework/keymap.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

#include "framework/actions.h"
#include "framework/app.h"

namespace kova::framework {

namespace {

// These names must stay in step with kNamedKeys in keyboard.cpp: a key that key_name can report
// but this set lacks could not be bound, since parse_stroke refuses it.
const std::set<std::string>& named_keys() {
  static const auto& keys = *new std::set<std::string>([] {
    std::set<std::string> k = {"enter",  "escape", "tab",    "space",  "backspace", "delete",
                               "insert", "home",   "end",    "pageup", "pagedown",  "up",
                               "down",   "left",   "right",  "menu",   "pause",     "printscreen"};
    for (int i = 1; i <= 24; ++i) k.insert("f" + std::to_string(i));
    return k;
  }());
  return keys;
}

bool is_punctuation_key(const std::string& key) {
  static const auto& punct = *new std::string("`-=[]\\;',./~!@#$%^&*()_+{}|:\"<>?");
  return key.size() == 1 && punct.find(key[0]) != std::string::npos;
}

// Splits on "-" and takes the last part as the key, the others as modifiers. "ctrl--" splits into
// "ctrl" and "-": the first dash closes a part, the second finds none open and starts one.
std::optional<Keystroke> parse_stroke(const std::string& text, ParseError* error) {
  Keystroke k;
  std::vector<std::string> parts;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    // A "-" that ends the stroke or follows another "-" is the minus key itself.
    if (text[i] == '-' && !cur.empty()) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += text[i];
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  if (parts.empty()) {
    if (error) error->message = "empty keystroke";
    return std::nullopt;
  }
  // Stops before the last part, which is the key. Modifiers may come in any order but are matched
  // in lower case exactly, unlike the key.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& m = parts[i];
    // "secondary" is the platform's command modifier, which is Ctrl here.
    if (m == "ctrl" || m == "secondary") k.ctrl = true;
    else if (m == "alt") k.alt = true;
    else if (m == "shift") k.shift = true;
    else if (m == "fn") k.fn = true;
    else if (m == "super" || m == "win" || m == "cmd" || m == "meta") k.super = true;
    else {
      if (error) error->message = "unknown modifier \"" + m + "\" in \"" + text + "\"";
      return std::nullopt;
    }
  }
  std::string key = parts.back();
  // Keystrokes compare field by field, so a key needs one spelling: "Left" becomes "left" before
  // the lookup.
  if (key.size() > 1) std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  // A capital letter does not imply Shift: "ctrl-S" is the same stroke as "ctrl-s", and Shift has
  // to be written out.
  if (key.size() == 1 && std::isupper(static_cast<unsigned char>(key[0]))) key[0] = static_cast<char>(std::tolower(key[0]));
  if (!is_known_key(key)) {
    if (error) error->message = "unknown key \"" + parts.back() + "\" in \"" + text + "\"";
    return std::nullopt;
  }
  k.key = key;
  return k;
}

}  // namespace

// Capital letters are not known keys; parse_stroke folds case before it asks.
bool is_known_key(const std::string& key) {
  if (key.size() == 1) {
    unsigned char c = static_cast<unsigned char>(key[0]);
    return std::islower(c) || std::isdigit(c) || is_punctuation_key(key);
  }
  return named_keys().count(key) > 0;
}

// For a known key the text parses back to an equal stroke, even for the minus key: Ctrl with "-"
// gives "ctrl--".
std::string Keystroke::to_string() const {
  std::string s;
  if (ctrl) s += "ctrl-";
  if (alt) s += "alt-";
  if (shift) s += "shift-";
  if (fn) s += "fn-";
  if (super) s += "super-";
  return s + key;
}

std::string display_label(const Keystroke& k) {
  std::string s;
  if (k.ctrl) s += "Ctrl+";
  if (k.alt) s += "Alt+";
  if (k.shift) s += "Shift+";
  if (k.fn) s += "Fn+";
  if (k.super) s += "Super+";
  // Spelled out because "+" is also the separator here.
  if (k.key == "+") return s + "Plus";
  std::string key = k.key;
  // Single characters and function keys go to upper case whole ("f5" to "F5"); other names get
  // just a capital first letter ("pageup" to "Pageup").
  if (key.size() == 1 || (key[0] == 'f' && key.size() <= 3 && std::isdigit(static_cast<unsigned char>(key[1])))) {
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  } else {
    key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
  }
  return s + key;
}

std::string display_label(const KeySequence& seq) {
  std::string s;
  for (const auto& k : seq) {
    if (!s.empty()) s += ' ';
    s += display_label(k);
  }
  return s;
}

// ---- key contexts ----

KeyContext KeyContext::parse(std::string_view text) {
  // "Editor mode=full" gives the identifier Editor and the pair mode, full. An entry splits at its
  // first "=", so a value may contain more of them. When a key repeats, the last value stays.
  KeyContext c;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // White space at the end of the text leaves no entry to read.
    if (start == i) break;
    std::string_view entry = text.substr(start, i - start);
    if (auto eq = entry.find('='); eq != std::string_view::npos) {
      c.set(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    } else {
      c.add(std::string(entry));
    }
  }
  return c;
}

// Identifiers stay unique but keep the order they were added in, and equality compares that order:
// "A B" and "B A" are unequal contexts.
void KeyContext::add(std::string identifier) {
  if (!contains(identifier)) ids_.push_back(std::move(identifier));
}

// Replaces the value in place, so a key occurs once and value() can stop at the first hit.
void KeyContext::set(std::string key, std::string value) {
  for (auto& [k, v] : values_) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  values_.emplace_back(std::move(key), std::move(value));
}

bool KeyContext::contains(std::string_view identifier) const {
  return std::find(ids_.begin(), ids_.end(), identifier) != ids_.end();
}

// The view points into this context's own string; it must not outlive the context or a later set
// of that key.
std::optional<std::string_view> KeyContext::value(std::string_view key) const {
  for (const auto& [k, v] : values_) {
    if (k == key) return std::string_view(v);
  }
  return std::nullopt;
}

std::string KeyContext::to_string() const {
  std::string s;
  for (const auto& id : ids_) s += (s.empty() ? "" : " ") + id;
  for (const auto& [k, v] : values_) s += (s.empty() ? "" : " ") + k + "=" + v;
  return s;
}

ContextStack::ContextStack(std::initializer_list<const char*> contexts) {
  for (const char* c : contexts) contexts_.push_back(KeyContext::parse(c));
}

ContextStack::ContextStack(const std::vector<std::string>& contexts) {
  for (const auto& c : contexts) contexts_.push_back(KeyContext::parse(c));
}

// One bad word refuses the whole sequence, with the error parse_stroke left.
std::optional<KeySequence> parse_keystrokes(const std::string& text, ParseError* error) {
  KeySequence seq;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    auto k = parse_stroke(word, error);
    if (!k) return std::nullopt;
    seq.push_back(*k);
  }
  // Blank text is refused, so a parsed sequence has at least one stroke; binds_first_stroke relies
  // on that when it takes the front.
  if (seq.empty()) {
    if (error) error->message = "empty keystroke";
    return std::nullopt;
  }
  return seq;
}

std::string to_string(const KeySequence& seq) {
  std::string s;
  for (const auto& k : seq) {
    if (!s.empty()) s += ' ';
    s += k.to_string();
  }
  return s;
}

// ---- predicates ----

struct ContextPredicate::Node {
  // Name uses just the name, Equal and NotEqual the name and value, Not the operand a, And and Or
  // both operands. Nodes are const once built, so copies of a predicate share one tree.
  enum Kind { Name, Equal, NotEqual, Not, And, Or } kind;
  std::string name;
  std::shared_ptr<const Node> a, b;
  std::string value;  // of Equal and NotEqual
};

namespace {
using NodePtr = std::shared_ptr<const ContextPredicate::Node>;
using Node = ContextPredicate::Node;

// Recursive descent with one method per precedence level: || binds loosest, then &&, then !. "A ||
// B && C" becomes Or(A, And(B, C)). A null node means failure, with err already set, and each
// level passes it up. The parser holds a reference to the text, which must outlive it.
class PredicateParser {
 public:
  explicit PredicateParser(const std::string& s) : s_(s) {}

  NodePtr parse(std::string& err) {
    NodePtr n = parse_or(err);
    if (!n) return nullptr;
    skip();
    // Text left after a complete expression is an error: "A B" parses A and then stops at "B".
    if (pos_ != s_.size()) {
      err = "unexpected \"" + s_.substr(pos_) + "\" in context \"" + s_ + "\"";
      return nullptr;
    }
    return n;
  }

 private:
  void skip() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  // White space before the token is consumed even when the token doesn't match, which is harmless
  // as each reader skips it anyway.
  bool eat(const char* tok) {
    skip();
    size_t n = std::char_traits<char>::length(tok);
    if (s_.compare(pos_, n, tok) == 0) {
      pos_ += n;
      return true;
    }
    return false;
  }
  NodePtr parse_or(std::string& err) {
    NodePtr left = parse_and(err);
    while (left && eat("||")) {
      NodePtr right = parse_and(err);
      if (!right) return nullptr;
      // Folding into left groups a chain from the left: A || B || C is Or(Or(A, B), C).
      left = std::make_shared<Node>(Node{Node::Or, {}, left, right});
    }
    return left;
  }
  NodePtr parse_and(std::string& err) {
    NodePtr left = parse_unary(err);
    while (left && eat("&&")) {
      NodePtr right = parse_unary(err);
      if (!right) return nullptr;
      left = std::make_shared<Node>(Node{Node::And, {}, left, right});
    }
    return left;
  }
  NodePtr parse_unary(std::string& err) {
    // The operand is a whole unary expression, comparison included, so "!mode == full" means
    // !(mode == full), while "!A && B" negates A alone.
    if (eat("!")) {
      NodePtr inner = parse_unary(err);
      if (!inner) return nullptr;
      return std::make_shared<Node>(Node{Node::Not, {}, inner, nullptr});
    }
    if (eat("(")) {
      NodePtr inner = parse_or(err);
      if (!inner) return nullptr;
      if (!eat(")")) {
        err = "missing \")\" in context \"" + s_ + "\"";
        return nullptr;
      }
      // Parentheses leave no node of their own; they just shape the tree.
      return inner;
    }
    std::string name = identifier();
    if (name.empty()) {
      err = "expected a context name in \"" + s_ + "\"";
      return nullptr;
    }
    // A name followed by neither operator is a plain identifier test. "mode == full" reads "mode",
    // eats "==" and takes "full" as the value.
    for (auto [op, kind] : {std::pair{"==", Node::Equal}, std::pair{"!=", Node::NotEqual}}) {
      if (!eat(op)) continue;
      std::string value = identifier();
      if (value.empty()) {
        err = "expected a value after \"" + name + " " + op + "\" in \"" + s_ + "\"";
        return nullptr;
      }
      return std::make_shared<Node>(Node{kind, std::move(name), nullptr, nullptr, std::move(value)});
    }
    return std::make_shared<Node>(Node{Node::Name, std::move(name), nullptr, nullptr, {}});
  }

  // Returns an empty string, consuming just white space, at an operator or the end of the text;
  // callers turn that into an error.
  std::string identifier() {
    skip();
    size_t start = pos_;
    while (pos_ < s_.size() &&
           (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_' || s_[pos_] == '-')) {
      ++pos_;
    }
    return s_.substr(start, pos_ - start);
  }

  const std::string& s_;
  size_t pos_ = 0;
};

// Whether the predicate holds on the prefix stack[0..len).
bool holds_on(const Node& n, const ContextStack& stack, size_t len) {
  // Names and comparisons look at stack[len - 1] alone, the innermost context of the prefix. A
  // prefix of length 0 has none, so they fail there.
  switch (n.kind) {
    case Node::Name:
      return len > 0 && stack[len - 1].contains(n.name);
    case Node::Equal:
      // A missing key gives an empty optional, which equals no value.
      return len > 0 && stack[len - 1].value(n.name) == std::string_view(n.value);
    case Node::NotEqual: {
      if (len == 0) return false;
      auto v = stack[len - 1].value(n.name);
      // The key must be present: without a mode entry "mode != full" fails, whereas "!(mode ==
      // full)" can hold.
      return v && *v != n.value;
    }
    case Node::And:
      return holds_on(*n.a, stack, len) && holds_on(*n.b, stack, len);
    case Node::Or:
      return holds_on(*n.a, stack, len) || holds_on(*n.b, stack, len);
    case Node::Not:
      // Ignores len and tries the operand on each prefix of the whole stack. On {Workspace,
      // TextField}, "Workspace && !TextField" fails even at prefix 1, because TextField is found
      // at prefix 2.
      for (size_t k = stack.size(); k >= 1; --k) {
        if (holds_on(*n.a, stack, k)) return false;
      }
      return true;
  }
  return false;
}
}  // namespace

ContextPredicate::ContextPredicate() = default;

std::optional<ContextPredicate> ContextPredicate::parse(const std::string& text, ParseError* error) {
  ContextPredicate p;
  p.text_ = text;
  bool blank = std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
  // Blank text leaves the root null, which match_depth treats as always true.
  if (blank) return p;
  std::string err;
  PredicateParser parser(text);
  p.root_ = parser.parse(err);
  if (!p.root_) {
    if (error) error->message = err;
    return std::nullopt;
  }
  return p;
}

// Tries the longest prefix first, so the depth is that of the innermost match. On {Workspace,
// Editor}, "Editor" gives 2, "Workspace" 1 and a blank predicate 0. A negation that holds does so
// at full depth: "!TextField" gives 2 there and outranks "Workspace". No match is nullopt,
// distinct from depth 0.
std::optional<size_t> ContextPredicate::match_depth(const ContextStack& stack) const {
  if (!root_) return 0;
  for (size_t k = stack.size(); k >= 1; --k) {
    if (holds_on(*root_, stack, k)) return k;
  }
  // With no context at all only context-free parts (negations) can hold.
  if (stack.empty() && holds_on(*root_, stack, 0)) return 0;
  return std::nullopt;
}

// ---- keymap ----

BasicResult<KeyBinding, std::string> make_binding(const std::string& keys, const std::string& action,
                                                  const std::string& context, nlohmann::ordered_json argument,
                                                  bool user) {
  ParseError err;
  auto seq = parse_keystrokes(keys, &err);
  if (!seq) return err.message;
  // The action has to be registered before a binding names it.
  if (!App::get().actions().contains(action)) return "unknown action \"" + action + "\"";
  auto pred = ContextPredicate::parse(context, &err);
  if (!pred) return err.message;
  return KeyBinding{*seq, action, std::move(argument), *pred, user};
}

std::optional<std::string> Keymap::add(const std::string& keys, const std::string& action,
                                       const std::string& context, nlohmann::ordered_json argument,
                                       bool user) {
  auto binding = make_binding(keys, action, context, std::move(argument), user);
  if (!binding) return std::move(binding).error();
  add(std::move(binding).value());
  return std::nullopt;
}

// match gives ties to the later entry, so keeping user bindings last lets them beat built-in ones
// of equal depth, even built-in ones added afterwards.
void Keymap::add(KeyBinding binding) {
  if (binding.user) {
    bindings_.push_back(std::move(binding));
    return;
  }
  // Built-in bindings stay ahead of every user binding.
  auto it = std::find_if(bindings_.begin(), bindings_.end(), [](const KeyBinding& b) { return b.user; });
  // With no user binding the iterator is the end, so this appends; built-in bindings keep the
  // order they were added in.
  bindings_.insert(it, std::move(binding));
}

void Keymap::clear_user_bindings() {
  std::erase_if(bindings_, [](const KeyBinding& b) { return b.user; });
}

void Keymap::clear() { bindings_.clear(); }

KeyMatch Keymap::match(const KeySequence& typed, const ContextStack& stack) const {
  KeyMatch result;
  std::optional<size_t> longer_depth;
  for (const auto& b : bindings_) {
    // Also keeps std::equal from reading past the end of the shorter key list.
    if (b.keys.size() < typed.size()) continue;
    if (!std::equal(typed.begin(), typed.end(), b.keys.begin())) continue;
    auto depth = b.context.match_depth(stack);
    if (!depth) continue;
    if (b.keys.size() > typed.size()) {
      // For longer sequences just the greatest depth matters. With ctrl-k at depth 1 and ctrl-k
      // ctrl-s at 2, typing ctrl-k yields the exact binding and partial set; with both at 2,
      // partial stays false.
      if (!longer_depth || *depth > *longer_depth) longer_depth = depth;
      continue;
    }
    // Later bindings win ties, so >=.
    if (!result.binding || *depth >= result.depth) {
      result.binding = &b;
      result.depth = *depth;
    }
  }
  // A sequence bound deeper wins over the exact binding of its first strokes;
  // at equal depth the exact binding fires at once.
  result.partial = longer_depth && (!result.binding || *longer_depth > result.depth);
  return result;
}

// Contexts are ignored, so true does not mean the stroke would fire anything where the focus is.
bool Keymap::binds_first_stroke(const Keystroke& stroke) const {
  return std::any_of(bindings_.begin(), bindings_.end(), [&](const KeyBinding& b) { return b.keys.front() == stroke; });
}

std::vector<const KeyBinding*> Keymap::bindings_for(const std::string& action, const ContextStack& stack) const {
  std::vector<const KeyBinding*> out;
  for (const auto& b : bindings_) {
    if (b.action != action || !b.context.match_depth(stack)) continue;
    // Left out when the same keys fire another binding here.
    KeyMatch m = match(b.keys, stack);
    // Compares action and argument rather than identity, so a binding that loses its keys to one
    // doing the same thing is still listed.
    if (m.binding && m.binding->action == b.action && m.binding->argument == b.argument) out.push_back(&b);
  }
  return out;
}

// The first hit is the earliest in the list, so a built-in binding that still fires supplies the
// label ahead of a user one.
std::string Keymap::label_for(const std::string& action, const ContextStack& stack) const {
  auto found = bindings_for(action, stack);
  return found.empty() ? std::string() : display_label(found.front()->keys);
}

}  // namespace kova::framework
