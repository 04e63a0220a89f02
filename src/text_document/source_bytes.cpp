/*
 * Streams a document's saved form into a sink piece by piece, in text order. Pieces of the
 * Original buffer have their offsets mapped to source-file offsets and those bytes copied by
 * descriptor, while added pieces go through the encoder. The first error ends the run, and
 * whatever the sink has already received stays there.
 */
#include "text_document/source_bytes.h"

#include "text_document/chunk_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kova::markdown_session {

using text_document::AddedRangeReader;
using text_document::PieceBuffer;
using text_document::SessionError;

namespace {

SessionError raw_eof() { return SessionError::make("unexpected-eof", "原始快照提前结束"); }

Result<void> copy_raw(int fd, uint64_t from, uint64_t to, ByteSink& sink) {
  std::vector<char> buf(65536);
  // pread leaves the descriptor's file position alone, and a short read just advances from, so the
  // loop asks again for the rest.
  while (from < to) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), to - from));
    ssize_t n = ::pread(fd, buf.data(), want, static_cast<off_t>(from));
    if (n < 0) {
      if (errno == EINTR) continue;
      return SessionError::from_errno(errno);
    }
    if (n == 0) return raw_eof();
    if (auto w = sink.write(std::string_view(buf.data(), static_cast<size_t>(n))); !w) return w;
    from += static_cast<uint64_t>(n);
  }
  return {};
}

}  // namespace

Result<void> write_source_bytes(const PieceTree& tree, const records::MarkdownSourceMap& map, ByteSink& sink) {
  if (auto bom = markdown_codec::bom_bytes(map.encoding); !bom.empty()) {
    if (auto w = sink.write(bom); !w) return w;
  }
  // A missing original is an error only once an Original piece turns up; a text of added pieces
  // alone needs no descriptor.
  const int raw = tree.original ? tree.original->source().fd() : -1;
  auto pieces = PieceTree::pieces_in_range(tree.root, 0, tree.length());
  if (!pieces) return std::move(pieces).error();
  for (const auto& p : *pieces) {
    const uint64_t s = p.source.offset;
    const uint64_t e = s + p.source.length;
    if (p.source.buffer == PieceBuffer::Original) {
      if (raw < 0) return raw_eof();
      // Each end is mapped on its own, since a piece's length in decoded text need not match its
      // length in the source file.
      auto r1 = source_map::to_source_offset(map, raw, s);
      if (!r1) return std::move(r1).error();
      auto r2 = source_map::to_source_offset(map, raw, e);
      if (!r2) return std::move(r2).error();
      if (auto c = copy_raw(raw, *r1, *r2, sink); !c) return c;
    } else {
      if (!tree.added) return SessionError::make("added-store-closed", "Added 文件已经关闭");
      AddedRangeReader reader(tree.added, s, p.source.length);
      if (auto c = markdown_codec::encode_for_write(reader, &sink, map.encoding); !c) return c;
    }
  }
  return {};
}

Result<void> source_digest(const PieceTree& tree, const records::MarkdownSourceMap& map,
                           text_document::Sha256Sink& hasher) {
  return write_source_bytes(tree, map, hasher);
}

}  // namespace kova::markdown_session
