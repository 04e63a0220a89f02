// kova-tool record-read / record-write on standard input and output.
#include "subprocess.h"
#include "support.h"

namespace kova::records {
namespace {

// Runs the command-line tool as a child process with a record's text on standard input, and
// compares its exit code and output exactly. A table takes record-read through accepted and
// rejected inputs; one record-write and one unknown record name follow. Each call starts a new
// process, so no case depends on the one before.
kova::test::ProcessResult tool(const std::vector<std::string>& args, const std::string& input) {
  kova::test::ProcessOptions options;
  options.stdin_data = input;
  return kova::test::run_process(kova::test::kova_tool_binary(), args, options);
}

TEST(RecordTool, ReadsAndWritesBack) {
  struct Case {
    const char* type;
    const char* input;
    int code;
    const char* out;  // stdout for success, stderr for failure
  } cases[] = {
      {"LayoutBook", "[[]]", 0, "{\"windows\":[],\"legacy_imported\":false}\n"},
      {"LayoutBook", "[[],true,1]", 1, "trailing characters at line 1 column 10\n"},
      {"LayoutBook", "[]", 1, "invalid length 0, expected struct LayoutBook with 2 elements at line 1 column 2\n"},
      {"Enhancements", "[0,2,1,0,0,0,0]", 0,
       "{\"inlineCode\":0,\"inlineMath\":2,\"images\":1,\"codeBlocks\":0,\"diagrams\":0,\"blockMath\":0,\"htmlDetails\":0}\n"},
      {"Pieces", R"([{"source":{"Added":[4,10]},"line_breaks":null}])", 0,
       "[{\"source\":{\"Added\":{\"offset\":4,\"length\":10}},\"line_breaks\":null}]\n"},
      {"Value", "[1.5e3, {\"b\":1,\"a\":2}]", 0, "[1500.0,{\"b\":1,\"a\":2}]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.input);
    auto r = tool({"record-read", c.type}, c.input);
    EXPECT_EQ(r.exit_code, c.code);
    // One stream is compared per case, so a failing case says nothing about what went to standard
    // output.
    EXPECT_EQ(c.code == 0 ? r.out : r.err, c.out);
  }
  auto pretty = tool({"record-write", "Reference"}, R"({"title":"t","href":"h"})");
  EXPECT_EQ(pretty.exit_code, 0);
  EXPECT_EQ(pretty.out, "{\n  \"href\": \"h\",\n  \"title\": \"t\"\n}\n");
  // An unknown record name exits with 2, while malformed input exits with 1.
  EXPECT_EQ(tool({"record-read", "NoSuchRecord"}, "{}").exit_code, 2);
}

}  // namespace
}  // namespace kova::records
