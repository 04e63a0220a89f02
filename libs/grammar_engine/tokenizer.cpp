// The line tokenizer: a rule stack carried from line to line, scanners searched for the
// earliest match, captures and their nested patterns, begin/while checks at line starts.
#include <climits>
#include <unordered_map>

#include "internal.h"

namespace kova::grammar_engine {

namespace {

using Clock = std::chrono::steady_clock;

// A scope list as a chain of nodes; equal chains are one node (interned per state).
struct ScopeNode {
  const ScopeNode* parent = nullptr;
  Scope scope;
  // Length of the chain down to this node, so the outermost scope has 1. It gives a scope its
  // place in a flat list and helps find common ancestors.
  uint32_t depth = 0;
};

// A pattern with resolved back-references, and the scanners compiled for it.
struct DynamicEnd {
  std::string source;
  // Slot 0 to 3 from two flags: 2 if this is still the start of the first line, plus 1 if the
  // anchor is at the search position. Frames copied into a nested stack share these through
  // end_rule.
  std::array<std::unique_ptr<Scanner>, 4> scanners;
  std::array<std::unique_ptr<Scanner>, 4> while_scanners;
};

struct Frame {
  int rule_id = 0;
  // Where the search that pushed this frame began, or -1 for a frame from an earlier line. Equal
  // values reveal rules pushed without progress.
  int enter_pos = -1;
  // The anchor to go back to when the frame is popped.
  int anchor_pos = -1;
  // The begin match took the line feed too, so the next line starts with its anchor at 0 instead
  // of unset.
  bool begin_captured_eol = false;
  std::shared_ptr<DynamicEnd> end_rule;
  // Scopes for the begin and end matches; content_scopes adds the content name for the text
  // between them.
  const ScopeNode* name_scopes = nullptr;
  const ScopeNode* content_scopes = nullptr;
};

using Stack = std::vector<Frame>;

struct RawToken {
  int start = 0;
  int end = 0;
  const ScopeNode* scopes = nullptr;
};

// What one search of a regex found in one text: its leftmost match at or after `from`, or
// that there is none.
struct CacheEntry {
  // The text this entry answers for; 0 marks an unusable entry, which works because the first text
  // gets serial 1.
  uint64_t serial = 0;
  int from = 0;
  bool found = false;
  std::vector<CaptureIndex> captures;
};

enum class Stop : uint8_t { none, budget, error };

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) { ++i; continue; }
    size_t n = 0;
    uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
    else return false;
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past 0x10FFFF are refused: C0 80 decodes to 0, below
    // 0x80, and ED A0 80 to 0xD800.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

struct PairHash {
  size_t operator()(const std::pair<const ScopeNode*, const void*>& p) const {
    return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
  }
};

}  // namespace

struct ParseState::Impl {
  Grammar::Impl& g;
  Limits limits;
  Stack stack;
  bool exhausted = false;
  // Time spent inside earlier lines, less rule compiling; and when this line began.
  Clock::duration spent{};
  Clock::time_point line_start;

  // Interned scope chains.
  std::deque<ScopeNode> nodes;
  std::unordered_map<std::pair<const ScopeNode*, const void*>, const ScopeNode*, PairHash> children;

  // Regex results of the current text, by regex slot.
  std::vector<CacheEntry> cache;
  uint64_t serial = 0;
  OnigRegion* region = nullptr;
  OnigMatchParam* match_param = nullptr;

  // The line being tokenized, with its line feed.
  std::string text;
  std::vector<RawToken> tokens;
  int last_end = 0;
  Stop stop = Stop::none;
  int stop_pos = 0;
  std::string error;
  const ScopeNode* emitted = nullptr;  // scopes after the last parse_line op

  std::unordered_map<const ScopeNode*, std::vector<bool>> injection_flags;
  std::vector<CaptureIndex> injection_caps, best_injection_caps;

  Impl(Grammar::Impl& grammar, Limits l) : g(grammar), limits(l) {
    region = onig_region_new();
    match_param = onig_new_match_param();
    onig_initialize_match_param(match_param);
    // The retry limits turn runaway backtracking into an error code, which search() reports as a
    // spent budget.
    onig_set_retry_limit_in_match_of_match_param(match_param, limits.retry_limit_in_match);
    onig_set_retry_limit_in_search_of_match_param(match_param, limits.retry_limit_in_search);
  }
  ~Impl() {
    onig_region_free(region, 1);
    onig_free_match_param(match_param);
  }

  // ------------------------------------------------------------ scope chains
  const ScopeNode* push_scope(const ScopeNode* parent, Scope s) {
    auto key = std::make_pair(parent, s.id());
    auto it = children.find(key);
    if (it != children.end()) return it->second;
    // Addresses of nodes are handed out and kept, which works because a deque does not move its
    // elements on push_back. Interning makes pointer equality stand for equal scope lists, as
    // injection_flags and the ancestor walks rely on.
    nodes.push_back(ScopeNode{parent, s, parent ? parent->depth + 1 : 1});
    children.emplace(key, &nodes.back());
    return &nodes.back();
  }

  const ScopeNode* push_name(const ScopeNode* base, const RuleName& name, std::string_view line,
                             const std::vector<CaptureIndex>* captures) {
    if (!name.present) return base;
    // Names that take captures are split anew per match; the root has no match, so such a name is
    // split as it stands. In both cases the first scope becomes the outermost of those added.
    if (!name.capturing || !captures) {
      if (!name.capturing) {
        for (Scope s : name.scopes) base = push_scope(base, s);
        return base;
      }
      for (Scope s : split_scopes(name.text)) base = push_scope(base, s);
      return base;
    }
    for (Scope s : split_scopes(replace_captures(name.text, line, *captures))) base = push_scope(base, s);
    return base;
  }

  // ------------------------------------------------------------ tokens
  void produce_from(const ScopeNode* scopes, int end) {
    // Asking for an end at or before last_end adds nothing, so callers may request the same
    // stretch twice; the first request decides its scopes.
    if (last_end >= end) return;
    tokens.push_back(RawToken{last_end, end, scopes});
    last_end = end;
  }
  void produce(const Frame& f, int end) { produce_from(f.content_scopes, end); }

  // ------------------------------------------------------------ searching
  bool out_of_time() {
    // Compiling happens while the line's clock runs, so it is taken off spent, which may go below
    // zero for a while; the sum with the elapsed time stays right. The budget covers all lines of
    // this state together.
    spent -= take_compile_time();
    if (spent + (limits.now() - line_start) <= limits.time_budget) return false;
    exhausted = true;
    return true;
  }

  void take_region(std::vector<CaptureIndex>& caps) {
    caps.assign(static_cast<size_t>(region->num_regs), CaptureIndex{});
    for (int k = 0; k < region->num_regs; ++k) {
      if (region->beg[k] >= 0) caps[static_cast<size_t>(k)] = CaptureIndex{region->beg[k], region->end[k]};
    }
  }

  CacheEntry* cache_entry(const Regex& re, uint64_t str_serial, int pos) {
    if (re.has_g || re.slot == UINT32_MAX) return nullptr;
    // Growing may move the entries, so the returned pointer holds until the next call.
    if (re.slot >= cache.size()) cache.resize(re.slot + 64);
    CacheEntry* e = &cache[re.slot];
    // An entry searched from 3 with its match at 10 serves positions 3 to 10. At 11 the match has
    // been passed, and at 2 there may be an earlier one. An entry without a match serves all later
    // positions.
    if (e->serial != str_serial || e->from > pos || (e->found && e->captures[0].start < pos)) e->serial = 0;  // stale
    return e;
  }

  // The earliest match of a scanner at or after pos; on equal starts the earlier pattern
  // wins. Each pattern's search over the rest of the line is kept and reused at later
  // positions until its match is passed, so most patterns are searched once per line.
  // Returns false on no match; sets stop on a budget or an error.
  bool search(const Scanner& sc, std::string_view str, uint64_t str_serial, int pos, int& rule_id,
              std::vector<CaptureIndex>& best) {
    if (!sc.error.empty()) {
      stop = Stop::error;
      error = sc.error;
      return false;
    }
    if (out_of_time()) {
      stop = Stop::budget;
      return false;
    }
    // The whole text is passed and the start given separately, so lookbehind can see what lies
    // before pos.
    const auto* begin = reinterpret_cast<const OnigUChar*>(str.data());
    const auto* end = begin + str.size();
    const int length = static_cast<int>(str.size());
    // One past the length lets an empty match at the very end count. When a match starts at pos
    // itself, limit equals pos and the loop ends, as nothing can beat it.
    int limit = length + 1;  // starts below this can still win
    bool found = false;
    for (size_t i = 0; i < sc.regexes.size() && limit > pos; ++i) {
      const Regex& re = *sc.regexes[i];
      CacheEntry* e = cache_entry(re, str_serial, pos);
      if (e && e->serial) {
        if (e->found) {
          if (e->captures[0].start < limit) {
            limit = e->captures[0].start;
            rule_id = sc.rule_ids[i];
            best = e->captures;
            found = true;
          }
        }
        continue;
      }
      // The whole rest is searched: Oniguruma's range also bounds its literal prefix scans,
      // so a narrower range can miss a match that starts inside it.
      const int r = onig_search_with_param(re.re, begin, end, begin + pos, end, region, ONIG_OPTION_NONE,
                                           match_param);
      if (r == ONIG_MISMATCH) {
        if (e) {
          e->serial = str_serial;
          e->from = pos;
          e->found = false;
        }
        continue;
      }
      // Any other negative code, such as a retry limit reached, gives up this line; exhausted
      // stays unset, so later lines are still tried.
      if (r < 0) {
        stop = Stop::budget;
        return false;
      }
      if (r < limit) {
        limit = r;
        rule_id = sc.rule_ids[i];
        take_region(best);
        found = true;
      }
      if (e) {
        e->serial = str_serial;
        e->from = pos;
        e->found = true;
        take_region(e->captures);
      }
    }
    return found;
  }

  // Which injections apply under a scope chain, one flag per injection; chains are interned,
  // so the selectors run once per chain.
  const std::vector<bool>& injections_under(const ScopeNode* scopes) {
    auto [it, added] = injection_flags.try_emplace(scopes);
    if (!added) return it->second;
    // Depth counts from 1, so depth - 1 puts the outermost scope first although the chain is
    // walked from the inside; matches() expects that order.
    std::vector<Scope> names(scopes ? scopes->depth : 0);
    for (const ScopeNode* n = scopes; n; n = n->parent) names[n->depth - 1] = n->scope;
    it->second.reserve(g.injections.size());
    for (const Injection& inj : g.injections) it->second.push_back(inj.matcher.matches(names));
    return it->second;
  }

  // The injections' earliest match replaces the rule's own when it starts before it, or at
  // the same place with "L:" priority. Injections are in priority order, so a later one must
  // start strictly earlier to take over.
  bool search_injections(std::string_view str, uint64_t str_serial, bool first_line, int line_pos, bool allow_g,
                         const Frame& top, bool found, int& rule_id, std::vector<CaptureIndex>& caps) {
    const std::vector<bool>& applies = injections_under(top.content_scopes);
    int best_start = INT_MAX;
    int best_rule = 0;
    int best_priority = 0;
    for (size_t i = 0; i < g.injections.size(); ++i) {
      if (!applies[i]) continue;
      const Injection& inj = g.injections[i];
      std::unique_ptr<Scanner> unused;
      const Scanner& sc = g.scanner(g.rule(inj.rule_id), nullptr, first_line, allow_g, unused);
      int id = 0;
      if (!search(sc, str, str_serial, line_pos, id, injection_caps)) {
        if (stop != Stop::none) return false;
        continue;
      }
      if (injection_caps[0].start >= best_start) continue;
      best_start = injection_caps[0].start;
      best_rule = id;
      best_priority = inj.priority;
      best_injection_caps.swap(injection_caps);
      if (best_start == line_pos) break;
    }
    if (best_start == INT_MAX) return found;
    // With both at 7, a priority of -1 takes over and 0 or 1 does not; an injection at 5 beats an
    // own match at 7 whatever its priority.
    if (found && !(best_start < caps[0].start || (best_priority < 0 && best_start == caps[0].start))) return true;
    rule_id = best_rule;
    caps.swap(best_injection_caps);
    return true;
  }

  const Scanner& rule_scanner(const Frame& top, bool allow_a, bool allow_g) {
    Rule& rule = g.rule(top.rule_id);
    const size_t v = (allow_a ? 2 : 0) + (allow_g ? 1 : 0);
    if (top.end_rule && rule.kind == Rule::Kind::begin_end) {
      return g.scanner(rule, &top.end_rule->source, allow_a, allow_g, top.end_rule->scanners[v]);
    }
    std::unique_ptr<Scanner> unused;
    return g.scanner(rule, nullptr, allow_a, allow_g, unused);
  }

  // ------------------------------------------------------------ captures
  void handle_captures(std::string_view str, uint64_t str_serial, bool first_line, const Stack& st, size_t count,
                       const std::vector<std::optional<CaptureRule>>& captures,
                       const std::vector<CaptureIndex>& indices) {
    if (captures.empty()) return;
    const Frame& top = st[count - 1];
    const size_t len = std::min(captures.size(), indices.size());
    struct Local {
      const ScopeNode* scopes;
      int end;
    };
    // Captures still open, outermost first. For "abc" with group 1 over 0 to 3 and group 2 over 1
    // to 2, group 1 is laid over 0 to 1 when group 2 opens, then group 2 over 1 to 2 and group 1
    // again over 2 to 3 when the list is unwound.
    std::vector<Local> local;
    const int max_end = indices[0].end;
    for (size_t i = 0; i < len && stop == Stop::none; ++i) {
      if (!captures[i]) continue;
      const CaptureRule& cr = *captures[i];
      const CaptureIndex& ci = indices[i];
      if (ci.length() == 0) continue;
      if (ci.start > max_end) break;
      while (!local.empty() && local.back().end <= ci.start) {
        produce_from(local.back().scopes, local.back().end);
        local.pop_back();
      }
      if (!local.empty()) {
        produce_from(local.back().scopes, ci.start);
      } else {
        produce(top, ci.start);
      }
      if (cr.retokenize_rule) {
        const ScopeNode* name_scopes = push_name(top.content_scopes, cr.name, str, &indices);
        const ScopeNode* content = push_name(name_scopes, cr.content_name, str, &indices);
        Stack nested(st.begin(), st.begin() + static_cast<std::ptrdiff_t>(count));
        nested.push_back(Frame{cr.retokenize_rule, ci.start, -1, false, nullptr, name_scopes, content});
        // The text is cut at the capture's end but keeps its beginning, so positions stay the
        // same. It needs a new serial because results from the longer text may reach past the cut.
        tokenize_string(str.substr(0, static_cast<size_t>(ci.end)), ++serial, first_line && ci.start == 0,
                        ci.start, nested, false);
        continue;
      }
      if (cr.name.present) {
        const ScopeNode* base = local.empty() ? top.content_scopes : local.back().scopes;
        local.push_back(Local{push_name(base, cr.name, str, &indices), ci.end});
      }
    }
    while (!local.empty()) {
      produce_from(local.back().scopes, local.back().end);
      local.pop_back();
    }
  }

  // ------------------------------------------------------------ while conditions
  struct WhileResult {
    int line_pos;
    int anchor;
    bool first_line;
  };

  WhileResult check_while(std::string_view str, uint64_t str_serial, bool first_line, int line_pos, Stack& st) {
    int anchor = st.back().begin_captured_eol ? 0 : -1;
    std::vector<size_t> whiles;
    // Collected from the innermost out, then taken from the back, so the outermost condition is
    // tested first and its match moves line_pos for the inner ones.
    for (size_t i = st.size(); i-- > 0;) {
      if (g.rule(st[i].rule_id).kind == Rule::Kind::begin_while) whiles.push_back(i);
    }
    std::vector<CaptureIndex> caps;
    while (!whiles.empty() && stop == Stop::none) {
      const size_t index = whiles.back();
      whiles.pop_back();
      Frame& f = st[index];
      Rule& rule = g.rule(f.rule_id);
      const bool allow_g = line_pos == anchor;
      const size_t v = (first_line ? 2 : 0) + (allow_g ? 1 : 0);
      std::unique_ptr<Scanner> unused;
      const Scanner& sc = f.end_rule ? g.while_scanner(rule, &f.end_rule->source, first_line, allow_g,
                                                       f.end_rule->while_scanners[v])
                                     : g.while_scanner(rule, nullptr, first_line, allow_g, unused);
      int rule_id = 0;
      if (search(sc, str, str_serial, line_pos, rule_id, caps)) {
        if (rule_id != kWhileRuleId) {
          st.resize(index);
          break;
        }
        if (!caps.empty()) {
          produce(st[index], caps[0].start);
          // index + 1 makes this frame the top for its captures, although deeper frames may still
          // be on the stack.
          handle_captures(str, str_serial, first_line, st, index + 1, rule.end_captures, caps);
          produce(st[index], caps[0].end);
          anchor = caps[0].end;
          if (caps[0].end > line_pos) {
            line_pos = caps[0].end;
            first_line = false;
          }
        }
      } else {
        // A stop is not a failed condition, so the stack is kept.
        if (stop != Stop::none) break;
        // When a condition fails, its frame and those nested in it go together.
        st.resize(index);
        break;
      }
    }
    return WhileResult{line_pos, anchor, first_line};
  }

  // ------------------------------------------------------------ the main loop
  void tokenize_string(std::string_view str, uint64_t str_serial, bool first_line, int line_pos, Stack& st,
                       bool check_while_conditions) {
    const int line_length = static_cast<int>(str.size());
    // No position equals -1, so the anchor holds nowhere until a while check or a begin match sets
    // it.
    int anchor = -1;
    if (check_while_conditions) {
      WhileResult w = check_while(str, str_serial, first_line, line_pos, st);
      line_pos = w.line_pos;
      anchor = w.anchor;
      first_line = w.first_line;
    }
    std::vector<CaptureIndex> caps;
    while (stop == Stop::none) {
      // Pushing or popping can invalidate this reference, so the code after the search reads
      // st.back() again.
      const Frame& top = st.back();
      const Scanner& sc = rule_scanner(top, first_line, line_pos == anchor);
      int matched = 0;
      bool found = search(sc, str, str_serial, line_pos, matched, caps);
      if (stop == Stop::none && !g.injections.empty()) {
        found = search_injections(str, str_serial, first_line, line_pos, line_pos == anchor, top, found, matched, caps);
      }
      if (!found) {
        if (stop != Stop::none) {
          produce(st.back(), line_pos);
          stop_pos = std::max(stop_pos, line_pos);
          return;
        }
        produce(st.back(), line_length);
        return;
      }
      const bool advanced = !caps.empty() && caps[0].end > line_pos;
      if (matched == kEndRuleId) {
        Rule& popped_rule = g.rule(st.back().rule_id);
        produce(st.back(), caps[0].start);
        // The end match lies outside the content name, so the switch comes after the text before
        // it and before its captures.
        st.back().content_scopes = st.back().name_scopes;
        handle_captures(str, str_serial, first_line, st, st.size(), popped_rule.end_captures, caps);
        produce(st.back(), caps[0].end);
        Frame popped = st.back();
        st.pop_back();
        anchor = popped.anchor_pos;
        // Otherwise the same begin would match here again without end.
        if (!advanced && popped.enter_pos == line_pos) {
          // Pushed and popped without advancing: stay in the rule, give up the line.
          st.push_back(std::move(popped));
          produce(st.back(), line_length);
          return;
        }
      } else {
        Rule& rule = g.rule(matched);
        produce(st.back(), caps[0].start);
        const size_t before_push = st.size();
        const ScopeNode* name_scopes = push_name(st.back().content_scopes, rule.name, str, &caps);
        // enter_pos takes the search position, not the match start, so it can be compared with
        // line_pos. content_scopes starts equal to name_scopes because the begin match itself is
        // laid before the content name is added below.
        st.push_back(Frame{matched, line_pos, anchor, caps[0].end == line_length, nullptr, name_scopes, name_scopes});
        if (rule.kind == Rule::Kind::begin_end || rule.kind == Rule::Kind::begin_while) {
          handle_captures(str, str_serial, first_line, st, st.size(), rule.captures, caps);
          produce(st.back(), caps[0].end);
          anchor = caps[0].end;
          st.back().content_scopes = push_name(name_scopes, rule.content_name, str, &caps);
          // The captured text is fixed now, for this frame: with EOT in group 1, an end of ^\1$
          // becomes ^EOT$.
          if (rule.end.has_back_references) {
            auto dyn = std::make_shared<DynamicEnd>();
            dyn->source = resolve_back_references(rule.end.source, str, caps);
            st.back().end_rule = std::move(dyn);
          }
          // An empty begin that leads to the same rule again at this position would nest without
          // end, so the push is undone and the line given up.
          if (!advanced && same_rule_below(st, before_push)) {
            st.pop_back();
            produce(st.back(), line_length);
            return;
          }
        } else {
          handle_captures(str, str_serial, first_line, st, st.size(), rule.captures, caps);
          produce(st.back(), caps[0].end);
          st.pop_back();
          if (!advanced) {
            // An empty match changes nothing, so repeating the search would not end. The enclosing
            // rule is left too, unless it is the root.
            if (st.size() > 1) st.pop_back();
            produce(st.back(), line_length);
            return;
          }
        }
      }
      if (caps[0].end > line_pos) {
        line_pos = caps[0].end;
        first_line = false;
      }
    }
  }

  // Walks down through frames pushed at the same position: with A, B, A all entered at 4, the
  // third finds the first. A frame entered elsewhere ends the walk, since the text advanced in
  // between.
  static bool same_rule_below(const Stack& st, size_t before_push) {
    const Frame& top = st.back();
    for (size_t i = before_push; i-- > 0;) {
      if (st[i].enter_pos != top.enter_pos) break;
      if (st[i].rule_id == top.rule_id) return true;
    }
    return false;
  }

  // ------------------------------------------------------------ one line
  LineStatus line(std::string_view line_text) {
    take_compile_time();  // compiled outside this state's lines
    line_start = limits.now();
    LineStatus status = timed_line(line_text);
    spent += limits.now() - line_start;
    spent -= take_compile_time();
    return status;
  }

  LineStatus timed_line(std::string_view line_text) {
    LineStatus status;
    tokens.clear();
    last_end = 0;
    stop = Stop::none;
    stop_pos = 0;
    error.clear();
    if (exhausted) {
      status.kind = LineStatus::Kind::budget;
      return status;
    }
    // The size cap keeps offsets within int, with room for the added line feed. On this error the
    // stack is untouched, so the next line continues from the line before.
    if (!valid_utf8(line_text) || line_text.size() > 0x3FFFFFFF) {
      status.kind = LineStatus::Kind::error;
      status.error = "the line is not valid UTF-8";
      return status;
    }
    g.ensure_compiled();
    bool first_line = false;
    if (stack.empty()) {
      first_line = true;
      Rule& root = g.rule(g.root_rule);
      const ScopeNode* scopes = push_name(nullptr, root.name, {}, nullptr);
      stack.push_back(Frame{g.root_rule, -1, -1, false, nullptr, scopes, scopes});
    } else {
      // Positions of the previous line mean nothing here; a stale 0 would look like a rule pushed
      // at the start of this line and trip the checks for missing progress.
      for (Frame& f : stack) {
        f.enter_pos = -1;
        f.anchor_pos = -1;
      }
    }
    text.assign(line_text);
    // Lets patterns match the line end as a character; the tokens are clipped back to the caller's
    // length below.
    text.push_back('\n');
    const int length = static_cast<int>(text.size());
    tokenize_string(text, ++serial, first_line, 0, stack, true);
    const int plain_length = static_cast<int>(line_text.size());
    if (stop != Stop::none) {
      status.kind = stop == Stop::budget ? LineStatus::Kind::budget : LineStatus::Kind::error;
      status.error = error;
      status.plain_from = static_cast<uint32_t>(std::min(stop_pos, plain_length));
      // Keep only what lies before the point where the line was given up.
      while (!tokens.empty() && tokens.back().start >= static_cast<int>(status.plain_from)) tokens.pop_back();
      if (!tokens.empty()) tokens.back().end = std::min(tokens.back().end, static_cast<int>(status.plain_from));
      return status;
    }
    if (!tokens.empty() && tokens.back().start == length - 1) tokens.pop_back();
    if (tokens.empty()) {
      // -1 gets past the last_end check in produce_from(). For an empty line the token runs from
      // -1 to 1, its start is set to 0 and clipping makes it 0 to 0, so a line that succeeds has
      // at least one token.
      last_end = -1;
      produce(stack.back(), length);
      tokens.back().start = 0;
    }
    for (RawToken& t : tokens) t.end = std::min(t.end, plain_length);
    return status;
  }
};

ParseState::ParseState(const Grammar& grammar, Limits limits)
    : impl_(std::make_unique<Impl>(grammar.impl(), limits)) {}
ParseState::~ParseState() = default;

bool ParseState::exhausted() const { return impl_->exhausted; }

LineStatus ParseState::tokenize_line(std::string_view line, std::vector<Token>& out) {
  out.clear();
  return tokenize_line(line, [&](uint32_t start, uint32_t end, const std::vector<Scope>& scopes) {
    out.push_back(Token{start, end, scopes});
  });
}

LineStatus ParseState::tokenize_line(std::string_view line, const TokenSink& each) {
  LineStatus status = impl_->line(line);
  // The scopes of one token, changed to the next token's through their common ancestor.
  std::vector<Scope> scopes;
  std::vector<Scope> pushes;
  const ScopeNode* at = nullptr;
  for (const RawToken& t : impl_->tokens) {
    if (t.scopes != at) {
      const ScopeNode* a = at;
      const ScopeNode* b = t.scopes;
      pushes.clear();
      while (a && (!b || a->depth > b->depth)) a = a->parent;
      while (b && (!a || b->depth > a->depth)) {
        pushes.push_back(b->scope);
        b = b->parent;
      }
      while (a != b) {
        a = a->parent;
        pushes.push_back(b->scope);
        b = b->parent;
      }
      // From source, string, escape to source, comment the common ancestor is source: the list is
      // cut to 1 and comment added. pushes was filled from the inside out, hence the reverse
      // order.
      scopes.resize(a ? a->depth : 0);
      scopes.insert(scopes.end(), pushes.rbegin(), pushes.rend());
      at = t.scopes;
    }
    // The sink gets a reference to a vector that changes with later tokens, so it must copy what
    // it wants to keep.
    each(static_cast<uint32_t>(t.start), static_cast<uint32_t>(t.end), scopes);
  }
  return status;
}

LineStatus ParseState::parse_line(std::string_view line, std::vector<std::pair<uint32_t, ScopeOp>>& ops) {
  ops.clear();
  LineStatus status = impl_->line(line);
  // Kept from line to line: a line's ops start from the scopes the previous parse_line() left
  // open, so ops must be applied in line order.
  const ScopeNode*& emitted = impl_->emitted;
  auto move_to = [&](uint32_t pos, const ScopeNode* target) {
    if (target == emitted) return;
    // Pop down to the common ancestor, then push the rest of the target chain.
    const ScopeNode* a = emitted;
    const ScopeNode* b = target;
    while (a && (!b || a->depth > b->depth)) a = a->parent;
    while (b && (!a || b->depth > a->depth)) b = b->parent;
    while (a != b) {
      a = a->parent;
      b = b->parent;
    }
    const uint32_t common = a ? a->depth : 0;
    const uint32_t from = emitted ? emitted->depth : 0;
    // One pop carries a count, while pushes come one by one, outermost first. Going from depth 3
    // to a chain of depth 2 that shares 1 gives a pop of 2 and one push.
    if (from > common) ops.push_back({pos, ScopeOp{ScopeOp::Kind::pop, Scope(), from - common}});
    std::vector<Scope> pushes;
    for (const ScopeNode* n = target; n && n->depth > common; n = n->parent) pushes.push_back(n->scope);
    for (auto it = pushes.rbegin(); it != pushes.rend(); ++it) ops.push_back({pos, ScopeOp{ScopeOp::Kind::push, *it, 0}});
    emitted = target;
  };
  for (const RawToken& t : impl_->tokens) move_to(static_cast<uint32_t>(t.start), t.scopes);
  // The untokenized rest gets no scopes: everything is popped where it starts, and the next line
  // that succeeds pushes its chain from nothing.
  if (status.kind != LineStatus::Kind::ok) move_to(status.plain_from, nullptr);
  return status;
}

}  // namespace kova::grammar_engine
