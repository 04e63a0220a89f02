// Placeholder filling, message rendering and the text helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <stdexcept>
#include <system_error>

#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"

using kova::EditWindowError;
using kova::LocalizedMessage;
using kova::i18n_message::render;
namespace t = kova::i18n;

namespace {

// A "{" opens a name that runs to the next "}", inner "{" included. With "{{a}}" the name is "{a":
// if it is given as x the result is "x}", and if it is unknown the text stays as it is, without a
// second try from the inner brace. An unclosed "{" is plain text.
TEST(FillPlaceholders, OnePassLeftToRight) {
  struct Case {
    const char* tmpl;
    // An initializer_list does not own its elements. Initialising the array directly, as below,
    // keeps them alive as long as cases; copying the cases into a vector would leave args
    // dangling.
    std::initializer_list<t::Arg> args;
    const char* expected;
  };
  const Case cases[] = {
      {"{count} 项 · {count}", {{"count", "3"}}, "3 项 · 3"},
      {"{missing}", {}, "{missing}"},
      {"a { b", {{"b", "x"}}, "a { b"},
      {"{a}{b}", {{"a", "{b}"}, {"b", "2"}}, "{b}2"},  // values are not scanned again
      {"{a}", {{"a", "first"}, {"a", "second"}}, "first"},
      {"{{a}}", {{"a", "x"}}, "{{a}}"},  // no escape: the name is "{a"
      {"{{a}}", {{"{a", "x"}}, "x}"},
      {"{a{b}", {{"a{b", "y"}, {"b", "n"}}, "y"},
      {"{}", {{"", "empty"}}, "empty"},
      {"end {", {}, "end {"},
      {"x}y", {}, "x}y"},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t::fill_placeholders(c.tmpl, c.args), c.expected) << c.tmpl;
  }
}

TEST(Render, CauseFillsErrorInTheRenderLanguage) {
  // The message holds keys and arguments, not finished text, so one object renders in both
  // languages. The raw cause has no translation and appears unchanged in each.
  auto message = LocalizedMessage::with_cause("home.failed", LocalizedMessage::raw("磁盘已满"));
  EXPECT_EQ(render(message, "en-US"), "Could not save or load home history: 磁盘已满");
  EXPECT_EQ(render(message, "zh-CN"), "主页记录保存或读取失败：磁盘已满");
  EXPECT_EQ(message.to_zh_cn_text(), "主页记录保存或读取失败：磁盘已满");

  // Innermost first; each level fills its own "{error}".
  auto chain = LocalizedMessage::with_cause(
      "workspace.openFailed", LocalizedMessage::with_cause("home.failed", LocalizedMessage::raw("disk full")));
  EXPECT_EQ(render(chain, "en-US"), "Could not open: Could not save or load home history: disk full");

  // An explicit "error" argument wins over the cause.
  auto explicit_error = LocalizedMessage::with_cause("workspace.openFailed", LocalizedMessage::raw("cause"))
                            .with_str_arg("error", "explicit");
  EXPECT_EQ(render(explicit_error, "en-US"), "Could not open: explicit");

  // Copies are deep.
  LocalizedMessage copy = chain;
  EXPECT_EQ(render(copy, "zh-CN"), render(chain, "zh-CN"));
}

// A lower layer's failure that carries its key reads by it inside another message, in the slot
// the outer key names; its Chinese, for records and logs, is the text it was raised with.
TEST(Render, AKeyedFailureReadsByItsKeysInTheSlotItFills) {
  // The argument "reason" carries the key app.nameTooLong in place of a text, so the reason
  // changes language along with the message around it.
  const kova::CatalogueRef writer{"document.tempWriteFailed", {{"reason", {}, "app.nameTooLong"}}};
  const std::string written = "写入临时保存文件失败：文件名或路径超出了系统允许的长度";
  const auto inner = LocalizedMessage::from_failure(writer, written);
  EXPECT_EQ(inner.key(), "document.tempWriteFailed");
  EXPECT_EQ(inner.to_zh_cn_text(), written);
  EXPECT_EQ(render(inner, "en-US"),
            "Could not write the temporary save file: The file name or path is longer than the system allows");
  // The last argument names the slot the cause fills. Without it, as in the test above, the cause
  // goes to "{error}".
  const auto outer = LocalizedMessage::with_cause("session.renameIntentSaveFailed", inner, "reason");
  EXPECT_EQ(render(outer, "en-US"), "Could not store the pending rename: " + render(inner, "en-US"));
  // The Chinese text takes over the written text of the inner failure, while the English above is
  // built from its keys.
  EXPECT_EQ(outer.to_zh_cn_text(), "保存重命名意图失败：" + written);
  // Without a key it is the text, free.
  EXPECT_EQ(LocalizedMessage::from_failure({}, "磁盘已满").key(), "app.raw");
  EXPECT_EQ(render(LocalizedMessage::from_failure({}, "磁盘已满"), "en-US"), "磁盘已满");
}

TEST(Render, ArgumentsKeysAndCatalogues) {
  auto layout = LocalizedMessage::make("layout.budget").with_str_arg("size", "2 MiB");
  EXPECT_EQ(render(layout, "zh-CN"), "工作区布局超过 2 MiB，原记录已保留。");

  // The argument's value is itself a key, looked up in the language being rendered: menu.quit
  // gives “退出 Kova” or “Quit Kova”.
  auto conflict = LocalizedMessage::make("shortcuts.conflict").with_localized_arg("label", "menu.quit");
  EXPECT_EQ(render(conflict, "zh-CN"), "与“退出 Kova”冲突，请换一个组合。");
  EXPECT_EQ(render(conflict, "en-US"), "Conflicts with “Quit Kova”. Choose another shortcut.");

  auto ready = LocalizedMessage::toolbar("nativeUpdateReady").with_arg("version", "1.2.3");
  EXPECT_EQ(render(ready, "ja-JP"), "Kova v1.2.3 をインストールできます");

  // The total is the largest unsigned 64-bit value, 2^64 - 1. It must come out in full, with no
  // sign, narrowing or digit grouping.
  auto counts = LocalizedMessage::make("recovery.chooseMore").with_count_arg("shown", 20).with_count_arg("total",
                                                                                                     18446744073709551615ull);
  EXPECT_EQ(render(counts, "en-US"),
            "Choose a draft to handle. Selecting Later keeps its recovery data.\n"
            "Showing the latest 20 of 18446744073709551615 drafts. Handle these to view the remaining drafts.");

  // A percentage above 100 is passed through and not clamped.
  auto percent = LocalizedMessage::make("updates.downloadProgress").with_percent_arg("percent", 255);
  EXPECT_NE(render(percent, "en-US").find("255"), std::string::npos);

  // A key in no catalogue shows itself, placeholders filled.
  EXPECT_EQ(render(LocalizedMessage::make("no.such {x}").with_str_arg("x", "1"), "en-US"), "no.such 1");
  // home.failed is an application key. The toolbar catalogue is looked up on its own, so the key
  // is shown instead of the text.
  EXPECT_EQ(render(LocalizedMessage::toolbar("home.failed"), "en-US"), "home.failed");
}

TEST(Render, ErrorArgumentsUseTheirDisplayText) {
  // Code 2 in the generic category is ENOENT. The argument keeps two readings of it: render picks
  // a translated sentence, and render_as_written gives the system's text with the number added.
  const std::error_code enoent(2, std::generic_category());
  auto io = LocalizedMessage::make("workspace.openFailed").with_io_error_arg("error", enoent);
  // Shown, a common failure reads in the language; kept for logs, it is the system's text.
  EXPECT_EQ(render(io, "en-US"), "Could not open: The file or folder does not exist.");
  EXPECT_EQ(kova::i18n_message::render_as_written(io, "en-US"), "Could not open: No such file or directory (os error 2)");
  auto path = LocalizedMessage::make("tree.folderNotVisible").with_path_arg("path", "/tmp/a b");
  EXPECT_NE(render(path, "en-US").find("/tmp/a b"), std::string::npos);
  // An error need not be a std::error_code: a type with a code and a message works too. Code 13
  // selects the permission sentence for display, and the message is what render_as_written
  // returns.
  struct PlatformError {
    int code;
    std::string message;
  };
  auto platform = LocalizedMessage::make("tree.renameFailed")
                      .with_io_error_arg("error", PlatformError{13, "Permission denied (os error 13)"});
  EXPECT_EQ(render(platform, "en-US"), "Could not rename: Kova has no permission to use the file or folder.");
  EXPECT_EQ(kova::i18n_message::render_as_written(platform, "en-US"), "Could not rename: Permission denied (os error 13)");
  // Raw messages have no translation, so the language passed makes no difference to these three.
  EXPECT_EQ(render(LocalizedMessage::raw_canceled(), "ja-JP"), "oneshot canceled");
  EXPECT_EQ(render(kova::i18n_message::raw_value_error("x"), "zh-TW"), "x");
  EXPECT_EQ(render(LocalizedMessage::raw_error(std::runtime_error("boom")), "en-US"), "boom");
}

// Fall-backs, over a small catalogue of our own.
TEST(CatalogueIndex, FallsBackToChineseThenToTheKey) {
  // The catalogue misses texts in different ways: ja-JP is there but empty, fr-FR is absent, and
  // "n" in en-US is a number.
  const t::CatalogueIndex index(nlohmann::ordered_json::parse(R"({
    "zh-CN": {"a": "甲", "b": "乙", "n": "数"},
    "en-US": {"a": "A", "n": 5},
    "ja-JP": {}
  })"));
  EXPECT_EQ(index.text("en-US", "a"), "A");
  EXPECT_EQ(index.text("ja-JP", "a"), "甲");   // key missing in the language
  EXPECT_EQ(index.text("en-US", "n"), "数");   // value is not text
  EXPECT_EQ(index.text("fr-FR", "b"), "乙");   // language missing
  EXPECT_EQ(index.text("zh-cn", "b"), "乙");   // codes are case-sensitive
  EXPECT_EQ(index.text("en-US", "zzz"), "zzz");
  // lint_text falls back to English, not Chinese: "a" gives "A" and not "甲". Where English has no
  // text either, as for "b", the result is the fixed word "Markdown", even though Chinese has one.
  EXPECT_EQ(index.lint_text("ja-JP", "a"), "A");
  EXPECT_EQ(index.lint_text("ja-JP", "b"), "Markdown");
  // find does not fall back, so a value that is not text gives null although text finds the
  // Chinese one.
  EXPECT_EQ(index.find("en-US", "n"), nullptr);
}

// The catalogue's own reading against the JSON parser's: every text of every language alike,
// and the parsed document the same. True when the text was read without the parser.
bool expect_read_as_parsed(std::string_view source) {
  SCOPED_TRACE(std::string(source.substr(0, 80)));
  const auto parsed = nlohmann::ordered_json::parse(source);
  const t::CatalogueIndex reference(parsed);
  // Every source is read as Toolbar, whichever catalogue it came from. The death test below shows
  // that name in the message for a broken source.
  const auto read = t::CatalogueIndex::from_source(source, t::Catalogue::Toolbar);
  // ordered_json compares members in sequence, so this also checks that the keys keep their order.
  EXPECT_EQ(read->document(), parsed);
  std::size_t compared = 0;
  for (auto l = parsed.begin(); l != parsed.end(); ++l) {
    // A language whose value is not an object has no entries, and asking an iterator over it for a
    // key would throw.
    if (!l.value().is_object()) continue;
    for (auto e = l.value().begin(); e != l.value().end(); ++e) {
      const std::string* want = reference.find(l.key(), e.key());
      const std::string* got = read->find(l.key(), e.key());
      // Values that are not texts must be null in both indexes. EXPECT does not stop the test, so
      // the pointers are checked again before they are read.
      EXPECT_EQ(got == nullptr, want == nullptr) << l.key() << " " << e.key();
      if (want && got) {
        EXPECT_EQ(*got, *want) << l.key() << " " << e.key();
      }
      ++compared;
    }
    EXPECT_EQ(read->find(l.key(), "no.such.key"), nullptr);
  }
  EXPECT_EQ(read->text("fr-FR", "no.such.key"), "no.such.key");
  // This guards against passing without having compared an entry; only an empty document is
  // excused.
  if (parsed.size() > 0) {
    EXPECT_GT(compared, 0u);
  }
  // Which way the source was read is left to the caller to judge, since going through the parser
  // is right for some of the sources below.
  return read->read_plainly();
}

// Equal results are not enough here: a shipped catalogue that needs the parser fails too, for
// instance after a language is given twice or a number is put among the texts.
TEST(CatalogueIndex, ReadsTheShippedCataloguesAsTheParserDoes) {
  for (const char* name : {"application", "toolbar", "context_menu", "markdown_lint"}) {
    std::ifstream in(std::filesystem::path(KOVA_SOURCE_DIR) / "resources" / "translations" / (std::string(name) + ".json"),
                     std::ios::binary);
    // ASSERT ends the test at a file that cannot be opened, before an empty source reaches the
    // parser.
    ASSERT_TRUE(in) << name;
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(expect_read_as_parsed(source)) << name << " went through the parser";
  }
}

TEST(CatalogueIndex, ReadsEscapesDuplicatesAndOtherShapesAsTheParserDoes) {
  struct Case {
    const char* source;
    bool plain;  // read without the parser
  };
  const Case cases[] = {
      {R"({})", true},
      {" \t\r\n{ \"zh-CN\" : { } , \"en-US\":{\"a\" :\"A\"} } \n", true},
      {R"({"zh-CN": {"q": "say \"hi\" \\ \/ \b\f\n\r\t", "k\"ey": "v", "\u00e9t\u00E9": "\u4e2d\ud83d\ude00"}})", true},
      {R"({"zh-CN": {"a": "甲", "b": "😀 ü", "a": "乙"}})", true},  // a key given twice keeps the last
      {R"({"zh-CN": {"a": "\u0000x"}})", true},
      {R"({"zh-CN": {"a": "1"}, "en-US": {"a": "2"}, "zh-CN": {"b": "3"}})", false},  // a language given twice
      {R"({"zh-CN": {"a": "A", "n": 5, "o": {"x": "y"}, "z": null}})", false},        // values that are not texts
      {R"({"zh-CN": "not an object", "en-US": {"a": "A"}})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(expect_read_as_parsed(c.source), c.plain) << c.source;
}

// The fourth source is valid up to its closing brace and fails on the text after it.
TEST(CatalogueIndexDeathTest, ABrokenCatalogueStopsNamingIt) {
  // A lone surrogate, a control character and ill-formed UTF-8: the parser's errors.
  for (const char* source : {R"({"zh-CN": {"a": "\ud800"}})", "{\"zh-CN\": {\"a\": \"\x01\"}}",
                             "{\"zh-CN\": {\"a\": \"\xC0\xAF\"}}", R"({"zh-CN": {"a": "A"}} x)"}) {
    // Each call runs in a child process, so its abort does not end the test run. The pattern is
    // matched against what the child writes to stderr.
    EXPECT_DEATH(t::CatalogueIndex::from_source(source, t::Catalogue::Toolbar), "bundled toolbar translations");
  }
}

TEST(EditErrorText, DetailOnlyForContextHostAndUnsupported) {
  // The detail follows the translated sentence and is not translated itself.
  EXPECT_EQ(t::edit_error_text("en-US", EditWindowError::host("revision mismatch")),
            "Could not apply edit: revision mismatch");
  EXPECT_EQ(t::edit_error_text("zh-CN", EditWindowError::context("x")), "窗口上下文未就绪: x");
  EXPECT_EQ(t::edit_error_text("ja-JP", EditWindowError::unsupported("y")), "この操作には対応していません: y");
  EditWindowError busy = EditWindowError::busy();
  // A detail set by hand on a busy error must not appear: the kind of error decides, not whether
  // there is a detail.
  busy.detail = "ignored";
  EXPECT_EQ(t::edit_error_text("en-US", busy), "Editor is busy; try again");
  EXPECT_EQ(t::edit_error_text("zh-TW", EditWindowError::stale()), "文件或選取範圍已變更，請重新操作");
}

// The signs ⌘, ⌥ and ⇧ become Ctrl, Alt and Shift, joined by plus signs, after the label for the
// key: "⌘⇧B" gives "Ctrl+Shift+B". A chord already spelled out is kept.
TEST(ShortcutText, ChordsReadAsCtrlAltShift) {
  EXPECT_EQ(t::shortcut_text("zh-CN", "show-toolbar", "⌘⇧B"), "显示工具栏 Ctrl+Shift+B");
  EXPECT_EQ(t::shortcut_text("en-US", "show-toolbar", "⌘⇧B"), "Show toolbar Ctrl+Shift+B");
  EXPECT_EQ(t::shortcut_text("en-US", "show-toolbar", "⌘⌥P"), "Show toolbar Ctrl+Alt+P");
  EXPECT_EQ(t::shortcut_text("en-US", "show-toolbar", "Ctrl+Alt+P"), "Show toolbar Ctrl+Alt+P");
  // Only the chord is taken from a longer text; the words before it give way to the translated
  // label.
  EXPECT_EQ(t::shortcut_text("en-US", "show-toolbar", "Toolbar Alt+T"), "Show toolbar Alt+T");
  // F11 has no modifier and does not count as a chord, so the label stands alone, as it does for
  // an empty text.
  EXPECT_EQ(t::shortcut_text("en-US", "show-toolbar", "F11"), "Show toolbar");
  EXPECT_EQ(t::shortcut_text("en-US", "show-toolbar", ""), "Show toolbar");
}

TEST(ThemeDisplayName, LanguageThenEnglishThenId) {
  const std::map<std::string, std::string> both{{"en-US", "Paper"}, {"zh-CN", "纸张"}};
  EXPECT_EQ(t::theme_display_name(both, "paper", "zh-CN"), "纸张");
  // Names fall back to English, unlike catalogue texts, which fall back to Chinese.
  EXPECT_EQ(t::theme_display_name(both, "paper", "ja-JP"), "Paper");
  const std::map<std::string, std::string> none;
  EXPECT_EQ(t::theme_display_name(none, "paper", "en-US"), "paper");
  const auto json = nlohmann::ordered_json::parse(R"({"zh-CN": "纸张"})");
  // The same lookup works on a JSON object. A theme with only a Chinese name shows its id in
  // English, not the Chinese name.
  EXPECT_EQ(t::theme_display_name(json, "paper", "en-US"), "paper");
  EXPECT_EQ(t::theme_display_name(json, "paper", "zh-CN"), "纸张");
}

}  // namespace
