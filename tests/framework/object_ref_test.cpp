/*
 * Checks that a reference to an interface, tied to the life of the QObject behind it, reads null
 * in its copy too once that object is deleted.
 */
#include "framework/object_ref.h"

#include <gtest/gtest.h>

#include <memory>

namespace kova::framework {
namespace {

// Has no QObject base, so a QPointer<Answer> could not track it.
struct Answer {
  virtual ~Answer() = default;
  virtual int value() const = 0;
};

struct Owner : QObject, Answer {
  int value() const override { return 42; }
};

TEST(ObjectRefTest, GoesStaleWithItsObject) {
  auto owner = std::make_unique<Owner>();
  ObjectRef<Answer> ref(owner.get(), owner.get());
  ASSERT_NE(ref.get(), nullptr);
  EXPECT_EQ(ref.get()->value(), 42);
  EXPECT_EQ(ref.object(), owner.get());
  const ObjectRef<Answer> copy = ref;
  owner.reset();
  EXPECT_EQ(ref.get(), nullptr);
  EXPECT_EQ(copy.get(), nullptr);
  EXPECT_EQ(ref.object(), nullptr);
  EXPECT_EQ(ObjectRef<Answer>().get(), nullptr);
}

}  // namespace
}  // namespace kova::framework
