// A failure's application catalogue key and its arguments, carried beside the failure's text
// by layers that cannot render it (the file writer, the document session) up to the interface,
// which shows it by the key in the reader's language. The text stays for records and logs.
//
//   CatalogueRef{"document.replaceFailed", {{"reason", "Permission denied (os error 13)"}}};
//   CatalogueRef{"document.tempWriteFailed", {{"reason", {}, "session.modifiedExternally"}}};
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kova {

struct CatalogueRef {
  struct Arg {
    std::string_view name;  // a literal
    std::string text;       // as written: a system's text, a path, a lower layer's own words
    std::string_view key;   // set instead of `text`: the application key (a literal) it is the text of

    bool operator==(const Arg&) const = default;
  };

  std::string_view key;  // a literal; empty when the failure has no key of its own
  std::vector<Arg> args;

  bool empty() const { return key.empty(); }
  bool operator==(const CatalogueRef&) const = default;
};

}  // namespace kova
