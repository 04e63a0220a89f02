#include "library/library.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "framework/task.h"
#include "i18n/toolbar_i18n.h"
#include "library/store.h"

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

std::optional<std::string> write_request(const LibraryRequest& request) {
  const std::filesystem::path path(request.path);
  auto done = run_in_request([&](Db& db) -> LibResult<void> {
    switch (request.kind) {
      case LibraryRequest::Kind::Reload:
        return normalize_entries(db);
      case LibraryRequest::Kind::RecordOpened:
        return record_opened(db, path);
      case LibraryRequest::Kind::RecordKeepPlace:
        return record_saved(db, path);
      case LibraryRequest::Kind::FavouriteDocument:
        return set_favorite(db, path, EntryKind::Document, request.add);
      case LibraryRequest::Kind::FavouriteFolder:
        return set_favorite(db, path, EntryKind::Folder, request.add);
      case LibraryRequest::Kind::RecordFolder:
        return add_folder_shortcut(db, path);
      case LibraryRequest::Kind::RemoveEntry:
        return remove_entry(db, path, request.folder ? EntryKind::Folder : EntryKind::Document);
      case LibraryRequest::Kind::ClearRecent:
        return clear_recent_documents(db);
      case LibraryRequest::Kind::RemapMovedPaths: {
        std::vector<PathMove> moves;
        moves.reserve(request.moves.size());
        for (const auto& [from, to] : request.moves) moves.push_back({from, to});
        return remap_moved_paths(db, moves);
      }
      case LibraryRequest::Kind::FolderOrder:
        if (!request.order || request.order->parent.empty()) return {};
        return library_order::move_in_tree_order(db, request.order->parent, request.order->visible,
                                                 request.order->before, std::nullopt, path);
    }
    return {};
  });
  if (!done) {
    std::string text = done.error().to_zh_cn_text();
    std::cerr << "[Home] 主页记录保存或读取失败：" << text << '\n';
    return text;
  }
  return std::nullopt;
}

std::shared_ptr<Library> shared_library() {
  static const std::shared_ptr<Library> library = std::make_shared<Library>(write_request);
  return library;
}

}  // namespace kova::library
