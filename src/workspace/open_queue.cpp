/*
 * Keeps open requests in arrival order: push turns away one that exceeds a limit, and drain hands
 * them out until the queue is empty or blocked() says stop.
 */
#include "workspace/open_queue.h"

namespace kova::workspace {

bool OpenQueue::push(OpenRequest request) {
  if (queue_.size() >= kOpenQueueCapacity) return false;
  if (request.path && request.path->native().size() > kOpenPathLimit) return false;
  if (request.link_target && request.link_target->size() > kOpenLinkTargetLimit) return false;
  queue_.push_back(std::move(request));
  return true;
}

void OpenQueue::drain(const std::function<bool()>& blocked, const std::function<void(OpenRequest)>& hand_out) {
  while (!queue_.empty() && !blocked()) {
    // Taken off before the call, so hand_out may itself push without disturbing this request.
    OpenRequest next = std::move(queue_.front());
    queue_.pop_front();
    hand_out(std::move(next));
  }
}

}  // namespace kova::workspace
