// kova-tool emoji index [--cache FILE] [--mirror URL]...: loads the emoji index (the cache,
// else a download from the mirrors, which then fills the cache) and prints one JSON line:
// version, entries, the first entry, where the data came from and the milliseconds taken.
// kova-tool emoji search QUERY [--group N] [--limit N] [--cache FILE] [--mirror URL]...: the
// ranked hits, one JSON line each. A failure prints {"error": text} and exits 1.
#include <charconv>
#include <chrono>
#include <iostream>
#include <optional>

#include <nlohmann/json.hpp>

#include "components/match_ranking.h"
#include "kova_mark/native_emoji/loading.h"
#include "tool.h"

namespace {

using kova::native_emoji::IndexSource;
using Json = nlohmann::ordered_json;

// Invalid UTF-8 in a label or an error text is written as the replacement character; with the
// default strict handler dump() would throw instead. An indent of -1 keeps the object on one line,
// which callers reading line by line rely on.
void print(const Json& line) { std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n"; }

// The whole text has to be decimal digits: "12" gives 12, while "", "-1", "12x" and a value too
// large for the type give nullopt.
std::optional<unsigned long long> number(const std::string& s) {
  unsigned long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

struct Options {
  kova::native_emoji::LoaderSetup setup;
  std::vector<std::string> rest;
  std::optional<unsigned long long> group;
  std::optional<unsigned long long> limit;
};

// A nullopt result makes run_emoji print the usage. A known flag that comes last, without its
// value, fails its own branch and ends in the "--" branch, so it is refused rather than ignored;
// --group and --limit are refused the same way when search is false.
std::optional<Options> parse(const std::vector<std::string>& args, bool search) {
  Options o;
  std::vector<std::string> mirrors;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--cache" && has_value) {
      o.setup.cache = kova::native_emoji::cache_at(args[++i]);
    } else if (a == "--mirror" && has_value) {
      mirrors.push_back(args[++i]);
    } else if (search && a == "--group" && has_value) {
      o.group = number(args[++i]);
      // run_emoji narrows the group to eight bits, so a larger number has to stop here: 256 would
      // otherwise turn into group 0.
      if (!o.group || *o.group > 255) return std::nullopt;
    } else if (search && a == "--limit" && has_value) {
      o.limit = number(args[++i]);
      if (!o.limit) return std::nullopt;
    } else if (a.starts_with("--")) {
      return std::nullopt;
    } else {
      o.rest.push_back(a);
    }
  }
  // The list the setup starts with stays in force unless at least one --mirror was given; given
  // mirrors replace it and are not added to it.
  if (!mirrors.empty()) o.setup.mirrors = std::move(mirrors);
  return o;
}

// Moves the setup out of the options, so it can be called once per Options; the other fields
// remain usable for the search afterwards. The lambda refers to the local catalog, which is
// declared before the loader and therefore outlives it.
kova::Expected<kova::native_emoji::LoadedIndex> load(Options& o) {
  static const kova::framework::SystemClock clock;
  kova::native_emoji::CatalogLoader catalog(std::move(o.setup));
  kova::native_emoji::IndexLoader loader(clock, [&](kova::native_emoji::Instant end) { return catalog.load_catalog(end); });
  return loader.load();
}

int fail(const std::string& text) {
  print(Json{{"error", text}});
  return 1;
}

int run_emoji(const std::vector<std::string>& args) {
  const char* usage =
      "usage: kova-tool emoji index [--cache FILE] [--mirror URL]...\n"
      "       kova-tool emoji search QUERY [--group N] [--limit N] [--cache FILE] [--mirror URL]...\n";
  if (args.empty() || (args[0] != "index" && args[0] != "search")) {
    std::cerr << usage;
    return 2;
  }
  const bool search = args[0] == "search";
  auto o = parse(std::vector<std::string>(args.begin() + 1, args.end()), search);
  // A search takes exactly one plain argument, so a query of several words must be quoted: red
  // heart without quotes counts as two and prints the usage. The index form takes none.
  if (!o || o->rest.size() != (search ? 1u : 0u)) {
    std::cerr << usage;
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  auto loaded = load(*o);
  if (!loaded) return fail(loaded.message());
  const auto& index = *loaded->index;
  if (!search) {
    // Read before any output is built, so the figure covers the load alone. Adding 0.5 before the
    // cast below rounds to the nearest millisecond: 12.6 is printed as 13, not 12.
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // Stays null for an index without entries, where front() would be undefined.
    Json first = nullptr;
    if (!index.entries.empty()) {
      const auto& e = index.entries.front();
      first = Json{{"unicode", e.unicode()}, {"label", e.label}, {"aliases", e.aliases()}};
    }
    print(Json{{"version", index.version},
               {"entries", index.entries.size()},
               {"first", first},
               {"source", loaded->source == IndexSource::Cache ? "cache" : "download"},
               {"ms", static_cast<long long>(ms + 0.5)}});
    return 0;
  }
  // The group travels as a flag and a value, because 0 is a group of its own: without --group the
  // 0 passed here is only a filler. Without --limit the largest size_t stands for no limit.
  const auto hits = kova::components::search_filter::rank_matches(
      index.entries, o->rest[0], o->group.has_value(), static_cast<std::uint8_t>(o->group.value_or(0)),
      o->limit.value_or(std::numeric_limits<std::size_t>::max()));
  // The hits are positions in index.entries and are printed in the order received. A search
  // without hits prints nothing and still exits 0.
  for (std::size_t i : hits) {
    const auto& e = index.entries[i];
    print(Json{{"unicode", e.unicode()},
               {"hexcode", e.hexcode},
               {"label", e.label},
               {"localized_label", e.localized_label},
               {"aliases", e.aliases()},
               {"group", e.group},
               {"order", e.order}});
  }
  return 0;
}

const kova::tool::Registration emoji_reg{"emoji", "index|search ...  the emoji index: load it, or search it", run_emoji};

}  // namespace
