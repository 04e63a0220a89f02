// Inline pass: the CommonMark reference algorithm (delimiter stack with
// per-kind openers-bottom, bracket stack with inactive/bracket-after rules),
// over one leaf's InlineInput. Items form a linked list so that emphasis and
// link matches insert start/end events in place.
#include <algorithm>
#include <array>
#include <cstring>

#include "delimiters.h"
#include "parser_impl.h"

namespace kova::markdown_parser {

using namespace detail;

namespace {

// Parses one leaf's inline text in a forward pass and emits events. InlineParser::run dispatches
// on bytes marked in the special table, and the parse functions append items standing for buffer
// ranges, decoded text or events. Delimiter runs and open brackets also go on stacks, so a later
// match can insert events among earlier items. process_emphasis runs at each bracket link match
// and once at the end; then finish merges text and maps buffer offsets to source offsets. Working
// storage sits in InlineState and is reused between leaves. Separately,
// extract_reference_definitions registers the definitions that open a paragraph and returns where
// they stop.
constexpr std::size_t kMaxLabel = 999;

// Bytes of a link destination without angle brackets that need no check:
// not a backslash, a parenthesis, a control character or a space.
constexpr std::array<bool, 256> kPlainDestination = [] {
  std::array<bool, 256> t{};
  // Starting at 0x21 leaves control characters and the space false. Bytes from 0x80 up are true,
  // so UTF-8 text passes without a check.
  for (int c = 0x21; c < 256; ++c) t[c] = c != '\\' && c != '(' && c != ')' && c != 0x7F;
  return t;
}();

// A node of the output list, covering the buffer bytes from b up to e. Links are indexes rather
// than pointers because the vector that holds the nodes grows during parsing. An item may shrink
// to an empty range, which finish skips.
struct Item {
  uint32_t b = 0, e = 0;
  int32_t prev = -1, next = -1;
  int32_t ev = -1;       // index into events, -1 for text
  bool fixed = false;    // delimiter run or bracket text: never merged
  bool decoded = false;  // `text` replaces the buffer bytes
  std::string_view text;
};

// One run of delimiter characters on the stack. The count field falls as matches use characters
// up, while orig keeps the first length, which the matching rules go by. The prev link leads
// towards the bottom of the stack, next towards the top.
struct Delim {
  int32_t item;
  char ch;
  uint32_t count;
  uint32_t orig;
  bool can_open, can_close;
  int32_t prev, next;
};

// An open bracket waiting for its closer. The prev_delim field is the top of the delimiter stack
// when the bracket was opened, so the delimiters above it are those inside the brackets.
// bracket_after is set once another bracket opens later, which rules out using the text between as
// a reference label.
struct Bracket {
  int32_t item;
  int32_t prev_delim;
  uint32_t pos;  // buffer offset of '[' (or of '!' for images)
  bool image;
  bool bracket_after;
  int32_t prev;
};

// Positions of runs of one character, grouped by run length, consumed in
// increasing order: finds the next closing run of a given length in
// amortised constant time.
class RunIndex {
 public:
  void build(std::string_view s, char ch, std::size_t from) {
    built_ = true;
    // Only the lengths the last leaf used need clearing.
    for (uint64_t m = used_; m; m &= m - 1) {
      int len = __builtin_ctzll(m);
      small_[len].clear();
      cursor_[len] = 0;
    }
    used_ = 0;
    large_.clear();
    for (std::size_t i = from; i < s.size();) {
      const void* p = std::memchr(s.data() + i, ch, s.size() - i);
      if (!p) break;
      std::size_t k = std::size_t(static_cast<const char*>(p) - s.data());
      std::size_t j = k;
      while (j < s.size() && s[j] == ch) ++j;
      std::size_t len = j - k;
      // Lengths up to 63 have their own list and one bit each in the 64-bit used_ mask; longer
      // runs share large_.
      if (len < kSmall) {
        small_[len].push_back(static_cast<uint32_t>(k));
        used_ |= uint64_t(1) << len;
      }
      else large_.push_back({static_cast<uint32_t>(len), static_cast<uint32_t>(k)});
      i = j;
    }
    // Just the lists filled this time can have grown, so adding their change in capacity keeps
    // held_ right without visiting all 64.
    for (uint64_t m = used_; m; m &= m - 1) {
      const int len = __builtin_ctzll(m);
      held_ += (small_[len].capacity() - small_held_[len]) * sizeof(uint32_t);
      small_held_[len] = small_[len].capacity();
    }
  }
  bool built() const { return built_; }
  // Marks the index stale without touching the lists; the next build clears what was used.
  void reset() { built_ = false; }
  std::size_t retained_bytes() const { return held_ + large_.capacity() * sizeof(large_[0]); }
  // First run of exactly `len` starting at or after `from`.
  std::size_t next(std::size_t len, std::size_t from) {
    if (len < kSmall) {
      auto& v = small_[len];
      // The cursor moves forward and never back, so for a given length the calls must come with a
      // from that does not decrease, or earlier runs are missed.
      std::size_t& c = cursor_[len];
      while (c < v.size() && v[c] < from) ++c;
      return c < v.size() ? v[c] : npos;
    }
    // A plain walk is enough here: each entry stands for at least 64 characters, so the list is
    // short against the text.
    for (auto [l, p] : large_) {
      if (l == len && p >= from) return p;
    }
    return npos;
  }

 private:
  static constexpr std::size_t kSmall = 64;
  std::vector<uint32_t> small_[kSmall];
  std::size_t cursor_[kSmall] = {};
  std::vector<std::pair<uint32_t, uint32_t>> large_;
  std::size_t small_held_[kSmall] = {};  // capacity of each small_ vector
  std::size_t held_ = 0;                 // bytes of them all
  uint64_t used_ = 0;
  bool built_ = false;
};

}  // namespace

// Storage and tables that outlive one leaf, so that parsing many small leaves does not allocate
// anew for each. It belongs to one InlineParser at a time, because the parser works directly in
// these vectors.
struct InlineState {
  // For the parser's extensions; a state kept from another parser is set up again.
  void configure(const Parser::Impl& p) {
    if (configured && configured_for == p.ext) return;
    configured = true;
    configured_for = p.ext;
    // Cleared first, since a state set up for other extensions may have marked bytes that are
    // ordinary text now.
    std::fill(std::begin(special), std::end(special), false);
    for (char c : std::string_view("\n\\`*_[]!<&")) special[static_cast<unsigned char>(c)] = true;
    // One marker serves two extensions; parse_delims later decides by run length which of them
    // applies.
    if (p.on(Extension::strikethrough) || p.on(Extension::subscript)) special[static_cast<unsigned char>('~')] = true;
    if (p.on(Extension::superscript)) special[static_cast<unsigned char>('^')] = true;
    if (p.on(Extension::math)) special[static_cast<unsigned char>('$')] = true;
  }
  // Counts capacity, not size, because cleared vectors still hold their memory. keep_inline_state
  // compares the sum with its limit.
  std::size_t retained_bytes() const {
    std::size_t n = key.capacity() + items.capacity() * sizeof(Item) + events.capacity() * sizeof(Event) +
                    delims.capacity() * sizeof(Delim) + brackets.capacity() * sizeof(Bracket) +
                    backticks.retained_bytes();
    for (const auto& v : math_closers) n += v.capacity() * sizeof(uint32_t);
    return n;
  }
  bool special[256] = {};  // bytes that may start an inline construct
  // Needed beside configured_for, whose initial value is also a valid setting: without the flag, a
  // fresh state for a parser with no extensions would pass as set up and keep an empty table.
  bool configured = false;
  Extension configured_for = Extension::none;
  std::string key;         // normalised label being looked up
  std::vector<Item> items;
  std::vector<Event> events;
  std::vector<Delim> delims;
  std::vector<Bracket> brackets;
  RunIndex backticks;
  // Indexed by run length, so slot 0 stays empty.
  std::vector<uint32_t> math_closers[3];  // valid closing dollar runs of length 1 and 2
  std::size_t math_cursor[3] = {};
  bool math_built = false;
};

namespace {

class InlineParser {
 public:
  // Empties the shared vectors but keeps their capacity, and marks both closer indexes as not
  // built, since their offsets refer to the previous leaf's buffer.
  InlineParser(Parser::Impl& p, InlineState& st, const InlineInput& in)
      : P(p), st_(st), in_(in), s_(in.buf), items_(st.items), evs_(st.events), delims_(st.delims),
        brackets_(st.brackets) {
    items_.clear();
    evs_.clear();
    delims_.clear();
    brackets_.clear();
    st_.backticks.reset();
    st_.math_built = false;
    for (auto& v : st_.math_closers) v.clear();
    std::fill(std::begin(st_.math_cursor), std::end(st_.math_cursor), 0);
  }

  void run(std::vector<Event>& out);

 private:
  Parser::Impl& P;
  InlineState& st_;
  const InlineInput& in_;
  std::string_view s_;
  std::vector<Item>& items_;
  std::vector<Event>& evs_;
  std::vector<Delim>& delims_;
  std::vector<Bracket>& brackets_;
  int32_t head_ = -1, tail_ = -1;
  int32_t delim_top_ = -1;
  int32_t bracket_top_ = -1;
  int32_t link_floor_ = 0;  // link openers below this index are inactive (a link closed after them)
  std::size_t pos_ = 0;
  const bool* special_ = st_.special;
  ForwardFinder comment_end_{"-->"};
  ForwardFinder pi_end_{"?>"};
  ForwardFinder cdata_end_{"]]>"};
  ForwardFinder decl_end_{">"};
  // Where a scan for each kind of title closer ran to the end of the buffer in vain. A later start
  // of that kind cannot succeed either, so link_title refuses it at once and many unclosed titles
  // do not each rescan the rest.
  std::size_t title_fail_[3] = {npos, npos, npos};

  // ---- items ----
  int32_t append(Item it) {
    auto idx = static_cast<int32_t>(items_.size());
    it.prev = tail_;
    it.next = -1;
    items_.push_back(it);
    if (tail_ >= 0) items_[tail_].next = idx;
    else head_ = idx;
    tail_ = idx;
    return idx;
  }
  // An index of -1 for at inserts before the first item. Growing the vector may move the items, so
  // references to them do not survive this call, while indexes do.
  int32_t insert_after(int32_t at, Item it) {
    auto idx = static_cast<int32_t>(items_.size());
    it.prev = at;
    it.next = at >= 0 ? items_[at].next : head_;
    items_.push_back(it);
    if (it.next >= 0) items_[it.next].prev = idx;
    else tail_ = idx;
    if (at >= 0) items_[at].next = idx;
    else head_ = idx;
    return idx;
  }
  void add_text(std::size_t b, std::size_t e) {
    if (b >= e) return;
    if (tail_ >= 0) {
      Item& t = items_[tail_];
      // Only plain text that ends exactly where the new range begins is extended. Fixed items must
      // keep their own bounds, because a later match trims them or turns them into an event.
      if (t.ev < 0 && !t.fixed && !t.decoded && t.e == b) {
        t.e = static_cast<uint32_t>(e);
        return;
      }
    }
    Item it;
    it.b = static_cast<uint32_t>(b);
    it.e = static_cast<uint32_t>(e);
    append(it);
  }
  // The range still covers the source spelling, for positions, while text is what the reader sees.
  void add_decoded(std::size_t b, std::size_t e, std::string_view text) {
    Item it;
    it.b = static_cast<uint32_t>(b);
    it.e = static_cast<uint32_t>(e);
    it.decoded = true;
    it.text = text;
    append(it);
  }
  int32_t add_event(Event ev, std::size_t b, std::size_t e) { return append(event_item(ev, b, e)); }
  // Stores buffer offsets in the event's start and end for now; finish turns them into source
  // offsets.
  Item event_item(Event ev, std::size_t b, std::size_t e) {
    ev.start = b;
    ev.end = e;
    auto k = static_cast<int32_t>(evs_.size());
    evs_.push_back(ev);
    Item it;
    it.b = static_cast<uint32_t>(b);
    it.e = static_cast<uint32_t>(e);
    it.ev = k;
    return it;
  }

  // A view of buffer bytes that outlives the buffer.
  std::string_view keep(std::size_t b, std::size_t e) {
    if (b >= e) return {};
    // A range that lies unbroken in the source can be viewed there without a copy; otherwise the
    // bytes go into the arena, since the buffer does not last as long as the events.
    if (in_.is_view(b, e)) return P.src.substr(in_.src_start(b), e - b);
    return P.arena.store(std::string(s_.substr(b, e - b)));
  }
  // Decoded (escapes and entities) version of buffer bytes.
  std::string_view keep_unescaped(std::size_t b, std::size_t e) {
    std::string_view raw = s_.substr(b, e - b);
    // Text without escapes or entities takes the cheaper path, which may need no allocation.
    if (!needs_unescape(raw)) return keep(b, e);
    std::string& out = P.arena.fresh();
    unescape_into(raw, out);
    return out;
  }

  // Returns a null character past the end, so callers can look ahead without a bounds test. A null
  // in the text looks the same, so where that matters the caller checks the size too.
  char peek(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }

  // ---- constructs ----
  void parse_newline();
  void parse_backslash();
  void parse_backticks();
  void parse_delims(char c);
  void parse_open_bracket(bool image);
  void parse_close_bracket();
  bool parse_angle();
  void parse_entity();
  bool parse_math();
  bool parse_wiki(bool image);

  void process_emphasis(int32_t stack_bottom);
  // Unlinks the run from the stack but leaves its slot in the vector, so other indexes stay valid.
  // Its item is untouched, and whatever characters it still covers come out as text.
  void remove_delim(int32_t d) {
    Delim& x = delims_[d];
    if (x.prev >= 0) delims_[x.prev].next = x.next;
    if (x.next >= 0) delims_[x.next].prev = x.prev;
    else delim_top_ = x.prev;
  }

  void skip_spaces() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }
  // Crosses at most one line ending, with spaces and tabs on both sides of it. The result is
  // always true; callers compare pos_ when they need to know whether anything was skipped.
  bool spnl() {
    skip_spaces();
    if (peek(pos_) == '\n') {
      ++pos_;
      skip_spaces();
    }
    return true;
  }
  std::size_t link_label(std::size_t at) const;
  bool link_destination(std::size_t& b, std::size_t& e, bool& angle);
  bool link_title(std::size_t& b, std::size_t& e);

  void finish(std::vector<Event>& out);
};

void InlineParser::run(std::vector<Event>& out) {
  const std::size_t n = s_.size();
  while (pos_ < n) {
    auto c = static_cast<unsigned char>(s_[pos_]);
    if (!special_[c]) {
      std::size_t k = pos_ + 1;
      // Plain bytes are tested four at a time with one branch for the group; the bound k + 4 <= n
      // keeps the reads inside the buffer.
      const auto* u = reinterpret_cast<const unsigned char*>(s_.data());
      while (k + 4 <= n && !(special_[u[k]] | special_[u[k + 1]] | special_[u[k + 2]] | special_[u[k + 3]])) k += 4;
      while (k < n && !special_[u[k]]) ++k;
      add_text(pos_, k);
      pos_ = k;
      continue;
    }
    switch (c) {
      case '\n': parse_newline(); break;
      case '\\': parse_backslash(); break;
      case '`': parse_backticks(); break;
      case '*':
      case '_':
      case '~':
      case '^':
        parse_delims(static_cast<char>(c));
        break;
      case '[':
        // Wiki links go first, as the normal path would take the two brackets as separate openers.
        // A failed attempt leaves pos_ alone, so the bracket can still be parsed the usual way.
        if (P.on(Extension::wikilinks) && parse_wiki(false)) break;
        parse_open_bracket(false);
        break;
      case '!':
        if (peek(pos_ + 1) == '[') {
          if (P.on(Extension::wikilinks) && parse_wiki(true)) break;
          parse_open_bracket(true);
        } else {
          add_text(pos_, pos_ + 1);
          ++pos_;
        }
        break;
      case ']': parse_close_bracket(); break;
      case '<':
        if (!parse_angle()) {
          add_text(pos_, pos_ + 1);
          ++pos_;
        }
        break;
      case '&': parse_entity(); break;
      case '$':
        if (!parse_math()) {
          // The whole run becomes text at once; stepping by one character would let the tail of a
          // long run be tried as a shorter opener.
          std::size_t k = pos_;
          while (k < n && s_[k] == '$') ++k;
          add_text(pos_, k);
          pos_ = k;
        }
        break;
      default:
        add_text(pos_, pos_ + 1);
        ++pos_;
    }
  }
  // With -1 as the bottom the whole remaining stack is matched. This must come before finish,
  // which reads the item list in its final order.
  process_emphasis(-1);
  finish(out);
}

void InlineParser::parse_newline() {
  std::size_t nl = pos_;
  ++pos_;
  std::size_t spaces = 0;
  if (tail_ >= 0) {
    Item& t = items_[tail_];
    // Spaces are taken back from the text item that ends right at the line break, and never beyond
    // its start. For "a", two spaces and a newline at offset 3, the item shrinks from 0-3 to 0-1
    // and a hard break covers 1-4. A single space is dropped as well, but gives a soft break that
    // covers just the newline.
    if (t.ev < 0 && !t.decoded && t.e == nl) {
      while (spaces < t.e - t.b && s_[nl - 1 - spaces] == ' ') ++spaces;
      t.e -= static_cast<uint32_t>(spaces);
    }
  }
  Event ev = blank_event();
  ev.kind = spaces >= 2 ? EventKind::hard_break : EventKind::soft_break;
  add_event(ev, spaces >= 2 ? nl - spaces : nl, nl + 1);
  // Indentation of the next line is not part of the text.
  skip_spaces();
}

void InlineParser::parse_backslash() {
  std::size_t at = pos_;
  char next = peek(at + 1);
  if (next == '\n') {
    Event ev = blank_event();
    ev.kind = EventKind::hard_break;
    add_event(ev, at, at + 2);
    pos_ = at + 2;
    skip_spaces();
  } else if (at + 1 < s_.size() && is_ascii_punct(next)) {
    // The item shows one character but spans two, so it cannot be joined to the plain text around
    // it. Moving past both bytes also keeps an escaped marker from starting a construct.
    add_decoded(at, at + 2, keep(at + 1, at + 2));
    pos_ = at + 2;
  } else {
    // Just the backslash is consumed, so the byte after it is still parsed on its own.
    add_text(at, at + 1);
    pos_ = at + 1;
  }
}

void InlineParser::parse_backticks() {
  std::size_t start = pos_;
  std::size_t k = pos_;
  while (k < s_.size() && s_[k] == '`') ++k;
  std::size_t len = k - start;
  // The closer is nearly always one of the next few runs; past those the
  // index of runs keeps many unmatched openers linear.
  std::size_t close = npos;
  bool found = false;
  for (std::size_t at = k, tries = 0; tries < 4; ++tries) {
    const void* p = std::memchr(s_.data() + at, '`', s_.size() - at);
    if (!p) {
      // Settles the search with close still at npos, so the index is not built for a run that has
      // nothing after it.
      found = true;  // no run at all after this one
      break;
    }
    std::size_t r = std::size_t(static_cast<const char*>(p) - s_.data());
    std::size_t re = r;
    while (re < s_.size() && s_[re] == '`') ++re;
    if (re - r == len) {
      // The run must have exactly the opener's length; a longer or shorter one is content and the
      // search goes on behind it.
      close = r;
      found = true;
      break;
    }
    at = re;
  }
  if (!found) {
    // Building from this opener is enough, because the main loop moves forward and later openers
    // look for closers further on.
    if (!st_.backticks.built()) st_.backticks.build(s_, '`', start);
    close = st_.backticks.next(len, k);
  }
  if (close == npos) {
    // The complete run turns into text, so its tail is not tried again as a shorter opener.
    add_text(start, k);
    pos_ = k;
    return;
  }
  std::size_t cb = k, ce = close;
  // content: line endings become spaces; one surrounding space is stripped
  bool has_nl = std::memchr(s_.data() + cb, '\n', ce - cb) != nullptr;
  std::string_view content;
  bool all_space = true;
  for (std::size_t i = cb; i < ce; ++i) {
    if (s_[i] != ' ' && s_[i] != '\n') {
      all_space = false;
      break;
    }
  }
  std::size_t ib = cb, ie = ce;
  // One space goes from each side, and a line ending counts as a space. This lets code begin or
  // end with a backtick: content of space, backtick, a, backtick, space loses just the outer two
  // bytes. Content made up of spaces alone is kept whole.
  if (!all_space && ie - ib >= 2 && (s_[ib] == ' ' || s_[ib] == '\n') && (s_[ie - 1] == ' ' || s_[ie - 1] == '\n')) {
    ++ib;
    --ie;
  }
  if (!has_nl) {
    content = keep(ib, ie);
  } else {
    // Replacing line endings changes the bytes, so a view of the source will not do and the text
    // is built in the arena.
    std::string& out = P.arena.fresh();
    out.assign(s_.substr(ib, ie - ib));
    std::replace(out.begin(), out.end(), '\n', ' ');
    content = out;
  }
  Event ev = blank_event();
  ev.kind = EventKind::code;
  ev.text = content;
  add_event(ev, start, close + len);
  pos_ = close + len;
}

bool InlineParser::parse_math() {
  std::size_t start = pos_;
  std::size_t k = pos_;
  while (k < s_.size() && s_[k] == '$') ++k;
  std::size_t len = k - start;
  if (len > 2) return false;
  // Closers for both lengths are collected once per leaf, at the first run that could open math.
  // Later calls move their cursors through the lists, so many unmatched dollars do not each scan
  // the rest.
  if (!st_.math_built) {
    st_.math_built = true;
    for (std::size_t i = start; i < s_.size();) {
      const void* p = std::memchr(s_.data() + i, '$', s_.size() - i);
      if (!p) break;
      std::size_t a = std::size_t(static_cast<const char*>(p) - s_.data());
      std::size_t b = a;
      while (b < s_.size() && s_[b] == '$') ++b;
      std::size_t l = b - a;
      bool escaped = a > 0 && s_[a - 1] == '\\';
      if (l <= 2 && !escaped) {
        bool ok = true;
        // A single dollar closes only after a non-space and not before a digit, which keeps prices
        // as text: in "$5 and $6" the second dollar follows a space and does not qualify.
        if (l == 1) ok = a > 0 && !is_md_whitespace(s_[a - 1]) && !is_ascii_digit(peek(b));
        if (ok) st_.math_closers[l].push_back(static_cast<uint32_t>(a));
      }
      i = b;
    }
  }
  if (len == 1) {
    char next = peek(k);
    // A single dollar must also have a non-space right after it to open.
    if (next == '\0' || is_md_whitespace(next)) return false;
  }
  auto& v = st_.math_closers[len];
  // The list also holds runs before the body, the opener itself included, and the cursor skips
  // them. It need not go back, since later openers lie further on.
  std::size_t& c = st_.math_cursor[len];
  while (c < v.size() && v[c] < k + (len == 1 ? 1 : 0)) ++c;
  if (c >= v.size()) return false;
  std::size_t close = v[c];
  if (len == 2 && close == k) {
    // empty display math: look for a later closer
    std::size_t c2 = c + 1;
    if (c2 >= v.size()) return false;
    close = v[c2];
  }
  std::string_view body = keep(k, close);
  Event ev = blank_event();
  ev.kind = len == 2 ? EventKind::display_math : EventKind::inline_math;
  ev.text = body;
  add_event(ev, start, close + len);
  pos_ = close + len;
  return true;
}

void InlineParser::parse_delims(char c) {
  std::size_t start = pos_;
  std::size_t k = pos_;
  while (k < s_.size() && s_[k] == c) ++k;
  std::size_t count = k - start;
  pos_ = k;
  bool usable = true;
  if (c == '~') {
    // A single tilde works with either extension, a double one only with strikethrough, and longer
    // runs are text.
    bool sub = P.on(Extension::subscript);
    bool strike = P.on(Extension::strikethrough);
    usable = (count == 1 && (sub || strike)) || (count == 2 && strike);
  } else if (c == '^') {
    usable = count == 1;
  }
  // The start and the end of the buffer count as a line ending, so a run at the edge is treated as
  // next to white space.
  uint32_t before = start == 0 ? '\n' : decode_utf8_before(s_, start);
  uint32_t after = '\n';
  if (k < s_.size()) {
    std::size_t l = 0;
    after = decode_utf8(s_, k, &l);
  }
  const Flanking flanking = delimiter_flanking(before, after);
  const bool left = flanking.left, right = flanking.right;
  const bool before_punct = flanking.before_punct, after_punct = flanking.after_punct;
  bool can_open, can_close;
  // Underscores are stricter than the other markers: a run that is flanking on both sides needs
  // punctuation next to it. The one in snake_case can neither open nor close.
  if (c == '_') {
    can_open = left && (!right || before_punct);
    can_close = right && (!left || after_punct);
  } else {
    can_open = left;
    can_close = right;
  }
  Item it;
  it.b = static_cast<uint32_t>(start);
  it.e = static_cast<uint32_t>(k);
  // The run keeps an item of its own, since process_emphasis cuts characters off its ends.
  it.fixed = true;
  int32_t idx = append(it);
  if (!usable || !(can_open || can_close)) {
    // A run that can take no part in matching is ordinary text, and following text may be joined
    // to it.
    items_[idx].fixed = false;
    return;
  }
  Delim d{idx, c, static_cast<uint32_t>(count), static_cast<uint32_t>(count), can_open, can_close, delim_top_, -1};
  auto di = static_cast<int32_t>(delims_.size());
  delims_.push_back(d);
  if (delim_top_ >= 0) delims_[delim_top_].next = di;
  delim_top_ = di;
}

// Pairs closers with openers above stack_bottom, which itself is left alone; -1 means the whole
// stack. It goes from the lowest closer upwards and looks back from each for the nearest fitting
// opener, so inner pairs are found first. At the end nothing above the bottom remains on the
// stack, and unused characters stay behind as text.
void InlineParser::process_emphasis(int32_t stack_bottom) {
  // openers_bottom per kind: '*' 0-5, '_' 6-11, '~' x1 12, '~' x2 13, '^' 14
  int32_t openers_bottom[15];
  std::fill(std::begin(openers_bottom), std::end(openers_bottom), stack_bottom);
  // find first closer above stack_bottom
  int32_t closer = delim_top_ == stack_bottom ? -1 : delim_top_;
  while (closer >= 0 && delims_[closer].prev != stack_bottom) closer = delims_[closer].prev;
  while (closer >= 0) {
    Delim& cl = delims_[closer];
    if (!cl.can_close) {
      closer = cl.next;
      continue;
    }
    char cc = cl.ch;
    bool emph = cc == '*' || cc == '_';
    int kind;
    // Closers that reject the same openers share a slot, which depends on whether they can also
    // open and on their length modulo 3. A star run of 4 that cannot open uses slot 1; an
    // underscore run of 2 that can open uses 6 + 3 + 2 = 11.
    if (cc == '*') kind = (cl.can_open ? 3 : 0) + int(cl.orig % 3);
    else if (cc == '_') kind = 6 + (cl.can_open ? 3 : 0) + int(cl.orig % 3);
    else if (cc == '~') kind = cl.orig == 1 ? 12 : 13;
    else kind = 14;
    int32_t opener = cl.prev;
    bool found = false;
    while (opener >= 0 && opener != stack_bottom && opener != openers_bottom[kind]) {
      const Delim& op = delims_[opener];
      if (op.ch == cc && op.can_open) {
        if (emph) {
          // The rule of three: if either run can both open and close, lengths adding up to a
          // multiple of 3 do not match unless both are multiples of 3. An opener of 2 and a closer
          // of 1 that can also open add up to 3 and are refused. Original lengths count here, not
          // what is left.
          bool odd = (cl.can_open || op.can_close) && cl.orig % 3 != 0 && (op.orig + cl.orig) % 3 == 0;
          if (!odd) {
            found = true;
            break;
          }
        } else if (op.orig == cl.orig) {
          found = true;
          break;
        }
      }
      opener = op.prev;
    }
    int32_t old_closer = closer;
    if (found) {
      Delim& op = delims_[opener];
      Delim& cl2 = delims_[closer];
      // Two characters from each side give strong, one gives emphasis; the other markers use up
      // the whole run.
      uint32_t use = emph ? ((cl2.count >= 2 && op.count >= 2) ? 2 : 1) : cl2.count;
      Item& oi = items_[op.item];
      Item& ci = items_[cl2.item];
      // The opener gives up characters at its right end and the closer at its left, so the
      // innermost go first. With three stars, a and three stars, the items cover 0-3 and 4-7. The
      // first round takes two from each and makes strong over 1-6, the second takes one and makes
      // emphasis over 0-7.
      oi.e -= use;
      uint32_t elem_b = oi.e;
      ci.b += use;
      uint32_t elem_e = ci.b;
      op.count -= use;
      cl2.count -= use;
      Tag tag;
      if (cc == '*' || cc == '_') tag = use == 2 ? Tag::strong : Tag::emphasis;
      else if (cc == '^') tag = Tag::superscript;
      else if (P.on(Extension::subscript) && cl2.orig == 1) tag = Tag::subscript;
      else tag = Tag::strikethrough;
      Event ev = blank_event();
      ev.kind = EventKind::start;
      ev.tag = tag;
      // From here on the items are reached by index, as the insertions below may move them and
      // leave oi and ci dangling.
      int32_t op_item = op.item, cl_item = cl2.item;
      // The start goes right after the opener's leftover characters and the end right before the
      // closer's. A second match on the same runs therefore wraps around the first.
      insert_after(op_item, event_item(ev, elem_b, elem_e));
      ev.kind = EventKind::end;
      insert_after(items_[cl_item].prev, event_item(ev, elem_b, elem_e));
      // delimiters between opener and closer become text
      int32_t d = delims_[closer].prev;
      while (d >= 0 && d != opener) {
        int32_t p = delims_[d].prev;
        remove_delim(d);
        d = p;
      }
      delims_[opener].next = closer;
      delims_[closer].prev = opener;
      if (delims_[opener].count == 0) remove_delim(opener);
      // A closer with characters left remains current and looks for another opener in the next
      // round.
      if (delims_[closer].count == 0) {
        int32_t next = delims_[closer].next;
        remove_delim(closer);
        closer = next;
      }
    } else {
      closer = delims_[closer].next;
      // The search found no opener for this kind down to its limit, so later closers of the same
      // kind can stop here. Without this bound, long rows of unmatched runs would be walked again
      // and again.
      openers_bottom[kind] = delims_[old_closer].prev;
      // A run that cannot open is of no use to later closers and would just lengthen their search.
      if (!delims_[old_closer].can_open) remove_delim(old_closer);
    }
  }
  // remove all delimiters above stack_bottom
  while (delim_top_ >= 0 && delim_top_ != stack_bottom) remove_delim(delim_top_);
}

void InlineParser::parse_open_bracket(bool image) {
  std::size_t start = pos_;
  std::size_t len = image ? 2 : 1;
  Item it;
  it.b = static_cast<uint32_t>(start);
  it.e = static_cast<uint32_t>(start + len);
  // The bracket needs an item of its own, because a match turns exactly this item into the start
  // event.
  it.fixed = true;
  int32_t idx = append(it);
  pos_ = start + len;
  // Marking the bracket directly below is enough, since those further down were marked when the
  // ones above them opened.
  if (bracket_top_ >= 0) brackets_[bracket_top_].bracket_after = true;
  Bracket b{idx, delim_top_, static_cast<uint32_t>(start), image, false, bracket_top_};
  bracket_top_ = static_cast<int32_t>(brackets_.size());
  brackets_.push_back(b);
}

// Returns the length of the label with both brackets, or 0 if there is none. "[ab]" gives 4 and
// "[]" gives 2, which the caller tells apart from a label with content. An inner opening bracket
// must be escaped.
std::size_t InlineParser::link_label(std::size_t at) const {
  if (peek(at) != '[') return 0;
  std::size_t i = at + 1;
  std::size_t n = s_.size();
  while (i < n && i - at - 1 <= kMaxLabel) {
    char c = s_[i];
    if (c == '\\' && i + 1 < n && s_[i + 1] != '\n') {
      i += 2;
    } else if (c == '[') {
      return 0;
    } else if (c == ']') {
      if (i - at - 1 > kMaxLabel) return 0;
      return i + 1 - at;
    } else {
      ++i;
    }
  }
  return 0;
}

// On success b and e enclose the destination without angle brackets, and pos_ stands behind it; on
// failure pos_ is unchanged. The text is still escaped.
bool InlineParser::link_destination(std::size_t& b, std::size_t& e, bool& angle) {
  std::size_t n = s_.size();
  angle = false;
  if (peek(pos_) == '<') {
    std::size_t i = pos_ + 1;
    while (i < n) {
      char c = s_[i];
      if (c == '\\' && i + 1 < n && is_ascii_punct(s_[i + 1])) {
        i += 2;
        continue;
      }
      // The form in angle brackets may hold spaces, but no line ending and no second opening
      // bracket.
      if (c == '\n' || c == '<') return false;
      if (c == '>') {
        b = pos_ + 1;
        e = i;
        pos_ = i + 1;
        angle = true;
        return true;
      }
      ++i;
    }
    return false;
  }
  std::size_t start = pos_;
  std::size_t i = pos_;
  int parens = 0;
  while (i < n) {
    // runs of plain bytes go by four at a time
    const auto* u = reinterpret_cast<const unsigned char*>(s_.data());
    while (i + 4 <= n && kPlainDestination[u[i]] && kPlainDestination[u[i + 1]] && kPlainDestination[u[i + 2]] &&
           kPlainDestination[u[i + 3]])
      i += 4;
    while (i < n && kPlainDestination[u[i]]) ++i;
    if (i >= n) break;
    char c = s_[i];
    if (c == '\\' && i + 1 < n && is_ascii_punct(s_[i + 1])) {
      i += 2;
    } else if (c == '(') {
      ++parens;
      // Parentheses may nest 32 deep; a 33rd open one makes the destination invalid.
      if (parens > 32) return false;
      ++i;
    } else if (c == ')') {
      // With none open, this one belongs to the link itself and ends the destination, while
      // balanced pairs such as in foo(bar) are part of it.
      if (parens < 1) break;
      --parens;
      ++i;
    } else if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
      break;
    } else {
      ++i;
    }
  }
  // An empty destination is accepted only straight before the closing parenthesis, as in "[a]()".
  if (i == start && peek(i) != ')') return false;
  if (parens != 0) return false;
  b = start;
  e = i;
  pos_ = i;
  return true;
}

bool InlineParser::link_title(std::size_t& b, std::size_t& e) {
  char open = peek(pos_);
  char close;
  int slot;
  if (open == '"') {
    close = '"';
    slot = 0;
  } else if (open == '\'') {
    close = '\'';
    slot = 1;
  } else if (open == '(') {
    close = ')';
    slot = 2;
  } else {
    return false;
  }
  if (title_fail_[slot] != npos && pos_ >= title_fail_[slot]) return false;
  std::size_t i = pos_ + 1;
  std::size_t n = s_.size();
  while (i < n) {
    char c = s_[i];
    if (c == '\\' && i + 1 < n) {
      i += 2;
      continue;
    }
    if (c == close) {
      b = pos_ + 1;
      e = i;
      pos_ = i + 1;
      return true;
    }
    // Not recorded in title_fail_: the scan stopped early and says nothing about the rest of the
    // buffer.
    if (open == '(' && c == '(') return false;
    ++i;
  }
  title_fail_[slot] = pos_;
  return false;
}

// Resolves the innermost open bracket. It tries a footnote reference, then an inline destination
// in parentheses, then a reference label, and last the caller's resolver. If none fits, the
// bracket is text. Either way the opener is taken off the stack.
void InlineParser::parse_close_bracket() {
  std::size_t start = pos_;
  ++pos_;
  if (bracket_top_ < 0) {
    add_text(start, start + 1);
    return;
  }
  Bracket& opener = brackets_[bracket_top_];
  // An opener below the floor would put a link inside a link, so it is dropped and its closer is
  // text. Images are exempt and may contain links.
  if (!opener.image && bracket_top_ < link_floor_) {
    add_text(start, start + 1);
    bracket_top_ = opener.prev;
    return;
  }
  const bool is_image = opener.image;
  const std::size_t content_b = opener.pos + (is_image ? 2 : 1);

  // footnote reference
  if (!is_image && P.on(Extension::footnotes) && start > content_b + 1 && s_[content_b] == '^' &&
      start - content_b <= kMaxLabel) {
    bool ok = true;
    for (std::size_t i = content_b + 1; i < start; ++i) {
      char c = s_[i];
      if (is_md_whitespace(c) || c == '[' || c == ']') {
        ok = false;
        break;
      }
    }
    if (ok) {
      std::string_view label = s_.substr(content_b + 1, start - content_b - 1);
      // The order matters: the label is normalized into st_.key first, and the lookups after it
      // read that key. With old_footnotes the first test already decides, so a label needs no
      // definition.
      bool defined = P.on(Extension::old_footnotes) ||
                     (normalize_label_into(label, st_.key), P.footnote_labels.count(st_.key) != 0) ||
                     P.outside_footnotes.count(st_.key) != 0 || P.footnote_defined_ahead(st_.key);
      if (defined) {
        int32_t oi = opener.item;
        // drop everything inside the brackets
        while (delim_top_ >= 0 && delim_top_ != opener.prev_delim) remove_delim(delim_top_);
        // Cutting the list here discards the items parsed from the label; the opener's item then
        // becomes the reference event.
        items_[oi].next = -1;
        tail_ = oi;
        Item& it = items_[oi];
        Event ev = blank_event();
        ev.kind = EventKind::footnote_reference;
        ev.text = keep(content_b + 1, start);
        ev.start = opener.pos;
        ev.end = start + 1;
        it.ev = static_cast<int32_t>(evs_.size());
        evs_.push_back(ev);
        it.fixed = false;
        it.b = opener.pos;
        it.e = static_cast<uint32_t>(start + 1);
        bracket_top_ = opener.prev;
        return;
      }
    }
  }

  bool matched = false;
  std::size_t dest_b = 0, dest_e = 0, title_b = 0, title_e = 0;
  bool has_title = false;
  std::string_view dest, title, id;
  LinkForm form = LinkForm::inline_link;
  bool from_resolver = false;
  std::size_t save = pos_;
  if (peek(pos_) == '(') {
    ++pos_;
    spnl();
    bool angle = false;
    if (link_destination(dest_b, dest_e, angle)) {
      std::size_t before_ws = pos_;
      spnl();
      bool ws = pos_ > before_ws;
      // A title counts only when white space separates it from the destination.
      if (ws && link_title(title_b, title_e)) has_title = true;
      spnl();
      if (peek(pos_) == ')') {
        ++pos_;
        matched = true;
        // Decoding waits until the closing parenthesis is seen, so a failed attempt stores nothing
        // in the arena.
        dest = keep_unescaped(dest_b, dest_e);
        if (has_title) title = keep_unescaped(title_b, title_e);
      }
    }
    if (!matched) pos_ = save;
  }
  if (!matched) {
    std::size_t before_label = pos_;
    std::size_t n = link_label(pos_);
    std::size_t lb = 0, le = 0;
    bool have_label = false;
    // A label longer than the two brackets names its own reference, as in "[a][b]". With "[]" or
    // no label after it, the bracketed text is the label instead, unless another bracket opened
    // inside.
    if (n > 2) {
      lb = before_label + 1;
      le = before_label + n - 1;
      have_label = true;
      form = LinkForm::full_reference;
      pos_ = before_label + n;
    } else if (!opener.bracket_after) {
      lb = content_b;
      le = start;
      have_label = le - lb <= kMaxLabel;
      form = n == 2 ? LinkForm::collapsed_reference : LinkForm::shortcut_reference;
      pos_ = n == 2 ? before_label + 2 : save;
    }
    if (n == 0) pos_ = save;
    if (have_label) {
      std::string& key = st_.key;
      normalize_label_into(s_.substr(lb, le - lb), key);
      if (!key.empty()) {
        auto it = P.refmap.find(key);
        // Definitions already registered are looked up first; definition_ahead is asked just when
        // the label is not among them.
        const ReferenceDefinition* d = it != P.refmap.end() ? &P.refdefs[it->second] : P.definition_ahead(key);
        if (d) {
          dest = d->destination;
          title = d->title;
          has_title = d->has_title;
          matched = true;
          id = keep(lb, le);
        } else if (P.resolver) {
          BrokenLink bl;
          bl.reference = keep(lb, le);
          bl.start = in_.src_start(opener.pos);
          bl.end = in_.src_end(pos_);
          bl.form = form;
          // The resolver runs only for labels without a definition, and an empty answer leaves the
          // brackets as text.
          if (auto r = P.resolver(bl)) {
            // The returned strings end with this block while the event keeps views, so they move
            // into the arena.
            dest = P.arena.store(std::move(r->destination));
            title = P.arena.store(std::move(r->title));
            has_title = !title.empty();
            matched = true;
            from_resolver = true;
            id = bl.reference;
          }
        }
      }
    }
  }
  if (!matched) {
    bracket_top_ = opener.prev;
    // Goes back to right behind the bracket, so a label tried in vain is parsed again as ordinary
    // brackets.
    pos_ = start + 1;
    add_text(start, start + 1);
    return;
  }
  Event ev = blank_event();
  ev.kind = EventKind::start;
  ev.tag = is_image ? Tag::image : Tag::link;
  ev.link_form = form;
  ev.destination = dest;
  ev.title = title;
  ev.id = id;
  ev.flag = from_resolver;
  std::size_t elem_b = opener.pos, elem_e = pos_;
  int32_t oi = opener.item;
  int32_t bottom = opener.prev_delim;
  // Emphasis inside the link text is settled before the link is closed, and the inner delimiters
  // leave the stack. Otherwise one of them could pair with a run outside and the two elements
  // would overlap.
  process_emphasis(bottom);
  // the opener bracket becomes the start event
  ev.start = elem_b;
  ev.end = elem_e;
  Item& it = items_[oi];
  it.ev = static_cast<int32_t>(evs_.size());
  evs_.push_back(ev);
  it.fixed = false;
  it.b = static_cast<uint32_t>(elem_b);
  it.e = static_cast<uint32_t>(elem_e);
  ev.kind = EventKind::end;
  // Everything after the opener so far belongs to the link text, so the end goes at the tail of
  // the list.
  add_event(ev, elem_b, elem_e);
  int32_t prev = brackets_[bracket_top_].prev;
  bracket_top_ = prev;
  // No link inside a link: every link opener still open goes inactive at once. Openers only
  // ever get later indexes, so one floor does it without walking the stack (a walk per link
  // made rows of "![[]()" quadratic).
  if (!is_image) link_floor_ = static_cast<int32_t>(brackets_.size());
}

// Reads a target and an optional label between double brackets, on one line and without inner
// brackets. It returns false with pos_ unchanged if the form does not fit.
bool InlineParser::parse_wiki(bool image) {
  std::size_t at = pos_ + (image ? 1 : 0);
  if (peek(at + 1) != '[') return false;
  std::size_t i = at + 2;
  std::size_t n = s_.size();
  while (i < n && i - at <= kMaxLabel) {
    char c = s_[i];
    if (c == '[' || c == '\n') return false;
    if (c == ']') break;
    ++i;
  }
  if (i + 1 >= n || s_[i] != ']' || s_[i + 1] != ']' || i == at + 2) return false;
  std::size_t cb = at + 2, ce = i;
  std::size_t pipe = s_.substr(cb, ce - cb).find('|');
  // The first pipe splits target from label. For "[[Page|text]]" the pipe is at 6, so the target
  // is 2-6, the label 7-11 and the whole construct 0-13. Without a pipe the content serves as
  // both, with the spaces around it trimmed for the target alone.
  std::size_t tb = cb, te = pipe == npos ? ce : cb + pipe;
  std::size_t lb = pipe == npos ? cb : cb + pipe + 1, le = ce;
  while (tb < te && s_[tb] == ' ') ++tb;
  while (te > tb && s_[te - 1] == ' ') --te;
  if (tb == te) return false;
  Event ev = blank_event();
  ev.kind = EventKind::start;
  ev.tag = image ? Tag::image : Tag::link;
  ev.link_form = LinkForm::wiki;
  ev.destination = keep(tb, te);
  ev.id = ev.destination;
  std::size_t eb = pos_, ee = i + 2;
  add_event(ev, eb, ee);
  // The label is added as plain text, so markers inside it are not parsed.
  if (lb < le) add_text(lb, le);
  ev.kind = EventKind::end;
  add_event(ev, eb, ee);
  pos_ = ee;
  return true;
}

bool InlineParser::parse_angle() {
  std::size_t at = pos_;
  std::size_t n = s_.size();
  // autolinks
  for (LinkForm form : {LinkForm::autolink, LinkForm::email}) {
    const std::size_t len =
        form == LinkForm::autolink ? scan_uri_autolink(s_, at) : scan_email_autolink(s_, at);
    if (!len) continue;
    Event ev = blank_event();
    ev.kind = EventKind::start;
    ev.tag = Tag::link;
    ev.link_form = form;
    // The scanned length includes both angle brackets, which are left out here. An email
    // destination is the bare address; HtmlWriter adds the scheme.
    ev.destination = keep(at + 1, at + len - 1);
    add_event(ev, at, at + len);
    add_text(at + 1, at + len - 1);
    items_[tail_].fixed = true;
    ev.kind = EventKind::end;
    add_event(ev, at, at + len);
    pos_ = at + len;
    return true;
  }
  // raw HTML
  std::size_t len = 0;
  char c1 = peek(at + 1);
  if (c1 == '!') {
    if (s_.substr(at).starts_with("<!--")) {
      // These two short forms are complete comments. The general search starts after the opening
      // dashes and would run past them to some later terminator.
      if (s_.substr(at).starts_with("<!-->")) len = 5;
      else if (s_.substr(at).starts_with("<!--->")) len = 6;
      else {
        // The terminator's three bytes are part of the markup: in "<!-- a -->" it is found at 7,
        // which gives a length of 10.
        std::size_t e = comment_end_.find(s_, at + 4);
        if (e != npos) len = e + 3 - at;
      }
    } else if (s_.substr(at).starts_with("<![CDATA[")) {
      std::size_t e = cdata_end_.find(s_, at + 9);
      if (e != npos) len = e + 3 - at;
    } else if (is_ascii_alpha(peek(at + 2))) {
      std::size_t e = decl_end_.find(s_, at + 2);
      if (e != npos) len = e + 1 - at;
    }
  } else if (c1 == '?') {
    std::size_t e = pi_end_.find(s_, at + 2);
    if (e != npos) len = e + 2 - at;
  } else if (c1 == '/') {
    len = scan_closing_tag(s_, at);
  } else if (is_ascii_alpha(c1)) {
    len = scan_open_tag(s_, at);
  }
  if (!len || at + len > n) return false;
  Event ev = blank_event();
  ev.kind = EventKind::inline_html;
  ev.text = keep(at, at + len);
  add_event(ev, at, at + len);
  pos_ = at + len;
  return true;
}

void InlineParser::parse_entity() {
  std::string scratch;
  std::string_view out;
  std::size_t len = scan_entity(s_, pos_, out, scratch);
  if (!len) {
    add_text(pos_, pos_ + 1);
    ++pos_;
    return;
  }
  // The scratch string dies with this call, so text decoded into it is moved to longer-lived
  // storage first.
  std::string_view kept = scratch.empty() ? out : P.arena.store(scratch);
  add_decoded(pos_, pos_ + len, kept);
  pos_ += len;
}

// Walks the list from its head and appends the final events to out. Leftover delimiters and
// brackets are text by now, and joining them with their neighbours gives one event instead of
// many.
void InlineParser::finish(std::vector<Event>& out) {
  for (int32_t i = head_; i >= 0;) {
    const Item& it = items_[i];
    // Events are built in place in the output: they are large.
    if (it.ev >= 0) {
      Event& ev = out.emplace_back(evs_[it.ev]);
      std::size_t b = ev.start, e = ev.end;
      ev.start = in_.src_start(b);
      // An empty range gets its start as its end, without asking for the source end of zero bytes.
      ev.end = e > b ? in_.src_end(e) : ev.start;
      i = it.next;
      continue;
    }
    if (it.decoded) {
      if (!it.text.empty()) {
        Event& ev = out.emplace_back(blank_event());
        ev.kind = EventKind::text;
        ev.text = it.text;
        ev.start = in_.src_start(it.b);
        ev.end = in_.src_end(it.e);
      }
      i = it.next;
      continue;
    }
    // merge a run of plain text items that are contiguous in the buffer
    std::size_t b = it.b, e = it.e;
    int32_t j = it.next;
    while (j >= 0) {
      const Item& nx = items_[j];
      if (nx.ev >= 0 || nx.decoded) break;
      // Delimiter items whose characters were all used are empty and must not interrupt a run of
      // text.
      if (nx.b == nx.e) {
        j = nx.next;
        continue;
      }
      // Joins ranges that touch: an unmatched star at 0-1 and a letter at 1-2 become one text over
      // 0-2. If the run has been empty so far, it takes its start from the next item.
      if (nx.b != e && b != e) break;
      if (b == e) b = nx.b;
      e = nx.e;
      j = nx.next;
    }
    if (b < e) {
      Event& ev = out.emplace_back(blank_event());
      ev.kind = EventKind::text;
      ev.text = keep(b, e);
      ev.start = in_.src_start(b);
      ev.end = in_.src_end(e);
    }
    i = j;
  }
}

}  // namespace

// Reference definitions at the start of a paragraph's inline buffer.
std::size_t Parser::Impl::extract_reference_definitions(const InlineInput& in, std::size_t from) {
  // Reads definitions one after another from the given offset and stops at the first text that is
  // not one. The return value is the offset where the remaining paragraph begins, equal to the
  // start if there was none, apart from a skipped line break.
  std::string_view s = in.buf;
  std::size_t pos = from;
  // a definition that ended the buffer earlier ends before this line break
  if (pos > 0 && pos < s.size() && s[pos] == '\n') ++pos;
  for (;;) {
    if (pos >= s.size() || s[pos] != '[') break;
    std::size_t start = pos;
    // label
    std::size_t i = pos + 1;
    std::size_t label_end = npos;
    while (i < s.size() && i - pos - 1 <= kMaxLabel) {
      char c = s[i];
      if (c == '\\' && i + 1 < s.size() && s[i + 1] != '\n') {
        i += 2;
      } else if (c == '[') {
        break;
      } else if (c == ']') {
        label_end = i;
        break;
      } else {
        ++i;
      }
    }
    if (label_end == npos || label_end - pos - 1 > kMaxLabel) break;
    if (label_end + 1 >= s.size() || s[label_end + 1] != ':') break;
    std::string_view raw_label = s.substr(pos + 1, label_end - pos - 1);
    std::string key = normalize_label(raw_label);
    if (key.empty()) break;
    std::size_t p = label_end + 2;
    auto skip_sp = [&](std::size_t q) {
      while (q < s.size() && (s[q] == ' ' || s[q] == '\t')) ++q;
      return q;
    };
    auto spnl = [&](std::size_t q) {
      q = skip_sp(q);
      // Just one line ending may stand between the parts of a definition.
      if (q < s.size() && s[q] == '\n') q = skip_sp(q + 1);
      return q;
    };
    p = spnl(p);
    // destination
    std::size_t db, de;
    if (p < s.size() && s[p] == '<') {
      std::size_t q = p + 1;
      bool ok = false;
      while (q < s.size()) {
        char c = s[q];
        if (c == '\\' && q + 1 < s.size() && is_ascii_punct(s[q + 1])) {
          q += 2;
          continue;
        }
        if (c == '\n' || c == '<') break;
        if (c == '>') {
          ok = true;
          break;
        }
        ++q;
      }
      if (!ok) break;
      db = p + 1;
      de = q;
      p = q + 1;
    } else {
      std::size_t q = p;
      int parens = 0;
      while (q < s.size()) {
        char c = s[q];
        if (c == '\\' && q + 1 < s.size() && is_ascii_punct(s[q + 1])) {
          q += 2;
        } else if (c == '(') {
          if (++parens > 32) break;
          ++q;
        } else if (c == ')') {
          if (parens < 1) break;
          --parens;
          ++q;
        } else if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
          break;
        } else {
          ++q;
        }
      }
      // Unlike in an inline link, an empty destination is invalid here; it has to be written as an
      // empty pair of angle brackets.
      if (q == p || parens != 0) break;
      db = p;
      de = q;
      p = q;
    }
    std::size_t before_title = p;
    std::size_t q = spnl(p);
    std::size_t tb = 0, te = 0;
    bool has_title = false;
    // If nothing separates the quote from the destination, it cannot begin a title.
    if (q != before_title && q < s.size() && (s[q] == '"' || s[q] == '\'' || s[q] == '(')) {
      char open = s[q];
      char close = open == '(' ? ')' : open;
      std::size_t r = q + 1;
      bool ok = false;
      while (r < s.size()) {
        char c = s[r];
        if (c == '\\' && r + 1 < s.size()) {
          r += 2;
          continue;
        }
        if (c == close) {
          ok = true;
          break;
        }
        if (open == '(' && c == '(') break;
        ++r;
      }
      if (ok) {
        tb = q + 1;
        te = r;
        has_title = true;
        q = r + 1;
      }
    }
    // Accepts nothing but spaces and tabs up to the line ending, and sets after to the start of
    // the next line or to the end of the buffer.
    auto at_line_end = [&](std::size_t r, std::size_t* after) {
      r = skip_sp(r);
      if (r >= s.size()) {
        *after = r;
        return true;
      }
      if (s[r] == '\n') {
        *after = r + 1;
        return true;
      }
      return false;
    };
    std::size_t after = 0;
    if (has_title) {
      if (!at_line_end(q, &after)) {
        // Text after the title spoils the title, not always the definition. In "[a]: /u", a
        // newline and then "t" x, the first line ends properly at offset 7, so the definition
        // stands without a title and after is 8. With both on one line the second test fails and
        // there is no definition.
        has_title = false;
        if (!at_line_end(before_title, &after)) break;
      }
    } else if (!at_line_end(before_title, &after)) {
      break;
    }
    // Without registration the definitions are just stepped over, with the same end offset.
    if (!register_definitions) {
      pos = after;
      continue;
    }
    // register (first definition wins for links)
    ReferenceDefinition def;
    auto keep = [&](std::size_t b, std::size_t e, bool unescape) -> std::string_view {
      if (b >= e) return {};
      std::string_view raw = s.substr(b, e - b);
      if (unescape && needs_unescape(raw)) {
        std::string& out = arena.fresh();
        unescape_into(raw, out);
        return out;
      }
      if (in.is_view(b, e)) return src.substr(in.src_start(b), e - b);
      return arena.store(std::string(raw));
    };
    def.label = keep(start + 1, label_end, false);
    def.normalized = key;
    def.destination = keep(db, de, true);
    def.has_title = has_title;
    if (has_title) def.title = keep(tb, te, true);
    def.start = in.src_start(start);
    def.end = in.src_end(after);
    refdefs.push_back(def);
    // emplace leaves an existing key alone, so the first definition keeps serving links, while
    // refdefs also lists the later duplicates.
    refmap.emplace(std::move(key), refdefs.size() - 1);
    pos = after;
  }
  return pos;
}

// InlineState is defined in this file alone, so the delete has to be compiled here, where the type
// is complete.
void InlineStateDeleter::operator()(InlineState* p) const { delete p; }

// Lets a caller drop a state that one unusually large leaf has swollen; up to 256 KiB is worth
// keeping.
bool keep_inline_state(const InlineState& st) { return st.retained_bytes() <= 256 * 1024; }

void Parser::Impl::parse_inlines(const InlineInput& in, std::vector<Event>& out) {
  if (in.buf.empty() || skip_inlines) return;
  // Created at the first leaf with inline content, then shared by the leaves after it.
  if (!inline_state) inline_state.reset(new InlineState());
  // A state may come ready made, so its table is checked against this parser's extensions once
  // before use.
  if (!inline_state_ready) {
    inline_state->configure(*this);
    inline_state_ready = true;
  }
  InlineParser ip(*this, *inline_state, in);
  ip.run(out);
}

}  // namespace kova::markdown_parser
