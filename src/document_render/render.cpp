// The event walk of one window: container prefix, hidden details, the object editor
// slot, the table of contents, and the dispatch of every Markdown event to inline
// content or a block construct.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "common/ascii.h"
#include "common/utf8_char.h"
#include "document_render/code_block.h"
#include "document_render/html_block_render.h"
#include "document_render/html_fragments.h"
#include "document_render/pipe_table.h"
#include "document_render/render.h"
#include "document_render/table_cells.h"
#include "kova_mark/table_inline.h"
#include "editing/commands.h"
#include "common/syntax.h"
#include "i18n/failure_text.h"
#include "text_layout/utf8_steps.h"
#include "text_layout/text_tokens.h"

namespace kova::markdown_render {

namespace {

using markdown_parser::EventKind;
using markdown_parser::Tag;

// A table of contents is taken over when an HTML event, after leading blanks, begins with this
// marker and the closing marker is found later in the text. Without the closing marker the comment
// goes the way of other HTML.
constexpr std::string_view kTocStart = "<!-- toc -->";
constexpr std::string_view kTocEnd = "<!-- /toc -->";



// Decides whether a soft break between two lines becomes a space. U+3002 lies in the first range,
// so a line ending in it joins the next without one; Hangul syllables from U+AC00 lie outside all
// the ranges and keep their space. Zero, used for "no character", is outside too.
bool is_cjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x2FA1F);
}

// The width of an attribute block as the block image sizes it.
kova::WidthSpec width_spec(std::string_view text) {
  const std::optional<ImageWidth> w = image_properties::parse_width(text);
  // A missing or unreadable width gives the default spec, not an error.
  if (!w) return {};
  return {w->unit == ImageWidth::Unit::Percent ? WidthMode::Percent : WidthMode::Pixels, w->value};
}

// Decodes from the lead byte of the last character, since the last byte may be a continuation
// byte. Empty input gives 0, which is_cjk() answers with false.
char32_t last_char(std::string_view s) {
  if (s.empty()) return 0;
  size_t i = s.size() - 1;
  return layout::utf8::decode(s, kova::utf8::start_at_or_before(s, s.size() - 1));
}

// The walk's view of the event stream: one peek slot, hidden details content and the
// source already consumed by an image (with its attribute block) filtered out.
class EventWalk {
 public:
  EventWalk(const std::vector<WindowEvent>& events, const Ranges& hidden, std::string_view text)
      : events_(events), hidden_(hidden), text_(text) {
    // hidden() moves a cursor through these ranges and never goes back, so they must be ordered by
    // start.
    std::sort(hidden_.begin(), hidden_.end());
  }

  // The source range an image has used up, set by the walker and the table code. It takes effect
  // on events fetched afterwards; one already in the peek slot is not filtered again, so it is set
  // while that slot is empty.
  struct ImageState {
    bool active = false;
    uint64_t from = 0, until = 0;
  } image;

  // Returns null at the end of the stream. The pointer leads into the event list or, for a clipped
  // event, into the scratch slot, which the next clipped event overwrites. A caller that keeps
  // events past further calls must copy them.
  const WindowEvent* next() {
    if (peeked_) {
      const WindowEvent* e = *peeked_;
      peeked_.reset();
      return e;
    }
    return fetch();
  }
  const WindowEvent* peek() {
    // The optional tells "not peeked yet" from "peeked and found the end": at the end it holds a
    // null pointer, so repeated peeks do not fetch again.
    if (!peeked_) peeked_ = fetch();
    return *peeked_;
  }
  // Drops the following events while they start before `end`.
  void discard_before(uint64_t end) {
    while (const WindowEvent* e = peek()) {
      // The start alone decides. With an end of 40, an event at 30..50 is dropped whole, while one
      // at 40..45 stays in the peek slot for the next reader.
      if (e->start >= end) break;
      next();
    }
  }

 private:
  // Both filters sit here, so next() and peek() see the same stream. Hidden ranges are tested on
  // the event as parsed, before an image range clips it.
  const WindowEvent* fetch() {
    while (index_ < events_.size()) {
      const WindowEvent& e = events_[index_++];
      if (hidden(e)) continue;
      if (const WindowEvent* kept = trim_consumed(e)) return kept;
    }
    return nullptr;
  }
  // Events come by start: the hidden ranges begun so far are kept as the furthest end among
  // them; an event that steps back is checked against every range.
  bool hidden(const WindowEvent& e) {
    if (hidden_.empty()) return false;
    // The cursor cannot answer for an event that starts before the last one seen, so this takes
    // the slow search and leaves the cursor and last start as they are.
    if (e.start < last_start_) {
      return std::any_of(hidden_.begin(), hidden_.end(), [&](const auto& r) { return table_cells::inside(e.start, e.end, r); });
    }
    last_start_ = e.start;
    // With ranges 10..50 and 20..30, an event at 35..40 has passed both starts and the furthest
    // end is 50, so it is hidden. With 10..20 and 30..40, an event at 25..28 has passed one start,
    // with end 20, and is shown.
    while (next_hidden_ < hidden_.size() && hidden_[next_hidden_].first <= e.start) {
      cover_end_ = std::max(cover_end_, hidden_[next_hidden_++].second);
    }
    // The first test matters for an empty event at offset 0: the furthest end also starts at 0 and
    // would seem to cover it. An event that reaches past the furthest end is kept whole.
    return next_hidden_ > 0 && e.end <= cover_end_;
  }
  const WindowEvent* trim_consumed(const WindowEvent& e) {
    if (!image.active) return &e;
    // The first event starting at or after the end of the range switches the filter off, so later
    // events cost no clipping.
    if (e.start >= image.until) {
      image.active = false;
      return &e;
    }
    // An event wholly inside the consumed range yields nothing and is skipped; otherwise what
    // remains of it is handed out from the scratch slot.
    std::optional<WindowEvent> kept = table_inline::clip_event(text_, e, table_inline::Range{image.from, image.until});
    if (!kept) return nullptr;
    scratch_ = std::move(*kept);
    return &scratch_;
  }

  // Held by reference, and events are handed out as pointers into it, so the list must outlive the
  // walk and stay unchanged.
  const std::vector<WindowEvent>& events_;
  Ranges hidden_;  // by start
  std::string_view text_;
  size_t index_ = 0;
  size_t next_hidden_ = 0;
  uint64_t last_start_ = 0, cover_end_ = 0;
  std::optional<const WindowEvent*> peeked_;
  WindowEvent scratch_;
};

// Turns the event stream into a render tree. step() takes one event at a time and either handles
// it as inline content, gathered in the builder's inline text, or as a block, which first flushes
// that text and then adds nodes at the builder's current left edge and y. Constructs that span
// many events pull or discard the rest from the same walk. Containers are frames on a stack, and
// start() and end() must undo each other's edge shifts exactly.
class Walker {
 public:
  // The inputs are kept by reference and must outlive the walker.
  Walker(std::string_view text, float width, const RenderOptions& options, RenderWindow& window,
         const std::vector<WindowEvent>& events, const BlockInputs& inputs)
      : b_(text, options, window, width), walk_(events, inputs.hidden_ranges, text), in_(inputs), text_(text) {
    b_.closed_details = inputs.closed_details;
  }

  RenderTree run() {
    open_prefix();
    while (const WindowEvent* e = walk_.next()) step(*e);
    // Text still waiting must be laid out before the prefix closes, because closing moves the left
    // edge back out.
    b_.flush_text();
    close_prefix();
    // The last block's margin is otherwise left pending and adds no height. A tree without nodes
    // gets no margin at all.
    if (in_.keep_trailing_margin && !b_.nodes.empty()) b_.y += b_.pending_margin;
    return b_.finish();
  }

 private:
  const RenderOptions& opt() const { return b_.options; }
  float z() const { return b_.zoom(); }
  float col() const { return b_.right - b_.left; }
  // Both offsets are clamped to the text: with 10 bytes, 8..15 gives the last two and 12..15 gives
  // an empty view. The start must not exceed the end, since the length is an unsigned difference.
  std::string_view src(uint64_t s, uint64_t e) const {
    s = std::min<uint64_t>(s, text_.size());
    return text_.substr(s, std::min<uint64_t>(e, text_.size()) - s);
  }
  // The block's base style with the open inline marks, such as emphasis, applied on top.
  RunStyle derived() const { return b_.inline_state.run_style(b_.style); }

  // Shared by quotes that begin in the window and those open before it. The frame records the
  // edges and top before the callers indent, so it describes the outer box; the callers must move
  // the left edge after this call, not before.
  void push_quote_frame(uint8_t color) {
    b_.flush_text();
    b_.settle_margin(18.0f * z());
    ContainerFrame f;
    f.kind = ContainerFrame::Kind::Quote;
    f.color = color;
    f.top = b_.y;
    f.saved_left = b_.left;
    f.saved_right = b_.right;
    b_.push_container(f);
    b_.y += 8.0f * z();
  }

  // Rebuilds the containers the window begins inside, outermost first, so that its first block
  // gets the same indentation as it would within them. An indent moves the edge and has no frame.
  void open_prefix() {
    for (const PrefixContainer& c : in_.container_prefix) {
      switch (c.kind) {
        case PrefixContainer::Kind::Quote:
          push_quote_frame(255);
          b_.left += 16.0f * z();
          b_.pending_margin = 0;
          break;
        case PrefixContainer::Kind::ListItem: {
          b_.left += 28.0f * b_.k();
          ContainerFrame f;
          f.kind = c.ordered ? ContainerFrame::Kind::OrderedItem : ContainerFrame::Kind::UnorderedItem;
          f.number = c.number;
          // The opposite of item(), which leaves the marker pending: an item carried over from
          // before the window does not ask for its marker again.
          f.marker_pending = false;
          f.content_left = b_.left;
          b_.push_container(f);
          break;
        }
        case PrefixContainer::Kind::Indent:
          b_.left += 16.0f * z();
          break;
      }
    }
  }

  void close_prefix() {
    // Closes from the innermost container outwards, mirroring open_prefix(), because the frames
    // are a stack. Each shift must match the one made there: 28 for an item, 16 for an indent,
    // while a quote leaves its edges to end_quote().
    for (size_t i = in_.container_prefix.size(); i-- > 0;) {
      switch (in_.container_prefix[i].kind) {
        case PrefixContainer::Kind::Quote:
          b_.end_quote();
          break;
        case PrefixContainer::Kind::ListItem:
          if (!b_.containers.empty()) b_.containers.pop_back();
          b_.left -= 28.0f * b_.k();
          break;
        case PrefixContainer::Kind::Indent:
          b_.left -= 16.0f * z();
          break;
      }
    }
  }

  void step(const WindowEvent& e) {
    // The first event that starts at the slot and covers it is replaced by one empty region of the
    // given height. This comes before any dispatch, so no frame or mark counter has been opened
    // for it, and the events that start inside the slot are then dropped.
    if (opt().slot_active && e.start == opt().slot_start && e.end >= opt().slot_end) {
      b_.flush_text();
      b_.settle_margin();
      b_.nodes.emplace_back(
          Region{{b_.left, b_.y, col(), opt().slot_height}, opt().slot_start, opt().slot_end, "object-edit"});
      b_.y += opt().slot_height;
      b_.request_margin(b_.em());
      walk_.discard_before(opt().slot_end);
      return;
    }
    if (e.kind == EventKind::html && ascii::trim_start(e.text).substr(0, kTocStart.size()) == kTocStart) {
      const size_t end_marker = text_.find(kTocEnd, e.start);
      if (end_marker != std::string_view::npos) {
        toc(e.start, end_marker + kTocEnd.size());
        return;
      }
    }
    // The inline events of the open block reach this far; a block's start begins anew.
    const bool tagged = e.kind == EventKind::start || e.kind == EventKind::end;
    // Relies on the order of the tag enum: emphasis and the tags after it are inline, the ones
    // before it are blocks. A new tag put on the wrong side would disturb the caret stop at the
    // end of blocks.
    const bool inline_event = tagged ? e.tag >= Tag::emphasis
                                     : e.kind != EventKind::display_math && e.kind != EventKind::html &&
                                           e.kind != EventKind::rule && e.kind != EventKind::task_list_marker;
    if (inline_event) inline_end_ = std::max(inline_end_, e.end);
    else if (e.kind == EventKind::start) inline_end_ = 0;
    switch (e.kind) {
      case EventKind::start:
        start(e);
        break;
      case EventKind::end:
        end(e);
        break;
      case EventKind::text:
        text(e);
        break;
      case EventKind::code:
        inline_code(e);
        break;
      case EventKind::inline_math:
        inline_math(e);
        break;
      case EventKind::display_math:
        display_math(e);
        break;
      case EventKind::html:
        html_fragment(e.text, e.start, e.end);
        break;
      case EventKind::inline_html:
        inline_html(e);
        break;
      case EventKind::footnote_reference: {
        b_.images_only = false;
        RunStyle s = b_.style;
        s.reference = 1;
        s.baseline_shift = 1;
        s.color = layout::token_color(layout::TextToken::Link);
        // The shown text is not a byte-for-byte copy of its source, hence false. Widening the span
        // makes it cover the whole reference up to its end.
        b_.inline_text.push_text(e.text, s, e.start, false);
        b_.inline_text.widen_last_span(e.end);
        break;
      }
      case EventKind::soft_break:
        // In every mode but 3 a line break in the source is a line break on the page. Mode 3 joins
        // the lines: "foo" and "bar" become "foo bar", but no space is added if the character on
        // either side is CJK.
        if (opt().paragraph_mode != 3) {
          hard_break(e);
        } else {
          const char32_t a = last_char(b_.inline_text.text);
          char32_t c = 0;
          // The right-hand character is read from the source, skipping blanks, because the next
          // event has not been handled yet. If the text ends first it stays 0, which counts as not
          // CJK.
          for (size_t i = e.end; i < text_.size();) {
            size_t len = 1;
            const char32_t ch = layout::utf8::decode(text_, i, &len);
            if (!syntax::is_unicode_space(ch)) {
              c = ch;
              break;
            }
            i += len;
          }
          if (!(is_cjk(a) || is_cjk(c))) b_.inline_text.push_text(" ", derived(), e.start, false);
        }
        break;
      case EventKind::hard_break:
        hard_break(e);
        break;
      case EventKind::rule:
        rule(e);
        break;
      case EventKind::task_list_marker:
        // The state belongs to the innermost container, so a marker met when that is not an item
        // is ignored.
        if (!b_.containers.empty() && b_.containers.back().is_item()) {
          ContainerFrame& item = b_.containers.back();
          item.task_state = e.flag ? 1 : 0;
          // The stored offset points at the bracket itself, even if the event starts before it.
          const size_t bracket = src(e.start, e.end).find('[');
          item.task_offset = e.start + (bracket == std::string_view::npos ? 0 : bracket);
          // text() compares this with the start of the next text event to recognise the blank
          // right after the box.
          b_.task_marker_end = e.end;
        }
        break;
    }
  }

  // Gives the nesting counter of an inline mark, or null for other tags. start() and end() use the
  // null to tell marks from blocks, images and the rest.
  uint8_t* counter(Tag tag) { return mark_counter(b_.inline_state, tag); }

  // A block whose last inline node hides its closing source (a link's "](url)", an emphasis
  // marker) ends with a caret stop after it: the block's end lies outside the node, so the
  // caret put at the end of the block (Ctrl+End, End) types after the link, not into its label.
  void stop_after_inline() {
    const auto& spans = b_.inline_text.spans;
    if (spans.empty()) return;
    // Takes the largest end over all spans. For "[a](b)" at offset 0 the label's span ends at 2
    // while the link's events reach 6, so a stop is added at 6.
    uint64_t reached = 0;
    for (const OffsetSpan& s : spans) reached = std::max(reached, s.source_end);
    if (inline_end_ > reached) b_.push_caret_stop(inline_end_);
  }

  void start(const WindowEvent& e) {
    if (uint8_t* c = counter(e.tag)) {
      // The counter is one byte wide and stops at 255 rather than wrapping to 0, which would
      // switch the mark off while it is open.
      if (*c < 255) ++*c;
      return;
    }
    switch (e.tag) {
      case Tag::paragraph:
        b_.begin_paragraph();
        // A paragraph without source has no text to hold the caret, so it gets a stop of its own.
        if (e.start >= e.end) b_.push_caret_stop(e.start);
        break;
      case Tag::heading: {
        b_.begin_heading(e.level);
        // Looks for a heading with no title, using its first line without the line ending. For "##
        // " at offset 0 nothing but marks and blanks is found and the stop goes to 3, where the
        // title will be typed.
        std::string_view line = src(e.start, e.end);
        const size_t nl = line.find('\n');
        if (nl != std::string_view::npos) line = line.substr(0, nl);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of("# \t") == std::string_view::npos) b_.push_caret_stop(e.start + line.size());
        break;
      }
      case Tag::block_quote:
        quote(e);
        break;
      case Tag::code_block:
        code_block(e);
        break;
      case Tag::table: {
        // The table draws its events from this same walk, so those it takes do not come back to
        // step(). The second callback lets it mark an image's source as consumed, as image() does
        // here.
        TableEvents events{[this] { return walk_.next(); },
                           [this](uint64_t from, uint64_t until) { walk_.image = {true, from, until}; }};
        push_pipe_table(b_, e, events, in_);
        break;
      }
      case Tag::html_block:
        html_block(e);
        break;
      case Tag::list: {
        // In an item, the text before a nested list must be laid out before the list's first item.
        b_.flush_text();
        ContainerFrame f;
        f.kind = ContainerFrame::Kind::List;
        f.ordered = e.flag;
        f.next_number = e.number;
        // Read before the frame is pushed, so the list does not count itself and an outermost list
        // has depth 0.
        f.depth = b_.list_depth();
        // A negative margin would pull the block upwards; an outermost list starts from zero
        // instead. Nested lists keep the value.
        if (f.depth == 0 && b_.pending_margin < 0) b_.pending_margin = 0;
        b_.push_container(f);
        break;
      }
      case Tag::item:
        item(e);
        break;
      case Tag::footnote_definition:
        footnote(e);
        break;
      case Tag::image:
        image(e);
        break;
      default:
        break;
    }
  }

  void end(const WindowEvent& e) {
    if (uint8_t* c = counter(e.tag)) {
      if (*c > 0) --*c;
      return;
    }
    switch (e.tag) {
      case Tag::paragraph: {
        // A paragraph holding pictures and blanks alone becomes block images, provided the
        // document has a folder. Without a folder the inline form stays.
        if (b_.images_only && !b_.pending_images.empty() && opt().document_folder) {
          // image() has already put each picture into the inline text; that draft is dropped here,
          // or the pictures would appear twice.
          b_.inline_text = InlineText{};
          for (const ImageCandidate& c : b_.pending_images)
            b_.push_image(c.destination, c.alt, c.width, c.align, c.start, c.end);
        } else {
          stop_after_inline();
          b_.flush_text();
          // A remote picture inside the sentence keeps its label there; under the paragraph it
          // gets the notice a picture of its own line has: why it is not shown, and its buttons.
          // As for a block picture, a document with no folder (never saved) shows labels only.
          for (const ImageCandidate& c : b_.pending_images) {
            const auto source = images::resolve_image_source(c.destination, opt().document_folder);
            if (opt().document_folder && source && source->is_remote() && !opt().allow_remote_images)
              b_.push_image(c.destination, c.alt.empty() ? c.destination : c.alt, kova::WidthSpec{}, std::nullopt,
                            c.start, c.end);
          }
        }
        // Needed on both paths, or the next paragraph would draw these pictures again.
        b_.pending_images.clear();
        // Paragraphs in a list item ask for no margin of their own; item ends add their own small
        // gap.
        const bool in_item = !b_.containers.empty() && b_.containers.back().is_item();
        b_.request_margin(in_item ? 0.0f : b_.em());
        break;
      }
      case Tag::heading:
        stop_after_inline();
        b_.end_heading(e.level);
        break;
      case Tag::block_quote:
        b_.end_quote();
        break;
      case Tag::html_block:
        b_.flush_text();
        // Ends the raw mode begun in html_block() for blocks that are passed through piece by
        // piece.
        b_.raw_html_mode = false;
        b_.request_margin(b_.em());
        break;
      case Tag::list: {
        b_.flush_text();
        if (!b_.containers.empty()) b_.containers.pop_back();
        // The list's own frame is gone by now, so this asks what surrounds it: a nested list adds
        // no block margin, an outer one does.
        if (!b_.innermost_item()) b_.request_margin(b_.em());
        break;
      }
      case Tag::item:
        // Serves items whose text comes without a paragraph around it. Both calls must precede the
        // pop, since the text belongs to this item's frame and left edge.
        stop_after_inline();
        b_.flush_text();
        if (!b_.containers.empty()) {
          // Undoes any extra shift recorded in the frame, which has to be read before the pop. The
          // 28 units that item() added are taken off separately below.
          b_.left -= b_.containers.back().marker_shift;
          b_.containers.pop_back();
        }
        b_.left -= 28.0f * b_.k();
        b_.y += 4.0f * z();
        break;
      case Tag::footnote_definition:
        b_.flush_text();
        if (!b_.containers.empty()) {
          const ContainerFrame f = b_.containers.back();
          b_.containers.pop_back();
          if (f.kind == ContainerFrame::Kind::Footnote) {
            b_.left -= f.indent;
            // The note is set beside its label, so a note shorter than the label must still clear
            // the label's lower edge.
            b_.y = std::max(b_.y, f.bottom);
          }
        }
        // Restores the normal size and line height, which footnote() set to 0.9 of it.
        b_.font_size = b_.em();
        b_.line_height = b_.em() * opt().line_height;
        break;
      default:
        break;
    }
  }

  void text(const WindowEvent& e) {
    // An event with no text and no source is just a place for the caret.
    if (e.text.empty() && e.start >= e.end) {
      b_.push_caret_stop(e.start);
      return;
    }
    // Blanks between pictures do not count as content, so "![a](b) ![c](d)" can still become two
    // block images.
    if (!syntax::is_blank(e.text)) b_.images_only = false;
    // Tells whether shown bytes and source bytes match one to one. For "&amp;" the source has five
    // bytes and the text one, so positions inside it cannot be mapped directly.
    const bool verbatim = e.text.size() == e.end - e.start && src(e.start, e.end) == e.text;
    RunStyle s = derived();
    // Source that is revealed for editing is drawn muted, overriding the colour of the marks
    // around it.
    if (std::any_of(in_.revealed_ranges.begin(), in_.revealed_ranges.end(),
                    [&](const auto& r) { return table_cells::inside(e.start, e.end, r); }))
      s.color = layout::token_color(layout::TextToken::MutedForeground);
    // The exchange clears the remembered end whether or not it matches, so no later text event can
    // be mistaken for the one after the box.
    const bool after_task_box = std::exchange(b_.task_marker_end, std::nullopt) == e.start;
    if (after_task_box && verbatim && e.text.size() > 1 && (e.text[0] == ' ' || e.text[0] == '\t')) {
      // In "- [ ] buy" the marker ends at 5 and the text " buy" starts there. The blank is pushed
      // without a source position and "buy" is mapped from 6, so the caret does not stop between
      // the box and its blank.
      b_.inline_text.push_unmapped(e.text.substr(0, 1), s);
      b_.inline_text.push_text(std::string_view(e.text).substr(1), s, e.start + 1, true);
      b_.inline_text.widen_last_span(e.end);
      return;
    }
    b_.inline_text.push_text(e.text, s, e.start, verbatim);
    b_.inline_text.widen_last_span(e.end);
  }

  void inline_code(const WindowEvent& e) {
    b_.images_only = false;
    const std::string_view source = src(e.start, e.end);
    if (!opt().inline_code_rendering) {
      // With rendering off, the whole source is shown, backticks included, in the surrounding
      // style.
      b_.inline_text.push_text(source, derived(), e.start, true);
    } else {
      // Finds where the content starts behind the backticks: for "`x`" at 10 it is found at 1, so
      // the text maps from 11. Content that differs from its source, such as a line break turned
      // into a space, is not found and is mapped as a whole from the event's start.
      const size_t found = source.find(e.text);
      RunStyle s = derived();
      s.monospace = 1;
      s.code = 1;
      s.color = layout::token_color(layout::TextToken::AccentStrong);
      b_.inline_text.push_text(e.text, s, e.start + (found == std::string_view::npos ? 0 : found),
                               found != std::string_view::npos);
    }
    b_.inline_text.widen_last_span(e.end);
  }

  void inline_math(const WindowEvent& e) {
    b_.images_only = false;
    // A formula being edited is drawn by the draft and ends the work here; the code below handles
    // the others.
    if (b_.inline_text.push_formula_draft(e.start, e.end, b_.font_size, col(), opt())) return;
    const std::string_view source = src(e.start, e.end);
    // The opening delimiter is two bytes for "\(" and otherwise one, so the formula's text maps
    // from just after it.
    const uint64_t d = source.substr(0, 2) == "\\(" ? 2 : 1;
    const EmbedLookup r = opt().lookup_embed({0, false}, e.text);
    // Until a usable picture is ready the formula's source stands in for it, in the caution colour
    // after a failure and in the accent colour while waiting. A ready result without height is
    // treated the same way.
    if (r.state != EmbedLookup::State::Ready || r.height <= 0) {
      RunStyle s = b_.style;
      s.italic = 1;
      s.monospace = 1;
      s.color = layout::token_color(r.state == EmbedLookup::State::Failed ? layout::TextToken::CalloutCaution
                                                                      : layout::TextToken::Accent);
      b_.inline_text.push_text(e.text, s, e.start + d, true);
    } else {
      // Tall formulas are shrunk to 1.3 line heights: with a line height of 24 the limit is 31.2,
      // so a height of 62.4 is scaled by 0.5. Lower ones keep their size.
      const float limit = 1.3f * b_.line_height;
      b_.inline_text.push_object(embed_object(r, r.height > limit ? limit / r.height : 1.0f), derived(), e.start + d);
    }
    b_.inline_text.widen_last_span(e.end);
  }

  void inline_html(const WindowEvent& e) {
    // Tried in order: a comment, a comment span that may cover several events, then an ordinary
    // tag. Either kind of comment becomes a chip and does not reach the tag handling.
    if (auto comment = comments::parse_comment_block(e.text)) {
      b_.images_only = false;
      b_.inline_text.push_comment_chip(*comment, e.start, e.end, b_.font_size, opt(), b_.window);
      return;
    }
    if (auto span = comments::parse_span_atom(text_, e.start)) {
      b_.images_only = false;
      b_.inline_text.push_comment_chip(span->text, span->start, span->end, b_.font_size, opt(), b_.window);
      // The chip already shows this text, so the events within the span are skipped. The loop
      // stops at a start or end event even inside the span, so that mark counters and frames do
      // not lose one half of a pair.
      while (const WindowEvent* n = walk_.peek()) {
        if (n->kind == EventKind::start || n->kind == EventKind::end || n->start < span->start ||
            n->end > span->end)
          break;
        walk_.next();
      }
      return;
    }
    // The result selects the drawing: 0 is a line break, 2 shows the tag itself as monospace
    // source, and other values add nothing here.
    switch (b_.inline_state.apply_tag(e.text)) {
      case 0:
        b_.images_only = false;
        b_.push_caret_stop(e.start);
        b_.flush_line();
        b_.push_caret_stop(e.end);
        break;
      case 2: {
        b_.images_only = false;
        RunStyle s = RunStyle::with_token(2);
        s.monospace = 1;
        b_.inline_text.push_text(e.text, s, e.start, e.text.size() == e.end - e.start);
        break;
      }
      default:
        break;
    }
  }

  void hard_break(const WindowEvent& e) {
    b_.images_only = false;
    // One stop goes on each side of the break: the first ends the finished line and the second
    // opens the new one. The flush must stay between them.
    b_.push_caret_stop(e.start);
    b_.flush_line();
    b_.push_caret_stop(e.end);
  }

  void image(const WindowEvent& e) {
    // The search needs the ranges in sorted order and matches a start and end pair exactly; an
    // image merely lying inside such a range is not matched.
    const bool as_text = std::binary_search(in_.source_shown_ranges.begin(), in_.source_shown_ranges.end(),
                                            std::make_pair(e.start, e.end));
    // Reads on through the walk, so the events it takes are gone from the main loop. The end it
    // returns can lie past the image's own end when an attribute block follows.
    const ImageSpan read =
        table_inline::read_image(text_, [&] { return walk_.next(); }, e.destination, e.title, e.start, e.end);
    // The attribute block after the image belongs to it: its events are dropped.
    if (read.end > e.end) walk_.image = {true, e.start, read.end};
    const ImageProperties& img = read.properties;
    RunStyle s = RunStyle::with_token(3);
    const std::string& alt = img.alt.empty() ? img.src : img.alt;
    if (as_text) {
      // An image listed for showing as source gets a text label and is not recorded as a
      // candidate, so it cannot become a block image.
      b_.inline_text.push_text(page_text(opt(), "render.imageLabel", {{"alt", alt}}), s, e.start, false);
      b_.inline_text.widen_last_span(read.end);
    } else {
      // Drawn at its size in the running text; a picture that cannot be drawn keeps its label,
      // with its failure. A paragraph of pictures alone still becomes block images at its end.
      inline_object::Image atom{img.src, alt, std::nullopt, image_properties::parse_width(img.width)};
      b_.inline_text.push_inline_atom(atom, e.start, read.end, s, opt(), b_.window);
    }
    if (!as_text) {
      std::optional<std::string> align;
      if (!img.align.empty()) align = img.align;
      // Keeps the plain alt text, without the fallback to the source path used for the label. The
      // paragraph's end decides what becomes of the candidate.
      b_.pending_images.push_back({img.src, img.alt, align, width_spec(img.width), e.start, read.end});
    }
  }

  void quote(const WindowEvent& e) {
    const bool callout = e.alert != markdown_parser::AlertKind::none;
    // The alert's number less one indexes the titles and, added to 22, gives the colour. An alert
    // numbered 2 has kind 1, the "tip" title and colour 23, so the enum, the titles and the
    // colours must keep one order.
    const uint8_t kind = callout ? static_cast<uint8_t>(static_cast<uint8_t>(e.alert) - 1) : 0;
    const uint8_t color = callout ? static_cast<uint8_t>(22 + kind) : 255;
    // Records the outer edges, so it must run before the left and right edges are moved below.
    push_quote_frame(color);
    b_.left += callout ? 12.0f * z() : 16.0f * z();
    if (callout) {
      static const char* const kTitles[] = {"render.callout.note", "render.callout.tip", "render.callout.important",
                                            "render.callout.warning", "render.callout.caution"};
      RunStyle title = RunStyle::with_token(color);
      title.bold = 1;
      SharedLayout t = b_.layout_run(page_text(opt(), kTitles[kind]), title, 14.0f * z(), z() * std::max(14.0f * opt().line_height, 24.0f),
                                     b_.right);
      const float h = static_cast<float>(std::max<size_t>(t->lines.size(), 1)) * t->line_height;
      // Centres the icon of 16 on the title's height: for a title of 24, all at zoom 1, it sits 4
      // below the title's top.
      b_.nodes.emplace_back(CalloutIcon{kind, b_.left, b_.y + (h - 16.0f * z()) / 2.0f, 16.0f * z(),
                                        28.0f * z() + t->outer_width, e.start, color});
      b_.nodes.emplace_back(TextBox{b_.left + 22.0f * z(), b_.y, t, {}});
      b_.y += 18.0f * z() + h;
      b_.right -= 16.0f * z();
    }
    // The frame has its own padding, so the first block inside starts without a margin.
    b_.pending_margin = 0;
    b_.reset_style();
  }

  void item(const WindowEvent& e) {
    b_.flush_text();
    ContainerFrame f;
    // Searches outwards for the nearest list, because that frame holds the running number. A list
    // starting at 3 numbers its items 3, 4 and 5; unordered lists leave the number alone.
    for (size_t i = b_.containers.size(); i-- > 0;) {
      ContainerFrame& list = b_.containers[i];
      if (list.kind != ContainerFrame::Kind::List) continue;
      f.kind = list.ordered ? ContainerFrame::Kind::OrderedItem : ContainerFrame::Kind::UnorderedItem;
      f.number = list.next_number;
      f.depth = list.depth;
      if (list.ordered) ++list.next_number;
      break;
    }
    // Means no task box. A task marker inside the item changes it to 0 or 1.
    f.task_state = 2;
    f.marker_pending = true;
    b_.left += 28.0f * b_.k();
    f.content_left = b_.left;
    b_.push_container(f);
    std::string_view item_text = src(e.start, e.end);
    while (!item_text.empty() && (item_text.back() == '\n' || item_text.back() == '\r')) item_text.remove_suffix(1);
    // Peeks instead of taking the event, since an item's end must still reach end() to restore the
    // edge.
    const WindowEvent* n = walk_.peek();
    // Empty means that the item ends at once or that its source is nothing but the marker. A lone
    // "-" at offset 0 gets its stop at 1, where the text will go.
    const bool empty_item = (n && n->is_end(Tag::item)) || commands::list_marker_end(item_text) == item_text.size();
    if (empty_item) b_.push_caret_stop(e.start + item_text.size());
  }

  void footnote(const WindowEvent& e) {
    b_.flush_text();
    b_.settle_margin(0.5f * b_.em());
    const float w = col();
    b_.nodes.emplace_back(StyledRect{{b_.left, b_.y, w, 1.0f}, 0, ColorRef{}, ColorRef::role(0)});
    b_.y += 10.0f * z();
    RunStyle s = RunStyle::with_token(3);
    s.bold = 1;
    SharedLayout label = b_.layout_run(e.text, s, 0.75f * b_.em(), 0.9f * b_.em() * opt().line_height,
                                       std::max(24.0f * z(), 0.2f * b_.right));
    const float lh = static_cast<float>(std::max<size_t>(label->lines.size(), 1)) * label->line_height;
    // The box is at least 24 wide and otherwise leaves 4 on each side of the label.
    const float bw = std::max(24.0f * z(), label->outer_width + 8.0f * z());
    b_.nodes.emplace_back(StyledRect{{b_.left, b_.y, bw, lh}, 4.0f * z(), ColorRef::role(0), ColorRef::role(8)});
    // The label is no caret stop: the caret beside it stands where the note is typed.
    b_.nodes.emplace_back(TextBox{b_.left + 4.0f * z(), b_.y, label, {}});
    std::string target = "#fnref-";
    for (char c : e.text) {
      // A percent sign in the name is encoded so that it is not read as the start of an escape:
      // "a%b" gives "#fnref-a%25b".
      if (c == '%') target += "%25";
      else target += c;
    }
    b_.nodes.emplace_back(LinkArea{{b_.left, b_.y, bw, lh}, e.start, std::move(target)});
    ContainerFrame f;
    f.kind = ContainerFrame::Kind::Footnote;
    f.indent = bw + 10.0f * z();
    // The y position is not moved past the label, so the note starts level with it; end() uses
    // this value to clear the label afterwards.
    f.bottom = b_.y + lh;
    b_.push_container(f);
    b_.left += f.indent;
    b_.font_size = 0.9f * b_.em();
    b_.line_height = 0.9f * b_.em() * opt().line_height;
    // A definition without its note yet: the caret stands after "]:" and its spaces, beside the
    // label, where the note will be typed (as in an empty heading).
    const std::string_view body = src(e.start, e.end);
    const size_t colon = body.find("]:");
    // For "[^1]: " at offset 0 nothing but a blank follows the colon, so the stop goes to 6, the
    // end of the first line.
    if (colon != std::string_view::npos && syntax::is_blank(body.substr(colon + 2))) {
      std::string_view line = body.substr(0, body.find('\n'));
      while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      b_.push_caret_stop(e.start + line.size());
    }
  }

  void rule(const WindowEvent& e) {
    b_.flush_text();
    b_.settle_margin();
    const float w = col();
    // The line is drawn 12 below the top of a band 25 high, and the region covers the whole band,
    // so the rule's source range is tied to more than the thin line.
    b_.nodes.emplace_back(StyledRect{{b_.left, b_.y + 12.0f * z(), w, 1.0f}, 0, ColorRef{}, ColorRef::role(0)});
    b_.nodes.emplace_back(Region{{b_.left, b_.y, w, 25.0f * z()}, e.start, e.end, "rule"});
    b_.y += 25.0f * z();
    b_.request_margin(b_.em());
  }

  void display_math(const WindowEvent& e) {
    b_.flush_text();
    b_.settle_margin();
    // Display delimiters are two bytes long, so this is where the event's text begins in the
    // source.
    const uint64_t s = e.start + 2;
    const float w = col();
    if (syntax::is_blank(e.text)) {
      const std::string placeholder = page_text(opt(), "render.formulaPlaceholder");
      SharedLayout p = layout_label(opt(), b_.window, placeholder, 2, w);
      // The placeholder is centred, and its whole length maps to the blanks between the
      // delimiters, so the caret has a place in an empty formula.
      b_.nodes.emplace_back(TextBox{b_.left + (w - p->outer_width) / 2.0f, b_.y + 8.0f * z(), p,
                                    {{0, placeholder.size(), s, s + e.text.size(), false}}});
      b_.y += static_cast<float>(std::max<size_t>(p->lines.size(), 1)) * p->line_height + 16.0f * z();
    } else {
      const EmbedLookup r = opt().lookup_embed({0, true}, e.text);
      // The formula's source without the blanks around it: where the caret stands and keys go.
      const std::string_view body = ascii::trim(e.text);
      // The trimmed view points into the event's text, so the pointer difference counts the
      // leading blanks. With the text starting at 12 and one blank before the formula, the formula
      // starts at 13.
      const uint64_t src_start = s + static_cast<uint64_t>(body.data() - e.text.data());
      const uint64_t src_end = src_start + body.size();
      if (r.state == EmbedLookup::State::Ready) {
        // Remembers where the formula's nodes begin, so that the overflow handling can take in the
        // ones added since.
        const size_t first = b_.nodes.size();
        const float top = b_.y;
        // A formula wider than the column starts at the left edge; centring it would push its
        // beginning out of view.
        const float x = r.width <= w ? b_.left + (w - r.width) / 2.0f : b_.left;
        b_.nodes.emplace_back(EmbedBox{{x, b_.y + 8.0f * z(), r.width, r.height}, r.render_key, src_start, src_end});
        b_.y += 16.0f * z() + r.height;
        b_.wrap_overflow(first, s, s + e.text.size(), top, w, r.width);
      } else {
        const std::string trimmed(body);
        // With no picture ready, the formula's source is shown in a box, and after a failure the
        // translated message goes below it.
        RunStyle st = RunStyle::with_token(20);
        st.italic = 1;
        st.monospace = 1;
        SharedLayout source = b_.layout_run(trimmed, st, 1.05f * b_.em(), b_.em() * opt().line_height, w - 32.0f);
        const float sh = static_cast<float>(std::max<size_t>(source->lines.size(), 1)) * source->line_height;
        SharedLayout message;
        float eh = 0;
        if (r.state == EmbedLookup::State::Failed) {
          message = layout_label(opt(), b_.window, i18n::session_text(opt().language, r.message), 26,
                                 w - 32.0f);
          eh = static_cast<float>(std::max<size_t>(message->lines.size(), 1)) * message->line_height;
        }
        // Adds 10 above and 10 below the text; the message's height stays 0 when there is none.
        const float box = eh + sh + 20.0f * z();
        b_.nodes.emplace_back(StyledRect{{b_.left, b_.y, w, box}, 8.0f, ColorRef{}, ColorRef::role(2)});
        b_.nodes.emplace_back(TextBox{b_.left + (w - source->outer_width) / 2.0f, b_.y + 10.0f * z(), source,
                                      {{0, trimmed.size(), src_start, src_end, true}}});
        if (message) b_.nodes.emplace_back(TextBox{b_.left + 16.0f, b_.y + 10.0f * z() + sh, message, {}});
        b_.y += box;
      }
    }
    b_.request_margin(b_.em());
  }

  void html_block(const WindowEvent& e) {
    const std::string_view t = src(e.start, e.end);
    const std::string_view tt = ascii::trim(t);
    // Front matter counts at the very start of the document alone, so both the window's offset and
    // the block's offset within it must be 0.
    if (opt().window_start == 0 && e.start == 0 && syntax::front_matter_end(t)) {
      html_fragment(t, e.start, e.end);
      discard_block(e);
      return;
    }
    // Handles a comment that fills the block and runs over several lines in one go, since its
    // events would deliver it in pieces. Seven bytes is the least that holds both "<!--" and "-->"
    // without overlap, which rules out "<!-->".
    if (tt.substr(0, 4) == "<!--" && tt.size() >= 7 && tt.substr(tt.size() - 3) == "-->" &&
        t.find('\n') != std::string_view::npos && ascii::trim_start(t).substr(0, kTocStart.size()) != kTocStart) {
      html_fragment(t, e.start, e.end);
      discard_block(e);
      // The block's end is skipped with it: a one-line comment's chip still ends the block.
      b_.flush_text();
      b_.request_margin(b_.em());
      return;
    }
    // A recognised structure is drawn whole from its source range, so its events are then thrown
    // away.
    if (push_html_structure(b_, e.start, e.end, in_)) {
      discard_block(e);
      return;
    }
    b_.begin_paragraph();
    // Otherwise the block stays open: its HTML events reach html_fragment() one by one through
    // step(), and its end event clears this mode.
    b_.raw_html_mode = true;
  }

  // Takes events up to and including the first end with the same tag, without counting nesting.
  // The block's end() therefore does not run, and the caller must do any closing work itself.
  void discard_block(const WindowEvent& e) {
    while (const WindowEvent* n = walk_.peek()) {
      walk_.next();
      if (n->is_end(e.tag)) break;
    }
  }

  // A piece of a raw HTML block, with the parsed element that starts exactly there.
  void html_fragment(std::string_view piece, uint64_t block_start, uint64_t block_end) {
    const html_table::HtmlBlock* entry = nullptr;
    const auto elements = in_.html_elements;  // in document order
    // Needs the elements ordered by start. An element that starts elsewhere is not used, and the
    // piece then goes on with a null entry.
    const auto it = std::lower_bound(elements.begin(), elements.end(), block_start,
                                     [](const html_table::HtmlBlock& h, uint64_t at) { return h.start < at; });
    if (it != elements.end() && it->start == block_start) entry = &*it;
    push_html_fragment(b_, piece, block_start, block_end, entry);
  }

  // The block's text events become its code; everything else inside it is dropped.
  void code_block(const WindowEvent& e) {
    b_.flush_text();
    std::vector<const WindowEvent*> texts;
    // Events are copied because the walk may return its scratch slot, which a later clipped event
    // overwrites.
    std::vector<WindowEvent> kept;
    uint64_t end = e.end;
    while (const WindowEvent* n = walk_.next()) {
      if (n->is_end(Tag::code_block)) {
        end = std::max(end, n->end);
        break;
      }
      if (n->kind == EventKind::text) kept.push_back(*n);
    }
    // The pointers are taken once the copies are complete; growing the vector would move its
    // elements and leave earlier pointers dangling.
    for (const WindowEvent& t : kept) texts.push_back(&t);
    std::string_view language;
    if (e.flag) {
      // The language is the first word of the info string: "cpp title=x" gives "cpp". A block
      // without the flag has no language.
      language = ascii::trim_start(e.text);
      size_t word = 0;
      while (word < language.size() && !std::isspace(static_cast<unsigned char>(language[word]))) ++word;
      language = language.substr(0, word);
    }
    const GatheredCode code = gather_code(text_, texts, e.flag, e.start, end);
    push_code_block(b_, language, code.code, code.content_start, code.spans, e.start);
  }

  void toc(uint64_t s, uint64_t e) {
    b_.flush_text();
    b_.settle_margin(20.0f * z());
    const float top = b_.y, w = col(), p = 18.0f * z();
    // Rows are collected apart because the card behind them must come first in the node list,
    // while its height is known after the last row.
    std::vector<RenderNode> made;
    RunStyle title_style = RunStyle::with_token(1);
    title_style.bold = 1;
    SharedLayout title = b_.layout_run(page_text(opt(), "render.toc"), title_style, 17.0f * z(), 24.0f * z(), w);
    made.emplace_back(TextBox{b_.left + p, top + 14.0f * z(), title, {}});
    b_.y = top + 14.0f * z() + static_cast<float>(std::max<size_t>(title->lines.size(), 1)) * title->line_height +
           8.0f * z();

    const std::string_view region = src(s, e);
    // The region is parsed again on its own to find its links. Offsets from this parser count from
    // the region's start, so the region's offset is added before they are used as source
    // positions.
    markdown_parser::Parser parser(region, dialect::kEditorOptions);
    markdown_parser::Event ev;
    size_t index = 0;
    std::optional<markdown_parser::Event> link;
    std::string label;
    int depth = 0;
    while (parser.next(ev)) {
      if (ev.is_start(Tag::link)) {
        // Counts open links so that a row is made when the outermost one closes. Text outside
        // links, such as list markers, is ignored.
        if (depth++ == 0) {
          link = ev;
          label.clear();
        }
        continue;
      }
      if (!link) continue;
      if ((ev.kind == EventKind::text || ev.kind == EventKind::code)) label += ev.text;
      if (!ev.is_end(Tag::link) || --depth > 0) continue;
      ++index;
      const uint64_t ls = s + link->start, le = s + ev.end;
      size_t spaces = 0;
      // Goes back to the start of the link's line to count its leading spaces. Four spaces indent
      // the row by 32 at zoom 1 and give it a bullet; a link on an unindented line has none.
      const size_t line_start = region.rfind('\n', link->start == 0 ? 0 : link->start - 1);
      for (size_t i = line_start == std::string_view::npos ? 0 : line_start + 1; i < link->start && region[i] == ' '; ++i)
        ++spaces;
      // Deep nesting stops 100 short of the column's width, so a row keeps some room.
      const float indent = std::min(static_cast<float>(spaces) * 8.0f * z(), std::max(w - 100.0f, 0.0f));
      const std::string row = indent > 0 ? "• " + label : label;
      const float x = b_.left + p + indent;
      SharedLayout row_layout =
          b_.layout_run(row, RunStyle::with_token(3), 17.0f * z(), 24.65f * z(), std::max(b_.right - x - 54.0f, 20.0f));
      const float rh = std::max(
          static_cast<float>(std::max<size_t>(row_layout->lines.size(), 1)) * row_layout->line_height, 26.0f * z());
      // The row may carry a bullet that is not in the source, so it maps as a whole to the link
      // and not byte by byte.
      made.emplace_back(TextBox{x, b_.y, row_layout, {{0, row.size(), ls, le, false}}});
      SharedLayout number =
          b_.layout_run(std::to_string(index), RunStyle::with_token(2), 13.0f * z(), 24.65f * z(), 36.0f * z());
      made.emplace_back(TextBox{b_.right - p - number->outer_width, b_.y, number, {}});
      made.emplace_back(LinkArea{{x, b_.y, b_.right - x - p, rh}, ls, std::string(link->destination)});
      b_.y += rh + 4.0f * z();
      link.reset();
    }
    // No complete link was found, so the card shows a notice instead of rows.
    if (index == 0) {
      SharedLayout empty = b_.layout_run(page_text(opt(), "render.tocEmpty"), RunStyle::with_token(2), 0.9f * b_.em(), b_.line_height,
                                         w - 2.0f * p);
      made.emplace_back(TextBox{b_.left + p, b_.y, empty, {}});
      b_.y += static_cast<float>(std::max<size_t>(empty->lines.size(), 1)) * empty->line_height;
    }
    b_.y += 16.0f * z();
    b_.nodes.emplace_back(StyledRect{{b_.left, top, w, b_.y - top}, 8.0f * z(), ColorRef::role(0), ColorRef::role(3)});
    for (RenderNode& n : made) b_.nodes.push_back(std::move(n));
    b_.nodes.emplace_back(Region{{b_.left, top, w, 30.0f}, s, e, "toc"});
    b_.request_margin(20.0f * z());
    walk_.discard_before(e);
    // The marker may have come from inside an HTML block left open in raw mode, whose end event
    // can be among those just dropped.
    b_.raw_html_mode = false;
  }

  BlockBuilder b_;
  EventWalk walk_;
  const BlockInputs& in_;
  std::string_view text_;
  uint64_t inline_end_ = 0;  // the end of the open block's inline events so far
};

// Each kind of internal fault is reported once per process.
void log_fault_once(const std::string& what) {
  static std::mutex mutex;
  // Allocated once and not freed, so a render still running at process exit cannot touch a
  // destroyed set.
  static auto& seen = *new std::set<std::string>;
  std::lock_guard<std::mutex> lock(mutex);
  // The insert succeeds for the first occurrence of a message only; the lock covers test and print
  // together.
  if (seen.insert(what).second) std::fprintf(stderr, "render: internal error, showing the source: %s\n", what.c_str());
}

}  // namespace

// A render fault anywhere in the walk discards the partly built tree and shows the source lines
// instead. Exceptions of other types pass to the caller.
RenderTree render_blocks(std::string_view text, float width, const RenderOptions& options, RenderWindow& window,
                         const std::vector<WindowEvent>& events, const BlockInputs& inputs) {
  try {
    Walker walker(text, width, options, window, events, inputs);
    return walker.run();
  } catch (const RenderFault& fault) {
    log_fault_once(fault.what);
    return source_lines_tree(text, options, window);
  }
}

// Gathers the inputs from the parsed window, works out which details are closed, and renders its
// events.
RenderTree render_window(const parse::ParsedWindow& window, const Ranges& revealed_ranges,
                         const std::map<uint64_t, bool>& details_states, float width, const RenderOptions& options,
                         RenderWindow& render_window) {
  BlockInputs inputs;
  inputs.revealed_ranges = revealed_ranges;
  for (const dialect::DetailsRecord& d : window.details) {
    // Saved states are keyed by document offset, while the record counts from the window. With a
    // window at 1000 and a record at 40 the key is 1040; the sets filled below stay in window
    // offsets, like the events.
    const auto it = details_states.find(options.window_start + d.start);
    // A saved state wins over the state in the record.
    const bool open = it != details_states.end() ? it->second : d.open;
    if (open) continue;
    // The range covers the body alone, so events outside it, in the same details element, are
    // still walked.
    inputs.hidden_ranges.emplace_back(d.body_start, d.body_end);
    inputs.closed_details.insert(d.start);
  }
  const std::string_view text = window.text ? std::string_view(*window.text) : std::string_view();
  inputs.html_elements = window.html_tables;
  inputs.semantic_tables = window.html_grids;
  inputs.container_prefix = window.container_prefix;
  inputs.source_shown_ranges = window.source_shown_ranges;
  inputs.keep_trailing_margin = window.keep_trailing_margin;
  // The list and the inputs are locals that live until the render returns, which the walker's
  // references need.
  const std::vector<WindowEvent> events = parse::parse_lines(window, parse::parse_block(window, revealed_ranges));
  return render_blocks(text, width, options, render_window, events, inputs);
}

}  // namespace kova::markdown_render
