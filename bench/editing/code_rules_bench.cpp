// Code-block keys and the editing rules on large windows.
//   KeyInCodeBlock32KiB: one typed character in the middle of a 32 KiB fenced code block
//     through the code-block commands and the fence guard, beside
//   FenceInfoAt32KiB: reading the same block, which the key's cost is made of several times.
//   EnterAfterFinalTable1MiB: Enter at the end of a 1 MiB window ending in a table (the rule
//     for an object ending the window), beside
//   ParseWindowEndingInTable1MiB: one parse of the same window; Enter should cost a small
//     fraction of it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "editing/code_block_commands.h"
#include "editing/commands.h"
#include "kova_mark/parse.h"

namespace {

kova::parse::ParsedWindow code_rules_parse(const std::shared_ptr<const std::string>& text) {
  kova::WindowIdentity id;
  id.window_end = text->size();
  return kova::parse::parse_window(id, text, {});
}

struct CodeBlockFixture {
  std::shared_ptr<const std::string> text;
  kova::parse::ParsedWindow window;
  uint64_t middle = 0;
  CodeBlockFixture() {
    std::string t = "intro\n\n```cpp\n";
    for (int i = 0; t.size() < 32u * 1024; ++i) t += "  int value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");\n";
    t += "```\n\nafter\n";
    text = std::make_shared<const std::string>(std::move(t));
    window = code_rules_parse(text);
    middle = text->find('\n', text->size() / 2);
  }
};

const CodeBlockFixture& code_block_fixture() {
  static const CodeBlockFixture f;
  return f;
}

void KeyInCodeBlock32KiB(benchmark::State& state) {
  const CodeBlockFixture& f = code_block_fixture();
  for (auto _ : state) {
    auto out = kova::code_blocks::apply_code_command(f.window, f.middle, f.middle, kova::host::cmd::InsertText{"`"});
    benchmark::DoNotOptimize(out);
    if (std::holds_alternative<kova::commands::NotHandled>(out)) state.SkipWithError("not in the block");
  }
  state.counters["block_bytes"] = static_cast<double>(f.text->size());
}
BENCHMARK(KeyInCodeBlock32KiB)->Unit(benchmark::kMicrosecond);

void FenceInfoAt32KiB(benchmark::State& state) {
  const CodeBlockFixture& f = code_block_fixture();
  for (auto _ : state) benchmark::DoNotOptimize(kova::code_blocks::fence_info_at(f.window, f.middle));
}
BENCHMARK(FenceInfoAt32KiB)->Unit(benchmark::kMicrosecond);

struct TableEndFixture {
  std::shared_ptr<const std::string> text;
  kova::parse::ParsedWindow window;
  TableEndFixture() {
    std::string t;
    for (int i = 0; t.size() < (1u << 20) - 4096; ++i)
      t += "Paragraph " + std::to_string(i) + " with *some* `code` and a [link](https://example.com/" +
           std::to_string(i) + ").\n\n";
    t += "| a | b |\n| - | - |\n";
    for (int i = 0; i < 100; ++i) t += "| " + std::to_string(i) + " | x |\n";
    text = std::make_shared<const std::string>(std::move(t));
    window = code_rules_parse(text);
  }
};

const TableEndFixture& table_end_fixture() {
  static const TableEndFixture f;
  return f;
}

void EnterAfterFinalTable1MiB(benchmark::State& state) {
  const TableEndFixture& f = table_end_fixture();
  const uint64_t end = f.text->size();
  for (auto _ : state) {
    auto out = kova::commands::apply_command(f.window, end, end, kova::host::cmd::InsertNewline{});
    benchmark::DoNotOptimize(out);
    if (!out) state.SkipWithError("refused");
  }
  state.counters["window_bytes"] = static_cast<double>(f.text->size());
}
BENCHMARK(EnterAfterFinalTable1MiB)->Unit(benchmark::kMicrosecond);

void ParseWindowEndingInTable1MiB(benchmark::State& state) {
  const TableEndFixture& f = table_end_fixture();
  for (auto _ : state) benchmark::DoNotOptimize(code_rules_parse(f.text));
}
BENCHMARK(ParseWindowEndingInTable1MiB)->Unit(benchmark::kMillisecond);

}  // namespace
