// Real Markdown for the benchmarks: the documentation that Debian packages
// install under /usr/share/doc (plain or gzipped), concatenated in path order
// and repeated up to a target size. KOVA_MD_CORPUS_DIRS (colon-separated)
// replaces the folders searched. Link the benchmark with ZLIB::ZLIB.
//
//   static const auto corpus = kova::bench::markdown_corpus(100e6);
//   run(corpus.text);
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace kova::bench {

struct MarkdownCorpus {
  std::string text;
  std::size_t files = 0;
  std::size_t unique_bytes = 0;
};

inline bool is_markdown_name(const std::string& name) {
  for (const char* suffix : {".md", ".markdown", ".md.gz", ".markdown.gz"}) {
    std::size_t n = std::strlen(suffix);
    if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0) return true;
  }
  return false;
}

// gzread passes uncompressed files through unchanged.
inline bool append_markdown_file(const std::string& path, std::string& out) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[1 << 16];
  int n = 0;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
  bool ok = n == 0;
  gzclose(f);
  return ok;
}

// The corpus repeated until it holds at least `target_bytes`; empty when no file was found.
inline MarkdownCorpus markdown_corpus(std::size_t target_bytes) {
  namespace fs = std::filesystem;
  std::vector<std::string> roots;
  const char* dirs = std::getenv("KOVA_MD_CORPUS_DIRS");
  std::string list = dirs ? dirs : "/usr/share/doc";
  for (std::size_t i = 0; i <= list.size();) {
    std::size_t colon = std::min(list.find(':', i), list.size());
    if (colon > i) roots.push_back(list.substr(i, colon - i));
    i = colon + 1;
  }
  std::vector<std::string> paths;
  for (const auto& root : roots) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      std::error_code sec;
      if (it->is_regular_file(sec) && !it->is_symlink(sec) && is_markdown_name(it->path().filename().string()))
        paths.push_back(it->path().string());
    }
  }
  std::sort(paths.begin(), paths.end());
  MarkdownCorpus c;
  std::string once;
  for (const auto& p : paths) {
    std::size_t before = once.size();
    if (!append_markdown_file(p, once)) {
      once.resize(before);
      continue;
    }
    if (once.size() == before) continue;
    if (once.back() != '\n') once.push_back('\n');
    once.push_back('\n');  // each file starts a fresh block
    ++c.files;
  }
  c.unique_bytes = once.size();
  if (once.empty()) return c;
  c.text.reserve(target_bytes + once.size());
  while (c.text.size() < target_bytes) c.text += once;
  return c;
}

}  // namespace kova::bench
