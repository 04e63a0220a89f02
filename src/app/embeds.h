// Rendered formulas and diagrams, shared by every editor view.
#pragma once

namespace kova {

// Created empty at launch and installed application-wide, after ImageStore.
class EmbedStore {};

}  // namespace kova
