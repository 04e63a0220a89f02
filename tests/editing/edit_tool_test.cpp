// kova-tool edit as a user runs it, and the command tables of this folder run through it as
// they stand, with CR LF line ends and at a window start of 1000.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "subprocess.h"
#include "temp_dir.h"

namespace {

// Puts the subcommand in front of the arguments and passes input on standard input, which the
// tests name with "-". The exit codes checked below are 0 for an answer, 1 for a refused command
// or failing case, and 2 for wrong usage.
kova::test::ProcessResult edit(std::vector<std::string> args, const std::string& input = {}) {
  kova::test::ProcessOptions options;
  options.stdin_data = input;
  args.insert(args.begin(), "edit");
  return kova::test::run_process(kova::test::kova_tool_binary(), args, options);
}

// U+2038 marks the caret in the input and in the printed text. It is not part of the document: "-
// item" ends at 6, so with base 10 the insertion is at 16, and its three bytes put the caret at
// 19.
TEST(EditTool, PrintsTheMarkedTextAndTheAnswer) {
  auto r = edit({"-", "NewParagraph", "--base", "10"}, "- item\u2038\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "- item\n- \u2038\n\n"
            "{\"replacements\":[{\"start\":16,\"end\":16,\"text\":\"\\n- \"}],\"templates\":null,\"anchor\":19,"
            "\"head\":19}\n");
  // Anchor and head stay apart where the answer keeps them apart; escapes in arguments.
  r = edit({"-", "InsertText", "a\\tb"}, "x\u00bby\u00ab");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The two quote marks enclose the selected "y", which the typed text replaces. The argument
  // holds a backslash and a "t", which the tool reads as a tab. The cut at the first line feed
  // leaves out the JSON that follows.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "xa\tb\u2038");
}

// A refusal is printed on standard output as its kind, a colon and the detail. The first caret
// sits between CR and LF, a place no edit may start from.
TEST(EditTool, RefusalsAndUsage) {
  auto r = edit({"-", "DeleteBackward"}, "a\r\u2038\nb");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Range: 窗口或编辑范围无效\n");
  r = edit({"-", "SetHeading", "2"}, "<h1>t\u2038</h1>\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Unsupported: 当前控件尚不支持：请在源码模式调整 HTML 标题级别。\n");
  // A missing argument, an unknown command and two caret marks are usage errors, kept apart from
  // refusals by the exit code.
  EXPECT_EQ(edit({"-", "SetHeading"}, "a").exit_code, 2);
  EXPECT_EQ(edit({"-", "Bogus"}, "a").exit_code, 2);
  EXPECT_EQ(edit({"-", "InsertText", "x"}, "\u2038a\u2038").exit_code, 2);
  EXPECT_EQ(edit({"-", "InsertText", "x", "--template", "0:1:2"}, "a").exit_code, 2);
}

// A row holds the input, the command and the expected text, or "!" and a kind when a refusal is
// expected. The last two rows run the same command on the same text but expect different kinds, so
// at most one of them can pass.
TEST(EditTool, ATableCountsItsFailures) {
  kova::test::TempDir dir;
  const auto path = dir.path() / "t.tsv";
  // The stream is a temporary destroyed at the end of this statement, so the file is written out
  // and closed before the tool opens it.
  std::ofstream(path) << "# a comment\n\nab\u2038\tInsertText x\tabx\u2038\nab\u2038\tInsertText x\tab\u2038\n"
                         "ab\u2038\tDeleteForward\t!Context\nab\u2038\tDeleteForward\t!Range\n";
  auto r = edit({"--cases", path.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("t.tsv:4: got \"abx\u2038\", want \"ab\u2038\""), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("2 passed, 2 failed\n")) << r.out;
}

// A leading "\#" stands for a literal "#", so the first row turns "## a" into "# a". The second
// row expects text it cannot get: its failure shows that the row was run and not skipped as a
// comment.
TEST(EditTool, ACaseStartingWithAHashIsWrittenEscaped) {
  kova::test::TempDir dir;
  const auto path = dir.path() / "t.tsv";
  std::ofstream(path) << "\\## a\u2038\tSetHeading 1\t# a\u2038\n\\# a\u2038\tSetHeading 1\tnot this\n";
  auto r = edit({"--cases", path.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.out.ends_with("1 passed, 1 failed\n")) << r.out;
}

// The same expected results must hold for the four combinations of line ending and window start,
// so a table row is written once, with LF ends and local positions.
TEST(EditTool, CommandTables) {
  const auto folder = kova::test::source_dir() / "tests" / "editing";
  int tables = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".tsv") continue;
    ++tables;
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--crlf"}, {"--base", "1000"}, {"--crlf", "--base", "1000"}}) {
      std::vector<std::string> args = {"--cases", entry.path().string()};
      args.insert(args.end(), options.begin(), options.end());
      auto r = edit(args);
      EXPECT_EQ(r.exit_code, 0) << entry.path() << ' ' << (options.empty() ? "" : options[0]) << '\n' << r.out << r.err;
      EXPECT_NE(r.out.find(" passed, 0 failed\n"), std::string::npos) << r.out;
    }
  }
  // Without a lower bound, a folder with no tables in it would pass with nothing run.
  EXPECT_GE(tables, 3);
}

// A table's range starts at its first pipe, after any quote mark, so the second one starts at 56
// and not 54. The first ends at 53 because its last line feed is included. The pipe in the code
// span still splits cells, which gives that row three cells although the table has two columns.
TEST(EditTool, TableListingAndTableActionArguments) {
  // Document offsets; cells as written, an escaped pipe inside its cell, a code span's pipe
  // between two.
  auto r = edit({"-", "tables", "--base", "10"},
                "x\n\n| a \\| b | c |\n| :-- | --: |\n| `x|y` ||\n\n> | q |\n> | - |");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "[{\"start\":13,\"end\":53,\"columns\":2,\"delimiter\":[\":--\",\"--:\"],"
            "\"rows\":[[\"a \\\\| b\",\"c\"],[\"`x\",\"y`\",\"\"]]},"
            "{\"start\":56,\"end\":69,\"columns\":1,\"delimiter\":[\"-\"],\"rows\":[[\"q\"]]}]\n");
  EXPECT_EQ(edit({"-", "tables", "x"}, "a").exit_code, 2);
  // The input is a valid table with a caret in it, so the exit code comes from the arguments and
  // not from the text.
  for (const auto& args : std::vector<std::vector<std::string>>{{"-", "InsertRowBelow"},
                                                                 {"-", "DeleteRow", "x"},
                                                                 {"-", "AlignColumn", "0", "middle"},
                                                                 {"-", "Resize", "2"},
                                                                 {"-", "SetHeaderRow", "maybe"}})
    EXPECT_EQ(edit(args, "| a\u2038 |\n| - |\n").exit_code, 2) << args[1];
}

// The first block is 70 bytes long, giving 10..80 without its line feed. The unclosed block
// reports a start and no end. Attributes are printed in name order, so alt comes before src
// although the source has them the other way round.
TEST(EditTool, HtmlElementListing) {
  // Per HTML block in document offsets: the strict reader's tree, text decoded, void br and img,
  // a comment as its own node; an unclosed element reads as none.
  const std::string text =
      "<p align=\"center\">a &amp; b<br><img src=\"x.png\" alt=\"\"/><!-- c --></p>\n\n"
      "<div>\n<p>open\n\n"
      "<table data-kova-table=\"semantic\"><tbody><tr><td><p>a</p></td></tr></tbody></table>\n";
  auto r = edit({"-", "html-elements", "--base", "10"}, text);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "[{\"start\":10,\"end\":80,\"tree\":[\"p\",{\"align\":\"center\"},[\"a & b\",[\"br\",{},[]],"
            "[\"img\",{\"alt\":\"\",\"src\":\"x.png\"},[]],[\"#comment\",{},[\" c \"]]]],\"table\":\"not a table\"},"
            "{\"start\":82,\"none\":true},"
            "{\"start\":97,\"end\":180,\"tree\":[\"table\",{\"data-kova-table\":\"semantic\"},[[\"tbody\",{},"
            "[[\"tr\",{},[[\"td\",{},[[\"p\",{},[\"a\"]]]]]]]]]],\"table\":\"semantic\"}]\n");
  EXPECT_EQ(edit({"-", "html-elements", "x"}, "a").exit_code, 2);
}

}  // namespace

namespace {

// nodeRange covers the whole link and textRange its label: the HTML link runs 11..35 and its "b"
// is 30..31. The listing leaves "text" empty, while link-at fills it with the label freed of its
// emphasis marks.
TEST(EditTool, LinkListingsAndDisplayDestinations) {
  auto r = edit({"-", "links"}, "[a](x \"t\") <a href=\"y\" id=\"i\">b</a>\u2038");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "[{\"spansSelection\":false,\"text\":\"\",\"destination\":\"x\",\"title\":\"t\",\"nodeRange\":[0,10],"
            "\"textRange\":[1,2],\"attributes\":{},\"isLink\":true,\"isHtml\":false,\"reversed\":false},"
            "{\"spansSelection\":false,\"text\":\"\",\"destination\":\"y\",\"title\":\"\",\"nodeRange\":[11,35],"
            "\"textRange\":[30,31],\"attributes\":{\"href\":\"y\",\"id\":\"i\"},\"isLink\":true,\"isHtml\":true,"
            "\"reversed\":false}]\n");
  r = edit({"-", "link-at"}, "[*a*\u2038](x)");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\"text\":\"a\""), std::string::npos) << r.out;
  // Escapes are decoded where the result is readable: the three-byte character and %41 are. The
  // space, the zero-width space and the cut-off sequence at the end stay escaped.
  r = edit({"-", "display-dest", "a%E6%96%87%20%41%E2%80%8B%E6%96"}, "");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "\"a\u6587%20A%E2%80%8B%E6%96\"\n");
  EXPECT_EQ(edit({"-", "apply-link"}, "a").exit_code, 2);
  EXPECT_EQ(edit({"-", "links", "x"}, "a").exit_code, 2);
}

}  // namespace
