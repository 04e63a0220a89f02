// Code blocks of a page piece highlighted ahead on worker threads while the page is written:
// highlighting is most of an export's time, and each block starts from a fresh grammar state,
// so blocks are independent. The writer takes each block's lines in its own order; a block the
// prefetch did not see is highlighted by the caller as before.
//
//   HighlightPrefetch prefetch(HighlightPrefetch::default_workers());
//   prefetch.start(piece);                               // queues the piece's code blocks
//   auto lines = prefetch.take(code, language);          // waits for that block's result
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "markdown/highlight.h"

namespace kova::document_export {

class HighlightPrefetch {
 public:
  // Workers: the machine's cores less the writer's own, at most 8; 0 highlights nothing ahead.
  static unsigned default_workers();
  explicit HighlightPrefetch(unsigned workers);
  ~HighlightPrefetch();  // drops what is queued and joins the workers
  HighlightPrefetch(const HighlightPrefetch&) = delete;
  HighlightPrefetch& operator=(const HighlightPrefetch&) = delete;

  // Forgets the results not taken and queues the fenced and indented code blocks of `text` (as
  // the page parses it) that will be highlighted.
  void start(std::string_view text);
  // The lines of a queued block with this code and fence language (waiting for them), or none.
  std::optional<highlight::HighlightedLines> take(std::string_view code, std::string_view language);

 private:
  struct Slot {
    std::string code, token;
    bool done = false;
    highlight::HighlightedLines lines;
  };
  void work();
  static std::string key_of(std::string_view code, std::string_view token);

  std::mutex mutex_;
  std::condition_variable queued_, finished_;
  std::deque<std::shared_ptr<Slot>> queue_;
  std::unordered_map<std::string, std::deque<std::shared_ptr<Slot>>> slots_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace kova::document_export
