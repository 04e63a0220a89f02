// The application-wide document library entity. Changes reach its store as requests on one
// write queue, written one after the other on the blocking pool; observers hear when the
// queue moves or an error is kept.
//
//   library::shared_library()->enqueue_request({library::LibraryRequest::Kind::RecordOpened, path});
#pragma once

#include <QObject>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/executor.h"
#include "framework/model.h"
#include "framework/task.h"

namespace kova::library {

struct LibraryRequest {
  enum class Kind : uint8_t {
    Reload = 0,
    RecordOpened = 1,
    RecordKeepPlace = 2,
    FavouriteDocument = 3,
    FavouriteFolder = 4,
    RecordFolder = 5,
    RemoveEntry = 6,
    ClearRecent = 7,
    RemapMovedPaths = 9,
    FolderOrder = 10,
  };
  // FolderOrder: the folder whose child order changes, its children as the drop shows them
  // (the moved entry, `path`, left out) and the sibling it goes before; none: at the end.
  struct Order {
    std::filesystem::path parent;
    std::vector<std::filesystem::path> visible;
    std::optional<std::filesystem::path> before;
  };
  Kind kind = Kind::Reload;
  std::string path;
  bool folder = false;  // RemoveEntry: the entry is a folder
  bool add = false;     // favourites: add (true) or remove
  // RemapMovedPaths: every (from, to), tried in order.
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves;
  std::optional<Order> order;
};

inline constexpr size_t kLibraryQueueLimit = 255;
inline constexpr const char* kLibraryQueueFull = "home.queueFull";

class Library : public framework::Model {
 public:
  // Writes one request to the store on a pool thread; answers the error text, if any.
  using Writer = std::function<std::optional<std::string>(const LibraryRequest&)>;

  explicit Library(Writer writer, framework::Executor& pool = framework::blocking_executor(),
                   framework::Executor& foreground = framework::foreground_executor());
  ~Library() override;

  // Appends the request and starts the writer when it is idle. A reload is dropped while one
  // waits; with 255 requests waiting the request is dropped and the error becomes
  // "home.queueFull".
  void enqueue_request(LibraryRequest request);
  // No write running and no request queued.
  bool idle() const { return !writing_ && queue_.empty(); }
  size_t queued() const { return queue_.size(); }
  const std::optional<std::string>& error() const { return error_; }

 private:
  void write_next();

  Writer writer_;
  framework::Executor& pool_;
  framework::Executor& foreground_;
  std::unique_ptr<QObject> owner_;  // written results come back while it lives
  std::deque<LibraryRequest> queue_;
  bool writing_ = false;
  std::optional<std::string> error_;
};

// Runs one request against document-library.sqlite3 on a connection of its own, in one
// transaction; the failure as its zh-CN text.
std::optional<std::string> write_request(const LibraryRequest& request);

// The application's library, created on first use; its writer is write_request.
std::shared_ptr<Library> shared_library();

}  // namespace kova::library
