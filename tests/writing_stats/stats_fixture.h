// Small helpers of the statistics tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <utility>

#include "writing_stats/source.h"

namespace kova::writing_stats::test_support {

inline CancelFlag flag() { return std::make_shared<std::atomic<bool>>(false); }

// The value of a result that must have succeeded.
template <class T>
T take(Result<T> r) {
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  if (!r.ok()) std::abort();
  return std::move(r).value();
}

}  // namespace kova::writing_stats::test_support
