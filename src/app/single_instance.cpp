#include "app/single_instance.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/file_lock.h"
#include "platform/known_folders.h"
#include "platform/session.h"
#include "platform/sys_error.h"
#include "records/recovery.h"
#include "app/settings.h"
#include "i18n/interface_texts.h"
#include "common/utf8_char.h"
#include <QByteArrayView>
#include <QCryptographicHash>
#include <QString>

namespace kova::single_instance {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct PrimaryAccess {
  static std::unique_ptr<PrimaryInstance> make() {
    return std::unique_ptr<PrimaryInstance>(new PrimaryInstance);
  }
  static PrimaryInstance& get(PrimaryInstance& p) { return p; }
  static std::unique_ptr<Receiver>& receiver(PrimaryInstance& p) { return p.receiver_; }
  static std::thread& thread(PrimaryInstance& p) { return p.thread_; }
  static int& wake_fd(PrimaryInstance& p) { return p.wake_fd_; }
  static fs::path& socket_path(PrimaryInstance& p) { return p.socket_path_; }
  static platform::UniqueFd& lock(PrimaryInstance& p) { return p.lock_; }
};

// ---- queue ----------------------------------------------------------------

bool OpenRequestQueue::try_push(PathList list) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(list));
  }
  wake();
  return true;
}

void OpenRequestQueue::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
  }
  wake();
}

bool OpenRequestQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void OpenRequestQueue::close_for_quit() {
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
  }
  close();
}

bool OpenRequestQueue::quitting() const {
  std::lock_guard lock(mutex_);
  return quitting_;
}

std::optional<PathList> OpenRequestQueue::try_pop() {
  std::lock_guard lock(mutex_);
  if (items_.empty()) return std::nullopt;
  PathList out = std::move(items_.front());
  items_.pop_front();
  return out;
}

void OpenRequestQueue::set_waker(std::function<void()> waker) {
  bool pending;
  {
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
    pending = !items_.empty() || closed_;
  }
  if (pending) wake();
}

std::size_t OpenRequestQueue::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

void OpenRequestQueue::wake() {
  std::function<void()> w;
  {
    std::lock_guard lock(mutex_);
    w = waker_;
  }
  if (w) w();
}

// ---- identity ---------------------------------------------------------------

namespace {

std::string errno_text(int code) { return platform::SysError::from_errno(code).message; }

// Invalid sequences become U+FFFD.
std::string sanitize_utf8(const std::string& s) { return QString::fromUtf8(s).toUtf8().toStdString(); }

// The folder of config.json.
std::optional<fs::path> config_folder() {
  auto config = settings::config_path();
  if (!config) return std::nullopt;
  return config->parent_path();
}

// A JSON array of strings and nothing else.
class StringArraySax : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<std::string> items;
  bool too_many = false;
  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool string(string_t& s) override {
    if (depth_ != 1) return false;
    if (items.size() >= kMaxPaths) {
      too_many = true;
      return false;
    }
    items.push_back(std::move(s));
    return true;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return false; }
  bool key(string_t&) override { return false; }
  bool end_object() override { return false; }
  bool start_array(std::size_t) override { return ++depth_ == 1; }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  int depth_ = 0;
};

// Names the calling thread; the kernel keeps at most 15 bytes of it.
void name_thread(const char* name) {
  char buf[16];
  std::strncpy(buf, name, sizeof buf - 1);
  buf[sizeof buf - 1] = '\0';
  pthread_setname_np(pthread_self(), buf);
}

int ms_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_fd(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, ms_left(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool read_exact(int fd, char* out, std::size_t n, Clock::time_point deadline) {
  std::size_t got = 0;
  while (got < n) {
    if (!wait_fd(fd, POLLIN, deadline)) return false;
    ssize_t r = ::recv(fd, out + got, n - got, 0);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r == 0) {
      return false;
    } else if (errno != EINTR && errno != EAGAIN) {
      return false;
    }
  }
  return true;
}

bool write_exact(int fd, const char* data, std::size_t n, Clock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < n) {
    if (!wait_fd(fd, POLLOUT, deadline)) return false;
    ssize_t r = ::send(fd, data + sent, n - sent, MSG_NOSIGNAL);
    if (r > 0) {
      sent += static_cast<std::size_t>(r);
    } else if (r < 0 && errno != EINTR && errno != EAGAIN) {
      return false;
    }
  }
  return true;
}

bool same_user_peer(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

std::uint32_t read_le32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 |
         std::uint32_t(u[3]) << 24;
}

void write_le32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A socket address; a path too long for sun_path is reached through a descriptor of its
// folder ("/proc/self/fd/N/name"), so a long runtime folder still works. The descriptor
// must stay open until bind or connect is done.
struct SocketAddress {
  sockaddr_un addr{};
  platform::UniqueFd folder;
};

bool copy_into(const std::string& s, sockaddr_un& addr) {
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, s.data(), s.size());
  return true;
}

bool fill_address(const fs::path& path, SocketAddress& out) {
  if (copy_into(path.native(), out.addr)) return true;
  int dir = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  out.folder = platform::UniqueFd(dir);
  std::string via = "/proc/self/fd/" + std::to_string(dir) + "/" + path.filename().native();
  return copy_into(via, out.addr);
}

// Answers one connection: 1 when its request was queued, 0 otherwise.
void serve_connection(int fd, OpenRequestQueue& queue) {
  auto deadline = Clock::now() + std::chrono::milliseconds(kReceiveTimeoutMs);
  char reply = 0;
  auto answer = [&] { write_exact(fd, &reply, 1, deadline); };
  if (!same_user_peer(fd)) return answer();
  char header[8];
  if (!read_exact(fd, header, sizeof header, deadline)) return answer();
  std::uint32_t tag = read_le32(header);
  std::uint32_t length = read_le32(header + 4);
  if (tag != kRequestTag || length < 1 || length > kMaxPayload) return answer();
  std::string payload(length, '\0');
  if (!read_exact(fd, payload.data(), length, deadline)) return answer();
  auto list = decode_request(payload);
  if (list && queue.try_push(std::move(*list))) {
    reply = 1;
  } else if (queue.quitting()) {
    reply = kReplyQuitting;  // the instance is ending: the start should wait and start anew
  }
  answer();
}

void server_main(int listen_fd, int wake_fd, fs::path socket_path,
                 std::shared_ptr<OpenRequestQueue> queue) {
  name_thread("kova-open-requests");
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    if (fds[0].revents & POLLIN) {
      int conn = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (conn < 0) continue;
      serve_connection(conn, *queue);
      ::close(conn);
    } else if (fds[0].revents) {
      break;
    }
  }
  ::close(listen_fd);
  ::unlink(socket_path.c_str());
  queue->close();  // the sending end is gone: the listener ends
}

// Creates the listening socket; the fd or a message.
std::variant<int, std::string> listen_at(const fs::path& socket_path) {
  SocketAddress address;
  if (!fill_address(socket_path, address)) return errno_text(ENAMETOOLONG);
  const sockaddr_un& addr = address.addr;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno_text(errno);
  // Left over by a primary that ended without cleaning up; we hold the lock now.
  ::unlink(socket_path.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, static_cast<int>(kQueueCapacity)) != 0) {
    int e = errno;
    ::close(fd);
    return errno_text(e);
  }
  return fd;
}

fs::path socket_path_for(const fs::path& runtime, const Identity& id) {
  return runtime / ("o-" + id.session_id + "-" + id.key);
}

// Primary set-up: the queue, the server thread, its socket.
InstanceRole start_receiver(platform::UniqueFd lock, const Identity& id) {
  auto runtime = runtime_folder();
  if (auto* msg = std::get_if<std::string>(&runtime)) {
    return Failed{"无法创建打开请求入口：" + *msg};
  }
  fs::path socket_path = socket_path_for(std::get<fs::path>(runtime), id);
  auto queue = std::make_shared<OpenRequestQueue>(kQueueCapacity);
  int wake_fd = ::eventfd(0, EFD_CLOEXEC);
  if (wake_fd < 0) return Failed{errno_text(errno)};

  // Bound here, so the start never waits for the server thread to be scheduled to learn
  // whether the entry exists.
  auto listening = listen_at(socket_path);
  if (auto* msg = std::get_if<std::string>(&listening)) {
    ::close(wake_fd);
    return Failed{"无法创建打开请求入口：" + *msg};
  }
  const int listen_fd = std::get<int>(listening);
  std::thread thread;
  try {
    thread = std::thread([listen_fd, socket_path, wake_fd, queue] {
      server_main(listen_fd, wake_fd, socket_path, queue);
    });
  } catch (const std::system_error& e) {
    ::close(listen_fd);
    ::unlink(socket_path.c_str());
    ::close(wake_fd);
    return Failed{errno_text(e.code().value())};
  }
  auto primary = PrimaryAccess::make();
  PrimaryAccess::receiver(*primary) = std::make_unique<Receiver>(queue);
  PrimaryAccess::thread(*primary) = std::move(thread);
  PrimaryAccess::wake_fd(*primary) = wake_fd;
  PrimaryAccess::socket_path(*primary) = socket_path;
  PrimaryAccess::lock(*primary) = std::move(lock);
  return primary;
}

}  // namespace

std::string quitting_text() {
  // Read before anything else of the start: the settings give the interface language.
  (void)Settings::load();
  return std::string(i18n::ui_text("app.instanceQuitting"));
}

PrimaryInstance::~PrimaryInstance() {
  if (thread_.joinable()) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
    thread_.join();
  }
  if (wake_fd_ >= 0) ::close(wake_fd_);
  receiver_.reset();
  lock_.reset();  // gives up the exclusive lock
}

std::string folder_key(const fs::path& canonical_folder) {
  // Paths are case-sensitive here, so the folder name is hashed as it stands.
  std::string text = sanitize_utf8(canonical_folder.native());
  // QtCore's SHA-256 (the same digest): the start asks for this key moments after entry, while
  // libcrypto is still being opened beside it.
  return QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

Identity identity_for(const fs::path& canonical_folder, const std::string& session_id) {
  Identity id;
  id.canonical_folder = canonical_folder;
  id.session_id = session_id;
  id.key = folder_key(canonical_folder);
  id.endpoint_name = "Kova.OpenRequests." + session_id + "." + id.key;
  id.lock_path = canonical_folder / (".open-request-" + session_id + ".lock");
  return id;
}

std::variant<fs::path, std::string> runtime_folder() {
  fs::path folder;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    folder = fs::path(xdg) / "kova";
  } else {
    folder = platform::temp_dir() / ("kova-" + std::to_string(::getuid()));
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno_text(errno);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return errno_text(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0777) != 0700) {
    return "运行目录不安全：" + folder.string();
  }
  return folder;
}

std::variant<std::string, std::string> encode_request(const PathList& absolute_paths) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& p : absolute_paths) {
    if (!utf8::is_valid(p.native())) {
      return std::variant<std::string, std::string>(std::in_place_index<1>,
                                                    "path contains invalid UTF-8 characters");
    }
    array.push_back(p.native());
  }
  return std::variant<std::string, std::string>(std::in_place_index<0>, array.dump());
}

bool has_invalid_path(const std::vector<std::string>& paths) {
  for (const auto& p : paths) {
    if (p.empty() || p.front() != '/' || p.size() > kMaxPathBytes ||
        p.find('\0') != std::string::npos) {
      return true;
    }
  }
  return false;
}

std::optional<PathList> decode_request(std::string_view payload) {
  StringArraySax sax;
  bool ok = nlohmann::json::sax_parse(payload.begin(), payload.end(), &sax,
                                      nlohmann::json::input_format_t::json, true);
  if (!ok || sax.too_many || has_invalid_path(sax.items)) return std::nullopt;
  PathList out;
  out.reserve(sax.items.size());
  for (auto& s : sax.items) out.emplace_back(std::move(s));
  return out;
}

SendOutcome send_frame(const fs::path& socket_path, std::uint32_t tag, std::string_view payload,
                       std::uint32_t declared_length) {
  SocketAddress address;
  if (!fill_address(socket_path, address)) return SendOutcome::NoServer;
  const sockaddr_un& addr = address.addr;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return SendOutcome::NoServer;
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return SendOutcome::NoServer;
  }
  // The folder is private, but the paths go only to a server of this user.
  if (!same_user_peer(fd)) {
    ::close(fd);
    return SendOutcome::Refused;
  }
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  auto deadline = Clock::now() + std::chrono::milliseconds(kSendTimeoutMs);
  std::string frame(8, '\0');
  write_le32(frame.data(), tag);
  write_le32(frame.data() + 4, declared_length);
  frame.append(payload);
  // A server that refuses early may close before reading everything; its
  // answer still decides.
  write_exact(fd, frame.data(), frame.size(), deadline);
  char reply = 0;
  bool got = read_exact(fd, &reply, 1, deadline);
  ::close(fd);
  // Closed unanswered before the deadline: the server ended between taking the connection into
  // its backlog and reading it, so the start looks again (and becomes the primary once the
  // lock is free) instead of reporting a refusal nobody made.
  if (!got && Clock::now() < deadline) return SendOutcome::NoServer;
  if (got && reply == kReplyQuitting) return SendOutcome::Quitting;
  return got && reply == 1 ? SendOutcome::Accepted : SendOutcome::Refused;
}

namespace {

// A data folder that takes no new file: mounted read-only, not ours to write, or full.
bool folder_refuses_files(int error) {
  return error == EROFS || error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT;
}

std::optional<fs::path> runtime_lock_path(const Identity& id) {
  auto runtime = runtime_folder();
  if (auto* folder = std::get_if<fs::path>(&runtime)) {
    return *folder / ("open-request-" + id.session_id + "-" + id.key + ".lock");
  }
  return std::nullopt;
}

}  // namespace

InstanceRole acquire(const PathList& paths) {
  auto folder = config_folder();
  if (!folder) return Failed{kNoDataDir};
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return Failed{errno_text(ec.value())};
  fs::path canonical = fs::canonical(*folder, ec);
  if (ec) return Failed{errno_text(ec.value())};
  Identity id = identity_for(canonical, platform::session_id());

  auto lock = platform::open_file(id.lock_path, O_RDWR | O_CREAT, 0600);
  // The lock needs a file it can write. Where the data folder refuses one, every start on that
  // folder meets the same refusal and locks in the private runtime folder instead, so such a
  // folder never keeps the documents from opening.
  bool in_runtime = false;
  if (!lock && folder_refuses_files(lock.error().code)) {
    if (auto path = runtime_lock_path(id)) {
      if (auto other = platform::open_file(*path, O_RDWR | O_CREAT, 0600)) {
        lock = std::move(other);
        in_runtime = true;
      }
    }
  }
  if (!lock) return Failed{lock.error().message};

  fs::path cwd = fs::current_path(ec);
  if (ec) return Failed{errno_text(ec.value())};
  PathList absolute;
  absolute.reserve(paths.size());
  for (const auto& p : paths) absolute.push_back(p.is_absolute() ? p : cwd / p);
  if (absolute.size() > kMaxPaths) return Failed{kTooManyPaths};
  auto encoded = encode_request(absolute);
  if (encoded.index() == 1) return Failed{std::get<1>(encoded)};
  const std::string& payload = std::get<0>(encoded);
  if (payload.size() > kMaxPayload) return Failed{kPayloadTooLong};

  bool quitting = false;
  for (int round = 0; round < kRounds; ++round) {
    // A primary that took the folder's own lock before the folder turned read-only holds no
    // lock here: its endpoint answers first.
    if (in_runtime && round == 0) {
      if (auto runtime = runtime_folder(); std::holds_alternative<fs::path>(runtime) &&
          send_frame(socket_path_for(std::get<fs::path>(runtime), id), kRequestTag, payload,
                     static_cast<std::uint32_t>(payload.size())) == SendOutcome::Accepted) {
        return Secondary{};
      }
    }
    platform::Status locked = platform::try_lock(lock->get(), platform::LockMode::Exclusive);
    if (locked) return start_receiver(std::move(lock.value()), id);
    if (!platform::is_lock_conflict(locked.error())) {
      return Failed{"无法检查现有实例：" + locked.error().message};
    }
    auto runtime = runtime_folder();
    if (auto* msg = std::get_if<std::string>(&runtime)) return Failed{*msg};
    switch (send_frame(socket_path_for(std::get<fs::path>(runtime), id), kRequestTag, payload,
                       static_cast<std::uint32_t>(payload.size()))) {
      case SendOutcome::Accepted:
        return Secondary{};
      case SendOutcome::Refused:
        return Failed{kNotAccepted};
      case SendOutcome::Quitting:
        // It takes no more requests but still holds the lock: once it has ended this start
        // becomes the primary.
        quitting = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(kRoundPauseMs));
        break;
      case SendOutcome::NoServer:
        std::this_thread::sleep_for(std::chrono::milliseconds(kRoundPauseMs));
        break;
    }
  }
  if (quitting) return Failed{quitting_text()};
  return Failed{kStillStarting};
}

}  // namespace kova::single_instance
