// Choosing the interface language from the setting and the system's preferences.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "i18n/interface_texts.h"

namespace t = kova::i18n;

namespace {

// Entries are tried in order and those in no known language are skipped, so fr-FR before ja-JP
// gives ja-JP, while en-GB before zh-CN stops at en-US. In Chinese tags a script outranks the
// region: zh-Hans-HK is zh-CN although zh-HK alone is zh-TW.
TEST(SystemLanguage, FirstEntryInAKnownLanguageDecides) {
  struct Case {
    std::vector<std::string> preferred;
    const char* expected;
  };
  const Case cases[] = {
      {{"zh-Hant-HK"}, "zh-TW"},
      {{"zh_TW"}, "zh-TW"},
      {{"zh-HK"}, "zh-TW"},
      {{"zh-MO"}, "zh-TW"},
      {{"ZH-HANT"}, "zh-TW"},
      {{"zh-Hans-HK"}, "zh-CN"},
      {{"zh"}, "zh-CN"},
      {{"zh-SG"}, "zh-CN"},
      {{"zhx"}, "en-US"},  // not "zh" nor "zh-..."
      {{"de-DE", "en-GB"}, "en-US"},
      {{"de-DE"}, "en-US"},
      {{"fr-FR", "ja-JP"}, "ja-JP"},
      {{"", "ja"}, "ja-JP"},
      {{"japanese", "zh-TW"}, "zh-TW"},
      {{"english"}, "en-US"},  // only through the final fall-back
      {{}, "en-US"},
      {{"en-GB", "zh-CN"}, "en-US"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t::system_language_from(c.preferred), c.expected) << ::testing::PrintToString(c.preferred);
  }
}

// Sets environment variables for one test and restores them.
class EnvGuard {
 public:
  // Only the first call for a name saves the old value, so setting LANGUAGE twice still restores
  // what was there before the test. The old text is copied because setenv may invalidate the
  // pointer from getenv.
  void set(const char* name, const char* value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    // A null value removes the variable, whereas an empty string leaves it set but empty; the test
    // below uses both.
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  // A nullopt entry records that the variable was unset, so the destructor removes it instead of
  // leaving it empty.
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(SystemLanguage, PreferencesComeFromTheLocaleVariablesInOrder) {
  EnvGuard env;
  // The list is split at colons, the empty last item is dropped, and ".UTF-8" is cut off.
  env.set("LANGUAGE", "fr_FR:ja_JP.UTF-8:");
  env.set("LC_ALL", "C.UTF-8");
  env.set("LC_MESSAGES", "zh_TW.Big5@latin");
  env.set("LANG", "POSIX");
  EXPECT_EQ(t::preferred_ui_languages(), (std::vector<std::string>{"fr_FR", "ja_JP", "zh_TW"}));
  EXPECT_EQ(t::system_language_from(t::preferred_ui_languages()), "ja-JP");

  env.set("LANGUAGE", nullptr);
  env.set("LC_ALL", nullptr);
  env.set("LC_MESSAGES", "");
  env.set("LANG", "C");
  EXPECT_TRUE(t::preferred_ui_languages().empty());
  EXPECT_EQ(t::system_language_from(t::preferred_ui_languages()), "en-US");
}

TEST(InterfaceLanguage, OnlyTheFourCodesAreHonoured) {
  const std::string system(t::system_language());
  for (const char* code : {"zh-CN", "zh-TW", "en-US", "ja-JP"}) {
    t::set_interface_language(code);
    EXPECT_EQ(t::interface_language(), code);
  }
  // Near misses in case or spacing count as unknown and give the system's language, not the code
  // set before them.
  for (const char* other : {"system", "", "zh-cn", "ja-JP ", "fr-FR"}) {
    t::set_interface_language(other);
    EXPECT_EQ(t::interface_language(), system) << other;
  }
  t::set_interface_language("system");
}

}  // namespace
