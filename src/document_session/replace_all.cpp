// Replace all in two steps. The preparation (on a search worker) visits every match of the
// run's snapshot, builds the new text as a tree sharing every untouched piece, writes the undo
// history in bounded batches to the document's journal and maps the selection and reading
// anchors. The commit swaps the text root in and writes the manifest; repeats are answered from
// receipts.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "common/utf8_char.h"
#include "document_session/ids.h"
#include "document_session/inline_templates.h"
#include "document_session/search.h"
#include "platform/files.h"
#include "text_document/chunk_reader.h"

namespace kova::markdown_search {

using markdown_session::access_document;
namespace fs = std::filesystem;
using records::HistoryRecord;
using records::InlineTemplate;
using records::MarkdownSelection;
using records::TreeEdit;

namespace {

// Estimated history cost of an edit, used to split the undo history into batches. An edit that
// inserts text costs 416 + 160 = 576, so a batch closes after 1820 of them; pure deletions cost
// 416 and fit 2520 times.
constexpr uint64_t kEditCost = 416;
constexpr uint64_t kReplacePieceCost = 160;
constexpr uint64_t kBatchBudget = 1048575;
constexpr size_t kBatchEdits = 4095;


// Moves a position by a signed length difference, clamped to the range of uint64_t. With delta -3,
// position 10 becomes 7 and position 2 becomes 0. Adding 1 before the negation keeps the smallest
// int64_t from overflowing.
uint64_t shift_by(uint64_t p, int64_t delta) {
  if (delta < 0) {
    const uint64_t d = static_cast<uint64_t>(-(delta + 1)) + 1;
    return p >= d ? p - d : 0;
  }
  const uint64_t d = static_cast<uint64_t>(delta);
  return p > UINT64_MAX - d ? UINT64_MAX : p + d;
}

// A position in the snapshot to carry over into the new text. `mapped` stays empty until a
// replacement at or after the position settles it; `bias` picks the start (-1) or the end (1) of a
// replacement that swallows the position.
struct Anchor {
  uint64_t position = 0;
  int bias = 1;
  std::optional<uint64_t> mapped;
};

// The history not yet written.
struct Batch {
  // Edits in text order, each with positions that already include the edits before it. `inverse`
  // runs parallel to it and is reversed when written.
  std::vector<TreeEdit> edits;
  std::vector<TreeEdit> inverse;
  std::vector<InlineTemplate> before;
  std::vector<InlineTemplate> after;
  uint64_t size = 0;
  // Links for the next history record. They start from the manifest; event and undo then move to
  // each record as it is written, while redo keeps its first value.
  std::optional<uint64_t> event, undo, redo;
  std::optional<MarkdownSelection> selection_before;
  std::string group;
  bool wrote = false;
};

// Writes the collected edits as one history record and readies the batch for the next. The
// document is not locked between batches, so the revision is compared again each time: after a
// foreign edit the record would no longer fit the text. An empty batch writes nothing.
Result<void> flush(MarkdownSessionService& svc, const SearchRef& run, Batch& batch,
                   const std::optional<MarkdownSelection>& selection_after) {
  if (batch.edits.empty()) return {};
  if (auto c = check_cancelled(*run->cancelled); !c) return c;
  auto access = access_document(svc, run->owner, run->request.document_id);
  if (!access) return std::move(access).error();
  auto& doc = access->doc();
  if (doc.manifest.revision != run->request.revision) {
    return SessionError::revision_conflict(run->request.revision, doc.manifest.revision);
  }
  HistoryRecord rec;
  rec.previous_event = batch.event;
  rec.group = batch.group;
  rec.parent_undo = batch.undo;
  rec.previous_redo = batch.redo;
  rec.edits = std::move(batch.edits);
  // Undo has to take back the last edit first, because its positions count the edits before it.
  rec.inverse.assign(std::make_move_iterator(batch.inverse.rbegin()), std::make_move_iterator(batch.inverse.rend()));
  // The exchange leaves the field empty, so just the first record carries the selection from
  // before the replacement.
  rec.selection_before = std::exchange(batch.selection_before, std::nullopt);
  rec.selection_after = selection_after;
  if (batch.before != batch.after) {
    rec.templates_before = batch.before;
    rec.templates_after = batch.after;
  }
  auto at = doc.journal->append_step(rec);
  if (!at) return std::move(at).error();
  batch.event = batch.undo = *at;
  batch.edits.clear();
  batch.inverse.clear();
  batch.size = 0;
  batch.before = batch.after;
  batch.wrote = true;
  return {};
}

// Moves a position onto a character boundary, past an LF that follows a CR.
Result<uint64_t> settle(const PieceTree& text, uint64_t p) {
  const uint64_t len = text.length();
  p = std::min(p, len);
  // Steps over UTF-8 continuation bytes: in a two-byte character starting at 4, position 5 becomes
  // 6. At the end of the text there is no byte to read and the loop stops.
  for (;;) {
    auto b = chunk_reader::byte_at(text, p);
    if (!b) return std::move(b).error();
    if (!*b || !utf8::is_continuation(**b)) break;
    ++p;
  }
  // A position between CR and LF would split one line break, so it moves behind the LF: in
  // "a\r\nb", 2 becomes 3.
  if (p > 0 && p < len) {
    auto before = chunk_reader::byte_at(text, p - 1);
    auto at = chunk_reader::byte_at(text, p);
    if (!before) return std::move(before).error();
    if (!at) return std::move(at).error();
    if (*before == '\r' && *at == '\n') ++p;
  }
  return p;
}

// The sync result carries its own error code, so closing the descriptor first cannot overwrite it.
Result<void> fsync_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SessionError::from_errno(errno);
  const auto synced = platform::sync_file(fd);
  ::close(fd);
  if (!synced) return SessionError::from_errno(synced.error().code);
  return {};
}

}  // namespace

// Builds the replacement without touching the document's text or manifest: the result goes to
// run->prepared for commit_replace_all. The document is locked for short reads and for journal
// writes, not for the scan, so editing can go on; a changed revision is then refused at the next
// flush or at the commit.
Result<void> prepare_replace_all(MarkdownSessionService& svc, const SearchRef& run, const ReplaceAllRequest& request) {
  Batch batch;
  fs::path folder;
  {
    auto access = access_document(svc, run->owner, run->request.document_id);
    if (!access) return std::move(access).error();
    auto& doc = access->doc();
    if (auto w = doc.check_writable(); !w) return std::move(w).error();
    if (doc.manifest.revision != run->request.revision) {
      return SessionError::revision_conflict(run->request.revision, doc.manifest.revision);
    }
    // All batches of this run share one fresh group name, which marks their records as parts of
    // the same operation.
    batch.group = markdown_session::unique_name("replace-all");
    batch.event = doc.manifest.event;
    batch.undo = doc.manifest.undo;
    batch.redo = doc.manifest.redo;
    batch.before = batch.after = doc.manifest.inline_templates;
    folder = doc.folder;
  }
  batch.selection_before = request.selection;

  std::vector<Anchor> anchors;
  if (const auto& sel = request.selection) {
    // The lower end leans left and the upper end right, so a selection that cuts into a match
    // grows to cover the whole replacement. With a bare caret both ends get bias 1 and land
    // together behind it.
    anchors.push_back({sel->anchor_byte, sel->anchor_byte < sel->head_byte ? -1 : 1, {}});
    anchors.push_back({sel->head_byte, sel->head_byte < sel->anchor_byte ? -1 : 1, {}});
  }
  for (uint64_t a : request.reading_anchors) anchors.push_back({a, 1, {}});

  const PieceTree& old = run->snapshot;
  const std::string& repl = request.replacement;
  text_document::NodeRef root = old.root;
  std::optional<records::Piece> piece;
  int64_t delta = 0;
  uint64_t match_count = 0, replacement_count = 0;
  std::optional<SessionError> failure;

  auto on_match = [&](const SearchMatch& m) -> Result<void> {
    // Line breaks matched as prefix or suffix stay in the text; just the part between them is
    // replaced.
    const uint64_t s = m.start + m.line_break_prefix.size();
    const uint64_t e = m.end - m.line_break_suffix.size();
    ++match_count;
    // A match that already reads like the replacement counts as a match but makes no edit, so
    // match_count can exceed replacement_count. Comparing the lengths first spares most reads.
    if (e - s == repl.size()) {
      auto bytes = chunk_reader::read_range(old, s, e - s);
      if (!bytes) return std::move(bytes).error();
      if (*bytes == repl) return {};
    }
    // With "cat" at 10 to 13 becoming "horse" and delta 0, position 11 maps to 15 with bias 1 and
    // to 10 with bias -1. Position 13 lies behind the match and waits for a later one, or for the
    // final delta of 2.
    for (auto& a : anchors) {
      if (a.mapped) continue;
      if (a.position < s) {
        a.mapped = shift_by(a.position, delta);
      } else if (a.position < e) {
        a.mapped = shift_by(s, delta) + (a.bias > 0 ? repl.size() : 0);
      }
    }
    // The replacement text is stored once, at the first real edit, and every edit refers to the
    // same piece.
    if (!piece && !repl.empty()) {
      auto at = old.added->append(repl);
      if (!at) return std::move(at).error();
      piece = records::Piece{{records::PieceBuffer::Added, *at, repl.size()},
                             static_cast<uint64_t>(std::count(repl.begin(), repl.end(), '\n'))};
    }
    if (auto c = check_cancelled(*run->cancelled); !c) return c;
    // The removed pieces are read from the snapshot at its own positions, while from and to below
    // are positions in the text built so far.
    auto removed = PieceTree::pieces_in_range(old.root, s, e);
    if (!removed) return SessionError::make("invalid-piece-tree", "替换片段缺失");
    const uint64_t from = shift_by(s, delta);
    const uint64_t to = shift_by(e, delta);
    const uint64_t cost = kEditCost + (piece ? kReplacePieceCost : 0);
    // The batch is written before it would exceed the budget. The test for an empty batch lets an
    // edit in even if it were too large alone. The final selection is not known yet, so these
    // records carry none.
    if (!batch.edits.empty() && (batch.edits.size() > kBatchEdits || batch.size + cost > kBatchBudget)) {
      if (auto f = flush(svc, run, batch, std::nullopt); !f) return f;
    }
    auto next = piece_tree::replace_range(root, from, to, piece);
    if (!next) return std::move(next).error();
    root = std::move(*next);
    TreeEdit edit{from, to, {}};
    if (piece) edit.pieces.push_back(*piece);
    batch.edits.push_back(std::move(edit));
    for (auto& p : *removed) p.line_breaks.reset();
    // The inverse range covers the inserted text. Replacing 10 to 13 and 20 to 23 with five bytes
    // gives the edits 10 to 13 and 22 to 25, and the inverses 10 to 15 and 22 to 27.
    batch.inverse.push_back(TreeEdit{from, from + repl.size(), std::move(*removed)});
    batch.size += cost;
    inline_templates::retain_outside(batch.after, from, to, repl.size(), false);
    delta += static_cast<int64_t>(repl.size()) - static_cast<int64_t>(e - s);
    ++replacement_count;
    return {};
  };
  // The visitor can answer just go on or stop, so an error from on_match is kept in `failure` and
  // returned after the scan.
  auto scanned = visit_scan(
      old, run->matcher, *run->cancelled,
      [&](const SearchMatch& m) {
        auto r = on_match(m);
        if (!r) failure = std::move(r).error();
        return !failure;
      },
      [&](uint64_t bytes, uint64_t n) { publish_status(*run, "running", bytes, n, std::nullopt); });
  if (!scanned) return std::move(scanned).error();
  if (failure) return *failure;
  if (auto c = check_cancelled(*run->cancelled); !c) return c;

  PieceTree next = old;
  next.root = root;
  // Settling needs the finished text, as a boundary may lie inside or beside a replacement.
  // Anchors behind the last edit take the total delta here.
  for (auto& a : anchors) {
    auto p = settle(next, a.mapped.value_or(shift_by(a.position, delta)));
    if (!p) return std::move(p).error();
    a.mapped = *p;
  }
  PreparedReplacement prepared;
  size_t k = 0;
  if (request.selection) {
    prepared.selection = MarkdownSelection{*anchors[0].mapped, *anchors[1].mapped};
    k = 2;
  }
  for (; k < anchors.size(); ++k) prepared.reading_anchors.push_back(*anchors[k].mapped);
  if (auto f = flush(svc, run, batch, prepared.selection); !f) return f;
  // The added text and the history reach the disk before a manifest can refer to them; otherwise a
  // crash after the commit could leave links to lost data.
  if (replacement_count > 0) {
    if (auto s = old.added->sync(); !s) return std::move(s).error();
    if (auto s = fsync_file(folder / "history"); !s) return s;
  }

  // Copies the saved tree under the lock and compares after releasing it, since comparing whole
  // texts can take long. The marker kept with the result tells the commit whether that comparison
  // still holds.
  PieceTree saved;
  bool legacy = false;
  {
    auto access = access_document(svc, run->owner, run->request.document_id);
    if (!access) return std::move(access).error();
    saved = access->doc().saved_tree;
    prepared.saved_tree = access->doc().manifest.saved_tree;
    legacy = access->doc().manifest.legacy_unconfirmed;
  }
  if (replacement_count > 0) {
    if (legacy) {
      prepared.changed = true;
    } else {
      auto same = PieceTree::same_text(next, saved, *run->cancelled);
      if (!same) return std::move(same).error();
      prepared.changed = !*same;
    }
  }
  if (auto c = check_cancelled(*run->cancelled); !c) return c;
  prepared.history_link = batch.event;
  prepared.operation_id = request.operation_id;
  prepared.templates = batch.after;
  prepared.text = root;
  prepared.match_count = match_count;
  prepared.replacement_count = replacement_count;
  {
    std::lock_guard lock(run->status_mutex);
    if (run->status_poisoned) return markdown_session::lock_poisoned_error();
    run->prepared = std::move(prepared);
  }
  publish_status(*run, "prepared", old.length(), match_count, std::nullopt);
  return {};
}

// Checks the selection and anchors against the run's own snapshot, so the run has to exist first;
// a refusal removes it again before any job is queued.
Result<SearchIdentity> start_replace_all(MarkdownSessionService& svc, std::string_view owner,
                                         const ReplaceAllRequest& request,
                                         std::function<void(SearchStatus)> status_listener) {
  if (request.operation_id.empty() || request.reading_anchors.size() > kMaxReadingAnchors) {
    return SessionError::make("invalid-transaction", "替换操作身份或阅读锚点无效");
  }
  auto created = create_search_run(svc, owner, request.search, SearchRunKind::ReplaceAll, std::move(status_listener));
  if (!created) return std::move(created).error();
  SearchRef run = *created;
  std::optional<SessionError> refused;
  if (request.selection) {
    auto c = run->snapshot.check_selection(
        std::make_pair(request.selection->anchor_byte, request.selection->head_byte));
    if (!c) refused = c.error();
  }
  for (uint64_t a : request.reading_anchors) {
    if (!refused && a > run->snapshot.length()) {
      refused = SessionError::make("invalid-selection", "阅读位置超出文档范围");
    }
  }
  if (refused) {
    remove_search(svc, owner, run->identity.search_id);
    return *refused;
  }
  SearchJob job;
  job.search_id = run->identity.search_id;
  job.hold = take_job_hold(run);
  job.cancel = run->cancelled;
  // The job copies the run and the request but refers to the service, which must outlive it. A job
  // cancelled while queued reports that without preparing anything.
  job.run = [&svc, run, request] {
    auto r = run->cancelled->load() ? Result<void>(task_cancelled_error()) : prepare_replace_all(svc, run, request);
    if (!r) publish_failure(*run, r.error());
    if (auto reg = run->registry.lock()) evict_finished_searches(*reg);
  };
  submit_search_job(std::move(job), false);
  return run->identity;
}

// Makes the prepared text the document's text. Receipts are consulted before anything else, so a
// repeated call gets its first answer even if the run is gone or the document can no longer be
// written.
Result<ReplaceAllResult> commit_replace_all(MarkdownSessionService& svc, std::string_view owner,
                                            const std::string& document_id, const std::string& search_id,
                                            const std::string& operation_id) {
  SearchRegistry& reg = *svc.searches;
  {
    auto access = access_document(svc, owner, document_id);
    if (!access) return std::move(access).error();
    {
      std::lock_guard lock(reg.receipts_mutex);
      auto it = reg.receipts.find(document_id);
      // A receipt counts only for the same open document object; a document reopened under the
      // same id does not inherit the answers of the earlier one.
      if (it != reg.receipts.end() && it->second.document.lock() == access->cell) {
        for (const auto& r : it->second.receipts) {
          if (r.operation_id != operation_id) continue;
          if (r.result.identity.search_id == search_id) return r.result;
          return SessionError::make("operation-conflict", "同一操作身份用于不同替换");
        }
      }
    }
    if (auto w = access->doc().check_writable(); !w) return std::move(w).error();
  }
  auto found = find_search(svc, owner, search_id);
  if (!found) return std::move(found).error();
  SearchRef run = *found;
  if (run->request.document_id != document_id) {
    return SessionError::make("operation-conflict", "替换目标文档不一致");
  }
  // Held until the commit is done, so a second commit of this run waits here and then finds
  // commit_result.
  std::unique_lock status_lock(run->status_mutex);
  if (run->status_poisoned) return markdown_session::lock_poisoned_error();
  if (run->commit_result) {
    if (run->committed_operation_id == operation_id) return *run->commit_result;
    return SessionError::make("operation-conflict", "替换操作身份不一致");
  }
  if (!run->prepared) return SessionError::make("search-not-ready", "替换尚未准备完成");
  const PreparedReplacement& prep = *run->prepared;
  if (prep.operation_id != operation_id) return SessionError::make("operation-conflict", "替换操作身份不一致");

  PieceTree next = run->snapshot;
  next.root = prep.text;
  std::optional<markdown_session::DocumentAccess> held;
  bool dirty = false;
  // Works out the dirty state without holding the document during a long comparison, then locks it
  // again and checks that the saved tree is still the one compared with. A save in between starts
  // another round; a changed revision ends the commit.
  for (;;) {
    if (auto c = check_cancelled(*run->cancelled); !c) return std::move(c).error();
    PieceTree saved;
    std::optional<std::string> marker;
    bool legacy = false;
    {
      auto access = access_document(svc, owner, document_id);
      if (!access) return std::move(access).error();
      auto& doc = access->doc();
      if (doc.manifest.revision != run->request.revision) {
        return SessionError::revision_conflict(run->request.revision, doc.manifest.revision);
      }
      saved = doc.saved_tree;
      marker = doc.manifest.saved_tree;
      legacy = doc.manifest.legacy_unconfirmed;
    }
    // No save has changed the marker since the preparation, so its comparison is reused.
    if (marker == prep.saved_tree) {
      dirty = prep.changed;
    } else if (prep.replacement_count == 0) {
      dirty = false;
    } else if (legacy) {
      dirty = true;
    } else {
      auto same = PieceTree::same_text(next, saved, *run->cancelled);
      if (!same) return std::move(same).error();
      dirty = !*same;
    }
    if (auto c = check_cancelled(*run->cancelled); !c) return std::move(c).error();
    auto access = access_document(svc, owner, document_id);
    if (!access) return std::move(access).error();
    auto& doc = access->doc();
    if (auto w = doc.check_writable(); !w) return std::move(w).error();
    if (doc.manifest.revision != run->request.revision) {
      return SessionError::revision_conflict(run->request.revision, doc.manifest.revision);
    }
    if (doc.manifest.saved_tree != marker) continue;
    // From here the document stays locked, so nothing can come between these checks and the swap.
    held.emplace(std::move(*access));
    break;
  }
  // The last point at which a cancellation is heeded; the steps below run on regardless of it.
  if (auto c = check_cancelled(*run->cancelled); !c) return std::move(c).error();
  auto& doc = held->doc();
  const uint64_t old_length = doc.tree.length();
  if (auto r = doc.restore_folder(); !r) return std::move(r).error();
  if (auto r = doc.make_source_durable(); !r) return std::move(r).error();
  if (prep.replacement_count > 0) {
    // The new manifest is written from a copy, and memory follows after success, so a failed write
    // leaves the document's text and revision as they were. Without replacements the revision does
    // not change.
    records::Manifest m = doc.manifest;
    m.revision += 1;
    m.event = prep.history_link;
    m.undo = prep.history_link;
    m.redo.reset();
    m.selection = prep.selection;
    m.inline_templates = prep.templates;
    if (auto w = markdown_session::MarkdownDocument::write_manifest(doc.folder, m); !w) return std::move(w).error();
    doc.manifest = std::move(m);
    next.revision = doc.manifest.revision;
    doc.tree = next;
    doc.dirty = dirty;
    doc.current_group.reset();
  }
  ReplaceAllResult result{doc.status(), run->identity, prep.reading_anchors, prep.match_count, prep.replacement_count};
  {
    std::lock_guard lock(reg.receipts_mutex);
    // Drops the receipts of documents that no longer exist, so the map does not grow with every
    // document ever opened.
    for (auto it = reg.receipts.begin(); it != reg.receipts.end();) {
      it = it->second.document.expired() ? reg.receipts.erase(it) : std::next(it);
    }
    auto& entry = reg.receipts[document_id];
    if (entry.document.lock() != held->cell) entry = DocumentReceipts{held->cell, {}};
    entry.receipts.push_back({operation_id, result});
    while (entry.receipts.size() > kReplaceReceipts) entry.receipts.pop_front();
  }
  run->commit_result = result;
  run->committed_operation_id = operation_id;
  // `prep` points into run->prepared, which is reset below, so the answer has to be taken first.
  const bool replaced = prep.replacement_count > 0;
  run->prepared.reset();
  // Reports the whole text as one change. The hook runs while the document and the run's status
  // are still locked.
  if (replaced && svc.hooks.changed) {
    svc.hooks.changed(document_id, result.status.revision, {{0, old_length, next.length()}});
  }
  held.reset();
  status_lock.unlock();
  if (replaced) {
    markdown_session::cancel_statistics(svc, document_id);
    cancel_document_searches(svc, document_id, search_id);
  }
  publish_status(*run, "completed", run->snapshot.length(), result.match_count, std::nullopt);
  return result;
}

// Keeps repeated commits truthful after a rename: a stored answer then names the document's new
// path. A document without receipts needs nothing.
void repath_receipts(MarkdownSessionService& svc, const std::string& document_id, const std::string& path) {
  SearchRegistry& reg = *svc.searches;
  std::lock_guard lock(reg.receipts_mutex);
  auto it = reg.receipts.find(document_id);
  if (it == reg.receipts.end()) return;
  for (auto& r : it->second.receipts) r.result.status.path = path;
}

}  // namespace kova::markdown_search
