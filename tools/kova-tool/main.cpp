#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <algorithm>
#include <vector>

#include "platform/background_work.h"
#include "tool.h"

namespace kova::tool {

std::map<std::string, Entry>& commands() {
  static std::map<std::string, Entry> map;
  return map;
}

// In large blocks straight from the descriptor: a byte at a time through the
// stream costs more than parsing what was read.
std::string read_stdin() {
  std::ios::sync_with_stdio(false);  // what the commands write after reading stays as fast
  std::string s;
  struct stat st {};
  std::size_t size = 0;
  if (fstat(0, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    off_t at = lseek(0, 0, SEEK_CUR);
    if (at >= 0 && at < st.st_size) size = std::size_t(st.st_size - at);
  }
  // One read loop into the string itself: a regular file's rest fits at once, a pipe grows it.
  s.resize(std::max<std::size_t>(size + 1, std::size_t(1) << 20));
  std::size_t got = 0;
  for (;;) {
    if (got == s.size()) s.resize(s.size() * 2);
    ssize_t n = read(0, s.data() + got, s.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += std::size_t(n);
  }
  s.resize(got);
  return s;
}

}  // namespace kova::tool

namespace {
int usage() {
  std::cerr << "usage: kova-tool <command> [args...]\ncommands:\n";
  for (const auto& [name, entry] : kova::tool::commands()) {
    std::cerr << "  " << name << " " << entry.usage << "\n";
  }
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string name = argv[1];
  auto& map = kova::tool::commands();
  auto it = map.find(name);
  if (it == map.end()) return usage();
  std::vector<std::string> args(argv + 2, argv + argc);
  // A command's background workers (the structure index's, a pool's) end before the exit's
  // static destructors run.
  return kova::platform::finish_process(it->second.run(args));
}
