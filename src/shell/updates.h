// The application-wide update state: the verified installer waiting to be
// launched, the download in progress and the outcome waiting to be shown.
// The update check, the download job and the dialogs fill in the rest.
#pragma once

#include <QPointer>
#include <QWidget>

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
#include "platform/files.h"
#include "records/catalog_records.h"
#include "shell/installer_download.h"
#include "shell/update_cache.h"

namespace kova::updates {

// The downloaded update after its size, digest and signature checks, held open through the
// descriptor it was proven by. Dropping it closes the descriptor, then deletes the file and
// gives up its share of the cache lease.
class VerifiedInstaller {
 public:
  VerifiedInstaller(std::string version, installer::CachedFile file, platform::UniqueFd handle)
      : version_(std::move(version)), file_(std::move(file)), handle_(std::move(handle)) {}
  ~VerifiedInstaller() { handle_.reset(); }
  VerifiedInstaller(VerifiedInstaller&&) noexcept = default;
  VerifiedInstaller& operator=(VerifiedInstaller&& o) noexcept {
    if (this != &o) {
      handle_.reset();
      file_ = std::move(o.file_);
      handle_ = std::move(o.handle_);
      version_ = std::move(o.version_);
    }
    return *this;
  }

  int fd() const { return handle_.get(); }
  const std::filesystem::path& path() const { return file_.path(); }
  const std::string& version() const { return version_; }

 private:
  std::string version_;
  installer::CachedFile file_;
  platform::UniqueFd handle_;  // declared last: closes before the file goes
};

struct DownloadState {
  QPointer<QWidget> window;  // the workspace window that shows the download's progress
  std::shared_ptr<installer::DownloadControl> control;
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

// The notice card for one release (shell/update_notice.h).
class UpdateNotice;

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
