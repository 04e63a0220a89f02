// Grammar files, their rules and the compiled scanners over them.
#include <algorithm>
#include <cstring>
#include <regex>

#include "internal.h"

namespace kova::grammar_engine {

namespace {

// Turns TextMate-style grammar JSON into numbered rules and, on demand, into Oniguruma scanners.
// GrammarSet stores the grammars, Grammar::Impl::document parses one at most once, and
// ensure_compiled lets RuleFactory build its rules and injections. scanner and while_scanner then
// gather the regexes of a rule and compile them at first use, under regex_mutex, with one cached
// scanner per combination of allowed anchors. Patterns filled in with captured text are the
// exception: their scanners belong to the caller. ensure_compiled has to run before rules are
// scanned.
std::atomic<uint32_t> g_regex_slots{0};
// Per thread, so a caller measures the compiling done on its own thread.
thread_local std::chrono::steady_clock::duration t_compile_time{};

// Adds its lifetime to the thread's total on any way out of the scope, early returns included.
// Nesting two timers would count the inner span twice.
struct CompileTimer {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  ~CompileTimer() { t_compile_time += std::chrono::steady_clock::now() - start; }
};

void init_oniguruma() {
  // Threads that arrive during the first call wait in call_once, so none compiles a regex before
  // Oniguruma is ready.
  static std::once_flag once;
  std::call_once(once, [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
  });
}

// Folds A to Z only and compares other bytes exactly, whatever the locale: "JS" equals "js", but
// "É" differs from "é".
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// JavaScript truthiness of a grammar member, which decides the rule kinds.
bool truthy(const Json& j) {
  if (j.is_null()) return false;
  if (j.is_boolean()) return j.get<bool>();
  if (j.is_string()) return !j.get_ref<const std::string&>().empty();
  if (j.is_number()) return j.get<double>() != 0;
  // Arrays and objects count as true even when empty, as in JavaScript.
  return true;
}

// Null means that obj is no object or lacks the name; a member whose value is JSON null still
// gives a pointer. The pointer leads into the document itself, and RuleFactory relies on that
// address to recognise a rule object.
const Json* member(const Json& obj, const char* name) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(name);
  return it == obj.end() ? nullptr : &*it;
}

std::string string_member(const Json& obj, const char* name) {
  const Json* m = member(obj, name);
  if (!m) return {};
  if (m->is_string()) return m->get<std::string>();
  // A name written as the integer 5 is read as "5"; other non-string values read as empty.
  if (m->is_number_integer()) return std::to_string(m->get<long long>());
  return {};
}

// Has to accept the same forms that replace_captures fills in: "$1", "${1:/downcase}" and
// "${1:/upcase}". A plain "${1}" is ordinary text to both.
bool has_capture_reference(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '$') continue;
    if (text[i + 1] >= '0' && text[i + 1] <= '9') return true;
    if (text[i + 1] == '{' && text.compare(i, 2, "${") == 0) {
      size_t j = i + 2;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      if (j > i + 2 && (text.compare(j, 11, ":/downcase}") == 0 || text.compare(j, 9, ":/upcase}") == 0)) return true;
    }
  }
  return false;
}

RuleName make_name(const Json& desc, const char* key) {
  RuleName n;
  n.text = string_member(desc, key);
  n.present = !n.text.empty();
  // A name with capture references has no fixed scopes, so they stay empty here; other names are
  // split once, now, and not at each match.
  n.capturing = n.present && has_capture_reference(n.text);
  if (n.present && !n.capturing) n.scopes = split_scopes(n.text);
  return n;
}

// Which repository entries an include reaches: the rule's own repository over the
// repositories around it, down to the grammar's, whose $self and $base are its instance's.
struct Repo {
  int instance = 0;
  const Json* entries = nullptr;
  const Repo* parent = nullptr;
};

// One use of a grammar file inside a compiled grammar: the grammar itself, or one that it
// includes, with the grammar $base stands for.
struct Instance {
  const Grammar::Impl* grammar = nullptr;
  int base = 0;
  const Repo* root = nullptr;
};

// Walks the raw JSON and appends rules to g_, following includes as it meets them. Rules refer to
// one another by id and copy their text, so the factory can go once the rules are built.
class RuleFactory {
 public:
  explicit RuleFactory(Grammar::Impl& g) : g_(g) {
    // Instance 0 is the grammar being compiled, and it is its own $base. Its root follows in a
    // second step because the repository entry names its instance by index.
    instances_.push_back(Instance{&g, 0, nullptr});
    instances_[0].root = new_repo(0, member(g.document(), "repository"), nullptr);
  }

  int self_rule(int instance) { return compile(instance, nullptr, *instances_[instance].root); }
  // An injected rule reaches the grammar's own repository, like its top-level patterns.
  int injection_rule(const Json& desc) { return compile(0, &desc, *instances_[0].root); }

 private:
  const Repo* new_repo(int instance, const Json* entries, const Repo* parent) {
    repos_.push_back(Repo{instance, entries, parent});
    return &repos_.back();
  }

  // The rule of a raw rule object (null: the instance's $self); built once per object.
  int compile(int instance, const Json* desc, const Repo& repo) {
    // The instance is part of the key because the same JSON object can mean different things in
    // two instances, where $self differs.
    auto key = std::make_pair(instance, desc);
    if (auto it = ids_.find(key); it != ids_.end()) return it->second;
    g_.rules.emplace_back();
    Rule& r = g_.rules.back();
    r.id = static_cast<int>(g_.rules.size());
    // The id is registered before any child is compiled, so a rule that includes itself finds its
    // id here and the recursion ends. Ids start at 1: the first rule makes the size 1. After a
    // recursive call the rule is fetched again through g_.rule(id), not through r, since the calls
    // add rules.
    ids_[key] = r.id;
    const int id = r.id;
    if (!desc) {
      const Instance& in = instances_[instance];
      r.kind = Rule::Kind::include_only;
      r.name.text = in.grammar->scope_name;
      r.name.present = !r.name.text.empty();
      r.name.scopes = split_scopes(r.name.text);
      compile_patterns(instance, member(in.grammar->document(), "patterns"), repo, id);
    } else if (const Json* m = member(*desc, "match"); m && truthy(*m)) {
      // A truthy match wins over begin. If it is not a string, the rule gets an empty pattern.
      r.kind = Rule::Kind::match;
      r.name = make_name(*desc, "name");
      r.match = RegexSource(m->is_string() ? m->get<std::string>() : std::string(), id);
      auto caps = compile_captures(instance, member(*desc, "captures"), repo);
      g_.rule(id).captures = std::move(caps);
    } else if (const Json* b = member(*desc, "begin"); !b) {
      const Repo* inner = &repo;
      // The rule's own repository is searched before the surrounding ones, for its patterns and
      // what is nested in them. This applies to rules with neither match nor begin.
      if (const Json* own = member(*desc, "repository")) inner = new_repo(instance, own, &repo);
      r.kind = Rule::Kind::include_only;
      r.name = make_name(*desc, "name");
      r.content_name = make_name(*desc, "contentName");
      const Json* patterns = member(*desc, "patterns");
      if (!patterns && member(*desc, "include")) {
        // An object with a bare include, such as a repository entry {"include": "#x"}, is treated
        // as one with patterns [{"include": "#x"}]. The made-up array has to stay in synthetic_,
        // because addresses inside it may serve as keys in ids_.
        synthetic_.push_back(Json::array({Json{{"include", (*desc)["include"]}}}));
        patterns = &synthetic_.back();
      }
      compile_patterns(instance, patterns, *inner, id);
    } else {
      const Json* w = member(*desc, "while");
      // A truthy while takes precedence over end, and the end fields of the rule then hold the
      // while pattern and its captures.
      const bool is_while = w && truthy(*w);
      r.kind = is_while ? Rule::Kind::begin_while : Rule::Kind::begin_end;
      r.name = make_name(*desc, "name");
      r.content_name = make_name(*desc, "contentName");
      r.match = RegexSource(b->is_string() ? b->get<std::string>() : std::string(), id);
      const Json* e = is_while ? w : member(*desc, "end");
      // Without a string here the pattern asks for U+FFFF, which is not expected in text, so the
      // rule stays open until something other than its end pattern closes it.
      r.end = RegexSource(e && e->is_string() ? e->get<std::string>() : std::string("\\uFFFF"),
                          is_while ? kWhileRuleId : kEndRuleId);
      if (const Json* last = member(*desc, "applyEndPatternLast")) r.apply_end_pattern_last = truthy(*last);
      const Json* captures = member(*desc, "captures");
      const Json* begin_caps = member(*desc, "beginCaptures");
      const Json* end_caps = member(*desc, is_while ? "whileCaptures" : "endCaptures");
      // The shared captures stand in for whichever specific list is absent or falsy. If both sides
      // use them, ids_ makes both share the same retokenizing rules.
      auto bc = compile_captures(instance, begin_caps && truthy(*begin_caps) ? begin_caps : captures, repo);
      auto ec = compile_captures(instance, end_caps && truthy(*end_caps) ? end_caps : captures, repo);
      g_.rule(id).captures = std::move(bc);
      g_.rule(id).end_captures = std::move(ec);
      compile_patterns(instance, member(*desc, "patterns"), repo, id);
    }
    // Set last, so that compile_patterns can tell a finished rule from one still being built
    // further up the recursion, whose empty pattern list means nothing yet.
    g_.rule(id).constructed = true;
    return id;
  }

  // The result is indexed by capture number, with gaps left empty: keys "1" and "3" give four
  // slots, of which 0 and 2 hold nothing. Keys that do not start with a digit are skipped.
  std::vector<std::optional<CaptureRule>> compile_captures(int instance, const Json* caps, const Repo& repo) {
    std::vector<std::optional<CaptureRule>> out;
    if (!caps || !(caps->is_object() || caps->is_array())) return out;
    auto key_of = [&](Json::const_iterator it) {
      return caps->is_array() ? static_cast<int>(it - caps->begin()) : parse_index(it.key());
    };
    int max_id = 0;
    for (auto it = caps->begin(); it != caps->end(); ++it) max_id = std::max(max_id, key_of(it));
    out.resize(static_cast<size_t>(max_id) + 1);
    for (auto it = caps->begin(); it != caps->end(); ++it) {
      const int index = key_of(it);
      if (index < 0) continue;
      const Json& c = it.value();
      CaptureRule cr;
      // A capture with patterns becomes a rule of its own, which its captured text is tokenized
      // with; 0 or a default stays in place otherwise.
      if (member(c, "patterns")) cr.retokenize_rule = compile(instance, &c, repo);
      cr.name = make_name(c, "name");
      cr.content_name = make_name(c, "contentName");
      out[static_cast<size_t>(index)] = std::move(cr);
    }
    return out;
  }

  // parseInt: leading digits; anything else is not a capture number.
  static int parse_index(const std::string& key) {
    // Reading stops once v reaches 100000, which rules out overflow and limits the vector sized
    // from it: "12ab" gives 12 and "1234567" gives 123456.
    int v = 0;
    size_t i = 0;
    while (i < key.size() && key[i] >= '0' && key[i] <= '9' && v < 100000) v = v * 10 + (key[i++] - '0');
    return i == 0 ? -1 : v;
  }

  // Searches from the innermost repository outwards, so the nearest entry of a name hides the
  // others. Null when no level has it.
  const Json* lookup(const Repo& repo, const std::string& name) {
    for (const Repo* r = &repo; r; r = r->parent) {
      if (r->entries && r->entries->is_object()) {
        auto it = r->entries->find(name);
        if (it != r->entries->end()) return &*it;
      }
    }
    return nullptr;
  }

  // Gives each included grammar one instance, however often it is included, or -1 when the scope
  // is not in the set. Reuse also ends the recursion when two grammars include each other.
  int external_instance(const std::string& scope, const Repo& repo) {
    if (auto it = externals_.find(scope); it != externals_.end()) return it->second;
    // The set is asked while the rules are compiled, which happens once per grammar; a grammar
    // added to the set after that does not fill the include.
    const Grammar* ext = g_.set ? g_.set->find_by_scope(scope) : nullptr;
    if (!ext) return -1;
    const int index = static_cast<int>(instances_.size());
    // The base is inherited from the including instance, so $base names the outermost grammar at
    // any depth of inclusion.
    instances_.push_back(Instance{&ext->impl(), instances_[repo.instance].base, nullptr});
    instances_[index].root = new_repo(index, member(ext->impl().document(), "repository"), nullptr);
    externals_[scope] = index;
    return index;
  }

  void compile_patterns(int instance, const Json* patterns, const Repo& repo, int owner) {
    // Ids collect in a local list and reach the owner at the end, because compile adds rules and
    // can recurse back to the owner in between.
    std::vector<int> ids;
    size_t given = 0;
    if (patterns && patterns->is_array()) {
      given = patterns->size();
      for (const Json& p : *patterns) {
        int rule_id = -1;
        const Json* inc = member(p, "include");
        if (inc && inc->is_string()) {
          const std::string& include = inc->get_ref<const std::string&>();
          if (include == "$self" || include == "$base") {
            const int target = include == "$self" ? repo.instance : instances_[repo.instance].base;
            rule_id = compile(target, nullptr, *instances_[target].root);
          } else if (!include.empty() && include[0] == '#') {
            // The entry is compiled with the repositories of the place that includes it. Since
            // compile keeps one rule per object and instance, the first include to reach an entry
            // settles which ones it sees.
            if (const Json* local = lookup(repo, include.substr(1))) rule_id = compile(instance, local, repo);
          } else {
            // "source.js#expr" splits into scope "source.js" and entry "expr"; without a "#" the
            // include stands for the whole grammar.
            const size_t sharp = include.find('#');
            const std::string scope = include.substr(0, sharp);
            const int ext = external_instance(scope, repo);
            if (ext >= 0) {
              const Repo& root = *instances_[ext].root;
              if (sharp != std::string::npos) {
                if (const Json* entry = lookup(root, include.substr(sharp + 1))) rule_id = compile(ext, entry, root);
              } else {
                rule_id = compile(ext, nullptr, root);
              }
            }
          }
        } else if (p.is_object()) {
          rule_id = compile(instance, &p, repo);
        }
        if (rule_id == -1) continue;
        const Rule& target = g_.rule(rule_id);
        // A finished rule that lost all its patterns to unresolved includes is dropped, begin
        // rules among them. A match rule stays, since it needs no patterns, and so does a rule
        // whose list was empty from the start.
        if (target.constructed && target.kind != Rule::Kind::match && target.has_missing_patterns &&
            target.patterns.empty()) {
          continue;
        }
        ids.push_back(rule_id);
      }
    }
    Rule& r = g_.rule(owner);
    // Three patterns given and two kept means something is missing; no list or an empty one gives
    // 0 == 0, which does not.
    r.has_missing_patterns = given != ids.size();
    r.patterns = std::move(ids);
  }

  Grammar::Impl& g_;
  // These are deques because Instance::root, Repo::parent and the keys of ids_ hold addresses of
  // elements or of what lies in them, and push_back on a deque moves no element.
  std::deque<Instance> instances_;
  std::deque<Repo> repos_;
  std::deque<Json> synthetic_;
  // A null object pointer in the key stands for the $self rule of that instance.
  std::map<std::pair<int, const Json*>, int> ids_;
  std::map<std::string, int> externals_;
};

// Flattens include-only rules into the regexes they lead to, in list order; a rule with a regex of
// its own contributes just that. The pointers refer into the rules, so the rules must stay where
// they are once scanners are built.
void collect_patterns(Grammar::Impl& g, const Rule& rule, std::vector<const RegexSource*>& out, int depth) {
  if (depth > 64) return;  // an include-only cycle would never end
  switch (rule.kind) {
    case Rule::Kind::match:
    case Rule::Kind::begin_end:
    case Rule::Kind::begin_while:
      out.push_back(&rule.match);
      break;
    case Rule::Kind::include_only:
      for (int p : rule.patterns) collect_patterns(g, g.rule(p), out, depth + 1);
      break;
  }
}

}  // namespace

Regex::~Regex() {
  if (re) onig_free(re);
}

// Hands over this thread's total and restarts it at zero, so the same time is not reported twice.
std::chrono::steady_clock::duration take_compile_time() {
  const auto d = t_compile_time;
  t_compile_time = {};
  return d;
}

// Counts the numbers handed out by regex_for over all grammars. It does not shrink when a grammar
// is destroyed.
uint32_t regex_slot_count() { return g_regex_slots.load(std::memory_order_relaxed); }

// Returns an object even on failure; then re is null and error holds the message, so callers test
// re.
std::unique_ptr<Regex> compile_regex(const std::string& pattern) {
  init_oniguruma();
  auto r = std::make_unique<Regex>();
  OnigErrorInfo info;
  const auto* p = reinterpret_cast<const OnigUChar*>(pattern.data());
  const int rc = onig_new(&r->re, p, p + pattern.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8,
                          ONIG_SYNTAX_DEFAULT, &info);
  if (rc != ONIG_NORMAL) {
    OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN];
    onig_error_code_to_str(message, rc, &info);
    r->error = reinterpret_cast<const char*>(message);
    r->re = nullptr;
  }
  for (size_t i = 0; i + 1 < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      // Stepping over whole escape pairs keeps an escaped backslash followed by the letter G from
      // passing for the \G anchor.
      if (pattern[i + 1] == 'G') r->has_g = true;
      ++i;
    }
  }
  // Marks a regex without a slot. regex_for assigns a real one; regexes built from captured text
  // keep this value.
  r->slot = UINT32_MAX;
  return r;
}

// Prepares a pattern once: rewrites \z, notes anchors and back references, and for a pattern with
// \A or \G builds the text of each anchor combination.
RegexSource::RegexSource(std::string text, int id) : rule_id(id) {
  std::string out;
  size_t last = 0;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    if (text[pos] != '\\' || pos + 1 >= text.size()) continue;
    const char next = text[pos + 1];
    if (next == 'z') {
      out.append(text, last, pos - last);
      // In Oniguruma $ also matches before a newline; the two lookarounds rule out a newline on
      // either side, which leaves the very end of the text.
      out += "$(?!\\n)(?<!\\n)";
      last = pos + 2;
    } else if (next == 'A' || next == 'G') {
      has_anchor = true;
    }
    // Skips the escaped character, so that an escaped backslash followed by z is not rewritten.
    ++pos;
  }
  if (last != 0) {
    out.append(text, last, std::string::npos);
    source = std::move(out);
  } else {
    source = std::move(text);
  }
  for (size_t i = 0; i + 1 < source.size(); ++i) {
    if (source[i] == '\\' && source[i + 1] >= '0' && source[i + 1] <= '9') {
      has_back_references = true;
      break;
    }
  }
  if (!has_anchor) return;
  // \A and \G become an escaped U+FFFF, which never occurs in text, where not allowed.
  static const auto& kNever = *new std::string("\xEF\xBF\xBF");
  for (int v = 0; v < 4; ++v) {
    // v holds two bits, 2 for \A and 1 for \G, and scanner and while_scanner compute their index
    // the same way. At v = 1 a \G stays and a \A is replaced.
    const bool allow_a = v >= 2, allow_g = v % 2 == 1;
    std::string& s = variants[static_cast<size_t>(v)];
    for (size_t pos = 0; pos < source.size(); ++pos) {
      const char ch = source[pos];
      s.push_back(ch);
      if (ch == '\\' && pos + 1 < source.size()) {
        const char next = source[++pos];
        if ((next == 'A' && !allow_a) || (next == 'G' && !allow_g)) {
          s += kNever;
        } else {
          s.push_back(next);
        }
      }
    }
  }
}

// Each single space separates, so "a.b c" gives two scopes and a doubled space gives an empty one
// between. An empty name gives one empty scope.
std::vector<Scope> split_scopes(std::string_view name) {
  std::vector<Scope> out;
  if (name.find(' ') == std::string_view::npos) {
    out.push_back(Scope::make(name));
    return out;
  }
  size_t start = 0;
  while (true) {
    const size_t sp = name.find(' ', start);
    out.push_back(Scope::make(name.substr(start, sp == std::string_view::npos ? sp : sp - start)));
    if (sp == std::string_view::npos) break;
    start = sp + 1;
  }
  return out;
}

// Copies text and fills in its capture references: "keyword.${1:/downcase}" with "IF" as capture 1
// becomes "keyword.if".
std::string replace_captures(const std::string& text, std::string_view line,
                             const std::vector<CaptureIndex>& captures) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t index_start = 0, index_end = 0, after = 0;
    int command = 0;  // 1 downcase, 2 upcase
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
      index_start = i + 1;
      index_end = index_start;
      while (index_end < text.size() && text[index_end] >= '0' && text[index_end] <= '9') ++index_end;
      after = index_end;
    } else if (text.compare(i, 2, "${") == 0) {
      index_start = i + 2;
      index_end = index_start;
      while (index_end < text.size() && text[index_end] >= '0' && text[index_end] <= '9') ++index_end;
      if (index_end > index_start && text.compare(index_end, 11, ":/downcase}") == 0) {
        command = 1;
        after = index_end + 11;
      } else if (index_end > index_start && text.compare(index_end, 9, ":/upcase}") == 0) {
        command = 2;
        after = index_end + 9;
      } else {
        // An empty digit range signals that this is no reference; the "$" is then copied as it
        // stands and the scan goes on behind it.
        index_end = index_start;
      }
    }
    if (index_end == index_start) {
      out.push_back(text[i++]);
      continue;
    }
    size_t index = 0;
    for (size_t k = index_start; k < index_end && index < 100000; ++k) index = index * 10 + static_cast<size_t>(text[k] - '0');
    // A number beyond the captures leaves the reference in the name as written, whereas a capture
    // that exists but is empty is replaced by nothing.
    if (index >= captures.size()) {
      out.append(text, i, after - i);
      i = after;
      continue;
    }
    const CaptureIndex& c = captures[index];
    // Leading dots are then cut from the value, so ".foo" in "meta.$1" gives "meta.foo" and not an
    // empty part between two dots.
    std::string_view value = c.length() > 0 ? line.substr(static_cast<size_t>(c.start), static_cast<size_t>(c.length()))
                                            : std::string_view();
    while (!value.empty() && value.front() == '.') value.remove_prefix(1);
    std::string v(value);
    if (command == 1) {
      for (char& ch : v) if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    } else if (command == 2) {
      for (char& ch : v) if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    out += v;
    i = after;
  }
  return out;
}

std::string escape_for_regex(std::string_view text) {
  // Whitespace and "#" are included because a pattern in extended mode would otherwise ignore them
  // or start a comment there.
  static constexpr std::string_view kSpecial = "-\\{}*+?|^$.,[]()# \t\n\r\f\v";
  std::string out;
  for (char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Builds an end or while pattern for one particular begin match: "^\1$" with "EOT" as capture 1
// becomes "^EOT$". The captured text is escaped, so it matches literally. A reference to an empty
// or absent capture vanishes.
std::string resolve_back_references(const std::string& source, std::string_view line,
                                    const std::vector<CaptureIndex>& captures) {
  std::string out;
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\\' && i + 1 < source.size() && source[i + 1] >= '0' && source[i + 1] <= '9') {
      size_t j = i + 1;
      size_t index = 0;
      while (j < source.size() && source[j] >= '0' && source[j] <= '9') {
        // The number stops growing at 100000, but the remaining digits are still consumed so that
        // they do not end up in the pattern.
        if (index < 100000) index = index * 10 + static_cast<size_t>(source[j] - '0');
        ++j;
      }
      if (index < captures.size() && captures[index].length() > 0) {
        out += escape_for_regex(line.substr(static_cast<size_t>(captures[index].start),
                                            static_cast<size_t>(captures[index].length())));
      }
      i = j - 1;
      continue;
    }
    out.push_back(source[i]);
  }
  return out;
}

// ---------------------------------------------------------------- Grammar and set

const Json& Grammar::Impl::document() const {
  std::call_once(parsed, [this] {
    if (!json.is_null()) return;  // parsed when it was added
    // With exceptions off, a syntax error gives a discarded value instead of a throw, and the
    // object test below catches it.
    json = Json::parse(text.begin(), text.end(), nullptr, false);
    if (!json.is_object()) json = Json::object();  // a broken file is an empty grammar
  });
  return json;
}

void Grammar::Impl::ensure_compiled() {
  std::call_once(compiled, [this] {
    CompileTimer timer;
    RuleFactory factory(*this);
    // Compiled first, so the root rule has id 1; injections reuse the same factory and so share
    // the rules already built.
    root_rule = factory.self_rule(0);
    const Json* raw = member(document(), "injections");
    if (!raw || !raw->is_object()) return;
    // Keys come in the order of the file, and any the text scan did not report follow, so no
    // injection is lost. The stable sort below keeps this order among equal priorities.
    std::vector<std::string> keys = injection_keys_in_file_order(text);
    for (auto it = raw->begin(); it != raw->end(); ++it) {
      if (std::find(keys.begin(), keys.end(), it.key()) == keys.end()) keys.push_back(it.key());
    }
    for (const std::string& key : keys) {
      auto it = raw->find(key);
      if (it == raw->end() || !it->is_object()) continue;
      const int rule_id = factory.injection_rule(*it);
      // A selector with several alternatives makes one injection for each, all pointing to the
      // same rule.
      for (SelectorAlternative& alt : parse_scope_selector(key)) {
        injections.push_back(Injection{std::move(alt.matcher), alt.priority, rule_id});
      }
    }
    std::stable_sort(injections.begin(), injections.end(),
                     [](const Injection& a, const Injection& b) { return a.priority < b.priority; });
  });
}

// Equal pattern texts share one Regex, owned by the grammar until it is destroyed. The map has no
// lock of its own: callers hold regex_mutex. A pattern that failed to compile is cached as well
// and takes a slot too.
Regex* Grammar::Impl::regex_for(const std::string& pattern) {
  auto it = regexes.find(pattern);
  if (it != regexes.end()) return it->second.get();
  auto r = compile_regex(pattern);
  r->slot = g_regex_slots.fetch_add(1, std::memory_order_relaxed);
  Regex* raw = r.get();
  regexes.emplace(pattern, std::move(r));
  return raw;
}

namespace {

// Makes regexes and rule_ids run parallel to sources, so a regex that failed is still added to
// keep the indexes aligned. Only the first error is kept. end_override replaces the pattern at
// end_index.
Scanner* build_scanner(Grammar::Impl& g, const std::vector<const RegexSource*>& sources,
                       const std::string* end_override, size_t end_index, bool allow_a, bool allow_g) {
  CompileTimer timer;
  auto* s = new Scanner;
  for (size_t i = 0; i < sources.size(); ++i) {
    const RegexSource& src = *sources[i];
    Regex* re = nullptr;
    if (end_override && i == end_index) {
      // Goes through RegexSource again so that \z and the anchors of the filled-in text are
      // handled like those of any other pattern.
      RegexSource resolved(*end_override, src.rule_id);
      // Kept by the scanner, not in the grammar's cache, which would otherwise grow with each new
      // captured text.
      s->owned.push_back(compile_regex(resolved.resolve(allow_a, allow_g)));
      re = s->owned.back().get();
    } else {
      re = g.regex_for(src.resolve(allow_a, allow_g));
    }
    if (!re->re && s->error.empty()) s->error = re->error + ": " + src.source;
    s->regexes.push_back(re);
    s->rule_ids.push_back(src.rule_id);
  }
  return s;
}

}  // namespace

// Returns the scanner for a rule's inside. It is cached in the rule, unless the end pattern
// carries captured text; then it lives in dynamic, which is reused unseen when already filled. The
// caller therefore needs a separate dynamic for each end_source and each pair of anchor flags.
const Scanner& Grammar::Impl::scanner(Rule& rule, const std::string* end_source, bool allow_a, bool allow_g,
                                      std::unique_ptr<Scanner>& dynamic) {
  const size_t v = (allow_a ? 2 : 0) + (allow_g ? 1 : 0);
  const bool dynamic_end = rule.kind == Rule::Kind::begin_end && end_source && rule.end.has_back_references;
  if (!dynamic_end) {
    // The acquire load pairs with the release store below, so a finished scanner is found without
    // taking the lock.
    if (Scanner* s = rule.scanners[v].load(std::memory_order_acquire)) return *s;
  } else if (dynamic) {
    return *dynamic;
  }
  std::lock_guard lock(regex_mutex);
  if (!rule.collected_ready) {
    if (rule.kind == Rule::Kind::include_only || rule.kind == Rule::Kind::match) {
      // A match rule scans for itself only when it is injected.
      collect_patterns(*this, rule, rule.collected, 0);
    } else {
      // A begin rule scans for its children, not for its own begin pattern. The end pattern goes
      // in front of them, or behind them with apply_end_pattern_last, and end_index below has to
      // agree with that place.
      for (int p : rule.patterns) collect_patterns(*this, this->rule(p), rule.collected, 0);
      if (rule.kind == Rule::Kind::begin_end) {
        if (rule.apply_end_pattern_last) {
          rule.collected.push_back(&rule.end);
        } else {
          rule.collected.insert(rule.collected.begin(), &rule.end);
        }
      }
    }
    rule.collected_ready = true;
  }
  const size_t end_index = rule.apply_end_pattern_last ? rule.collected.size() - 1 : 0;
  if (dynamic_end) {
    dynamic.reset(build_scanner(*this, rule.collected, end_source, end_index, allow_a, allow_g));
    return *dynamic;
  }
  // Looks again under the lock, since another thread may have built the scanner while this one
  // waited.
  if (Scanner* s = rule.scanners[v].load(std::memory_order_acquire)) return *s;
  Scanner* s = build_scanner(*this, rule.collected, nullptr, 0, allow_a, allow_g);
  rule.scanners[v].store(s, std::memory_order_release);
  return *s;
}

// Works like scanner, but over the while pattern alone, which is kept in rule.end. The same demand
// on dynamic holds: once filled, it is returned without a look at while_source or the flags.
const Scanner& Grammar::Impl::while_scanner(Rule& rule, const std::string* while_source, bool allow_a,
                                            bool allow_g, std::unique_ptr<Scanner>& dynamic) {
  const size_t v = (allow_a ? 2 : 0) + (allow_g ? 1 : 0);
  std::vector<const RegexSource*> one{&rule.end};
  if (while_source && rule.end.has_back_references) {
    if (!dynamic) {
      std::lock_guard lock(regex_mutex);
      dynamic.reset(build_scanner(*this, one, while_source, 0, allow_a, allow_g));
    }
    return *dynamic;
  }
  if (Scanner* s = rule.while_scanners[v].load(std::memory_order_acquire)) return *s;
  std::lock_guard lock(regex_mutex);
  if (Scanner* s = rule.while_scanners[v].load(std::memory_order_acquire)) return *s;
  Scanner* s = build_scanner(*this, one, nullptr, 0, allow_a, allow_g);
  rule.while_scanners[v].store(s, std::memory_order_release);
  return *s;
}

Grammar::Grammar(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The rules hold their cached scanners as raw pointers, so they are deleted here. The shared
// regexes go later, with impl_. No thread may still be scanning with this grammar.
Grammar::~Grammar() {
  for (Rule& r : impl_->rules) {
    for (auto& s : r.scanners) delete s.load();
    for (auto& s : r.while_scanners) delete s.load();
  }
}

const std::string& Grammar::name() const { return impl_->name; }
const std::string& Grammar::scope_name() const { return impl_->scope_name; }
const std::vector<std::string>& Grammar::extensions() const { return impl_->extensions; }

// Compiles the scanners ahead of use and returns the first error, or an empty string. Match rules
// are passed over.
std::string Grammar::compile_all() const {
  Impl& g = *impl_;
  g.ensure_compiled();
  for (size_t i = 0; i < g.rules.size(); ++i) {
    Rule& r = g.rules[i];
    if (r.kind == Rule::Kind::match) continue;
    // Back-referenced end patterns only ever run resolved; resolve them with empty captures.
    const std::string resolved = resolve_back_references(r.end.source, {}, {});
    const std::string* end = r.end.has_back_references ? &resolved : nullptr;
    // With both anchors allowed every pattern is compiled as written; the other variants
    // only replace anchors by a literal character.
    for (int v = 3; v < 4; ++v) {
      // Fresh for each rule, because a filled dynamic would be returned in place of the next
      // rule's scanner.
      std::unique_ptr<Scanner> dynamic, dynamic_while;
      const Scanner& s = g.scanner(r, end, v >= 2, v % 2 == 1, dynamic);
      if (!s.error.empty()) return s.error;
      if (r.kind == Rule::Kind::begin_while) {
        const Scanner& w = g.while_scanner(r, end, v >= 2, v % 2 == 1, dynamic_while);
        if (!w.error.empty()) return w.error;
      }
    }
  }
  return {};
}

GrammarSet::GrammarSet() = default;
GrammarSet::~GrammarSet() = default;

// With a scope name supplied, the JSON is stored unparsed and add succeeds even if it is broken;
// the fault shows later as an empty grammar. Without one, the text is parsed now to find
// scopeName, and a failure leaves the set unchanged.
bool GrammarSet::add(const GrammarSource& source, std::string* error) {
  auto impl = std::make_unique<Grammar::Impl>();
  impl->text = source.json;
  if (!source.scope_name.empty()) {
    impl->scope_name = source.scope_name;
    impl->name = source.name;
    impl->extensions = source.extensions;
    // A plain pointer back to the set, used to resolve includes, so the set must stay at its
    // address while its grammars are in use.
    impl->set = this;
    grammars_.push_back(std::unique_ptr<Grammar>(new Grammar(std::move(impl))));
    return true;
  }
  impl->json = Json::parse(source.json.begin(), source.json.end(), nullptr, false);
  if (impl->json.is_discarded() || !impl->json.is_object()) {
    if (error) *error = "grammar " + source.name + " is not a JSON object";
    return false;
  }
  impl->scope_name = string_member(impl->json, "scopeName");
  if (impl->scope_name.empty()) {
    if (error) *error = "grammar " + source.name + " has no scopeName";
    return false;
  }
  impl->name = source.name;
  impl->extensions = source.extensions;
  impl->set = this;
  grammars_.push_back(std::unique_ptr<Grammar>(new Grammar(std::move(impl))));
  return true;
}

// Extensions of all grammars are tried before any name, and later additions before earlier ones.
// For the token "c", an old grammar with extension "c" therefore wins over a newer one merely
// named "c".
const Grammar* GrammarSet::find(std::string_view token) const {
  for (auto it = grammars_.rbegin(); it != grammars_.rend(); ++it) {
    for (const std::string& ext : (*it)->extensions()) {
      if (ascii_iequal(ext, token)) return it->get();
    }
  }
  for (auto it = grammars_.rbegin(); it != grammars_.rend(); ++it) {
    if (ascii_iequal((*it)->name(), token)) return it->get();
  }
  return nullptr;
}

// Compares exactly, with case, and the latest addition wins, so adding a grammar with the same
// scope replaces the older one for includes not yet compiled.
const Grammar* GrammarSet::find_by_scope(std::string_view scope_name) const {
  for (auto it = grammars_.rbegin(); it != grammars_.rend(); ++it) {
    if ((*it)->scope_name() == scope_name) return it->get();
  }
  return nullptr;
}

// Lists them in the order they were added, replaced ones included. The pointers stay valid as the
// set grows, since it owns each grammar through a unique_ptr.
std::vector<const Grammar*> GrammarSet::grammars() const {
  std::vector<const Grammar*> out;
  for (const auto& g : grammars_) out.push_back(g.get());
  return out;
}

}  // namespace kova::grammar_engine
