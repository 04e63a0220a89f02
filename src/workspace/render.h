// What a window's frame derives from the workspace record before it updates any widget: the
// notice handed to the toast, the home-switch fade, the tab motions' lengths, the toolbar row's
// height. Pure functions of the record and an instant, so tests step them on a clock.
//
//   if (auto n = take_notice(model)) toast->show_message(n->text, n->time);
//   title->set_opacity(home_fade_factor(model.home_fade_start, now, model.reduced_motion));
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/clock.h"

namespace kova::workspace {

class WorkspaceModel;

// A notice the frame hands to the window's toast, with how long it stays.
struct NoticeShow {
  std::string text;
  framework::Millis time{0};
  bool until_dismissed = false;  // a refusal: no timer, the user dismisses it
  bool running = false;          // a running job's: no timer, it goes when the job ends
};
inline constexpr framework::Millis kSecondaryNoticeTime{3500};
inline constexpr framework::Millis kPrimaryNoticeTime{1500};

// Takes the waiting notice: a refusal shown until dismissed, else the secondary one (and a
// waiting primary one goes unseen), else the primary one. It also becomes the progress line the empty state shows.
std::optional<NoticeShow> take_notice(WorkspaceModel& model);

// The switch between the home screen and a document fades the active title in.
inline constexpr framework::Millis kHomeFade{120};
inline constexpr float kHomeFadeFrom = 0.65f;
// 1, or 0.65 + 0.35 x eased(elapsed / 120 ms) while the fade runs; 1 under reduced motion.
float home_fade_factor(const std::optional<framework::Instant>& start, framework::Instant now, bool reduced_motion);
bool home_fade_running(const std::optional<framework::Instant>& start, framework::Instant now, bool reduced_motion);

// How long the tab strip's motions take.
struct TabMotionTimes {
  framework::Millis hover;   // hover and close-button hover
  framework::Millis active;  // activation
  framework::Millis enter;   // a new tab appearing
  framework::Millis dirty;   // the dirty dot appearing
};
TabMotionTimes tab_motion_times(bool reduced_motion);

// The toolbar row grows or shrinks between 0 and 44 px over 220 ms (its motion is the
// toolbar's: workspace_panels/toolbar.h).
inline constexpr int kToolbarHeight = 44;

// The rows that collapse with the Mini switch.
inline constexpr int kTitleRowHeight = 42;
inline constexpr int kTabRowHeight = 30;

// The split guide stands at this share of the document body's height.
inline constexpr double kSplitGuideAt = 0.3;

}  // namespace kova::workspace
