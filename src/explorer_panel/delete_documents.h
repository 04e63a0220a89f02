// A window's answer to a delete about the documents under its target: nothing there may be
// loading, waiting for its saved layout, saving, composing or holding unsettled input.
//
//   DeleteCheck answer = check_documents_under(window, target, *ctx.forced_restores);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "explorer_panel/explorer_steps.h"

namespace kova::host {
class DocumentHost;
}

namespace kova::explorer_panel {

// What the check reads of one window and the two steps it may start there.
class DeleteDocumentsHost {
 public:
  virtual ~DeleteDocumentsHost() = default;

  // The paths of the documents being loaded (none for an untitled one).
  virtual std::vector<std::optional<std::filesystem::path>> loading_paths() const = 0;
  // The saved documents not yet in tabs, by tab id.
  struct Restoring {
    uint64_t tab_id = 0;
    std::optional<std::filesystem::path> path;
    std::string session;
    bool dirty = false;
  };
  virtual std::vector<Restoring> restoring_documents() const = 0;
  // A refusal (already rendered), or whether a draft of `session` is listed.
  virtual std::variant<std::string, bool> find_draft(const std::string& session) const = 0;
  // No restore may start now: the window goes, a load runs or a transition waits.
  virtual bool restores_blocked() const = 0;
  // A saved group still holds the tab; its restore starts ahead of the others (false when it
  // cannot start).
  virtual bool group_holds(uint64_t tab_id) const = 0;
  virtual bool restore_group_first(uint64_t tab_id) = 0;
  // The documents of the window's tabs, in tab order.
  virtual std::vector<host::DocumentHost*> document_hosts() const = 0;
  // The window closes or asks about closing.
  virtual bool closing_documents() const = 0;
  virtual bool save_queued(const host::DocumentHost& host) const = 0;
  virtual bool transition_pending() const = 0;
  // The document's readiness for a transition that needs no continuation.
  enum class Settle : uint8_t { Ready, Waiting, Refused };
  virtual Settle settle(host::DocumentHost& host) = 0;
};

// Ready, not yet (the delete asks again), or refused with the reason. A draft that must come
// back first is restored once per delete: `forced_restores` holds the tabs already asked for.
DeleteCheck check_documents_under(DeleteDocumentsHost& window, const std::filesystem::path& target,
                                  std::set<uint64_t>& forced_restores);

}  // namespace kova::explorer_panel
