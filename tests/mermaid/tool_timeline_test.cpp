// kova-tool mermaid --layout on a sequence diagram and a Gantt chart: the
// fields each kind carries.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "subprocess.h"
#include "temp_dir.h"

namespace tool_timeline_test {

// Writes the source to a temporary file, runs the tool on it and parses each output line. The
// process has ended before the folder object goes out of scope, so just the parsed records outlive
// the call. A bad exit code is recorded, but the lines are still returned.
std::vector<nlohmann::json> layout_of(const std::string& name, const std::string& source) {
  kova::test::TempDir dir("kova-mermaid");
  auto r = kova::test::run_process(kova::test::kova_tool_binary(), {"mermaid", dir.write(name, source).string(), "--layout"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<nlohmann::json> v;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) v.push_back(nlohmann::json::parse(l));
  return v;
}

// Returns a pointer into the vector, valid only while the caller keeps that vector alive and
// unchanged. The empty default lets records without a "kind" be passed over. Callers have to check
// for null before they dereference.
const nlohmann::json* first(const std::vector<nlohmann::json>& v, const std::string& kind) {
  for (auto& j : v)
    if (j.value("kind", "") == kind) return &j;
  return nullptr;
}

TEST(MermaidTool, SequenceKinds) {
  auto v = layout_of("s.mmd",
                     "sequenceDiagram\n  participant User\n  User-->>+App: go\n  Note over User,App: n\n  loop again\n    "
                     "App--xUser: stop\n  end\n  deactivate App\n");
  ASSERT_FALSE(v.empty());
  EXPECT_EQ(v[0]["type"], "sequence");
  const auto* m = first(v, "message");
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)["from"], "User");
  EXPECT_EQ((*m)["to"], "App");
  // Rows count from 0, and this is the first message. Its arrow -->> gives the dotted line and the
  // arrow head; the + after it opens the activation looked for at the end.
  EXPECT_EQ((*m)["row"], 0);
  EXPECT_EQ((*m)["style"], "dotted");
  EXPECT_EQ((*m)["head"], "arrow");
  EXPECT_EQ((*m)["points"].size(), 2u);
  EXPECT_EQ((*m)["box"].size(), 4u);
  const auto* p = first(v, "participant");
  ASSERT_TRUE(p);
  // User is declared before App appears in a message, so it is the first participant. With no
  // alias given, the label equals the id.
  EXPECT_EQ((*p)["id"], "User");
  EXPECT_EQ((*p)["label"], "User");
  EXPECT_EQ((*p)["lifeline"].size(), 3u);
  const auto* n = first(v, "note");
  ASSERT_TRUE(n);
  EXPECT_EQ((*n)["place"], "over");
  const auto* b = first(v, "block");
  ASSERT_TRUE(b);
  // A block carries its keyword as the id, while the text after the keyword becomes the title of
  // its first section.
  EXPECT_EQ((*b)["id"], "loop");
  EXPECT_EQ((*b)["sections"], nlohmann::json::array({"again"}));
  EXPECT_TRUE(first(v, "activation"));
}

TEST(MermaidTool, GanttKinds) {
  auto v = layout_of("g.mmd",
                     "gantt\n  section One\n  Design :crit, a1, 2026-06-01, 3d\n  Ship :milestone, m1, after a1, 0d\n");
  EXPECT_EQ(v[0]["type"], "gantt");
  const auto* t = first(v, "task");
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)["id"], "a1");
  EXPECT_EQ((*t)["label"], "Design");
  EXPECT_EQ((*t)["state"], "crit");
  EXPECT_EQ((*t)["start"], "2026-06-01T00:00:00Z");
  // Three days from midnight on 1 June end at midnight on 4 June, so the end is the first moment
  // after the task.
  EXPECT_EQ((*t)["end"], "2026-06-04T00:00:00Z");
  const auto* m = first(v, "milestone");
  ASSERT_TRUE(m);
  // The milestone takes its start from the end of a1, which shows that the reference was resolved.
  EXPECT_EQ((*m)["start"], "2026-06-04T00:00:00Z");
  const auto* s = first(v, "section");
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)["label"], "One");
  const auto* a = first(v, "axis");
  ASSERT_TRUE(a);
  // The axis runs from the earliest start to the latest end, with no margin in these dates.
  EXPECT_EQ((*a)["start"], "2026-06-01T00:00:00Z");
  EXPECT_EQ((*a)["end"], "2026-06-04T00:00:00Z");
  EXPECT_TRUE(first(v, "tick"));
}

}  // namespace tool_timeline_test
