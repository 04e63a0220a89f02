// The record an image import (or an upload connection test) shares with its owner: the owner
// sets `cancelled` from its own thread, the background work reads it between steps and counts
// what it has written or uploaded in `completed`.
#pragma once

#include <atomic>
#include <cstddef>

namespace kova::image_import {

struct ImageImportControl {
  std::atomic<bool> cancelled{false};
  std::atomic<std::size_t> completed{0};
};

}  // namespace kova::image_import
