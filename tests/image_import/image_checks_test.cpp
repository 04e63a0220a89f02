// The batch, extension, file and hash checks every imported image passes first.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "image_fixtures.h"
#include "image_import/image_checks.h"
#include "temp_dir.h"

namespace kova::image_import {
namespace {

namespace fs = std::filesystem;
using kova::test::TempDir;

constexpr uint64_t MiB = 1024 * 1024;

// The paths do not exist, so a batch of these passes only as long as the batch check leaves the
// files unopened.
std::vector<ImageImportItem> files(std::size_t n) {
  std::vector<ImageImportItem> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(ImageImportItem::file("/nowhere/" + std::to_string(i) + ".png"));
  return out;
}

TEST(ImageChecks, BatchLimits) {
  // The bytes are no picture: the batch check goes by size and count, not by content.
  const auto data = [](uint64_t size) { return ImageImportItem::data("x.png", std::string(size, 'x')); };
  // Two items of 32 MiB fill the budget of 64 MiB exactly and pass, and one more byte is refused.
  // The copy is taken before the extra item is added, so two_full keeps its two.
  std::vector<ImageImportItem> two_full{data(32 * MiB), data(32 * MiB)};
  std::vector<ImageImportItem> two_full_and_one = two_full;
  two_full_and_one.push_back(data(1));
  struct Case {
    const char* name;
    std::vector<ImageImportItem> items;
    std::optional<std::string> refusal;
  } cases[] = {
      {"none", {}, std::nullopt},
      {"32 files", files(32), std::nullopt},
      {"33 small files", files(33), kTooManyImages},
      {"two 32 MiB items", two_full, std::nullopt},
      {"a third item of one byte", two_full_and_one, kBatchOverBudget},
      {"one item of 32 MiB + 1", {data(32 * MiB + 1)}, kImageOverBudget},
      {"a file of any size", {ImageImportItem::file("/nowhere/huge.png")}, std::nullopt},
  };
  // The single item of 32 MiB + 1 is far below the budget of the whole batch, so its refusal shows
  // a separate limit for each item, with a message of its own.
  for (const auto& c : cases) EXPECT_EQ(check_batch_limits(c.items), c.refusal) << c.name;
}

// Case does not matter, and only the last extension of the file name counts: "a.png.txt" is no
// image, a dot in a folder name is ignored, and ".png" is a name without an extension.
TEST(ImageChecks, SupportedExtensions) {
  struct Case {
    const char* path;
    bool image;
  } cases[] = {{"A.PNG", true},      {"a.JpEg", true},  {"a.svg", true}, {"/d/x.webp", true}, {"x.bmp", true},
               {"a.gif", true},      {"a.tif", false},  {"a.png.txt", false}, {".png", false}, {"png", false},
               {"/d.png/name", false}, {"a.", false}};
  for (const auto& c : cases) EXPECT_EQ(has_image_extension(c.path), c.image) << c.path;
}

TEST(ImageChecks, ValidatesFilesByContentAndHeader) {
  TempDir dir;
  // The stream in the block below is closed before the resize, so the PNG's bytes are on disk
  // first and the file is only extended behind them.
  const fs::path big = dir / "big.png";
  { std::ofstream(big) << fixture("purple.png"); }
  fs::resize_file(big, 40 * MiB);  // sparse: passes the batch test, fails here
  fs::create_directory(dir / "x.png");
  // 32768 x 512 is 16,777,216 pixels and passes. 32769 x 1 is tiny but one side is too long, while
  // 5000 x 4000 has short sides and fails for its area of 20,000,000 pixels. A JPEG under a .png
  // name passes because the content is read, yet a real PNG named a.tif is refused for its
  // extension.
  struct Case {
    const char* name;
    fs::path path;
    std::optional<std::string> refusal;  // a prefix of the refusal
  } cases[] = {
      {"RGBA 32768 x 512", dir.write("rgba.png", png_with_size("rgba-1x1.png", 32768, 512)), std::nullopt},
      {"32769 x 1", dir.write("wide.png", png_with_size("rgba-1x1.png", 32769, 1)), kOverDimensions},
      {"grey 5000 x 4000", dir.write("grey.png", png_with_size("grey-1x1.png", 5000, 4000)), kOverDimensions},
      {"a JPEG named x.png", dir.write("jpeg-inside.png", fixture("photo.jpg")), std::nullopt},
      {"GIF", dir.write("a.gif", fixture("gif.gif")), std::nullopt},
      {"BMP", dir.write("a.BMP", fixture("bmp.bmp")), std::nullopt},
      {"SVG", dir.write("a.svg", fixture("shape.svg")), std::nullopt},
      {"SVG that is not one", dir.write("b.svg", "not svg"), "图片格式不支持或内容损坏"},
      {"empty a.png", dir.write("a.png", ""), kEmptyOrOversized},
      {"folder x.png", dir / "x.png", kEmptyOrOversized},
      {"40 MiB", big, kEmptyOrOversized},
      {"missing", dir / "gone.png", kUnreadableImage},
      {"not an image", dir.write("text.png", "plain words, no picture"), kUndecodable},
      {"a.tif", dir.write("a.tif", fixture("purple.png")), kUnsupportedExtension},
  };
  EXPECT_EQ(check_batch_limits({ImageImportItem::file(big)}), std::nullopt);
  for (const auto& c : cases) {
    const auto refusal = validate_image_file(c.path);
    if (!c.refusal) {
      EXPECT_EQ(refusal, std::nullopt) << c.name;
    } else {
      // ASSERT rather than EXPECT, because the next line dereferences the refusal.
      ASSERT_TRUE(refusal) << c.name;
      EXPECT_TRUE(refusal->starts_with(*c.refusal)) << c.name << ": " << *refusal;
    }
  }
  // The 40 MiB file's own refusal is the exact text.
  EXPECT_EQ(validate_image_file(big), std::string(kEmptyOrOversized));
}

// The flag is read anew at each call, so a control cancelled midway is noticed at the next check.
TEST(ImageChecks, CancelledMessage) {
  ImageImportControl control;
  EXPECT_EQ(cancelled_message(control), std::nullopt);
  control.cancelled = true;
  EXPECT_EQ(cancelled_message(control), std::optional<std::string>("图片导入已取消"));
}

TEST(ImageChecks, HashesUnderBudgetAndCancellation) {
  TempDir dir;
  ImageImportControl control;
  auto abc = hash_image_file(dir.write("abc.png", "abc"), control);
  ASSERT_TRUE(abc) << abc.message();
  // The well-known SHA-256 of "abc", independent of the helper used below. The file is no picture,
  // so hashing does not judge the content.
  EXPECT_EQ(hex(*abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two chunks and a bit: the digest of the whole, not of the first chunk.
  const std::string three(2 * 65536 + 7, 'z');
  // 131,079 bytes leave a short last read of 7 bytes, which must go into the digest too.
  auto more = hash_image_file(dir.write("z.png", three), control);
  ASSERT_TRUE(more);
  EXPECT_EQ(hex(*more), sha256_hex(three));

  const fs::path big = dir / "big.png";
  { std::ofstream(big) << "x"; }
  // One byte over the limit of 33,554,432, made by extending the file instead of writing that much
  // data.
  fs::resize_file(big, 32 * MiB + 1);
  auto over = hash_image_file(big, control);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.message(), kImageOverBudget);

  // abc.png was hashed without trouble above, so only the flag can cause this failure.
  control.cancelled = true;
  auto stopped = hash_image_file(dir / "abc.png", control);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.message(), kImportCancelled);
  // A link is not followed to its target.
  fs::create_symlink(dir / "abc.png", dir / "link.png");
  // Cleared first, or the next call would fail for the cancellation and prove nothing about the
  // link.
  control.cancelled = false;
  EXPECT_FALSE(hash_image_file(dir / "link.png", control));
}

}  // namespace
}  // namespace kova::image_import
