/*
 * Works out the edits that bring the table of contents between the toc markers in line with the
 * headings of one document revision. The index supplies the blocks that may hold markers and the
 * list of headings; the regions themselves are read from a copy of the document's piece tree. A
 * baseline made from the text as opened, and stored through the index, holds a signature of its
 * headings and its original regions. When the current headings give the same signature, the
 * original region text is put back, otherwise a new list is written. Nothing is changed in the
 * document here: the caller receives the edits, or an error instead of a partial result.
 */
#include "document_session/toc.h"

#include <cstring>
#include <map>

#include "common/white_space.h"
#include "structure/scanner.h"
#include "text_document/chunk_reader.h"
#include "text_document/utf8_check.h"

namespace kova::toc {

namespace {

using structure_index::Json;
using Kind = structure_index::StructureQuery::Kind;

constexpr uint64_t kBaselinePiece = 16384;
constexpr uint64_t kRegionOverhead = 56;
constexpr uint64_t kBlockWindow = 32768;
constexpr std::string_view kOpenMarker = "<!-- toc -->";

SessionError cancelled_error() { return SessionError::make("cancelled", "目录准备已取消"); }

// Called between pages, pieces and longer steps, so a cancel takes effect at the next such point
// and not in the middle of one.
Result<void> check_cancel(const std::atomic<bool>& cancel) {
  if (cancel.load()) return cancelled_error();
  return {};
}

// Stops at the largest value instead of wrapping, so a huge sum still fails the budget comparison
// that follows it.
uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// `complete` turns false when one block of the opened text was not fully recognised; the signature
// then cannot prove that the headings are unchanged.
struct Baseline {
  std::array<uint8_t, 32> signature{};
  std::vector<Range> ranges;
  bool complete = true;
};

std::string baseline_json(const Baseline& b) {
  Json j = Json::object();
  j["signature"] = Json::array();
  for (uint8_t v : b.signature) j["signature"].push_back(v);
  j["ranges"] = Json::array();
  for (const auto& r : b.ranges) {
    Json o = Json::object();
    o["from"] = r.from;
    o["to"] = r.to;
    o["text"] = r.text;
    o["block_from"] = r.block_from;
    o["block_to"] = r.block_to;
    j["ranges"].push_back(std::move(o));
  }
  j["complete"] = b.complete;
  return j.dump();
}

// Reads back what baseline_json wrote and refuses anything of another shape. Parsing runs without
// exceptions: bad JSON gives a value that is not an object, and a missing key reads as null, so
// both fail the first test.
std::optional<Baseline> parse_baseline(const std::string& text) {
  Json j = Json::parse(text, nullptr, false);
  if (!j.is_object() || !j["signature"].is_array() || j["signature"].size() != 32 || !j["ranges"].is_array() ||
      !j["complete"].is_boolean()) {
    return std::nullopt;
  }
  Baseline b;
  for (size_t i = 0; i < 32; ++i) {
    // The range is tested on the wide value before narrowing; 256 would otherwise turn into 0 and
    // pass.
    if (!j["signature"][i].is_number_unsigned() || j["signature"][i].get<uint64_t>() > 255) return std::nullopt;
    b.signature[i] = j["signature"][i].get<uint8_t>();
  }
  for (const auto& o : j["ranges"]) {
    if (!o.is_object()) return std::nullopt;
    for (const char* k : {"from", "to", "block_from", "block_to"}) {
      if (!o.contains(k) || !o[k].is_number_unsigned()) return std::nullopt;
    }
    if (!o.contains("text") || !o["text"].is_string()) return std::nullopt;
    b.ranges.push_back({o["from"].get<uint64_t>(), o["to"].get<uint64_t>(), o["text"].get<std::string>(),
                        o["block_from"].get<uint64_t>(), o["block_to"].get<uint64_t>()});
  }
  b.complete = j["complete"].get<bool>();
  return b;
}

// CRLF is looked for first because it also contains LF. A region with mixed endings counts as CRLF
// as soon as it holds one such pair.
std::string_view line_ending_of(std::string_view region) {
  if (region.find("\r\n") != std::string_view::npos) return "\r\n";
  if (region.find('\n') != std::string_view::npos) return "\n";
  if (region.find('\r') != std::string_view::npos) return "\r";
  return "\n";
}

// The opened text and the current headings both go through this function; a change made for one
// side only would make the signatures differ for good.
void add_heading(text_document::Sha256Sink& sink, uint8_t level, std::string_view title) {
  digest_field(sink, level, title);
}

// The baseline of the text as opened: its headings' signature and its regions.
Result<Baseline> build_baseline(markdown_session::MarkdownSessionService& svc, std::string_view owner,
                                const markdown_session::StructureIdentity& identity, const PieceTree& original,
                                uint64_t budget, const std::atomic<bool>& cancel) {
  Baseline b;
  text_document::Sha256Sink signature;
  structure_index::PageScanner scanner;
  std::vector<std::string> order;
  std::map<std::string, records::Block> blocks;
  const uint64_t len = original.length();
  uint64_t pos = 0;
  for (bool done = false; !done;) {
    if (auto c = check_cancel(cancel); !c) return std::move(c).error();
    // No document lock is held during the scan, so the revision is read again for each piece and
    // the work ends early once the document has moved on.
    auto st = markdown_session::document_status(svc, owner, identity.document_id);
    if (!st) return std::move(st).error();
    if (st->revision != identity.revision) return SessionError::revision_conflict(identity.revision, st->revision);
    auto piece = chunk_reader::read_range(original, pos, kBaselinePiece);
    if (!piece) return std::move(piece).error();
    const auto check = utf8::check(piece->data(), piece->size());
    // A piece may end inside a character, and that character is left for the next read. If the
    // last 2 of 16384 bytes begin a three-byte character, 16382 bytes are taken and the next read
    // starts with the whole character.
    size_t take = check.ok() ? piece->size() : check.valid_up_to;
    if (take == 0 && pos + piece->size() < len) return incomplete_with_message("原始目录读取没有前进。");
    if (!check.ok() && !check.incomplete) return incomplete_with_message("原始目录编码无效。");
    piece->resize(take);
    if (!utf8::check(piece->data(), piece->size()).ok()) return incomplete_with_message("原始目录编码无效。");
    pos += take;
    done = pos >= len;
    auto scanned = structure_index::scan_page(scanner, *piece, done);
    if (auto* e = std::get_if<std::string>(&scanned)) return incomplete_with_message(*e);
    for (auto& blk : std::get<structure_index::PageScan>(scanned).blocks) {
      // A block id can come up again in a later scan. The newest record replaces the older one,
      // but the block keeps the place where it was first seen, so its headings are hashed once and
      // in order.
      if (!blocks.count(blk.id)) order.push_back(blk.id);
      blocks[blk.id] = std::move(blk);
    }
  }
  uint64_t total = 0;
  for (const auto& id : order) {
    const records::Block& blk = blocks[id];
    for (const auto& h : blk.headings) add_heading(signature, h.level, h.title);
    b.complete = b.complete && blk.semantic_complete;
    auto regions = find_toc_regions(original, blk, budget);
    if (!regions) return std::move(regions).error();
    for (auto& r : *regions) {
      total = saturating_add(total, r.text.size());
      if (total > budget) return incomplete_with_message("原始目录超过派生事务预算。");
      b.ranges.push_back(std::move(r));
    }
  }
  b.signature = signature.finish();
  return b;
}

}  // namespace

SessionError incomplete_with_message(std::string_view message) {
  return SessionError::make("automatic-toc-incomplete", message);
}

// Writes the tag, the length as eight bytes with the lowest first, then the bytes. The length
// keeps neighbouring fields apart: "ab" then "c" hashes differently from "a" then "bc". Tag 2 with
// "abc" gives the bytes 2, 3, seven zeros and the text.
void digest_field(text_document::Sha256Sink& state, uint8_t tag, std::string_view bytes) {
  char head[9];
  head[0] = static_cast<char>(tag);
  uint64_t n = bytes.size();
  for (int i = 0; i < 8; ++i) head[1 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  (void)state.write(std::string_view(head, 9));
  (void)state.write(bytes);
}

// Puts a backslash before characters that would act as markup inside the link text, so the list
// shows the title literally.
std::string escape_heading_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (std::string_view("\\`*_~^<>[]$").find(c) != std::string_view::npos) {
      out.push_back('\\');
    } else if (c == '&') {
      size_t j = i + 1;
      auto ref_char = [](char x) {
        return (x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z') || (x >= '0' && x <= '9') || x == '#';
      };
      while (j < text.size() && ref_char(text[j])) ++j;
      // An ampersand is escaped only where it could begin a character reference: "&amp;" becomes
      // "\&amp;", while "a & b" and "&;" stay as they are.
      if (j > i + 1 && j < text.size() && text[j] == ';') out.push_back('\\');
    }
    out.push_back(c);
  }
  return out;
}

// Finds the marked regions of one block by going through its lines. Other kinds of block give an
// empty list; a block of the right kind that is incomplete, over budget or not valid UTF-8 is an
// error, so a region is not missed silently.
Result<std::vector<Range>> find_toc_regions(const PieceTree& text, const records::Block& block, uint64_t budget) {
  std::vector<Range> out;
  if (block.kind != "html_block" && block.kind != "toc_block") return out;
  if (block.mode != "semantic") return incomplete_with_message("目录所在语法块不完整，不能生成部分目录。");
  if (block.to_byte < block.from_byte) return incomplete_with_message("目录结构范围无效。");
  if (block.to_byte - block.from_byte > budget) return incomplete_with_message("目录语法块超过派生工作预算。");
  auto bytes = chunk_reader::read_range(text, block.from_byte, block.to_byte - block.from_byte);
  if (!bytes) return std::move(bytes).error();
  if (!utf8::check(bytes->data(), bytes->size()).ok()) return incomplete_with_message("目录原文不是有效 UTF-8。");
  const std::string_view s = *bytes;
  std::optional<size_t> open;
  size_t at = 0;
  while (at < s.size()) {
    size_t end = s.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = s.size();
    const std::string_view line = white_space::trim(s.substr(at, end - at));
    if (line == kOpenMarker) {
      // A second opening marker replaces the first, so a region runs from the last opening marker
      // before the closing one. An opening marker that is never closed gives no region.
      open = at;
    } else if (line == "<!-- /toc -->" && open) {
      // The region covers both marker lines but not the line ending after the closing one. In a
      // block at 100 holding the two markers on lines of their own, the lines take 12 and 13 bytes
      // with one LF between them, so the region is 100 to 126.
      out.push_back({block.from_byte + *open, block.from_byte + end, std::string(s.substr(*open, end - *open)),
                     block.from_byte, block.to_byte});
      open.reset();
    }
    at = end;
    if (at < s.size()) at += (s[at] == '\r' && at + 1 < s.size() && s[at + 1] == '\n') ? 2 : 1;
  }
  return out;
}

// A cheap search of the raw text that needs no index. A hit may still turn out to be no region,
// for example a marker that is never closed, but false means that regenerate_toc has no region to
// find.
Result<bool> may_hold_toc(markdown_session::MarkdownSessionService& svc, std::string_view owner,
                          const std::string& document_id, uint64_t revision, const std::atomic<bool>& cancel) {
  PieceTree tree;
  {
    auto access = markdown_session::access_document(svc, owner, document_id);
    if (!access) return std::move(access).error();
    if (auto r = markdown_session::check_revision(access->doc(), revision); !r) return std::move(r).error();
    // The tree is copied under the document lock and searched after it is released, so a long text
    // does not block edits.
    tree = access->doc().tree;
  }
  constexpr std::string_view marker = kOpenMarker;
  constexpr uint64_t kPiece = 1 << 20;
  const uint64_t length = tree.length();
  // Each piece repeats the previous one's last bytes, so a marker across two pieces is found.
  std::string buffer(kPiece + marker.size(), '\0');
  uint64_t kept = 0;
  for (uint64_t at = 0; at < length;) {
    if (auto c = check_cancel(cancel); !c) return std::move(c).error();
    const uint64_t want = std::min(kPiece, length - at);
    auto got = chunk_reader::read_range_into(tree, at, buffer.data() + kept, want);
    if (!got) return std::move(got).error();
    if (*got == 0) break;
    const uint64_t filled = kept + *got;
    if (::memmem(buffer.data(), filled, marker.data(), marker.size())) return true;
    // One byte less than the marker is kept: enough to complete a marker cut at any point, too
    // little to hold a whole one that was already searched.
    kept = std::min<uint64_t>(marker.size() - 1, filled);
    std::memmove(buffer.data(), buffer.data() + filled - kept, kept);
    at += *got;
  }
  return false;
}

// The order of the steps matters: regions first, since without them neither a baseline nor a
// heading list is needed, then the baseline, then the headings. Each index page goes through
// query_structure, so an edit during the work ends it with a revision conflict.
Result<std::vector<TocEdit>> regenerate_toc(markdown_session::MarkdownSessionService& svc, std::string_view owner,
                                            const markdown_session::StructureIdentity& identity, uint64_t budget,
                                            const std::atomic<bool>& cancel) {
  if (budget == 0) return incomplete_with_message("目录派生工作预算为空。");
  budget = std::min(budget, kMaxBudget);
  if (auto c = check_cancel(cancel); !c) return std::move(c).error();
  PieceTree current, original;
  bool derived = false;
  {
    auto access = markdown_session::access_document(svc, owner, identity.document_id);
    if (!access) return std::move(access).error();
    const auto& doc = access->doc();
    if (auto r = markdown_session::check_revision(doc, identity.revision); !r) return std::move(r).error();
    current = doc.tree;
    original = doc.tree;
    // Same buffers, but a fresh root spanning the original buffer alone: this tree reads as the
    // text before the edits.
    original.root = piece_tree::new_root(doc.tree.original ? doc.tree.original->length() : 0);
    derived = doc.manifest.derived;
  }
  structure_index::StructureQuery q;
  q.kind = Kind::GenerationStatus;
  auto status = markdown_session::query_structure(svc, owner, identity, q);
  if (!status) return std::move(status).error();
  if (status->state != "ready") return incomplete_with_message("结构索引尚未完成。");

  std::vector<Range> regions;
  uint64_t scanned = 0, region_total = 0;
  q.kind = Kind::TocBlocks;
  for (;;) {
    if (auto c = check_cancel(cancel); !c) return std::move(c).error();
    auto page = markdown_session::query_structure(svc, owner, identity, q);
    if (!page) return std::move(page).error();
    if (page->fragment) return incomplete_with_message("单块结构详情过大，目录派生尚不能处理此块。");
    for (const auto& row : page->items) {
      auto block = records::from_json<records::Block>(row.dump());
      if (!block) return incomplete_with_message("目录结构记录无效。");
      // Two sums share the one budget value but count apart: the bytes of all candidate blocks
      // read, and the text of the regions kept plus a fixed overhead for each.
      scanned = saturating_add(scanned, block->to_byte > block->from_byte ? block->to_byte - block->from_byte : 0);
      if (scanned > budget) return incomplete_with_message("目录候选块超过派生扫描预算。");
      auto found = find_toc_regions(current, *block, budget);
      if (!found) return std::move(found).error();
      for (auto& r : *found) {
        region_total = saturating_add(region_total, saturating_add(r.text.size(), kRegionOverhead));
        if (region_total > budget) return incomplete_with_message("目录原文超过派生工作预算。");
        regions.push_back(std::move(r));
      }
    }
    if (!page->cursor) break;
    q.cursor = page->cursor;
  }
  // Comes before the check for complete syntax, so a document without regions is not refused for
  // syntax that has no bearing here.
  if (identity.revision == 0 || regions.empty()) return std::vector<TocEdit>();
  if (!status->semantic) return incomplete_with_message("部分语法尚未完整识别，不能写入不完整目录。");

  auto& index = markdown_session::structure_index_of(svc);
  // Without a payload this call reads the stored baseline; the call further down passes one to
  // store it. The opened text is thus scanned only while no baseline is stored.
  auto stored = index.toc_baseline(std::string(owner), identity, std::nullopt);
  if (!stored) return std::move(stored).error();
  Baseline baseline;
  if (*stored) {
    auto parsed = parse_baseline(**stored);
    if (!parsed) return incomplete_with_message("原始目录记录损坏。");
    baseline = std::move(*parsed);
  } else {
    auto built = build_baseline(svc, owner, identity, original, budget, cancel);
    if (!built) return std::move(built).error();
    baseline = std::move(*built);
    std::string payload;
    try {
      payload = baseline_json(baseline);
    } catch (const std::exception&) {
      return incomplete_with_message("原始目录记录序列化失败。");
    }
    // Last chance to stop before the baseline is stored.
    if (auto c = check_cancel(cancel); !c) return std::move(c).error();
    if (auto w = index.toc_baseline(std::string(owner), identity, payload); !w) return std::move(w).error();
  }
  if (!baseline.complete) return incomplete_with_message("原始标题语义不完整，不能确认目录恢复条件。");

  // The headings are hashed and the list is built in one pass. They must arrive in the same order
  // as in the baseline scan, or equal headings would give another signature.
  text_document::Sha256Sink signature;
  std::string list;
  q = {};
  q.kind = Kind::AllHeadings;
  for (;;) {
    if (auto c = check_cancel(cancel); !c) return std::move(c).error();
    auto page = markdown_session::query_structure(svc, owner, identity, q);
    if (!page) return std::move(page).error();
    for (const auto& row : page->items) {
      auto title = row.find("title");
      if (title == row.end() || !title->is_string()) return incomplete_with_message("标题内容缺失。");
      auto lv = row.find("level");
      // A level that is missing, negative or not an integer counts as 1.
      const uint8_t level = lv != row.end() && lv->is_number_integer() && lv->get<int64_t>() >= 0
                                ? static_cast<uint8_t>(lv->get<uint64_t>() & 0xFF)
                                : 1;
      const std::string t = title->get<std::string>();
      add_heading(signature, level, t);
      if (!list.empty()) list.push_back('\n');
      auto id = row.find("id");
      if (id == row.end() || !id->is_string()) return incomplete_with_message("标题锚点缺失。");
      // Two spaces for each level below the first: a level 3 heading "A*b" with the id "a-b"
      // becomes four spaces and then "- [A\*b](#a-b)".
      for (int i = 1; i < level; ++i) list += "  ";
      list += "- [" + escape_heading_text(t) + "](#" + id->get<std::string>() + ")";
      if (list.size() > budget) return incomplete_with_message("生成目录超过派生事务预算。");
    }
    if (!page->cursor) break;
    q.cursor = page->cursor;
  }
  const bool unchanged = signature.finish() == baseline.signature;
  // With the headings and the number of regions as they were opened and `derived` not set, the
  // regions are left alone even if their text was edited. With `derived` set the work goes on, so
  // that the original text can be put back.
  if (!derived && unchanged && regions.size() == baseline.ranges.size()) return std::vector<TocEdit>();

  std::vector<TocEdit> edits;
  std::map<std::pair<uint64_t, uint64_t>, int64_t> deltas;
  uint64_t total = 0;
  for (size_t i = 0; i < regions.size(); ++i) {
    const Range& r = regions[i];
    std::string text;
    // Regions are paired with the baseline by their position in the list; one beyond the end of
    // the baseline gets the generated list.
    if (unchanged && i < baseline.ranges.size()) {
      text = baseline.ranges[i].text;
    } else {
      // The list is built with LF and rewritten here for each region, so every region keeps the
      // line ending it already uses.
      const std::string le(line_ending_of(r.text));
      text = "<!-- toc -->" + le;
      if (!list.empty()) {
        for (char c : list) {
          if (c == '\n') text += le;
          else text.push_back(c);
        }
        text += le;
      }
      text += "<!-- /toc -->";
    }
    // Counted before the comparison below, so a region that needs no edit still uses up budget.
    total = saturating_add(total, text.size());
    if (total > budget) return incomplete_with_message("目录派生事务超过预算。");
    if (text == r.text) continue;
    // Several regions can lie in one block, so their changes are summed per block. Replacing 26
    // bytes with 60 adds 34; a shorter text gives a negative change, hence the signed type.
    deltas[{r.block_from, r.block_to}] += static_cast<int64_t>(text.size()) - static_cast<int64_t>(r.to - r.from);
    // The offsets refer to the text of the requested revision and are not shifted for the other
    // edits in the list.
    edits.push_back({std::move(text), r.from, r.to});
  }
  for (const auto& [block, delta] : deltas) {
    if (block.second < block.first) return incomplete_with_message("目录结构范围无效。");
    // Tests the size each block would have after its edits: 32700 bytes with a change of +100
    // makes 32800, which is over 32768, and then no edit at all is returned.
    if (static_cast<int64_t>(block.second - block.first) + delta > static_cast<int64_t>(kBlockWindow)) {
      return incomplete_with_message("更新后的目录结构块超过语义窗口预算。");
    }
  }
  if (auto c = check_cancel(cancel); !c) return std::move(c).error();
  return edits;
}

}  // namespace kova::toc
