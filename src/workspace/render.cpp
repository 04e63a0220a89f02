/*
 * Turns waiting workspace state into the values one frame needs. take_notice drains four notice
 * slots and picks one by rank: failure, secondary, primary, then running. home_fade_factor asks
 * home_fade_running first, so both agree on when the fade ends, and tab_motion_times shortens the
 * lengths under reduced motion. take_notice changes the model; the other functions compute from
 * their arguments alone.
 */
#include "workspace/render.h"

#include <algorithm>
#include <chrono>

#include "components/motion.h"
#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace {
double seconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }
}  // namespace

std::optional<NoticeShow> take_notice(WorkspaceModel& model) {
  std::optional<NoticeShow> out;
  if (model.notice_failure) {
    out = NoticeShow{std::move(*model.notice_failure), framework::Millis(0), true};
  } else if (model.notice_secondary) {
    out = NoticeShow{std::move(*model.notice_secondary), kSecondaryNoticeTime};
    model.notice_primary.reset();  // two in one frame: the primary one goes unseen
  } else if (model.notice_primary) {
    out = NoticeShow{std::move(*model.notice_primary), kPrimaryNoticeTime};
  } else if (model.notice_running) {
    out = NoticeShow{std::move(*model.notice_running), framework::Millis(0), false, true};
  }
  // All four slots are emptied whichever one won, so a losing notice is dropped instead of turning
  // up in a later frame.
  model.notice_running.reset();
  model.notice_failure.reset();
  model.notice_secondary.reset();
  model.notice_primary.reset();
  // A refusal of a lower layer may still be in its Chinese words.
  if (out) out->text = i18n::shown_text(i18n::interface_language(), out->text);
  if (out) model.notice_progress = out->text;
  return out;
}

bool home_fade_running(const std::optional<framework::Instant>& start, framework::Instant now, bool reduced_motion) {
  return !reduced_motion && start && now - *start < kHomeFade;
}

float home_fade_factor(const std::optional<framework::Instant>& start, framework::Instant now, bool reduced_motion) {
  if (!home_fade_running(start, now, reduced_motion)) return 1.0f;
  // A start later than now still counts as running, so the clamp turns the negative time into 0,
  // giving 0.65. At 60 ms, t is 0.5 before easing.
  const double t = std::clamp(seconds(now - *start) / seconds(kHomeFade), 0.0, 1.0);
  return kHomeFadeFrom + (1.0f - kHomeFadeFrom) * components::motion::solve_easing_curve(static_cast<float>(t));
}

TabMotionTimes tab_motion_times(bool reduced_motion) {
  using framework::Millis;
  if (reduced_motion) return {Millis(90), Millis(90), Millis(90), Millis(80)};
  return {Millis(150), Millis(150), Millis(180), Millis(120)};
}

}  // namespace kova::workspace
