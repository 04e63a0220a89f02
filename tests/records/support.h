// Helpers shared by the record tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "records/api.h"

namespace kova::records::test {

// The message of a failed result without its " at line L column C" suffix.
template <class T>
std::string error_text(const Result<T>& r) {
  if (r.ok()) return "<ok>";
  std::string m = r.message();
  auto at = m.rfind(" at line ");
  return at == std::string::npos ? m : m.substr(0, at);
}

}  // namespace kova::records::test
