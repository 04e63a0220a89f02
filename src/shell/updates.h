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
#include "records/catalog_records.h"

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
  QPointer<QWidget> window;  // the workspace window that shows the download's progress
  std::shared_ptr<DownloadCancel> cancel;
  std::uint8_t percent = 0;  // 0 to 99; the download never reports 100
};

// What waits to be shown in a window that showed another prompt.
struct PendingUpdateResult {
  struct ReleaseDialog {
    records::Release release;
    bool installed = false;
  };
  struct Failure {
    LocalizedMessage message;
  };
  struct ReadyToInstall {};
  using Kind = std::variant<ReleaseDialog, Failure, ReadyToInstall>;
  Kind kind;
};

struct PendingSlot {
  QPointer<QWidget> window;
  PendingUpdateResult result;
};

// The notice card's model for one release; its view draws from it.
struct UpdateNotice {
  records::Release release;
};

struct NoticeSlot {
  QPointer<QWidget> window;
  std::shared_ptr<UpdateNotice> view;
};

class Updates {
 public:
  std::optional<VerifiedInstaller> ready;
  std::optional<DownloadState> download;
  std::optional<PendingSlot> pending;
  // The foreground task of the running update flow; replacing it ends the old one.
  std::shared_ptr<void> task;
  std::optional<NoticeSlot> notice;
  bool started = false;
  bool checking = false;

  // 1 while the installer downloads (with its percent), 2 once a verified installer is ready,
  // 0 while a notice card is shown, else 255.
  struct BadgeState {
    std::uint8_t state = 255;
    std::uint8_t percent = 0;
  };
  BadgeState state() const {
    if (download) return {1, download->percent};
    if (ready) return {2, 0};
    if (notice) return {0, 0};
    return {};
  }
  bool is_checking() const { return checking; }
  // The notice card when it belongs to `window`.
  std::shared_ptr<UpdateNotice> notice_for_window(const QWidget* window) const {
    if (notice && window && notice->window.data() == window) return notice->view;
    return nullptr;
  }

  // After a window closed, with the windows still open: the download of a gone window moves to
  // the first open one, or is cancelled when none is left; its notice or pending result goes.
  void forget_closed_windows(const std::vector<QWidget*>& open);

  // Changes go through App::update_global<Updates>, which tells the
  // observers of App::observe_global<Updates>.
};

}  // namespace kova::updates
