#include "images/image_load.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "images/address_policy.h"

namespace kova::images {

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

struct Download {
  CURL* curl = nullptr;
  QByteArray body;
  std::optional<ImageLoadError> stopped;  // why the write callback ended the transfer
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* d = static_cast<Download*>(user);
  const size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(d->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400 && status <= 599) {
    d->stopped = ImageLoadError::Unreadable;
    return 0;
  }
  if (static_cast<int64_t>(d->body.size()) + static_cast<int64_t>(n) > kMaxImageBytes) {
    d->stopped = ImageLoadError::Budget;
    return 0;
  }
  d->body.append(data, static_cast<qsizetype>(n));
  return n;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

BytesResult read_local(const std::string& path) {
  // Non-blocking so that a FIFO or a device cannot hold the job; only regular files are read.
  Fd f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (f.fd < 0) return ImageLoadError::Unreadable;
  struct stat st{};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return ImageLoadError::Unreadable;
  if (st.st_size > kMaxImageBytes) return ImageLoadError::Budget;
  const int flags = ::fcntl(f.fd, F_GETFL);
  if (flags < 0 || ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return ImageLoadError::Unreadable;
  QByteArray bytes;
  bytes.resize(static_cast<qsizetype>(st.st_size) + 1);
  qsizetype held = 0;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(f.fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ImageLoadError::Unreadable;
    if (n == 0) break;
    // Read one byte past the budget at most, enough to see that the file grew past it.
    const qsizetype room = static_cast<qsizetype>(kMaxImageBytes + 1) - held;
    const qsizetype take = std::min<qsizetype>(room, n);
    if (held + take > bytes.size()) bytes.resize(held + take);
    std::memcpy(bytes.data() + held, chunk, static_cast<size_t>(take));
    held += take;
    if (held > kMaxImageBytes) return ImageLoadError::Budget;
  }
  bytes.resize(held);
  return bytes;
}

namespace {
struct SocketGate {
  const FetchLimits* limits;
  bool refused = false;  // an address of this machine or a local network was turned away
};
}  // namespace

// Each connection curl opens, redirects included, on the address it resolved.
static curl_socket_t open_public_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* gate = static_cast<SocketGate*>(user);
  if (purpose != CURLSOCKTYPE_IPCXN || !address) return CURL_SOCKET_BAD;
  const sockaddr* a = &address->addr;
  if (is_local_network_address(a) && !(gate->limits->admit_loopback && is_loopback_address(a))) {
    gate->refused = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

BytesResult fetch_remote(const std::string& url, const FetchLimits& limits) {
  init_curl_once();
  Download d;
  d.curl = curl_easy_init();
  if (!d.curl) return ImageLoadError::Unreadable;
  CURL* c = d.curl;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, limits.max_redirects);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_public_socket);
  SocketGate gate{&limits};
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &gate);
  // An announced length over the budget fails before any of the body is read.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxImageBytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &d);
  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(c);
  if (d.stopped) return *d.stopped;
  if (rc == CURLE_FILESIZE_EXCEEDED) return ImageLoadError::Budget;
  // Said as such: "cannot be read" would send the user looking for a broken file.
  if (rc != CURLE_OK && gate.refused) return ImageLoadError::Refused;
  if (rc != CURLE_OK) return ImageLoadError::Unreadable;
  if (status >= 400 && status <= 599) return ImageLoadError::Unreadable;
  // A redirect that was not followed (past the limit ends in an error above) leaves no image.
  if (status >= 300 && status <= 399) return ImageLoadError::Unreadable;
  return std::move(d.body);
}

LoadResult load_job(const ImageSource& key, bool allow_remote, const FetchLimits& limits) {
  BytesResult bytes = ImageLoadError::Unreadable;
  if (key.is_remote()) {
    if (!allow_remote) return ImageLoadError::Unreadable;  // without consent nothing connects
    bytes = fetch_remote(key.text(), limits);
  } else {
    bytes = read_local(key.text());
  }
  if (auto* e = std::get_if<ImageLoadError>(&bytes)) return *e;
  const QByteArray& b = std::get<QByteArray>(bytes);
  if (b.size() > kMaxImageBytes) return ImageLoadError::Budget;
  return decode_image(b);
}

}  // namespace kova::images
