/*
 * Turns a document file into UTF-8 and encodes edited text back, working through fixed-size
 * buffers. Opening tries the byte-order mark, then UTF-8, then GBK. UTF-8 sources are validated in
 * place, large ones in parallel pieces; the others are transcoded into a second file while
 * checkpoints pair decoded offsets with source offsets. A later offset lookup starts from the
 * nearest earlier checkpoint and steps forward with the same character decoder, so both passes
 * agree on widths. The encoder doubles as the UTF-8 validator when it is given no sink.
 */
#include "text_document/markdown_codec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "records/crypto.h"
#include "text_document/chunk_reader.h"
#include "text_document/gbk.h"
#include "text_document/utf8_check.h"

namespace kova::text_document {

namespace crypto = records::crypto;

Sha256Sink::Sha256Sink() : ctx_(crypto::md_ctx_new()) { crypto::digest_init(ctx_, crypto::sha256_md()); }
Sha256Sink::~Sha256Sink() { crypto::md_ctx_free(ctx_); }

Result<void> Sha256Sink::write(std::string_view bytes) {
  crypto::digest_update(ctx_, bytes.data(), bytes.size());
  return {};
}

// Takes the digest out of the running context, so it belongs after the last write.
std::array<uint8_t, 32> Sha256Sink::finish() {
  std::array<uint8_t, 32> out{};
  unsigned int n = 0;
  crypto::digest_final(ctx_, out.data(), &n);
  return out;
}

}  // namespace kova::text_document

namespace kova::markdown_codec {

using records::bom_length;
using text_document::SessionError;

namespace {

// Reads go straight into the 64 KiB pending buffer (no separate read buffer): 8 KiB reads
// alone would hold UTF-8 validation to a third of memory speed.
constexpr size_t kPendingMax = 65536;
constexpr size_t kReadSize = 65536;
// Output is gathered to this size before each write, since characters are produced a few bytes at
// a time.
constexpr size_t kWriteSize = 65536;
// A mapping reads at most one checkpoint interval (32 KiB of source).
constexpr size_t kMapReadSize = 8192;

// detect_encoding compares against this code to decide whether GBK is still worth trying; renaming
// it here alone would end that fallback.
SessionError bad_encoding() {
  return SessionError::make("invalid-markdown-encoding", "文件不是有效的 UTF-8、带 BOM 的 UTF-16 或 GBK 编码");
}
SessionError unrepresentable() {
  return SessionError::make("unrepresentable-character", "文档包含 GBK 无法表示的字符，原文件未被修改");
}

// An owned file descriptor.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same descriptor twice.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// May return fewer bytes than asked; 0 means end of file. A read interrupted by a signal is
// repeated, so callers don't see EINTR.
Result<size_t> read_some(int fd, char* dst, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd, dst, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return SessionError::from_errno(errno);
  }
}

Result<std::unique_ptr<Fd>> open_at(const std::filesystem::path& path, uint64_t offset) {
  auto opened = platform::open_regular(path, O_RDONLY);
  if (!opened) return SessionError::make("io-error", opened.error().message);
  // release() gives up the opener's ownership, so the descriptor goes straight into an Fd. If the
  // seek below fails, Fd closes it, after errno has been read for the error.
  const int fd = opened->release();
  auto f = std::make_unique<Fd>(fd);
  if (offset > 0 && ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return SessionError::from_errno(errno);
  return f;
}

// One source character of a UTF-16 or GBK file.
enum class Step { Ok, NeedMore, Invalid };

// Decodes the character at p, which needs avail of at least 1. cp and used are set on Ok alone.
// NeedMore leaves at most 3 bytes (a high surrogate and half of its partner), which the caller
// carries over to the next read, or rejects at the end of the file.
template <SourceEncoding E>
inline Step step_char(const unsigned char* p, size_t avail, char32_t* cp, size_t* used) {
  if constexpr (E == SourceEncoding::Gbk) {
    const unsigned char b = p[0];
    // 0x80 is a whole character here, the euro sign, so pairs begin at 0x81. A 0xFF also falls
    // through and is refused by decode_pair.
    if (b < 0x81) {
      *cp = b == 0x80 ? U'\u20AC' : b;
      *used = 1;
      return Step::Ok;
    }
    if (avail < 2) return Step::NeedMore;
    auto c = gbk::decode_pair(b, p[1]);
    if (!c) return Step::Invalid;
    *cp = *c;
    *used = 2;
    return Step::Ok;
  } else {
    if (avail < 2) return Step::NeedMore;
    const auto unit = [](const unsigned char* q) -> char32_t {
      return E == SourceEncoding::Utf16LeBom ? char32_t(q[0] | (q[1] << 8)) : char32_t((q[0] << 8) | q[1]);
    };
    const char32_t u = unit(p);
    if (u < 0xD800 || u > 0xDFFF) {
      *cp = u;
      *used = 2;
      return Step::Ok;
    }
    // A low surrogate can't come first.
    if (u >= 0xDC00) return Step::Invalid;
    if (avail < 4) return Step::NeedMore;
    // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    const char32_t lo = unit(p + 2);
    if (lo < 0xDC00 || lo > 0xDFFF) return Step::Invalid;
    *cp = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
    *used = 4;
    return Step::Ok;
  }
}

// Must agree with the byte count utf8::put returns in transcode, or offsets walked from a
// checkpoint drift away from the decoded file.
inline size_t utf8_len(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// A reader over an open file, from where it stands.
class FdReader final : public ByteReader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  Result<size_t> read(char* dst, size_t capacity) override { return read_some(fd_, dst, capacity); }

 private:
  int fd_;
};

// A reader over [from, to) of an open file by positioned reads (the descriptor's offset is shared).
class RangeReader final : public ByteReader {
 public:
  // Needs from <= to, because the remaining length is an unsigned difference. at_ then can't pass
  // to_, as each read is capped at what remains.
  RangeReader(int fd, uint64_t from, uint64_t to) : fd_(fd), at_(from), to_(to) {}
  Result<size_t> read(char* dst, size_t capacity) override {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(capacity, to_ - at_));
    // 0 tells the consumer that the range is finished. A file that has become shorter ends the
    // range early in the same way, through pread returning 0.
    if (n == 0) return size_t{0};
    for (;;) {
      const ssize_t got = ::pread(fd_, dst, n, static_cast<off_t>(at_));
      if (got >= 0) {
        at_ += static_cast<uint64_t>(got);
        return static_cast<size_t>(got);
      }
      if (errno != EINTR) return SessionError::from_errno(errno);
    }
  }

 private:
  int fd_;
  uint64_t at_;
  uint64_t to_;
};

// From here a file's check runs in pieces side by side: reading 100 MB through one buffer holds
// the first window of the document back by about 20 ms.
constexpr uint64_t kPiecewiseCheckFrom = 8ULL << 20;
// Each piece also holds its own 64 KiB buffer, so this bounds memory as well as threads.
constexpr unsigned kMaxCheckPieces = 4;

Result<MarkdownSourceMap> validate_utf8(const std::filesystem::path& source, SourceEncoding encoding) {
  const uint64_t bom = bom_length(encoding);
  auto f = open_at(source, bom);
  if (!f) return std::move(f).error();
  const int fd = (*f)->fd;
  struct stat before {};
  if (::fstat(fd, &before) != 0) return SessionError::from_errno(errno);
  const uint64_t size_before = static_cast<uint64_t>(before.st_size);
  bool checked = false;
  // The first test keeps the subtraction from wrapping when the file is no longer than its mark.
  if (size_before > bom && size_before - bom >= kPiecewiseCheckFrom) {
    // hardware_concurrency may report 0 when the count is unknown; that becomes one piece.
    const unsigned threads = std::max(1u, std::min(kMaxCheckPieces, std::thread::hardware_concurrency()));
    if (auto v = check_utf8_range(fd, bom, size_before, threads); !v) return std::move(v).error();
    checked = true;
  }
  if (!checked) {
    // A check-only encode to UTF-8 is exactly the validation.
    FdReader reader(fd);
    // The seek has already passed the mark, so plain UTF-8 is the right encoding here even for a
    // source that has one.
    if (auto v = encode_for_write(reader, nullptr, SourceEncoding::Utf8); !v) return std::move(v).error();
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return SessionError::from_errno(errno);
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // The piecewise check covered just the bytes up to size_before, so its verdict doesn't speak for
  // a file of another length.
  if (checked && size != size_before) {
    // Written to meanwhile: one pass to the end, as for a small file (the open's own checks of
    // the file's identity still decide).
    FdReader reader(fd);
    // The descriptor still stands right after the mark, since the piecewise check read by position
    // and didn't move it.
    if (auto v = encode_for_write(reader, nullptr, SourceEncoding::Utf8); !v) return std::move(v).error();
    if (::fstat(fd, &st) != 0) return SessionError::from_errno(errno);
    size = static_cast<uint64_t>(st.st_size);
  }
  // One checkpoint is enough: decoded and source offsets differ by the length of the mark
  // throughout.
  return MarkdownSourceMap{encoding, bom, size > bom ? size - bom : 0, {{0, bom}}};
}

// Reads a block, decodes the whole characters in it, and moves an unfinished one to the front for
// the next block. decoded and source_pos advance together after each character, so a checkpoint
// always lies on a character boundary in both files.
template <SourceEncoding E>
Result<MarkdownSourceMap> transcode(int in, int out, uint64_t bom) {
  MarkdownSourceMap map{E, bom, 0, {{0, bom}}};
  // Up to 3 carried bytes precede a full read; the 4 spare bytes keep that read inside the buffer.
  std::vector<unsigned char> buf(kReadSize + 4);
  std::vector<char> wbuf(kWriteSize);
  size_t wused = 0;
  size_t have = 0;
  uint64_t decoded = 0;
  uint64_t source_pos = bom;
  uint64_t last_cp = 0;  // utf8 of the last checkpoint
  bool eof = false;
  while (true) {
    if (!eof) {
      auto n = read_some(in, reinterpret_cast<char*>(buf.data()) + have, kReadSize);
      if (!n) return std::move(n).error();
      if (*n == 0) eof = true;
      have += *n;
    }
    size_t i = 0;
    while (i < have) {
      char32_t cp;
      size_t used;
      const Step s = step_char<E>(buf.data() + i, have - i, &cp, &used);
      if (s == Step::Invalid) return bad_encoding();
      if (s == Step::NeedMore) break;
      // A character takes up to 4 bytes in UTF-8, so the buffer is flushed before fewer than 4
      // remain.
      if (wused + 4 > wbuf.size()) {
        if (auto w = text_document::write_all(out, wbuf.data(), wused); !w) return std::move(w).error();
        wused = 0;
      }
      const size_t k = utf8::put(cp, wbuf.data() + wused);
      wused += k;
      decoded += k;
      source_pos += used;
      i += used;
      // Example: GBK text of two-byte characters that take three bytes in UTF-8 gets its first
      // checkpoint after 5462 of them, at {16386, 10924}; one character earlier the text stands at
      // 16383, just short of the interval.
      if (decoded - last_cp >= kCheckpointInterval) {
        map.checkpoints.push_back({decoded, source_pos});
        last_cp = decoded;
      }
    }
    std::memmove(buf.data(), buf.data() + i, have - i);
    have -= i;
    if (eof) {
      if (have > 0) return bad_encoding();  // a character cut off by the end of the file
      break;
    }
  }
  if (auto w = text_document::write_all(out, wbuf.data(), wused); !w) return std::move(w).error();
  // The map is returned only after the decoded bytes have been written and synced.
  if (auto synced = platform::sync_file(out); !synced) return SessionError::from_errno(synced.error().code);
  map.utf8_len = decoded;
  return map;
}

// text_pos and source_pos must be a matching pair, such as a checkpoint. Character widths are
// added to both until the text side reaches target, and the source side is then the answer. If the
// pair already stands at target, nothing is read.
template <SourceEncoding E>
Result<uint64_t> walk_to(int fd, uint64_t text_pos, uint64_t source_pos, uint64_t target) {
  std::vector<unsigned char> buf(kMapReadSize + 4);
  size_t have = 0;
  bool eof = false;
  // Positioned reads: the descriptor is shared by every save of the document.
  uint64_t next_read = source_pos;
  while (text_pos < target) {
    if (!eof) {
      ssize_t n;
      do {
        n = ::pread(fd, buf.data() + have, kMapReadSize, static_cast<off_t>(next_read));
      } while (n < 0 && errno == EINTR);
      if (n < 0) return SessionError::from_errno(errno);
      if (n == 0) eof = true;
      have += static_cast<size_t>(n);
      next_read += static_cast<uint64_t>(n);
    }
    size_t i = 0;
    while (i < have && text_pos < target) {
      char32_t cp;
      size_t used;
      const Step s = step_char<E>(buf.data() + i, have - i, &cp, &used);
      if (s == Step::Invalid) return bad_encoding();
      if (s == Step::NeedMore) break;
      text_pos += utf8_len(cp);
      source_pos += used;
      i += used;
    }
    std::memmove(buf.data(), buf.data() + i, have - i);
    have -= i;
    // Also covers a leftover half character: no further bytes will come to complete it.
    if (text_pos < target && eof) return bad_encoding();  // the source ended first
  }
  // The walk moves by whole characters, so a target inside one is overshot. With a euro sign (3
  // bytes) at the start and target 1, text_pos becomes 3 and the offset is refused.
  if (text_pos != target) return SessionError::make("invalid-range", "原文映射切开了 Unicode 字符");
  return source_pos;
}

// u must fit in 16 bits; encode_chunk splits larger code points into surrogates first.
template <SourceEncoding E>
void put_utf16_unit(char32_t u, std::string& out) {
  if constexpr (E == SourceEncoding::Utf16LeBom) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  } else {
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  }
}

// Encodes one validated chunk into out; false when a character has no code in the encoding.
bool encode_chunk(const char* data, size_t n, SourceEncoding e, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  size_t i = 0;
  // The chunk must hold whole, valid characters, because utf8::get is given no length to stop at.
  // No mark is written for either UTF-8 or UTF-16; the output is text alone.
  switch (e) {
    case SourceEncoding::Utf8:
    case SourceEncoding::Utf8Bom:
      out.append(data, n);
      return true;
    case SourceEncoding::Utf16LeBom:
    case SourceEncoding::Utf16BeBom:
      // UTF-16 needs at most two bytes per UTF-8 byte, the case of ASCII, so the loop doesn't
      // reallocate.
      out.reserve(out.size() + 2 * n);
      while (i < n) {
        char32_t cp;
        i += utf8::get(p + i, &cp);
        if (cp >= 0x10000) {
          const char32_t v = cp - 0x10000;
          // Example: 0x1F600 gives v = 0xF600, so hi = 0xD800 + 0x3D = 0xD83D and lo = 0xDC00 +
          // 0x200 = 0xDE00.
          const char32_t hi = 0xD800 + (v >> 10), lo = 0xDC00 + (v & 0x3FF);
          if (e == SourceEncoding::Utf16LeBom) {
            put_utf16_unit<SourceEncoding::Utf16LeBom>(hi, out);
            put_utf16_unit<SourceEncoding::Utf16LeBom>(lo, out);
          } else {
            put_utf16_unit<SourceEncoding::Utf16BeBom>(hi, out);
            put_utf16_unit<SourceEncoding::Utf16BeBom>(lo, out);
          }
        } else if (e == SourceEncoding::Utf16LeBom) {
          put_utf16_unit<SourceEncoding::Utf16LeBom>(cp, out);
        } else {
          put_utf16_unit<SourceEncoding::Utf16BeBom>(cp, out);
        }
      }
      return true;
    case SourceEncoding::Gbk:
      // GBK is never longer than UTF-8: ASCII stays at one byte, and anything else shrinks or
      // stays at two.
      out.reserve(out.size() + n);
      while (i < n) {
        if (p[i] < 0x80) {
          out.push_back(static_cast<char>(p[i++]));
          continue;
        }
        char32_t cp;
        i += utf8::get(p + i, &cp);
        const gbk::Encoded g = gbk::encode(cp);
        // out may already hold the start of the chunk; encode_for_write drops it on failure.
        if (g.count == 0) return false;
        out.append(reinterpret_cast<const char*>(g.bytes), g.count);
      }
      return true;
  }
  return false;
}

}  // namespace

// No mark contains a zero byte, so the length taken from the literal is the full mark.
std::string_view bom_bytes(SourceEncoding e) {
  switch (e) {
    case SourceEncoding::Utf8Bom: return "\xEF\xBB\xBF";
    case SourceEncoding::Utf16LeBom: return "\xFF\xFE";
    case SourceEncoding::Utf16BeBom: return "\xFE\xFF";
    default: return {};
  }
}

// A mark settles the encoding: if the rest of the file doesn't fit it, the error is returned and
// no other encoding is tried. Without a mark, UTF-8 must come before GBK, because many UTF-8
// sequences also form GBK pairs; E4 BD A0 E5 A5 BD is two characters in UTF-8 and three in GBK.
Result<MarkdownSourceMap> detect_encoding(const std::filesystem::path& source, const std::filesystem::path& decoded) {
  unsigned char head[3] = {0, 0, 0};
  size_t got = 0;
  {
    auto f = open_at(source, 0);
    if (!f) return std::move(f).error();
    auto n = read_some((*f)->fd, reinterpret_cast<char*>(head), 3);
    if (!n) return std::move(n).error();
    // Files of fewer than three bytes leave got smaller, and the tests below check it before
    // trusting head.
    got = *n;
  }
  if (got == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
    return decode_to_utf8(source, decoded, SourceEncoding::Utf8Bom);
  }
  if (got >= 2 && head[0] == 0xFF && head[1] == 0xFE) return decode_to_utf8(source, decoded, SourceEncoding::Utf16LeBom);
  if (got >= 2 && head[0] == 0xFE && head[1] == 0xFF) return decode_to_utf8(source, decoded, SourceEncoding::Utf16BeBom);
  auto utf8 = decode_to_utf8(source, decoded, SourceEncoding::Utf8);
  // Only an encoding failure leads on to GBK. An I/O error says nothing about the encoding and is
  // returned as it is.
  if (utf8 || utf8.error().code != "invalid-markdown-encoding") return utf8;
  // Only a file that is GBK from its first byte to its last opens as GBK; anything else
  // (Latin-1, most Shift-JIS) fails instead of opening as garbled text.
  return decode_to_utf8(source, decoded, SourceEncoding::Gbk);
}

Result<MarkdownSourceMap> decode_to_utf8(const std::filesystem::path& source, const std::filesystem::path& decoded,
                                         SourceEncoding encoding) {
  if (encoding == SourceEncoding::Utf8 || encoding == SourceEncoding::Utf8Bom) return validate_utf8(source, encoding);
  const uint64_t bom = bom_length(encoding);
  auto in = open_at(source, bom);
  if (!in) return std::move(in).error();
  // Truncation matters because decoding writes from the first byte, and an earlier decode may have
  // left a longer file.
  int ofd = ::open(decoded.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (ofd < 0) return SessionError::from_errno(errno);
  Fd out(ofd);
  switch (encoding) {
    case SourceEncoding::Utf16LeBom: return transcode<SourceEncoding::Utf16LeBom>((*in)->fd, ofd, bom);
    case SourceEncoding::Utf16BeBom: return transcode<SourceEncoding::Utf16BeBom>((*in)->fd, ofd, bom);
    // Only GBK gets here, as both UTF-8 forms returned above.
    default: return transcode<SourceEncoding::Gbk>((*in)->fd, ofd, bom);
  }
}

Result<void> check_utf8_range(int fd, uint64_t from, uint64_t to, unsigned parts) {
  // A reversed range becomes an empty one, which passes as a single piece without bytes.
  if (to < from) to = from;
  // Each cut moves on to the first byte that is not a continuation byte: no character spans it,
  // so the range is valid exactly when every piece is. Four continuation bytes in a row belong
  // to no character at all.
  std::vector<uint64_t> cuts{from};
  for (unsigned k = 1; k < std::max(parts, 1u); ++k) {
    // Dividing before multiplying avoids overflow and leaves the remainder to the last piece:
    // 0..10 in 4 parts aims at 2, 4 and 6. With parts 0 the loop body, and so the division, isn't
    // reached.
    const uint64_t at = from + (to - from) / parts * k;
    // In a short range the aims can coincide or fall behind a cut that was moved on. Dropping them
    // keeps the cuts strictly rising.
    if (at <= cuts.back()) continue;
    unsigned char head[4] = {0, 0, 0, 0};
    RangeReader peek(fd, at, std::min<uint64_t>(to, at + sizeof head));
    size_t got = 0;
    // A positioned read may return less than asked, and a short head would be mistaken for the end
    // of the range.
    while (got < sizeof head) {
      auto n = peek.read(reinterpret_cast<char*>(head) + got, sizeof head - got);
      if (!n) return std::move(n).error();
      if (*n == 0) break;
      got += *n;
    }
    size_t skip = 0;
    while (skip < got && utf8::is_continuation(head[skip])) ++skip;
    if (skip == sizeof head) return bad_encoding();
    if (skip == got) continue;  // the range ends inside these bytes: the piece before takes them
    cuts.push_back(at + skip);
  }
  cuts.push_back(to);
  const size_t pieces = cuts.size() - 1;
  // One slot per piece, allocated before any thread starts: each thread writes its own slot, so no
  // lock is needed.
  std::vector<std::optional<Result<void>>> verdicts(pieces);
  auto check_piece = [&](size_t i) {
    RangeReader reader(fd, cuts[i], cuts[i + 1]);
    verdicts[i] = encode_for_write(reader, nullptr, SourceEncoding::Utf8);
  };
  std::vector<std::thread> threads;
  size_t inline_from = pieces;
  for (size_t i = 1; i < pieces; ++i) {
    try {
      threads.emplace_back(check_piece, i);
    } catch (const std::system_error&) {
      inline_from = i;  // no thread to spare: the rest is checked here
      break;
    }
  }
  // The calling thread takes the first piece itself, so N pieces need N - 1 threads.
  if (pieces > 0) check_piece(0);
  for (size_t i = inline_from; i < pieces; ++i) check_piece(i);
  // The threads hold references to cuts and verdicts, so they must all end before the results are
  // read or the function returns.
  for (auto& t : threads) t.join();
  // The first piece's failure, as one pass from the start would meet it.
  for (auto& v : verdicts)
    if (v && !*v) return std::move(*v).error();
  return {};
}

// Fills the buffer, validates it, encodes the whole characters, and carries a cut-off one to the
// next round. The input is checked as strict UTF-8 whatever the target encoding.
Result<void> encode_for_write(ByteReader& reader, ByteSink* sink, SourceEncoding encoding) {
  std::vector<char> pending(kPendingMax + 4);
  size_t used = 0;
  bool eof = false;
  std::string out;
  // Check-only runs of UTF-8 and UTF-16 need nothing but the validation.
  const bool encode = sink != nullptr || encoding == SourceEncoding::Gbk;
  while (!eof) {
    while (used < kPendingMax) {
      auto n = reader.read(pending.data() + used, kPendingMax - used);
      if (!n) return std::move(n).error();
      if (*n == 0) {
        eof = true;
        break;
      }
      used += *n;
    }
    const utf8::Check c = utf8::check(pending.data(), used);
    // A nonzero error_len is a real fault. A character merely cut by the buffer's end shows as
    // valid_up_to < used: with one byte of it at the end, 65535 bytes are encoded and 1 is carried
    // over.
    if (c.error_len != 0) return bad_encoding();
    const size_t rest = used - c.valid_up_to;
    if (rest > 0 && eof) return bad_encoding();
    if (encode && c.valid_up_to > 0) {
      out.clear();
      // Earlier chunks may have reached the sink by now. A run with a null sink beforehand finds
      // such a character before anything is written.
      if (!encode_chunk(pending.data(), c.valid_up_to, encoding, out)) return unrepresentable();
      if (sink) {
        if (auto w = sink->write(out); !w) return w;
      }
    }
    std::memmove(pending.data(), pending.data() + c.valid_up_to, rest);
    used = rest;
  }
  return {};
}

}  // namespace kova::markdown_codec

namespace kova::source_map {

using text_document::Result;
using text_document::SessionError;
using text_document::SourceEncoding;

// offset may equal utf8_len, which maps to the end of the text. For UTF-8 the result is a plain
// shift, 10 becoming 13 behind a 3-byte mark, without reading or checking character boundaries.
Result<uint64_t> to_source_offset(const records::MarkdownSourceMap& map, int source, uint64_t offset) {
  if (offset > map.utf8_len) return SessionError::make("invalid-range", "原文映射越界");
  if (map.encoding == SourceEncoding::Utf8 || map.encoding == SourceEncoding::Utf8Bom) return offset + map.bom_len;
  records::SourceCheckpoint start{0, map.bom_len};
  if (!map.checkpoints.empty()) {
    // Finds the first checkpoint past offset; the one before it is the start. With {0, 0} and
    // {16386, 10924}, offset 16389 starts at the second and walks one 3-byte character, giving
    // 10926 for a two-byte GBK source.
    auto it = std::upper_bound(map.checkpoints.begin(), map.checkpoints.end(), offset,
                               [](uint64_t o, const records::SourceCheckpoint& c) { return o < c.utf8; });
    if (it != map.checkpoints.begin()) start = *(it - 1);
  }
  switch (map.encoding) {
    case SourceEncoding::Utf16LeBom:
      return markdown_codec::walk_to<SourceEncoding::Utf16LeBom>(source, start.utf8, start.raw, offset);
    case SourceEncoding::Utf16BeBom:
      return markdown_codec::walk_to<SourceEncoding::Utf16BeBom>(source, start.utf8, start.raw, offset);
    default: return markdown_codec::walk_to<SourceEncoding::Gbk>(source, start.utf8, start.raw, offset);
  }
}

}  // namespace kova::source_map
