// kova-tool stats-tape DIR: the statistics tape in DIR, its blocks and then its spans, one JSON
// line each. kova-tool stats-count DIR [--selection A:B] [--text FILE]: the counting walk over
// the tape's whole body as one JSON line; with --text a tape is first written into DIR from a
// plain file, each line one verbatim block.
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "tool.h"
#include "writing_stats/count.h"
#include "writing_stats/tape.h"

namespace {

namespace ws = kova::writing_stats;
namespace tape = kova::tape;
using kova::text_document::Result;
using kova::text_document::SessionError;

// Reads and builds statistics tapes, which are folders holding the files "body", "blocks" and
// "spans". run_tape dumps the records of the last two as JSON lines; run_count walks the body for
// totals, after write_text_tape has built the tape if --text was given. Functions hand failures
// back as a Result, and the two commands turn these into a JSON error line on stdout with exit
// code 1 through stats_fail. Wrong usage goes to stderr with exit code 2.
int stats_fail(const SessionError& e) {
  std::cout << nlohmann::json{{"error", e.code + ": " + e.message}}.dump() << "\n";
  return 1;
}

// Two lower-case digits for each byte, high half first: 0xAF gives 10 and 15, so "af". A 32-byte
// key becomes 64 characters.
std::string hex(const std::array<uint8_t, 32>& key) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : key) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// The record count comes from the file size alone. The division rounds down, so a partial record
// at the end is not counted: 25 bytes at 10 a record give 2.
Result<uint64_t> records_in(const std::filesystem::path& path, uint64_t size) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return SessionError::from_errno(errno);
  return static_cast<uint64_t>(st.st_size) / size;
}

int run_tape(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::cerr << "usage: kova-tool stats-tape DIR\n";
    return 2;
  }
  const std::filesystem::path dir = args[0];
  auto blocks = records_in(dir / "blocks", tape::kBlockRecordSize);
  if (!blocks) return stats_fail(blocks.error());
  int fd = ::open((dir / "blocks").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return stats_fail(SessionError::from_errno(errno));
  tape::BufferedReader block_reader(fd);
  // Records have no index and are read in sequence. Each is printed as soon as it is read, so
  // after a failure part way the output holds the earlier lines followed by the error line.
  for (uint64_t i = 0; i < *blocks; ++i) {
    auto r = tape::read_record(block_reader);
    if (!r) return stats_fail(r.error());
    nlohmann::ordered_json j{{"record", "block"},          {"blockStart", r->block_start},
                             {"blockEnd", r->block_end},   {"contentStart", r->content_start},
                             {"contentEnd", r->content_end}, {"kind", r->kind},
                             {"flags", r->flags},          {"bodyStart", r->body_start},
                             {"bodyEnd", r->body_end},     {"words", r->words},
                             {"visibleChars", r->visible_chars}, {"status", r->status},
                             {"key", hex(r->key)}};
    std::cout << j.dump() << "\n";
  }
  // The spans file is first touched once the blocks are printed, so if it is missing the block
  // lines are still there before the error.
  auto spans = records_in(dir / "spans", tape::kSpanEntrySize);
  if (!spans) return stats_fail(spans.error());
  fd = ::open((dir / "spans").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return stats_fail(SessionError::from_errno(errno));
  tape::BufferedReader span_reader(fd);
  for (uint64_t i = 0; i < *spans; ++i) {
    auto e = tape::read_span_entry(span_reader);
    if (!e) return stats_fail(e.error());
    nlohmann::ordered_json j{{"record", "span"},           {"bodyStart", e->body_start},
                             {"bodyEnd", e->body_end},     {"sourceStart", e->source_start},
                             {"sourceEnd", e->source_end}, {"flags", e->flags}};
    std::cout << j.dump() << "\n";
  }
  return 0;
}

// Each line of the file one verbatim block, its separator after it.
Result<void> write_text_tape(const std::filesystem::path& dir, const std::filesystem::path& file,
                             const ws::CancelFlag& cancel) {
  // An existing folder is no error for create_directories, so a tape can be written into one that
  // is already there.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return SessionError::make("io-error", ec.message());
  auto source = ws::StatsSource::over_file(file, cancel);
  if (!source) return std::move(source).error();
  auto writer = ws::TapeWriter::create(dir);
  if (!writer) return std::move(writer).error();
  auto blocks = tape::BufferedWriter::create(dir / "blocks");
  if (!blocks) return std::move(blocks).error();
  // An empty source skips the loop, yet the writers below are still closed and finished, which
  // leaves a tape without block records.
  for (uint64_t at = 0; at < source->length();) {
    auto line = ws::source_line_at(*source, at);
    if (!line) return std::move(line).error();
    // The block reaches to the start of the next line, the content stops at the line's own end.
    // With start 0, end 2 and next 3, the block is 0 to 3, the content 0 to 2, and the walk goes
    // on at 3. Fields not set here keep the defaults of BlockRecord.
    tape::BlockRecord r;
    r.block_start = line->start;
    r.block_end = line->next;
    r.content_start = line->start;
    r.content_end = line->end;
    // Taken before the copy, while body_end is read after the separator is pushed, so the body
    // range of a block includes its separator.
    r.body_start = writer->body_length();
    if (auto c = writer->copy_source(*source, line->start, line->end); !c) return c;
    if (auto c = writer->push_separator(line->end); !c) return c;
    r.body_end = writer->body_length();
    r.status = 2;
    if (auto w = tape::write_block_record(r, *blocks); !w) return w;
    at = line->next;
  }
  // Buffered records may first meet a write error on closing, so the result is checked. Both
  // writers must be done before run_count measures the body and opens the blocks.
  if (auto c = blocks->close(); !c) return c;
  auto done = std::move(*writer).finish();
  if (!done) return std::move(done).error();
  return {};
}

int run_count(const std::vector<std::string>& args) {
  std::optional<std::filesystem::path> dir, text;
  kova::count::CountSelection selection;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--text" && i + 1 < args.size()) {
      text = args[++i];
    } else if (args[i] == "--selection" && i + 1 < args.size()) {
      const std::string& v = args[++i];
      const auto colon = v.find(':');
      try {
        // Thrown so that a missing colon shares the handler with the exceptions stoull throws for
        // text that is no number or is out of range. "10:25" gives a selection from 10 to 25.
        if (colon == std::string::npos) throw std::invalid_argument(v);
        selection = {true, std::stoull(v.substr(0, colon)), std::stoull(v.substr(colon + 1))};
      } catch (const std::exception&) {
        std::cerr << "--selection takes A:B\n";
        return 2;
      }
    } else if (!dir && args[i].rfind("--", 0) != 0) {
      dir = args[i];
    } else {
      // A second folder or an unknown option clears dir, which sends control to the usage text
      // below.
      dir.reset();
      break;
    }
  }
  if (!dir) {
    std::cerr << "usage: kova-tool stats-count DIR [--selection A:B] [--text FILE]\n";
    return 2;
  }
  // The counting calls require a cancel flag; nothing here sets it, so the walk is not cut short.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  if (text)
    if (auto r = write_text_tape(*dir, *text, cancel); !r) return stats_fail(r.error());
  std::error_code ec;
  // Measured after the optional tape writing, since that step produces the body. The error_code
  // form turns a missing file into a JSON error instead of an exception.
  const uint64_t body_length = std::filesystem::file_size(*dir / "body", ec);
  if (ec) return stats_fail(SessionError::make("io-error", ec.message()));
  // A placeholder value, so that both branches can assign their result.
  Result<kova::count::CountResult> result = kova::count::CountResult{};
  // With a blocks file, the callback passes the three numbers of each block end on to
  // emit_counted_block. Without one the same walk runs and block ends are ignored.
  if (std::filesystem::exists(*dir / "blocks")) {
    auto blocks = kova::count::CountedBlocks::open(*dir);
    if (!blocks) return stats_fail(blocks.error());
    result = kova::count::count_body_range(
        *dir, 0, body_length, selection, cancel,
        [&](uint64_t p, uint64_t w, uint64_t v) { return kova::count::emit_counted_block(*blocks, p, w, v); });
    // The writer is closed here just when the count succeeded, and a failed close becomes the
    // command's error. A failed count is reported further down.
    if (result)
      if (auto c = blocks->writer.close(); !c) return stats_fail(c.error());
  } else {
    result = kova::count::count_body_range(*dir, 0, body_length, selection, cancel, kova::count::ignore_block_end);
  }
  if (!result) return stats_fail(result.error());
  nlohmann::ordered_json j{{"words", result->words},
                           {"visibleChars", result->visible_chars},
                           {"selectedWords", result->selected_words},
                           {"selectedVisibleChars", result->selected_visible_chars},
                           {"bytesRead", result->bytes_read}};
  std::cout << j.dump() << "\n";
  return 0;
}

const kova::tool::Registration tape_reg{"stats-tape", "stats-tape DIR   a statistics tape's blocks and spans as JSON lines",
                                        run_tape};
const kova::tool::Registration count_reg{
    "stats-count", "stats-count DIR [--selection A:B] [--text FILE]   word and visible-character counts of a tape",
    run_count};

}  // namespace
