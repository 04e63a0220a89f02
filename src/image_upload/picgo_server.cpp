/*
 * Runs HTTP exchanges with PicGo Server through libcurl's multi interface, so that a wait can be
 * broken off by the cancel flag. An upload checks the address, builds a client, makes the image
 * path absolute, builds a runtime, prepares the POST, runs it and takes the URL from the JSON
 * answer. While it runs, the callbacks note in the client what they saw and end the transfer early
 * by returning 0. The tasks therefore judge those notes before, or instead of, curl's own result
 * code. The probe uses the same client and loop but stops at the response head.
 */
#include "image_upload/picgo_server.h"

#include <curl/curl.h>

#include <chrono>
#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/utf8_char.h"
#include "common/white_space.h"

namespace kova::image_upload {

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;


// Global set-up has to come before a handle is made. Uploads may start on several background
// threads, so call_once lets one of them do it while the others wait.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

LocalizedMessage http_status_text(long status) {
  return LocalizedMessage::make("upload.serverStatus").with_arg("status", std::to_string(status));
}

// 404 and 405 still prove that an HTTP server answered at the address, only not to a GET on that
// path. A 302 or a 500 is refused.
bool accepted_by_probe(long status) { return (status >= 200 && status <= 299) || status == 404 || status == 405; }

}  // namespace

// The state of one exchange. The callbacks get its raw address as their user pointer, so it lives
// on the heap behind PicgoClientPtr and must not move while the handle exists.
struct PicgoClient {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  // curl keeps a pointer into this string instead of copying it, so it must stay unchanged until
  // the request has ended.
  std::string request_body;
  std::string answer;
  long status = 0;
  bool head_done = false;
  bool stop_at_head = false;     // the probe: the head decides, the body is never read
  bool status_refused = false;   // the upload: a status outside 2xx ends the exchange
  bool over_budget = false;

  // The easy handle goes first because it still refers to the header list; freeing the list
  // earlier would leave it with a dangling pointer.
  ~PicgoClient() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
};

struct UploadRuntime {
  CURLM* multi = nullptr;
  ~UploadRuntime() {
    if (multi) curl_multi_cleanup(multi);
  }
};

// The deleters are defined here, where both structs are complete; the header only declares them,
// so a plain unique_ptr could not delete them there.
void PicgoClientDeleter::operator()(PicgoClient* c) const { delete c; }
void UploadRuntimeDeleter::operator()(UploadRuntime* r) const { delete r; }

namespace {

// Called by curl with one header line at a time. Returning n goes on; returning 0 makes curl abort
// with a write error, which is how both the probe and a refused upload end.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* c = static_cast<PicgoClient*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  // Only the blank line closes a head, and by then the status is known; other header lines are
  // passed over.
  if (line != "\r\n" && line != "\n") return n;
  long status = 0;
  curl_easy_getinfo(c->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return n;  // an interim 1xx head; the final one follows
  c->status = status;
  c->head_done = true;
  if (c->stop_at_head) return 0;
  // Redirects are not followed, so a 302 lands here too and its body is never collected.
  if (status > 299) {
    c->status_refused = true;
    return 0;
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* c = static_cast<PicgoClient*>(user);
  const size_t n = size * count;
  if (c->stop_at_head) return 0;
  // The chunk is measured before it is stored, so the answer never grows past the budget. With
  // 262,000 bytes held, a chunk of 144 is kept and fills it exactly, while one of 145 ends the
  // transfer.
  if (c->answer.size() + n > kAnswerBudget) {
    c->over_budget = true;
    return 0;
  }
  c->answer.append(data, n);
  return n;
}

// Runs the client's request on the runtime until it ends; false when cancelled first.
// `check_first`: the flag is read before the first wait as well.
bool run_until_done(UploadRuntime& runtime, PicgoClient& client, const ImageImportControl& control,
                    const UploadLimits& limits, bool check_first, CURLcode& result) {
  CURLM* m = runtime.multi;
  curl_multi_add_handle(m, client.easy);
  bool done = false;
  bool cancelled = false;
  // The probe asks for this early look. An upload does not, so its request is started at least
  // once before the flag is read here.
  if (check_first && control.cancelled.load()) cancelled = true;
  while (!done && !cancelled) {
    int running = 0;
    curl_multi_perform(m, &running);
    int left = 0;
    // The result is copied out at once, because curl's message is no longer valid after the handle
    // is removed below.
    while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == client.easy) {
        done = true;
        result = msg->data.result;
      }
    }
    // Leaving before the poll saves a finished exchange one more wait, and keeps a cancel that
    // comes just afterwards from discarding its result.
    if (done) break;
    // Socket activity wakes this sooner; the timeout only bounds how long a cancel can go unseen,
    // 100 ms by default.
    curl_multi_poll(m, nullptr, 0, static_cast<int>(limits.cancel_wait.count()), nullptr);
    if (control.cancelled.load()) cancelled = true;
  }
  // Removing the handle drops its connection when the exchange has not ended.
  curl_multi_remove_handle(m, client.easy);
  return !cancelled;
}

}  // namespace

KeyedExpected<url::Url> parse_server_url(std::string_view text) {
  auto u = url::parse(white_space::trim(text));
  if (!u) return LocalizedMessage::make("upload.serverAddress");
  if ((u->scheme != "http" && u->scheme != "https") || !u->host || u->host->empty()) {
    return LocalizedMessage::make("upload.serverScheme");
  }
  return std::move(*u);
}

std::optional<std::string> parse_http_url(std::string_view text) {
  auto u = url::parse(white_space::trim(text));
  if (!u || (u->scheme != "http" && u->scheme != "https") || !u->host || u->host->empty()) return std::nullopt;
  return u->href();
}

// The server is a separate process with a current folder of its own, so a relative path would mean
// another file there. With the current folder /work, "img/../a.png" becomes "/work/a.png".
std::optional<std::filesystem::path> absolute_upload_path(const std::filesystem::path& path) {
  if (path.empty()) return std::nullopt;
  std::filesystem::path p = path;
  if (p.is_relative()) {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    p = cwd / p;
  }
  return p.lexically_normal();
}

KeyedExpected<PicgoClientPtr> build_picgo_client(const UploadLimits& limits) {
  init_curl_once();
  // Owned from the start, so each early return below also frees the handle.
  PicgoClientPtr c(new PicgoClient);
  c->easy = curl_easy_init();
  if (!c->easy) return LocalizedMessage::make("upload.requestFailed");
  CURL* e = c->easy;
  bool ok = curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  // A 3xx status then reaches on_header as it is and is judged like any other.
  ok &= curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  ok &= curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count())) == CURLE_OK;
  ok &= curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.request_timeout.count())) == CURLE_OK;
  // Keeps curl from using signals for its timeouts, which would affect the whole process when a
  // background thread runs the request.
  ok &= curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  // PicGo Server runs on this machine: a proxy from the environment would only stand between.
  ok &= curl_easy_setopt(e, CURLOPT_PROXY, "") == CURLE_OK;
  ok &= curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK;
  ok &= curl_easy_setopt(e, CURLOPT_HEADERDATA, c.get()) == CURLE_OK;
  ok &= curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK;
  ok &= curl_easy_setopt(e, CURLOPT_WRITEDATA, c.get()) == CURLE_OK;
  if (!ok) return LocalizedMessage::make("upload.requestFailed");
  return c;
}

KeyedExpected<UploadRuntimePtr> build_upload_runtime() {
  init_curl_once();
  UploadRuntimePtr r(new UploadRuntime);
  r->multi = curl_multi_init();
  if (!r->multi) return LocalizedMessage::make("upload.uploadRequestFailed");
  return r;
}

// Call it once for a client, before the run: the headers are appended to the client's list, so a
// second call would add them again.
KeyedOutcome post_to_server(PicgoClient& client, const url::Url& url, const std::filesystem::path& absolute_path) {
  // Bytes that are not UTF-8 become U+FFFD, as the server reads the body as JSON text.
  client.request_body = Json{{"list", Json::array({absolute_path.string()})}}.dump(
      -1, ' ', false, Json::error_handler_t::replace);
  client.headers = curl_slist_append(client.headers, "Content-Type: application/json");
  // The body is small: no "Expect: 100-continue" round trip.
  client.headers = curl_slist_append(client.headers, "Expect:");
  CURL* e = client.easy;
  bool ok = client.headers != nullptr;
  // curl copies the URL, so the temporary string from href() may end with this line, unlike the
  // body set below.
  ok = ok && curl_easy_setopt(e, CURLOPT_URL, url.href().c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_HTTPHEADER, client.headers) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(client.request_body.size())) == CURLE_OK;
  // Setting the body also turns the request into a POST. The size is given separately, so curl
  // does not have to measure the text.
  ok = ok && curl_easy_setopt(e, CURLOPT_POSTFIELDS, client.request_body.c_str()) == CURLE_OK;
  if (!ok) return LocalizedMessage::make("upload.requestFailed");
  return {};
}

// Moves the answer out of the client, so a client serves one upload. The order of the checks
// decides which text the user sees.
KeyedExpected<std::string> server_upload_task(UploadRuntime& runtime, PicgoClient& client,
                                         const ImageImportControl& control, const UploadLimits& limits) {
  CURLcode rc = CURLE_OK;
  if (!run_until_done(runtime, client, control, limits, false, rc)) return LocalizedMessage::make("image.importCancelled");
  // This and the next check come before rc: when a callback stopped the transfer, rc holds only a
  // write error, which would be reported as a failed read.
  if (client.over_budget) return LocalizedMessage::make("upload.responseBudget");
  if (client.status_refused) return http_status_text(client.status);
  // Anything that fails before a complete final head gets this text, a refused connection as well
  // as a timeout.
  if (!client.head_done) return LocalizedMessage::make("upload.serverTimeout");
  // The head was accepted, but the body broke off or the total time ran out while it was arriving.
  if (rc != CURLE_OK) return LocalizedMessage::make("upload.responseRead");
  if (!utf8::is_valid(client.answer)) return LocalizedMessage::make("upload.responseEncoding");
  return std::move(client.answer);
}

KeyedOutcome server_probe_task(UploadRuntime& runtime, const url::Url& url, const ImageImportControl& control,
                          const UploadLimits& limits) {
  auto client = build_picgo_client(limits);
  if (!client) return std::move(client).error();
  PicgoClient& c = **client;
  // Must be set before the run, since on_header reads it to stop at the head.
  c.stop_at_head = true;
  if (curl_easy_setopt(c.easy, CURLOPT_URL, url.href().c_str()) != CURLE_OK) return LocalizedMessage::make("upload.requestFailed");
  curl_easy_setopt(c.easy, CURLOPT_HTTPGET, 1L);
  CURLcode rc = CURLE_OK;
  if (!run_until_done(runtime, c, control, limits, true, rc)) return LocalizedMessage::make("image.importCancelled");
  // rc is not consulted: a successful probe also ends in a write error, because on_header aborts
  // it on purpose.
  if (!c.head_done) return LocalizedMessage::make("upload.serverConnect");
  if (!accepted_by_probe(c.status)) return http_status_text(c.status);
  return {};
}

KeyedExpected<std::string> url_from_answer(std::string_view body) {
  Json answer;
  try {
    answer = Json::parse(body);
  } catch (const Json::exception&) {
    return LocalizedMessage::make("upload.serverJson");
  }
  if (!answer.is_object()) return LocalizedMessage::make("upload.serverFailed");
  auto success = answer.find("success");
  // Only the JSON value true counts; the string "true", the number 1 or a missing member is a
  // failure.
  if (success == answer.end() || !success->is_boolean() || !success->get<bool>()) {
    return LocalizedMessage::make("upload.serverFailed");
  }
  auto result = answer.find("result");
  if (result != answer.end() && result->is_array() && !result->empty() && (*result)[0].is_string()) {
    if (auto url = parse_http_url((*result)[0].get_ref<const std::string&>())) return std::move(*url);
  }
  return LocalizedMessage::make("upload.serverNoUrl");
}

namespace {

KeyedExpected<std::string> upload_keyed(const std::filesystem::path& image, const ImageHandlingSettings& settings,
                                        const ImageImportControl& control, const UploadLimits& limits) {
  auto url = parse_server_url(settings.picgo_server_url);
  if (!url) return std::move(url).error();
  auto client = build_picgo_client(limits);
  if (!client) return std::move(client).error();
  auto absolute = absolute_upload_path(image);
  if (!absolute) return LocalizedMessage::make("upload.pathUnavailable");
  auto runtime = build_upload_runtime();
  if (!runtime) return std::move(runtime).error();
  if (auto posted = post_to_server(**client, *url, *absolute); !posted) return std::move(posted).error();
  auto body = server_upload_task(**runtime, **client, control, limits);
  // The client must leave the runtime's keeping before either goes.
  client.value().reset();
  runtime.value().reset();
  // The body is a string of its own by now, so it outlives the client released above.
  if (!body) return std::move(body).error();
  return url_from_answer(*body);
}

}  // namespace

Expected<std::string> upload_to_server(const std::filesystem::path& image, const ImageHandlingSettings& settings,
                                       const ImageImportControl& control, const UploadLimits& limits) {
  // The import words its failures in Chinese, as it passes them on.
  auto url = upload_keyed(image, settings, control, limits);
  if (!url) return Expected<std::string>::fail(url.message());
  return std::move(url).value();
}

}  // namespace kova::image_upload
