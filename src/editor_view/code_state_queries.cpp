/*
 * Files each ask under its document and lets that document's debouncer decide when send runs. send
 * moves the waiting asks out, starts one background task, and hands the answers back by position,
 * so the task must keep the order of the asks.
 */
#include "editor_view/code_state_queries.h"

#include "framework/app.h"

namespace kova::editor_view {

void CodeStateQueries::ask(const session_calls::SessionContext& ctx, QObject* view, uint64_t revision,
                           std::vector<uint64_t> blocks, Deliver deliver) {
  const framework::Instant now = framework::App::get().clock().now();
  forget_idle(now);
  Key key{ctx.service.get(), ctx.owner, ctx.document_id};
  auto& doc = documents_[key];
  if (!doc) doc = std::make_unique<Document>(this);
  doc->last_ask = now;
  doc->asks[view] = Ask{ctx, QPointer<QObject>(view), revision, std::move(blocks), std::move(deliver)};
  // The callback holds the key, not the document, so send looks the entry up again and does
  // nothing if it is gone.
  doc->debounce.call([this, key] { send(key); });
}

void CodeStateQueries::forget_idle(framework::Instant now) {
  for (auto it = documents_.begin(); it != documents_.end();) {
    const Document& d = *it->second;
    // Dropping an entry also drops its debouncer, so it must have no asks, no pending call and
    // over 1800 ms of quiet.
    if (d.asks.empty() && !d.debounce.pending() && now - d.last_ask > kMaxWait * 2)
      it = documents_.erase(it);
    else
      ++it;
  }
}

void CodeStateQueries::send(const Key& key) {
  auto it = documents_.find(key);
  if (it == documents_.end()) return;
  Document& doc = *it->second;
  std::vector<Ask> asks;
  for (auto& [view, a] : doc.asks)
    if (a.view) asks.push_back(std::move(a));
  doc.asks.clear();
  if (asks.empty()) return;
  ++lookups_;
  struct Wanted {
    uint64_t revision;
    std::vector<uint64_t> blocks;
  };
  std::vector<Wanted> wanted;
  // The blocks are copied because the asks stay behind with their views and callbacks. They share
  // one key, so the first ask's context serves the whole lookup.
  for (const auto& a : asks) wanted.push_back({a.revision, a.blocks});
  // The UI thread never waits on the document: one lookup on the blocking pool answers them all.
  auto task = framework::spawn_blocking([ctx = asks.front().ctx, wanted = std::move(wanted)](framework::CancelToken) {
    std::vector<States> out;
    for (const auto& w : wanted)
      out.push_back(
          markdown_session::code_block_view_states(*ctx.service, ctx.owner, ctx.document_id, w.revision, w.blocks));
    return out;
  });
  task.then_on(this, [asks = std::move(asks)](std::vector<States> states) mutable {
    for (size_t i = 0; i < asks.size() && i < states.size(); ++i)
      if (asks[i].view) asks[i].deliver(std::move(states[i]));
  });
  task.detach();
}

CodeStateQueries& code_state_queries() {
  auto& app = framework::App::get();
  if (auto* q = app.try_global<CodeStateQueries>()) return *q;
  return app.set_global<CodeStateQueries>();
}

}  // namespace kova::editor_view
