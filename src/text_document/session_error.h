// The one failure value of the document session and the result type that carries it.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "common/catalogue_ref.h"
#include "common/result.h"

namespace kova::text_document {

struct SessionError {
  enum class Kind : uint8_t { Plain, RevisionConflict };

  Kind kind = Kind::Plain;
  std::string code;     // kebab-case, matched byte for byte by callers
  std::string message;  // kept in records and logs; shown as it is when `catalogue` is empty
  uint64_t actual_revision = 0;  // meaningful only for Kind::RevisionConflict
  CatalogueRef catalogue;        // the key a reader sees the failure by, when a lower layer gave one

  static SessionError make(std::string_view code, std::string_view message) {
    SessionError e;
    e.code = std::string(code);
    e.message = std::string(message);
    return e;
  }
  // A failure whose message is `catalogue`'s "zh-CN" text.
  static SessionError keyed(std::string_view code, std::string_view message, CatalogueRef catalogue) {
    SessionError e = make(code, message);
    e.catalogue = std::move(catalogue);
    return e;
  }

  static SessionError revision_conflict(uint64_t expected, uint64_t actual) {
    SessionError e;
    e.kind = Kind::RevisionConflict;
    e.code = "revision-conflict";
    e.message = "文档 revision 已变化：expected=" + std::to_string(expected) +
                ", actual=" + std::to_string(actual);
    e.actual_revision = actual;
    return e;
  }

  // "io-error" with the system's own text for an errno value.
  static SessionError from_errno(int err) { return make("io-error", std::strerror(err)); }

  static SessionError recovery_corrupt(std::string_view reader_text) {
    return make("recovery-corrupt", reader_text);
  }
  static SessionError save_recovery_corrupt(std::string_view reader_text) {
    return make("save-recovery-corrupt", reader_text);
  }

  bool operator==(const SessionError&) const = default;
};

// A value or a SessionError (Result<void>: success or a SessionError).
template <class T>
using Result = BasicResult<T, SessionError>;

}  // namespace kova::text_document
