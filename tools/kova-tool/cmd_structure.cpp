// kova-tool structure FILE: the structure blocks of a document, one JSON line
// per block (the Block record's JSON form), scanned page by page as the
// structure index does.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "records/structure.h"
#include "structure/scanner.h"
#include "tool.h"

namespace si = kova::structure_index;

namespace {

// Reads a file whole, scans it for structure blocks with the given page size, and prints one JSON
// line per block. The lines are collected first and written in one go once the scan has succeeded,
// so a failed scan leaves stdout empty. Wrong usage returns 2, a read or scan error 1.
bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int run_structure(const std::vector<std::string>& args) {
  std::size_t page = si::kMaxPage;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--page" && i + 1 < args.size()) {
      page = std::stoul(args[++i]);
    } else {
      // Unknown options are taken for file names too, so they fail the test for exactly one file
      // below.
      files.push_back(args[i]);
    }
  }
  if (files.size() != 1) {
    std::cerr << "usage: kova-tool structure [--page BYTES] FILE\n";
    return 2;
  }
  std::string text;
  if (!read_file(files[0], text)) {
    std::cerr << "cannot read " << files[0] << "\n";
    return 1;
  }
  auto r = si::scan_text(text, 0, page);
  // The result holds either an error text or a PageScan, so after this return the std::get below
  // cannot throw.
  if (auto* e = std::get_if<std::string>(&r)) {
    std::cerr << *e << "\n";
    return 1;
  }
  std::string out;
  for (const auto& b : std::get<si::PageScan>(r).blocks) {
    out += kova::records::to_json(b);
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

const kova::tool::Registration structure_reg{"structure", "[--page BYTES] FILE  structure blocks of a document as JSON lines", run_structure};

}  // namespace
