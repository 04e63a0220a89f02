/*
 * Parses a URL, alone or against a base, into its components and writes them back as text,
 * following the state machine of the URL Standard. parse decodes the input to code points and
 * walks them with one state and one shared buffer; the host text goes to parse_host, which picks
 * IPv6, opaque, domain or IPv4. Components are percent-encoded as they are stored, so href just
 * joins them. An invalid URL gives an empty optional at any stage, and the base is read but not
 * changed.
 */
#include "common/url.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>

#include "common/utf8_char.h"

namespace kova::url {
namespace {

// Lies outside the Unicode range, so no decoded character equals it and the character tests below
// are false for it.
constexpr char32_t kEof = 0xFFFFFFFF;

// Broken sequences become U+FFFD and decoding goes on. For the bytes E2 82 followed by "x", the
// loop stops at "x" with k at 2, one U+FFFD is written, and "x" is read next as a character of its
// own.
std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    // 0 marks a byte that cannot start a sequence; the loop is then skipped, k stays 1, and that
    // single byte is replaced.
    const size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    char32_t cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    size_t k = 1;
    for (; len && k < len && i + k < s.size(); ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) break;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Besides cut-off sequences this refuses overlong forms, surrogates and values above the
    // Unicode range.
    const bool bad = len == 0 || k != len || (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
                     (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF);
    out.push_back(bad ? 0xFFFD : cp);
    // A bad sequence consumes the bytes accepted so far and not the one that broke it, which may
    // start a valid character.
    i += bad ? std::max<size_t>(k, 1) : len;
  }
  return out;
}

std::string to_utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) utf8::append(out, c);
  return out;
}

bool is_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char32_t lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
// Meaningful for characters that passed is_hex; there is no check here.
int hex_value(char32_t c) { return is_digit(c) ? int(c - '0') : int(lower(c) - 'a' + 10); }

// The percent-encode sets, each a superset of the one before.
enum class EncodeSet : uint8_t { c0, fragment, query, special_query, path, userinfo };

bool in_set(char32_t c, EncodeSet set) {
  // Control characters and all non-ASCII are encoded in every set, so the cases below decide about
  // printable ASCII alone.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::c0:
      return false;
    case EncodeSet::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::special_query:
      return in_set(c, EncodeSet::query) || c == '\'';
    case EncodeSet::path:
      return in_set(c, EncodeSet::query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::userinfo:
      return in_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

void percent_encode(std::string& out, char32_t c, EncodeSet set) {
  // "%" is in none of the sets, so escapes already present in the input pass through unchanged
  // instead of being encoded twice. Whatever gets here is printable ASCII and fits a char.
  if (!in_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  std::string bytes;
  utf8::append(bytes, c);
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Encoding goes by UTF-8 byte: "é" becomes "%C3%A9".
  for (unsigned char b : bytes) {
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
}

// A "%" without two hex digits after it is kept as it is. Output is not decoded again, so "%2541"
// gives "%41". The result is raw bytes and may not be valid UTF-8.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() + 0 && is_hex(static_cast<unsigned char>(s[i + 1])) &&
        is_hex(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool forbidden_host(char32_t c) {
  switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Applied after percent-decoding, when a "%" still present is a literal one; forbidden_host alone
// lets it through for opaque hosts.
bool forbidden_domain(char32_t c) { return forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// One IPv4 part: decimal, "0x" hexadecimal or "0" octal. nullopt when it is not a number.
std::optional<uint64_t> ipv4_number(std::u32string_view s) {
  // An empty part, as in "1..2", is not a number.
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    // "0x" with no digits after it leaves the loop nothing to do and counts as 0.
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    // "010" is 8, while "08" is no number, since 8 is not an octal digit. A single "0" takes the
    // decimal path.
    s.remove_prefix(1);
    radix = 8;
  }
  uint64_t v = 0;
  for (char32_t c : s) {
    int d;
    if (radix == 16 && is_hex(c)) d = hex_value(c);
    else if (is_digit(c) && int(c - '0') < radix) d = int(c - '0');
    else return std::nullopt;
    v = v * radix + d;
    // The cap also keeps the next multiplication within 64 bits, however long the part is.
    if (v > 0xFFFFFFFFFFull) v = 0xFFFFFFFFFFull;  // far above any valid address; stays "too big"
  }
  return v;
}

// Returns at least one part even for empty input, so callers may use back() freely. A trailing dot
// adds an empty last part: "a." gives "a" and "".
std::vector<std::u32string_view> split_dots(std::u32string_view s) {
  std::vector<std::u32string_view> parts;
  size_t from = 0;
  for (;;) {
    const size_t dot = s.find(U'.', from);
    parts.push_back(s.substr(from, dot == std::u32string_view::npos ? std::u32string_view::npos : dot - from));
    if (dot == std::u32string_view::npos) break;
    from = dot + 1;
  }
  return parts;
}

// Decides whether a host has to be an IPv4 address; one trailing dot is ignored.
bool ends_in_number(std::u32string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::u32string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto p : parts) {
    const auto n = ipv4_number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last number fills all bytes that the earlier parts leave open. With two parts the limit is
  // 1 << 24, with four it is 1 << 8.
  if (numbers.back() >= (uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  uint64_t v = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) v += numbers[i] << (8 * (3 - i));
  return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 255) + "." + std::to_string((v >> 8) & 255) +
         "." + std::to_string(v & 255);
}

// Fills eight 16-bit pieces from left to right. `piece` is the next one to write, and `compress`
// is the index just after the piece that "::" stands for. The pieces after "::" are moved to the
// end later, and the result is written in its shortest form with brackets.
std::optional<std::string> parse_ipv6(std::u32string_view in) {
  std::array<uint16_t, 8> a{};
  size_t piece = 0, p = 0;
  std::optional<size_t> compress;
  // Reading past the end gives kEof, so the lookahead below needs no bounds tests.
  const auto at = [&](size_t i) { return i < in.size() ? in[i] : kEof; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // "::" takes up one piece itself, which stays zero.
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    // The colon after a piece is consumed with that piece, so one found here is the second of
    // "::". A second "::" would be ambiguous and is refused.
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    uint32_t value = 0;
    size_t length = 0;
    // Four digits keep value within 16 bits. A fifth is left in place and fails the test for ":"
    // or the end further down.
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read were the first IPv4 number, not hex, so they are read again as
      // decimal.
      p -= length;
      // The IPv4 tail needs two free pieces.
      if (piece > 6) return std::nullopt;
      int seen = 0;
      while (at(p) != kEof) {
        // -1 means no digit yet, which sets it apart from a number that is 0.
        int v4 = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) ++p;
          else return std::nullopt;
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          const int n = int(at(p) - '0');
          if (v4 == -1) v4 = n;
          else if (v4 == 0) return std::nullopt;
          else v4 = v4 * 10 + n;
          if (v4 > 255) return std::nullopt;
          ++p;
        }
        // Two numbers share a piece: 1 and then 2 give 0x0102. `piece` moves on after the second
        // and the fourth.
        a[piece] = static_cast<uint16_t>(a[piece] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return std::nullopt;
      // The inner loop ran to the end of the input, so an IPv4 tail is necessarily the last thing
      // in the address.
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon at the end has no piece after it.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    a[piece++] = static_cast<uint16_t>(value);
  }
  if (compress) {
    // Swaps the pieces after "::" to the back, last one first. "1::2" has compress 2 and piece 3,
    // so there is one swap: a[2] goes to a[7] and zeros fill the gap.
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(a[piece], a[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  // Serialise: the first longest run of two or more zero pieces becomes "::".
  size_t best = 8, best_len = 1;
  // best_len starts at 1, so a lone zero piece is not shortened, and the strict comparison keeps
  // the first of two equal runs. best stays 8 when there is no run to shorten.
  for (size_t i = 0; i < 8;) {
    size_t j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  static constexpr char kHexLower[] = "0123456789abcdef";
  for (size_t i = 0; i < 8; ++i) {
    if (i == best) {
      // A piece in front has already written its own colon, so one more completes "::"; at the
      // start both are needed.
      out += i == 0 ? "::" : ":";
      // The loop's own increment supplies the missing step past the run.
      i += best_len - 1;
      continue;
    }
    std::string h;
    uint16_t v = a[i];
    // The body runs once even for 0, so a zero piece prints as "0".
    do {
      h.insert(h.begin(), kHexLower[v & 15]);
      v >>= 4;
    } while (v);
    out += h;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// Opened on first use and kept for the life of the process; the initialisation of a local static
// is thread-safe. A failed open is kept as null too, and domains that need ICU are then refused.
const UIDNA* uts46() {
  static UIDNA* idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE,
                               &status);
    return U_FAILURE(status) ? nullptr : p;
  }();
  return idna;
}

// Domain to ASCII without strict checks: hyphen places and DNS lengths are not checked.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = true;
  for (unsigned char c : domain) ascii = ascii && c < 0x80;
  std::string out;
  bool punycode_label = false;
  const std::u32string wide = decode_utf8(domain);
  for (auto part : split_dots(wide)) {
    // An "xn--" label is ASCII but must still be validated by ICU, which rules out the shortcut
    // below.
    punycode_label = punycode_label || (part.size() >= 4 && lower(part[0]) == 'x' && lower(part[1]) == 'n' &&
                                        part[2] == '-' && part[3] == '-');
  }
  if (ascii && !punycode_label) {
    for (unsigned char c : domain) out.push_back(static_cast<char>(lower(c)));
  } else {
    const UIDNA* idna = uts46();
    if (!idna) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    std::string buf(domain.size() * 4 + 64, '\0');
    int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), int32_t(domain.size()), buf.data(),
                                       int32_t(buf.size()), &info, &status);
    // On overflow ICU returns the length it needs, so the second call gets exactly that. status
    // has to be reset first, because ICU functions do nothing when handed a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      status = U_ZERO_ERROR;
      info = UIDNA_INFO_INITIALIZER;
      buf.assign(size_t(n), '\0');
      n = uidna_nameToASCII_UTF8(idna, domain.data(), int32_t(domain.size()), buf.data(), int32_t(buf.size()),
                                 &info, &status);
    }
    // These errors concern hyphen positions, empty labels and lengths, and are tolerated; any
    // other error bit refuses the domain.
    const uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                             UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                             UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0) return std::nullopt;
    // The length comes from n: an exactly sized buffer has no room for a terminator, which ICU
    // reports as a warning and not as a failure.
    out.assign(buf.data(), size_t(n));
  }
  // Mapping can drop characters, so a domain with text in it may still come out empty.
  if (out.empty()) return std::nullopt;
  // Checked on the output, because mapping can turn full-width characters into ASCII delimiters.
  for (unsigned char c : out)
    if (forbidden_domain(c)) return std::nullopt;
  return out;
}

struct ParsedHost {
  std::string text;
  HostKind kind;
};

// `not_special` selects the opaque form, which is encoded but neither decoded nor mapped. Other
// hosts are decoded, mapped to ASCII and then tested for IPv4, in that order, so an address hidden
// behind escapes or full-width digits is still recognised.
std::optional<ParsedHost> parse_host(std::u32string_view input, bool not_special) {
  if (!input.empty() && input[0] == '[') {
    // Also refuses a lone "[", so the size minus 2 below cannot wrap.
    if (input.back() != ']') return std::nullopt;
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return std::nullopt;
    return ParsedHost{*v6, HostKind::ipv6};
  }
  if (not_special) {
    std::string out;
    for (char32_t c : input) {
      if (forbidden_host(c)) return std::nullopt;
      percent_encode(out, c, EncodeSet::c0);
    }
    return ParsedHost{out, out.empty() ? HostKind::empty : HostKind::opaque};
  }
  // Escapes stand for bytes, so the text goes to UTF-8, is percent-decoded and is read as UTF-8
  // again: "%C3%A9" and "é" name the same host.
  const std::u32string domain = decode_utf8(percent_decode(to_utf8(input)));
  auto ascii = domain_to_ascii(to_utf8(domain));
  if (!ascii) return std::nullopt;
  const std::u32string wide(ascii->begin(), ascii->end());
  if (ends_in_number(wide)) {
    auto v4 = parse_ipv4(wide);
    if (!v4) return std::nullopt;
    return ParsedHost{*v4, HostKind::ipv4};
  }
  return ParsedHost{*ascii, HostKind::domain};
}

// A normalized drive letter ends in ":"; raw input may also use "|".
bool is_drive_letter(std::u32string_view s, bool normalized) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

// The two characters must make up a whole segment, so "C|/x" qualifies and "C|x" does not.
bool starts_with_drive_letter(std::u32string_view s) {
  if (s.size() < 2 || !is_drive_letter(s.substr(0, 2), false)) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

bool is_double_dot(std::string_view s) {
  // The lengths of "..", of a dot with one "%2e", and of two "%2e"; others are dismissed without
  // making a copy.
  if (s.size() != 2 && s.size() != 4 && s.size() != 6) return false;
  std::string l;
  for (char c : s) l.push_back(static_cast<char>(lower(static_cast<unsigned char>(c))));
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

void shorten_path(Url& u) {
  if (u.scheme == "file" && u.path.size() == 1) {
    const auto first = decode_utf8(u.path[0]);
    if (is_drive_letter(first, true)) return;
  }
  if (!u.path.empty()) u.path.pop_back();
}

enum class State : uint8_t {
  scheme_start, scheme, no_scheme, special_relative_or_authority, path_or_authority, relative,
  relative_slash, special_authority_slashes, special_authority_ignore_slashes, authority, host, port,
  file, file_slash, file_host, path_start, path, opaque_path, query, fragment,
};

}  // namespace

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

std::optional<uint16_t> default_port(std::string_view s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

bool Url::special() const { return is_special_scheme(scheme); }

// The slash goes before each segment, so a trailing slash is an empty last segment: "a" and ""
// print as "/a/". An opaque path is one string kept in path[0].
std::string Url::pathname() const {
  if (opaque_path) return path.empty() ? std::string() : path[0];
  std::string out;
  for (const auto& seg : path) out += "/" + seg;
  return out;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    // Without a host, a path that begins with an empty segment would print as "//x" and be read
    // back as a host. The inserted "/." keeps it a path: "s:/.//x".
    out += "/.";
  }
  out += pathname();
  // A query that is present but empty still prints its "?", and the fragment works the same way
  // with "#".
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<Url> parse(std::string_view raw, const Url* base) {
  // Leading and trailing C0 controls and spaces go, and tabs and line breaks anywhere.
  size_t b = 0, e = raw.size();
  while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
  std::u32string in;
  for (char32_t c : decode_utf8(raw.substr(b, e - b)))
    if (c != '\t' && c != '\n' && c != '\r') in.push_back(c);

  Url u;
  State state = State::scheme_start;
  // Holds the text of the component being read. A state clears it before moving on, except where
  // file_host hands a drive letter to the path.
  std::u32string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  // Signed, because p goes down to -1 when the scan restarts or steps back from the first
  // character.
  const auto n = static_cast<std::ptrdiff_t>(in.size());
  const auto remaining_starts = [&](std::ptrdiff_t p, char32_t c) { return p + 1 < n && in[p + 1] == c; };

  // One character per turn. `--p` cancels the loop's increment, so the next state sees the same
  // character again; many states use it to pass on a delimiter or the end of the input.
  for (std::ptrdiff_t p = 0;; ++p) {
    const char32_t c = p < n ? in[p] : kEof;
    switch (state) {
      case State::scheme_start:
        if (is_alpha(c)) {
          buffer.push_back(lower(c));
          state = State::scheme;
        } else {
          state = State::no_scheme;
          --p;
        }
        break;
      case State::scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(lower(c));
        } else if (c == ':') {
          u.scheme = to_utf8(buffer);
          buffer.clear();
          if (u.scheme == "file") {
            state = State::file;
          } else if (u.special() && base && base->scheme == u.scheme) {
            state = State::special_relative_or_authority;
          } else if (u.special()) {
            state = State::special_authority_slashes;
          } else if (remaining_starts(p, '/')) {
            state = State::path_or_authority;
            ++p;
          } else {
            u.opaque_path = true;
            // Creates the single string that the opaque_path state appends to.
            u.path.assign(1, std::string());
            state = State::opaque_path;
          }
        } else {
          buffer.clear();
          state = State::no_scheme;
          // No colon came, so what looked like a scheme was ordinary text. The increment brings p
          // to 0 and the input is read again from the start.
          p = -1;
        }
        break;
      case State::no_scheme:
        // Input without a scheme needs a base, and an opaque base can take nothing but a fragment.
        if (!base || (base->opaque_path && c != '#')) return std::nullopt;
        if (base->opaque_path && c == '#') {
          u.scheme = base->scheme;
          u.opaque_path = true;
          u.path = base->path;
          u.query = base->query;
          // Assigning an empty string makes the optional present, which the fragment state relies
          // on when it writes through it. The query states are entered the same way.
          u.fragment = "";
          state = State::fragment;
        } else if (base->scheme != "file") {
          state = State::relative;
          --p;
        } else {
          state = State::file;
          --p;
        }
        break;
      case State::special_relative_or_authority:
        if (c == '/' && remaining_starts(p, '/')) {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          state = State::relative;
          --p;
        }
        break;
      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --p;
        }
        break;
      case State::relative:
        // Both ways into this state have tested base for null.
        u.scheme = base->scheme;
        if (c == '/' || (u.special() && c == '\\')) {
          state = State::relative_slash;
        } else {
          u.username = base->username;
          u.password = base->password;
          u.host = base->host;
          u.host_kind = base->host_kind;
          u.port = base->port;
          u.path = base->path;
          u.query = base->query;
          if (c == '?') {
            // "?x" keeps the base path and replaces the query; empty input keeps both.
            u.query = "";
            state = State::query;
          } else if (c == '#') {
            u.fragment = "";
            state = State::fragment;
          } else if (c != kEof) {
            // Any other text replaces the last segment: "/a/b" with "c" drops "b" and gives
            // "/a/c".
            u.query.reset();
            shorten_path(u);
            state = State::path;
            --p;
          }
        }
        break;
      case State::relative_slash:
        if (u.special() && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          // "/x" keeps the credentials, host and port of the base but starts a new path and drops
          // its query.
          u.username = base->username;
          u.password = base->password;
          u.host = base->host;
          u.host_kind = base->host_kind;
          u.port = base->port;
          state = State::path;
          --p;
        }
        break;
      case State::special_authority_slashes:
        state = State::special_authority_ignore_slashes;
        // Missing slashes are tolerated: for "http:x", p steps back and the next state reads "x"
        // as the start of the authority.
        if (c == '/' && remaining_starts(p, '/')) ++p;
        else --p;
        break;
      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p;
        }
        break;
      case State::authority:
        if (c == '@') {
          // The earlier "@" turned out to belong to the credentials, so it is put back in encoded
          // form. In "a@b@h" the username is "a" after the first and "a%40b" after the second.
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (char32_t bc : buffer) {
            // The first colon splits name from password; later ones are encoded into the password.
            // The flag stays set across a further "@".
            if (bc == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode(password_token_seen ? u.password : u.username, bc, EncodeSet::userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (u.special() && c == '\\')) {
          // Credentials must be followed by a host.
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::host;
        } else {
          buffer.push_back(c);
        }
        break;
      case State::host:
        // Inside brackets a colon belongs to an IPv6 address and does not start the port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto h = parse_host(buffer, !u.special());
          if (!h) return std::nullopt;
          u.host = h->text;
          u.host_kind = h->kind;
          buffer.clear();
          state = State::port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (u.special() && c == '\\')) {
          --p;
          if (u.special() && buffer.empty()) return std::nullopt;
          auto h = parse_host(buffer, !u.special());
          if (!h) return std::nullopt;
          u.host = h->text;
          u.host_kind = h->kind;
          buffer.clear();
          state = State::path_start;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;
      case State::port:
        if (is_digit(c)) {
          buffer.push_back(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (u.special() && c == '\\')) {
          if (!buffer.empty()) {
            uint32_t port = 0;
            for (char32_t d : buffer) {
              port = port * 10 + (d - '0');
              // Tested per digit, so a long number is refused before it can overflow.
              if (port > 65535) return std::nullopt;
            }
            if (default_port(u.scheme) == port) u.port.reset();
            else u.port = static_cast<uint16_t>(port);
            buffer.clear();
          }
          state = State::path_start;
          --p;
        } else {
          return std::nullopt;
        }
        break;
      case State::file:
        u.scheme = "file";
        u.host = "";
        u.host_kind = HostKind::empty;
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base && base->scheme == "file") {
          u.host = base->host;
          u.host_kind = base->host_kind;
          u.path = base->path;
          u.query = base->query;
          if (c == '?') {
            u.query = "";
            state = State::query;
          } else if (c == '#') {
            u.fragment = "";
            state = State::fragment;
          } else if (c != kEof) {
            u.query.reset();
            // A drive letter in the input replaces the whole base path; otherwise just the last
            // segment goes. p is below the length here, because kEof was ruled out above.
            if (!starts_with_drive_letter(std::u32string_view(in).substr(p))) shorten_path(u);
            else u.path.clear();
            state = State::path;
            --p;
          }
        } else {
          state = State::path;
          --p;
        }
        break;
      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base && base->scheme == "file") {
            u.host = base->host;
            u.host_kind = base->host_kind;
            if (!starts_with_drive_letter(std::u32string_view(in).substr(p)) && !base->path.empty() &&
                is_drive_letter(decode_utf8(base->path[0]), true))
              u.path.push_back(base->path[0]);
          }
          state = State::path;
          --p;
        }
        break;
      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_drive_letter(buffer, false)) {
            state = State::path;  // the buffer is the path's first segment
          } else if (buffer.empty()) {
            u.host = "";
            u.host_kind = HostKind::empty;
            state = State::path_start;
          } else {
            auto h = parse_host(buffer, false);
            if (!h) return std::nullopt;
            u.host = h->text == "localhost" ? "" : h->text;
            u.host_kind = u.host->empty() ? HostKind::empty : h->kind;
            buffer.clear();
            state = State::path_start;
          }
        } else {
          buffer.push_back(c);
        }
        break;
      case State::path_start:
        if (u.special()) {
          state = State::path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          u.query = "";
          state = State::query;
        } else if (c == '#') {
          u.fragment = "";
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --p;
        }
        break;
      case State::path:
        if (c == kEof || c == '/' || (u.special() && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (u.special() && c == '\\');
          const std::string seg = [&] {
            std::string s;
            for (char32_t bc : buffer) percent_encode(s, bc, EncodeSet::path);
            return s;
          }();
          // The test is on the encoded segment, and encoding leaves "%2e" alone, so the escaped
          // spellings count as dots too.
          if (is_double_dot(seg)) {
            shorten_path(u);
            // Keeps the trailing slash when ".." comes last: "/a/b/.." shortens to "a", and the
            // empty segment makes it "/a/".
            if (!slash) u.path.emplace_back();
          } else if (is_single_dot(seg) && !slash) {
            // "/a/." likewise becomes "/a/". A "." with a slash after it adds nothing.
            u.path.emplace_back();
          } else if (!is_single_dot(seg)) {
            std::string s = seg;
            // "C|" is stored as "C:", the form that shorten_path recognises. Neither character is
            // encoded in a path, so index 1 is the separator.
            if (u.scheme == "file" && u.path.empty() && is_drive_letter(buffer, false)) s[1] = ':';
            u.path.push_back(std::move(s));
          }
          buffer.clear();
          if (c == '?') {
            u.query = "";
            state = State::query;
          } else if (c == '#') {
            u.fragment = "";
            state = State::fragment;
          }
        } else {
          buffer.push_back(c);
        }
        break;
      case State::opaque_path:
        if (c == '?') {
          u.query = "";
          state = State::query;
        } else if (c == '#') {
          u.fragment = "";
          state = State::fragment;
        } else if (c != kEof) {
          percent_encode(u.path[0], c, EncodeSet::c0);
        }
        break;
      case State::query:
        if (c == kEof || c == '#') {
          // Special schemes also encode the apostrophe. The choice can wait until the end because
          // the query is buffered whole.
          const EncodeSet set = u.special() ? EncodeSet::special_query : EncodeSet::query;
          for (char32_t bc : buffer) percent_encode(*u.query, bc, set);
          buffer.clear();
          if (c == '#') {
            u.fragment = "";
            state = State::fragment;
          }
        } else {
          buffer.push_back(c);
        }
        break;
      case State::fragment:
        if (c != kEof) percent_encode(*u.fragment, c, EncodeSet::fragment);
        break;
    }
    // A state that passes kEof on has moved p below n, so the loop goes round once more. It ends
    // when a state handles the end without stepping back.
    if (c == kEof && p >= n) break;
  }
  return u;
}

// Without a base, input that lacks a scheme fails in the no_scheme state; an invalid URL that has
// one gives false as well.
bool is_absolute(std::string_view input) { return parse(input).has_value(); }

}  // namespace kova::url
