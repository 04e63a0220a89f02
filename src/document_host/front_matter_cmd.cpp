/*
 * Puts a block of document properties at byte 0 in one transaction, or leaves a complete existing
 * block alone. edit_front_matter checks the host's state, enters the busy state and runs
 * apply_front_matter as a job, which builds the window at byte 0, decides, commits and builds
 * again at the new revision. The busy token is shared by the job and the completion handler, so
 * setting it stops the work and drops the answer.
 */
#include "document_host/front_matter_cmd.h"

#include <sqlite3.h>

#include "common/syntax.h"
#include "i18n/interface_texts.h"

namespace kova::host {

EditResult<std::string> local_date() {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  // SQLite can hand back a handle even when opening fails, so it is closed here whenever it is not
  // null. `why` is a string of its own because closing frees the message SQLite returned.
  auto failed = [&](std::string why) -> EditResult<std::string> {
    if (db) sqlite3_close(db);
    return EditWindowError::host(kFrontMatterDateFailed + why);
  };
  if (sqlite3_open_v2(":memory:", &db, flags, nullptr) != SQLITE_OK)
    return failed(db ? sqlite3_errmsg(db) : "out of memory");
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT date('now', 'localtime')", -1, &stmt, nullptr) != SQLITE_OK)
    return failed(sqlite3_errmsg(db));
  std::string date;
  if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
    date = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  else {
    // The message is copied before finalizing, which may change it, and the statement is finalized
    // before the close, which SQLite refuses while a statement is open.
    std::string why = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    return failed(why);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return date;
}

std::string front_matter_block(const std::string& date, const std::string& eol, bool document_empty,
                               std::string_view language) {
  const std::string title(i18n::app_text(language, "host.frontMatterTitle"));
  const std::string tag(i18n::app_text(language, "host.frontMatterTag"));
  std::string out;
  for (const std::string& line : {std::string("---"), "title: " + title, "created: " + date,
                                  "updated: " + date, std::string("tags:"), "  - " + tag,
                                  std::string("  - Markdown"), std::string("status: draft"), std::string("---")})
    out += line + eol;
  if (!document_empty) out += eol;
  return out;
}

EditResult<WindowEdit> apply_front_matter(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                          Selection selection) {
  auto window = session_window::locate_and_build(ctx, token, revision, 0, false, 0);
  if (!window) return window.error();
  // The tests below read the start of the document, so the window has to begin there.
  if (window->source.from != 0) return EditWindowError::range();
  const std::string& text = window->source.text;
  if (syntax::front_matter_end(text)) return WindowEdit{std::move(*window), std::nullopt, false};
  // An opening line of its own: its closing line may lie beyond what this window shows.
  const bool opening = text.starts_with("---\n") || text.starts_with("---\r\n");
  const bool semantic = window->metadata && window->metadata->semantic;
  // When a semantic window reaches the end of the document, an opening "---" has no closing line
  // anywhere, and the new block goes in above it.
  if (opening && (!semantic || window->source.to < window->document_length))
    return EditWindowError::context(kFrontMatterBeyondWindow);
  // One "\r\n" anywhere in the window selects it for the whole block.
  const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  auto date = local_date();
  if (!date) return date.error();
  std::string block = front_matter_block(*date, eol, window->document_length == 0, i18n::interface_language());
  // Last chance to cancel before the document changes.
  if (token.cancelled()) return EditWindowError::stale();
  // The caret skips "---" and its line end to the start of the title line: byte 4 with "\n", byte
  // 5 with "\r\n".
  const uint64_t caret = 3 + eol.size();
  EditGroup edit = host_transaction(ctx, "front-matter-", revision, {{std::move(block), 0, 0}}, selection,
                                      {caret, caret});
  auto committed = session_calls::commit(ctx, std::move(edit), false);
  if (!committed) return committed.error();
  auto fresh = session_window::locate_and_build(ctx, token, *committed, 0, false, 0);
  if (!fresh) return fresh.error();
  return WindowEdit{std::move(*fresh), Selection{caret, caret}, false};
}

// The returned status covers the start of the command; the outcome arrives through
// finish_window_edit.
EditStatus DocumentHost::edit_front_matter() {
  if (auto r = edit_blocker(false); !r) return r;
  if (session_.source_mode) return EditWindowError::busy();
  const uint64_t revision = status_.revision;
  const Selection selection = primary_selection();
  auto token = enter_session_busy();
  auto ctx = context();
  using R = EditResult<WindowEdit>;
  run_job<R>(
      [ctx, token, revision, selection](framework::CancelToken) -> R {
        return apply_front_matter(ctx, framework::CancelToken(token), revision, selection);
      },
      [this, token](R r) {
        // A superseded or reset host drops the answer.
        if (token->load() || session_.resetting) return;
        finish_window_edit(token, std::move(r));
      });
  return {};
}

}  // namespace kova::host
