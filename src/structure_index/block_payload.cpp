// The compact block payload: written without a JSON library on the hot path (most blocks have
// no headings, links or footnotes), read back the same way when it holds no lists and through
// the JSON parser otherwise.
#include "structure_index/block_payload.h"

#include <nlohmann/json.hpp>

namespace kova::structure_index {

namespace {

using PayloadJson = nlohmann::json;

// Fills the buffer from its end backwards, since `v % 10` yields the last digit first: 407 stores
// '7', '0', '4' and appends "407". The do-while runs once for zero, giving "0". No leading zeros
// come out, which PlainPayload::number needs to accept the result.
void payload_put_number(std::string& out, uint64_t v) {
  // UINT64_MAX has 20 decimal digits, so 24 bytes hold any value.
  char buf[24];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  out.append(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

// Quotes the string directly unless it holds a control character, a quote or a backslash, which
// need the JSON library's escaping. Bytes from 0x80 up are copied as they are, but
// PlainPayload::string refuses them, so a payload with such text is read back by the JSON parser.
void payload_put_string(std::string& out, const std::string& s) {
  bool plain = true;
  for (unsigned char c : s) plain = plain && c >= 0x20 && c != '"' && c != '\\';
  if (plain) {
    out += '"';
    out += s;
    out += '"';
  } else {
    out += PayloadJson(s).dump();
  }
}

// The order of the counts is the stored format: payload_read_enhancements and PlainPayload::read
// name the same fields in the same order, and the three must change together or counts land in the
// wrong fields.
void payload_put_enhancements(std::string& out, const records::Enhancements& e) {
  out += '[';
  bool first = true;
  for (uint64_t v : {e.inline_code, e.inline_math, e.images, e.code_blocks, e.diagrams, e.block_math, e.html_details}) {
    if (!first) out += ',';
    first = false;
    payload_put_number(out, v);
  }
  out += ']';
}

SessionError invalid_block_payload() { return storage_error("结构块记录无效"); }

// The parser stores a non-negative integer literal as unsigned, so a negative number, 1.0, a
// string or null fails here, and `out` keeps its old value.
bool payload_read_u64(const PayloadJson& v, uint64_t& out) {
  if (!v.is_number_unsigned()) return false;
  out = v.get<uint64_t>();
  return true;
}

// Takes the numbers 0 and 1 that the encoder writes. JSON true and false are not numbers and fail,
// as does 2.
bool payload_read_bool(const PayloadJson& v, bool& out) {
  uint64_t n = 0;
  if (!payload_read_u64(v, n) || n > 1) return false;
  out = n == 1;
  return true;
}

bool payload_read_string(const PayloadJson& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

// Text that failed to parse arrives as a discarded value, which is no array and is refused before
// any indexing. A failure part-way leaves the earlier counts in `e`, so a caller must drop it on
// false.
bool payload_read_enhancements(const PayloadJson& v, records::Enhancements& e) {
  if (!v.is_array() || v.size() != 7) return false;
  uint64_t* fields[] = {&e.inline_code, &e.inline_math, &e.images,     &e.code_blocks,
                        &e.diagrams,    &e.block_math,  &e.html_details};
  for (std::size_t i = 0; i < 7; ++i)
    if (!payload_read_u64(v[i], *fields[i])) return false;
  return true;
}

// The common payload (no lists, strings of printable ASCII without escapes, numbers in their
// shortest form) read without the JSON parser, which was most of a page's read. False for
// anything else: the parser reads that, so both read every payload alike.
class PlainPayload {
 public:
  explicit PlainPayload(std::string_view text) : p_(text) {}

  // Walks the text once without backtracking. On false the block may be partly filled, so the
  // caller passes one it can throw away. The id and byte range are not in the payload and are left
  // for the caller to set.
  bool read(records::Block& b) {
    uint64_t semantic = 0, metrics = 0;
    if (!eat('[') || !string(b.kind) || !eat(',') || !string(b.mode) || !eat(',') || !number(semantic) ||
        semantic > 1 || !eat(','))
      return false;
    // `i_` never passes the end of the text, so substr cannot throw. Reading "null" leaves
    // source_hash unset.
    if (p_.substr(i_, 4) == "null") {
      i_ += 4;
    } else {
      uint64_t hash = 0;
      if (!number(hash) || hash > UINT32_MAX) return false;
      b.source_hash = static_cast<uint32_t>(hash);
    }
    for (uint64_t* v : {&b.version, &b.content_version, &b.from_line, &b.to_line, &b.layout_units,
                        &b.enhancement_objects})
      if (!eat(',') || !number(*v)) return false;
    if (!eat(',') || !eat('[')) return false;
    auto& e = b.enhancements;
    bool first = true;
    for (uint64_t* v : {&e.inline_code, &e.inline_math, &e.images, &e.code_blocks, &e.diagrams, &e.block_math,
                        &e.html_details}) {
      if ((!first && !eat(',')) || !number(*v)) return false;
      first = false;
    }
    // The closing bracket must follow metricsComplete and end the text. A payload with lists has a
    // comma there instead, so it fails here and goes to the JSON parser.
    if (!eat(']') || !eat(',') || !number(metrics) || metrics > 1 || !eat(']') || i_ != p_.size()) return false;
    b.semantic_complete = semantic == 1;
    b.metrics_complete = metrics == 1;
    return true;
  }

 private:
  bool eat(char c) {
    if (i_ >= p_.size() || p_[i_] != c) return false;
    ++i_;
    return true;
  }
  bool string(std::string& out) {
    if (!eat('"')) return false;
    const std::size_t from = i_;
    for (; i_ < p_.size() && p_[i_] != '"'; ++i_) {
      // An escape would need decoding and a non-ASCII byte a UTF-8 check; both are left to the
      // JSON parser.
      const auto c = static_cast<unsigned char>(p_[i_]);
      if (c < 0x20 || c >= 0x80 || c == '\\') return false;
    }
    if (i_ == p_.size()) return false;
    out.assign(p_.substr(from, i_ - from));
    ++i_;
    return true;
  }
  bool number(uint64_t& out) {
    const std::size_t from = i_;
    uint64_t v = 0;
    for (; i_ < p_.size() && p_[i_] >= '0' && p_[i_] <= '9'; ++i_) {
      const auto d = static_cast<uint64_t>(p_[i_] - '0');
      // Tests for overflow before multiplying. With v = 1844674407370955161, the digit 5 still
      // fits and gives UINT64_MAX, while for 6 the bound drops to 1844674407370955160 and the
      // number is refused.
      if (v > (UINT64_MAX - d) / 10) return false;
      v = v * 10 + d;
    }
    // At least one digit is needed, and "0" passes while "07" does not, as in JSON.
    if (i_ == from || (i_ - from > 1 && p_[from] == '0')) return false;
    out = v;
    return true;
  }

  std::string_view p_;
  std::size_t i_ = 0;
};

}  // namespace

std::string encode_enhancements(const records::Enhancements& e) {
  std::string out;
  payload_put_enhancements(out, e);
  return out;
}

// Parsing runs with exceptions off, so malformed text becomes a discarded value and ends as the
// same error as a wrong shape.
Result<records::Enhancements> decode_enhancements(std::string_view text) {
  records::Enhancements e;
  const PayloadJson v = PayloadJson::parse(text, nullptr, false);
  if (!payload_read_enhancements(v, e)) return invalid_block_payload();
  return e;
}

std::string encode_block_payload(const records::Block& b) {
  std::string out;
  out.reserve(96);
  out += '[';
  payload_put_string(out, b.kind);
  out += ',';
  payload_put_string(out, b.mode);
  out += b.semantic_complete ? ",1," : ",0,";
  if (b.source_hash) payload_put_number(out, *b.source_hash);
  else out += "null";
  for (uint64_t v : {b.version, b.content_version, b.from_line, b.to_line, b.layout_units, b.enhancement_objects}) {
    out += ',';
    payload_put_number(out, v);
  }
  out += ',';
  payload_put_enhancements(out, b.enhancements);
  out += b.metrics_complete ? ",1" : ",0";
  // How many list slots to write, found from the last list back, because the reader finds lists by
  // position. A block with references but no later lists gives 2: its headings are written even if
  // empty, as `[]`, and definitions and footnotes are left out.
  const std::size_t lists = !b.footnotes.empty()     ? 4
                            : !b.definitions.empty() ? 3
                            : !b.references.empty()  ? 2
                            : !b.headings.empty()    ? 1
                                                     : 0;
  if (lists > 0) {
    PayloadJson headings = PayloadJson::array();
    for (const auto& h : b.headings) headings.push_back({h.level, h.text, h.title, h.byte, h.line});
    out += ',';
    out += headings.dump();
  }
  if (lists > 1) out += ',' + PayloadJson(b.references).dump();
  if (lists > 2) {
    PayloadJson definitions = PayloadJson::array();
    for (const auto& [label, ref] : b.definitions) definitions.push_back({label, ref.href, ref.title});
    out += ',' + definitions.dump();
  }
  if (lists > 3) {
    PayloadJson footnotes = PayloadJson::array();
    for (const auto& f : b.footnotes) footnotes.push_back({f.label, f.from_byte, f.to_byte, f.definition ? 1 : 0});
    out += ',' + footnotes.dump();
  }
  out += ']';
  return out;
}

Result<records::Block> decode_block_payload(std::string_view payload, std::string id, uint64_t from_byte,
                                            uint64_t to_byte) {
  {
    // A scratch block, since a failed plain read may leave fields half set. `id` is moved only on
    // success, so the parser path below still has it.
    records::Block b;
    if (PlainPayload(payload).read(b)) {
      b.id = std::move(id);
      b.from_byte = from_byte;
      b.to_byte = to_byte;
      return b;
    }
  }
  const PayloadJson v = PayloadJson::parse(payload, nullptr, false);
  // Twelve fixed elements plus up to four lists. Discarded text is not an array and fails here
  // too.
  if (!v.is_array() || v.size() < 12 || v.size() > 16) return invalid_block_payload();
  records::Block b;
  b.id = std::move(id);
  b.from_byte = from_byte;
  b.to_byte = to_byte;
  bool ok = payload_read_string(v[0], b.kind) && payload_read_string(v[1], b.mode) && payload_read_bool(v[2], b.semantic_complete);
  if (ok && !v[3].is_null()) {
    uint64_t hash = 0;
    ok = payload_read_u64(v[3], hash) && hash <= UINT32_MAX;
    // The cast may truncate a hash that is too large, but `ok` is false then and the block is
    // dropped below.
    b.source_hash = static_cast<uint32_t>(hash);
  }
  ok = ok && payload_read_u64(v[4], b.version) && payload_read_u64(v[5], b.content_version) && payload_read_u64(v[6], b.from_line) &&
       payload_read_u64(v[7], b.to_line) && payload_read_u64(v[8], b.layout_units) && payload_read_u64(v[9], b.enhancement_objects) &&
       payload_read_enhancements(v[10], b.enhancements) && payload_read_bool(v[11], b.metrics_complete);
  if (!ok) return invalid_block_payload();
  // Tells a list left out by the encoder, which reads as empty, from an element of the wrong type,
  // which gives nullptr and rejects the payload.
  auto list = [&](std::size_t i) -> const PayloadJson* {
    // Allocated once and not destroyed, so the pointers handed out stay valid, even during static
    // destruction at exit.
    static const PayloadJson& empty = *new PayloadJson(PayloadJson::array());
    if (i >= v.size()) return &empty;
    return v[i].is_array() ? &v[i] : nullptr;
  };
  const PayloadJson* headings = list(12);
  const PayloadJson* references = list(13);
  const PayloadJson* definitions = list(14);
  const PayloadJson* footnotes = list(15);
  if (!headings || !references || !definitions || !footnotes) return invalid_block_payload();
  for (const auto& h : *headings) {
    records::Heading heading;
    uint64_t level = 0;
    // The shape is checked before any element is indexed, and the level is bounded to 255 so that
    // the cast to uint8_t keeps its value.
    if (!h.is_array() || h.size() != 5 || !payload_read_u64(h[0], level) || level > 255 || !payload_read_string(h[1], heading.text) ||
        !payload_read_string(h[2], heading.title) || !payload_read_u64(h[3], heading.byte) || !payload_read_u64(h[4], heading.line))
      return invalid_block_payload();
    heading.level = static_cast<uint8_t>(level);
    b.headings.push_back(std::move(heading));
  }
  for (const auto& r : *references) {
    std::string label;
    if (!payload_read_string(r, label)) return invalid_block_payload();
    b.references.push_back(std::move(label));
  }
  for (const auto& d : *definitions) {
    std::string label;
    records::Reference ref;
    if (!d.is_array() || d.size() != 3 || !payload_read_string(d[0], label) || !payload_read_string(d[1], ref.href) ||
        !payload_read_string(d[2], ref.title))
      return invalid_block_payload();
    b.definitions.emplace(std::move(label), std::move(ref));
  }
  for (const auto& f : *footnotes) {
    records::Footnote note;
    if (!f.is_array() || f.size() != 4 || !payload_read_string(f[0], note.label) || !payload_read_u64(f[1], note.from_byte) ||
        !payload_read_u64(f[2], note.to_byte) || !payload_read_bool(f[3], note.definition))
      return invalid_block_payload();
    b.footnotes.push_back(std::move(note));
  }
  return b;
}

}  // namespace kova::structure_index
