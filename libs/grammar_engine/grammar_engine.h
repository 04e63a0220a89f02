// A tokenizer for TextMate-format JSON grammars, with Oniguruma as the regular
// expression engine. It follows the widely used TextMate semantics (begin/end and
// begin/while rules, captures with nested patterns, back-references in end patterns,
// \A and \G anchors, $self/$base/#rule/scope#rule includes, the grammar's own injections
// with their scope selectors and L:/R: priorities), so its scope names agree token by token
// with other TextMate tokenizers.
//
//   GrammarSet set;
//   set.add({"json", {"json"}, json_text});            // once, then read-only
//   ParseState state(*set.find("json"));
//   std::vector<Token> tokens;
//   for (line : lines) state.tokenize_line(line, tokens);   // a line without its line feed
//
// A grammar set is read-only after loading and may be used from any thread; rules and
// regular expressions compile lazily, thread-safely, on first use. A ParseState belongs
// to one thread. Every regular expression match is bounded by Oniguruma's retry limits
// and every state by a time budget: a line that exceeds one comes out plain from that
// point (LineStatus::budget), and after the time budget every later line is plain.
//
// Self-contained: no dependency on the rest of Kova or on Qt.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kova::grammar_engine {

// One scope name ("string.quoted.double.json"), interned for the life of the process:
// equal names are the same object, so copies compare by pointer.
class Scope {
 public:
  Scope() = default;
  // Interns a dotted name; thread-safe.
  static Scope make(std::string_view dotted);

  std::string_view name() const { return name_ ? std::string_view(*name_) : std::string_view(); }
  bool empty() const { return name_ == nullptr; }
  // True when this scope's atoms are the leading atoms of `other` ("comment" is a prefix of
  // "comment.line", not of "commentary").
  bool is_prefix_of(Scope other) const;

  bool operator==(const Scope& o) const { return name_ == o.name_; }
  const void* id() const { return name_; }

 private:
  explicit Scope(const std::string* name) : name_(name) {}
  const std::string* name_ = nullptr;
};

// A change of the scope stack at one position of a line.
struct ScopeOp {
  enum class Kind : uint8_t { push, pop };
  Kind kind = Kind::push;
  Scope scope;         // push: the scope pushed
  uint32_t count = 0;  // pop: how many scopes are popped
};

// The scopes in effect, outermost first.
class ScopeStack {
 public:
  // False (and the stack unchanged) when a pop asks for more scopes than there are.
  bool apply(const ScopeOp& op);
  const std::vector<Scope>& scopes() const { return scopes_; }
  size_t size() const { return scopes_.size(); }

 private:
  std::vector<Scope> scopes_;
};

// Budgets against regular expressions that backtrack for a very long time.
struct Limits {
  uint64_t retry_limit_in_match = 1'000'000;   // per match attempt at one position
  uint64_t retry_limit_in_search = 32'000'000;  // per search over the rest of a line
  // Per ParseState: the time spent inside its lines (not the caller's time between them,
  // nor compiling rules), measured with `now`.
  std::chrono::milliseconds time_budget{2000};
  std::chrono::steady_clock::time_point (*now)() = &std::chrono::steady_clock::now;
};

class Grammar;

struct GrammarSource {
  std::string name;                     // "cpp", "shellscript", ...
  std::vector<std::string> extensions;  // tokens the grammar answers to besides its name
  std::string_view json;                // the grammar file; must outlive the set
  // When given, the file is trusted to hold this scope name and is parsed on first use.
  std::string scope_name;
};

// Grammars by name, extension and scope name.
class GrammarSet {
 public:
  GrammarSet();
  ~GrammarSet();
  GrammarSet(const GrammarSet&) = delete;
  GrammarSet& operator=(const GrammarSet&) = delete;

  // Parses one grammar file; false with a message when it is not a grammar.
  bool add(const GrammarSource& source, std::string* error = nullptr);

  // The grammar for a token: first one whose extensions hold the token, then one whose
  // name equals it, both ignoring ASCII case and searching from the last added grammar.
  const Grammar* find(std::string_view token) const;
  const Grammar* find_by_scope(std::string_view scope_name) const;
  std::vector<const Grammar*> grammars() const;

 private:
  friend class Grammar;
  std::vector<std::unique_ptr<Grammar>> grammars_;
};

class Grammar {
 public:
  ~Grammar();
  const std::string& name() const;
  const std::string& scope_name() const;
  const std::vector<std::string>& extensions() const;
  // Compiles every rule and regular expression reachable from the grammar; the text of
  // the first pattern Oniguruma refuses, or empty. Tokenizing does this lazily.
  std::string compile_all() const;

  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  friend class GrammarSet;
  explicit Grammar(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// One token of a line: byte range within the line (without its line feed) and its scopes.
struct Token {
  uint32_t start = 0;
  uint32_t end = 0;
  std::vector<Scope> scopes;  // outermost first
};

struct LineStatus {
  enum class Kind : uint8_t {
    ok,
    budget,  // a budget ran out: plain from `plain_from` on
    error,   // the grammar could not be used (a pattern Oniguruma refuses, invalid UTF-8)
  };
  Kind kind = Kind::ok;
  uint32_t plain_from = 0;
  std::string error;
};

// The parse state carried from line to line of one document.
class ParseState {
 public:
  explicit ParseState(const Grammar& grammar, Limits limits = {});
  ~ParseState();
  ParseState(const ParseState&) = delete;
  ParseState& operator=(const ParseState&) = delete;

  // Tokenizes the next line. Tokens cover the line without gaps; an empty line has one
  // empty token. Tokens after `plain_from` of a budget status are left out.
  LineStatus tokenize_line(std::string_view line, std::vector<Token>& tokens);
  // The same tokens one at a time, without a copy of the scopes per token: `scopes` is
  // kept up to date from token to token and is valid only during the call.
  using TokenSink = std::function<void(uint32_t start, uint32_t end, const std::vector<Scope>& scopes)>;
  LineStatus tokenize_line(std::string_view line, const TokenSink& each);
  // The same line as scope stack operations: applied in order to a ScopeStack that starts
  // empty before the first line, they give the scopes of every token. A budget makes the
  // stack empty (plain) at `plain_from`.
  LineStatus parse_line(std::string_view line, std::vector<std::pair<uint32_t, ScopeOp>>& ops);

  // True once the time budget is spent: every later line is plain.
  bool exhausted() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The tokens of a line with offsets in UTF-16 code units, for comparison with tokenizers
// that count in them.
uint32_t utf16_offset(std::string_view line, uint32_t byte_offset);
// The same for offsets asked in increasing order along one line, each in time
// proportional to the distance from the one before.
class Utf16Offsets {
 public:
  explicit Utf16Offsets(std::string_view line) : line_(line) {}
  uint32_t at(uint32_t byte_offset);

 private:
  std::string_view line_;
  uint32_t byte_ = 0;
  uint32_t units_ = 0;
};

}  // namespace kova::grammar_engine
