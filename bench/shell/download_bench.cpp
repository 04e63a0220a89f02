// The verified update download of 100 MiB from a release server on 127.0.0.1 (Python's
// http.server over a folder of the release's files), against `curl` fetching the same URL to a
// file in the same run. Counters: `kova_s` and `curl_s` (wall time of each), `ratio` (kova over
// curl; the goal is at most 1.2) and `rss_growth_mib` (the resident set's peak during the
// download over its level before; the goal is at most 8).
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "shell/installer.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace kova;
using Clock = std::chrono::steady_clock;

// Times a signed update download against curl fetching the same file, and samples the resident
// memory while the download runs. Release writes a pseudo-random file, signs it with a fresh key
// and serves it from a Python child process on a loopback port. The benchmark points the
// downloader at that server and hands it the matching public key. In each iteration curl goes
// first, then the downloader runs while a second thread polls the memory level.
constexpr std::size_t kSize = 100u << 20;

// Skips the six characters of the label; stol then passes over the padding and stops at the unit.
// Gives 0 when the line is absent.
long rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

// The argument array is built before the fork, so the child only has to call execvp. If that
// fails, _exit ends the child with 127 without running the parent's exit handlers or flushing its
// copied buffers.
pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// The server's request log stays out of the benchmark's output.
pid_t spawn_quiet(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Python's http.server logs requests to standard error, so only descriptor 2 is redirected.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Blocks until the child ends and reaps it. Gives its exit code, or -1 when a signal ended it.
int wait_for(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A port nothing listens on now: that of a loopback socket bound to port 0, then closed.
int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  // The kernel chose the port at bind, and getsockname returns it in network byte order.
  return ntohs(a.sin_port);
}

// The release's file and signature under the server's folder, and the key that signed them.
struct Release {
  fs::path root = bench::scratch_dir() / "site";
  installer::InstallTarget target;
  std::string public_key;
  int port = 0;
  // Stays -1 until the server is started, which the destructor checks.
  pid_t server = -1;

  Release() {
    // Chosen first because the URLs below contain it.
    port = free_port();
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    target.version = "0.8.0";
    target.asset_name = installer::asset_name("0.8.0");
    const fs::path dir = root / "kova-app/kova/releases/download/v0.8.0";
    fs::create_directories(dir);
    std::string bytes(kSize, '\0');
    std::uint32_t x = 7;
    // The fixed seed gives the same bytes on each run. The top byte of the state is used; the
    // first one is 0xCC.
    for (auto& c : bytes) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // server starts.
    std::ofstream(dir / target.asset_name, std::ios::binary) << bytes;
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), target.sha256.data(), &len, EVP_sha256(), nullptr);
    target.size = bytes.size();
    target.url = origin + "/kova-app/kova/releases/download/v0.8.0/" + target.asset_name;
    // Must match the name under which the signature file is written below.
    target.signature_url = target.url + ".sig";

    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(kctx);
    EVP_PKEY_keygen(kctx, &key);
    EVP_PKEY_CTX_free(kctx);
    // Raw Ed25519 public keys are 32 bytes and signatures 64. The length variables pass the buffer
    // size in and receive the size written.
    public_key.resize(32);
    std::size_t plen = 32;
    EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(public_key.data()), &plen);
    // The signature covers a message made from the name, version and digest, not the file's bytes.
    const std::string message = installer::signed_message(target.asset_name, "0.8.0", target.sha256);
    std::string sig(64, '\0');
    std::size_t slen = 64;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest, so that argument is null and the message is signed in one
    // call.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &slen,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    std::ofstream(dir / (target.asset_name + ".sig"), std::ios::binary) << sig;

    server = spawn_quiet({"python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", root.string(),
                    std::to_string(port)});
    // Ready once curl gets the signature.
    for (int i = 0; i < 200; ++i) {
      // The -f option makes curl exit nonzero on an HTTP error, so only a served signature ends
      // the wait. The pauses add up to five seconds at most.
      if (wait_for(spawn({"curl", "-sf", "-o", "/dev/null", target.signature_url})) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ~Release() {
    // A kill with pid -1 would signal every process this user may signal, hence the guard.
    if (server > 0) {
      ::kill(server, SIGTERM);
      wait_for(server);
    }
  }
};

void BM_VerifiedDownload100MiB(benchmark::State& state) {
  // Static, so repeated calls of this function share one file, key and server until the process
  // exits.
  static Release release;
  installer::DownloadOptions options;
  options.source.web = "http://127.0.0.1:" + std::to_string(release.port);
  options.source.owner = "kova-app";
  options.source.mirror.clear();
  // The signature was made with the key generated for this run, so its public half has to be
  // supplied here.
  options.public_key = release.public_key;
  const fs::path data = bench::scratch_dir() / "data";
  double kova_s = 0, curl_s = 0, growth = 0;
  for (auto _ : state) {
    const auto c0 = Clock::now();
    wait_for(spawn({"curl", "-s", "-o", (bench::scratch_dir() / "curl.tar.gz").string(), release.target.url}));
    curl_s += std::chrono::duration<double>(Clock::now() - c0).count();
    // Removed after curl's time is taken, so the deletion counts for neither side.
    fs::remove(bench::scratch_dir() / "curl.tar.gz");

    std::atomic<bool> done{false};
    const long before = rss_kib();
    long peak = before;
    // Only this thread writes peak until join returns, so a plain long is enough; done is atomic
    // because both threads use it.
    std::thread sampler([&] {
      while (!done) {
        peak = std::max(peak, rss_kib());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    const auto k0 = Clock::now();
    auto result = installer::download_verified(release.target, installer::DownloadControl::create(), {}, options, data);
    kova_s += std::chrono::duration<double>(Clock::now() - k0).count();
    done = true;
    sampler.join();
    peak = std::max(peak, rss_kib());
    // Keeps the largest growth of all iterations, while the times are summed and averaged below.
    growth = std::max(growth, (peak - before) / 1024.0);
    if (auto* m = std::get_if<LocalizedMessage>(&result)) state.SkipWithError(std::string(m->key()).c_str());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["kova_s"] = kova_s / n;
  state.counters["curl_s"] = curl_s / n;
  // Both sums cover the same iterations, so the count cancels out. The benchmark's own time column
  // spans both downloads, which is why these counters exist.
  state.counters["ratio"] = kova_s / curl_s;
  state.counters["rss_growth_mib"] = growth;
}
BENCHMARK(BM_VerifiedDownload100MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
BENCHMARK_MAIN();
