// kova-tool link: what a followed link means, the attachment check and a footnote card's text.
//
//   kova-tool link resolve "C:/d/a.md#x%20y" --rules windows   # {"kind":"markdownFile",...}
//   kova-tool link resolve ../b.md --doc /notes/a.md
//   kova-tool link check /tmp/report.pdf                         # {"path":"/tmp/report.pdf"}
//   kova-tool link footnote notes.md 1                            # {"text":"..."}
//
// A refusal prints its text alone and exits 1.
#include <iostream>

#include <nlohmann/json.hpp>

#include "document_host/footnote_preview.h"
#include "document_host/harness.h"
#include "document_host/links.h"
#include "tool.h"

namespace {

namespace lo = kova::link_open;
using Json = nlohmann::ordered_json;

constexpr const char* kUsage =
    "usage: kova-tool link resolve DEST [--doc PATH] [--rules windows|posix]\n"
    "       kova-tool link check PATH [--rules windows|posix]\n"
    "       kova-tool link footnote FILE LABEL\n";

void print(const Json& j) { std::cout << j.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n"; }

int usage() {
  std::cerr << kUsage;
  return 2;
}

// Options and plain words are sorted in a single pass, so options may stand anywhere after the
// verb. Each verb below then demands its own number of plain words, and whatever matches no verb
// drops to the usage text and exit status 2.
int run_link(const std::vector<std::string>& args) {
  if (args.size() < 2) return usage();
  const std::string& verb = args[0];
  std::vector<std::string> positional;
  std::optional<std::string> doc;
  // Held as a pointer because --rules has to switch it to another rule set, which a reference
  // could not do. Without the option the rules of the running platform apply.
  const kova::platform::LinkPathRules* rules = &kova::platform::native_link_rules();
  for (size_t i = 1; i < args.size(); ++i) {
    // An option that is the last word has no value, fails the bound check and is kept as a plain
    // word. For example, "resolve a.md --doc" ends with two plain words where resolve wants one,
    // so it prints the usage.
    if (args[i] == "--doc" && i + 1 < args.size()) {
      doc = args[++i];
    } else if (args[i] == "--rules" && i + 1 < args.size()) {
      const std::string& r = args[++i];
      if (r == "windows") rules = &kova::platform::windows_link_rules();
      else if (r == "posix") rules = &kova::platform::posix_link_rules();
      else return usage();
    } else {
      positional.push_back(args[i]);
    }
  }
  if (verb == "resolve" && positional.size() == 1) {
    auto target = lo::resolve_link_target(positional[0], doc, *rules);
    if (!target) {
      std::cout << target.error().detail << "\n";
      return 1;
    }
    // The alternatives have different members, so the branches must be if constexpr: an ordinary
    // if would not compile for the types that lack the member. An alternative without a branch
    // here prints nothing and still exits 0, so a new kind of target needs its own line.
    std::visit(
        [](const auto& t) {
          using T = std::decay_t<decltype(t)>;
          if constexpr (std::is_same_v<T, lo::External>) print({{"kind", "external"}, {"url", t.url}});
          if constexpr (std::is_same_v<T, lo::Anchor>) print({{"kind", "anchor"}, {"anchor", t.fragment}});
          // A link without a fragment gets an explicit null, which keeps the key present in each
          // markdownFile line.
          if constexpr (std::is_same_v<T, lo::MarkdownFile>)
            print({{"kind", "markdownFile"}, {"path", t.path}, {"fragment", t.fragment ? Json(*t.fragment) : Json()}});
          if constexpr (std::is_same_v<T, lo::Attachment>) print({{"kind", "attachment"}, {"path", t.path}});
        },
        *target);
    return 0;
  }
  // A document path plays no part in this check, so giving --doc is answered with the usage
  // instead of being ignored.
  if (verb == "check" && positional.size() == 1 && !doc) {
    auto checked = lo::check_attachment(positional[0], *rules);
    if (!checked) {
      std::cout << checked.message() << "\n";
      return 1;
    }
    print({{"path", *checked}});
    return 0;
  }
  if (verb == "footnote" && positional.size() == 2 && !doc) {
    // A host over the file: its session and structure index live in a temporary data folder.
    kova::host::HostHarness harness{std::filesystem::path(positional[0])};
    // A host that could not be set up is reported on standard error, unlike the refusals further
    // down, which are the command's answer and go to standard output.
    if (!harness.ok()) {
      std::cerr << harness.error() << "\n";
      return 1;
    }
    // The snapshot has to come first: the preview call below takes a revision, and this is where
    // the current one is learned.
    auto status = kova::session_calls::snapshot(harness.context());
    if (!status) {
      std::cout << kova::host::display_text(status.error()) << "\n";
      return 1;
    }
    auto text = lo::footnote_preview_text(harness.context(), status->revision, positional[1], kova::host::new_token());
    if (!text) {
      std::cout << kova::host::display_text(text.error()) << "\n";
      return 1;
    }
    // Two levels are told apart here. A failed result was handled above, while a successful result
    // that holds no text prints null and exits 0.
    print({{"text", *text ? Json(**text) : Json()}});
    return 0;
  }
  return usage();
}

const kova::tool::Registration link_reg{
    "link", "link resolve DEST [--doc PATH] [--rules windows|posix] | check PATH [--rules ...] | footnote FILE LABEL",
    run_link};

}  // namespace
