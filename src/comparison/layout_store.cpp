#include "comparison/layout_store.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "app/document_export.h"
#include "common/ascii.h"
#include "framework/app.h"
#include "i18n/toolbar_i18n.h"

namespace kova::comparison {

namespace fs = std::filesystem;
using records::SavedLayout;

namespace {

bool is_open_layout(const LayoutStore& store, uint64_t id) {
  auto it = store.open.find(id);
  return it != store.open.end() && !it->second.isNull();
}

std::string rendered(const LocalizedMessage& message) {
  return i18n_message::render(message, toolbar_i18n::interface_language());
}

bool has_content(const SavedLayout& layout) { return !layout.items.empty() || layout.folder.has_value(); }

// "md" or "markdown" (ASCII case-insensitive); a path without one fails.
bool markdown_member(const records::SavedDocument& doc) {
  if (!doc.path) return true;
  std::string ext = doc.path->extension().string();
  if (ext.empty()) return false;
  ext.erase(0, 1);
  return ascii::iequal(ext, "md") || ascii::iequal(ext, "markdown");
}

}  // namespace

std::optional<LocalizedMessage> write_book(LayoutStore& store, std::vector<SavedLayout> windows) {
  records::LayoutBook book{std::move(windows), store.book.legacy_imported};
  auto text = records::try_to_json(book);
  if (!text) return LocalizedMessage::raw(text.message());
  if (text->size() > records::kLayoutBookMaxBytes) {
    return LocalizedMessage::make("layout.budget").with_arg("size", "2 MiB");
  }
  std::error_code ec;
  fs::create_directories(store.path.parent_path(), ec);
  if (ec) return LocalizedMessage::raw(ec.message());
  if (auto written = document_export::write_atomically(store.path, *text); !written) {
    return LocalizedMessage::raw(written.message());
  }
  store.book = std::move(book);
  return std::nullopt;
}

std::optional<LocalizedMessage> save_windows(LayoutStore& store, const std::vector<SavedLayout>& layouts) {
  // An unreadable file is never overwritten while the process lives.
  if (store.load_error) return store.load_error;
  std::vector<SavedLayout> next = store.book.windows;
  for (const auto& layout : layouts) {
    if (layout.documents.size() > kLayoutDocumentLimit) {
      return LocalizedMessage::make("layout.documentLimit").with_arg("count", std::to_string(kLayoutDocumentLimit));
    }
    std::erase_if(next, [&](const SavedLayout& l) { return l.id == layout.id; });
    if (has_content(layout)) next.push_back(layout);
  }
  std::erase_if(store.open, [](const auto& entry) { return entry.second.isNull(); });
  // The oldest closed layouts go first; open ones are never dropped.
  auto closed_count = [&] {
    return std::count_if(next.begin(), next.end(), [&](const SavedLayout& l) { return !store.open.count(l.id); });
  };
  while (closed_count() > static_cast<std::ptrdiff_t>(kClosedLayoutLimit)) {
    next.erase(std::find_if(next.begin(), next.end(), [&](const SavedLayout& l) { return !store.open.count(l.id); }));
  }
  if (next == store.book.windows) return std::nullopt;
  return write_book(store, std::move(next));
}

std::optional<std::string> store_layouts(const std::vector<SavedLayout>& layouts) {
  auto* store = framework::App::get().try_global<LayoutStore>();
  if (!store) {
    return rendered(LocalizedMessage::make("layout.directory"));
  }
  if (auto error = save_windows(*store, layouts)) return rendered(*error);
  return std::nullopt;
}

const SavedLayout* latest_closed_layout(const LayoutStore& store) {
  for (auto it = store.book.windows.rbegin(); it != store.book.windows.rend(); ++it) {
    if (has_content(*it) && !is_open_layout(store, it->id)) return &*it;
  }
  return nullptr;
}

void normalize(SavedLayout& layout) {
  // 1. One document per session and per path, the smaller tab id winning.
  std::set<std::string> sessions;
  std::set<fs::path> paths;
  for (auto it = layout.documents.begin(); it != layout.documents.end();) {
    const bool dup = sessions.count(it->second.session) || (it->second.path && paths.count(*it->second.path));
    if (dup) {
      it = layout.documents.erase(it);
      continue;
    }
    sessions.insert(it->second.session);
    if (it->second.path) paths.insert(*it->second.path);
    ++it;
  }
  // 2. Items over the remaining documents, each document once.
  std::vector<records::SavedLayoutItem> old = std::move(layout.items);
  layout.items.clear();
  std::set<uint64_t> used;
  auto keep = [&](uint64_t id) { return layout.documents.count(id) && used.insert(id).second; };
  for (const auto& item : old) {
    if (const auto* single = std::get_if<uint64_t>(&item)) {
      if (keep(*single)) layout.items.emplace_back(*single);
      continue;
    }
    const auto& pair = std::get<records::Pair>(item);
    const bool left = keep(pair.left);
    const bool right = keep(pair.right);
    if (left && right && markdown_member(layout.documents.at(pair.left)) &&
        markdown_member(layout.documents.at(pair.right))) {
      records::Pair kept = pair;
      kept.focused = pair.focused == pair.right ? pair.right : pair.left;
      const bool source = layout.documents.at(kept.focused).mode == records::EditorMode::Source;
      const auto mode = source ? records::EditorMode::Source : records::EditorMode::Semantic;
      layout.documents.at(pair.left).mode = mode;
      layout.documents.at(pair.right).mode = mode;
      kept.ratio = std::isfinite(pair.ratio) ? std::clamp(pair.ratio, 0.2f, 0.8f) : 0.5f;
      layout.items.emplace_back(kept);
      continue;
    }
    if (left) layout.items.emplace_back(pair.left);
    if (right) layout.items.emplace_back(pair.right);
  }
  // 3. Documents no item named become singles.
  for (const auto& [id, doc] : layout.documents) {
    if (!used.count(id)) layout.items.emplace_back(id);
  }
}

}  // namespace kova::comparison
