/*
 * Fetches a release's metadata with libcurl and checks it before handing it on.
 * `fetch_release_metadata` asks the official API and, if the failure may be that server's alone,
 * asks once more through the mirror. Each request blocks in `perform`, while the header and body
 * callbacks fill a shared `Transfer`. The update source behind the addresses is read from the
 * environment on first use and guarded by a mutex. The helpers for versions, digests and origins
 * are strict and refuse what they cannot read exactly.
 */
#include "shell/release_metadata.h"

#include "common/utf8_char.h"

#include <curl/curl.h>

#include <QUrl>

#include <cstdlib>
#include <iostream>
#include <mutex>

#include <nlohmann/json.hpp>

namespace kova::updates {

namespace {

int default_port(const QString& scheme) { return scheme == "https" ? 443 : scheme == "http" ? 80 : -1; }

// Same scheme, host and port as the configured origin.
bool same_origin(const QUrl& url, const QUrl& origin) {
  return url.scheme() == origin.scheme() && url.host() == origin.host() &&
         url.port(default_port(url.scheme())) == origin.port(default_port(origin.scheme()));
}

// Strict mode makes a malformed address invalid, where Qt's tolerant mode would repair it.
QUrl parse_strict(std::string_view text) { return QUrl(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode); }

bool acceptable_origin(std::string_view text) {
  const QUrl u = parse_strict(text);
  if (!u.isValid() || u.host().isEmpty()) return false;
  if (u.scheme() == "https") return true;
  return u.scheme() == "http" && u.host() == "127.0.0.1";
}

std::mutex g_source_mutex;
// Unset and empty both mean the default source. A value with any error in it is dropped as a
// whole, never applied in part.
UpdateSource source_from_environment() {
  const char* value = std::getenv("KOVA_UPDATE_SOURCE");
  if (!value || !*value) return default_source();
  auto parsed = source_from_json(value);
  if (auto* s = std::get_if<UpdateSource>(&parsed)) return std::move(*s);
  std::cerr << "[Update] KOVA_UPDATE_SOURCE ignored: " << std::get<std::string>(parsed) << "\n";
  return default_source();
}

// Read once, on first use: a refused value is logged once.
UpdateSource& source_slot() {
  // Callers hold `g_source_mutex`. The object is never destroyed, so references to it stay usable
  // while the program shuts down.
  static UpdateSource& s = *new UpdateSource(source_from_environment());
  return s;
}

std::string reason_phrase(long status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return {};
  }
}

// The status text names the kind, the code and the reason, never the address.
std::string status_text(long status) {
  // 404 gives "HTTP status client error (404 Not Found)"; a code without a known phrase gives the
  // number alone, as in "(418)".
  std::string reason = reason_phrase(status);
  return std::string(status < 500 ? "HTTP status client error (" : "HTTP status server error (") +
         std::to_string(status) + (reason.empty() ? "" : " " + reason) + ")";
}

// These can concern this server or this client's rate limit, which GitHub reports as 403 or 429,
// so another server may still answer. A 404 is taken as the answer.
bool status_worth_mirror(long status) { return status == 403 || status == 408 || status == 429 || status >= 500; }

struct Transfer {
  std::string body;
  long status = 0;
  bool over_budget = false;
  bool status_failed = false;
};

// libcurl calls this for each header line, without a terminating zero. A later status line
// overwrites an earlier one, so the final response's status is what `on_body` sees.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // "HTTP/1.1 503 X": the status of the last response block.
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    if (space != std::string_view::npos) t->status = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
  }
  return size * count;
}

// Returning fewer bytes than were offered makes libcurl abort with a write error; the flags keep
// the real reason. The size is checked before appending, so the body never grows past
// `kMetadataBudget`.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->status >= 400) {
    t->status_failed = true;
    return 0;  // a failed status's body is never read
  }
  if (t->body.size() + n > kMetadataBudget) {
    t->over_budget = true;
    return 0;
  }
  t->body.append(data, n);
  return n;
}

// Here no server was at fault, so the mirror is not tried. `perform` reports its own failures as
// `CURLE_FAILED_INIT` and so falls under this too.
bool request_could_not_be_built(CURLcode code) {
  return code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_FAILED_INIT;
}

ReleaseFetchFailure unreadable_failure(std::string detail) {
  return {LocalizedMessage::make("updates.releaseUnreadable").with_arg("error", std::move(detail)), false};
}

ReleaseFetchFailure raw_failure(std::string text, bool try_mirror) {
  return {LocalizedMessage::raw(std::move(text)), try_mirror};
}

bool is_cancelled(const FetchOptions& options) { return options.cancelled && options.cancelled(); }

// Runs the transfer, asking `cancelled` between short waits: a silent server never holds a quit
// for the length of the time-out.
CURLcode perform(CURL* easy, const FetchOptions& options) {
  CURLM* multi = curl_multi_init();
  if (!multi) return CURLE_FAILED_INIT;
  curl_multi_add_handle(multi, easy);
  CURLcode result = CURLE_OK;
  for (;;) {
    // Asked before the first round as well, so a call that is already cancelled sends nothing.
    if (is_cancelled(options)) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int left = 0;
      // Stands as the result unless the finished message of this very handle is found.
      result = CURLE_FAILED_INIT;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
      }
      break;
    }
    // Returns on network activity or after `kCancelPoll`, whichever comes first, which bounds how
    // long a cancel goes unnoticed here.
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(kCancelPoll.count()), nullptr);
  }
  // The easy handle is detached before the multi handle goes. It stays the caller's, who still
  // reads the response code from it.
  curl_multi_remove_handle(multi, easy);
  curl_multi_cleanup(multi);
  return result;
}

}  // namespace

UpdateSource default_source() {
  UpdateSource s;
  s.api = KOVA_UPDATE_API;
  s.web = KOVA_UPDATE_WEB;
  s.owner = KOVA_UPDATE_OWNER;
  s.mirror = KOVA_UPDATE_MIRROR;
  s.mirror_id = KOVA_UPDATE_MIRROR_ID;
  s.assets = {KOVA_UPDATE_ASSETS_OFFICIAL, KOVA_UPDATE_ASSETS_MIRROR};
  return s;
}

// Starts from the default source, so keys that are absent keep their defaults. The parser is told
// not to throw: malformed text yields a discarded value, which fails the object test. The string
// alternative of the result is the reason for refusal.
std::variant<UpdateSource, std::string> source_from_json(std::string_view text) {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::string("not a JSON object");
  UpdateSource s = default_source();
  // Returns the error text, or none when the key is absent or its value was accepted.
  auto origin = [&](const char* key, std::string& out) -> std::optional<std::string> {
    if (!json.contains(key)) return std::nullopt;
    const auto& v = json[key];
    if (!v.is_string() || !acceptable_origin(v.get<std::string>()))
      return std::string("\"") + key + "\" must be an https origin (http only on 127.0.0.1)";
    out = v.get<std::string>();
    while (!out.empty() && out.back() == '/') out.pop_back();
    return std::nullopt;
  };
  if (auto e = origin("api", s.api)) return *e;
  if (auto e = origin("web", s.web)) return *e;
  if (auto e = origin("mirror", s.mirror)) return *e;
  if (!s.mirror.empty()) s.mirror += "/";
  if (json.contains("owner")) {
    if (!json["owner"].is_string()) return std::string("\"owner\" must be text");
    s.owner = json["owner"].get<std::string>();
    // The owner is put into URL paths unescaped, so characters that would open another segment, a
    // query, a fragment or an escape are refused.
    if (s.owner.empty() || s.owner.find_first_of("/?#% ") != std::string::npos)
      return std::string("\"owner\" must be one path segment");
  }
  if (json.contains("mirrorId")) {
    if (!json["mirrorId"].is_string()) return std::string("\"mirrorId\" must be text");
    s.mirror_id = json["mirrorId"].get<std::string>();
  }
  if (json.contains("assets")) {
    const auto& a = json["assets"];
    if (!a.is_array()) return std::string("\"assets\" must be an array of origins");
    // A given array replaces the default origins instead of adding to them; an empty array leaves
    // none.
    s.assets.clear();
    for (const auto& v : a) {
      if (!v.is_string() || !acceptable_origin(v.get<std::string>()))
        return std::string("\"assets\" must be https origins (http only on 127.0.0.1)");
      s.assets.push_back(v.get<std::string>());
    }
  }
  return s;
}

const UpdateSource& active_source() {
  std::lock_guard lock(g_source_mutex);
  return source_slot();
}

void set_active_source(UpdateSource source) {
  std::lock_guard lock(g_source_mutex);
  source_slot() = std::move(source);
}

// Touching the slot is enough: the first use reads the variable, and later calls change nothing.
void apply_source_from_environment() {
  std::lock_guard lock(g_source_mutex);
  (void)source_slot();
}

std::string_view running_version() { return KOVA_RUNNING_VERSION; }
std::string user_agent(std::string_view version) { return "Kova/" + std::string(version); }

std::string latest_release_url(const UpdateSource& source) {
  return source.api + "/repos/" + source.owner + "/kova/releases/latest";
}

std::string running_release_url(const UpdateSource& source, std::string_view version) {
  return source.api + "/repos/" + source.owner + "/kova/releases/tags/v" + std::string(version);
}

// Only two addresses may go through the mirror: the latest release and the release tagged with
// this version, both on the API's origin. Anything else gives none, as does an empty mirror.
std::optional<std::string> mirror_release_url(const UpdateSource& source, std::string_view version,
                                              std::string_view url) {
  if (source.mirror.empty()) return std::nullopt;
  const QUrl u = parse_strict(url);
  const QUrl api = parse_strict(source.api);
  if (!u.isValid() || !same_origin(u, api)) return std::nullopt;
  if (!u.userName().isEmpty() || !u.password().isEmpty() || u.hasQuery() || u.hasFragment()) return std::nullopt;
  // An explicit default port is still a port written into the address.
  if (u.port() != -1 && api.port() == -1) return std::nullopt;
  // Compared in encoded form, so an escaped slash does not pass for a real one.
  const std::string path = u.path(QUrl::FullyEncoded).toStdString();
  const std::string base = "/repos/" + source.owner + "/kova/releases/";
  if (path != base + "latest" && path != base + "tags/v" + std::string(version)) return std::nullopt;
  // The whole official address follows the prefix, scheme included.
  return source.mirror + std::string(url);
}

std::optional<Version> parse_version(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  std::uint64_t parts[3];
  for (int i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    std::string_view part = i < 2 ? text.substr(0, dot) : text;
    if (i < 2 && dot == std::string_view::npos) return std::nullopt;
    if (part.starts_with('+')) part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
      // Tests value * 10 + digit against the maximum without computing it. 18446744073709551615
      // still fits; the same number ending in 6 is refused.
      if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
    parts[i] = value;
    if (i < 2) text.remove_prefix(dot + 1);
  }
  return Version{parts[0], parts[1], parts[2]};
}

// Returns the same view, not a copy, so it lives only as long as the caller's text. Both letter
// cases pass and are left as they are.
std::optional<std::string_view> is_sha256_hex(std::optional<std::string_view> text) {
  if (!text || text->size() != 64) return std::nullopt;
  for (char c : *text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return std::nullopt;
  }
  return text;
}

bool on_origin(std::string_view url, std::string_view origin) {
  const QUrl u = parse_strict(url);
  const QUrl o = parse_strict(origin);
  if (!u.isValid() || !o.isValid() || u.host().isEmpty() || !same_origin(u, o)) return false;
  if (!u.userName().isEmpty() || !u.password().isEmpty()) return false;
  return !(u.port() != -1 && o.port() == -1);
}

std::string http_status_text(long status) { return status_text(status); }

void cut_utf8(std::string& text, std::size_t cap) {
  // With a cap of 10 and a three-byte character starting at byte 8, the text is cut to 8 bytes.
  // The result is never longer than the cap.
  if (text.size() <= cap) return;
  // Back off continuation bytes so the character that straddles the cap goes whole.
  text.resize(utf8::start_at_or_before(text, cap));
}

// One blocking request, with its answer checked. The second member of a failure tells
// `fetch_release_metadata` whether the mirror is worth trying.
std::variant<records::Release, ReleaseFetchFailure> request_release_metadata(const FetchOptions& options,
                                                                             const std::string& url) {
  CURL* easy = curl_easy_init();
  if (!easy) return raw_failure(curl_easy_strerror(CURLE_FAILED_INIT), false);
  Transfer t;
  const std::string agent = user_agent(options.version);
  curl_slist* headers = curl_slist_append(nullptr, "Accept: application/vnd.github+json");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its time-outs, which would affect the whole process when
  // other threads run.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  // A redirect is not followed, so the request stays with the host it was built for; the 3xx
  // response then has to pass as metadata like any other.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  const CURLcode code = perform(easy, options);
  long status = 0;
  // Read before the cleanup, which destroys the handle. The header list is freed after the
  // transfer because libcurl uses it without copying it.
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);

  // The order matters: for an error status or an oversized body, `on_body` may have aborted the
  // transfer, and `code` would then report only a write error.
  if (status >= 400 && status <= 599) return raw_failure(status_text(status), status_worth_mirror(status));
  if (t.over_budget) return ReleaseFetchFailure{LocalizedMessage::make("update.metadataBudget"), false};
  // libcurl's generic text for the code: its error buffer would name the host and port.
  if (code != CURLE_OK) {
    // The interface names the server the failure concerns; the text stays libcurl's for the log.
    ReleaseFetchFailure failed = raw_failure(curl_easy_strerror(code), !request_could_not_be_built(code));
    const std::string host = parse_strict(url).host().toStdString();
    if (!host.empty()) failed.message = std::move(failed.message).with_arg("place", host);
    return failed;
  }

  auto parsed = records::from_json<records::Release>(t.body);
  // A redirect's empty body or a web page: the reader's own text comes after what happened.
  if (!parsed) return unreadable_failure(parsed.message());
  records::Release release = std::move(*parsed);
  // The tag has to read as a version before the release is accepted, so callers can parse it again
  // without a new failure.
  if (!parse_version(release.tag_name)) return ReleaseFetchFailure{LocalizedMessage::make("update.invalidVersion"), false};
  const QUrl page = parse_strict(release.html_url);
  if (!page.isValid()) return unreadable_failure(page.errorString().toStdString());
  const QUrl web = parse_strict(options.source.web);
  const std::string prefix = "/" + options.source.owner + "/kova/releases/tag/";
  // The release page must lie on the configured web origin, under this project's release tags. A
  // mirrored answer has to pass the same test.
  if (!same_origin(page, web) || !page.path(QUrl::FullyEncoded).toStdString().starts_with(prefix))
    return ReleaseFetchFailure{LocalizedMessage::make("update.invalidSource"), false};
  if (release.body) cut_utf8(*release.body, kReleaseNotesCap);
  return release;
}

ReleaseResult fetch_release_metadata(const FetchOptions& options, const std::string& url) {
  auto first = request_release_metadata(options, url);
  if (auto* release = std::get_if<records::Release>(&first)) return std::move(*release);
  auto& failure = std::get<ReleaseFetchFailure>(first);
  // A check that was called off never goes on to the mirror.
  if (!failure.try_mirror || is_cancelled(options)) return std::move(failure.message);
  const auto mirror = mirror_release_url(options.source, options.version, url);
  if (!mirror) return LocalizedMessage::make("update.invalidSource");
  // This failure's own mirror flag is not looked at, so there are never more than two requests. If
  // both fail, the second one's message is returned.
  auto second = request_release_metadata(options, *mirror);
  if (auto* release = std::get_if<records::Release>(&second)) {
    std::cerr << "[Update] 官方 Release API 不可用，本次元数据来自 " << options.source.mirror_id << "\n";
    return std::move(*release);
  }
  return std::move(std::get<ReleaseFetchFailure>(second).message);
}

ReleaseResult release_fetch_task(const FetchOptions& options, const std::string& url) {
  return fetch_release_metadata(options, url);
}

}  // namespace kova::updates
