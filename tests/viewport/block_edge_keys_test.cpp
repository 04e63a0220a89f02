// Keys at the edges of every block kind the rendered view draws, through kova-tool view: the caret
// at a block's first and last text position, placed there directly or as users place it (End
// then Right from the paragraph before, Home then Left from the one after, Ctrl+Home or Ctrl+End
// with the block first or last in a document without a final line break), then Delete,
// Backspace, Enter, Shift+Enter, Tab or a letter. The paragraphs around the block read as before
// (a join may add the block's own text to the one it joins, never its markers), cmark-gfm reads
// every block the key did not target as before, no block the key did not delete changes its kind,
// and Ctrl+Z gives back the original bytes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "markdown_parser/markdown_parser.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "view_script.h"

namespace kova::window_panes {
namespace {

namespace md = kova::markdown_parser;
using Json = nlohmann::json;

constexpr md::Extension kReading = md::Extension::tables | md::Extension::footnotes | md::Extension::strikethrough |
                                   md::Extension::tasklists | md::Extension::math | md::Extension::alerts |
                                   md::Extension::superscript | md::Extension::subscript;

struct Block {
  std::string kind;
  std::string text;
  bool operator==(const Block&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Block& b) { return o << b.kind << " \"" << b.text << '"'; }

// The top-level blocks as the export reads them, each with its text; link definitions as blocks of
// their own after the others.
std::vector<Block> blocks_of(const std::string& text) {
  md::Parser parser(text, kReading);
  std::vector<Block> out;
  int depth = 0;
  md::Event e;
  while (parser.next(e)) {
    if (e.kind == md::EventKind::start) {
      if (depth++ == 0) {
        std::string kind(md::to_string(e.tag));
        if (e.tag == md::Tag::heading) kind += std::to_string(e.level);
        out.push_back({kind, {}});
      } else if (e.tag == md::Tag::item || e.tag == md::Tag::table_cell) {
        out.back().text += '|';
      }
      continue;
    }
    if (e.kind == md::EventKind::end) {
      --depth;
      continue;
    }
    if (depth == 0) out.push_back({std::string(md::to_string(e.kind)), std::string(e.text)});
    else if (e.kind == md::EventKind::soft_break || e.kind == md::EventKind::hard_break) out.back().text += '\n';
    else if (e.kind == md::EventKind::task_list_marker) out.back().text += e.checked() ? "[x]" : "[ ]";
    else if (e.kind == md::EventKind::display_math) out.back().text += "$$" + std::string(e.text) + "$$";
    else if (e.kind == md::EventKind::inline_math) out.back().text += "$" + std::string(e.text) + "$";
    else out.back().text += e.text;
  }
  for (const auto& d : parser.reference_definitions())
    out.push_back({"definition", std::string(d.label) + " " + std::string(d.destination)});
  // A block's last line break is the document's, which a key may add after it.
  for (Block& b : out)
    while (b.text.ends_with('\n')) b.text.pop_back();
  return out;
}

// The top-level blocks as cmark-gfm reads them, each as its XML.
std::vector<std::string> cmark_blocks(const std::string& text) {
  kova::test::ProcessOptions options;
  options.stdin_data = text;
  const auto r = kova::test::run_process(
      "/usr/bin/cmark-gfm", {"-e", "table", "-e", "footnotes", "-e", "strikethrough", "-e", "tasklist", "--to", "xml"},
      options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> out;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("  <") && !line.starts_with("  </")) out.emplace_back();
    if (line.starts_with("  ") && !out.empty()) out.back() += line + "\n";
  }
  return out;
}

// `part` in order inside `whole`.
bool in_order(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  size_t i = 0;
  for (const std::string& w : whole)
    if (i < part.size() && w == part[i]) ++i;
  return i == part.size();
}

struct Fixture {
  const char* name;
  // ⟨ and ⟩ mark the caret places at the block's start and end; they are not in the file.
  std::string text;
};

const std::string kBefore = "Before para.";
const std::string kAfter = "After para.";

std::string around(const std::string& block) { return kBefore + "\n\n" + block + "\n\n" + kAfter + "\n"; }

const Fixture kFixtures[] = {
    {"paragraph", around("⟨Middle para.⟩")},
    {"heading", around("## ⟨Heading two⟩")},
    {"setext heading", around("⟨Setext title⟩\n------------")},
    {"setext heading one", around("⟨Setext title⟩\n============")},
    {"list item", around("- ⟨item one⟩")},
    {"nested item", around("- outer\n  - ⟨inner⟩")},
    {"task item", around("- [ ] ⟨task one⟩")},
    {"quote", around("> ⟨Quoted line.⟩")},
    {"callout", around("> [!NOTE]\n> ⟨Callout text.⟩")},
    {"table first cell", around("| ⟨A⟩ | B |\n| --- | --- |\n| 1 | 2 |")},
    {"table last cell", around("| A | B |\n| --- | --- |\n| 1 | ⟨2⟩ |")},
    {"fenced code", around("```\n⟨code line⟩\n```")},
    {"indented code", around("    ⟨code line⟩")},
    {"indented code lines", around("    ⟨code line\n    more code⟩")},
    {"display formula", around("$$\n⟨a+b⟩\n$$")},
    {"HTML block", around("<p align=\"center\">⟨Centered⟩</p>")},
    {"comment", around("⟨<!-- note -->⟩")},
    {"link definition", "Before para.\n\n⟨[r]: https://example.com/r⟩\n\nSee [the link][r].\n"},
    {"rule", around("⟨---⟩")},
    {"footnote definition", "Before[^1] para.\n\n[^1]: ⟨Note text.⟩\n\nAfter para.\n"},
    {"footnote after its reference", "Before para[^1].\n\n[^1]: ⟨Footnote text.⟩\n\nAfter para.\n"},
    {"details", around("<details>\n<summary>⟨Sum⟩</summary>\n\nBody text.\n\n</details>")},
};

struct Key {
  const char* script;
  // Which neighbour a key at the start (Backspace) or end (Delete) may join.
  bool joins_before;
  bool joins_after;
};

const Key kKeys[] = {
    {"press delete", false, true}, {"press backspace", true, false}, {"press enter", false, false},
    {"press shift-enter", false, false}, {"press tab", false, false},  {"type q", false, false},
};

const std::string kStartMark = "⟨", kEndMark = "⟩";

// Cases that are still open, as "fixture|start or end|key".
const std::vector<std::string> kOpen = {
};

bool is_open(const std::string& id) { return std::find(kOpen.begin(), kOpen.end(), id) != kOpen.end(); }

// Where the block stands: between the two paragraphs, first in the document, or last in a
// document that ends without a line break.
enum class Layout { between, first, last };

// How the caret gets to the block's edge: directly, or by keys from a neighbour or the
// document's edge.
struct Placement {
  const char* name;
  bool at_start;
  Layout layout;
  const char* keys;  // nullptr: goto the mark
};

const Placement kPlacements[] = {
    {"start", true, Layout::between, nullptr},
    {"end", false, Layout::between, nullptr},
    {"end then right", true, Layout::between, "press ctrl-home\npress end\npress right"},
    {"home then left", false, Layout::between, "press ctrl-end\npress home\npress left"},
    {"ctrl-home", true, Layout::first, "press ctrl-home"},
    {"ctrl-end", false, Layout::last, "press ctrl-end"},
};

struct FixtureRun {
  std::string fixture;
  Layout layout = Layout::between;
  std::string original;
  std::vector<std::string> ids;
  std::vector<bool> at_start;
  std::vector<size_t> first_line;  // of each case's "caret" answer
  std::vector<Json> lines;
};

// The fixture's text for a layout; empty when the fixture has no block of its own to move.
std::string laid_out(const Fixture& f, Layout layout) {
  if (layout == Layout::between) return f.text;
  const std::string head = kBefore + "\n\n", tail = "\n\n" + kAfter + "\n";
  if (!f.text.starts_with(head) || !f.text.ends_with(tail)) return {};
  const std::string block = f.text.substr(head.size(), f.text.size() - head.size() - tail.size());
  return layout == Layout::first ? block + tail : head + block;
}

FixtureRun run_fixture(const Fixture& f, Layout layout) {
  FixtureRun run{f.name, layout, laid_out(f, layout), {}, {}, {}, {}};
  if (run.original.empty()) return run;
  const size_t s = run.original.find(kStartMark);
  run.original.erase(s, kStartMark.size());
  const size_t e = run.original.find(kEndMark);
  run.original.erase(e, kEndMark.size());
  std::string script = "wait 200\n";
  size_t line = 1;
  for (const Placement& p : kPlacements) {
    if (p.layout != layout) continue;
    for (const Key& k : kKeys) {
      const std::string id = std::string(f.name) + "|" + p.name + "|" + k.script;
      if (is_open(id)) continue;
      const std::string place = p.keys ? p.keys : "goto " + std::to_string(p.at_start ? s : e);
      run.ids.push_back(id);
      run.at_start.push_back(p.at_start);
      line += std::count(place.begin(), place.end(), '\n') + 1;
      run.first_line.push_back(line);
      script += place + "\ncaret\n" + k.script + "\nsource\npress ctrl-z\nsource\n";
      line += 5;
    }
  }
  kova::test::TempDir dir;
  const auto file = dir.write("doc.md", run.original);
  run.lines = run_view_script(file.string(), script, {}, std::chrono::seconds(600));
  return run;
}

TEST(BlockEdgeKeys, KeysAtEveryBlocksEdgeKeepItsNeighboursAndUndo) {
  std::vector<std::future<FixtureRun>> runs;
  for (const Fixture& f : kFixtures)
    for (Layout layout : {Layout::between, Layout::first, Layout::last})
      runs.push_back(std::async(std::launch::async, run_fixture, std::cref(f), layout));
  for (auto& r : runs) {
    const FixtureRun run = r.get();
    if (run.original.empty()) continue;
    SCOPED_TRACE(run.fixture + (run.layout == Layout::first ? " (first)" : run.layout == Layout::last ? " (last)" : ""));
    const auto before = blocks_of(run.original);
    const auto cmark_before = cmark_blocks(run.original);
    ASSERT_GE(before.size(), run.layout == Layout::between ? 3u : 2u);
    const bool has_before = run.original.starts_with("Before");
    const bool has_after = run.layout != Layout::last;
    ASSERT_EQ(run.lines.size(), run.ids.empty() ? 1 : run.first_line.back() + 5) << "the script stopped";
    for (size_t i = 0; i < run.ids.size(); ++i) {
      const std::string& id = run.ids[i];
      SCOPED_TRACE(id);
      const auto key = std::find_if(std::begin(kKeys), std::end(kKeys),
                                    [&](const Key& k) { return id.ends_with(k.script); });
      const bool at_start = run.at_start[i];
      const size_t l = run.first_line[i];
      for (size_t j = l; j < l + 5; ++j) EXPECT_TRUE(run.lines[j].value("ok", false)) << run.lines[j].dump();
      const std::string edited = run.lines[l + 2].value("source", std::string());
      const std::string undone = run.lines[l + 4].value("source", std::string());
      EXPECT_EQ(undone, run.original) << "after the key: " << edited;
      const auto after = blocks_of(edited);
      ASSERT_FALSE(after.empty()) << edited;
      // A block the view hides (a comment, a definition) puts the caret on its neighbour's
      // edge: the key then acts on that neighbour.
      const uint64_t at = run.lines[l].value("anchor", uint64_t(0));
      const uint64_t before_end = run.original.find("\n\n");
      const uint64_t after_start = run.original.rfind("\n\n") + 2;
      const bool in_before = has_before && at <= before_end;
      const bool in_after = has_after && at >= after_start;
      // The block's own text, which a join may carry into its neighbour, or its neighbour's
      // into it.
      const Block& middle = before[has_before ? 1 : 0];
      const bool text_block = middle.kind == "paragraph" || middle.kind.starts_with("heading") ||
                              middle.kind == "list" || middle.kind == "block_quote" ||
                              middle.kind == "footnote_definition";
      if (has_before && !in_before) {
        const bool may_join = at_start && key->joins_before;
        const Block& was = before.front();
        const Block& now = after.front();
        const bool joined = text_block && now.kind == was.kind && now.text == was.text + middle.text;
        EXPECT_TRUE(now == was || (may_join && joined)) << "first block: " << now << "\nafter the key: " << edited;
      }
      // The paragraph after the block is the last one before the definitions.
      auto last_text = [](const std::vector<Block>& bs) {
        auto it = std::find_if(bs.rbegin(), bs.rend(), [](const Block& b) { return b.kind != "definition"; });
        return it == bs.rend() ? Block{} : *it;
      };
      // An object the view draws whole stays whole: a rule or a comment as it was, a formula
      // one formula.
      // (A comment goes whole under Delete and Backspace, as the comments' own rule gives.)
      const bool deletes = key->joins_before || key->joins_after;
      if (run.fixture == "rule" || (run.fixture == "comment" && !deletes))
        EXPECT_NE(std::find(after.begin(), after.end(), middle), after.end()) << "after the key: " << edited;
      if (run.fixture == "display formula")
        EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const Block& b) {
          return b.kind == "paragraph" && b.text.starts_with("$$") && b.text.ends_with("$$") &&
                 b.text.find("$$", 2) == b.text.size() - 2;
        })) << "after the key: " << edited;
      if (has_after && !in_after) {
        const bool may_join = !at_start && key->joins_after;
        const Block was = last_text(before), now = last_text(after);
        const bool joined = text_block && now.kind == middle.kind &&
                            (now.text == middle.text + was.text || now.text == middle.text + "\n" + was.text);
        EXPECT_TRUE(now == was || (may_join && joined)) << "last block: " << now << "\nafter the key: " << edited;
      }
      // A key that deletes nothing keeps every block's kind: the blocks before it are still
      // there, in order, among those after it.
      if (!deletes) {
        std::vector<std::string> kinds_before, kinds_after;
        for (const Block& b : before) kinds_before.push_back(b.kind);
        for (const Block& b : after) kinds_after.push_back(b.kind);
        EXPECT_TRUE(in_order(kinds_before, kinds_after)) << "after the key: " << edited;
      }
      // cmark-gfm reads the neighbours the key did not target as before: the paragraph before
      // unless the key may join it or the caret stands in it, the one after likewise (the last
      // paragraph cmark-gfm reads: it puts footnotes at the end).
      std::vector<std::string> untouched;
      if (has_before && !in_before && !(at_start && key->joins_before)) untouched.push_back(cmark_before.front());
      if (has_after && !in_after && !(!at_start && key->joins_after)) {
        const auto last = std::find_if(cmark_before.rbegin(), cmark_before.rend(),
                                       [](const std::string& b) { return b.starts_with("  <paragraph>"); });
        if (last != cmark_before.rend()) untouched.push_back(*last);
      }
      EXPECT_TRUE(in_order(untouched, cmark_blocks(edited))) << "after the key: " << edited;
      // Definitions are never targeted from another block: each stays.
      const auto defs = [](const std::vector<Block>& bs) {
        std::vector<Block> d;
        for (const Block& b : bs)
          if (b.kind == "definition") d.push_back(b);
        return d;
      };
      EXPECT_EQ(defs(after), defs(before)) << edited;
    }
  }
}

// Keys as users press them where a block used to be lost or changed unseen, each with the bytes
// saved after it; Ctrl+Z then gives the original back.
struct SavedCase {
  const char* name;
  std::string text;
  std::string script;
  std::string want;
  bool typeset = false;  // formulas drawn as pictures
};

const std::string kFrontMatterOnly = "---\ntitle: Note\ntags: [a, b]\n---\n";
const std::string kSetext = "Before para.\n\nSetext title\n============\n\nAfter para.\n";
const std::string kFootnote = "Before para[^1].\n\n[^1]: Footnote text.\n\nAfter para.\n";
const std::string kIndented = "Para.\n\n    code line\n    more code\n\nAfter.\n";
const std::string kFormula = "Before para.\n\n$$\na+b\n$$\n\nAfter para.\n";
const std::string kDetails = "<details>\n<summary>Sum</summary>\n\nBody text.\n\n</details>\n";

const SavedCase kSavedCases[] = {
    // A note of front matter only: the caret stands after the card, text goes after it.
    {"front matter only, typed at open", kFrontMatterOnly, "type Hello\n", kFrontMatterOnly + "\nHello\n"},
    {"front matter only, after Ctrl+Home", kFrontMatterOnly, "press ctrl-home\ntype Hello\n",
     kFrontMatterOnly + "\nHello\n"},
    {"front matter only, after Ctrl+End", kFrontMatterOnly, "press ctrl-end\ntype Hello\n",
     kFrontMatterOnly + "\nHello\n"},
    {"front matter only, Shift+Enter", kFrontMatterOnly, "press shift-enter\ntype Hello\n",
     kFrontMatterOnly + "\nHello\n"},
    {"front matter only, deletions and Tab", kFrontMatterOnly, "press backspace\npress delete\npress tab\n",
     kFrontMatterOnly},
    // An empty document: keys with nothing to act on change nothing, then the letters are the
    // document's one paragraph.
    {"empty document, keys then letters", "",
     "press backspace\npress delete\npress tab\npress shift-enter\ntype Hello\n", "Hello\n"},
    // A new display formula opens in its editor wherever it goes.
    {"display formula in an empty document", "", "press ctrl-shift-m\ntype x^2\npress down\n", "$$\nx^2\n$$\n\n"},
    {"display formula at the document's start", "Para.\n", "press ctrl-shift-m\ntype x^2\npress down\n",
     "$$\nx^2\n$$\n\nPara.\n"},
    // Enter in a setext heading's text.
    {"setext heading, Enter at its end", kSetext, "press ctrl-home\npress down\npress end\npress enter\ntype More\n",
     "Before para.\n\nSetext title\n============\n\nMore\n\nAfter para.\n"},
    {"setext heading, Enter at its start", kSetext, "press ctrl-home\npress end\npress right\npress enter\ntype More\n",
     "Before para.\n\nMore\n\nSetext title\n============\n\nAfter para.\n"},
    // Right from the paragraph above stops where the note is typed, never on the label.
    {"footnote, typed after Right", kFootnote, "press ctrl-home\npress end\npress right\ntype Q\n",
     "Before para[^1].\n\n[^1]: QFootnote text.\n\nAfter para.\n"},
    {"footnote, Delete after Right", kFootnote, "press ctrl-home\npress end\npress right\npress delete\n",
     "Before para[^1].\n\n[^1]: ootnote text.\n\nAfter para.\n"},
    {"footnote, Enter at the note's start", kFootnote, "press ctrl-home\npress end\npress right\npress enter\ntype Q\n",
     "Before para[^1].\n\nQ\n\n[^1]: Footnote text.\n\nAfter para.\n"},
    // Indented code keeps its block.
    {"indented code, Shift+Enter at its end", kIndented, "press ctrl-end\npress home\npress left\npress shift-enter\ntype x\n",
     "Para.\n\n    code line\n    more code\n    x\n\nAfter.\n"},
    {"indented code, Enter at its end", kIndented, "press ctrl-end\npress home\npress left\npress enter\ntype Q\n",
     "Para.\n\n    code line\n    more code\n    Q\n\nAfter.\n"},
    {"indented code, Backspace at its start", kIndented, "press ctrl-home\npress end\npress right\npress backspace\n",
     kIndented},
    // Home and End on a typeset formula stay on its source's line.
    {"typeset formula, End from its start", kFormula, "press ctrl-home\npress end\npress right\npress end\ntype Q\n",
     "Before para.\n\n$$\na+bQ\n$$\n\nAfter para.\n", true},
    {"typeset formula, Home from its end", kFormula,
     "press ctrl-end\npress home\npress left\npress end\npress home\ntype Q\n",
     "Before para.\n\n$$\nQa+b\n$$\n\nAfter para.\n", true},
    {"typeset formula, Backspace at its start", kFormula, "press ctrl-home\npress end\npress right\npress backspace\n",
     kFormula, true},
    // Keys whose only effect would be bytes nothing draws.
    {"a rule ending the document, Enter and a letter", "Para.\n\n---\n", "press ctrl-end\npress enter\ntype Q\n",
     "Para.\n\n---\n\nQ\n"},
    {"Delete at the document's end", "Para.\n", "press ctrl-end\npress delete\n", "Para.\n"},
    {"Backspace at a table's first cell", "| A | B |\n| --- | --- |\n| 1 | 2 |\n", "press ctrl-home\npress backspace\n",
     "| A | B |\n| --- | --- |\n| 1 | 2 |\n"},
    {"Tab at a heading's start and end", "## Heading two\n", "press ctrl-home\npress tab\npress ctrl-end\npress tab\n",
     "## Heading two\n"},
    {"Tab at a callout body's start", "> [!NOTE]\n> Callout text.\n", "press ctrl-home\npress tab\n",
     "> [!NOTE]\n> Callout text.\n"},
    {"Tab at a summary's start and end", kDetails, "goto 19\npress tab\ngoto 22\npress tab\n", kDetails},
    {"Tab inside a paragraph's text", "Para one.\n", "goto 4\npress tab\n", "Para\t one.\n"},
    {"deletions at a div's text edges", "<div>\nText here\n</div>\n", "goto 6\npress backspace\ngoto 15\npress delete\n",
     "<div>\nText here\n</div>\n"},
    {"deletions at a formula source's edges", kFormula, "goto 17\npress backspace\ngoto 20\npress delete\n", kFormula},
};

TEST(BlockEdgeKeys, KeysWhereBlocksWereLostSaveTheBlocksWhole) {
  std::vector<std::future<std::pair<std::vector<Json>, std::string>>> runs;
  for (const SavedCase& c : kSavedCases) {
    runs.push_back(std::async(std::launch::async, [&c] {
      kova::test::TempDir dir;
      const auto file = dir.write("doc.md", c.text);
      // Formulas are typeset before the keys act on them.
      const std::string script = std::string(c.typeset ? "wait 1500\n" : "wait 200\n") + c.script +
                                 "save\npress ctrl-z\npress ctrl-z\npress ctrl-z\npress ctrl-z\nsource\n";
      auto lines = run_view_script(file.string(), script, c.typeset ? std::vector<std::string>{"--embeds"}
                                                                     : std::vector<std::string>{});
      std::ifstream in(file, std::ios::binary);
      return std::pair{std::move(lines), std::string(std::istreambuf_iterator<char>(in), {})};
    }));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const SavedCase& c = kSavedCases[i];
    SCOPED_TRACE(c.name);
    const auto [lines, saved] = runs[i].get();
    ASSERT_FALSE(lines.empty());
    for (const Json& l : lines) EXPECT_TRUE(l.value("ok", false)) << l.dump();
    // An edit saves the file; a case that edits nothing leaves it as it was.
    EXPECT_EQ(saved, c.want);
    EXPECT_EQ(lines.back().value("source", std::string()), c.text) << "Ctrl+Z";
  }
}

}  // namespace
}  // namespace kova::window_panes
