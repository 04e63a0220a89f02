// Parts built in order and destroyed in the reverse order, each borrowing earlier ones.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/build_order.h"

namespace {

using kova::build_order::Parts;

// A part that borrows an earlier one and checks, as it goes, that the borrowed one is still there.
struct Part {
  Part(std::string name, const Part* borrows, std::vector<std::string>& log)
      : name(std::move(name)), borrows(borrows), log(log) {}
  ~Part() {
    log.push_back(name + (borrows && !borrows->alive ? " (borrowed part gone)" : ""));
    alive = false;
  }
  std::string name;
  const Part* borrows;
  std::vector<std::string>& log;
  bool alive = true;
};

struct Interface {
  virtual ~Interface() = default;
};
struct Adapter final : Interface {
  explicit Adapter(std::vector<std::string>& log) : log(log) {}
  ~Adapter() override { log.push_back("adapter"); }
  std::vector<std::string>& log;
};

TEST(BuildOrder, PartsGoNewestFirstWhileWhatTheyBorrowIsAlive) {
  // Each case: which earlier part each new part borrows (-1: none), by index.
  const std::vector<std::vector<int>> cases = {
      {-1},
      {-1, 0, 1, 2},     // a chain
      {-1, 0, 0, 0},     // all on the first
      {-1, -1, 1, 0, 3}, // mixed
  };
  for (const bool by_clear : {true, false}) {
    for (const auto& borrows : cases) {
      std::vector<std::string> log;
      {
        Parts parts;
        std::vector<const Part*> made;
        for (size_t i = 0; i < borrows.size(); ++i) {
          const Part* borrowed = borrows[i] < 0 ? nullptr : made[static_cast<size_t>(borrows[i])];
          made.push_back(&parts.make<Part>(std::to_string(i), borrowed, log));
        }
        EXPECT_EQ(parts.size(), borrows.size());
        if (by_clear) {
          parts.clear();
          EXPECT_EQ(parts.size(), 0u);
        }
      }
      std::vector<std::string> expected;
      for (size_t i = borrows.size(); i-- > 0;) expected.push_back(std::to_string(i));
      EXPECT_EQ(log, expected) << "by clear: " << by_clear << ", parts: " << borrows.size();
    }
  }
}

TEST(BuildOrder, AnAdoptedInterfaceGoesThroughItsVirtualDestructorInItsPlace) {
  std::vector<std::string> log;
  Parts parts;
  parts.make<Part>("first", nullptr, log);
  Interface& adapter = parts.adopt(std::unique_ptr<Interface>(std::make_unique<Adapter>(log)));
  EXPECT_NE(dynamic_cast<Adapter*>(&adapter), nullptr);
  parts.make<Part>("last", nullptr, log);
  parts.clear();
  EXPECT_EQ(log, (std::vector<std::string>{"last", "adapter", "first"}));
}

TEST(BuildOrder, APartMadeWhileClearingGoesToo) {
  // A destructor that asks for a part (as a lazily built view asked for during teardown would).
  struct Asks {
    Asks(Parts& parts, std::vector<std::string>& log) : parts(parts), log(log) {}
    ~Asks() {
      log.push_back("asks");
      parts.make<Part>("late", nullptr, log);
    }
    Parts& parts;
    std::vector<std::string>& log;
  };
  std::vector<std::string> log;
  Parts parts;
  parts.make<Part>("first", nullptr, log);
  parts.make<Asks>(parts, log);
  parts.clear();
  EXPECT_EQ(parts.size(), 0u);
  EXPECT_EQ(log, (std::vector<std::string>{"asks", "late", "first"}));
}

}  // namespace
