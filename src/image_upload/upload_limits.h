// The time limits of one upload exchange. The defaults are the program's; tests shorten them.
#pragma once

#include <chrono>
#include <cstddef>

namespace kova::image_upload {

struct UploadLimits {
  std::chrono::milliseconds connect_timeout{5000};  // PicGo Server: connecting
  std::chrono::milliseconds request_timeout{30000};  // PicGo Server: the whole request
  std::chrono::milliseconds cancel_wait{100};        // PicGo Server: between cancel checks
  std::chrono::milliseconds run_time{30000};         // PicGo-Core: one run
  std::chrono::milliseconds status_poll{50};         // PicGo-Core: between status checks
};

// Bytes of an answer or an output that are read at most.
inline constexpr std::size_t kAnswerBudget = 262144;

}  // namespace kova::image_upload
