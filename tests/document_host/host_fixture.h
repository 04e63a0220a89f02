// A host over a file in a temporary folder, for the tests of the host's queries.
#pragma once

#include <gtest/gtest.h>

#include "document_host/harness.h"
#include "temp_dir.h"

namespace kova::host::testing {

struct HostFile {
  test::TempDir dir;
  std::filesystem::path path;
  std::unique_ptr<HostHarness> h;
  explicit HostFile(const std::string& text, const std::string& name = "doc.md")
      : path(dir.write(name, text)), h(std::make_unique<HostHarness>(path)) {}
  HostHarness& operator*() { return *h; }
  HostHarness* operator->() { return h.get(); }
  DocumentHost& host() { return h->host(); }
  std::string source() {
    auto s = h->source(0, UINT64_MAX);
    EXPECT_TRUE(s);
    return s ? *s : std::string();
  }
  // Host events seen so far of the given number.
  std::vector<HostEvent> events(size_t index) {
    h->pump();
    std::vector<HostEvent> out;
    for (const auto& e : h->events())
      if (e.index() == index) out.push_back(e);
    return out;
  }
};

}  // namespace kova::host::testing
