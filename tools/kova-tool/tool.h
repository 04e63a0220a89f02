// Subcommand registry of kova-tool. Each subcommand file defines
//   static const kova::tool::Registration reg{"name", "usage line", run};
// where run takes the arguments after the subcommand name and returns the exit code.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kova::tool {

using Command = std::function<int(const std::vector<std::string>& args)>;

struct Entry {
  std::string usage;
  Command run;
};

std::map<std::string, Entry>& commands();

struct Registration {
  Registration(const std::string& name, const std::string& usage, Command run) {
    commands()[name] = Entry{usage, std::move(run)};
  }
};

// Reads all of standard input as bytes.
std::string read_stdin();

}  // namespace kova::tool
