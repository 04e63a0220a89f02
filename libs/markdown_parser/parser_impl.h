// Parser state shared by the block pass, the inline pass and the event walk.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal.h"
#include "markdown_parser.h"

namespace kova::markdown_parser {

enum class BlockType : uint8_t {
  document,
  block_quote,
  list,
  item,
  footnote_def,
  paragraph,
  heading,
  thematic_break,
  code_block,
  html_block,
  table,
};

// A blank record to build new ones from. Zeroing a large record in place
// compiles to a string store whose start-up costs more than the rest of its
// making; a copy from memory the compiler cannot see through is vector moves.
// Never destroyed: parsers on worker threads may still copy it during exit.
template <typename T>
const T& blank_of() {
  static const T& blank = *new T{};
  const T* p = &blank;
#if defined(__GNUC__)
  asm("" : "+r"(p));
#endif
  return *p;
}
inline const Event& blank_event() { return blank_of<Event>(); }

// One line of a leaf's content in the source: `pad` virtual spaces (from a
// partly consumed tab), then [start, end), then the line ending [end, eol_end).
struct Segment {
  std::size_t start;
  std::size_t end;
  std::size_t eol_end;
  uint8_t pad;
};

struct Block {
  std::size_t start = 0, end = 0;
  int32_t parent = -1, first = -1, last = -1, next = -1;
  uint32_t start_line = 0, end_line = 0;
  uint32_t seg_begin = 0, seg_end = 0;
  // lists and items
  uint32_t number = 0;  // at most nine digits
  // fenced code: info string, relative to `start`
  uint32_t info_start = 0, info_end = 0;
  uint32_t fence_len = 0;
  // paragraphs: inline-buffer bytes taken by reference definitions
  uint32_t consumed = 0;
  // footnote definitions: label, relative to `start`
  uint32_t label_start = 0, label_end = 0;
  // tables: segments are the header then body rows; alignments in Impl::alignments[align_index]
  uint32_t align_index = 0, columns = 0;
  BlockType type = BlockType::document;
  bool open = true;
  bool removed = false;  // paragraph emptied by reference definitions or an alert marker
  bool ordered = false;
  bool tight = true;
  bool setext = false;
  bool fenced = false;
  bool task = false;  // paragraph opens with a task-list marker at its first byte
  bool checked = false;
  char bullet = 0;
  char delimiter = 0;
  char fence_char = 0;
  uint8_t level = 0;
  uint8_t marker_offset = 0;
  uint8_t padding = 0;
  uint8_t fence_offset = 0;
  uint8_t html_type = 0;
  AlertKind alert = AlertKind::none;
};

// Inline content of one leaf: the bytes the inline parser sees (lines joined
// by "\n", container prefixes removed) and the map back to source offsets.
struct InlineInput {
  struct Piece {
    uint32_t buf;       // first buffer offset of the piece
    std::size_t src;    // source offset of that byte (copied) or of what it stands for
    std::size_t src_end;  // synthetic pieces: end of what they stand for
    bool synthetic;
  };
  std::string buf;
  std::vector<Piece> pieces;

  void clear() {
    buf.clear();
    pieces.clear();
  }
  void copy(std::string_view src_text, std::size_t from, std::size_t to) {
    if (from >= to) return;
    // Bytes that follow the last piece in the source too extend it: a leaf
    // of consecutive lines is then one piece, a plain view of the source.
    if (pieces.empty() || pieces.back().synthetic || pieces.back().src + (buf.size() - pieces.back().buf) != from) {
      pieces.push_back({static_cast<uint32_t>(buf.size()), from, to, false});
    }
    buf.append(src_text.data() + from, to - from);
  }
  void synth(std::string_view chars, std::size_t src_from, std::size_t src_to) {
    if (chars.empty()) return;
    pieces.push_back({static_cast<uint32_t>(buf.size()), src_from, src_to, true});
    buf.append(chars);
  }
  std::size_t piece_index(std::size_t b) const {
    // Most leaves are one piece; else most look-ups fall in the last one.
    const std::size_t n = pieces.size();
    if (n <= 1 || b >= pieces[n - 1].buf) return n ? n - 1 : 0;
    return piece_index_search(b);
  }
  std::size_t piece_index_search(std::size_t b) const;
  // Source offset where buffer byte b begins.
  std::size_t src_start(std::size_t b) const {
    if (pieces.empty()) return 0;
    if (b >= buf.size()) return src_end(buf.size());
    const Piece& p = pieces[piece_index(b)];
    return p.synthetic ? p.src : p.src + (b - p.buf);
  }
  // Source offset where buffer byte e-1 ends.
  std::size_t src_end(std::size_t e) const {
    if (pieces.empty()) return 0;
    if (e == 0) return src_start(0);
    const Piece& p = pieces[piece_index(e - 1)];
    return p.synthetic ? p.src_end : p.src + (e - p.buf);
  }
  // True when buf[b, e) is the very same bytes in the source.
  bool is_view(std::size_t b, std::size_t e) const {
    if (b >= e) return true;
    std::size_t i = piece_index(b);
    const Piece& p = pieces[i];
    if (p.synthetic) return false;
    std::size_t piece_end = i + 1 < pieces.size() ? pieces[i + 1].buf : buf.size();
    return e <= piece_end;
  }
};

struct InlineState;
struct InlineStateDeleter {
  void operator()(InlineState* p) const;
};
using InlineStatePtr = std::unique_ptr<InlineState, InlineStateDeleter>;
// Whether a used inline state is small enough to be kept for the next parser.
bool keep_inline_state(const InlineState& st);

// The growable storage of a parser. The structure index makes thousands of
// short-lived parsers a second; each thread keeps the storage of the last few
// for the next ones instead of growing it anew.
struct ParserBuffers {
  std::vector<Block> blocks;
  std::vector<Segment> segs;
  std::vector<Event> pending;
  InlineInput scratch_input;
  InlineInput definition_input;
  InlineStatePtr inline_state;
};

struct Parser::Impl {
  Impl(std::string_view text, Extension ext, BrokenLinkResolver resolver);
  struct DefinitionsOnly {};
  Impl(std::string_view text, Extension ext, DefinitionsOnly);
  ~Impl();
  void take_buffers();  // from the thread's spare storage

  std::string_view src;
  Extension ext;
  BrokenLinkResolver resolver;
  detail::Arena arena;

  // The block tree holds one stretch of the text at a time: the lines up to
  // where every block is closed again, whose events are then handed out
  // before the next stretch is read (memory stays bounded by the largest
  // stretch, not the text).
  std::vector<Block> blocks;
  std::vector<Segment> segs;
  // One per table; events hold spans into them (a vector's heap data stays put when it is moved).
  std::vector<std::vector<Alignment>> alignments;
  std::vector<ReferenceDefinition> refdefs;
  std::unordered_map<std::string, std::size_t> refmap;  // normalized label -> index in refdefs
  std::unordered_map<std::string, bool> footnote_labels;  // normalized labels of definitions
  std::unordered_set<std::string> outside_footnotes;      // normalized, from assume_footnotes

  // Definitions are registered as the event pass reads them. A label that is
  // not defined yet may be defined further down: only then, and only when a
  // "]:" further down could end that label's definition, a definitions-only
  // pass reads ahead to it. Each stretch is read ahead at most once.
  bool definitions_ahead = false;  // text past parse_pos may still define labels
  std::unique_ptr<Impl> ahead;     // the pass ahead of parse_pos
  // The ahead pass keeps the block tree of each stretch it read; the event
  // pass takes them over instead of reading those lines again.
  struct ReadStretch {
    std::size_t start = 0, end = 0;
    bool last = false;
    std::vector<Block> blocks;
    std::vector<Segment> segs;
  };
  // Taken in order from read_stretch_head; emptied once all are taken.
  std::vector<ReadStretch> read_stretches;
  std::size_t read_stretch_head = 0;
  bool keep_stretches = false;
  std::size_t definitions_taken = 0;  // entries of ahead->refdefs this pass has registered
  bool take_read_stretch();
  void reset_block_tree();
  struct LabelCandidates {
    std::unordered_map<std::string, std::vector<std::size_t>> links, footnotes;  // "]:" offsets by label
    std::vector<std::size_t> any;  // labels over several lines (container prefixes): may be any label
  };
  std::unique_ptr<LabelCandidates> candidates;
  void index_label_candidates();
  // The definition of `key` further down (read ahead when needed), or null.
  const ReferenceDefinition* definition_ahead(const std::string& key);
  bool footnote_defined_ahead(const std::string& key);
  bool read_ahead_for(const std::string& key, bool footnote);
  void read_all_definitions();
  std::unique_ptr<Impl> complete;  // a whole first pass, for reference_definitions() during the walk
  bool walk_started = false;

  bool on(Extension e) const { return has(ext, e); }

  // ---- block pass ----
  // Reads lines up to the next point where no block is open (or the end);
  // false once the whole text has been read.
  bool parse_stretch();
  void start_block_pass();
  std::size_t parse_pos = 0;
  bool parsed_all = false;
  std::size_t next_cr = 0;  // first CR at or after the current line (size when none)
  InlineInput definition_input;  // reused by the reference definition scan
  // Where the definitions at the start of paragraph b end (scanning from
  // `from`); `all` when they take the whole paragraph.
  std::size_t scan_definitions(const Block& b, std::size_t from, bool& all);
  struct DefinitionScan {
    uint64_t call;
    uint32_t used;
    bool all;
  };
  std::vector<DefinitionScan> definition_results;  // one per paragraph with definitions
  uint64_t definition_scans = 0;
  std::size_t definition_cursor = 0;
  // Reference definitions are registered by the first pass over the text;
  // the second pass, which hands out events, only skips them.
  bool register_definitions = true;
  bool definitions_only = false;  // the first pass: no events follow it
  void incorporate_line();
  void find_next_nonspace();
  void advance_offset(std::size_t count, bool columns);
  void advance_next_nonspace();
  void add_line();
  int32_t add_child(BlockType type, std::size_t offset);
  void finalize(int32_t b);
  void close_unmatched();
  int continue_block(int32_t b);
  int try_starts(int32_t& container);
  bool can_contain(BlockType parent, BlockType child) const;
  bool accepts_lines(BlockType t) const;
  void finalize_paragraph(int32_t b);
  void finalize_list(int32_t b);
  std::size_t extract_reference_definitions(const InlineInput& in, std::size_t from);
  void build_paragraph_input(const Block& b, InlineInput& in) const;
  bool try_table_start(int32_t container);

  // current line state
  std::size_t line_start = 0, line_end = 0, eol_end = 0;  // [line_start, line_end) content
  uint32_t line_number = 0;
  std::size_t offset = 0;  // absolute
  std::size_t column = 0;
  std::size_t next_nonspace = 0;
  std::size_t next_nonspace_column = 0;
  std::size_t indent = 0;
  bool indented = false;
  bool blank = false;
  bool partially_consumed_tab = false;
  bool all_closed = true;
  int32_t tip = 0;
  int32_t old_tip = 0;
  int32_t last_matched = 0;
  bool skip_line = false;
  uint32_t nn_cache_line = 0;
  std::size_t nn_cache_from = 0, nn_cache_pos = 0;
  bool nn_cache_tab = true;  // opening fence line: no content segment
  // Nested container markers on one line ("- - - x") each ask whether the rest
  // of the line is a thematic break: a failed scan from `tb_from` that stopped
  // at `tb_stop` answers for every later start before it with the same byte.
  uint32_t tb_line = 0;
  char tb_char = 0;
  std::size_t tb_from = 0, tb_stop = 0;
  bool thematic_break_at(std::size_t pos);
  char peek(std::size_t pos) const { return pos < line_end ? src[pos] : '\0'; }
  bool at_line_end(std::size_t pos) const { return pos >= line_end; }

  // ---- inline pass ----
  bool skip_inlines = false;
  void parse_inlines(const InlineInput& in, std::vector<Event>& out);
  InlineStatePtr inline_state;
  bool inline_state_ready = false;  // set up for this parser's extensions

  // ---- event walk ----
  void emit_block_enter(int32_t b);
  void emit_leaf(int32_t b);
  void emit_block_exit(int32_t b);
  Event make_tag(EventKind kind, Tag tag, const Block& b) const;
  bool paragraph_hidden(int32_t b) const;
  std::vector<Event> pending;
  std::size_t pending_pos = 0;
  int32_t walk = 0;
  bool walk_entering = true;
  bool walk_done = false;
  void advance_walk();
  bool fill_pending();
  // The next event in place (valid until the following call); null at the end.
  const Event* next_event();
  InlineInput scratch_input;
};

}  // namespace kova::markdown_parser
