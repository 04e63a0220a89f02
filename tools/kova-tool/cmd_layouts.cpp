// layouts --data DIR load|latest|normalize: the saved window layouts of a data folder.
//   load       the layouts file read as the first window reads it (nothing moved aside): the
//              book, written back compact; its error (exit 1) when it cannot be read
//   latest     the layout an empty window's restore action would bring back, or null
//   normalize  a SavedLayout from standard input, normalised as before a restore
#include <iostream>
#include <string>
#include <vector>

#include "comparison/layout_store.h"
#include "i18n/interface_texts.h"
#include "records/layout.h"
#include "tool.h"
#include "comparison/layout_file.h"

namespace {

using namespace kova;

int layouts_usage() {
  std::cerr << "usage: kova-tool layouts --data DIR load|latest|normalize\n";
  return 2;
}

int layouts_print_error(const LocalizedMessage& message) {
  std::cerr << i18n_message::render(message, i18n::interface_language()) << "\n";
  return 1;
}

int run_layouts(const std::vector<std::string>& args) {
  if (args.size() != 3 || args[0] != "--data") return layouts_usage();
  const std::filesystem::path file = std::filesystem::path(args[1]) / comparison::kLayoutsFile;
  const std::string& what = args[2];
  if (what == "normalize") {
    auto layout = records::from_json<records::SavedLayout>(tool::read_stdin());
    if (!layout) {
      std::cerr << layout.message() << "\n";
      return 1;
    }
    comparison::normalize(*layout);
    auto text = records::try_to_json(*layout);
    if (!text) return layouts_print_error(LocalizedMessage::raw(text.message()));
    std::cout << *text << "\n";
    return 0;
  }
  if (what != "load" && what != "latest") return layouts_usage();
  auto read = comparison::read_layout_book(file);
  if (read.error) return layouts_print_error(*read.error);
  if (what == "load") {
    auto text = records::try_to_json(read.book);
    if (!text) return layouts_print_error(LocalizedMessage::raw(text.message()));
    std::cout << *text << "\n";
    return 0;
  }
  comparison::LayoutStore store;
  store.book = std::move(read.book);
  const records::SavedLayout* latest = comparison::latest_closed_layout(store);
  if (!latest) {
    std::cout << "null\n";
    return 0;
  }
  auto text = records::try_to_json(*latest);
  if (!text) return layouts_print_error(LocalizedMessage::raw(text.message()));
  std::cout << *text << "\n";
  return 0;
}

const kova::tool::Registration layouts_reg{"layouts", "--data DIR load|latest|normalize  (saved window layouts)",
                                           run_layouts};

}  // namespace
