// The bytes behind a piece tree: the Original buffer (a read-only file), the append-only
// added store, reading a byte range of a tree, and sequential readers over a whole text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "records/source_map.h"
#include "text_document/piece_tree.h"
#include "text_document/session_error.h"

namespace kova::text_document {

// The Original buffer: text offset 0 lies at byte `base` of the file. The file's length and
// last-write time at opening are kept so that reads can refuse a file changed since.
class SegmentedDocument {
 public:
  SegmentedDocument(int fd, uint64_t base, uint64_t file_length, uint64_t modified);
  ~SegmentedDocument();
  SegmentedDocument(const SegmentedDocument&) = delete;
  SegmentedDocument& operator=(const SegmentedDocument&) = delete;

  int fd() const { return fd_; }
  uint64_t base() const { return base_; }
  uint64_t length() const { return file_length_ > base_ ? file_length_ - base_ : 0; }
  uint64_t file_length() const { return file_length_; }
  uint64_t modified() const { return modified_; }  // 100-nanosecond ticks

  // The file this text was decoded from ("raw" of a GBK or UTF-16 document); the buffer's own
  // file when the text is the file's bytes. Saves copy original bytes from it by descriptor.
  const SegmentedDocument& source() const { return source_ ? *source_ : *this; }
  void set_source(std::shared_ptr<const SegmentedDocument> source) { source_ = std::move(source); }

  // A file the buffer owns: it is deleted when the last reference goes.
  const std::optional<std::filesystem::path>& temporary_path() const { return temporary_path_; }
  void set_temporary_path(std::filesystem::path p) { temporary_path_ = std::move(p); }

 private:
  std::optional<std::filesystem::path> temporary_path_;
  std::shared_ptr<const SegmentedDocument> source_;
  int fd_ = -1;
  uint64_t base_ = 0;
  uint64_t file_length_ = 0;
  uint64_t modified_ = 0;
};

// The append-only file `added`. Bytes once appended never move, so an Added piece stays
// valid for the life of the file.
class AddedStore {
 public:
  // A link, a FIFO or a file with another hard link is refused (appends would land elsewhere).
  static Result<std::shared_ptr<AddedStore>> open(const std::filesystem::path& path);
  // Read-only; appends fail with "io-error".
  static Result<std::shared_ptr<AddedStore>> open_existing(const std::filesystem::path& path);
  ~AddedStore();
  AddedStore(const AddedStore&) = delete;
  AddedStore& operator=(const AddedStore&) = delete;

  // Writes (without flushing) at the end; returns the offset where the bytes now stand.
  Result<uint64_t> append(std::string_view bytes);
  // No piece and no write for an empty text; otherwise an Added piece with its line-break count.
  Result<std::optional<Piece>> append_piece(std::string_view text);
  Result<void> sync();
  // Reads exactly n bytes at offset under the lock ("unexpected-eof" when the file is shorter).
  Result<void> read_at(uint64_t offset, char* dst, uint64_t n);

  uint64_t length() const;
  const std::filesystem::path& path() const { return path_; }
  // Continues in a copy at `path` (the store's file was removed while open).
  Result<void> relocate(const std::filesystem::path& path);
  // A store without retain owns a temporary file and deletes it when discarded.
  void set_retain(bool retain);

 private:
  AddedStore(std::filesystem::path path, int fd, uint64_t length);
  Result<void> check_usable() const;  // under the lock

  std::filesystem::path path_;
  mutable std::mutex mutex_;
  bool poisoned_ = false;  // set when an operation was torn while holding the lock
  int fd_ = -1;
  uint64_t length_ = 0;
  bool retain_ = true;
};

// A source of bytes read in order (a snapshot or a plain file).
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Bytes placed in dst, 0 at the end.
  virtual Result<size_t> read(char* dst, size_t capacity) = 0;
};

// Reads the whole text of one tree from the start; the tree never changes, so the reader
// sees one consistent text however long it takes.
class SnapshotReader : public ByteReader {
 public:
  explicit SnapshotReader(PieceTree tree) : tree_(std::move(tree)) {}
  // Failures are "io-error" carrying the reading error's message.
  Result<size_t> read(char* dst, size_t capacity) override;
  uint64_t position() const { return position_; }

 private:
  PieceTree tree_;
  uint64_t position_ = 0;
};

// Reads a plain file from its start.
class FileReader : public ByteReader {
 public:
  static Result<std::unique_ptr<FileReader>> open(const std::filesystem::path& path);
  ~FileReader() override;
  Result<size_t> read(char* dst, size_t capacity) override;

 private:
  explicit FileReader(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Reads one range of the added store in order (for encoding added text).
class AddedRangeReader : public ByteReader {
 public:
  AddedRangeReader(std::shared_ptr<AddedStore> store, uint64_t offset, uint64_t length)
      : store_(std::move(store)), offset_(offset), end_(offset + length) {}
  Result<size_t> read(char* dst, size_t capacity) override;

 private:
  std::shared_ptr<AddedStore> store_;
  uint64_t offset_;
  uint64_t end_;
};

// The file's length and last-write time in 100-nanosecond ticks.
Result<std::pair<uint64_t, uint64_t>> file_stamp(int fd);
// Every byte at the descriptor's position, retrying short writes and EINTR.
Result<void> write_all(int fd, const char* data, size_t n);

}  // namespace kova::text_document

namespace kova::chunk_reader {

using text_document::PieceTree;
using text_document::Result;

// min(length, text length - offset) bytes from offset; empty at the end of the text.
Result<std::string> read_range(const PieceTree& tree, uint64_t offset, uint64_t length);
// When the Original file's length and last-write time are compared with the snapshot's.
enum class StampCheck : uint8_t {
  BeforeAndAfter,  // before the first and after the last read of the file
  After,           // after the last read only: a change before it still fails the read
  // Only when a read of the file fails or ends early; the caller compares later, with
  // check_original_unchanged(), before it uses what it read.
  Deferred,
};
// The same bytes written to `out` (room for `length`); returns how many.
Result<uint64_t> read_range_into(const PieceTree& tree, uint64_t offset, char* out, uint64_t length,
                                 StampCheck check = StampCheck::BeforeAndAfter);
// "io-error" "original file changed while reading immutable session snapshot" when the
// snapshot's Original file no longer has its recorded length and last-write time.
Result<void> check_original_unchanged(const PieceTree& tree);
// No byte for an empty tree or an offset at or past the end.
Result<std::optional<unsigned char>> byte_at(const PieceTree& tree, uint64_t offset);

}  // namespace kova::chunk_reader

namespace kova::document_files {

// Opens the file read-only as an Original buffer whose text starts at `base`. The file is a
// recovery folder's: a link, a FIFO or a file with another hard link is refused.
text_document::Result<std::shared_ptr<text_document::SegmentedDocument>> open_for_read(
    const std::filesystem::path& path, uint64_t base);

// The Original buffer of a document whose source file `raw` `map` describes: `raw` past its
// byte-order mark for UTF-8, else the decoded `working`, with `raw` as its source.
text_document::Result<std::shared_ptr<text_document::SegmentedDocument>> open_original(
    const std::filesystem::path& raw, const std::filesystem::path& working, const records::MarkdownSourceMap& map);

}  // namespace kova::document_files
