// A scripted structure index for the document host tests: block summaries with ids and lines,
// pages of a fixed number of items with cursors, anchor targets, and a generation state.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "document_host/session_calls.h"

namespace kova::test {

using Json = nlohmann::ordered_json;
using structure_index::StructureIdentity;
using structure_index::StructurePage;
using structure_index::StructureQuery;

struct ScriptedBlock {
  uint64_t from = 0, to = 0;
  bool semantic = true;
  std::string kind = "paragraph";
  // Lines are passed on as given; nothing derives them from the byte range.
  uint64_t from_line = 0, to_line = 0;
  // When empty, query() reports "b" plus the block's index, so the third block becomes "b2".
  std::string id;
};

class ScriptedStructure final : public session_calls::StructureSource {
 public:
  // List these by ascending start, without shared starts: a cursor holds only the start of the
  // next block, and resuming skips what lies before it.
  std::vector<ScriptedBlock> blocks;
  std::string state = "ready";
  // Like state and total, this is copied into each page unchanged, so a test can report partial
  // progress whatever the blocks hold.
  uint64_t indexed = 0;
  uint64_t total = 0;
  // Must be at least 1; with 0 a page stays empty and its cursor points at the same block again.
  size_t page_items = 256;
  std::map<std::pair<std::string, std::string>, Json> targets;  // (namespace, key) -> target
  std::vector<StructureQuery> asked;

  // Accepts whatever revision it is given and does not fail.
  text_document::Result<StructureIdentity> ensure(const session_calls::SessionContext& ctx,
                                                  uint64_t revision) override {
    return StructureIdentity{ctx.document_id, revision, 7};
  }
  text_document::Result<StructurePage> query(const session_calls::SessionContext&, const StructureIdentity& id,
                                             const StructureQuery& q) override {
    // Recorded before the kind is looked at, so count() also sees queries that get an empty page.
    asked.push_back(q);
    StructurePage page;
    page.identity = id;
    page.state = state;
    page.indexed = indexed;
    page.total = total;
    if (q.kind == StructureQuery::Kind::BlocksInRange) {
      const uint64_t start = q.cursor ? q.cursor->start : 0;
      for (size_t i = 0; i < blocks.size(); ++i) {
        const auto& b = blocks[i];
        // Ranges are half-open: a block 10..20 is left out of a query for 20..30, and also of one
        // for 0..10.
        if (b.from < start || b.to <= q.from || b.from >= q.to) continue;
        // Checked only for a block that matches, so a cursor means more is to come. With two items
        // a page and blocks at 0, 10 and 20, the first page ends with cursor 20; exactly two
        // matches give no cursor.
        if (page.items.size() == page_items) {
          page.cursor = structure_index::PageCursor{id.index_generation, b.from, 0};
          break;
        }
        page.items.push_back(Json{{"id", b.id.empty() ? "b" + std::to_string(i) : b.id},
                                  {"fromByte", b.from},
                                  {"toByte", b.to},
                                  {"fromLine", b.from_line},
                                  {"toLine", b.to_line},
                                  {"kind", b.kind},
                                  {"mode", b.semantic ? "semantic" : "raw"},
                                  {"layoutUnits", 1},
                                  {"semanticComplete", b.semantic},
                                  {"references", Json::array()}});
      }
    } else if (q.kind == StructureQuery::Kind::ResolveTarget) {
      // An unknown target is still one item, with status "missing" and a null target, rather than
      // an error.
      auto it = targets.find({q.name_space, q.key});
      page.items.push_back(Json{{"status", it == targets.end() ? "missing" : "found"},
                                {"target", it == targets.end() ? Json() : it->second}});
    }
    return page;
  }
  size_t count(StructureQuery::Kind k) const {
    return std::count_if(asked.begin(), asked.end(), [&](const StructureQuery& q) { return q.kind == k; });
  }
};

}  // namespace kova::test
