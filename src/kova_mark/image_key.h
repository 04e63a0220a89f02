// The key of an image in the image store and in the editors' resource records.
//
//   ImageSource a("/notes/./img/a.png"), b("/notes/img//a.png");   // a == b
//
// images::resolve_image_source makes them from what a document writes.
#pragma once

#include <cstddef>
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
  // Component by component, consistent with ==.
  bool operator<(const ImageSource& other) const;
  // Byte length of the text as written.
  size_t size() const { return text_.size(); }
  size_t hash() const;

  // The components keys compare by: a leading "/", then the parts without empty and "." ones.
  std::vector<std::string_view> components() const;

 private:
  std::string text_;
};

struct ImageSourceHash {
  size_t operator()(const ImageSource& s) const { return s.hash(); }
};

}  // namespace kova
