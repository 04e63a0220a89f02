/*
 * Bounds what may wait in the queue and releases it in order, oldest first. A refused request
 * leaves the queue unchanged.
 */
#include "document_transitions/open_queue.h"

namespace kova::document_transitions {

bool OpenQueue::accepts(const OpenRequest& request) const {
  if (queue_.size() >= kOpenQueueCapacity) return false;
  if (request.path && request.path->native().size() > kOpenPathLimit) return false;
  return !request.link_target || request.link_target->size() <= kOpenLinkTargetLimit;
}

bool OpenQueue::push(OpenRequest request) {
  if (!accepts(request)) return false;
  queue_.push_back(std::move(request));
  return true;
}

void OpenQueue::remove_previews() {
  std::erase_if(queue_, [](const OpenRequest& r) { return r.preview; });
}

void OpenQueue::drain(const std::function<bool()>& blocked, const std::function<void(OpenRequest)>& hand_out) {
  // The block is tested before each request, because handing one out may itself block the next.
  // The request leaves the queue first, so the callback may change the queue.
  while (!queue_.empty() && !blocked()) {
    OpenRequest next = std::move(queue_.front());
    queue_.pop_front();
    hand_out(std::move(next));
  }
}

}  // namespace kova::document_transitions
