// The data folder's saved tab layouts: the file read once through its size limit, an unreadable
// one moved aside, and the store the windows save through.
//
//   auto store = comparison::load_layout_store(data_folder, notice);
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "comparison/layout_store.h"
#include "i18n/i18n_message.h"
#include "records/layout.h"

namespace kova::comparison {

inline constexpr const char* kLayoutsFile = "kova-tab-layouts-v1.json";

struct LayoutRead {
  records::LayoutBook book;  // empty when missing or unreadable
  std::optional<LocalizedMessage> error;  // `layout.readFailed` with the inner message
};
// Reads the layouts file through its size limit; a missing file is an empty book without error.
// The open never waits (a FIFO or device in its place), and only a regular file is read.
LayoutRead read_layout_book(const std::filesystem::path& file);
// The name an unreadable layouts file is moved to: "{file}.unreadable-{UTC time}", with "-2",
// "-3" ... after it when that is taken.
std::filesystem::path unreadable_layouts_name(const std::filesystem::path& file, std::chrono::system_clock::time_point now,
                                              int attempt);
// Moves an unreadable layouts file aside in its folder, never over an existing name; the error
// text when it could not be moved.
std::optional<std::string> move_layouts_aside(const std::filesystem::path& file,
                                              std::chrono::system_clock::time_point now);

// The store of the data folder's layouts file. An unreadable file is moved aside and the store
// starts empty and saves normally; it refuses every save only when the move failed. `notice`
// is what the first window shows ("layout.readFailed" with the error), once.
LayoutStore load_layout_store(const std::filesystem::path& data_folder, std::optional<LocalizedMessage>& notice);

}  // namespace kova::comparison
