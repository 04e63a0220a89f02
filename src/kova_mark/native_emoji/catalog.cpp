/*
 * Turns a cached record into parsed documents, with the digest check ahead of any parsing.
 * Downloads go through the same verify_digest, so both sources meet one size limit and one set of
 * digests.
 */
#include "kova_mark/native_emoji/catalog.h"

#include "records/digest.h"

namespace kova::native_emoji {

Outcome verify_digest(std::string_view bytes, std::string_view expected) {
  if (bytes.size() > kMaxFileBytes) return Outcome(std::string(kIntegrityFailed));
  if (records::sha256_hex(bytes) != expected) return Outcome(std::string(kIntegrityFailed));
  return Outcome::success();
}

Expected<nlohmann::ordered_json> parse_file(const std::vector<std::string>& files, std::size_t file) {
  // at() throws when the index is out of range.
  auto parsed = records::parse_value(files.at(file));
  if (!parsed) return Expected<nlohmann::ordered_json>::fail(parsed.message());
  return std::move(*parsed);
}

Expected<EmojiCatalog> validate_catalog(const records::CachedCatalog& cached) {
  using R = Expected<EmojiCatalog>;
  // The cheap checks first: a foreign record is never hashed.
  if (cached.version != kDataVersion || cached.files.size() != kDataFiles.size())
    return R::fail(std::string(kVersionMismatch));
  // The count check above makes every index here valid in both lists.
  for (std::size_t i = 0; i < kDataFiles.size(); ++i)
    if (auto ok = verify_digest(cached.files[i], kDataFiles[i].digest); !ok) return R::fail(ok.message());
  // Filled in kDataFiles order, which the return below relies on to name the documents.
  std::array<nlohmann::ordered_json, 3> docs;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    auto doc = parse_file(cached.files, i);
    if (!doc) return R::fail(doc.message());
    docs[i] = std::move(*doc);
  }
  return EmojiCatalog{std::move(docs[0]), std::move(docs[1]), std::move(docs[2]), std::string(kDataVersion)};
}

}  // namespace kova::native_emoji
