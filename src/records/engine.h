// The record engine: a pull interface over JSON input (text or an in-memory
// value), a writer, and type-erased field descriptors that drive both.
// Included only by the record sources of this folder.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/api.h"

namespace kova::records::engine {

// Thrown inside the engine at the first failure; turned into Error at the API edge.
struct ReadFailure {
  std::string message;
};
struct WriteFailure {
  std::string message;
};

enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };

struct Number {
  enum Type : uint8_t { PosInt, NegInt, Float } type = PosInt;
  uint64_t u = 0;  // PosInt
  int64_t i = 0;   // NegInt
  double f = 0;    // Float
};

// Text of a JSON number for messages: "integer `5`", "floating point `2.5`".
std::string describe_number(const Number& n);
// Rust-like debug quoting used in `string "..."` descriptions.
std::string debug_quote(std::string_view s);

// Where a reader takes its values from. Every failure throws ReadFailure.
class Source {
 public:
  virtual ~Source() = default;

  // Kind of the next value (text: whitespace skipped; no value is a syntax error).
  virtual Kind peek() = 0;
  virtual void read_null() = 0;
  virtual bool read_bool() = 0;
  virtual Number read_number() = 0;
  virtual std::string read_string() = 0;
  virtual void skip_value() = 0;

  // Arrays: begin_array(); while (has_next(first)) read element. has_next()
  // consumes the closing bracket when it returns false. A fixed-length form
  // that read all its elements calls end_fixed(count) instead.
  virtual void begin_array() = 0;
  virtual bool has_next(bool& first) = 0;
  virtual void end_fixed(size_t count) = 0;

  // Objects: begin_object(); while (next_key(first, key)) read or skip value.
  virtual void begin_object() = 0;
  virtual bool next_key(bool& first, std::string& key) = 0;

  // Fails with the message, positioned where reading stopped (text only).
  [[noreturn]] void fail(std::string message) {
    raise(std::move(message));
    std::abort();
  }

  // Consumes the next value and fails with "invalid type: {found}, expected {expected}".
  [[noreturn]] void invalid_type(std::string_view expected);
  [[noreturn]] void invalid_value(std::string_view found, std::string_view expected);

 protected:
  virtual void raise(std::string message) = 0;  // throws ReadFailure
};

class Sink {
 public:
  explicit Sink(bool pretty) : pretty_(pretty) { out.reserve(128); }

  void null();
  void boolean(bool v);
  void u64(uint64_t v);
  void i64(int64_t v);
  void f32(float v);
  void f64(double v);
  void string(std::string_view s);
  void path(const std::filesystem::path& p);  // throws WriteFailure when not UTF-8
  // `members`: how many keys may follow, room made for them in a value being built.
  void begin_object(std::size_t members = 0);
  void key(std::string_view k);
  void end_object();
  void begin_array();
  void end_array();

  std::string out;

  // From now on the sink also builds into `root` the value that parsing `out` gives, member
  // for member, so a caller that needs both skips the parse. Values whose text is not taken
  // over as it is (escaped or non-ASCII strings, floats) are parsed from their own text;
  // `value_failed()` says one of them did not parse, and the whole text must then be parsed.
  void build_value(Json* root) { root_ = root; }
  bool value_failed() const { return value_failed_; }

 private:
  void before_value();
  void newline();
  // The value slot the next value fills (null when no value is built).
  Json* slot();
  // Fills the slot from the text written since `from`.
  void parsed_value(Json* into, std::size_t from);
  void string_value(Json* into, std::string_view s, std::size_t from);
  bool pretty_;
  // One entry per open container: bit 0 = is array, bit 1 = has members.
  std::vector<uint8_t> stack_;
  Json* root_ = nullptr;
  std::vector<Json*> open_;  // the containers being built, innermost last
  std::string key_;
  bool value_failed_ = false;
};


// Value formatting shared with messages and tests.
void append_f32(std::string& out, float v);
void append_escaped(std::string& out, std::string_view s);
// The length append_escaped adds for `s`, without writing it.
std::size_t escaped_size(std::string_view s);
bool valid_utf8(std::string_view s);

// Type-erased operations on one field type.
struct TypeOps {
  void (*read)(Source&, void* dst);
  void (*write)(Sink&, const void* src);
  bool (*empty)(const void* src);  // may be null: never empty
};

// The compact text and the value parsing it gives, without parsing it: see Sink::build_value.
// Throws what parsing the text throws when the text does not parse.
std::string write_text_and_value(const TypeOps& ops, const void* src, Json& value);

enum class Presence : uint8_t {
  Required,   // absent: "missing field"; array form needs the element
  Nullable,   // absent in an object: null; array form needs the element (null or a value)
  Defaulted,  // absent, or left off the end of the array form: keeps its default
};
enum class Emit : uint8_t { Always, UnlessEmpty };

struct Field {
  std::string_view name;
  Presence presence;
  Emit emit;
  const TypeOps* ops;
  void* (*member)(void* record);
};

struct RecordDesc {
  std::string_view expected;  // "struct Block", "struct variant PieceSource::Added"
  std::span<const Field> fields;
};

void read_record(Source& s, const RecordDesc& d, void* record);
void write_record(Sink& k, const RecordDesc& d, const void* record);

// Externally tagged enumerations. A variant shape decides which forms it takes.
enum class Shape : uint8_t { Unit, Newtype, Struct };
struct TagList {
  std::span<const std::string_view> tags;
  std::span<const Shape> shapes;  // empty: all unit
};
// Reads the tag, from a string or the one-member object; returns its index.
// When `opened` comes back true the caller reads the content and calls end_tagged().
size_t read_tag(Source& s, const TagList& tags, bool& opened);
void end_tagged(Source& s);
std::string tag_list_text(std::span<const std::string_view> tags);

// Unsigned integers of a given width, with the short type name for messages.
uint64_t read_unsigned(Source& s, uint64_t max, std::string_view type_name);
int64_t read_signed(Source& s, std::string_view type_name);
float read_f32(Source& s);

// Entry points behind the api.h templates.
void read_text(std::string_view text, const TypeOps& ops, void* dst);   // throws ReadFailure
void read_value(const Json& value, const TypeOps& ops, void* dst);      // throws ReadFailure
std::string write_text(const TypeOps& ops, const void* src, bool pretty);  // throws WriteFailure
std::string read_fd(int fd);  // throws ReadFailure with the system message; closes fd

}  // namespace kova::records::engine
