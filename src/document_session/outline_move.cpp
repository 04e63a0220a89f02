/*
 * Moves one Markdown section, heading and body, to a place before, inside or after another
 * heading, changing the levels of its headings to suit. move_section resolves both headings
 * through the structure index, checks the cut points, collects the heading edits, then rebuilds
 * the text as pieces on a scratch tree. Each scratch step records an edit and its inverse, and the
 * document takes the result as one history record at the end. Index queries run between two
 * document accesses, so the revision is checked in both. A work counter runs through the piece
 * steps and stops large moves, and stored receipts let a repeated request return its first result.
 */
#include "document_session/outline_move.h"

#include <algorithm>

#include "document_session/ids.h"
#include "document_session/inline_templates.h"
#include "document_session/search.h"
#include "records/digest.h"
#include "text_document/chunk_reader.h"

namespace kova::outline_move {

namespace {

using markdown_session::DocumentStatus;
using markdown_session::MoveReceipt;
using structure_index::Json;
using Kind = structure_index::StructureQuery::Kind;

// Number of finished moves a document remembers for answering repeated requests; beyond it the
// oldest receipt is dropped.
constexpr size_t kMoveReceipts = 128;
// Checked after each heading's edits are added, so collection stops soon after the cap is passed
// rather than at the end of the section.
constexpr size_t kHeadingEditBudget = 104857;
constexpr uint64_t kOutlinePieceCost = 40;

SessionError err(std::string_view code, std::string_view message) { return SessionError::make(code, message); }

bool is_break(unsigned char c) { return c == '\r' || c == '\n'; }
bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Spaces, tabs, '>', bullets and ordered markers (each followed by white space) before a line's
// content.
size_t container_prefix(std::string_view line) {
  // Markers are taken in a loop because containers nest: for "> - 12. Title" the index goes 0, 1,
  // 2, 4, then over the digits to 8, where the title starts. A bullet counts only with white space
  // after it, so a "---" underline is left whole.
  size_t i = 0;
  for (;;) {
    if (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '>')) {
      ++i;
    } else if (i + 1 < line.size() && (line[i] == '*' || line[i] == '+' || line[i] == '-') && is_space(line[i + 1])) {
      i += 2;
    } else {
      size_t j = i;
      while (j < line.size() && line[j] >= '0' && line[j] <= '9') ++j;
      if (j > i && j + 1 < line.size() && (line[j] == '.' || line[j] == ')') && is_space(line[j + 1])) {
        i = j + 2;
      } else {
        return i;
      }
    }
  }
}

// Accepts a non-negative value even when the JSON holds it as a signed integer. A missing key, a
// negative number, a fraction or another type gives nullopt, which callers treat as an index
// error.
std::optional<uint64_t> unsigned_of(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_unsigned()) {
    if (it != j.end() && it->is_number_integer() && it->get<int64_t>() >= 0) return it->get<uint64_t>();
    return std::nullopt;
  }
  return it->get<uint64_t>();
}

// Hashes every request field that shapes the move, so a reused operation name with different
// content can be told from a true repeat. An absent selection is written as null. A field added to
// the request must be added here too, or two differing requests would share a digest.
std::array<uint8_t, 32> request_digest(const SectionMoveRequest& r) {
  Json j = Json::object();
  j["identity"] = r.identity.to_json();
  j["source"] = r.source;
  j["target"] = r.target;
  j["placement"] = r.placement == SectionPlacement::Before   ? "Before"
                   : r.placement == SectionPlacement::Inside ? "Inside"
                                                             : "After";
  j["operation"] = r.operation;
  if (r.selection) {
    Json s = Json::object();
    s["anchorByte"] = r.selection->anchor_byte;
    s["headByte"] = r.selection->head_byte;
    j["selection"] = std::move(s);
  } else {
    j["selection"] = nullptr;
  }
  return records::sha256(j.dump());
}

Piece added_piece(uint64_t offset, std::string_view text) {
  return Piece{{records::PieceBuffer::Added, offset, text.size()}, std::nullopt};
}

// Stores new text in the added buffer and returns a piece pointing at it; empty text gives no
// piece, which is how a deletion is expressed. The line count covers '\n' alone, so a bare "\r"
// counts as zero.
Result<std::optional<Piece>> append_added_text(const PieceTree& text, std::string_view bytes) {
  if (bytes.empty()) return std::optional<Piece>();
  auto at = text.added->append(bytes);
  if (!at) return std::move(at).error();
  Piece p = added_piece(*at, bytes);
  p.line_breaks = static_cast<uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  return std::optional<Piece>(p);
}

uint64_t length_of(const std::vector<Piece>& pieces) {
  uint64_t n = 0;
  for (const auto& p : pieces) n += p.source.length;
  return n;
}

// The heading edits of a section, sorted and checked to lie apart inside it.
Result<std::vector<HeadingEdit>> section_heading_edits(MarkdownSessionService& svc, std::string_view owner,
                                                       const StructureIdentity& identity, const PieceTree& snap,
                                                       const HeadingSection& s, int delta) {
  std::vector<HeadingEdit> edits;
  structure_index::StructureQuery q;
  q.kind = Kind::HeadingsInRange;
  q.from = s.from;
  q.to = s.to;
  // Follows the cursor through all pages of headings in the section. This runs even when delta is
  // 0, so an incomplete index or a bad level still stops the move before anything changes.
  for (;;) {
    auto page = markdown_session::query_structure(svc, owner, identity, q);
    if (!page) return std::move(page).error();
    if (page->state != "ready" || page->fragment) {
      return err("outline-incomplete", "章节标题不完整，文档未修改。");
    }
    // An empty page with a cursor makes no progress, so it ends the move instead of looping on.
    if (page->items.empty() && page->cursor) return err("outline-heading-too-long", "章节标题超过分页预算，文档未修改。");
    for (const auto& row : page->items) {
      auto byte = unsigned_of(row, "byte");
      if (!byte) return err("outline-invalid", "标题位置无效");
      auto level = unsigned_of(row, "level");
      if (!level) return err("outline-invalid", "标题层级无效");
      const int64_t next = static_cast<int64_t>(*level) + delta;
      // The old level needs its own test: a stored level of 7 with delta -1 would give 6 and pass
      // the range check on the new level alone.
      if (*level > 6 || next < 1 || next > 6) return err("outline-level", "移动后标题会超过 H1–H6。");
      if (delta == 0) continue;
      auto e = relevel_heading(snap, *byte, static_cast<uint8_t>(*level), static_cast<uint8_t>(next));
      if (!e) return std::move(e).error();
      edits.insert(edits.end(), e->begin(), e->end());
      if (edits.size() > kHeadingEditBudget) return err("outline-budget", "章节标题超过移动工作预算。");
    }
    if (!page->cursor) break;
    q.cursor = page->cursor;
  }
  // The caller copies the text between edits from left to right, so they must be in order. Edits
  // may touch, as [10,12) and [12,20) do, but may not overlap or leave the section.
  std::stable_sort(edits.begin(), edits.end(),
                   [](const HeadingEdit& a, const HeadingEdit& b) { return std::tie(a.from, a.to) < std::tie(b.from, b.to); });
  for (size_t i = 0; i < edits.size(); ++i) {
    const bool overlaps = i + 1 < edits.size() && edits[i].to > edits[i + 1].from;
    if (overlaps || edits[i].from < s.from || edits[i].to > s.to || edits[i].from > edits[i].to) {
      return err("outline-invalid", "章节标题范围重叠。");
    }
  }
  return edits;
}

}  // namespace

// Turns a heading id into its section's byte range and level. An index that is not ready is
// reported apart from a heading that no longer resolves, since the first may pass with time and
// the second needs a new selection.
Result<HeadingSection> read_heading(MarkdownSessionService& svc, std::string_view owner,
                                    const StructureIdentity& identity, const std::string& heading_id) {
  structure_index::StructureQuery q;
  q.kind = Kind::ResolveTarget;
  q.name_space = "heading";
  q.key = heading_id;
  auto page = markdown_session::query_structure(svc, owner, identity, q);
  if (!page) return std::move(page).error();
  const Json* item = page->items.empty() ? nullptr : &page->items.front();
  if (page->state != "ready" || !item || item->value("status", "") == "incomplete") {
    return err("outline-incomplete", "结构索引尚不完整，不能移动章节。");
  }
  auto t = item->find("target");
  if (t == item->end() || !t->is_object()) return err("outline-stale", "标题已变化，请重新选择。");
  auto from = unsigned_of(*t, "fromByte");
  if (!from) return err("outline-invalid", "标题位置无效");
  auto to = unsigned_of(*t, "toByte");
  if (!to) return err("outline-invalid", "章节范围无效");
  auto level = unsigned_of(*t, "level");
  if (!level || *level < 1 || *level > 6) return err("outline-invalid", "标题层级无效");
  return HeadingSection{*from, *to, static_cast<uint8_t>(*level)};
}

// Accepts a cut point only where a block starts. The end of the text needs no block; elsewhere a
// one-byte range is queried, and the first block found must begin exactly at the boundary and be
// complete. A boundary inside a list or quote block that began earlier is thus refused.
Result<void> check_boundary(MarkdownSessionService& svc, std::string_view owner, const StructureIdentity& identity,
                            uint64_t boundary, uint64_t text_length) {
  if (boundary == text_length) return {};
  structure_index::StructureQuery q;
  q.kind = Kind::BlocksInRange;
  q.from = boundary;
  q.to = std::min(boundary + 1, text_length);
  auto page = markdown_session::query_structure(svc, owner, identity, q);
  if (!page) return std::move(page).error();
  if (page->items.empty() && !page->fragment) return err("outline-boundary", "章节边界尚不可用。");
  // The fragment test must come before the front() calls: an empty page that has a fragment gets
  // past the check above, and the short circuit keeps front() from running on an empty list.
  const bool safe = page->state == "ready" && !page->cursor && !page->fragment &&
                    unsigned_of(page->items.front(), "fromByte") == boundary &&
                    page->items.front().value("semanticComplete", false);
  if (!safe) return err("outline-boundary", "章节边界位于不可安全拆分的容器中，文档未修改。");
  return {};
}

Result<unsigned char> read_byte_at(const PieceTree& text, uint64_t at) {
  auto b = chunk_reader::byte_at(text, at);
  if (!b || !*b) return err("outline-boundary", "无法读取章节边界");
  return **b;
}

// Returns the line without its break, and the offset where the next line starts. For "## A\r\n" at
// 100 the text is "## A" and next is 106. A last line with no break gives the text length as next.
Result<HeadingLine> read_heading_line(const PieceTree& text, uint64_t at) {
  const uint64_t len = text.length();
  const uint64_t rest = at < len ? len - at : 0;
  // The extra byte lets a line of exactly the budget length be seen with its break.
  auto bytes = chunk_reader::read_range(text, at, std::min<uint64_t>(rest, kHeadingLineBudget + 1));
  if (!bytes) return std::move(bytes).error();
  const size_t end = bytes->find_first_of("\r\n");
  if (end == std::string::npos) {
    if (rest > kHeadingLineBudget) return err("outline-heading-too-long", "标题行超过移动工作预算。");
    return HeadingLine{std::move(*bytes), len};
  }
  uint64_t next = at + end + 1;
  if ((*bytes)[end] == '\r') {
    if (end + 1 < bytes->size()) {
      if ((*bytes)[end + 1] == '\n') ++next;
    } else if (next < len) {
      auto b = chunk_reader::byte_at(text, next);
      if (!b) return std::move(b).error();
      if (*b == '\n') ++next;
    }
  }
  bytes->resize(end);
  return HeadingLine{std::move(*bytes), next};
}

// Returns the edits that change one heading's level, in offsets of the unchanged text. It tries
// the '#' form first and then the underlined form, and fails if neither matches the level given by
// the index.
Result<std::vector<HeadingEdit>> relevel_heading(const PieceTree& text, uint64_t at, uint8_t from, uint8_t to) {
  std::vector<HeadingEdit> out;
  if (from == to) return out;
  auto line = read_heading_line(text, at);
  if (!line) return std::move(line).error();
  const std::string& l = line->text;
  const size_t p = container_prefix(l);
  size_t hashes = 0;
  while (p + hashes < l.size() && l[p + hashes] == '#') ++hashes;
  // The run must equal the indexed level and be followed by white space or the line end. "## A" at
  // 100 going to level 3 becomes the edit [100,102) with "###"; the rest of the line stays as it
  // is.
  if (hashes == from && (p + hashes == l.size() || is_space(l[p + hashes]))) {
    out.push_back({at + p, at + p + hashes, std::string(to, '#')});
    return out;
  }
  if (line->next >= text.length()) return err("outline-heading-syntax", "无法安全识别标题格式，文档未修改。");
  auto under = read_heading_line(text, line->next);
  if (!under) return std::move(under).error();
  const std::string& u = under->text;
  const size_t up = container_prefix(u);
  const char mark = from == 1 ? '=' : '-';
  size_t run = 0;
  while (up + run < u.size() && u[up + run] == mark) ++run;
  bool trailing_space = true;
  for (size_t i = up + run; i < u.size(); ++i) trailing_space = trailing_space && is_space(u[i]);
  if ((from != 1 && from != 2) || run == 0 || !trailing_space) {
    return err("outline-heading-syntax", "无法安全识别 Setext 标题，文档未修改。");
  }
  const uint64_t run_at = line->next + up;
  // Levels 1 and 2 both have an underline form, so only the mark changes and the run keeps its
  // length.
  if (to <= 2) {
    out.push_back({run_at, run_at + run, std::string(run, to == 1 ? '=' : '-')});
    return out;
  }
  // Deeper levels have no underline form, so the heading is rewritten with '#' and the whole
  // underline is deleted. "Title\n---\n" at 0 going to level 3 inserts "### " at 0 and removes
  // [6,10). This is limited to lines without a container prefix, because the deletion would take
  // the underline's prefix with it.
  if (p != 0 || up != 0) return err("outline-heading-syntax", "容器中的 Setext 标题无法安全调整层级。");
  out.push_back({at, at, std::string(to, '#') + " "});
  out.push_back({line->next, under->next, ""});
  return out;
}

// Appends the pieces covering [from, to) to out and charges each to work; an empty range adds
// nothing. The total length must match the range, so a gap in the tree is an error and not lost
// text. On a budget error out may be partly filled and must be dropped.
Result<void> section_bounds(const text_document::NodeRef& root, uint64_t from, uint64_t to, std::vector<Piece>& out,
                            uint64_t& work) {
  if (to <= from) return {};
  auto pieces = PieceTree::pieces_in_range(root, from, to);
  if (!pieces || length_of(*pieces) != to - from) return err("outline-piece", "正文片段缺失");
  for (auto& p : *pieces) {
    work += kOutlinePieceCost;
    if (work > kMoveWorkBudget) return err("outline-budget", "章节移动超过工作预算，文档未修改。");
    // The pieces may be cut from larger ones, so no line count is carried over with them.
    p.line_breaks.reset();
    out.push_back(std::move(p));
  }
  return {};
}

// Replaces [from, to) in scratch and logs the step. Offsets in each edit refer to the tree left by
// the edits before it, so the order of calls matters.
Result<void> build_move_edits(PieceTree& scratch, std::vector<TreeEdit>& edits, std::vector<TreeEdit>& inverse,
                              uint64_t from, uint64_t to, const std::vector<Piece>& pieces, uint64_t& work) {
  std::vector<Piece> removed;
  if (auto r = section_bounds(scratch.root, from, to, removed, work); !r) return r;
  TreeEdit edit{from, to, pieces};
  auto next = PieceTree::apply_edits(scratch.root, {edit});
  if (!next) return std::move(next).error();
  scratch.root = std::move(*next);
  // Undo has to run backwards, so each inverse goes to the front. Deleting [10,20) and then
  // inserting 5 bytes at 30 gives the inverses: remove [30,35), then put the old pieces back at
  // 10.
  inverse.insert(inverse.begin(), TreeEdit{from, from + length_of(pieces), std::move(removed)});
  edits.push_back(std::move(edit));
  return {};
}

Result<SectionMoveResult> move_section(MarkdownSessionService& svc, std::string_view owner,
                                       const SectionMoveRequest& request) {
  if (request.operation.empty()) return err("invalid-transaction", "章节移动缺少操作身份");
  const auto digest = request_digest(request);
  const std::string& doc_id = request.identity.document_id;
  PieceTree snap;
  {
    auto access = markdown_session::access_document(svc, owner, doc_id);
    if (!access) return std::move(access).error();
    auto& doc = access->doc();
    // Looked up before the writable and revision checks, so a repeat of a finished move gets its
    // first result even though the document has since moved to another revision.
    if (auto it = doc.move_receipts.find(request.operation); it != doc.move_receipts.end()) {
      if (it->second.digest != digest) return err("operation-conflict", "同一操作身份携带了不同内容");
      return SectionMoveResult{it->second.status, it->second.heading_offset};
    }
    if (auto w = doc.check_writable(); !w) return std::move(w).error();
    if (auto r = markdown_session::check_revision(doc, request.identity.revision); !r) return std::move(r).error();
    // The snapshot is kept past this scope, where the document access ends, and serves the heading
    // reads made while the index is queried.
    snap = doc.tree;
  }
  const uint64_t old_len = snap.length();

  auto S = read_heading(svc, owner, request.identity, request.source);
  if (!S) return std::move(S).error();
  auto T = read_heading(svc, owner, request.identity, request.target);
  if (!T) return std::move(T).error();
  // Also catches a target equal to the source, since a section starts at its own heading.
  if (S->from <= T->from && T->from < S->to) return err("outline-descendant", "不能把章节移动到自身或其子章节。");
  const bool inside = request.placement == SectionPlacement::Inside;
  // P is an offset in the old text. Inside and After both insert at the end of the target's
  // section; they differ in level, Inside being one deeper.
  const uint64_t P = request.placement == SectionPlacement::Before ? T->from : T->to;
  const int level = T->level + (inside ? 1 : 0);
  if (level > 6) return err("outline-level", "移动后标题会超过 H6。");
  // The same place with a different level is still a real move: it changes the headings where they
  // stand.
  if (level == S->level && (P == S->from || P == S->to)) return err("outline-no-change", "章节位置没有变化。");
  const int delta = level - S->level;
  for (uint64_t b : {S->from, S->to, P}) {
    if (auto c = check_boundary(svc, owner, request.identity, b, old_len); !c) return std::move(c).error();
  }
  auto heading_edits = section_heading_edits(svc, owner, request.identity, snap, *S, delta);
  if (!heading_edits) return std::move(heading_edits).error();

  // The document was not held during the index queries, so it is opened again and must still be
  // writable and at the requested revision; the offsets found above hold for that revision alone.
  auto access = markdown_session::access_document(svc, owner, doc_id);
  if (!access) return std::move(access).error();
  auto& doc = access->doc();
  if (auto w = doc.check_writable(); !w) return std::move(w).error();
  if (auto r = markdown_session::check_revision(doc, request.identity.revision); !r) return std::move(r).error();
  for (const auto& t : doc.manifest.inline_templates) {
    // Refuses a template that overlaps the section or has P strictly within it. One that merely
    // ends or starts at P is allowed.
    if ((t.from_byte < S->to && t.to_byte > S->from) || (t.from_byte < P && P < t.to_byte)) {
      return err("outline-template", "章节或目标包含活动格式模板，请先完成编辑再移动。");
    }
  }

  uint64_t work = kOutlinePieceCost * heading_edits->size();
  std::vector<Piece> moved;
  uint64_t pos = S->from;
  // Builds the moved text by alternating untouched ranges with replacement text. For a section
  // [100,160) with the edit [100,102) to "###", the result is the new "###" followed by the old
  // [102,160).
  for (const auto& e : *heading_edits) {
    if (auto r = section_bounds(snap.root, pos, e.from, moved, work); !r) return std::move(r).error();
    auto piece = append_added_text(snap, e.text);
    if (!piece) return std::move(piece).error();
    if (*piece) moved.push_back(**piece);
    pos = e.to;
  }
  if (auto r = section_bounds(snap.root, pos, S->to, moved, work); !r) return std::move(r).error();

  auto heading_line = read_heading_line(snap, S->from);
  if (!heading_line) return std::move(heading_line).error();
  // Q is the offset just after a line break whose style is copied for any break added later: the
  // heading's own, or the one before the section when the heading is an unbroken last line. At
  // offset 0 there is none to copy and "\n" stays.
  uint64_t Q = S->from;
  if (heading_line->next > S->from) {
    auto b = read_byte_at(snap, heading_line->next - 1);
    if (!b) return std::move(b).error();
    if (is_break(*b)) Q = heading_line->next;
  }
  std::string le = "\n";
  if (Q > 0) {
    auto last = read_byte_at(snap, Q - 1);
    if (!last) return std::move(last).error();
    std::optional<unsigned char> before;
    if (Q >= 2) {
      auto b = read_byte_at(snap, Q - 2);
      if (!b) return std::move(b).error();
      before = *b;
    }
    le = before == '\r' && *last == '\n' ? "\r\n" : *last == '\r' ? "\r" : "\n";
  }
  bool ended_with_break = false;
  if (old_len > 0) {
    auto b = read_byte_at(snap, old_len - 1);
    if (!b) return std::move(b).error();
    ended_with_break = is_break(*b);
  }

  PieceTree scratch = snap;
  std::vector<TreeEdit> edits, inverse;
  if (auto r = build_move_edits(scratch, edits, inverse, S->from, S->to, {}, work); !r) return std::move(r).error();
  // The section is already gone from scratch, so a later target shifts left by its length: with
  // the section at [10,30) and P at 50, at becomes 30.
  const uint64_t at = P > S->from ? P - (S->to - S->from) : P;
  uint64_t prefix = 0;
  // Needed when the text now before the insertion point lacks a break, or the heading would join
  // that line. Moving A after B in "# A\n# B" leaves "# B", so "\n" goes first and prefix is 1.
  if (at > 0) {
    auto b = read_byte_at(scratch, at - 1);
    if (!b) return std::move(b).error();
    if (!is_break(*b)) {
      auto piece = append_added_text(snap, le);
      if (!piece) return std::move(piece).error();
      moved.insert(moved.begin(), **piece);
      prefix = le.size();
    }
  }
  if (auto r = build_move_edits(scratch, edits, inverse, at, at, moved, work); !r) return std::move(r).error();
  const uint64_t V = length_of(moved);
  // The opposite case: an unbroken last section moved up. Moving B before A in "# A\n# B" would
  // give "# B# A\n", so a break is put at offset 3. V includes any prefix added above.
  if (V > 0 && at + V < scratch.length()) {
    auto b = read_byte_at(scratch, at + V - 1);
    if (!b) return std::move(b).error();
    if (!is_break(*b)) {
      auto piece = append_added_text(snap, le);
      if (!piece) return std::move(piece).error();
      if (auto r = build_move_edits(scratch, edits, inverse, at + V, at + V, {**piece}, work); !r) {
        return std::move(r).error();
      }
    }
  }
  // Keeps a text that had no final break without one. In both examples above the last "\n" is
  // removed, and a "\r\n" pair is cut as a whole.
  if (!ended_with_break && scratch.length() > 0) {
    const uint64_t n = scratch.length();
    auto last = read_byte_at(scratch, n - 1);
    if (!last) return std::move(last).error();
    if (is_break(*last)) {
      uint64_t cut = 1;
      if (*last == '\n' && n >= 2) {
        auto b = read_byte_at(scratch, n - 2);
        if (!b) return std::move(b).error();
        if (*b == '\r') cut = 2;
      }
      if (auto r = build_move_edits(scratch, edits, inverse, n - cut, n, {}, work); !r) return std::move(r).error();
    }
  }
  // The changed span in old offsets covers the section and the target point, with everything
  // between them, since that text shifts too. For moving A after B in "# A\n# B" it is [0,7) with
  // 7 bytes inserted.
  const uint64_t lo = std::min(S->from, P), hi = std::max(P, S->to);
  const uint64_t new_len = scratch.length();
  // Guards the unsigned subtraction below from wrapping around.
  if (new_len + (hi - lo) < old_len) return err("outline-invalid", "章节变更范围无效。");
  const uint64_t inserted = new_len - (old_len - (hi - lo));

  const std::string group = markdown_session::unique_name("outline-move");
  records::HistoryRecord rec;
  rec.previous_event = doc.manifest.event;
  rec.group = group;
  rec.parent_undo = doc.manifest.undo;
  rec.previous_redo = doc.manifest.redo;
  rec.edits = edits;
  rec.inverse = inverse;
  rec.selection_before = request.selection;
  // Puts the caret at the start of the moved heading, after any break that was added before it.
  rec.selection_after = MarkdownSelection{at + prefix, at + prefix};
  rec.templates_before = doc.manifest.inline_templates;
  rec.templates_after = inline_templates::move_across_edits(doc.manifest.inline_templates, edits, false);
  auto status = doc.apply_change(rec, scratch.root, markdown_session::Head::this_record(), markdown_session::Head::none());
  if (!status) return std::move(status).error();
  doc.current_group = markdown_session::HistoryGroup{group, group};
  SectionMoveResult result{*status, at + prefix};
  // Stored after the change has succeeded, so a failed move leaves no receipt and may be tried
  // again under the same operation name.
  doc.move_receipts[request.operation] = MoveReceipt{digest, result.status, result.heading_offset};
  doc.move_receipt_order.push_back(request.operation);
  // The map and the order queue must lose the same entry. Once a receipt is gone, a repeat of that
  // operation is treated as new and meets the revision check.
  while (doc.move_receipt_order.size() > kMoveReceipts) {
    doc.move_receipts.erase(doc.move_receipt_order.front());
    doc.move_receipt_order.pop_front();
  }
  // The hook runs while the document's guard is still held; the cancel calls follow its release.
  // Nothing past the unlock may use doc.
  if (svc.hooks.changed) svc.hooks.changed(doc_id, status->revision, {{lo, hi, inserted}});
  access->guard.unlock();
  markdown_session::cancel_statistics(svc, doc_id);
  markdown_search::cancel_document_searches(svc, doc_id, std::nullopt);
  return result;
}

}  // namespace kova::outline_move
