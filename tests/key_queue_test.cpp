/*
 * Pins the contract of KeyQueue: keys leave oldest first, an empty string means that none waits,
 * and with 16 waiting the newest key is refused while the older ones stay.
 */
#include "platform/key_queue.h"

#include <gtest/gtest.h>

#include <string>

TEST(KeyQueue, ReturnsKeysOldestFirstAndEmptyWhenNoneWait) {
  KeyQueue queue;
  EXPECT_EQ(queue.pop(), "");
  // The length is explicit because the leading zero byte would otherwise end the string.
  const std::string up("\0H", 2);
  ASSERT_TRUE(queue.push("a"));
  ASSERT_TRUE(queue.push(up));
  ASSERT_TRUE(queue.push("\x1b"));
  EXPECT_EQ(queue.pop(), "a");
  EXPECT_EQ(queue.pop(), up);
  EXPECT_EQ(queue.pop(), "\x1b");
  EXPECT_EQ(queue.pop(), "");
}

TEST(KeyQueue, DropsAKeyTypedIntoAFullQueue) {
  KeyQueue queue;
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(queue.push(std::string(1, static_cast<char>('A' + i))));
  EXPECT_FALSE(queue.push("z"));
  EXPECT_EQ(queue.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(queue.pop(), std::string(1, static_cast<char>('A' + i)));
  EXPECT_TRUE(queue.empty());
}

TEST(KeyQueue, WrapsAroundItsRingWithoutLosingOrder) {
  KeyQueue queue;
  // Eighty keys pass through, yet no more than two wait at once.
  for (int round = 0; round < 40; ++round) {
    ASSERT_TRUE(queue.push(std::to_string(round)));
    ASSERT_TRUE(queue.push(std::to_string(round + 100)));
    EXPECT_EQ(queue.pop(), std::to_string(round));
    EXPECT_EQ(queue.pop(), std::to_string(round + 100));
  }
}

TEST(KeyQueue, RefusesTheEmptyKey) {
  KeyQueue queue;
  // Accepted, it would look to a caller of pop like no key.
  EXPECT_FALSE(queue.push(""));
  EXPECT_TRUE(queue.empty());
}
