// Edit transactions and the history steps (undo and redo) of an open document.
#include <algorithm>
#include <exception>

#include "document_session/ids.h"
#include "document_session/inline_templates.h"
#include "document_session/service.h"
#include "text_document/chunk_reader.h"

namespace kova::markdown_session {

namespace {

using records::TreeEdit;

SessionError bad_range() {
  return SessionError::make("invalid-edit-range", "事务范围重叠、越界或切开了 Unicode/CRLF");
}
SessionError bad_selection() { return SessionError::make("invalid-selection", "选区不是完整字符边界"); }

// An error means the tree could not answer; false means the offset is no valid cut. Callers keep
// the two apart.
Result<bool> boundary(const PieceTree& tree, uint64_t k) { return tree.is_boundary(k); }

// A missing selection passes. Otherwise both ends must be boundaries of the given tree, so the
// caller has to pass the text that the selection was made in.
Result<void> check_selection(const PieceTree& tree, const std::optional<MarkdownSelection>& sel) {
  if (!sel) return {};
  for (uint64_t k : {sel->anchor_byte, sel->head_byte}) {
    auto b = boundary(tree, k);
    if (!b) return std::move(b).error();
    if (!*b) return bad_selection();
  }
  return {};
}

// Counting the '\n' byte is enough in UTF-8, where it never occurs inside a longer character; a
// CRLF counts once.
uint64_t count_line_feeds(std::string_view s) { return static_cast<uint64_t>(std::count(s.begin(), s.end(), '\n')); }

// Checks the added templates against the new text and finishes the list.
Result<std::vector<InlineTemplate>> next_templates(const MarkdownDocument& doc, const PieceTree& next,
                                                   const std::vector<TreeEdit>& forward,
                                                   const std::optional<records::TemplateUpdate>& update) {
  // The existing templates are moved into the new text's positions first, because the added ones
  // already use those and both end up in one list.
  auto list = inline_templates::move_across_edits(doc.manifest.inline_templates, forward, update.has_value());
  if (update) {
    for (const auto& t : update->add) {
      auto d = inline_templates::delimiters(t.format, t.html);
      // The order of the comparisons matters: the offsets are unsigned, so each difference is
      // formed after its operands are known to be in order. An opening delimiter of 2 bytes at 10
      // needs an open end of exactly 12.
      if (!d || t.open_end_byte < t.from_byte || t.open_end_byte - t.from_byte != d->open.size() ||
          t.to_byte < t.close_start_byte || t.to_byte - t.close_start_byte != d->close.size() ||
          t.to_byte > next.length()) {
        return SessionError::make("invalid-template", "新增模板的来源范围无效");
      }
      auto open = chunk_reader::read_range(next, t.from_byte, d->open.size());
      if (!open) return std::move(open).error();
      auto close = chunk_reader::read_range(next, t.close_start_byte, d->close.size());
      if (!close) return std::move(close).error();
      // The recorded delimiters must really stand in the new text, or later work on the template
      // would cut through ordinary content.
      if (*open != d->open || *close != d->close) {
        return SessionError::make("invalid-template", "模板语法与提交正文不一致");
      }
      list.push_back(t);
    }
  }
  inline_templates::sort_dedup(list);
  if (!inline_templates::valid_list(list)) return SessionError::make("invalid-template", "空模板内容或嵌套关系无效");
  return list;
}

// One range in the new text's terms covering every change of a history step.
class ChangedSpan {
 public:
  // Replaces [f, t) by n bytes, with offsets in the text as left by the previous add. Replacing
  // [10, 15) by 3 bytes gives a_ 10, b_ 13, delta_ -2; then replacing [4, 6) by 5 bytes gives a_
  // 4, b_ 16, delta_ 1.
  void add(uint64_t f, uint64_t t, uint64_t n) {
    if (!any_) {
      any_ = true;
      a_ = f;
      b_ = f + n;
      delta_ = static_cast<int64_t>(n) - static_cast<int64_t>(t - f);
      return;
    }
    // The old end stays if it lies at or before the edit, shifts by the length change if it lies
    // at or after the edit's end, and moves to the end of the inserted bytes if the edit swallowed
    // it.
    const uint64_t moved = b_ <= f ? b_ : (b_ >= t ? b_ - (t - f) + n : f + n);
    a_ = std::min(a_, f);
    b_ = std::max(moved, f + n);
    delta_ += static_cast<int64_t>(n) - static_cast<int64_t>(t - f);
  }
  std::vector<ChangedRange> ranges() const {
    if (!any_) return {};
    // Text before a_ is untouched, so the start is the same in both texts, and taking the net
    // growth off b_ gives the old end. With a_ 4, b_ 16 and delta_ 1, old bytes [4, 15) became 12
    // new bytes.
    return {ChangedRange{a_, static_cast<uint64_t>(static_cast<int64_t>(b_) - delta_), b_ - a_}};
  }

 private:
  bool any_ = false;
  uint64_t a_ = 0, b_ = 0;
  int64_t delta_ = 0;
};

// Working state of one undo or redo. The root and event advance here with each applied batch while
// the document's manifest keeps its old values, so a failure midway leaves the manifest at the
// state before the step.
struct StepContext {
  MarkdownDocument& doc;
  NodeRef root;
  std::optional<uint64_t> event;
  const char* group;
  ChangedSpan changed;

  Result<void> apply(const std::vector<TreeEdit>& edits) {
    for (const auto& e : edits) {
      uint64_t n = 0;
      for (const auto& p : e.pieces) n += p.source.length;
      changed.add(e.from, e.to, n);
    }
    auto next = PieceTree::apply_edits(root, edits);
    if (!next) return std::move(next).error();
    HistoryRecord rec;
    // Chains this record to the one appended before it, while the two history heads below are
    // copied unchanged: an intermediate step is not itself something to undo.
    rec.previous_event = event;
    rec.group = group;
    rec.parent_undo = doc.manifest.undo;
    rec.previous_redo = doc.manifest.redo;
    rec.edits = edits;
    auto at = doc.journal->append_step(rec);
    if (!at) return std::move(at).error();
    root = std::move(*next);
    event = *at;
    return {};
  }
};

// Bounds the size of one journal record: 5,000 slices become insert records of 2,048, 2,048 and
// 904 pieces after the record of the removal.
inline constexpr size_t kRebuildBatch = 2048;

// The text of `target` rebuilt from the journal replaces the context's text: one removal, then
// insertions of at most 2,048 pieces per record.
Result<void> rebuild(StepContext& ctx, std::optional<uint64_t> target) {
  const uint64_t utf8_len = ctx.doc.manifest.source_map.utf8_len;
  auto text = ctx.doc.journal->replay_to(piece_tree::new_root(utf8_len), target);
  if (!text) return std::move(text).error();
  const uint64_t cur = ctx.root ? ctx.root->length : 0;
  if (auto r = ctx.apply({TreeEdit{0, cur, {}}}); !r) return r;
  const uint64_t len = *text ? (*text)->length : 0;
  auto slices = PieceTree::collect_slices(*text, 0, len);
  std::vector<TreeEdit> batch;
  uint64_t at = 0;
  for (const auto& s : slices) {
    // A slice may begin inside its piece, so the skipped bytes are added to the buffer offset, and
    // the line feed count is left unset instead of copying the whole piece's count.
    records::Piece p{{s.piece.source.buffer, s.piece.source.offset + s.skip, s.take}, std::nullopt};
    // Edits in a batch apply one after another, so each insertion point is the length of the text
    // rebuilt so far.
    batch.push_back(TreeEdit{at, at, {p}});
    at += s.take;
    if (batch.size() == kRebuildBatch) {
      if (auto r = ctx.apply(batch); !r) return r;
      batch.clear();
    }
  }
  // The slices must add up to the full length of the target, otherwise the rebuilt text would
  // silently lose content. The caller then returns before the manifest is changed.
  if (at != len) return SessionError::make("history-corrupt", "恢复片段缺失");
  if (!batch.empty()) return ctx.apply(batch);
  return {};
}

}  // namespace

// Applies one transaction as a whole. Ranges, selections and templates are checked against the old
// or new tree first, then apply_change takes over the record and the new root; until that call the
// document's tree root and manifest stay as they were. The status is remembered under the
// operation id, so sending the same transaction again gives the same answer.
Result<DocumentStatus> commit(MarkdownSessionService& svc, std::string_view owner, const EditTransaction& tx) {
  auto access = access_document(svc, owner, tx.document_id);
  if (!access) return std::move(access).error();
  MarkdownDocument& doc = access->doc();
  if (tx.operation_id.empty() || tx.history_group_id.empty()) {
    return SessionError::make("invalid-transaction", "事务缺少操作身份或历史分组");
  }
  std::string signature;
  try {
    signature = records::edit_event_fingerprint(tx);
  } catch (const std::exception& e) {
    return SessionError::make("invalid-transaction", e.what());
  }
  // Looked up before the revision check, because a repeated operation still names the revision it
  // was first based on, which its own success has made stale. The signature tells a true repeat
  // from a reused id.
  if (auto it = doc.operation_results.find(tx.operation_id); it != doc.operation_results.end()) {
    if (it->second.signature == signature) return it->second.status;
    return SessionError::make("operation-conflict", "同一操作身份携带了不同内容");
  }
  if (auto w = doc.check_writable(); !w) return std::move(w).error();
  if (auto r = check_revision(doc, tx.base_revision); !r) return std::move(r).error();
  std::vector<SourceEdit> edits = tx.edits;
  std::stable_sort(edits.begin(), edits.end(), [](const SourceEdit& a, const SourceEdit& b) {
    return a.from_byte != b.from_byte ? a.from_byte < b.from_byte : a.to_byte < b.to_byte;
  });
  for (size_t i = 0; i < edits.size(); ++i) {
    const auto& e = edits[i];
    if (e.from_byte > e.to_byte) return bad_range();
    for (uint64_t k : {e.from_byte, e.to_byte}) {
      auto b = boundary(doc.tree, k);
      if (!b) return std::move(b).error();
      if (!*b) return bad_range();
    }
    // Ranges may touch but not overlap: [2, 5) and [5, 8) pass. Two edits with the same start are
    // refused, even if one is a pure insertion, since their order would be ambiguous.
    if (i > 0 && (e.from_byte < edits[i - 1].to_byte || e.from_byte == edits[i - 1].from_byte)) return bad_range();
  }
  if (auto s = check_selection(doc.tree, tx.selection_before); !s) return std::move(s).error();

  std::vector<TreeEdit> forward, inverse;
  // Going from the last edit to the first keeps the offsets of the remaining edits valid, as a
  // change further back in the text does not move them.
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    const auto& e = *it;
    const uint64_t removed = e.to_byte - e.from_byte;
    // An edit that puts back the same bytes is dropped, so it creates no history. The text is read
    // just when the lengths agree; an empty insertion drops out here too.
    if (removed == e.inserted_text.size()) {
      auto old = chunk_reader::read_range(doc.tree, e.from_byte, removed);
      if (!old) return std::move(old).error();
      if (*old == e.inserted_text) continue;
    }
    // The inverse keeps the replaced text as pieces that point into the buffers, so undo needs no
    // second copy of it.
    auto old_pieces = PieceTree::pieces_in_range(doc.tree.root, e.from_byte, e.to_byte);
    if (!old_pieces) return std::move(old_pieces).error();
    std::vector<records::Piece> pieces;
    if (!e.inserted_text.empty()) {
      auto at = doc.tree.added->append(e.inserted_text);
      // A full or read-only recovery folder: the text goes on in the spare folder.
      if (!at && recovery_write_failure(at.error()) && doc.move_to_spare(at.error())) {
        at = doc.tree.added->append(e.inserted_text);
      }
      if (!at) return std::move(at).error();
      pieces.push_back(records::Piece{{records::PieceBuffer::Added, *at, e.inserted_text.size()},
                                      count_line_feeds(e.inserted_text)});
    }
    forward.push_back(TreeEdit{e.from_byte, e.to_byte, std::move(pieces)});
    // Inserting at the front makes the inverse run first to last, the reverse of forward. Replace
    // [2, 3) by 4 bytes and [10, 12) by 1: the second result lies at 13, but once [2, 6) is back
    // to 1 byte it lies at 10, which is the offset stored here.
    inverse.insert(inverse.begin(),
                   TreeEdit{e.from_byte, e.from_byte + e.inserted_text.size(), std::move(*old_pieces)});
  }
  auto new_root = PieceTree::apply_edits(doc.tree.root, forward);
  if (!new_root) return std::move(new_root).error();
  PieceTree next = doc.tree;
  next.root = *new_root;
  // The new selection is checked against a trial tree with the new root, so a bad one is refused
  // before the document takes the change.
  if (auto s = check_selection(next, tx.selection_after); !s) return std::move(s).error();
  // Consecutive commits with the same history group share one journal group, which undo takes back
  // in one step. step_history clears the current group, so the same id used after an undo starts a
  // new one.
  const std::string journal_group = doc.current_group && doc.current_group->history_group_id == tx.history_group_id
                                        ? doc.current_group->journal_group_id
                                        : unique_name("group");
  auto templates = next_templates(doc, next, forward, tx.template_update);
  if (!templates) return std::move(templates).error();
  const bool templates_changed = *templates != doc.manifest.inline_templates;

  DocumentStatus status;
  // With neither text nor templates changed there is nothing to record: just the selection is
  // taken over, and the undo and redo heads stay.
  if (forward.empty() && !templates_changed) {
    doc.manifest.selection = tx.selection_after;
    status = doc.status();
  } else {
    HistoryRecord rec;
    rec.previous_event = doc.manifest.event;
    rec.group = journal_group;
    rec.parent_undo = doc.manifest.undo;
    rec.previous_redo = doc.manifest.redo;
    rec.edits = std::move(forward);
    rec.inverse = std::move(inverse);
    rec.selection_before = tx.selection_before;
    rec.selection_after = tx.selection_after;
    // Templates are stored just when they differ; step_history takes their absence to mean that
    // the record left them alone.
    if (templates_changed) {
      rec.templates_before = doc.manifest.inline_templates;
      rec.templates_after = *templates;
    }
    const bool was_derived = doc.manifest.derived;
    if (tx.derived) doc.manifest.derived = true;
    // A derived change leaves both heads alone, so undo does not stop at it. An ordinary one
    // becomes the undo head and empties the redo side.
    auto applied = tx.derived ? doc.apply_change(rec, *new_root, Head::keep(), Head::keep())
                              : doc.apply_change(rec, *new_root, Head::this_record(), Head::none());
    if (!applied) {
      // The flag was raised before the change was applied, so a failure has to put it back.
      doc.manifest.derived = was_derived;
      return std::move(applied).error();
    }
    if (!tx.derived) doc.current_group = HistoryGroup{tx.history_group_id, journal_group};
    status = std::move(*applied);
  }
  doc.operation_results[tx.operation_id] = OperationResult{signature, status};
  if (status.revision != tx.base_revision) {
    cancel_statistics(svc, tx.document_id);
    markdown_search::cancel_document_searches(svc, tx.document_id, std::nullopt);
  }
  if (status.revision != tx.base_revision && svc.hooks.changed) {
    std::vector<ChangedRange> ranges;
    // The ranges use the old text's offsets in ascending order and come from the sorted request,
    // so they include edits dropped above as unchanged.
    for (const auto& e : edits) ranges.push_back({e.from_byte, e.to_byte, e.inserted_text.size()});
    svc.hooks.changed(tx.document_id, status.revision, ranges);
  }
  doc.recent_operations.push_back(tx.operation_id);
  // The oldest result is forgotten first. A repeat that arrives after that is treated as a new
  // operation and has to pass the revision check.
  if (doc.recent_operations.size() > kRememberedOperations) {
    doc.operation_results.erase(doc.recent_operations.front());
    doc.recent_operations.pop_front();
  }
  return status;
}

Result<std::vector<std::pair<uint64_t, uint64_t>>> template_spans(MarkdownSessionService& svc, std::string_view owner,
                                                                  const std::string& document_id,
                                                                  uint64_t expected_revision) {
  auto access = access_document(svc, owner, document_id);
  if (!access) return std::move(access).error();
  const MarkdownDocument& doc = access->doc();
  if (auto r = check_revision(doc, expected_revision); !r) return std::move(r).error();
  return inline_templates::outer_spans(doc.manifest.inline_templates);
}

// Undoes or redoes one journal group and appends the step as new records, so history is extended
// and not rewritten. The loops collect the text, selection and templates to return to, and a final
// marker record lists the affected records and moves the heads. With nothing to undo or redo, the
// current status is returned unchanged.
Result<DocumentStatus> step_history(MarkdownSessionService& svc, std::string_view owner,
                                    const std::string& document_id, uint64_t expected_revision, Direction direction,
                                    std::vector<ChangedRange>* changed) {
  auto access = access_document(svc, owner, document_id);
  if (!access) return std::move(access).error();
  MarkdownDocument& doc = access->doc();
  if (auto w = doc.check_writable(); !w) return std::move(w).error();
  if (auto r = check_revision(doc, expected_revision); !r) return std::move(r).error();
  doc.current_group.reset();
  const bool undo = direction == Direction::Undo;
  const bool derived = doc.manifest.derived;
  StepContext ctx{doc, doc.tree.root, doc.manifest.event, undo ? "undo" : "redo", {}};
  std::optional<MarkdownSelection> selection = doc.manifest.selection;
  std::vector<InlineTemplate> templates = doc.manifest.inline_templates;
  std::vector<uint64_t> positions;
  Head new_undo, new_redo;

  if (undo) {
    if (!doc.manifest.undo) return doc.status();
    std::optional<uint64_t> at = doc.manifest.undo;
    std::optional<std::string> group;
    std::optional<uint64_t> next_undo;
    // Follows parent_undo from the newest record back while the group stays the same. With records
    // at 100 (group A), 200 and 300 (group B), undo takes 300 and 200, stops at 100 and makes that
    // the next undo head.
    while (at) {
      auto rec = doc.journal->read(*at);
      if (!rec) return std::move(rec).error();
      if (group && rec->group != *group) {
        next_undo = at;
        break;
      }
      group = rec->group;
      if (!derived) {
        if (auto r = ctx.apply(rec->inverse); !r) return std::move(r).error();
      }
      // Overwritten on every round, so the oldest record of the group has the last word: the
      // selection and templates from before the whole group.
      if (rec->selection_before) selection = rec->selection_before;
      if (rec->templates_before) templates = *rec->templates_before;
      positions.push_back(*at);
      // A parent must lie at a smaller offset than its child. Without this check a damaged journal
      // could send the loop round forever.
      if (rec->parent_undo && *rec->parent_undo >= *at) return history::cycle_error();
      at = rec->parent_undo;
    }
    new_undo = Head::offset(next_undo);
    // The marker written below becomes the redo head, which is how redo finds the records that
    // were undone.
    new_redo = Head::this_record();
  } else {
    if (!doc.manifest.redo) return doc.status();
    auto marker = doc.journal->read(*doc.manifest.redo);
    if (!marker) return std::move(marker).error();
    // The entries are listed newest first, so redo runs through them backwards: for {300, 200} it
    // applies 200, then 300.
    for (auto it = marker->group_entries.rbegin(); it != marker->group_entries.rend(); ++it) {
      auto rec = doc.journal->read(*it);
      if (!rec) return std::move(rec).error();
      if (!derived) {
        if (auto r = ctx.apply(rec->edits); !r) return std::move(r).error();
      }
      if (rec->selection_after) selection = rec->selection_after;
      if (rec->templates_after) templates = *rec->templates_after;
    }
    positions = marker->group_entries;
    // The newest record of the group becomes the undo head again, and its parent_undo links still
    // lead to the older ones.
    new_undo = positions.empty() ? Head::none() : Head::offset(positions.front());
    // Each undo marker remembers the redo head before it, so after two undos the second marker is
    // redone first and then hands over to the first.
    new_redo = Head::offset(marker->previous_redo);
  }
  // Derived changes are not on the undo chain, so stored edits need not fit the current text any
  // more. The target text is replayed from the journal instead: for undo up to the event before
  // the oldest record, for redo up to the newest record.
  if (derived) {
    std::optional<uint64_t> target;
    if (!positions.empty()) {
      if (undo) {
        auto oldest = doc.journal->read(positions.back());
        if (!oldest) return std::move(oldest).error();
        target = oldest->previous_event;
      } else {
        target = positions.front();
      }
    }
    auto found = doc.journal->templates_at(target);
    if (!found) return std::move(found).error();
    // Replaces what the loops gathered, so that templates and text come from the same point in the
    // journal.
    templates = found->value_or(std::vector<InlineTemplate>{});
    if (auto r = rebuild(ctx, target); !r) return std::move(r).error();
  }
  HistoryRecord marker;
  marker.previous_event = ctx.event;
  marker.group = undo ? "undo" : "redo";
  marker.parent_undo = doc.manifest.undo;
  marker.previous_redo = doc.manifest.redo;
  marker.group_entries = positions;
  marker.selection_before = doc.manifest.selection;
  marker.selection_after = selection;
  marker.templates_before = doc.manifest.inline_templates;
  marker.templates_after = templates;
  // The marker follows the last appended step, and here the new root and both heads are handed
  // over together. Searches and statistics are cancelled just after this has succeeded.
  auto status = doc.apply_change(marker, ctx.root, new_undo, new_redo);
  if (!status) return status;
  cancel_statistics(svc, document_id);
  markdown_search::cancel_document_searches(svc, document_id, std::nullopt);
  if (svc.hooks.changed) svc.hooks.changed(document_id, status->revision, ctx.changed.ranges());
  if (changed) *changed = ctx.changed.ranges();
  return status;
}

}  // namespace kova::markdown_session
