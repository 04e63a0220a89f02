// A session of this process under <data>/kova-sessions, holding its own session lock, for the
// recovery catalogue's tests (the drafts of <data>'s earlier generation are listed too).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "document_session/recovery_catalogue.h"
#include "session_fixture.h"
#include "app/settings.h"

namespace kova::test {

inline std::string session_name(pid_t pid) {
  return std::to_string(pid) + "-" + std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
}

struct Catalogue {
  TempDir dir{"kova-recovery"};
  std::filesystem::path root = dir / "kova-sessions";
  std::filesystem::path own = root / session_name(::getpid());
  std::optional<platform::UniqueFd> own_lock;
  std::unique_ptr<ms::MarkdownSessionService> svc;
  std::atomic<bool> cancel{false};

  Catalogue() {
    auto l = settings::check_session_directory(own);
    EXPECT_TRUE(l.ok());
    own_lock.emplace(std::move(*l));
    auto s = ms::service_new(own);
    EXPECT_TRUE(s.ok());
    svc = std::move(s).value();
  }
  ms::RecoveryListing list() {
    auto l = ms::list_recovery(*svc, cancel);
    EXPECT_TRUE(l.ok()) << (l.ok() ? "" : l.error().message);
    return l.ok() ? std::move(*l) : ms::RecoveryListing{};
  }
  std::string text(const std::string& id) {
    auto cell = ms::find_document(*svc, id);
    if (!cell.ok()) return "<closed>";
    return *chunk_reader::read_range((*cell)->doc.tree, 0, (*cell)->doc.tree.length());
  }
};

// A child that opens `file` in its own session under `root`, commits the edits, reports and
// waits to be killed. Returns its session folder. With `unreaped`, the killed child is left a
// zombie (its id there, for the caller to reap): it has died, but its process id still answers.
inline std::filesystem::path run_killed_session(const std::filesystem::path& root, const std::filesystem::path& file,
                                                const std::vector<std::pair<uint64_t, std::string>>& inserts,
                                                pid_t* unreaped = nullptr) {
  int ready[2];
  EXPECT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    const std::filesystem::path folder = root / session_name(::getpid());
    auto lock = settings::check_session_directory(folder);
    auto svc = markdown_session::service_new(folder);
    if (!lock || !svc) ::_exit(2);
    auto st = markdown_session::open(**svc, "w", file, std::nullopt, false);
    if (!st) ::_exit(3);
    uint64_t rev = st->revision;
    int n = 0;
    for (const auto& [at, text] : inserts) {
      markdown_session::EditTransaction tx;
      tx.document_id = st->document_id;
      tx.base_revision = rev;
      tx.operation_id = "op-" + std::to_string(++n);
      tx.history_group_id = "g-" + std::to_string(n);
      tx.edits = {{at, at, text}};
      auto c = markdown_session::commit(**svc, "w", tx);
      if (!c) ::_exit(4);
      rev = c->revision;
    }
    const std::string name = folder.filename().string();
    (void)!::write(ready[1], name.data(), name.size());
    ::close(ready[1]);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char buf[256];
  const ssize_t n = ::read(ready[0], buf, sizeof buf);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  if (unreaped) {
    siginfo_t info{};
    EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(info.si_status, SIGKILL);
    *unreaped = child;
  } else {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }
  EXPECT_GT(n, 0) << "the child session did not get ready";
  return root / std::string(buf, n > 0 ? n : 0);
}

}  // namespace kova::test
