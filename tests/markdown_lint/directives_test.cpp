// In-document directives and configure-file objects: line masks, parameters, budgets, failures.
#include <gtest/gtest.h>

#include <algorithm>

#include "lint_fixture.h"
#include "markdown_lint/directives.h"

namespace kova::markdown_lint {
namespace {

using testing::configure;
using testing::lint_failure;
using testing::lint_report_of;
using testing::prepare;
using testing::rule_list;

// For each line, whether `rule` is on there.
std::vector<bool> rule_on_lines(std::string_view text, uint64_t rule, uint8_t rule_set = 1) {
  // Stops after preparation, since the masks are already settled there and no rule has to run. A
  // failed preparation is recorded and yields an empty list, which also fails the caller's
  // comparison instead of reading a context that does not exist.
  auto p = prepare(text, rule_set);
  EXPECT_TRUE(p.ctx) << (p.ctx ? "" : p.ctx.error().message);
  std::vector<bool> out;
  if (!p.ctx) return out;
  // There is one mask per line, and the empty piece after a final newline counts as a line: "x\n"
  // gives two flags.
  for (RuleMask m : p.ctx->config.line_masks) out.push_back((m & rule_bit(rule)) != 0);
  return out;
}

// A plain disable or enable already holds on its own line. The -file forms set the state the whole
// document starts from, wherever they stand, and the line directives then change it in order. So
// disable followed by enable-file MD013 stays off, while disable-file followed by enable MD013 is
// on from the second line.
TEST(LintDirectives, LineMasks) {
  using V = std::vector<bool>;
  struct Case {
    const char* text;
    uint64_t rule;
    V on;
  } cases[] = {
      {"a\n<!-- markdownlint-disable -->\nb\n<!-- markdownlint-enable -->\nc", 13, V{1, 0, 0, 1, 1}},
      {"a\n<!-- markdownlint-disable MD010 -->\nb", 13, V{1, 1, 1}},
      {"a\n<!-- markdownlint-disable MD010 -->\nb", 10, V{1, 0, 0}},
      {"a <!-- markdownlint-enable MD013 --> <!-- markdownlint-disable-line MD013 -->\nb", 13, V{0, 1}},
      {"a\nb <!-- markdownlint-disable-next-line line-length -->\nc\nd", 13, V{1, 1, 0, 1}},
      {"a\nb <!-- markdownlint-disable-next-line -->", 13, V{1, 1}},  // on the last line: nothing
      {"<!-- markdownlint-disable MD013 -->\n<!-- markdownlint-capture -->\n<!-- markdownlint-enable -->\n"
       "<!-- markdownlint-restore -->\nx",
       13, V{0, 0, 1, 0, 0}},
      // Restore without capture: the configuration's state, the file directives not applied.
      {"<!-- markdownlint-disable-file MD013 -->\n<!-- markdownlint-restore -->\nx", 13, V{0, 1, 1}},
      {"a\nb\n<!-- markdownlint-disable-file MD009 -->", 9, V{0, 0, 0}},
      {"<!-- markdownlint-disable -->\n<!-- markdownlint-enable-file MD013 -->\nx", 13, V{0, 0, 0}},
      {"<!-- markdownlint-disable-file -->\n<!-- markdownlint-enable MD013 -->\nx", 13, V{0, 1, 1}},
      {"<!-- MarkdownLint-Disable md013 -->\nx", 13, V{0, 0}},
      {"<!--markdownlint-disable MD013-->\nx", 13, V{0, 0}},
      {"<!-- markdownlint-disable\nMD013 -->\nx", 13, V{1, 1, 1}},  // spans lines: ignored
      {"<!-- markdownlint-unknown MD013 -->\nx", 13, V{1, 1}},
      {"<!-- markdownlint-disable headings -->\nx", 41, V{0, 0}},
      {"<!-- markdownlint-disable whitespace -->\nx", 9, V{0, 0}},
      {"<!-- markdownlint-disable whitespace -->\nx", 13, V{1, 1}},
      {"<!-- markdownlint-disable MD002 MD999 -->\nx", 13, V{1, 1}},
      {"<!-- markdownlint-disable\tMD010\xE3\x80\x80MD013 -->\nx", 13, V{0, 0}},  // ideographic space
      // Not directives: in a fence, in a code span, inside <pre> of an HTML block.
      {"```\n<!-- markdownlint-disable -->\n```\nx", 13, V{1, 1, 1, 1}},
      {"`<!-- markdownlint-disable -->`\nx", 13, V{1, 1}},
      {"<div><pre>\n<!-- markdownlint-disable -->\n</pre></div>\n\nx", 13, V{1, 1, 1, 1, 1}},
      // Front matter lines take the file mask.
      {"---\na: 1\n---\n<!-- markdownlint-disable MD013 -->\n<!-- markdownlint-disable-file MD013 -->", 13,
       V{0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(rule_on_lines(c.text, c.rule), c.on) << c.text;
}

// The tab in the last line is the probe: MD010 reports it exactly when the disable comment was not
// recognised as a directive.
TEST(LintDirectives, RawTextEndsWithItsHtml) {
  // An unclosed <code> or <pre> in prose does not hide the comments after it.
  for (const char* text : {"A <code> in prose\n\n<!-- markdownlint-disable MD010 -->\n\nx\ty\n",
                           "A <pre in prose>\n\n<!-- markdownlint-disable MD010 -->\n\nx\ty\n",
                           "<div><pre>\n\n<!-- markdownlint-disable MD010 -->\n\nx\ty\n"}) {
    const auto rules = rule_list(lint_report_of(text));
    EXPECT_EQ(std::count(rules.begin(), rules.end(), 10), 0) << text;  // the HTML itself is MD033
  }
  // Inside one HTML block an open <pre> still hides them.
  const auto rules = rule_list(lint_report_of("<div><pre>\n<!-- markdownlint-disable MD010 -->\n</pre></div>\n\nx\ty\n"));
  // The disable comment is raw text here, so the one tab after the block is still reported.
  EXPECT_EQ(std::count(rules.begin(), rules.end(), 10), 1);
}

// Ranges are half-open byte offsets: "<!-- a -->" has ten bytes and gives {0, 10}. In the <pre>
// case, 5 bytes of start tag, 10 of hidden comment and 6 of end tag put the visible comment at 21.
// Element names match in any case, a self-closed <pre/> opens nothing, and a stray </pre> is
// ignored.
TEST(LintDirectives, HtmlCommentScan) {
  struct Case {
    const char* text;
    std::vector<ByteRange> comments;
    const char* open_after;  // the raw-text element left open, "" for none
  } cases[] = {
      {"<!-- a --> <!-- b -->", {{0, 10}, {11, 21}}, ""},
      {"<!-- never closed", {}, ""},
      {"<pre><!-- a --></pre><!-- b -->", {{21, 31}}, ""},
      {"<PRE><!-- a --></Pre>", {}, ""},
      {"<code title=\"a>b\"><!-- a -->", {}, "code"},
      {"<pre/><!-- a -->", {{6, 16}}, ""},
      {"<pre /><!-- a -->", {{7, 17}}, ""},
      {"<div><!-- a --></div>", {{5, 15}}, ""},
      {"<textarea>", {}, "textarea"},
      {"</pre><!-- a -->", {{6, 16}}, ""},
  };
  for (const Case& c : cases) {
    // A new state for each case, because an element left open by one text would hide the comments
    // of the next.
    RawTextState state;
    std::vector<ByteRange> comments;
    const std::string_view t = c.text;
    // The scan takes the full text with a begin and an end offset and appends to `comments`, so
    // ranges count from the start of the text, not of the piece.
    find_html_comments(t, 0, t.size(), state, comments);
    EXPECT_EQ(comments, c.comments) << c.text;
    EXPECT_EQ(state.value_or(""), c.open_after) << c.text;
  }
  // The state carries into the next piece.
  RawTextState state;
  std::vector<ByteRange> comments;
  const std::string_view t = "<pre>x <!-- a --> </pre> <!-- b -->";
  // The first piece is "<pre>x", six bytes that leave pre open. The second call therefore skips
  // the comment at 7, meets </pre> at 18 and reports only the comment at 25.
  find_html_comments(t, 0, 6, state, comments);
  find_html_comments(t, 6, t.size(), state, comments);
  EXPECT_EQ(comments, (std::vector<ByteRange>{{25, 35}}));
}

// Null, false, any zero and the empty string are false; everything else is true, including "0" and
// empty arrays and objects. ConfigureFile relies on the same reading when "MD011": "yes" switches
// a rule on.
TEST(LintDirectives, Truthiness) {
  struct Case {
    const char* json;
    bool truthy;
  } cases[] = {{"null", false}, {"false", false}, {"true", true}, {"0", false},  {"0.0", false},
               {"-0", false},   {"1", true},      {"-2", true},   {"0.5", true}, {"\"\"", false},
               {"\"0\"", true}, {"[]", true},     {"{}", true}};
  for (const Case& c : cases) EXPECT_EQ(json_truthy(Json::parse(c.json)), c.truthy) << c.json;
}

// The third call overwrites the MD013 entry where it stands rather than appending, since position
// decides which entry is applied last. Keys are compared exactly, so "Default" becomes an entry of
// its own beside "default".
TEST(LintDirectives, UpsertKeepsPositionAndMatchesExactly) {
  std::vector<ConfigEntry> list{{"default", Json(true)}};
  upsert_config_entry(list, "MD013", Json(false));
  upsert_config_entry(list, "Default", Json(false));
  upsert_config_entry(list, "MD013", Json(true));
  // A hard stop, because the checks below index up to list[2].
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].key, "default");
  EXPECT_EQ(list[1].key, "MD013");
  EXPECT_EQ(list[1].value, Json(true));
  EXPECT_EQ(list[2].key, "Default");
}

// Entries are applied in key order and a later one wins: with "default": false followed by
// "links": true, MD011 ends up on. Rule set 0 starts with MD013 off, and either true or a
// parameter object switches it on, unless the object holds "enabled": false. A capitalised
// "Default" has no effect.
TEST(LintDirectives, ConfigureFile) {
  using V = std::vector<bool>;
  struct Case {
    std::string text;
    uint8_t rule_set;
    uint64_t rule;
    V on;
  } cases[] = {
      {configure(R"({"MD013": true})") + "x", 0, 13, V{1, 1}},
      {"x\n", 0, 13, V{0, 0}},
      {"x\n", 0, 11, V{1, 1}},
      {configure(R"({"MD013": {"line_length": 120}})") + "x", 0, 13, V{1, 1}},
      {configure(R"({"MD013": {"line_length": 120, "enabled": false}})") + "x", 1, 13, V{0, 0}},
      {configure(R"({"Default": false})") + "x", 1, 11, V{1, 1}},
      {configure(R"({"default": false})") + "x", 1, 11, V{0, 0}},
      {configure(R"({"default": false, "links": true})") + "x", 1, 11, V{1, 1}},
      {configure(R"({"default": 0, "MD011": "yes"})") + "x", 1, 11, V{1, 1}},
      // A repeated key keeps its first place and takes its last value.
      {configure(R"({"line_length": false, "MD013": false, "line_length": true})") + "x", 1, 13, V{0, 0}},
      // Spanning lines is fine for configure-file.
      {"<!-- markdownlint-configure-file\n{\n  \"MD013\": false\n}\n-->\nx", 1, 13, V{0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(rule_on_lines(c.text, c.rule, c.rule_set), c.on) << c.text;

  // Returns a copy of the map, since the prepared context dies with the lambda. A failed
  // preparation gives an empty map, so the checks below fail on a default value rather than touch
  // a missing context.
  auto params = [](std::string_view text) {
    auto p = prepare(text);
    EXPECT_TRUE(p.ctx);
    return p.ctx ? p.ctx->config.rule_parameters : std::map<uint64_t, Json>{};
  };
  auto with_length =
      params(configure(R"({"MD013": {"line_length": 120, "severity": "error", "enabled": true}})"));
  // The keys severity and enabled steer the rule itself and are removed from its parameters.
  EXPECT_EQ(with_length[13], Json::parse(R"({"line_length": 120})"));
  // Uses count because operator[] would insert an entry for rule 9.
  EXPECT_EQ(with_length.count(9), 0u);
  // Both keys name MD013. The later plain true replaces the earlier object, so line_length 120 is
  // gone and an empty object remains.
  auto replaced = params(configure(R"({"MD013": {"line_length": 120}, "line_length": true})"));
  EXPECT_EQ(replaced[13], Json::object());
  // A tag hands the same parameters to the rules it covers, here checked on MD009 and MD010.
  auto tagged = params(configure(R"({"whitespace": {"code_blocks": true}})"));
  EXPECT_EQ(tagged[9], Json::parse(R"({"code_blocks": true})"));
  EXPECT_EQ(tagged[10], Json::parse(R"({"code_blocks": true})"));
}

// The accessors never fail: a missing key or a value of the wrong kind gives the caller's default.
// MD013 carries the odd values because its unknown parameters are accepted, where other rules
// would make preparation fail.
TEST(LintDirectives, ParameterAccessorsFallBack) {
  auto p = prepare(configure(R"({"MD013": {"line_length": 120, "tables": false, "n": -1, "f": 1.5,
                                 "s": "v", "l": ["a", 1, "b"]}})"));
  ASSERT_TRUE(p.ctx);
  const LintConfig& c = p.ctx->config;
  EXPECT_EQ(c.int_param(13, "line_length", 80), 120u);
  // A negative number, a fraction and a string are all unusable as an integer parameter, so each
  // gives 80.
  EXPECT_EQ(c.int_param(13, "n", 80), 80u);
  EXPECT_EQ(c.int_param(13, "f", 80), 80u);
  EXPECT_EQ(c.int_param(13, "s", 80), 80u);
  // Rule 12 has no parameters at all, which must fall back just like a missing key.
  EXPECT_EQ(c.int_param(12, "line_length", 7), 7u);
  EXPECT_FALSE(c.bool_param(13, "tables", true));
  EXPECT_TRUE(c.bool_param(13, "line_length", true));
  EXPECT_EQ(c.string_param(13, "s", "d"), "v");
  EXPECT_EQ(c.string_param(13, "line_length", "d"), "d");
  // Elements that are not strings are dropped, so ["a", 1, "b"] gives a and b.
  EXPECT_EQ(c.string_list_param(13, "l"), (std::vector<std::string>{"a", "b"}));
  // A value that is not a list gives no result at all, which keeps it apart from a list that is
  // present but empty.
  EXPECT_FALSE(c.string_list_param(13, "s"));
  EXPECT_FALSE(c.string_list_param(13, "missing"));
}

TEST(LintDirectives, CommentRangesAreSortedAndLookedUp) {
  auto p = prepare("a <!-- x --> b\n\n<!-- y -->\n");
  ASSERT_TRUE(p.ctx);
  // Ordinary comments are recorded too, not only directives. The first fills bytes 2 to 11; then
  // come " b" and two newlines, so the second starts at 16.
  EXPECT_EQ(p.ctx->config.comment_ranges, (std::vector<ByteRange>{{2, 12}, {16, 26}}));
  struct Case {
    uint64_t offset;
    bool inside;
  } cases[] = {{0, false}, {2, true}, {11, true}, {12, false}, {16, true}, {26, false}, {99, false}};
  // The start offset is inside and the end offset is outside: 11 is in, 12 is not. An offset past
  // the end of the text is simply outside.
  for (const Case& c : cases) EXPECT_EQ(p.ctx->config.in_comment_range(c.offset), c.inside) << c.offset;
}

TEST(LintDirectives, Failures) {
  struct Case {
    std::string text;
    const char* code;
    const char* message_part;
  } cases[] = {
      {configure(R"({"MD025": {"level": 2}})"), "lint-config-unsupported",
       "MD025 的配置参数 level 当前不受支持或值无效；请调整文档内 configure-file 配置后重查"},
      {"x\n\n" + configure("[1, 2]"), "lint-config-invalid",
       "第 3 行的 markdownlint-configure-file 不是有效 JSON 对象："},
      {"x\n\n" + configure(R"({"a": 1} x)"), "lint-config-invalid", "第 3 行的"},
      {configure(R"({"a": )"), "lint-config-invalid", "第 1 行"},
      {configure(R"({"MD009": {"strict": true}})"), "lint-config-unsupported", "MD009 的配置参数 strict"},
      {configure(R"({"MD007": {"indent": -2}})"), "lint-config-unsupported", "MD007 的配置参数 indent"},
      {configure(R"({"MD007": {"indent": 2.0}})"), "lint-config-unsupported", "MD007 的配置参数 indent"},
      {configure(R"({"MD043": {"headings": ["# A"]}})"), "lint-config-unsupported",
       "MD043 的配置参数 headings"},
      {configure(R"({"MD052": {"ignored_labels": ["y"]}})"), "lint-config-unsupported", "MD052"},
      // The first unsupported parameter in rule order.
      {configure(R"({"MD060": {"style": "x"}, "MD003": {"style": "y"}})"), "lint-config-unsupported",
       "MD003"},
  };
  for (const Case& c : cases) {
    const auto e = lint_failure(c.text);
    EXPECT_EQ(e.code, c.code) << c.text;
    // Only part of the message is compared, because text such as the JSON parser's own detail may
    // follow it.
    EXPECT_NE(e.message.find(c.message_part), std::string::npos) << c.text << " → " << e.message;
  }
  // Accepted values, and unsupported ones of rules that are off everywhere.
  for (std::string_view json :
       {R"({"MD025": {"level": 2, "enabled": false}})",
        R"({"MD025": {"level": 1}, "MD013": {"line_length": 100}})",
        R"({"MD043": {"headings": []}, "MD044": {"names": [], "code_blocks": true}})",
        R"({"MD052": {"ignored_labels": ["x"]}, "MD001": {"front_matter_title": "^\\s*title\\s*[:=]"}})",
        R"({"MD013": {"unknown_name": {}}})", R"({"MD033": {"allowed_elements": []}})"}) {
    // Some of these differ from the failing cases only in the value: level 1 passes for MD025
    // where level 2 fails, and an empty headings list passes for MD043.
    auto p = prepare(configure(json));
    EXPECT_TRUE(p.ctx) << json << (p.ctx ? "" : " → " + p.ctx.error().message);
  }
  // The disable holds from its own line, here the first, so MD025 is on nowhere and its
  // unsupported level is not rejected.
  EXPECT_TRUE(prepare("<!-- markdownlint-disable MD025 -->\n" + configure(R"({"MD025": {"level": 2}})")).ctx);
}

TEST(LintDirectives, ConfigureBudget) {
  // Argument texts of exactly 65,536 bytes together pass; one more byte fails.
  auto argument = [](size_t size) {
    // Builds an object of exactly `size` bytes: 7 for the opening, 2 for the closing and the rest
    // filler, so 30000 takes 29991 x's. The size must be at least 9, or the unsigned subtraction
    // wraps round.
    std::string s = R"({"a": ")";
    s += std::string(size - s.size() - 2, 'x');
    return s + "\"}";
  };
  const std::string first = configure(argument(30000));
  // The budget is summed over all configure-file comments: 30000 + 35536 is exactly 65536, though
  // neither argument comes near the limit alone.
  EXPECT_TRUE(prepare(first + configure(argument(35536))).ctx);
  const auto e = lint_failure(first + configure(argument(35537)));
  EXPECT_EQ(e.code, "lint-config-budget");
  EXPECT_EQ(e.message, "文档内格式配置超过 64 KiB，已停止检查");
}

// Every recognised directive counts, even a repeat that changes nothing, while an unknown name
// does not. The 4096 disables therefore still pass with the bogus comment added, and the enable
// makes 4097.
TEST(LintDirectives, DirectiveBudget) {
  std::string text;
  for (int i = 0; i < 4096; ++i) text += "<!-- markdownlint-disable MD013 -->\n";
  EXPECT_TRUE(prepare(text + "<!-- markdownlint-bogus -->\n").ctx);
  const auto e = lint_failure(text + "<!-- markdownlint-enable -->\n");
  EXPECT_EQ(e.code, "lint-directive-budget");
  EXPECT_EQ(e.message, "文档内格式控制指令超过 4096 条，已停止检查");
}

TEST(LintDirectives, EmptyHeadingListReportsTheFirstHeading) {
  const LintReport r =
      lint_report_of(configure(R"({"MD043": {"headings": []}})") + "\n# Title #\n\n## Next\n");
  // The comparison includes order: 43 stands before 3, so the issues are not sorted by rule
  // number.
  ASSERT_EQ(rule_list(r), (std::vector<uint16_t>{43, 3}));  // MD003: the closed style came first
  EXPECT_EQ(r.issues[0].line, 3u);
  EXPECT_EQ(r.issues[0].column, 1u);
  // The heading is written back in its opening-marker form, without the closing #.
  EXPECT_EQ(r.issues[0].message, "Expected: [None]; Actual: # Title");
  const LintReport setext = lint_report_of(configure(R"({"MD043": {"headings": []}})") + "\nTitle\n---\n");
  ASSERT_EQ(rule_list(setext), (std::vector<uint16_t>{41, 43}));  // MD041: a level-2 first heading
  // A dashed underline makes a level-2 heading, so the message shows it with two markers.
  EXPECT_EQ(setext.issues[1].message, "Expected: [None]; Actual: ## Title");
  // Without the parameter, or without headings, nothing.
  EXPECT_TRUE(lint_report_of("# Title\n").issues.empty());
  // With no heading there is nothing for MD043 to point at; only MD041 remains, for the missing
  // first heading.
  EXPECT_EQ(rule_list(lint_report_of(configure(R"({"MD043": {"headings": []}})") + "\ntext\n")),
            (std::vector<uint16_t>{41}));
}

}  // namespace
}  // namespace kova::markdown_lint
