// The link under a selection as the link popover reads it, and the edit it hands back. The
// view computes both with the editing commands; the host checks the identity captured with it.
//
//   auto ctx = host.link_at_selection();                    // label, address, existing flag
//   host.apply_link_edit(*ctx, host::LinkEdit{"word", "https://example.org"});
//   host.apply_link_edit(*ctx, std::nullopt);               // removes the link
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace kova::link_edit {

struct LinkSelection {
  bool spans_selection = false;
  uint64_t anchor = 0, head = 0;  // document offsets, read in selection mode only
  std::string text;               // plain label text; empty for a new link
  std::string destination;        // as the parser resolved it, or the href value
  std::string title;
  std::pair<uint64_t, uint64_t> node_range{0, 0};  // the whole link source
  std::pair<uint64_t, uint64_t> text_range{0, 0};  // the label source
  std::map<std::string, std::string> attributes;   // of an HTML <a>, by key
  bool is_link = false;
  bool is_html = false;
  bool reversed = false;
  bool operator==(const LinkSelection&) const = default;
};

}  // namespace kova::link_edit

namespace kova::host {

// Both fields as typed; an empty address is an address too (the link editor refuses it).
struct LinkEdit {
  std::string text;
  std::string address;
};

// What a view reads at its selection for the link popover.
struct SelectionLink {
  link_edit::LinkSelection request;
  std::string label;    // the link's text, or the selected text for a new link
  std::string address;  // as displayed
};

}  // namespace kova::host
