// Remote pictures over libcurl: one multi handle per export driven on the export's thread,
// each redirect taken by hand so every address passes the same tests as the first one.
#include "document_export/remote_images.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "document_export/link_targets.h"
#include "images/address_policy.h"
#include "records/digest.h"

namespace kova::remote {

namespace de = document_export;
using Clock = std::chrono::steady_clock;

// Owns the request headers shared by the requests of an export. libcurl keeps only a pointer to
// such a list, so this must outlive each easy handle that was given it.
struct CurlClient {
  curl_slist* headers = nullptr;
  ~CurlClient() { curl_slist_free_all(headers); }
};

// Owns the multi handle. Easy handles have to be removed from it before cleanup, which
// fetch_blocking does at the end of each hop.
struct CurlRuntime {
  CURLM* multi = nullptr;
  ~CurlRuntime() {
    if (multi) curl_multi_cleanup(multi);
  }
};

RemoteImageState::RemoteImageState() = default;
RemoteImageState::~RemoteImageState() = default;
RemoteImageState::RemoteImageState(RemoteImageState&&) noexcept = default;
RemoteImageState& RemoteImageState::operator=(RemoteImageState&&) noexcept = default;

namespace {

// Runs libcurl's global setup once per process, whichever thread comes first. A failure is
// remembered too: later calls return false without another attempt.
bool remote_curl_ready() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

std::unique_ptr<CurlClient> build_remote_client(const RemoteTestOptions* test) {
  if (test && test->make_client && !test->make_client()) return nullptr;
  auto client = std::make_unique<CurlClient>();
  for (const char* h : {"User-Agent: Kova/0.7.3", "Accept: image/*", "Accept-Encoding: identity"}) {
    curl_slist* next = curl_slist_append(client->headers, h);
    // A failed append leaves the old list intact and still owned by the client, whose destructor
    // frees it.
    if (!next) return nullptr;
    client->headers = next;
  }
  return client;
}

std::unique_ptr<CurlRuntime> build_remote_runtime(const RemoteTestOptions* test) {
  if (test && test->make_runtime && !test->make_runtime()) return nullptr;
  if (!remote_curl_ready()) return nullptr;
  auto runtime = std::make_unique<CurlRuntime>();
  runtime->multi = curl_multi_init();
  if (!runtime->multi) return nullptr;
  // No connection outlives its request.
  curl_multi_setopt(runtime->multi, CURLMOPT_MAXCONNECTS, 1L);
  return runtime;
}

// Only the text is folded to lower case, so the prefix must be given in lower case already.
bool ascii_starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string_view trim_header_value(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ' || v.back() == '\t'))
    v.remove_suffix(1);
  return v;
}

// One request of an image's chain of redirects.
struct RemoteHop {
  // The handle's callbacks hold a raw pointer to this object, so it stays at one heap address
  // until the handle has been detached and cleaned up.
  CURL* easy = nullptr;
  RemoteImageState* state = nullptr;
  const RemoteTestOptions* test = nullptr;
  std::string body;
  long status = 0;
  bool headers_done = false;
  std::optional<uint64_t> announced;
  std::string location;
  const char* stop = nullptr;  // a size limit the callbacks hit
  bool local_refused = false;

  ~RemoteHop() {
    if (easy) curl_easy_cleanup(easy);
  }
};

// libcurl passes one header line per call. Returning anything but n aborts the transfer with a
// write error, and finish_remote_hop then uses the fields set here to tell a deliberate stop from
// a real fault.
size_t remote_on_header(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<RemoteHop*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new status line begins a new header block, so values from an interim answer must not leak
    // into the final one.
    hop->location.clear();
    hop->announced.reset();
    return n;
  }
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(hop->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return n;  // an interim answer; the real one follows
    hop->status = status;
    hop->headers_done = true;
    // A redirect also ends here: a 302 aborts the transfer, yet headers_done and status are
    // already set, so finish_remote_hop still follows its location.
    if (status != 200) return 0;  // what follows is not the image; stop here
    if (hop->announced) {
      // Clamped to zero because the total may already exceed the budget, and the unsigned
      // subtraction would wrap. The announced length lets an oversized image be refused before its
      // body arrives.
      const uint64_t rest = hop->state->downloaded >= kDownloadByteBudget ? 0 : kDownloadByteBudget - hop->state->downloaded;
      if (*hop->announced > kImageByteLimit || *hop->announced > rest) {
        hop->stop = kTooLarge;
        return 0;
      }
    }
    return n;
  }
  if (ascii_starts_with_nocase(line, "location:")) {
    hop->location = std::string(trim_header_value(line.substr(9)));
  } else if (ascii_starts_with_nocase(line, "content-length:")) {
    const std::string_view v = trim_header_value(line.substr(15));
    uint64_t value = 0;
    bool digits = !v.empty();
    for (char c : v) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      // Saturates instead of wrapping: below the threshold, value * 10 + 9 still fits. "123" goes
      // 1, 12, 123, while an absurdly long number sticks at UINT64_MAX and so fails the size test.
      value = value > (UINT64_MAX - 9) / 10 ? UINT64_MAX : value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (digits) hop->announced = value;
  }
  return n;
}

size_t remote_on_body(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<RemoteHop*>(user);
  const size_t n = size * count;
  uint64_t& total = hop->state->downloaded;
  // Charged before the limits are tested, so bytes of a refused image also count against the
  // budget shared by the whole export. This check covers answers that announce no length or a
  // false one.
  total = total > UINT64_MAX - n ? UINT64_MAX : total + n;
  if (hop->body.size() + n > kImageByteLimit || total > kDownloadByteBudget) {
    hop->stop = kTooLarge;
    return 0;
  }
  hop->body.append(data, n);
  return n;
}

// libcurl calls this with each resolved address it is about to connect to, so the test applies to
// the real destination and not to the host name. A public name that resolves to a local address is
// refused here.
curl_socket_t remote_open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* hop = static_cast<RemoteHop*>(user);
  if (purpose != CURLSOCKTYPE_IPCXN || !address) return CURL_SOCKET_BAD;
  const sockaddr* a = &address->addr;
  const bool admitted_loopback = hop->test && hop->test->admit_loopback && images::is_loopback_address(a);
  if (images::is_local_network_address(a) && !admitted_loopback) {
    // The flag is needed because libcurl reports only a failed connection. It stays set even if
    // another address of the same host then connects, and finish_remote_hop looks at it first.
    hop->local_refused = true;
    return CURL_SOCKET_BAD;
  }
  if (hop->test && hop->test->on_connect && !hop->test->on_connect(a)) return CURL_SOCKET_BAD;
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Prepares one request without starting it. libcurl copies the option strings, so href may die
// here, but it does not copy the header and resolve lists, which must outlast the handle. The
// resolve list is built by the first hop, reused by later ones and freed by the caller.
std::unique_ptr<RemoteHop> start_remote_hop(RemoteImageState& state, const url::Url& url, curl_slist*& resolve) {
  auto hop = std::make_unique<RemoteHop>();
  hop->state = &state;
  hop->test = state.test.get();
  hop->easy = curl_easy_init();
  if (!hop->easy) return nullptr;
  CURL* c = hop->easy;
  const std::string href = url.href();
  curl_easy_setopt(c, CURLOPT_URL, href.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects come back to finish_remote_hop, which applies is_fetchable_url and the request limit
  // to the next address.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, state.client->headers);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // The socket check must see the image host's own address, never a proxy's.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(kConnectTimeout).count()));
  // Less than one byte per second throughout kReadTimeout counts as a stall and ends in the same
  // timeout code as the other limits.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(kReadTimeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(kPerImageTime).count()));
  // With no connection reused, every hop has to open its own socket and so passes through
  // remote_open_socket.
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, remote_on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, hop.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, remote_on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, hop.get());
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, remote_open_socket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, hop.get());
  if (hop->test && !hop->test->resolve.empty()) {
    if (!resolve)
      for (const std::string& entry : hop->test->resolve) resolve = curl_slist_append(resolve, entry.c_str());
    curl_easy_setopt(c, CURLOPT_RESOLVE, resolve);
  }
  return hop;
}

// How one finished request ended: the bytes, a failure, or the next address.
struct HopEnd {
  // With neither a failure nor a next address, the hop's body is the finished image.
  const char* failure = nullptr;
  std::optional<url::Url> next;
  bool unreachable = false;  // the host was never reached: its name did not resolve or no connection came up
};

// Fills in the scheme's default port when none is given, so both spellings of one host share an
// entry; a scheme without a default gets port 0.
std::string host_key(const url::Url& url) {
  const uint16_t port = url.port ? *url.port : url::default_port(url.scheme).value_or(0);
  return url.scheme + "://" + url.host.value_or(std::string()) + ":" + std::to_string(port);
}

// The connect time stays zero until a connection is up, which separates a timeout while connecting
// from one while waiting for the answer.
bool never_connected(CURL* easy) {
  curl_off_t connected = 0;
  return curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK && connected == 0;
}

// Judges the reasons recorded by the callbacks before rc, since libcurl reports those stops only
// as general errors. An answer cut off at its headers for not being 200 is not a transfer failure
// and goes on to the status tests.
HopEnd finish_remote_hop(RemoteHop& hop, CURLcode rc, const url::Url& current, int requested) {
  if (hop.local_refused) return {kLocalAddress, {}};
  if (hop.stop) return {hop.stop, {}};
  const bool stopped_at_head = hop.headers_done && hop.status != 200;
  if (rc != CURLE_OK && !stopped_at_head) {
    const bool unreached = !hop.headers_done && (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_CONNECT ||
                                                 (rc == CURLE_OPERATION_TIMEDOUT && never_connected(hop.easy)));
    if (rc == CURLE_OPERATION_TIMEDOUT) return {kTimedOut, {}, unreached};
    return {hop.headers_done ? kReadFailed : kConnectFailed, {}, unreached};
  }
  const long s = hop.status;
  if ((s == 301 || s == 302 || s == 303 || s == 307 || s == 308) && !hop.location.empty()) {
    // A relative location is resolved against the address that sent it. The count includes the
    // current request, so a redirect from request number kRequestLimit is still followed and one
    // from the request after it is refused.
    auto next = url::parse(hop.location, &current);
    if (!next || requested > kRequestLimit || !is_fetchable_url(*next)) return {kConnectFailed, {}};
    next->fragment.reset();
    return {nullptr, std::move(next)};
  }
  if (s != 200) return {kNot200, {}};
  return {};
}

}  // namespace

// Follows one image through its redirects on the calling thread. The state's client and runtime
// must exist already. A guard message is returned apart from a failure, so that the caller can
// stop without blaming the address.
FetchResult fetch_blocking(RemoteImageState& state, const url::Url& url, std::chrono::nanoseconds time_left,
                           const TimeGuard& guard) {
  // One deadline spans the whole chain; the timeout set on each handle starts afresh with every
  // redirect and would not bound the sum.
  const auto deadline = Clock::now() + std::min<std::chrono::nanoseconds>(time_left, kPerImageTime);
  CURLM* multi = state.runtime->multi;
  curl_slist* resolve = nullptr;
  struct ResolveFree {
    curl_slist*& list;
    ~ResolveFree() { curl_slist_free_all(list); }
  } resolve_free{resolve};
  url::Url current = url;
  int requested = 0;
  for (;;) {
    // Tested on every hop, so a redirect to a host already found unreachable also fails at once
    // instead of waiting out another connect timeout.
    if (auto it = state.unreachable_hosts.find(host_key(current)); it != state.unreachable_hosts.end())
      return {std::nullopt, it->second, std::nullopt};
    auto hop = start_remote_hop(state, current, resolve);
    if (!hop) return {std::nullopt, kConnectFailed, std::nullopt};
    ++requested;
    curl_multi_add_handle(multi, hop->easy);
    // Declared after hop and therefore destroyed first: the handle leaves the multi handle before
    // RemoteHop cleans it up, on every return path.
    struct Detach {
      CURLM* multi;
      CURL* easy;
      ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi, hop->easy};
    std::optional<CURLcode> done;
    while (!done) {
      if (auto m = guard ? guard() : std::nullopt) return {std::nullopt, nullptr, std::move(m)};
      const auto now = Clock::now();
      if (now >= deadline) return {std::nullopt, kOverTimeBudget, std::nullopt};
      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == hop->easy) done = msg->data.result;
      }
      if (done) break;
      // Waiting at most kGuardInterval keeps the guard and the deadline checked even when the
      // network is silent.
      const auto wait = std::min<std::chrono::nanoseconds>(kGuardInterval, deadline - Clock::now());
      // Rounded up so that a last 0.4 ms waits 1 ms; rounding down would give 0 and spin. A
      // deadline that has just passed gives a negative wait, raised to 0.
      const int wait_ms = static_cast<int>(std::max<int64_t>(
          0, std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
      curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
    }
    HopEnd end = finish_remote_hop(*hop, *done, current, requested);
    if (end.unreachable && state.unreachable_hosts.size() < kFailureLimit)
      state.unreachable_hosts.emplace(host_key(current), end.failure);
    if (end.failure) return {std::nullopt, end.failure, std::nullopt};
    if (!end.next) return {std::move(hop->body), nullptr, std::nullopt};
    current = std::move(*end.next);
  }
}

Expected<std::string> download_image(RemoteImageState& state, url::Url url, const TimeGuard& guard,
                                     de::ExportNotes& notes) {
  if (auto m = guard ? guard() : std::nullopt) return Expected<std::string>::fail(*m);
  url.fragment.reset();
  // Hashed after the fragment is dropped, so addresses that differ only in their fragment share
  // one remembered failure.
  const std::array<uint8_t, 32> key = records::sha256(url.href());
  // No notice is pushed here, because the failure was noted when it was first recorded.
  if (auto it = state.failures.find(key); it != state.failures.end())
    return Expected<std::string>::fail(it->second);
  const std::chrono::nanoseconds left =
      state.spent >= kDownloadTimeBudget ? std::chrono::nanoseconds(0) : kDownloadTimeBudget - state.spent;
  auto noted = [&](const char* message) {
    de::push_notice(notes, message);
    return Expected<std::string>::fail(message);
  };
  if (!is_fetchable_url(url)) return noted(kNotFetchable);
  if (state.downloaded >= kDownloadByteBudget) return noted(kTotalBytesSpent);
  if (left.count() == 0) return noted(kTotalTimeSpent);
  // Built on the first real download. Both parts are stored only once both exist, so a set runtime
  // implies a set client, and a failed attempt is made again for the next image.
  if (!state.runtime) {
    auto client = build_remote_client(state.test.get());
    if (!client) return Expected<std::string>::fail(kNoClient);
    auto runtime = build_remote_runtime(state.test.get());
    if (!runtime) return Expected<std::string>::fail(kNoRuntime);
    state.client = std::move(client);
    state.runtime = std::move(runtime);
  }
  const auto started = Clock::now();
  FetchResult r = fetch_blocking(state, url, left, guard);
  // Failed and interrupted fetches use up the time budget as well.
  state.spent += Clock::now() - started;
  // A guard message concerns the export and not this address, so it is neither noted nor
  // remembered. The guard is asked once more below, and its refusal wins even over a completed
  // download.
  if (r.guard_message) return Expected<std::string>::fail(*r.guard_message);
  if (auto m = guard ? guard() : std::nullopt) return Expected<std::string>::fail(*m);
  if (!r.bytes) {
    const char* failure = r.failure ? r.failure : kConnectFailed;
    // Once the table is full, a failure is still noted and returned but not remembered, so the
    // same address would be requested again.
    if (state.failures.size() < kFailureLimit) state.failures.emplace(key, failure);
    return noted(failure);
  }
  return std::move(*r.bytes);
}

}  // namespace kova::remote
