// A line script over one TreeDrag, shared by `kova-tool treedrag` and the tests:
//
//   row DEPTH f|d PATH    a visible row (its key is its path)
//   sections K H [drops]  the list is sectioned: K leading folder rows, H favourite lines;
//                         with drops a document goes into a folder row it is dropped on
//   drag PATH             starts a drag of PATH over the rows so far
//   end                   ends the drag
//   hover X Y             {"hover":"inside|root|none","folder":i,"slot":s,"changed":b}
//   drop                  {"plan":{...}} or {"plan":null}; the drag goes on
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kova::tree_drag {

struct ScriptResult {
  std::string output;               // one JSON line per hover and drop
  std::optional<std::string> error; // the first bad line, with its number
};

ScriptResult run_script(std::string_view script);

}  // namespace kova::tree_drag
