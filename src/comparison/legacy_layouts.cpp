/*
 * Turns the earlier generation's workspace records into SavedLayout values. For each distinct
 * record import_tabs builds the documents and fills by_tab_id; import_items must follow, since it
 * needs that map to turn textual tab ids into document keys, and normalize then settles duplicates
 * and pairs. Missing or mistyped fields mostly fall back to defaults and an unreadable draft only
 * leaves a warning, whereas a failure to read the config, the records or a setting ends the import
 * with its error text.
 */
#include "comparison/legacy_layouts.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "common/white_space.h"
#include "document_session/legacy_records.h"
#include "records/digest.h"

namespace kova::comparison_legacy {

namespace {

namespace fs = std::filesystem;
namespace lr = legacy_records;
using Json = lr::Json;
using records::EditorMode;
using records::SavedDocument;
using records::SavedLayout;

// Gives nullptr for a non-object too, so lookups can run on unchecked JSON. A member that is
// present but null yields a pointer to that null.
const Json* legacy_member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Negative numbers, fractions and other types all give nullopt, as does an absent value.
std::optional<uint64_t> legacy_unsigned(const Json* value) {
  if (!value || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  const int64_t v = value->get<int64_t>();
  if (v < 0) return std::nullopt;
  return static_cast<uint64_t>(v);
}

std::string legacy_text(const Json* value) {
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// A missing or unknown name means Semantic.
EditorMode legacy_mode(const Json* value) {
  const std::string mode = legacy_text(value);
  if (mode == "split") return EditorMode::Split;
  if (mode == "source") return EditorMode::Source;
  return EditorMode::Semantic;
}

// The key the earlier generation filed reading positions under.
std::string reading_key(std::string_view native) {
  // For example, " C:\Docs\Note.MD " becomes "c:/docs/note.md".
  std::string key(white_space::trim(native));
  std::replace(key.begin(), key.end(), '\\', '/');
  while (!key.empty() && key.back() == '/') key.pop_back();
  // The cast is needed because tolower is undefined for negative values, which non-ASCII bytes can
  // have as plain char.
  for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

std::optional<uint64_t> reading_line(const Json& positions, const Json& tab) {
  const Json* native = legacy_member(tab, "nativePath");
  if (!native || !native->is_string() || !positions.is_object()) return std::nullopt;
  const Json* position = legacy_member(positions, reading_key(native->get_ref<const std::string&>()).c_str());
  if (!position) return std::nullopt;
  const Json* anchor = nullptr;
  // The first anchor that is present and not null wins. Resetting the pointer after each pass
  // keeps a null under the last name from passing as found.
  for (const char* name : {"anchor", "semanticAnchor", "sourceAnchor"}) {
    anchor = legacy_member(*position, name);
    if (anchor && !anchor->is_null()) break;
    anchor = nullptr;
  }
  if (!anchor) return std::nullopt;
  auto line = legacy_unsigned(legacy_member(*anchor, "sourceLine"));
  if (!line || *line < 2) return std::nullopt;
  return line;
}

// Depends on the record key alone, so a repeated import yields the same id and
// finish_legacy_import can drop it as already stored. Sixteen hex digits fill exactly 64 bits.
uint64_t layout_id(const std::string& record_key) {
  return std::stoull(records::sha256_hex(record_key).substr(0, 16), nullptr, 16);
}

struct RecordImport {
  SavedLayout layout;
  std::map<std::string, uint64_t> by_tab_id;
};

void import_tabs(const fs::path& data_folder, const lr::LegacyWorkspaceRecord& record, EditorMode default_mode,
                 const Json& positions, std::optional<std::string>& warning, RecordImport& out) {
  const Json& tabs = record.value.at("tabs");  // an array: the reader checked it
  for (size_t i = 0; i < tabs.size(); ++i) {
    const Json& tab = tabs[i];
    std::optional<lr::LegacyDraft> draft;
    // An unreadable draft does not stop the import: the first message becomes the warning and the
    // tab goes on as one without a draft.
    if (auto found = lr::tab_draft(data_folder, record.key, i, tab); !found) {
      if (!warning) warning = found.message();
    } else {
      draft = std::move(*found);
    }
    const Json* native_value = legacy_member(tab, "nativePath");
    const auto native = native_value ? lr::native_path(*native_value) : std::nullopt;
    bool handled = false;
    if (draft) {
      std::error_code ec;
      // symlink_status does not follow links, so even a dangling link at the record path counts as
      // handled.
      handled = fs::exists(fs::symlink_status(lr::record_path(*draft), ec));
      // An untitled draft already restored or discarded leaves nothing to bring back.
      if (handled && !native) continue;
    }
    const Json* id = legacy_member(tab, "id");
    const std::string tab_id = id && id->is_string() ? id->get<std::string>() : "tab-" + std::to_string(i);

    SavedDocument doc;
    doc.path = native;
    doc.session = draft ? draft->folder_name : lr::staging_name(record.key + ":" + tab_id);
    const std::string kind = legacy_text(legacy_member(tab, "documentKind"));
    doc.mode = kind == "text" || kind == "json" ? EditorMode::Source : default_mode;
    if (draft) {
      // With a draft, only the record path decides and the tab's own flag is ignored. Without one,
      // a true `dirty` or a non-empty draftId is enough, so a tab whose draft could not be read
      // can still be dirty.
      doc.dirty = !handled;
    } else {
      const Json* dirty = legacy_member(tab, "dirty");
      doc.dirty = (dirty && dirty->is_boolean() && dirty->get<bool>()) ||
                  !legacy_text(legacy_member(tab, "draftId")).empty();
    }
    const Json* scroll = legacy_member(tab, "scrollAnchor");
    doc.byte = scroll ? legacy_unsigned(legacy_member(*scroll, "byteOffset")).value_or(0) : 0;
    const Json* selection = legacy_member(tab, "selection");
    // Missing selection ends fall back to the scroll position: with byteOffset 120 and no
    // selection, anchor and head are both 120.
    doc.selection.anchor_byte =
        selection ? legacy_unsigned(legacy_member(*selection, "anchorByte")).value_or(doc.byte) : doc.byte;
    doc.selection.head_byte =
        selection ? legacy_unsigned(legacy_member(*selection, "headByte")).value_or(doc.byte) : doc.byte;
    doc.legacy_line = reading_line(positions, tab);

    // Keys follow the tab's position from 1, and a skipped tab leaves a gap. As normalize keeps
    // the smaller key, the earlier of two tabs with the same path stays.
    const uint64_t key = i + 1;
    out.layout.documents[key] = std::move(doc);
    out.by_tab_id[tab_id] = key;
  }
}

std::optional<uint64_t> tab_document(const RecordImport& r, const Json* tab_id) {
  if (!tab_id || !tab_id->is_string()) return std::nullopt;
  auto it = r.by_tab_id.find(tab_id->get<std::string>());
  if (it == r.by_tab_id.end()) return std::nullopt;
  return it->second;
}

void import_items(const lr::LegacyWorkspaceRecord& record, RecordImport& r) {
  const Json& value = record.value;
  const Json* items = legacy_member(value, "items");
  const Json* active_item = legacy_member(value, "activeItemId");
  if (!items || !items->is_array()) return;
  for (const Json& item : *items) {
    const std::string kind = legacy_text(legacy_member(item, "kind"));
    std::optional<uint64_t> focus;
    if (kind == "single") {
      auto doc = tab_document(r, legacy_member(item, "tabId"));
      if (!doc) continue;
      r.layout.items.emplace_back(*doc);
      focus = doc;
    } else if (kind == "comparison") {
      auto left = tab_document(r, legacy_member(item, "leftTabId"));
      auto right = tab_document(r, legacy_member(item, "rightTabId"));
      // The same tab on both sides fails this test and becomes a single in the next branch.
      if (left && right && *left != *right) {
        records::Pair pair;
        pair.left = *left;
        pair.right = *right;
        const auto focused = tab_document(r, legacy_member(item, "focusedTabId"));
        // `right` holds a value here, so a missing or unknown focusedTabId cannot equal it and the
        // left side gets the focus.
        pair.focused = focused == right ? *right : *left;
        const Json* percent = legacy_member(item, "leftPercent");
        const double left_percent = percent && percent->is_number() ? percent->get<double>() : 50.0;
        // 30 percent gives 0.3 and 95 is held at 0.8.
        pair.ratio = static_cast<float>(std::clamp(left_percent / 100.0, 0.2, 0.8));
        // Overrides the modes import_tabs chose for both members.
        const EditorMode mode = legacy_mode(legacy_member(item, "mode"));
        r.layout.documents[*left].mode = mode;
        r.layout.documents[*right].mode = mode;
        r.layout.items.emplace_back(pair);
        focus = pair.focused;
      } else if (left || right) {
        focus = left ? left : right;
        r.layout.items.emplace_back(*focus);
      } else {
        continue;
      }
    } else {
      continue;
    }
    const Json* id = legacy_member(item, "id");
    // Replaces the active document taken from activeTabId; for a pair it is the focused member.
    if (id && id->is_string() && active_item && *id == *active_item) r.layout.active = focus;
  }
}

}  // namespace

comparison::LegacyImportResult import_legacy_workspaces(const fs::path& data_folder) {
  // 1.
  auto config = lr::read_legacy_config(data_folder);
  if (!config) return config.message();
  auto records = lr::read_legacy_workspace(*config);
  if (!records) return records.message();
  // Without records this goes back empty, which is a success: finish_legacy_import still writes
  // the book with `legacy_imported` set.
  comparison::LegacyLayouts out;
  // 2.
  if (records->empty()) return out;
  // 3.
  auto editor_mode = lr::setting_value(*config, "editorMode");
  if (!editor_mode) return editor_mode.message();
  auto positions = lr::setting_value(*config, "readingPositions");
  if (!positions) return positions.message();
  const EditorMode default_mode = legacy_mode(&*editor_mode);
  // 4. Newest first: of identical records the newest is the one kept.
  std::set<std::string> fingerprints;
  // The list is built newest first and reversed at the end, because finish_legacy_import cuts from
  // the front when room is short.
  for (auto it = records->rbegin(); it != records->rend(); ++it) {
    const auto& record = *it;
    // The fingerprint covers the record's value and not its key, so equal contents under two keys
    // give one layout.
    if (!fingerprints.insert(lr::staging_name(record.value.dump())).second) continue;
    RecordImport r;
    r.layout.id = layout_id(record.key);
    import_tabs(data_folder, record, default_mode, *positions, out.warning, r);
    r.layout.active = tab_document(r, legacy_member(record.value, "activeTabId"));
    import_items(record, r);
    if (r.layout.items.empty()) {
      for (const auto& [key, doc] : r.layout.documents) r.layout.items.emplace_back(key);
    }
    if (const Json* folder = legacy_member(record.value, "currentFolderPath")) r.layout.folder = lr::native_path(*folder);
    comparison::normalize(r.layout);
    // A record left without items is skipped even if it names a folder.
    if (!r.layout.items.empty()) out.layouts.push_back(std::move(r.layout));
  }
  // 5.
  std::reverse(out.layouts.begin(), out.layouts.end());
  return out;
}

}  // namespace kova::comparison_legacy
