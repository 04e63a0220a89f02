#include "framework/toolkit_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

#include "framework/phrases.h"

namespace kova::framework {
namespace {

// The one translator this process installs; replaced, never stacked, so a change of language
// leaves no text of the previous one behind.
std::unique_ptr<QTranslator>& installed() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

}  // namespace

QString toolkit_translations_folder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

QString toolkit_translation_name(std::string_view language) {
  if (language == "zh-CN") return QStringLiteral("qtbase_zh_CN");
  if (language == "zh-TW") return QStringLiteral("qtbase_zh_TW");
  if (language == "ja-JP") return QStringLiteral("qtbase_ja");
  return {};
}

bool use_toolkit_language(std::string_view language, const QString& folder) {
  // Han text without kana wraps by the interface language's phrases.
  set_phrase_language(language);
  auto& current = installed();
  if (current) {
    QCoreApplication::removeTranslator(current.get());
    current.reset();
  }
  const QString name = toolkit_translation_name(language);
  if (name.isEmpty()) return false;
  auto next = std::make_unique<QTranslator>();
  const QString dir = folder.isEmpty() ? toolkit_translations_folder() : folder;
  // qtbase_xx.qm names its dependencies; load() follows them from the same folder.
  if (!next->load(name, dir) || next->isEmpty()) return false;
  if (!QCoreApplication::installTranslator(next.get())) return false;
  current = std::move(next);
  return true;
}

}  // namespace kova::framework
