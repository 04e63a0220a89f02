// kova-tool export html|pdf|docx FILE OUT [--dark] [--font-size N] [--line-numbers] [--lang L]
// [--cancel-after MS] FILE opens in a throw-away session and exports to OUT; the notes come out as JSON
// lines, a failure as its message on standard error with exit code 1.
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include "app/fonts.h"
#include "common/syntax.h"
#include "document_export/builder.h"
#include "document_export/entry.h"
#include "document_export/export_texts.h"
#include "document_export/model_json.h"
#include "embeds/mermaid_renderer.h"
#include "tool.h"
#include "tool_session.h"

namespace {

namespace de = kova::document_export;

// Returns the exit code as well, so a caller can refuse its arguments in a single return
// statement.
int export_usage() {
  std::cerr << "usage: kova-tool export html|pdf|docx FILE OUT [--dark] [--font-size N] [--line-numbers] "
               "[--lang L] [--cancel-after MS]\n";
  return 2;
}

int run_export(const std::vector<std::string>& args) {
  // The three fixed arguments are the format, FILE and OUT, in that order; options are read from
  // index 3 on, so they cannot come before these.
  if (args.size() < 3) return export_usage();
  de::ExportFormat format;
  if (args[0] == "html") format = de::ExportFormat::Html;
  else if (args[0] == "pdf") format = de::ExportFormat::Pdf;
  else if (args[0] == "docx") format = de::ExportFormat::Word;
  else return export_usage();
  de::ExportRequest request;
  request.text_font_family = kova::fonts::resolve_font(kova::fonts::FontRole::Document, false, false).family;
  request.code_font_family = kova::fonts::resolve_font(kova::fonts::FontRole::Code, false, false).family;
  request.code_block_line_numbers = false;
  // Optional rather than 0 for absent, so that --cancel-after 0 still asks for a cancellation.
  std::optional<long> cancel_after;
  for (size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--dark") {
      request.theme = kova::Theme::builtin(true);
    } else if (args[i] == "--line-numbers") {
      request.code_block_line_numbers = true;
    } else if (args[i] == "--font-size" && i + 1 < args.size()) {
      request.font_size = std::stof(args[++i]);
    } else if (args[i] == "--lang" && i + 1 < args.size()) {
      request.language = args[++i];
    } else if (args[i] == "--cancel-after" && i + 1 < args.size()) {
      cancel_after = std::stol(args[++i]);
    } else {
      return export_usage();
    }
  }
  // Diagrams are drawn as the running program draws them.
  kova::embeds::install_mermaid_renderer();
  // Owns the service that the snapshot is taken from, so it has to stay alive until the export is
  // done.
  kova::tool::ToolSession session;
  auto opened = session.open(args[1]);
  if (!opened) return kova::tool::fail(opened.error());
  // The session keeps ownership of the service; the empty deleter only satisfies an interface that
  // wants a shared_ptr. With the default deleter the last copy would delete an object the session
  // still owns.
  auto service = std::shared_ptr<kova::markdown_session::MarkdownSessionService>(&session.service(), [](auto*) {});
  const auto source = std::filesystem::absolute(args[1]);
  // Asks for the revision that open() reported, so the snapshot belongs to the document as it was
  // just opened.
  auto snapshot = de::request_snapshot(de::session_snapshots(service, std::string(session.owner()), opened->document_id),
                                       opened->revision, source);
  if (!snapshot) {
    std::cerr << de::export_texts::failure_text(request.language, snapshot.error()) << "\n";
    return 1;
  }
  // Shared with the detached thread, which may still be sleeping when the export has finished; a
  // plain local could be gone by the time it is set. The delay starts here, after opening and
  // taking the snapshot, so --cancel-after 50 counts 50 ms from just before the export.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  if (cancel_after)
    std::thread([cancel, ms = *cancel_after] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      cancel->store(true);
    }).detach();
  auto notes = de::export_to_path(format, *snapshot, args[2], source.filename().string(), request, cancel);
  // Refusals and notes read as the window shows them, in the language asked for.
  if (!notes) {
    std::cerr << de::export_texts::failure_text(request.language, notes.error()) << "\n";
    return 1;
  }
  for (const char* note : *notes)
    std::cout << nlohmann::json{{"note", de::export_texts::text(request.language, note)}}.dump() << "\n";
  return 0;
}

const kova::tool::Registration reg_export{
    "export",
    "html|pdf|docx FILE OUT [--dark] [--font-size N] [--line-numbers] [--lang L] [--cancel-after MS]",
    run_export};

}  // namespace

namespace {

// kova-tool export-model FILE: the export tree of FILE's body as JSON lines.
int run_export_model(const std::vector<std::string>& args) {
  namespace m = kova::document_export::model;
  if (args.size() != 1) {
    std::cerr << "usage: kova-tool export-model FILE\n";
    return 2;
  }
  // Binary mode keeps the bytes as they are on disk, without line ending translation on platforms
  // that do it.
  std::ifstream in(args[0], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << args[0] << "\n";
    return 1;
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string_view body = text;
  // The body is a view into text, which must therefore outlive it. With front matter ending at
  // offset 20 the view starts at byte 20; without front matter it covers the whole file.
  if (auto end = kova::syntax::front_matter_end(text)) body = body.substr(*end);
  // The deadline below needs a flag to point to; this one is never set, so this command is not
  // cancelled through it.
  std::atomic<bool> cancel{false};
  de::ExportNotes notes;
  // Collected over the whole body before the tree is built, so a link can refer to a definition
  // that comes further down.
  auto definitions = de::collect_link_definitions(body);
  if (!definitions) {
    std::cerr << definitions.message() << "\n";
    return 1;
  }
  m::ExportBuilder builder(de::ExportDeadline{&cancel, de::Clock::now()}, notes, *definitions);
  auto e = m::build_export_tree(builder, body, 0);
  // A paragraph can still be open when the text ends; without this flush it would be missing from
  // the tree. It is skipped after an error, so the first message is the one reported.
  if (!e) e = builder.flush_paragraph();
  if (e) {
    std::cerr << *e << "\n";
    return 1;
  }
  // Printing starts only after the build has succeeded, so a failure leaves standard output empty.
  // The tree comes first and the notes follow.
  for (const auto& line : m::json_lines(builder.document)) std::cout << line << "\n";
  // This command takes no language option, so its notes are always looked up for zh-CN.
  for (const char* note : notes) std::cout << nlohmann::json{{"note", de::export_texts::text("zh-CN", note)}}.dump() << "\n";
  return 0;
}

const kova::tool::Registration reg_export_model{"export-model", "FILE  the export tree of FILE as JSON lines",
                                                run_export_model};

}  // namespace
