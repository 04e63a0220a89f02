// The store file: naming, opening with its pragmas and schema, closing and
// removal; the generation lifecycle, block writes and block lookups.
#include "structure_index/store.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <limits>
#include <unordered_set>

#include "structure_index/block_payload.h"
#include "structure_index/payload_extract.h"

namespace kova::structure_index {

namespace {

std::atomic<uint64_t> g_counter{1};

constexpr const char* kPragmas = R"SQL(PRAGMA page_size=4096;
PRAGMA cache_size=-8192;
PRAGMA hard_heap_limit=33554432;
PRAGMA cache_spill=1;
PRAGMA mmap_size=0;
PRAGMA journal_mode=DELETE;
PRAGMA synchronous=OFF;
PRAGMA temp_store=MEMORY;
PRAGMA auto_vacuum=INCREMENTAL;
)SQL";

constexpr const char* kSchemaOne = R"SQL(CREATE TABLE generations(generation INTEGER PRIMARY KEY, document TEXT NOT NULL, revision INTEGER NOT NULL, state TEXT NOT NULL, indexed INTEGER NOT NULL, total INTEGER NOT NULL, semantic INTEGER NOT NULL DEFAULT 1, failure TEXT);
CREATE INDEX generations_document ON generations(document, generation);
CREATE TABLE blocks(generation INTEGER NOT NULL, start INTEGER NOT NULL, ordinal INTEGER NOT NULL, end INTEGER NOT NULL, id TEXT NOT NULL, payload TEXT NOT NULL, layout INTEGER NOT NULL, enhancements TEXT NOT NULL, complete INTEGER NOT NULL, PRIMARY KEY(generation,start,ordinal)) WITHOUT ROWID;
CREATE UNIQUE INDEX blocks_identity ON blocks(generation,id);
CREATE TABLE headings(generation INTEGER NOT NULL, ordinal INTEGER NOT NULL, block_id TEXT NOT NULL, heading_index INTEGER NOT NULL, level INTEGER NOT NULL, title TEXT NOT NULL, slug TEXT NOT NULL, byte INTEGER NOT NULL, line INTEGER NOT NULL, PRIMARY KEY(generation,ordinal));
CREATE UNIQUE INDEX headings_slug ON headings(generation,slug);
CREATE TABLE suffixes(generation INTEGER NOT NULL, base TEXT NOT NULL, next INTEGER NOT NULL, PRIMARY KEY(generation,base));
CREATE TABLE definitions(generation INTEGER NOT NULL, namespace TEXT NOT NULL, key TEXT NOT NULL, byte INTEGER NOT NULL, end INTEGER NOT NULL, payload TEXT NOT NULL, PRIMARY KEY(generation,namespace,key,byte));
CREATE TABLE dependencies(generation INTEGER NOT NULL, namespace TEXT NOT NULL, key TEXT NOT NULL, block_id TEXT NOT NULL, byte INTEGER NOT NULL, end INTEGER NOT NULL);
CREATE INDEX dependencies_key ON dependencies(generation,namespace,key);
)SQL";

constexpr const char* kSchemaTwo = R"SQL(-- Block pages never change: a new revision keeps only its edited pieces and the offsets of
-- the reused ranges, and never rewrites an unchanged suffix.
CREATE TABLE reuse(generation INTEGER NOT NULL, source_generation INTEGER NOT NULL,
  source_from INTEGER NOT NULL, source_to INTEGER NOT NULL, byte_delta INTEGER NOT NULL,
  line_delta INTEGER NOT NULL,
  PRIMARY KEY(generation,source_generation,source_from,source_to,byte_delta,line_delta));
CREATE INDEX reuse_source ON reuse(source_generation);
CREATE TABLE toc_baselines(document TEXT PRIMARY KEY, payload TEXT NOT NULL);
CREATE TABLE structure_changes(generation INTEGER PRIMARY KEY,payload TEXT NOT NULL);
CREATE VIEW mappings AS
  SELECT generation,generation AS source_generation,0 AS source_from,total AS source_to,
    0 AS byte_delta,0 AS line_delta FROM generations
  UNION ALL SELECT * FROM reuse;
CREATE VIEW projected_blocks AS
  SELECT m.generation,b.ordinal AS source_ordinal,b.generation AS source_generation,b.id,
    b.start+m.byte_delta AS start,b.end+m.byte_delta AS end,b.payload,m.byte_delta,m.line_delta
  FROM mappings m JOIN blocks b ON b.generation=m.source_generation
    AND b.start>=m.source_from AND b.end<=m.source_to;
ALTER TABLE definitions ADD COLUMN block_id TEXT NOT NULL DEFAULT '';
CREATE TABLE heading_slugs(generation INTEGER NOT NULL,byte INTEGER NOT NULL,slug TEXT NOT NULL,
  PRIMARY KEY(generation,byte));
CREATE UNIQUE INDEX heading_slugs_unique ON heading_slugs(generation,slug);
ALTER TABLE heading_slugs ADD COLUMN level INTEGER NOT NULL DEFAULT 1;
ALTER TABLE heading_slugs ADD COLUMN end_byte INTEGER;
ALTER TABLE heading_slugs ADD COLUMN parent_byte INTEGER;
CREATE INDEX heading_sections ON heading_slugs(generation,end_byte,level);
CREATE INDEX heading_parents ON heading_slugs(generation,parent_byte);
ALTER TABLE headings ADD COLUMN base TEXT NOT NULL DEFAULT '';
CREATE INDEX headings_block ON headings(generation,block_id,heading_index);
CREATE INDEX headings_byte ON headings(generation,byte,level);
CREATE INDEX headings_base ON headings(generation,base,byte);
CREATE TABLE slug_reuse(generation INTEGER NOT NULL,source_generation INTEGER NOT NULL,
 source_from INTEGER NOT NULL,source_to INTEGER NOT NULL,byte_delta INTEGER NOT NULL,
 PRIMARY KEY(generation,source_generation,source_from,source_to));
CREATE INDEX slug_reuse_source ON slug_reuse(source_generation);
-- The deduplicated retirement lists share the SQLite size limit with the derived pages and
-- hold no document snapshot or view.
CREATE TABLE retired_sources(generation INTEGER PRIMARY KEY);
CREATE TABLE retired_views(view_id TEXT PRIMARY KEY);
CREATE TABLE slug_dirty(generation INTEGER NOT NULL,base TEXT NOT NULL,PRIMARY KEY(generation,base));
CREATE VIEW slug_mappings AS
 SELECT generation,generation AS source_generation,0 AS source_from,total+1 AS source_to,0 AS byte_delta FROM generations
 UNION ALL SELECT * FROM slug_reuse;
CREATE VIEW projected_slugs AS
 SELECT m.generation,s.byte+m.byte_delta AS byte,s.slug FROM slug_mappings m JOIN heading_slugs s
 ON s.generation=m.source_generation AND s.byte>=m.source_from AND s.byte<m.source_to;
CREATE TABLE outline_views(view_id TEXT PRIMARY KEY,document TEXT NOT NULL,default_level INTEGER NOT NULL,
  generation INTEGER NOT NULL,view_generation INTEGER NOT NULL,scan_byte INTEGER NOT NULL DEFAULT 0,
  visible_count INTEGER NOT NULL DEFAULT 0,complete INTEGER NOT NULL DEFAULT 0,
  fold_root INTEGER NOT NULL DEFAULT 1,fold_policy_serial INTEGER NOT NULL DEFAULT 0);
CREATE TABLE outline_folds(view_id TEXT NOT NULL,heading_id TEXT NOT NULL,collapsed INTEGER NOT NULL,
  PRIMARY KEY(view_id,heading_id));
CREATE TABLE outline_rows(view_id TEXT NOT NULL,position INTEGER NOT NULL,byte INTEGER NOT NULL,
  PRIMARY KEY(view_id,position));
CREATE INDEX outline_row_bytes ON outline_rows(view_id,byte);
CREATE VIEW raw_headings AS
  SELECT m.generation,h.ordinal AS source_ordinal,h.block_id,h.heading_index,h.level,h.title,
    h.slug,h.byte+m.byte_delta AS byte,h.line+m.line_delta AS line,h.base
  FROM mappings m JOIN headings h ON h.generation=m.source_generation
    AND h.byte>=m.source_from AND h.byte<m.source_to;
CREATE VIEW projected_headings AS
 SELECT h.generation,h.source_ordinal,h.block_id,h.heading_index,h.level,h.title,
 COALESCE(s.slug,h.slug) AS slug,h.byte,h.line FROM raw_headings h
 LEFT JOIN projected_slugs s ON s.generation=h.generation AND s.byte=h.byte;
-- Sections and parents are resolved through the current mapping, never from copied byte
-- positions, so renaming, adding or removing a heading can reuse the slug pages on its own.
CREATE VIEW heading_sections_current AS
 SELECT h.generation,h.byte,s.slug,h.level,
 COALESCE((SELECT MIN(n.byte) FROM raw_headings n WHERE n.generation=h.generation AND n.byte>h.byte AND n.level<=h.level),g.total) AS end_byte,
 (SELECT MAX(p.byte) FROM raw_headings p WHERE p.generation=h.generation AND p.byte<h.byte AND p.level<h.level) AS parent_byte
 FROM raw_headings h JOIN projected_slugs s ON s.generation=h.generation AND s.byte=h.byte
 JOIN generations g ON g.generation=h.generation;
CREATE VIEW projected_definitions AS
  SELECT b.generation,d.namespace,d.key,d.byte+b.byte_delta AS byte,d.end+b.byte_delta AS end,d.payload
  FROM projected_blocks b JOIN definitions d ON d.generation=b.source_generation AND d.block_id=b.id;
CREATE VIEW projected_geometry AS
  SELECT m.generation,b.start+m.byte_delta AS start,b.end+m.byte_delta AS end,b.layout,b.enhancements,b.complete
  FROM mappings m JOIN blocks b ON b.generation=m.source_generation
    AND b.start>=m.source_from AND b.end<=m.source_to;
)SQL";

// Lookups an edit needs without reading the whole document: the blocks that are not semantically
// complete (rare) by place, and definitions by place.
constexpr const char* kLookupIndexes =
    "CREATE INDEX blocks_unsemantic ON blocks(generation,start) "
    "WHERE json_extract(payload,'$[2]')=0;"
    "CREATE INDEX definitions_place ON definitions(generation,byte);"
    // The layout's number: 2 keeps a block's geometry in its row, ordered by its start.
    "PRAGMA user_version=2;";

void remove_store_files(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  fs::remove(fs::path(path.string() + "-journal"), ec);
}

}  // namespace

uint64_t next_counter() { return g_counter.fetch_add(1); }

void report(std::string_view message) {
  std::string line(kTag);
  line += message;
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

Json StructureIdentity::to_json() const {
  Json j = Json::object();
  j["documentId"] = document_id;
  j["revision"] = revision;
  j["indexGeneration"] = index_generation;
  j["syntaxVersion"] = syntax_version;
  return j;
}

uint64_t saturating_add(uint64_t p, int64_t d) {
  if (d >= 0) {
    uint64_t ud = static_cast<uint64_t>(d);
    return p > std::numeric_limits<uint64_t>::max() - ud ? std::numeric_limits<uint64_t>::max() : p + ud;
  }
  uint64_t ud = static_cast<uint64_t>(-(d + 1)) + 1;
  return p < ud ? 0 : p - ud;
}

records::Block shift_offsets(records::Block block, uint64_t revision, int64_t byte_delta, int64_t line_delta) {
  block.version = revision;
  block.from_byte = saturating_add(block.from_byte, byte_delta);
  block.to_byte = saturating_add(block.to_byte, byte_delta);
  block.from_line = saturating_add(block.from_line, line_delta);
  block.to_line = saturating_add(block.to_line, line_delta);
  for (auto& h : block.headings) {
    h.byte = saturating_add(h.byte, byte_delta);
    h.line = saturating_add(h.line, line_delta);
  }
  for (auto& f : block.footnotes) {
    f.from_byte = saturating_add(f.from_byte, byte_delta);
    f.to_byte = saturating_add(f.to_byte, byte_delta);
  }
  return block;
}

StructureStore::~StructureStore() {
  if (!db) return;
  db.reset();
  std::error_code ec;
  if (!fs::remove(path, ec) && ec && ec != std::errc::no_such_file_or_directory)
    report("清理派生索引失败：" + ec.message());
}

Result<void> StructureStore::open() {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return SessionError::make("io-error", ec.message());
  auto opened = Db::open(path.string());
  if (!opened) return opened.error();
  std::unique_ptr<Db> conn(*opened);
  // Without it SQLite's own json_extract answers, with the same results.
  (void)install_payload_extract(conn->handle());
  // The schema goes in as one transaction: statement by statement, each would write and
  // delete a journal of its own, which held up the first window of every open.
  Result<void> r = conn->exec(kPragmas);
  if (r) r = conn->exec("BEGIN");
  if (r) r = conn->exec(kSchemaOne);
  if (r) r = conn->exec(kSchemaTwo);
  if (r) r = conn->exec(kLookupIndexes);
  if (r) r = conn->exec("COMMIT");
  if (!r) {
    // The statements that ran stay in the file, so running them again there would
    // fail on the tables already made: the next attempt starts on a fresh file.
    conn.reset();
    remove_store_files(path);
    return r;
  }
  db = std::move(conn);
  return fit_page_cap();
}

Result<void> StructureStore::fit_page_cap() {
  auto text = db->scalar("SELECT COALESCE(SUM(total),0) FROM generations");
  if (!text) return text.error();
  auto used = db->scalar("PRAGMA page_count");
  if (!used) return used.error();
  const auto text_bytes = static_cast<uint64_t>(std::max<int64_t>(0, text->value_or(0)));
  const auto used_pages = static_cast<uint64_t>(std::max<int64_t>(0, used->value_or(0)));
  uint64_t want = floor_pages + text_bytes / kStorePageSize * kStoreBytesPerTextByte;
  uint64_t free_bytes = UINT64_MAX;
  if (free_disk_bytes) {
    free_bytes = *free_disk_bytes;
  } else if (struct statvfs fs {}; ::statvfs(path.parent_path().c_str(), &fs) == 0) {
    free_bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  }
  if (free_bytes != UINT64_MAX) {
    const uint64_t room = free_bytes > kStoreDiskReserve ? (free_bytes - kStoreDiskReserve) / kStorePageSize : 0;
    want = std::min(want, used_pages + room);
  }
  want = std::max({want, floor_pages, used_pages});
  if (want == page_cap) return {};
  if (auto r = db->exec(("PRAGMA max_page_count=" + std::to_string(want)).c_str()); !r) return r;
  page_cap = want;
  return {};
}

std::string StructureStore::full_message() const {
  return "结构索引存储已满（上限 " + std::to_string((page_cap * kStorePageSize + (uint64_t{1} << 20) - 1) >> 20) + " MiB）";
}

Result<void> StructureStore::check_cancelled() const {
  if (cancel && cancel->load(std::memory_order_relaxed))
    return SessionError::make("structure-cancelled", "结构构建已取消");
  return {};
}

Result<void> StructureStore::insert_generation(const StructureIdentity& id, uint64_t total) {
  return db->run("INSERT INTO generations(generation,document,revision,state,indexed,total) "
                 "VALUES(?1,?2,?3,'building',0,?4)",
                 id.index_generation, id.document_id, id.revision, total);
}

Result<void> StructureStore::reuse_ranges(uint64_t generation, uint64_t source, uint64_t from, uint64_t to,
                                          int64_t byte_delta, int64_t line_delta) {
  if (auto r = db->run(
          "INSERT OR IGNORE INTO reuse SELECT ?1,m.source_generation,MAX(m.source_from,?3-m.byte_delta),"
          "MIN(m.source_to,?4-m.byte_delta),m.byte_delta+?5,m.line_delta+?6 FROM mappings m WHERE m.generation=?2 "
          "AND m.source_from+m.byte_delta<?4 AND m.source_to+m.byte_delta>?3 AND EXISTS(SELECT 1 FROM blocks b "
          "WHERE b.generation=m.source_generation AND b.start>=MAX(m.source_from,?3-m.byte_delta) AND "
          "b.end<=MIN(m.source_to,?4-m.byte_delta))",
          generation, source, from, to, byte_delta, line_delta);
      !r)
    return r;
  // The generation's own blocks were counted when written; only reused ones can add a block
  // that is not semantically complete.
  return db->run(
      "UPDATE generations SET semantic=semantic AND NOT EXISTS(SELECT 1 FROM reuse r JOIN blocks b ON "
      "b.generation=r.source_generation AND b.start>=r.source_from AND b.start<=r.source_to AND "
      "b.end<=r.source_to AND json_extract(b.payload,'$[2]')=0 WHERE r.generation=?1) "
      "WHERE generation=?1",
      generation);
}

Result<void> StructureStore::mark_generation_failed(uint64_t generation, std::string_view message) {
  return db->run("UPDATE generations SET state='failed',failure=?2 WHERE generation=?1", generation, message);
}

Result<void> StructureStore::delete_generation(uint64_t generation) {
  forget_written(generation);
  if (!db) return {};
  // Only the generation itself and the sources it reused can lose their last user here; looking
  // them up keeps the sweep to their own rows instead of scanning every stored row.
  std::vector<uint64_t> sources{generation}, slug_sources{generation};
  for (auto [sql, out] : {std::pair{"SELECT DISTINCT source_generation FROM reuse WHERE generation=?1", &sources},
                          std::pair{"SELECT DISTINCT source_generation FROM slug_reuse WHERE generation=?1",
                                    &slug_sources}}) {
    auto s = db->prepare(sql);
    if (!s) return s.error();
    if (auto b = s->bind_all(generation); !b) return b;
    for (;;) {
      auto st = s->step();
      if (!st) return st.error();
      if (!*st) break;
      if (s->u64(0) != generation) out->push_back(s->u64(0));
    }
  }
  for (const char* sql : {"DELETE FROM reuse WHERE generation=?1", "DELETE FROM slug_reuse WHERE generation=?1",
                          "DELETE FROM slug_dirty WHERE generation=?1", "DELETE FROM suffixes WHERE generation=?1",
                          "DELETE FROM structure_changes WHERE generation=?1",
                          "DELETE FROM generations WHERE generation=?1"}) {
    if (auto r = db->run(sql, generation); !r) return r;
  }
  // A source still read by a generation, or left to reclaim, keeps its rows.
  auto unused = [&](uint64_t source, std::string_view reusing) -> Result<bool> {
    auto used = db->scalar("SELECT EXISTS(SELECT 1 FROM generations WHERE generation=?1) OR EXISTS(SELECT 1 FROM "
                           "retired_sources WHERE generation=?1) OR EXISTS(SELECT 1 FROM " +
                               std::string(reusing) + " WHERE source_generation=?1)",
                           source);
    if (!used) return used.error();
    return used->value_or(0) == 0;
  };
  for (uint64_t source : slug_sources) {
    auto gone = unused(source, "slug_reuse");
    if (!gone) return gone.error();
    if (!*gone) continue;
    if (auto r = db->run("DELETE FROM heading_slugs WHERE generation=?1", source); !r) return r;
  }
  for (uint64_t source : sources) {
    auto gone = unused(source, "reuse");
    if (!gone) return gone.error();
    if (!*gone) continue;
    for (const char* table : {"blocks", "headings", "definitions", "dependencies"}) {
      if (auto r = db->run("DELETE FROM " + std::string(table) + " WHERE generation=?1", source); !r) return r;
    }
  }
  return db->exec("PRAGMA incremental_vacuum(256)");
}

Result<void> StructureStore::begin_batch(uint64_t generation) {
  if (batch && batch->generation == generation) {
    // A statement that failed with the transaction may have ended it (an interrupt, a full disk).
    if (!sqlite3_get_autocommit(db->handle())) return {};
    batch.reset();
  }
  if (auto r = settle(); !r) return r;
  // Near the size cap each page is committed alone: a statement that finds the store full may
  // take the whole open transaction with it, and a full store keeps the pages written before.
  auto pages = db->scalar("PRAGMA page_count");
  if (!pages) return pages.error();
  if (pages->value_or(0) + kBatchHeadroomPages >= page_cap) return {};
  // What the generation's status is until the batch commits: a status read meanwhile gives
  // this rather than progress whose commit may still fail.
  auto row = generation_row(generation);
  if (!row) return row.error();
  if (auto r = db->exec("BEGIN"); !r) return r;
  batch = Batch{generation, 0, std::move(*row)};
  return {};
}

Result<void> StructureStore::settle() {
  if (!batch) return {};
  const uint64_t generation = batch->generation;
  batch.reset();
  sqlite3* handle = db->handle();
  if (sqlite3_get_autocommit(handle)) return {};
  auto r = db->exec("COMMIT");
  if (!r) {
    if (!sqlite3_get_autocommit(handle)) (void)db->exec("ROLLBACK");
    lost_batch.emplace(generation, r.error());
    forget_written();
  }
  return r;
}

void StructureStore::forget_written(std::optional<uint64_t> generation) {
  if (slug_mirror && (!generation || slug_mirror->generation == *generation)) slug_mirror.reset();
  if (written_ids && (!generation || written_ids->generation == *generation)) written_ids.reset();
}

BlockEncoding encode_for_store(const records::Block& block) {
  BlockEncoding e{encode_block_payload(block), encode_enhancements(block.enhancements), {}};
  e.heading_bases.reserve(block.headings.size());
  for (const auto& h : block.headings) e.heading_bases.push_back(base_slug(h.title));
  return e;
}

namespace {

// New rows go in by runs of up to this many a statement: a statement opens and closes the
// table's cursors once instead of once a row.
constexpr std::size_t kBlockRun = 32;

// The rows the next statement takes of `left`: a full run, else the multiple of 8 below it,
// else the rest. Each row count is a statement of its own to prepare, and preparing all 32 of
// them for each table was a sixth of a small document's build.
constexpr std::size_t run_rows(std::size_t left) {
  return left >= kBlockRun ? kBlockRun : left >= 8 ? left & ~std::size_t{7} : left;
}

// "HEAD(?1,..,?C),(?C+1,..)TAIL" for 1..kBlockRun rows of `columns` parameters, by row count.
using RowsInserts = std::array<std::string, kBlockRun + 1>;
RowsInserts make_rows_inserts(std::string_view head, int columns, std::string_view tail = {}) {
  RowsInserts out;
  std::string values;
  int p = 0;
  for (std::size_t r = 1; r <= kBlockRun; ++r) {
    values += r == 1 ? "(" : ",(";
    for (int c = 0; c < columns; ++c) {
      if (c > 0) values += ',';
      values += '?';
      values += std::to_string(++p);
    }
    values += ')';
    out[r].reserve(head.size() + values.size() + tail.size());
    out[r].append(head).append(values).append(tail);
  }
  return out;
}

// The statements are never destroyed: the index worker may still be writing while the process exits.
const std::string& block_insert_sql(std::size_t rows) {
  static const RowsInserts& sql = *new RowsInserts(make_rows_inserts("INSERT OR IGNORE INTO blocks VALUES", 9));
  return sql[rows];
}

// N of an id "native-block-N" (N in its shortest decimal form), if it is one.
std::optional<uint64_t> native_block_number(std::string_view id) {
  constexpr std::string_view kPrefix = "native-block-";
  if (id.size() <= kPrefix.size() || id.size() > kPrefix.size() + 19 || id.substr(0, kPrefix.size()) != kPrefix)
    return std::nullopt;
  const std::string_view digits = id.substr(kPrefix.size());
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

struct SuffixRow {
  std::string base;
  uint64_t next;
};

struct PageHeadingRow {
  uint64_t ordinal;
  std::string_view block_id;
  uint64_t index, level;
  std::string_view title;
  std::string slug;
  uint64_t byte, line;
  std::string_view base;
};

// A link or footnote row of a page's blocks, kept until the page's blocks are in.
struct DefinitionRow {
  std::string_view name_space, key;
  uint64_t byte, end;
  std::string payload;
  std::string_view block_id;
};
struct DependencyRow {
  std::string_view name_space, key, block_id;
  uint64_t byte, end;
};

// Rows [0, count) in order, by the runs run_rows gives: the same rows,
// in the same order, as one statement a row would write, with fewer statements run. `every_row`:
// the statements ignore a row they cannot write (so that none needs a journal of its own to
// undo the rows before it), and one that did fails the write as its constraint would have.
template <class Bind>
Result<void> insert_rows(Db& db, const RowsInserts& sql, int columns, std::size_t count, Bind&& bind_row,
                         bool every_row = false) {
  for (std::size_t at = 0; at < count;) {
    const std::size_t rows = run_rows(count - at);
    auto s = db.prepare(sql[rows]);
    if (!s) return s.error();
    s->borrow_texts();
    for (std::size_t r = 0; r < rows; ++r)
      if (auto b = bind_row(*s, static_cast<int>(r) * columns, at + r); !b) return b;
    if (auto r = s->run(); !r) return r;
    if (every_row && static_cast<std::size_t>(db.changes()) != rows) return storage_error("结构块记录无效");
    at += rows;
  }
  return {};
}

Result<void> insert_headings(Db& db, uint64_t generation, const std::vector<PageHeadingRow>& rows) {
  static const RowsInserts& sql = *new RowsInserts(make_rows_inserts("INSERT OR IGNORE INTO headings VALUES", 10));
  return insert_rows(db, sql, 10, rows.size(), [&](Stmt& s, int p, std::size_t i) -> Result<void> {
    const PageHeadingRow& h = rows[i];
    Result<void> b = s.bind_u(p + 1, generation);
    if (b) b = s.bind_u(p + 2, h.ordinal);
    if (b) b = s.bind(p + 3, h.block_id);
    if (b) b = s.bind_u(p + 4, h.index);
    if (b) b = s.bind_u(p + 5, h.level);
    if (b) b = s.bind(p + 6, h.title);
    if (b) b = s.bind(p + 7, std::string_view(h.slug));
    if (b) b = s.bind_u(p + 8, h.byte);
    if (b) b = s.bind_u(p + 9, h.line);
    if (b) b = s.bind(p + 10, h.base);
    return b;
  }, true);
}

Result<void> insert_definitions(Db& db, uint64_t generation, const std::vector<DefinitionRow>& rows) {
  static const RowsInserts& sql = *new RowsInserts(make_rows_inserts("INSERT OR IGNORE INTO definitions VALUES", 7));
  return insert_rows(db, sql, 7, rows.size(), [&](Stmt& s, int p, std::size_t i) -> Result<void> {
    const DefinitionRow& d = rows[i];
    Result<void> b = s.bind_u(p + 1, generation);
    if (b) b = s.bind(p + 2, d.name_space);
    if (b) b = s.bind(p + 3, d.key);
    if (b) b = s.bind_u(p + 4, d.byte);
    if (b) b = s.bind_u(p + 5, d.end);
    if (b) b = s.bind(p + 6, std::string_view(d.payload));
    if (b) b = s.bind(p + 7, d.block_id);
    return b;
  });
}

Result<void> insert_dependencies(Db& db, uint64_t generation, const std::vector<DependencyRow>& rows) {
  static const RowsInserts& sql = *new RowsInserts(make_rows_inserts("INSERT OR IGNORE INTO dependencies VALUES", 6));
  return insert_rows(db, sql, 6, rows.size(), [&](Stmt& s, int p, std::size_t i) -> Result<void> {
    const DependencyRow& d = rows[i];
    Result<void> b = s.bind_u(p + 1, generation);
    if (b) b = s.bind(p + 2, d.name_space);
    if (b) b = s.bind(p + 3, d.key);
    if (b) b = s.bind(p + 4, d.block_id);
    if (b) b = s.bind_u(p + 5, d.byte);
    if (b) b = s.bind_u(p + 6, d.end);
    return b;
  }, true);
}

// A base's next suffix, row by row in the order chosen: each row takes its place (its rowid)
// where the base first went in, and the last row of a base holds its number.
Result<void> insert_suffixes(Db& db, uint64_t generation, const std::vector<SuffixRow>& rows) {
  static const RowsInserts& sql = *new RowsInserts(make_rows_inserts(
      "INSERT OR IGNORE INTO suffixes VALUES", 3, " ON CONFLICT(generation,base) DO UPDATE SET next=excluded.next"));
  return insert_rows(db, sql, 3, rows.size(), [&](Stmt& s, int p, std::size_t i) -> Result<void> {
    Result<void> b = s.bind_u(p + 1, generation);
    if (b) b = s.bind(p + 2, std::string_view(rows[i].base));
    if (b) b = s.bind_u(p + 3, rows[i].next);
    return b;
  }, true);
}

}  // namespace

Result<void> StructureStore::write_blocks(uint64_t generation, const std::vector<records::Block>& blocks,
                                          uint64_t indexed, bool complete, const std::vector<BlockEncoding>* encodings) {
  if (encodings && encodings->size() != blocks.size()) return storage_error("结构块记录无效");
  // The page's slugs and moved suffixes, which the generation's mirror takes once they are in.
  std::unordered_set<std::string> page_slugs;
  std::unordered_map<std::string, uint64_t> page_next;
  Result<void> written = in_transaction(*db, [&]() -> Result<void> {
    uint64_t block_ordinal = 0, heading_ordinal = 0;
    {
      // Blocks are written in start order, so the last one by start holds the greatest ordinal
      // of the new ones: one seek instead of reading every row of the generation.
      auto s = db->prepare("SELECT ordinal+1 FROM blocks WHERE generation=?1 ORDER BY start DESC,ordinal DESC LIMIT 1");
      if (!s) return s.error();
      if (auto b = s->bind_all(generation); !b) return b;
      auto st = s->step();
      if (!st) return st.error();
      if (*st) block_ordinal = s->u64(0);
    }
    {
      auto s = db->prepare("SELECT COALESCE(MAX(ordinal)+1,0) FROM headings WHERE generation=?1");
      if (!s) return s.error();
      if (auto b = s->bind_all(generation); !b) return b;
      if (auto st = s->step(); !st) return st.error();
      heading_ordinal = s->u64(0);
    }
    if (slug_mirror && slug_mirror->generation != generation) slug_mirror.reset();
    if (!slug_mirror && heading_ordinal == 0) {
      auto any = db->scalar("SELECT EXISTS(SELECT 1 FROM suffixes WHERE generation=?1)", generation);
      if (!any) return any.error();
      if (any->value_or(0) == 0) slug_mirror = SlugMirror{generation, {}, {}};
    }
    if (written_ids && written_ids->generation != generation) written_ids.reset();
    if (block_ordinal == 0) written_ids = WrittenIds{generation, 0};
    bool semantic = true;
    for (const auto& block : blocks) semantic = semantic && block.semantic_complete;
    std::vector<BlockEncoding> made;
    if (!encodings) {
      made.reserve(blocks.size());
      for (const auto& block : blocks) made.push_back(encode_for_store(block));
    }
    const std::vector<BlockEncoding>& encoded = encodings ? *encodings : made;

    // A page's headings go in after its blocks; their slugs are taken as they are chosen.
    std::vector<PageHeadingRow> headings;
    std::vector<DefinitionRow> definitions;
    std::vector<DependencyRow> dependencies;
    // With the generation's slugs at hand: the next suffixes this page moved on, kept for the
    // page's end, and each base's latest.
    std::vector<SuffixRow> suffix_rows;
    // As unique_slug chooses, from the mirror and the page's own choices.
    auto mirrored_slug = [&](const std::string& key) -> Result<std::string> {
      uint64_t stored = 2;
      if (auto it = page_next.find(key); it != page_next.end()) stored = it->second;
      else if (auto m = slug_mirror->next.find(key); m != slug_mirror->next.end()) stored = m->second;
      uint64_t n = stored;
      std::string candidate = key;
      while (page_slugs.count(candidate) != 0 || slug_mirror->slugs.count(candidate) != 0) {
        if (auto c = check_cancelled(); !c) return c.error();
        candidate = key + "-" + std::to_string(n++);
      }
      if (n != stored) {
        page_next[key] = n;
        suffix_rows.push_back({key, n});
      }
      return candidate;
    };
    // The rows a new block adds beside its own: its headings, definitions and references.
    auto write_parts = [&](const records::Block& block, const BlockEncoding& encoding) -> Result<void> {
      for (std::size_t i = 0; i < block.headings.size(); ++i) {
        const auto& h = block.headings[i];
        const std::string& base = encoding.heading_bases[i];
        std::string key = base.empty() ? "heading-" + std::to_string(heading_ordinal + 1) : base;
        auto candidate = slug_mirror ? mirrored_slug(key) : unique_slug("headings", generation, key, &page_slugs);
        if (!candidate) return candidate.error();
        page_slugs.insert(*candidate);
        headings.push_back({heading_ordinal, block.id, i, h.level, h.title, std::move(*candidate), h.byte, h.line, base});
        ++heading_ordinal;
      }
      // Definitions and references only read their own tables: they go in after the page's
      // blocks, in this order.
      for (const auto& [label, ref] : block.definitions)
        definitions.push_back({"link", label, block.from_byte, block.to_byte, records::to_json(ref), block.id});
      for (const auto& label : block.references)
        dependencies.push_back({"link", label, block.id, block.from_byte, block.to_byte});
      for (const auto& f : block.footnotes) {
        if (f.definition)
          definitions.push_back({"footnote", f.label, f.from_byte, f.to_byte, "{}", block.id});
        else
          dependencies.push_back({"footnote", f.label, block.id, f.from_byte, f.to_byte});
      }
      return {};
    };

    // Blocks [at, at+rows) as new rows with the next ordinals, in one statement: false, and
    // nothing written, when one of them is stored already (those go one by one).
    auto insert_run = [&](std::size_t at, std::size_t rows) -> Result<bool> {
      // Ids above every one the generation was given cannot be stored already; nor can its
      // next ordinals, so such a run either goes in whole or fails as a block alone would.
      bool unseen = written_ids.has_value() && batch && batch->generation == generation;
      for (std::size_t r = 0; r < rows; ++r) {
        const auto n = native_block_number(blocks[at + r].id);
        unseen = unseen && n && *n > written_ids->greatest;
        if (n && written_ids) written_ids->greatest = std::max(written_ids->greatest, *n);
      }
      const bool alone = rows == 1 || unseen;
      if (!alone)
        if (auto r = db->run("SAVEPOINT block_run"); !r) return r.error();
      Result<void> written = [&]() -> Result<void> {
        auto s = db->prepare(block_insert_sql(rows));
        if (!s) return s.error();
        s->borrow_texts();
        for (std::size_t r = 0; r < rows; ++r) {
          const records::Block& block = blocks[at + r];
          const BlockEncoding& e = encoded[at + r];
          const int p = static_cast<int>(r * 9);
          Result<void> b = s->bind_u(p + 1, generation);
          if (b) b = s->bind_u(p + 2, block.from_byte);
          if (b) b = s->bind_u(p + 3, block_ordinal + r);
          if (b) b = s->bind_u(p + 4, block.to_byte);
          if (b) b = s->bind(p + 5, std::string_view(block.id));
          if (b) b = s->bind_terminated(p + 6, e.payload);
          if (b) b = s->bind_u(p + 7, block.layout_units);
          if (b) b = s->bind(p + 8, std::string_view(e.enhancements));
          if (b) b = s->bind(p + 9, int64_t{block.metrics_complete ? 1 : 0});
          if (!b) return b;
        }
        return s->run();
      }();
      if (!written) return written.error();
      const bool all_new = static_cast<std::size_t>(db->changes()) == rows;
      if (unseen && !all_new) return storage_error("结构块记录无效");
      if (!alone) {
        if (auto r = db->run(all_new ? "RELEASE block_run" : "ROLLBACK TO block_run"); !r) return r.error();
        if (!all_new)
          if (auto r = db->run("RELEASE block_run"); !r) return r.error();
      }
      if (all_new) block_ordinal += rows;
      return all_new;
    };

    for (std::size_t at = 0; at < blocks.size();) {
      const std::size_t rows = run_rows(blocks.size() - at);
      if (rows > 1) {
        auto run = insert_run(at, rows);
        if (!run) return run.error();
        if (*run) {
          for (std::size_t r = 0; r < rows; ++r)
            if (auto w = write_parts(blocks[at + r], encoded[at + r]); !w) return w;
          at += rows;
          continue;
        }
      }
      // One by one: most blocks are new and the insert alone writes them. One written again
      // keeps its ordinal and takes its new place, which the insert leaves alone (its identity
      // is taken).
      for (const std::size_t stop = at + rows; at < stop; ++at) {
        const records::Block& block = blocks[at];
        auto fresh = insert_run(at, 1);
        if (!fresh) return fresh.error();
        if (*fresh) {
          if (auto w = write_parts(block, encoded[at]); !w) return w;
          continue;
        }
        auto s = db->prepare("SELECT ordinal FROM blocks WHERE generation=?1 AND id=?2");
        if (!s) return s.error();
        if (auto b = s->bind_all(generation, block.id); !b) return b;
        auto st = s->step();
        if (!st) return st.error();
        if (!*st) return storage_error("结构块记录无效");
        const uint64_t ordinal = s->u64(0);
        if (auto r = db->run("DELETE FROM blocks WHERE generation=?1 AND id=?2", generation, block.id); !r) return r;
        if (auto r = db->run("INSERT OR REPLACE INTO blocks VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)", generation,
                             block.from_byte, ordinal, block.to_byte, block.id, encoded[at].payload,
                             block.layout_units, encoded[at].enhancements, int64_t{block.metrics_complete ? 1 : 0});
            !r)
          return r;
      }
    }
    if (auto r = insert_headings(*db, generation, headings); !r) return r;
    if (auto r = insert_suffixes(*db, generation, suffix_rows); !r) return r;
    if (auto r = insert_definitions(*db, generation, definitions); !r) return r;
    if (auto r = insert_dependencies(*db, generation, dependencies); !r) return r;
    return db->run("UPDATE generations SET indexed=?2,state=?3,semantic=semantic AND ?4 WHERE generation=?1",
                   generation, indexed, std::string_view(complete ? "ready" : "building"), int64_t{semantic ? 1 : 0});
  });
  if (!written) {
    forget_written(generation);
    return written;
  }
  if (slug_mirror && slug_mirror->generation == generation) {
    if (slug_mirror->slugs.size() + page_slugs.size() > kSlugMirrorBound) {
      slug_mirror.reset();
    } else {
      slug_mirror->slugs.merge(page_slugs);
      for (auto& [base, next] : page_next) slug_mirror->next[base] = next;
    }
  }
  return written;
}

Result<std::optional<ProjectedBlock>> StructureStore::projected_block_before(uint64_t generation, uint64_t byte) {
  // The last block at or before the byte in each mapping row, found by an index seek in its
  // source; the latest of those answers.
  auto s = db->prepare(
      "SELECT b.start+m.byte_delta,b.payload,m.byte_delta,m.line_delta,b.id,b.end+m.byte_delta FROM mappings m "
      "CROSS JOIN blocks b WHERE "
      "m.generation=?1 AND b.generation=m.source_generation AND (b.start,b.ordinal)=(SELECT p.start,p.ordinal FROM "
      "blocks p WHERE p.generation=m.source_generation AND p.start>=m.source_from AND "
      "p.start<=MIN(?2-m.byte_delta,m.source_to) AND p.end<=m.source_to ORDER BY p.start DESC,p.ordinal DESC LIMIT 1) "
      "ORDER BY b.start+m.byte_delta DESC LIMIT 1");
  if (!s) return s.error();
  if (auto b = s->bind_all(generation, byte); !b) return b.error();
  auto st = s->step();
  if (!st) return st.error();
  if (!*st) return std::optional<ProjectedBlock>{};
  return std::optional<ProjectedBlock>(ProjectedBlock{s->u64(0), s->text(1), s->i64(2), s->i64(3), s->text(4), s->u64(5)});
}

Result<std::optional<records::Block>> StructureStore::block_at(const StructureIdentity& id, uint64_t byte) {
  auto found = projected_block_before(id.index_generation, byte);
  if (!found) return found.error();
  if (!*found) return std::optional<records::Block>{};
  auto block = (*found)->block(id.revision);
  if (!block) return block.error();
  return std::optional<records::Block>(std::move(*block));
}

Result<records::Block> ProjectedBlock::block(uint64_t revision) const {
  auto stored = decode_block_payload(payload, id, saturating_add(start, byte_delta == INT64_MIN ? INT64_MAX : -byte_delta),
                                     saturating_add(end, byte_delta == INT64_MIN ? INT64_MAX : -byte_delta));
  if (!stored) return stored.error();
  return shift_offsets(std::move(*stored), revision, byte_delta, line_delta);
}

Result<std::optional<std::string>> StructureStore::toc_baseline(const std::string& document,
                                                                const std::optional<std::string>& payload) {
  if (payload) {
    if (auto r = db->run("INSERT OR REPLACE INTO toc_baselines VALUES(?1,?2)", document, *payload); !r)
      return r.error();
  }
  auto s = db->prepare("SELECT payload FROM toc_baselines WHERE document=?1");
  if (!s) return s.error();
  if (auto b = s->bind_all(document); !b) return b.error();
  auto st = s->step();
  if (!st) return st.error();
  if (!*st) return std::optional<std::string>{};
  return std::optional<std::string>(s->text(0));
}

}  // namespace kova::structure_index
