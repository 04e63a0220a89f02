// The editor side's only road to the document session: thin adapters that pass the host's
// service, owner and document id to one session operation and turn its error into an
// EditWindowError, either as text (Host with the session's message) or classified (Stale for a
// moved revision, else Host).
//
//   session_calls::SessionContext ctx = host.session_context();   // a copy per background task
//   auto st = session_calls::snapshot(ctx);                       // DocumentStatus or Host(text)
//   auto rev = session_calls::commit(ctx, std::move(edit), false);
//
// Every adapter blocks; callers run them in background tasks, except the short status read.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "document_host/records.h"
#include "document_session/service.h"
#include "framework/task.h"
#include "structure_index/index.h"

namespace kova::session_calls {

using host::EditResult;
using host::EditStatus;
using markdown_session::DocumentStatus;
using markdown_session::SourceWindow;
using structure_index::StructureIdentity;
using structure_index::StructurePage;
using structure_index::StructureQuery;

// Time for the waits of the window builders; tests pass one whose sleep moves its own clock.
class PollClock {
 public:
  virtual ~PollClock() = default;
  virtual std::chrono::nanoseconds now() const = 0;
  virtual void sleep(std::chrono::milliseconds d) = 0;
};
std::shared_ptr<PollClock> system_poll_clock();

struct SessionContext;

// Where structure requests go: the session's structure calls, or a scripted index in tests.
class StructureSource {
 public:
  virtual ~StructureSource() = default;
  virtual text_document::Result<StructureIdentity> ensure(const SessionContext& ctx, uint64_t expected_revision) = 0;
  virtual text_document::Result<StructurePage> query(const SessionContext& ctx, const StructureIdentity& identity,
                                                      const StructureQuery& query) = 0;
};
// markdown_session::ensure_structure and query_structure of the context's service.
std::shared_ptr<StructureSource> session_structure_source();

// What a background task needs to reach the document: a copy of the host's session link.
struct SessionContext {
  std::shared_ptr<markdown_session::MarkdownSessionService> service;
  std::string owner;
  std::string document_id;
  std::shared_ptr<StructureSource> structure = session_structure_source();
  std::shared_ptr<PollClock> clock = system_poll_clock();
  // Called after each read of the document or its index through these adapters (snapshot,
  // window_query, ensure_structure, query_structure); tools and tests count reads with it.
  std::function<void()> after_read;
  // Block pages are read inside the index writer's open batch and leave it open (a listing
  // that follows a growing index); other reads make it commit first.
  bool batch_reads = false;
};

// The structure generation for the document's current revision ("revision-conflict" when the
// document is elsewhere); does not wait for the build. Session errors, not yet classified.
text_document::Result<StructureIdentity> ensure_structure(const SessionContext& ctx, uint64_t expected_revision);
// One page of a generation; the revision is checked before and after the query.
text_document::Result<StructurePage> query_structure(const SessionContext& ctx, const StructureIdentity& identity,
                                                      const StructureQuery& query);

EditResult<SourceWindow> window_query(const SessionContext& ctx, uint64_t expected_revision, uint64_t from,
                                      uint64_t to);
EditResult<DocumentStatus> snapshot(const SessionContext& ctx);
// The same read with the session's error as it stands, for callers that tell failures apart.
text_document::Result<DocumentStatus> read_status(const SessionContext& ctx);
// The document is closed or another window holds it now: its tab here is going away.
bool document_gone(const text_document::SessionError& error);
// The new revision.
EditResult<uint64_t> commit(const SessionContext& ctx, host::EditGroup edit, bool derived);
EditResult<markdown_session::SnapshotInfo> snapshot_at_revision(const SessionContext& ctx, uint64_t revision);
// `changed`, when given, receives the range the step changed (markdown_session::step_history).
EditResult<DocumentStatus> step_history(const SessionContext& ctx, uint64_t expected_revision, bool redo,
                                        std::vector<markdown_session::ChangedRange>* changed = nullptr);
EditStatus set_read_only(const SessionContext& ctx, bool flag);
// The automatic-wrap and the expanded display flags of the code block at `offset`.
EditStatus set_code_block_view_state(const SessionContext& ctx, uint64_t expected_revision, uint64_t offset,
                                     bool value);
EditStatus set_code_block_view_state_other(const SessionContext& ctx, uint64_t expected_revision, uint64_t offset,
                                           bool value);
EditStatus close(const SessionContext& ctx, bool force);
// Success for a document the session already closed; a modified document is detached instead.
EditStatus close_document(const SessionContext& ctx);

// Saves a snapshot to the document's path (no target) or to `target`, then releases the snapshot
// on every path. With `keep_snapshot` an existing destination file is copied to the snapshot
// folder first; when that fails nothing is saved ("创建保存前快照失败：…").
EditResult<DocumentStatus> save_to_path(const SessionContext& ctx, const std::string& snapshot_id,
                                        const std::optional<std::filesystem::path>& target, bool keep_snapshot);
// The same for the path the save dialog chose; `overwrite_confirmed` is the dialog's answer to
// replacing an existing file.
EditResult<DocumentStatus> save_as_from_dialog(const SessionContext& ctx, std::string snapshot_id,
                                               const std::filesystem::path& target, bool overwrite_confirmed,
                                               bool keep_snapshot);
// The same over a file whose change the user has seen: written to `confirmed.path` only while
// the file there still has the identity the user decided about ("external-change" otherwise);
// the document's baseline is not compared.
EditResult<DocumentStatus> save_as_from_dialog(const SessionContext& ctx, std::string snapshot_id,
                                               const external::ExternalChangeDecision& confirmed,
                                               bool keep_snapshot);

// Opening needs no host: the service, the owner and a path or an initial text.
struct OpenRequest {
  std::optional<std::filesystem::path> path;
  std::optional<std::string> initial_text;
  bool allow_duplicate = false;
};
struct Opened {
  DocumentStatus status;
  std::shared_ptr<markdown_session::MarkdownSessionService> service;
  std::optional<std::filesystem::path> path;
};
EditResult<Opened> open(std::shared_ptr<markdown_session::MarkdownSessionService> service, const std::string& owner,
                        OpenRequest request);

// Keyboard steps read at most this much text on the side of the step, and kBoundaryBehind
// bytes on the other side of the caret.
inline constexpr uint64_t kBoundaryBudget = 65536;
inline constexpr uint64_t kBoundaryBehind = 16;
inline constexpr const char* kBoundaryBudgetMessage = "键盘边界超过 64 KiB 查询预算；原选区已保留";
// The next caret stop from `offset` by `unit` (navigation::CaretUnit) at `revision`: Stale for
// a set token or a moved revision, Range past the end, Utf8 inside a character, and the budget
// message when the stop lies beyond what may be read.
EditResult<uint64_t> keyboard_boundary(const SessionContext& ctx, uint64_t revision, uint64_t offset, uint8_t unit,
                                       bool forward, const framework::CancelToken& token);

// The session transaction of a pending edit (field by field).
markdown_session::EditTransaction transaction_of(const std::string& document_id, host::EditGroup edit,
                                                 bool derived);

}  // namespace kova::session_calls
