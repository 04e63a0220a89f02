/*
 * Binds the JSON keys of the fetched records to their struct members and provides the template
 * instantiations that the header declares. Reading a Release reads its assets through the
 * ReleaseAsset descriptor, and a Compact reads its skins through its own. The instantiations have
 * to match the header's lines, or callers fail to link.
 */
#include "records/record_list.h"

using namespace kova::records;

// An asset without a size keeps 0, and one without a digest reads as an empty optional.
KOVA_RECORD_DESC(ReleaseAsset, "struct ReleaseAsset",
                 field<&ReleaseAsset::name>("name"),
                 field<&ReleaseAsset::browser_download_url>("browser_download_url"),
                 field<&ReleaseAsset::size>("size", Presence::Defaulted),
                 field<&ReleaseAsset::digest>("digest", Presence::Nullable))

KOVA_RECORD_DESC(Release, "struct Release",
                 field<&Release::tag_name>("tag_name"),
                 field<&Release::html_url>("html_url"),
                 field<&Release::body>("body", Presence::Nullable),
                 field<&Release::published_at>("published_at", Presence::Nullable),
                 field<&Release::assets>("assets", Presence::Defaulted))

KOVA_RECORD_DESC(CachedCatalog, "struct CachedCatalog",
                 field<&CachedCatalog::version>("version"),
                 field<&CachedCatalog::files>("files"))

KOVA_RECORD_DESC(Compact, "struct Compact",
                 field<&Compact::hexcode>("hexcode"),
                 field<&Compact::unicode>("unicode"),
                 field<&Compact::label>("label"),
                 field<&Compact::group>("group", Presence::Nullable),
                 field<&Compact::order>("order", Presence::Nullable),
                 field<&Compact::tags>("tags", Presence::Defaulted),
                 field<&Compact::skins>("skins", Presence::Defaulted))

KOVA_RECORD_READ_IMPL(Release);
KOVA_RECORD_READ_IMPL(ReleaseAsset);
KOVA_RECORD_READ_IMPL(CachedCatalog);
// Only this record has writers: to_json on a Release or Compact would not link.
KOVA_RECORD_WRITE_IMPL(CachedCatalog);
KOVA_RECORD_READ_IMPL(Compact);
KOVA_RECORD_READ_IMPL(std::vector<Compact>);
