// The headings and slugs a generation sees, read two ways: per mapping row, seeking in each
// source's own rows with the range moved into its stored coordinates (the work follows the
// rows asked for), or through the projection views (every heading of a source per call; kept
// as the exhaustive form the tests compare with).
//
//   auto rows = HeadingReader::open(db, generation, store.exhaustive_slugs);
//   auto page = (*rows)->in_range(from, to, 257);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "structure_index/db.h"

namespace kova::structure_index {

// A heading at its place in the generation (byte and line moved by its mapping row).
struct HeadingRow {
  uint64_t byte = 0;
  std::string block_id;
  uint64_t heading_index = 0;
  uint64_t level = 0;
  std::string title;
  std::string slug;  // the provisional slug written with the heading
  uint64_t line = 0;
  std::string base;
};

// Appends the keys a heading item and an outline row share, in their order: "blockId",
// "blockHeadingIndex", "level", "title", "id" (the shown slug), "byte", "line".
void put_heading(nlohmann::ordered_json& item, const HeadingRow& h, std::string slug);
// The length of that item's compact text, counted without writing it (a heading page measured
// each item by writing it, half of the page's read); none when one of its texts is not valid
// UTF-8, which the writer refuses.
std::optional<std::size_t> heading_item_size(const HeadingRow& h, const std::string& slug);

class HeadingReader {
 public:
  virtual ~HeadingReader() = default;
  static Result<std::unique_ptr<HeadingReader>> open(Db& db, uint64_t generation, bool exhaustive);

  // Headings with a byte in [from, to), in byte order, at most `limit`.
  virtual Result<std::vector<HeadingRow>> in_range(uint64_t from, uint64_t to, std::size_t limit) = 0;
  virtual Result<uint64_t> count(uint64_t from, uint64_t to) = 0;
  // The slug the slug pages give the heading at `byte`, if any.
  virtual Result<std::optional<std::string>> page_slug(uint64_t byte) = 0;
  // The bases of the headings whose slug-page slug is `slug`.
  virtual Result<std::vector<std::string>> bases_with_slug(const std::string& slug) = 0;
  // The first heading at or after `from` whose base is listed in the generation's slug_dirty.
  virtual Result<std::optional<HeadingRow>> next_dirty(uint64_t from) = 0;
  // The first heading after `byte` whose level is at most `level` (where a section ends).
  virtual Result<std::optional<uint64_t>> next_at_most(uint64_t byte, uint64_t level) = 0;
  // The last heading before `byte` whose level is below `level` (the parent).
  virtual Result<std::optional<uint64_t>> previous_below(uint64_t byte, uint64_t level) = 0;
  // A heading by its identity "block id:index within the block".
  virtual Result<std::optional<HeadingRow>> by_id(const std::string& heading_id) = 0;
  // A heading whose shown slug is `slug` (the row's `slug` then holds it).
  virtual Result<std::optional<HeadingRow>> by_slug(const std::string& slug) = 0;
  // The slug pages changed (slug_reuse rows were added).
  virtual Result<void> reload_slugs() = 0;

  // The slug a reader sees: the slug page's, else the heading's provisional one.
  Result<std::string> shown_slug(const HeadingRow& h);
  // shown_slug of each of `rows` (in byte order); a reader that seeks per mapping row reads the
  // slug pages of their stretch at once instead of once a heading.
  virtual Result<std::vector<std::string>> shown_slugs(const std::vector<HeadingRow>& rows);
  // The heading at `byte`, and the first one after it.
  Result<std::optional<HeadingRow>> at(uint64_t byte);
  Result<std::optional<HeadingRow>> after(uint64_t byte);
};

}  // namespace kova::structure_index
