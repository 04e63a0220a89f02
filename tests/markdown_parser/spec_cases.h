// The CommonMark and GFM spec examples, shared by the conformance and property tests.
#pragma once

namespace kova::test {

struct SpecCase {
  const char* suite;
  int number;
  const char* section;
  const char* markdown;
  const char* html;
};

inline const SpecCase kSpecCases[] = {
#include "spec_cases.inc"
};

}  // namespace kova::test
