// Block pass (line by line, open-container stack as in the CommonMark
// reference algorithm) and the walk that turns the block tree into events.
#include <algorithm>
#include <array>
#include <cstring>

#include "parser_impl.h"

namespace kova::markdown_parser {

using namespace detail;

namespace {

// Counted in columns, not bytes: a single tab at column 0 already reaches it. The same value
// decides that a line is indented and says how much of the indentation an indented code block
// strips.
constexpr std::size_t kCodeIndent = 4;

// First bytes of a line's content that may start a block (or turn the
// paragraph before into a heading or a table).
constexpr std::array<bool, 256> kMayStartBlock = [] {
  // incorporate_line consults this table in its shortcut and again in its start loop. A new block
  // start in try_starts must add its first byte here too, or unindented lines that begin with it
  // are taken as plain content and never tried.
  std::array<bool, 256> t{};
  for (char ch : std::string_view("#`~*+_=<>0123456789-|:[")) t[static_cast<unsigned char>(ch)] = true;
  return t;
}();

// Folds ASCII case in s alone, so the prefix must be passed in lower case; an upper-case letter in
// it would never match.
bool iequals_prefix(std::string_view s, std::string_view lower_prefix) {
  if (s.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    if (ascii_lower(s[i]) != lower_prefix[i]) return false;
  }
  return true;
}

// Expects a lower-case needle of at least one byte, since its first byte is read as a quick filter
// before the full comparison.
bool contains_ci(std::string_view hay, std::string_view lower_needle) {
  if (hay.size() < lower_needle.size()) return false;
  for (std::size_t i = 0; i + lower_needle.size() <= hay.size(); ++i) {
    if (ascii_lower(hay[i]) == lower_needle[0] && iequals_prefix(hay.substr(i), lower_needle)) return true;
  }
  return false;
}

// Sorted: looked up by binary search.
constexpr std::string_view kBlockTags[] = {
    "address", "article", "aside", "base", "basefont", "blockquote", "body", "caption", "center", "col",
    "colgroup", "dd", "details", "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure",
    "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hr",
    "html", "iframe", "legend", "li", "link", "main", "menu", "menuitem", "nav", "noframes", "ol",
    "optgroup", "option", "p", "param", "search", "section", "summary", "table", "tbody", "td", "tfoot",
    "th", "thead", "title", "tr", "track", "ul"};

// std::binary_search in html_block_start gives wrong answers on an unsorted list, so a tag
// inserted out of order stops the build here.
static_assert(std::is_sorted(std::begin(kBlockTags), std::end(kBlockTags)));

// HTML block start condition (1..7) for the line text s that begins with '<'; 0 for none.
int html_block_start(std::string_view s, bool can_be_type7) {
  static const char* const kType1[] = {"pre", "script", "style", "textarea"};
  if (s.size() < 2) return 0;
  std::string_view rest = s.substr(1);
  for (const char* name : kType1) {
    std::size_t n = std::strlen(name);
    if (iequals_prefix(rest, name)) {
      // The end of the line counts as a delimiter, which '\0' stands for. So "<pre" alone on a
      // line is type 1, while "<prefix" fails the test and goes on to the later conditions.
      char c = rest.size() > n ? rest[n] : '\0';
      if (c == '\0' || c == '>' || is_space_or_tab(c)) return 1;
    }
  }
  if (rest.starts_with("!--")) return 2;
  if (rest.starts_with("?")) return 3;
  // The letter after '!' keeps this apart from "<![CDATA[", whose second byte is '[' and which
  // therefore falls through to type 5.
  if (rest.size() >= 2 && rest[0] == '!' && is_ascii_alpha(rest[1])) return 4;
  if (rest.starts_with("![CDATA[")) return 5;
  std::string_view tag = rest;
  if (!tag.empty() && tag[0] == '/') tag.remove_prefix(1);
  std::size_t n = 0;
  while (n < tag.size() && is_ascii_alnum(tag[n])) ++n;
  // The limit also keeps the copy inside lower[10]. The longest names in the list, such as
  // "blockquote" and "figcaption", fill it exactly.
  if (n > 0 && n <= 10) {  // no block tag name is longer
    char lower[10];
    for (std::size_t i = 0; i < n; ++i) lower[i] = ascii_lower(tag[i]);
    if (std::binary_search(std::begin(kBlockTags), std::end(kBlockTags), std::string_view(lower, n),
                           [](std::string_view a, std::string_view b) { return a < b; })) {
      char c = n < tag.size() ? tag[n] : '\0';
      // The name must end here: "<div>", "<div class" and "<div/>" pass, "<div-x>" does not. A tag
      // rejected here can still become type 7 below.
      if (c == '\0' || c == '>' || is_space_or_tab(c) || (c == '/' && n + 1 < tag.size() && tag[n + 1] == '>'))
        return 6;
    }
  }
  // Type 7 takes any complete open or closing tag that has the line to itself. The caller forbids
  // it where the line would otherwise continue a paragraph, because an inline tag at the start of
  // a wrapped line must not split the text.
  if (can_be_type7) {
    std::size_t len = scan_open_tag(s, 0);
    if (len) {
      // type 7 excludes the type-1 names
      std::size_t k = 1;
      while (k < s.size() && is_ascii_alnum(s[k])) ++k;
      std::string lower;
      for (std::size_t i = 1; i < k; ++i) lower.push_back(ascii_lower(s[i]));
      if (lower == "script" || lower == "style" || lower == "pre" || lower == "textarea") len = 0;
    } else {
      len = scan_closing_tag(s, 0);
    }
    if (len) {
      // Only blanks may follow the tag: "<span>" alone on its line gives 7, "<span> x" gives 0 and
      // stays inline HTML.
      for (std::size_t i = len; i < s.size(); ++i) {
        if (!is_space_or_tab(s[i])) return 0;
      }
      return 7;
    }
  }
  return 0;
}

// Tells whether this line closes an HTML block of types 1 to 5. Types 6 and 7 fall to the default
// because they end at a blank line, which continue_block decides.
bool html_block_ends(int type, std::string_view line) {
  switch (type) {
    case 1:
      // Any of the four closing tags ends the block, whichever tag opened it: a block begun by
      // "<pre>" also ends at "</style>".
      return contains_ci(line, "</script>") || contains_ci(line, "</pre>") || contains_ci(line, "</style>") ||
             contains_ci(line, "</textarea>");
    case 2: return line.find("-->") != npos;
    case 3: return line.find("?>") != npos;
    case 4: return line.find('>') != npos;
    case 5: return line.find("]]>") != npos;
    default: return false;
  }
}


// Splits a table row line into trimmed cell ranges (absolute offsets).
void split_row(std::string_view src, std::size_t from, std::size_t to,
               std::vector<std::pair<std::size_t, std::size_t>>& cells, bool* had_pipe = nullptr) {
  // Used for the header, the delimiter row and the body rows alike, so all three agree on what a
  // cell is. "| a | b |" gives two cells: the leading pipe is dropped and the trailing one opens
  // no third cell. A line without pipes gives one cell.
  cells.clear();
  while (from < to && is_space_or_tab(src[from])) ++from;
  while (to > from && is_space_or_tab(src[to - 1])) --to;
  bool pipe = false;
  if (from < to && src[from] == '|') {
    ++from;
    pipe = true;
  }
  std::size_t cell = from;
  std::size_t i = from;
  bool trailing_pipe = false;
  while (i < to) {
    char c = src[i];
    // Only a backslash right before a pipe keeps it in the cell, whatever precedes the backslash.
    if (c == '\\' && i + 1 < to && src[i + 1] == '|') {
      // Steps over the backslash and the pipe together, so the pipe is not seen as a separator.
      // The backslash stays in the range; emit_leaf drops it when it copies the cell for the
      // inline pass.
      i += 2;
      continue;
    }
    if (c == '|') {
      pipe = true;
      cells.emplace_back(cell, i);
      cell = i + 1;
      // Overwritten at each separator, so after the loop it tells whether the last pipe was also
      // the last byte of the row.
      trailing_pipe = (i + 1 == to);
    }
    ++i;
  }
  if (!trailing_pipe) cells.emplace_back(cell, to);
  for (auto& [a, b] : cells) {
    // Keeps the untrimmed start, needed for blank cells. In "|   |" the cell covers bytes 1 to 4;
    // trimming moves a to 4, and the adjustment below then places the empty range at 2.
    const std::size_t segment = a;
    while (a < b && is_space_or_tab(src[a])) ++a;
    while (b > a && is_space_or_tab(src[b - 1])) --b;
    // A blank cell sits between its first two blanks, so text typed there keeps one either side.
    if (a == b && a - segment >= 2) a = b = segment + 1;
  }
  if (had_pipe) *had_pipe = pipe;
}

// Fills out with one alignment per cell and returns false as soon as a cell is not dashes with an
// optional colon at either end. On failure out may hold the alignments of the cells before it.
bool parse_delimiter_row(std::string_view src, std::size_t from, std::size_t to, std::vector<Alignment>& out,
                         bool* had_pipe) {
  std::vector<std::pair<std::size_t, std::size_t>> cells;
  split_row(src, from, to, cells, had_pipe);
  out.clear();
  if (cells.empty()) return false;
  for (auto [a, b] : cells) {
    if (a == b) return false;
    bool left = src[a] == ':';
    bool right = src[b - 1] == ':';
    std::size_t i = a + (left ? 1 : 0);
    // In a cell that is a single ":" the same byte is both left and right. The b - 1 > a test
    // stops it from being subtracted twice; i then equals e and the row is rejected.
    std::size_t e = b - (right && b - 1 > a ? 1 : 0);
    // At least one dash must remain between the colons, so "-" and ":-:" pass while "::" does not.
    if (i >= e) return false;
    for (std::size_t k = i; k < e; ++k) {
      if (src[k] != '-') return false;
    }
    out.push_back(left && right ? Alignment::center : left ? Alignment::left : right ? Alignment::right
                                                                                       : Alignment::none);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- InlineInput

std::size_t InlineInput::piece_index_search(std::size_t b) const {
  // Finds the first piece that starts after b and steps back one, which relies on pieces being in
  // ascending buf order. With pieces at 0, 5 and 9, b = 5 gives index 1. An empty list gives 0.
  auto it = std::upper_bound(pieces.begin(), pieces.end(), b,
                             [](std::size_t v, const Piece& p) { return v < p.buf; });
  return it == pieces.begin() ? 0 : std::size_t(it - pieces.begin() - 1);
}

// ---------------------------------------------------------------- storage

namespace {

// Sets kept per thread: parsers nest (the pass ahead, a heading's title
// parsed while its block is walked).
constexpr std::size_t kSpareSets = 4;
// Storage that grew past these element counts is let go, not kept.
constexpr std::size_t kSpareMaxBlocks = 1024;
constexpr std::size_t kSpareMaxSegments = 4096;
constexpr std::size_t kSpareMaxEvents = 2048;
constexpr std::size_t kSpareMaxInputBytes = 65536;

// Set once the thread's storage is torn down: a parser that outlives it (one
// held by a static object) gives nothing back. Trivially destructible, so it
// can be read at any time.
thread_local bool t_spare_closed = false;

// A stack of buffer sets that finished parsers leave for the next parser on the same thread. Being
// thread-local it needs no lock, and a nested parser takes a set of its own or starts with fresh
// storage.
struct SpareBuffers {
  std::vector<ParserBuffers> sets;
  ~SpareBuffers() { t_spare_closed = true; }
};

thread_local SpareBuffers t_spare_buffers;

// Hands emptied storage over for reuse. The limit is compared with the capacity, not the size,
// because clear() keeps the memory. A vector above the limit stays in from and is released
// together with the parser.
template <typename T>
void keep_spare(std::vector<T>& from, std::vector<T>& to, std::size_t limit) {
  if (from.capacity() > limit) return;
  from.clear();
  to = std::move(from);
}

// Both the joined bytes and the piece list must be within their limits; if either has grown too
// large, neither is kept.
void keep_spare(InlineInput& from, InlineInput& to) {
  if (from.buf.capacity() > kSpareMaxInputBytes || from.pieces.capacity() > kSpareMaxSegments) return;
  from.clear();
  to = std::move(from);
}

}  // namespace

// Must run before start_block_pass, which fills blocks with the document node. The vectors were
// emptied before they were stored, so they bring capacity and no content. Without a spare set the
// members are left as they are.
void Parser::Impl::take_buffers() {
  if (t_spare_closed) return;
  SpareBuffers& spare = t_spare_buffers;
  if (spare.sets.empty()) return;
  ParserBuffers& b = spare.sets.back();
  blocks = std::move(b.blocks);
  segs = std::move(b.segs);
  pending = std::move(b.pending);
  scratch_input = std::move(b.scratch_input);
  definition_input = std::move(b.definition_input);
  inline_state = std::move(b.inline_state);
  spare.sets.pop_back();
}

Parser::Impl::~Impl() {
  if (t_spare_closed) return;
  SpareBuffers& spare = t_spare_buffers;
  // With enough sets in stock the buffers are simply destroyed with the other members. This caps
  // what a deep nest of parsers leaves behind when it unwinds.
  if (spare.sets.size() >= kSpareSets) return;
  ParserBuffers b;
  keep_spare(blocks, b.blocks, kSpareMaxBlocks);
  keep_spare(segs, b.segs, kSpareMaxSegments);
  keep_spare(pending, b.pending, kSpareMaxEvents);
  keep_spare(scratch_input, b.scratch_input);
  keep_spare(definition_input, b.definition_input);
  // The inline state moves only when keep_inline_state agrees; otherwise the stored set carries
  // none and this parser's state is destroyed as usual.
  if (inline_state && keep_inline_state(*inline_state)) b.inline_state = std::move(inline_state);
  spare.sets.push_back(std::move(b));
}

// ---------------------------------------------------------------- block pass

Parser::Impl::Impl(std::string_view text, Extension e, BrokenLinkResolver r)
    : src(text), ext(e), resolver(std::move(r)) {
  // The rest of the block pass tests the footnotes bit to recognise a definition, so the older
  // syntax has to switch that bit on as well.
  if (on(Extension::old_footnotes)) ext = ext | Extension::footnotes;
  take_buffers();
  // Every definition (and footnote definition) has "]:" in it, so text
  // without one never looks ahead.
  start_block_pass();
  definitions_ahead = src.find("]:") != npos;
  // No stretch has been read yet. Marking the walk as done makes the first fill_pending parse one
  // before it walks.
  walk_done = true;
}

// Builds a parser that is driven through parse_stretch alone, for its definitions or its block
// trees. It gets no resolver. read_ahead_for switches definitions_only off again, because the
// stretches it reads are later turned into events.
Parser::Impl::Impl(std::string_view text, Extension e, DefinitionsOnly) : src(text), ext(e) {
  if (on(Extension::old_footnotes)) ext = ext | Extension::footnotes;
  take_buffers();
  start_block_pass();
  definitions_only = true;
}

// The first pass over the whole text; the event pass then reads back what it found.
void Parser::Impl::read_all_definitions() {
  // While this is set, add_line stores no lines for code and HTML blocks and finalize skips the
  // tight/loose check, since no events come from this pass.
  definitions_only = true;
  while (parse_stretch()) {
  }
  definitions_only = false;
  // The second pass meets the same paragraphs again. With registration off, scan_definitions
  // replays the recorded results, so no definition enters refdefs twice.
  register_definitions = false;
  // Every definition is now known, so a label that is missing from refmap is undefined and needs
  // no look ahead.
  definitions_ahead = false;
  // The first pass stored the columns of each table here and the second pass stores them again. No
  // event refers to the old entries, because this runs only before the walk has started.
  alignments.clear();
  start_block_pass();
}

// Records where a definition could be, keyed by normalised label, without parsing blocks. The
// result may name places that are no definition, such as text inside a code block; the real parse
// decides. Offsets are appended in ascending order, which the binary search in read_ahead_for
// depends on.
void Parser::Impl::index_label_candidates() {
  candidates = std::make_unique<LabelCandidates>();
  // A byte is escaped when an odd number of backslashes precedes it: "\]" is escaped, "\\]" is a
  // literal backslash followed by a live bracket.
  auto escaped = [&](std::size_t at) {
    std::size_t n = 0;
    while (at > n && src[at - n - 1] == '\\') ++n;
    return n % 2 == 1;
  };
  std::string key;
  for (std::size_t i = src.find("]:"); i != npos; i = src.find("]:", i + 1)) {
    if (escaped(i)) continue;
    // The label's "[" is the nearest unescaped one; an unescaped "]" first means no label.
    std::size_t open = npos;
    bool lines = false;
    // Gives up after about 1000 bytes. Without the bound, each "]:" in a text that has no "["
    // would be traced back to the very beginning.
    for (std::size_t k = i; k > 0 && i - k <= 1000;) {
      --k;
      const char c = src[k];
      if ((c == '[' || c == ']') && !escaped(k)) {
        if (c == '[') open = k;
        break;
      }
      if (c == '\n' || c == '\r') lines = true;
    }
    if (open == npos) continue;
    // A label that spans lines may have container prefixes such as "> " in the middle, so its key
    // cannot be read off the raw text. It goes into any, which counts as a candidate for whatever
    // label is looked up.
    if (lines) {
      candidates->any.push_back(i);
      continue;
    }
    std::string_view label = src.substr(open + 1, i - open - 1);
    normalize_label_into(label, key);
    if (!key.empty()) candidates->links[key].push_back(i);
    // A label such as "[^a]:" is filed twice, as link label "^a" above and as footnote label "a"
    // here, because this index does not decide which of the two the block parser will see.
    if (label.size() > 1 && label[0] == '^') {
      normalize_label_into(label.substr(1), key);
      if (!key.empty()) candidates->footnotes[key].push_back(i);
    }
  }
}

// Advances the ahead parser through the stretch that holds the nearest candidate for key. True
// means only that it has read that far, so callers look the key up again. False means that no
// candidate remains and nothing was parsed. The key must already be normalised.
bool Parser::Impl::read_ahead_for(const std::string& key, bool footnote) {
  if (!definitions_ahead) return false;
  if (!candidates) index_label_candidates();
  if (!ahead || ahead->parse_pos < parse_pos) {
    // Everything before parse_pos is registered already: read on from there.
    if (!ahead) {
      ahead = std::make_unique<Impl>(src, ext, DefinitionsOnly{});
      // This parser's stretches will be handed to the main walk by take_read_stretch, so they need
      // code lines and list tightness, and the block trees must be queued instead of being
      // overwritten.
      ahead->definitions_only = false;
      ahead->keep_stretches = true;
    }
    ahead->parse_pos = parse_pos;
    ahead->parsed_all = parse_pos >= src.size();
    ahead->read_stretches.clear();
    ahead->read_stretch_head = 0;
    // What the ahead parser registered so far lies before parse_pos and is known here already.
    // Counting from the current size makes take_read_stretch copy only what is read from now on.
    definitions_taken = ahead->refdefs.size();
  }
  auto first_from = [](const std::vector<std::size_t>& v, std::size_t from) {
    auto it = std::lower_bound(v.begin(), v.end(), from);
    return it == v.end() ? npos : *it;
  };
  const auto& by_label = footnote ? candidates->footnotes : candidates->links;
  auto found = by_label.find(key);
  // Starts from the multi-line candidates, which could match any key, and then takes whichever is
  // nearer, one of those or one filed under this key.
  std::size_t target = first_from(candidates->any, ahead->parse_pos);
  if (found != by_label.end()) target = std::min(target, first_from(found->second, ahead->parse_pos));
  if (target == npos) return false;
  // A stretch ends where all its blocks are closed, so once parse_pos has passed the candidate the
  // paragraph around it is complete and its definitions are registered.
  while (ahead->parse_pos <= target && ahead->parse_stretch()) {
  }
  return true;
}

// Looks first at what the ahead parser has already read and reads further only on a miss. The
// result points into ahead->refdefs, a vector that can reallocate when more is read, so it should
// be used before the next lookup.
const ReferenceDefinition* Parser::Impl::definition_ahead(const std::string& key) {
  auto look = [&]() -> const ReferenceDefinition* {
    if (!ahead) return nullptr;
    auto it = ahead->refmap.find(key);
    return it == ahead->refmap.end() ? nullptr : &ahead->refdefs[it->second];
  };
  if (const ReferenceDefinition* d = look()) return d;
  return read_ahead_for(key, false) ? look() : nullptr;
}

// The same two-step lookup as definition_ahead, against the labels that try_starts registers
// whenever a footnote definition opens.
bool Parser::Impl::footnote_defined_ahead(const std::string& key) {
  auto look = [&]() { return ahead && ahead->footnote_labels.count(key) != 0; };
  return look() || (read_ahead_for(key, true) && look());
}

// add_child closes blocks until this returns true. Lists take items and nothing else, and items go
// nowhere but into lists; a paragraph following a list therefore closes the list. Leaf blocks fall
// to the default and contain nothing.
bool Parser::Impl::can_contain(BlockType parent, BlockType child) const {
  switch (parent) {
    case BlockType::document:
    case BlockType::block_quote:
    case BlockType::item:
      return child != BlockType::item;
    case BlockType::footnote_def:
      return child != BlockType::item && (child != BlockType::footnote_def || on(Extension::old_footnotes));
    case BlockType::list:
      return child == BlockType::item;
    default:
      return false;
  }
}

// Headings and thematic breaks are missing on purpose: their line is consumed at the moment they
// are created.
bool Parser::Impl::accepts_lines(BlockType t) const {
  return t == BlockType::paragraph || t == BlockType::code_block || t == BlockType::html_block ||
         t == BlockType::table;
}

// Measures the blanks from offset without consuming them. The results go stale as soon as offset
// moves, so it must run again after a container prefix is consumed and before indent, blank or
// next_nonspace are read.
void Parser::Impl::find_next_nonspace() {
  // Most lines and most container prefixes are followed by content at once.
  if (offset < line_end && src[offset] != ' ' && src[offset] != '\t' && !partially_consumed_tab) {
    next_nonspace = offset;
    next_nonspace_column = column;
    blank = false;
    indent = 0;
    indented = false;
    return;
  }
  // Deeply nested containers call this once per container on the same
  // indentation run; reuse the last scan when no tab makes columns uneven.
  if (nn_cache_line == line_number && offset <= nn_cache_pos && offset >= nn_cache_from && !nn_cache_tab) {
    next_nonspace = nn_cache_pos;
    // Within a run of plain spaces one byte is one column, so the distance can be added directly:
    // at offset 4 and column 4, a cached position of 8 gives column 8.
    next_nonspace_column = column + (nn_cache_pos - offset);
  } else {
    std::size_t i = offset;
    std::size_t cols = column;
    bool tab = false;
    while (i < line_end) {
      char c = src[i];
      if (c == ' ') {
        ++i;
        ++cols;
      } else if (c == '\t') {
        ++i;
        // Tab stops lie every four columns: from column 2 a tab adds 2 and reaches 4, from column
        // 4 it adds 4 and reaches 8.
        cols += 4 - (cols % 4);
        tab = true;
      } else {
        break;
      }
    }
    next_nonspace = i;
    next_nonspace_column = cols;
    nn_cache_line = line_number;
    nn_cache_from = offset;
    nn_cache_pos = i;
    nn_cache_tab = tab || partially_consumed_tab;
  }
  blank = next_nonspace >= line_end;
  // Relative to the current column, so it is the indentation inside the containers matched so far,
  // not that of the whole line.
  indent = next_nonspace_column - column;
  indented = indent >= kCodeIndent;
}

// Consumes count columns, or count bytes when columns is false, and stops early at the end of the
// line. The column mode lets a container take part of a tab and leave the rest to its content.
void Parser::Impl::advance_offset(std::size_t count, bool columns) {
  while (count > 0 && offset < line_end) {
    char c = src[offset];
    if (c == '\t') {
      std::size_t to_tab = 4 - (column % 4);
      if (columns) {
        // At column 2 a tab is worth two columns. Consuming one moves column to 3, leaves offset
        // on the tab and sets the flag; the next column takes the rest and steps past the byte.
        partially_consumed_tab = to_tab > count;
        std::size_t adv = to_tab > count ? count : to_tab;
        column += adv;
        offset += partially_consumed_tab ? 0 : 1;
        count -= adv;
      } else {
        partially_consumed_tab = false;
        column += to_tab;
        offset += 1;
        count -= 1;
      }
    } else {
      partially_consumed_tab = false;
      offset += 1;
      column += 1;
      count -= 1;
    }
  }
}

// Relies on find_next_nonspace having been run for the current offset. On a blank line this moves
// to the end of the line.
void Parser::Impl::advance_next_nonspace() {
  offset = next_nonspace;
  column = next_nonspace_column;
  partially_consumed_tab = false;
}

// Stores the rest of the line, from offset on, as one segment of the tip. The segment holds
// offsets into src, not a copy of the text.
void Parser::Impl::add_line() {
  if (skip_line) {
    skip_line = false;
    return;
  }
  Block& t = blocks[tip];
  // The lines of code and HTML blocks matter only for their events.
  if (definitions_only && (t.type == BlockType::code_block || t.type == BlockType::html_block)) return;
  uint8_t pad = 0;
  std::size_t from = offset;
  if (partially_consumed_tab) {
    // The tab byte itself is passed over and its unused columns become padding: at column 6 two
    // columns remain up to the stop at 8, so pad is 2.
    from += 1;
    pad = static_cast<uint8_t>(4 - (column % 4));
  }
  // A block's lines are one contiguous run in segs, so the range is anchored at the first line.
  // This holds because at any time just one leaf, the tip, receives lines.
  if (t.seg_begin == t.seg_end) t.seg_begin = t.seg_end = static_cast<uint32_t>(segs.size());
  segs.push_back({std::min(from, line_end), line_end, eol_end, pad});
  t.seg_end = static_cast<uint32_t>(segs.size());
  t.end = eol_end;
  t.end_line = line_number;
}

// Closes blocks from the tip upwards until one may hold the new type, then links the new block as
// its last child and makes it the tip. The vector may reallocate, so references to blocks taken
// before the call must be fetched again.
int32_t Parser::Impl::add_child(BlockType type, std::size_t at) {
  while (!can_contain(blocks[tip].type, type)) finalize(tip);
  auto idx = static_cast<int32_t>(blocks.size());
  // Used only for the linking below; emplace_back can invalidate it.
  Block& p = blocks[tip];
  if (p.last >= 0) blocks[p.last].next = idx;
  else p.first = idx;
  p.last = idx;
  Block& b = blocks.emplace_back(blank_of<Block>());  // built in place: blocks are large
  b.type = type;
  b.parent = tip;
  b.start = at;
  b.end = eol_end;
  b.start_line = b.end_line = line_number;
  tip = idx;
  return idx;
}

// Closes, deepest first, the blocks this line did not continue. It is put off until the line is
// known to start something or not to be a lazy continuation, because a lazy line must still find
// its paragraph open. Further calls for the same line do nothing.
void Parser::Impl::close_unmatched() {
  if (!all_closed) {
    while (old_tip != last_matched) {
      int32_t parent = blocks[old_tip].parent;
      finalize(old_tip);
      old_tip = parent;
    }
    all_closed = true;
  }
}

// Joins the lines of a paragraph into one buffer for the inline and definition scans, while each
// piece remembers its place in src. Blanks at the end of the last line are dropped; those at the
// end of inner lines stay, since they can make a hard break.
void Parser::Impl::build_paragraph_input(const Block& b, InlineInput& in) const {
  in.clear();
  for (uint32_t i = b.seg_begin; i < b.seg_end; ++i) {
    const Segment& s = segs[i];
    std::size_t start = s.start;
    std::size_t end = s.end;
    if (i + 1 == b.seg_end) {
      while (end > start && is_space_or_tab(src[end - 1])) --end;
    }
    // Steps over the three bytes of "[ ]" or "[x]", which emit_leaf reports as an event of its
    // own.
    if (i == b.seg_begin && b.task) start = s.start + 3;
    if (s.pad && !(i == b.seg_begin && b.task)) in.synth(std::string(s.pad, ' '), s.start - 1, s.start);
    in.copy(src, start, end);
    if (i + 1 < b.seg_end) {
      // A plain LF is copied from the source. CR and CRLF become a synthetic "\n", so the joined
      // text uses one kind of line end, while the piece still covers the original bytes.
      if (s.eol_end == s.end + 1 && src[s.end] == '\n') in.copy(src, s.end, s.eol_end);
      else in.synth("\n", s.end, s.eol_end);
    }
  }
}

// Settles what the paragraph turned out to be: a task item, reference definitions, text, or
// definitions followed by text. Definitions at its start are only marked through consumed; the
// segments stay whole and emit_leaf skips the bytes.
void Parser::Impl::finalize_paragraph(int32_t bi) {
  Block& b = blocks[bi];
  if (b.seg_begin == b.seg_end) {
    b.removed = true;
    return;
  }
  // Task list marker: first paragraph of a list item.
  if (on(Extension::tasklists) && b.parent >= 0 && blocks[b.parent].type == BlockType::item &&
      blocks[b.parent].first == bi) {
    const Segment& s = segs[b.seg_begin];
    if (s.pad == 0 && s.end - s.start >= 4 && src[s.start] == '[' && src[s.start + 2] == ']' &&
        (src[s.start + 1] == ' ' || src[s.start + 1] == 'x' || src[s.start + 1] == 'X') &&
        is_space_or_tab(src[s.start + 3])) {
      std::size_t k = s.start + 3;
      while (k < s.end && is_space_or_tab(src[k])) ++k;
      // The marker needs some text after it, on its own line or on a further one. An item with
      // nothing but "[ ] " keeps the brackets as ordinary text.
      if (k < s.end || b.seg_end - b.seg_begin > 1) {
        b.task = true;
        b.checked = src[s.start + 1] != ' ';
      }
    }
  }
  if (b.task) return;  // a task item's text is never a reference definition
  // A definition can stand only at the start of a paragraph and begins with "[", so this one byte
  // spares other paragraphs the joining and scanning.
  if (segs[b.seg_begin].pad == 0 && src[segs[b.seg_begin].start] == '[') {
    bool all = false;
    std::size_t used = scan_definitions(b, b.consumed, all);
    // An offset into the joined paragraph text, not into src. It may already be above zero here
    // when a setext underline caused an earlier scan, which is why the scan resumes from it.
    blocks[bi].consumed = static_cast<uint32_t>(used);
    if (all) blocks[bi].removed = true;
  }
}

std::size_t Parser::Impl::scan_definitions(const Block& b, std::size_t from, bool& all) {
  // Both passes make the same scans in the same order: the first records
  // each scan that found something or took the whole paragraph, the second
  // reads them back instead of scanning again.
  const uint64_t call = definition_scans++;
  if (!register_definitions) {
    // Scans are matched by their running number. If only scan 3 found something, scans 0 to 2 see
    // a record with another number and fall through to "nothing found"; scan 3 uses the record and
    // moves the cursor on.
    if (definition_cursor < definition_results.size() && definition_results[definition_cursor].call == call) {
      const DefinitionScan& r = definition_results[definition_cursor++];
      all = r.all;
      return r.used;
    }
    all = false;
    return from;
  }
  build_paragraph_input(b, definition_input);
  std::size_t used = extract_reference_definitions(definition_input, from);
  all = used >= definition_input.buf.size();
  // Scans that found nothing are not stored, because replay treats a missing record as exactly
  // that.
  if (used != from || all) definition_results.push_back({call, static_cast<uint32_t>(used), all});
  return used;
}

void Parser::Impl::finalize_list(int32_t bi) {
  Block& b = blocks[bi];
  for (int32_t item = b.first; item >= 0; item = blocks[item].next) {
    const Block& it = blocks[item];
    if (it.next >= 0 && it.end_line + 1 != blocks[it.next].start_line) {
      b.tight = false;
      break;
    }
    bool loose = false;
    for (int32_t sub = it.first; sub >= 0; sub = blocks[sub].next) {
      const Block& s = blocks[sub];
      if (s.next >= 0 && s.end_line + 1 != blocks[s.next].start_line) {
        loose = true;
        break;
      }
    }
    if (loose) {
      b.tight = false;
      break;
    }
  }
}

// Closes a block, does the work that needs its complete content, and makes its parent the tip. It
// must therefore be called on the tip, from the inside outwards, so that the ends of the children
// are final when the parent reads them.
void Parser::Impl::finalize(int32_t bi) {
  Block& b = blocks[bi];
  int32_t parent = b.parent;
  b.open = false;
  switch (b.type) {
    case BlockType::paragraph:
      finalize_paragraph(bi);
      break;
    case BlockType::code_block:
      if (!b.fenced) {
        // trailing blank lines are not part of an indented code block
        while (b.seg_end > b.seg_begin) {
          const Segment& s = segs[b.seg_end - 1];
          bool is_blank = true;
          for (std::size_t k = s.start; k < s.end; ++k) {
            if (!is_space_or_tab(src[k])) {
              is_blank = false;
              break;
            }
          }
          if (!is_blank) break;
          --b.seg_end;
        }
        // The end moves back along with the dropped lines, so the source range does not cover the
        // blank lines after the code.
        if (b.seg_end > b.seg_begin) b.end = segs[b.seg_end - 1].eol_end;
      }
      break;
    case BlockType::block_quote:
      // The alert marker must be the whole first line of the quote's first paragraph, apart from
      // trailing blanks, in any letter case. "[!NOTE] text" on one line stays an ordinary quote.
      if (on(Extension::alerts) && b.first >= 0 && blocks[b.first].type == BlockType::paragraph) {
        Block& p = blocks[b.first];
        if (p.seg_begin < p.seg_end) {
          const Segment& s = segs[p.seg_begin];
          std::string_view line = src.substr(s.start, s.end - s.start);
          while (!line.empty() && is_space_or_tab(line.back())) line.remove_suffix(1);
          static const std::pair<const char*, AlertKind> kinds[] = {
              {"[!note]", AlertKind::note}, {"[!tip]", AlertKind::tip}, {"[!important]", AlertKind::important},
              {"[!warning]", AlertKind::warning}, {"[!caution]", AlertKind::caution}};
          for (auto [name, kind] : kinds) {
            if (line.size() == std::strlen(name) && iequals_prefix(line, name)) {
              b.alert = kind;
              // Takes the marker line out of the paragraph. The joined text now begins one line
              // later, so an offset into the old text would be wrong and consumed is reset.
              ++p.seg_begin;
              p.consumed = 0;
              if (p.seg_begin == p.seg_end) p.removed = true;
              break;
            }
          }
        }
      }
      break;
    case BlockType::list:
      if (!definitions_only) finalize_list(bi);  // tightness matters only for events
      break;
    default:
      break;
  }
  Block& bb = blocks[bi];
  if (bb.last >= 0) {
    const Block& last = blocks[bb.last];
    bb.end = std::max(bb.end, last.end);
    // Most containers end where their last child ends, so trailing blank lines do not make the
    // list around them loose. A block quote keeps its own later line, because a line holding just
    // ">" belongs to it without adding a child.
    bb.end_line = bb.type == BlockType::block_quote ? std::max(bb.end_line, last.end_line) : last.end_line;
  } else if (bb.type == BlockType::item || bb.type == BlockType::list) {
    bb.end_line = bb.start_line;
  }
  if (bb.type == BlockType::list || bb.type == BlockType::item || bb.type == BlockType::block_quote ||
      bb.type == BlockType::footnote_def || bb.type == BlockType::document) {
    bb.end = std::max(bb.end, bb.start);
  }
  tip = parent;
}

// Tests whether an open block goes on in this line and consumes its prefix if so. Returns 0 when
// it goes on, 1 when it does not, and 2 when the line was a closing fence and is used up. Blocks
// that fail are not closed here, since the line may yet be a lazy continuation.
int Parser::Impl::continue_block(int32_t bi) {
  Block& b = blocks[bi];
  switch (b.type) {
    case BlockType::document:
    case BlockType::list:
      return 0;
    case BlockType::block_quote:
      if (!indented && peek(next_nonspace) == '>') {
        advance_next_nonspace();
        advance_offset(1, false);
        // One column after ">" belongs to the marker. Taken as a column, it leaves the remaining
        // width of a tab to the content.
        if (is_space_or_tab(peek(offset))) advance_offset(1, true);
        b.end = eol_end;
        b.end_line = line_number;
        return 0;
      }
      return 1;
    case BlockType::item:
    case BlockType::footnote_def: {
      // The column at which the content of the item began. For "  - x" the marker offset is 2 and
      // the padding 2, so continuation lines need 4 columns.
      std::size_t need = b.type == BlockType::item ? std::size_t(b.marker_offset) + b.padding : 4;
      if (blank) {
        // An item that began with an empty line and still has no child ends at the next blank
        // line; otherwise a blank line keeps the item open.
        if (b.first < 0) return 1;
        advance_next_nonspace();
      } else if (indent >= need) {
        advance_offset(need, true);
      } else {
        return 1;
      }
      return 0;
    }
    case BlockType::heading:
    case BlockType::thematic_break:
      return 1;
    case BlockType::code_block:
      if (b.fenced) {
        if (indent <= 3 && peek(next_nonspace) == b.fence_char) {
          std::size_t k = next_nonspace;
          while (k < line_end && src[k] == b.fence_char) ++k;
          std::size_t len = k - next_nonspace;
          std::size_t m = k;
          while (m < line_end && is_space_or_tab(src[m])) ++m;
          // The closing fence must be at least as long as the opening one and be followed by
          // blanks only. So "```" inside a block opened with "````" is content.
          if (len >= std::size_t(b.fence_len) && m == line_end) {
            b.end = eol_end;
            b.end_line = line_number;
            finalize(bi);
            return 2;
          }
        }
        // Removes at most as much indentation as the opening fence had: with a fence indented by
        // 2, a line with three leading spaces keeps one.
        int i = b.fence_offset;
        while (i > 0 && is_space_or_tab(peek(offset))) {
          advance_offset(1, true);
          --i;
        }
      } else {
        if (indent >= kCodeIndent) {
          advance_offset(kCodeIndent, true);
        } else if (blank) {
          advance_next_nonspace();
        } else {
          return 1;
        }
      }
      return 0;
    case BlockType::html_block:
      return (blank && (b.html_type == 6 || b.html_type == 7)) ? 1 : 0;
    case BlockType::paragraph:
    case BlockType::table:
      return blank ? 1 : 0;
  }
  return 1;
}

// Tries to read the current line as a delimiter row with the paragraph's last line as the header.
// Returns false before changing anything if they do not fit; on success the table is the tip and
// the current line is used up.
bool Parser::Impl::try_table_start(int32_t container) {
  Block& p = blocks[container];
  if (p.seg_end == p.seg_begin) return false;
  std::vector<Alignment> aligns;
  bool delim_pipe = false;
  if (!parse_delimiter_row(src, next_nonspace, line_end, aligns, &delim_pipe)) return false;
  const Segment& head = segs[p.seg_end - 1];
  if (head.pad) return false;
  std::vector<std::pair<std::size_t, std::size_t>> cells;
  bool head_pipe = false;
  split_row(src, head.start, head.end, cells, &head_pipe);
  if (cells.size() != aligns.size()) return false;
  // At least one of the two rows needs a pipe. Without this rule "a" over "---" would become a
  // one-column table instead of a setext heading.
  if (!delim_pipe && !head_pipe) return false;
  if (p.seg_end - p.seg_begin == 1 && p.consumed == 0) {
    // The whole paragraph is the header row: it becomes the table.
    p.type = BlockType::table;
    p.start = head.start;
  } else {
    // Earlier lines stay a paragraph.
    uint32_t head_index = p.seg_end - 1;
    // The header line is cut from the paragraph before finalize runs, so that the paragraph's
    // definitions are looked for in its own lines alone. The table then starts its range at that
    // same segment.
    p.seg_end = head_index;
    p.end = segs[head_index - 1].eol_end;
    // The current line is the delimiter row and the one before it the header, so the paragraph
    // ended two lines back.
    p.end_line = line_number - 2;
    finalize(container);
    int32_t t = add_child(BlockType::table, head.start);
    Block& tb = blocks[t];
    tb.seg_begin = head_index;
    tb.seg_end = head_index + 1;
    tb.start_line = line_number - 1;
  }
  Block& tb = blocks[tip];
  // The block stores an index, not the alignments themselves. take_read_stretch has to renumber it
  // when a block moves from one parser to another.
  tb.align_index = static_cast<uint32_t>(alignments.size());
  tb.columns = static_cast<uint32_t>(aligns.size());
  alignments.push_back(std::move(aligns));
  tb.end = eol_end;
  tb.end_line = line_number;
  // With the line used up, incorporate_line adds no segment for the delimiter row, and emit_leaf
  // sees the header followed directly by the body rows.
  offset = line_end;
  column = 0;
  partially_consumed_tab = false;
  return true;
}

bool Parser::Impl::thematic_break_at(std::size_t pos) {
  if (pos >= line_end) return false;
  const char c = src[pos];
  if (c != '*' && c != '-' && c != '_') return false;
  // The bytes from tb_from to tb_stop are all c, spaces or tabs, so a scan
  // from a later start stops at tb_stop too, or has fewer than three c.
  if (tb_line == line_number && tb_char == c && pos >= tb_from && pos < tb_stop) return false;
  std::size_t k = pos;
  int count = 0;
  for (; k < line_end; ++k) {
    if (src[k] == c) ++count;
    else if (!is_space_or_tab(src[k])) break;
  }
  if (k == line_end && count >= 3) return true;
  // Remembers the failed scan. In a line such as "* * * * x" each marker opens a nested list and
  // asks again from a later byte; without the memory, the line would be rescanned once per level.
  tb_line = line_number;
  tb_char = c;
  tb_from = pos;
  tb_stop = k;
  return false;
}

// Returns 0 when nothing started; otherwise `container` is the new tip and
// the result says whether it is a container (1) or a leaf (2).
int Parser::Impl::try_starts(int32_t& container) {
  // The order of the attempts matters. A table row and a setext underline are tried before a
  // thematic break, because "---" below a paragraph belongs to that paragraph, and a thematic
  // break before a list item, because "- - -" is a break and not three nested lists.
  const BlockType ct = blocks[container].type;
  const char c = peek(next_nonspace);
  const bool tip_is_para = blocks[tip].type == BlockType::paragraph || blocks[tip].type == BlockType::table;
  // block quote
  if (!indented && c == '>') {
    advance_next_nonspace();
    advance_offset(1, false);
    if (is_space_or_tab(peek(offset))) advance_offset(1, true);
    close_unmatched();
    // Advancing moves offset but not next_nonspace, which still marks the ">" and so gives the
    // start of the block.
    container = add_child(BlockType::block_quote, next_nonspace);
    return 1;
  }
  // ATX heading
  if (!indented && c == '#') {
    std::size_t k = next_nonspace;
    while (k < line_end && src[k] == '#') ++k;
    std::size_t level = k - next_nonspace;
    // One to six marks followed by a blank or the end of the line: "#" alone is an empty heading,
    // "#x" and seven marks are paragraph text.
    if (level <= 6 && (k == line_end || is_space_or_tab(src[k]))) {
      std::size_t start = next_nonspace;
      advance_next_nonspace();
      advance_offset(level, false);
      close_unmatched();
      container = add_child(BlockType::heading, start);
      Block& h = blocks[container];
      h.level = static_cast<uint8_t>(level);
      // content: strip the optional closing sequence
      std::size_t a = offset;
      std::size_t e = line_end;
      while (a < e && is_space_or_tab(src[a])) ++a;
      while (e > a && is_space_or_tab(src[e - 1])) --e;
      std::size_t h_end = e;
      while (h_end > a && src[h_end - 1] == '#') --h_end;
      // A closing run of "#" is dropped only if a blank precedes it: "# a #" gives "a", "# a#"
      // keeps "a#". When nothing but marks remains, as in "## ##", the heading is empty.
      if (h_end == a) {
        e = a;
      } else if (h_end < e && is_space_or_tab(src[h_end - 1])) {
        e = h_end;
        while (e > a && is_space_or_tab(src[e - 1])) --e;
      }
      h.seg_begin = static_cast<uint32_t>(segs.size());
      // One segment is stored even for an empty heading, because emit_leaf reads it without
      // checking.
      segs.push_back({a, e, eol_end, 0});
      h.seg_end = static_cast<uint32_t>(segs.size());
      offset = line_end;
      return 2;
    }
  }
  // fenced code
  if (!indented && (c == '`' || c == '~')) {
    std::size_t k = next_nonspace;
    while (k < line_end && src[k] == c) ++k;
    std::size_t len = k - next_nonspace;
    bool ok = len >= 3;
    // An info string after backticks may not contain a backtick, otherwise a code span such as
    // "```a```" at the start of a line would open a block. Tildes have no such limit.
    if (ok && c == '`') {
      for (std::size_t m = k; m < line_end; ++m) {
        if (src[m] == '`') {
          ok = false;
          break;
        }
      }
    }
    if (ok) {
      close_unmatched();
      container = add_child(BlockType::code_block, next_nonspace);
      Block& f = blocks[container];
      f.fenced = true;
      f.fence_char = c;
      f.fence_len = static_cast<uint32_t>(std::min<std::size_t>(len, UINT32_MAX));
      f.fence_offset = static_cast<uint8_t>(indent);
      std::size_t a = k;
      std::size_t e = line_end;
      while (a < e && is_space_or_tab(src[a])) ++a;
      while (e > a && is_space_or_tab(src[e - 1])) --e;
      // Stored relative to the block's start, which lets 32 bits serve in a text of any length as
      // long as the opening line itself fits.
      f.info_start = static_cast<uint32_t>(a - f.start);
      f.info_end = static_cast<uint32_t>(e - f.start);
      advance_next_nonspace();
      offset = line_end;
      // The block accepts lines, so incorporate_line would otherwise store the opening fence line
      // as the first line of code.
      skip_line = true;
      return 2;
    }
  }
  // HTML block
  if (!indented && c == '<') {
    // True when the line could still continue a paragraph lazily, although its containers did not
    // match. A type 7 tag must not interrupt that paragraph either.
    bool lazy_para = !all_closed && !blank && tip_is_para;
    int type = html_block_start(src.substr(next_nonspace, line_end - next_nonspace),
                                ct != BlockType::paragraph && ct != BlockType::table && !lazy_para);
    if (type) {
      close_unmatched();
      // Starts at offset and not at next_nonspace, and nothing is consumed, so the indentation
      // before the tag stays part of the raw HTML.
      container = add_child(BlockType::html_block, offset);
      blocks[container].html_type = static_cast<uint8_t>(type);
      return 2;
    }
  }
  // footnote definition
  if (!indented && c == '[' && on(Extension::footnotes) && peek(next_nonspace + 1) == '^') {
    std::size_t k = next_nonspace + 2;
    std::size_t label_start = k;
    while (k < line_end && k - label_start < 999 && src[k] != ']' && src[k] != '[' && !is_space_or_tab(src[k])) ++k;
    // The label must hold at least one byte and be closed by "]:". The loop above has stopped at
    // blanks and at "[", so "[^a b]:" does not match.
    if (k > label_start && k + 1 < line_end + 1 && peek(k) == ']' && peek(k + 1) == ':') {
      std::size_t start = next_nonspace;
      close_unmatched();
      container = add_child(BlockType::footnote_def, start);
      if (blocks[container].type == BlockType::footnote_def) {
        blocks[container].label_start = static_cast<uint32_t>(label_start - start);
        blocks[container].label_end = static_cast<uint32_t>(k - start);
        footnote_labels[normalize_label(src.substr(label_start, k - label_start))] = true;
      }
      offset = k + 2;
      // The label contains no tab, so the bytes from the bracket to the colon equal the columns.
      // The blanks after the colon are then skipped whole, which means that deep indentation there
      // does not start a code block.
      column = next_nonspace_column + (offset - next_nonspace);
      partially_consumed_tab = false;
      find_next_nonspace();
      advance_next_nonspace();
      return 1;
    }
  }
  // table delimiter row under a one-line header
  if (!indented && on(Extension::tables) && ct == BlockType::paragraph && all_closed &&
      (c == '|' || c == '-' || c == ':')) {
    if (try_table_start(container)) {
      container = tip;
      return 2;
    }
  }
  // setext heading
  if (!indented && ct == BlockType::paragraph && (c == '=' || c == '-')) {
    std::size_t k = next_nonspace;
    while (k < line_end && src[k] == c) ++k;
    std::size_t m = k;
    while (m < line_end && is_space_or_tab(src[m])) ++m;
    if (m == line_end) {
      close_unmatched();
      Block& p = blocks[container];
      // reference definitions first
      if (p.seg_begin < p.seg_end && segs[p.seg_begin].pad == 0 && src[segs[p.seg_begin].start] == '[' &&
          p.consumed == 0) {
        bool all = false;
        std::size_t used = scan_definitions(p, 0, all);
        // Definitions at the start of the paragraph are taken out before the rest becomes a
        // heading. If nothing is left, as with "[a]: /u" above "===", there is no heading; the
        // paragraph stays open, the underline is treated as a normal line, and finalize resumes
        // from this offset.
        blocks[container].consumed = static_cast<uint32_t>(used);
        if (all) blocks[container].removed = true;
      }
      Block& pp = blocks[container];
      if (!pp.removed) {
        // The paragraph becomes the heading in place and keeps its segments, so the heading can
        // span several lines. The setext flag tells emit_leaf to join them.
        pp.type = BlockType::heading;
        pp.setext = true;
        pp.level = c == '=' ? 1 : 2;
        pp.end = eol_end;
        pp.end_line = line_number;
        offset = line_end;
        return 2;
      }
      // all of it was definitions: the paragraph ends here, the line goes on
      pp.removed = false;
    }
  }
  // thematic break
  if (!indented && thematic_break_at(next_nonspace)) {
    close_unmatched();
    container = add_child(BlockType::thematic_break, next_nonspace);
    offset = line_end;
    return 2;
  }
  // list item
  if ((!indented || ct == BlockType::list) && indent < 4) {
    std::size_t k = next_nonspace;
    bool ordered = false;
    char bullet = 0, delim = 0;
    uint64_t number = 0;
    std::size_t marker_len = 0;
    if (c == '*' || c == '+' || c == '-') {
      bullet = c;
      marker_len = 1;
    } else if (is_ascii_digit(c)) {
      // Reads up to ten digits so that ten can be told from nine. Nine digits are the most that is
      // accepted, which also makes the number fit the 32-bit field.
      while (k < line_end && is_ascii_digit(src[k]) && k - next_nonspace < 10) {
        number = number * 10 + uint64_t(src[k] - '0');
        ++k;
      }
      std::size_t digits = k - next_nonspace;
      // In the middle of a paragraph only a list that starts at 1 may begin, so a wrapped line
      // such as "1986. A good year" stays text.
      if (digits <= 9 && k < line_end && (src[k] == '.' || src[k] == ')') &&
          (ct != BlockType::paragraph || number == 1)) {
        ordered = true;
        delim = src[k];
        marker_len = digits + 1;
      }
    }
    if (marker_len) {
      std::size_t after = next_nonspace + marker_len;
      char nc = peek(after);
      bool ok = nc == '\0' || nc == ' ' || nc == '\t';
      // An empty item may not interrupt a paragraph either, so a lone "*" below text does not open
      // a list.
      if (ok && ct == BlockType::paragraph) {
        bool nonspace = false;
        for (std::size_t m = after; m < line_end; ++m) {
          if (!is_space_or_tab(src[m])) {
            nonspace = true;
            break;
          }
        }
        ok = nonspace;
      }
      if (ok) {
        std::size_t marker_start = next_nonspace;
        auto marker_offset = static_cast<uint8_t>(indent);
        advance_next_nonspace();
        advance_offset(marker_len, true);
        std::size_t spaces_start_col = column;
        std::size_t spaces_start_offset = offset;
        bool spaces_start_partial = partially_consumed_tab;
        // Counts the columns between marker and content, stopping at five. "-   x" gives 3, so the
        // padding is 4 and the content column lies right at the x.
        do {
          advance_offset(1, true);
          nc = peek(offset);
        } while (column - spaces_start_col < 5 && is_space_or_tab(nc));
        bool blank_item = at_line_end(offset);
        std::size_t spaces_after = column - spaces_start_col;
        uint8_t padding;
        // Five or more columns mean that the item starts with indented code, and an empty item has
        // no content column. Both rewind to just after the marker and count one column as padding:
        // in "-      x" the item gets padding 2 and the five columns left over form the code
        // indentation.
        if (spaces_after >= 5 || spaces_after < 1 || blank_item) {
          padding = static_cast<uint8_t>(marker_len + 1);
          column = spaces_start_col;
          offset = spaces_start_offset;
          partially_consumed_tab = spaces_start_partial;
          if (is_space_or_tab(peek(offset))) advance_offset(1, true);
        } else {
          padding = static_cast<uint8_t>(marker_len + spaces_after);
        }
        close_unmatched();
        const Block& t = blocks[tip];
        // The item joins the open list only if the marker is of the same sort: "- a" followed by
        // "+ b", or "1." followed by "2)", starts a new list. add_child then closes the old one,
        // since a list cannot hold a list.
        bool match = t.type == BlockType::list && t.ordered == ordered && t.bullet == bullet &&
                     t.delimiter == delim;
        if (!match) {
          container = add_child(BlockType::list, marker_start);
          Block& l = blocks[container];
          l.ordered = ordered;
          l.bullet = bullet;
          l.delimiter = delim;
          l.number = static_cast<uint32_t>(number);
        }
        container = add_child(BlockType::item, marker_start);
        Block& it = blocks[container];
        it.ordered = ordered;
        it.bullet = bullet;
        it.delimiter = delim;
        it.number = static_cast<uint32_t>(number);
        it.marker_offset = marker_offset;
        it.padding = padding;
        return 1;
      }
    }
  }
  // indented code
  if (indented && !tip_is_para && !blank) {
    advance_offset(kCodeIndent, true);
    close_unmatched();
    container = add_child(BlockType::code_block, offset);
    return 2;
  }
  return 0;
}

// Places one line in the tree in three steps: walk down the open blocks that the line continues,
// open new blocks for what follows, then give the remaining text to a leaf. Expects line_start,
// line_end and eol_end to be set by parse_stretch.
void Parser::Impl::incorporate_line() {
  int32_t container = 0;
  old_tip = tip;
  offset = line_start;
  column = 0;
  blank = false;
  partially_consumed_tab = false;
  all_closed = true;
  skip_line = false;
  ++line_number;
  blocks[0].end = eol_end;

  // Most lines continue a paragraph, table or fenced code block that sits
  // right in the document: when the first byte can start nothing (nor close
  // the fence), the line is content, as the general path below would find.
  if (tip > 0 && blocks[tip].parent == 0) {
    const Block& t = blocks[tip];
    bool content = false;
    if (t.type == BlockType::paragraph || t.type == BlockType::table) {
      // An empty line is treated as a space, which sends it down the general path, where it can
      // close the paragraph.
      const char c = line_start < line_end ? src[line_start] : ' ';
      content = c != ' ' && c != '\t' && !kMayStartBlock[static_cast<unsigned char>(c)];
    } else if (t.type == BlockType::code_block && t.fenced && t.fence_offset == 0) {
      // only up to three spaces and the fence character may close it
      std::size_t k = line_start;
      while (k < line_end && k - line_start < 4 && src[k] == ' ') ++k;
      content = k - line_start >= 4 || k >= line_end || src[k] != t.fence_char;
    }
    if (content) {
      last_matched = tip;
      add_line();
      return;
    }
  }

  bool all_matched = true;
  for (;;) {
    int32_t last = blocks[container].last;
    if (last < 0 || !blocks[last].open) break;
    container = last;
    find_next_nonspace();
    int r = continue_block(container);
    // The closing fence was the whole line and continue_block has already closed the block.
    if (r == 2) return;
    if (r == 1) {
      all_matched = false;
      container = blocks[container].parent;
      break;
    }
  }
  (void)all_matched;
  all_closed = container == old_tip;
  last_matched = container;

  BlockType ct = blocks[container].type;
  // Code and HTML blocks take the line as it is, so no block start is looked for inside them.
  // Paragraphs and tables can be interrupted and go through the loop.
  bool matched_leaf = ct != BlockType::paragraph && ct != BlockType::table && accepts_lines(ct);
  while (!matched_leaf) {
    find_next_nonspace();
    char c = peek(next_nonspace);
    if (!indented) {
      if (!kMayStartBlock[static_cast<unsigned char>(c)]) {
        advance_next_nonspace();
        break;
      }
    }
    // A container leaves the loop running on the rest of the line, so "> - # a" opens a quote, a
    // list with its item, and a heading in three rounds.
    int r = try_starts(container);
    if (r == 0) {
      advance_next_nonspace();
      break;
    }
    if (r == 2) break;
  }

  const BlockType tip_type = blocks[tip].type;
  // For "> a" followed by "b": the quote did not match and nothing new began, so b joins the
  // paragraph that is still open inside the quote. If a block had started, close_unmatched would
  // have set all_closed.
  if (!all_closed && !blank && (tip_type == BlockType::paragraph)) {
    add_line();  // lazy continuation
    return;
  }
  close_unmatched();
  ct = blocks[container].type;
  if (accepts_lines(ct)) {
    if (ct == BlockType::table) {
      Block& t = blocks[container];
      if (offset < line_end && !blank) add_line();
      (void)t;
    } else if (ct == BlockType::heading) {
      // ATX/setext heading content is already recorded
    } else {
      add_line();
      Block& b = blocks[container];
      // Tested on the opening line too, so a comment that begins and ends on one line is a
      // complete block.
      if (ct == BlockType::html_block && b.html_type >= 1 && b.html_type <= 5 &&
          html_block_ends(b.html_type, src.substr(offset, line_end - offset))) {
        finalize(container);
      }
    }
  } else if (ct == BlockType::heading || ct == BlockType::thematic_break) {
    blocks[container].end = eol_end;
  } else if (offset < line_end && !blank) {
    // Starting at the first nonblank byte drops the indentation of the paragraph's first line.
    container = add_child(BlockType::paragraph, next_nonspace);
    advance_next_nonspace();
    add_line();
  }
}

// Rewinds to the start of the text. Definitions and recorded scans are left alone on purpose:
// read_all_definitions calls this between its two passes, and the second needs them.
void Parser::Impl::start_block_pass() {
  parse_pos = 0;
  definition_scans = 0;
  definition_cursor = 0;
  const void* cr = std::memchr(src.data(), '\r', src.size());
  next_cr = cr ? std::size_t(static_cast<const char*>(cr) - src.data()) : src.size();
  parsed_all = false;
  line_number = 0;
  // Line numbers count from 1 after incorporate_line's increment, so 0 marks both per-line caches
  // as belonging to no line.
  nn_cache_line = 0;
  tb_line = 0;
  skip_line = false;
  blocks.clear();
  segs.clear();
  Block doc;
  doc.type = BlockType::document;
  blocks.push_back(doc);
  tip = 0;
}

void Parser::Impl::reset_block_tree() {
  // Empty when the last tree was moved away, into the queue or into another parser; otherwise the
  // document node and the capacity are reused.
  if (blocks.empty()) {
    Block doc;
    doc.type = BlockType::document;
    blocks.push_back(doc);
  }
  blocks.resize(1);
  blocks[0].first = blocks[0].last = -1;
  blocks[0].open = true;
  segs.clear();
  tip = 0;
}

// Takes over the stretch at parse_pos that the ahead pass has read, with the
// definitions it registered there (first definitions win in text order).
bool Parser::Impl::take_read_stretch() {
  // A queued stretch is usable only if it starts exactly where this parser stands; otherwise
  // parse_stretch reads the text itself.
  if (!ahead || ahead->read_stretch_head >= ahead->read_stretches.size() ||
      ahead->read_stretches[ahead->read_stretch_head].start != parse_pos)
    return false;
  ReadStretch r = std::move(ahead->read_stretches[ahead->read_stretch_head]);
  if (++ahead->read_stretch_head == ahead->read_stretches.size()) {
    ahead->read_stretches.clear();
    ahead->read_stretch_head = 0;
  }
  blocks = std::move(r.blocks);
  segs = std::move(r.segs);
  for (Block& b : blocks) {
    if (b.type != BlockType::table) continue;
    const uint32_t index = static_cast<uint32_t>(alignments.size());
    alignments.push_back(ahead->alignments[b.align_index]);
    // The table's index pointed into the ahead parser's alignments. It is redirected to the copy
    // just made in this parser's own list.
    b.align_index = index;
  }
  for (; definitions_taken < ahead->refdefs.size() && ahead->refdefs[definitions_taken].start < r.end;
       ++definitions_taken) {
    const ReferenceDefinition& d = ahead->refdefs[definitions_taken];
    refdefs.push_back(d);
    // emplace leaves an existing entry untouched, which is what makes the first definition of a
    // label win.
    refmap.emplace(d.normalized, refdefs.size() - 1);
  }
  tip = 0;
  parse_pos = r.end;
  parsed_all = r.last;
  return true;
}

// Reads lines until at least one block exists and all are closed, and leaves that part of the tree
// in blocks. For "a", a blank line and "b", the first call stops after the blank line. This keeps
// the tree small on long texts. False means that the end was reached earlier.
bool Parser::Impl::parse_stretch() {
  if (parsed_all) return false;
  if (take_read_stretch()) return true;
  // The previous stretch is fully closed: start again from the document.
  const std::size_t stretch_start = parse_pos;
  reset_block_tree();
  std::size_t pos = parse_pos;
  while (pos < src.size()) {
    line_start = pos;
    const void* nl = std::memchr(src.data() + pos, '\n', src.size() - pos);
    std::size_t lf = nl ? std::size_t(static_cast<const char*>(nl) - src.data()) : src.size();
    // a lone CR also ends a line
    if (next_cr < pos) {
      const void* cr = std::memchr(src.data() + pos, '\r', src.size() - pos);
      next_cr = cr ? std::size_t(static_cast<const char*>(cr) - src.data()) : src.size();
    }
    if (next_cr < lf) {
      line_end = next_cr;
      // CRLF counts as one line end of two bytes. A last line without a line end gets eol_end
      // equal to line_end, which emit_leaf uses to notice the missing newline.
      eol_end = (line_end + 1 < src.size() && src[line_end + 1] == '\n') ? line_end + 2 : line_end + 1;
    } else {
      line_end = lf;
      eol_end = lf < src.size() ? lf + 1 : lf;
    }
    incorporate_line();
    pos = eol_end;
    // Blank lines at the start create no block, so they do not end the stretch.
    if (tip == 0 && blocks[0].first >= 0) break;  // every block closed
  }
  parse_pos = pos;
  if (pos >= src.size()) {
    while (tip > 0) finalize(tip);
    parsed_all = true;
  }
  blocks[0].end = pos;
  blocks[0].open = false;
  if (keep_stretches) {
    // The tree is moved into the queue, to be picked up by take_read_stretch when the main parser
    // arrives at stretch_start.
    read_stretches.push_back({stretch_start, pos, parsed_all, std::move(blocks), std::move(segs)});
    blocks.clear();
    segs.clear();
  }
  return true;
}

// ---------------------------------------------------------------- event walk

Event Parser::Impl::make_tag(EventKind kind, Tag tag, const Block& b) const {
  Event e = blank_event();
  e.kind = kind;
  e.tag = tag;
  e.start = b.start;
  e.end = std::max(b.end, b.start);
  return e;
}

// In a tight list the paragraphs directly inside an item give their inline content without
// paragraph events.
bool Parser::Impl::paragraph_hidden(int32_t bi) const {
  const Block& b = blocks[bi];
  if (b.parent < 0) return false;
  const Block& p = blocks[b.parent];
  return p.type == BlockType::item && p.parent >= 0 && blocks[p.parent].tight;
}

void Parser::Impl::emit_block_enter(int32_t bi) {
  const Block& b = blocks[bi];
  switch (b.type) {
    case BlockType::document:
      break;
    case BlockType::block_quote: {
      Event e = make_tag(EventKind::start, Tag::block_quote, b);
      e.alert = b.alert;
      pending.push_back(e);
      break;
    }
    case BlockType::list: {
      Event e = make_tag(EventKind::start, Tag::list, b);
      e.flag = b.ordered;
      e.number = b.ordered ? b.number : 0;
      pending.push_back(e);
      break;
    }
    case BlockType::item:
      pending.push_back(make_tag(EventKind::start, Tag::item, b));
      break;
    case BlockType::footnote_def: {
      Event e = make_tag(EventKind::start, Tag::footnote_definition, b);
      // The label offsets are relative to the block's start. The view shows the label as written,
      // not in its normalised form.
      e.text = src.substr(b.start + b.label_start, b.label_end - b.label_start);
      pending.push_back(e);
      break;
    }
    default:
      break;
  }
}

void Parser::Impl::emit_block_exit(int32_t bi) {
  const Block& b = blocks[bi];
  Tag tag;
  switch (b.type) {
    case BlockType::block_quote: tag = Tag::block_quote; break;
    case BlockType::list: tag = Tag::list; break;
    case BlockType::item: tag = Tag::item; break;
    case BlockType::footnote_def: tag = Tag::footnote_definition; break;
    default: return;
  }
  Event e = make_tag(EventKind::end, tag, b);
  if (b.type == BlockType::block_quote) e.alert = b.alert;
  if (b.type == BlockType::list) {
    e.flag = b.ordered;
    e.number = b.ordered ? b.number : 0;
  }
  if (b.type == BlockType::footnote_def) e.text = src.substr(b.start + b.label_start, b.label_end - b.label_start);
  pending.push_back(e);
}

void Parser::Impl::emit_leaf(int32_t bi) {
  const Block& b = blocks[bi];
  switch (b.type) {
    case BlockType::paragraph: {
      bool hidden = paragraph_hidden(bi);
      // Kept as an index because pending may reallocate while the inline events are added.
      std::size_t start_index = pending.size();
      if (!hidden) pending.push_back(make_tag(EventKind::start, Tag::paragraph, b));
      if (b.task) {
        Event t = blank_event();
        t.kind = EventKind::task_list_marker;
        t.flag = b.checked;
        t.start = segs[b.seg_begin].start;
        t.end = t.start + 3;
        pending.push_back(t);
      }
      build_paragraph_input(b, scratch_input);
      if (b.consumed) {
        // drop the bytes taken by reference definitions
        InlineInput rest;
        std::size_t from = b.consumed;
        for (std::size_t i = 0; i < scratch_input.pieces.size(); ++i) {
          const auto& p = scratch_input.pieces[i];
          // A piece stores no length; it ends where the next one begins, or at the end of the
          // buffer.
          std::size_t pend = i + 1 < scratch_input.pieces.size() ? scratch_input.pieces[i + 1].buf
                                                                  : scratch_input.buf.size();
          if (pend <= from) continue;
          std::size_t a = std::max<std::size_t>(p.buf, from);
          if (p.synthetic) {
            rest.synth(std::string_view(scratch_input.buf).substr(a, pend - a), p.src, p.src_end);
          } else {
            // The cut can fall inside a piece. With the piece at buf 10 and src 100, and 14 bytes
            // consumed, the copy begins at src 104.
            rest.copy(src, p.src + (a - p.buf), p.src + (pend - p.buf));
          }
        }
        scratch_input = std::move(rest);
        // the paragraph starts after its reference definitions
        if (!hidden && !scratch_input.pieces.empty()) pending[start_index].start = scratch_input.src_start(0);
      }
      parse_inlines(scratch_input, pending);
      if (!hidden) {
        Event e = make_tag(EventKind::end, Tag::paragraph, b);
        // The start may have moved past the definitions above; both events of an element must
        // carry the same range.
        e.start = pending[start_index].start;
        pending.push_back(e);
      }
      break;
    }
    case BlockType::heading: {
      Event s = make_tag(EventKind::start, Tag::heading, b);
      s.level = b.level;
      pending.push_back(s);
      if (b.setext) {
        build_paragraph_input(b, scratch_input);
        if (b.consumed) {
          InlineInput rest;
          for (std::size_t i = 0; i < scratch_input.pieces.size(); ++i) {
            const auto& p = scratch_input.pieces[i];
            std::size_t pend = i + 1 < scratch_input.pieces.size() ? scratch_input.pieces[i + 1].buf
                                                                    : scratch_input.buf.size();
            if (pend <= b.consumed) continue;
            std::size_t a = std::max<std::size_t>(p.buf, b.consumed);
            if (p.synthetic) rest.synth(std::string_view(scratch_input.buf).substr(a, pend - a), p.src, p.src_end);
            else rest.copy(src, p.src + (a - p.buf), p.src + (pend - p.buf));
          }
          scratch_input = std::move(rest);
        }
      } else {
        scratch_input.clear();
        const Segment& sg = segs[b.seg_begin];
        scratch_input.copy(src, sg.start, sg.end);
      }
      parse_inlines(scratch_input, pending);
      Event e = make_tag(EventKind::end, Tag::heading, b);
      e.level = b.level;
      pending.push_back(e);
      break;
    }
    case BlockType::thematic_break: {
      Event e = make_tag(EventKind::rule, Tag::paragraph, b);
      pending.push_back(e);
      break;
    }
    case BlockType::code_block:
    case BlockType::html_block: {
      bool code = b.type == BlockType::code_block;
      Event s = make_tag(EventKind::start, code ? Tag::code_block : Tag::html_block, b);
      if (code) {
        s.flag = b.fenced;
        if (b.fenced) {
          std::string_view info = src.substr(b.start + b.info_start, b.info_end - b.info_start);
          if (needs_unescape(info)) {
            std::string& out = arena.fresh();
            unescape_into(info, out);
            // The view may point into the arena because its deque never moves a stored string, so
            // it stays valid as long as the parser.
            info = out;
          }
          s.text = info;
        }
      }
      pending.push_back(s);
      for (uint32_t i = b.seg_begin; i < b.seg_end; ++i) {
        const Segment& sg = segs[i];
        Event t = blank_event();
        t.kind = code ? EventKind::text : EventKind::html;
        t.start = sg.start;
        t.end = sg.eol_end;
        std::size_t from = std::min(sg.start, sg.end);
        bool has_eol = sg.eol_end > sg.end;
        // The line can be a view when it is in the source exactly as wanted. Padding has to be
        // written out as spaces, and a last code line without a line end gets a "\n" added; an
        // unpadded HTML line without one is passed on as it is.
        if (sg.pad == 0 && (has_eol || !code)) {
          t.text = src.substr(from, sg.eol_end - from);
        } else {
          std::string& out = arena.fresh();
          out.assign(sg.pad, ' ');
          out.append(src.substr(from, sg.end - from));
          out.append(has_eol ? src.substr(sg.end, sg.eol_end - sg.end) : std::string_view("\n"));
          t.text = out;
        }
        // The padding stands for a tab that was partly consumed, so the range is widened to
        // include that byte.
        if (sg.pad) t.start = sg.start - 1;
        pending.push_back(t);
      }
      Event e = s;
      e.kind = EventKind::end;
      pending.push_back(e);
      break;
    }
    case BlockType::table: {
      Event s = make_tag(EventKind::start, Tag::table, b);
      s.alignments = alignments[b.align_index];
      pending.push_back(s);
      std::vector<std::pair<std::size_t, std::size_t>> cells;
      for (uint32_t i = b.seg_begin; i < b.seg_end; ++i) {
        const Segment& sg = segs[i];
        bool head = i == b.seg_begin;
        Event row = blank_event();
        row.kind = EventKind::start;
        row.tag = head ? Tag::table_head : Tag::table_row;
        row.start = sg.start;
        row.end = sg.end;
        pending.push_back(row);
        split_row(src, sg.start, sg.end, cells);
        // Each row yields exactly as many cells as the delimiter row has: missing ones are empty
        // and sit at the end of the row, surplus ones are dropped.
        for (uint32_t c = 0; c < b.columns; ++c) {
          Event cell = blank_event();
          cell.kind = EventKind::start;
          cell.tag = Tag::table_cell;
          if (c < cells.size()) {
            cell.start = cells[c].first;
            cell.end = cells[c].second;
          } else {
            cell.start = cell.end = sg.end;
          }
          pending.push_back(cell);
          if (c < cells.size()) {
            scratch_input.clear();
            std::size_t a = cells[c].first, e = cells[c].second;
            std::size_t run = a;
            for (std::size_t k = a; k < e; ++k) {
              // Leaves out the backslash of an escaped pipe by ending the run before it and
              // starting the next at the pipe. "a \| b" reaches the inline parser as "a | b", with
              // positions still mapped to the source.
              if (src[k] == '\\' && k + 1 < e && src[k + 1] == '|') {
                scratch_input.copy(src, run, k);
                run = k + 1;
                ++k;
              }
            }
            scratch_input.copy(src, run, e);
            parse_inlines(scratch_input, pending);
          }
          cell.kind = EventKind::end;
          pending.push_back(cell);
        }
        row.kind = EventKind::end;
        pending.push_back(row);
      }
      Event e = s;
      e.kind = EventKind::end;
      pending.push_back(e);
      break;
    }
    default:
      break;
  }
}

// Does one step at a time, so pending holds the events of one leaf or of a few container edges and
// not those of the whole tree. It returns once there are events or the walk is over.
void Parser::Impl::advance_walk() {
  // Produces the events of the next step of the tree walk into `pending`.
  while (pending_pos >= pending.size() && !walk_done) {
    pending.clear();
    pending_pos = 0;
    const Block& b = blocks[walk];
    bool container = b.type == BlockType::document || b.type == BlockType::block_quote ||
                     b.type == BlockType::list || b.type == BlockType::item ||
                     b.type == BlockType::footnote_def;
    if (walk_entering) {
      if (container) {
        emit_block_enter(walk);
        if (b.first >= 0) {
          walk = b.first;
          continue;
        }
        walk_entering = false;
        emit_block_exit(walk);
      } else {
        // A removed block, such as a paragraph made up of definitions, gives no events but still
        // passes the walk on to its sibling.
        if (!b.removed) emit_leaf(walk);
        walk_entering = false;
      }
    } else {
      emit_block_exit(walk);
    }
    // move to the next node
    for (;;) {
      const Block& cur = blocks[walk];
      if (walk == 0) {
        walk_done = true;
        break;
      }
      if (cur.next >= 0) {
        walk = cur.next;
        walk_entering = true;
        break;
      }
      // The last child is done, so the walk climbs and emits the end event of each container it
      // leaves, until one has a next sibling or the document is reached.
      walk = cur.parent;
      if (walk == 0) {
        walk_done = true;
        break;
      }
      emit_block_exit(walk);
    }
  }
}

// ---------------------------------------------------------------- Parser

Parser::Parser(std::string_view text, Extension extensions, BrokenLinkResolver resolver)
    : impl_(std::make_unique<Impl>(text, extensions, std::move(resolver))) {}

// Defined here because destroying the unique_ptr needs the complete Impl, which the public header
// only declares.
Parser::~Parser() = default;

bool Parser::Impl::fill_pending() {
  // From now on reference_definitions may not rewind this parser and has to use a separate one.
  walk_started = true;
  // A loop, because a stretch can yield nothing, for example one that holds reference definitions
  // alone; then the next stretch is parsed.
  while (pending_pos >= pending.size()) {
    if (walk_done) {
      if (!parse_stretch()) return false;
      walk = 0;
      walk_entering = true;
      walk_done = false;
    }
    advance_walk();
  }
  return true;
}

// Returns a pointer into pending and so avoids the copy that Parser::next makes. It is valid until
// the next call, which may refill the vector.
const Event* Parser::Impl::next_event() {
  if (pending_pos >= pending.size() && !fill_pending()) return nullptr;
  return &pending[pending_pos++];
}

bool Parser::next(Event& event) {
  Impl& p = *impl_;
  if (p.pending_pos >= p.pending.size() && !p.fill_pending()) return false;
  event = p.pending[p.pending_pos++];
  return true;
}

void Parser::skip_inline_content() { impl_->skip_inlines = true; }

void Parser::assume_footnotes(std::span<const std::string> labels) {
  // Normalised like the labels in the text, so that the two compare equal regardless of case and
  // spacing.
  for (const auto& l : labels) impl_->outside_footnotes.insert(normalize_label(l));
}

const std::vector<ReferenceDefinition>& Parser::reference_definitions() const {
  Impl& p = *impl_;
  // Nothing is left to look for: either the text has no "]:" at all, or the full pass has been
  // made.
  if (!p.definitions_ahead) return p.refdefs;
  if (!p.walk_started) {
    p.read_all_definitions();
    return p.refdefs;
  }
  if (!p.complete) {
    // Events have been handed out, so rewinding would disturb the walk. A second parser reads the
    // definitions of the whole text once and is kept, which also keeps the returned reference
    // valid.
    p.complete = std::make_unique<Impl>(p.src, p.ext, Impl::DefinitionsOnly{});
    while (p.complete->parse_stretch()) {
    }
  }
  return p.complete->refdefs;
}

std::string_view Parser::text() const { return impl_->src; }

// Collects the events that have not been pulled yet. They hold views into the text and the
// parser's own storage, so the parser must outlive the returned vector.
std::vector<Event> parse_all(Parser& parser) {
  std::vector<Event> out;
  Event e;
  while (parser.next(e)) out.push_back(e);
  return out;
}

}  // namespace kova::markdown_parser
