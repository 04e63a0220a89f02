/*
 * Sorts the text of a link destination into an external address, an anchor, a Markdown file or an
 * attachment, then acts on the result. Sorting works on the text alone: absolute paths, file URLs
 * and relative references all end in from_file_url, so one set of host, query, decoding and
 * extension rules covers them. activate_link branches on the outcome, and an attachment takes the
 * longer way through check_attachment on a background task and a confirmation before it opens. The
 * rest turns anchors and heading offsets into session windows, with the window and positions taken
 * at one revision.
 */
#include "document_host/links.h"

#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cctype>

#include "common/utf8_char.h"
#include "document_host/anchors.h"
#include "i18n/interface_texts.h"
#include "platform/open_url.h"

namespace kova::link_open {

namespace {

EditWindowError invalid() { return invalid_link(); }

// Below U+0020, U+007F to U+009F.
bool has_control(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9F)
      return true;
  }
  return false;
}

// Decodes each sequence to its code point, because correct lead and continuation bytes alone would
// still let overlong forms and surrogates through. An empty string is valid.
bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = utf8::sequence_length(c);
    if ((n == 1 && c >= 0x80) || i + n > s.size()) return false;  // a stray byte
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if (!utf8::is_continuation(d)) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Indexed by sequence length: the smallest code point that needs that many bytes. E0 80 AF
    // decodes to 0x2F, below 0x800, so this overlong slash is refused.
    static constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// Gives -1 for anything but a hex digit; callers test for a negative result.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower(std::string s) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes of non-ASCII text can be as plain char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A "%" without two hex digits after it. The strict URL parser refuses such a URL outright;
// for a local file it is a broken escape, reported as such.
bool bad_escape(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '%' && (i + 2 >= s.size() || hex(s[i + 1]) < 0 || hex(s[i + 2]) < 0)) return true;
  return false;
}

// The URL parser refuses raw blanks in strict mode; a URL parser for links escapes them.
QUrl parse_url(std::string_view text) {
  QString t = qtext(text);
  t.replace(' ', "%20");
  return QUrl(t, QUrl::StrictMode);
}

// Builds the URL from a plain path. DecodedMode takes "%" literally, so a file named "100%.pdf"
// gets "%25" in its encoded form instead of being read as a broken escape.
std::optional<QUrl> file_url(const platform::LinkPathRules& rules, std::string_view path) {
  auto parts = rules.file_url_of(path);
  if (!parts) return std::nullopt;
  QUrl url;
  url.setScheme("file");
  url.setHost(qtext(parts->host));
  url.setPath(qtext(parts->path), QUrl::DecodedMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

// The file rules of a file URL: no host but localhost, no query, strict decoding.
EditResult<LinkTarget> from_file_url(const QUrl& url, const platform::LinkPathRules& rules) {
  if (url.scheme() != "file") return invalid();
  const QString host = url.host();
  if (!host.isEmpty() && host.compare("localhost", Qt::CaseInsensitive) != 0) return invalid();
  if (url.hasQuery()) return invalid();
  const std::string encoded = url.path(QUrl::FullyEncoded).toStdString();
  // The decoded path serves as a check and is then dropped: bad UTF-8 or a control character ends
  // here with the encoding error, while local_path_of below receives the still encoded form.
  if (auto path = percent_decode_strict(encoded); !path) return path.error();
  // Stays empty when the URL has no "#", so "a.md" and "a.md#" remain distinguishable: the second
  // carries an empty fragment.
  std::optional<std::string> fragment;
  if (url.hasFragment()) {
    auto f = percent_decode_strict(url.fragment(QUrl::FullyEncoded).toStdString());
    if (!f) return f.error();
    fragment = std::move(*f);
  }
  auto path = rules.local_path_of(host.toStdString(), encoded);
  if (!path) return invalid();
  // Lowercased first, so "README.MD" counts as Markdown.
  const std::string ext = lower(std::string(platform::path_extension(*path, '/', '\\')));
  if (ext == "md" || ext == "markdown") return LinkTarget{MarkdownFile{*path, fragment}};
  // An attachment carries no fragment: "report.pdf#page=2" yields the path alone, although a badly
  // encoded fragment has already been refused above.
  if (is_attachment_extension(*path)) return LinkTarget{Attachment{*path}};
  return EditWindowError::unsupported(kUnsupportedLocal);
}

}  // namespace

EditWindowError invalid_link() { return EditWindowError::unsupported(kInvalidLink); }
EditWindowError relative_link_needs_save() { return EditWindowError::unsupported(kRelativeNeedsSave); }
std::string invalid_attachment() { return kInvalidAttachment; }

EditResult<std::string> percent_decode_strict(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const int a = i + 1 < text.size() ? hex(text[i + 1]) : -1, b = i + 2 < text.size() ? hex(text[i + 2]) : -1;
    if (a < 0 || b < 0) return EditWindowError::unsupported(kBadEncoding);
    // "%2F" gives a = 2 and b = 15, so byte 47, a slash. Adding 2 to i, on top of the loop's own
    // step, skips both digits.
    out += static_cast<char>(a * 16 + b);
    i += 2;
  }
  // Checked on the whole output, since one character may be spread over several escapes:
  // "%E4%BD%A0" is a single three-byte character. "%0A" has proper digits but is refused as a
  // control character.
  if (!valid_utf8(out) || has_control(out)) return EditWindowError::unsupported(kBadEncoding);
  return out;
}

bool is_attachment_extension(std::string_view path) {
  return platform::is_attachment_extension(platform::path_extension(path, '/', '\\'));
}

EditResult<LinkTarget> resolve_link_target(std::string_view destination,
                                           const std::optional<std::string>& document_path,
                                           const platform::LinkPathRules& rules) {
  while (!destination.empty() && std::isspace(static_cast<unsigned char>(destination.front())))
    destination.remove_prefix(1);
  while (!destination.empty() && std::isspace(static_cast<unsigned char>(destination.back())))
    destination.remove_suffix(1);
  // Comes after the trimming, so a newline at either end is dropped while one inside the
  // destination makes it invalid.
  if (destination.empty() || has_control(destination)) return invalid();
  // Needs no document path, so anchors resolve in an unsaved document too. A lone "#" gives an
  // empty fragment, which jump_to_link_target takes as offset 0.
  if (destination.front() == '#') {
    auto fragment = percent_decode_strict(destination.substr(1));
    if (!fragment) return fragment.error();
    return LinkTarget{Anchor{std::move(*fragment)}};
  }
  // An absolute local path: a drive path, or "/..." on POSIX.
  if (auto url_text = rules.absolute_path_url(destination)) {
    // This must precede the scheme test below: in "C:/a.md" the letter before the colon would pass
    // as a scheme, and the path would be refused as an unsupported protocol.
    if (bad_escape(*url_text)) return EditWindowError::unsupported(kBadEncoding);
    const QUrl url = parse_url(*url_text);
    if (!url.isValid()) return invalid();
    return from_file_url(url, rules);
  }
  const auto colon = destination.find(':');
  // A scheme is a letter followed by letters, digits, "+", "-" or ".". In "notes/a:b.md" a slash
  // comes before the colon, so it stays a relative path, whereas "a:b.md" is read as scheme "a"
  // and refused.
  const bool has_scheme = colon != std::string_view::npos && colon > 0 &&
                          std::isalpha(static_cast<unsigned char>(destination.front())) &&
                          std::all_of(destination.begin(), destination.begin() + static_cast<std::ptrdiff_t>(colon),
                                      [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' ||
                                                          c == '-' || c == '.'; });
  if (has_scheme) {
    // Looked at before parsing, because the strict parser would turn the broken escape into the
    // general invalid-link error. For the other schemes that general error is what the caller
    // gets.
    if (lower(std::string(destination.substr(0, colon))) == "file" && bad_escape(destination))
      return EditWindowError::unsupported(kBadEncoding);
    const QUrl url = parse_url(destination);
    if (!url.isValid()) return invalid();
    const std::string scheme = lower(url.scheme().toStdString());
    if (scheme == "mailto" || scheme == "https" || scheme == "http")
      return LinkTarget{External{url.toString(QUrl::FullyEncoded).toStdString()}};
    if (scheme == "file") return from_file_url(url, rules);
    return invalid();
  }
  // From here on the destination is relative and needs a base. Without a saved path this refusal
  // wins even over a broken escape.
  if (!document_path) return relative_link_needs_save();
  if (bad_escape(destination)) return EditWindowError::unsupported(kBadEncoding);
  std::string relative(destination);
  // URL resolution splits at "/" alone, so "..\img\a.png" must become "../img/a.png" first.
  std::replace(relative.begin(), relative.end(), '\\', '/');
  const auto base = file_url(rules, *document_path);
  const QUrl reference = parse_url(relative);
  if (!base || !reference.isValid()) return invalid();
  return from_file_url(base->resolved(reference), rules);
}

std::optional<std::string> validate_attachment_path(std::string_view path, const platform::LinkPathRules& rules) {
  return rules.validate_attachment_path(path);
}

std::optional<std::string> attachment_path(std::string_view file_url_text, const platform::LinkPathRules& rules) {
  const QUrl url(qtext(file_url_text), QUrl::StrictMode);
  // Stricter than from_file_url, which accepts a fragment. The host is not compared here but
  // handed to local_path_of.
  if (!url.isValid() || url.scheme() != "file" || url.hasQuery() || url.hasFragment()) return std::nullopt;
  return rules.local_path_of(url.host().toStdString(), url.path(QUrl::FullyEncoded).toStdString());
}

Expected<std::string> check_attachment(const std::string& path, const platform::LinkPathRules& rules) {
  if (auto refused = rules.validate_attachment_path(path)) return Expected<std::string>::fail(*refused);
  auto canonical = rules.files().canonical(path);
  if (!canonical) return Expected<std::string>::fail(kAttachmentMissing + canonical.error());
  // The canonical path may differ from the one asked for, so it has to pass the same rules before
  // its kind is read.
  if (auto refused = rules.validate_attachment_path(*canonical)) return Expected<std::string>::fail(*refused);
  auto kind = rules.files().kind(*canonical);
  if (!kind) return Expected<std::string>::fail(kAttachmentInfo + kind.error());
  // The extension says nothing about the kind: a directory named "x.pdf" gets this far and is
  // refused here.
  if (*kind != platform::FileKind::Regular) return Expected<std::string>::fail(kNotAFile);
  // Through a file URL and back: drops a verbatim prefix, and refuses what no URL can name.
  const auto url = file_url(rules, *canonical);
  if (!url) return Expected<std::string>::fail(invalid_attachment());
  auto result = attachment_path(url->toString(QUrl::FullyEncoded).toStdString(), rules);
  if (!result) return Expected<std::string>::fail(invalid_attachment());
  return *result;
}

}  // namespace kova::link_open

namespace kova::host {

namespace session_actions {

EditResult<uint64_t> heading_line_end_in(std::string_view text, uint64_t from, uint64_t to, uint64_t document_length,
                                         uint64_t offset) {
  // Keeps the unsigned subtraction below from wrapping around.
  if (offset < from) return EditWindowError::range();
  const uint64_t u = offset - from;
  // An offset equal to the text size is allowed, as the window may end there; one beyond it, or
  // inside a multi-byte character, is refused.
  if (offset > from &&
      (u > text.size() || (u < text.size() && utf8::is_continuation(static_cast<unsigned char>(text[u])))))
    return EditWindowError::range();
  // For text "# A\nB" with from and offset both 100, u is 0, the break is found at 3 and the
  // result is 103.
  const size_t brk = text.find_first_of("\r\n", std::min<uint64_t>(u, text.size()));
  if (brk != std::string_view::npos) return from + brk;
  // Without a break the text end is the line end only if the window reaches the document's end;
  // otherwise the line may go on past it.
  if (to == document_length) return from + text.size();
  return EditWindowError::context(kHeadingBeyondWindow);
}

EditResult<HeadingLineEnd> locate_heading_line_end(const SessionContext& ctx, const CancelToken& token,
                                                   uint64_t revision, uint64_t offset) {
  auto window = session_window::locate_and_build(ctx, token, revision, offset, false, 0);
  if (!window) return window.error();
  const auto& w = window->source;
  auto line_end = heading_line_end_in(w.text, w.from, w.to, window->document_length, offset);
  if (!line_end) return line_end.error();
  auto geometry = session_window::document_geometry(ctx, token, revision, {{w.from, w.to}});
  if (!geometry) return geometry.error();
  // The window is moved last because w refers into it and the geometry request above still reads
  // its bounds.
  return HeadingLineEnd{std::move(*window), *line_end, std::move(*geometry)};
}

}  // namespace session_actions

void DocumentHost::jump_to_link_target(std::string anchor) {
  if (!can_start_session_action()) return;
  auto token = enter_session_busy();
  auto ctx = context();
  using R = EditResult<WindowEdit>;
  run_job<R>(
      [ctx, token, anchor = std::move(anchor)](framework::CancelToken) -> R {
        framework::CancelToken cancel(token);
        auto status = session_calls::snapshot(ctx);
        // The anchor and the window are both looked up at this one revision, so the target offset
        // fits the window that is built around it.
        if (!status) return status.error();
        // An empty anchor keeps 0, the start of the document.
        uint64_t target = 0;
        if (!anchor.empty()) {
          auto at = session_window::resolve_anchor(ctx, cancel, status->revision, anchor);
          if (!at) return at.error();
          target = *at;
        }
        auto window = session_window::locate_and_build(ctx, cancel, status->revision, target, false, 0);
        if (!window) return window.error();
        return WindowEdit{std::move(*window), Selection{target, target}, false};
      },
      [this, token](R r) { finish_window_edit(token, std::move(r)); });
}

void DocumentHost::activate_link(const std::string& destination) {
  auto target = link_open::resolve_link_target(destination, status_.path);
  if (!target) {
    session_.status_text = display_text(target.error());
    emit_event(hev::Notice{session_.status_text});
    return;
  }
  const std::string local_link(i18n::app_text(options_.language, "host.localLinkWorkspace"));
  std::visit(
      [&](auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, link_open::External>) {
          if (auto error = platform::url_opener().open(t.url)) {
            session_.status_text = *error;
            emit_event(hev::Notice{*error});
          }
        } else if constexpr (std::is_same_v<T, link_open::Anchor>) {
          // Without a ready session the user gets the status text alone, with no notice event; the
          // Markdown branch does the same without a workspace.
          if (session_.session_ready)
            jump_to_link_target(std::move(t.fragment));
          else
            session_.status_text = local_link;
        } else if constexpr (std::is_same_v<T, link_open::MarkdownFile>) {
          if (session_.workspace_attached)
            emit_event(hev::OpenDocument{std::move(t.path), std::move(t.fragment)});
          else
            session_.status_text = local_link;
        } else {
          open_link_externally(t.path);
        }
      },
      *target);
}

void DocumentHost::open_link_externally(const std::string& target) {
  // One check runs at a time; a second request meanwhile is dropped without a message.
  if (session_.resetting || link_task_running_) return;
  link_task_running_ = true;
  using R = Expected<std::string>;
  ++outstanding_;
  auto task = framework::spawn_blocking([target](framework::CancelToken) { return link_open::check_attachment(target); });
  task.then_on(this, [this](framework::TaskResult<R> r) {
    // Both are undone before the first return, so refusals and resets leave no stale count or a
    // flag that blocks later links. The flag covers the check alone, not the wait for the user's
    // answer.
    --outstanding_;
    link_task_running_ = false;
    if (session_.resetting) return;
    R checked = r.ok() ? std::move(r).value() : R::fail(r.error().message);
    if (!checked) {
      session_.status_text = checked.message();
      emit_event(hev::Notice{checked.message()});
      return;
    }
    // Anything but an address, an anchor or a Markdown document opens only once the user saw
    // its full path.
    const std::string path = *checked;
    // The answer may arrive after the host is gone, so the callback tests this pointer before it
    // touches a member.
    QPointer<DocumentHost> self(this);
    auto open = [self, this, path](bool yes) {
      if (!yes || !self) return;
      if (auto error = platform::url_opener().open(path)) {
        session_.status_text = *error;
        emit_event(hev::Notice{*error});
      }
    };
    if (options_.confirm_links) {
      options_.confirm_links->confirm_open(path, open);
    } else {
      // With nobody to ask, the file is not opened; the message shows its path instead.
      session_.status_text = kAttachmentNeedsConfirmation + path;
      emit_event(hev::Notice{session_.status_text});
    }
  });
  task.detach();
}

}  // namespace kova::host
