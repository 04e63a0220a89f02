// The file writer's failures against the catalogue: each step and reason is its key's text, a
// failure the writer raises carries its step's key, and every text it can raise reads in each
// language as the catalogue says, never in the Chinese it was written in.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "app/atomic_file.h"
#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"
#include "platform/files.h"
#include "temp_dir.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;
using platform::FaultPoint;
using platform::ScopedFault;

const char* const kLanguages[] = {"zh-CN", "zh-TW", "en-US", "ja-JP"};
constexpr std::string_view kReason = "{reason}";

TEST(WriterTexts, EachStepAndReasonIsItsKeysTextInFourLanguages) {
  for (const auto& step : atomic_file::kWriterSteps) {
    EXPECT_EQ(i18n::app_text("zh-CN", step.key), std::string(step.text) + std::string(kReason)) << step.key;
    for (const char* language : kLanguages) {
      const std::string_view text = i18n::app_text(language, step.key);
      EXPECT_NE(text, step.key) << language << " " << step.key;
      EXPECT_TRUE(text.ends_with(kReason)) << language << " " << step.key;
    }
  }
  for (const auto& reason : atomic_file::kWriterReasons) {
    EXPECT_EQ(i18n::app_text("zh-CN", reason.key), reason.text) << reason.key;
    for (const char* language : kLanguages) EXPECT_NE(i18n::app_text(language, reason.key), reason.key) << language;
  }
}

// Every step with every reason of the writer's own, and with a system's error text: what a
// reader sees is the key's text in the reader's language.
TEST(WriterTexts, EveryTextTheWriterCanRaiseReadsInEachLanguage) {
  const std::string system = "Input/output error (os error 5)";
  for (const auto& step : atomic_file::kWriterSteps) {
    for (const char* language : kLanguages) {
      const std::string_view shown_step = i18n::app_text(language, step.key);
      for (const auto& reason : atomic_file::kWriterReasons) {
        const std::string written = std::string(step.text) + reason.text;
        const std::string expected = i18n::fill_placeholders(
            shown_step, {{"reason", std::string(i18n::app_text(language, reason.key))}});
        EXPECT_EQ(i18n::interface_text_of(language, written), expected) << language << " " << written;
      }
      const std::string written = std::string(step.text) + system;
      EXPECT_EQ(i18n::interface_text_of(language, written),
                i18n::fill_placeholders(shown_step, {{"reason", i18n::interface_text_of(language, system)}}))
          << language << " " << written;
    }
  }
}

// A raised failure's key and its reason's key, if any, have their texts in every language, and
// the failure reads by them: never in the Chinese it was written in.
void expect_shown_by_keys(const Outcome& r) {
  const CatalogueRef& shown = r.catalogue();
  ASSERT_EQ(shown.key, r.key());
  ASSERT_EQ(shown.args.size(), 1u);
  const CatalogueRef::Arg& reason = shown.args.front();
  EXPECT_EQ(reason.name, "reason");
  for (const char* language : kLanguages) {
    SCOPED_TRACE(language);
    ASSERT_NE(i18n::app_text(language, shown.key), shown.key);
    if (!reason.key.empty()) ASSERT_NE(i18n::app_text(language, reason.key), reason.key);
    const std::string inner = reason.key.empty() ? i18n::interface_text_of(language, reason.text)
                                                 : std::string(i18n::app_text(language, reason.key));
    const std::string text = i18n::catalogue_text(language, shown);
    EXPECT_EQ(text, i18n::fill_placeholders(i18n::app_text(language, shown.key), {{"reason", inner}}));
    // Passed on as a message by its key, it reads the same; its Chinese is the writer's text.
    const LocalizedMessage message = LocalizedMessage::from_failure(shown, r.message());
    EXPECT_EQ(message.key(), shown.key);
    EXPECT_EQ(message.to_zh_cn_text(), r.message());
    EXPECT_EQ(i18n::message_text(language, message), text);
    // No Chinese reaches an English reader (CJK ideographs lead with 0xE4 to 0xE9).
    if (std::string_view(language) == "en-US")
      EXPECT_TRUE(std::none_of(text.begin(), text.end(),
                               [](char ch) { return static_cast<unsigned char>(ch) >= 0xE4 && static_cast<unsigned char>(ch) <= 0xE9; }))
          << text;
  }
}

// The failures the writer really raises, one per step: each carries its step's key, its reason
// by the reason's key when the reason is the writer's own, and reads as its key's text filled
// with its reason.
TEST(WriterTexts, ARaisedFailureCarriesItsStepsKey) {
  struct Case {
    FaultPoint point;
    int error;
    std::string_view key;
  };
  const Case cases[] = {
      {FaultPoint::CreateNew, EIO, atomic_file::kCreateFailed.key},
      {FaultPoint::CreateNew, ENAMETOOLONG, atomic_file::kCreateFailed.key},
      {FaultPoint::Write, EIO, atomic_file::kWriteFailed.key},
      {FaultPoint::Sync, EIO, atomic_file::kSyncFailed.key},
      {FaultPoint::Sync, ENAMETOOLONG, atomic_file::kSyncFailed.key},
      {FaultPoint::Rename, EIO, atomic_file::kSaveFailed.key},
      {FaultPoint::Rename, ENAMETOOLONG, atomic_file::kSaveFailed.key},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.error));
    TempDir dir;
    auto target = dir.write("notes.md", "old\n");
    ScopedFault fault(c.point, c.error);
    const Outcome r = atomic_file::write_atomically(target, "new");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.key(), c.key);
    if (c.error == ENAMETOOLONG) {
      EXPECT_EQ(r.reason(), atomic_file::kNameTooLong.text);
      EXPECT_EQ(r.catalogue().args.front().key, atomic_file::kNameTooLong.key);
    } else {
      EXPECT_EQ(r.catalogue().args.front().text, r.reason());
    }
    EXPECT_EQ(r.message(), i18n::fill_placeholders(i18n::app_text("zh-CN", r.key()), {{"reason", r.reason()}}));
    for (const char* language : kLanguages) {
      EXPECT_EQ(i18n::interface_text_of(language, r.message()),
                i18n::fill_placeholders(i18n::app_text(language, r.key()),
                                        {{"reason", i18n::interface_text_of(language, r.reason())}}))
          << language;
    }
    expect_shown_by_keys(r);
  }
  // The writer's own refusals: a read-only target, and a target another program changed.
  {
    TempDir dir;
    auto target = dir.write("locked.md", "old\n");
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    const Outcome r = atomic_file::write_atomically(target, "new");
    EXPECT_EQ(r.key(), atomic_file::kSaveFailed.key);
    EXPECT_EQ(r.reason(), atomic_file::kReadOnlyTarget.text);
    EXPECT_EQ(r.catalogue().args.front().key, atomic_file::kReadOnlyTarget.key);
    expect_shown_by_keys(r);
  }
  {
    TempDir dir;
    auto target = dir.write("moved.md", "old\n");
    atomic_file::SourceChecks checks;
    checks.identity_matches = [](int, const fs::path&) { return false; };
    const Outcome r = atomic_file::write_document_source(target, [](int) { return std::optional<std::string>(); }, checks);
    EXPECT_EQ(r.key(), atomic_file::kWriteFailed.key);
    EXPECT_EQ(r.catalogue().args.front().key, atomic_file::kChangedOnDisk.key);
    expect_shown_by_keys(r);
  }
}

}  // namespace
}  // namespace kova::test
