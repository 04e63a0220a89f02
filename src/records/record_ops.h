// Field-type operations and field-list helpers. Included only by the record
// sources of this folder; each record is a short table of fields built here.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "records/engine.h"

namespace kova::records::engine {

// Specialised by each record (defined = true, desc()), tag enumeration
// (defined = true, tags()) and hand-written type (defined = true, ops()).
template <class T> struct RecordTraits { static constexpr bool defined = false; };
// All three primary templates answer defined = false, so read_into and write_from can ask about
// any type without a compile error.
template <class T> struct EnumTraits { static constexpr bool defined = false; };
template <class T> struct CustomOps { static constexpr bool defined = false; };

template <class T> constexpr const TypeOps& ops_for();

template <class T> struct is_optional : std::false_type {};
template <class U> struct is_optional<std::optional<U>> : std::true_type { using inner = U; };
template <class T> struct is_vector : std::false_type {};
template <class U> struct is_vector<std::vector<U>> : std::true_type { using inner = U; };
template <class T> struct is_byte_array : std::false_type {};
// Matches arrays of uint8_t only; an array of another element type would need ops of its own.
template <size_t N> struct is_byte_array<std::array<uint8_t, N>> : std::true_type { static constexpr size_t size = N; };
template <class T> struct is_string_map : std::false_type {};
template <class U> struct is_string_map<std::map<std::string, U>> : std::true_type { using inner = U; };
template <class T> struct is_id_map : std::false_type {};
// Kept apart from the string map because JSON keys are strings, so the id has to be converted in
// both directions.
template <class U> struct is_id_map<std::map<uint64_t, U>> : std::true_type { using inner = U; };

// Decimal digits only: the keys of maps from 64-bit identifiers.
bool parse_id_key(const std::string& key, uint64_t& out);

// Picks the reader at compile time from the static type and calls itself for contained values.
// Scalars have their kind checked first, here or in the helper, so that the error can name what
// was expected. v should hold its default on entry: vectors and maps are added to, not cleared.
template <class T>
void read_into(Source& s, T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    if (s.peek() != Kind::Bool) s.invalid_type("a boolean");
    v = s.read_bool();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (s.peek() != Kind::String) s.invalid_type("a string");
    v = s.read_string();
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    if (s.peek() != Kind::String) s.invalid_type("path string");
    v = std::filesystem::path(s.read_string());
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    // read_unsigned has already limited the value to 255, so the cast loses nothing.
    v = static_cast<uint8_t>(read_unsigned(s, 0xFF, "u8"));
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    v = static_cast<uint32_t>(read_unsigned(s, 0xFFFFFFFFu, "u32"));
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    v = read_unsigned(s, UINT64_MAX, "u64");
  } else if constexpr (std::is_same_v<T, int64_t>) {
    v = read_signed(s, "i64");
  } else if constexpr (std::is_same_v<T, float>) {
    v = read_f32(s);
  } else if constexpr (is_optional<T>::value) {
    // null empties the optional. Anything else starts from a default inner value that is filled in
    // place, so a wrong kind is reported in terms of the inner type.
    if (s.peek() == Kind::Null) {
      s.read_null();
      v.reset();
    } else {
      v.emplace();
      read_into(s, *v);
    }
  } else if constexpr (is_vector<T>::value) {
    if (s.peek() != Kind::Array) s.invalid_type("a sequence");
    s.begin_array();
    bool first = true;
    while (s.has_next(first)) {
      // A new element for each turn, so keys missing from one record cannot keep values from the
      // record before.
      typename is_vector<T>::inner e{};
      read_into(s, e);
      v.push_back(std::move(e));
    }
  } else if constexpr (is_byte_array<T>::value) {
    constexpr size_t n = is_byte_array<T>::size;
    const std::string expected = "an array of length " + std::to_string(n);
    if (s.peek() != Kind::Array) s.invalid_type(expected);
    s.begin_array();
    bool first = true;
    for (size_t i = 0; i < n; ++i) {
      // Three numbers for a 16-byte array give "invalid length 3, expected an array of length 16".
      if (!s.has_next(first)) s.fail("invalid length " + std::to_string(i) + ", expected " + expected);
      v[i] = static_cast<uint8_t>(read_unsigned(s, 0xFF, "u8"));
    }
    s.end_fixed(n);
  } else if constexpr (is_string_map<T>::value) {
    if (s.peek() != Kind::Object) s.invalid_type("a map");
    s.begin_object();
    bool first = true;
    std::string key;
    while (s.next_key(first, key)) {
      typename is_string_map<T>::inner e{};
      read_into(s, e);
      v.insert_or_assign(key, std::move(e));  // a repeated key replaces the earlier value
    }
  } else if constexpr (is_id_map<T>::value) {
    if (s.peek() != Kind::Object) s.invalid_type("a map");
    s.begin_object();
    bool first = true;
    std::string key;
    while (s.next_key(first, key)) {
      uint64_t id = 0;
      if (!parse_id_key(key, id)) s.fail("invalid type: string " + debug_quote(key) + ", expected u64");
      typename is_id_map<T>::inner e{};
      read_into(s, e);
      // Different spellings of one number, such as "7" and "07", are the same id, and the later
      // entry replaces the earlier one.
      v.insert_or_assign(id, std::move(e));
    }
  } else if constexpr (RecordTraits<T>::defined) {
    read_record(s, RecordTraits<T>::desc(), &v);
  } else if constexpr (EnumTraits<T>::defined) {
    bool opened = false;
    // The index found in the tag table becomes the enumerator. A unit tag leaves no object open,
    // so opened needs no handling; tags with payloads need CustomOps, as SavedLayoutItem has.
    v = static_cast<T>(read_tag(s, EnumTraits<T>::tags(), opened));
  } else {
    // Reached when no branch above fits, so a type without a declaration stops the build instead
    // of failing at run time.
    static_assert(CustomOps<T>::defined, "no JSON form for this type");
    CustomOps<T>::ops().read(s, &v);
  }
}

// Follows the same branches as read_into. A type added to one needs its counterpart in the other,
// or the JSON written could not be read back.
template <class T>
void write_from(Sink& k, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    k.boolean(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    k.string(v);
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    k.path(v);
  } else if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t>) {
    k.u64(v);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    k.i64(v);
  } else if constexpr (std::is_same_v<T, float>) {
    k.f32(v);
  } else if constexpr (is_optional<T>::value) {
    // An empty optional becomes null; leaving out the key altogether is decided earlier, in
    // write_record.
    if (v) write_from(k, *v);
    else k.null();
  } else if constexpr (is_vector<T>::value) {
    k.begin_array();
    for (const auto& e : v) write_from(k, e);
    k.end_array();
  } else if constexpr (is_byte_array<T>::value) {
    k.begin_array();
    for (uint8_t b : v) k.u64(b);
    k.end_array();
  } else if constexpr (is_string_map<T>::value) {
    k.begin_object();
    for (const auto& [key, e] : v) {
      k.key(key);
      write_from(k, e);
    }
    k.end_object();
  } else if constexpr (is_id_map<T>::value) {
    k.begin_object();
    for (const auto& [id, e] : v) {
      // Plain decimal digits, which parse_id_key turns back into the same id.
      k.key(std::to_string(id));
      write_from(k, e);
    }
    k.end_object();
  } else if constexpr (RecordTraits<T>::defined) {
    write_record(k, RecordTraits<T>::desc(), &v);
  } else if constexpr (EnumTraits<T>::defined) {
    // The value must lie within the tag table, as it is used directly as the index.
    k.string(EnumTraits<T>::tags().tags[static_cast<size_t>(v)]);
  } else {
    CustomOps<T>::ops().write(k, &v);
  }
}

// Decides what Emit::UnlessEmpty leaves out. false counts as empty, but 0 and an empty string do
// not, so numbers and strings are written in any case.
template <class T>
bool is_empty(const T& v) {
  if constexpr (std::is_same_v<T, bool>) return !v;
  else if constexpr (is_optional<T>::value) return !v.has_value();
  else if constexpr (is_vector<T>::value || is_string_map<T>::value || is_id_map<T>::value) return v.empty();
  else return false;
}

// Hides the type behind void pointers, so that the engine can walk a table without being a
// template. Each function casts straight back to T, so the pointer must address an object of
// exactly that type.
template <class T>
struct OpsOf {
  static void read(Source& s, void* dst) { read_into(s, *static_cast<T*>(dst)); }
  static void write(Sink& k, const void* src) { write_from(k, *static_cast<const T*>(src)); }
  static bool empty(const void* src) { return is_empty(*static_cast<const T*>(src)); }
  static constexpr TypeOps ops{&read, &write, &empty};
};

// Returns a reference to a static constant, which lets the field tables be constexpr and keep its
// address.
template <class T>
constexpr const TypeOps& ops_for() {
  return OpsOf<T>::ops;
}

// The machine's size type: 64 bits here, but named "usize" in messages.
struct UsizeOps {
  // Stored as a plain uint64_t, so the type alone would select the "u64" reader; a table has to
  // ask for this one through field_as.
  static void read(Source& s, void* dst) { *static_cast<uint64_t*>(dst) = read_unsigned(s, UINT64_MAX, "usize"); }
  static void write(Sink& k, const void* src) { k.u64(*static_cast<const uint64_t*>(src)); }
  static constexpr TypeOps ops{&read, &write, nullptr};
};
inline constexpr const TypeOps& kUsize = UsizeOps::ops;

// Declared for decltype only and never called, so it needs no body.
template <class C, class V> C class_of_member(V C::*);
template <auto M> using class_of_t = decltype(class_of_member(M));
// Member access on an lvalue gives a reference, which is stripped here: &Pair::ratio yields float,
// the type that ops_for must see.
template <auto M> using value_of_t = std::remove_cvref_t<decltype(std::declval<class_of_t<M>&>().*M)>;

// The member is a template argument, so each one gets its own function, and a plain function
// pointer can sit in the table. r must point to the class that class_of_t names.
template <auto M>
void* member_access(void* r) {
  return &(static_cast<class_of_t<M>*>(r)->*M);
}

// Takes the ops from the member's type, so changing that type in the struct also changes its JSON
// form. Unless told otherwise, the key must be present on reading and is always written.
template <auto M>
constexpr Field field(std::string_view name, Presence p = Presence::Required, Emit e = Emit::Always) {
  return Field{name, p, e, &ops_for<value_of_t<M>>(), &member_access<M>};
}

// For a member whose type does not say which JSON form is meant. The given ops must work on the
// member's actual type, as the void pointers hide a mismatch from the compiler.
template <auto M>
constexpr Field field_as(const TypeOps& ops, std::string_view name, Presence p = Presence::Required,
                         Emit e = Emit::Always) {
  return Field{name, p, e, &ops, &member_access<M>};
}

}  // namespace kova::records::engine

namespace kova::records {

// Starts from T{}, so members whose keys are missing keep their initialisers. On a ReadFailure the
// half-filled value is dropped and the caller gets only the message; other exceptions pass
// through.
template <class T>
Result<T> from_json(std::string_view text) {
  T v{};
  try {
    engine::read_text(text, engine::ops_for<T>(), &v);
  } catch (engine::ReadFailure& f) {
    return Error{std::move(f.message)};
  }
  return v;
}

// Uses the same ops and error handling as from_json, but starts from a parsed Json value, so both
// accept the same record shapes.
template <class T>
Result<T> from_value(const Json& value) {
  T v{};
  try {
    engine::read_value(value, engine::ops_for<T>(), &v);
  } catch (engine::ReadFailure& f) {
    return Error{std::move(f.message)};
  }
  return v;
}

// Catches nothing, so a WriteFailure would pass to the caller; a record whose writing can fail
// should go through try_to_json.
template <class T>
std::string to_json(const T& record) {
  return engine::write_text(engine::ops_for<T>(), &record, false);
}

template <class T>
std::string to_json_pretty(const T& record) {
  return engine::write_text(engine::ops_for<T>(), &record, true);
}

// Gives the same compact text as to_json, with a WriteFailure turned into an Error.
template <class T>
Result<std::string> try_to_json(const T& record) {
  try {
    return engine::write_text(engine::ops_for<T>(), &record, false);
  } catch (engine::WriteFailure& f) {
    return Error{std::move(f.message)};
  }
}

// Both failures end as an Error: one from reading the bytes is caught here, and one from parsing
// is already converted by from_json, which is why that call can stand outside the try.
template <class T>
Result<T> read_record_file(int fd) {
  std::string data;
  try {
    data = engine::read_fd(fd);
  } catch (engine::ReadFailure& f) {
    return Error{std::move(f.message)};
  }
  return from_json<T>(data);
}

}  // namespace kova::records

// Explicit instantiations, one line per record in its source file.
#define KOVA_RECORD_READ_IMPL(T)                                                       \
  template ::kova::records::Result<T> kova::records::from_json<T>(std::string_view);   \
  template ::kova::records::Result<T> kova::records::from_value<T>(const ::kova::records::Json&)

// to_value<T> of every writable record is instantiated once, in values.cpp.
#define KOVA_RECORD_WRITE_IMPL(T)                                            \
  template std::string kova::records::to_json<T>(const T&);                  \
  template std::string kova::records::to_json_pretty<T>(const T&)

// For use at global scope, with the semicolon supplied there. The instantiation gives the linker a
// body for code that sees only the declaration.
#define KOVA_RECORD_TRY_WRITE_IMPL(T) \
  template ::kova::records::Result<std::string> kova::records::try_to_json<T>(const T&)

#define KOVA_RECORD_FILE_IMPL(T) \
  template ::kova::records::Result<T> kova::records::read_record_file<T>(int)

// Declares a record's field list (defined in its source with KOVA_RECORD_DESC).
#define KOVA_DECLARE_RECORD(T)                                           \
  template <>                                                            \
  struct kova::records::engine::RecordTraits<T> {                        \
    static constexpr bool defined = true;                                \
    static const ::kova::records::engine::RecordDesc& desc();            \
  }

// Has to stand at global scope, because it specialises a template through its full name.
#define KOVA_DECLARE_ENUM(T)                                             \
  template <>                                                            \
  struct kova::records::engine::EnumTraits<T> {                          \
    static constexpr bool defined = true;                                \
    static const ::kova::records::engine::TagList& tags();               \
  }

// read_into and write_from hand the value over whole, so the functions behind ops() must consume
// or produce one complete JSON value.
#define KOVA_DECLARE_CUSTOM(T)                                           \
  template <>                                                            \
  struct kova::records::engine::CustomOps<T> {                           \
    static constexpr bool defined = true;                                \
    static const ::kova::records::engine::TypeOps& ops();                \
  }

// Defines a record's field list: KOVA_RECORD_DESC(Block, "struct Block", field<...>(...), ...)
#define KOVA_RECORD_DESC(T, expected, ...)                                               \
  const ::kova::records::engine::RecordDesc& kova::records::engine::RecordTraits<T>::desc() { \
    static constexpr ::kova::records::engine::Field fields[] = {__VA_ARGS__};             \
    static constexpr ::kova::records::engine::RecordDesc d{expected, fields};             \
    return d;                                                                            \
  }
