// Passing open documents to another window in one step: after checking that nothing changed
// since the drag began and that no full snapshot of them is in use, the tab layouts of both
// windows are stored and only then the owner keys switch.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "document_session/service.h"
#include "app/outcome.h"
#include "records/layout.h"

namespace kova::markdown_session {

struct HandOverRequest {
  std::optional<uint64_t> expected_revision;
  std::string document_id;
  std::string owner;
  std::string new_owner;
};

// Stores the layouts of both windows (the comparison layout store); a message on failure.
using StoreLayouts = std::function<Outcome(const std::vector<records::SavedLayout>&)>;

// A failure (its message) leaves every owner key as it was.
Outcome hand_over_documents(MarkdownSessionService& svc, std::vector<HandOverRequest> requests,
                            const std::vector<records::SavedLayout>& layouts, const StoreLayouts& store);

}  // namespace kova::markdown_session
