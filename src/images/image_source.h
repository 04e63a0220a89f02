// The key of an image in the image store, from the reference a document writes.
//
//   auto key = images::resolve_image_source("img%20one.png", "/home/a/notes");
//   // "/home/a/notes/img one.png"
//   images::resolve_image_source("HTTPS://Example.COM/a b.png", {});
//   // "https://example.com/a%20b.png" (remote keys are normalised URL text)
//
// The renderer, the object editor, the context menu and the exports all resolve this way,
// so they agree on every image's key. Pure; UI thread or any other.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

// A path value: an absolute local path, or the normalised text of an http or https URL.
// Keys compare and hash component by component, so "a/b", "a//b" and "a/./b" are one key;
// ".." components are kept.
class ImageSource {
 public:
  explicit ImageSource(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }
  bool is_remote() const;
  bool operator==(const ImageSource& other) const;
  size_t hash() const;

 private:
  std::vector<std::string_view> components() const;
  std::string text_;
};

struct ImageSourceHash {
  size_t operator()(const ImageSource& s) const { return s.hash(); }
};

namespace images {

// An http or https address gives its normalised URL; a file address with an empty or
// "localhost" host its local path; data addresses, other schemes and any other text with
// "://" give nothing. Other text is percent-decoded; a relative path is joined to the
// document folder (nothing without one). A reference whose path would hold a NUL byte
// resolves to nothing.
std::optional<ImageSource> resolve_image_source(std::string_view reference,
                                                std::optional<std::string_view> document_folder);

}  // namespace images
}  // namespace kova
