// kova-tool md-html / md-events: the Markdown parser on standard input.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "markdown_parser/markdown_parser.h"
#include "tool.h"

namespace md = kova::markdown_parser;

namespace {

// Standard input as text: a regular file is mapped (no copy of a large
// document, no zeroed buffer to fill first), anything else is read.
class InputText {
 public:
  // Maps only a regular file larger than 1 MiB (1 << 20 bytes) whose read position is still at the
  // start. The mapping begins at offset 0, so with a position further on it would bring back bytes
  // already consumed. In the other cases, and when mmap fails, the input is read into read_.
  InputText() {
    struct stat st {};
    if (fstat(0, &st) == 0 && S_ISREG(st.st_mode) && lseek(0, 0, SEEK_CUR) == 0 && st.st_size > (1 << 20)) {
      void* p = mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, 0, 0);
      if (p != MAP_FAILED) {
        // Only a hint to the kernel about the reading order, so its result is not checked.
        madvise(p, std::size_t(st.st_size), MADV_SEQUENTIAL);
        map_ = p;
        size_ = std::size_t(st.st_size);
        return;
      }
    }
    read_ = kova::tool::read_stdin();
  }
  // Ends the life of the mapped bytes, so a view taken from text() must not be used after this
  // object is gone.
  ~InputText() {
    if (map_) munmap(map_, size_);
  }
  // A copy would hold the same map_ pointer, and the two destructors would unmap the region twice.
  InputText(const InputText&) = delete;
  InputText& operator=(const InputText&) = delete;
  std::string_view text() const { return map_ ? std::string_view(static_cast<const char*>(map_), size_) : read_; }

 private:
  // Non-null exactly when the input is mapped. It decides both what text() returns and whether the
  // destructor has something to unmap.
  void* map_ = nullptr;
  std::size_t size_ = 0;
  std::string read_;
};

// Starts from no extensions and adds each list to the set, so "--ext tables --ext=math" enables
// both. On false, ext may hold the lists read so far, and the callers stop with exit status 2.
bool parse_args(const std::vector<std::string>& args, md::Extension& ext) {
  ext = md::Extension::none;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string list;
    if (args[i] == "--ext" && i + 1 < args.size()) {
      list = args[++i];
    } else if (args[i].rfind("--ext=", 0) == 0) {
      // Six is the length of "--ext=", so the rest of the word is the list.
      list = args[i].substr(6);
    } else {
      std::cerr << "unknown argument: " << args[i] << "\n";
      return false;
    }
    std::string bad;
    auto parsed = md::parse_extension_list(list, &bad);
    if (!parsed) {
      std::cerr << "unknown extension: " << bad
                << " (known: tables, footnotes, old-footnotes, strikethrough, tasklists, math, alerts, "
                   "superscript, subscript, wikilinks, gfm, all)\n";
      return false;
    }
    ext = ext | *parsed;
  }
  return true;
}

// Appends s as a quoted JSON string. Quotes, backslashes and control characters are escaped; other
// bytes, including those of UTF-8 sequences, pass through unchanged.
void json_string(std::string& out, std::string_view s) {
  out.push_back('"');
  // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative, pass
  // the c < 0x20 test and be written as escapes.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

// Begins with a comma, so it may only follow a member already written. The name is not escaped and
// has to be plain text, as the literals passed below are.
void field(std::string& out, std::string_view name, std::string_view value) {
  out += ",\"";
  out += name;
  out += "\":";
  json_string(out, value);
}

// The kind is written first without a comma, and everything after it brings its own. The
// byte-for-byte line is closed at the end by start and end, which each event has.
void write_event(std::string& out, const md::Event& e) {
  out += "{\"kind\":";
  json_string(out, md::to_string(e.kind));
  const bool tag = e.kind == md::EventKind::start || e.kind == md::EventKind::end;
  if (tag) {
    field(out, "tag", md::to_string(e.tag));
    switch (e.tag) {
      case md::Tag::heading:
        out += ",\"level\":" + std::to_string(e.level);
        break;
      case md::Tag::block_quote:
        // Members that do not apply are left out instead of being written as null: alert only on
        // an alert quote, info only on a fenced block, start_number only on an ordered list.
        if (e.alert != md::AlertKind::none) field(out, "alert", md::to_string(e.alert));
        break;
      case md::Tag::code_block:
        out += e.fenced() ? ",\"fenced\":true" : ",\"fenced\":false";
        if (e.fenced()) field(out, "info", e.text);
        break;
      case md::Tag::list:
        if (e.ordered()) out += ",\"start_number\":" + std::to_string(e.number);
        break;
      case md::Tag::footnote_definition:
        field(out, "label", e.text);
        break;
      case md::Tag::table: {
        out += ",\"alignments\":[";
        for (std::size_t i = 0; i < e.alignments.size(); ++i) {
          if (i) out += ",";
          json_string(out, md::to_string(e.alignments[i]));
        }
        out += "]";
        break;
      }
      case md::Tag::link:
      case md::Tag::image:
        field(out, "form", md::to_string(e.link_form));
        field(out, "destination", e.destination);
        field(out, "title", e.title);
        field(out, "id", e.id);
        if (e.resolved_by_callback()) out += ",\"resolved_by_callback\":true";
        break;
      default:
        break;
    }
  } else if (e.kind == md::EventKind::task_list_marker) {
    // Soft breaks, hard breaks and rules match neither this branch nor the next, so their lines
    // carry only the kind and the position.
    out += e.checked() ? ",\"checked\":true" : ",\"checked\":false";
  } else if (e.kind != md::EventKind::soft_break && e.kind != md::EventKind::hard_break &&
             e.kind != md::EventKind::rule) {
    field(out, "text", e.text);
  }
  out += ",\"start\":" + std::to_string(e.start) + ",\"end\":" + std::to_string(e.end) + "}\n";
}

int run_html(const std::vector<std::string>& args) {
  md::Extension ext;
  if (!parse_args(args, ext)) return 2;
  // Must be declared before the parser: locals are destroyed in reverse order, so the text behind
  // the view outlives the parser that was given it.
  InputText input;
  md::Parser parser(input.text(), ext);
  // Each piece goes out as it is produced, so the whole HTML is never collected here. fwrite takes
  // the length, since a string_view need not end in a zero byte.
  md::render_html(parser, [](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stdout); });
  return 0;
}

int run_events(const std::vector<std::string>& args) {
  md::Extension ext;
  if (!parse_args(args, ext)) return 2;
  std::string input = kova::tool::read_stdin();
  md::Parser parser(input, ext);
  std::string out;
  md::Event e;
  while (parser.next(e)) {
    write_event(out, e);
    // Lines are gathered and written once they pass 64 KiB (1 << 16 bytes), which saves a write
    // call per event and keeps the buffer from growing with the document.
    if (out.size() > (1 << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  // Writes what was gathered since the last flush; without it the final events, or all of a short
  // document's, would be lost.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

const kova::tool::Registration reg_html{"md-html", "[--ext LIST]  Markdown on stdin -> HTML", run_html};
const kova::tool::Registration reg_events{"md-events", "[--ext LIST]  Markdown on stdin -> one JSON line per event",
                                          run_events};

}  // namespace
