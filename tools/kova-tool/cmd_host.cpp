// kova-tool host FILE: runs a script from standard input through a document host with a
// headless view over FILE, one JSON line per command (see HostScript for the commands; every
// offset is a document byte offset).
#include <iostream>
#include <sstream>

#include "document_host/harness.h"
#include "editing/toolbar_global.h"
#include "tool.h"

namespace {

int run_host(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::cerr << "usage: kova-tool host FILE < script\n";
    return 2;
  }
  // The editing commands' functions, so cross-window copies and formats run as in the program.
  kova::host::HostHarness harness{std::filesystem::path(args[0]), std::nullopt,
                                  kova::host::HostOptions{.commands = &kova::toolbar_global::toolbar_command_functions()}};
  if (!harness.ok()) {
    std::cerr << harness.error() << "\n";
    return 1;
  }
  kova::host::HostScript script(harness);
  std::istringstream in(kova::tool::read_stdin());
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    std::cout << script.run(line).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  }
  return 0;
}

const kova::tool::Registration host_reg{"host", "host FILE < script   (document host with a headless view)", run_host};

}  // namespace
