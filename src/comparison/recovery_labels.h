// The label under each draft of the recovery list: its path as paths are shown everywhere, or
// "recovery.unsavedPath" for a draft that never had one; a draft whose file was saved after it
// (its key in `older_than_saved`) says so after its path ("recovery.olderThanSaved").
//
//   p.descriptions = recovery::recovery_labels(offer.entries, catalog.older_than_saved);
#pragma once

#include <set>
#include <string>
#include <vector>

#include "document_session/recovery_catalogue.h"
#include "i18n/i18n_message.h"

namespace kova::recovery {

std::vector<LocalizedMessage> recovery_labels(const std::vector<markdown_session::RecoveryEntry>& drafts,
                                              const std::set<std::string>& older_than_saved = {});

}  // namespace kova::recovery
