// The CommonMark and GFM extension examples, shared by the conformance and property tests.
#pragma once

namespace kova::test {

struct CommonMarkExample {
  const char* suite;
  int number;
  const char* section;
  const char* markdown;
  const char* html;
};

inline const CommonMarkExample kCommonMarkExamples[] = {
#include "commonmark_examples.inc"
};

}  // namespace kova::test
