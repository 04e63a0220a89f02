// The structure store: one SQLite file per structure index holding numbered
// generations of every open document's structure. A new generation maps the
// unchanged ranges of an older one instead of copying them; views project the
// older rows into the new generation's coordinates.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/change_set.h"
#include "records/structure.h"
#include "structure_index/db.h"

namespace kova::structure_index {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

inline constexpr std::string_view kSyntaxVersion = "kova-markdown-v1";
inline constexpr std::string_view kTag = "[StructureIndex] ";

// One process-wide sequence for store file names and generation numbers; starts at 1.
uint64_t next_counter();

// Writes "[StructureIndex] message" to standard error.
void report(std::string_view message);

struct StructureIdentity {
  std::string document_id;
  uint64_t revision = 0;
  uint64_t index_generation = 0;
  std::string syntax_version = std::string(kSyntaxVersion);
  Json to_json() const;
  bool operator==(const StructureIdentity&) const = default;
};

struct PageCursor {
  uint64_t generation = 0;
  uint64_t start = 0;
  uint64_t offset = 0;
  bool operator==(const PageCursor&) const = default;
};

// One request for a page of a generation; `kind` is the tag of the query kind.
struct StructureQuery {
  enum class Kind : uint8_t {
    OutlineOpen, OutlinePage, OutlineFold, OutlineLevel, OutlineFoldRoot, OutlineRelease,
    GenerationStatus, OutlinePosition, HeadingAt, ChangesSince, TocBlocks, BlocksInRange,
    AllHeadings, HeadingsInRange, BlockSummaries, ResolveTarget, LinkDefinitions
  };
  Kind kind = Kind::GenerationStatus;
  std::optional<PageCursor> cursor;
  uint64_t from = 0;
  uint64_t to = 0;
  uint64_t group = 0;
  bool summaries = false;       // BlocksInRange: each item holds only a BlockSummary's members
  // GenerationStatus: the caller waits for the state alone, so the progress may be the one last
  // committed instead of what the index writer's open batch holds.
  bool state_only = false;
  // BlocksInRange: read inside the index writer's open batch of the generation, which stays
  // open (a reader that lists as the index grows); the rows are those a commit would make final.
  bool in_open_batch = false;
  uint64_t byte = 0;            // HeadingAt
  uint64_t from_generation = 0; // ChangesSince
  std::string name_space;       // ResolveTarget
  std::string key;
  std::vector<std::string> labels;  // LinkDefinitions
  // Outline kinds.
  std::string view_id;
  std::string heading_id;
  uint64_t level = 0;                      // OutlineOpen, OutlineLevel
  std::optional<uint64_t> view_generation;  // OutlinePage
  bool collapsed = false;                   // OutlineFold
  uint64_t serial = 0;                      // OutlineFoldRoot
  bool fold_root = true;
  bool parent = false;                      // OutlinePosition
  uint64_t fallback_byte = 0;
};

struct StructurePage {
  StructureIdentity identity;
  std::string state;
  uint64_t indexed = 0;
  uint64_t total = 0;
  bool semantic = true;
  std::optional<std::string> failure;
  std::vector<Json> items;
  std::optional<std::string> fragment;
  std::optional<PageCursor> cursor;
};

// The store's size cap in pages of 4096 bytes: at least the fixed floor, and room for every
// stored generation's text at the allowance per text byte, as far as the free disk allows
// beside the reserve left to the rest of the system.
inline constexpr uint64_t kStorePageSize = 4096;
inline constexpr uint64_t kStoreFloorPages = 65280;
inline constexpr uint64_t kStoreBytesPerTextByte = 8;
inline constexpr uint64_t kStoreDiskReserve = uint64_t{256} << 20;

// Page budgets.
inline constexpr std::size_t kPageItems = 256;
inline constexpr std::size_t kPageBudget = 260096;
inline constexpr std::size_t kPageEnvelope = 2048;
inline constexpr std::size_t kOversizedBlock = 258048;
inline constexpr std::size_t kFragment = 43008;

// Stored definitions of `source` with a byte in [from, to].
struct DefinitionPlace {
  uint64_t source = 0;
  int64_t from = 0, to = 0;
};

// Progress of one change computation between build steps.
struct ChangeTask {
  std::vector<Json> ranges;
  std::vector<Json> mappings;
  std::vector<Json> references;
  std::optional<std::pair<std::string, std::string>> definition_cursor;
  uint64_t byte_cursor = 0;
  uint64_t reference_index = 0;
  bool invalidate_all = false;
  bool outline_changed = false;
  bool definitions_changed = false;
  uint8_t phase = 0;
  // Heading phases: the stretches of the walked generation whose headings may differ from the
  // other generation's (computed on the phase's first call), and the one being walked.
  std::optional<std::vector<std::pair<int64_t, int64_t>>> suspects;
  std::size_t suspect_index = 0;
  // Definition phases: the stored places whose definitions the two generations may not share
  // (computed on the phase's first call), the one being read, and the keys found there.
  std::optional<std::vector<DefinitionPlace>> places;
  std::size_t place_index = 0;
  std::set<std::pair<std::string, std::string>> place_keys;

  void next_phase() {
    ++phase;
    byte_cursor = 0;
    definition_cursor.reset();
    suspects.reset();
    suspect_index = 0;
    places.reset();
    place_index = 0;
    place_keys.clear();
  }
  void enforce_budget();
};

// Incremental slug work of one generation built on a reference generation.
struct SlugTask {
  uint64_t reference = 0;  // R
  uint64_t window_start = 0;
  uint64_t old_window_end = 0;
  uint64_t new_window_end = 0;
  uint64_t cursor = 0;
  uint64_t counter = 0;
  uint8_t phase = 0;
};

// A block of a generation's projection: its start there, its stored record and the shifts
// that bring the record into the generation's coordinates.
struct ProjectedBlock {
  uint64_t start = 0;
  std::string payload;
  int64_t byte_delta = 0, line_delta = 0;
  std::string id;
  uint64_t end = 0;
  // The stored record in the generation's coordinates.
  Result<records::Block> block(uint64_t revision) const;
};

// A block read for a page, in projected order: its place in the generation, the shifts of its
// mapping row, and its stored record (block pages) or geometry (summaries).
struct PageBlock {
  uint64_t start = 0, end = 0;
  int64_t byte_delta = 0, line_delta = 0;
  std::string payload;
  std::string id;
  uint64_t layout = 0;
  std::string enhancements;
  bool complete = false;
};

enum class PageRead : uint8_t { Blocks, TocBlocks, Summaries };

// The definition a key resolves to in a generation: the first one by place.
struct ProjectedDefinition {
  uint64_t byte = 0, end = 0;
  std::string payload;
};

// The base slug of a heading title: lower-cased, only letters, digits, white
// space and hyphens kept, words joined by single hyphens; may be empty.
std::string base_slug(std::string_view title);

// Moves a stored block into a later generation; additions saturate.
records::Block shift_offsets(records::Block block, uint64_t revision, int64_t byte_delta, int64_t line_delta);
uint64_t saturating_add(uint64_t p, int64_t d);

// What the store writes for a block beside its columns, made ahead of the write (the index
// worker makes it while it scans the next page).
struct BlockEncoding {
  std::string payload;
  std::string enhancements;
  std::vector<std::string> heading_bases;
};
BlockEncoding encode_for_store(const records::Block& block);

class HeadingReader;

// A generation's row of the `generations` table.
struct GenerationRow {
  std::string document;
  uint64_t revision = 0;
  std::string state;
  uint64_t indexed = 0, total = 0;
  bool semantic = true;
  std::optional<std::string> failure;
};

struct StructureStore {
  explicit StructureStore(fs::path path) : path(std::move(path)) {}
  ~StructureStore();
  StructureStore(const StructureStore&) = delete;
  StructureStore& operator=(const StructureStore&) = delete;

  fs::path path;
  std::unique_ptr<Db> db;
  // Compare every heading in the change set's heading phases instead of only the stretches
  // that the two generations do not share (tests check that both agree).
  bool exhaustive_heading_changes = false;
  // Read block pages and summaries through one query over the mappings view (it sorts every
  // block after the cursor) instead of seeking per mapping row (tests check that both agree).
  bool exhaustive_block_pages = false;
  // Compare every definition key in the definition phases instead of only the keys defined
  // where the two generations do not share their stored rows (tests check that both agree).
  bool exhaustive_definition_changes = false;
  // Read headings and slugs through the projection views (every heading of a source per call)
  // instead of seeking per mapping row (tests check that both agree).
  bool exhaustive_slugs = false;
  // The cancel flag of the job whose step is running, if any.
  std::shared_ptr<std::atomic<bool>> cancel;
  // Tests: the floor of the size cap and the free disk space in place of the file system's.
  uint64_t floor_pages = kStoreFloorPages;
  std::optional<uint64_t> free_disk_bytes;
  // The size cap in pages as last set.
  uint64_t page_cap = 0;

  // A write transaction that the index worker keeps open over consecutive steps of one
  // generation: committing each 16 KiB page alone rewrote the same partly filled table and
  // index pages (and their journal copies) at every step. Every other holder of the store lock
  // commits it first (`StoreMutex`), so that a cancelled step, which makes SQLite roll back the
  // whole transaction, can only undo that generation's own pages.
  struct Batch {
    uint64_t generation = 0;
    uint64_t steps = 0;
    // The generation's row as committed before the batch began, if it had one.
    std::optional<GenerationRow> committed;
  };
  std::optional<Batch> batch;
  // A batch whose commit failed: the next step of its generation fails with this error instead
  // of going on over pages that are not in the store.
  std::optional<std::pair<uint64_t, SessionError>> lost_batch;

  // What the generation whose pages are being written holds in its own `headings` and
  // `suffixes` rows: its slugs and each base's next suffix, so that a new heading's slug is
  // chosen without a statement. Made while the generation has no heading yet; dropped when
  // those rows may change otherwise (a failed write, a rollback, the slug passes) and past
  // its bound, after which the statements answer again.
  struct SlugMirror {
    uint64_t generation = 0;
    std::unordered_set<std::string> slugs;
    std::unordered_map<std::string, uint64_t> next;
  };
  static constexpr std::size_t kSlugMirrorBound = std::size_t{1} << 17;
  std::optional<SlugMirror> slug_mirror;
  // The greatest N of the "native-block-N" ids written so far to the generation whose pages
  // are being written (known from its first block on): a run of blocks whose ids all lie above
  // it cannot meet a stored identity, so it needs no savepoint to undo.
  struct WrittenIds {
    uint64_t generation = 0;
    uint64_t greatest = 0;
  };
  std::optional<WrittenIds> written_ids;
  // Drops what the two above remember of a generation (all generations when none is named).
  void forget_written(std::optional<uint64_t> generation = std::nullopt);

  bool is_open() const { return db != nullptr; }
  Result<void> open();
  // Pages a batch may add at most (its 512 KiB of text store in far fewer); closer to the cap
  // no batch is opened.
  static constexpr uint64_t kBatchHeadroomPages = 4096;
  // Opens the batch of `generation` (unless the store is near its cap), committing another
  // generation's batch first.
  Result<void> begin_batch(uint64_t generation);
  // Commits the open batch, if any; a failed commit is rolled back and kept in `lost_batch`.
  Result<void> settle();
  // The generation's status as last committed while its own batch is open, without committing
  // it; none otherwise (the caller then settles and reads the store).
  std::optional<StructurePage> committed_status(const StructureIdentity& id) const;
  // A page read inside the generation's own open batch, leaving it open; none when there is no
  // such batch (the caller then settles). A read that ended the batch's transaction loses the
  // batch as a failed commit does.
  std::optional<Result<StructurePage>> batch_page(const StructureIdentity& id, const StructureQuery& q);
  Result<void> check_cancelled() const;

  // Sets the size cap for the generations stored now (never below the file's size).
  Result<void> fit_page_cap();
  // The failure text of a write that found the store full.
  std::string full_message() const;

  // Generation lifecycle.
  Result<void> insert_generation(const StructureIdentity& id, uint64_t total);
  Result<void> reuse_ranges(uint64_t generation, uint64_t source, uint64_t from, uint64_t to, int64_t byte_delta,
                            int64_t line_delta);
  Result<void> mark_generation_failed(uint64_t generation, std::string_view message);
  Result<void> delete_generation(uint64_t generation);

  // Block writes.
  // `encodings`, when given, holds encode_for_store of each block.
  Result<void> write_blocks(uint64_t generation, const std::vector<records::Block>& blocks, uint64_t indexed,
                            bool complete, const std::vector<BlockEncoding>* encodings = nullptr);

  // Slugs.
  Result<std::string> assign_slug(uint64_t generation, uint64_t byte, const std::string& base, uint64_t level);
  Result<void> mark_slugs_dirty(uint64_t generation, uint64_t reference, const std::string& slug);
  Result<void> reuse_slugs(uint64_t generation, uint64_t reference, uint64_t from, uint64_t to, int64_t delta);
  // One full slug batch from a cursor: the next cursor, or none when done.
  Result<std::optional<uint64_t>> full_slug_batch(uint64_t generation, uint64_t cursor);
  // One incremental slug step: true when the slug stage is done.
  Result<bool> incremental_slug_step(uint64_t generation, SlugTask& task);

  // Changes.
  Result<bool> compute_changes(uint64_t generation, std::optional<uint64_t> reference, ChangeTask& task);
  Result<Json> changes_payload(uint64_t generation, uint64_t from_generation);
  Result<std::optional<std::string>> projected_definition(uint64_t generation, std::string_view ns,
                                                          std::string_view key);
  Result<std::optional<ProjectedDefinition>> first_definition(uint64_t generation, std::string_view ns,
                                                              std::string_view key);

  // Reading.
  Result<std::optional<records::Block>> block_at(const StructureIdentity& id, uint64_t byte);
  // The projected block with the greatest start at or before `byte`.
  Result<std::optional<ProjectedBlock>> projected_block_before(uint64_t generation, uint64_t byte);
  Result<std::optional<GenerationRow>> generation_row(uint64_t generation);
  Result<StructurePage> read_page(const StructureIdentity& id, const StructureQuery& query);

  // Table of contents baselines (the identity is checked by the caller).
  Result<std::optional<std::string>> toc_baseline(const std::string& document,
                                                  const std::optional<std::string>& payload);

  // Releases a view of a document; success also when it is gone or another document's.
  Result<void> release_outline_view(const std::string& document, const std::string& view);
  Result<bool> outline_view_belongs(const std::string& document, const std::string& view);

  // Retirement and reclaim.
  // One reclaim round: true when more remains.
  Result<bool> reclaim();

 private:
  Result<void> read_blocks_page(const StructureIdentity& id, const StructureQuery& q, StructurePage& page);
  Result<void> read_headings_page(const StructureIdentity& id, const StructureQuery& q, StructurePage& page);
  Result<void> read_summaries(const StructureIdentity& id, const StructureQuery& q, StructurePage& page);
  // The first `limit` blocks by projected start with a start in [cursor, to) and an end past
  // `from` (TocBlocks: only table-of-contents and HTML blocks; Summaries: only blocks with geometry).
  Result<std::vector<PageBlock>> page_blocks(uint64_t generation, PageRead what, uint64_t cursor, uint64_t from,
                                             uint64_t to, uint64_t limit);
  Result<void> lookup(const StructureIdentity& id, const StructureQuery& q, StructurePage& page);
  Result<bool> change_phase(uint64_t generation, uint64_t reference, ChangeTask& task);
  // One call of heading phase 4 or 5 (walked against other), over every heading or over the
  // stretches where the generations' sources differ.
  Result<void> heading_phase_exhaustive(uint64_t walked, uint64_t other, ChangeTask& task);
  Result<void> heading_phase_by_sources(uint64_t walked, uint64_t other, ChangeTask& task);
  // One call of definition phase 2 or 3: the next keys of the walked generation, all of them or
  // only those defined where the generations' stored rows differ; false when none remain.
  Result<std::vector<std::pair<std::string, std::string>>> definition_keys_exhaustive(uint64_t walked,
                                                                                     ChangeTask& task);
  Result<std::optional<std::vector<std::pair<std::string, std::string>>>> definition_keys_by_sources(
      uint64_t walked, uint64_t other, ChangeTask& task);
  // The key, or the key with the next free numeric suffix when the table `taken_in` (one of the
  // store's own slug tables) holds it for the generation; records the next suffix to try.
  // `also_taken`: slugs of rows chosen but not yet written.
  Result<std::string> unique_slug(std::string_view taken_in, uint64_t generation, const std::string& key,
                                  const std::unordered_set<std::string>* also_taken = nullptr);
  Result<std::string> assign_slug(HeadingReader& headings, uint64_t generation, uint64_t byte, const std::string& base,
                                  uint64_t level);
  Result<void> mark_slugs_dirty(uint64_t generation, HeadingReader& reference, const std::string& slug);
  Result<void> outline_request(const StructureIdentity& id, const StructureQuery& q, StructurePage& page);
  Result<void> outline_page(const StructureIdentity& id, const StructureQuery& q, StructurePage& page);
  Result<void> reset_outline_view(const std::string& view, uint64_t generation);
  Result<bool> shift_outline_rows(const std::string& view, uint64_t from, uint64_t to, uint64_t total);
  Result<void> delete_outline_view(const std::string& view);
};

}  // namespace kova::structure_index
