/*
 * Serves highlighted lines from an in-memory cache and fills misses with background jobs. A lookup
 * resolves the language, hashes token and code, and on a miss records that pair as pending before
 * starting a job. The job's result comes back through the owner, is stored, advances the
 * generation and then runs the callback, so the next lookup finds it.
 */
#include "editor_view/code_highlights.h"

#include "common/siphash.h"
#include "framework/task.h"

namespace kova::editor_view {

namespace {

uint64_t code_hash(std::string_view token, std::string_view code) {
  SipHasher13 h;
  h.put_bytes(token);
  // 0xFF never occurs in UTF-8, so it separates the fields: "c" with "pp" and "cp" with "p" hash
  // differently.
  h.put(uint8_t{0xFF});
  h.put_bytes(code);
  return h.finish();
}

}  // namespace

BackgroundHighlighter::BackgroundHighlighter(QObject* owner, std::function<void()> arrived)
    : owner_(owner), arrived_(std::move(arrived)) {}

std::shared_ptr<const highlight::HighlightedLines> BackgroundHighlighter::lookup(std::string_view code,
                                                                                 std::string_view language) {
  std::string token = highlight::resolve_language(language);
  // Plain text and code past the highlighter's budget stay plain without a job.
  if (token == "text" || code.size() > highlight::CodeLimits::max_code_bytes) return nullptr;
  const uint64_t hash = code_hash(token, code);
  for (auto it = ready_.begin(); it != ready_.end(); ++it) {
    // Token and code are compared too, so a hash collision cannot return another block's lines.
    if (it->hash == hash && it->token == token && it->code == code) {
      ready_.splice(ready_.end(), ready_, it);
      return ready_.back().lines;
    }
  }
  if (!owner_ || !pending_.emplace(token, hash).second) return nullptr;
  auto task = framework::spawn_background(
      [token, code = std::string(code)](framework::CancelToken) mutable -> Entry {
        auto lines = std::make_shared<const highlight::HighlightedLines>(highlight::highlight_lines(code, token));
        return Entry{std::move(token), std::move(code), 0, std::move(lines)};
      });
  task.then_on(owner_.data(), [this, hash](Entry entry) {
    // Must precede the store, which moves away the token this key needs.
    pending_.erase({entry.token, hash});
    entry.hash = hash;
    store(std::move(entry));
    ++generation_;
    if (arrived_) arrived_();
  });
  task.detach();
  return nullptr;
}

void BackgroundHighlighter::store(Entry entry) {
  uint64_t bytes = entry.code.size() + entry.token.size();
  for (const auto& line : *entry.lines) bytes += sizeof(line) + line.size() * sizeof(highlight::StyledRun);
  entry.bytes = bytes;
  // Evicts from the least recently used end. An entry bigger than the whole cost budget empties
  // the list and is still stored.
  while (!ready_.empty() && (ready_.size() >= highlight::CodeLimits::cache_entries ||
                             ready_bytes_ + bytes > highlight::CodeLimits::cache_cost)) {
    ready_bytes_ -= ready_.front().bytes;
    ready_.pop_front();
  }
  ready_bytes_ += bytes;
  ready_.push_back(std::move(entry));
}

}  // namespace kova::editor_view
