// The entry points every persisted record offers. They are declared here as
// templates and instantiated only for the record types listed in each record
// header (extern template lines), so callers never compile the engine itself.
//
//   from_json<T>(text)      strict read of one whole JSON text; only whitespace may follow
//   from_value<T>(json)     the same rules applied to an already parsed value
//   to_json<T>(record)      compact text (records that cannot fail to write)
//   to_json_pretty<T>(r)    pretty text, two-space indentation
//   try_to_json<T>(record)  compact text of records holding paths, which may not be UTF-8
//   to_value<T>(record)     the record as an in-memory JSON value, members in declared order
//   read_record_file<T>(fd) reads an open file to its end as one record; closes fd
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "common/result.h"

namespace kova::records {

// Generic JSON value; objects keep their members in insertion order. Code that
// handles Json values (parse_value, to_value, from_value) includes <nlohmann/json.hpp>.
using Json = nlohmann::ordered_json;

// A read or write failure. The text is what callers show as free text.
struct Error {
  std::string message;
};

template <class T>
class [[nodiscard]] Result : public BasicResult<T, Error> {
 public:
  using BasicResult<T, Error>::BasicResult;
  const std::string& message() const { return this->error().message; }
};

template <class T> Result<T> from_json(std::string_view text);
template <class T> Result<T> from_value(const Json& value);
template <class T> std::string to_json(const T& record);
template <class T> std::string to_json_pretty(const T& record);
template <class T> Result<std::string> try_to_json(const T& record);
template <class T> Json to_value(const T& record);
template <class T> Result<T> read_record_file(int fd);

// Generic values through the same strict reader (depth limit, messages).
Result<Json> parse_value(std::string_view text);
// Writes a generic value with the record writers' layout rules.
std::string write_value(const Json& value, bool pretty = false);

}  // namespace kova::records

#define KOVA_RECORD_READ_API(T)                                              \
  extern template ::kova::records::Result<T> kova::records::from_json<T>(    \
      std::string_view);                                                     \
  extern template ::kova::records::Result<T> kova::records::from_value<T>(   \
      const ::kova::records::Json&)

#define KOVA_RECORD_WRITE_API(T)                                                     \
  extern template std::string kova::records::to_json<T>(const T&);                   \
  extern template std::string kova::records::to_json_pretty<T>(const T&);            \
  extern template ::kova::records::Json kova::records::to_value<T>(const T&)

#define KOVA_RECORD_TRY_WRITE_API(T) \
  extern template ::kova::records::Result<std::string> kova::records::try_to_json<T>(const T&)

#define KOVA_RECORD_FILE_API(T) \
  extern template ::kova::records::Result<T> kova::records::read_record_file<T>(int)
