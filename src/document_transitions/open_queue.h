// The window's open queue: requests to open a path wait here, at most 64, and are handed out
// one by one while nothing blocks the window (an open in flight, a pending transition, a dialog,
// a window close).
//
//   if (!queue.push(request)) set_notice_secondary(app_text(lang, kOpenQueueFull));
//   queue.drain([&] { return blockers().any(); }, [&](OpenRequest r) { open_path_request(std::move(r)); });
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kova::document_transitions {

struct OpenRequest {
  std::optional<std::filesystem::path> path;
  // The second text: a link target inside the document.
  std::optional<std::string> link_target;
  // The activation number the request was queued with.
  uint64_t sequence = 0;
  // The request may open a preview tab (when previews are enabled).
  bool preview = false;
  // The path must be a regular file: a folder or anything else is refused.
  bool require_file = false;
  // The path was chosen in the open dialog.
  bool from_open_dialog = false;
  // The request may open in another window or a new one, as `openDefaultBehavior` says.
  bool choose_window = false;
  // The path was just created or renamed in the folder tree.
  bool from_explorer = false;
  // A favourite folder of the home library: it opens a folder, never a document.
  bool favorite_folder = false;
};

inline constexpr size_t kOpenQueueCapacity = 64;
inline constexpr size_t kOpenPathLimit = 32768;
inline constexpr size_t kOpenLinkTargetLimit = 8192;
inline constexpr const char* kOpenQueueFull = "open.queueFull";

// What keeps the queue from handing out its next request.
struct OpenQueueBlockers {
  bool open_in_flight = false;
  bool pending_transition = false;
  bool dialog_open = false;
  bool prompt_shown = false;  // an application-wide prompt
  bool window_closing = false;
  bool application_dialog = false;
  bool path_check_running = false;  // a request's path is still being looked at
  bool folder_open_pending = false;  // the window is becoming a folder's workspace
  bool prompt_flow = false;         // a workspace question waits for its answer
  bool any() const {
    return open_in_flight || pending_transition || dialog_open || prompt_shown || window_closing ||
           application_dialog || path_check_running || folder_open_pending || prompt_flow;
  }
};

class OpenQueue {
 public:
  // Appends the request; false (nothing queued) when 64 requests wait or a text is too long.
  bool push(OpenRequest request);
  // Whether `push` would take the request.
  bool accepts(const OpenRequest& request) const;
  // Hands out the oldest requests, one at a time, for as long as `blocked` answers false.
  void drain(const std::function<bool()>& blocked, const std::function<void(OpenRequest)>& hand_out);
  size_t size() const { return queue_.size(); }
  bool empty() const { return queue_.empty(); }
  const std::deque<OpenRequest>& waiting() const { return queue_; }
  void clear() { queue_.clear(); }
  // Drops the requests `drop` picks; the others keep their order.
  template <class Pred>
  void remove_if(Pred drop) {
    std::erase_if(queue_, drop);
  }
  // Visits every waiting request, oldest first, to change it in place.
  template <class Fn>
  void for_each(Fn fn) {
    for (auto& r : queue_) fn(r);
  }
  // Gives the newest waiting request another activation number.
  void renumber_newest(uint64_t sequence) {
    if (!queue_.empty()) queue_.back().sequence = sequence;
  }
  // Takes out every waiting preview request, keeping the order of the others.
  void remove_previews();
  // Puts a request back in front (it keeps its number).
  void push_front(OpenRequest request) { queue_.push_front(std::move(request)); }
  std::optional<OpenRequest> pop() {
    if (queue_.empty()) return std::nullopt;
    OpenRequest next = std::move(queue_.front());
    queue_.pop_front();
    return next;
  }

 private:
  std::deque<OpenRequest> queue_;
};

}  // namespace kova::document_transitions
