// The start-up scan over many and damaged session folders: its limits, what it never claims or
// touches, one unreadable folder that hides no other draft, and links that never lead it out.
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "catalogue_fixture.h"
#include "document_session/session_folder.h"
#include "platform/sys_error.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;

// A process id that no running process has: a child that has ended and been reaped.
pid_t ended_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// Every file, folder and link under `dir` with its bytes (a link: its target).
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const auto rel = fs::relative(it->path(), dir).string();
    if (it->is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      std::ifstream in(it->path(), std::ios::binary);
      out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
    } else {
      out[rel] = "<dir>";
    }
  }
  return out;
}

// The recovery folder of a session folder (its one "md-" folder).
fs::path draft_of(const fs::path& session) {
  for (const auto& e : fs::directory_iterator(session)) {
    if (ms::is_document_id(e.path().filename().string())) return e.path();
  }
  return {};
}

// Copies of one killed session's folder, each under a name of an ended process, each with a
// structure store to sweep; the manifests' times step back one minute per copy.
std::vector<fs::path> stale_copies(const fs::path& root, const fs::path& killed, size_t n) {
  const pid_t pid = ended_pid();
  const auto base = fs::last_write_time(draft_of(killed) / "manifest.json");
  std::vector<fs::path> out;
  for (size_t i = 0; i < n; ++i) {
    const fs::path copy = root / (std::to_string(pid) + "-" + std::to_string(1000 + i));
    fs::copy(killed, copy, fs::copy_options::recursive);
    std::ofstream(copy / "structure-1-2-3.sqlite") << "x";
    fs::last_write_time(draft_of(copy) / "manifest.json", base - std::chrono::minutes(i));
    out.push_back(copy);
  }
  fs::remove_all(killed);
  return out;
}

size_t count_lines(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(RecoveryScan, TheRootIsScannedUpToItsLimitAndKeepsWhatWasFound) {
  for (const size_t folders : {size_t(4096), size_t(4097)}) {
    SCOPED_TRACE(folders);
    TempDir d("kova-scan-limit");
    const fs::path root = d / "kova-sessions";
    const auto file = d.write("a.md", "a");
    const auto copies = stale_copies(root, run_killed_session(root, file, {{1, "b"}}), folders);
    std::atomic<bool> cancel{false};
    ::testing::internal::CaptureStderr();
    auto found = legacy_records::scan_recovery_root(root, root / "1-1", cancel);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(found.ok()) << found.error().message;
    EXPECT_EQ(found->size(), 32u);
    size_t unswept = 0;
    for (const auto& copy : copies) unswept += fs::exists(copy / "structure-1-2-3.sqlite");
    EXPECT_EQ(count_lines(log, "旧会话目录达到扫描上限，剩余资料已保留"), folders == 4096 ? 0u : 1u) << log;
    EXPECT_EQ(unswept, folders - 4096);  // the entry past the limit is left for a later start
  }
}

TEST(RecoveryScan, FortyDraftsGiveTheFirstThirtyTwoNewestFirstAndEveryFolderIsSwept) {
  TempDir d("kova-scan-forty");
  const fs::path root = d / "kova-sessions";
  const auto file = d.write("a.md", "a");
  const auto copies = stale_copies(root, run_killed_session(root, file, {{1, "b"}}), 40);
  std::atomic<bool> cancel{false};
  auto found = legacy_records::scan_recovery_root(root, root / "1-1", cancel);
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->size(), 32u);
  for (size_t i = 1; i < found->size(); ++i) EXPECT_GT((*found)[i - 1].modified, (*found)[i].modified);
  for (const auto& e : *found) EXPECT_TRUE(e.verified);
  for (const auto& copy : copies) EXPECT_FALSE(fs::exists(copy / "structure-1-2-3.sqlite")) << copy;
  // The folders that gave no entry are free again: another scan takes the eight left.
  auto rest = legacy_records::scan_recovery_root(root, root / "1-1", cancel);
  ASSERT_TRUE(rest.ok());
  EXPECT_EQ(rest->size(), 8u);
}

// A child process that holds `folder`'s session lock until it is killed; its id.
pid_t hold_session_lock(const fs::path& folder) {
  int ready[2];
  EXPECT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    auto lock = settings::check_session_directory(folder);
    (void)!::write(ready[1], lock ? "y" : "n", 1);
    for (;;) ::pause();
  }
  char answer = 0;
  EXPECT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(answer, 'y');
  return holder;
}

void end_process(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST(RecoveryScan, TheOwnAndALiveSessionAreNeitherClaimedNorSwept) {
  Catalogue c;
  const auto file = c.dir.write("a.md", "a");
  const fs::path killed = run_killed_session(c.root, file, {{1, "b"}});
  const fs::path live = c.root / (std::to_string(::getppid()) + "-7");
  fs::copy(killed, live, fs::copy_options::recursive);
  fs::copy(draft_of(killed), c.own / draft_of(killed).filename(), fs::copy_options::recursive);
  fs::remove_all(killed);
  for (const auto& folder : {live, c.own}) std::ofstream(folder / "structure-1-2-3.sqlite") << "x";
  // Alive: a running process holds its lock.
  const pid_t holder = hold_session_lock(live);
  const auto before = tree(live);
  const auto listing = c.list();
  const auto after = tree(live);
  end_process(holder);
  EXPECT_TRUE(listing.found.empty());
  EXPECT_EQ(after, before);
  EXPECT_TRUE(fs::exists(c.own / "structure-1-2-3.sqlite"));
  // Not claimed: its lock is free again once its holder is gone.
  EXPECT_TRUE(settings::check_session_directory(live).ok());
}

// A process that has died holds no lock, also while it waits unreaped as a zombie (its parent
// collects it late, a core dump is being written): its draft is found although its process id
// still answers. So is a folder named after a running process whose lock is free (the id was
// reused by an unrelated process).
TEST(RecoveryScan, ADeadSessionIsFoundWhileItsProcessIdStillAnswers) {
  Catalogue c;
  const auto file = c.dir.write("a.md", "a");
  pid_t zombie = 0;
  const fs::path killed = run_killed_session(c.root, file, {{1, "b"}}, &zombie);
  ASSERT_GT(zombie, 0);
  ASSERT_EQ(::kill(zombie, 0), 0);  // a zombie still answers kill(pid, 0)
  {
    const auto listing = c.list();
    ::waitpid(zombie, nullptr, 0);
    ASSERT_EQ(listing.found.size(), 1u);
    EXPECT_EQ(listing.found[0].session_folder, killed);
    EXPECT_EQ(listing.found[0].document_path, file);
  }
  const fs::path reused = c.root / (std::to_string(::getppid()) + "-7");
  fs::create_directories(reused);
  fs::copy(draft_of(killed), reused / draft_of(killed).filename(), fs::copy_options::recursive);
  EXPECT_EQ(c.list().found.size(), 2u);
}

// A new session's folder appears under its own name already locked, so a scan never meets it
// free; nothing is left under the name it was made and locked with.
TEST(RecoveryScan, ANewSessionFolderIsLockedBeforeItHasItsName) {
  TempDir d("kova-scan-new");
  const fs::path root = d / "kova-sessions";
  auto made = ms::make_session_service(d / "config.json", "4242-1", {});
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(names_in(root), std::set<std::string>{"4242-1"});
  EXPECT_FALSE(settings::check_session_directory(root / "4242-1").ok());
  std::atomic<bool> cancel{false};
  auto found = legacy_records::scan_recovery_root(root, root / "1-1", cancel);
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(found->empty());
  EXPECT_EQ(names_in(root), std::set<std::string>{"4242-1"});  // neither claimed nor removed
}

// A folder named after an ended process whose lock another running process holds (it took the
// folder over) is left alone.
TEST(RecoveryScan, AFolderLockedByAnotherProcessYieldsNothing) {
  Catalogue c;
  const auto file = c.dir.write("a.md", "a");
  const fs::path stale = stale_copies(c.root, run_killed_session(c.root, file, {{1, "b"}}), 1)[0];
  const pid_t holder = hold_session_lock(stale);
  const auto before = tree(stale);
  const auto listing = c.list();
  end_process(holder);
  EXPECT_TRUE(listing.found.empty());
  EXPECT_EQ(tree(stale), before);  // not swept either
  EXPECT_EQ(c.list().found.size(), 1u);  // once the holder is gone
}

TEST(RecoveryScan, ARootThatIsALinkOrAFileIsRefused) {
  TempDir d("kova-scan-root");
  const auto file = d.write("a.md", "a");
  const fs::path real = d / "real";
  const auto session = run_killed_session(real, file, {{1, "b"}});
  std::atomic<bool> cancel{false};
  fs::create_directory_symlink(real, d / "linked");
  std::ofstream(d / "file") << "x";
  for (const char* name : {"linked", "file"}) {
    SCOPED_TRACE(name);
    auto r = legacy_records::scan_recovery_root(d / name, d / name / "1-1", cancel);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "recovery-root");
    EXPECT_EQ(r.error().message, "恢复目录不是普通目录");
  }
  EXPECT_TRUE(legacy_records::scan_recovery_root(d / "missing", d / "missing" / "1-1", cancel)->empty());
  EXPECT_EQ(legacy_records::scan_recovery_root(real, real / "1-1", cancel)->size(), 1u);
  EXPECT_TRUE(fs::exists(session));
}

// An unreadable session folder is passed over with one line; it hides none of the others, and
// only the root's own listing failing fails the scan.
TEST(RecoveryScan, AnUnreadableSessionFolderHidesNoOtherDraft) {
  Catalogue c;
  const auto a = c.dir.write("a.md", "a");
  const auto b = c.dir.write("b.md", "b");
  run_killed_session(c.root, a, {{1, "!"}});
  run_killed_session(c.root, b, {{1, "!"}});
  ms::RecoveryListing listing;
  std::string log;
  {
    // The root opens first; the first session folder listed cannot be read.
    platform::ScopedFault fault(platform::FaultPoint::ListFolder, EACCES, 1, 1);
    ::testing::internal::CaptureStderr();
    listing = c.list();
    log = ::testing::internal::GetCapturedStderr();
  }
  ASSERT_EQ(listing.found.size(), 1u);
  EXPECT_EQ(count_lines(log, "\n"), 1u) << log;
  EXPECT_EQ(log.rfind("[Recovery] ", 0), 0u) << log;
  auto st = ms::open_recovery(*c.svc, "window-1", listing.found[0], false, c.cancel);
  ASSERT_TRUE(st.ok()) << st.error().message;
  EXPECT_EQ(c.text(st->document_id), listing.found[0].document_path == a ? "a!" : "b!");
  listing = {};
  // The other draft is still there for the next start.
  auto next = c.list();
  ASSERT_EQ(next.found.size(), 1u);
  EXPECT_NE(next.found[0].document_path, fs::path(st->path.value_or("")));

  platform::ScopedFault root_fault(platform::FaultPoint::ListFolder, EIO, 0, 1);
  auto failed = ms::list_recovery(*c.svc, c.cancel);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, "io-error");
}

// Links planted in a stale session folder lead the scan nowhere, and the scan removes no
// recovery folder: each one is byte for byte as it was.
TEST(RecoveryScan, LinksInASessionFolderAreNotFollowedAndNoDraftIsRemoved) {
  Catalogue c;
  const auto a = c.dir.write("a.md", "a");
  const auto b = c.dir.write("b.md", "b");
  const fs::path session = run_killed_session(c.root, a, {{1, "!"}});
  const fs::path outside = run_killed_session(c.dir / "outside", b, {{1, "?"}});
  const fs::path outside_draft = draft_of(outside);
  const fs::path own_draft = draft_of(session);
  // A recovery folder that is a link to a draft elsewhere, and a manifest that is a link.
  fs::create_directory_symlink(outside_draft, session / "md-linked");
  fs::create_directories(session / "md-manifest-link");
  fs::create_symlink(outside_draft / "manifest.json", session / "md-manifest-link" / "manifest.json");
  // An oversized manifest.
  fs::create_directories(session / "md-big");
  std::ofstream(session / "md-big" / "manifest.json") << std::string((1 << 20) + 1, ' ');
  // A session folder that is a link to elsewhere.
  fs::create_directory_symlink(outside, c.root / (std::to_string(ended_pid()) + "-9"));
  const auto outside_before = tree(outside);
  const auto draft_before = tree(own_draft);

  auto listing = c.list();
  ASSERT_EQ(listing.found.size(), 1u);
  EXPECT_EQ(listing.found[0].document_path, a);
  EXPECT_EQ(tree(outside), outside_before);
  EXPECT_EQ(tree(own_draft), draft_before);
  for (const char* name : {"md-linked", "md-manifest-link", "md-big"}) EXPECT_TRUE(fs::exists(fs::symlink_status(session / name))) << name;
}

// A crashed session whose drafts are all handled goes at the next start: left with its lock file
// alone, or with recovery folders that record no unsaved edit. A folder that still holds a draft,
// or anything the scan does not know, stays whole, as does a live session's.
TEST(RecoveryScan, ACrashedSessionWithNothingLeftToRecoverIsRemoved) {
  Catalogue c;
  const auto a = c.dir.write("a.md", "a");
  const auto b = c.dir.write("b.md", "b");
  const fs::path drafted = run_killed_session(c.root, a, {{1, "!"}});
  const fs::path unedited = run_killed_session(c.root, b, {});
  const fs::path lock_only = c.root / (std::to_string(ended_pid()) + "-11");
  ASSERT_TRUE(settings::check_session_directory(lock_only).ok());
  const fs::path unknown = c.root / (std::to_string(ended_pid()) + "-12");
  ASSERT_TRUE(settings::check_session_directory(unknown).ok());
  std::ofstream(unknown / "notes.txt") << "mine";
  const fs::path bad_manifest = c.root / (std::to_string(ended_pid()) + "-13");
  ASSERT_TRUE(settings::check_session_directory(bad_manifest).ok());
  fs::create_directories(bad_manifest / "md-1-2-3");
  std::ofstream(bad_manifest / "md-1-2-3" / "manifest.json") << "{";
  // Alive while a running process holds its lock.
  const fs::path live = c.root / (std::to_string(::getppid()) + "-14");
  const pid_t holder = hold_session_lock(live);
  const auto unknown_before = tree(unknown);
  const auto bad_before = tree(bad_manifest);

  ::testing::internal::CaptureStderr();
  auto listing = c.list();
  (void)::testing::internal::GetCapturedStderr();
  end_process(holder);
  ASSERT_EQ(listing.found.size(), 1u);
  EXPECT_EQ(listing.found[0].document_path, a);
  EXPECT_FALSE(fs::exists(lock_only));
  EXPECT_FALSE(fs::exists(unedited));
  EXPECT_TRUE(fs::exists(draft_of(drafted) / "manifest.json"));
  EXPECT_EQ(tree(unknown), unknown_before);
  EXPECT_EQ(tree(bad_manifest), bad_before);
  EXPECT_TRUE(fs::exists(live / ".active"));
  EXPECT_TRUE(fs::exists(c.own / ".active"));
  // Handled (restored here), its folder goes at the start after.
  auto st = ms::open_recovery(*c.svc, "window-1", listing.found[0], false, c.cancel);
  ASSERT_TRUE(st.ok()) << st.error().message;
  listing = {};
  EXPECT_TRUE(c.list().found.empty());
  EXPECT_FALSE(fs::exists(drafted));
}

// Thousands of past crashes in front of a waiting draft hide it no longer: a removed folder does
// not count toward the scan's limit, and the next start finds a small folder.
TEST(RecoveryScan, RemovedSessionsDoNotCountTowardTheLimit) {
  TempDir d("kova-scan-handled");
  const fs::path root = d / "kova-sessions";
  const auto file = d.write("a.md", "a");
  const fs::path draft = run_killed_session(root, file, {{1, "b"}});
  const pid_t pid = ended_pid();
  for (int i = 0; i < 4200; ++i) {
    ASSERT_TRUE(settings::check_session_directory(root / (std::to_string(pid) + "-" + std::to_string(i))).ok());
  }
  std::atomic<bool> cancel{false};
  ::testing::internal::CaptureStderr();
  auto found = legacy_records::scan_recovery_root(root, root / "1-1", cancel);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(found.ok()) << found.error().message;
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(count_lines(log, "旧会话目录达到扫描上限，剩余资料已保留"), 0u) << log;
  size_t left = 0;
  for (auto it = fs::directory_iterator(root); it != fs::directory_iterator(); ++it) ++left;
  EXPECT_EQ(left, 1u);
  EXPECT_TRUE(fs::exists(draft));
}

}  // namespace
}  // namespace kova::test
