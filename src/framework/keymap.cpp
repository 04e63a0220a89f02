#include "framework/keymap.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

#include "framework/actions.h"
#include "framework/app.h"

namespace kova::framework {

namespace {

const std::set<std::string>& named_keys() {
  static const std::set<std::string> keys = [] {
    std::set<std::string> k = {"enter",  "escape", "tab",    "space",  "backspace", "delete",
                               "insert", "home",   "end",    "pageup", "pagedown",  "up",
                               "down",   "left",   "right",  "menu",   "pause",     "printscreen"};
    for (int i = 1; i <= 24; ++i) k.insert("f" + std::to_string(i));
    return k;
  }();
  return keys;
}

bool is_punctuation_key(const std::string& key) {
  static const std::string punct = "`-=[]\\;',./~!@#$%^&*()_+{}|:\"<>?";
  return key.size() == 1 && punct.find(key[0]) != std::string::npos;
}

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
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& m = parts[i];
    if (m == "ctrl") k.ctrl = true;
    else if (m == "alt") k.alt = true;
    else if (m == "shift") k.shift = true;
    else if (m == "super" || m == "win" || m == "cmd" || m == "meta") k.super = true;
    else {
      if (error) error->message = "unknown modifier \"" + m + "\" in \"" + text + "\"";
      return std::nullopt;
    }
  }
  std::string key = parts.back();
  if (key.size() > 1) std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  if (key.size() == 1 && std::isupper(static_cast<unsigned char>(key[0]))) key[0] = static_cast<char>(std::tolower(key[0]));
  if (!is_known_key(key)) {
    if (error) error->message = "unknown key \"" + parts.back() + "\" in \"" + text + "\"";
    return std::nullopt;
  }
  k.key = key;
  return k;
}

}  // namespace

bool is_known_key(const std::string& key) {
  if (key.size() == 1) {
    unsigned char c = static_cast<unsigned char>(key[0]);
    return std::islower(c) || std::isdigit(c) || is_punctuation_key(key);
  }
  return named_keys().count(key) > 0;
}

std::string Keystroke::to_string() const {
  std::string s;
  if (ctrl) s += "ctrl-";
  if (alt) s += "alt-";
  if (shift) s += "shift-";
  if (super) s += "super-";
  return s + key;
}

std::optional<KeySequence> parse_keystrokes(const std::string& text, ParseError* error) {
  KeySequence seq;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    auto k = parse_stroke(word, error);
    if (!k) return std::nullopt;
    seq.push_back(*k);
  }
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
  enum Kind { Name, Not, And, Or } kind;
  std::string name;
  std::shared_ptr<const Node> a, b;
};

namespace {
using NodePtr = std::shared_ptr<const ContextPredicate::Node>;
using Node = ContextPredicate::Node;

class PredicateParser {
 public:
  explicit PredicateParser(const std::string& s) : s_(s) {}

  NodePtr parse(std::string& err) {
    NodePtr n = parse_or(err);
    if (!n) return nullptr;
    skip();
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
      return inner;
    }
    skip();
    size_t start = pos_;
    while (pos_ < s_.size() &&
           (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_' || s_[pos_] == '-')) {
      ++pos_;
    }
    if (start == pos_) {
      err = "expected a context name in \"" + s_ + "\"";
      return nullptr;
    }
    return std::make_shared<Node>(Node{Node::Name, s_.substr(start, pos_ - start), nullptr, nullptr});
  }

  const std::string& s_;
  size_t pos_ = 0;
};

// Whether the predicate holds on the prefix stack[0..len).
bool holds(const Node& n, const std::vector<std::string>& stack, size_t len) {
  switch (n.kind) {
    case Node::Name:
      return len > 0 && stack[len - 1] == n.name;
    case Node::And:
      return holds(*n.a, stack, len) && holds(*n.b, stack, len);
    case Node::Or:
      return holds(*n.a, stack, len) || holds(*n.b, stack, len);
    case Node::Not:
      for (size_t k = stack.size(); k >= 1; --k) {
        if (holds(*n.a, stack, k)) return false;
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

std::optional<size_t> ContextPredicate::match_depth(const std::vector<std::string>& stack) const {
  if (!root_) return 0;
  for (size_t k = stack.size(); k >= 1; --k) {
    if (holds(*root_, stack, k)) return k;
  }
  // With no context at all only context-free parts (negations) can hold.
  if (stack.empty() && holds(*root_, stack, 0)) return 0;
  return std::nullopt;
}

// ---- keymap ----

std::optional<std::string> Keymap::add(const std::string& keys, const std::string& action,
                                       const std::string& context, nlohmann::ordered_json argument,
                                       bool user) {
  ParseError err;
  auto seq = parse_keystrokes(keys, &err);
  if (!seq) return err.message;
  if (!App::get().actions().contains(action)) return "unknown action \"" + action + "\"";
  auto pred = ContextPredicate::parse(context, &err);
  if (!pred) return err.message;
  add(KeyBinding{*seq, action, std::move(argument), *pred, user});
  return std::nullopt;
}

void Keymap::add(KeyBinding binding) {
  if (binding.user) {
    bindings_.push_back(std::move(binding));
    return;
  }
  // Built-in bindings stay ahead of every user binding.
  auto it = std::find_if(bindings_.begin(), bindings_.end(), [](const KeyBinding& b) { return b.user; });
  bindings_.insert(it, std::move(binding));
}

void Keymap::clear_user_bindings() {
  std::erase_if(bindings_, [](const KeyBinding& b) { return b.user; });
}

void Keymap::clear() { bindings_.clear(); }

KeyMatch Keymap::match(const KeySequence& typed, const std::vector<std::string>& stack) const {
  KeyMatch result;
  size_t best_depth = 0;
  bool partial = false;
  for (const auto& b : bindings_) {
    if (b.keys.size() < typed.size()) continue;
    if (!std::equal(typed.begin(), typed.end(), b.keys.begin())) continue;
    auto depth = b.context.match_depth(stack);
    if (!depth) continue;
    if (b.keys.size() > typed.size()) {
      partial = true;
      continue;
    }
    // Later bindings win ties, so >=.
    if (!result.binding || *depth >= best_depth) {
      result.binding = &b;
      best_depth = *depth;
    }
  }
  result.partial = !result.binding && partial;
  return result;
}

std::vector<const KeyBinding*> Keymap::bindings_for(const std::string& action,
                                                    const std::vector<std::string>& stack) const {
  std::vector<const KeyBinding*> out;
  for (const auto& b : bindings_) {
    if (b.action == action && b.context.match_depth(stack)) out.push_back(&b);
  }
  return out;
}

}  // namespace kova::framework
