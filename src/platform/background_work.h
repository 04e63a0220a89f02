#pragma once
// Work that runs off the main thread and may still run when the process is asked to end.
// Holding a BackgroundWork for the work's span lets the exit wait for it: static destructors
// must not run under a thread that still reaches the process's state.
//
//   std::thread([] { platform::BackgroundWork held; do_the_work(); }).detach();
//   ...
//   return platform::finish_process(code);   // at the end of main

#include <chrono>

namespace kova::platform {

class BackgroundWork {
 public:
  BackgroundWork();
  ~BackgroundWork();
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;
};

// How long an ending process waits for background work.
inline constexpr std::chrono::milliseconds kExitWait{2000};

// Waits until no BackgroundWork is held, at most `limit`; whether none is.
bool wait_for_background_work(std::chrono::milliseconds limit);

// How many are held now (tests).
int background_work_held();

// The end of main: returns `code` once no background work is held. Work still held after
// kExitWait is left running, and the process ends at once with `code`, its output flushed,
// without the static destructors that work could still reach.
int finish_process(int code);

}  // namespace kova::platform
