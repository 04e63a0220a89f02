// Pages of a generation: checks, block pages with fragments of oversized
// blocks, heading pages, block summaries and the single-answer lookups.
#include <limits>

#include "common/syntax.h"
#include "common/utf8_char.h"
#include "records/engine.h"
#include "records/text_value.h"
#include "structure_index/block_payload.h"
#include "structure_index/heading_rows.h"
#include "structure_index/store.h"

namespace kova::structure_index {

namespace {
using Kind = StructureQuery::Kind;

// The syntax version is compared with the constant, not with the row, so an identity made for
// another syntax version never matches.
bool matches(const GenerationRow& row, const StructureIdentity& id) {
  return row.document == id.document_id && row.revision == id.revision && id.syntax_version == kSyntaxVersion;
}

// Carries only the identity and the generation's progress; items, cursor and fragment are left for
// the page readers to fill.
StructurePage status_page(const GenerationRow& row, const StructureIdentity& id) {
  StructurePage page;
  page.identity = id;
  page.state = row.state;
  page.indexed = row.indexed;
  page.total = row.total;
  page.semantic = row.semantic;
  page.failure = row.failure;
  return page;
}

// What to_json_with_value gives for a summary, its members set directly when no text of it
// needs an escape (writing the text only to drop it was a third of a summary page's read).
Json summary_value(records::BlockSummary s) {
  using records::engine::escaped_size;
  Json item;
  // escaped_size counts the two quotes, so a text without escapes measures its size plus 2: "abc"
  // gives 5. A larger figure means an escape, and the record's own writer takes over before
  // anything has been moved out of `s`.
  for (const std::string* text : {&s.id, &s.mode, &s.kind}) {
    if (escaped_size(*text) != text->size() + 2) {
      (void)records::to_json_with_value(s, item);
      return item;
    }
  }
  item = Json::object();
  // One slot for each of the nine members set below. Both ways out of this function have to give
  // the same members, so a change to BlockSummary has to be made here too.
  item.get_ref<Json::object_t&>().reserve(9);
  item["id"] = std::move(s.id);
  item["fromByte"] = s.from_byte;
  item["toByte"] = s.to_byte;
  item["fromLine"] = s.from_line;
  item["toLine"] = s.to_line;
  item["mode"] = std::move(s.mode);
  item["kind"] = std::move(s.kind);
  item["semanticComplete"] = s.semantic_complete;
  item["layoutUnits"] = s.layout_units;
  return item;
}

}  // namespace

// An unknown generation is an empty optional and not an error; errors are left for failed
// statements.
Result<std::optional<GenerationRow>> StructureStore::generation_row(uint64_t generation) {
  auto s = db->prepare("SELECT document,revision,state,indexed,total,semantic,failure FROM generations WHERE "
                       "generation=?1");
  if (!s) return s.error();
  if (auto b = s->bind_all(generation); !b) return b.error();
  auto st = s->step();
  if (!st) return st.error();
  if (!*st) return std::optional<GenerationRow>{};
  GenerationRow row{s->text(0), s->u64(1), s->text(2), s->u64(3), s->u64(4), s->i64(5) != 0, std::nullopt};
  // Keeps a missing failure apart from an empty failure text.
  if (!s->is_null(6)) row.failure = s->text(6);
  return std::optional<GenerationRow>(std::move(row));
}

// Gives the status from the row held by the open batch, without a query. An empty result means
// there is no such batch for this identity, and the caller has to get the status another way.
std::optional<StructurePage> StructureStore::committed_status(const StructureIdentity& id) const {
  // Only while the batch's transaction is really open: a statement that failed may have ended it.
  if (!db || !batch || batch->generation != id.index_generation || !batch->committed ||
      sqlite3_get_autocommit(db->handle()) || !matches(*batch->committed, id))
    return std::nullopt;
  return status_page(*batch->committed, id);
}

// Reads through the connection that holds the open batch and so sees pages the batch has written
// but not yet committed. An empty optional means no batch is open for this generation; an error
// inside the optional means the read was tried and failed.
std::optional<Result<StructurePage>> StructureStore::batch_page(const StructureIdentity& id,
                                                                 const StructureQuery& q) {
  // Only while the generation's batch transaction is really open: a statement that failed may
  // have ended it.
  if (!db || !batch || batch->generation != id.index_generation || sqlite3_get_autocommit(db->handle()))
    return std::nullopt;
  auto page = read_page(id, q);
  // A failure that ended the transaction (no memory, a disk error) took the batch's pages with
  // it: its generation fails as after a failed commit.
  if (!page && sqlite3_get_autocommit(db->handle())) {
    // Reached only when the failed read also ended the transaction. After other errors the batch
    // goes on and only this read fails.
    batch.reset();
    lost_batch.emplace(id.index_generation, page.error());
  }
  return page;
}

// Checks the database, the generation, the identity and the cursor in that order, then lets one
// reader fill the page that status_page began. Kinds without a case here go to lookup, which
// passes on what it doesn't know to outline_request.
Result<StructurePage> StructureStore::read_page(const StructureIdentity& id, const StructureQuery& q) {
  if (!db) return SessionError::make("structure-generation-expired", "结构索引尚未创建");
  auto row = generation_row(id.index_generation);
  if (!row) return row.error();
  if (!*row) return SessionError::make("structure-generation-expired", "结构生成版本已释放");
  if (!matches(**row, id)) return SessionError::make("structure-generation-conflict", "结构版本身份不匹配");
  StructurePage page = status_page(**row, id);
  auto k = static_cast<uint8_t>(q.kind);
  // This tests the numeric values of the kinds: adding or reordering enumerators in StructureQuery
  // changes which queries have their cursor checked.
  if (k >= 10 && k <= 14 && q.cursor && q.cursor->generation != id.index_generation)
    return SessionError::make("structure-cursor-expired", "分页游标属于另一生成版本");
  Result<void> r;
  switch (q.kind) {
    // status_page has already filled in everything a status query returns.
    case Kind::GenerationStatus:
      break;
    case Kind::TocBlocks:
    case Kind::BlocksInRange:
      r = read_blocks_page(id, q, page);
      break;
    case Kind::AllHeadings:
    case Kind::HeadingsInRange:
      r = read_headings_page(id, q, page);
      break;
    case Kind::BlockSummaries:
      r = read_summaries(id, q, page);
      break;
    default:
      r = lookup(id, q, page);
      break;
  }
  if (!r) return r.error();
  return page;
}

// Fills a page with whole blocks until a limit is reached, or with one fragment of a block too
// large for that. The cursor names the start of the next block and, within a fragmented block, the
// offset into its JSON text.
Result<void> StructureStore::read_blocks_page(const StructureIdentity& id, const StructureQuery& q,
                                              StructurePage& page) {
  const bool toc = q.kind == Kind::TocBlocks;
  const uint64_t start = q.cursor ? q.cursor->start : 0;
  const uint64_t to = toc ? page.total : q.to;
  // The one block beyond kPageItems is never returned; meeting it in the loop is what sets the
  // cursor. A TocBlocks query ignores the query's range and covers the whole document.
  auto blocks = page_blocks(id.index_generation, toc ? PageRead::TocBlocks : PageRead::Blocks, start,
                            toc ? uint64_t{0} : q.from, to, kPageItems + 1);
  if (!blocks) return blocks.error();
  std::size_t used = kPageEnvelope;
  for (PageBlock& b : *blocks) {
    uint64_t row_start = b.start;
    auto block = ProjectedBlock{b.start, std::move(b.payload), b.byte_delta, b.line_delta, std::move(b.id), b.end}
                     .block(id.revision);
    if (!block) return block.error();
    // A page is budgeted by its blocks' texts, counted without writing them; only a fragment
    // needs the text itself.
    const std::size_t len = records::compact_json_size(*block);
    // Only the first block of a page can be sent as a fragment, and such a page holds no items. A
    // first block that isn't oversized is taken without a budget test, so a page of blocks always
    // moves forward.
    if (page.items.empty()) {
      uint64_t offset = q.cursor ? q.cursor->offset : 0;
      if (offset != 0 || len > kOversizedBlock) {
        const std::string text = records::to_json(*block);
        // An offset is good only if it falls inside the text and on the first byte of a character;
        // otherwise the pieces wouldn't join into valid UTF-8.
        if (offset >= len || (offset > 0 && utf8::is_continuation(static_cast<unsigned char>(text[offset]))))
          return SessionError::make("structure-cursor-invalid", "结构续取偏移无效");
        // The cut is moved back to the start of a character. If it would fall on the second byte
        // of a three-byte character, the end goes back by one and the whole character opens the
        // next fragment.
        std::size_t end = std::min<std::size_t>(offset + kFragment, len);
        while (end < len && utf8::is_continuation(static_cast<unsigned char>(text[end]))) --end;
        page.fragment = text.substr(offset, end - offset);
        // After the last piece the cursor steps one byte past the block's start, so the block
        // isn't found again; before that it stays on the block with the next offset.
        page.cursor = end == len ? PageCursor{id.index_generation, row_start + 1, 0}
                                 : PageCursor{id.index_generation, row_start, end};
        return {};
      }
    } else if (page.items.size() >= kPageItems || used + len > kPageBudget || len > kOversizedBlock) {
      // This block wasn't taken, so the next page starts with it. An oversized block ends the page
      // for the same reason: only as the first block can it be cut into fragments.
      page.cursor = PageCursor{id.index_generation, row_start, 0};
      return {};
    }
    used += len;
    // The item is the text's value, built beside it: parsing the text back was most of a page's read.
    Json item;
    // `len` was measured on the full block, so a page of summaries ends at the same block as a
    // page of full blocks.
    if (q.summaries) {
      item = summary_value({std::move(block->id), block->from_byte, block->to_byte, block->from_line,
                            block->to_line, std::move(block->mode), std::move(block->kind),
                            block->semantic_complete, block->layout_units});
    } else {
      (void)records::to_json_with_value(*block, item);
    }
    page.items.push_back(std::move(item));
  }
  // The stored blocks ran out, but the generation is still growing towards the end of the range.
  // The cursor lets the caller come back for what is indexed later.
  if (page.state == "building" && page.indexed < to) {
    auto last = projected_block_before(id.index_generation, std::numeric_limits<int64_t>::max());
    if (!last) return last.error();
    bool raw = false;
    if (*last) {
      auto block = (*last)->block(id.revision);
      if (!block) return block.error();
      raw = block->mode == "raw";
    }
    uint64_t next;
    // A raw last block is read again, any other is stepped over: a last block starting at 900
    // gives 900 if raw and 901 if not. Without any block the cursor is 0 while nothing is indexed,
    // and 1 after that.
    if (*last && raw) next = (*last)->start;
    else if (page.indexed == 0) next = 0;
    else next = *last ? (*last)->start + 1 : 1;
    page.cursor = PageCursor{id.index_generation, next, 0};
  }
  return {};
}

Result<void> StructureStore::read_headings_page(const StructureIdentity& id, const StructureQuery& q,
                                                StructurePage& page) {
  // A failed generation shows the headings of the pages it wrote before it failed.
  if (page.state == "building") return {};
  const bool all = q.kind == Kind::AllHeadings;
  uint64_t from = q.cursor ? q.cursor->start : 0;
  // A cursor can move the start forward within the range but never before it.
  if (!all) from = std::max(from, q.from);
  uint64_t to = all ? page.total : q.to;
  // Past `indexed` a failed generation wrote no pages, so the range ends there.
  if (page.state == "failed") to = std::min(to, page.indexed);
  auto headings = HeadingReader::open(*db, id.index_generation, exhaustive_slugs);
  if (!headings) return headings.error();
  // One row more than a page holds places the cursor.
  auto rows = (*headings)->in_range(from, to, kPageItems + 1);
  if (!rows) return rows.error();
  // Runs parallel to the rows: slug i belongs to row i, which the loop below relies on.
  auto slugs = (*headings)->shown_slugs(*rows);
  if (!slugs) return slugs.error();
  std::size_t used = kPageEnvelope;
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const HeadingRow& h = (*rows)[i];
    // Has to be measured before the slug is moved into the item. Without a size from here, the
    // item is written out and its length taken.
    const std::optional<std::size_t> size = heading_item_size(h, (*slugs)[i]);
    Json item = Json::object();
    put_heading(item, h, std::move((*slugs)[i]));
    const std::size_t len = size ? *size : item.dump().size();
    if (page.items.size() >= kPageItems || used + len > kPageBudget) {
      // The first heading left out opens the next page. Its own byte is the right start, with
      // nothing added, because in_range includes the byte it starts from.
      page.cursor = PageCursor{id.index_generation, h.byte, 0};
      return {};
    }
    used += len;
    page.items.push_back(std::move(item));
  }
  return {};
}

// Adds up runs of `group` neighbouring blocks into one item each. The last run of a page may be
// shorter, and the next page then starts a new group instead of continuing it.
Result<void> StructureStore::read_summaries(const StructureIdentity& id, const StructureQuery& q,
                                            StructurePage& page) {
  // A group of 0 counts as 1, and the upper bound keeps the product on the next line from
  // overflowing.
  const uint64_t group = std::min<uint64_t>(q.group == 0 ? 1 : q.group, uint64_t{1} << 30);
  // Aims at 256 groups but reads no more than 65536 blocks: group 1 reads 256, group 256 reads
  // 65536, and group 1000 also stops at 65536, giving 65 full groups and one of 536 blocks.
  const uint64_t limit = std::min<uint64_t>(group * 256, 65536);
  auto blocks = page_blocks(id.index_generation, PageRead::Summaries, q.cursor ? q.cursor->start : 0, q.from, q.to,
                            limit);
  if (!blocks) return blocks.error();
  Json item;
  records::Enhancements sums;
  uint64_t count = 0;
  // Copies the group into a new object because its members were set in another order than the one
  // they are returned in. Setting count to 0 is what tells the loop to begin the next group.
  auto close = [&] {
    item["blockCount"] = count;
    Json ordered = Json::object();
    for (const char* key : {"ordinal", "fromByte", "toByte", "blockCount", "layoutUnits"}) ordered[key] = item[key];
    ordered["enhancements"] = records::to_value(sums);
    ordered["metricsComplete"] = item["metricsComplete"];
    page.items.push_back(std::move(ordered));
    count = 0;
  };
  for (const PageBlock& b : *blocks) {
    if (count == 0) {
      item = Json::object();
      // A group is named by the start byte of its first block, so the ordinal equals fromByte and
      // isn't a running number.
      item["ordinal"] = b.start;
      item["fromByte"] = b.start;
      item["layoutUnits"] = uint64_t{0};
      item["metricsComplete"] = true;
      sums = {};
    }
    auto e = decode_enhancements(b.enhancements);
    if (!e) return e.error();
    sums.inline_code += e->inline_code;
    sums.inline_math += e->inline_math;
    sums.images += e->images;
    sums.code_blocks += e->code_blocks;
    sums.diagrams += e->diagrams;
    sums.block_math += e->block_math;
    sums.html_details += e->html_details;
    item["layoutUnits"] = item["layoutUnits"].get<uint64_t>() + b.layout;
    // One block with incomplete metrics makes the whole group incomplete.
    item["metricsComplete"] = item["metricsComplete"].get<bool>() && b.complete;
    item["toByte"] = b.end;
    // Set after each block, so any page that read a block has a cursor, even the last one. The end
    // shows as a page with neither items nor cursor.
    page.cursor = PageCursor{id.index_generation, b.start + 1, 0};
    if (++count == group) close();
  }
  // Closes a group cut short by the end of the range or by the block limit.
  if (count > 0) close();
  return {};
}

// Kinds with a single answer or a short list of them. A heading or change query on a generation
// that isn't ready leaves the page empty, while ResolveTarget says so in its status.
Result<void> StructureStore::lookup(const StructureIdentity& id, const StructureQuery& q, StructurePage& page) {
  const uint64_t g = id.index_generation;
  switch (q.kind) {
    case Kind::HeadingAt: {
      if (page.state != "ready") return {};
      // The first statement finds the last heading at or before the byte; the second, used when
      // there is none, the first heading of the document. Headings are stored under their source
      // generation, and the mapping shifts them: with source range 100 to 500 and delta 40, byte
      // 300 is looked up as 260, and a heading stored at 200 is answered as 240.
      for (const char* sql :
           {"SELECT h.block_id,h.heading_index,h.byte+m.byte_delta,h.level FROM mappings m JOIN headings h ON "
            "h.generation=m.source_generation AND h.byte=(SELECT p.byte FROM headings p WHERE "
            "p.generation=m.source_generation AND p.byte>=m.source_from AND p.byte<m.source_to AND "
            "p.byte<=?2-m.byte_delta ORDER BY p.byte DESC LIMIT 1) WHERE m.generation=?1 ORDER BY "
            "h.byte+m.byte_delta DESC LIMIT 1",
            "SELECT h.block_id,h.heading_index,h.byte+m.byte_delta,h.level FROM mappings m JOIN headings h ON "
            "h.generation=m.source_generation AND h.byte=(SELECT p.byte FROM headings p WHERE "
            "p.generation=m.source_generation AND p.byte>=m.source_from AND p.byte<m.source_to ORDER BY p.byte "
            "LIMIT 1) WHERE m.generation=?1 AND ?2>=0 ORDER BY h.byte+m.byte_delta LIMIT 1"}) {
        auto s = db->prepare(sql);
        if (!s) return s.error();
        // One call binds both statements; the second mentions ?2 only in a condition on its sign,
        // so that it takes two parameters as well.
        if (auto b = s->bind_all(g, q.byte); !b) return b;
        auto st = s->step();
        if (!st) return st.error();
        if (!*st) continue;
        Json item = Json::object();
        item["blockId"] = s->text(0);
        item["blockHeadingIndex"] = s->u64(1);
        item["byte"] = s->u64(2);
        item["level"] = s->u64(3);
        page.items.push_back(std::move(item));
        return {};
      }
      // Neither statement found a row, so the document has no headings and the page stays empty.
      return {};
    }
    case Kind::ChangesSince: {
      if (page.state != "ready") return {};
      auto payload = changes_payload(g, q.from_generation);
      if (!payload) return payload.error();
      page.items.push_back(std::move(*payload));
      return {};
    }
    // Except on an error the answer is one item, with status "found", "missing" or "incomplete";
    // the target is null unless it was found.
    case Kind::ResolveTarget: {
      auto answer = [&](const char* status, Json target) {
        Json item = Json::object();
        item["status"] = status;
        item["target"] = std::move(target);
        page.items.push_back(std::move(item));
      };
      // While the generation isn't ready, a target that can't be found may still turn up, so
      // nothing is looked up.
      if (page.state != "ready") {
        answer("incomplete", nullptr);
        return {};
      }
      std::optional<Json> target;
      if (q.name_space == "slug" || q.name_space == "heading") {
        auto headings = HeadingReader::open(*db, g, exhaustive_slugs);
        if (!headings) return headings.error();
        HeadingReader& rows = **headings;
        auto found = q.name_space == "slug" ? rows.by_slug(q.key) : rows.by_id(q.key);
        if (!found) return found.error();
        if (*found) {
          const HeadingRow& h = **found;
          // A row found by slug already carries the slug that was asked for; a row found by id has
          // its slug worked out.
          auto slug = q.name_space == "slug" ? Result<std::string>(h.slug) : rows.shown_slug(h);
          if (!slug) return slug.error();
          // The section runs to the next heading of the same or a higher rank.
          auto end = rows.next_at_most(h.byte, h.level);
          if (!end) return end.error();
          Json t = Json::object();
          t["fromByte"] = h.byte;
          t["blockId"] = h.block_id;
          t["slug"] = std::move(*slug);
          t["toByte"] = end->value_or(page.total);
          t["line"] = h.line;
          t["level"] = h.level;
          t["blockHeadingIndex"] = h.heading_index;
          target = std::move(t);
        }
      } else if (q.name_space == "link" || q.name_space == "footnote") {
        // Link labels are looked up in normalized form, as in LinkDefinitions below; a footnote
        // key is taken as it comes.
        std::string key = q.name_space == "link" ? syntax::normalize_link_label(q.key) : q.key;
        auto found = first_definition(g, q.name_space, key);
        if (!found) return found.error();
        if (*found) {
          Json t = Json::object();
          t["fromByte"] = (*found)->byte;
          t["toByte"] = (*found)->end;
          t["definition"] = std::move((*found)->payload);
          target = std::move(t);
        }
      } else if (q.name_space == "footnoteReference") {
        // Finds the earliest use of the footnote in this generation. Positions are stored for the
        // block's source generation, so the block's delta is added: byte 120 with delta -20 is
        // answered as 100, and the order is taken after the shift.
        auto s = db->prepare("SELECT d.byte+b.byte_delta,d.end+b.byte_delta FROM projected_blocks b JOIN dependencies "
                             "d ON d.generation=b.source_generation AND d.block_id=b.id WHERE b.generation=?1 AND "
                             "d.namespace='footnote' AND d.key=?2 ORDER BY d.byte+b.byte_delta LIMIT 1");
        if (!s) return s.error();
        if (auto b = s->bind_all(g, q.key); !b) return b;
        auto st = s->step();
        if (!st) return st.error();
        if (*st) {
          Json t = Json::object();
          t["fromByte"] = s->u64(0);
          t["toByte"] = s->u64(1);
          target = std::move(t);
        }
      } else {
        // An unknown namespace is an error, so that it can't be mistaken for a target that is
        // missing.
        return SessionError::make("structure-namespace", "未知结构引用命名空间");
      }
      // "missing" is said only when the generation has its semantic data; without it the absence
      // proves nothing and the status is "incomplete".
      if (target) answer("found", std::move(*target));
      else answer(page.semantic ? "missing" : "incomplete", nullptr);
      return {};
    }
    case Kind::LinkDefinitions: {
      if (q.labels.size() > kPageItems) return SessionError::make("structure-page-limit", "引用查询超过 256 项");
      std::size_t used = kPageEnvelope;
      // Gathered apart from the page, so a failure halfway leaves no partial list in it.
      std::vector<Json> items;
      for (const auto& label : q.labels) {
        std::string key = syntax::normalize_link_label(label);
        auto payload = projected_definition(g, "link", key);
        if (!payload) return payload.error();
        // Labels without a definition are left out, so answers have to be matched by their key and
        // not by position.
        if (!*payload) continue;
        Json item = Json::object();
        // The normalized label, which can differ from the text the caller sent.
        item["key"] = key;
        // Parsing without exceptions: bad text gives a discarded value, which becomes a storage
        // error on the next line.
        Json def = Json::parse(**payload, nullptr, false);
        if (def.is_discarded()) return storage_error("stored link definition is not valid JSON");
        item["definition"] = std::move(def);
        used += item.dump().size();
        // Going over budget is an error here and not a cursor: the caller chose the labels and can
        // ask for fewer at a time.
        if (used > kPageBudget)
          return SessionError::make("structure-page-limit", "引用结果超过单页字节预算，请缩小查询范围");
        items.push_back(std::move(item));
      }
      page.items = std::move(items);
      return {};
    }
    default:
      // The outline kinds arrive here, after read_page has checked the generation and its
      // identity.
      return outline_request(id, q, page);
  }
}

}  // namespace kova::structure_index
