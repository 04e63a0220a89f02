// The error of an edit through an editor window; the editor turns session errors into
// it and the interface shows it through toolbar_i18n::edit_error_text.
#pragma once

#include <string>

namespace kova {

struct EditWindowError {
  enum class Kind { Range, Utf8, Context, Stale, ReadOnly, Busy, Detached, Host, Unsupported };

  Kind kind = Kind::Range;
  std::string detail;  // only Context, Host and Unsupported carry one

  static EditWindowError range() { return {Kind::Range, {}}; }
  static EditWindowError utf8() { return {Kind::Utf8, {}}; }
  static EditWindowError context(std::string detail) { return {Kind::Context, std::move(detail)}; }
  static EditWindowError stale() { return {Kind::Stale, {}}; }
  static EditWindowError read_only() { return {Kind::ReadOnly, {}}; }
  static EditWindowError busy() { return {Kind::Busy, {}}; }
  static EditWindowError detached() { return {Kind::Detached, {}}; }
  static EditWindowError host(std::string detail) { return {Kind::Host, std::move(detail)}; }
  static EditWindowError unsupported(std::string detail) { return {Kind::Unsupported, std::move(detail)}; }

  bool operator==(const EditWindowError&) const = default;
};

}  // namespace kova
