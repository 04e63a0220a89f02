#include "platform/background_work.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace kova::platform {
namespace {

using namespace std::chrono_literals;

TEST(BackgroundWork, TheWaitEndsWhenTheLastHolderLetsGo) {
  ASSERT_EQ(background_work_held(), 0);
  std::atomic<bool> release{false};
  std::thread worker([&] {
    BackgroundWork held;
    while (!release.load()) std::this_thread::sleep_for(1ms);
  });
  while (background_work_held() == 0) std::this_thread::yield();
  EXPECT_FALSE(wait_for_background_work(20ms));
  release.store(true);
  EXPECT_TRUE(wait_for_background_work(10s));
  EXPECT_EQ(background_work_held(), 0);
  worker.join();
}

// Holders that come and go on many threads while the exit waits: the count never goes wrong and
// the wait sees the last release (a release between the waiter's check and its wait is not lost).
TEST(BackgroundWork, ManyHoldersOnManyThreadsEndWithNothingHeld) {
  ASSERT_EQ(background_work_held(), 0);
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t)
    workers.emplace_back([&] {
      BackgroundWork outer;
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 2000; ++i) BackgroundWork inner;
    });
  while (background_work_held() < 8) std::this_thread::yield();
  go.store(true);
  EXPECT_TRUE(wait_for_background_work(30s));
  EXPECT_EQ(background_work_held(), 0);
  for (auto& w : workers) w.join();
}

// A worker blocked past the exit's wait is left: the process still ends, with its code and its
// output, and without the static destructors the worker could reach.
TEST(BackgroundWork, AProcessWhoseWorkNeverEndsStillExitsWithItsCodeAndOutput) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    dup2(pipe_fds[1], 1);
    std::thread([] {
      BackgroundWork held;
      for (;;) std::this_thread::sleep_for(1h);
    }).detach();
    while (background_work_held() == 0) std::this_thread::yield();
    std::printf("written before the end");  // buffered: the exit flushes it
    _exit(finish_process(7) == 7 ? 9 : 8);  // finish_process does not return here
  }
  close(pipe_fds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(out, "written before the end");
}

TEST(BackgroundWork, WithNothingHeldTheProcessEndsAsUsual) { EXPECT_EQ(finish_process(3), 3); }

}  // namespace
}  // namespace kova::platform
