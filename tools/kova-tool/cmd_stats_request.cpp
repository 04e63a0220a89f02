// kova-tool stats FILE [--selection A:B] [--edit AT:DEL:TEXT]... [--pause MS] [--check] [--body]
// [--keep-tape DIR]: the writing statistics of FILE through a session with a temporary recovery
// folder, one JSON line per request. Each --edit (byte offset, bytes deleted, text inserted) is
// committed and the counts asked again, MS milliseconds after the last answer with --pause (as
// the document host asks for a lone change's counts only after a delay); --check recounts every revision from scratch and exits 1
// on a difference; --body adds after each request's counts one line per block with its kind and
// body text; --keep-tape copies the last tape's folder to DIR.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "document_session/ids.h"
#include "tool.h"
#include "tool_session.h"
#include "writing_stats/scheduler.h"
#include "writing_stats/tape.h"
#include "writing_stats/writing_stats.h"

namespace {

namespace ws = kova::writing_stats;
namespace ms = kova::markdown_session;
using kova::text_document::SessionError;

// Replays a list of edits on a document and reports its statistics after each. run opens the file
// in a ToolSession, attaches a scheduler, and asks for counts once for the untouched text and once
// after each committed edit, so the edits form one growing history. The revision returned by a
// commit is the base of the next commit and the one the request names. The scheduler's cached
// tapes serve print_body and --keep-tape through last_tape, while from_scratch counts with a
// scheduler of its own to check the results.
struct Edit {
  uint64_t at = 0, del = 0;
  std::string text;
};

// Used for the document, the selection and the recount alike, so their lines can be compared field
// by field.
nlohmann::ordered_json counts_json(const ws::TextCounts& c) {
  return {{"chars", c.chars},     {"words", c.words},       {"visibleChars", c.visible_chars},
          {"lines", c.lines},     {"headings", c.headings}, {"readingMinutes", c.reading_minutes}};
}

// The same revision counted by a scheduler with an empty cache.
kova::text_document::Result<ws::WritingStatsResult> from_scratch(ms::MarkdownSessionService& svc, std::string_view owner,
                                                              const std::string& id, std::optional<ws::Range> sel,
                                                              const std::filesystem::path& folder) {
  // Made anew on each call, so no tape from an earlier revision can be reused and the result is
  // independent of the session's scheduler.
  ws::StatsScheduler fresh;
  ws::StatsJob job;
  {
    // Snapshot and revision are read under the same access, so they belong together. The inner
    // block ends the access before the counting starts.
    auto access = ms::access_document(svc, owner, id);
    if (!access) return std::move(access).error();
    job.snapshot = access->doc().tree;
    job.revision = access->doc().manifest.revision;
  }
  job.document_id = id;
  job.recovery_folder = folder;
  // This job is built by hand instead of through ws::request, so a backward selection is put in
  // order here: 9:4 becomes 4:9.
  if (sel && sel->first > sel->second) sel = ws::Range{sel->second, sel->first};
  job.selection = sel;
  return ws::compute_job(fresh, job);
}

// The document's cached tape, newest last.
std::shared_ptr<const ws::StatsTape> last_tape(ws::StatsScheduler& s, const std::string& id) {
  std::shared_ptr<const ws::StatsTape> last;
  // Held over both lookups, since the cache and the kept tapes belong to the scheduler. The
  // returned shared_ptr keeps the tape alive after the lock is released.
  std::lock_guard lock(s.mutex);
  // There is no early exit, so the last match, the newest, wins.
  for (const auto& t : s.tape_cache)
    if (t->document_id == id) last = t;
  // A tape too large for the cache is the document's kept one.
  if (auto k = s.kept_tapes.find(id); !last && k != s.kept_tapes.end()) last = k->second;
  return last;
}

// One line per block of the tape: its 1-based index, kind and body text without its final NUL.
int print_body(const ws::StatsTape& tape) {
  const auto& dir = tape.folder->path;
  std::ifstream body_file(dir / "body", std::ios::binary);
  std::stringstream all;
  all << body_file.rdbuf();
  const std::string body = all.str();
  const int fd = ::open((dir / "blocks").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kova::tool::fail(SessionError::from_errno(errno));
  kova::tape::BufferedReader reader(fd);
  std::error_code ec;
  const uint64_t n = std::filesystem::file_size(dir / "blocks", ec) / kova::tape::kBlockRecordSize;
  for (uint64_t i = 0; i < n; ++i) {
    auto r = kova::tape::read_record(reader);
    if (!r) return kova::tool::fail(r.error());
    // Both offsets are limited to the bytes really read, because substr throws on a start past the
    // end. With a 10-byte body, a record of 8 to 12 yields 8 to 10.
    const uint64_t a = std::min<uint64_t>(r->body_start, body.size());
    uint64_t b = std::min<uint64_t>(r->body_end, body.size());
    // At most one NUL is dropped, and the b > a test keeps an empty block from looking at the byte
    // before it.
    if (b > a && body[b - 1] == '\0') --b;
    nlohmann::ordered_json j{{"block", i + 1}, {"kind", r->kind}, {"text", body.substr(a, b - a)}};
    // By default dump throws on invalid UTF-8. The body can hold such bytes, so they are replaced;
    // the indent of -1 keeps the object on one line.
    std::cout << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }
  return 0;
}

int run(const std::vector<std::string>& args) {
  std::optional<std::string> file, keep;
  std::optional<ws::Range> selection;
  std::vector<Edit> edits;
  bool check = false, body = false;
  uint64_t pause_ms = 0;
  // Failed number conversions and the explicit throws below end in the same handler, which clears
  // file so that the usage text appears even if a file name was already read.
  try {
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a == "--selection" && i + 1 < args.size()) {
        const std::string& v = args[++i];
        const auto c = v.find(':');
        if (c == std::string::npos) throw std::invalid_argument(v);
        selection = ws::Range{std::stoull(v.substr(0, c)), std::stoull(v.substr(c + 1))};
      } else if (a == "--edit" && i + 1 < args.size()) {
        const std::string& v = args[++i];
        const auto c1 = v.find(':');
        // If the first colon is missing, c2 stays npos as well; searching from npos + 1 would wrap
        // round to the start of the text.
        const auto c2 = c1 == std::string::npos ? c1 : v.find(':', c1 + 1);
        if (c2 == std::string::npos) throw std::invalid_argument(v);
        // Only the first two colons separate fields, so the inserted text may contain more:
        // "5:2:a:b" deletes 2 bytes at offset 5 and inserts "a:b".
        edits.push_back({std::stoull(v.substr(0, c1)), std::stoull(v.substr(c1 + 1, c2 - c1 - 1)), v.substr(c2 + 1)});
      } else if (a == "--pause" && i + 1 < args.size()) {
        pause_ms = std::stoull(args[++i]);
      } else if (a == "--check") {
        check = true;
      } else if (a == "--body") {
        body = true;
      } else if (a == "--keep-tape" && i + 1 < args.size()) {
        keep = args[++i];
      } else if (!file && a.rfind("--", 0) != 0) {
        file = a;
      } else {
        throw std::invalid_argument(a);
      }
    }
  } catch (const std::exception&) {
    file.reset();
  }
  if (!file) {
    std::cerr << "usage: kova-tool stats FILE [--selection A:B] [--edit AT:DEL:TEXT]... [--pause MS] [--check] [--body] "
                 "[--keep-tape DIR]\n";
    return 2;
  }
  kova::tool::ToolSession session;
  auto opened = session.open(*file);
  if (!opened) return kova::tool::fail(opened.error());
  ms::MarkdownSessionService& svc = session.service();
  // Attached before the first request, because last_tape later looks for the tapes in this
  // scheduler.
  auto scheduler = ws::attach_scheduler(svc);
  const std::string id = opened->document_id;
  uint64_t revision = opened->revision, number = 0;
  const auto scratch = svc.session_folder / "check";
  int status = 0;
  // Step 0 counts the file as opened and step k applies edit k - 1, so two edits give three
  // requests.
  for (size_t step = 0; step <= edits.size(); ++step) {
    if (step > 0) {
      // The wait comes before the commit, so it separates the previous answer from this edit.
      if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
      const Edit& e = edits[step - 1];
      ms::EditTransaction tx;
      tx.document_id = id;
      // Each edit builds on the revision the one before it produced, so its offsets refer to the
      // text as already changed.
      tx.base_revision = revision;
      tx.operation_id = ms::unique_name("op");
      tx.history_group_id = ms::unique_name("stats");
      // The deletion is passed as a start and an end, not a length: offset 5 with 2 bytes deleted
      // becomes 5 to 7.
      tx.edits.push_back({e.at, e.at + e.del, e.text});
      auto st = ms::commit(svc, session.owner(), tx);
      if (!st) return kova::tool::fail(st.error());
      // Without this the next request and commit would name a revision that is no longer current.
      revision = st->revision;
    }
    auto r = ws::request(svc, session.owner(), id, revision, ++number, selection,
                         std::make_shared<std::atomic<bool>>(false));
    if (!r) return kova::tool::fail(r.error());
    nlohmann::ordered_json j = counts_json(r->document);
    j["bytesRead"] = r->bytes_read;
    j["tapeSize"] = r->tape_size;
    j["copiedBlocks"] = r->copied_blocks;
    j["cacheHit"] = r->cache_hit;
    j["ms"] = r->elapsed_ms;
    if (r->selection_counts) j["selection"] = counts_json(*r->selection_counts);
    std::cout << j.dump() << "\n";
    if (body) {
      auto tape = last_tape(*scheduler, id);
      if (!tape) return kova::tool::fail(SessionError::make("stats-index", "no tape was cached"));
      if (int rc = print_body(*tape); rc != 0) return rc;
    }
    if (check) {
      auto again = from_scratch(svc, session.owner(), id, selection, scratch);
      if (!again) return kova::tool::fail(again.error());
      // The optional selection counts compare equal when both are absent. A difference is printed
      // and remembered in status, but the loop continues, so later revisions are still reported.
      if (!(again->document == r->document) || again->selection_counts != r->selection_counts) {
        nlohmann::ordered_json d{{"check", "differs"}, {"revision", revision}, {"fromScratch", counts_json(again->document)}};
        std::cout << d.dump() << "\n";
        status = 1;
      }
    }
  }
  // Runs after the loop, so the tape copied is the one for the final revision. The copy overwrites
  // files of the same name in DIR and leaves others there.
  if (keep) {
    auto last = last_tape(*scheduler, id);
    if (!last) return kova::tool::fail(SessionError::make("stats-index", "no tape was cached"));
    std::error_code ec;
    std::filesystem::create_directories(*keep, ec);
    std::filesystem::copy(last->folder->path, *keep,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return kova::tool::fail(SessionError::make("io-error", ec.message()));
  }
  return status;
}

const kova::tool::Registration stats_request_reg{
    "stats",
    "stats FILE [--selection A:B] [--edit AT:DEL:TEXT]... [--pause MS] [--check] [--body] [--keep-tape DIR]   "
    "writing statistics",
    run};

}  // namespace
