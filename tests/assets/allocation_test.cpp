// Lookups that must not allocate: loading an asset and recording a key already present.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "assets/embedded_files.h"
#include "kova_mark/resources.h"

namespace {
// Per-thread, so what other threads allocate never enters the count.
thread_local bool g_counting = false;
thread_local size_t g_allocations = 0;

// The constructor zeroes the total before counting starts, so a test's earlier setup never shows
// in count().
struct CountAllocations {
  CountAllocations() {
    g_allocations = 0;
    g_counting = true;
  }
  ~CountAllocations() { g_counting = false; }
  size_t count() const { return g_allocations; }
};
}  // namespace

// Replaces the allocator for the whole test program. malloc(0) may return null, which would read
// as a failure here, so a request for 0 bytes asks for 1.
void* operator new(size_t size) {
  if (g_counting) ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The memory came from malloc, so both forms hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

// Shows that the counter works; otherwise the zeros expected below would prove nothing.
TEST(Allocation, CounterSeesAllocations) {
  CountAllocations counter;
  delete new int(1);
  EXPECT_EQ(counter.count(), 1u);
}

TEST(Allocation, LoadingAnAssetBorrowsConstantData) {
  using kova::assets::EmbeddedFiles;
  EmbeddedFiles::load("icons/check.svg");  // first use builds the length index
  CountAllocations counter;
  std::optional<std::string_view> a = EmbeddedFiles::load("icons/align-horizontal-space-around.svg");
  std::optional<std::string_view> b = EmbeddedFiles::load("icons/align-horizontal-space-around.svg");
  std::optional<std::string_view> png = EmbeddedFiles::load("app/128x128.png");
  std::optional<std::string_view> none = EmbeddedFiles::load("icons/nothing.svg");
  EXPECT_EQ(counter.count(), 0u);
  ASSERT_TRUE(a && b && png);
  // One address for both loads: the two views share the same bytes.
  EXPECT_EQ(a->data(), b->data());
  EXPECT_FALSE(none);
}

TEST(Allocation, RecordingAPresentKeyAllocatesNothing) {
  kova::resources::ResourceUsage usage;
  const kova::resources::ImageKey key("/documents/pictures/figure.png");
  // First records may allocate, so they are made before counting starts.
  usage.record_image(key);
  usage.record_embed(42);
  CountAllocations counter;
  for (int i = 0; i < 100; ++i) {
    usage.record_image(key);
    usage.record_embed(42);
  }
  EXPECT_EQ(counter.count(), 0u);
}
