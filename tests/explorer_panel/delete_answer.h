// A delete check as one word for the tables: "ready", "not yet" or the refusal's key.
#pragma once

#include <string>

#include "explorer_panel/explorer_steps.h"

namespace kova::test {

inline std::string answer_of(const explorer_panel::DeleteCheck& c) {
  switch (c.kind) {
    case explorer_panel::DeleteCheck::Kind::Ready:
      return "ready";
    case explorer_panel::DeleteCheck::Kind::NotYet:
      return "not yet";
    case explorer_panel::DeleteCheck::Kind::Refused:
      return std::string(c.refusal->key());
  }
  return "";
}

}  // namespace kova::test
