/*
 * Checks whether a release may be downloaded, fetches it from up to two sources, and tells whether
 * the running program is the packaged one. `check_release` turns release metadata into an
 * `InstallTarget` with exact URLs, size and digest, which `download_verified` then fetches while
 * holding the cache lease. Each source has its own thread and reports through a shared `Channel`;
 * the calling thread alone decides. The official source starts first, the mirror joins on a stall
 * or a suitable failure, and the first verified file wins. The threads are joined before the
 * result is returned.
 */
#include "shell/installer.h"

#include <sys/stat.h>

#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "i18n/i18n_message.h"

namespace kova::installer {

namespace {

LocalizedMessage message(std::string_view key) { return LocalizedMessage::make(key); }

// The search resumes after the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty, since an empty pattern matches at every position.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Messages of the source threads; a closed channel drops what is sent (a file in it goes).
struct Channel {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<SourceMessage> queue;
  bool open = true;
  bool woken = false;  // the control changed
};

}  // namespace

std::string asset_name(std::string_view version) { return replace_all(KOVA_UPDATE_ASSET, "{version}", version); }

// Names and URLs are built here from the version and `where`, and the metadata must agree with
// them, so a release entry cannot point the download elsewhere.
std::variant<InstallTarget, LocalizedMessage> check_release(const records::Release& release,
                                                            const updates::UpdateSource& where,
                                                            std::string_view running) {
  const auto v = updates::parse_version(release.tag_name);
  if (!v) return message("installer.version");
  // Rebuilding the text from the numbers allows one spelling only: a tag that parses as 1.2.3
  // passes only when it is exactly "v1.2.3".
  const std::string version = std::to_string(v->major) + "." + std::to_string(v->minor) + "." + std::to_string(v->patch);
  if (release.tag_name != "v" + version) return message("installer.newerOnly");
  const auto now = updates::parse_version(running);
  // An equal version is refused too. A running version that cannot be parsed does not block the
  // update.
  if (now && !(*v > *now)) return message("installer.newerOnly");

  InstallTarget target;
  target.version = version;
  target.asset_name = asset_name(version);
  target.url = where.web + "/" + where.owner + "/kova/releases/download/v" + version + "/" + target.asset_name;
  const std::string sig_name = target.asset_name + kSignatureSuffix;
  target.signature_url = target.url + kSignatureSuffix;

  // Returns `assets.size()` when nothing matches. Searching again from just past a hit is how
  // duplicates are found.
  auto find = [&](const std::string& name, std::size_t from) {
    for (std::size_t i = from; i < release.assets.size(); ++i)
      if (release.assets[i].name == name) return i;
    return release.assets.size();
  };
  const std::size_t at = find(target.asset_name, 0);
  if (at == release.assets.size()) return message("installer.missing");
  const records::ReleaseAsset& asset = release.assets[at];
  // Two assets of the same name are refused rather than one being picked. The size must lie
  // between 1 and `kMaxAssetSize`.
  if (find(target.asset_name, at + 1) != release.assets.size() || asset.browser_download_url != target.url ||
      asset.size == 0 || asset.size > kMaxAssetSize)
    return message("installer.invalidAsset");
  std::optional<std::string_view> digest;
  // The prefix "sha256:" is 7 characters long, so `substr(7)` leaves the hex digits; other digest
  // kinds count as missing.
  if (asset.digest && std::string_view(*asset.digest).starts_with("sha256:"))
    digest = updates::is_sha256_hex(std::string_view(*asset.digest).substr(7));
  if (!digest) return message("installer.digestMissing");
  // The digest alone proves nothing when the metadata came from the mirror: the project's
  // signature must be published beside the file.
  const std::size_t sig = find(sig_name, 0);
  if (sig == release.assets.size()) return message("installer.signatureMissing");
  if (find(sig_name, sig + 1) != release.assets.size() || release.assets[sig].browser_download_url != target.signature_url)
    return message("installer.invalidAsset");

  target.size = asset.size;
  const auto bytes = decode_key_hex(*digest);  // 64 hex digits to 32 bytes
  std::copy(bytes->begin(), bytes->end(), target.sha256.begin());
  return target;
}

// Lets a percentage through only when it is at least 3 above the last one forwarded. From 0, the
// values 1 and 2 are held back and 3 passes, then 6 is next; after 98, 100 is held back. A second
// source starting again from a low value stays silent until it passes the old mark.
bool forward_progress(unsigned& last_forwarded, std::uint8_t percent) {
  if (percent < last_forwarded + 3) return false;
  last_forwarded = percent;
  return true;
}

// Never negative, so it can be used directly as a wait: with a stall of 5000 ms and activity 2000
// ms ago it gives 3000, and from 5000 ms on it gives 0.
std::chrono::milliseconds stall_time_left(const DownloadControl& control, std::chrono::milliseconds stall) {
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - control.last_official_activity());
  return since >= stall ? std::chrono::milliseconds(0) : stall - since;
}

// Blocks the calling thread until the download is decided, and calls `progress` on that thread
// with the channel unlocked. `control` must not be null.
std::variant<updates::VerifiedInstaller, LocalizedMessage> download_verified(
    const InstallTarget& target, const std::shared_ptr<DownloadControl>& control, const ProgressSink& progress,
    const DownloadOptions& options, const std::optional<std::filesystem::path>& data) {
  if (control->stopped()) return message("installer.cancelled");
  auto prepared = data ? prepare_cache_in(*data, true) : prepare_cache(true);
  if (auto* m = std::get_if<LocalizedMessage>(&prepared)) return std::move(*m);
  if (!std::holds_alternative<std::filesystem::path>(prepared)) return message("installer.directory");
  const std::filesystem::path dir = std::get<std::filesystem::path>(prepared);
  auto locked = lock_cache(dir);
  if (auto* m = std::get_if<LocalizedMessage>(&locked)) return std::move(*m);
  // `Absent` means no lease was obtained; this is reported as a busy cache instead of waiting for
  // it.
  if (std::holds_alternative<Absent>(locked)) return LocalizedMessage::make(kCacheBusy);
  CacheLease lease = std::get<CacheLease>(std::move(locked));

  auto channel = std::make_shared<Channel>();
  const MessageSink sink = [channel](SourceMessage m) {
    std::unique_lock lock(channel->mutex);
    if (!channel->open) {
      lock.unlock();
      return;  // `m` goes here, and any file in it
    }
    channel->queue.push_back(std::move(m));
    channel->cv.notify_all();
  };
  // The flag is set under the lock and kept until the loop takes it, so a change that comes just
  // before the wait is not lost.
  const std::uint64_t waker = control->add_waker([channel] {
    {
      std::lock_guard lock(channel->mutex);
      channel->woken = true;
    }
    channel->cv.notify_all();
  });

  std::vector<std::thread> threads;
  auto spawn = [&](DownloadSource source) -> bool {
    try {
      // `target` and `options` are captured by reference, which holds only because every thread is
      // joined before this function returns. The lease, the control and the sink are copied into
      // the thread.
      threads.emplace_back([=, &target, &options] {
        SourceResult r = download_from_source(target, source, dir, lease, control, sink, options);
        sink(SourceMessage{SourceMessage::Finished{source, std::move(r)}});
      });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  };

  // `monostate` means undecided; the loop runs until a file or a message replaces it.
  std::variant<std::monostate, VerifiedDownload, LocalizedMessage> result;
  // The stall clock starts before the first thread does, so time spent starting up counts as well.
  control->mark_official_activity();
  bool mirror_started = false, official_failed = false, mirror_failed = false;
  std::optional<LocalizedMessage> official_error, mirror_error;
  unsigned last_forwarded = 0;
  if (!spawn(DownloadSource::Official)) result = LocalizedMessage::raw("the download could not be started");
  while (std::holds_alternative<std::monostate>(result)) {
    if (control->cancelled()) {
      result = message("installer.cancelled");
      break;
    }
    // Gives up only when the official source has failed and no mirror is still working. A mirror
    // that fails alone does not end the loop while the official source runs. The mirror's message
    // is preferred when there is one.
    if (official_failed && (!mirror_started || mirror_failed)) {
      result = mirror_error ? std::move(*mirror_error) : std::move(*official_error);
      break;
    }
    // While the mirror can still be started, the wait lasts only until the official source counts
    // as stalled. After that there is nothing left to start, and `quiet` limits the silence
    // between messages.
    const bool patient = mirror_started || official_failed;
    const auto wait = patient ? options.quiet : stall_time_left(*control, options.stall);
    std::optional<SourceMessage> got;
    bool woken = false;
    {
      std::unique_lock lock(channel->mutex);
      channel->cv.wait_for(lock, wait, [&] { return !channel->queue.empty() || channel->woken; });
      woken = std::exchange(channel->woken, false);
      if (!channel->queue.empty()) {
        got = std::move(channel->queue.front());
        channel->queue.pop_front();
      }
    }
    if (!got) {
      if (woken) continue;  // the control changed: looked at above
      if (patient) {
        control->supersede();
        result = message("installer.response");
        break;
      }
      // Looked at again because activity can be marked without a message. With a stall of 5 s and
      // activity 3 s into the wait, 3 s remain at the timeout, so the loop waits again instead of
      // starting the mirror.
      if (stall_time_left(*control, options.stall).count() == 0) {
        if (!spawn(DownloadSource::Mirror)) {
          control->supersede();
          result = LocalizedMessage::raw("the download could not be started");
          break;
        }
        mirror_started = true;
      }
      continue;
    }
    if (auto* p = std::get_if<SourceMessage::Progress>(&got->value)) {
      if (forward_progress(last_forwarded, p->percent) && progress) progress(p->percent);
      continue;
    }
    auto& finished = std::get<SourceMessage::Finished>(got->value);
    if (auto* ok = std::get_if<VerifiedDownload>(&finished.result)) {
      // Tells the other source to stop. The check of `cancelled()` after the joins depends on this
      // not counting as a cancel.
      control->supersede();
      result = std::move(*ok);
      break;
    }
    auto& failure = std::get<DownloadFailure>(finished.result);
    // A failure that arrives after a cancel is reported as the cancel, not as the source's own
    // error.
    if (control->cancelled()) {
      result = message("installer.cancelled");
      break;
    }
    if (finished.source == DownloadSource::Mirror) {
      mirror_error = std::move(failure.message);
      mirror_failed = true;
    } else {
      official_error = std::move(failure.message);
      official_failed = true;
      // The mirror may already be running because of a stall; it is started at most once.
      if (failure.try_other_source && !mirror_started) {
        if (!spawn(DownloadSource::Mirror)) {
          result = std::move(*official_error);
          break;
        }
        mirror_started = true;
      }
    }
  }

  // The sources still running see the control and stop, deleting their files; whatever they
  // still send is dropped.
  std::deque<SourceMessage> left;
  {
    // Closing and emptying under one lock leaves no gap in which a late message could be queued.
    // The messages are destroyed after the lock is released, so closing their files does not hold
    // up a sender.
    std::lock_guard lock(channel->mutex);
    channel->open = false;
    left.swap(channel->queue);
  }
  left.clear();
  for (auto& t : threads) t.join();
  control->remove_waker(waker);

  if (auto* m = std::get_if<LocalizedMessage>(&result)) return std::move(*m);
  auto verified = std::get<VerifiedDownload>(std::move(result));
  // A cancel can still arrive between the win and the end of the joins; the verified file is then
  // given up.
  if (control->cancelled()) return message("installer.cancelled");
  const auto& path = verified.file.path();
  if (!path.is_absolute() || !path.filename().string().ends_with(cache_extension())) return message("installer.invalidAsset");
  return updates::VerifiedInstaller(target.version, std::move(verified.file), std::move(verified.handle));
}

}  // namespace kova::installer

namespace kova::updates {

namespace {
// Follows symbolic links to the real file; a path that does not exist gives `nullopt`.
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  return std::filesystem::path(resolved);
}
}  // namespace

InstallLayout packaged_layout() { return {KOVA_PACKAGED_EXECUTABLE, KOVA_PACKAGE_MARKER}; }

bool install_location() { return install_location(packaged_layout()); }

// True only when the running program and the packaged executable are the same file after links are
// resolved and the marker lies beside the packaged path. An empty or relative executable path, or
// an empty marker, gives false.
bool install_location(const InstallLayout& layout) {
  if (layout.executable.empty() || layout.marker.empty() || !layout.executable.is_absolute()) return false;
  const auto running = canonical_path("/proc/self/exe");
  const auto packaged = canonical_path(layout.executable);
  if (!running || !packaged || *running != *packaged) return false;
  struct stat st {};
  // Uses the layout's path as written, not the resolved one: for `/opt/kova/kova` the marker is
  // looked for in `/opt/kova`, even if that path is a link.
  const auto marker = layout.executable.parent_path() / layout.marker;
  // `lstat` does not follow links, so a symbolic link in the marker's place does not count.
  return ::lstat(marker.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void cleanup_old_packages() {
  // A failed cleanup is only logged; the caller is not told and carries on.
  if (auto failure = installer::cleanup_cache())
    std::cerr << "[UpdateCache] 旧更新包清理失败，已保留：" << i18n_message::render_as_written(*failure, "zh-CN") << "\n";
}

}  // namespace kova::updates
