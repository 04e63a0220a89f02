// Scope selectors of grammar injections, read the way TextMate tokenizers read them.
#include <algorithm>

#include "internal.h"

namespace kova::grammar_engine {

namespace {

bool selector_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool selector_name_char(char c) { return selector_word_char(c) || c == '.' || c == ':'; }

// Tokens: "L:" and "R:", names ([\w.:][\w.:-]*) and the single characters , | - ( ).
// Anything else (such as "*") separates tokens and is dropped.
class SelectorLexer {
 public:
  explicit SelectorLexer(std::string_view text) : text_(text) { advance(); }
  const std::string& token() const { return token_; }
  bool at_end() const { return done_; }
  void advance() {
    token_.clear();
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      // The prefix test comes before the name test because "L" can start a name too. It applies at
      // the start of a token: "L:source" gives "L:" and "source", while "HTML:x" stays one name
      // because the loop below has already taken its "L:".
      if ((c == 'L' || c == 'R') && pos_ + 1 < text_.size() && text_[pos_ + 1] == ':') {
        token_ = text_.substr(pos_, 2);
        pos_ += 2;
        return;
      }
      if (selector_name_char(c)) {
        // A hyphen joins a name once the name has begun, so "a-b" is one token, "a -b" is three,
        // and "a- b" gives "a-" and "b".
        const size_t start = pos_++;
        while (pos_ < text_.size() && (selector_name_char(text_[pos_]) || text_[pos_] == '-')) ++pos_;
        token_ = text_.substr(start, pos_ - start);
        return;
      }
      ++pos_;
      if (c == ',' || c == '|' || c == '-' || c == '(' || c == ')') {
        token_ = std::string(1, c);
        return;
      }
    }
    done_ = true;
  }
  // A name is any token holding a word character, a dot or a colon ("L:" too, past the start).
  bool at_name() const {
    if (done_) return false;
    for (char c : token_) {
      if (selector_name_char(c)) return true;
    }
    return false;
  }
  bool at(char c) const { return !done_ && token_.size() == 1 && token_[0] == c; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  std::string token_;
  bool done_ = false;
};

// Recursive descent with one token of lookahead: alternatives hold conjunctions, conjunctions hold
// operands, and an operand in parentheses leads back to conjunctions. A method returns with the
// lexer on the first token it could not use.
class SelectorParser {
 public:
  explicit SelectorParser(std::string_view text) : lex_(text) {}

  std::vector<SelectorAlternative> alternatives() {
    std::vector<SelectorAlternative> out;
    while (!lex_.at_end()) {
      int priority = 0;
      // t refers to the lexer's own string, so the priority must be read before advance()
      // overwrites it. "L:" gives -1 and "R:" gives 1; another two-character token ending in a
      // colon, such as "a:", is consumed here too and leaves 0.
      const std::string& t = lex_.token();
      if (t.size() == 2 && t[1] == ':') {
        priority = t[0] == 'R' ? 1 : t[0] == 'L' ? -1 : 0;
        lex_.advance();
      }
      out.push_back(SelectorAlternative{conjunction(), priority});
      // Anything but a comma ends the list, so a stray ")" or "|" at this level drops the rest of
      // the text. A trailing comma adds nothing, because the loop then finds the end.
      if (!lex_.at(',')) break;
      lex_.advance();
    }
    return out;
  }

 private:
  // False when no operand starts here.
  bool operand(SelectorNode& out) {
    if (lex_.at('-')) {
      lex_.advance();
      out = SelectorNode{SelectorNode::Kind::negation, {}, {}};
      SelectorNode negated;
      // The dash binds one operand, yet a run of names is one operand: "-a b" negates the whole
      // path. A dash with nothing to negate stays childless, which matches() reads as false.
      if (operand(negated)) out.children.push_back(std::move(negated));
      return true;
    }
    if (lex_.at('(')) {
      lex_.advance();
      out = group();
      if (lex_.at(')')) lex_.advance();
      return true;
    }
    if (lex_.at_name()) {
      out = SelectorNode{SelectorNode::Kind::path, {}, {}};
      do {
        out.names.push_back(lex_.token());
        lex_.advance();
      } while (lex_.at_name());
      return true;
    }
    return false;
  }

  SelectorNode conjunction() {
    SelectorNode all{SelectorNode::Kind::all, {}, {}};
    // One node serves all rounds: operand() assigns it afresh before returning true, so its
    // moved-from state does not leak into the next child. With no operand the conjunction stays
    // empty and matches everything.
    SelectorNode next;
    while (operand(next)) all.children.push_back(std::move(next));
    return all;
  }

  SelectorNode group() {
    SelectorNode any{SelectorNode::Kind::any, {}, {}};
    while (true) {
      any.children.push_back(conjunction());
      if (!lex_.at('|') && !lex_.at(',')) break;
      while (lex_.at('|') || lex_.at(',')) lex_.advance();
    }
    return any;
  }

  SelectorLexer lex_;
};

// A selector name matches a scope equal to it or one that continues it with a dot.
bool selector_name_matches(std::string_view scope, std::string_view name) {
  if (scope.empty()) return false;
  if (scope == name) return true;
  // The length test comes first so that indexing at name.size() stays in range. "source.js"
  // matches "source.js.jsx" but not "source.json".
  return scope.size() > name.size() && scope.compare(0, name.size(), name) == 0 && scope[name.size()] == '.';
}

// Records the keys directly inside the top-level "injections" object.
class InjectionKeyReader : public nlohmann::json_sax<Json> {
 public:
  std::vector<std::string> keys;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    ++depth_;
    inside_ = depth_ == 2 && top_key_ == "injections";
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ == 1) {
      top_key_ = k;
    } else if (depth_ == 2 && inside_) {
      keys.push_back(k);
    }
    return true;
  }
  bool end_object() override {
    if (depth_ == 2) inside_ = false;
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  int depth_ = 0;
  bool inside_ = false;
  std::string top_key_;
};

}  // namespace

bool SelectorNode::matches(const std::vector<Scope>& scopes) const {
  switch (kind) {
    case Kind::path: {
      if (scopes.size() < names.size()) return false;
      size_t next = 0;
      // Names are matched in order with gaps allowed, and each one uses up its scope. "source
      // string" on source.js, meta.x, string.quoted takes scopes 0 and 2; "a a" needs two scopes.
      // Taking the earliest fit leaves the most scopes for later names, so no backtracking is
      // needed.
      for (const std::string& name : names) {
        while (next < scopes.size() && !selector_name_matches(scopes[next].name(), name)) ++next;
        if (next == scopes.size()) return false;
        ++next;
      }
      return true;
    }
    case Kind::negation:
      return !children.empty() && !children.front().matches(scopes);
    case Kind::all:
      for (const SelectorNode& c : children) {
        if (!c.matches(scopes)) return false;
      }
      return true;
    case Kind::any:
      for (const SelectorNode& c : children) {
        if (c.matches(scopes)) return true;
      }
      return false;
  }
  return false;
}

std::vector<SelectorAlternative> parse_scope_selector(std::string_view text) {
  return SelectorParser(text).alternatives();
}

std::vector<std::string> injection_keys_in_file_order(std::string_view json_text) {
  InjectionKeyReader reader;
  Json::sax_parse(json_text.begin(), json_text.end(), &reader);
  std::vector<std::string> unique;
  for (std::string& k : reader.keys) {
    // A linear search keeps the order of first appearance; k is moved only after it has been
    // compared.
    if (std::find(unique.begin(), unique.end(), k) == unique.end()) unique.push_back(std::move(k));
  }
  return unique;
}

}  // namespace kova::grammar_engine
