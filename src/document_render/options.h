// The read-only inputs of one render: sizes, lookups (as callables the view fills from
// its image and embed stores), drafts, flags, and the layout cache lent to one
// borrower at a time.
//
//   RenderOptions o;
//   o.zoom = 1.5f;  o.font_size = 16;  o.line_height = 1.6f;  o.width = 720;
//   o.image_lookup = [&](const ImageSource& s) { return store.ready_size(s); };
//   LayoutCacheCell cell(&cache);  o.layout_cache = &cell;
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>
#include <string>
#include <string_view>

#include "i18n/i18n_message.h"
#include "images/image_source.h"
#include "text_layout/layout.h"

namespace kova::markdown_render {

using kova::ImageSource;

struct ImageSize {
  float width = 0;
  float height = 0;
};

// A formula (kind 0, with the display flag) or a diagram asked of the embed store.
struct EmbedKind {
  static constexpr uint8_t kFormula = 0;
  static constexpr uint8_t kMermaid = 1;  // with the default theme
  uint8_t kind = 0;
  bool display = false;
};

struct EmbedLookup {
  enum class State : uint8_t { Pending = 0, Ready = 1, Failed = 2 };
  uint64_t render_key = 0;
  State state = State::Pending;
  float width = 0, height = 0, depth = 0;
  std::string message;
};

// The paragraph layout cache, lent for one paragraph layout at a time.
class LayoutCacheCell {
 public:
  explicit LayoutCacheCell(layout::ParagraphLayoutCache* cache) : cache_(cache) {}
  class Borrow {
   public:
    explicit Borrow(LayoutCacheCell& cell) : cell_(cell) { cell_.borrowed_ = true; }
    ~Borrow() { cell_.borrowed_ = false; }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    layout::ParagraphLayoutCache& cache() { return *cell_.cache_; }

   private:
    LayoutCacheCell& cell_;
  };
  // Nothing while another borrower holds the cache (or there is no cache).
  std::optional<Borrow> try_borrow() {
    if (borrowed_ || !cache_) return std::nullopt;
    return std::optional<Borrow>(std::in_place, *this);
  }
  bool borrowed() const { return borrowed_; }

 private:
  layout::ParagraphLayoutCache* cache_;
  bool borrowed_ = false;
};

struct RenderOptions {
  // Object editor slot.
  bool slot_active = false;
  uint64_t slot_start = 0, slot_end = 0;
  float slot_height = 0;
  // Pictures: ready size, and the status text of one that is not ready.
  std::function<std::optional<ImageSize>(const ImageSource&)> image_lookup;
  std::function<std::optional<LocalizedMessage>(const ImageSource&)> image_status;
  // Remote pictures are neither fetched nor asked for unless this is set.
  bool allow_remote_images = false;
  std::string empty_comment_text;
  // The interface language of the labels and placeholders the page draws itself.
  std::string_view language = "zh-CN";
  std::function<EmbedLookup(EmbedKind, const std::string&)> embed_lookup;
  std::optional<std::string> document_folder;
  // Highlighted lines of a code block kept by the caller (the editor highlights off the UI
  // thread): none shows the block plain for now. Unset, code is highlighted here.
  std::function<std::shared_ptr<const std::vector<std::vector<layout::StyledRun>>>(std::string_view code,
                                                                                  std::string_view language)>
      code_highlights;
  LayoutCacheCell* layout_cache = nullptr;
  uint64_t window_start = 0;
  std::set<uint64_t> code_wrapped;
  std::optional<std::map<uint64_t, bool>> code_expanded;
  uint64_t comment_draft_start = 0, comment_draft_end = 0;
  std::optional<std::string> comment_draft_text;
  uint64_t formula_draft_start = 0, formula_draft_end = 0;
  std::optional<std::string> formula_draft_text;
  float zoom = 1.0f;
  float font_size = 16.0f;
  float line_height = 1.6f;
  float width = 0;
  bool code_line_numbers = false;
  bool inline_code_rendering = true;
  uint8_t paragraph_mode = 2;

  float em() const { return zoom * font_size; }
  EmbedLookup lookup_embed(EmbedKind kind, const std::string& source) const {
    return embed_lookup ? embed_lookup(kind, source) : EmbedLookup{};
  }
};

// What the renderer needs of the UI framework's window.
struct RenderWindow {
  layout::TextSystem& text_system;
  float viewport_width = 1024;
  float viewport_height = 768;
  float pixel_ratio = 1;
};

}  // namespace kova::markdown_render
