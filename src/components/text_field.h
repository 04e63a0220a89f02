// The single-line text field's model: UTF-8 text, one selection, the input
// method's marked range, editing by grapheme clusters, clipboard and events.
//
//   TextField field("Find");
//   field.events.subscribe(this, [this](const TextFieldEvent& e) { if (e.kind == TextFieldEvent::Submit) find(e.back); }).detach();
//   field.set_text("draft");         // all of it selected, one Changed
//   field.backspace();               // removes the selection, one Changed
//
// Offsets are byte offsets on character boundaries; the input method speaks
// UTF-16 offsets, converted at the boundary (utf16_range_to_bytes and back).
// TextFieldView (text_field_view.h) draws a field and routes keys, pointer and
// input-method events to it.
#pragma once

#include <QRectF>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/events.h"
#include "framework/observable.h"

namespace kova::components::text_field {

struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool empty() const { return start == end; }
  bool operator==(const ByteRange&) const = default;
};

struct Utf16Range {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Utf16Range&) const = default;
};

struct TextFieldEvent {
  enum Kind { Changed, Submit, Cancel };
  Kind kind = Changed;
  bool back = false;  // Submit from Shift+Enter
  bool operator==(const TextFieldEvent&) const = default;
};

// The look a field's owner picks at creation (`invalid` may change at any time).
struct StyleFlags {
  bool prominent = false;
  bool inherit_font = false;
  bool alternate_font = false;
  bool flush = false;
  bool bare = false;
  bool invalid = false;
};

// The line as it was last painted: the string it was shaped from, the x of
// each grapheme cluster's first byte (ascending) and the line's width.
struct ShapedLine {
  std::string text;
  std::vector<std::pair<std::size_t, double>> clusters;
  double width = 0;
  // The x of the first cluster at or after `offset`, or the width when none is.
  double x_of(std::size_t offset) const;
};

// Grapheme cluster boundaries around a byte offset.
std::size_t previous_boundary(std::string_view text, std::size_t offset);
std::size_t next_boundary(std::string_view text, std::size_t offset);
// Each cluster's first byte, in order.
std::vector<std::size_t> cluster_starts(std::string_view text);

// UTF-16 code units before each (clamped) byte offset.
Utf16Range byte_range_to_utf16(std::string_view text, std::size_t start, std::size_t end);
std::size_t utf16_offset(std::string_view text, std::size_t byte_offset);
// The byte offset of the first character at which the UTF-16 count reaches the
// offset (the end of a character whose surrogate pair it splits), or the length.
ByteRange utf16_range_to_bytes(std::string_view text, std::size_t start, std::size_t end);
std::size_t byte_offset(std::string_view text, std::size_t utf16);

class TextField {
 public:
  explicit TextField(std::string placeholder = {});
  TextField(const TextField&) = delete;
  TextField& operator=(const TextField&) = delete;

  const std::string& text() const { return text_; }
  const std::string& placeholder() const { return placeholder_; }
  ByteRange selected_range() const { return selected_; }
  const std::optional<ByteRange>& marked_range() const { return marked_; }
  // The caret is at the selection's start (the range was made leftwards).
  bool selection_reversed() const { return reversed_; }
  // Where the caret is: the start of a reversed selection, else its end.
  std::size_t cursor_offset() const { return reversed_ ? selected_.start : selected_.end; }
  StyleFlags& style() { return style_; }
  const StyleFlags& style() const { return style_; }
  void set_invalid(bool invalid);

  // Replaces the text, selects all of it, ends any composition; emits Changed.
  void set_text(std::string_view value);
  void set_placeholder(std::string_view placeholder);
  // An owner's own selection (clamped onto character boundaries), reversed when the caret
  // belongs at its start; no event.
  void set_selected_range(ByteRange range, bool reversed = false);

  // Key actions.
  void backspace();
  void delete_forward();
  void move_left();
  void move_right();
  void move_home();
  void move_end();
  void select_all();
  void copy() const;
  void cut();
  void paste();
  void submit() { events.send({TextFieldEvent::Submit, false}); }
  void submit_back() { events.send({TextFieldEvent::Submit, true}); }
  void cancel() { events.send({TextFieldEvent::Cancel, false}); }

  // Pointer: the caret to the boundary nearest to `x` (relative to the text's
  // left edge) when the last painted line is the current text, else to the end.
  void place_caret_at(double x);

  // Input method, in UTF-16 offsets of text().
  Utf16Range selection_utf16() const;
  std::optional<Utf16Range> marked_utf16() const;
  // The text of a range and the UTF-16 range it actually covers.
  std::pair<std::string, Utf16Range> text_in_utf16_range(Utf16Range range) const;
  void commit_text(std::optional<Utf16Range> target, std::string_view text);
  void mark_composition(std::optional<Utf16Range> target, std::string_view text,
                        std::optional<Utf16Range> selected);
  void unmark();
  // A clipboard item dropped in by the input method; nothing without text.
  void insert_clipboard_item(const std::optional<std::string>& text);
  std::optional<QRectF> range_bounds(Utf16Range range, const QRectF& element_bounds) const;
  std::optional<std::size_t> utf16_index_at_x(double x_in_window) const;

  // Kept from the last paint.
  void set_last_paint(ShapedLine line, QRectF bounds);
  const std::optional<ShapedLine>& last_layout() const { return last_layout_; }
  const std::optional<QRectF>& last_bounds() const { return last_bounds_; }

  framework::Events<TextFieldEvent> events;
  // Notified whenever the field asks to be drawn again.
  framework::Observable redraw;

 private:
  ByteRange target_of(std::optional<Utf16Range> target) const;
  // Replaces the bytes of `range` with `with`, caret after it, Changed, redraw.
  void replace(ByteRange range, std::string_view with);
  void collapse_to(std::size_t offset);

  std::string text_;
  std::string placeholder_;
  ByteRange selected_;
  bool reversed_ = false;
  std::optional<ByteRange> marked_;
  StyleFlags style_;
  std::optional<ShapedLine> last_layout_;
  std::optional<QRectF> last_bounds_;
};

// Clipboard text with every line break (CR LF, LF or CR) made one space, so a
// paste keeps the field on one line.
std::string single_line(std::string_view text);

}  // namespace kova::components::text_field
