// Decoded images of documents, shared by every editor view.
#pragma once

namespace kova {

// Created empty at launch and installed application-wide.
class ImageStore {};

}  // namespace kova
