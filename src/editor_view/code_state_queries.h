// The stored view states of the code blocks (wrapped, expanded) of every view of a document,
// asked in one background lookup. Typing moves the revision of every mounted window of the
// document on each key and each window then asks again: the asks of a burst are gathered per
// document and answered by one task on the blocking pool.
//
//   code_state_queries().ask(ctx, view, revision, blocks, [](States s) { ... });
//
// The first ask after a quiet 100 ms goes out at once (a window just mounted shows its states
// straight away); a burst's later asks go out 100 ms after its last one, or every 900 ms while
// it lasts. An ask replaces the same view's earlier one; an answer reaches a view only while
// it lives.
#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "document_host/session_calls.h"
#include "document_session/structure_calls.h"
#include "framework/task.h"
#include "framework/unique_function.h"

namespace kova::editor_view {

class CodeStateQueries : public QObject {
 public:
  using States = text_document::Result<std::map<uint64_t, markdown_session::CodeBlockView>>;
  using Deliver = framework::UniqueFunction<void(States)>;

  static constexpr framework::Millis kQuiet{100};
  static constexpr framework::Millis kMaxWait{900};

  // The states of `blocks` (document offsets) at `revision`, delivered on the UI thread to
  // `deliver` while `view` lives.
  void ask(const session_calls::SessionContext& ctx, QObject* view, uint64_t revision, std::vector<uint64_t> blocks,
           Deliver deliver);
  // Lookups started (each one task on the blocking pool).
  uint64_t lookups() const { return lookups_; }

 private:
  struct Ask {
    session_calls::SessionContext ctx;
    QPointer<QObject> view;
    uint64_t revision = 0;
    std::vector<uint64_t> blocks;
    Deliver deliver;
  };
  struct Document {
    explicit Document(QObject* owner) : debounce(kQuiet, owner, {kMaxWait, true}) {}
    std::map<const QObject*, Ask> asks;  // by view: the latest ask of each
    framework::Debouncer debounce;
    framework::Instant last_ask{};
  };
  using Key = std::tuple<const void*, std::string, std::string>;  // service, owner, document
  void send(const Key& key);
  // Forgets the documents without an ask for a while (their bursts are long over).
  void forget_idle(framework::Instant now);

  std::map<Key, std::unique_ptr<Document>> documents_;
  uint64_t lookups_ = 0;
};

// The application's one instance (made on first use).
CodeStateQueries& code_state_queries();

}  // namespace kova::editor_view
