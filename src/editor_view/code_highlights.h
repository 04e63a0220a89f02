// Code highlighting for the editor off the UI thread: a layout asks for a block's lines and
// gets them when they are ready, or none (the block shows plain) while a background job
// highlights it; the view lays out again when the lines arrive. Shared by the view's code
// blocks and its source lines.
//
//   BackgroundHighlighter h(view, [view] { view->highlights_arrived(); });
//   options.code_highlights = [&h](auto code, auto language) { return h.lookup(code, language); };
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "markdown/highlight.h"

namespace kova::editor_view {

class BackgroundHighlighter {
 public:
  // `arrived` runs on the UI thread when a job's lines are stored, while `owner` lives.
  BackgroundHighlighter(QObject* owner, std::function<void()> arrived);
  // The block's lines when highlighted; otherwise none, and a job is started for it once.
  std::shared_ptr<const highlight::HighlightedLines> lookup(std::string_view code, std::string_view language);
  // Advanced each time lines arrive (an input of the view's layout key).
  uint64_t generation() const { return generation_; }
  size_t pending() const { return pending_.size(); }

 private:
  struct Entry {
    std::string token;
    std::string code;
    uint64_t hash = 0;
    std::shared_ptr<const highlight::HighlightedLines> lines;
    uint64_t bytes = 0;  // what the entry holds, against the cache's cost budget
  };
  void store(Entry entry);

  QPointer<QObject> owner_;
  std::function<void()> arrived_;
  std::list<Entry> ready_;  // least recently used first
  uint64_t ready_bytes_ = 0;
  std::set<std::pair<std::string, uint64_t>> pending_;  // (token, code hash)
  uint64_t generation_ = 0;
};

}  // namespace kova::editor_view
