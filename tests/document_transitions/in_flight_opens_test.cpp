// The records of a window's loads in flight: which loads a request finds, takes over or cancels,
// and what a load's end leaves behind.
#include "document_transitions/in_flight_opens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kova;
using document_transitions::InFlightOpen;
using document_transitions::InFlightOpens;
using document_transitions::PathLoad;
namespace fs = std::filesystem;

namespace {

InFlightOpen load(std::optional<fs::path> path, uint64_t number, bool preview, bool cancelled = false) {
  InFlightOpen open{
      .path = std::move(path), .document_number = number, .activation = number, .preview = preview};
  open.cancelled->store(cancelled);
  return open;
}

// Which loads each call cancels, by document number.
std::vector<uint64_t> cancelled(const InFlightOpens& opens) {
  std::vector<uint64_t> out;
  for (const auto& open : opens) {
    if (open.cancelled->load()) out.push_back(open.document_number);
  }
  return out;
}

TEST(InFlightOpens, CancellingPreviewsSparesTheKeptPathAndLoadsThatAreNoPreviews) {
  const InFlightOpens start{load("/d/a.md", 1, true), load("/d/b.md", 2, true), load("/d/c.md", 3, false),
                            load(std::nullopt, 4, true)};
  struct Case {
    const char* name;
    std::optional<fs::path> keep;
    std::vector<uint64_t> cancelled;
  } cases[] = {
      // An untitled preview is another document than the kept path.
      {"keep a", fs::path("/d/a.md"), {2, 4}},
      // The same file written otherwise is compared component by component.
      {"keep a, other form", fs::path("/d//a.md"), {2, 4}},
      {"keep a path nothing loads", fs::path("/d/x.md"), {1, 2, 4}},
      // With nothing kept only the previews of files go.
      {"keep nothing", std::nullopt, {1, 2}},
  };
  for (const auto& c : cases) {
    InFlightOpens opens;
    for (const auto& o : start) opens.push_back(load(o.path, o.document_number, o.preview));
    document_transitions::cancel_other_preview_loads(opens, c.keep);
    EXPECT_EQ(cancelled(opens), c.cancelled) << c.name;
  }
  InFlightOpens opens;
  for (const auto& o : start) opens.push_back(load(o.path, o.document_number, o.preview));
  document_transitions::cancel_preview_loads(opens);
  EXPECT_EQ(cancelled(opens), (std::vector<uint64_t>{1, 2, 4}));
}

TEST(InFlightOpens, ARequestFindsAndTakesOverOnlyTheLiveLoadOfItsPath) {
  InFlightOpens opens{load("/d/a.md", 1, true, true), load("/d/a.md", 2, true),
                      load("/d/b.md", 3, true, true), load(std::nullopt, 4, false)};
  EXPECT_EQ(document_transitions::load_of(opens, "/d/a.md"), PathLoad::Live);
  EXPECT_EQ(document_transitions::load_of(opens, "/d/./b.md"), PathLoad::None);
  EXPECT_EQ(document_transitions::load_of(opens, "/d/b.md"), PathLoad::CancelledOnly);
  EXPECT_EQ(document_transitions::load_of(opens, "/d/c.md"), PathLoad::None);

  // A preview request keeps the load a preview; a normal one ends that, and a link target sticks.
  document_transitions::retarget_load(opens, "/d/a.md", 7, true, std::nullopt);
  EXPECT_EQ(opens[1].activation, 7u);
  EXPECT_TRUE(opens[1].preview);
  document_transitions::retarget_load(opens, "/d/a.md", 8, false, std::string("intro"));
  EXPECT_EQ(opens[1].activation, 8u);
  EXPECT_FALSE(opens[1].preview);
  EXPECT_EQ(opens[1].link_target, "intro");
  document_transitions::retarget_load(opens, "/d/a.md", 9, false, std::nullopt);
  EXPECT_EQ(opens[1].link_target, "intro");
  // The cancelled load of the same path is left as it was.
  EXPECT_EQ(opens[0].activation, 1u);
  EXPECT_TRUE(opens[0].preview);
  document_transitions::retarget_load(opens, "/d/b.md", 10, false, std::nullopt);
  EXPECT_EQ(opens[2].activation, 3u);
  // A preview request never turns a normal load into a preview.
  opens.push_back(load("/d/c.md", 5, false));
  document_transitions::retarget_load(opens, "/d/c.md", 11, true, std::nullopt);
  EXPECT_EQ(opens[4].activation, 11u);
  EXPECT_FALSE(opens[4].preview);
}

TEST(InFlightOpens, ALoadThatEndsLeavesTheRecordsWithItsPath) {
  InFlightOpens opens{load("/d/a.md", 1, false), load(std::nullopt, 2, false), load("/d/b.md", 3, false)};
  ASSERT_NE(document_transitions::find_load(opens, 3), nullptr);
  EXPECT_EQ(document_transitions::find_load(opens, 3)->path, fs::path("/d/b.md"));
  EXPECT_EQ(document_transitions::find_load(opens, 5), nullptr);

  // An unkept outcome: a later request for the path no longer joins the load.
  document_transitions::mark_load_finished(opens, 1);
  EXPECT_EQ(document_transitions::load_of(opens, "/d/a.md"), PathLoad::CancelledOnly);

  EXPECT_EQ(document_transitions::end_load(opens, 1), fs::path("/d/a.md"));
  EXPECT_EQ(document_transitions::end_load(opens, 2), std::nullopt);
  EXPECT_EQ(document_transitions::end_load(opens, 9), std::nullopt);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].document_number, 3u);
  EXPECT_EQ(document_transitions::find_load(opens, 1), nullptr);
}

}  // namespace
