// The session's door to the structure index: every structure request names a document and the
// revision it was made for, and the session ties the index's answers to that revision and to the
// document's owner. Also the code-block display flags that survive edits elsewhere in the text.
//
//   auto id = markdown_session::ensure_structure(svc, owner, doc_id, status.revision);
//   auto page = markdown_session::query_structure(svc, owner, *id, StructureQuery{...});
//
// The index runs outside the document lock, so both calls re-read the status afterwards and turn
// a revision that moved meanwhile into "revision-conflict".
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "document_session/service.h"
#include "structure_index/index.h"

namespace kova::markdown_session {

using structure_index::StructureIdentity;
using structure_index::StructurePage;
using structure_index::StructureQuery;

inline constexpr size_t kCodeBlockViewBudget = 4096;

// Creates the service's structure index (no file until the first generation) and feeds it from
// the service hooks: a new revision schedules a build, a document that leaves is forgotten.
void attach_structure_index(MarkdownSessionService& svc);
structure_index::StructureIndex& structure_index_of(MarkdownSessionService& svc);

Result<StructureIdentity> ensure_structure(MarkdownSessionService& svc, std::string_view owner,
                                           const std::string& document_id, uint64_t expected_revision);
Result<StructurePage> query_structure(MarkdownSessionService& svc, std::string_view owner,
                                      const StructureIdentity& request, const StructureQuery& query);
// Called between the index's answer and the second status read (tests make a commit race there).
void set_structure_query_observer(std::function<void()> observer);

Result<bool> check_outline_view(MarkdownSessionService& svc, std::string_view owner, const std::string& document_id,
                                const std::string& view_id);

// Set the first or the second flag of the code block starting at `offset`; display state may
// change on a read-only document.
Result<void> set_code_block_view_state(MarkdownSessionService& svc, std::string_view owner,
                                       const std::string& document_id, uint64_t expected_revision, uint64_t offset,
                                       bool value);
Result<void> set_code_block_view_state_other(MarkdownSessionService& svc, std::string_view owner,
                                             const std::string& document_id, uint64_t expected_revision,
                                             uint64_t offset, bool value);
// The recorded flags of the given offsets; offsets without flags are left out.
Result<std::map<uint64_t, CodeBlockView>> code_block_view_states(MarkdownSessionService& svc, std::string_view owner,
                                                                 const std::string& document_id,
                                                                 uint64_t expected_revision,
                                                                 const std::vector<uint64_t>& offsets);

// The recorded flags of the code blocks whose first byte lies in [from, to), by document offset:
// one lookup per piece of the window, so the cost follows the window, not the document.
std::map<uint64_t, CodeBlockView> code_block_views_in(const MarkdownDocument& doc, uint64_t from, uint64_t to);

}  // namespace kova::markdown_session
