// Large files and the index wait shared by the host benchmarks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "document_host/session_window.h"

namespace kova::bench {

// Writes paragraph(0), paragraph(1), ... to TMPDIR/`name` until the file holds `bytes`.
inline std::filesystem::path write_paragraphs(const std::string& name, uint64_t bytes,
                                              const std::function<std::string(uint64_t)>& paragraph) {
  auto path = std::filesystem::temp_directory_path() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (uint64_t i = 0, n = 0; n < bytes; ++i) {
    const std::string para = paragraph(i);
    out << para;
    n += para.size();
  }
  return path;
}

// Lets the index finish outside the measured loop (each wait gives up after 30 s). Only a wait
// that ran out is tried again: a failed build would start over from nothing.
inline auto wait_for_index(const session_window::SessionContext& ctx, const framework::CancelToken& token,
                           uint64_t revision) {
  auto ready = session_window::locate_target(ctx, token, revision, false, 0);
  const auto waiting = EditWindowError::context(session_window::kIndexNotReady);
  for (int i = 0; i < 40 && !ready && ready.error() == waiting; ++i)
    ready = session_window::locate_target(ctx, token, revision, false, 0);
  return ready;
}

}  // namespace kova::bench
