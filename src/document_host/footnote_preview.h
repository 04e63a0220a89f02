// The text a footnote preview shows: the definition's text, read from the session at one
// revision through the structure index, and the preview entity a view's hover card holds.
//
//   auto text = link_open::footnote_preview_text(ctx, revision, "1", token);  // "脚注 1 · 点击查看" when empty
//   auto preview = std::make_shared<host::FootnotePreview>(host::FootnotePreview::placeholder("1"));
//   host.on_view_event(view, ev::DeferredViewRequest{identity, "1", preview});
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "document_host/session_calls.h"
#include "document_host/workspace_queries.h"

namespace kova::link_open {

inline constexpr uint64_t kFootnoteReadLimit = 8192;

// The card's text; none when `token` was set or the document left `revision` meanwhile; the
// placeholder text when the footnote has no definition or a blank one. Blocks: background only.
host::EditResult<std::optional<std::string>> footnote_preview_text(const session_calls::SessionContext& ctx,
                                                                  uint64_t revision, const std::string& label,
                                                                  const host::Token& token);
std::string empty_footnote_text(const std::string& label);

}  // namespace kova::link_open

namespace kova::footnote_preview {

// The first definition of `label` in `text` (parsed with footnotes): its source after "]:",
// leading white space removed, lines joined by "\n"; none when the text defines no such label.
std::optional<std::string> find_definition(std::string_view text, std::string_view label);

}  // namespace kova::footnote_preview

namespace kova::host {

// What a footnote reference's hover card shows. It carries the cancel token of its own lookup:
// the host stops the previous preview's lookup when a new one starts.
class FootnotePreview {
 public:
  explicit FootnotePreview(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }
  const Token& token() const { return token_; }
  // Stores the text and tells the card to re-render.
  void set_text(std::string text) {
    text_ = std::move(text);
    if (changed) changed();
  }
  std::function<void()> changed;

 private:
  std::string text_;
  Token token_ = new_token();
};

}  // namespace kova::host
