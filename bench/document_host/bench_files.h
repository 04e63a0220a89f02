// Large files and the index wait shared by the host benchmarks.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "document_host/session_window.h"

namespace kova::bench {

// The file size a benchmark's environment variable names in MiB, else `fallback_mb`.
inline uint64_t env_megabytes(const char* variable, uint64_t fallback_mb) {
  const char* mb = std::getenv(variable);
  return (mb ? std::strtoull(mb, nullptr, 10) : fallback_mb) << 20;
}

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

// Paragraphs of `sentences` sentences, a section heading every 20. Large files use prose-sized
// paragraphs with a reference link: the structure store holds about 600 bytes per block and has a
// fixed cap of 255 MiB, which 50 MB of one-line paragraphs would overflow.
inline std::filesystem::path write_prose(const std::string& name, uint64_t bytes, int sentences = 1) {
  auto path = write_paragraphs(name, bytes, [&](uint64_t i) {
    std::string para = (i % 20 == 0 ? "## Section " + std::to_string(i) + "\n\n" : std::string()) + "Paragraph " +
                       std::to_string(i);
    for (int k = 0; k < sentences; ++k)
      para += k % 2 ? " has [docs][ref] and `code` in it." : " with some words, a [link](https://example.com) and *emphasis*.";
    return para + "\n\n";
  });
  if (sentences > 1) std::ofstream(path, std::ios::binary | std::ios::app) << "[ref]: https://example.com/docs\n";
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
