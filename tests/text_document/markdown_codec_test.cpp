/*
 * Checks how a Markdown file's bytes are recognised, turned into UTF-8 text and written back in
 * their own encoding. Detection yields a source map holding the encoding, the length of the byte
 * order mark, the text length and checkpoints that pair text offsets with source offsets. UTF-8
 * sources are read in place, while the others go through a decoded working file. On saving,
 * untouched stretches keep their original bytes and only added text is encoded, so the tests
 * compare whole byte strings. Random input closes the round trip.
 */
#include "text_document/markdown_codec.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <random>

#include "temp_dir.h"
#include "text_document/source_bytes.h"
#include "text_document/utf8_check.h"

namespace kova::text_document {
namespace {

using records::SourceCheckpoint;
using test::TempDir;

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

bool is_utf8(SourceEncoding e) { return e == SourceEncoding::Utf8 || e == SourceEncoding::Utf8Bom; }

// A document opened from its bytes the way the session opens one: `raw`, `working` for
// transcoded sources, and a tree of one Original piece.
struct Doc {
  TempDir dir{"kova-codec"};
  std::filesystem::path raw;
  MarkdownSourceMap map;
  PieceTree tree;

  explicit Doc(const std::string& bytes) {
    raw = dir.write("raw", bytes);
    auto m = markdown_codec::detect_encoding(raw, dir / "working");
    EXPECT_TRUE(m.ok()) << m.error().message;
    map = *m;
    // Needs the map from detection and, for a transcoded source, the working file that detection
    // wrote. The root below spans utf8_len, so offsets in the tree count bytes of decoded text
    // without the mark.
    auto doc = document_files::open_original(raw, dir / "working", map);
    EXPECT_TRUE(doc.ok());
    tree.original = *doc;
    tree.added = *AddedStore::open(dir / "added");
    tree.root = piece_tree::new_root(map.utf8_len);
  }

  std::string text() const { return *chunk_reader::read_range(tree, 0, tree.length()); }

  void replace(uint64_t from, uint64_t to, const std::string& s) {
    auto p = tree.added->append_piece(s);
    ASSERT_TRUE(p.ok());
    tree.root = *piece_tree::replace_range(tree.root, from, to, *p);
  }

  Result<std::string> save() const {
    StringSink sink;
    auto r = markdown_session::write_source_bytes(tree, map, sink);
    if (!r) return std::move(r).error();
    return sink.out;
  }
};

struct DetectCase {
  std::string name;
  std::string bytes;
  SourceEncoding encoding;
  std::string text;
};

TEST(MarkdownCodec, DetectsAndDecodes) {
  // Lengths are given where a literal holds a zero byte, which would otherwise end it. In the
  // UTF-16LE case -N is the byte pair 2D 4E, U+4E2D, and the four bytes after it are the
  // surrogates D83D DE00, U+1F600.
  const std::vector<DetectCase> cases = {
      {"empty", "", SourceEncoding::Utf8, ""},
      {"utf-8", "h\xC3\xA9llo\r\n", SourceEncoding::Utf8, "h\xC3\xA9llo\r\n"},
      {"only a utf-8 mark", "\xEF\xBB\xBF", SourceEncoding::Utf8Bom, ""},
      {"utf-8 with mark", "\xEF\xBB\xBF# a", SourceEncoding::Utf8Bom, "# a"},
      {"only a utf-16le mark", "\xFF\xFE", SourceEncoding::Utf16LeBom, ""},
      {"utf-16le", std::string("\xFF\xFE" "a\0-N=\xD8\x00\xDE", 10), SourceEncoding::Utf16LeBom,
       "a\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"utf-16be", std::string("\xFE\xFF\0a\x4E\x2D", 6), SourceEncoding::Utf16BeBom, "a\xE4\xB8\xAD"},
      {"utf-16 without mark reads as utf-8", std::string("A\0B\0", 4), SourceEncoding::Utf8,
       std::string("A\0B\0", 4)},
      {"gbk", "\xD6\xD0\xCE\xC4 ok", SourceEncoding::Gbk, "\xE4\xB8\xAD\xE6\x96\x87 ok"},
      {"gbk euro byte", "\x80", SourceEncoding::Gbk, "\xE2\x82\xAC"},
      {"utf-8 character split by the end reads as gbk when it is gbk", "\xE4\xB8", SourceEncoding::Gbk,
       "\xE6\xB6\x93"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto src = dir.write("raw", c.bytes);
    auto m = markdown_codec::detect_encoding(src, dir / "working");
    ASSERT_TRUE(m.ok()) << c.name << ": " << m.error().message;
    EXPECT_EQ(m->encoding, c.encoding) << c.name;
    EXPECT_EQ(m->bom_len, records::bom_length(c.encoding)) << c.name;
    EXPECT_EQ(m->utf8_len, c.text.size()) << c.name;
    // These texts are far below 16 KiB, so there is one checkpoint, tying text offset 0 to the
    // first source byte after the mark: byte 2 for UTF-16, byte 3 for marked UTF-8.
    EXPECT_EQ(m->checkpoints, (std::vector<SourceCheckpoint>{{0, m->bom_len}})) << c.name;
    if (is_utf8(c.encoding)) {
      EXPECT_FALSE(std::filesystem::exists(dir / "working")) << c.name;
    } else {
      EXPECT_EQ(test::read_file(dir / "working"), c.text) << c.name;
    }
  }
}

TEST(MarkdownCodec, RefusesWhatNoEncodingReads) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // Neither UTF-8 nor GBK throughout: fails instead of opening as garbled text.
      {"latin-1", "caf\xE9 au lait."},
      {"shift-jis half-width katakana", "\xC3\xBD\xC4."},
      {"gbk cut off by the end", "a\xE4"},
      {"gbk four-byte unit", "\x81\x30\x81\x30"},
      {"0xFF", "a\xFF"},
      {"utf-16le odd length", "\xFF\xFE\x41"},
      {"utf-16le unpaired high surrogate", std::string("\xFF\xFE\x00\xD8\x41\x00", 6)},
      {"utf-16le lone low surrogate", std::string("\xFF\xFE\x00\xDC", 4)},
      {"utf-16be high surrogate at the end", std::string("\xFE\xFF\xD8\x00", 4)},
  };
  for (const auto& [name, bytes] : cases) {
    TempDir dir;
    auto m = markdown_codec::detect_encoding(dir.write("raw", bytes), dir / "working");
    ASSERT_FALSE(m.ok()) << name;
    EXPECT_EQ(m.error().code, "invalid-markdown-encoding") << name;
    EXPECT_EQ(m.error().message, "文件不是有效的 UTF-8、带 BOM 的 UTF-16 或 GBK 编码") << name;
  }
  TempDir dir;
  EXPECT_EQ(markdown_codec::detect_encoding(dir / "missing", dir / "working").error().code, "io-error");
}

TEST(MarkdownCodec, Utf8CharacterAcrossReadsIsAcceptedAndCutOffIsNot) {
  TempDir dir;
  // The three-byte character starts one byte before 8 KiB, one byte before 64 KiB and two bytes
  // before 64 KiB, so a reader with buffers of those sizes has to carry its first one or two bytes
  // into the next read.
  for (size_t at : {8191u, 65535u, 65534u}) {
    const std::string text = std::string(at, 'a') + "\xE4\xB8\xAD" + "z";
    auto ok = markdown_codec::decode_to_utf8(dir.write("split", text), dir / "w", SourceEncoding::Utf8);
    ASSERT_TRUE(ok.ok()) << at;
    EXPECT_EQ(ok->utf8_len, text.size());
    // The same character without its last byte, at the end of the file: an unfinished character
    // must be refused there, not dropped.
    auto cut = markdown_codec::decode_to_utf8(dir.write("cut", std::string(at, 'a') + "\xE4\xB8"), dir / "w",
                                              SourceEncoding::Utf8);
    ASSERT_FALSE(cut.ok()) << at;
    EXPECT_EQ(cut.error().code, "invalid-markdown-encoding");
  }
  // In order: NUL in two bytes, U+D800, U+110000, and U+07FF in three bytes. The encoding is given
  // here, so C0 80 fails although it would read as a GBK pair.
  for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE0\x9F\xBF"}) {
    auto r = markdown_codec::decode_to_utf8(dir.write("bad", bad), dir / "w", SourceEncoding::Utf8);
    EXPECT_FALSE(r.ok()) << "overlong, surrogate or out of range";
  }
}

// A file checked in pieces side by side gets the verdict of one pass over it wherever the pieces
// would fall: in a character of two, three or four bytes, on a run of continuation bytes, on a
// character cut off at the end.
TEST(MarkdownCodec, ACheckInPiecesGivesTheVerdictOfOnePass) {
  // Valid UTF-8 has at most three continuation bytes in a row, so a search backwards from a cut
  // for the start of a character may find none; 9F 98 80 80 is the case with four.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ascii", "plain text, nothing else"},
      {"two, three and four bytes", "\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80\xF0\x9F\x98\x80 end"},
      {"four-byte characters only", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
      {"a lone continuation byte", "abc\x80" "def\xE4\xB8\xAD"},
      {"four continuation bytes in a row", "ab\xF0\x9F\x98\x80\x80" "cd"},
      {"a character cut off at the end", "abc\xE4\xB8\xADxyz\xE4\xB8"},
      {"a character cut off inside", "abc\xE4\xB8xyz\xE4\xB8\xAD"},
      {"overlong", "abc\xC0\x80" "abc"},
      {"surrogate", "abc\xED\xA0\x80" "abc"},
      {"above U+10FFFF", "abc\xF4\x90\x80\x80" "abc"},
      {"0xFF", "abcdef\xFF"},
      {"empty", ""},
  };
  TempDir dir;
  for (const auto& [name, core] : cases) {
    // Leading bytes move the pieces' cuts over every byte of the text.
    for (size_t pad = 0; pad < 9; ++pad) {
      const std::string text = std::string(pad, 'a') + core;
      const auto path = dir.write("pieces", text);
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      // The second start lies at most 3 bytes in and never past the ASCII padding, as when a mark
      // is skipped; with no padding both starts are 0.
      for (uint64_t from : {uint64_t{0}, uint64_t{std::min<size_t>(pad, 3)}}) {
        const bool expected = utf8::check(text.data() + from, text.size() - from).ok();
        // Seven pieces may exceed the number of bytes: the empty text without padding has none to
        // share out, yet must still pass.
        for (unsigned parts : {1u, 2u, 3u, 4u, 7u}) {
          auto v = markdown_codec::check_utf8_range(fd, from, text.size(), parts);
          EXPECT_EQ(v.ok(), expected) << name << ", " << pad << " bytes before, from " << from << ", " << parts
                                      << " pieces";
          if (!v.ok()) {
            EXPECT_EQ(v.error().code, "invalid-markdown-encoding") << name;
          }
        }
      }
      ::close(fd);
    }
  }
}

// A file large enough to be checked in pieces opens as the same file would in one pass: its
// mark, its length, a character cut off at its very end.
TEST(MarkdownCodec, ALargeFileCheckedInPiecesOpensAsInOnePass) {
  const std::string body(9u << 20, 'a');
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<SourceEncoding> encoding;  // none: refused
    uint64_t utf8_len;
  };
  // The length leaves out the mark: the marked case counts the body plus the 4 bytes of its last
  // character.
  const std::vector<Case> cases = {
      {"utf-8", body + "\xE4\xB8\xAD", SourceEncoding::Utf8, body.size() + 3},
      {"utf-8 with a mark", "\xEF\xBB\xBF" + body + "\xF0\x9F\x98\x80", SourceEncoding::Utf8Bom, body.size() + 4},
      {"0xFF as the last byte", body + "\xFF", std::nullopt, 0},
      {"a mark, then 0xFF as the last byte", "\xEF\xBB\xBF" + body + "\xFF", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto m = markdown_codec::detect_encoding(dir.write("raw", c.bytes), dir / "working");
    if (!c.encoding) {
      ASSERT_FALSE(m.ok()) << c.name;
      EXPECT_EQ(m.error().code, "invalid-markdown-encoding") << c.name;
      continue;
    }
    ASSERT_TRUE(m.ok()) << c.name << ": " << m.error().message;
    EXPECT_EQ(m->encoding, *c.encoding) << c.name;
    EXPECT_EQ(m->utf8_len, c.utf8_len) << c.name;
  }
}

TEST(MarkdownCodec, CheckpointsEvery16KiBOfDecodedText) {
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<SourceCheckpoint> want;
  };
  // A checkpoint falls on the first character boundary at least 16384 text bytes after the
  // previous one, not on multiples of 16384. Three-byte characters first reach that after 5462
  // characters, at 16386 text bytes and 10924 GBK bytes. The next is due from 32770 and lands on
  // 32772, where UTF-16LE has used 2 + 2 * 10924 = 21850 source bytes. A boundary at the very end
  // of the text still gets one.
  const std::vector<Case> cases = {
      {"gbk ascii", repeat("a", 40000) + "\xD6\xD0", {{0, 0}, {16384, 16384}, {32768, 32768}}},
      {"gbk two-byte", repeat("\xD6\xD0", 6000), {{0, 0}, {16386, 10924}}},
      {"utf-16le two-byte", "\xFF\xFE" + repeat("-N", 11000), {{0, 2}, {16386, 10926}, {32772, 21850}}},
      {"checkpoint at the very end", repeat("\xD6\xD0", 5462), {{0, 0}, {16386, 10924}}},
  };
  for (const auto& c : cases) {
    Doc d(c.bytes);
    EXPECT_EQ(d.map.checkpoints, c.want) << c.name;
  }
}

TEST(SourceMap, MapsOffsetsBackToSourceBytes) {
  // a, 中 (2 source bytes, 3 text bytes), then a long mixed run for checkpoints.
  std::string bytes = "a\xD6\xD0";
  std::mt19937 rng(5);
  for (int i = 0; i < 30000; ++i) bytes += (rng() % 2) ? std::string("x") : std::string("\xCE\xC4");
  Doc d(bytes);
  ASSERT_EQ(d.map.encoding, SourceEncoding::Gbk);
  ASSERT_GT(d.map.checkpoints.size(), 2u);
  auto at = [&](uint64_t o) { return source_map::to_source_offset(d.map, d.tree.original->source().fd(), o); };
  EXPECT_EQ(*at(0), 0u);
  EXPECT_EQ(*at(1), 1u);
  // Offset 4 follows a and 中, which are 1 + 3 text bytes but 1 + 2 source bytes. The end offset is
  // valid and one past it is not; offset 2 lies inside 中 and is refused, not rounded.
  EXPECT_EQ(*at(4), 3u);
  EXPECT_EQ(*at(d.map.utf8_len), bytes.size());
  EXPECT_EQ(at(d.map.utf8_len + 1).error().message, "原文映射越界");
  EXPECT_EQ(at(2).error().message, "原文映射切开了 Unicode 字符");
  EXPECT_EQ(at(2).error().code, "invalid-range");
  // Every character start, walked by hand, against the mapping.
  const std::string text = d.text();
  uint64_t src = 0;
  for (uint64_t o = 0; o < text.size();) {
    // The walk steps over every character to keep src right, but compares only at offsets
    // divisible by 97 and in the last 3 bytes of the text.
    if (o % 97 == 0 || o + 3 >= text.size()) ASSERT_EQ(*at(o), src) << o;
    const bool wide = static_cast<unsigned char>(text[o]) >= 0x80;
    o += wide ? 3 : 1;
    src += wide ? 2 : 1;
  }
  // UTF-8 sources map without touching a file.
  MarkdownSourceMap utf8{SourceEncoding::Utf8Bom, 3, 10, {{0, 3}}};
  EXPECT_EQ(*source_map::to_source_offset(utf8, -1, 7), 10u);
}

TEST(SourceMap, SourceShorterThanTheMapIsInvalidEncoding) {
  Doc d("\xD6\xD0\xD6\xD0");
  // Text offset 6 needs all 4 source bytes and only 2 are left; the mapping must report that
  // instead of stopping short with a wrong offset.
  std::filesystem::resize_file(d.raw, 2);
  auto r = source_map::to_source_offset(d.map, d.tree.original->source().fd(), 6);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "invalid-markdown-encoding");
}

// Returns the encoded body without a mark, since encode_for_write leaves that to its caller. On
// failure anything already in the sink is dropped.
Result<std::string> encode(const std::string& utf8, SourceEncoding e) {
  TempDir dir;
  auto reader = FileReader::open(dir.write("text", utf8));
  StringSink sink;
  auto r = markdown_codec::encode_for_write(**reader, &sink, e);
  if (!r) return std::move(r).error();
  return sink.out;
}

TEST(MarkdownCodec, EncodesIntoTheSourceEncoding) {
  struct Case {
    std::string utf8;
    SourceEncoding e;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"a\xE4\xB8\xAD", SourceEncoding::Utf8Bom, "a\xE4\xB8\xAD"},
      {"\xE4\xB8\xAD", SourceEncoding::Utf16LeBom, "\x2D\x4E"},
      {"a\xF0\x9F\x98\x80", SourceEncoding::Utf16BeBom, std::string("\0a\xD8\x3D\xDE\x00", 6)},
      {"\xE4\xB8\xAD\xE2\x82\xAC" "a\r\n", SourceEncoding::Gbk, "\xD6\xD0\x80" "a\r\n"},
  };
  for (const auto& c : cases) {
    auto r = encode(c.utf8, c.e);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(*r, c.want);
  }
  auto emoji = encode("abc\xF0\x9F\x98\x80", SourceEncoding::Gbk);
  ASSERT_FALSE(emoji.ok());
  EXPECT_EQ(emoji.error().code, "unrepresentable-character");
  EXPECT_EQ(emoji.error().message, "文档包含 GBK 无法表示的字符，原文件未被修改");
  for (const char* bad : {"a\xFF", "a\xE4\xB8"}) {
    for (auto e : {SourceEncoding::Utf8, SourceEncoding::Utf16LeBom, SourceEncoding::Gbk}) {
      auto r = encode(bad, e);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().code, "invalid-markdown-encoding");
    }
  }
}

TEST(MarkdownCodec, FailedGbkChunkWritesNothingAndCheckOnlyValidates) {
  TempDir dir;
  const auto path = dir.write("t", "plain text \xF0\x9F\x98\x80");
  auto reader = FileReader::open(path);
  StringSink sink;
  ASSERT_FALSE(markdown_codec::encode_for_write(**reader, &sink, SourceEncoding::Gbk).ok());
  // The ASCII before the emoji could be encoded by itself, but it shares a chunk with the emoji,
  // and a chunk that fails leaves nothing in the sink.
  EXPECT_EQ(sink.out, "");
  // A null sink runs the same checks without writing. The file is opened afresh because a reader
  // moves forward as it is read.
  auto again = FileReader::open(path);
  EXPECT_EQ(markdown_codec::encode_for_write(**again, nullptr, SourceEncoding::Gbk).error().code,
            "unrepresentable-character");
  auto utf8 = FileReader::open(path);
  EXPECT_TRUE(markdown_codec::encode_for_write(**utf8, nullptr, SourceEncoding::Utf8).ok());
  auto broken = FileReader::open(dir.write("b", "\xC3"));
  EXPECT_FALSE(markdown_codec::encode_for_write(**broken, nullptr, SourceEncoding::Utf8).ok());
}

TEST(SourceBytes, SavesCopyOriginalBytesAndEncodeOnlyAddedText) {
  {
    Doc d(std::string("\xFE\xFF\0a\0\r\0\n\x4E\x2D", 10));
    EXPECT_EQ(*d.save(), test::read_file(d.raw));  // unedited UTF-16BE: identical bytes
  }
  {
    Doc d(std::string("\xFF\xFE" "a\0b\0", 6));
    // Text offset 1 is source byte 4, after the mark and a; the new character is written as 2D 4E
    // between the two copied halves.
    d.replace(1, 1, "\xE4\xB8\xAD");
    EXPECT_EQ(*d.save(), std::string("\xFF\xFE" "a\0\x2D\x4E" "b\0", 8));
  }
  {
    Doc d("\xA3\xA0\xD6\xD0");  // A3A0 would re-encode as A1A1; untouched it stays
    EXPECT_EQ(*d.save(), "\xA3\xA0\xD6\xD0");
    // U+3000 takes 3 text bytes and 2 source bytes, so this insertion falls between the two pairs.
    d.replace(3, 3, "!");
    EXPECT_EQ(*d.save(), "\xA3\xA0!\xD6\xD0");
    d.replace(0, 0, "\xF0\x9F\x98\x80");
    auto r = d.save();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "unrepresentable-character");
  }
  {
    Doc bom("\xEF\xBB\xBF");
    EXPECT_EQ(*bom.save(), "\xEF\xBB\xBF");
    Doc plain("");
    EXPECT_EQ(*plain.save(), "");
  }
  {
    Doc d("\xEF\xBB\xBFhello world");
    d.replace(0, 5, "bye");
    EXPECT_EQ(*d.save(), "\xEF\xBB\xBF" "bye world");
    // Leaves the mark and hello. The save still needs source bytes 8 to 14 for the kept tail, so
    // it must fail and not pass off a shortened document as complete.
    std::filesystem::resize_file(d.raw, 8);
    auto r = d.save();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "unexpected-eof");
    EXPECT_EQ(r.error().message, "原始快照提前结束");
  }
}

TEST(SourceBytes, DigestIsTheDigestOfTheWrittenBytes) {
  Doc d(std::string("\xFF\xFE" "a\0b\0", 6));
  // Replaces b, so the digest has to cover the mark, a copied stretch and encoded text in the same
  // order as a save.
  d.replace(1, 2, "\xE4\xB8\xAD");
  const std::string bytes = *d.save();
  Sha256Sink from_digest;
  ASSERT_TRUE(markdown_session::source_digest(d.tree, d.map, from_digest).ok());
  Sha256Sink direct;
  ASSERT_TRUE(direct.write(bytes).ok());
  EXPECT_EQ(from_digest.finish(), direct.finish());
}

// Bytes a GBK text re-encodes to: the same, except that A3A0 comes back as A1A1 (both are
// U+3000, and the encoder takes the first).
std::string gbk_normal_form(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // 80 is the one-byte euro sign; from 81 up a byte leads a pair. The input has already decoded
    // as GBK, so no pair lacks its second byte.
    if (b < 0x81) {
      out += s[i++];
      continue;
    }
    std::string pair = s.substr(i, 2);
    out += pair == "\xA3\xA0" ? std::string("\xA1\xA1") : pair;
    i += 2;
  }
  return out;
}

TEST(MarkdownCodecProperty, RandomBytesRoundTripOrFailAsSpecified) {
  std::mt19937_64 rng(11);
  int decoded_by[5] = {0, 0, 0, 0, 0};
  TempDir dir;
  const std::vector<std::string> utf8_chars = {"a", "\n", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\r\n"};
  for (int sample = 0; sample < 600; ++sample) {
    std::string bytes;
    // Modes 0 to 4 give well-formed UTF-8, ASCII mixed with GBK pairs, UTF-16LE and UTF-16BE after
    // their marks, and plain noise. In the first four, about one step in 40 adds a single random
    // byte instead, which can shift the pairing of the bytes that follow.
    const int mode = static_cast<int>(rng() % 5);
    const size_t n = rng() % 120;
    if (mode == 2) bytes = "\xFF\xFE";
    if (mode == 3) bytes = "\xFE\xFF";
    for (size_t i = 0; i < n; ++i) {
      const bool noise = rng() % 40 == 0;
      if (mode == 4 || noise) {
        bytes += static_cast<char>(rng() & 0xFF);
      } else if (mode == 0) {
        bytes += utf8_chars[rng() % utf8_chars.size()];
      } else if (mode == 1) {
        if (rng() % 2) {
          bytes += static_cast<char>('a' + rng() % 26);
        } else {
          // Leads run from 81 to FE and trails from 40 to FE. The trail range includes 7F, which
          // GBK does not use, so a sample may be refused even without noise.
          bytes += static_cast<char>(0x81 + rng() % 126);
          bytes += static_cast<char>(0x40 + rng() % 191);
        }
      } else {
        bytes += static_cast<char>(rng() & 0xFF);
        // In little-endian text this is the high byte, so about a third of the units are
        // surrogates, paired only by chance; in big-endian text the high byte is the random one
        // before it.
        bytes += static_cast<char>(rng() % 3 == 0 ? 0xD8 + rng() % 8 : rng() % 0xD8);
      }
    }
    const auto raw = dir.write("raw", bytes);
    auto m = markdown_codec::detect_encoding(raw, dir / "working");
    if (!m.ok()) {
      ASSERT_EQ(m.error().code, "invalid-markdown-encoding") << sample;
      continue;
    }
    ++decoded_by[static_cast<int>(m->encoding)];
    const auto text_path = is_utf8(m->encoding) ? raw : dir / "working";
    std::string text = test::read_file(text_path).substr(is_utf8(m->encoding) ? m->bom_len : 0);
    ASSERT_EQ(text.size(), m->utf8_len);
    auto reader = FileReader::open(dir.write("text", text));
    StringSink sink;
    sink.out = std::string(markdown_codec::bom_bytes(m->encoding));
    auto r = markdown_codec::encode_for_write(**reader, &sink, m->encoding);
    ASSERT_TRUE(r.ok()) << sample << ": " << r.error().message;
    const std::string want = m->encoding == SourceEncoding::Gbk ? gbk_normal_form(bytes) : bytes;
    ASSERT_EQ(sink.out, want) << "sample " << sample;
  }
  // Every kind of source was seen.
  for (int e = 0; e < 5; ++e) {
    // No mode writes the three-byte UTF-8 mark on purpose, so that kind is not required. The fixed
    // seed makes the other counts repeatable.
    if (e != static_cast<int>(SourceEncoding::Utf8Bom)) EXPECT_GT(decoded_by[e], 0) << e;
  }
}

}  // namespace
}  // namespace kova::text_document
