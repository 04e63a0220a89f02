// The loads a window runs for its open requests: one record per load, which a later request for
// the same path may take over, and what the request road and the load's end read from them.
//
//   if (load_of(record.in_flight_opens, path) == PathLoad::Live) retarget_load(...);
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document_transitions/open_request.h"

namespace kova::document_transitions {

// One load running in the background.
struct InFlightOpen {
  std::optional<std::filesystem::path> path;
  std::optional<std::string> link_target;
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  uint64_t document_number = 0;
  uint64_t activation = 0;  // the request's sequence number; a later request may take it over
  bool preview = false;
};
using InFlightOpens = std::vector<InFlightOpen>;

// Paths are compared component by component.
PathLoad load_of(const InFlightOpens& opens, const std::filesystem::path& path);
// The live loads of the path take the request's number, lose their preview flag unless this is a
// preview open, and take the link target when the request has one.
void retarget_load(InFlightOpens& opens, const std::filesystem::path& path, uint64_t sequence, bool preview,
                   const std::optional<std::string>& link_target);
// Cancels every preview load.
void cancel_preview_loads(InFlightOpens& opens);
// Cancels the preview loads of other paths than `keep`, an untitled one among them (with no
// `keep`: every preview load with a path); loads that are not previews are never cancelled.
void cancel_other_preview_loads(InFlightOpens& opens, const std::optional<std::filesystem::path>& keep);
// The load's outcome was not kept: a later request for its path starts afresh.
void mark_load_finished(InFlightOpens& opens, uint64_t document_number);
// The load of `document_number`; none once it ended or when it was never started.
const InFlightOpen* find_load(const InFlightOpens& opens, uint64_t document_number);
// Takes the load's record out; the path it loaded, if any.
std::optional<std::filesystem::path> end_load(InFlightOpens& opens, uint64_t document_number);

}  // namespace kova::document_transitions
