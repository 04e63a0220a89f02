// A session of this process under <data>/kova-sessions, holding its own session lock, for the
// recovery catalogue's tests (the drafts of <data>'s earlier generation are listed too).
#pragma once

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

}  // namespace kova::test
