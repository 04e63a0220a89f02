#include "writing_stats/scheduler.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../document_session/session_fixture.h"
#include "../text_document/text_fixture.h"
#include "stats_fixture.h"
#include "temp_dir.h"

namespace kova::writing_stats {
namespace {

namespace ms = markdown_session;
using test_support::flag;
using test_support::take;

std::shared_ptr<StatsScheduler> held() {
  auto s = std::make_shared<StatsScheduler>();
  s->hold_worker = true;
  return s;
}

StatsJob job(const std::string& owner, const std::string& doc, uint64_t number) {
  StatsJob j;
  j.owner = owner;
  j.document_id = doc;
  j.request = j.request_echo = number;
  return j;
}

std::string code_of(std::future<Answer>& f) {
  if (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return "waiting";
  auto a = f.get();
  return a ? "answered" : a.error().code;
}

std::vector<uint64_t> queued(StatsScheduler& s) {
  std::vector<uint64_t> out;
  for (const auto& j : s.queue) out.push_back(j.request);
  return out;
}

TEST(StatsQueue, SupersessionAndOverflow) {
  {  // a request behind a queued greater number is refused at once; the queued one stays
    auto s = held();
    auto later = take(queue_job(s, job("h", "d", 5)));
    auto early = queue_job(s, job("h", "d", 4));
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(early.error().code, "stats-cancelled");
    EXPECT_EQ(code_of(later), "waiting");
    EXPECT_EQ(queued(*s), (std::vector<uint64_t>{5}));
  }
  {  // two quick requests leave the second
    auto s = held();
    auto first = take(queue_job(s, job("h", "d", 1)));
    auto second = take(queue_job(s, job("h", "d", 2)));
    EXPECT_EQ(code_of(first), "stats-cancelled");
    EXPECT_EQ(code_of(second), "waiting");
    EXPECT_EQ(queued(*s), (std::vector<uint64_t>{2}));
  }
  {  // two hosts, or two documents of one host, do not supersede each other
    auto s = held();
    auto a = take(queue_job(s, job("h1", "d", 3)));
    auto b = take(queue_job(s, job("h2", "d", 1)));
    auto c = take(queue_job(s, job("h1", "e", 1)));
    EXPECT_EQ(queued(*s), (std::vector<uint64_t>{3, 1, 1}));
    EXPECT_EQ(code_of(a), "waiting");
  }
  {  // the 65th job pushes out the oldest with stats-busy and stays
    auto s = held();
    std::vector<std::future<Answer>> f;
    for (int i = 0; i < 65; ++i) f.push_back(take(queue_job(s, job("h", "d" + std::to_string(i), 1))));
    EXPECT_EQ(code_of(f[0]), "stats-busy");
    EXPECT_EQ(code_of(f[1]), "waiting");
    EXPECT_EQ(code_of(f[64]), "waiting");
    EXPECT_EQ(s->queue.size(), 64u);
    EXPECT_EQ(s->queue.back().document_id, "d64");
  }
}

TEST(StatsQueue, RunningJobs) {
  struct Case {
    const char* name;
    uint64_t running_number;
    bool running_cancelled;
    uint64_t new_number;
    bool refused;
    bool running_cancel_after;
  };
  const std::vector<Case> cases{
      {"newer running job refuses an older request", 9, false, 4, true, false},
      {"a cancelled newer running job does not", 9, true, 4, false, true},
      {"an older running job is cancelled", 2, false, 4, false, true},
  };
  for (const auto& c : cases) {
    auto s = held();
    auto cancel = flag();
    cancel->store(c.running_cancelled);
    s->running = RunningJob{"h", "d", cancel, c.running_number};
    auto r = queue_job(s, job("h", "d", c.new_number));
    EXPECT_EQ(!r.ok(), c.refused) << c.name;
    EXPECT_EQ(cancel->load(), c.running_cancel_after) << c.name;
  }
}

TEST(StatsQueue, CancelForDocumentSparesGreaterNumbers) {
  auto s = held();
  std::vector<std::future<Answer>> f;
  f.push_back(take(queue_job(s, job("h", "a", 1))));
  f.push_back(take(queue_job(s, job("h", "b", 2))));
  f.push_back(take(queue_job(s, job("h", "c", 3))));
  f.push_back(take(queue_job(s, job("other", "a", 1))));
  struct Run {
    uint64_t number;
    bool cancelled;
  };
  for (Run run : {Run{2, true}, Run{3, false}}) {
    auto cancel = flag();
    s->running = RunningJob{"h", "z", cancel, run.number};
    cancel_for_document(*s, "h", 2);
    EXPECT_EQ(cancel->load(), run.cancelled) << run.number;
  }
  EXPECT_EQ(code_of(f[0]), "stats-cancelled");
  EXPECT_EQ(code_of(f[1]), "stats-cancelled");
  EXPECT_EQ(code_of(f[2]), "waiting");
  EXPECT_EQ(code_of(f[3]), "waiting");
  cancel_for_document(*s, "h", std::nullopt);
  EXPECT_EQ(code_of(f[2]), "stats-cancelled");
}

TEST(StatsQueue, CancelForSessionAndForgetTapes) {
  test::TempDir dir{"kova-tapes"};
  auto s = held();
  std::vector<std::filesystem::path> folders;
  for (const char* doc : {"a", "b", "a2", "c"}) {
    auto t = std::make_shared<StatsTape>();
    t->document_id = std::string(doc) == "a2" ? "a" : doc;
    folders.push_back(dir / doc);
    std::filesystem::create_directories(folders.back());
    t->folder = std::make_shared<StatsJobFolder>(folders.back());
    s->tape_cache.push_back(t);
  }
  auto f = take(queue_job(s, job("h", "a", 1)));
  auto g = take(queue_job(s, job("h", "b", 1)));
  cancel_for_session(*s, "a", false);
  EXPECT_EQ(code_of(f), "stats-cancelled");
  EXPECT_EQ(code_of(g), "waiting");
  EXPECT_EQ(s->tape_cache.size(), 4u);
  cancel_for_session(*s, "a", true);
  ASSERT_EQ(s->tape_cache.size(), 2u);
  EXPECT_EQ(s->tape_cache[0]->document_id, "b");
  EXPECT_EQ(s->tape_cache[1]->document_id, "c");
  EXPECT_FALSE(std::filesystem::exists(folders[0]));
  EXPECT_FALSE(std::filesystem::exists(folders[2]));
  EXPECT_TRUE(std::filesystem::exists(folders[1]));
}

// Requests through a session whose service owns a scheduler.
struct StatsSession : test::SessionFixture {
  std::shared_ptr<StatsScheduler> scheduler = attach_scheduler(*svc);
  uint64_t number = 0;

  Answer ask(const ms::DocumentStatus& st, std::optional<Range> sel = std::nullopt) {
    auto now = ms::document_status(*svc, owner, st.document_id);
    return request(*svc, owner, st.document_id, now->revision, ++number, sel, flag());
  }
};

std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "word ";
  return out;
}

TEST(StatsJobs, DocumentCounts) {
  struct Case {
    const char* name;
    std::string text;
    TextCounts counts;
  };
  const std::vector<Case> cases{
      {"empty", "", {0, 0, 0, 1, 0, 1}},
      {"breaks", "a\r\nb\rc\nd", {8, 4, 4, 4, 0, 1}},
      {"astral character is two units", "\xF0\x9F\x98\x80", {2, 0, 1, 1, 0, 1}},
      {"280 words read 1 minute", words(280), {1400, 280, 1120, 1, 0, 1}},
      {"281 words read 2 minutes", words(281), {1405, 281, 1124, 1, 0, 2}},
      {"headings", "# A\n\nB\n---\n", {11, 2, 2, 5, 2, 1}},
  };
  StatsSession f;
  for (const auto& c : cases) {
    auto st = f.open_text(c.text);
    auto r = f.ask(st);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message;
    EXPECT_EQ(r->document, c.counts) << c.name;
    EXPECT_FALSE(r->cache_hit) << c.name;
    EXPECT_EQ(r->window_budget, 8388608u);
  }
}

// The counting rules as a job applies them to a revision and to a selection of it.
TEST(StatsJobs, CountsARevisionAndASelection) {
  struct Case {
    const char* text;
    uint64_t chars, words, visible, lines;
  } cases[] = {
      {"", 0, 0, 0, 1},
      {"hello world", 11, 2, 10, 1},
      {"a\r\nb\rc\n", 7, 3, 3, 4},
      {"中文字", 3, 3, 3, 1},
      {"\xF0\x9F\x98\x80 x", 4, 1, 2, 1},
      {"don't-stop", 10, 1, 10, 1},
  };
  StatsSession f;
  for (const auto& c : cases) {
    auto n = take(f.ask(f.open_text(c.text)));
    EXPECT_EQ(n.document.chars, c.chars) << c.text;
    EXPECT_EQ(n.document.words, c.words) << c.text;
    EXPECT_EQ(n.document.visible_chars, c.visible) << c.text;
    EXPECT_EQ(n.document.lines, c.lines) << c.text;
    EXPECT_EQ(n.document.reading_minutes, 1u) << c.text;
    EXPECT_FALSE(n.selection_counts);
  }
  std::string many;
  for (int i = 0; i < 281; ++i) many += "w ";
  EXPECT_EQ(take(f.ask(f.open_text(many))).document.reading_minutes, 2u);

  const auto st = f.open_text("one two\r\nthree");
  auto sel = take(f.ask(st, Range{5, 10}));
  ASSERT_TRUE(sel.selection_counts);
  EXPECT_EQ(sel.selection_counts->words, 2u);  // "two" and the touched "three"
  EXPECT_EQ(sel.selection_counts->visible_chars, 3u);
  EXPECT_EQ(sel.selection_counts->chars, 5u);
  EXPECT_EQ(sel.selection_counts->lines, 2u);
  EXPECT_FALSE(take(f.ask(st, Range{3, 3})).selection_counts);
}

TEST(StatsJobs, CacheHitAndSelections) {
  StatsSession f;
  const std::string text = "# Title\n\nOne two three.\n\nFour five.\n";
  auto st = f.open_text(text);
  auto first = take(f.ask(st));
  auto again = take(f.ask(st));
  EXPECT_TRUE(again.cache_hit);
  EXPECT_EQ(again.copied_blocks, 0u);
  EXPECT_EQ(again.document, first.document);
  EXPECT_EQ(again.tape_size, first.tape_size);
  EXPECT_GT(first.tape_size, 0u);
  struct Case {
    Range sel;
    std::optional<TextCounts> counts;
  };
  const uint64_t n = text.size();
  const std::vector<Case> cases{
      {{0, n}, first.document},
      {{0, n + 50}, first.document},
      {{n, 0}, first.document},  // either order
      {{9, 23}, TextCounts{14, 3, 12, 1, 0, 1}},
      {{11, 16}, TextCounts{5, 2, 4, 1, 0, 1}},  // "e two" touches both words
      {{5, 5}, std::nullopt},
      {{n + 3, n + 9}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = take(f.ask(st, c.sel));
    EXPECT_EQ(r.selection_counts, c.counts) << c.sel.first << ":" << c.sel.second;
  }
}

TEST(StatsJobs, EditsReplaceTheTapeAndForgettingRemovesFolders) {
  StatsSession f;
  auto st = f.open_text("alpha beta\n");
  auto before = take(f.ask(st));
  ASSERT_TRUE(f.edit(st.document_id, 5, 5, " gamma").ok());
  auto after = take(f.ask(st));
  EXPECT_EQ(after.document.words, 3u);
  EXPECT_EQ(after.document.chars, before.document.chars + 6);
  const auto stats = f.folder(st.document_id) / "writing-stats";
  // The older tape left the cache with the newer one; its folder stays as the document's spare.
  EXPECT_EQ(test::names_in(stats).size(), 2u);
  {
    std::lock_guard lock(f.scheduler->mutex);
    EXPECT_EQ(f.scheduler->spare_folders.count(st.document_id), 1u);
  }
  {
    std::lock_guard lock(f.scheduler->mutex);
    EXPECT_EQ(f.scheduler->tape_cache.size(), 1u);
  }
  ASSERT_TRUE(ms::close_document(*f.svc, f.owner, st.document_id, true).ok());
  {
    std::lock_guard lock(f.scheduler->mutex);
    EXPECT_TRUE(f.scheduler->tape_cache.empty());
  }
  EXPECT_TRUE(!std::filesystem::exists(stats) || test::names_in(stats).empty());
}

TEST(StatsJobs, CacheBounds) {
  test::TempDir dir{"kova-cache"};
  test::TextFixture text("some words here\n");
  StatsScheduler s;
  s.tape_limit = 3;
  auto run = [&](const std::string& doc) {
    StatsJob j = job("h", doc, 1);
    j.snapshot = text.tree;
    j.recovery_folder = dir / doc;
    return compute_job(s, j);
  };
  for (const char* doc : {"a", "b", "c", "d"}) ASSERT_TRUE(run(doc).ok());
  ASSERT_EQ(s.tape_cache.size(), 3u);
  EXPECT_EQ(s.tape_cache.front()->document_id, "b");  // the oldest went
  EXPECT_TRUE(test::names_in(dir / "a" / "writing-stats").empty());
  ASSERT_TRUE(run("b").ok());  // a hit makes b the newest
  EXPECT_EQ(s.tape_cache.back()->document_id, "b");
  s.tape_bytes_limit = 10;  // every tape is larger now
  auto big = run("e");
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big->document.words, 3u);
  EXPECT_EQ(s.tape_cache.size(), 3u);
  EXPECT_EQ(s.tape_cache.back()->document_id, "b");  // answered, not cached
  EXPECT_EQ(s.kept_tapes.count("e"), 1u);
}

// A tape over the cache's byte budget stays on disk as its document's only kept tape: it answers
// the same revision and lends its blocks to the next one, a newer tape of any size replaces it,
// and it goes when the document's tapes are forgotten.
TEST(StatsJobs, ATapeOverTheBudgetIsKeptOncePerDocument) {
  StatsSession f;
  f.scheduler->tape_bytes_limit = 10;
  std::string text;
  for (int i = 0; i < 12; ++i) text += "Paragraph " + std::to_string(i) + " has " + words(6) + "\n\n";
  auto st = f.open_text(text);
  auto other = f.open_text("# Other\n\n" + words(3) + "\n");
  const auto stats = f.folder(st.document_id) / "writing-stats";
  auto kept = [&](const std::string& doc) -> std::optional<uint64_t> {
    std::lock_guard lock(f.scheduler->mutex);
    auto k = f.scheduler->kept_tapes.find(doc);
    if (k == f.scheduler->kept_tapes.end()) return std::nullopt;
    return k->second->revision;
  };
  auto first = take(f.ask(st));
  EXPECT_EQ(first.document.words, 12u * 9);
  EXPECT_EQ(kept(st.document_id), st.revision);
  EXPECT_EQ(test::names_in(stats).size(), 2u);  // the tape and the spare reserved beside it
  auto again = take(f.ask(st));
  EXPECT_TRUE(again.cache_hit);
  EXPECT_EQ(again.document, first.document);
  take(f.ask(other));  // one per document: the other's does not push this one out
  EXPECT_TRUE(kept(other.document_id).has_value());
  ASSERT_TRUE(f.edit(st.document_id, 0, 0, "Now ").ok());  // an edit forgets no tape
  EXPECT_TRUE(kept(st.document_id).has_value());
  auto edited = take(f.ask(st));
  EXPECT_FALSE(edited.cache_hit);
  EXPECT_GE(edited.copied_blocks, 11u);  // every paragraph but the edited one
  EXPECT_EQ(edited.document.words, first.document.words + 1);
  const uint64_t revision = ms::document_status(*f.svc, f.owner, st.document_id)->revision;
  EXPECT_EQ(kept(st.document_id), revision);
  EXPECT_EQ(test::names_in(stats).size(), 2u);  // the newer tape replaced the older, now the spare
  {
    std::lock_guard lock(f.scheduler->mutex);
    EXPECT_TRUE(f.scheduler->tape_cache.empty());
    f.scheduler->tape_bytes_limit = kTapeBytesLimit;
  }
  ASSERT_TRUE(f.edit(st.document_id, 0, 0, "So ").ok());
  take(f.ask(st));  // a tape the cache takes replaces the kept one too
  {
    std::lock_guard lock(f.scheduler->mutex);
    EXPECT_EQ(f.scheduler->kept_tapes.count(st.document_id), 0u);
    ASSERT_EQ(f.scheduler->tape_cache.size(), 1u);
    f.scheduler->tape_bytes_limit = 10;
  }
  EXPECT_EQ(test::names_in(stats).size(), 2u);  // the tape and one spare, the older spare written over
  ASSERT_TRUE(ms::close_document(*f.svc, f.owner, other.document_id, true).ok());
  EXPECT_FALSE(kept(other.document_id).has_value());
  const auto other_stats = f.folder(other.document_id) / "writing-stats";
  EXPECT_TRUE(!std::filesystem::exists(other_stats) || test::names_in(other_stats).empty());
}

// Every file of a folder, by name.
std::map<std::string, std::string> files_in(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& name : test::names_in(dir)) {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    out[name] = bytes.str();
  }
  return out;
}

std::shared_ptr<const StatsTape> cached_tape(StatsScheduler& s, const std::string& doc) {
  std::lock_guard lock(s.mutex);
  for (const auto& t : s.tape_cache)
    if (t->document_id == doc) return t;
  auto k = s.kept_tapes.find(doc);
  return k == s.kept_tapes.end() ? nullptr : k->second;
}

uint64_t inode_of(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

uint64_t size_of(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

struct Edit {
  uint64_t from, to;
  std::string text;
};

// Paragraphs of plain words, one of them behind a comment (a tape with removed spans) or not.
std::string paragraphs(int n, bool with_comment) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += "Paragraph " + std::to_string(i) + " holds *some* " + words(8) + "and [a link](https://x.org).\n\n";
    if (with_comment && i == n / 3) out += "<!-- a note the count leaves out -->\n\n";
  }
  return out;
}

// A tape written over the files of the document's replaced tape is the tape the same counts write
// into new files: the same bytes in every file, whether the spare was longer or shorter than the
// new tape, with spans merged or as they came.
TEST(StatsJobs, ATapeWrittenOverASpareFolderIsTheTapeOfNewFiles) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Edit> edits;  // each followed by a count
  };
  const std::string plain = paragraphs(300, false), noted = paragraphs(300, true);
  const uint64_t mid = plain.find(' ', plain.size() / 2);
  const uint64_t late = noted.find(' ', noted.size() * 3 / 4);
  const std::vector<Case> cases{
      {"letters typed in one word", plain, {{mid, mid, "x"}, {mid + 1, mid + 1, "y"}, {mid + 2, mid + 2, "z"}}},
      {"a first re-count shorter than its reserved files", plain, {{100, plain.size() - 100, ""}, {50, 50, "q"}}},
      {"a tape shorter than its spare", plain, {{mid, mid, "x"}, {100, plain.size() - 100, ""}, {50, 50, "q"}}},
      {"a tape longer than its spare", plain, {{mid, mid, "x"}, {mid, mid, paragraphs(200, false)}, {mid, mid, "y"}}},
      {"merged spans", noted, {{late, late, "x"}, {late + 1, late + 1, "y"}, {40, 40, "w"}}},
      {"merged spans, then none", noted, {{late, late, "x"}, {0, noted.size() / 2, ""}, {10, 10, "v"}}},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> tapes[2];
    std::vector<TextCounts> counts[2];
    for (int keep = 0; keep < 2; ++keep) {
      StatsSession f;
      f.scheduler->keep_spares = keep == 1;
      auto st = f.open_text(c.text);
      counts[keep].push_back(take(f.ask(st)).document);
      std::vector<uint64_t> bodies{inode_of(cached_tape(*f.scheduler, st.document_id)->folder->path / "body")};
      // Once answered, a first count's worker fills a spare folder with copies of the tape's
      // blocks, body, spans and lookup table for the next count to write over; it ends after that.
      for (int i = 0; i < 500 && f.scheduler->alive.load() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      uint64_t structure = 0, reserved_body = 0;
      const auto first_tape = cached_tape(*f.scheduler, st.document_id)->folder->path;
      {
        std::lock_guard lock(f.scheduler->mutex);
        auto k = f.scheduler->spare_folders.find(st.document_id);
        EXPECT_EQ(k != f.scheduler->spare_folders.end(), keep == 1) << c.name;
        if (k != f.scheduler->spare_folders.end()) {
          structure = inode_of(k->second->path / "blocks");
          reserved_body = inode_of(k->second->path / "body");
          const auto spare = files_in(k->second->path), tape = files_in(first_tape);
          for (const char* name : {"blocks", "body", "spans", "lookup"}) {
            ASSERT_TRUE(spare.count(name) && tape.count(name)) << c.name << ": " << name;
            EXPECT_TRUE(spare.at(name) == tape.at(name)) << c.name << ": " << name;
          }
        }
      }
      for (const auto& e : c.edits) {
        ASSERT_TRUE(f.edit(st.document_id, e.from, e.to, e.text).ok()) << c.name;
        counts[keep].push_back(take(f.ask(st)).document);
        bodies.push_back(inode_of(cached_tape(*f.scheduler, st.document_id)->folder->path / "body"));
        if (keep == 1 && bodies.size() == 2) {
          EXPECT_EQ(inode_of(cached_tape(*f.scheduler, st.document_id)->folder->path / "blocks"), structure) << c.name;
          EXPECT_EQ(bodies[1], reserved_body) << c.name;
        }
      }
      const auto tape = cached_tape(*f.scheduler, st.document_id);
      ASSERT_TRUE(tape) << c.name;
      tapes[keep] = files_in(tape->folder->path);
      // From the third count on, each tape was written over the files of the one two before it.
      if (keep == 1)
        for (size_t k = 2; k < bodies.size(); ++k) EXPECT_EQ(bodies[k], bodies[k - 2]) << c.name << ", count " << k;
    }
    EXPECT_EQ(counts[1], counts[0]) << c.name;
    ASSERT_EQ(tapes[1].size(), tapes[0].size()) << c.name;
    for (const auto& [name, bytes] : tapes[0]) EXPECT_TRUE(tapes[1][name] == bytes) << c.name << ": " << name;
  }
}

// Waits for a first count's worker to fill its spare and end.
void await_fill(StatsSession& f) {
  for (int i = 0; i < 500 && f.scheduler->alive.load() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A re-count written over a first count's spare, which leaves the bytes that spare already holds
// of the tape in place, is the re-count written into new files, wherever the edit falls.
TEST(StatsJobs, ARecountOverAFilledSpareIsTheRecountOfNewFiles) {
  struct Case {
    const char* name;
    std::string text;
    uint64_t at;
    bool body_kept, spans_kept;  // some of the body, of the spans found in place
  };
  // Links and comments leave removed spans, so the spans are merged; bare words leave none.
  std::string bare;
  for (int i = 0; i < 300; ++i) bare += "Paragraph " + std::to_string(i) + " holds " + words(8) + "\n\n";
  const std::string linked = paragraphs(300, false), noted = paragraphs(300, true);
  const std::vector<Case> cases{
      {"typed at the start", linked, 0, false, false},
      {"typed in the middle", linked, linked.find(' ', linked.size() / 2), true, true},
      {"typed near the end", linked, linked.size() - 3, true, true},
      {"typed in the middle, a comment before", noted, noted.find(' ', noted.size() / 2), true, true},
      {"typed in the middle, spans as they came", bare, bare.find(' ', bare.size() / 2), true, false},
      {"typed near the end, spans as they came", bare, bare.size() - 3, true, false},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> tapes[2];
    TextCounts counts[2];
    for (int keep = 0; keep < 2; ++keep) {
      StatsSession f;
      f.scheduler->keep_spares = keep == 1;
      auto st = f.open_text(c.text);
      take(f.ask(st));
      await_fill(f);
      ASSERT_TRUE(f.edit(st.document_id, c.at, c.at, "x").ok()) << c.name;
      counts[keep] = take(f.ask(st)).document;
      const auto tape = cached_tape(*f.scheduler, st.document_id);
      ASSERT_TRUE(tape) << c.name;
      tapes[keep] = files_in(tape->folder->path);
      if (keep == 1) {
        EXPECT_EQ(tape->body_kept > 0, c.body_kept) << c.name;
        EXPECT_EQ(tape->spans_kept > 0, c.spans_kept) << c.name;
      } else {
        EXPECT_EQ(tape->body_kept + tape->spans_kept, 0u) << c.name;
      }
    }
    EXPECT_EQ(counts[1], counts[0]) << c.name;
    ASSERT_EQ(tapes[1].size(), tapes[0].size()) << c.name;
    for (const auto& [name, bytes] : tapes[0]) EXPECT_TRUE(tapes[1][name] == bytes) << c.name << ": " << name;
  }
}

// A spare whose record no longer tells what its files hold is written over in full: a copy
// changed since its fill, or a record naming another tape, keeps nothing.
TEST(StatsJobs, ARecountOverAStaleSpareWritesEveryByte) {
  enum class Stale { BodyRewritten, SpansCutAndRegrown, AnotherTape };
  struct Case {
    const char* name;
    Stale how;
  };
  const std::vector<Case> cases{{"the spare's body written over", Stale::BodyRewritten},
                                {"the spare's spans cut and grown back", Stale::SpansCutAndRegrown},
                                {"the record naming another tape", Stale::AnotherTape}};
  const std::string noted = paragraphs(300, true);
  const uint64_t at = noted.size() - 3;
  std::map<std::string, std::string> fresh;
  {
    StatsSession f;
    f.scheduler->keep_spares = false;
    auto st = f.open_text(noted);
    take(f.ask(st));
    ASSERT_TRUE(f.edit(st.document_id, at, at, "x").ok());
    take(f.ask(st));
    fresh = files_in(cached_tape(*f.scheduler, st.document_id)->folder->path);
  }
  for (const auto& c : cases) {
    StatsSession f;
    auto st = f.open_text(noted);
    take(f.ask(st));
    await_fill(f);
    // Past the coarse clock's tick, so that a change shows in the files' times.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    {
      std::lock_guard lock(f.scheduler->mutex);
      auto k = f.scheduler->spare_folders.find(st.document_id);
      ASSERT_NE(k, f.scheduler->spare_folders.end()) << c.name;
      const auto& dir = k->second->path;
      if (c.how == Stale::BodyRewritten) {
        const std::string other(static_cast<size_t>(size_of(dir / "body")), 'z');
        std::fstream out(dir / "body", std::ios::in | std::ios::out | std::ios::binary);
        out.write(other.data(), static_cast<std::streamsize>(other.size()));
      } else if (c.how == Stale::SpansCutAndRegrown) {
        const auto size = static_cast<off_t>(size_of(dir / "spans"));
        ASSERT_EQ(::truncate((dir / "spans").c_str(), 0), 0) << c.name;
        ASSERT_EQ(::truncate((dir / "spans").c_str(), size), 0) << c.name;
      } else {
        k->second->copy_of = std::make_shared<const StatsTape>();
      }
    }
    ASSERT_TRUE(f.edit(st.document_id, at, at, "x").ok()) << c.name;
    take(f.ask(st));
    const auto tape = cached_tape(*f.scheduler, st.document_id);
    ASSERT_TRUE(tape) << c.name;
    if (c.how != Stale::SpansCutAndRegrown) EXPECT_EQ(tape->body_kept, 0u) << c.name;
    if (c.how != Stale::BodyRewritten) EXPECT_EQ(tape->spans_kept, 0u) << c.name;
    const auto files = files_in(tape->folder->path);
    ASSERT_EQ(files.size(), fresh.size()) << c.name;
    for (const auto& [name, bytes] : fresh) EXPECT_TRUE(files.at(name) == bytes) << c.name << ": " << name;
  }
}

// A failure after the spare's files were taken leaves the tape it would replace as it was: still
// cached, its files untouched, and the next count starts from it. A spare something still holds
// is not written over.
TEST(StatsJobs, AFailedCountOverASpareLeavesThePreviousTapeWhole) {
  enum class Failure { WriteMidway, Cancelled, SpareStillHeld };
  const std::vector<std::pair<const char*, Failure>> cases{{"a write failing midway", Failure::WriteMidway},
                                                           {"a cancelled count", Failure::Cancelled},
                                                           {"a spare still held", Failure::SpareStillHeld}};
  const std::string text = paragraphs(1000, false);
  const uint64_t mid = text.find(' ', text.size() / 2), early = text.find(' ', 30);
  for (const auto& [name, failure] : cases) {
    StatsSession f;
    auto st = f.open_text(text);
    take(f.ask(st));
    const auto first = cached_tape(*f.scheduler, st.document_id);
    const auto first_files = files_in(first->folder->path);
    std::shared_ptr<const StatsTape> held_first = failure == Failure::SpareStillHeld ? first : nullptr;
    ASSERT_TRUE(f.edit(st.document_id, mid, mid, "x").ok());
    take(f.ask(st));
    const auto previous = cached_tape(*f.scheduler, st.document_id);
    const auto previous_files = files_in(previous->folder->path);
    ASSERT_GT(previous_files.at("body").size(), 65536u) << name;
    // Near the start: from there on every record and span of the new tape differs from this one.
    ASSERT_TRUE(f.edit(st.document_id, early, early, "y").ok());
    if (failure != Failure::SpareStillHeld) {
      StatsJob j = job(f.owner, st.document_id, 99);
      {
        auto access = ms::access_document(*f.svc, f.owner, st.document_id);
        ASSERT_TRUE(access.ok());
        j.snapshot = access->doc().tree;
        j.revision = access->doc().manifest.revision;
        j.recovery_folder = access->doc().folder;
      }
      std::optional<Answer> a;
      if (failure == Failure::Cancelled) {
        j.cancel->store(true);
        a = compute_job(*f.scheduler, j);
      } else {
        // Writes past 64 KiB fail: the spare's first 64 KiB are written over, then the scan stops.
        rlimit before{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit low = before;
        low.rlim_cur = 65536;
        auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
        a = compute_job(*f.scheduler, j);
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, old_handler);
      }
      ASSERT_FALSE(a->ok()) << name;
      EXPECT_EQ(a->error().code, failure == Failure::Cancelled ? "stats-cancelled" : "io-error") << name;
    }
    EXPECT_EQ(cached_tape(*f.scheduler, st.document_id), previous) << name;
    EXPECT_TRUE(files_in(previous->folder->path) == previous_files) << name;
    auto next = take(f.ask(st));
    if (held_first) EXPECT_TRUE(files_in(first->folder->path) == first_files) << name;
    EXPECT_GT(next.copied_blocks, 0u) << name;  // counted from the previous tape
    StatsSession fresh;
    auto again = fresh.open_text(text.substr(0, early) + "y" + text.substr(early, mid - early) + "x" + text.substr(mid));
    EXPECT_EQ(next.document, take(fresh.ask(again)).document) << name;
  }
}

TEST(StatsJobs, CancelledJobMakesNoFolder) {
  test::TempDir dir{"kova-cancel"};
  test::TextFixture text("x y\n");
  StatsScheduler s;
  StatsJob j = job("h", "d", 1);
  j.snapshot = text.tree;
  j.recovery_folder = dir.path();
  j.cancel->store(true);
  auto f = j.answer->get_future();
  s.queue.push_back(std::move(j));
  s.worker_started = true;
  run_job(std::shared_ptr<StatsScheduler>(&s, [](StatsScheduler*) {}));
  EXPECT_EQ(f.get().error().code, "stats-cancelled");
  EXPECT_FALSE(std::filesystem::exists(dir / "writing-stats"));
  EXPECT_FALSE(s.worker_started);
}

// Many requesters, few documents, random cancels: every request ends, one worker at most.
TEST(StatsJobs, ConcurrentRequestsAreEachAnsweredOnce) {
  StatsSession f;
  std::vector<ms::DocumentStatus> docs;
  for (int i = 0; i < 4; ++i) docs.push_back(f.open_text("# Doc\n\n" + words(20 + i) + "\n"));
  std::atomic<int> answered{0}, results{0};
  std::atomic<uint64_t> numbers{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      for (int i = 0; i < 125; ++i) {
        const auto& d = docs[rng() % docs.size()];
        const std::string owner_doc = d.document_id;
        if (rng() % 5 == 0) cancel_for_session(*f.scheduler, owner_doc, rng() % 2 == 0);
        if (rng() % 7 == 0) cancel_for_document(*f.svc, f.owner, numbers.load());
        auto cancel = flag();
        if (rng() % 9 == 0) cancel->store(true);
        auto r = request(*f.svc, f.owner, owner_doc, d.revision, ++numbers, std::nullopt, cancel);
        ++answered;
        if (r) {
          ++results;
          EXPECT_EQ(r->document.words, 21u + static_cast<uint64_t>(&d - docs.data()));
        } else {
          const auto& code = r.error().code;
          EXPECT_TRUE(code == "stats-cancelled" || code == "stats-busy") << code;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(answered.load(), 1000);
  EXPECT_GT(results.load(), 0);
  EXPECT_LE(f.scheduler->most_alive.load(), 1);
  for (const auto& d : docs) cancel_for_session(*f.scheduler, d.document_id, true);
  // A worker may still hold the last tape it built; it lets go when it ends.
  for (int i = 0; i < 500 && f.scheduler->alive.load() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (const auto& d : docs) {
    const auto stats = f.folder(d.document_id) / "writing-stats";
    EXPECT_TRUE(!std::filesystem::exists(stats) || test::names_in(stats).empty()) << d.document_id;
  }
}

TEST(StatsJobs, ServiceDestructionJoinsTheWorker) {
  auto f = std::make_unique<StatsSession>();
  auto st = f->open_text(words(50));
  ASSERT_TRUE(f->ask(st).ok());
  auto scheduler = f->scheduler;
  f->svc.reset();
  EXPECT_EQ(scheduler->alive.load(), 0);
  EXPECT_TRUE(scheduler->stopped);
  EXPECT_TRUE(scheduler->tape_cache.empty());
  auto late = queue_job(scheduler, job("h", "d", 1));
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().code, "stats-cancelled");
}

}  // namespace
}  // namespace kova::writing_stats
