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

namespace kova::text_document {

struct SessionError {
  enum class Kind : uint8_t { Plain, RevisionConflict };

  Kind kind = Kind::Plain;
  std::string code;     // kebab-case, matched byte for byte by callers
  std::string message;  // shown to users unchanged
  uint64_t actual_revision = 0;  // meaningful only for Kind::RevisionConflict

  static SessionError make(std::string_view code, std::string_view message) {
    SessionError e;
    e.code = std::string(code);
    e.message = std::string(message);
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

// A value or a SessionError.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(SessionError error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const SessionError& error() const& { return std::get<1>(v_); }
  SessionError&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, SessionError> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(SessionError error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const SessionError& error() const& { return *error_; }
  SessionError&& error() && { return std::move(*error_); }

 private:
  std::optional<SessionError> error_;
};

}  // namespace kova::text_document
