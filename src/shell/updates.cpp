#include "shell/updates.h"

#include <unistd.h>

#include <algorithm>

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

void Updates::forget_closed_windows(const std::vector<QWidget*>& open) {
  auto gone = [&](const QPointer<QWidget>& w) { return !w || std::find(open.begin(), open.end(), w.data()) == open.end(); };
  if (download && gone(download->window)) {
    if (!open.empty()) {
      download->window = open.front();
    } else if (download->cancel) {
      download->cancel->close();  // the record stays until the download ends
    }
  }
  if (notice && gone(notice->window)) notice.reset();
  if (pending && gone(pending->window)) pending.reset();
}

}  // namespace kova::updates
