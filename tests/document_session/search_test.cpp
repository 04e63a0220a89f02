// Find: the chunked matcher against a plain reference scan, whole words, CR LF widening, the
// run registry (pages, supersession, eviction, expiry) and the worker queue.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "document_session/search.h"
#include "session_fixture.h"

namespace kova::test {
namespace {

namespace msr = markdown_search;

// Continues after the end of each match, so matches do not overlap: "nn" is found once in "nnn".
// The query must not be empty, or the position would never advance.
std::vector<std::pair<uint64_t, uint64_t>> reference(const std::string& text, const std::string& q) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (size_t at = text.find(q); at != std::string::npos; at = text.find(q, at + q.size())) {
    out.emplace_back(at, at + q.size());
  }
  return out;
}

struct SearchFixture : SessionFixture {
  // Returns the tree by value, so the matcher can be tested on it directly, without the registry
  // or the worker queue.
  text_document::PieceTree tree_of(const std::string& id) {
    auto cell = ms::find_document(*svc, id);
    EXPECT_TRUE(cell.ok());
    return (*cell)->doc.tree;
  }

  // Collects the ranges of a full scan and checks on the way that ordinals count up from 0 without
  // gaps. The callback returns true to keep the scan going.
  std::vector<std::pair<uint64_t, uint64_t>> all_matches(const text_document::PieceTree& tree,
                                                         const msr::SearchMatcher& m) {
    std::atomic<bool> cancel{false};
    std::vector<std::pair<uint64_t, uint64_t>> out;
    auto r = msr::visit_scan(
        tree, m, cancel,
        [&](const msr::SearchMatch& x) {
          EXPECT_EQ(x.ordinal, out.size());
          out.emplace_back(x.start, x.end);
          return true;
        },
        {});
    // The message is asked for only on failure, since a successful result holds no error.
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    return out;
  }

  msr::SearchRequest request(const std::string& id, const std::string& query, const std::string& request_id = "1") {
    auto st = ms::document_status(*svc, owner, id);
    return msr::SearchRequest{id, request_id, query, st.ok() ? st->revision : 0, false, false};
  }

  // Polls until the run is neither queued nor running. A failed status becomes the phase "gone",
  // so a run that has expired ends the wait and fails the caller's comparison with "ready".
  msr::SearchStatus wait_done(const std::string& search_id) {
    for (;;) {
      auto st = msr::search_status(*svc, owner, search_id);
      if (!st.ok()) return msr::SearchStatus{st.error(), {}, "gone", 0, 0, 0};
      if (st->phase != "queued" && st->phase != "running") return *st;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
};

TEST(SearchMatcher, ChunkBoundariesAndCheckpointsAgreeWithAPlainScan) {
  SearchFixture f;
  // Multi-byte characters and matches straddle every 64 KiB boundary somewhere.
  std::string text;
  // Mixes characters of one to four bytes. The run of up to six "n" added after each unit depends
  // on the length so far, which varies how the units fall on the chunk boundaries and gives "nn"
  // something to match.
  const std::string unit = "Grüße 中文 needle🙂 x";
  while (text.size() < 5 * msr::kSearchChunk + 1000) text += unit + std::string(text.size() % 7, 'n');
  const std::string id = f.open_text(text).document_id;
  const auto tree = f.tree_of(id);
  // The literal search jumps between occurrences of the query's rarest byte, wherever it stands.
  for (const std::string q : {"needle", "ü", "中文 n", "nn", "🙂 x", "ße 中", "x Gr", "e"}) {
    auto m = msr::build_matcher(q, true, false);
    ASSERT_TRUE(m.ok());
    const auto ref = reference(text, q);
    EXPECT_EQ(f.all_matches(tree, *m), ref) << q;
    std::atomic<bool> cancel{false};
    auto counted = msr::count_scan(tree, *m, cancel, {});
    ASSERT_TRUE(counted.ok());
    EXPECT_EQ(counted->total_matches, ref.size());
    // The text is longer than five chunks, so a scan that left out checkpoints between them would
    // show here.
    EXPECT_GE(counted->checkpoints.size(), 4u);
    // A page from any checkpoint gives the ordinals and ranges of the full scan.
    for (const auto& cp : counted->checkpoints) {
      // Starts at the checkpoint with the number of matches before it as the first ordinal, so a
      // page must continue the numbering without scanning from the beginning.
      auto page = msr::page_scan(tree, *m, cancel, cp, cp.matches_before, 3, counted->total_matches);
      ASSERT_TRUE(page.ok());
      for (const auto& x : *page) {
        // ASSERT, because the ordinal is used as an index into the reference on the next line.
        ASSERT_LT(x.ordinal, ref.size());
        EXPECT_EQ(std::make_pair(x.start, x.end), ref[x.ordinal]) << q << " from " << cp.offset;
      }
    }
  }
}

TEST(SearchMatcher, AMatchAcrossAChunkBoundaryIsFoundOnce) {
  SearchFixture f;
  // The match begins three bytes before the boundary and ends three bytes after it. Neither chunk
  // holds it whole, and an overlap between chunks must not report it twice.
  const std::string text = std::string(msr::kSearchChunk - 3, 'a') + "needle" + std::string(100, 'b');
  const auto tree = f.tree_of(f.open_text(text).document_id);
  auto m = msr::build_matcher("needle", false, false);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(f.all_matches(tree, *m), (std::vector<std::pair<uint64_t, uint64_t>>{{msr::kSearchChunk - 3, msr::kSearchChunk + 3}}));
}

TEST(SearchMatcher, WholeWordsCaseAndLineBreaks) {
  struct Case {
    std::string text, query;
    bool match_case, whole_word;
    std::vector<std::pair<uint64_t, uint64_t>> expected;
  };
  // Offsets are bytes, so "ÉTÉ" spans 0-5 with two bytes for each É. In the second row every "cat"
  // touches a letter, digit or underscore, including accented, Cyrillic and Chinese ones, so no
  // whole word is left. In the line break rows the query covers half of a CR LF pair, and the
  // range grows by one byte to take in the other half.
  const std::vector<Case> cases = {
      {"cat, cat. (cat)", "cat", true, true, {{0, 3}, {5, 8}, {11, 14}}},
      {"cats bobcat cat_ cat1 écat catя 中cat", "cat", true, true, {}},
      {"cat-cat", "cat", true, true, {{0, 3}, {4, 7}}},
      {"CAT Cat cat", "cat", false, false, {{0, 3}, {4, 7}, {8, 11}}},
      {"CAT Cat cat", "cat", true, false, {{8, 11}}},
      {"STRASSE straße", "STRASSE", false, false, {{0, 7}}},  // simple folding only
      {"ÉTÉ été", "été", false, false, {{0, 5}, {6, 11}}},
      {"a\r\nb\r\n", "a\r", true, false, {{0, 3}}},  // end widened over the LF
      {"a\r\nb", "\nb", true, false, {{1, 4}}},      // start widened over the CR
      {"abc", "", false, false, {}},
  };
  for (const auto& c : cases) {
    // A new session for each case keeps the documents and searches of one row out of the next.
    SearchFixture f;
    const auto tree = f.tree_of(f.open_text(c.text).document_id);
    auto m = msr::build_matcher(c.query, c.match_case, c.whole_word);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(f.all_matches(tree, *m), c.expected) << c.text << " / " << c.query;
  }
}

TEST(SearchMatcher, LineBreakMarksAndWordCharacters) {
  SearchFixture f;
  const auto tree = f.tree_of(f.open_text("x\r\ny").document_id);
  auto m = msr::build_matcher("x\r", true, false);
  std::atomic<bool> cancel{false};
  std::vector<msr::SearchMatch> seen;
  ASSERT_TRUE(msr::visit_scan(tree, *m, cancel, [&](const msr::SearchMatch& x) { seen.push_back(x); return true; }, {}).ok());
  ASSERT_EQ(seen.size(), 1u);
  // The query ends at the CR, but the range also covers the LF. The suffix names that extra byte,
  // so a user of the match can tell it from the text that was searched for.
  EXPECT_EQ(seen[0].line_break_suffix, "\n");
  EXPECT_EQ(seen[0].line_break_prefix, "");
  for (char32_t c : {U'é', U'ж', U'中', U'٣', U'_', U'7', U'a'}) EXPECT_TRUE(msr::is_word_char(c)) << uint32_t(c);
  // The apostrophe and the hyphen end a word, so "cat-cat" holds two whole words.
  for (char32_t c : {U'-', U'\'', U' ', U'\t', U'🙂', U'。'}) EXPECT_FALSE(msr::is_word_char(c)) << uint32_t(c);
}

TEST(SearchMatcher, CancelAndEmptyQuery) {
  SearchFixture f;
  const auto tree = f.tree_of(f.open_text(std::string(200000, 'a')).document_id);
  // Set before the scan starts, so the count has to stop with an error and not return a partial
  // result.
  std::atomic<bool> cancel{true};
  auto m = msr::build_matcher("a", true, false);
  auto r = msr::count_scan(tree, *m, cancel, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "搜索替换任务已取消");
  cancel = false;
  auto empty = msr::build_matcher("", true, false);
  int reports = 0;
  // An empty query reports progress once, with the whole length as scanned, so a progress display
  // still reaches its end.
  auto e = msr::count_scan(tree, *empty, cancel, [&](uint64_t scanned, uint64_t n) {
    ++reports;
    EXPECT_EQ(scanned, 200000u);
    EXPECT_EQ(n, 0u);
  });
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(e->checkpoints.empty());
}

TEST(SearchService, PagesHoldAtMost128AndTheDocumentChangeExpiresTheRun) {
  SearchFixture f;
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "word ";
  const std::string id = f.open_text(text).document_id;
  auto ident = msr::start_search(*f.svc, f.owner, f.request(id, "word"));
  ASSERT_TRUE(ident.ok());
  EXPECT_EQ(ident->search_id.rfind("markdown-search-", 0), 0u);
  auto done = f.wait_done(ident->search_id);
  EXPECT_EQ(done.phase, "ready");
  EXPECT_EQ(done.match_count, 1000u);
  EXPECT_EQ(done.scanned_bytes, text.size());
  struct PageCase {
    uint64_t first, count;
    size_t size;
  };
  // A count of 1000 is cut to 128 and a count of 0 is raised to 1. From match 990 ten are left,
  // and a page that starts at the total is empty but not an error.
  for (const auto& c : std::vector<PageCase>{{0, 1000, 128}, {0, 0, 1}, {990, 128, 10}, {1000, 5, 0}}) {
    // There are two places to fail: the request itself can be refused, and the page scan behind it
    // reports its own result through wait.
    auto pending = msr::read_search_page(*f.svc, f.owner, ident->search_id, c.first, c.count);
    ASSERT_TRUE(pending.ok());
    auto page = (*pending)->wait();
    ASSERT_TRUE(page.ok()) << page.error().message;
    ASSERT_EQ(page->matches.size(), c.size);
    EXPECT_EQ(page->total_matches, 1000u);
    if (c.size > 0) {
      // "word " is 5 bytes, so match n starts at 5n: the page from 990 begins at byte 4950.
      EXPECT_EQ(page->matches[0].start, c.first * 5);
    }
  }
  auto other = msr::read_search_page(*f.svc, "window-2", ident->search_id, 0, 1);
  ASSERT_FALSE(other.ok());
  // Another owner gets the same answer as for an expired run, so it does not learn that the search
  // exists.
  EXPECT_EQ(other.error().code, "search-expired");
  ASSERT_TRUE(f.edit(id, 0, 0, "x").ok());
  auto gone = msr::search_status(*f.svc, f.owner, ident->search_id);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().message, "搜索结果已经失效，请重新搜索");
}

TEST(SearchService, NewerQueriesSupersedeAndOlderOnesAreRefused) {
  SearchFixture f;
  const std::string id = f.open_text("alpha beta").document_id;
  auto a = msr::start_search(*f.svc, f.owner, f.request(id, "alpha", "5"));
  ASSERT_TRUE(a.ok());
  auto older = msr::start_search(*f.svc, f.owner, f.request(id, "beta", "4"));
  ASSERT_FALSE(older.ok());
  EXPECT_EQ(older.error().message, "搜索请求已被更新的查询取代");
  // A leading plus sign in the request id is accepted. The new run replaces the one numbered 5,
  // which then answers as expired.
  auto b = msr::start_search(*f.svc, f.owner, f.request(id, "beta", "+6"));
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(msr::search_status(*f.svc, f.owner, a->search_id).error().code, "search-expired");
  // A request id that is not a number never refuses.
  auto c = msr::start_search(*f.svc, f.owner, f.request(id, "beta", "x"));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(msr::search_status(*f.svc, f.owner, b->search_id).error().code, "search-expired");
  b = msr::start_search(*f.svc, f.owner, f.request(id, "beta", "7"));
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(f.wait_done(b->search_id).phase, "ready");
  // A request at an older revision is refused once the document moved.
  auto stale = f.request(id, "beta", "9");
  ASSERT_TRUE(f.edit(id, 0, 0, "x").ok());
  auto r = msr::start_search(*f.svc, f.owner, stale);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "revision-conflict");
}

TEST(SearchService, TheSeventeenthFinishedRunEvictsTheOldest) {
  SearchFixture f;
  std::vector<std::string> docs, runs;
  // Each run needs a document of its own: a second search on the same document would supersede the
  // first and never fill the registry.
  for (int i = 0; i < 17; ++i) docs.push_back(f.open_text("text " + std::to_string(i)).document_id);
  for (int i = 0; i < 17; ++i) {
    auto r = msr::start_search(*f.svc, f.owner, f.request(docs[i], "text"));
    ASSERT_TRUE(r.ok());
    runs.push_back(r->search_id);
    // Waiting keeps creation order equal to finishing order.
    ASSERT_EQ(f.wait_done(r->search_id).phase, "ready");
  }
  // Sixteen finished runs are kept. The seventeenth pushes out the first, and the other sixteen
  // still answer.
  EXPECT_EQ(msr::search_status(*f.svc, f.owner, runs[0]).error().code, "search-expired");
  for (int i = 1; i < 17; ++i) EXPECT_TRUE(msr::search_status(*f.svc, f.owner, runs[i]).ok()) << i;
}

TEST(SearchService, NotReadyCancelAndClosedDocuments) {
  SearchFixture f;
  const std::string id = f.open_text(std::string(4 << 20, 'a')).document_id;
  auto r = msr::start_search(*f.svc, f.owner, f.request(id, "a"));
  ASSERT_TRUE(r.ok());
  auto early = msr::read_search_page(*f.svc, f.owner, r->search_id, 0, 1);
  // The scan of 4 MiB may or may not have finished by now, so both outcomes are allowed; only the
  // error code of a refusal is fixed.
  if (!early.ok()) {
    EXPECT_EQ(early.error().code, "search-not-ready");
  }
  // The run is fetched before the cancellation, because afterwards its id no longer finds it.
  auto run = msr::find_search(*f.svc, f.owner, r->search_id);
  ASSERT_TRUE(run.ok());
  msr::cancel_search(*f.svc, f.owner, r->search_id);  // returns at once
  // The cancellation doesn't wait for the worker. This does, so the phase read below is the final
  // one.
  msr::wait_search_idle(*run);
  EXPECT_EQ(msr::search_status(*f.svc, f.owner, r->search_id).error().code, "search-expired");
  {
    // The worker writes the status too, so it is read under its mutex. The run itself says
    // "cancelled", while a lookup by id says expired.
    std::lock_guard lock((*run)->status_mutex);
    EXPECT_EQ((*run)->status.phase, "cancelled");
  }
  auto again = msr::start_search(*f.svc, f.owner, f.request(id, "zzz", "2"));
  ASSERT_TRUE(again.ok());
  // Closing the document ends its searches, whether the scan is still queued, running or finished.
  ASSERT_TRUE(ms::close_document(*f.svc, f.owner, id, true).ok());
  EXPECT_EQ(msr::search_status(*f.svc, f.owner, again->search_id).error().code, "search-expired");
  auto closed = msr::start_search(*f.svc, f.owner, msr::SearchRequest{id, "3", "a", 0, false, false});
  ASSERT_FALSE(closed.ok());
}

// A job that still holds its run when it lets the registry go last (the service went away
// meanwhile) must not wait for itself: the worker would hang and take the queue down with it.
TEST(SearchQueue, AJobThatReleasesTheRegistryLastDoesNotWaitForItself) {
  auto registry = msr::new_search_registry();
  auto run = std::make_shared<msr::SearchState>();
  run->registry = registry;
  std::mutex m;
  std::condition_variable cv;
  bool looked_up = false, service_gone = false, finished = false;
  msr::SearchJob job;
  job.search_id = "last-holder";
  // Taken before the job is queued, so the run already counts as in use when the worker picks it
  // up.
  job.hold = msr::take_job_hold(run);
  // The run is captured by value and the rest by reference, so the test must not return before the
  // job has finished.
  job.run = [&, run] {
    auto reg = run->registry.lock();
    std::unique_lock lock(m);
    looked_up = true;
    cv.notify_all();
    cv.wait(lock, [&] { return service_gone; });
    // Released first, so the registry is torn down without holding the test's mutex.
    lock.unlock();
    reg.reset();  // the last reference: the registry goes on this worker
    lock.lock();
    finished = true;
    cv.notify_all();
  };
  msr::submit_search_job(std::move(job), false);
  std::unique_lock lock(m);
  // Waits until the job has its own reference. Otherwise the reset below could drop the last one
  // on this thread, and the case would not arise.
  cv.wait(lock, [&] { return looked_up; });
  registry.reset();
  service_gone = true;
  cv.notify_all();
  // The limit turns a worker that waits for itself into a failure and not an endless test.
  EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return finished; }));
}

TEST(SearchQueue, IdleWorkersEndAndAQueuedPageRunsBeforeQueuedScans) {
  // The short timeout lets the test see the workers end. It is put back at the end, since it
  // applies to the whole queue.
  msr::set_search_idle_timeout_for_testing(std::chrono::milliseconds(50));
  std::mutex m;
  std::condition_variable cv;
  bool release_a = false, release_b = false;
  std::vector<std::string> order;
  // Holds a worker until its own flag is set. Both blockers share one condition variable, so each
  // wakes on every notify and checks its flag again.
  auto blocker = [&](bool* flag) {
    return [&, flag] {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return *flag; });
    };
  };
  auto record = [&](std::string name) {
    return [&, name] {
      std::lock_guard lock(m);
      order.push_back(name);
    };
  };
  // The two blockers occupy both workers, so the jobs submitted after them pile up in the queue.
  // The last argument puts a job ahead of the queued scans.
  msr::submit_search_job({"a", blocker(&release_a), nullptr, nullptr}, false);
  msr::submit_search_job({"b", blocker(&release_b), nullptr, nullptr}, false);
  msr::submit_search_job({"scan", record("scan"), nullptr, nullptr}, false);
  msr::submit_search_job({"page", record("page"), nullptr, nullptr}, true);
  msr::submit_search_job({"gone", record("gone"), nullptr, nullptr}, false);
  msr::remove_search_jobs("gone");
  // Removing an id that is not queued must have no effect on the other jobs.
  msr::remove_search_jobs("nothing-queued");
  EXPECT_LE(msr::live_search_workers(), 2u);
  // One worker frees up: it takes the page first, then the scan.
  {
    std::lock_guard lock(m);
    // Set under the mutex, so a blocker can't check the flag, miss the notify and then sleep on.
    release_a = true;
  }
  cv.notify_all();
  // The second blocker still holds its worker, so a single worker runs both jobs and the recorded
  // order is the order of the queue.
  for (;;) {
    {
      std::lock_guard lock(m);
      if (order.size() == 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  {
    std::lock_guard lock(m);
    release_b = true;
  }
  cv.notify_all();
  while (msr::live_search_workers() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(order, (std::vector<std::string>{"page", "scan"}));
  // All workers have ended by now, so this submission has to start a new one.
  msr::submit_search_job({"again", record("again"), nullptr, nullptr}, false);
  while (msr::live_search_workers() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Read without the lock, since no worker is alive to write to the vector.
  EXPECT_EQ(order.back(), "again");
  msr::set_search_idle_timeout_for_testing(std::chrono::seconds(30));
}

}  // namespace
}  // namespace kova::test
