// Lint refresh: a debounced job per revision and rule set through the process-wide slot, and
// the reveal of one issue of the current report.
#include "document_host/lint.h"

#include "document_host/document_host.h"
#include "document_host/lint_fix_window.h"
#include "app/settings.h"

namespace kova::host {

using text_document::Result;
using text_document::SessionError;

SessionError lint_closed_error() { return SessionError::make("lint-closed", "格式检查队列已关闭"); }

LintSlot& LintSlot::process() {
  static LintSlot* slot = new LintSlot;  // outlives every job
  return *slot;
}

void LintSlot::acquire(Token token, Granted granted, Refused refused) {
  std::unique_lock lock(mutex_);
  if (closed_) {
    // Callbacks run outside the lock: granted may lead to release, which takes the same
    // non-recursive mutex.
    lock.unlock();
    refused(lint_closed_error());
    return;
  }
  if (!held_) {
    held_ = true;
    lock.unlock();
    granted();
    return;
  }
  // The token is not looked at here. A waiter cancelled while queued gets its refusal when release
  // reaches it, or when the slot closes.
  waiters_.push_back({std::move(token), std::move(granted), std::move(refused)});
}

void LintSlot::release() {
  std::vector<Waiter> dropped;
  std::optional<Waiter> next;
  {
    std::lock_guard lock(mutex_);
    // Skips cancelled waiters until a live one turns up: with A cancelled and B live, A is refused
    // and B gets the permit.
    while (!waiters_.empty()) {
      Waiter w = std::move(waiters_.front());
      waiters_.pop_front();
      if (is_set(w.token)) {
        dropped.push_back(std::move(w));
        continue;
      }
      next = std::move(w);
      break;
    }
    // Stays true during a hand-over, so an acquire arriving before next->granted() runs joins the
    // queue instead of starting a second job.
    held_ = next.has_value();
  }
  for (auto& w : dropped) w.refused(markdown_lint::cancelled_error());
  if (next) next->granted();
}

void LintSlot::close() {
  std::deque<Waiter> all;
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock as the swap, so no request can slip into the emptied queue. A permit
    // already granted is untouched; its holder still calls release.
    closed_ = true;
    all.swap(waiters_);
  }
  for (auto& w : all) w.refused(lint_closed_error());
}

size_t LintSlot::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

uint64_t lint_jobs_run();

bool LintSlot::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

namespace {

using Report = std::shared_ptr<const markdown_lint::LintReport>;

std::atomic<uint64_t> g_jobs_run{0};

// Just the JSON value true switches linting on. Below, a rule set other than "default" means the
// relaxed rules.
bool lint_enabled(const Settings& s) { return s.value("markdownLintEnabled") == Json(true); }
bool lint_default_rules(const Settings& s) { return s.value("markdownLintRuleSet") == Json("default"); }

// Runs on a background thread, reads the document at one revision and checks that revision again
// at the end, so a report is not handed out for text that changed during the run.
Result<Report> lint_snapshot_job(const session_calls::SessionContext& ctx, uint64_t revision, bool default_rules,
                                 const Token& token) {
  if (auto c = lint_job::check_cancelled(*token); !c) return c.error();
  // Declared outside the block so that the document access ends before the lint run, which then
  // works on this tree.
  text_document::PieceTree text;
  {
    auto access = markdown_session::access_document(*ctx.service, ctx.owner, ctx.document_id);
    if (!access) return std::move(access).error();
    if (auto r = markdown_session::check_revision(access->doc(), revision); !r) return std::move(r).error();
    text = access->doc().tree;
  }
  g_jobs_run.fetch_add(1);
  auto report = lint_report::make(ctx.owner, revision, default_rules ? kLintDefault : kLintRelaxed);
  // Too long a text is not an error: the caller gets a report without a lint run, with a status
  // that tells why. A text of exactly the limit is still linted.
  if (text.length() > markdown_lint::kSourceLimit)
    return std::make_shared<const markdown_lint::LintReport>(
        lint_report::cleared_with_status(std::move(report), markdown_lint::kStatusSourceBudget));
  if (auto r = markdown_lint::run_lint(text, report, *token); !r) return std::move(r).error();
  if (auto c = lint_job::check_cancelled(*token); !c) return c.error();
  auto status = markdown_session::document_status(*ctx.service, ctx.owner, ctx.document_id);
  if (!status) return std::move(status).error();
  if (status->revision != revision) return SessionError::revision_conflict(revision, status->revision);
  return std::make_shared<const markdown_lint::LintReport>(std::move(report));
}

}  // namespace

uint64_t lint_jobs_run() { return g_jobs_run.load(); }

// Setting the token stops a queued or running job, dropping the task stops a start still waiting
// for its delay, and the new generation makes apply ignore an answer already under way.
void DocumentHost::clear_lint() {
  set_token(lint_.lint_cancel);
  lint_.lint_task.drop();
  lint_.lint_running = false;
  lint_.lint_rule_set = kLintNone;
  lint_.lint_report.reset();
  lint_.lint_error.reset();
  ++lint_.lint_generation;
}

void DocumentHost::schedule_lint(bool force) {
  const bool enabled = lint_enabled(settings());
  const bool default_rules = lint_default_rules(settings());
  if (!enabled || session_.source_mode || session_.resetting) {
    // Both old values must be read before clear_lint resets the rule set; they decide whether
    // there is a change to announce.
    const uint8_t old = lint_.lint_rule_set;
    const bool was_enabled = lint_.lint_enabled;
    clear_lint();
    lint_.lint_enabled = enabled;
    lint_.lint_default_rules = default_rules;
    if (was_enabled == enabled && old == kLintNone) return;
    emit_event(hev::StatusSynced{});
    return;
  }
  const uint64_t r = status_.revision;
  const uint8_t rule_set = default_rules ? kLintDefault : kLintRelaxed;
  // This revision and rule set already have a report, an error or a job in progress. The errors
  // that set kLintNone in run_lint_job get past this test, so they are retried.
  if (!force && lint_.lint_rule_set != kLintNone && lint_.lint_rule_set == rule_set && lint_.lint_revision == r) return;
  // Worked out before the fields are overwritten. Plain typing with unchanged rules waits the 500
  // ms; a first run, a forced one or a switch of rules starts without delay.
  const bool urgent = force || !lint_.lint_enabled || lint_.lint_rule_set == kLintNone ||
                      default_rules != lint_.lint_default_rules;
  clear_lint();
  lint_.lint_enabled = true;
  lint_.lint_default_rules = default_rules;
  lint_.lint_running = true;
  lint_.lint_revision = r;
  lint_.lint_rule_set = rule_set;
  lint_.lint_cancel = new_token();
  Token cancel = lint_.lint_cancel;
  Token alive = lint_.lint_task.arm();
  // Read after clear_lint has raised it, so it identifies this scheduling and no earlier one.
  const uint64_t generation = lint_.lint_generation;
  // A burst of edits starts one job, 500 ms after the last scheduling.
  after_ms(urgent ? 0 : 500, [this, alive, cancel, r, generation, default_rules] {
    if (TaskSlot::dropped(alive) || is_set(cancel)) return;
    run_lint_job(cancel, r, generation, default_rules);
  });
  emit_event(hev::StatusSynced{});
}

void DocumentHost::run_lint_job(Token cancel, uint64_t revision, uint64_t generation, bool default_rules) {
  // Lowered once in apply, which both the granted and the refused path reach through deliver.
  ++outstanding_;
  QPointer<DocumentHost> self(this);
  auto apply = [self, revision, generation, default_rules](Result<Report> result) {
    if (!self) return;
    DocumentHost& h = *self;
    --h.outstanding_;
    // A late answer for an older generation or revision changes nothing but the count above.
    if (h.session_.resetting || h.session_.source_mode || h.lint_.lint_generation != generation ||
        h.status_.revision != revision)
      return;
    // The settings changed after the job was scheduled, so its report no longer fits.
    // schedule_lint either starts over with the new rules or clears everything if linting is now
    // off.
    if (!lint_enabled(h.settings()) || lint_default_rules(h.settings()) != default_rules) {
      h.schedule_lint(false);
      return;
    }
    h.lint_.lint_running = false;
    if (!result) {
      const std::string& code = result.error().code;
      // These codes say the run was overtaken, not that linting failed. Resetting the rule set
      // lets the next schedule_lint run again at the same revision; other errors keep it and show
      // their message.
      if (code == "lint-cancelled" || code == "document-closed" || code == "revision-conflict" ||
          code == "document-owner-conflict")
        h.lint_.lint_rule_set = kLintNone;
      else
        h.lint_.lint_error = result.error().message;
    } else {
      h.lint_.lint_report = std::move(*result);
    }
    h.emit_event(hev::StatusSynced{});
  };
  // The answer may come from the lint thread or from whichever thread refuses the request, while
  // apply changes host fields, so it is posted to the foreground.
  auto deliver = [apply](Result<Report> r) mutable {
    framework::foreground_executor().post([apply, r = std::move(r)]() mutable { apply(std::move(r)); });
  };
  LintSlot::process().acquire(
      cancel,
      [deliver, ctx = context(), cancel, revision, default_rules]() mutable {
        framework::spawn_blocking([deliver, ctx, cancel, revision, default_rules](framework::CancelToken) mutable {
          auto r = lint_snapshot_job(ctx, revision, default_rules, cancel);
          // The permit goes on before the answer: a waiting job starts without a thread waiting.
          LintSlot::process().release();
          deliver(std::move(r));
        }).detach();
      },
      [deliver](SessionError e) mutable { deliver(std::move(e)); });
}

bool DocumentHost::reveal_lint_issue(const std::shared_ptr<const markdown_lint::LintReport>& report, uint64_t index,
                                     float bottom_inset) {
  if (!report || !lint_enabled(settings())) return false;
  if ((report->rule_set == kLintDefault) != lint_default_rules(settings())) return false;
  if (session_.source_mode || session_.resetting) return false;
  // The very report the host holds: an equal copy may come from another host or revision.
  if (report->document != session_.context.owner || report->revision != status_.revision ||
      report.get() != lint_.lint_report.get())
    return false;
  if (!edit_blocker(false)) return false;
  if (index >= report->issues.size()) return false;
  if (!can_start_session_action()) return false;
  Token token = enter_session_busy();
  // Copied because the report may be replaced while the background part runs.
  const auto issue = report->issues[index];
  const uint64_t revision = report->revision;
  run_background([this, ctx = context(), token, issue, revision, bottom_inset]() mutable -> UniqueFunction<void()> {
    auto window = lint_fix::build_fix_window({ctx, token, revision, issue.start});
    return [this, token, issue, revision, bottom_inset, window = std::move(window)]() mutable {
      if (!begin_continuation(token)) return;
      // The document may have moved on while the window was built, and the issue's offsets hold
      // for that one revision.
      if (session_.resetting || session_.source_mode || status_.revision != revision) return;
      if (!window) {
        apply_session_outcome(window.error());
      } else if (auto m = mount_session_window(std::move(*window), Selection{issue.start, issue.end}); !m) {
        apply_session_outcome(m.error());
      } else {
        session_.reveal_pending = true;
        // A negative inset counts as none: -12 becomes 0.
        session_.reveal_bottom_inset = std::max(bottom_inset, 0.0f);
        primary().request_caret_reveal();
      }
      request_render();
    };
  });
  // Tells that the reveal was started; a later failure is reported through apply_session_outcome.
  return true;
}

}  // namespace kova::host
