/*
 * Turns a batch of images into links, one result per image, with a shared control record for
 * cancelling and counting. import_images checks the batch, writes in-memory items to a staging
 * folder, and then sends each source file either to the uploader or to copy_one. The copy target
 * is resolved once, before the first copy, and must lie inside the document's folder. copy_one
 * reuses an identical asset or creates a new one through copy_verified, which hashes the bytes
 * again while writing them. A refused image is counted and the batch goes on, while cancellation
 * ends the whole call; scope guards remove staged files and half-made assets on every return.
 */
#include "image_import/import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include <QString>

#include <openssl/evp.h>

#include "records/crypto.h"

#include "common/utf8_char.h"
#include "images/image_import.h"

namespace kova::image_import {

namespace crypto = records::crypto;

namespace fs = std::filesystem;

namespace {

// QString replaces malformed UTF-8 with U+FFFD, so file names become valid text before they enter
// links and messages.
std::string lossy_utf8(const std::string& bytes) { return QString::fromUtf8(bytes).toStdString(); }

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Relaxed order is enough because the flag only asks the work to stop; no other data is read on
// the strength of it.
bool cancelled(const ImageImportControl& control) { return control.cancelled.load(std::memory_order_relaxed); }

// The staging folder and the files written into it; all removed when the import ends.
struct ImageImportScratch {
  // Every image in batch order, the user's own files among them, so the destructor must never
  // delete from this list.
  std::vector<fs::path> sources;
  // Only files created by stage_data_item, which are the ones the destructor may remove.
  std::vector<fs::path> temporary_files;
  // Set only after mkdir succeeded, so a folder that already existed under the name is left alone.
  std::optional<fs::path> folder;

  // The files go first because rmdir removes only an empty folder; errors are ignored, as nothing
  // can be reported from here.
  ~ImageImportScratch() {
    std::error_code ec;
    for (const auto& file : temporary_files) fs::remove(file, ec);
    if (folder) ::rmdir(folder->c_str());
  }
};

// An asset this import created; deleted unless kept.
struct NewAssetGuard {
  // Construct the guard only after the file was created exclusively; otherwise a failure would
  // delete somebody else's file.
  fs::path path;
  bool kept = false;
  ~NewAssetGuard() {
    if (!kept) ::unlink(path.c_str());
  }
};

// Process id and clock make the name distinct, and the mkdir in stage_data_item fails if it is
// taken after all. A clock set before 1970 counts as 0.
fs::path staging_folder_path() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return temp / ("kova-image-input-" + std::to_string(::getpid()) + "-" + std::to_string(nanos));
}

// Writes one data item into the staging folder; the error text ends the import.
std::optional<std::string> stage_data_item(ImageImportScratch& scratch, std::size_t index, const ImageImportItem& item,
                                           const ImageImportControl& control) {
  // The folder is made for the first data item, so a batch of plain files creates none.
  if (!scratch.folder) {
    const fs::path folder = staging_folder_path();
    if (::mkdir(folder.c_str(), 0700) != 0)
      return kStagingFailed + platform::SysError::from_errno(errno).message;
    scratch.folder = folder;
  }
  // The index keeps items with equal names apart: two items named "a.png" at positions 0 and 1
  // become "0-a.png" and "1-a.png". The extension stays in the name because validate_image_file
  // checks it later.
  const fs::path file = *scratch.folder / (std::to_string(index) + "-" + normalize_file_stem(item.name));
  auto fd = platform::create_new_file(file, 0600);
  if (!fd) return fd.error().message;
  // Registered before the first write, so a partly written file is also removed when a later step
  // fails.
  scratch.temporary_files.push_back(file);
  const std::string& bytes = *item.bytes;
  for (std::size_t at = 0; at < bytes.size(); at += kImportChunk) {
    if (cancelled(control)) return std::string(kImportCancelled);
    const std::size_t n = std::min(kImportChunk, bytes.size() - at);
    if (auto st = platform::write_all(fd->get(), std::string_view(bytes).substr(at, n)); !st) return st.error().message;
  }
  if (auto st = platform::sync_file(fd->get()); !st) return st.error().message;
  if (auto st = fd->close(); !st) return st.error().message;
  // Added only once the file is complete, synced and closed.
  scratch.sources.push_back(file);
  return std::nullopt;
}

// Compares whole path components, so "/a/bc" is not inside "/a/b", as a plain text prefix would
// suggest. A folder counts as inside itself, which "copy-current-folder" needs. Both paths are
// expected in canonical form, since ".." and links are not resolved here.
bool inside(const fs::path& folder, const fs::path& child) {
  auto f = folder.begin();
  auto c = child.begin();
  for (; f != folder.end(); ++f, ++c) {
    if (f->empty() && std::next(f) == folder.end()) break;  // a trailing separator
    if (c == child.end() || *f != *c) return false;
  }
  return true;
}

// Where the copies go on disk, and how the document refers to that place; the two must name the
// same folder.
struct Target {
  fs::path folder;
  std::string prefix;
};

// Chooses the asset folder from the strategy, creates it and confirms where it really is. For
// /home/u/notes.md, "copy-document-assets" gives the folder /home/u/notes.assets and the prefix
// "./notes.assets/". "upload" is not accepted here, so import_images must branch before calling.
Expected<Target> resolve_target(const fs::path& document, const ImageHandlingSettings& settings,
                                const ImageImportControl& control) {
  const fs::path parent = document.parent_path();
  if (parent.empty()) return Expected<Target>::fail(kSaveFirst);
  std::error_code ec;
  // Resolved first so that the later comparison sets one canonical path against another, even when
  // the document was opened through a link.
  const fs::path folder = fs::canonical(parent, ec);
  if (ec) return Expected<Target>::fail(ec.message());
  std::string stem = document.stem().string();
  if (stem.empty() || !utf8::is_valid(stem)) stem = "document";
  stem = normalize_file_stem(stem);
  Target target;
  const std::string& strategy = settings.image_insert_strategy;
  if (strategy == "copy-assets") {
    target = {folder / "assets", "./assets/"};
  } else if (strategy == "copy-document-assets") {
    target = {folder / (stem + ".assets"), "./" + stem + ".assets/"};
  } else if (strategy == "copy-current-folder") {
    target = {folder, "./"};
  } else {
    return Expected<Target>::fail(kInvalidStrategy);
  }
  if (cancelled(control)) return Expected<Target>::fail(kImportCancelled);
  fs::create_directories(target.folder, ec);
  if (ec) return Expected<Target>::fail(kAssetFolderFailed + ec.message());
  const fs::path canonical = fs::canonical(target.folder, ec);
  if (ec) return Expected<Target>::fail(ec.message());
  // An "assets" that is a link to elsewhere must not receive the copies.
  if (!inside(folder, canonical)) return Expected<Target>::fail(kAssetFolderOutside);
  // Copies use the resolved path that was just compared, not the spelling that may contain a link.
  target.folder = canonical;
  return target;
}

// One image's road: a link, or the failure text. `fatal` is set when the whole import ends.
struct Step {
  // Set on success only; otherwise `message` holds the reason.
  std::optional<std::string> link;
  std::string message;
  bool fatal = false;
};

Step fatal(std::string message) { return {std::nullopt, std::move(message), true}; }
Step failure(std::string message) { return {std::nullopt, std::move(message), false}; }

// Handles one image in three stages: check and hash the source, look for an asset with the same
// content, and only then create a new file. The digest from the first stage serves both the search
// and the verification of the copy.
Step copy_one(const fs::path& source, const Target& target, ImageImportControl& control,
              const CopyObserver& observer) {
  if (cancelled(control)) return fatal(kImportCancelled);
  if (auto refusal = validate_image_file(source)) return failure(*refusal);
  std::error_code ec;
  const uint64_t size = fs::file_size(source, ec);
  if (ec) return failure(ec.message());
  auto digest = hash_image_file(source, control);
  if (!digest) return failure(digest.message());

  fs::directory_iterator entries(target.folder, ec);
  if (ec) return failure(ec.message());
  for (const fs::directory_iterator end; entries != end; entries.increment(ec)) {
    if (ec) return failure(ec.message());
    if (cancelled(control)) return fatal(kImportCancelled);
    const fs::directory_entry& entry = *entries;
    if (!has_image_extension(entry.path())) continue;
    // symlink_status does not follow links, so a link in the asset folder is never reused as an
    // asset, even if its target matches.
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) return failure(ec.message());
    if (!fs::is_regular_file(status)) continue;
    const uint64_t entry_size = entry.file_size(ec);
    if (ec) return failure(ec.message());
    // Comparing sizes first avoids hashing files that cannot be equal.
    if (entry_size != size) continue;
    auto other = hash_image_file(entry.path(), control);
    // An existing file that cannot be hashed is just no match and does not fail the import. A
    // cancel during this hash also lands here and is caught by the next check of the flag.
    if (!other || *other != *digest) continue;
    // Nothing was written, so `completed` does not grow for a reused asset.
    return {relative_image_link(target.prefix, lossy_utf8(entry.path().filename().string())), {}, false};
  }

  const std::string stem = normalize_file_stem(source.has_stem() ? lossy_utf8(source.stem().string()) : "image");
  std::string ext = source.extension().string();
  // "photo.PNG" is stored as "photo.png"; the size test skips the leading dot and treats a lone
  // dot as no extension.
  ext = ext.size() > 1 ? lower_ascii(lossy_utf8(ext.substr(1))) : "png";
  // Tries photo.png, photo-1.png, photo-2.png and so on. Creation itself decides whether a name is
  // free, so there is no gap between looking and creating; any error other than EEXIST ends the
  // loop.
  for (uint64_t attempt = 0;; ++attempt) {
    if (cancelled(control)) return fatal(kImportCancelled);
    const std::string name = attempt == 0 ? stem + "." + ext : stem + "-" + std::to_string(attempt) + "." + ext;
    const fs::path asset = target.folder / name;
    auto fd = platform::create_new_file(asset, 0644);
    if (!fd) {
      if (fd.error().code == EEXIST) continue;
      return failure(kAssetCreateFailed + fd.error().message);
    }
    NewAssetGuard guard{asset};
    if (auto copied = copy_verified(source, control, fd->get(), *digest, observer, asset); !copied)
      return failure(copied.message());
    if (auto st = fd->close(); !st) return failure(st.error().message);
    // Only now is the file verified, synced and closed; each earlier return lets the guard delete
    // it.
    guard.kept = true;
    control.completed.fetch_add(1);
    return {relative_image_link(target.prefix, name), {}, false};
  }
}

// Sends one checked image to the uploader and takes the answered URL as its link. The uploader
// sees the control record as const, so the count is raised here.
Step upload_one(const fs::path& source, const ImageHandlingSettings& settings, ImageImportControl& control,
                const Uploader& upload) {
  if (cancelled(control)) return fatal(kImportCancelled);
  if (auto refusal = validate_image_file(source)) return failure(*refusal);
  // Calling an empty std::function would throw, so a missing uploader becomes an ordinary failure
  // of this image.
  if (!upload) return failure("图片上传不可用");
  auto url = upload(source, settings, control);
  if (!url) return failure(url.message());
  control.completed.fetch_add(1);
  return {*url, {}, false};
}

}  // namespace

Expected<ImageImportOutcome> import_images(const std::vector<ImageImportItem>& items, const fs::path& document,
                                           const ImageHandlingSettings& settings, ImageImportControl& control,
                                           const Uploader& upload, const CopyObserver& observer) {
  using Result = Expected<ImageImportOutcome>;
  // Runs before any file is created, so an oversized batch leaves nothing behind.
  if (auto refusal = check_batch_limits(items)) return Result::fail(*refusal);
  ImageImportScratch scratch;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (cancelled(control)) return Result::fail(kImportCancelled);
    if (!items[i].is_data()) {
      scratch.sources.push_back(items[i].path);
    } else if (auto error = stage_data_item(scratch, i, items[i], control)) {
      return Result::fail(*error);
    }
  }
  const bool uploading = settings.image_insert_strategy == "upload";
  std::optional<Target> target;
  // Uploads need no folder, so an unsaved document with an empty path passes; `target` stays empty
  // and is not dereferenced in that case.
  if (!uploading) {
    auto resolved = resolve_target(document, settings, control);
    if (!resolved) return Result::fail(resolved.message());
    target = std::move(*resolved);
  }
  ImageImportOutcome outcome;
  for (const fs::path& source : scratch.sources) {
    Step step = uploading ? upload_one(source, settings, control, upload) : copy_one(source, *target, control, observer);
    const std::string file_name = source.has_filename() ? lossy_utf8(source.filename().string()) : std::string();
    if (step.link) {
      outcome.inserted.push_back({std::move(*step.link), uploading ? file_name : (file_name.empty() ? "image" : file_name)});
      continue;
    }
    // A cancel noticed while hashing or copying comes back as an ordinary failure, so the flag is
    // read again to end the import instead of listing it as an image error.
    if (step.fatal || cancelled(control)) return Result::fail(kImportCancelled);
    // Every failure is counted, though only the first kKeptImportErrors texts are kept; with six
    // failures `failed` is 6 and `errors` holds four.
    ++outcome.failed;
    if (outcome.errors.size() < kKeptImportErrors)
      outcome.errors.push_back(uploading ? step.message : file_name + "：" + step.message);
  }
  return outcome;
}

// Reads the source a second time and compares what was really written with the digest taken
// earlier, which catches a source edited in between. The caller owns `destination` and must close
// it, and must delete the file on failure, since bytes may already be in it.
Outcome copy_verified(const fs::path& source, const ImageImportControl& control, int destination, const Digest& expected,
                      const CopyObserver& observer, const fs::path& asset) {
  auto fd = platform::open_regular(source, O_RDONLY);
  if (!fd) return fd.error().message;
  std::unique_ptr<EVP_MD_CTX, decltype(&crypto::md_ctx_free)> ctx(crypto::md_ctx_new(), crypto::md_ctx_free);
  if (!ctx || crypto::digest_init(ctx.get(), crypto::sha256_md()) != 1) return Outcome("SHA-256 unavailable");
  uint64_t total = 0;
  for (;;) {
    if (cancelled(control)) return kImportCancelled;
    auto chunk = platform::read_up_to(fd->get(), kImportChunk);
    if (!chunk) return chunk.error().message;
    if (chunk->empty()) break;
    total += chunk->size();
    // Tested before the write, so the destination never receives more than kMaxImageBytes even if
    // the source keeps growing.
    if (total > kMaxImageBytes) return kGrewDuringImport;
    if (auto st = platform::write_all(destination, *chunk); !st) return st.error().message;
    crypto::digest_update(ctx.get(), chunk->data(), chunk->size());
    if (observer) observer(asset);
  }
  Digest digest{};
  unsigned int length = 0;
  crypto::digest_final(ctx.get(), digest.data(), &length);
  // Compared before the sync, so a copy that will be thrown away is not flushed.
  if (digest != expected) return kChangedDuringImport;
  if (auto st = platform::sync_file(destination); !st) return st.error().message;
  if (auto stop = cancelled_message(control)) return *stop;
  return Outcome::success();
}

// Used for document stems, asset stems and whole staged names. The second trim also means that the
// result does not begin with a dot, so it is neither a hidden file nor "..", and it is never
// empty.
std::string normalize_file_stem(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::string s = sanitize_file_name(text);
  const auto trimmed = [](char c) { return c == '.' || c == ' ' || c == '-'; };
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && trimmed(s[b])) ++b;
  while (e > b && trimmed(s[e - 1])) --e;
  s = s.substr(b, e - b);
  return s.empty() ? "image" : s;
}

// Encodes the pieces between slashes and puts the slashes back itself, so they remain separators.
// "./assets/" splits into ".", "assets" and an empty last piece, after which the file name follows
// directly.
std::string relative_image_link(std::string_view prefix, std::string_view file_name) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = prefix.find('/', start);
    out += percent_encode_path(prefix.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out + percent_encode_path(file_name);
}

}  // namespace kova::image_import
