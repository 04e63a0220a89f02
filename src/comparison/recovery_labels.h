// The label under each draft of the recovery list: its path as paths are shown everywhere, or
// "recovery.unsavedPath" for a draft that never had one.
//
//   p.descriptions = recovery::recovery_labels(offer.entries);
#pragma once

#include <vector>

#include "document_session/recovery_catalogue.h"
#include "i18n/i18n_message.h"

namespace kova::recovery {

std::vector<LocalizedMessage> recovery_labels(const std::vector<markdown_session::RecoveryEntry>& drafts);

}  // namespace kova::recovery
