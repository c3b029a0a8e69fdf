// Weak references to an object that is not owned by a shared_ptr.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "core/WeakSelf.h"

namespace tw::core {
namespace {

struct Base {
  virtual ~Base() = default;
  int value = 7;
};

struct Owner : Base {
  WeakSelf<Base> self{this};
};

TEST(WeakSelf, ReferencesReachTheObjectUntilItGoes) {
  std::weak_ptr<Base> ref;
  {
    Owner owner;
    ref = owner.self.weak();
    auto locked = ref.lock();
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked.get(), static_cast<Base*>(&owner));
    EXPECT_EQ(locked->value, 7);
  }
  EXPECT_TRUE(ref.expired());
  EXPECT_FALSE(ref.lock());
}

TEST(WeakSelf, ResetExpiresEveryReferenceAtOnce) {
  Owner owner;
  const std::weak_ptr<Base> a = owner.self.weak(), b = owner.self.weak();
  owner.self.reset();
  EXPECT_TRUE(a.expired());
  EXPECT_TRUE(b.expired());
  EXPECT_TRUE(owner.self.weak().expired());
}

TEST(WeakSelf, OwnsNothing) {
  // The object outlives a reference held while it is destroyed elsewhere.
  std::optional<Owner> owner(std::in_place);
  auto held = owner->self.weak().lock();
  EXPECT_EQ(held.use_count(), 2);  // the token and this lock, never the object itself
  owner.reset();                   // no double delete: the token owned only itself
  EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
}  // namespace tw::core
