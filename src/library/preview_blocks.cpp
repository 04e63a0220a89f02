/*
 * Turns the start of a Markdown text into a capped list of drawable blocks. Parser events feed a
 * state machine that gathers styled characters in one pending text; a structural event such as a
 * heading, list item or rule flushes that text as a block. Images, formulas, rules and finished
 * table rows go straight into the same list, so blocks keep document order. Text is read through a
 * tolerant UTF-8 reader, so the text limits count characters, not bytes, and a broken byte becomes
 * U+FFFD.
 */
#include "library/preview_blocks.h"

#include "common/utf8_char.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "common/url.h"
#include "markdown_parser/markdown_parser.h"

namespace kova::thumbnail {

namespace {

namespace md = markdown_parser;

// The first `n` characters of a text.
std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) next_char(s, i);
  return s.substr(0, i);
}

// These code points are Unicode's White_Space set, so a paragraph of ideographic or no-break
// spaces is blank, while U+200B is not. A text without runs is blank too.
bool is_blank(const PreviewText& t) {
  for (const auto& r : t.runs) {
    std::size_t i = 0;
    while (i < r.text.size()) {
      const char32_t cp = next_char(r.text, i);
      const bool space = cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
                         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
                         cp == 0x205F || cp == 0x3000;
      if (!space) return false;
    }
  }
  return true;
}

// The whole trimmed info string must match, ignoring ASCII case: " Mermaid " does, "mermaid dark"
// does not.
bool is_mermaid_info(std::string_view info) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!info.empty() && ws(info.front())) info.remove_prefix(1);
  while (!info.empty() && ws(info.back())) info.remove_suffix(1);
  constexpr std::string_view word = "mermaid";
  if (info.size() != word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    char c = info[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[k]) return false;
  }
  return true;
}

// The ideographs, kana, hangul and full-width forms the editor joins a soft line end between.
bool is_cjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x2FA1F);
}

bool is_blank(char32_t c) { return c == ' ' || c == '\t'; }

struct ListEntry {
  bool ordered = false;
  std::uint64_t next = 0;
};

// The block flags describe what is open now, and a flush stamps them on the text. So a heading or
// code block flushes older text before setting its flag, and its end flushes before clearing it.
// The document path is held by reference and must outlive the walk.
struct Walk {
  const std::filesystem::path& document;
  std::vector<PreviewBlock> blocks;
  PreviewText text;
  bool strong = false, emphasis = false, strikethrough = false, link = false;
  std::uint8_t heading = 0;
  std::size_t quote_depth = 0;
  bool in_code = false, mermaid = false;
  std::vector<ListEntry> lists;
  std::size_t untracked_lists = 0;  // lists beyond the tracked 16, so their ends pop nothing
  bool in_table = false;
  std::vector<PreviewText> row;
  std::size_t image_depth = 0;
  std::size_t images_seen = 0;
  bool alt_open = false;  // the outermost open image made a block that takes its alt
  bool after_task = false;  // the parser keeps the blank after "[x]" in the item's text
  // A soft line end seen and not yet written: a space unless CJK text meets on either side.
  bool soft_break = false;

  void flush(bool quote) {
    soft_break = false;
    push_text_block(blocks, text, heading, quote, in_code, mermaid);
  }
  void flush() { flush(quote_depth > 0); }

  void append(std::string_view s, bool code) {
    std::size_t i = 0;
    if (std::exchange(soft_break, false) && !text.runs.empty()) {
      // Looks past leading blanks for the next visible character; an all-blank piece leaves 0,
      // which is not CJK.
      std::size_t at = 0;
      char32_t next = 0;
      while (at < s.size() && is_blank(next = next_char(s, at))) next = 0;
      // Steps back to the lead byte of the last character written: "a中" is 4 bytes, so `from` goes
      // 4, 3, 2, then 1, where 中 starts.
      const std::string& last = text.runs.back().text;
      std::size_t from = last.size();
      while (from > 0 && utf8::is_continuation(static_cast<unsigned char>(last[from - 1]))) --from;
      if (from > 0) --from;
      const char32_t before = next_char(last, from);
      // One CJK side is enough to join: "中" then "a" gives "中a", while "one" then "two" gives "one
      // two".
      if (!is_cjk(before) && !is_cjk(next) && text.chars < kMaxTextChars) {
        text.push_char(' ', strong, emphasis, strikethrough, false, link);
      }
    }
    while (i < s.size() && text.chars < kMaxTextChars) {
      text.push_char(next_char(s, i), strong, emphasis, strikethrough, code, link);
    }
  }

  void on_start(const md::Event& e) {
    switch (e.tag) {
      case md::Tag::heading:
        flush();
        heading = static_cast<std::uint8_t>(std::clamp<int>(e.level, 1, 6));
        break;
      case md::Tag::block_quote: ++quote_depth; break;
      case md::Tag::code_block:
        flush();
        in_code = true;
        mermaid = e.fenced() && is_mermaid_info(e.text);
        break;
      case md::Tag::list:
        if (lists.size() < kMaxTrackedLists) {
          lists.push_back({e.ordered(), e.number});
        } else {
          ++untracked_lists;
        }
        break;
      case md::Tag::item: {
        // Pending text belongs to the enclosing item, so it becomes a block before the nested
        // marker is written. The marker is ordinary text, so an item without content still yields
        // a block.
        flush();
        if (!lists.empty() && lists.back().ordered) {
          auto& l = lists.back();
          append(std::to_string(l.next) + ". ", false);
          // Stays at the largest value instead of wrapping round to 0.
          if (l.next != std::numeric_limits<std::uint64_t>::max()) ++l.next;
        } else {
          append("\u2022 ", false);
        }
        break;
      }
      case md::Tag::table:
        flush();
        in_table = true;
        break;
      case md::Tag::emphasis: emphasis = true; break;
      case md::Tag::strong: strong = true; break;
      case md::Tag::strikethrough: strikethrough = true; break;
      case md::Tag::link: link = true; break;
      case md::Tag::image:
        // Text before the image closes first: "see ![x](a.png) here" gives a text, an image and a
        // text block.
        flush();
        if (image_depth == 0) alt_open = false;
        if (images_seen < kMaxImages) {
          blocks.push_back(ImageBlock{{}, local_image_path(e.destination, document)});
          ++images_seen;
          if (image_depth == 0) alt_open = true;
        }
        ++image_depth;
        break;
      default: break;
    }
  }

  void on_end(const md::Event& e) {
    switch (e.tag) {
      case md::Tag::heading:
        flush();
        heading = 0;
        break;
      case md::Tag::block_quote:
        flush(true);
        if (quote_depth > 0) --quote_depth;
        break;
      case md::Tag::code_block:
        flush();
        in_code = false;
        mermaid = false;
        break;
      case md::Tag::list:
        // Untracked lists are the innermost, so they end first: of 18 nested lists, two ends lower
        // the count and the third pops entry 16.
        if (untracked_lists > 0) {
          --untracked_lists;
        } else if (!lists.empty()) {
          lists.pop_back();
        }
        break;
      case md::Tag::table: in_table = false; break;
      case md::Tag::table_cell:
        // With six cells held, a seventh is dropped; `text` is emptied all the same, or its
        // characters would run into the next cell.
        if (row.size() > kMaxCells - 1) {
          text = PreviewText{};
        } else {
          row.push_back(std::move(text));
          text = PreviewText{};
        }
        break;
      case md::Tag::table_head:
      case md::Tag::table_row:
        if (!row.empty()) blocks.push_back(TableRowBlock{std::move(row), e.tag == md::Tag::table_head});
        row.clear();
        break;
      case md::Tag::paragraph:
      case md::Tag::item:
        // Inside a table the text waits for the end of its cell, which moves it into the row.
        if (!in_table) flush();
        break;
      case md::Tag::emphasis: emphasis = false; break;
      case md::Tag::strong: strong = false; break;
      case md::Tag::strikethrough: strikethrough = false; break;
      case md::Tag::link: link = false; break;
      case md::Tag::image:
        if (image_depth > 0) --image_depth;
        if (image_depth == 0) alt_open = false;
        break;
      default: break;
    }
  }

  void on_event(const md::Event& e) {
    if (e.kind != md::EventKind::text) after_task = false;
    switch (e.kind) {
      case md::EventKind::start: on_start(e); break;
      case md::EventKind::end: on_end(e); break;
      case md::EventKind::task_list_marker:
        append(e.checked() ? "\u2611 " : "\u2610 ", false);
        after_task = true;
        return;
      case md::EventKind::text:
        // The marker was written with its own space, so " buy milk" loses one blank to avoid a
        // double gap. The flag is cleared before the re-entry, which therefore happens once.
        if (after_task && !e.text.empty() && (e.text.front() == ' ' || e.text.front() == '\t')) {
          md::Event rest = e;
          rest.text.remove_prefix(1);
          after_task = false;
          on_event(rest);
          return;
        }
        after_task = false;
        if (image_depth > 0) {
          // The cap holds per text event, so an alt text split over several events can exceed 100
          // characters.
          if (alt_open && !blocks.empty()) {
            if (auto* image = std::get_if<ImageBlock>(&blocks.back())) image->alt += first_chars(e.text, kMaxAltPiece);
          }
        } else {
          append(e.text, false);
        }
        break;
      case md::EventKind::code: append(e.text, true); break;
      case md::EventKind::inline_math: append(e.text, false); break;
      case md::EventKind::display_math:
        flush();
        blocks.push_back(FormulaBlock{std::string(first_chars(e.text, kMaxFormulaChars))});
        break;
      // A soft line end reads as a space, as the editor shows it; only a hard one breaks.
      case md::EventKind::soft_break: soft_break = true; break;
      case md::EventKind::hard_break: append("\n", false); break;
      case md::EventKind::rule:
        flush();
        blocks.push_back(RuleBlock{});
        break;
      default: break;  // HTML and footnote references are not shown
    }
  }
};

// '%' is encoded too, so a folder named "a%20b" becomes "a%2520b" and decodes back to its own
// name. A bare '#' or '?' would end the URL's path.
std::string percent_encode_path(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Malformed escapes stay as written: "%41" becomes "A", while "100%" and "%zz" come through
// unchanged.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

// Needs `i` below the size, as the first byte is read unchecked. A failure moves on by one byte,
// so loops always advance and valid text after a bad byte is still read.
char32_t next_char(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  const std::size_t len = utf8::sequence_length(b);
  if ((len == 1 && b >= 0x80) || i + len > s.size()) {  // a stray byte
    ++i;
    return 0xFFFD;
  }
  // Takes the lead byte's payload, then six bits per continuation byte: E4 B8 AD gives 0x4, 0x138,
  // then 0x4E2D (中).
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if (!utf8::is_continuation(d)) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (d & 0x3F);
  }
  i += len;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  // next_char does not reject encoded surrogates (ED A0 80 reads as 0xD800), so they are replaced
  // here before encoding.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  char bytes[4];
  out.append(bytes, utf8::put(cp, bytes));
}

void PreviewText::push_char(char32_t c, bool strong, bool emphasis, bool strikethrough, bool code, bool link) {
  PreviewRun style{{}, strong, emphasis, strikethrough, code, link};
  // At the run limit a matching style still extends the last run. The early return below keeps
  // `chars` equal to what is stored.
  if (!runs.empty() && runs.back().same_style(style)) {
    append_utf8(runs.back().text, c);
  } else if (runs.size() >= kMaxRuns) {
    return;
  } else {
    append_utf8(style.text, c);
    runs.push_back(std::move(style));
  }
  ++chars;
}

void PreviewText::push_str(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && chars < kMaxTextChars) push_char(next_char(s, i), false, false, false, false, false);
}

std::string concat_runs(const std::vector<PreviewRun>& runs) {
  std::string out;
  for (const auto& r : runs) out += r.text;
  return out;
}

void push_text_block(std::vector<PreviewBlock>& blocks, PreviewText& text, std::uint8_t heading, bool quote, bool code,
                     bool mermaid) {
  // Emptied before the checks, so text that is blank or past the block limit is discarded, not
  // carried into the next block.
  PreviewText taken = std::move(text);
  text = PreviewText{};
  if (is_blank(taken) || blocks.size() >= kMaxBlocks) return;
  if (mermaid) {
    blocks.push_back(DiagramBlock{concat_runs(taken.runs)});
  } else {
    blocks.push_back(TextBlock{std::move(taken), quote, code, heading});
  }
}

std::optional<std::filesystem::path> local_image_path(std::string_view destination,
                                                      const std::filesystem::path& document) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(document, ec);
  if (ec) absolute = document;
  const auto base = url::parse("file://" + percent_encode_path(absolute.generic_string()));
  if (!base) return std::nullopt;
  const auto resolved = url::parse(destination, &*base);
  if (!resolved || resolved->scheme != "file" || resolved->opaque_path) return std::nullopt;
  // "//server/a.png" inherits the base's file scheme, so the scheme check alone would let this
  // network host through.
  if (resolved->host && !resolved->host->empty() && *resolved->host != "localhost") return std::nullopt;
  std::string path;
  for (const auto& segment : resolved->path) {
    path.push_back('/');
    path += percent_decode(segment);
  }
  if (path.empty()) path = "/";
  if (path.starts_with("\\\\") && !path.starts_with("\\\\?\\")) return std::nullopt;
  return std::filesystem::path(path);
}

std::vector<PreviewBlock> preview_blocks(std::string_view text, const std::filesystem::path& document) {
  const auto extensions = md::Extension::tables | md::Extension::strikethrough | md::Extension::tasklists |
                          md::Extension::math | md::Extension::alerts;
  md::Parser parser(text, extensions);
  Walk walk{document};
  md::Event e;
  std::size_t read = 0;
  // Limits are tested before `next`, so no event is taken and then dropped. One event can add two
  // blocks: at 27, a rule flushes pending text as the 28th and adds itself as the 29th.
  while (walk.blocks.size() < kMaxBlocks && read < kMaxEvents && parser.next(e)) {
    ++read;
    walk.on_event(e);
  }
  // Writes text left open when a limit stopped the walk inside a paragraph; with 28 blocks held it
  // adds nothing.
  walk.flush();
  return std::move(walk.blocks);
}

}  // namespace kova::thumbnail
