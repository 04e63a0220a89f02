/*
 * Reads and writes the bytes that a piece tree points to. A tree's text is spread over a read-only
 * original file and an added file that grows at its end; read_range_into asks the tree for the
 * slices of a range and copies each from its own file. The original is guarded by comparing its
 * length and write time with those taken at opening, the added file by a mutex and a poison flag.
 * The sequential readers build on these reads, and the last functions open the original, directly
 * or as a decoded copy.
 */
#include "text_document/chunk_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <system_error>

#include "platform/files.h"

namespace kova::text_document {

namespace {

SessionError lock_poisoned() { return SessionError::make("lock-poisoned", "Added 文件锁已损坏"); }
SessionError store_closed() { return SessionError::make("added-store-closed", "Added 文件已经关闭"); }
SessionError piece_eof() { return SessionError::make("unexpected-eof", "分段正文在 Piece 区间内提前结束"); }

// Marks the store's lock poisoned when the guarded scope is left by an exception, the way a
// holder that dies mid-operation leaves it.
struct PoisonOnThrow {
  bool& flag;
  // Comparing with the count at construction, not with zero, keeps an exception already in flight
  // from setting the flag. A plain error return does not set it either.
  int depth = std::uncaught_exceptions();
  ~PoisonOnThrow() {
    if (std::uncaught_exceptions() > depth) flag = true;
  }
};

// Reads exactly n bytes at offset; Ok(false) when the file ended first.
Result<bool> pread_exact(int fd, char* dst, uint64_t n, uint64_t offset) {
  // pread leaves the descriptor's own position alone, so reads at different offsets do not disturb
  // each other. After a short read of 60 bytes out of 100, the loop asks for 40 at offset + 60.
  while (n > 0) {
    ssize_t got = ::pread(fd, dst, n, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return SessionError::from_errno(errno);
    }
    if (got == 0) return false;
    dst += got;
    n -= static_cast<uint64_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

Result<void> check_unchanged(const SegmentedDocument& doc) {
  auto stamp = file_stamp(doc.fd());
  if (!stamp) return std::move(stamp).error();
  // The stamp comes from the open descriptor, so another file put at the same path does not count
  // as a change.
  if (stamp->first != doc.file_length() || stamp->second != doc.modified()) {
    return SessionError::make("io-error", "original file changed while reading immutable session snapshot");
  }
  return {};
}

}  // namespace

Result<std::pair<uint64_t, uint64_t>> file_stamp(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return SessionError::from_errno(errno);
  // A second is 10,000,000 ticks, and nanoseconds are cut to whole hundreds: 5 s and 1234 ns give
  // 50,000,012.
  const uint64_t ticks = static_cast<uint64_t>(st.st_mtim.tv_sec) * 10'000'000ULL +
                         static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
  return std::pair<uint64_t, uint64_t>{static_cast<uint64_t>(st.st_size), ticks};
}

Result<void> write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return SessionError::from_errno(errno);
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

// ---- SegmentedDocument ----

SegmentedDocument::SegmentedDocument(int fd, uint64_t base, uint64_t file_length, uint64_t modified)
    : fd_(fd), base_(base), file_length_(file_length), modified_(modified) {}

SegmentedDocument::~SegmentedDocument() {
  if (temporary_path_) {
    std::error_code ec;
    std::filesystem::remove(*temporary_path_, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      std::cerr << "[SegmentedDocument] 清理会话 baseline 资产失败（" << temporary_path_->string()
                << "）：" << ec.message() << "\n";
    }
  }
  if (fd_ >= 0) ::close(fd_);
}

// ---- AddedStore ----

AddedStore::AddedStore(std::filesystem::path path, int fd, uint64_t length)
    : path_(std::move(path)), fd_(fd), length_(length) {}

// AddedStore's constructor is private, so the static members pass in make, a lambda that may call
// it. The descriptor belongs to the store only once make has run, hence the close when the stamp
// fails. The length starts at the file's present size, so appends continue after what it holds.
static Result<std::shared_ptr<AddedStore>> open_store(const std::filesystem::path& path, int flags,
                                                      std::shared_ptr<AddedStore> (*make)(std::filesystem::path,
                                                                                         int, uint64_t)) {
  auto opened = platform::open_single_link(path, flags, 0644);
  if (!opened) return SessionError::make("io-error", opened.error().message);
  const int fd = opened->release();
  auto stamp = file_stamp(fd);
  if (!stamp) {
    ::close(fd);
    return std::move(stamp).error();
  }
  return make(path, fd, stamp->first);
}

Result<std::shared_ptr<AddedStore>> AddedStore::open(const std::filesystem::path& path) {
  return open_store(path, O_RDWR | O_CREAT, [](std::filesystem::path p, int fd, uint64_t len) {
    return std::shared_ptr<AddedStore>(new AddedStore(std::move(p), fd, len));
  });
}

Result<std::shared_ptr<AddedStore>> AddedStore::open_existing(const std::filesystem::path& path) {
  return open_store(path, O_RDONLY, [](std::filesystem::path p, int fd, uint64_t len) {
    return std::shared_ptr<AddedStore>(new AddedStore(std::move(p), fd, len));
  });
}

AddedStore::~AddedStore() {
  // A retained store, the default, closes its descriptor and leaves the file. One without retain
  // goes on to delete it, unless a torn operation poisoned the store: then the file stays in
  // place.
  if (retain_) {
    if (fd_ >= 0) ::close(fd_);
    return;
  }
  std::lock_guard lock(mutex_);
  if (poisoned_) {
    std::cerr << "[SegmentedDocument] 清理 Added 临时文件失败：Added 文件锁已损坏\n";
    return;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    std::cerr << "[SegmentedDocument] 清理 Added 临时文件失败：" << ec.message() << "\n";
  }
}

Result<void> AddedStore::check_usable() const {
  if (poisoned_) return lock_poisoned();
  if (fd_ < 0) return store_closed();
  return {};
}

Result<uint64_t> AddedStore::append(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  // Declared after the lock, so it is destroyed first and sets poisoned_ while the mutex is still
  // held.
  PoisonOnThrow guard{poisoned_};
  if (auto ok = check_usable(); !ok) return std::move(ok).error();
  const uint64_t at = length_;
  const char* p = bytes.data();
  size_t left = bytes.size();
  uint64_t off = at;
  while (left > 0) {
    ssize_t n = ::pwrite(fd_, p, left, static_cast<off_t>(off));
    if (n < 0) {
      if (errno == EINTR) continue;
      return SessionError::from_errno(errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
    off += static_cast<uint64_t>(n);
  }
  // Moves only after the last byte is written. If an append of 30 bytes at length 100 fails after
  // 10, the length stays 100 and the next append writes over the leftover, which no returned
  // offset refers to.
  length_ += bytes.size();
  return at;
}

Result<std::optional<Piece>> AddedStore::append_piece(std::string_view text) {
  if (text.empty()) return std::optional<Piece>{};
  auto at = append(text);
  if (!at) return std::move(at).error();
  // Only line feeds count, so a CRLF is one break and a lone carriage return is none.
  uint64_t breaks = 0;
  for (char c : text) breaks += c == '\n';
  return std::optional<Piece>{Piece{{PieceBuffer::Added, *at, text.size()}, breaks}};
}

Result<void> AddedStore::sync() {
  std::lock_guard lock(mutex_);
  if (auto ok = check_usable(); !ok) return ok;
  if (auto synced = platform::sync_file(fd_); !synced) return SessionError::from_errno(synced.error().code);
  return {};
}

Result<void> AddedStore::read_at(uint64_t offset, char* dst, uint64_t n) {
  std::lock_guard lock(mutex_);
  if (auto ok = check_usable(); !ok) return ok;
  auto r = pread_exact(fd_, dst, n, offset);
  if (!r) return std::move(r).error();
  if (!*r) return piece_eof();
  return {};
}

Result<void> AddedStore::relocate(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  if (auto ok = check_usable(); !ok) return ok;
  if (auto s = platform::recreate_open_file(fd_, path); !s) return SessionError::make("io-error", s.error().message);
  // Set only after the recreation succeeds, so after a failure the store still names, and without
  // retain deletes, the earlier path.
  path_ = path;
  return {};
}

uint64_t AddedStore::length() const {
  std::lock_guard lock(mutex_);
  return length_;
}

void AddedStore::set_retain(bool retain) {
  std::lock_guard lock(mutex_);
  retain_ = retain;
}

// ---- sequential readers ----

Result<size_t> SnapshotReader::read(char* dst, size_t capacity) {
  // A call that touches the original file fails once that file has changed, even between two
  // calls. At the end of the text read_range gives an empty string, whose size 0 is the reader's
  // end mark.
  auto r = chunk_reader::read_range(tree_, position_, capacity);
  if (!r) return SessionError::make("io-error", r.error().message);
  std::memcpy(dst, r->data(), r->size());
  position_ += r->size();
  return r->size();
}

Result<std::unique_ptr<FileReader>> FileReader::open(const std::filesystem::path& path) {
  auto fd = platform::open_regular(path, O_RDONLY);
  if (!fd) return SessionError::make("io-error", fd.error().message);
  return std::unique_ptr<FileReader>(new FileReader(fd->release()));
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

Result<size_t> FileReader::read(char* dst, size_t capacity) {
  for (;;) {
    // May give fewer bytes than asked for before the end of the file, so a caller must loop until
    // 0.
    ssize_t n = ::read(fd_, dst, capacity);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return SessionError::from_errno(errno);
  }
}

Result<size_t> AddedRangeReader::read(char* dst, size_t capacity) {
  // offset_ moves by at most this n, so it does not pass end_ and the subtraction does not wrap. A
  // range of 50 bytes read with capacity 32 gives 32, then 18, then 0.
  const uint64_t n = std::min<uint64_t>(capacity, end_ - offset_);
  if (n == 0) return size_t{0};
  if (auto r = store_->read_at(offset_, dst, n); !r) return std::move(r).error();
  offset_ += n;
  return static_cast<size_t>(n);
}

}  // namespace kova::text_document

namespace kova::chunk_reader {

using text_document::PieceBuffer;
using text_document::SessionError;

Result<std::string> read_range(const PieceTree& tree, uint64_t offset, uint64_t length) {
  const uint64_t total = tree.length();
  if (offset > total) {
    return SessionError::make("invalid-read-range",
                              "读取位置越界：" + std::to_string(offset) + " > " + std::to_string(total));
  }
  // Clipped before allocating, so a very large length costs only what is left: total 10, offset 7
  // and length 100 give 3 bytes. An offset equal to the total gives an empty string.
  std::string out(std::min(length, total - offset), '\0');
  auto n = read_range_into(tree, offset, out.data(), out.size());
  if (!n) return std::move(n).error();
  return out;
}

Result<void> check_original_unchanged(const PieceTree& tree) {
  if (!tree.original) return {};
  return text_document::check_unchanged(*tree.original);
}

Result<uint64_t> read_range_into(const PieceTree& tree, uint64_t offset, char* out, uint64_t length,
                                 StampCheck check) {
  const uint64_t total = tree.length();
  if (offset > total) {
    return SessionError::make("invalid-read-range",
                              "读取位置越界：" + std::to_string(offset) + " > " + std::to_string(total));
  }
  const uint64_t n = std::min(length, total - offset);
  if (n == 0) return n;
  auto slices = piece_tree::collect_range(tree.root, offset, offset + n);
  if (!slices) return std::move(slices).error();
  // The Original file's length and last-write time are compared before the first and after
  // the last of its reads: any change in between turns the read into an error instead of
  // silently different text.
  bool original_checked = false;
  char* dst = out;
  for (const auto& s : *slices) {
    // With source offset 100 and skip 5, at is 105; for the Original the file's base is added
    // below, so a base of 3 reads from byte 108.
    const uint64_t at = s.piece.source.offset + s.skip;
    if (s.piece.source.buffer == PieceBuffer::Added) {
      if (!tree.added) return SessionError::make("added-store-closed", "Added 文件已经关闭");
      if (auto r = tree.added->read_at(at, dst, s.take); !r) return std::move(r).error();
    } else {
      const auto& doc = tree.original;
      if (!doc) return SessionError::make("unexpected-eof", "分段正文在 Piece 区间内提前结束");
      if (!original_checked) {
        if (check == StampCheck::BeforeAndAfter)
          if (auto ok = text_document::check_unchanged(*doc); !ok) return std::move(ok).error();
        // Set even when the first comparison is left out: it records that the original was read,
        // which decides whether the last comparison runs.
        original_checked = true;
      }
      auto r = text_document::pread_exact(doc->fd(), dst, s.take, doc->base() + at);
      // Without the first comparison a file cut short shows here first: it still reads as changed.
      if ((!r || !*r) && check != StampCheck::BeforeAndAfter)
        if (auto ok = text_document::check_unchanged(*doc); !ok) return std::move(ok).error();
      if (!r) return std::move(r).error();
      if (!*r) return SessionError::make("unexpected-eof", "分段正文在 Piece 区间内提前结束");
    }
    dst += s.take;
  }
  // The bytes are already in out by now, so a caller must discard them on an error. A range held
  // wholly by the added store skips this.
  if (original_checked && check != StampCheck::Deferred) {
    if (auto ok = text_document::check_unchanged(*tree.original); !ok) return std::move(ok).error();
  }
  return n;
}

Result<std::optional<unsigned char>> byte_at(const PieceTree& tree, uint64_t offset) {
  if (offset >= tree.length()) return std::optional<unsigned char>{};
  auto r = read_range(tree, offset, 1);
  if (!r) return std::move(r).error();
  if (r->empty()) return std::optional<unsigned char>{};
  // The cast keeps bytes of 128 and more from turning negative where char is signed.
  return std::optional<unsigned char>{static_cast<unsigned char>((*r)[0])};
}

}  // namespace kova::chunk_reader

namespace kova::document_files {

using text_document::Result;
using text_document::SegmentedDocument;
using text_document::SessionError;

Result<std::shared_ptr<SegmentedDocument>> open_for_read(const std::filesystem::path& path, uint64_t base) {
  auto opened = platform::open_single_link(path, O_RDONLY);
  if (!opened) return SessionError::make("open-failed", "打开分段文档失败：" + opened.error().message);
  const int fd = opened->release();
  // Taken from the descriptor just opened, so the stamp describes the very file that will be read;
  // check_unchanged compares with it later.
  auto stamp = text_document::file_stamp(fd);
  if (!stamp) {
    ::close(fd);
    return std::move(stamp).error();
  }
  return std::make_shared<SegmentedDocument>(fd, base, stamp->first, stamp->second);
}

Result<std::shared_ptr<SegmentedDocument>> open_original(const std::filesystem::path& raw,
                                                         const std::filesystem::path& working,
                                                         const records::MarkdownSourceMap& map) {
  using records::SourceEncoding;
  // UTF-8 text is the file's own bytes, so working is not opened. With a three-byte mark, text
  // offset 0 is file byte 3.
  if (map.encoding == SourceEncoding::Utf8 || map.encoding == SourceEncoding::Utf8Bom) {
    return open_for_read(raw, map.bom_len);
  }
  // Without its source the text could never be saved: as missing as any recovery file.
  auto source = open_for_read(raw, 0);
  // A failure on raw is turned into io-error, while one on working below keeps the code
  // open_for_read gave it.
  if (!source) return SessionError::make("io-error", source.error().message);
  auto decoded = open_for_read(working, 0);
  if (!decoded) return decoded;
  (*decoded)->set_source(*source);
  return decoded;
}

}  // namespace kova::document_files
