// Tab layout and window placement records (kova-tab-layouts-v1.json,
// kova-window-placement-v1.json).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "records/api.h"
#include "records/history.h"

namespace kova::records {

// kova-tab-layouts-v1.json is neither parsed nor written beyond this size.
inline constexpr size_t kLayoutBookMaxBytes = 2097152;

// The values index kEditorModes, so they must run from 0 without gaps and in the order of that
// table.
enum class EditorMode : uint8_t { Semantic = 0, Source = 1, Split = 2 };

// All four keys are required on reading, so the 0.5 ratio serves a Pair built in code and never
// replaces a missing key.
struct Pair {
  uint64_t left = 0;
  uint64_t right = 0;
  uint64_t focused = 0;
  float ratio = 0.5f;
  bool operator==(const Pair&) const = default;
};

// One tab group: {"Single":id} or {"Pair":{...}}.
using SavedLayoutItem = std::variant<uint64_t, Pair>;

// Keys that may be missing are path, revision and legacy_line, and they then keep the defaults
// below: a missing revision reads as 0, while a missing session fails.
struct SavedDocument {
  std::optional<std::filesystem::path> path;
  std::string session;
  EditorMode mode = EditorMode::Semantic;
  bool dirty = false;
  uint64_t revision = 0;
  uint64_t byte = 0;
  float fraction = 0;
  DocumentSelection selection;
  std::optional<uint64_t> legacy_line;  // key left out when absent
  bool operator==(const SavedDocument&) const = default;
};

// Document ids become decimal string keys, written in numeric order because the map sorts by id: 9
// comes before 10. Reading does not compare the ids in items or active with the keys of documents.
struct SavedLayout {
  uint64_t id = 0;
  std::vector<SavedLayoutItem> items;
  std::map<uint64_t, SavedDocument> documents;
  std::optional<uint64_t> active;
  std::optional<std::filesystem::path> folder;
  bool operator==(const SavedLayout&) const = default;
};

// A missing legacy_imported reads as false, yet the key is always written, false included.
struct LayoutBook {
  std::vector<SavedLayout> windows;
  bool legacy_imported = false;
  bool operator==(const LayoutBook&) const = default;
};

struct Point {
  float x = 0;
  float y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  float width = 0;
  float height = 0;
  bool operator==(const Size&) const = default;
};
struct Bounds {
  Point origin;
  Size size;
  bool operator==(const Bounds&) const = default;
};

// display is null or exactly 16 numbers from 0 to 255; a missing key also leaves it empty.
struct WindowPlacement {
  Bounds bounds;
  std::optional<std::array<uint8_t, 16>> display;
  bool maximized = false;
  bool operator==(const WindowPlacement&) const = default;
};

}  // namespace kova::records

KOVA_RECORD_READ_API(kova::records::LayoutBook);
// Records that hold paths, directly or through nested records, are written by the try form, which
// returns a write failure as an Error.
KOVA_RECORD_TRY_WRITE_API(kova::records::LayoutBook);
KOVA_RECORD_READ_API(kova::records::SavedLayout);
KOVA_RECORD_TRY_WRITE_API(kova::records::SavedLayout);
KOVA_RECORD_READ_API(kova::records::SavedDocument);
KOVA_RECORD_TRY_WRITE_API(kova::records::SavedDocument);
KOVA_RECORD_READ_API(kova::records::SavedLayoutItem);
KOVA_RECORD_WRITE_API(kova::records::SavedLayoutItem);
KOVA_RECORD_READ_API(kova::records::Pair);
KOVA_RECORD_READ_API(kova::records::EditorMode);
KOVA_RECORD_READ_API(kova::records::WindowPlacement);
KOVA_RECORD_WRITE_API(kova::records::WindowPlacement);
