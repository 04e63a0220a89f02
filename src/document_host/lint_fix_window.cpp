#include "document_host/lint_fix_window.h"

namespace kova::host::lint_fix {

// The job record is taken by value: the session link and the token go when the job returns.
EditResult<session_window::SessionWindow> build_fix_window(LintFixJob job) {
  framework::CancelToken cancel(job.cancel);
  auto target = session_window::locate_target(job.session, cancel, job.revision, false, 0);
  if (!target) return target.error();
  return session_window::build_window(job.session, cancel, job.revision, job.issue_offset, false, 0,
                                      std::move(*target));
}

}  // namespace kova::host::lint_fix
