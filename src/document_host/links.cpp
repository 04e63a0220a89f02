#include "document_host/links.h"

#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "document_host/anchors.h"
#include "i18n/toolbar_i18n.h"
#include "platform/open_url.h"

namespace kova::link_open {

namespace {

namespace fs = std::filesystem;

EditWindowError invalid() { return EditWindowError::unsupported(kInvalidLink); }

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

bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string extension_of(const fs::path& path) {
  std::string ext = path.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  return lower(ext);
}

// The file rules of a file URL: no host but localhost, no query, strict decoding.
EditResult<LinkTarget> from_file_url(const QUrl& url) {
  if (url.scheme() != "file") return invalid();
  const QString host = url.host();
  if (!host.isEmpty() && host.compare("localhost", Qt::CaseInsensitive) != 0) return invalid();
  if (url.hasQuery()) return invalid();
  auto path = percent_decode_strict(url.path(QUrl::FullyEncoded).toStdString());
  if (!path) return path.error();
  std::optional<std::string> fragment;
  if (url.hasFragment()) {
    auto f = percent_decode_strict(url.fragment(QUrl::FullyEncoded).toStdString());
    if (!f) return f.error();
    fragment = std::move(*f);
  }
  if (path->empty() || path->front() != '/') return invalid();
  const std::string ext = extension_of(*path);
  if (ext == "md" || ext == "markdown") return LinkTarget{MarkdownFile{*path, fragment}};
  if (is_attachment_extension(*path)) return LinkTarget{Attachment{*path}};
  return EditWindowError::unsupported(kUnsupportedLocal);
}

}  // namespace

EditResult<std::string> percent_decode_strict(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const int a = i + 1 < text.size() ? hex(text[i + 1]) : -1, b = i + 2 < text.size() ? hex(text[i + 2]) : -1;
    if (a < 0 || b < 0) return EditWindowError::unsupported(kBadEncoding);
    out += static_cast<char>(a * 16 + b);
    i += 2;
  }
  if (!valid_utf8(out) || has_control(out)) return EditWindowError::unsupported(kBadEncoding);
  return out;
}

bool is_attachment_extension(const fs::path& path) {
  static constexpr std::string_view kinds[] = {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "csv",
                                               "png", "jpg", "jpeg", "gif", "webp", "bmp", "svg", "avif"};
  const std::string ext = extension_of(path);
  if (ext.empty() || ext.size() >= 16) return false;
  return std::find(std::begin(kinds), std::end(kinds), ext) != std::end(kinds);
}

EditResult<LinkTarget> resolve_link_target(std::string_view destination,
                                           const std::optional<std::string>& document_path) {
  while (!destination.empty() && std::isspace(static_cast<unsigned char>(destination.front())))
    destination.remove_prefix(1);
  while (!destination.empty() && std::isspace(static_cast<unsigned char>(destination.back())))
    destination.remove_suffix(1);
  if (destination.empty() || has_control(destination)) return invalid();
  if (destination.front() == '#') {
    auto fragment = percent_decode_strict(destination.substr(1));
    if (!fragment) return fragment.error();
    return LinkTarget{Anchor{std::move(*fragment)}};
  }
  const QString text = QString::fromUtf8(destination.data(), static_cast<qsizetype>(destination.size()));
  // An absolute local path.
  if (destination.front() == '/') {
    QUrl url("file://" + text, QUrl::StrictMode);
    if (!url.isValid()) return invalid();
    return from_file_url(url);
  }
  const auto colon = destination.find(':');
  const bool has_scheme = colon != std::string_view::npos && colon > 0 &&
                          std::isalpha(static_cast<unsigned char>(destination.front())) &&
                          std::all_of(destination.begin(), destination.begin() + static_cast<std::ptrdiff_t>(colon),
                                      [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' ||
                                                          c == '-' || c == '.'; });
  if (has_scheme) {
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return invalid();
    const std::string scheme = lower(url.scheme().toStdString());
    if (scheme == "mailto" || scheme == "https" || scheme == "http")
      return LinkTarget{External{url.toString(QUrl::FullyEncoded).toStdString()}};
    if (scheme == "file") return from_file_url(url);
    return invalid();
  }
  if (!document_path) return EditWindowError::unsupported(kRelativeNeedsSave);
  QString relative = text;
  relative.replace('\\', '/');
  const QUrl base = QUrl::fromLocalFile(QString::fromStdString(*document_path));
  const QUrl reference(relative, QUrl::StrictMode);
  if (!base.isValid() || !reference.isValid()) return invalid();
  return from_file_url(base.resolved(reference));
}

Expected<std::string> check_attachment(const std::string& path) {
  auto validate = [](const fs::path& p) -> std::optional<std::string> {
    if (!p.is_absolute()) return kDevicePath;
    const std::string s = p.generic_string();
    // Device and kernel trees and network mounts are not attachments.
    for (const char* root : {"/dev/", "/proc/", "/sys/", "/run/user/"})
      if (s.starts_with(root)) return kDevicePath;
    if (!is_attachment_extension(p)) return kAttachmentType;
    return std::nullopt;
  };
  if (auto refused = validate(path)) return Expected<std::string>::fail(*refused);
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  if (ec) return Expected<std::string>::fail(kAttachmentMissing + ec.message());
  if (auto refused = validate(canonical)) return Expected<std::string>::fail(*refused);
  const auto status = fs::status(canonical, ec);
  if (ec) return Expected<std::string>::fail(kAttachmentInfo + ec.message());
  if (!fs::is_regular_file(status)) return Expected<std::string>::fail(kNotAFile);
  return canonical.string();
}

}  // namespace kova::link_open

namespace kova::host {

namespace session_actions {

EditResult<uint64_t> heading_line_end_in(std::string_view text, uint64_t from, uint64_t to, uint64_t document_length,
                                         uint64_t offset) {
  if (offset < from) return EditWindowError::range();
  const uint64_t u = offset - from;
  if (offset > from && (u > text.size() || (u < text.size() && (static_cast<unsigned char>(text[u]) & 0xC0) == 0x80)))
    return EditWindowError::range();
  const size_t brk = text.find_first_of("\r\n", std::min<uint64_t>(u, text.size()));
  if (brk != std::string_view::npos) return from + brk;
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
        if (!status) return status.error();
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
  const std::string local_link(toolbar_i18n::app_text(options_.language, "host.localLinkWorkspace"));
  std::visit(
      [&](auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, link_open::External>) {
          if (auto error = platform::url_opener().open(t.url)) {
            session_.status_text = *error;
            emit_event(hev::Notice{*error});
          }
        } else if constexpr (std::is_same_v<T, link_open::Anchor>) {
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
  if (session_.resetting || link_task_running_) return;
  link_task_running_ = true;
  using R = Expected<std::string>;
  ++outstanding_;
  auto task = framework::spawn_blocking([target](framework::CancelToken) { return link_open::check_attachment(target); });
  task.then_on(this, [this](framework::TaskResult<R> r) {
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
      session_.status_text = kAttachmentNeedsConfirmation + path;
      emit_event(hev::Notice{session_.status_text});
    }
  });
  task.detach();
}

}  // namespace kova::host
