// Strict RFC 8259 reader (text) and the same pull interface over parsed values.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "records/engine.h"
#include "common/utf8_char.h"

namespace kova::records::engine {

namespace {

// Nesting allowed for containers the reader descends into; the 128th level fails.
constexpr int kDepthLimit = 128;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Shortest round-trip digits laid out without an exponent, always with a fraction.
std::string format_f64(double v) {
  // These words are for messages, not JSON. They are handled first because the digit layout below
  // needs a finite value.
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v > 0 ? "inf" : "-inf");
  char buf[64];
  // Scientific form separates digits from magnitude: 1200.0 comes out as 1.2e+03, which gives
  // digits "12" and exp 3.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string out;
  const char* p = buf;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  std::string digits;
  while (p < r.ptr && *p != 'e') {
    if (*p != '.') digits += *p;
    ++p;
  }
  int exp = 0;
  // from_chars does not accept a leading plus, so it is stepped over; a minus is left for it to
  // read.
  if (p < r.ptr) std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exp);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int n = static_cast<int>(digits.size());
  // The decimal point falls at or after the last digit: "12" with exp 3 gets 3 - 1 = 2 zeros and
  // becomes 1200.0. Zero has the one digit "0" and becomes 0.0.
  if (exp >= n - 1) {
    out += digits;
    out.append(static_cast<size_t>(exp - (n - 1)), '0');
    out += ".0";
  } else if (exp >= 0) {
    // The point falls inside the digits: "15" with exp 0 is cut after one digit and becomes 1.5.
    out.append(digits, 0, static_cast<size_t>(exp + 1));
    out += '.';
    out.append(digits, static_cast<size_t>(exp + 1));
  } else {
    // Below one, -exp - 1 zeros follow the point: "5" with exp -2 gets one zero and becomes 0.05.
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
  }
  return out;
}

// Length of the valid UTF-8 sequence at p (lead byte >= 0x80), or 0.
size_t utf8_seq(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  size_t n = end - p;
  // C0 and C1 are left out because they could start nothing but overlong forms of ASCII; they fall
  // through to 0, as do stray continuation bytes and F5 upwards.
  if (c >= 0xC2 && c <= 0xDF) {
    return (n >= 2 && utf8::is_continuation(p[1])) ? 2 : 0;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (n < 3 || !utf8::is_continuation(p[1]) || !utf8::is_continuation(p[2])) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (n < 4 || !utf8::is_continuation(p[1]) || !utf8::is_continuation(p[2]) || !utf8::is_continuation(p[3]))
      return 0;
    // A second byte under 90 after F0 would be an overlong form; 90 or more after F4 would pass
    // U+10FFFF, the last code point.
    if (c == 0xF0 && p[1] < 0x90) return 0;
    if (c == 0xF4 && p[1] >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// Pull reader over text it does not own, so the text must outlive it. p_ is the next unread byte
// and moves forward, except when an error steps it back to point at the culprit. Callers peek,
// then read or open a container, and after begin_array or begin_object drive has_next or next_key
// until it returns false, which also consumes the closing bracket.
class TextSource final : public Source {
 public:
  explicit TextSource(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // Decides by the first character alone and consumes just the whitespace before it, so repeated
  // calls give the same answer. A Number or Bool result does not yet mean that the token is well
  // formed.
  Kind peek() override {
    skip_ws();
    if (p_ == end_) fail_here("EOF while parsing a value");
    switch (*p_) {
      case '{': return Kind::Object;
      case '[': return Kind::Array;
      case '"': return Kind::String;
      case 't':
      case 'f': return Kind::Bool;
      case 'n': return Kind::Null;
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return Kind::Number;
        fail_peek("expected value");
    }
  }

  void read_null() override {
    // Called for its whitespace skip and end-of-text check; ident then has a character to compare.
    peek();
    ident("null");
  }

  bool read_bool() override {
    peek();
    // Anything other than t is tried as "false", so a value of another kind fails in ident with
    // "expected ident".
    if (*p_ == 't') {
      ident("true");
      return true;
    }
    ident("false");
    return false;
  }

  Number read_number() override {
    if (peek() != Kind::Number) invalid_type("a number");
    return scan_number(true);
  }

  std::string read_string() override {
    if (peek() != Kind::String) invalid_type("a string");
    std::string out;
    scan_string(&out);
    return out;
  }

  void skip_value() override;

  void begin_array() override {
    peek();
    // The depth check runs before the bracket is consumed, so a recursion error points at that
    // bracket.
    enter();
    ++p_;
  }

  // The caller passes first as true for a new array and hands the same variable back each time. An
  // empty array returns false at once. With [1,2] the first call returns true without consuming
  // anything, the second consumes the comma, and the third consumes the closing bracket.
  bool has_next(bool& first) override {
    skip_ws();
    if (p_ == end_) fail_here("EOF while parsing a list");
    if (*p_ == ']') {
      ++p_;
      leave();
      return false;
    }
    if (first) {
      first = false;
      return true;
    }
    if (*p_ != ',') fail_peek("expected `,` or `]`");
    ++p_;
    skip_ws();
    // Checked here because the bracket test at the top of the next call would otherwise accept
    // [1,]. End of text after a comma is left for the element's own read to report.
    if (p_ != end_ && *p_ == ']') fail_peek("trailing comma");
    return true;
  }

  // Ends an array whose expected elements have all been read, in place of a last has_next call.
  // Anything but the closing bracket fails, and a comma is looked past so that [1,2,] is reported
  // as a trailing comma rather than as extra content.
  void end_fixed(size_t) override {
    skip_ws();
    if (p_ == end_) fail_here("EOF while parsing a list");
    if (*p_ == ']') {
      ++p_;
      leave();
      return;
    }
    if (*p_ == ',') {
      ++p_;
      skip_ws();
      if (p_ != end_ && *p_ == ']') fail_peek("trailing comma");
    }
    fail_peek("trailing characters");
  }

  void begin_object() override {
    peek();
    enter();
    ++p_;
  }

  // Leaves the reader just past the colon, so the caller must read or skip one value before
  // calling again. key is cleared and refilled, which lets one buffer serve a whole object.
  bool next_key(bool& first, std::string& key) override {
    skip_ws();
    if (p_ == end_) fail_here("EOF while parsing an object");
    if (*p_ == '}') {
      ++p_;
      leave();
      return false;
    }
    if (first) {
      first = false;
    } else {
      if (*p_ != ',') fail_peek("expected `,` or `}`");
      ++p_;
      skip_ws();
      // Unlike has_next, this must test for the end itself, since the next lines look at the
      // character directly.
      if (p_ == end_) fail_here("EOF while parsing a value");
      if (*p_ == '}') fail_peek("trailing comma");
    }
    if (*p_ != '"') fail_peek("key must be a string");
    key.clear();
    scan_string(&key);
    colon();
    return true;
  }

  // Reports how far reading has got, which for an error raised after a value was read is the end
  // of that value.
  void raise(std::string message) override { fail_at(std::move(message), p_ - begin_); }

  // Must follow the outermost value: it lets whitespace through and rejects anything else, such as
  // the second number in "1 2".
  void finish() {
    skip_ws();
    if (p_ != end_) fail_peek("trailing characters");
  }

 private:
  [[noreturn]] void fail_at(std::string message, size_t index) {
    size_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < index; ++i) {
      if (begin_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    message += " at line " + std::to_string(line) + " column " + std::to_string(index - line_start);
    throw ReadFailure{std::move(message)};
  }
  [[noreturn]] void fail_here(const char* m) { fail_at(m, p_ - begin_); }
  // Points at the character being looked at (1-based column).
  [[noreturn]] void fail_peek(const char* m) {
    size_t i = p_ - begin_;
    fail_at(m, p_ < end_ ? i + 1 : i);
  }

  void skip_ws() {
    while (p_ != end_ && is_ws(*p_)) ++p_;
  }

  void enter() {
    // depth_ starts at 128, so 127 nested containers leave it at 1 and the next one brings it to 0
    // and fails. leave() gives a level back when a container closes.
    if (--depth_ == 0) fail_peek("recursion limit exceeded");
  }
  void leave() { ++depth_; }

  void colon() {
    skip_ws();
    if (p_ == end_) fail_here("EOF while parsing an object");
    if (*p_ != ':') fail_peek("expected `:`");
    ++p_;
  }

  // Compares just the letters of the word. In "nullx" the x stays unread and is rejected by
  // whatever reads next.
  void ident(std::string_view word) {
    for (char c : word) {
      if (p_ == end_) fail_here("EOF while parsing a value");
      if (*p_ != c) fail_peek("expected ident");
      ++p_;
    }
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  uint32_t hex4() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (p_ == end_) fail_here("EOF while parsing a string");
      int h = hex(*p_);
      if (h < 0) fail_peek("invalid escape");
      v = v * 16 + h;
      ++p_;
    }
    return v;
  }

  // Scans a string at p_ (on the opening quote); appends its value to out when given.
  void scan_string(std::string* out) {
    ++p_;
    for (;;) {
      // Plain ASCII is gathered as a run and appended in one go; the loop stops at a quote, a
      // backslash, a control character or a non-ASCII byte, each handled below.
      const char* run = p_;
      while (p_ != end_) {
        unsigned char c = *p_;
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++p_;
      }
      if (out) out->append(run, p_);
      if (p_ == end_) fail_here("EOF while parsing a string");
      unsigned char c = *p_;
      if (c == '"') {
        ++p_;
        return;
      }
      if (c < 0x20) fail_peek("control character (\\u0000-\\u001F) found while parsing a string");
      if (c >= 0x80) {
        size_t n = utf8_seq(reinterpret_cast<const unsigned char*>(p_),
                            reinterpret_cast<const unsigned char*>(end_));
        if (n == 0) fail_peek("invalid unicode code point");
        if (out) out->append(p_, n);
        p_ += n;
        continue;
      }
      // Escape.
      ++p_;
      if (p_ == end_) fail_here("EOF while parsing a string");
      char e = *p_++;
      switch (e) {
        case '"': if (out) *out += '"'; break;
        case '\\': if (out) *out += '\\'; break;
        case '/': if (out) *out += '/'; break;
        case 'b': if (out) *out += '\b'; break;
        case 'f': if (out) *out += '\f'; break;
        case 'n': if (out) *out += '\n'; break;
        case 'r': if (out) *out += '\r'; break;
        case 't': if (out) *out += '\t'; break;
        case 'u': {
          uint32_t cp = hex4();
          // A trailing surrogate is valid only as the second half of a pair, and that half is
          // consumed further down, so meeting one here means it stands alone.
          if (cp >= 0xDC00 && cp <= 0xDFFF) fail_here("lone trailing surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') fail_here("lone leading surrogate in hex escape");
            p_ += 2;
            uint32_t lo = hex4();
            if (lo < 0xDC00 || lo > 0xDFFF) fail_here("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          if (out) utf8::append(*out, cp);
          break;
        }
        default:
          // The escape letter was already consumed; stepping back makes the error point at it.
          --p_;
          fail_peek("invalid escape");
      }
    }
  }

  bool digit() const { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; }

  // Scans a number at p_; with convert set, returns its value.
  Number scan_number(bool convert) {
    const char* start = p_;
    bool neg = false;
    if (*p_ == '-') {
      neg = true;
      ++p_;
    }
    if (p_ == end_) fail_here("EOF while parsing a value");
    if (!digit()) fail_peek("invalid number");
    uint64_t mant = 0;
    bool overflow = false;
    const char* int_start = p_;
    if (*p_ == '0') {
      // JSON allows no leading zeros, so 0 may be followed by a point or an exponent but not by
      // another digit: 01 fails.
      ++p_;
      if (digit()) fail_peek("invalid number");
    } else {
      while (digit()) {
        unsigned d = *p_ - '0';
        // Tests before multiplying, so mant cannot wrap. 18446744073709551615 still fits; one more
        // sets overflow, and the number is then read as a float.
        if (mant > (UINT64_MAX - d) / 10) overflow = true;
        else mant = mant * 10 + d;
        ++p_;
      }
    }
    const char* int_end = p_;
    bool is_float = false;
    if (p_ != end_ && *p_ == '.') {
      is_float = true;
      ++p_;
      if (p_ == end_) fail_here("EOF while parsing a value");
      if (!digit()) fail_peek("invalid number");
      while (digit()) ++p_;
    }
    long long exp = 0;
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      is_float = true;
      ++p_;
      bool eneg = false;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
        eneg = *p_ == '-';
        ++p_;
      }
      if (p_ == end_) fail_here("EOF while parsing a value");
      if (!digit()) fail_peek("invalid number");
      while (digit()) {
        // Further digits are checked but no longer added once exp reaches 100000000, which keeps
        // it from overflowing. It serves just to tell overflow from underflow below; from_chars
        // reads the real exponent itself.
        if (exp < 100000000) exp = exp * 10 + (*p_ - '0');
        ++p_;
      }
      if (eneg) exp = -exp;
    }
    Number n;
    // Skipped numbers are checked for grammar but not for range, so 1e999 passes in a member that
    // is skipped.
    if (!convert) return n;
    if (!is_float && !overflow) {
      if (!neg) {
        n.type = Number::PosInt;
        n.u = mant;
        return n;
      }
      // Minus zero has no integer form and goes on to the float branch, which keeps its sign. So
      // does anything below -2^63.
      if (mant != 0 && mant <= (uint64_t{1} << 63)) {
        n.type = Number::NegInt;
        // 2^63 does not fit in int64_t before negation, so the lowest value is named outright.
        n.i = mant == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(mant);
        return n;
      }
    }
    n.type = Number::Float;
    double v = 0;
    // Parses the whole token again, sign included, because mant holds the integer digits alone.
    auto r = std::from_chars(start, p_, v);
    if (r.ec == std::errc::result_out_of_range) {
      // Tell overflow from underflow by the decimal magnitude of the first significant digit.
      long long mag = 0;
      bool found = false;
      for (const char* q = int_start; q < int_end; ++q) {
        if (*q != '0') {
          // Counts the integer digits from the first significant one: 123 gives 3.
          mag = int_end - q;
          found = true;
          break;
        }
      }
      if (!found && int_end < p_ && *int_end == '.') {
        long long zeros = 0;
        for (const char* q = int_end + 1; q < p_ && *q >= '0' && *q <= '9'; ++q, ++zeros) {
          if (*q != '0') {
            // With nothing before the point, the zeros after it count downwards: 0.001 gives -2.
            mag = -zeros;
            found = true;
            break;
          }
        }
      }
      // 1e999 has magnitude 1 + 999 and is an error; 1e-999 has 1 - 999 and becomes zero with its
      // sign kept. p_ goes back so the error points at the number's first character.
      if (found && mag + exp > 0) {
        p_ = start;
        fail_peek("number out of range");
      }
      v = neg ? -0.0 : 0.0;
    } else if (r.ec != std::errc()) {
      p_ = start;
      fail_peek("invalid number");
    }
    n.f = v;
    return n;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  int depth_ = kDepthLimit;
};

// Checks grammar without building values. closers holds the closing bracket of each open
// container, so nesting costs heap memory rather than stack, and the depth_ limit is not applied.
// The outer loop expects a value at its top; the inner loop runs after a complete value.
void TextSource::skip_value() {
  // Iterative: a skipped member is checked for well-formedness at any depth.
  std::vector<char> closers;
  for (;;) {
    // A value is expected here.
    skip_ws();
    if (p_ == end_) fail_here("EOF while parsing a value");
    switch (*p_) {
      case '{':
        ++p_;
        skip_ws();
        if (p_ == end_) fail_here("EOF while parsing an object");
        if (*p_ == '}') {
          ++p_;
          break;
        }
        if (*p_ != '"') fail_peek("key must be a string");
        // The first key and its colon are consumed here and later ones after their comma, so the
        // outer loop always starts at a value.
        scan_string(nullptr);
        colon();
        closers.push_back('}');
        continue;
      case '[':
        ++p_;
        skip_ws();
        if (p_ == end_) fail_here("EOF while parsing a list");
        if (*p_ == ']') {
          ++p_;
          break;
        }
        closers.push_back(']');
        continue;
      case '"': scan_string(nullptr); break;
      case 't': ident("true"); break;
      case 'f': ident("false"); break;
      case 'n': ident("null"); break;
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
          scan_number(false);
          break;
        }
        fail_peek("expected value");
    }
    // After a value: close containers or move to the next element.
    for (;;) {
      if (closers.empty()) return;
      skip_ws();
      char closer = closers.back();
      if (p_ == end_) fail_here(closer == ']' ? "EOF while parsing a list" : "EOF while parsing an object");
      if (*p_ == closer) {
        ++p_;
        closers.pop_back();
        // The container just closed is itself a complete value, so its parent is looked at next.
        continue;
      }
      if (*p_ != ',') fail_peek(closer == ']' ? "expected `,` or `]`" : "expected `,` or `}`");
      ++p_;
      skip_ws();
      if (p_ != end_ && *p_ == closer) fail_peek("trailing comma");
      if (closer == '}') {
        if (p_ == end_) fail_here("EOF while parsing a value");
        if (*p_ != '"') fail_peek("key must be a string");
        scan_string(nullptr);
        colon();
      }
      // Past the comma, and past the key in an object, the outer loop reads the next value.
      break;
    }
  }
}

// Walks an in-memory value. Messages carry no position.
class ValueSource final : public Source {
 public:
  // Keeps pointers into root instead of copying it, so root must stay alive and unchanged while it
  // is read.
  explicit ValueSource(const Json& root) : cur_(&root) {}

  Kind peek() override {
    switch (cur_->type()) {
      case Json::value_t::null: return Kind::Null;
      case Json::value_t::boolean: return Kind::Bool;
      case Json::value_t::number_integer:
      case Json::value_t::number_unsigned:
      case Json::value_t::number_float: return Kind::Number;
      case Json::value_t::string: return Kind::String;
      case Json::value_t::array: return Kind::Array;
      case Json::value_t::object: return Kind::Object;
      default: fail("invalid type: binary data, expected value");
    }
  }
  // Nothing to consume here: cur_ already points at one value, and the next has_next or next_key
  // moves it on. skip_value is empty for the same reason.
  void read_null() override {}
  bool read_bool() override { return cur_->get<bool>(); }
  Number read_number() override {
    Number n;
    switch (cur_->type()) {
      case Json::value_t::number_unsigned:
        n.u = cur_->get<uint64_t>();
        break;
      // A non-negative signed integer is reported through u, as the text reader does, so 5 reads
      // the same from either source. These cases leave type untouched and rely on a fresh Number
      // being PosInt.
      case Json::value_t::number_integer: {
        int64_t v = cur_->get<int64_t>();
        if (v >= 0) {
          n.u = static_cast<uint64_t>(v);
        } else {
          n.type = Number::NegInt;
          n.i = v;
        }
        break;
      }
      case Json::value_t::number_float:
        n.type = Number::Float;
        n.f = cur_->get<double>();
        break;
      default: invalid_type("a number");
    }
    return n;
  }
  std::string read_string() override {
    if (!cur_->is_string()) invalid_type("a string");
    return cur_->get_ref<const std::string&>();
  }
  void skip_value() override {}

  void begin_array() override {
    enter();
    frames_.push_back({cur_, 0, cur_->cend()});
  }
  // The frame's index records the progress, so the first flag is not needed. Once the elements run
  // out, the frame is popped and false returned.
  bool has_next(bool&) override {
    Frame& f = frames_.back();
    if (f.index < f.value->size()) {
      cur_ = &(*f.value)[f.index++];
      return true;
    }
    pop();
    return false;
  }
  void end_fixed(size_t) override {
    Frame& f = frames_.back();
    // index counts the elements already handed out, so a smaller index than the size means that
    // some were never read.
    if (f.index < f.value->size()) {
      fail("invalid length " + std::to_string(f.value->size()) + ", expected fewer elements in array");
    }
    pop();
  }
  void begin_object() override {
    enter();
    frames_.push_back({cur_, 0, cur_->cbegin()});
  }
  bool next_key(bool&, std::string& key) override {
    Frame& f = frames_.back();
    if (f.it != f.value->cend()) {
      key = f.it.key();
      cur_ = &f.it.value();
      ++f.it;
      return true;
    }
    pop();
    return false;
  }
  void raise(std::string message) override { throw ReadFailure{std::move(message)}; }

 private:
  // Position inside one open container: arrays advance index, objects advance it.
  struct Frame {
    const Json* value;
    size_t index;
    Json::const_iterator it;
  };
  void enter() {
    // Fails on the 128th open container, matching the limit for text.
    if (frames_.size() + 1 >= static_cast<size_t>(kDepthLimit)) fail("recursion limit exceeded");
  }
  void pop() {
    // Points back at the container just finished, so cur_ again names the value its parent handed
    // out.
    cur_ = frames_.back().value;
    frames_.pop_back();
  }
  const Json* cur_;
  std::vector<Frame> frames_;
};

// Builds a tree from either source. Recursion goes through begin_array and begin_object, whose
// depth checks also bound the stack used here.
Json read_generic(Source& s) {
  switch (s.peek()) {
    case Kind::Null: s.read_null(); return Json();
    case Kind::Bool: return Json(s.read_bool());
    case Kind::Number: {
      Number n = s.read_number();
      if (n.type == Number::PosInt) return Json(n.u);
      if (n.type == Number::NegInt) return Json(n.i);
      return Json(n.f);
    }
    case Kind::String: return Json(s.read_string());
    case Kind::Array: {
      Json arr = Json::array();
      s.begin_array();
      bool first = true;
      while (s.has_next(first)) arr.push_back(read_generic(s));
      return arr;
    }
    case Kind::Object: {
      Json obj = Json::object();
      s.begin_object();
      bool first = true;
      // Each level has its own key, so reading a nested object cannot change the name under which
      // its parent stores it.
      std::string key;
      while (s.next_key(first, key)) obj[key] = read_generic(s);  // a repeated key replaces
      return obj;
    }
  }
  return Json();
}

}  // namespace

std::string describe_number(const Number& n) {
  switch (n.type) {
    case Number::PosInt: return "integer `" + std::to_string(n.u) + "`";
    case Number::NegInt: return "integer `" + std::to_string(n.i) + "`";
    case Number::Float: return "floating point `" + format_f64(n.f) + "`";
  }
  return {};
}

std::string debug_quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// Reads a scalar in order to quote it, so a malformed one raises its own error first, and a
// position in text lies after it. Containers are named but not entered. For 42 where a string was
// wanted: invalid type: integer `42`, expected a string.
void Source::invalid_type(std::string_view expected) {
  std::string found;
  switch (peek()) {
    case Kind::Null: read_null(); found = "null"; break;
    case Kind::Bool: found = read_bool() ? "boolean `true`" : "boolean `false`"; break;
    case Kind::Number: found = describe_number(read_number()); break;
    case Kind::String: found = "string " + debug_quote(read_string()); break;
    case Kind::Array: found = "sequence"; break;
    case Kind::Object: found = "map"; break;
  }
  fail("invalid type: " + found + ", expected " + std::string(expected));
}

void Source::invalid_value(std::string_view found, std::string_view expected) {
  fail("invalid value: " + std::string(found) + ", expected " + std::string(expected));
}

bool valid_utf8(std::string_view s) { return utf8::is_valid(s); }

// ops must belong to the type behind dst, which is untyped here. The check for trailing characters
// comes after the read, so dst may already be filled when this throws.
void read_text(std::string_view text, const TypeOps& ops, void* dst) {
  TextSource s(text);
  ops.read(s, dst);
  s.finish();
}

void read_value(const Json& value, const TypeOps& ops, void* dst) {
  ValueSource s(value);
  ops.read(s, dst);
}

// Takes over fd: it is closed after end of file and after a read error, so the caller must not
// close it again.
std::string read_fd(int fd) {
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the call before any data arrived, so it is simply repeated.
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      int err = errno;
      ::close(fd);
      throw ReadFailure{std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"};
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace kova::records::engine

namespace kova::records {

// Turns ReadFailure into an Error result; other exceptions pass through.
Result<Json> parse_value(std::string_view text) {
  try {
    engine::TextSource s(text);
    Json v = engine::read_generic(s);
    s.finish();
    return v;
  } catch (engine::ReadFailure& f) {
    return Error{std::move(f.message)};
  }
}

}  // namespace kova::records
