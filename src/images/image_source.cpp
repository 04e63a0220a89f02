#include "images/image_source.h"

#include <QUrl>
#include <filesystem>

#include "images/percent_decode.h"

namespace kova {

namespace images {
namespace {

std::optional<ImageSource> local_path(std::string path) {
  // A NUL would cut the path short at the file API.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return ImageSource(std::move(path));
}

// The key of an absolute http, https or file URL; nothing for a file URL that names no
// local path; no value at all when the text is no such URL.
std::optional<std::optional<ImageSource>> from_url(std::string_view reference) {
  const QUrl url(QString::fromUtf8(reference.data(), static_cast<qsizetype>(reference.size())), QUrl::TolerantMode);
  if (!url.isValid() || url.isRelative()) return std::nullopt;
  const QString scheme = url.scheme();
  if (scheme == u"http" || scheme == u"https") {
    if (url.host().isEmpty()) return std::nullopt;
    QUrl key = url;
    if (key.port() == (scheme == u"http" ? 80 : 443)) key.setPort(-1);
    if (key.path().isEmpty()) key.setPath(QStringLiteral("/"));
    return ImageSource(key.toString(QUrl::FullyEncoded).toStdString());
  }
  if (scheme == u"file") {
    const QString host = url.host();
    // No other machine's files are reachable by path here.
    if (!host.isEmpty() && host.compare(u"localhost", Qt::CaseInsensitive) != 0) return std::optional<ImageSource>();
    const std::string path = percent_decode_bytes(url.path(QUrl::FullyEncoded).toStdString());
    if (!path.starts_with('/')) return std::optional<ImageSource>();
    return local_path(path);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ImageSource> resolve_image_source(std::string_view reference,
                                                std::optional<std::string_view> document_folder) {
  if (auto key = from_url(reference)) return *key;
  if (reference.find("://") != std::string_view::npos || reference.starts_with("data:")) return std::nullopt;
  std::string path = markdown_render::percent_decode(reference);
  if (path.starts_with('/')) return local_path(std::move(path));
  if (!document_folder) return std::nullopt;
  const std::filesystem::path joined = std::filesystem::path(*document_folder) / path;
  return local_path(joined.string());
}

}  // namespace images
}  // namespace kova
