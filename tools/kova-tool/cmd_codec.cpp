// codec-decode [encoding]: a Markdown file's bytes on stdin -> its UTF-8 text on stdout; the
//   detected (or given) encoding and the source map's size go to stderr.
// codec-encode <encoding>: UTF-8 text on stdin -> the bytes a save would write for added text,
//   byte-order mark first.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "records/source_map.h"
#include "text_document/markdown_codec.h"
#include "tool.h"
#include "tool_session.h"

namespace {

namespace fs = std::filesystem;
using kova::text_document::SessionError;

// A private scratch folder removed on exit.
struct Scratch {
  fs::path path;
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "kova-codec-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

using kova::tool::fail;

std::optional<kova::records::SourceEncoding> parse_encoding(const std::string& name) {
  auto e = kova::records::encoding_from_name(name);
  if (!e) std::cerr << "unknown encoding: " << name << " (utf-8, utf-8-bom, utf-16le-bom, utf-16be-bom, gbk)\n";
  return e;
}

int decode(const std::vector<std::string>& args) {
  if (args.size() > 1) return 2;
  std::optional<kova::records::SourceEncoding> enc;
  if (!args.empty() && !(enc = parse_encoding(args[0]))) return 2;
  Scratch dir;
  if (dir.path.empty()) return fail(SessionError::from_errno(errno));
  const fs::path raw = dir.path / "raw", working = dir.path / "working";
  {
    std::ofstream out(raw, std::ios::binary);
    const std::string bytes = kova::tool::read_stdin();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  auto map = enc ? kova::markdown_codec::decode_to_utf8(raw, working, *enc)
                 : kova::markdown_codec::detect_encoding(raw, working);
  if (!map) return fail(map.error());
  const bool direct = map->encoding == kova::records::SourceEncoding::Utf8 ||
                      map->encoding == kova::records::SourceEncoding::Utf8Bom;
  std::ifstream in(direct ? raw : working, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(direct ? map->bom_len : 0));
  std::cout << in.rdbuf();
  std::cout.flush();
  std::cerr << "encoding=" << kova::records::encoding_name(map->encoding) << " utf8_len=" << map->utf8_len
            << " checkpoints=" << map->checkpoints.size() << "\n";
  return 0;
}

// Writes encoded bytes to stdout as they come.
class StdoutSink : public kova::text_document::ByteSink {
 public:
  kova::text_document::Result<void> write(std::string_view bytes) override {
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return {};
  }
};

int encode(const std::vector<std::string>& args) {
  if (args.size() != 1) return 2;
  auto enc = parse_encoding(args[0]);
  if (!enc) return 2;
  Scratch dir;
  if (dir.path.empty()) return fail(SessionError::from_errno(errno));
  const fs::path text = dir.path / "text";
  {
    std::ofstream out(text, std::ios::binary);
    const std::string bytes = kova::tool::read_stdin();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  auto reader = kova::text_document::FileReader::open(text);
  if (!reader) return fail(reader.error());
  // Encode into memory first so that a failure writes nothing to stdout.
  kova::text_document::StringSink sink;
  if (auto r = kova::markdown_codec::encode_for_write(**reader, &sink, *enc); !r) return fail(r.error());
  StdoutSink out;
  (void)out.write(kova::markdown_codec::bom_bytes(*enc));
  (void)out.write(sink.out);
  std::cout.flush();
  return 0;
}

const kova::tool::Registration decode_reg{"codec-decode", "[encoding] < file > utf-8 text", decode};
const kova::tool::Registration encode_reg{"codec-encode", "<encoding> < utf-8 text > file bytes", encode};

}  // namespace
