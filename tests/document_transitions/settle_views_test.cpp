// Every view of a host finishes its pending input before a document transition: ready, still
// waiting, or detached while the host resets.
#include <gtest/gtest.h>

#include "document_host/harness.h"
#include "document_transitions/deferral.h"
#include "temp_dir.h"

using namespace kova;

namespace {

TEST(SettleViews, ReadyWaitingOrDetached) {
  test::TempDir dir{"kova-settle"};
  host::HostHarness h{dir.write("doc.md", "# Title\n\nSome text.\n")};
  ASSERT_TRUE(h.ok()) << h.error();
  auto& host = h.host();
  auto ready = document_transitions::settle_views(host);
  ASSERT_TRUE(ready);
  EXPECT_TRUE(*ready);
  host.session().busy = true;
  auto waiting = document_transitions::settle_views(host);
  ASSERT_TRUE(waiting);
  EXPECT_FALSE(*waiting);
  host.session().busy = false;
  host.session().resetting = true;
  auto detached = document_transitions::settle_views(host);
  ASSERT_FALSE(detached);
  EXPECT_EQ(detached.error().kind, EditWindowError::Kind::Detached);
  host.session().resetting = false;
}

}  // namespace
