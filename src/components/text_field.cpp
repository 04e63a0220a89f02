/*
 * Edits one line of UTF-8 text and reports changes through events and redraw. The deleting keys,
 * cut, paste and input-method commits all end in replace, which keeps selection and composition
 * valid and sends Changed. A composition in progress goes through mark_composition instead, which
 * alters the text without Changed until it is committed or unmarked. ICU grapheme boundaries
 * decide where the caret stops. After a paint, set_last_paint stores the shaped line, from which
 * pointer and input-method positions are later worked out.
 */
#include "components/text_field.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

#include "common/utf8_char.h"
#include "framework/input_method.h"

namespace kova::components::text_field {

namespace {

// The end of the text, and any offset past it, counts as a boundary, so text[offset] is not read
// out of range.
bool is_boundary(std::string_view text, std::size_t offset) {
  return offset >= text.size() || !utf8::is_continuation(static_cast<unsigned char>(text[offset]));
}

// Moves an offset back onto the start of its character.
std::size_t floor_char(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  while (offset > 0 && !is_boundary(text, offset)) --offset;
  return offset;
}

// Lets the thread_local unique_ptr below close its ICU iterator when the thread ends.
struct BreakIteratorDeleter {
  void operator()(UBreakIterator* b) const { ubrk_close(b); }
};

// One grapheme iterator per thread, pointed at the text for one query.
template <class Fn>
std::size_t with_graphemes(std::string_view text, Fn&& fn) {
  // An ICU iterator carries its position and text, so threads must not share one; keeping it saves
  // opening a new one per query. Its text is valid just inside fn, because ut is a local closed
  // afterwards.
  thread_local std::unique_ptr<UBreakIterator, BreakIteratorDeleter> breaker = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UBreakIterator, BreakIteratorDeleter>(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
  }();
  UErrorCode status = U_ZERO_ERROR;
  UText ut = UTEXT_INITIALIZER;
  // The length is passed explicitly because a string_view need not end in a null. With a UTF-8
  // UText the iterator's positions are byte offsets, so callers need no conversion.
  utext_openUTF8(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
  ubrk_setUText(breaker.get(), &ut, &status);
  // size_t(-1) marks an ICU failure; it cannot be mistaken for an offset, and the callers then
  // fall back to whole characters.
  std::size_t result = U_SUCCESS(status) ? fn(breaker.get()) : std::size_t(-1);
  utext_close(&ut);
  return result;
}

}  // namespace

double ShapedLine::x_of(std::size_t offset) const {
  // Binary search, so clusters must stay ascending by offset. With clusters {0, 0}, {1, 7}, {3,
  // 15} and width 22, offset 2 gives 15 and offset 4 gives 22.
  auto it = std::lower_bound(clusters.begin(), clusters.end(), offset,
                             [](const auto& c, std::size_t o) { return c.first < o; });
  return it == clusters.end() ? width : it->second;
}

std::size_t previous_boundary(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  if (offset == 0) return 0;
  std::size_t r = with_graphemes(text, [&](UBreakIterator* b) {
    int32_t p = ubrk_preceding(b, static_cast<int32_t>(offset));
    return p == UBRK_DONE ? std::size_t(0) : static_cast<std::size_t>(p);
  });
  // The fallback steps over one character, not one cluster: for "e" plus a combining acute (3
  // bytes), offset 3 goes to 0 through ICU but to 1 here.
  return r == std::size_t(-1) ? floor_char(text, offset - 1) : r;
}

std::size_t next_boundary(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  std::size_t r = with_graphemes(text, [&](UBreakIterator* b) {
    int32_t p = ubrk_following(b, static_cast<int32_t>(offset));
    return p == UBRK_DONE ? text.size() : static_cast<std::size_t>(p);
  });
  // The min keeps a sequence cut short at the end of the text from giving an offset beyond it.
  if (r == std::size_t(-1)) return std::min(text.size(), offset + utf8::sequence_length(static_cast<unsigned char>(text[offset])));
  return r;
}

std::vector<std::size_t> cluster_starts(std::string_view text) {
  std::vector<std::size_t> out;
  with_graphemes(text, [&](UBreakIterator* b) {
    for (int32_t p = ubrk_first(b); p != UBRK_DONE; p = ubrk_next(b)) {
      // The iterator also reports the end of the text as a boundary. It starts no cluster, so it
      // is left out, and empty text gives an empty list.
      if (static_cast<std::size_t>(p) < text.size()) out.push_back(static_cast<std::size_t>(p));
    }
    return std::size_t(0);
  });
  return out;
}

std::size_t utf16_offset(std::string_view text, std::size_t byte_offset) {
  return framework::utf16_offset_of_byte(text, byte_offset);
}

Utf16Range byte_range_to_utf16(std::string_view text, std::size_t start, std::size_t end) {
  // Both ends move back to the start of their character first, so an offset inside "é" counts as
  // the one before it.
  return {utf16_offset(text, floor_char(text, start)), utf16_offset(text, floor_char(text, end))};
}

std::size_t byte_offset(std::string_view text, std::size_t utf16) { return framework::byte_offset_of_utf16(text, utf16); }

ByteRange utf16_range_to_bytes(std::string_view text, std::size_t start, std::size_t end) {
  return {byte_offset(text, start), byte_offset(text, end)};
}

std::string single_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // CR LF is tested before a lone CR, so "a\r\nb" becomes "a b" with one space. Working by bytes
    // is fine, since neither value occurs inside a multi-byte UTF-8 character.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out.push_back(' ');
      ++i;
    } else if (text[i] == '\r' || text[i] == '\n') {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

TextField::TextField(std::string placeholder) : placeholder_(std::move(placeholder)) {}

void TextField::set_invalid(bool invalid) {
  if (style_.invalid == invalid) return;
  style_.invalid = invalid;
  redraw.notify_observers();
}

void TextField::set_text(std::string_view value) {
  text_.assign(value);
  selected_ = {0, text_.size()};
  reversed_ = false;
  marked_.reset();
  events.send({TextFieldEvent::Changed});
  redraw.notify_observers();
}

void TextField::set_placeholder(std::string_view placeholder) {
  if (placeholder_ == placeholder) return;
  placeholder_.assign(placeholder);
  redraw.notify_observers();
}

// The ends may come in either order, 5..2 being stored as 2..5, but that order does not make the
// selection reversed: the flag alone does. An empty selection is never reversed, as its caret has
// one place.
void TextField::set_selected_range(ByteRange range, bool reversed) {
  const std::size_t a = floor_char(text_, std::min(range.start, range.end));
  const std::size_t b = floor_char(text_, std::max(range.start, range.end));
  selected_ = {a, b};
  reversed_ = reversed && a != b;
  redraw.notify_observers();
}

// Stores the offset unchecked, so callers must pass a character boundary inside the text.
void TextField::collapse_to(std::size_t offset) {
  selected_ = {offset, offset};
  reversed_ = false;
  redraw.notify_observers();
}

void TextField::replace(ByteRange range, std::string_view with) {
  // The end is clamped before the start, so the subtraction below cannot wrap: 5..3 becomes the
  // empty range 3..3.
  range.end = std::min(range.end, text_.size());
  range.start = std::min(range.start, range.end);
  text_.replace(range.start, range.end - range.start, with);
  const std::size_t caret = range.start + with.size();
  selected_ = {caret, caret};
  reversed_ = false;
  // The key actions leave a composition alone; keep it inside the text.
  if (marked_ && (marked_->end > text_.size() || !is_boundary(text_, marked_->start) ||
                  !is_boundary(text_, marked_->end))) {
    marked_.reset();
  }
  events.send({TextFieldEvent::Changed});
  redraw.notify_observers();
}

void TextField::backspace() {
  ByteRange r = selected_;
  if (r.empty()) r.start = previous_boundary(text_, r.start);
  replace(r, {});
}

void TextField::delete_forward() {
  ByteRange r = selected_;
  if (r.empty()) r.end = next_boundary(text_, r.end);
  replace(r, {});
}

// With a selection, Left goes to its start and does not step further; move_right mirrors this at
// the end.
void TextField::move_left() {
  collapse_to(selected_.empty() ? previous_boundary(text_, selected_.start) : selected_.start);
}

void TextField::move_right() {
  collapse_to(selected_.empty() ? next_boundary(text_, selected_.end) : selected_.end);
}

void TextField::move_home() { collapse_to(0); }
void TextField::move_end() { collapse_to(text_.size()); }

void TextField::select_all() {
  selected_ = {0, text_.size()};
  reversed_ = false;
  redraw.notify_observers();
}

void TextField::copy() const {
  if (selected_.empty()) return;
  const std::string_view s = std::string_view(text_).substr(selected_.start, selected_.end - selected_.start);
  QGuiApplication::clipboard()->setText(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())));
}

void TextField::cut() {
  if (selected_.empty()) return;
  // A copy, to compare with what the clipboard gives back after copy().
  const std::string selected = text_.substr(selected_.start, selected_.end - selected_.start);
  copy();
  // Delete only what the clipboard now really holds: a refused write or
  // another program's change must not lose the text.
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasText() || data->text().toStdString() != selected) return;
  replace(selected_, {});
}

void TextField::paste() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasText()) return;
  replace(selected_, single_line(data->text().toStdString()));
}

void TextField::place_caret_at(double x) {
  // Offsets of an older line may not fit the current text. While a placeholder is shown, the
  // stored line holds the placeholder, so this also sends the caret to the end of the empty text,
  // 0.
  if (!last_layout_ || last_layout_->text != text_) {
    collapse_to(text_.size());
    return;
  }
  // The line's end is a boundary too, at its width; a tie goes to the earlier one.
  auto boundaries = last_layout_->clusters;
  boundaries.emplace_back(text_.size(), last_layout_->width);
  // Finds the first boundary at or right of x, then compares it with the one before. With
  // boundaries at 0, 8 and 16, x = 11 finds 16, but 8 is nearer (3 against 5), so the caret goes
  // to 8.
  auto it = std::find_if(boundaries.begin(), boundaries.end(), [&](const auto& g) { return g.second >= x; });
  std::size_t offset = text_.size();
  if (it != boundaries.end()) {
    offset = it->first;
    if (it != boundaries.begin() && x - std::prev(it)->second <= it->second - x) offset = std::prev(it)->first;
  }
  collapse_to(offset);
}

Utf16Range TextField::selection_utf16() const { return byte_range_to_utf16(text_, selected_.start, selected_.end); }

std::optional<Utf16Range> TextField::marked_utf16() const {
  if (!marked_) return std::nullopt;
  return byte_range_to_utf16(text_, marked_->start, marked_->end);
}

std::pair<std::string, Utf16Range> TextField::text_in_utf16_range(Utf16Range range) const {
  ByteRange b = utf16_range_to_bytes(text_, range.start, range.end);
  if (b.end < b.start) std::swap(b.start, b.end);
  // The range is worked out again from the bytes because a request may split a surrogate pair:
  // units 0..1 of one emoji return the whole emoji and 0..2.
  return {text_.substr(b.start, b.end - b.start), byte_range_to_utf16(text_, b.start, b.end)};
}

// Picks what input-method text replaces: the given range, else the running composition, else the
// selection. The ends are swapped if they come reversed.
ByteRange TextField::target_of(std::optional<Utf16Range> target) const {
  if (target) {
    ByteRange b = utf16_range_to_bytes(text_, target->start, target->end);
    if (b.end < b.start) std::swap(b.start, b.end);
    return b;
  }
  if (marked_) return *marked_;
  return selected_;
}

void TextField::commit_text(std::optional<Utf16Range> target, std::string_view text) {
  // Must come before the reset, since target_of falls back to marked_; otherwise the commit would
  // land beside the composition, not replace it.
  const ByteRange r = target_of(target);
  marked_.reset();
  replace(r, text);
}

// Puts a new composition in place of the old one. With "ab" and the caret at 2, "x" gives "abx"
// marked 2..3; a following "xy" replaces those bytes and gives "abxy" marked 2..4. Empty text
// removes the composition.
void TextField::mark_composition(std::optional<Utf16Range> target, std::string_view text,
                                 std::optional<Utf16Range> selected) {
  const ByteRange r = target_of(target);
  text_.replace(r.start, r.end - r.start, text);
  if (text.empty()) {
    marked_.reset();
  } else {
    marked_ = ByteRange{r.start, r.start + text.size()};
  }
  reversed_ = false;
  if (selected) {
    // The selection counts UTF-16 units inside the new composition, so it is converted against
    // that text and then shifted by its start.
    const ByteRange within = utf16_range_to_bytes(text, selected->start, selected->end);
    selected_ = {r.start + std::min(within.start, within.end), r.start + std::max(within.start, within.end)};
  } else {
    selected_ = {r.start + text.size(), r.start + text.size()};
  }
  redraw.notify_observers();
}

void TextField::unmark() {
  if (!marked_) return;
  marked_.reset();
  // The text stays as it is, but it has now become final, and mark_composition sent no Changed for
  // it.
  events.send({TextFieldEvent::Changed});
  redraw.notify_observers();
}

void TextField::insert_clipboard_item(const std::optional<std::string>& text) {
  if (!text) return;
  const ByteRange r = marked_ ? *marked_ : selected_;
  marked_.reset();
  replace(r, *text);
}

// Positions in the line count from the text's left edge, so the caller must pass bounds already
// moved by the scroll.
std::optional<QRectF> TextField::range_bounds(Utf16Range range, const QRectF& bounds) const {
  if (!last_layout_) return std::nullopt;
  const ByteRange b = utf16_range_to_bytes(text_, range.start, range.end);
  const double x0 = last_layout_->x_of(b.start), x1 = last_layout_->x_of(b.end);
  return QRectF(bounds.left() + x0, bounds.top(), x1 - x0, bounds.height());
}

std::optional<std::size_t> TextField::utf16_index_at_x(double x_in_window) const {
  if (text_.empty()) return 0;
  if (!last_bounds_ || !last_layout_ || last_layout_->text != text_) return std::nullopt;
  const double x = x_in_window - last_bounds_->left();
  if (x >= last_layout_->width) return std::nullopt;
  std::size_t offset = 0;
  // Takes the cluster that contains x, not the nearest boundary as place_caret_at does: with
  // clusters at 0 and 8, x = 7 gives the first here, while the caret would go to 8.
  for (const auto& [o, gx] : last_layout_->clusters) {
    if (gx <= x) offset = o;
    else break;
  }
  return utf16_offset(text_, offset);
}

void TextField::set_last_paint(ShapedLine line, QRectF bounds) {
  last_layout_ = std::move(line);
  last_bounds_ = bounds;
}

}  // namespace kova::components::text_field
