#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/linux/session/ActivationSocket.h"

namespace tw::platform::linux_session {
namespace {

std::string uniqueKey(const char* name) {
  return std::string("/test/") + name + "/" + std::to_string(getpid()) + "/";
}

TEST(ActivationSocketTest, ASecondStartReachesTheFirstCopyOfTheSameFolderOnly) {
  const std::string key = uniqueKey("first");
  EXPECT_FALSE(knockOnRunningCopy(key));  // nobody listens yet
  ActivationListener listener(key);
  ASSERT_GE(listener.fd(), 0);
  // The name is held: a second listener for the same folder gets none.
  ActivationListener second(key);
  EXPECT_LT(second.fd(), 0);
  EXPECT_FALSE(knockOnRunningCopy(uniqueKey("another folder")));
  EXPECT_TRUE(knockOnRunningCopy(key));
  EXPECT_TRUE(knockOnRunningCopy(key));
  int activations = 0;
  listener.acceptAll([&] { ++activations; });
  EXPECT_EQ(activations, 2);
  listener.acceptAll([&] { ++activations; });  // nothing waiting: returns at once
  EXPECT_EQ(activations, 2);
}

TEST(ActivationSocketTest, TheNameIsFreeAgainOnceTheFirstCopyIsGone) {
  const std::string key = uniqueKey("gone");
  { ActivationListener listener(key); }
  EXPECT_FALSE(knockOnRunningCopy(key));
  ActivationListener again(key);
  EXPECT_GE(again.fd(), 0);
}

}  // namespace
}  // namespace tw::platform::linux_session
