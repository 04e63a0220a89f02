// Reading and writing records from their field lists.
#include <cmath>
#include <limits>

#include "records/engine.h"

namespace kova::records::engine {

namespace {

// Gives, for instance, "struct Pair with 4 elements".
std::string length_text(const RecordDesc& d) {
  size_t n = d.fields.size();
  return std::string(d.expected) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

}  // namespace

// Fills a record that already holds its defaults, from an object or from an array in table order.
// Members without input are left untouched, and a failure part way leaves the earlier members
// changed.
void read_record(Source& s, const RecordDesc& d, void* record) {
  const size_t n = d.fields.size();
  Kind kind = s.peek();
  if (kind == Kind::Object) {
    s.begin_object();
    // One bit per table index, which limits a table to 64 fields.
    uint64_t seen = 0;
    bool first = true;
    std::string key;
    while (s.next_key(first, key)) {
      size_t i = 0;
      while (i < n && d.fields[i].name != key) ++i;
      if (i == n) {
        // The value of an unknown key must still be consumed before next_key can go on to the next
        // pair.
        s.skip_value();
        continue;
      }
      const Field& f = d.fields[i];
      // Checked before the value is read, so a repeated key cannot overwrite the first value.
      if (seen & (uint64_t{1} << i)) s.fail("duplicate field `" + std::string(f.name) + "`");
      seen |= uint64_t{1} << i;
      f.ops->read(s, f.member(record));
    }
    for (size_t i = 0; i < n; ++i) {
      // In an object both Nullable and Defaulted keys may be missing; the two differ in the array
      // form below.
      if (!(seen & (uint64_t{1} << i)) && d.fields[i].presence == Presence::Required) {
        s.fail("missing field `" + std::string(d.fields[i].name) + "`");
      }
    }
    return;
  }
  if (kind == Kind::Array) {
    s.begin_array();
    bool first = true;
    for (size_t i = 0; i < n; ++i) {
      if (!s.has_next(first)) {
        // The array ended early, which is accepted only if all remaining fields are Defaulted. For
        // a SavedDocument with four elements, revision at index 4 passes, then byte at index 5
        // fails with "invalid length 5".
        for (size_t j = i; j < n; ++j) {
          if (d.fields[j].presence != Presence::Defaulted) {
            s.fail("invalid length " + std::to_string(j) + ", expected " + length_text(d));
          }
        }
        return;
      }
      const Field& f = d.fields[i];
      f.ops->read(s, f.member(record));
    }
    s.end_fixed(n);
    return;
  }
  s.invalid_type(d.expected);
}

void write_record(Sink& k, const RecordDesc& d, const void* record) {
  k.begin_object(d.fields.size());
  for (const Field& f : d.fields) {
    // The accessor takes a mutable pointer because reading needs one; here the member is only
    // read.
    const void* m = f.member(const_cast<void*>(record));
    // A field whose ops have no emptiness test is written even under UnlessEmpty.
    if (f.emit == Emit::UnlessEmpty && f.ops->empty && f.ops->empty(m)) continue;
    k.key(f.name);
    f.ops->write(k, m);
  }
  k.end_object();
}

std::string tag_list_text(std::span<const std::string_view> tags) {
  auto q = [](std::string_view t) {
    std::string r = "`";
    r += t;
    r += '`';
    return r;
  };
  if (tags.empty()) return "no variants";
  if (tags.size() == 1) return q(tags[0]);
  if (tags.size() == 2) return q(tags[0]) + " or " + q(tags[1]);
  std::string out = "one of ";
  for (size_t i = 0; i < tags.size(); ++i) {
    if (i) out += ", ";
    out += q(tags[i]);
  }
  return out;
}

namespace {

// Relies on fail not returning, as an unknown name has no index to give. The comparison is exact,
// including case.
size_t find_tag(Source& s, const TagList& tags, const std::string& name) {
  for (size_t i = 0; i < tags.tags.size(); ++i) {
    if (tags.tags[i] == name) return i;
  }
  s.fail("unknown variant `" + name + "`, expected " + tag_list_text(tags.tags));
}

// An empty shape list means unit tags throughout; otherwise it needs one entry per tag.
Shape shape_of(const TagList& tags, size_t i) { return tags.shapes.empty() ? Shape::Unit : tags.shapes[i]; }

}  // namespace

// Accepts a bare string for a unit tag, or an object whose first key is the tag. When opened is
// true the source stands at the payload, and the caller must read it and then call end_tagged;
// when false the value is complete.
size_t read_tag(Source& s, const TagList& tags, bool& opened) {
  opened = false;
  Kind kind = s.peek();
  if (kind == Kind::String) {
    std::string name = s.read_string();
    size_t i = find_tag(s, tags, name);
    Shape shape = shape_of(tags, i);
    if (shape == Shape::Newtype) s.fail("invalid type: unit variant, expected newtype variant");
    if (shape == Shape::Struct) s.fail("invalid type: unit variant, expected struct variant");
    return i;
  }
  if (kind != Kind::Object) s.invalid_type("string or map");
  s.begin_object();
  bool first = true;
  std::string name;
  if (!s.next_key(first, name)) s.fail("invalid value: map, expected map with a single key");
  size_t i = find_tag(s, tags, name);
  if (shape_of(tags, i) == Shape::Unit) {
    if (s.peek() != Kind::Null) s.invalid_type("unit");
    s.read_null();
    // The object form of a unit tag is closed here, which is why opened stays false for it.
    end_tagged(s);
    return i;
  }
  opened = true;
  return i;
}

void end_tagged(Source& s) {
  // The tag was already the first key, so the search continues after it.
  bool first = false;
  std::string key;
  if (s.next_key(first, key)) s.fail("invalid value: map, expected map with a single key");
}

// Accepts integers from 0 to max. For u8, 300 and -1 are invalid values, while a number parsed as
// Float is an invalid type even when it is whole.
uint64_t read_unsigned(Source& s, uint64_t max, std::string_view type_name) {
  if (s.peek() != Kind::Number) s.invalid_type(type_name);
  Number n = s.read_number();
  switch (n.type) {
    case Number::PosInt:
      if (n.u > max) s.invalid_value(describe_number(n), type_name);
      return n.u;
    case Number::NegInt: s.invalid_value(describe_number(n), type_name);
    case Number::Float: break;
  }
  s.fail("invalid type: " + describe_number(n) + ", expected " + std::string(type_name));
}

int64_t read_signed(Source& s, std::string_view type_name) {
  if (s.peek() != Kind::Number) s.invalid_type(type_name);
  Number n = s.read_number();
  switch (n.type) {
    case Number::PosInt:
      // Above 9223372036854775807 the cast could not keep the value.
      if (n.u > static_cast<uint64_t>(INT64_MAX)) s.invalid_value(describe_number(n), type_name);
      return static_cast<int64_t>(n.u);
    case Number::NegInt: return n.i;
    case Number::Float: break;
  }
  s.fail("invalid type: " + describe_number(n) + ", expected " + std::string(type_name));
}

float read_f32(Source& s) {
  if (s.peek() != Kind::Number) s.invalid_type("f32");
  Number n = s.read_number();
  switch (n.type) {
    case Number::PosInt: return static_cast<float>(n.u);
    case Number::NegInt: return static_cast<float>(n.i);
    case Number::Float: {
      // Beyond the 32-bit range the value becomes an infinity of its sign
      // (round to nearest: up to half a unit above the largest float still rounds down).
      const double max = std::numeric_limits<float>::max();
      // The largest float is 2^128 - 2^104 and the step there is 2^104, so half a step is 2^103. A
      // tie at the limit rounds to infinity, hence the >= below.
      const double limit = max + std::ldexp(1.0, 103);
      const double a = std::fabs(n.f);
      if (a >= limit) return n.f > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
      // Values above the float range must not reach the plain cast, whose result is undefined
      // there.
      if (a > max) return n.f > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
      return static_cast<float>(n.f);
    }
  }
  return 0;
}

}  // namespace kova::records::engine

namespace kova::records::engine {

// Sets out only on success. Signs, spaces and an empty key are refused, but leading zeros pass:
// "007" gives 7.
bool parse_id_key(const std::string& key, uint64_t& out) {
  if (key.empty()) return false;
  uint64_t v = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return false;
    unsigned d = c - '0';
    // Tests before multiplying that v * 10 + d still fits. After 1844674407370955161 a final 5
    // passes and a final 6 is refused, because (UINT64_MAX - 6) / 10 is one lower.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

}  // namespace kova::records::engine
