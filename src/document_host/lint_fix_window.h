// The background job behind a lint fix: the editable window around an issue of a lint report,
// built over the structure index at the report's revision.
//
//   auto window = lint_fix::build_fix_window({ctx, token, report->revision, issue.start});
#pragma once

#include <cstdint>

#include "document_host/session_window.h"
#include "document_host/workspace_queries.h"

namespace kova::host::lint_fix {

struct LintFixJob {
  session_calls::SessionContext session;
  Token cancel;  // the session action's token; a set token ends the job Stale
  uint64_t revision = 0;
  uint64_t issue_offset = 0;
};

// Blocks (index reads); a failure of either step is the whole result.
EditResult<session_window::SessionWindow> build_fix_window(LintFixJob job);

}  // namespace kova::host::lint_fix
