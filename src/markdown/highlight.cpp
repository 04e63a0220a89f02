/*
 * Turns code and Markdown source lines into styled runs given as byte offsets. For code,
 * highlight_code resolves the language name and looks in a cache; on a miss highlight_lines feeds
 * the lines in order to the grammar engine and style_for_scopes turns the scope stack into a
 * colour. Markdown source lines go through highlight_source_line, which uses the block tests and
 * inline_spans and needs no grammar. The grammar set is shared by all threads, while the cache,
 * the scope colour memo, the line counter and the engine limits belong to each thread.
 */
#include "markdown/highlight.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "common/siphash.h"
#include "common/utf8_char.h"
#include "common/white_space.h"
#include "markdown/blocks.h"
#include "markdown/grammar_files.h"

namespace kova::highlight {

namespace ge = grammar_engine;

namespace {

[[noreturn]] void fatal(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

ge::GrammarSet* load_bundled() {
  auto* set = new ge::GrammarSet;
  const auto files = bundled_grammar_files();
  auto file = [&](std::string_view name) -> std::string_view {
    for (const GrammarFile& f : files) {
      if (f.name == name) return f.bytes;
    }
    fatal("bundled grammar missing: " + std::string(name));
  };
  // Parsing without exceptions gives a discarded value on bad JSON, which is no array and so ends
  // in fatal below.
  const auto manifest = nlohmann::json::parse(file("grammars.json"), nullptr, false);
  if (!manifest.is_array()) fatal("bundled grammar set");
  for (const auto& entry : manifest) {
    ge::GrammarSource source;
    source.name = entry.value("name", "");
    source.extensions = entry.value("extensions", std::vector<std::string>{});
    source.json = file(entry.value("file", ""));
    source.scope_name = entry.value("scopeName", "");
    std::string error;
    if (!set->add(source, &error)) fatal("bundled grammar set: " + error);
  }
  return set;
}

struct Alias {
  std::string_view written;
  std::string_view token;
};

// The written forms must be lower case, since resolve_language lowers the name before comparing.
constexpr Alias kAliases[] = {
    {"js", "javascript"}, {"ts", "typescript"}, {"py", "python"},     {"md", "markdown"},
    {"rs", "rust"},       {"rb", "ruby"},       {"sh", "bash"},       {"shell", "bash"},
    {"c#", "cs"},         {"csharp", "cs"},     {"ps", "ps1"},        {"powershell", "ps1"},
    {"txt", "text"},      {"plaintext", "text"}, {"yml", "yaml"},     {"c++", "cpp"},
    {"gql", "graphql"},   {"golang", "go"},     {"docker", "dockerfile"},
};

// The scope table's selectors, built once; the colour of one scope by itself is cached per thread.
const std::array<ge::Scope, code_highlight::scope_color_rules.size()>& compiled_rules() {
  static const auto rules = [] {
    std::array<ge::Scope, code_highlight::scope_color_rules.size()> out;
    // Index i has to mean the same rule in both arrays: color_of_scope matches here and takes the
    // colour from the other.
    for (size_t i = 0; i < out.size(); ++i) out[i] = ge::Scope::make(code_highlight::scope_color_rules[i].selector);
    return out;
  }();
  return rules;
}

int color_of_scope(ge::Scope scope) {
  thread_local std::unordered_map<const void*, int> memo;
  auto it = memo.find(scope.id());
  if (it != memo.end()) return it->second;
  const auto& rules = compiled_rules();
  int color = -1;
  // The first matching rule wins, so in the table a longer selector must stand before a shorter
  // one that is its prefix. A scope without a rule is remembered as -1, which saves searching the
  // table again.
  for (size_t i = 0; i < rules.size(); ++i) {
    if (rules[i].is_prefix_of(scope)) {
      color = code_highlight::scope_color_rules[i].color;
      break;
    }
  }
  memo.emplace(scope.id(), color);
  return color;
}

TextStyle color_style(uint8_t tag) {
  TextStyle s;
  s.color.tag = tag;
  return s;
}

// Refuses an offset inside a multi-byte character: in the two-byte "é", 0 and 2 are boundaries and
// 1 is not. The end of the line counts as one.
bool on_boundary(std::string_view line, uint64_t p) {
  return p >= line.size() || !utf8::is_continuation(static_cast<unsigned char>(line[p]));
}

// Counts lines handed to the parser, not calls, so a cache hit leaves it unchanged.
thread_local uint64_t t_highlight_count = 0;
thread_local ge::Limits t_limits;

struct CacheEntry {
  std::string language;
  std::string code;
  // Shared with callers, so evicting an entry does not free lines that someone still holds.
  std::shared_ptr<const HighlightedLines> lines;
  uint64_t hash = 0;
  uint64_t cost = 0;
};

// Least recently used first.
struct HighlightCache {
  std::list<CacheEntry> entries;
  // The sum of the entries' costs; whatever adds or removes an entry must change it too, or
  // eviction runs too early or too late.
  uint64_t total_cost = 0;
};

HighlightCache& thread_cache() {
  thread_local HighlightCache cache;
  return cache;
}

// An estimate in bytes that counts reserved capacity, not just used elements. For 100 bytes of
// code, the token "cpp", two lines and room for one run in each, it is 100 + 3 + 48 + 120 + 144 =
// 415.
uint64_t cost_of(const HighlightedLines& lines, std::string_view code, std::string_view token) {
  uint64_t cost = code.size() + token.size() + 24 * lines.capacity() + 120;
  for (const auto& runs : lines) cost += 72 * runs.capacity();
  return cost;
}

}  // namespace

const ge::GrammarSet& grammar_set() {
  // Loaded on first use and never deleted, so the reference stays valid to the end of the process.
  static const ge::GrammarSet* set = load_bundled();
  return *set;
}

// Trims, lowers ASCII letters and then applies the aliases, so " C++ " becomes "cpp". An unknown
// name is returned as it is and ends up plain when no grammar is found for it; an empty one
// becomes "text".
std::string resolve_language(std::string_view name) {
  std::string s(white_space::trim(name));
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (s.empty()) return "text";
  for (const Alias& a : kAliases) {
    if (s == a.written) return std::string(a.token);
  }
  return s;
}

void push_run(std::vector<StyledRun>& runs, uint64_t start, uint64_t end, const TextStyle& style) {
  if (start >= end) return;
  // Touching runs of equal style are joined, so 0 to 3 and 3 to 5 become 0 to 5. This keeps the
  // run count, which highlight_lines limits, low.
  if (!runs.empty() && runs.back().style == style && runs.back().end == start) {
    runs.back().end = end;
    return;
  }
  runs.push_back(StyledRun{start, end, style});
}

TextStyle style_for_scopes(std::span<const ge::Scope> stack) {
  // Goes from the last scope pushed back to the first, so the innermost scope that has a rule
  // decides the colour.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    const int color = color_of_scope(*it);
    if (color >= 0) return color_style(static_cast<uint8_t>(color));
  }
  return color_style(code_highlight::plain_color);
}

// Returns views into `code`, which must outlive them. "a\r\nb\n" gives "a", "b" and an empty last
// line, and empty code gives one empty line, so the result is never empty.
std::vector<std::string_view> code_lines(std::string_view code) {
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    const size_t lf = code.find('\n', start);
    std::string_view line = code.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

HighlightedLines highlight_lines(std::string_view code, std::string_view token) {
  const std::vector<std::string_view> lines = code_lines(code);
  // There is one entry for each line whatever happens; an entry without runs means the line is
  // drawn plain.
  HighlightedLines out(lines.size());
  if (code.size() > CodeLimits::max_code_bytes || token == "text") return out;
  const ge::Grammar* grammar = grammar_set().find(token);
  if (!grammar) return out;

  // The parser state and the scope stack carry over from line to line, which is how a comment or
  // string spanning several lines keeps its colour.
  ge::ParseState state(*grammar, t_limits);
  ge::ScopeStack stack;
  bool stopped = false;
  uint64_t total = 0;
  std::vector<std::pair<uint32_t, ge::ScopeOp>> ops;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    // Once one line is skipped or fails, the state no longer fits the text after it, so all later
    // lines stay plain too.
    if (stopped || line.size() > CodeLimits::max_line_bytes || total >= CodeLimits::max_runs) {
      stopped = true;
      continue;
    }
    ++t_highlight_count;
    const ge::LineStatus status = state.parse_line(line, ops);
    if (status.kind == ge::LineStatus::Kind::error) {
      std::fprintf(stderr, "代码高亮失败，保留纯文本：%s\n", status.error.c_str());
      stopped = true;
      continue;
    }
    std::vector<StyledRun> runs;
    uint64_t last = 0;
    bool ok = true;
    for (const auto& [pos, op] : ops) {
      // The engine's offsets must not go back, pass the end or split a character, since the runs
      // built from them cut the line's text.
      if (pos < last || pos > line.size() || !on_boundary(line, pos)) {
        ok = false;
        break;
      }
      // The text before an operation is styled with the stack as it was, so the run is pushed
      // before the operation is applied.
      push_run(runs, last, pos, style_for_scopes(stack.scopes()));
      if (!stack.apply(op) || stack.size() > CodeLimits::max_scope_depth) {
        ok = false;
        break;
      }
      last = pos;
    }
    if (ok) push_run(runs, last, line.size(), style_for_scopes(stack.scopes()));
    // A line gets all its runs or none: on a bad operation or too many runs in total, the ones
    // gathered so far are dropped.
    if (!ok || total + runs.size() > CodeLimits::max_runs) {
      stopped = true;
      continue;
    }
    total += runs.size();
    out[i] = std::move(runs);
    // A spent time budget leaves the rest plain; a match over its retry limit only its line.
    if (state.exhausted()) stopped = true;
  }
  return out;
}

// Goes around the cache, so an export does not push out entries in use on this thread.
HighlightedLines highlight_for_export(std::string_view code, std::string_view language) {
  return highlight_lines(code, resolve_language(language));
}

std::shared_ptr<const HighlightedLines> highlight_code(std::string_view code, std::string_view language) {
  const std::string token = resolve_language(language);
  SipHasher13 h;
  h.put_bytes(token);
  // The byte 0xFF does not occur in UTF-8, so it marks where the token ends: "a" with "bc" and
  // "ab" with "c" hash differently.
  h.put(uint8_t{0xFF});
  h.put_bytes(code);
  h.put(uint8_t{0xFF});
  const uint64_t hash = h.finish();

  HighlightCache& cache = thread_cache();
  for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it) {
    // Two inputs can share a hash, so token and code are compared as well; the hash only makes
    // most misses cheap.
    if (it->hash == hash && it->language == token && it->code == code) {
      // Moves the entry to the recently used end without copying it or changing the total cost.
      cache.entries.splice(cache.entries.end(), cache.entries, it);
      return cache.entries.back().lines;
    }
  }
  auto lines = std::make_shared<const HighlightedLines>(highlight_lines(code, token));
  const uint64_t cost = cost_of(*lines, code, token);
  // A result over the whole cache's budget is returned but not kept, since making room for it
  // would empty the cache and still not suffice.
  if (code.size() <= CodeLimits::max_code_bytes && cost <= CodeLimits::cache_cost) {
    while (!cache.entries.empty() &&
           (cache.total_cost + cost > CodeLimits::cache_cost || cache.entries.size() >= CodeLimits::cache_entries)) {
      cache.total_cost -= cache.entries.front().cost;
      cache.entries.pop_front();
    }
    cache.entries.push_back(CacheEntry{token, std::string(code), lines, hash, cost});
    cache.total_cost += cost;
  }
  return lines;
}

// ---------------------------------------------------------------- Markdown source lines

namespace {

constexpr uint8_t kMarker = 4;

TextStyle marker_style() { return color_style(kMarker); }

bool is_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

StyledRun run(uint64_t start, uint64_t end, TextStyle style) { return StyledRun{start, end, style}; }

}  // namespace

// Scans once from left to right and returns ordered runs that do not overlap, shifted by `base`.
// Plain text gets no run. An opening mark without a valid close is passed one byte at a time, so
// the text after it is still examined.
std::vector<StyledRun> inline_spans(std::string_view text, uint64_t base) {
  std::vector<StyledRun> out;
  const size_t n = text.size();
  size_t p = 0;
  auto emit = [&](size_t s, size_t e, TextStyle st) { out.push_back(run(base + s, base + e, st)); };
  while (p < n) {
    const char c = text[p];
    if (c == '\\') {
      if (p + 1 < n) {
        emit(p, p + 1, marker_style());
        // The escaped byte is skipped with the backslash, so it cannot open a span.
        p += 2;
        continue;
      }
      ++p;
      continue;
    }
    if (c == '`') {
      size_t k = p;
      while (k < n && text[k] == '`') ++k;
      const size_t count = k - p;
      // Looks for as many backticks as opened the span. In "``a`" two find no close, so the scan
      // moves on one byte and the second backtick pairs with the last.
      const size_t close = text.find(std::string(count, '`'), k);
      if (close == std::string_view::npos) {
        ++p;
        continue;
      }
      emit(p, k, marker_style());
      TextStyle code = color_style(6);
      code.document_font = true;
      code.code = true;
      emit(k, close, code);
      emit(close, close + count, marker_style());
      p = close + count;
      continue;
    }
    if (c == '*' || c == '_' || c == '~') {
      size_t r = 0;
      while (p + r < n && text[p + r] == c) ++r;
      const size_t k = std::min<size_t>(r, 3);
      auto plain = [&] { ++p; };
      // An underscore right after a letter or digit opens nothing, which keeps names such as
      // snake_case plain; the check on the closing side below does the same for a letter or digit
      // after it.
      if (c == '_' && p > 0 && is_alnum(static_cast<unsigned char>(text[p - 1]))) { plain(); continue; }
      if (c == '~' && r != 2) { plain(); continue; }
      if (p + k >= n || text[p + k] == ' ') { plain(); continue; }
      const size_t close = text.find(std::string(k, c), p + k);
      if (close == std::string_view::npos) { plain(); continue; }
      const std::string_view content = text.substr(p + k, close - (p + k));
      // Text with a backtick in it is not taken as emphasis, so the scan goes on and can still
      // style the code span inside.
      if (content.empty() || content.find('`') != std::string_view::npos) { plain(); continue; }
      if (c == '_' && close + k < n && is_alnum(static_cast<unsigned char>(text[close + k]))) { plain(); continue; }
      TextStyle st = color_style(0);
      if (c == '~') st.strikethrough = true;
      else if (k == 1) st.italic = true;
      else if (k == 2) st.bold = true;
      else st.bold = st.italic = true;
      emit(p, p + k, marker_style());
      emit(p + k, close, st);
      emit(close, close + k, marker_style());
      p = close + k;
      continue;
    }
    if (c == '[' || (c == '!' && p + 1 < n && text[p + 1] == '[')) {
      // b is the bracket itself, one further on for an image. "[a](b)" gives a marker at 0 to 1,
      // the link text at 1 to 2 and the target with its brackets at 2 to 6.
      const size_t b = c == '[' ? p : p + 1;
      const size_t d = text.find("](", b);
      const size_t e = d == std::string_view::npos ? d : text.find(')', d + 2);
      if (e == std::string_view::npos) {
        ++p;
        continue;
      }
      emit(p, b + 1, marker_style());
      TextStyle link = color_style(3);
      link.underline = true;
      emit(b + 1, d, link);
      emit(d, e + 1, color_style(2));
      p = e + 1;
      continue;
    }
    if (c == '|') {
      emit(p, p + 1, marker_style());
      ++p;
      continue;
    }
    ++p;
  }
  // Empty link texts give empty runs; they carry nothing.
  std::erase_if(out, [](const StyledRun& r) { return r.start >= r.end; });
  return out;
}

std::vector<StyledRun> highlight_source_line(std::string_view line, SourceLineKind kind) {
  const uint64_t len = line.size();
  auto whole = [&](uint8_t tag) {
    TextStyle st = color_style(tag);
    st.document_font = true;
    return len == 0 ? std::vector<StyledRun>{} : std::vector<StyledRun>{run(0, len, st)};
  };
  switch (kind) {
    case SourceLineKind::Fence: return whole(kMarker);
    case SourceLineKind::DisplayMath: return whole(20);
    case SourceLineKind::FrontMatter: return whole(2);
    case SourceLineKind::Code: return {};  // coloured in groups through highlight_code
    case SourceLineKind::Markdown: break;
  }
  std::vector<StyledRun> out;
  const size_t lead = white_space::leading_bytes(line);
  if (const blocks::AtxHeading h = blocks::atx_heading_marker(line); h.is_heading) {
    const uint64_t marker_end = lead + h.hashes;
    out.push_back(run(0, marker_end, marker_style()));
    TextStyle heading = color_style(1);
    heading.bold = true;
    uint64_t at = marker_end;
    // Fills the gaps between the inline runs with the heading style, so the line is covered to its
    // end. "## Hi *x*" gives the marker 0 to 2, heading text 2 to 6, a marker, the italic 7 to 8
    // and a marker.
    for (StyledRun r : inline_spans(line.substr(marker_end), marker_end)) {
      if (r.start > at) out.push_back(run(at, r.start, heading));
      r.style.bold = true;
      // Tag 0 is what emphasis gets in inline_spans; it takes the heading's colour, while code,
      // links and markers keep theirs.
      if (r.style.color.tag == 0) r.style.color.tag = 1;
      out.push_back(r);
      at = r.end;
    }
    if (at < len) out.push_back(run(at, len, heading));
    return out;
  }
  size_t q = lead;
  TextStyle list = color_style(20);
  // Takes any number of quote marks and then at most one list marker with its task box; what is
  // left goes to the inline scan.
  while (q < len) {
    if (line[q] == '>') {
      out.push_back(run(q, q + 1, marker_style()));
      q += 1;
      q += white_space::leading_bytes(line.substr(q));
      continue;
    }
    size_t marker_end = 0;
    if ((line[q] == '*' || line[q] == '+' || line[q] == '-') && q + 1 < len && line[q + 1] == ' ') {
      marker_end = q + 2;
    } else {
      // Reads up to ten digits so that a number of ten or more is noticed and refused, as a list
      // number has one to nine.
      size_t d = q;
      while (d < len && d - q < 10 && line[d] >= '0' && line[d] <= '9') ++d;
      const size_t digits = d - q;
      if (digits >= 1 && digits <= 9 && d + 1 < len && (line[d] == '.' || line[d] == ')') && line[d + 1] == ' ') {
        marker_end = d + 2;
      }
    }
    if (marker_end == 0) break;
    out.push_back(run(q, marker_end, list));
    q = marker_end;
    const std::string_view next = line.substr(q, 4);
    if (next == "[ ] " || next == "[x] " || next == "[X] ") {
      // The box run leaves out the space after it, but q passes it: in "- [x] done" the list
      // marker is 0 to 2, the box 2 to 5, and the rest starts at 6.
      out.push_back(run(q, q + 3, list));
      q += 4;
    }
    break;
  }
  const std::string_view rest = line.substr(q);
  // Tested after the prefixes are taken off, so a delimiter row inside a quote is found too.
  if (blocks::is_table_delimiter_row(rest)) {
    out.push_back(run(q, len, marker_style()));
    return out;
  }
  for (const StyledRun& r : inline_spans(rest, q)) out.push_back(r);
  return out;
}

namespace test_hooks {

uint64_t highlight_count() { return t_highlight_count; }

CacheState cache_state() {
  const HighlightCache& c = thread_cache();
  return CacheState{c.entries.size(), c.total_cost};
}

void clear_cache() {
  HighlightCache& c = thread_cache();
  c.entries.clear();
  c.total_cost = 0;
}

// Applies to this thread's later parses only; results already cached are returned unchanged until
// clear_cache is called.
void set_limits(const ge::Limits& limits) { t_limits = limits; }

}  // namespace test_hooks

}  // namespace kova::highlight
