#include "shell/updates.h"

#include <unistd.h>

namespace kova::updates {

VerifiedInstaller::~VerifiedInstaller() {
  if (fd_ >= 0) ::close(fd_);
}

VerifiedInstaller& VerifiedInstaller::operator=(VerifiedInstaller&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
    version_ = std::move(o.version_);
  }
  return *this;
}

void DownloadCancel::publish_locked() {
  published_.push_back(static_cast<std::uint8_t>((closed_ ? 1 : 0) | (download_complete_ ? 2 : 0)));
  cv_.notify_all();
}

void DownloadCancel::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  publish_locked();
}

void DownloadCancel::mark_download_complete() {
  std::lock_guard lock(mutex_);
  download_complete_ = true;
  publish_locked();
}

bool DownloadCancel::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool DownloadCancel::download_complete() const {
  std::lock_guard lock(mutex_);
  return download_complete_;
}

std::vector<std::uint8_t> DownloadCancel::published() const {
  std::lock_guard lock(mutex_);
  return published_;
}

std::uint8_t DownloadCancel::wait_change(std::size_t seen) const {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return published_.size() > seen; });
  return published_.back();
}

void Updates::show_pending_notice(QWidget* window) {
  if (!pending_notice || !window || pending_notice->window != window || !presenter_) return;
  if (!presenter_(window, *pending_notice)) return;
  pending_notice.reset();
}

void Updates::forget_closed_windows(QWidget* first_open) {
  if (download && !download->window) {
    if (first_open) {
      download->window = first_open;
    } else if (download->cancel) {
      download->cancel->close();
    }
  }
}

}  // namespace kova::updates
