// Qt's own texts (the file choosers' "Look in", "File name", "Cancel", the colour and print
// dialogs) in the interface language, from the translation files Qt ships beside itself.
//
//   framework::use_toolkit_language(i18n::interface_language());  // at start and on change
//
// A language with no file, or a folder without it, leaves Qt's built-in English texts: a
// chooser in English is better than one in a language the user did not choose.
#pragma once

#include <QString>

#include <string_view>

namespace kova::framework {

// Where Qt's translation files are looked for: Qt's own translations folder.
QString toolkit_translations_folder();

// The base name of Qt's file for an interface language ("qtbase_ja" for "ja-JP",
// "qtbase_zh_TW" for "zh-TW"); empty for "en-US" and anything unknown, whose texts are Qt's own.
QString toolkit_translation_name(std::string_view language);

// Replaces the Qt translation installed by an earlier call with `language`'s, read from
// `folder` (Qt's folder when empty). Returns true when a translation is in use afterwards;
// false leaves Qt's English. Also picks the phrase model wrapped Han text follows
// (set_phrase_language). Needs the application object; UI thread only.
bool use_toolkit_language(std::string_view language, const QString& folder = {});

}  // namespace kova::framework
