// A session stand-in for the workspace's background steps: scripted answers per path, a log of
// the calls, and counts of opens and closes so that every test can end with as many closes as
// opens. Thread-safe: the steps call it from pool threads.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "document_host/document_sessions.h"
#include "workspace/workspace_tab.h"

namespace kova::workspace::stand_in {

// Answers session calls from memory, with no document text behind them beyond runs of 'x'. An open
// goes through do_open, which picks the script for the path, hands out an id and records id and
// path in documents_; later calls on a document go through script_of, which follows the id back to
// the path and so to the same script. A close takes the id out again, so a document has to be
// opened here before it is used or closed. Misuse such as a call on an unknown id is reported as a
// test failure and does not throw. One mutex guards the shared state.
class CountingSessions final : public DocumentSessions {
 public:
  struct Script {
    // Such a failed open hands out no id and leaves opens() as it was, so the test owes no close
    // for it.
    std::optional<std::string> open_error;   // the open fails with this message
    std::optional<std::string> read_position_error;
    uint64_t read_position = 0;
    std::optional<EditWindowError> snapshot_error;
    // Answers startup_window, locate_and_build and locate_target; build_window does not look at
    // it, so a build that follows a located target still succeeds.
    std::optional<EditWindowError> window_error;
    std::optional<std::string> status_error;  // the structure status query fails
    // Sizes the generated text as well as the reported length: a window from 0 holds this many
    // characters.
    uint64_t length = 100;
    uint64_t indexed = 40;
    bool dirty = false;  // the document opens modified
    decltype(DocumentStatus::selection) selection;  // the selection its recovery folder recorded
    std::optional<std::string> close_error;  // closing the document fails (it is gone all the same)
    bool copy_behind = false;  // the open leaves the file's copy running
    // await_source_copy goes by this alone and does not look at copy_behind, so a test that wants
    // a copy to be seen running and then fail sets both.
    std::optional<std::string> copy_error;  // ... and that copy fails with this message
  };

  // Scripts the answers for one path (the default script serves the others).
  void script(const std::filesystem::path& path, Script s) {
    // The key is the path's exact spelling, with no normalizing, so "a/../b.md" and "b.md" are two
    // scripts. Later calls look the script up afresh, which means a replacement also changes the
    // answers for documents already open under that path.
    std::lock_guard lock(mutex_);
    scripts_[path.string()] = std::move(s);
  }

  // Every dismissal of a draft fails with this message.
  void fail_dismissals(std::string message) {
    // Stays in force for the rest of the object's life, unlike the one-time refusal of a group
    // close.
    std::lock_guard lock(mutex_);
    dismiss_error_ = std::move(message);
  }

  int opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
  }
  int closes() const {
    std::lock_guard lock(mutex_);
    return closes_;
  }
  std::vector<std::string> calls() const {
    // Returned by value: the copy is made under the lock, so the caller can walk it while pool
    // threads go on appending.
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Open documents not yet closed.
  std::vector<std::string> open_documents() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> ids;
    // The map sorts ids as text, so "doc-10" comes before "doc-2"; the result is not in order of
    // opening.
    for (const auto& [id, path] : documents_) ids.push_back(id);
    return ids;
  }

  text_document::Result<DocumentStatus> open_recovery(const SessionContext&,
                                                      const markdown_session::RecoveryEntry& entry, bool as_new_file,
                                                      const std::atomic<bool>&) override {
    // Saved as a new file, the draft opens without a path.
    if (as_new_file) return do_open("open_recovery_as_new", "");
    // An entry without a document path falls back to the empty path, the same key an untitled
    // document uses, so a script for "" answers both.
    return do_open("open_recovery", entry.document_path.value_or(""));
  }
  text_document::Result<DocumentStatus> open(const SessionContext&, std::optional<std::filesystem::path> path,
                                             std::optional<std::string>, bool allow_duplicate) override {
    // The log keeps the two kinds of open apart: "open_direct:" and the path when duplicates are
    // allowed, "open:" and the path otherwise.
    return do_open(allow_duplicate ? "open_direct" : "open", path.value_or(""));
  }
  EditResult<session_calls::Opened> open_checked(const SessionContext& ctx,
                                                 session_calls::OpenRequest request) override {
    auto st = do_open("open_checked", request.path.value_or(""));
    // The message alone crosses into the other error type; the "open-failed" code from do_open is
    // dropped here.
    if (!st) return EditWindowError::host(st.error().message);
    return session_calls::Opened{std::move(*st), ctx.service, request.path};
  }
  text_document::Result<uint64_t> restore_read_position(const SessionContext& ctx, uint64_t line,
                                                        const std::atomic<bool>&) override {
    Script s = script_of(ctx, "restore_read_position:" + std::to_string(line));
    if (s.read_position_error) return text_document::SessionError::make("read-position", *s.read_position_error);
    return s.read_position;
  }
  EditResult<DocumentStatus> snapshot(const SessionContext& ctx) override {
    Script s = script_of(ctx, "snapshot");
    if (s.snapshot_error) return *s.snapshot_error;
    return status_of(ctx, s);
  }
  EditResult<StartupWindow> startup_window(const SessionContext& ctx, const framework::CancelToken&,
                                           uint64_t revision) override {
    Script s = script_of(ctx, "startup_window");
    if (s.window_error) return *s.window_error;
    return StartupWindow{window_of(ctx, revision, 0, s.length), 7};
  }
  EditResult<SessionWindow> locate_and_build(const SessionContext& ctx, const framework::CancelToken&,
                                             uint64_t revision, uint64_t start, bool bounded,
                                             uint64_t bound) override {
    // Flags are logged as digits: start 0, bounded, bound 50 gives "locate_and_build:0:1:50". The
    // bound does not shorten the answer, which runs to the document's end.
    Script s = script_of(ctx, "locate_and_build:" + std::to_string(start) + ":" + std::to_string(bounded) + ":" +
                                  std::to_string(bound));
    if (s.window_error) return *s.window_error;
    return window_of(ctx, revision, start, s.length);
  }
  EditResult<StructureIdentity> locate_target(const SessionContext& ctx, const framework::CancelToken&,
                                              uint64_t revision, bool bounded, uint64_t bound) override {
    Script s = script_of(ctx, "locate_target:" + std::to_string(bounded) + ":" + std::to_string(bound));
    if (s.window_error) return *s.window_error;
    // Built from the same values as the identity in window_of, so a located target and a window of
    // the same document and revision agree.
    return StructureIdentity{ctx.document_id, revision, 3};
  }
  EditResult<SessionWindow> build_window(const SessionContext& ctx, const framework::CancelToken&,
                                         uint64_t revision, uint64_t start, bool, uint64_t,
                                         StructureIdentity) override {
    Script s = script_of(ctx, "build_window:" + std::to_string(start));
    return window_of(ctx, revision, start, s.length);
  }
  text_document::Result<StructurePage> structure_status(const SessionContext& ctx,
                                                        const StructureIdentity& identity) override {
    Script s = script_of(ctx, "structure_status");
    if (s.status_error) return text_document::SessionError::make("structure-storage", *s.status_error);
    StructurePage page;
    // The caller's identity is echoed back unchecked; with the default script the page reports 40
    // of 100 indexed.
    page.identity = identity;
    page.state = "building";
    page.indexed = s.indexed;
    page.total = s.length;
    return page;
  }
  EditStatus await_source_copy(const SessionContext& ctx) override {
    Script s = script_of(ctx, "await_source_copy");
    if (s.copy_error) return EditWindowError::host(*s.copy_error);
    return {};
  }
  EditStatus close_document(const SessionContext& ctx) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("close_document");
    auto doc = documents_.find(ctx.document_id);
    if (doc == documents_.end()) {
      ADD_FAILURE() << "closing unknown document " << ctx.document_id;
      return {};
    }
    // Looked up before the erase, because erasing the document invalidates doc and the path it
    // holds; the iterator into scripts_ is not affected.
    auto found = scripts_.find(doc->second);
    documents_.erase(doc);
    ++closes_;
    // Tested after the erase and the count, so a close scripted to fail still balances its open.
    if (found != scripts_.end() && found->second.close_error) return EditWindowError::host(*found->second.close_error);
    return {};
  }
  EditStatus discard_document(const SessionContext& ctx) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("discard_document");
    if (documents_.erase(ctx.document_id) == 0) ADD_FAILURE() << "discarding unknown document " << ctx.document_id;
    ++closes_;
    return {};
  }
  // The next group close is refused with this text.
  void refuse_group_close(std::string text) {
    std::lock_guard lock(mutex_);
    group_close_error_ = std::move(text);
  }
  EditStatus close_group(const std::vector<GroupClose>& members) override {
    std::lock_guard lock(mutex_);
    std::string call = "close_group";
    // One entry covers the whole group, in member order: a discarded member followed by a kept one
    // logs "close_group:discard:keep".
    for (const auto& m : members) call += std::string(":") + (m.discard ? "discard" : "keep");
    calls_.push_back(call);
    // The exchange clears the refusal as it is read, so a retry goes through. A refused group
    // returns before the loop: its documents all stay open and closes() does not move.
    if (auto refused = std::exchange(group_close_error_, std::nullopt)) return EditWindowError::host(*refused);
    for (const auto& m : members) {
      if (documents_.erase(m.ctx.document_id) == 0) ADD_FAILURE() << "closing unknown document " << m.ctx.document_id;
      ++closes_;
    }
    return {};
  }
  text_document::Result<std::optional<markdown_session::ExternalFileChange>> current_file_identity(
      const SessionContext& ctx) override {
    // Called for the log entry and the check that the document is open; the script it returns is
    // not needed, since the answer is always that there is no change.
    script_of(ctx, "current_file_identity");
    return std::optional<markdown_session::ExternalFileChange>();
  }
  EditResult<DocumentStatus> save_to_path(const SessionContext& ctx, const std::string& snapshot_id,
                                          const std::optional<std::filesystem::path>& target,
                                          bool keep_snapshot) override {
    // A missing target is logged as "-", so saving snapshot s1 in place and keeping it gives
    // "save_to_path:s1:-:1".
    script_of(ctx, "save_to_path:" + snapshot_id + ":" + (target ? target->string() : "-") + ":" +
                       std::to_string(keep_snapshot));
    // Uses a default script in place of the document's own, so the status after a save is clean
    // with length 100, even where the document was scripted dirty or with another length.
    return status_of(ctx, Script{});
  }
  EditResult<DocumentStatus> save_as_from_dialog(const SessionContext& ctx, std::string snapshot_id,
                                                 const std::filesystem::path& target, bool overwrite_confirmed,
                                                 bool keep_snapshot) override {
    script_of(ctx, "save_as_from_dialog:" + snapshot_id + ":" + target.string() + ":" +
                       std::to_string(overwrite_confirmed) + ":" + std::to_string(keep_snapshot));
    return status_of(ctx, Script{});
  }
  text_document::Result<void> dismiss_recovery(const SessionContext&,
                                               const markdown_session::RecoveryEntry& entry) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("dismiss_recovery:" + entry.folder_name);
    // Checked after logging, so a refused dismissal still shows in calls().
    if (dismiss_error_) return text_document::SessionError::make("dismiss-failed", *dismiss_error_);
    return {};
  }
  text_document::Result<markdown_session::RecoveryListing> list_recovery(const SessionContext&,
                                                                         const std::atomic<bool>&) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("list_recovery");
    return markdown_session::RecoveryListing{};
  }
  // Owners are not kept here: a hand-over only counts, or fails as scripted.
  EditStatus hand_over(const std::vector<HandOver>& moves) override {
    std::lock_guard lock(mutex_);
    // Moves are logged before the scripted failure is looked at, so a failed hand-over leaves its
    // full list in calls() too.
    for (const auto& m : moves) calls_.push_back("hand_over " + m.ctx.document_id + " " + m.new_owner);
    if (hand_over_error_) return EditWindowError::host(*hand_over_error_);
    return {};
  }
  // Holds until it is set again; passing nullopt lets hand-overs succeed once more.
  void fail_hand_overs(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    hand_over_error_ = std::move(message);
  }

 private:
  std::optional<std::string> hand_over_error_;
  text_document::Result<DocumentStatus> do_open(const std::string& how, const std::filesystem::path& path) {
    // Takes the lock itself, as script_of does. The mutex is not recursive, so neither may be
    // called with it already held.
    std::lock_guard lock(mutex_);
    calls_.push_back(how + ":" + path.string());
    // The count check keeps operator[] from adding an empty script for a path the test never
    // scripted.
    Script s = scripts_.count(path.string()) ? scripts_[path.string()] : Script{};
    if (s.open_error) return text_document::SessionError::make("open-failed", *s.open_error);
    DocumentStatus st;
    // The number is raised before use, so the first id is "doc-1", and ids are not reused after a
    // close: a stale id is caught as unknown and does not hit a newer document.
    st.document_id = "doc-" + std::to_string(++next_id_);
    if (!path.empty()) st.path = path.string();  // an untitled document has no path
    st.revision = 1;
    st.length = s.length;
    st.dirty = s.dirty;
    st.selection = s.selection;
    st.copy_behind = s.copy_behind;
    documents_[st.document_id] = path.string();
    ++opens_;
    return st;
  }
  Script script_of(const SessionContext& ctx, const std::string& call) {
    std::lock_guard lock(mutex_);
    // Logged before the lookup, so a call on a closed document appears in the log beside the
    // failure it raises.
    calls_.push_back(call);
    auto doc = documents_.find(ctx.document_id);
    if (doc == documents_.end()) {
      ADD_FAILURE() << call << " on a document that is not open: " << ctx.document_id;
      return Script{};
    }
    auto found = scripts_.find(doc->second);
    // Handed back as a copy, so the caller can read it after the lock is gone even if the test
    // replaces the script meanwhile.
    return found == scripts_.end() ? Script{} : found->second;
  }
  static DocumentStatus status_of(const SessionContext& ctx, const Script& s) {
    // Path, selection and copy_behind are left at their defaults here; do_open is where a status
    // carries them.
    DocumentStatus st;
    st.document_id = ctx.document_id;
    st.revision = 1;
    st.length = s.length;
    st.dirty = s.dirty;
    return st;
  }
  static SessionWindow window_of(const SessionContext& ctx, uint64_t revision, uint64_t start, uint64_t length) {
    SessionWindow w;
    w.source.document_id = ctx.document_id;
    w.source.revision = revision;
    w.source.from = start;
    w.source.to = length;
    // The min keeps the unsigned subtraction from wrapping: start 30 of 100 gives 70 characters,
    // and start 120 gives none.
    w.source.text = std::string(length - std::min(start, length), 'x');
    w.identity = StructureIdentity{ctx.document_id, revision, 3};
    w.document_length = length;
    return w;
  }

  // Mutable so that the const getters can lock it.
  mutable std::mutex mutex_;
  std::map<std::string, Script> scripts_;
  std::map<std::string, std::string> documents_;  // open document id -> path
  std::vector<std::string> calls_;
  std::optional<std::string> dismiss_error_;
  int opens_ = 0;
  int closes_ = 0;
  int next_id_ = 0;
  std::optional<std::string> group_close_error_;
};

}  // namespace kova::workspace::stand_in
