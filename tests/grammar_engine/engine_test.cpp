// The tokenizer's rules on small grammars written for each case.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "grammar_engine/grammar_engine.h"

namespace ge = kova::grammar_engine;

namespace {

// Owns the grammar text and the set it is added to. `grammar` points at what `set` hands out, so a
// Fixture has to outlive every ParseState built from it. The constructor uses EXPECT_TRUE because
// gtest's fatal ASSERT macros return from the enclosing function in a way a constructor can't.
struct Fixture {
  std::string json;
  ge::GrammarSet set;
  const ge::Grammar* grammar = nullptr;
  explicit Fixture(std::string text) : json(std::move(text)) {
    std::string error;
    // No scope name is given here, unlike the first-use test further down, so JSON that can't be
    // read as a grammar already fails at this call. A bad regular expression does not: "(unclosed"
    // gets through and fails only when a line is tokenized.
    EXPECT_TRUE(set.add({"test", {"tst"}, json}, &error)) << error;
    grammar = set.find("test");
  }
};

// "start-end:innermost scope" per token, joined by spaces; the line's tokens.
std::string describe(const std::vector<ge::Token>& tokens) {
  // Only the last entry of each scope stack is printed, so a wrong outer scope doesn't show in
  // these strings. Tests that care about the whole stack compare `scopes` directly.
  std::string out;
  for (const ge::Token& t : tokens) {
    if (!out.empty()) out += ' ';
    out += std::to_string(t.start) + "-" + std::to_string(t.end) + ":" +
           std::string(t.scopes.empty() ? "" : t.scopes.back().name());
  }
  return out;
}

std::vector<std::string> tokenize(const ge::Grammar& g, const std::vector<std::string>& lines, ge::Limits limits = {}) {
  // One state serves all the lines, in order, so a rule left open by one line is still open on the
  // next. The multi-line cases depend on this.
  ge::ParseState state(g, limits);
  std::vector<std::string> out;
  std::vector<ge::Token> tokens;
  for (const std::string& line : lines) {
    const ge::LineStatus st = state.tokenize_line(line, tokens);
    // A line that isn't ok gets a suffix with the byte from which it was left plain, e.g.
    // "2-3:meta.list |stop@3". The tokens found before that point are still listed.
    out.push_back(describe(tokens) + (st.kind == ge::LineStatus::Kind::ok ? "" : " |stop@" + std::to_string(st.plain_from)));
  }
  return out;
}

// The begin rule captures "EOF", so the end pattern becomes ^EOF$. "EOFX" fails at the $ and stays
// inside the string; the bare "EOF" closes it and "y" is plain again. Capture 1 also splits the
// begin match 2-7 into 2-4 for "<<" and 4-7 for the word.
TEST(Engine, BackReferencedEndClosesOnlyOnTheSameWord) {
  Fixture f(R"g({"scopeName":"source.t","patterns":[
    {"begin":"<<(\\w+)","end":"^\\1$","name":"string.heredoc","beginCaptures":{"1":{"name":"keyword.tag"}}}]})g");
  EXPECT_EQ(tokenize(*f.grammar, {"x <<EOF", "EOFX", "EOF", "y"}),
            (std::vector<std::string>{"0-2:source.t 2-4:string.heredoc 4-7:keyword.tag", "0-4:string.heredoc",
                                      "0-3:string.heredoc", "0-1:source.t"}));
}

// The while pattern is tried again at the start of each following line. On "> c" it matches and
// gives the token 0-1; "d" has no ">", so the rule ends before any of that line is scoped and the
// line gets only source.t.
TEST(Engine, WhileRuleContinuesOnlyWhileItsPatternMatches) {
  Fixture f(R"g({"scopeName":"source.t","patterns":[
    {"begin":"^>","while":"^>","name":"markup.quote","patterns":[{"match":"\\*\\w+\\*","name":"markup.bold"}]}]})g");
  EXPECT_EQ(tokenize(*f.grammar, {"> a *b*", "> c", "d"}),
            (std::vector<std::string>{"0-1:markup.quote 1-4:markup.quote 4-7:markup.bold",
                                      "0-1:markup.quote 1-3:markup.quote", "0-1:source.t"}));
}

// In "Key=ab12" group 1 fills $1, giving variable.Key. Group 2 covers 4-8 and is tokenized with
// its own patterns: "ab" matches none and keeps source.t, while "12" becomes 6-8 constant.numeric.
// The "=" at 3-4 lies in no group.
TEST(Engine, CapturesAreRetokenizedWithTheirPatternsAndNamesTakeCapturedText) {
  Fixture f(R"g({"scopeName":"source.t","patterns":[
    {"match":"(\\w+)=(\\S+)","captures":{
       "1":{"name":"variable.$1"},
       "2":{"patterns":[{"match":"\\d+","name":"constant.numeric"}]}}}]})g");
  EXPECT_EQ(tokenize(*f.grammar, {"Key=ab12"}),
            (std::vector<std::string>{"0-3:variable.Key 3-4:source.t 4-6:source.t 6-8:constant.numeric"}));
}

// \G holds only at offset 1, just behind the opening bracket. "ab" therefore matches, while "cd"
// stays in the 3-6 token although \w+ alone would accept it.
TEST(Engine, AnchorGMatchesOnlyWhereTheRuleBegan) {
  Fixture f(R"g({"scopeName":"source.t","patterns":[
    {"begin":"\\(","end":"\\)","name":"meta.group","patterns":[{"match":"\\G\\w+","name":"entity.first"}]}]})g");
  EXPECT_EQ(tokenize(*f.grammar, {"(ab cd)"}),
            (std::vector<std::string>{"0-1:meta.group 1-3:entity.first 3-6:meta.group 6-7:meta.group"}));
}

// $self leads back to the top-level pattern list, so a bracket inside a bracket opens the same
// rule again.
TEST(Engine, SelfAndRepositoryIncludesNest) {
  Fixture f(R"g({"scopeName":"source.t","patterns":[{"include":"#paren"},{"include":"#word"}],
    "repository":{
      "paren":{"begin":"\\(","end":"\\)","name":"meta.paren","patterns":[{"include":"$self"}]},
      "word":{"match":"[a-z]+","name":"variable"}}})g");
  const auto lines = tokenize(*f.grammar, {"((a))"});
  EXPECT_EQ(lines[0], "0-1:meta.paren 1-2:meta.paren 2-3:variable 3-4:meta.paren 4-5:meta.paren");
  // The strings above show just the innermost scope. A second run on a fresh state checks the
  // depth of the whole stack at "a".
  ge::ParseState state(*f.grammar);
  std::vector<ge::Token> tokens;
  state.tokenize_line("((a))", tokens);
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[2].scopes.size(), 4u);  // source.t, meta.paren, meta.paren, variable
}

// Both rules can match without consuming a character: a lookahead alone, and a begin/end pair that
// opens and closes at the same spot. A tokenizer that didn't force progress would never return
// from "xab". The test pins only that both lines come back and that "x" is plain, not how the
// empty matches are scoped.
TEST(Engine, RulesThatMatchNothingDoNotLoopForever) {
  Fixture f(R"g({"scopeName":"source.t","patterns":[
    {"match":"(?=a)","name":"empty"},
    {"begin":"(?=b)","end":"(?=b)","name":"stuck"}]})g");
  const auto lines = tokenize(*f.grammar, {"xab", "b"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("0-1:source.t"), std::string::npos);
}

TEST(Engine, OperationsRebuildTheScopesOfEveryToken) {
  Fixture f(R"g({"scopeName":"source.t","patterns":[
    {"begin":"/\\*","end":"\\*/","name":"comment.block","captures":{"0":{"name":"punctuation.definition.comment"}}},
    {"match":"\\d+","name":"constant.numeric"}]})g");
  const std::vector<std::string> lines = {"1 /* a", "b */ 2", "", "3"};
  ge::ParseState by_tokens(*f.grammar), by_ops(*f.grammar);
  // Created once and never reset between lines, so the comment opened on the first line must still
  // be on it when the second line starts.
  ge::ScopeStack stack;
  std::vector<ge::Token> tokens;
  std::vector<std::pair<uint32_t, ge::ScopeOp>> ops;
  for (const std::string& line : lines) {
    by_tokens.tokenize_line(line, tokens);
    by_ops.parse_line(line, ops);
    size_t k = 0;
    // Before each token, all operations at or before its start are applied; the stack must then
    // equal the scopes that the token route reports for the same text.
    for (const ge::Token& t : tokens) {
      while (k < ops.size() && ops[k].first <= t.start) ASSERT_TRUE(stack.apply(ops[k++].second));
      EXPECT_EQ(stack.scopes(), t.scopes) << line << " at " << t.start;
    }
  }
  // A pop of 99 is far deeper than this stack, and apply must report that by returning false.
  EXPECT_FALSE(stack.apply(ge::ScopeOp{ge::ScopeOp::Kind::pop, {}, 99}));
}

TEST(Engine, CatastrophicBacktrackingIsCutAndLaterLinesStillTokenize) {
  Fixture f(R"g({"scopeName":"source.t","patterns":[
    {"match":"^\\d+ ","name":"constant.numeric"},
    {"begin":"\\[","end":"\\]","name":"meta.list","patterns":[{"match":"(a|aa)+$x","name":"bad"}]}]})g");
  // With no "x" in the line, (a|aa)+$x can never match, but 200 letters can be split into ones and
  // twos in exponentially many ways, so an unlimited search would not finish.
  const std::string evil = std::string(200, 'a') + "!";
  const auto started = std::chrono::steady_clock::now();
  // The "[" at 2-3 opens the list before the costly search begins at byte 3, which is why the stop
  // is reported there. The open list survives the cut: "]" on the next line is still read as its
  // end, and "2 " is then back at top level.
  const auto lines = tokenize(*f.grammar, {"1 ", "7 [" + evil, "]", "2 "});
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(lines[0], "0-2:constant.numeric");
  // Coloured up to the search that ran out of retries, plain from there.
  EXPECT_EQ(lines[1], "0-2:constant.numeric 2-3:meta.list |stop@3");
  EXPECT_EQ(lines[2], "0-1:meta.list");
  EXPECT_EQ(lines[3], "0-2:constant.numeric");
  // Measured with the real clock and set generously; it tells a cut search from an endless one and
  // is no speed target.
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

// A clock the tests move: each reading adds `engine_clock_step` first.
std::chrono::steady_clock::time_point engine_clock_now{};
// Both clock variables are shared by the tests and keep their values from one to the next, so a
// test sets the step before it tokenizes. The time itself is never reset, which leaves only
// differences between readings meaningful.
std::chrono::steady_clock::duration engine_clock_step{};
std::chrono::steady_clock::time_point engine_clock() { return engine_clock_now += engine_clock_step; }

// Two readings are at least 1 ms apart here, which already exceeds a budget of zero. The first
// line's status is deliberately overwritten; what counts is that the next line is refused from
// byte 0 and leaves no tokens in the reused vector.
TEST(Engine, SpentTimeBudgetLeavesEveryLaterLinePlain) {
  Fixture f(R"g({"scopeName":"source.t","patterns":[{"match":"\\d+","name":"constant.numeric"}]})g");
  ge::Limits limits;
  limits.time_budget = std::chrono::milliseconds(0);
  limits.now = &engine_clock;
  engine_clock_step = std::chrono::milliseconds(1);
  ge::ParseState state(*f.grammar, limits);
  std::vector<ge::Token> tokens;
  ge::LineStatus st = state.tokenize_line("12", tokens);
  st = state.tokenize_line("34", tokens);
  EXPECT_EQ(st.kind, ge::LineStatus::Kind::budget);
  EXPECT_EQ(st.plain_from, 0u);
  EXPECT_TRUE(tokens.empty());
  EXPECT_TRUE(state.exhausted());
}

// Runs on the default budget. The four pauses add up to 6 s of clock time, and none of it may be
// charged to the state.
TEST(Engine, TimeBudgetCountsOnlyTheTimeInsideLines) {
  Fixture f(R"g({"scopeName":"source.t","patterns":[{"match":"\\d+","name":"constant.numeric"}]})g");
  ge::Limits limits;
  limits.now = &engine_clock;
  ge::ParseState state(*f.grammar, limits);
  std::vector<ge::Token> tokens;
  // The caller spends 1.5 s between lines; the lines themselves take no time.
  engine_clock_step = {};
  for (int i = 0; i < 4; ++i) {
    engine_clock_now += std::chrono::milliseconds(1500);
    EXPECT_EQ(state.tokenize_line("12", tokens).kind, ge::LineStatus::Kind::ok) << i;
  }
  EXPECT_FALSE(state.exhausted());
  // Time inside the lines adds up across lines until the budget is spent.
  engine_clock_step = std::chrono::milliseconds(100);
  int lines = 0;
  // The cap of 100 ends the loop if the budget is never spent, so the test fails on the checks
  // below and doesn't hang.
  while (!state.exhausted() && lines < 100) {
    state.tokenize_line("12", tokens);
    ++lines;
  }
  EXPECT_TRUE(state.exhausted());
  // Loose bounds: how many lines fit depends on the number of clock readings per line, at 100 ms
  // each. More than two shows that the time is summed over lines.
  EXPECT_GT(lines, 2);
  EXPECT_LT(lines, 30);
}

TEST(Engine, StreamedTokensCarryTheSameScopes) {
  Fixture f(R"g({"scopeName":"source.t","patterns":[{"include":"#paren"}],"repository":{
    "paren":{"begin":"\\(","end":"\\)","name":"meta.paren","patterns":[{"include":"#paren"},
      {"match":"\\d+","name":"constant.numeric"}]}}})g");
  // The first line leaves one bracket open, which the second closes, so its "5" is at top level
  // where numbers have no rule. The second line then opens two more, and "6" is matched inside
  // them.
  const std::vector<std::string> lines = {"((1)(2 (3)) 4", ") 5 ((", "6))x", ""};
  ge::ParseState by_vector(*f.grammar), by_sink(*f.grammar);
  std::vector<ge::Token> tokens;
  for (const std::string& line : lines) {
    by_vector.tokenize_line(line, tokens);
    size_t k = 0;
    by_sink.tokenize_line(line, [&](uint32_t start, uint32_t end, const std::vector<ge::Scope>& scopes) {
      // Inside the callback a failed ASSERT returns from the lambda only. It keeps `tokens[k]` in
      // range if the sink gets too many tokens; the count after the call catches too few.
      ASSERT_LT(k, tokens.size());
      EXPECT_EQ(start, tokens[k].start);
      EXPECT_EQ(end, tokens[k].end);
      EXPECT_EQ(scopes, tokens[k].scopes) << line << " token " << k;
      ++k;
    });
    EXPECT_EQ(k, tokens.size());
  }
}

TEST(Engine, Utf16OffsetsAlongALine) {
  const std::string line = "a\u00e9\u4e2d\U0001F600b";  // 1, 2, 3 and 4 bytes
  ge::Utf16Offsets offsets(line);
  // Characters start at bytes 0, 1, 3, 6 and 10. Byte 10 gives 1+1+1+2 = 5 units, as the emoji is
  // a surrogate pair. Byte 99 is past the end and yields the full length, 6. The final {3, 2}
  // steps backwards, so the stateful object must also answer an offset smaller than the last one.
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {1, 1}, {3, 2}, {6, 3}, {10, 5}, {11, 6}, {99, 6}, {3, 2}};
  for (const auto& [byte, units] : cases) {
    EXPECT_EQ(offsets.at(byte), units) << byte;
    EXPECT_EQ(ge::utf16_offset(line, byte), units) << byte;
  }
}

// A pattern the regex library refuses surfaces on first use, with the pattern quoted in the error,
// or from compile_all, which returns a non-empty message.
TEST(Engine, RefusedPatternsAndInvalidTextAreErrors) {
  Fixture f(R"g({"scopeName":"source.t","patterns":[{"match":"(unclosed","name":"x"}]})g");
  ge::ParseState state(*f.grammar);
  std::vector<ge::Token> tokens;
  ge::LineStatus st = state.tokenize_line("abc", tokens);
  EXPECT_EQ(st.kind, ge::LineStatus::Kind::error);
  EXPECT_NE(st.error.find("(unclosed"), std::string::npos);
  EXPECT_NE(f.grammar->compile_all(), "");

  Fixture ok(R"g({"scopeName":"source.t","patterns":[]})g");
  ge::ParseState s2(*ok.grammar);
  // \xC3 opens a two-byte UTF-8 sequence and "(" can't continue it. The error belongs to that line
  // alone: the same state accepts the next one.
  EXPECT_EQ(s2.tokenize_line("a\xC3(", tokens).kind, ge::LineStatus::Kind::error);
  EXPECT_EQ(s2.tokenize_line("ok", tokens).kind, ge::LineStatus::Kind::ok);
}

// Three ways to fail: a top level that isn't an object, an object without scopeName, and text that
// isn't JSON. The second must name the missing key in its message.
TEST(Engine, GrammarsThatAreNotGrammarsAreRefused) {
  ge::GrammarSet set;
  std::string error;
  EXPECT_FALSE(set.add({"a", {}, "[1,2]"}, &error));
  EXPECT_FALSE(set.add({"b", {}, "{\"patterns\":[]}"}, &error));
  EXPECT_NE(error.find("scopeName"), std::string::npos);
  EXPECT_FALSE(set.add({"c", {}, "{not json"}, &error));
}

// A grammar added with its scope name is read when first used: it tokenizes like one parsed
// up front, includes reach it by scope, and a broken file is an empty grammar, not a crash.
TEST(Engine, GrammarsGivenTheirScopeNameAreParsedOnFirstUse) {
  const std::string inner = R"({"scopeName":"source.inner","patterns":[{"match":"\\d+","name":"constant.numeric.inner"}]})";
  const std::string outer = R"({"scopeName":"source.outer","patterns":[{"include":"source.inner"},)"
                            R"({"match":"x","name":"keyword.outer"}]})";
  ge::GrammarSet set;
  ASSERT_TRUE(set.add({"inner", {}, inner, "source.inner"}));
  ASSERT_TRUE(set.add({"outer", {"out"}, outer, "source.outer"}));
  // The same text was refused in the test above. With a scope name supplied, add doesn't look
  // inside it and succeeds.
  ASSERT_TRUE(set.add({"broken", {}, "{not json", "source.broken"}));
  // Found by its alias "out", not by the name "outer".
  const ge::Grammar* g = set.find("out");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->scope_name(), "source.outer");
  std::vector<ge::Token> tokens;
  ge::ParseState state(*g);
  EXPECT_EQ(state.tokenize_line("x 12", tokens).kind, ge::LineStatus::Kind::ok);
  EXPECT_EQ(describe(tokens), "0-1:keyword.outer 1-2:source.outer 2-4:constant.numeric.inner");
  ge::ParseState broken(*set.find("broken"));
  EXPECT_EQ(broken.tokenize_line("x 12", tokens).kind, ge::LineStatus::Kind::ok);
  EXPECT_EQ(describe(tokens), "0-4:source.broken");
}

// Grammar injections against the reference tokenizer's results for the same grammar: the
// selector is matched against the content scopes of the innermost rule, and an injected
// pattern wins when it starts first, or at the same place with "L:" priority.
TEST(Engine, InjectionsJoinTheRulesTheirSelectorMatches) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> expected;
  };
  // Only "@" words are injected, so every keyword.injected token marks a place where the selector
  // matched.
  const std::string injected = R"({"patterns":[{"match":"@\\w+","name":"keyword.injected"}]})";
  // "@x" is at 0-2 at top level, "@y" at 4-6 inside the string and "@z" at 9-11 inside the block,
  // so one line probes three scope stacks.
  const std::string line = R"(@x "@y" {@z})";
  const std::string all_plain =
      "0-3:source.t 3-4:string.quoted.t 4-6:string.quoted.t 6-7:string.quoted.t 7-8:source.t 8-9:meta.block.t "
      "9-11:meta.block.t 11-12:meta.block.t";
  // A space asks for scopes from outer to inner, so "source.t meta.block.t" reaches "@z" while the
  // reverse order matches nothing. "str" fails because names match by whole atoms. On "@at" the
  // grammar's own rule and the injected one start together: the own rule wins by default and with
  // "R:", and loses to "L:".
  const std::vector<std::pair<std::string, Case>> cases = {
      {"source.t", {{line, "@at"}, {
           "0-2:keyword.injected 2-3:source.t 3-4:string.quoted.t 4-6:keyword.injected 6-7:string.quoted.t "
           "7-8:source.t 8-9:meta.block.t 9-11:keyword.injected 11-12:meta.block.t",
           "0-3:variable.own.t"}}},
      {"source.t - string", {{line}, {
           "0-2:keyword.injected 2-3:source.t 3-4:string.quoted.t 4-6:string.quoted.t 6-7:string.quoted.t "
           "7-8:source.t 8-9:meta.block.t 9-11:keyword.injected 11-12:meta.block.t"}}},
      {"string", {{line}, {
           "0-3:source.t 3-4:string.quoted.t 4-6:keyword.injected 6-7:string.quoted.t 7-8:source.t "
           "8-9:meta.block.t 9-11:meta.block.t 11-12:meta.block.t"}}},
      {"source.t meta.block.t", {{line}, {
           "0-3:source.t 3-4:string.quoted.t 4-6:string.quoted.t 6-7:string.quoted.t 7-8:source.t "
           "8-9:meta.block.t 9-11:keyword.injected 11-12:meta.block.t"}}},
      {"meta.block.t source.t", {{line}, {all_plain}}},
      {"str", {{line}, {all_plain}}},
      {"source.t - (string | meta.block)", {{line}, {
           "0-2:keyword.injected 2-3:source.t 3-4:string.quoted.t 4-6:string.quoted.t 6-7:string.quoted.t "
           "7-8:source.t 8-9:meta.block.t 9-11:meta.block.t 11-12:meta.block.t"}}},
      {"meta.block.t, string", {{line}, {
           "0-3:source.t 3-4:string.quoted.t 4-6:keyword.injected 6-7:string.quoted.t 7-8:source.t "
           "8-9:meta.block.t 9-11:keyword.injected 11-12:meta.block.t"}}},
      {"-string", {{R"(@x "@y")"}, {
           "0-2:keyword.injected 2-3:source.t 3-4:string.quoted.t 4-6:string.quoted.t 6-7:string.quoted.t"}}},
      // Unknown characters such as "*" only split names; a parenthesised alternative.
      {"string - meta.tag.*.*.t, (comment)", {{R"(@x "@y")"}, {
           "0-3:source.t 3-4:string.quoted.t 4-6:keyword.injected 6-7:string.quoted.t"}}},
      {"R:source.t", {{"@at @x"}, {"0-3:variable.own.t 3-4:source.t 4-6:keyword.injected"}}},
      {"L:source.t", {{"@at @x", R"("@at")"}, {
           "0-3:keyword.injected 3-4:source.t 4-6:keyword.injected",
           "0-1:string.quoted.t 1-4:keyword.injected 4-5:string.quoted.t"}}},
  };
  for (const auto& [selector, c] : cases) {
    // The selector is pasted in as a JSON key without escaping, so a case must not contain quotes
    // or backslashes.
    Fixture f(R"g({"scopeName":"source.t","injections":{")g" + selector + "\":" + injected + R"g(},"patterns":[
      {"begin":"\"","end":"\"","name":"string.quoted.t"},
      {"match":"#.*","name":"comment.line.t"},
      {"begin":"\\{","end":"\\}","name":"meta.block.t","patterns":[{"include":"$self"}]},
      {"match":"@at","name":"variable.own.t"}]})g");
    EXPECT_EQ(tokenize(*f.grammar, c.lines), c.expected) << selector;
  }
}

// Several injections: a bare match rule or a repository include as the injected rule, the
// file's key order (not the sorted one) between equal priorities, "L:" ahead of the others,
// and a later injection that starts earlier.
TEST(Engine, InjectionsRankByPriorityThenFileOrder) {
  struct Case {
    const char* injections;
    const char* line;
    const char* expected;
  };
  // "source" sorts before "source.t", so keyword.first in the third case can only come from file
  // order. In the last case "x" at byte 0 beats the "L:" rule, whose match starts at byte 2:
  // position is compared before priority.
  const Case cases[] = {
      {R"({"source.t":{"match":"@\\w+","name":"keyword.bare"}})", "a @x", "0-2:source.t 2-4:keyword.bare"},
      {R"({"source.t":{"patterns":[{"include":"#inj"}]}})", "a @x", "0-2:source.t 2-4:keyword.repo"},
      {R"({"source.t":{"match":"@\\w+","name":"keyword.first"},"source":{"match":"@\\w+","name":"keyword.second"}})",
       "@x", "0-2:keyword.first"},
      {R"({"source.t":{"match":"@\\w+","name":"keyword.first"},"L:source":{"match":"@\\w+","name":"keyword.second"}})",
       "@x", "0-2:keyword.second"},
      {R"({"L:source":{"match":"@y","name":"keyword.late"},"source.t":{"match":"x","name":"keyword.early"}})", "x @y",
       "0-1:keyword.early 1-2:source.t 2-4:keyword.late"},
  };
  for (const Case& c : cases) {
    Fixture f(std::string(R"g({"scopeName":"source.t","injections":)g") + c.injections +
              R"g(,"repository":{"inj":{"match":"@\\w+","name":"keyword.repo"}},"patterns":[
        {"match":"@at","name":"variable.own.t"}]})g");
    EXPECT_EQ(tokenize(*f.grammar, {c.line}), std::vector<std::string>{c.expected}) << c.injections;
  }
}

TEST(Scope, PrefixIsByWholeAtoms) {
  struct Case {
    const char* a;
    const char* b;
    bool prefix;
  };
  const Case cases[] = {
      {"comment", "comment.line.double-slash", true},
      {"comment", "comment", true},
      {"comment", "commentary", false},
      {"constant.other", "constant.numeric", false},
      {"punctuation.definition.comment", "punctuation.definition.comment.cpp", true},
      {"string.quoted", "string", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ge::Scope::make(c.a).is_prefix_of(ge::Scope::make(c.b)), c.prefix) << c.a << " / " << c.b;
  }
  // The second name is assembled at run time, so equality has to follow the text and not the
  // address of a literal.
  EXPECT_EQ(ge::Scope::make("x.y"), ge::Scope::make(std::string("x.") + "y"));
}

TEST(Scope, Utf16OffsetsCountSurrogatePairs) {
  // A \x escape takes every hex digit that follows it. "z" ends the last one; a letter from a to f
  // in its place would be swallowed into \x80.
  const std::string line = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z
  EXPECT_EQ(ge::utf16_offset(line, 0), 0u);
  EXPECT_EQ(ge::utf16_offset(line, 1), 1u);
  EXPECT_EQ(ge::utf16_offset(line, 3), 2u);
  EXPECT_EQ(ge::utf16_offset(line, 7), 4u);
  EXPECT_EQ(ge::utf16_offset(line, 8), 5u);
}

}  // namespace
