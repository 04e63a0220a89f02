/*
 * Forwards each step to one host operation, moving string arguments on, so callers depend on plain
 * functions rather than on the host's methods. Only the edit lock runs several calls in order, and
 * the status-area step makes one of its two calls conditional.
 */
#include "document_host/host_steps.h"

#include "document_host/session_calls.h"

namespace kova::host_steps {

EditStatus show_editor_surface(DocumentHost& host) {
  // The host's argument names the surface asked for, 1 the rendered one; on it already, the
  // call changes nothing.
  return host.set_source_mode(1);
}

EditStatus reset_windows(DocumentHost& host, bool force) { return host.reset_windows(force); }

// The selection is collapsed: offset 40 gives {40, 40}, a caret with nothing selected.
void request_window_at(DocumentHost& host, uint64_t offset) {
  host.request_window_at(offset, host::Selection{offset, offset}, true);
}

void jump_to_link_target(DocumentHost& host, std::string target) { host.jump_to_link_target(std::move(target)); }

EditStatus set_edit_lock(DocumentHost& host, bool locked) {
  if (host.session().locked) return EditWindowError::busy();
  // Asking for the state already held succeeds here, before the blocker could refuse it.
  if (host.status().read_only == locked) return {};
  if (locked) {
    // Despite its name, `blocker` is a status: false means locking is refused, and it carries the
    // error returned.
    if (auto blocker = host.edit_blocker(false); !blocker) return blocker;
  }
  // The session changes first; if it fails, the host's status is not synced and nothing is
  // broadcast.
  if (auto set = session_calls::set_read_only(host.session().context, locked); !set) return set;
  host.sync_document_status();
  host.broadcast_read_only();
  return {};
}

void run_find_query(DocumentHost& host, std::string query, bool case_sensitive, bool whole_word) {
  host.start_find(std::move(query), case_sensitive, whole_word);
}

void clear_find(DocumentHost& host) { host.start_find({}, false, false); }

void find_step(DocumentHost& host, bool forward, bool wrap) { host.find_step(forward, wrap); }

void replace_current(DocumentHost& host, std::string replacement) {
  host.replace_current_match(std::move(replacement));
}

void replace_all(DocumentHost& host, std::string replacement) { host.replace_all_matches(std::move(replacement)); }

void refresh_status_area(DocumentHost& host, bool stats_visible, bool host_stats_visible) {
  // Differing flags refresh in either direction, on or off; equal ones skip only the statistics.
  if (stats_visible != host_stats_visible) host.refresh_writing_stats();
  host.schedule_lint(false);
}

bool finish_save(DocumentHost& host, std::optional<EditWindowError> outcome) {
  return host.finish_save(std::move(outcome));
}

}  // namespace kova::host_steps
