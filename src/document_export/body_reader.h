// A document's text read forward, so that a writer holds only the part it works on: the text of
// a string, or of an export snapshot one session window at a time; where its body starts after
// the front matter; and the body cut into pieces as next_chunk_end cuts it (chunks.h).
//
//   SnapshotTextSource source(*snapshot, *cancelled);
//   auto start = document_export::body_start(source);
//   PieceReader pieces(source, *start, kTreeChunkBytes);
//   for (;;) {
//     auto more = pieces.next();
//     if (!more) return more.message();
//     if (!*more) break;
//     write(pieces.piece());
//   }
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/outcome.h"
#include "document_export/snapshot.h"

namespace kova::document_export {

class TextSource {
 public:
  virtual ~TextSource() = default;
  virtual uint64_t size() const = 0;
  // Appends bytes [from, to) of the text to `out`; nothing, or the refusal.
  virtual std::optional<std::string> append(uint64_t from, uint64_t to, std::string& out) = 0;
  // The whole text when it already lies in memory, so that nothing needs copying.
  virtual std::optional<std::string_view> whole() const { return std::nullopt; }
};

class StringTextSource final : public TextSource {
 public:
  explicit StringTextSource(std::string_view text) : text_(text) {}
  uint64_t size() const override { return text_.size(); }
  std::optional<std::string> append(uint64_t from, uint64_t to, std::string& out) override;
  std::optional<std::string_view> whole() const override { return text_; }

 private:
  std::string_view text_;
};

// The snapshot's windows, each checked as read_export_snapshot checks them; a cancel stops the
// next read. The snapshot stays taken: its owner hands it back.
class SnapshotTextSource final : public TextSource {
 public:
  SnapshotTextSource(ExportSnapshot& snapshot, const std::atomic<bool>& cancelled)
      : snapshot_(snapshot), cancelled_(cancelled) {}
  uint64_t size() const override { return snapshot_.length; }
  std::optional<std::string> append(uint64_t from, uint64_t to, std::string& out) override;

 private:
  ExportSnapshot& snapshot_;
  const std::atomic<bool>& cancelled_;
};

// Where the body starts: past the front matter (syntax::front_matter_end), else 0.
Expected<uint64_t> body_start(TextSource& source);

// The pieces of the text from `start` on, each at least `target` bytes where the body allows.
class PieceReader {
 public:
  // `stretch`: see next_chunk_end; 0 keeps every paragraph whole.
  PieceReader(TextSource& source, uint64_t start, size_t target, size_t stretch = 0);
  // Moves to the next piece; false once the body is done.
  Expected<bool> next();
  // Valid until the next call of next().
  std::string_view piece() const { return piece_; }
  // Where the piece starts, counted from the body's start.
  uint64_t piece_at() const { return piece_at_; }
  uint64_t body_size() const { return end_ - start_; }

 private:
  TextSource& source_;
  std::optional<std::string_view> whole_;
  uint64_t start_, end_;
  size_t target_;
  size_t stretch_;
  std::string buffer_;      // the text read so far from buffer_at_ (a place in the source)
  uint64_t buffer_at_ = 0;
  uint64_t loaded_ = 0;     // where buffer_ ends, in the source
  uint64_t piece_at_ = 0;
  std::string_view piece_;
  bool started_ = false;
};

}  // namespace kova::document_export
