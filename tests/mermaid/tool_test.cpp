// kova-tool mermaid as a developer runs it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "subprocess.h"
#include "temp_dir.h"

namespace {

// Runs the built binary as a separate process, so the tests see just what a caller sees: exit
// code, standard output and standard error.
kova::test::ProcessResult tool(const std::vector<std::string>& args) {
  return kova::test::run_process(kova::test::kova_tool_binary(), args);
}

// The tool prints one JSON value per line. A line that does not parse, even a blank one, throws
// and so fails the test.
std::vector<nlohmann::json> lines(const std::string& out) {
  std::vector<nlohmann::json> v;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) v.push_back(nlohmann::json::parse(l));
  return v;
}

TEST(MermaidTool, SummaryLayoutAndFiles) {
  kova::test::TempDir dir("kova-mermaid");
  auto src = dir.write("chart.mmd", "flowchart LR\n  A[Start] -- go --> B((End))\n");
  auto svg = dir / "chart.svg";
  auto png = dir / "chart.png";
  auto r = tool({"mermaid", src.string(), "--theme", "dark", "--dark", "--deadline", "3000", "--svg",
                 svg.string(), "--png", png.string(), "--layout"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto v = lines(r.out);
  // The indexes below rely on this order: the summary first, then edges, then nodes.
  ASSERT_EQ(v.size(), 4u) << r.out;  // summary, one edge, two nodes
  std::vector<std::string> keys;
  for (auto& [k, value] : v[0].items()) keys.push_back(k);
  EXPECT_EQ(v[0]["type"], "flowchart");
  // Pins the number of summary fields, so adding one means changing this test.
  EXPECT_EQ(v[0].size(), 5u);
  std::string text = kova::test::read_file(svg);
  // The summary reports the size of the SVG in bytes, so it has to match the file that --svg
  // wrote.
  EXPECT_EQ(v[0]["bytes"], text.size());
  EXPECT_NE(text.find("fill=\"#1f2020\""), std::string::npos);
  EXPECT_EQ(v[1]["kind"], "edge");
  EXPECT_EQ(v[1]["from"], "A");
  EXPECT_EQ(v[1]["to"], "B");
  EXPECT_EQ(v[1]["label"], "go");
  EXPECT_GE(v[1]["points"].size(), 2u);
  EXPECT_EQ(v[2]["kind"], "node");
  EXPECT_EQ(v[2]["id"], "A");
  EXPECT_EQ(v[2]["box"].size(), 4u);
  // QtSvg drew the picture at its own size.
  std::string image = kova::test::read_file(png);
  // A PNG starts with eight signature bytes, then the length and type of the IHDR chunk, four
  // bytes each. The width is therefore at offset 16 and the height at 20, and both end within 24
  // bytes.
  ASSERT_GT(image.size(), 24u);
  // The name follows one non-ASCII byte at the start of the signature.
  EXPECT_EQ(image.substr(1, 3), "PNG");
  // PNG numbers are big-endian: 00 00 01 2C is 1 * 256 + 44 = 300. The casts stop bytes above 0x7F
  // from being sign-extended where char is signed.
  auto be32 = [&](size_t at) {
    return (static_cast<unsigned char>(image[at]) << 24) | (static_cast<unsigned char>(image[at + 1]) << 16) |
           (static_cast<unsigned char>(image[at + 2]) << 8) | static_cast<unsigned char>(image[at + 3]);
  };
  EXPECT_EQ(be32(16), v[0]["width"].get<double>());
  EXPECT_EQ(be32(20), v[0]["height"].get<double>());
}

TEST(MermaidTool, BoxDiagramsLayoutRecords) {
  kova::test::TempDir dir("kova-mermaid");
  auto cls = tool({"mermaid", dir.write("c.mmd", "classDiagram\n  namespace Pets {\n    class Dog {\n      +name\n"
                                                 "      +bark()\n    }\n  }\n  Animal <|.. Dog\n").string(),
                   "--layout"});
  ASSERT_EQ(cls.exit_code, 0) << cls.err;
  auto v = lines(cls.out);
  ASSERT_EQ(v.size(), 5u) << cls.out;  // summary, cluster, edge, two nodes
  EXPECT_EQ(v[0]["type"], "class");
  EXPECT_EQ(v[1]["kind"], "cluster");
  // Animal is named only in the relation, outside the namespace, so it is not a member.
  EXPECT_EQ(v[1]["members"], nlohmann::json::parse(R"(["Dog"])"));
  EXPECT_EQ(v[2]["kind"], "edge");
  EXPECT_EQ(v[2]["style"], "dashed");
  // The ends follow the source from left to right: the triangle is at Animal, and Dog has none.
  EXPECT_EQ(v[2]["ends"], nlohmann::json::parse(R"(["triangle", "none"])"));
  EXPECT_EQ(v[3]["shape"], "class");
  // Dog comes before Animal among the nodes. Its compartments are the name, the attributes and the
  // methods, in that order.
  EXPECT_EQ(v[3]["compartments"], nlohmann::json::parse(R"j([["Dog"],["+name"],["+bark()"]])j"));
  auto er = tool({"mermaid", dir.write("e.mmd", "erDiagram\n  A |o..|{ B : has\n").string(), "--layout"});
  auto w = lines(er.out);
  ASSERT_EQ(w.size(), 4u) << er.out;
  EXPECT_EQ(w[1]["ends"], nlohmann::json::parse(R"(["zero-or-one", "one-or-more"])"));
  EXPECT_EQ(w[2]["shape"], "entity");
  // An entity without attributes has the name compartment alone.
  EXPECT_EQ(w[2]["compartments"], nlohmann::json::parse(R"([["A"]])"));
  // Flowchart records keep their fields.
  auto flow = tool({"mermaid", dir.write("f.mmd", "flowchart LR\n  A --> B\n").string(), "--layout"});
  EXPECT_FALSE(lines(flow.out)[1].contains("ends"));
}

TEST(MermaidTool, NotADiagramErrorsAndUsage) {
  kova::test::TempDir dir("kova-mermaid");
  auto journey = tool({"mermaid", dir.write("j.mmd", "journey\n  title Day\n").string()});
  // A source that is no supported diagram is an answer, not a failure, hence exit code 0.
  EXPECT_EQ(journey.exit_code, 0);
  EXPECT_EQ(journey.out, "{\"notDiagram\":true}\n");
  auto bad = tool({"mermaid", dir.write("b.mmd", "pie\n  \"a\" : -1\n").string()});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.out, "{\"error\":\"syntax error on line 2: the slice value -1 is negative\"}\n");
  // Exit code 2 covers a call that cannot start: no file given, an unknown theme name, or a file
  // that does not exist.
  EXPECT_EQ(tool({"mermaid"}).exit_code, 2);
  EXPECT_EQ(tool({"mermaid", dir.write("c.mmd", "pie\n\"a\":1").string(), "--theme", "forest"}).exit_code, 2);
  EXPECT_EQ(tool({"mermaid", (dir / "missing.mmd").string()}).exit_code, 2);
}

}  // namespace
