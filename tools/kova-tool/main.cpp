#include <cstdio>
#include <iostream>
#include <iterator>

#include "tool.h"

namespace kova::tool {

std::map<std::string, Entry>& commands() {
  static std::map<std::string, Entry> map;
  return map;
}

std::string read_stdin() {
  std::ios::sync_with_stdio(false);
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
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
  return it->second.run(args);
}
