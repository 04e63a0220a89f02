/*
 * Builds unique names and checks the form of names. unique_name joins process id, clock and
 * counter.
 */
#include "document_session/ids.h"

#include <unistd.h>

#include <atomic>
#include <chrono>

#include "records/recovery.h"

namespace kova::markdown_session {

namespace {
std::atomic<uint64_t> g_name_counter{1};

bool name_chars_valid(std::string_view s) {
  for (char c : s) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}
}  // namespace

std::string unique_name(std::string_view prefix) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // The counter separates names made within one clock tick, and the process id separates processes
  // running at the same time.
  const uint64_t n = g_name_counter.fetch_add(1);
  return std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + std::to_string(ns < 0 ? 0 : ns) + "-" +
         std::to_string(n);
}

bool is_save_point_name(std::string_view name) { return records::saved_tree_name_valid(name); }

// The allowed characters exclude '/' and '.', so an accepted id is a single path component and
// cannot point to a parent folder.
bool is_document_id(std::string_view id) {
  return id.size() >= 3 && id.substr(0, 3) == "md-" && name_chars_valid(id);
}

}  // namespace kova::markdown_session
