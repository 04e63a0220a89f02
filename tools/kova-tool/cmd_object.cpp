// kova-tool object: the object source splits and composes, and the image forms, on standard
// input and output, one JSON line per result; a refusal prints {"error":KIND,"text":TEXT} and
// exits 1.
//
//   printf '$$\nx\n$$' | kova-tool object split math-block
//   echo '{"source":"```\n```\n","content":"a"}' | kova-tool object compose code
//   echo '![a](<b.png>){width=50%}' | kova-tool object image parse
//   echo '{"src":"b.png","alt":"a","width":"50%","existing":"![a](b.png)"}' | kova-tool object image write --inline
//   kova-tool object image list FILE
//   kova-tool object commit math-inline FILE 'x^2+1'     # FILE: window text with «the object»
//   kova-tool object --cases tests/objects/object_cases.tsv
//
// commit KIND FILE EDITED [--cancel] [--finish before|after] [--paragraph before|after] opens
// the marked range as KIND in the object editor, puts EDITED in (for an image the five fields as
// JSON: {"src","alt","title","width","align"}) and confirms: the new text, then one JSON line
// {"replacements":[{"start","end","text"}],"anchor","head"}; a refusal exits 1. In a case table
// the input is the marked text and the printed line the new text (\n, \t and \\ escaped).
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "case_text.h"
#include "common/syntax.h"
#include "document_host/records.h"
#include "markdown_parser/markdown_parser.h"
#include "editing/template_projection.h"
#include "editor_view/object_commit.h"
#include "objects/image_properties.h"
#include "objects/widgets.h"
#include "tool.h"

namespace {

using Json = nlohmann::ordered_json;
namespace md = kova::markdown_parser;
namespace ip = kova::image_properties;

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string_view kind_name(kova::EditWindowError::Kind kind) {
  using K = kova::EditWindowError::Kind;
  switch (kind) {
    case K::Range: return "Range";
    case K::Utf8: return "Utf8";
    case K::Context: return "Context";
    case K::Stale: return "Stale";
    case K::ReadOnly: return "ReadOnly";
    case K::Busy: return "Busy";
    case K::Detached: return "Detached";
    case K::Host: return "Host";
    case K::Unsupported: return "Unsupported";
  }
  return "";
}

// One operation's printed line and whether it was a refusal.
struct Answer {
  std::string line;
  bool refused = false;
  bool usage = false;   // bad arguments or input
  std::string message;  // a refusal's own message, without its display prefix
};

Answer refusal(std::string_view error, std::string_view text) {
  return {dump(Json{{"error", error}, {"text", text}}), true};
}
Answer refusal(const kova::EditWindowError& e) {
  Answer a = refusal(kind_name(e.kind), kova::host::display_text(e));
  a.message = e.detail;
  return a;
}
Answer bad_usage(std::string why) { return {std::move(why), false, true}; }
Answer text_answer(const std::string& text) { return {dump(Json{{"text", text}})}; }

Json image_json(const kova::ImageSpan& image) {
  const auto& p = image.properties;
  return Json{{"src", p.src},     {"alt", p.alt},         {"title", p.title}, {"width", p.width},
              {"align", p.align}, {"start", image.start}, {"end", image.end}};
}

std::optional<kova::ObjectSourceParts> split(std::string_view kind_word, std::string_view source, Answer& answer) {
  const auto kind = kova::object_kind_from_name(kind_word);
  if (!kind) {
    answer = bad_usage("unknown object kind " + std::string(kind_word));
    return std::nullopt;
  }
  auto parts = kova::widgets::split_object_source(source, *kind);
  if (!parts) answer = refusal("none", "the source has no " + std::string(kind_word) + " form");
  return parts;
}

Answer run_split(std::string_view kind, std::string_view source) {
  Answer answer;
  const auto parts = split(kind, source, answer);
  if (!parts) return answer;
  Json fence = nullptr;
  if (parts->fence_char) fence = std::string(1, static_cast<char>(*parts->fence_char));
  return {dump(Json{{"prefix", parts->prefix},
                    {"content", parts->content},
                    {"suffix", parts->suffix},
                    {"fence_char", fence},
                    {"fence_len", parts->fence_len},
                    {"kind", kova::object_kind_name(parts->kind)}})};
}

Answer run_compose(std::string_view kind, std::string_view source, std::string_view content) {
  Answer answer;
  const auto parts = split(kind, source, answer);
  if (!parts) return answer;
  auto text = kova::widgets::compose_object_source(*parts, content);
  if (!text) return refusal(text.error());
  return text_answer(*text);
}

Answer run_image_parse(std::string_view markup) {
  const auto image = ip::find_image(markup);
  if (!image) return refusal("none", "no image");
  return {dump(image_json(*image))};
}

// `record` holds the five fields, and optionally "existing".
Answer run_image_write(const Json& record, bool inline_image, bool crlf) {
  if (!record.is_object()) return bad_usage("want a JSON object");
  kova::ImageProperties props;
  std::string existing;
  try {
    for (auto& [name, field] : std::initializer_list<std::pair<const char*, std::string*>>{
             {"src", &props.src},
             {"alt", &props.alt},
             {"title", &props.title},
             {"width", &props.width},
             {"align", &props.align},
             {"existing", &existing}})
      if (record.contains(name)) *field = record.at(name).get<std::string>();
  } catch (const nlohmann::json::exception& e) {
    return bad_usage(e.what());
  }
  auto text = ip::to_markup(props, existing, inline_image, crlf ? "\r\n" : "\n");
  if (!text) return refusal(text.error());
  return text_answer(*text);
}

Answer run_width(std::string_view text) {
  const auto w = ip::parse_width(text);
  if (!w) return refusal("none", "invalid width");
  return {dump(Json{{"unit", w->unit == kova::ImageWidth::Unit::Px ? "px" : "%"}, {"value", w->value}})};
}

// Every image of a Markdown file as plain CommonMark reads it: Markdown images through their
// attribute block, and the `img` tags of its raw HTML. A tag with other attributes than the five
// has "editable" false and its own attribute values.
int run_image_list(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
    return 2;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto tags_in = [&](std::size_t from, std::size_t to) {
    const std::string_view raw = std::string_view(text).substr(0, to);
    for (auto at = raw.find("<img", from); at != std::string_view::npos; at = raw.find("<img", at + 1)) {
      const auto tag = kova::syntax::parse_html_tag(raw, at);
      if (!tag || tag->closing || tag->name != "img") continue;
      Json line;
      if (auto image = ip::find_image(raw.substr(at, tag->end - at))) {
        image->start += at;
        image->end += at;
        line = image_json(*image);
      } else {
        auto attr = [&](const char* name) {
          auto it = tag->attributes.find(name);
          return it == tag->attributes.end() ? std::string() : it->second;
        };
        line = Json{{"src", attr("src")}, {"alt", attr("alt")}, {"title", attr("title")}, {"start", at},
                    {"end", tag->end},    {"editable", false}};
      }
      line["form"] = "html";
      std::cout << dump(line) << "\n";
      at = tag->end - 1;
    }
  };
  md::Parser parser(text);
  for (md::Event e; parser.next(e);) {
    if (e.is_start(md::Tag::image)) {
      const auto image = ip::read_markdown_image(text, parser, e);
      Json line = image ? image_json(*image) : Json{{"src", e.destination}, {"start", e.start}, {"editable", false}};
      line["form"] = "markdown";
      std::cout << dump(line) << "\n";
    } else if (e.is_start(md::Tag::html_block) || e.kind == md::EventKind::inline_html) {
      tags_in(e.start, e.end);
    }
  }
  return 0;
}

std::string escape_case(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

// The object editor's confirm over `marked` (the object between « and »).
Answer run_commit(const std::vector<std::string>& words, std::string_view marked, bool from_table) {
  namespace oe = kova::object_editor;
  if (words.size() < 3) return bad_usage("usage: commit KIND EDITED [--cancel] [--finish before|after] [--paragraph before|after]");
  const auto kind = kova::object_kind_from_name(words[1]);
  if (!kind) return bad_usage("unknown kind " + words[1]);
  const std::string edited = from_table ? kova::tool::case_unescape(words[2]) : words[2];
  oe::CommitInput in;
  in.edited = edited;
  for (std::size_t i = 3; i < words.size(); ++i) {
    const bool has_value = i + 1 < words.size();
    if (words[i] == "--cancel") in.confirm = false;
    else if (words[i] == "--finish" && has_value) in.finish = oe::FinishRequest{true, words[++i] != "before"};
    else if (words[i] == "--paragraph" && has_value)
      in.side = words[++i] == "before" ? oe::ParagraphSide::Before : oe::ParagraphSide::After;
    else return bad_usage("unknown option " + words[i]);
  }
  const std::string open_mark = "\u00ab", close_mark = "\u00bb";
  std::string text(marked);
  const std::size_t a = text.find(open_mark);
  if (a == std::string::npos) return bad_usage("mark the object with \u00ab and \u00bb");
  text.erase(a, open_mark.size());
  const std::size_t b = text.find(close_mark, a);
  if (b == std::string::npos) return bad_usage("mark the object with \u00ab and \u00bb");
  text.erase(b, close_mark.size());
  kova::markdown_session::SourceWindow window;
  window.document_id = "doc";
  window.revision = 1;
  window.from = 0;
  window.to = text.size();
  window.text = text;
  auto model = kova::template_projection::parse_fragment(window, "kova-markdown-v1", 1, {}, {});
  if (!model) return refusal(model.error());
  auto opened = oe::open_draft(**model, a, b, *kind, std::nullopt, "zh-CN", false);
  if (!opened) return refusal(opened.error());
  if (!*opened) return refusal("none", "nothing opens there");
  if ((*opened)->image) {
    const Json j = Json::parse(edited, nullptr, false);
    if (!j.is_object()) return bad_usage("an image takes {\"src\",\"alt\",\"title\",\"width\",\"align\"}");
    const std::array<std::string, 5> fields{j.value("src", ""), j.value("alt", ""), j.value("title", ""),
                                            j.value("width", ""), j.value("align", "")};
    auto rebuilt = oe::image_text(**model, **opened, fields);
    if (!rebuilt) return refusal(rebuilt.error());
    in.edited = *rebuilt;
  }
  in.selection = {0, 0};
  auto plan = oe::plan_commit(**model, **opened, in);
  if (!plan) return refusal(plan.error());
  std::string after = text;
  Json replacements = Json::array();
  for (auto it = plan->edits.rbegin(); it != plan->edits.rend(); ++it)
    after.replace(it->start, it->end - it->start, it->text);
  for (const auto& r : plan->edits) replacements.push_back(Json{{"start", r.start}, {"end", r.end}, {"text", r.text}});
  if (from_table) return {escape_case(after)};
  return {after + "\n" + dump(Json{{"replacements", replacements}, {"anchor", plan->anchor}, {"head", plan->head}})};
}

constexpr const char* kUsage =
    "usage: kova-tool object split KIND | compose KIND | image parse | image write [--inline] [--crlf]\n"
    "       kova-tool object commit KIND FILE EDITED [--cancel] [--finish before|after] [--paragraph before|after]\n"
    "       kova-tool object image list FILE | --cases F.tsv\n"
    "KIND: code, mermaid, math-inline, math-block, comment, front-matter\n";

// One operation on `input`: the words after "object", with compose's content and image write's
// record as a last word in a case table, or read from `input` on the command line.
Answer run_operation(const std::vector<std::string>& words, std::string_view input, bool from_table) {
  const auto n = words.size();
  if (n == 2 && words[0] == "split") return run_split(words[1], input);
  if (from_table && n >= 3 && words[0] == "commit") return run_commit(words, input, true);
  if (words.size() >= 2 && words[0] == "compose") {
    if (from_table && n == 3) return run_compose(words[1], input, kova::tool::case_unescape(words[2]));
    if (from_table || n != 2) return bad_usage(kUsage);
    const Json j = Json::parse(input, nullptr, false);
    if (!j.is_object() || !j.contains("source") || !j.contains("content") || !j["source"].is_string() ||
        !j["content"].is_string())
      return bad_usage("want {\"source\":S,\"content\":C}");
    return run_compose(words[1], j["source"].get<std::string>(), j["content"].get<std::string>());
  }
  if (n == 2 && words[0] == "image" && words[1] == "parse") return run_image_parse(input);
  if (n >= 2 && words[0] == "image" && words[1] == "write") {
    bool inline_image = false, crlf = false;
    std::optional<std::string> record;
    for (std::size_t i = 2; i < n; ++i) {
      if (words[i] == "--inline") inline_image = true;
      else if (words[i] == "--crlf") crlf = true;
      else if (from_table && !record) record = words[i];
      else return bad_usage(kUsage);
    }
    // In a table the input is the existing text and the record a last word.
    Json j = Json::parse(from_table ? std::string_view(record.value_or("")) : input, nullptr, false);
    if (from_table && j.is_object()) j["existing"] = std::string(input);
    return run_image_write(j, inline_image, crlf);
  }
  if (n == 1 && words[0] == "width") return run_width(input);
  if (from_table && n >= 2 && n <= 3 && words[0] == "tag" && (n == 2 || words[1] == "--align")) {
    // The record is the last word; the input column is not read.
    const Json j = Json::parse(words.back(), nullptr, false);
    if (!j.is_object()) return bad_usage("want a JSON record");
    kova::ImageProperties props{j.value("src", ""), j.value("alt", ""), j.value("title", ""), j.value("width", ""),
                                j.value("align", "")};
    return text_answer(ip::img_tag(props, n == 3));
  }
  return bad_usage(kUsage);
}

// Each line: input (escaped), operation, then the printed line or "!" and the refusal's text,
// message or kind. "#" lines and blank lines are skipped.
int run_cases(const std::string& path) {
  return kova::tool::run_case_table(path, [](const std::vector<std::string>& cols) -> std::optional<std::string> {
    const auto words = cols.size() == 3 ? kova::tool::case_words(cols[1]) : std::nullopt;
    if (!words) return "want input, operation and expected separated by tabs";
    const Answer got = run_operation(*words, kova::tool::case_unescape(cols[0]), true);
    if (got.usage) return got.line;
    bool ok;
    if (cols[2].starts_with("!")) {
      const Json j = Json::parse(got.line, nullptr, false);
      const std::string want = cols[2].substr(1);
      ok = got.refused && j.is_object() &&
           (j.value("text", "") == want || j.value("error", "") == want || (!want.empty() && got.message == want));
    } else {
      ok = !got.refused && got.line == cols[2];
    }
    if (ok) return std::nullopt;
    return "got " + got.line + ", want " + cols[2];
  });
}

int run_object(const std::vector<std::string>& args) {
  if (args.size() == 2 && args[0] == "--cases") return run_cases(args[1]);
  if (args.size() == 3 && args[0] == "image" && args[1] == "list") return run_image_list(args[2]);
  if (args.size() >= 4 && args[0] == "commit") {
    std::ifstream in(args[2], std::ios::binary);
    if (!in) {
      std::cerr << "cannot read " << args[2] << "\n";
      return 2;
    }
    const std::string marked((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> words{args[0], args[1], args[3]};
    words.insert(words.end(), args.begin() + 4, args.end());
    const Answer got = run_commit(words, marked, false);
    if (got.usage) {
      std::cerr << got.line << "\n";
      return 2;
    }
    std::cout << got.line << (got.line.ends_with('\n') ? "" : "\n");
    return got.refused ? 1 : 0;
  }
  if (args.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  const Answer got = run_operation(args, kova::tool::read_stdin(), false);
  if (got.usage) {
    std::cerr << got.line << (got.line.ends_with('\n') ? "" : "\n");
    return 2;
  }
  std::cout << got.line << "\n";
  return got.refused ? 1 : 0;
}

const kova::tool::Registration object_reg{
    "object",
    "split KIND | compose KIND | image parse | image write [--inline] [--crlf] | image list FILE | --cases F.tsv",
    run_object};

}  // namespace
