// A host over a file in a temporary folder, for the tests of the host's queries.
#pragma once

#include <gtest/gtest.h>

#include "document_host/harness.h"
#include "temp_dir.h"

namespace kova::host::testing {

// A Markdown file in a temporary folder, for a harness of its own.
struct Doc {
  test::TempDir dir;
  std::filesystem::path path;
  explicit Doc(const std::string& text) : path(dir.write("doc.md", text)) {}
};

inline std::string source_of(HostHarness& h) {
  auto s = h.source(0, UINT64_MAX);
  EXPECT_TRUE(s);
  return s ? *s : std::string();
}

// n short paragraphs: many blocks, so windows end well before the document does.
inline std::string paragraphs(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "paragraph " + std::to_string(i) + "\n\n";
  return text;
}

inline const WindowIdentity& window_of(HostHarness& h) { return h.view().projection().window_model->identity; }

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
