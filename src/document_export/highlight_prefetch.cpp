/*
 * Highlights code blocks on worker threads ahead of the writer that will ask for them. `start`
 * parses a piece and queues a slot per block, `work` fills the slots, and `take` hands over a
 * result under the same code and language. `mutex_` guards the queue, the slot map and each slot's
 * result; a slot's code and token do not change once queued, so they are read without it. Each
 * `start` drops what the previous one left.
 */
#include "document_export/highlight_prefetch.h"

#include <algorithm>

#include "common/syntax.h"
#include "document_export/html_page.h"

namespace kova::document_export {

namespace mp = markdown_parser;

namespace {
// Blocks past this are written plain (the writer's own limit).
constexpr size_t kPrefetchLimit = 262144;
}  // namespace

// One core is left for the writer: 4 cores give 3 workers, 16 give 8. An unknown count is reported
// as 0 and gives no workers, which turns prefetching off.
unsigned HighlightPrefetch::default_workers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min(cores - 1, 8u);
}

HighlightPrefetch::HighlightPrefetch(unsigned workers) {
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

// Waiting blocks are dropped, but a worker in the middle of one finishes it before `join` returns.
HighlightPrefetch::~HighlightPrefetch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  queued_.notify_all();
  for (auto& t : workers_) t.join();
}

// The zero byte marks where the token ends, so token "a" with code "bc" and token "ab" with code
// "c" get different keys.
std::string HighlightPrefetch::key_of(std::string_view code, std::string_view token) {
  std::string key(token);
  key += '\0';
  key += code;
  return key;
}

void HighlightPrefetch::start(std::string_view text) {
  if (workers_.empty()) return;
  {
    std::lock_guard lock(mutex_);
    queue_.clear();
    // A worker still busy with an old slot holds its own pointer to it, so clearing the map does
    // not pull the slot from under it.
    slots_.clear();
  }
  const syntax::TextCopy prepared = syntax::strip_html_comments(text, kExportParserOptions);
  mp::Parser parser(prepared.view(), kExportParserOptions);
  parser.skip_inline_content();
  mp::Event ev;
  while (parser.next(ev)) {
    if (!(ev.kind == mp::EventKind::start && ev.tag == mp::Tag::code_block)) continue;
    // Copied because the loop below overwrites `ev`, while the info string is needed after it.
    const mp::Event start = ev;
    std::string code;
    while (parser.next(ev) && !ev.is_end(mp::Tag::code_block)) {
      if (ev.kind == mp::EventKind::text) code.append(ev.text);
    }
    std::string_view language;
    if (start.fenced()) {
      const std::string_view info = syntax::trim_unicode_space(start.text);
      // Only the first word names the language: "rust title=x" gives "rust". An indented block has
      // no info string and leaves the name empty.
      language = info.substr(0, info.find_first_of(" \t\n\r\f\v"));
    }
    std::string token = highlight::resolve_language(language);
    if (code.size() > kPrefetchLimit || token == "text" || !highlight::grammar_set().find(token)) continue;
    auto slot = std::make_shared<Slot>();
    slot->code = std::move(code);
    slot->token = std::move(token);
    // Queued as found, so the workers start while the rest of the piece is still being read.
    {
      std::lock_guard lock(mutex_);
      // Equal blocks share a key, so each key holds a list: two identical blocks make two slots,
      // taken in order.
      slots_[key_of(slot->code, slot->token)].push_back(slot);
      queue_.push_back(std::move(slot));
    }
    queued_.notify_one();
  }
}

// Nothing is returned when there are no workers or no matching slot is left, and the caller has to
// highlight the block itself. The language is resolved as in `start`, so aliases meet under one
// key.
std::optional<highlight::HighlightedLines> HighlightPrefetch::take(std::string_view code, std::string_view language) {
  if (workers_.empty()) return std::nullopt;
  const std::string token = highlight::resolve_language(language);
  std::unique_lock lock(mutex_);
  auto it = slots_.find(key_of(code, token));
  if (it == slots_.end() || it->second.empty()) return std::nullopt;
  std::shared_ptr<Slot> slot = it->second.front();
  it->second.pop_front();
  // Not started yet: the writer does it now rather than wait behind the queue.
  if (auto queued = std::find(queue_.begin(), queue_.end(), slot); queued != queue_.end()) {
    // Once off the queue no worker can pick the slot up, so it is highlighted here without the
    // lock and the workers can go on.
    queue_.erase(queued);
    lock.unlock();
    return highlight::highlight_lines(slot->code, slot->token);
  }
  // A worker has the slot already. The wait releases the lock, which that worker needs to store
  // its result.
  finished_.wait(lock, [&] { return slot->done; });
  // Moving is allowed because the slot has left the map and no later `take` can find it.
  return std::move(slot->lines);
}

void HighlightPrefetch::work() {
  for (;;) {
    std::shared_ptr<Slot> slot;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      slot = queue_.front();
      queue_.pop_front();
    }
    // Done outside the lock, so several blocks can be highlighted at once.
    highlight::HighlightedLines lines = highlight::highlight_lines(slot->code, slot->token);
    {
      std::lock_guard lock(mutex_);
      slot->lines = std::move(lines);
      slot->done = true;
    }
    // One condition serves all slots, so a waiter may wake for another's result and checks its own
    // `done` again.
    finished_.notify_all();
  }
}

}  // namespace kova::document_export
