// Laid-out boxes of a formula and the primitives that build, copy and free them.
//
//   std::vector<MathBox> row;
//   row.push_back(glyph_box);
//   MathBox h = engine::hpack(std::move(row));      // widths summed, heights maxed
//   MathBox copy = engine::clone_box_tree(h);        // no recursion on depth
//
// A box owns its children; a glyph's fallback outline is shared between copies.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dim/dimension.h"
#include "parser/node.h"

namespace kova::mathwright {

// A box's length as stored in the box: the exact value of a `Dimension` in six
// bytes. Values with a 25-bit numerator and a denominator up to 2^21, which is
// nearly every metric a layout makes (font units over units per em, script
// sizes, math units), are held inline; any other value is held whole on the
// heap, so reading it back is always exact.
//
//   BoxLength w = dim::normalise(3, 4);
//   Dimension d = w;                    // 3/4 again
class __attribute__((packed, aligned(2))) BoxLength {
 public:
  BoxLength() : bits_(0), undefined(false) {}
  BoxLength(const Dimension& d) : bits_(0), undefined(false) { store(d); }  // NOLINT: stands in for a Dimension
  BoxLength(const BoxLength& o) : bits_(0), undefined(false) { store(o); }
  BoxLength(BoxLength&& o) noexcept {
    set_raw(o.raw());
    o.set_raw(0);
  }
  BoxLength& operator=(const Dimension& d) {
    release();
    store(d);
    return *this;
  }
  BoxLength& operator=(const BoxLength& o) {
    if (this != &o) {
      release();
      store(o);
    }
    return *this;
  }
  BoxLength& operator=(BoxLength&& o) noexcept {
    if (this != &o) {
      release();
      set_raw(o.raw());
      o.set_raw(0);
    }
    return *this;
  }
  ~BoxLength() { release(); }

  operator Dimension() const {  // NOLINT: reads as the Dimension it stores
    const uint64_t r = raw();
    if (r & 1) return *heap(r);
    Dimension d;
    // The 25-bit numerator, sign-extended from bit 46.
    d.num = static_cast<int64_t>(r << (64 - kNumShift - kNumBits)) >> (64 - kNumBits);
    d.den = static_cast<i128>((r >> 1) & kDenMask) + 1;
    d.undefined = (r >> kUndefinedBit) & 1;
    return d;
  }
  Dimension value() const { return *this; }
  // Zero is always held inline.
  bool is_zero() const { return (raw() & ~(kDenMask << 1)) == 0; }

  friend bool operator==(const BoxLength& a, const BoxLength& b) { return a.value() == b.value(); }
  friend bool operator==(const BoxLength& a, const Dimension& b) { return a.value() == b; }

 private:
  // The six bytes as one number: bit 0 set means bits 1-46 are the address of a
  // heap copy shifted by its alignment; otherwise bits 1-21 hold the
  // denominator less one and bits 22-46 the numerator. Bit 47 is `undefined`.
  static constexpr int kDenBits = 21, kNumShift = 22, kNumBits = 25, kUndefinedBit = 47;
  static constexpr uint64_t kDenMask = (uint64_t{1} << kDenBits) - 1;
  static constexpr int64_t kNumMax = (int64_t{1} << (kNumBits - 1)) - 1, kNumMin = -kNumMax - 1;

  // Read and written as four and two bytes in registers: a six-byte copy through
  // memory would stall every later eight-byte read of it.
  uint64_t raw() const {
    uint32_t low;
    uint16_t high;
    std::memcpy(&low, reinterpret_cast<const unsigned char*>(this), 4);
    std::memcpy(&high, reinterpret_cast<const unsigned char*>(this) + 4, 2);
    return low | uint64_t{high} << 32;
  }
  void set_raw(uint64_t r) {
    const auto low = static_cast<uint32_t>(r);
    const auto high = static_cast<uint16_t>(r >> 32);
    std::memcpy(reinterpret_cast<unsigned char*>(this), &low, 4);
    std::memcpy(reinterpret_cast<unsigned char*>(this) + 4, &high, 2);
  }
  static const Dimension* heap(uint64_t r) {
    return reinterpret_cast<const Dimension*>(static_cast<uintptr_t>((r & ((uint64_t{1} << kUndefinedBit) - 1)) >> 1 << 3));
  }
  // Frees a heap copy; every caller then overwrites or ends the length.
  void release() {
    const uint64_t r = raw();
    if (r & 1) delete heap(r);
  }
  void store(const BoxLength& o) {
    const uint64_t r = o.raw();
    if (r & 1) {
      store_heap(*heap(r));
    } else {
      set_raw(r);
    }
  }
  void store(const Dimension& d) {
    if (d.undefined) {
      set_raw(uint64_t{1} << kUndefinedBit);  // always 0/1
    } else if (d.num >= kNumMin && d.num <= kNumMax && d.den >= 1 && d.den <= static_cast<i128>(kDenMask) + 1) {
      set_raw((static_cast<uint64_t>(static_cast<int64_t>(d.num)) & ((uint64_t{1} << kNumBits) - 1)) << kNumShift |
              static_cast<uint64_t>(d.den - 1) << 1);
    } else {
      store_heap(d);
    }
  }
  void store_heap(const Dimension& d) {
    const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(new Dimension(d)));
    // An 8-byte aligned user-space address below 2^49: 46 bits of it are enough.
    if (address >> 49 != 0) std::abort();
    set_raw(address >> 3 << 1 | 1 | uint64_t{d.undefined} << kUndefinedBit);
  }

  uint64_t bits_ : 47;

 public:
  // Read-only mirror of the stored value's flag, as on a `Dimension`.
  bool undefined : 1;
};
static_assert(sizeof(BoxLength) == 6);

struct MathBox;

// A fallback glyph's outline path, shared by every copy of the box, in one
// pointer: only fallback glyphs have one. Reads as the shared pointer it holds.
class SharedOutline {
 public:
  using Handle = std::shared_ptr<const std::string>;
  SharedOutline() = default;
  SharedOutline(const SharedOutline& o) { set(o.handle()); }
  SharedOutline(SharedOutline&& o) noexcept : held_(std::exchange(o.held_, nullptr)) {}
  SharedOutline& operator=(const SharedOutline& o) {
    if (this != &o) set(o.handle());
    return *this;
  }
  SharedOutline& operator=(SharedOutline&& o) noexcept {
    if (this != &o) {
      delete held_;
      held_ = std::exchange(o.held_, nullptr);
    }
    return *this;
  }
  SharedOutline& operator=(Handle h) {
    set(std::move(h));
    return *this;
  }
  ~SharedOutline() { delete held_; }

  Handle handle() const { return held_ ? *held_ : Handle(); }
  operator Handle() const { return handle(); }  // NOLINT: stands in for the shared pointer
  const std::string* get() const { return held_ ? held_->get() : nullptr; }
  const std::string& operator*() const { return **held_; }
  const std::string* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  long use_count() const { return held_ ? held_->use_count() : 0; }
  friend bool operator==(const SharedOutline& a, const SharedOutline& b) { return a.get() == b.get(); }

 private:
  void set(Handle h) {
    delete held_;
    held_ = h ? new Handle(std::move(h)) : nullptr;
  }
  Handle* held_ = nullptr;
};

// The children of a list box, held apart from the box: most boxes are leaves,
// whose list is a single null pointer. Reads and writes as a vector of boxes.
class BoxList {
 public:
  BoxList() = default;
  BoxList(BoxList&&) noexcept = default;
  BoxList& operator=(BoxList&&) noexcept = default;
  BoxList& operator=(std::vector<MathBox>&& v);
  ~BoxList();

  size_t size() const { return list_ ? list_->size() : 0; }
  bool empty() const { return size() == 0; }
  MathBox& operator[](size_t i) { return (*list_)[i]; }
  const MathBox& operator[](size_t i) const { return (*list_)[i]; }
  const MathBox& at(size_t i) const;
  MathBox& front() { return (*list_)[0]; }
  const MathBox& front() const { return (*list_)[0]; }
  MathBox& back();
  const MathBox& back() const;
  MathBox* begin() { return list_ ? list_->data() : nullptr; }
  MathBox* end();
  const MathBox* begin() const { return list_ ? list_->data() : nullptr; }
  const MathBox* end() const;
  void push_back(MathBox&& b);
  void reserve(size_t n);
  void resize(size_t n);
  // Frees the list's room as well.
  void clear() { list_.reset(); }
  void shrink_to_fit() {}
  // The list itself, taken out of the box.
  std::vector<MathBox> take();

 private:
  std::vector<MathBox>& own();
  std::unique_ptr<std::vector<MathBox>> list_;
};

enum class BoxKind : uint8_t { Empty, Rule, Glyph, HBox, VBox, Kern, Colored, Background, Overlay, Line, Frame };

// Atom class of a laid-out result; 255 is no class.
using MathClass = uint8_t;
inline constexpr MathClass kNoClass = 255;

struct MathBox {
  // The small fields first, so they share one word.
  BoxKind kind = BoxKind::Empty;
  // Colored, Background, Frame
  Rgb colour;
  bool has_colour = false;  // Frame: the colour is optional
  // Glyph
  uint16_t glyph = 0;
  char32_t ch = 0;

  BoxLength width, height, depth, italic, shift;

  // Glyph
  BoxLength scale;
  SharedOutline outline;  // a fallback glyph's path, shared by copies
  // HBox, VBox, Overlay
  BoxList children;
  // Kern
  BoxLength amount;
  // Colored, Background, Frame
  std::unique_ptr<MathBox> child;
  // Frame and Line
  BoxLength thickness;
  // Line
  BoxLength x1, y1, x2, y2;

  MathBox() = default;
  MathBox(MathBox&&) noexcept = default;
  MathBox& operator=(MathBox&& o) noexcept {
    if (this != &o) {
      drop_iterative();
      move_from(std::move(o));
    }
    return *this;
  }
  ~MathBox() { drop_iterative(); }

  bool is_list() const { return kind == BoxKind::HBox || kind == BoxKind::VBox || kind == BoxKind::Overlay; }
  bool has_single_child() const {
    return kind == BoxKind::Colored || kind == BoxKind::Background || kind == BoxKind::Frame;
  }
  bool owns_boxes() const { return (is_list() && !children.empty()) || (has_single_child() && child); }
  // Frees every descendant without recursion; afterwards this box owns no boxes.
  void drop_iterative();
  void take_children(std::vector<MathBox>& stack);
  // Every field but the children.
  MathBox shallow_copy() const;

 private:
  void move_from(MathBox&& o);
};

inline BoxList::~BoxList() = default;
inline BoxList& BoxList::operator=(std::vector<MathBox>&& v) {
  if (v.empty()) {
    list_.reset();
  } else {
    own() = std::move(v);
  }
  return *this;
}
inline const MathBox& BoxList::at(size_t i) const {
  if (i >= size()) throw std::out_of_range("box child index");
  return (*list_)[i];
}
inline MathBox* BoxList::end() { return begin() + size(); }
inline const MathBox* BoxList::end() const { return begin() + size(); }
inline MathBox& BoxList::back() { return list_->back(); }
inline const MathBox& BoxList::back() const { return list_->back(); }
inline void BoxList::push_back(MathBox&& b) { own().push_back(std::move(b)); }
inline void BoxList::reserve(size_t n) { own().reserve(n); }
inline void BoxList::resize(size_t n) {
  if (n == 0) {
    list_.reset();
  } else {
    own().resize(n);
  }
}
inline std::vector<MathBox> BoxList::take() {
  std::vector<MathBox> out;
  if (list_) out = std::move(*list_);
  list_.reset();
  return out;
}
inline std::vector<MathBox>& BoxList::own() {
  if (!list_) list_ = std::make_unique<std::vector<MathBox>>();
  return *list_;
}

// "#1a2b3c": two lower-case hexadecimal digits per channel.
std::string rgb_hex(Rgb c);

struct LayoutResult {
  std::optional<MathBox> box;
  MathClass cls = kNoClass;
};

namespace engine {

MathBox empty_box();
MathBox hpack(std::vector<MathBox> children);
MathBox vpack(std::vector<MathBox> children);
MathBox clone_box_tree(const MathBox& box);
// The tree one box per line, children indented by two spaces:
//   hbox w=0.891 h=0.931 d=0.288
//     glyph U+1D465 #2187 scale=1 w=0.52 h=0.44 d=0.011 i=0.02
std::string debug_print(const MathBox& box);
// max(a, b) of the box model: b only when a compares less than b.
Dimension max_dim(Dimension a, Dimension b);

// Gaps between neighbouring rows: (B - depth(upper)) - height(lower), replaced
// by `replacement` when below `lower_limit`.
std::vector<Dimension> array_row_gaps(const std::vector<MathBox>& rows, Dimension baseline_distance,
                                      Dimension lower_limit, Dimension replacement);
// The same natural gap, raised to `min_gap` when below it.
std::vector<Dimension> substack_row_gaps(const std::vector<MathBox>& rows, Dimension baseline_distance,
                                         Dimension min_gap);

}  // namespace engine
}  // namespace kova::mathwright
