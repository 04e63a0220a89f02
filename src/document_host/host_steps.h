// The steps through which workspace operations act on one tab's document host: each is a short
// body that calls one host operation, sometimes under a condition read from the host, and hands
// back nothing, a flag or an edit result. One step serves every trigger of an operation, so an
// operation acts the same from each.
//
//   auto done = host_steps::in_host_update(host, host_steps::show_editor_surface);
//   if (done && !*done) notice(display_text(done->error()));
//
// Steps run on the UI thread; a step on a host that is gone does nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "document_host/document_host.h"

namespace kova::host_steps {

using host::DocumentHost;
using host::EditResult;
using host::EditStatus;

// Runs `step` on the host inside one update; none when there is no host.
template <class Step>
auto in_host_update(DocumentHost* host, Step&& step) -> std::optional<std::invoke_result_t<Step&, DocumentHost&>>
  requires(!std::is_void_v<std::invoke_result_t<Step&, DocumentHost&>>)
{
  if (!host) return std::nullopt;
  return step(*host);
}

// Placing a finished open: the new tab shows its editor surface. A host already on it is left
// alone; one on the plain-source surface leaves it.
EditStatus show_editor_surface(DocumentHost& host);

// Placing a restored layout member: its panes show the saved reading position (the byte at the
// fraction of the viewport's height) with the selection. `Panes` is the tab's pane set, which
// lives above the host.
template <class Panes>
void restore_reading_position(DocumentHost& host, Panes& panes, uint64_t byte, float fraction,
                              host::Selection selection) {
  panes.scroll_to_fraction(host, std::min(byte, host.status().length), fraction, selection.anchor, selection.head);
}

// A document transition of the open-request flow, closing a comparison, moving a tab away.
EditStatus reset_windows(DocumentHost& host, bool force);

// Activating a tab with a reveal offset, or with a link target.
void request_window_at(DocumentHost& host, uint64_t offset);
void jump_to_link_target(DocumentHost& host, std::string target);

// The edit lock: Busy while the host is locked against edits; locking asks the edit blocker
// first, unlocking never does.
EditStatus set_edit_lock(DocumentHost& host, bool locked);

// Find and replace.
void run_find_query(DocumentHost& host, std::string query, bool case_sensitive, bool whole_word);
void clear_find(DocumentHost& host);
void find_step(DocumentHost& host, bool forward, bool wrap);
void replace_current(DocumentHost& host, std::string replacement);
void replace_all(DocumentHost& host, std::string replacement);

// The status area of a render: statistics follow their setting, then the cheap lint check.
void refresh_status_area(DocumentHost& host, bool stats_visible, bool host_stats_visible);

// A saved file's change reported by the host, and the save completion.
bool finish_save(DocumentHost& host, std::optional<EditWindowError> outcome);

}  // namespace kova::host_steps
