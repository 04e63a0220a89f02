// Compact and pretty JSON writing for records and generic values.
#include <charconv>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include "records/engine.h"

namespace kova::records::engine {

namespace {

// Flag bits of the one byte kept per open container. An object is the absence of kArray, and
// kHasMembers decides whether a comma is due.
constexpr uint8_t kArray = 1;
constexpr uint8_t kHasMembers = 2;

// Shortest digits of v and the decimal exponent of the first digit.
template <class F>
void shortest_digits(F v, std::string& digits, int& exp10) {
  char buf[48];
  // 1250.0 is written as 1.25e+03, which gives digits "125" and exp10 3.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const char* p = buf;
  digits.clear();
  while (p < r.ptr && *p != 'e') {
    if (*p >= '0' && *p <= '9') digits += *p;
    ++p;
  }
  exp10 = 0;
  if (p < r.ptr) std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exp10);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

void append_exponent(std::string& out, int e) {
  out += 'e';
  out += std::to_string(e);
}

// Plain notation for moderate magnitudes (up to `limit` integer digits),
// otherwise scientific with a bare exponent; whole numbers keep ".0".
template <class F>
void append_float(std::string& out, F v, int limit) {
  // JSON has no spelling for NaN or infinity, so they are written as null and read back as null.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // signbit also catches negative zero, which v < 0 would miss; it is written as -0.0.
  if (std::signbit(v)) out += '-';
  v = std::fabs(v);
  if (v == 0) {
    out += "0.0";
    return;
  }
  std::string digits;
  int exp10 = 0;
  shortest_digits(v, digits, exp10);
  const int length = static_cast<int>(digits.size());
  const int k = exp10 - (length - 1);  // value = digits * 10^k
  const int kk = length + k;           // 10^(kk-1) <= value < 10^kk
  if (k >= 0 && kk <= limit) {
    // 1250.0 has length 3, k 1 and kk 4: the digits, one zero, then ".0".
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= limit) {
    // 12.5 has digits "125" and kk 2, so the point goes after two digits.
    out.append(digits, 0, static_cast<size_t>(kk));
    out += '.';
    out.append(digits, static_cast<size_t>(kk));
  } else if (kk > -6 && kk <= 0) {
    // 0.05 has kk -1 and gets one zero after the point. The smallest power of ten written this way
    // is 0.000001, with kk -5; 1e-7 has kk -6 and turns scientific.
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else if (length == 1) {
    out += digits;
    append_exponent(out, kk - 1);
  } else {
    // 1.5e-7 has digits "15" and kk -6, so the exponent is -7. A single digit takes the branch
    // above and gets no point.
    out += digits[0];
    out += '.';
    out.append(digits, 1);
    append_exponent(out, kk - 1);
  }
}

}  // namespace

// Stays in float so that 0.1f gives 0.1 and not the longer digits of its double value. With limit
// 13, 1e12 is written out in full and 1e13 is not; f64 uses 16.
void append_f32(std::string& out, float v) { append_float(out, v, 13); }

void append_escaped(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const auto* run = p;
    while (p < end && *p >= 0x20 && *p != '"' && *p != '\\' && *p < 0x80) ++p;
    out.append(reinterpret_cast<const char*>(run), p - run);
    if (p == end) break;
    unsigned char c = *p;
    if (c >= 0x80) {
      // Text is kept valid UTF-8: a broken sequence becomes U+FFFD.
      size_t len = (c >= 0xF0) ? 4 : (c >= 0xE0) ? 3 : (c >= 0xC0) ? 2 : 1;
      if (len <= static_cast<size_t>(end - p) &&
          valid_utf8(std::string_view(reinterpret_cast<const char*>(p), len)) && len > 1) {
        out.append(reinterpret_cast<const char*>(p), len);
        p += len;
      } else {
        // Moves on by a single byte, so a three-byte sequence cut off after two yields two
        // replacement characters.
        out += "\xEF\xBF\xBD";
        ++p;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
    ++p;
  }
  out += '"';
}

std::size_t escaped_size(std::string_view s) {
  std::size_t n = 2;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const auto* run = p;
    while (p < end && *p >= 0x20 && *p != '"' && *p != '\\' && *p < 0x80) ++p;
    n += static_cast<std::size_t>(p - run);
    if (p == end) break;
    unsigned char c = *p;
    if (c >= 0x80) {
      size_t len = (c >= 0xF0) ? 4 : (c >= 0xE0) ? 3 : (c >= 0xC0) ? 2 : 1;
      if (len <= static_cast<size_t>(end - p) &&
          valid_utf8(std::string_view(reinterpret_cast<const char*>(p), len)) && len > 1) {
        n += len;
        p += len;
      } else {
        n += 3;
        ++p;
      }
      continue;
    }
    switch (c) {
      case '"': case '\\': case '\b': case '\t': case '\n': case '\f': case '\r': n += 2; break;
      default: n += 6;
    }
    ++p;
  }
  return n;
}

// Indents by the containers open now; the end methods pop first, so a closing bracket lines up
// with its parent's members.
void Sink::newline() {
  out += '\n';
  out.append(stack_.size() * 2, ' ');
}

// Every value passes through here before it is written. It adds separators for array elements
// alone: the outermost value needs none, and for an object key() has already written them.
void Sink::before_value() {
  if (stack_.empty()) return;
  uint8_t& top = stack_.back();
  if (!(top & kArray)) return;  // the key already placed it
  if (top & kHasMembers) out += ',';
  top |= kHasMembers;
  if (pretty_) newline();
}

void Sink::null() {
  before_value();
  // slot() is called once per value, since in an array each call appends an element.
  Json* v = slot();
  out += "null";
  if (v) *v = nullptr;
}

void Sink::boolean(bool v) {
  before_value();
  Json* into = slot();
  out += v ? "true" : "false";
  if (into) *into = v;
}

void Sink::u64(uint64_t v) {
  before_value();
  Json* into = slot();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
  if (into) *into = v;
}

void Sink::i64(int64_t v) {
  before_value();
  Json* into = slot();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
  // The parser reads a number without a sign as unsigned.
  if (into) {
    if (v >= 0)
      *into = static_cast<uint64_t>(v);
    else
      *into = v;
  }
}

void Sink::f32(float v) {
  before_value();
  Json* into = slot();
  const std::size_t from = out.size();
  append_f32(out, v);
  // The tree gets what the text says, so 0.1f is stored as the double 0.1 and a non-finite number
  // as null.
  if (into) parsed_value(into, from);
}

void Sink::f64(double v) {
  before_value();
  Json* into = slot();
  const std::size_t from = out.size();
  append_float(out, v, 16);
  if (into) parsed_value(into, from);
}

void Sink::string(std::string_view s) {
  before_value();
  Json* into = slot();
  const std::size_t from = out.size();
  append_escaped(out, s);
  if (into) string_value(into, s, from);
}

void Sink::path(const std::filesystem::path& p) {
  const std::string& text = p.native();
  // string() would replace broken bytes, and the text would then name a different path, so this
  // throws instead.
  if (!valid_utf8(text)) throw WriteFailure{"path contains invalid UTF-8 characters"};
  string(text);
}

void Sink::begin_object(std::size_t members) {
  before_value();
  Json* into = slot();
  out += '{';
  // Pushed after before_value, which has to see the parent and not the new object.
  stack_.push_back(0);
  if (into) {
    *into = Json::object();
    // Members are kept in a vector whose keys cannot move: growing it copies every one.
    if (members) into->get_ref<Json::object_t&>().reserve(members);
    // This pointer stays good while the object is open, because its parent gains no members until
    // it closes.
    open_.push_back(into);
  }
}

// Must come before each value of an object. key_ holds the name until slot() uses it for that
// value.
void Sink::key(std::string_view k) {
  uint8_t& top = stack_.back();
  if (top & kHasMembers) out += ',';
  top |= kHasMembers;
  if (pretty_) newline();
  const std::size_t from = out.size();
  append_escaped(out, k);
  // Escaping or replacing a byte makes the text longer, so quotes plus an unchanged length prove
  // that k was written as it is. Otherwise the key is parsed back, so the tree carries the same
  // name as the text.
  if (root_ && out.size() - from == k.size() + 2) {
    key_.assign(k);
  } else if (root_) {
    Json parsed;
    parsed_value(&parsed, from);
    key_ = parsed.is_string() ? parsed.get_ref<const std::string&>() : std::string();
  }
  out += pretty_ ? ": " : ":";
}

void Sink::end_object() {
  // Read before the pop discards it; an empty object stays {} even in pretty form.
  bool members = stack_.back() & kHasMembers;
  stack_.pop_back();
  if (root_ && !open_.empty()) open_.pop_back();
  if (pretty_ && members) newline();
  out += '}';
}

void Sink::begin_array() {
  before_value();
  Json* into = slot();
  out += '[';
  stack_.push_back(kArray);
  if (into) {
    *into = Json::array();
    open_.push_back(into);
  }
}

void Sink::end_array() {
  bool members = stack_.back() & kHasMembers;
  stack_.pop_back();
  if (root_ && !open_.empty()) open_.pop_back();
  if (pretty_ && members) newline();
  out += ']';
}

std::string write_text(const TypeOps& ops, const void* src, bool pretty) {
  Sink k(pretty);
  ops.write(k, src);
  // out is a member and not a local variable, so it would be copied without the explicit move.
  return std::move(k.out);
}

// Finds where the next value goes in the tree: null when no tree is being built, the root when
// nothing is open, otherwise a place in the innermost open container.
Json* Sink::slot() {
  if (!root_) return nullptr;
  if (open_.empty()) return root_;
  Json& top = *open_.back();
  // Members go in as the parser puts them: a repeated key keeps its first place.
  if (top.is_array()) return &top.emplace_back(nullptr);
  return &top[key_];
}

void Sink::parsed_value(Json* into, std::size_t from) {
  try {
    *into = Json::parse(std::string_view(out).substr(from));
  } catch (const Json::exception&) {
    // Does not stop the writing; write_text_and_value sees the flag and parses the finished text
    // as a whole.
    value_failed_ = true;
  }
}

void Sink::string_value(Json* into, std::string_view s, std::size_t from) {
  // Text written as it is (nothing escaped, no broken UTF-8 replaced) parses back to itself.
  if (out.size() - from == s.size() + 2)
    *into = std::string(s);
  else
    parsed_value(into, from);
}

// Builds text and tree in one pass, which saves parsing the text again in the usual case.
// build_value has to come before the write, since values written without a root leave nothing in
// the tree.
std::string write_text_and_value(const TypeOps& ops, const void* src, Json& value) {
  Sink k(false);
  value = Json();
  k.build_value(&value);
  ops.write(k, src);
  if (k.value_failed()) value = Json::parse(k.out);
  return std::move(k.out);
}

namespace {

// Recurses once per nesting level and writes object members in the order the tree iterates them.
// Types without a JSON form, such as binary, become null.
void write_generic(Sink& k, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: k.null(); break;
    case Json::value_t::boolean: k.boolean(v.get<bool>()); break;
    case Json::value_t::number_unsigned: k.u64(v.get<uint64_t>()); break;
    case Json::value_t::number_integer: k.i64(v.get<int64_t>()); break;
    case Json::value_t::number_float: k.f64(v.get<double>()); break;
    case Json::value_t::string: k.string(v.get_ref<const std::string&>()); break;
    case Json::value_t::array:
      k.begin_array();
      for (const auto& e : v) write_generic(k, e);
      k.end_array();
      break;
    case Json::value_t::object:
      k.begin_object();
      for (auto it = v.cbegin(); it != v.cend(); ++it) {
        k.key(it.key());
        write_generic(k, it.value());
      }
      k.end_object();
      break;
    default: k.null(); break;
  }
}

}  // namespace

}  // namespace kova::records::engine

namespace kova::records {

std::string write_value(const Json& value, bool pretty) {
  engine::Sink k(pretty);
  engine::write_generic(k, value);
  return std::move(k.out);
}

}  // namespace kova::records
