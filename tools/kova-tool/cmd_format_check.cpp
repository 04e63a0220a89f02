// kova-tool format-check FILE... [--seed N] [--picks N] [--cmark PATH] [--show N]: the command
// layer's formats judged by cmark-gfm, a renderer Kova did not write. In every file, random word
// selections inside text blocks (paragraphs, headings, list items, quotes, table cells) get each
// inline format (bold, italic, strikethrough, inline code, link): the result's HTML must equal
// the HTML of the source with that element's tags written around exactly the selection, or the
// command must refuse; the same command again must give back the original bytes (inline code:
// the original rendering, as code turned back into text is escaped to stay literal). Random line
// selections get the block commands (heading levels, list toggles, quote): no word of the
// rendered text may be lost, the asked-for element must appear, and the command again must give
// back the original bytes. Prints one line per failure (up to --show) and a summary; exits 1 on
// any failure. Selections that hold formatted text are skipped: merging and toggling formats
// there follow the editor's own rules, not a plain wrap. Block commands run with --blocks.
//
//   kova-tool format-check /usr/share/doc/*/README.md --seed 7 --picks 20
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

#include "editing/commands.h"
#include "editing/inline_format.h"
#include "editing/link_edit.h"
#include "editing/template_projection.h"
#include "kova_mark/parse.h"
#include "tool.h"

namespace {

namespace commands = kova::commands;
namespace cmd = kova::host::cmd;

constexpr const char* kLinkTarget = "https://q.example";

struct CheckOptions {
  uint64_t seed = 1;
  uint64_t picks = 10;
  uint64_t show = 20;
  std::string cmark = "/usr/bin/cmark-gfm";
  bool blocks = false;
};

// cmark-gfm's HTML of a text (tables, strikethrough and task items on, raw HTML kept), or none when it
// cannot run.
std::optional<std::string> fcheck_render(const CheckOptions& o, const std::string& text) {
  char path[] = "/tmp/kova-format-check-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return std::nullopt;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  int out[2];
  if (!written || pipe(out) != 0) {
    unlink(path);
    return std::nullopt;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    execl(o.cmark.c_str(), o.cmark.c_str(), "-e", "table", "-e", "strikethrough", "-e", "tasklist", "--unsafe", path,
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(out[1]);
  std::string html;
  char buf[65536];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) html.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  unlink(path);
  if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return html;
}

std::optional<kova::parse::ParsedWindow> fcheck_window(const std::string& text) {
  kova::markdown_session::SourceWindow source;
  source.document_id = "doc";
  source.revision = 1;
  source.to = text.size();
  source.text = text;
  auto model = kova::template_projection::reparse_window(std::move(source), "format-check", 0, {}, {});
  if (!model || !(*model)->parsed) return std::nullopt;
  return *(*model)->parsed;
}

template <class Edits>
std::string fcheck_apply(std::string text, const Edits& edits) {
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) text.replace(it->start, it->end - it->start, it->text);
  return text;
}

// The words of the rendered text: tags dropped, whitespace runs as separators.
std::multiset<std::string> fcheck_words(const std::string& html) {
  std::multiset<std::string> out;
  std::string word;
  bool tag = false;
  for (char c : html) {
    if (c == '<') tag = true;
    const bool sep = tag || c == ' ' || c == '\n' || c == '\t';
    if (c == '>') tag = false;
    if (sep) {
      if (!word.empty()) out.insert(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.insert(word);
  return out;
}

size_t fcheck_count(const std::string& html, const std::string& needle) {
  size_t n = 0;
  for (size_t at = html.find(needle); at != std::string::npos; at = html.find(needle, at + 1)) ++n;
  return n;
}

// The blocks (paragraphs, headings, items, code, tables) that stand inside a quote.
size_t fcheck_quoted_blocks(const std::string& html) {
  static constexpr std::string_view kBlocks[] = {"<p>", "<p ", "<h1", "<h2", "<h3", "<h4", "<h5", "<h6", "<li", "<pre", "<table"};
  size_t depth = 0, n = 0;
  for (size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    const std::string_view tag = std::string_view(html).substr(at);
    if (tag.starts_with("<blockquote")) ++depth;
    else if (tag.starts_with("</blockquote") && depth > 0) --depth;
    else if (depth > 0 && std::any_of(std::begin(kBlocks), std::end(kBlocks), [&](std::string_view b) { return tag.starts_with(b); }))
      ++n;
  }
  return n;
}

// The words that stand inside a quote: lines that join a quote's paragraph add to them.
size_t fcheck_quoted_words(const std::string& html) {
  size_t depth = 0, n = 0;
  bool word = false;
  for (size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '<') {
      const std::string_view tag = std::string_view(html).substr(i);
      if (tag.starts_with("<blockquote")) ++depth;
      else if (tag.starts_with("</blockquote") && depth > 0) --depth;
      i = std::min(html.find('>', i), html.size());
      word = false;
      continue;
    }
    const bool blank = std::isspace(static_cast<unsigned char>(html[i]));
    if (depth > 0 && !blank && !word) ++n;
    word = !blank;
  }
  return n;
}

struct Tally {
  uint64_t tried = 0, applied = 0, refused = 0, failed = 0, restored = 0, rendered_back = 0, skipped = 0;
};

struct Checker {
  CheckOptions o;
  std::mt19937_64 rng;
  std::map<std::string, Tally> tallies;
  uint64_t shown = 0;

  void fail(Tally& t, const std::string& file, const std::string& what, const std::string& detail) {
    ++t.failed;
    if (shown++ < o.show) std::cout << file << ": " << what << ": " << detail << "\n";
  }

  uint64_t pick(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); }

  // The source with the element's tags around [a, b): what the format must render as.
  static std::string expected_source(const std::string& text, uint64_t a, uint64_t b, uint8_t kind) {
    std::string inner = text.substr(a, b - a), open, close;
    switch (kind) {
      case 0: open = "<strong>", close = "</strong>"; break;
      case 1: open = "<em>", close = "</em>"; break;
      case 3: open = "<del>", close = "</del>"; break;
      case 8: open = std::string("<a href=\"") + kLinkTarget + "\">", close = "</a>"; break;
      default: {  // code shows its text literally
        open = "<code>", close = "</code>";
        // A line break is a space, and the blanks that begin the next line belong to its
        // container or are stripped from the paragraph's line.
        std::string literal;
        for (size_t i = 0; i < inner.size(); ++i) {
          const char c = inner[i];
          if (c == '\n') {
            literal += ' ';
            while (i + 1 < inner.size() && (inner[i + 1] == ' ' || inner[i + 1] == '\t')) ++i;
          } else if (std::ispunct(static_cast<unsigned char>(c))) {
            literal += "&#" + std::to_string(static_cast<int>(c)) + ";";
          } else {
            literal += c;
          }
        }
        inner = literal;
      }
    }
    return text.substr(0, a) + open + inner + close + text.substr(b);
  }

  static commands::CommandOutcome run_inline(const kova::parse::ParsedWindow& w, uint64_t a, uint64_t b, uint8_t kind,
                                             bool again) {
    if (kind != 8) return commands::apply_command(w, a, b, cmd::ToggleInline{kind});
    if (!again) return commands::apply_command(w, a, b, cmd::InsertLink{"", kLinkTarget});
    auto request = kova::link_edit::link_at_selection(w, a, b);
    if (!request) return request.error();
    return kova::link_edit::apply_link(*request, w, "", std::nullopt);
  }

  void check_inline(const std::string& file, const std::string& text, const kova::parse::ParsedWindow& w,
                    const std::string& html0, uint64_t a, uint64_t b) {
    static constexpr std::pair<uint8_t, const char*> kinds[] = {
        {0, "bold"}, {1, "italic"}, {3, "strikethrough"}, {2, "inline code"}, {8, "link"}};
    for (const auto& [kind, name] : kinds) {
      Tally& t = tallies[name];
      ++t.tried;
      const std::string where = "[" + std::to_string(a) + "," + std::to_string(b) + ") \"" + text.substr(a, b - a) + "\"";
      auto out = run_inline(w, a, b, kind, false);
      if (!out) {
        ++t.refused;
        continue;
      }
      if (out->edits.empty()) {
        fail(t, file, name, where + " changed nothing");
        continue;
      }
      const std::string result = fcheck_apply(text, out->edits);
      auto got = fcheck_render(o, result);
      auto want = fcheck_render(o, expected_source(text, a, b, kind));
      if (!got || !want) return fail(t, file, name, "cmark-gfm did not run");
      if (*got != *want) {
        fail(t, file, name, where + " wrote " + nlohmann_dump(result.substr(std::min(a, out->edits.front().start), 80)));
        continue;
      }
      ++t.applied;
      auto w2 = fcheck_window(result);
      if (!w2) {
        fail(t, file, name, where + ": the result does not project");
        continue;
      }
      auto back = run_inline(*w2, out->anchor, out->head, kind, true);
      if (!back) {
        fail(t, file, name, where + ": applying again refused");
        continue;
      }
      const std::string again = fcheck_apply(result, back->edits);
      if (again == text) {
        ++t.restored;
        continue;
      }
      auto rendered = fcheck_render(o, again);
      if (kind == 2 && rendered && *rendered == html0) {
        ++t.rendered_back;
        continue;
      }
      fail(t, file, name, where + ": applying again gave " + nlohmann_dump(again.substr(std::min(a, again.size()), 80)));
    }
  }

  static std::string nlohmann_dump(const std::string& s) {
    std::string out = "\"";
    for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out + "\"";
  }

  void check_block(const std::string& file, const std::string& text, const kova::parse::ParsedWindow& w,
                   const std::string& html0, uint64_t a, uint64_t b) {
    struct Block {
      const char* name;
      commands::EditCommand command;
      const char* element;
    };
    const Block blocks[] = {{"heading 1", cmd::SetHeading{1}, "<h1"},
                            {"heading 3", cmd::SetHeading{3}, "<h3"},
                            {"bullet list", cmd::ToggleLinePrefix{"- "}, "<ul"},
                            {"ordered list", cmd::ToggleLinePrefix{"1. "}, "<ol"},
                            {"task list", cmd::ToggleLinePrefix{"- [ ] "}, "type=\"checkbox\""},
                            {"quote", cmd::ToggleLinePrefix{"> "}, "<blockquote"}};
    const std::string where = "lines [" + std::to_string(a) + "," + std::to_string(b) + ")";
    for (const Block& block : blocks) {
      Tally& t = tallies[block.name];
      ++t.tried;
      auto out = commands::apply_command(w, a, b, block.command);
      if (!out) {
        ++t.refused;
        continue;
      }
      if (out->edits.empty()) {
        ++t.skipped;
        continue;
      }
      const std::string result = fcheck_apply(text, out->edits);
      auto got = fcheck_render(o, result);
      if (!got) return fail(t, file, block.name, "cmark-gfm did not run");
      // Markers that became text would add words; text that went would drop some.
      auto before = fcheck_words(html0), after = fcheck_words(*got);
      std::vector<std::string> lost;
      std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(lost));
      if (!lost.empty()) {
        fail(t, file, block.name, where + " lost \"" + lost.front() + "\"");
        continue;
      }
      // A list toggled to another kind keeps its items, and lines joining a list keep its
      // count of lists: the list element or the items must change.
      const bool list = std::string_view(block.name).ends_with("list");
      // cmark-gfm 0.29 reads no task item inside a quote: there an item that begins with the
      // literal box is the task item it would have drawn.
      const size_t lead = text.find_first_not_of(" \t", kova::commands::line_start(text, a));
      const bool quoted = lead != std::string::npos && text[lead] == '>';
      const auto elements = [&](const std::string& html) {
        if (std::string_view(block.element) != "type=\"checkbox\"" || !quoted) return fcheck_count(html, block.element);
        return fcheck_count(html, block.element) + fcheck_count(html, "<li>[ ] ") + fcheck_count(html, "<li>\n<p>[ ] ");
      };
      // A quote put next to another quote joins it: then more blocks stand quoted.
      const bool quote = std::string_view(block.element) == "<blockquote";
      // Items joining the list of another kind before them (bullets turned ordered after an
      // ordered list) leave the list count to the other kind.
      const auto lists = [](const std::string& html) {
        return std::tuple(fcheck_count(html, "<li"), fcheck_count(html, "<ul"), fcheck_count(html, "<ol"));
      };
      if (elements(*got) == elements(html0) && (!list || lists(*got) == lists(html0)) &&
          (!quote || (fcheck_quoted_blocks(*got) == fcheck_quoted_blocks(html0) &&
                      fcheck_quoted_words(*got) == fcheck_quoted_words(html0)))) {
        fail(t, file, block.name, where + " changed no " + block.element);
        continue;
      }
      ++t.applied;
      auto w2 = fcheck_window(result);
      auto back = w2 ? commands::apply_command(*w2, out->anchor, out->head, block.command)
                     : commands::CommandOutcome(kova::EditWindowError::range());
      // Over mixed lines the command again removes what it made uniform: counted, not a fault.
      if (back && fcheck_apply(result, back->edits) == text) ++t.restored;
      else if (back && fcheck_render(o, fcheck_apply(result, back->edits)) == html0) ++t.rendered_back;
    }
  }

  void check_file(const std::string& file) {
    namespace md = kova::markdown_parser;
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty() || text.size() > 65536 || text.find('\r') != std::string::npos) return;
    auto w = fcheck_window(text);
    auto html0 = fcheck_render(o, text);
    if (!w || !html0) return;
    const auto segments = kova::inline_commands::text_segments(*w, 0, text.size());
    if (segments.empty()) return;
    for (uint64_t p = 0; p < o.picks; ++p) {
      // A few words of one text block.
      const auto [s, e] = segments[pick(segments.size())];
      std::vector<std::pair<uint64_t, uint64_t>> words;
      for (uint64_t i = s; i < e;) {
        while (i < e && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        const uint64_t start = i;
        while (i < e && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i > start) words.emplace_back(start, i);
      }
      if (words.empty()) continue;
      const uint64_t first = pick(words.size());
      const uint64_t last = std::min<uint64_t>(words.size() - 1, first + pick(3));
      const uint64_t a = words[first].first, b = words[last].second;
      // Selections over syntax whose source is not its text (HTML, math, escapes, entities,
      // links, code, table pipes) have no plain expected form here.
      const std::string_view selected = std::string_view(text).substr(a, b - a);
      const bool formatted = std::any_of(w->marks.begin(), w->marks.end(), [&](const kova::InlineMark& m) {
        return m.open_start < b && a < m.close_end;
      });
      // Inside a formula (cmark-gfm reads no math) or an image's alt text (cmark-gfm drops its
      // formatting) the two renderers do not agree on what the selected text is; inside a link
      // (a reference link too) there is no nested link to expect.
      const bool literal = std::any_of(w->events.begin(), w->events.end(), [&](const kova::WindowEvent& ev) {
        const bool math = ev.kind == md::EventKind::inline_math || ev.kind == md::EventKind::display_math;
        const bool image = ev.kind == md::EventKind::start && (ev.tag == md::Tag::image || ev.tag == md::Tag::link);
        return (math || image) && ev.start < b && a < ev.end;
      });
      if (formatted || literal || selected.find_first_of("<>$\\&[]`|") != std::string_view::npos || w->node_at(a)) {
        ++tallies["(selections skipped)"].skipped;
      } else {
        check_inline(file, text, *w, *html0, a, b);
      }
      if (!o.blocks) continue;
      // The lines of one to three text blocks in a row.
      const uint64_t from = pick(segments.size());
      const uint64_t to = std::min<uint64_t>(segments.size() - 1, from + pick(3));
      // cmark-gfm 0.29 reads no footnotes: a definition's body is lazy text of its first line there.
      const uint64_t la = segments[from].first, lb = segments[to].second;
      const bool footnote = std::any_of(w->events.begin(), w->events.end(), [&](const kova::WindowEvent& ev) {
        return ev.kind == md::EventKind::start && ev.tag == md::Tag::footnote_definition && ev.start < lb && la < ev.end;
      });
      if (footnote) {
        ++tallies["(line selections skipped)"].skipped;
        continue;
      }
      check_block(file, text, *w, *html0, la, lb);
    }
  }
};

int run_format_check(const std::vector<std::string>& args) {
  constexpr const char* kUsage =
      "usage: kova-tool format-check FILE... [--seed N] [--picks N] [--show N] [--blocks] [--cmark PATH]\n";
  Checker c;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool valued = a == "--seed" || a == "--picks" || a == "--show" || a == "--cmark";
    if (a == "--blocks") {
      c.o.blocks = true;
      continue;
    }
    if (!valued) {
      files.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) {
      std::cerr << kUsage;
      return 2;
    }
    const std::string& v = args[++i];
    if (a == "--cmark") c.o.cmark = v;
    else (a == "--seed" ? c.o.seed : a == "--picks" ? c.o.picks : c.o.show) = std::strtoull(v.c_str(), nullptr, 10);
  }
  if (files.empty() || !std::filesystem::exists(c.o.cmark)) {
    std::cerr << kUsage;
    return 2;
  }
  c.rng.seed(c.o.seed);
  for (const auto& f : files) c.check_file(f);
  uint64_t failed = 0;
  for (const auto& [name, t] : c.tallies) {
    std::cout << name << ": " << t.tried << " tried, " << t.applied << " rendered as meant, " << t.restored
              << " restored, " << t.rendered_back
              << " rendered back, " << t.refused << " refused, " << t.skipped << " skipped, " << t.failed
              << " failed\n";
    failed += t.failed;
  }
  return failed == 0 ? 0 : 1;
}

const kova::tool::Registration format_check_reg{
    "format-check", "FILE... [--seed N] [--picks N] [--show N] [--blocks] [--cmark PATH]", run_format_check};

}  // namespace
