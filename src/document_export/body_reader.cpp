#include "document_export/body_reader.h"

#include <algorithm>

#include "document_export/chunks.h"

namespace kova::document_export {

namespace {

// How much a reader asks of its source at a time.
constexpr uint64_t kBodyReadStep = 1048576;

}  // namespace

std::optional<std::string> StringTextSource::append(uint64_t from, uint64_t to, std::string& out) {
  if (from > to || to > text_.size()) return std::string(kSnapshotIncomplete);
  out.append(text_.substr(from, to - from));
  return std::nullopt;
}

std::optional<std::string> SnapshotTextSource::append(uint64_t from, uint64_t to, std::string& out) {
  if (from > to || to > snapshot_.length) return std::string(kSnapshotIncomplete);
  while (from < to) {
    if (cancelled_.load()) return std::string(kStaleWindow);
    auto window = read_snapshot_text(snapshot_, from, std::min(from + kSnapshotWindow, to));
    // A guard that hands the snapshot back sets the cancel flag first: a read it overtook
    // failed for the cancel.
    if (!window) return cancelled_.load() ? std::string(kStaleWindow) : window.message();
    const size_t take = static_cast<size_t>(std::min<uint64_t>(window->size(), to - from));
    out.append(*window, 0, take);
    from += take;
  }
  return std::nullopt;
}

Expected<uint64_t> body_start(TextSource& source) {
  std::string head;
  if (auto e = source.append(0, std::min<uint64_t>(source.size(), 5), head)) return Expected<uint64_t>::fail(*e);
  std::string_view delimiter;
  if (head.size() > 4 && head == "---\r\n") delimiter = "\r\n---\r\n";
  else if (head.size() >= 4 && head.starts_with("---\n")) delimiter = "\n---\n";
  else return uint64_t(0);
  if (auto text = source.whole()) {
    const size_t at = text->find(delimiter, 3);
    return at == std::string_view::npos ? uint64_t(0) : uint64_t(at + delimiter.size());
  }
  // The closing line is looked for window by window; each window keeps the end of the one
  // before, so that a delimiter across two windows is found.
  std::string window;  // the text from window_at
  uint64_t window_at = 3, read_to = 3;
  while (read_to < source.size()) {
    const uint64_t to = std::min(source.size(), read_to + kBodyReadStep);
    if (auto e = source.append(read_to, to, window)) return Expected<uint64_t>::fail(*e);
    read_to = to;
    if (const size_t at = window.find(delimiter); at != std::string::npos) return window_at + at + delimiter.size();
    const size_t keep = std::min(window.size(), delimiter.size() - 1);
    window_at += window.size() - keep;
    window.erase(0, window.size() - keep);
  }
  return uint64_t(0);
}

PieceReader::PieceReader(TextSource& source, uint64_t start, size_t target, size_t stretch)
    : source_(source),
      whole_(source.whole()),
      start_(std::min(start, source.size())),
      end_(source.size()),
      target_(target),
      stretch_(stretch),
      buffer_at_(start_),
      loaded_(start_),
      piece_at_(0) {}

Expected<bool> PieceReader::next() {
  if (started_) piece_at_ += piece_.size();
  started_ = true;
  piece_ = {};
  const uint64_t at = start_ + piece_at_;
  if (at >= end_) return false;
  if (whole_) {
    const std::string_view rest = whole_->substr(at, end_ - at);
    piece_ = rest.substr(0, next_chunk_end(rest, 0, target_, stretch_));
    return true;
  }
  // What the pieces before took leaves the buffer once it is a read's worth or half of it, so
  // the buffer stays near one piece and one read.
  if (const uint64_t used = at - buffer_at_; used > 0 && (used >= kBodyReadStep || used >= buffer_.size() / 2)) {
    buffer_.erase(0, static_cast<size_t>(used));
    buffer_at_ = at;
  }
  auto rest = [&] { return std::string_view(buffer_).substr(static_cast<size_t>(at - buffer_at_)); };
  // The cut is looked for among the whole lines read so far; where none lies among them, more
  // is read. A cut a whole line decides is the one the whole body would give.
  uint64_t want = target_ + kBodyReadStep;
  for (;;) {
    while (rest().size() < want && loaded_ < end_) {
      const uint64_t to = std::min(end_, loaded_ + std::max<uint64_t>(want - rest().size(), kBodyReadStep));
      if (auto e = source_.append(loaded_, to, buffer_)) return Expected<bool>::fail(*e);
      loaded_ = to;
    }
    std::string_view lines = rest();
    const bool all = loaded_ >= end_;
    if (!all) {
      const size_t last = lines.rfind('\n');
      lines = last == std::string_view::npos ? std::string_view() : lines.substr(0, last + 1);
    }
    const size_t cut = next_chunk_end(lines, 0, target_, stretch_);
    if (all || cut < lines.size()) {
      piece_ = rest().substr(0, cut);
      return true;
    }
    want = std::max<uint64_t>(want, rest().size()) * 2;
  }
}

}  // namespace kova::document_export
