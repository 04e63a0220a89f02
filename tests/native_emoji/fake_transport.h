// A transport on a manual clock: each URL answers with a script of timed events, and every
// start and cancel is recorded with its time.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/clock.h"
#include "kova_mark/native_emoji/download.h"

namespace kova::native_emoji::testing {

using std::chrono::milliseconds;

struct Step {
  enum Kind { Head, Body, Done } kind;
  milliseconds at;  // after the request started
  long status = 200;
  std::optional<uint64_t> declared;
  std::string bytes;
  std::optional<std::string> error;
};
using Script = std::vector<Step>;

// The whole body in one response at `at`.
inline Script serve(const std::string& body, milliseconds at, bool declare = true) {
  return {{Step::Head, at, 200, declare ? std::optional<uint64_t>(body.size()) : std::nullopt, {}, {}},
          {Step::Body, at, 0, {}, body, {}},
          {Step::Done, at, 0, {}, {}, {}}};
}
inline Script fail(const std::string& error, milliseconds at) { return {{Step::Done, at, 0, {}, {}, error}}; }
inline Script status(long code, milliseconds at) {
  return {{Step::Head, at, code, std::nullopt, {}, {}}, {Step::Done, at, 0, {}, {}, {}}};
}
inline Script hang() { return {}; }

class FakeTransport final : public HttpTransport {
 public:
  struct Seen {
    std::string url;
    milliseconds started;
    std::optional<milliseconds> cancelled;
    std::size_t delivered = 0;  // steps handed to the sink
  };

  explicit FakeTransport(framework::ManualClock& clock) : clock_(clock), origin_(clock.now()) {}

  std::map<std::string, Script> scripts;  // by URL; a missing URL hangs
  std::vector<Seen> seen;                 // by request id order of starts

  void start(uint64_t request, const std::string& url) override {
    ids_[request] = seen.size();
    seen.push_back({url, elapsed(), std::nullopt, 0});
    live_[request] = Live{clock_.now(), scripts.count(url) ? scripts[url] : Script{}, 0};
  }
  void cancel(uint64_t request) override {
    if (live_.erase(request)) seen[ids_[request]].cancelled = elapsed();
  }
  // Delivers every step due at the earliest due instant (at most `until`), or moves the clock
  // to `until` when none is due.
  void run(TransportSink& sink, Instant until) override {
    std::optional<Instant> when;
    for (auto& [id, l] : live_)
      if (l.next < l.script.size()) {
        const Instant t = l.started + l.script[l.next].at;
        if (t <= until && (!when || t < *when)) when = t;
      }
    if (!when) {
      if (until > clock_.now()) clock_.set(until);
      return;
    }
    if (*when > clock_.now()) clock_.set(*when);
    for (bool delivered = true; delivered;) {
      delivered = false;
      for (auto it = live_.begin(); it != live_.end(); ++it) {
        Live& l = it->second;
        if (l.next >= l.script.size() || l.started + l.script[l.next].at != *when) continue;
        const uint64_t id = it->first;
        const Step step = l.script[l.next++];
        ++seen[ids_[id]].delivered;
        bool go_on = true;
        switch (step.kind) {
          case Step::Head: go_on = sink.head(id, step.status, step.declared); break;
          case Step::Body: go_on = sink.body(id, step.bytes); break;
          case Step::Done:
            live_.erase(id);
            sink.done(id, step.error);
            go_on = true;
            break;
        }
        if (!go_on) live_.erase(id);
        delivered = true;
        break;  // the map may have changed
      }
    }
  }

  const Seen* find(const std::string& url) const {
    for (const auto& s : seen)
      if (s.url == url) return &s;
    return nullptr;
  }

 private:
  struct Live {
    Instant started;
    Script script;
    std::size_t next = 0;
  };
  milliseconds elapsed() const { return std::chrono::duration_cast<milliseconds>(clock_.now() - origin_); }

  framework::ManualClock& clock_;
  Instant origin_;
  std::map<uint64_t, Live> live_;
  std::map<uint64_t, std::size_t> ids_;
};

}  // namespace kova::native_emoji::testing
