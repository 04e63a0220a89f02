// The application-wide update state: the verified installer waiting to be
// launched, the download in progress and the outcome waiting to be shown.
// The update check, the download job and the dialogs fill in the rest.
#pragma once

#include <QPointer>
#include <QWidget>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "i18n/i18n_message.h"

namespace kova::updates {

// The downloaded installer after its size and digest checks, held open so it
// cannot be swapped before it is launched. Releasing it closes the file.
class VerifiedInstaller {
 public:
  VerifiedInstaller(int fd, std::filesystem::path path, std::string version)
      : fd_(fd), path_(std::move(path)), version_(std::move(version)) {}
  ~VerifiedInstaller();
  VerifiedInstaller(VerifiedInstaller&& o) noexcept
      : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)), version_(std::move(o.version_)) {}
  VerifiedInstaller& operator=(VerifiedInstaller&& o) noexcept;
  VerifiedInstaller(const VerifiedInstaller&) = delete;
  VerifiedInstaller& operator=(const VerifiedInstaller&) = delete;

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  const std::string& version() const { return version_; }

 private:
  int fd_ = -1;
  std::filesystem::path path_;
  std::string version_;
};

// Shared between the UI thread and the download job. Every change of the two
// flags is published to the job as one value: bit 0 closed, bit 1 complete.
class DownloadCancel {
 public:
  static std::shared_ptr<DownloadCancel> create() { return std::make_shared<DownloadCancel>(); }

  // Sets `closed` and publishes; publishes again on every call.
  void close();
  // Set by the job when its download part ends.
  void mark_download_complete();

  bool closed() const;
  bool download_complete() const;
  // Every value published so far, in order (the job waits on the latest).
  std::vector<std::uint8_t> published() const;
  // Waits until more than `seen` values were published; returns the latest.
  std::uint8_t wait_change(std::size_t seen) const;

 private:
  void publish_locked();
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool closed_ = false;
  bool download_complete_ = false;
  std::vector<std::uint8_t> published_;
};

struct DownloadState {
  QPointer<QWidget> window;  // the workspace window the download belongs to
  std::shared_ptr<DownloadCancel> cancel;
  std::uint8_t progress = 0;
};

// A release found by the update check.
struct Release {
  std::string version;
};

struct PendingNotice {
  struct Failed {
    LocalizedMessage message;
  };
  struct Ready {};
  using Kind = std::variant<Failed, Ready, Release>;

  QPointer<QWidget> window;
  Kind kind;
};

class Updates {
 public:
  std::optional<VerifiedInstaller> verified_installer;
  std::optional<DownloadState> download;
  std::optional<PendingNotice> pending_notice;
  // The running download follower; replacing it ends the old one.
  std::shared_ptr<void> follower;

  // The title bar's badge: 1 while the installer downloads (with its percent), 2 once a verified
  // installer is ready, 0 while a found release waits to be shown, else 255.
  struct BadgeState {
    std::uint8_t state = 255;
    std::uint8_t percent = 0;
  };
  BadgeState state() const {
    if (download) return {1, download->progress};
    if (verified_installer) return {2, 0};
    if (pending_notice && std::holds_alternative<Release>(pending_notice->kind)) return {0, 0};
    return {};
  }

  // Shows the notice in `window` when it belongs there and the window can take
  // it (no dialog open); otherwise it stays pending for a later call.
  void show_pending_notice(QWidget* window);

  // The dialogs register how a notice is shown; false means the window cannot
  // show it now (a dialog is open there).
  using Presenter = std::function<bool(QWidget* window, const PendingNotice& notice)>;
  void set_presenter(Presenter presenter) { presenter_ = std::move(presenter); }

  // Forgets windows that no longer exist: the download moves to `first_open`,
  // or is cancelled when no window is left.
  void forget_closed_windows(QWidget* first_open);

  // Changes go through App::update_global<Updates>, which tells the
  // observers of App::observe_global<Updates>.

 private:
  Presenter presenter_;
};

}  // namespace kova::updates
