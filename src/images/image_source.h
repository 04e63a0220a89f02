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

#include <optional>
#include <string>
#include <string_view>

#include "kova_mark/image_key.h"

namespace kova {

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
