// kova-tool tree ROOT [--expand PATH]... [--expand-all]: reads ROOT into the explorer's tree
// model, then each --expand folder in order (expand, read, apply); --expand-all expands every
// folder row breadth first until the budget refuses. One JSON line per visible row, then the
// totals. A failed read prints the folder, the message key and its en-US text, and exits 1.
#include <atomic>
#include <deque>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "folder_explorer/folder_tree.h"
#include "i18n/i18n_message.h"
#include "tool.h"

namespace {

namespace fs = std::filesystem;
namespace snap = kova::folder_snapshot;
using kova::folder_tree::FolderTree;

int tree_fail(const fs::path& folder, const kova::LocalizedMessage& m) {
  std::cout << nlohmann::ordered_json{{"folder", folder.string()},
                                      {"error", std::string(m.key())},
                                      {"text", kova::i18n_message::render(m, "en-US")}}
                   .dump()
            << "\n";
  return 1;
}

// Reads `folder` and applies the listing; false after printing a failure.
bool tree_read(FolderTree& tree, const fs::path& folder, int& code) {
  std::atomic<bool> cancel{false};
  auto out = snap::read_directory(tree.root, folder, cancel);
  if (auto* m = std::get_if<kova::LocalizedMessage>(&out)) {
    code = tree_fail(folder, *m);
    return false;
  }
  auto& listing = std::get<snap::TreeListing>(out);
  listing.reuse_if_unchanged(tree.listing(folder));
  tree.request_load(folder, true);
  if (auto refused = tree.apply_listing(folder, listing)) {
    code = tree_fail(folder, *refused);
    return false;
  }
  return true;
}

int run_tree(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::cerr << "usage: kova-tool tree ROOT [--expand PATH]... [--expand-all]\n";
    return 2;
  }
  std::error_code ec;
  fs::path root = fs::absolute(args[0], ec);
  if (ec) root = args[0];
  std::vector<fs::path> expand;
  bool all = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--expand" && i + 1 < args.size()) {
      fs::path p = args[++i];
      expand.push_back(p.is_absolute() ? p : root / p);
    } else if (args[i] == "--expand-all") {
      all = true;
    } else {
      std::cerr << "unknown argument: " << args[i] << "\n";
      return 2;
    }
  }
  FolderTree tree(root);
  tree.saved_order = kova::folder_tree::shared_saved_order();
  int code = 0;
  if (!tree_read(tree, tree.root, code)) return code;
  for (const auto& folder : expand) {
    auto r = tree.toggle_expanded(folder);
    if (!r) return tree_fail(folder, r.error());
    if (*r && !tree_read(tree, folder, code)) return code;
  }
  if (all) {
    // Breadth first: the folder rows of each level, in row order.
    std::deque<fs::path> queue;
    for (const auto& row : *tree.rows)
      if (row.node->is_folder && row.node->has_children && !row.expanded) queue.push_back(row.node->path);
    while (!queue.empty()) {
      const fs::path folder = queue.front();
      queue.pop_front();
      if (tree.expanded.count(kova::folder_tree::path_key(folder))) continue;
      auto r = tree.toggle_expanded(folder);
      if (!r) break;  // the budget refuses: stop expanding
      if (!tree_read(tree, folder, code)) return code;
      for (const auto& n : *tree.listing(folder))
        if (n->is_folder && n->has_children) queue.push_back(n->path);
    }
  }
  for (const auto& row : *tree.rows) {
    std::cout << nlohmann::ordered_json{{"depth", row.depth},
                                        {"name", row.node->name},
                                        {"folder", row.node->is_folder},
                                        {"has_children", row.node->has_children},
                                        {"expanded", row.expanded}}
                     .dump()
              << "\n";
  }
  std::cout << nlohmann::ordered_json{{"rows", tree.rows->size()},
                                      {"expanded_cost", tree.expanded_cost},
                                      {"cache_size", tree.cache_size}}
                   .dump()
            << "\n";
  return 0;
}

const kova::tool::Registration tree_reg{
    "tree", "tree ROOT [--expand PATH]... [--expand-all]   the explorer's rows of a folder as JSON lines", run_tree};

}  // namespace
