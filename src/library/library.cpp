#include "library/library.h"

#include <algorithm>

#include "framework/task.h"
#include "i18n/toolbar_i18n.h"

namespace kova::library {

Library::Library(Writer writer, framework::Executor& pool, framework::Executor& foreground)
    : writer_(std::move(writer)), pool_(pool), foreground_(foreground), owner_(std::make_unique<QObject>()) {}

Library::~Library() = default;

void Library::enqueue_request(LibraryRequest request) {
  if (request.kind == LibraryRequest::Kind::Reload &&
      std::any_of(queue_.begin(), queue_.end(),
                  [](const LibraryRequest& r) { return r.kind == LibraryRequest::Kind::Reload; })) {
    return;
  }
  if (queue_.size() >= kLibraryQueueLimit) {
    error_ = std::string(toolbar_i18n::app_text(toolbar_i18n::interface_language(), kLibraryQueueFull));
    notify();
    return;
  }
  queue_.push_back(std::move(request));
  if (!writing_) write_next();
}

void Library::write_next() {
  if (queue_.empty()) {
    writing_ = false;
    notify();
    return;
  }
  writing_ = true;
  LibraryRequest next = std::move(queue_.front());
  queue_.pop_front();
  auto task = framework::Task<std::optional<std::string>>::start(
      [writer = writer_, next = std::move(next)](const framework::CancelToken&) { return writer(next); }, pool_,
      foreground_);
  task.then_on(owner_.get(), [this](framework::TaskResult<std::optional<std::string>> written) {
    if (!written) {
      error_ = written.error().message;
    } else if (*written) {
      error_ = std::move(*written);
    }
    write_next();
  });
  task.detach();
}

std::shared_ptr<Library> shared_library() {
  // The store's writer comes with the library store; until then requests are accepted and
  // leave nothing behind.
  static const std::shared_ptr<Library> library =
      std::make_shared<Library>([](const LibraryRequest&) { return std::optional<std::string>(); });
  return library;
}

}  // namespace kova::library
