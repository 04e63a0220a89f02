/*
 * Fetches the data files from several mirrors with staggered starts and keeps, for each file, the
 * first copy that passes its checks. Download::run drives it: it takes finished attempts, looks at
 * the deadlines, starts the attempts that are due and hands control to the transport until the
 * next due time. The transport calls back through head, body and done, which update the attempt
 * and queue its result for the loop's next turn. An attempt's index in attempts_ is also its
 * request number, which ties the two sides together.
 */
#include "kova_mark/native_emoji/download.h"

#include <curl/curl.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "common/utf8_char.h"
#include "kova_mark/native_emoji/catalog.h"

namespace kova::native_emoji {

// The order counts: a mirror's position sets how long its attempts wait before they start.
std::vector<std::string> default_mirrors() {
  return {"https://cdn.jsdelivr.net/npm/emojibase-data@17.0.0/",
          "https://fastly.jsdelivr.net/npm/emojibase-data@17.0.0/",
          "https://unpkg.com/emojibase-data@17.0.0/"};
}

namespace {

// ---- libcurl ----

class CurlTransport final : public HttpTransport {
 public:
  // Takes over the multi handle, which the destructor cleans up.
  CurlTransport(CURLM* multi, DownloadTimings timings) : multi_(multi), timings_(timings) {}
  ~CurlTransport() override {
    // libcurl wants the easy handles removed and cleaned up before their multi handle goes.
    for (auto& [id, r] : requests_) drop(*r);
    curl_multi_cleanup(multi_);
  }

  void start(uint64_t request, const std::string& url) override {
    auto r = std::make_unique<Request>();
    r->owner = this;
    r->id = request;
    r->easy = curl_easy_init();
    if (!r->easy) {
      // There is no sink to tell at this point, so the failure is kept and reported by the next
      // run.
      failed_at_start_.push_back(request);
      return;
    }
    CURL* e = r->easy;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timings_.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timings_.request_timeout.count()));
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, r->error);
    // libcurl keeps this raw pointer. It stays valid when the unique_ptr moves into the map,
    // because the Request itself does not move.
    curl_easy_setopt(e, CURLOPT_PRIVATE, r.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlTransport::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, r.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlTransport::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, r.get());
    if (curl_multi_add_handle(multi_, e) != CURLM_OK) {
      // The handle never joined the multi handle and Request has no destructor to free it, so it
      // is cleaned up by hand.
      curl_easy_cleanup(e);
      failed_at_start_.push_back(request);
      return;
    }
    requests_[request] = std::move(r);
  }

  void cancel(uint64_t request) override {
    // A request that failed at its start is in this list and not in the map, so both places are
    // cleared. An unknown number is ignored.
    std::erase(failed_at_start_, request);
    auto it = requests_.find(request);
    if (it == requests_.end()) return;
    drop(*it->second);
    requests_.erase(it);
  }

  void run(TransportSink& sink, Instant until) override {
    sink_ = &sink;
    reported_ = false;
    // The list is emptied before the sink is called, so each failure is reported once.
    for (uint64_t id : std::exchange(failed_at_start_, {})) {
      sink.done(id, std::string("cannot create an HTTP request"));
      reported_ = true;
    }
    // Leaves as soon as the sink has been told something, so that the caller can react, for
    // example by cancelling the other attempts for a file, before more time is spent waiting.
    while (!reported_) {
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
        if (m->msg != CURLMSG_DONE) continue;
        Request* r = nullptr;
        curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &r);
        const CURLcode code = m->data.result;
        const uint64_t id = r->id;
        const bool stopped = r->stopped;
        // Copied now because the error buffer lies in the Request, which the erase below destroys.
        // The message m is likewise not used after drop removes its handle.
        std::string text = r->error[0] ? std::string(r->error) : std::string(curl_easy_strerror(code));
        drop(*r);
        requests_.erase(id);
        // The sink ended this request itself by returning false, so it gets no done call for it.
        if (stopped) continue;
        sink.done(id, code == CURLE_OK ? std::nullopt : std::optional<std::string>(std::move(text)));
        reported_ = true;
      }
      if (reported_) break;
      const auto wait = std::chrono::duration_cast<Millis>(until - std::chrono::steady_clock::now()).count();
      // Less than a millisecond left rounds down to 0 and ends the wait.
      if (wait <= 0) break;
      // Sleeps until there is socket activity, but at most one second at a time: with 2500 ms left
      // and no traffic, the polls last about 1000, 1000 and 500 ms.
      curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::min<long long>(wait, 1000)), nullptr);
    }
    sink_ = nullptr;
  }

 private:
  struct Request {
    CurlTransport* owner = nullptr;
    uint64_t id = 0;
    CURL* easy = nullptr;
    bool stopped = false;
    char error[CURL_ERROR_SIZE] = {};
  };

  void drop(Request& r) {
    // A null handle marks a request already dropped, so a second call does nothing.
    if (!r.easy) return;
    curl_multi_remove_handle(multi_, r.easy);
    curl_easy_cleanup(r.easy);
    r.easy = nullptr;
  }

  // At the blank line that ends a header block; the blocks of interim and followed redirect
  // responses are passed over.
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Request*>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    // Header lines arrive one per call, so the end of a block is a line holding nothing but its
    // line break.
    if (line != "\r\n" && line != "\n") return n;
    long status = 0;
    curl_easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return n;
    char* redirect = nullptr;
    if (status >= 300 && status < 400 && curl_easy_getinfo(r->easy, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK &&
        redirect)
      return n;
    // libcurl reports -1 when the length is unknown, which becomes nullopt below.
    curl_off_t length = -1;
    curl_easy_getinfo(r->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    r->owner->reported_ = true;
    const std::optional<uint64_t> declared =
        length >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(length)) : std::nullopt;
    if (!r->owner->sink_->head(r->id, status, declared)) {
      r->stopped = true;
      // Returning fewer bytes than were offered makes libcurl abort the transfer. It then shows up
      // in run as a finished message, where the stopped flag silences it.
      return 0;
    }
    return n;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Request*>(user);
    const size_t n = size * count;
    if (r->stopped) return 0;
    r->owner->reported_ = true;
    if (!r->owner->sink_->body(r->id, std::string_view(data, n))) {
      r->stopped = true;
      return 0;
    }
    return n;
  }

  CURLM* multi_;
  DownloadTimings timings_;
  std::map<uint64_t, std::unique_ptr<Request>> requests_;
  std::vector<uint64_t> failed_at_start_;
  // Set only while run is executing; the callbacks use it without a null check.
  TransportSink* sink_ = nullptr;
  bool reported_ = false;
};

std::string join(const std::vector<std::string>& list, std::string_view with) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += with;
    out += list[i];
  }
  return out;
}

// The index counts bytes, not characters: one valid two-byte character followed by a cut-off
// sequence gives 2.
std::string utf8_error(std::string_view bytes) {
  // The first byte from which no valid sequence follows.
  std::size_t good = 0;
  while (good < bytes.size()) {
    const std::size_t len = utf8::sequence_length(static_cast<unsigned char>(bytes[good]));
    if (good + len > bytes.size() || !utf8::is_valid(bytes.substr(good, len))) break;
    good += len;
  }
  return "invalid utf-8 sequence from index " + std::to_string(good);
}

}  // namespace

Expected<std::unique_ptr<HttpTransport>> make_curl_transport(const DownloadTimings& timings) {
  static std::once_flag once;
  static CURLcode global = CURLE_OK;
  // The global setup runs once per process, and its result is kept, so a failure is returned to
  // every later caller too.
  std::call_once(once, [] { global = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global != CURLE_OK) return Expected<std::unique_ptr<HttpTransport>>::fail(curl_easy_strerror(global));
  CURLM* multi = curl_multi_init();
  if (!multi) return Expected<std::unique_ptr<HttpTransport>>::fail("cannot create the HTTP client");
  return std::unique_ptr<HttpTransport>(std::make_unique<CurlTransport>(multi, timings));
}

// ---- the download ----

Download::Download(HttpTransport& transport, const framework::Clock& clock, std::vector<std::string> mirrors,
                   DownloadTimings timings)
    : transport_(transport), clock_(clock), mirrors_(std::move(mirrors)), timings_(timings) {}

// Stops running requests so that the transport, which is held by reference and must outlive this
// object, has none left to report here.
Download::~Download() { cancel_all(); }

void Download::fetch_file(std::size_t file, Instant ready) {
  // With a step of s, the mirrors start at ready, ready + s and ready + 2s. These times are fixed
  // here, so an early failure does not bring the next mirror forward.
  for (std::size_t m = 0; m < mirrors_.size(); ++m)
    fetch_from_mirror(m, file, ready + timings_.mirror_step * static_cast<long>(m));
}

void Download::fetch_from_mirror(std::size_t mirror, std::size_t file, Instant start_at) {
  // Entries are only appended, since removing or reordering one would change the request numbers
  // the transport holds.
  attempts_.push_back(Attempt{file, mirror, start_at, State::Waiting, {}});
}

void Download::cancel_file(std::size_t file) {
  for (std::size_t i = 0; i < attempts_.size(); ++i) {
    Attempt& a = attempts_[i];
    if (a.file != file) continue;
    // A waiting attempt has not been given to the transport, so only its state changes. Finished
    // attempts keep theirs.
    if (a.state == State::Running) transport_.cancel(i);
    if (a.state == State::Running || a.state == State::Waiting) a.state = State::Cancelled;
  }
}

void Download::cancel_all() {
  for (std::size_t f = 0; f < kDataFiles.size(); ++f) cancel_file(f);
}

void Download::finish(std::size_t attempt, Expected<std::string> result) {
  Attempt& a = attempts_[attempt];
  // Leaving Running is what makes head, body and done ignore later calls for this request.
  a.state = result ? State::Succeeded : State::Failed;
  a.body.clear();
  finished_.push_back(Finished{attempt, std::move(result)});
}

bool Download::head(uint64_t request, long status, std::optional<uint64_t> declared_length) {
  // Turns away calls for attempts that were cancelled or have already finished.
  if (request >= attempts_.size() || attempts_[request].state != State::Running) return false;
  if (status < 200 || status > 299) {
    const Attempt& a = attempts_[request];
    finish(request, Expected<std::string>::fail("HTTP status " + std::to_string(status) + " for url (" +
                                                mirrors_[a.mirror] + std::string(kDataFiles[a.file].path) + ")"));
    return false;
  }
  // An early exit only: the length may be missing, so body counts the real bytes as well.
  if (declared_length && *declared_length > kMaxResponseBytes) {
    finish(request, Expected<std::string>::fail(std::string(kResponseOverBudget)));
    return false;
  }
  return true;
}

bool Download::body(uint64_t request, std::string_view piece) {
  if (request >= attempts_.size() || attempts_[request].state != State::Running) return false;
  Attempt& a = attempts_[request];
  // Tested before appending, so the buffer never grows past the limit; reaching it exactly is
  // allowed.
  if (a.body.size() + piece.size() > kMaxResponseBytes) {
    finish(request, Expected<std::string>::fail(std::string(kResponseOverBudget)));
    return false;
  }
  a.body.append(piece);
  return true;
}

void Download::done(uint64_t request, std::optional<std::string> error) {
  if (request >= attempts_.size() || attempts_[request].state != State::Running) return;
  if (error) return finish(request, Expected<std::string>::fail(std::move(*error)));
  std::string body = std::move(attempts_[request].body);
  // A complete transfer can still fail here, and it then counts as this mirror's error like any
  // network failure.
  if (auto ok = verify_digest(body, kDataFiles[attempts_[request].file].digest); !ok)
    return finish(request, Expected<std::string>::fail(ok.message()));
  if (!utf8::is_valid(body)) return finish(request, Expected<std::string>::fail(utf8_error(body)));
  finish(request, std::move(body));
}

Expected<std::array<std::string, 3>> Download::run(Instant budget_end) {
  using R = Expected<std::array<std::string, 3>>;
  const Instant ready = clock_.now();
  const Instant deadline = ready + timings_.deadline;
  for (std::size_t f = 0; f < kDataFiles.size(); ++f) fetch_file(f, ready);
  std::array<std::optional<std::string>, 3> slots;
  std::array<std::vector<std::string>, 3> errors;
  for (;;) {
    // What has finished is taken before any deadline is looked at, in finishing order.
    for (auto& f : std::exchange(finished_, {})) {
      const std::size_t file = attempts_[f.attempt].file;
      // The file already has its copy, so a result that was queued in the same turn is dropped.
      if (slots[file]) continue;
      if (f.result) {
        slots[file] = std::move(*f.result);
        cancel_file(file);
        continue;
      }
      errors[file].push_back(f.result.message());
      // Each mirror has one attempt per file, so with three mirrors the third error means no
      // source is left. The whole run ends then, as the files are of use only together.
      if (errors[file].size() == mirrors_.size()) {
        cancel_all();
        return R::fail("Cannot load " + std::string(kDataFiles[file].path) + ": " + join(errors[file], "; "));
      }
    }
    if (std::all_of(slots.begin(), slots.end(), [](const auto& s) { return s.has_value(); }))
      return std::array<std::string, 3>{std::move(*slots[0]), std::move(*slots[1]), std::move(*slots[2])};
    const Instant now = clock_.now();
    // When both times are equal, the caller's budget is the one named in the error.
    const bool budget_first = budget_end <= deadline;
    if (now >= std::min(deadline, budget_end)) {
      cancel_all();
      return R::fail(std::string(budget_first ? kLoadTimedOut : kDownloadTimedOut));
    }
    // The earliest moment at which the loop has something to do: a deadline or the next waiting
    // start.
    Instant wake = std::min(deadline, budget_end);
    for (std::size_t i = 0; i < attempts_.size(); ++i) {
      Attempt& a = attempts_[i];
      if (a.state != State::Waiting) continue;
      if (a.start_at <= now) {
        // Set before the transport is called, because the callbacks accept only running attempts.
        a.state = State::Running;
        transport_.start(i, mirrors_[a.mirror] + std::string(kDataFiles[a.file].path));
      } else {
        wake = std::min(wake, a.start_at);
      }
    }
    // Returns at the wake time or sooner when something was reported, and the next turn then takes
    // up the queued results.
    transport_.run(*this, wake);
  }
}

}  // namespace kova::native_emoji
