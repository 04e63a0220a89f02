// Compiled rules, regular expressions and scanners shared by the grammar loader and
// the tokenizer.
#pragma once

#include <oniguruma.h>

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "grammar_engine.h"

namespace kova::grammar_engine {

using Json = nlohmann::json;

// Rule ids of the pseudo rules a scanner can report besides real rules.
constexpr int kEndRuleId = -1;
constexpr int kWhileRuleId = -2;

// One compiled Oniguruma pattern, shared by every scanner that uses its text.
struct Regex {
  ~Regex();
  regex_t* re = nullptr;
  std::string error;   // why Oniguruma refused it
  bool has_g = false;  // holds a live \G: results depend on the search start
  uint32_t slot = 0;   // index in the per-state result cache
};

// A pattern text as a grammar gives it, with its anchor variants.
struct RegexSource {
  RegexSource() = default;
  RegexSource(std::string text, int rule_id);
  std::string source;
  int rule_id = 0;
  bool has_anchor = false;
  bool has_back_references = false;
  // \A and \G allowed or replaced by an impossible character: [allow_a * 2 + allow_g].
  std::array<std::string, 4> variants;
  const std::string& resolve(bool allow_a, bool allow_g) const {
    return has_anchor ? variants[(allow_a ? 2 : 0) + (allow_g ? 1 : 0)] : source;
  }
};

// A scope name of a rule: fixed scopes, or a template with $n / ${n:/downcase} captures.
struct RuleName {
  bool present = false;
  bool capturing = false;
  std::string text;
  std::vector<Scope> scopes;  // split at spaces, when not capturing
};

struct CaptureIndex {
  int start = 0;
  int end = 0;
  int length() const { return end - start; }
};

struct CaptureRule {
  RuleName name;
  RuleName content_name;
  int retokenize_rule = 0;
};

struct Scanner {
  std::vector<Regex*> regexes;
  std::vector<int> rule_ids;
  std::vector<std::unique_ptr<Regex>> owned;  // patterns with resolved back-references
  std::string error;
};

struct Rule {
  enum class Kind : uint8_t { match, include_only, begin_end, begin_while };
  Kind kind = Kind::match;
  int id = 0;
  bool constructed = false;
  RuleName name;
  RuleName content_name;
  RegexSource match;  // match rules; begin of begin rules
  std::vector<std::optional<CaptureRule>> captures;  // match rules; begin captures
  RegexSource end;    // end or while
  std::vector<std::optional<CaptureRule>> end_captures;  // end or while captures
  bool apply_end_pattern_last = false;
  std::vector<int> patterns;
  bool has_missing_patterns = false;
  // Lazily compiled scanners, [allow_a * 2 + allow_g].
  std::array<std::atomic<Scanner*>, 4> scanners{};
  std::array<std::atomic<Scanner*>, 4> while_scanners{};
  std::vector<const RegexSource*> collected;  // patterns + end, in scanner order
  bool collected_ready = false;
};

// A scope selector as a grammar's injections are keyed by ("L:text.html - comment"): a
// conjunction of operands, each a path of scope names that must appear in this order among
// the scopes (not necessarily adjacent, each the leading atoms of a scope), "-" before an
// operand to negate it, or a parenthesised group of alternatives split by "|" or ",".
struct SelectorNode {
  enum class Kind : uint8_t { path, negation, all, any };
  Kind kind = Kind::all;
  std::vector<std::string> names;       // path
  std::vector<SelectorNode> children;   // negation: none (never matches) or one; all; any
  bool matches(const std::vector<Scope>& scopes) const;
};

// One comma-separated alternative of a selector with its priority against the patterns of
// the rule it is injected into: -1 for "L:" (wins a tie), 1 for "R:", 0 without a prefix.
struct SelectorAlternative {
  SelectorNode matcher;
  int priority = 0;
};

std::vector<SelectorAlternative> parse_scope_selector(std::string_view text);

// An injection of the grammar being tokenized: its patterns join those of every rule whose
// content scopes the selector matches.
struct Injection {
  SelectorNode matcher;
  int priority = 0;
  int rule_id = 0;
};

// The keys of the top-level "injections" object in the order the file writes them (the
// parsed object keeps its keys sorted; ties between injections go to the earlier key).
std::vector<std::string> injection_keys_in_file_order(std::string_view json_text);

// A grammar file as loaded, before rules are built.
struct RawGrammar;

struct Grammar::Impl {
  std::string name;
  std::string scope_name;
  std::vector<std::string> extensions;
  const GrammarSet* set = nullptr;

  // The grammar file, parsed on first use when the set was told its scope name up front
  // (a large bundled set then costs nothing until a grammar is asked for).
  const Json& document() const;
  std::string_view text;
  mutable std::once_flag parsed;
  mutable Json json;

  // Built once, on first use.
  std::once_flag compiled;
  std::deque<Rule> rules;  // index = rule id - 1
  int root_rule = 0;
  std::vector<Injection> injections;  // by priority, "L:" first

  std::mutex regex_mutex;  // guards the maps below and scanner creation
  std::unordered_map<std::string, std::unique_ptr<Regex>> regexes;

  void ensure_compiled();
  Rule& rule(int id) { return rules[static_cast<size_t>(id - 1)]; }
  // Scanner of a rule's patterns (with its end pattern, resolved when given).
  const Scanner& scanner(Rule& rule, const std::string* end_source, bool allow_a, bool allow_g,
                         std::unique_ptr<Scanner>& dynamic);
  const Scanner& while_scanner(Rule& rule, const std::string* while_source, bool allow_a,
                               bool allow_g, std::unique_ptr<Scanner>& dynamic);
  Regex* regex_for(const std::string& pattern);
};

// Time this thread spent compiling rules and patterns since the last call; the time
// budgets of parse states leave it out (it is paid once per process, not per document).
std::chrono::steady_clock::duration take_compile_time();

// Builds the regex of a pattern text; never returns null (a refused pattern keeps its error).
std::unique_ptr<Regex> compile_regex(const std::string& pattern);
uint32_t regex_slot_count();

// Replaces $n and ${n:/downcase|upcase} in a rule name with captured text.
std::string replace_captures(const std::string& text, std::string_view line,
                             const std::vector<CaptureIndex>& captures);
// Escapes a captured text for use inside a pattern (back-references in end patterns).
std::string escape_for_regex(std::string_view text);
// An end or while pattern with \n replaced by the escaped text of capture n.
std::string resolve_back_references(const std::string& source, std::string_view line,
                                    const std::vector<CaptureIndex>& captures);
// Splits a rule name at spaces into interned scopes.
std::vector<Scope> split_scopes(std::string_view name);

}  // namespace kova::grammar_engine
